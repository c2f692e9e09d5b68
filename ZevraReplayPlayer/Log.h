#pragma once
#include <fmt/format.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "host/CVarManagerWrapper.h"

// The host console every log line goes through, on any thread. Set first
// thing in onLoad, before any other thread of the plugin exists.
extern std::shared_ptr<CVarManagerWrapper> globalConsole;

// Control bytes (line breaks, escape sequences) written as \xNN, so that text
// from outside can never start a console line of its own.
inline std::string EscapeControlBytes(std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

// One call, one console line: whatever the text holds.
inline void LogLine(std::string_view text) {
    if (globalConsole) globalConsole->log(EscapeControlBytes(text));
}

template <typename... Args>
void Log(fmt::format_string<Args...> format, Args&&... args) {
    LogLine(fmt::format(format, std::forward<Args>(args)...));
}
