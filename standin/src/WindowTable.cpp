// The window table and the Windows window calls it serves.
#include "standin/WindowTable.h"

#include <unistd.h>
#include <windows.h>

#include <algorithm>
#include <mutex>

namespace standin {
namespace {

struct Table {
    std::mutex mutex;
    std::vector<TopLevelWindow> windows;
    std::uintptr_t foreground = 0;
    std::vector<std::string> calls;
    bool enumerationFails = false;
    bool foregroundRefused = false;
};

Table& TheTable() {
    static Table table;
    return table;
}

// Handles are 1-based positions in the table.
TopLevelWindow* FindLocked(Table& table, HWND window) {
    auto index = reinterpret_cast<std::uintptr_t>(window);
    if (index == 0 || index > table.windows.size()) return nullptr;
    return &table.windows[index - 1];
}

}  // namespace

std::uint32_t WindowTable::CurrentProcessId() { return GetCurrentProcessId(); }

void WindowTable::Reset() {
    Table& t = TheTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.windows.clear();
    t.foreground = 0;
    t.calls.clear();
    t.enumerationFails = false;
    t.foregroundRefused = false;
}

std::uintptr_t WindowTable::Add(TopLevelWindow window) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.windows.push_back(std::move(window));
    return t.windows.size();
}

TopLevelWindow WindowTable::Get(std::uintptr_t handle) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    TopLevelWindow* w = FindLocked(t, reinterpret_cast<HWND>(handle));
    return w ? *w : TopLevelWindow{};
}

std::uintptr_t WindowTable::Foreground() {
    Table& t = TheTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    return t.foreground;
}

std::vector<std::string> WindowTable::Calls() {
    Table& t = TheTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    return t.calls;
}

void WindowTable::SetEnumerationFails(bool fails) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.enumerationFails = fails;
}

void WindowTable::SetForegroundRefused(bool refused) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.foregroundRefused = refused;
}

}  // namespace standin

using standin::TheTable;

extern "C" {

DWORD WINAPI GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

BOOL WINAPI EnumWindows(WNDENUMPROC callback, LPARAM param) {
    std::size_t count;
    {
        auto& t = TheTable();
        std::lock_guard<std::mutex> lock(t.mutex);
        if (t.enumerationFails) return FALSE;
        count = t.windows.size();
    }
    // The callback may call back into the table, so no lock is held.
    for (std::size_t i = 1; i <= count; ++i) {
        if (!callback(reinterpret_cast<HWND>(i), param)) break;
    }
    return TRUE;
}

DWORD WINAPI GetWindowThreadProcessId(HWND window, DWORD* processId) {
    auto& t = TheTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto* w = standin::FindLocked(t, window);
    if (processId) *processId = w ? w->processId : 0;
    return w ? 1 : 0;
}

int WINAPI GetWindowTextLengthW(HWND window) {
    auto& t = TheTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto* w = standin::FindLocked(t, window);
    return w ? static_cast<int>(w->title.size()) : 0;
}

int WINAPI GetWindowTextW(HWND window, LPWSTR text, int maxCount) {
    if (!text || maxCount <= 0) return 0;
    auto& t = TheTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto* w = standin::FindLocked(t, window);
    std::size_t copied = w ? std::min(w->title.size(), static_cast<std::size_t>(maxCount - 1)) : 0;
    if (w) std::copy_n(w->title.begin(), copied, text);
    text[copied] = L'\0';
    return static_cast<int>(copied);
}

BOOL WINAPI SetForegroundWindow(HWND window) {
    auto& t = TheTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    if (!standin::FindLocked(t, window)) return FALSE;
    t.calls.push_back("SetForegroundWindow " +
                      std::to_string(reinterpret_cast<std::uintptr_t>(window)));
    if (t.foregroundRefused) return FALSE;
    t.foreground = reinterpret_cast<std::uintptr_t>(window);
    return TRUE;
}

BOOL WINAPI ShowWindow(HWND window, int command) {
    auto& t = TheTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto* w = standin::FindLocked(t, window);
    if (!w) return FALSE;
    t.calls.push_back("ShowWindow " + std::to_string(reinterpret_cast<std::uintptr_t>(window)) +
                      " " + std::to_string(command));
    // The result is whether the window was visible before; all of ours are.
    if (command == SW_RESTORE) w->minimised = false;
    return TRUE;
}
}
