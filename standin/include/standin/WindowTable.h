#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The stand-in's top-level windows, behind the Windows window calls of
// standin/win32/windows.h. One table per process, as the system has.
//
// The windows of this process (the game's) belong to the game thread, as the
// game's window does. As on Windows, reading such a window's text or length
// with GetWindowTextW or GetWindowTextLengthW, or showing it with ShowWindow,
// sends a message to its thread: called on any other thread, the call waits
// until the game thread runs its message queue, which it does once per game
// tick. A call that waits longer than kHangDeadline is recorded as a
// violation (the game would hang there) and then answered.
// InternalGetWindowText and ShowWindowAsync send nothing: the first answers at
// once, the second takes effect at the next run of the queue.
namespace standin {

// Runs the game thread's message queue once (each game tick does). On Windows
// this is the calling thread's own queue.
void PumpGameThreadMessages();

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

    // While held, EnumWindows waits on entry (so a test can act while another
    // thread is inside it). HeldEnumerations counts the callers waiting.
    static void HoldEnumeration(bool hold);
    static int HeldEnumerations();
    // Calls waiting for the game thread's message queue.
    static int WaitingCalls();
    // The calls that waited for the queue longer than kHangDeadline.
    static std::vector<std::string> Hangs();

    static constexpr int kHangDeadlineSeconds = 10;
};

}  // namespace standin
