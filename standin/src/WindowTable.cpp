// The window table and the Windows window calls it serves.
#include "standin/WindowTable.h"

#include <unistd.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "standin/StandinHost.h"

namespace standin {
namespace {

// The process-wide state behind the exported window calls and the test controls below; every field
// is touched only under mutex, and changed wakes threads waiting for a pump, a released
// enumeration or a reset.
struct Table {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<TopLevelWindow> windows;
    std::uintptr_t foreground = 0;
    std::vector<std::string> calls;
    // Makes EnumWindows return FALSE without calling the callback.
    bool enumerationFails = false;
    // Makes SetForegroundWindow record the call but return FALSE and leave foreground unchanged.
    bool foregroundRefused = false;
    // While set, EnumWindows blocks before reading the table; heldEnumerations counts the calls
    // blocked there.
    bool enumerationHeld = false;
    int heldEnumerations = 0;
    // Runs of the game thread's message queue so far.
    std::uint64_t pumps = 0;
    // Calls blocked in SendToWindowThread, waiting for the game thread to run its queue.
    int waitingCalls = 0;
    // Shows posted with ShowWindowAsync, done at the next run of the queue.
    std::vector<std::pair<std::uintptr_t, int>> postedShows;
    // One line per call that timed out; each is also reported to the current host as a violation.
    std::vector<std::string> hangs;
};

// A function-local static is built on first use, so the table exists whatever order static
// initialisation takes.
Table& TheTable() {
    static Table table;
    return table;
}

// Handles are 1-based positions in the table.
TopLevelWindow* FindLocked(Table& table, HWND window) {
    auto index = reinterpret_cast<std::uintptr_t>(window);
    // Handle 0 and handles past the end give null: with three windows, handle 3 is windows[2] and
    // handle 4 is null. The pointer stays valid only while the lock is held, since Add may
    // reallocate.
    if (index == 0 || index > table.windows.size()) return nullptr;
    return &table.windows[index - 1];
}

void Show(TopLevelWindow& window, int command) {
    // Only SW_RESTORE changes state, by clearing minimised; callers record every command.
    if (command == SW_RESTORE) window.minimised = false;
}

// A call that sends a message to the window's thread: for a window of the
// game's process, called off the game thread, it returns once the game
// thread has run its message queue. The table is locked on return.
void SendToWindowThread(std::unique_lock<std::mutex>& lock, HWND window, const char* call) {
    Table& t = TheTable();
    TopLevelWindow* w = FindLocked(t, window);
    // Returns at once for unknown windows, windows of another process, and calls made on the game
    // thread, which could never see its own pump while it waits.
    if (!w || w->processId != static_cast<std::uint32_t>(getpid()) || StandinHost::OnGameThread()) {
        return;
    }
    const std::uint64_t sent = t.pumps;
    ++t.waitingCalls;
    // Wakes the other waiters on the table so they recheck, then waits for pumps to move past the
    // value read at the call.
    t.changed.notify_all();
    const bool answered =
        t.changed.wait_for(lock, std::chrono::seconds(WindowTable::kHangDeadlineSeconds),
                           [&] { return t.pumps != sent; });
    --t.waitingCalls;
    if (answered) return;
    std::string hang = std::string(call) + " on a window of the game's process waited " +
                       std::to_string(WindowTable::kHangDeadlineSeconds) +
                       " s for the game thread's message queue: the game would hang here";
    t.hangs.push_back(hang);
    // The lock is dropped around Violation, which logs through the host, and retaken because
    // callers expect it held on return.
    lock.unlock();
    if (StandinHost* host = CurrentHost()) host->Violation(hang);
    lock.lock();
}

}  // namespace

// Stands for one run of the game thread's message queue: the count it bumps releases the calls
// waiting in SendToWindowThread, and it applies the shows posted by ShowWindowAsync in posting
// order.
void PumpGameThreadMessages() {
    Table& t = TheTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    ++t.pumps;
    for (const auto& [handle, command] : t.postedShows) {
        if (TopLevelWindow* w = FindLocked(t, reinterpret_cast<HWND>(handle))) Show(*w, command);
    }
    t.postedShows.clear();
    t.changed.notify_all();
}

std::uint32_t WindowTable::CurrentProcessId() { return GetCurrentProcessId(); }

// Clearing enumerationHeld and notifying releases any EnumWindows still blocked; pumps,
// waitingCalls and heldEnumerations are left as they are for calls still in progress.
void WindowTable::Reset() {
    Table& t = TheTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.windows.clear();
    t.foreground = 0;
    t.calls.clear();
    t.enumerationFails = false;
    t.foregroundRefused = false;
    t.enumerationHeld = false;
    t.postedShows.clear();
    t.hangs.clear();
    t.changed.notify_all();
}

std::uintptr_t WindowTable::Add(TopLevelWindow window) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.windows.push_back(std::move(window));
    // The handle is the new size, which is the window's 1-based position: the first window added
    // gets 1.
    return t.windows.size();
}

TopLevelWindow WindowTable::Get(std::uintptr_t handle) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    TopLevelWindow* w = FindLocked(t, reinterpret_cast<HWND>(handle));
    // An unknown handle gives a default-constructed window.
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

