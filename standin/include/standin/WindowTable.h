#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The stand-in's top-level windows, behind the Windows window calls of
// standin/win32/windows.h. One table per process, as the system has.
namespace standin {

struct TopLevelWindow {
    std::uint32_t processId = 0;
    std::wstring title;
    bool minimised = false;
};

class WindowTable {
public:
    // What GetCurrentProcessId reports.
    static std::uint32_t CurrentProcessId();
    // Removes every window and failure setting.
    static void Reset();
    // Appends a window in enumeration order; its handle, never 0.
    static std::uintptr_t Add(TopLevelWindow window);
    static TopLevelWindow Get(std::uintptr_t handle);
    // The foreground window's handle, 0 for none.
    static std::uintptr_t Foreground();
    // The window calls that changed something, in order, for example
    // "SetForegroundWindow 2" or "ShowWindow 2 9".
    static std::vector<std::string> Calls();

    static void SetEnumerationFails(bool fails);
    static void SetForegroundRefused(bool refused);
};

}  // namespace standin
