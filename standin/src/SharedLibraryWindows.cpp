/*
 * Opens a plugin library with LoadLibraryW, looks up its symbols with GetProcAddress and frees it
 * with FreeLibrary; when a library cannot be opened, the error text carries the system's message
 * for the last error code.
 */
#include <windows.h>

#include "standin/SharedLibrary.h"

namespace standin {
namespace {

// Reads GetLastError before any other call can overwrite it; FormatMessageA allocates the buffer
// that LocalFree releases, and if formatting fails the bare code is given as "error <code>".
std::string LastErrorText() {
    DWORD code = GetLastError();
    char* text = nullptr;
    DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string result = length ? std::string(text, length) : "error " + std::to_string(code);
    if (text) LocalFree(text);
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r')) result.pop_back();
    return result;
}

}  // namespace

SharedLibrary SharedLibrary::Open(const std::filesystem::path& path, std::string* error) {
    HMODULE module = LoadLibraryW(path.wstring().c_str());
    if (!module) {
        *error = "cannot open plugin library: " + path.string() + ": " + LastErrorText();
        return SharedLibrary();
    }
    return SharedLibrary(reinterpret_cast<void*>(module));
}

void* SharedLibrary::Find(const char* name) const {
    if (!handle_) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

void SharedLibrary::Close() {
    if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
    handle_ = nullptr;
}

}  // namespace standin
