#pragma once
#include <filesystem>
#include <string>

namespace standin {

// A library opened at run time: dlopen on Linux, LoadLibrary on Windows.
class SharedLibrary {
public:
    // An empty library, with *error set, when it cannot be opened.
    static SharedLibrary Open(const std::filesystem::path& path, std::string* error);

    SharedLibrary() = default;
    ~SharedLibrary() { Close(); }
    SharedLibrary(SharedLibrary&& other) noexcept : handle_(other.handle_) {
        other.handle_ = nullptr;
    }
    SharedLibrary& operator=(SharedLibrary&& other) noexcept {
        if (this != &other) {
            Close();
            handle_ = other.handle_;
            other.handle_ = nullptr;
        }
        return *this;
    }
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    explicit operator bool() const { return handle_ != nullptr; }
    // The address of an exported function or variable; null when absent.
    void* Find(const char* name) const;
    void Close();

private:
    explicit SharedLibrary(void* handle) : handle_(handle) {}

    void* handle_ = nullptr;
};

}  // namespace standin
