// FocusGameWindow against real top-level windows: windows of this process
// made with CreateWindowExW, and one of another process. The visible effect
// that every system gives is the restore of a minimised window; being brought
// to the front may be refused (wine's driver without a display does), so that
// is checked only where the system reports it.
//
// A window belongs to the thread that made it. Reading its text with
// GetWindowTextW or showing it with ShowWindow from another thread sends that
// thread a message and waits until it runs its message queue; the game's
// thread may be busy waiting for the command server thread, which runs
// FocusGameWindow. Windows of busy threads check that it never waits.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "download/FocusGameWindow.h"
#include "standin/WindowTable.h"
#include "support/HostFixture.h"
#include "support/WsTestClient.h"

namespace {

const std::wstring kTitle = L"Rocket League (64-bit, DX11, Cooked)";

LRESULT CALLBACK TestWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

const wchar_t* TestWindowClass() {
    static const wchar_t* name = [] {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = TestWindowProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"ZevraFocusTestWindow";
        RegisterClassW(&windowClass);
        return windowClass.lpszClassName;
    }();
    return name;
}

BOOL CALLBACK CollectWindow(HWND window, LPARAM param) {
    reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
    return TRUE;
}

// Every top-level window, in the order the system enumerates them.
std::vector<HWND> TopLevelWindows() {
    std::vector<HWND> windows;
    EnumWindows(&CollectWindow, reinterpret_cast<LPARAM>(&windows));
    return windows;
}

std::size_t EnumerationIndex(HWND window) {
    auto windows = TopLevelWindows();
    return static_cast<std::size_t>(std::find(windows.begin(), windows.end(), window) -
                                    windows.begin());
}

// A top-level window of another process, owned by zevra_window_owner.exe.
class OtherProcessWindow {
public:
    OtherProcessWindow(const std::wstring& title, bool minimised) {
        std::wstring program = std::filesystem::path(ZEVRA_WINDOW_OWNER_PATH).make_preferred();
        std::wstring commandLine =
            L"\"" + program + L"\" \"" + title + L"\"" + (minimised ? L" --minimised" : L"");
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        // A program's first ShowWindow takes its show state from here.
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = minimised ? SW_SHOWMINNOACTIVE : SW_SHOWNOACTIVATE;
        if (!CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                            nullptr, &startup, &process_)) {
            error_ = "CreateProcess failed with " + std::to_string(GetLastError());
            return;
        }
        // Idle once its window is made and its message loop waits.
        if (WaitForInputIdle(process_.hProcess, 10000) != 0) {
            error_ = "the window owner did not get ready";
            return;
        }
        // The system may give the process windows of its own (input method).
        for (HWND window : TopLevelWindows()) {
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            wchar_t className[64] = L"";
            GetClassNameW(window, className, 64);
            if (owner == process_.dwProcessId && std::wstring(className) == L"ZevraWindowOwner") {
                window_ = window;
            }
        }
        if (!window_) error_ = "the window owner has no window";
    }

    ~OtherProcessWindow() {
        if (!process_.hProcess) return;
        if (window_) PostMessageW(window_, WM_CLOSE, 0, 0);
        if (WaitForSingleObject(process_.hProcess, 10000) != WAIT_OBJECT_0) {
            TerminateProcess(process_.hProcess, 1);
        }
        CloseHandle(process_.hThread);
        CloseHandle(process_.hProcess);
    }

    HWND Window() const { return window_; }
    const std::string& Error() const { return error_; }

private:
    PROCESS_INFORMATION process_{};
    HWND window_ = nullptr;
    std::string error_;
};

class FocusGameWindowTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (HWND window : windows_) DestroyWindow(window);
    }

    HWND Make(const std::wstring& title, bool minimised) {
        HWND window = CreateWindowExW(0, TestWindowClass(), title.c_str(), WS_OVERLAPPEDWINDOW,
                                      CW_USEDEFAULT, CW_USEDEFAULT, 320, 200, nullptr, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
        EXPECT_NE(window, nullptr) << "CreateWindowEx failed with " << GetLastError();
        if (!window) return nullptr;
        windows_.push_back(window);
        ShowWindow(window, minimised ? SW_SHOWMINNOACTIVE : SW_SHOWNORMAL);
        EXPECT_EQ(IsIconic(window) != FALSE, minimised);
        return window;
    }

private:
    std::vector<HWND> windows_;
};

TEST_F(FocusGameWindowTest, TitlesThatContainTheGameTitleAreMatched) {
    const struct {
        std::wstring title;
        bool matches;
    } cases[] = {
        {kTitle, true},
        {L"[debug] " + kTitle + L" - 2 players", true},
        {L"Rocket League", false},
        {L"rocket league (64-bit, dx11, cooked)", false},
        {L"", false},
    };
    for (const auto& c : cases) {
        HWND window = Make(c.title, true);
        FocusGameWindow();
        EXPECT_EQ(IsIconic(window) == FALSE, c.matches) << std::filesystem::path(c.title).string();
        DestroyWindow(window);
    }
}

TEST_F(FocusGameWindowTest, MinimisedGameWindowIsRestoredAndBroughtToTheFront) {
    HWND other = Make(L"Notes", false);
    HWND game = Make(L"-- " + kTitle + L" --", true);
    SetForegroundWindow(other);
    const bool foregroundWorks = GetForegroundWindow() == other;
    RecordProperty("foreground_observable", foregroundWorks ? "yes" : "no");

    FocusGameWindow();

    EXPECT_FALSE(IsIconic(game));
    EXPECT_TRUE(IsWindowVisible(game));
    if (foregroundWorks) {
        EXPECT_EQ(GetForegroundWindow(), game);
    }
    EXPECT_FALSE(IsIconic(other));
}