void WindowTable::HoldEnumeration(bool hold) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.enumerationHeld = hold;
    t.changed.notify_all();
}

int WindowTable::HeldEnumerations() {
    Table& t = TheTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    return t.heldEnumerations;
}

int WindowTable::WaitingCalls() {
    Table& t = TheTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    return t.waitingCalls;
}

std::vector<std::string> WindowTable::Hangs() {
    Table& t = TheTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    return t.hangs;
}

}  // namespace standin

using standin::TheTable;

extern "C" {

// The process id is the POSIX one, so it matches the getpid checks the window calls make.
DWORD WINAPI GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

// Handles 1 to count are passed as the table stood when the lock was released, so windows added
// during the enumeration are not visited; a callback returning FALSE stops it, and the call still
// returns TRUE.
BOOL WINAPI EnumWindows(WNDENUMPROC callback, LPARAM param) {
    std::size_t count;
    {
        auto& t = TheTable();
        std::unique_lock<std::mutex> lock(t.mutex);
        if (t.enumerationHeld) {
            ++t.heldEnumerations;
            t.changed.notify_all();
            // The call parks here, counted in heldEnumerations so a test can see it, until
            // HoldEnumeration(false) or Reset clears the hold.
            t.changed.wait(lock, [&] { return !t.enumerationHeld; });
            --t.heldEnumerations;
        }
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
    // A known window gives 1 as its thread id; an unknown one gives 0 and process id 0.
    if (processId) *processId = w ? w->processId : 0;
    return w ? 1 : 0;
}

int WINAPI GetWindowTextLengthW(HWND window) {
    auto& t = TheTable();
    std::unique_lock<std::mutex> lock(t.mutex);
    standin::SendToWindowThread(lock, window, "GetWindowTextLengthW");
    auto* w = standin::FindLocked(t, window);
    // Counts the title's wide characters, without a terminator.
    return w ? static_cast<int>(w->title.size()) : 0;
}

// The window's text as the table holds it; no message is sent.
static int CopyTitle(HWND window, LPWSTR text, int maxCount) {
    // The caller holds the table lock. maxCount includes the terminator: with maxCount 4 and the
    // title "abcdef", 3 characters and L'\0' are written and 3 is returned.
    auto* w = standin::FindLocked(TheTable(), window);
    std::size_t copied = w ? std::min(w->title.size(), static_cast<std::size_t>(maxCount - 1)) : 0;
    if (w) std::copy_n(w->title.begin(), copied, text);
    text[copied] = L'\0';
    return static_cast<int>(copied);
}

int WINAPI GetWindowTextW(HWND window, LPWSTR text, int maxCount) {
    if (!text || maxCount <= 0) return 0;
    auto& t = TheTable();
    std::unique_lock<std::mutex> lock(t.mutex);
    standin::SendToWindowThread(lock, window, "GetWindowTextW");
    return CopyTitle(window, text, maxCount);
}

// The same copy without SendToWindowThread, so it never waits for the game thread.
int WINAPI InternalGetWindowText(HWND window, LPWSTR text, int maxCount) {
    if (!text || maxCount <= 0) return 0;
    auto& t = TheTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    return CopyTitle(window, text, maxCount);
}

BOOL WINAPI SetForegroundWindow(HWND window) {
    auto& t = TheTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    // Unknown handles are neither recorded nor accepted; every call on a known window is recorded,
    // even a refused one.
    if (!standin::FindLocked(t, window)) return FALSE;
    t.calls.push_back("SetForegroundWindow " +
                      std::to_string(reinterpret_cast<std::uintptr_t>(window)));
    if (t.foregroundRefused) return FALSE;
    t.foreground = reinterpret_cast<std::uintptr_t>(window);
    return TRUE;
}

BOOL WINAPI ShowWindow(HWND window, int command) {
    auto& t = TheTable();
    std::unique_lock<std::mutex> lock(t.mutex);
    // Waits like a sent message, then records and applies the command; every known window gives
    // TRUE.
    standin::SendToWindowThread(lock, window, "ShowWindow");
    auto* w = standin::FindLocked(t, window);
    if (!w) return FALSE;
    t.calls.push_back("ShowWindow " + std::to_string(reinterpret_cast<std::uintptr_t>(window)) +
                      " " + std::to_string(command));
    // The result is whether the window was visible before; all of ours are.
    standin::Show(*w, command);
    return TRUE;
}

BOOL WINAPI ShowWindowAsync(HWND window, int command) {
    auto& t = TheTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto* w = standin::FindLocked(t, window);
    if (!w) return FALSE;
    t.calls.push_back("ShowWindowAsync " +
                      std::to_string(reinterpret_cast<std::uintptr_t>(window)) + " " +
                      std::to_string(command));
    // Posted to the window's thread: the game thread does it at its next run
    // of the queue (at once when posted there); another process's thread
    // runs its own queue.
    if (w->processId == static_cast<std::uint32_t>(getpid()) &&
        !standin::StandinHost::OnGameThread()) {
        t.postedShows.emplace_back(reinterpret_cast<std::uintptr_t>(window), command);
    } else {
        standin::Show(*w, command);
    }
    return TRUE;
}
}
