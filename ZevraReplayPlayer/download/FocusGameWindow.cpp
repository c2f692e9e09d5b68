#include "download/FocusGameWindow.h"

#include <windows.h>

#include <string>
#include <vector>

namespace {

const wchar_t kGameWindowTitle[] = L"Rocket League (64-bit, DX11, Cooked)";
// Titles are read this far at most.
const std::size_t kLongestTitle = 32768;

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

// The window's title. The game's window belongs to the game thread, and
// GetWindowTextW would send that thread a message and wait for its answer;
// this thread may be one the game thread itself waits for (the plugin's
// teardown joins the command server), so the title is read without a
// message, into a buffer that grows until the whole title fits.
std::wstring WindowTitle(HWND window) {
    std::wstring title(256, L'\0');
    while (true) {
        int copied = InternalGetWindowText(window, &title[0], static_cast<int>(title.size()));
        if (copied <= 0) return {};
        const auto length = static_cast<std::size_t>(copied);
        if (length + 1 < title.size() || title.size() >= kLongestTitle) {
            title.resize(length);
            return title;
        }
        title.resize(title.size() * 2);
    }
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
            if (WindowTitle(window).find(kGameWindowTitle) == std::wstring::npos) continue;
            // Restored even when the system refuses the foreground change.
            // The restore is posted to the window's thread, for the same
            // reason the title is read without a message.
            SetForegroundWindow(window);
            ShowWindowAsync(window, SW_RESTORE);
            return;
        }
    } catch (...) {
        // Out of memory for a title: the window simply stays where it is.
    }
}