TEST_F(FocusGameWindowTest, OfTwoMatchesOnlyTheFirstInEnumerationOrderIsTouched) {
    HWND a = Make(kTitle, true);
    HWND b = Make(kTitle + L" (2)", true);
    const bool aFirst = EnumerationIndex(a) < EnumerationIndex(b);

    FocusGameWindow();

    EXPECT_FALSE(IsIconic(aFirst ? a : b));
    EXPECT_TRUE(IsIconic(aFirst ? b : a));
}

TEST_F(FocusGameWindowTest, WindowOfAnotherProcessIsLeftAlone) {
    OtherProcessWindow foreign(kTitle, true);
    ASSERT_EQ(foreign.Error(), "");
    ASSERT_TRUE(IsIconic(foreign.Window()));

    FocusGameWindow();
    EXPECT_TRUE(IsIconic(foreign.Window()));

    // With a game window of our own as well, ours is the one restored.
    HWND own = Make(kTitle, true);
    FocusGameWindow();
    EXPECT_FALSE(IsIconic(own));
    EXPECT_TRUE(IsIconic(foreign.Window()));
}

// A minimised window of this process made by a thread of its own, which then
// stays busy (runs no message queue) until released; it then runs its queue
// once and notes whether the window is still minimised.
class BusyThreadWindow {
public:
    explicit BusyThreadWindow(const std::wstring& title) {
        thread_ = std::thread([this, title] {
            HWND window = CreateWindowExW(0, TestWindowClass(), title.c_str(), WS_OVERLAPPEDWINDOW,
                                          CW_USEDEFAULT, CW_USEDEFAULT, 320, 200, nullptr, nullptr,
                                          GetModuleHandleW(nullptr), nullptr);
            if (window) ShowWindow(window, SW_SHOWMINNOACTIVE);
            std::unique_lock<std::mutex> lock(mutex_);
            window_ = window;
            ready_ = true;
            changed_.notify_all();
            changed_.wait(lock, [&] { return released_; });
            lock.unlock();
            // What other threads sent or posted meanwhile is done here.
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
            minimisedAfter_ = window && IsIconic(window);
            if (window) DestroyWindow(window);
        });
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return ready_; });
    }
    ~BusyThreadWindow() { Release(); }

    HWND Window() const { return window_; }
    // Lets the thread run its queue once; whether the window was minimised
    // after that.
    bool ReleaseAndCheckMinimised() {
        Release();
        return minimisedAfter_;
    }

private:
    void Release() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    HWND window_ = nullptr;
    bool ready_ = false;
    bool released_ = false;
    bool minimisedAfter_ = true;
};

TEST(FocusBusyWindowTest, AGameWindowWhoseThreadIsBusyIsRestoredWithoutWaiting) {
    BusyThreadWindow game(L"-- " + kTitle + L" --");
    ASSERT_NE(game.Window(), nullptr);
    auto focus = std::async(std::launch::async, [] { FocusGameWindow(); });
    EXPECT_EQ(focus.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "FocusGameWindow waited for the window's busy thread";
    // The restore was posted: the window's thread does it when it runs its
    // queue (and, had the call waited, this lets it go on).
    EXPECT_FALSE(game.ReleaseAndCheckMinimised());
    focus.wait();
}

// The plugin loaded into the stand-in host; the game's window belongs to the
// game thread, this one, which runs its message queue only when it ticks.
class FocusDuringUnloadTest : public HostFixture {
protected:
    void TearDown() override {
        if (game) DestroyWindow(game);
        HostFixture::TearDown();
    }
    HWND game = nullptr;
};

TEST_F(FocusDuringUnloadTest, AReplayCommandDoesNotWaitForTheBusyGameThread) {
    ASSERT_TRUE(
        host->WaitFor([&] { return Logged("Local websocket server: Listening on 20425."); }));
    game = CreateWindowExW(0, TestWindowClass(), kTitle.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                           CW_USEDEFAULT, 320, 200, nullptr, nullptr, GetModuleHandleW(nullptr),
                           nullptr);
    ASSERT_NE(game, nullptr);
    ShowWindow(game, SW_SHOWMINNOACTIVE);
    // A cached replay: the command needs no transfer.
    std::filesystem::create_directories(dataDir / "ballchasing" / "dl");
    std::ofstream(dataDir / "ballchasing" / "dl" / "abc123.replay") << "x";
    WsTestClient client;
    ASSERT_TRUE(client.Connect());

    // While this thread waits for the answer it runs no queue.
    auto reply = client.Ask("zevra_player abc123");
    EXPECT_EQ(reply, "Attempting to download and open the replay with id abc123");
    for (int tick = 0; !reply && tick < 1000; ++tick) {
        // The command waits for this thread: let it go on, so the test ends.
        standin::PumpGameThreadMessages();
        reply = client.NextMessage(std::chrono::milliseconds(10));
    }
    // Destroyed with the restore still posted to this thread.
    plugin->Unload();
    EXPECT_TRUE(Logged("Local websocket server: Joined"));
    host->TickGame();
    EXPECT_FALSE(IsIconic(game));
}

}  // namespace
