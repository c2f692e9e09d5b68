// Bringing the game window to the front, against the stand-in's window table.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "download/FocusGameWindow.h"
#include "standin/WindowTable.h"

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
    void TearDown() override { WindowTable::Reset(); }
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
            expected = {"SetForegroundWindow " + handle, "ShowWindow " + handle + " 9"};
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
    EXPECT_FALSE(WindowTable::Get(other).minimised);
    // Only the first match is restored.
    EXPECT_TRUE(WindowTable::Get(game).minimised);
}

TEST_F(FocusGameWindowTest, RefusedForegroundStillRestores) {
    WindowTable::SetForegroundRefused(true);
    auto game = WindowTable::Add({WindowTable::CurrentProcessId(), kTitle, true});
    FocusGameWindow();
    EXPECT_EQ(WindowTable::Foreground(), 0u);
    EXPECT_FALSE(WindowTable::Get(game).minimised);
}

TEST_F(FocusGameWindowTest, FailedEnumerationDoesNothing) {
    WindowTable::SetEnumerationFails(true);
    auto game = WindowTable::Add({WindowTable::CurrentProcessId(), kTitle, true});
    FocusGameWindow();
    EXPECT_TRUE(WindowTable::Calls().empty());
    EXPECT_TRUE(WindowTable::Get(game).minimised);
}

}  // namespace
