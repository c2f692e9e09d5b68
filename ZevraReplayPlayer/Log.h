#pragma once
#include <fmt/format.h>

#include <memory>
#include <string>
#include <utility>

#include "host/CVarManagerWrapper.h"

// The host console every log line goes through, on any thread. Set first
// thing in onLoad, before any other thread of the plugin exists.
extern std::shared_ptr<CVarManagerWrapper> globalConsole;

inline void LogLine(std::string text) {
    if (globalConsole) globalConsole->log(std::move(text));
}

template <typename... Args>
void Log(fmt::format_string<Args...> format, Args&&... args) {
    LogLine(fmt::format(format, std::forward<Args>(args)...));
}
