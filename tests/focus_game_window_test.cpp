// Bringing the game window to the front, against the stand-in's window table.
// The windows of this process belong to the game thread, which is not this
// one: FocusGameWindow runs on the command server thread.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "download/FocusGameWindow.h"
#include "standin/StandinHost.h"
#include "standin/WindowTable.h"
#include "support/HostFixture.h"
#include "support/WsTestClient.h"

namespace {

using standin::WindowTable;

const std::wstring kTitle = L"Rocket League (64-bit, DX11, Cooked)";

struct Window {
    bool ownProcess;
    std::wstring title;
    bool minimised = false;
};

struct Case {
    const char* name;
    std::vector<Window> windows;
    // 0-based position of the window brought forward, if any.
    std::optional<std::size_t> focused;
};

std::uint32_t OtherProcess() { return WindowTable::CurrentProcessId() + 1; }

class FocusGameWindowTest : public ::testing::Test {
protected:
    void SetUp() override { WindowTable::Reset(); }
    void TearDown() override {
        // Nothing waited for the game thread, which never ran here.
        EXPECT_EQ(WindowTable::Hangs(), std::vector<std::string>{});
        WindowTable::Reset();
    }
};

TEST_F(FocusGameWindowTest, BringsForwardTheFirstMatchingWindowOfThisProcess) {
    const Case cases[] = {
        {"exact title", {{true, kTitle}}, 0},
        {"another process's window is never touched", {{false, kTitle}}, std::nullopt},
        {"text before and after the title", {{true, L"[1] " + kTitle + L" - paused"}}, 0},
        {"letter case differs", {{true, L"Rocket League (64-bit, DX11, cooked)"}}, std::nullopt},
        {"title cut short", {{true, kTitle.substr(0, 35)}}, std::nullopt},
        {"only the first of two matches", {{true, kTitle}, {true, kTitle + L"!"}}, 0},
        {"skips another process and other titles",
         {{false, kTitle}, {true, L"Console"}, {true, L""}, {true, kTitle}},
         3},
        {"no windows", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowTable::Reset();
        std::vector<std::uintptr_t> handles;
        for (const Window& w : c.windows) {
            handles.push_back(
                WindowTable::Add({w.ownProcess ? WindowTable::CurrentProcessId() : OtherProcess(),
                                  w.title, w.minimised}));
        }
        FocusGameWindow();
        std::vector<std::string> expected;
        if (c.focused) {
            std::string handle = std::to_string(handles[*c.focused]);
            expected = {"SetForegroundWindow " + handle, "ShowWindowAsync " + handle + " 9"};
            EXPECT_EQ(WindowTable::Foreground(), handles[*c.focused]);
        } else {
            EXPECT_EQ(WindowTable::Foreground(), 0u);
        }
        EXPECT_EQ(WindowTable::Calls(), expected);
    }
}

TEST_F(FocusGameWindowTest, MinimisedWindowIsBroughtForwardThenRestored) {
    auto other = WindowTable::Add({WindowTable::CurrentProcessId(), kTitle, true});
    auto game = WindowTable::Add({WindowTable::CurrentProcessId(), kTitle, true});
    FocusGameWindow();
    EXPECT_EQ(WindowTable::Foreground(), other);
    // The restore waits for the game thread's next run of its queue.
    EXPECT_TRUE(WindowTable::Get(other).minimised);
    standin::PumpGameThreadMessages();
    EXPECT_FALSE(WindowTable::Get(other).minimised);
    // Only the first match is restored.
    EXPECT_TRUE(WindowTable::Get(game).minimised);
}

TEST_F(FocusGameWindowTest, RefusedForegroundStillRestores) {
    WindowTable::SetForegroundRefused(true);
    auto game = WindowTable::Add({WindowTable::CurrentProcessId(), kTitle, true});
    FocusGameWindow();
    standin::PumpGameThreadMessages();
    EXPECT_EQ(WindowTable::Foreground(), 0u);
    EXPECT_FALSE(WindowTable::Get(game).minimised);
}

TEST_F(FocusGameWindowTest, FailedEnumerationDoesNothing) {
    WindowTable::SetEnumerationFails(true);
    auto game = WindowTable::Add({WindowTable::CurrentProcessId(), kTitle, true});
    FocusGameWindow();
    standin::PumpGameThreadMessages();
    EXPECT_TRUE(WindowTable::Calls().empty());
    EXPECT_TRUE(WindowTable::Get(game).minimised);
}

TEST_F(FocusGameWindowTest, LongTitlesAreReadWhole) {
    // Past the first buffer's size, with the game's title at the very end.
    auto game = WindowTable::Add(
        {WindowTable::CurrentProcessId(), std::wstring(1000, L'x') + kTitle, true});
    FocusGameWindow();
    EXPECT_EQ(WindowTable::Foreground(), game);
}

// What the game's windows answer on other threads: the calls that send a
// message wait for the game thread to run its queue; the others do not.
TEST_F(FocusGameWindowTest, CallsThatSendAMessageWaitForTheGameThread) {
    auto game = WindowTable::Add({WindowTable::CurrentProcessId(), kTitle, true});
    auto foreign = WindowTable::Add({OtherProcess(), L"other", true});
    HWND gameWindow = reinterpret_cast<HWND>(game);

    // Another process's window answers at once; so does a call that sends
    // nothing.
    EXPECT_EQ(GetWindowTextLengthW(reinterpret_cast<HWND>(foreign)), 5);
    wchar_t buffer[64];
    EXPECT_EQ(InternalGetWindowText(gameWindow, buffer, 64), static_cast<int>(kTitle.size()));
    EXPECT_EQ(ShowWindowAsync(gameWindow, SW_RESTORE), TRUE);
    EXPECT_TRUE(WindowTable::Get(game).minimised);

    const struct {
        const char* name;
        std::function<int()> call;
        int expected;
    } calls[] = {
        {"GetWindowTextLengthW", [&] { return GetWindowTextLengthW(gameWindow); },
         static_cast<int>(kTitle.size())},
        {"GetWindowTextW", [&] { return GetWindowTextW(gameWindow, buffer, 64); },
         static_cast<int>(kTitle.size())},
        {"ShowWindow", [&] { return ShowWindow(gameWindow, SW_RESTORE); }, TRUE},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> returned{false};
        int result = 0;
        std::thread caller([&] {
            result = c.call();
            returned = true;
        });
        // The call is waiting, and stays waiting until the queue runs.
        while (WindowTable::WaitingCalls() == 0 && !returned) std::this_thread::yield();
        EXPECT_FALSE(returned);
        standin::PumpGameThreadMessages();
        caller.join();
        EXPECT_EQ(result, c.expected);
    }
    EXPECT_FALSE(WindowTable::Get(game).minimised);

    // On the game thread itself they answer at once.
    standin::StandinHost::GameThreadScope onGameThread;
    EXPECT_EQ(GetWindowTextLengthW(gameWindow), static_cast<int>(kTitle.size()));
    EXPECT_EQ(ShowWindow(gameWindow, SW_RESTORE), TRUE);
}

// The plugin is destroyed on the game thread while a replay command is inside
// FocusGameWindow on the command server thread: the teardown waits for that
// thread, so the command must not wait for the game thread.
class FocusDuringUnloadTest : public HostFixture {
protected:
    void SetUp() override {
        WindowTable::Reset();
        HostFixture::SetUp();
    }
    void TearDown() override {
        HostFixture::TearDown();
        WindowTable::Reset();
    }
};

TEST_F(FocusDuringUnloadTest, DestroyingThePluginMeanwhileEndsWithoutAHang) {
    ASSERT_TRUE(
        host->WaitFor([&] { return Logged("Local websocket server: Listening on 20425."); }));
    auto game = WindowTable::Add({WindowTable::CurrentProcessId(), kTitle, true});
    // A cached replay: the command needs no transfer.
    std::filesystem::create_directories(dataDir / "ballchasing" / "dl");
    std::ofstream(dataDir / "ballchasing" / "dl" / "abc123.replay") << "x";
    WsTestClient client;
    ASSERT_TRUE(client.Connect());

    WindowTable::HoldEnumeration(true);
    client.Send("zevra_player abc123");
    ASSERT_TRUE(host->WaitFor([] { return WindowTable::HeldEnumerations() == 1; }));
    // The command goes on once the game thread is inside the teardown.
    std::thread release([&] {
        host->WaitFor(
            [&] { return Logged("Local websocket server: Not accepting new connections"); });
        WindowTable::HoldEnumeration(false);
    });
    plugin->Unload();
    release.join();

    EXPECT_TRUE(Logged("Local websocket server: Joined"));
    EXPECT_EQ(WindowTable::Hangs(), std::vector<std::string>{});
    // The game window was chosen and brought forward; the game thread
    // restores it at its next tick.
    EXPECT_EQ(WindowTable::Foreground(), game);
    EXPECT_TRUE(WindowTable::Get(game).minimised);
    Tick();
    EXPECT_FALSE(WindowTable::Get(game).minimised);
    // The replay the command handed to the game thread went with the plugin.
    EXPECT_EQ(host->ReplaysOpened(), 0);
}

}  // namespace
