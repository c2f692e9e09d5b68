/*
 * Opens a plugin library with dlopen, looks up its symbols with dlsym and closes it with dlclose;
 * an empty SharedLibrary stands for failure, and Find on it returns null.
 */
#include <dlfcn.h>

#include "standin/SharedLibrary.h"

namespace standin {

SharedLibrary SharedLibrary::Open(const std::filesystem::path& path, std::string* error) {
    // RTLD_NOW binds every symbol at open, so a missing one fails here rather than at its first
    // call.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = dlerror();
        *error = std::string("cannot open plugin library: ") + (reason ? reason : path.string());
        return SharedLibrary();
    }
    return SharedLibrary(handle);
}

void* SharedLibrary::Find(const char* name) const {
    return handle_ ? dlsym(handle_, name) : nullptr;
}

void SharedLibrary::Close() {
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
}

}  // namespace standin
