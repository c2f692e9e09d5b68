#include "download/FocusGameWindow.h"

#include <windows.h>

#include <string>
#include <vector>

namespace {

const wchar_t kGameWindowTitle[] = L"Rocket League (64-bit, DX11, Cooked)";

struct ProcessWindows {
    DWORD processId = 0;
    std::vector<HWND> windows;
    bool failed = false;
};

BOOL CALLBACK CollectProcessWindow(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<ProcessWindows*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search->processId) return TRUE;
    // No exception may cross the system's enumeration.
    try {
        search->windows.push_back(window);
    } catch (...) {
        search->failed = true;
    }
    return TRUE;
}

}  // namespace

void FocusGameWindow() noexcept {
    try {
        ProcessWindows search;
        search.processId = GetCurrentProcessId();
        if (!EnumWindows(&CollectProcessWindow, reinterpret_cast<LPARAM>(&search)) ||
            search.failed) {
            return;
        }
        for (HWND window : search.windows) {
            int length = GetWindowTextLengthW(window);
            if (length <= 0) continue;
            std::wstring title(static_cast<std::size_t>(length) + 1, L'\0');
            int copied = GetWindowTextW(window, &title[0], length + 1);
            title.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
            if (title.find(kGameWindowTitle) == std::wstring::npos) continue;
            // Restored even when the system refuses the foreground change.
            SetForegroundWindow(window);
            ShowWindow(window, SW_RESTORE);
            return;
        }
    } catch (...) {
        // Out of memory for a title: the window simply stays where it is.
    }
}
