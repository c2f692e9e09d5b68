// The player window and the settings panel, clicked through on the host's
// Dear ImGui context.
#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "support/UiFixture.h"

namespace {

using Access = ZevraReplayPlayerTestAccess;
using nlohmann::json;

// Scene i gets frame 300*(i+1), time "0:1" followed by i, and name "scene i". Example: a count of
// 2 gives frames 300 and 600 with times "0:10" and "0:11".
json MakeScenes(int count) {
    json list = json::array();
    for (int i = 0; i < count; ++i)
        list.push_back({{"frame", 300 * (i + 1)},
                        {"player", "P"},
                        {"time", "0:1" + std::to_string(i)},
                        {"name", "scene " + std::to_string(i)}});
    return list;
}

// In Dear ImGui the text after "###" is the window's ID and the text before it is the shown title;
// child windows are named with the parent's name followed by "/".
const char kWindow[] = "Zevra Replay Player###Zevra";

class PlayerWindowTest : public UiFixture {
protected:
    void ShowReplayView(int scenes) {
        // Sets the scenes before showing the window, so the first frame already draws the table.
        Access::SetScenes(Plugin(), MakeScenes(scenes));
        ShowWindow();
        Draw(2);  // a window that sizes itself shows from its second frame
    }

    // rfind with position 0 is a starts-with test: the first child window whose name begins with
    // the window name and "/" is the scene table.
    std::optional<standin::UiWindow> SceneTable() {
        for (const auto& window : host->Ui().Windows())
            if (window.child && window.name.rfind(std::string(kWindow) + "/", 0) == 0)
                return window;
        return std::nullopt;
    }

    // The filled rectangles drawn in the scene table in the given colour.
    std::vector<standin::UiRect> TableRects(const std::string& colour) {
        auto table = SceneTable();
        std::vector<standin::UiRect> found;
        // With no table drawn the result is empty rather than a failure, so callers can compare it
        // against an empty list.
        if (!table) return found;
        for (const auto& rect : host->Ui().Rects())
            if (rect.window == table->name && rect.colour == colour) found.push_back(rect);
        return found;
    }

    // The row's label is drawn and the table shows all of it.
    bool RowInView(const std::string& label) {
        auto row = host->Ui().FindItem(label);
        auto table = SceneTable();
        // True only when both the row's top and bottom lie inside the table's vertical span; a row
        // that is only partly shown does not count.
        return row && table && row->minY >= table->y && row->maxY <= table->y + table->height;
    }

    // Moves the mouse to a point the tests use as outside the window, so no hover colour is drawn
    // over the rows.
    void MouseAway() { host->Ui().MoveMouse(1200.0f, 700.0f); }
};

// Row labels are 1-based and four digits wide, so "0002" is scene index 1. The click sets the
// scene at once, but SkipToTarget runs only at the next Tick.
TEST_F(PlayerWindowTest, RowClickPlaysThatSceneOnTheGameThread) {
    ShowReplayView(3);
    Click("0002");
    EXPECT_EQ(Access::CurrentScene(Plugin()), 1);
    EXPECT_EQ(CountCommands("SkipToTarget"), 0u) << "handed over, not run in the drawing pass";
    Tick();
    EXPECT_EQ(CountCommands("SkipToTarget"), 1u);

    // The current row again: the same scene, played again.
    Click("0002");
    Tick();
    EXPECT_EQ(Access::CurrentScene(Plugin()), 1);
    EXPECT_EQ(CountCommands("SkipToTarget"), 2u);
}

TEST_F(PlayerWindowTest, OnlyTheCurrentRowIsHighlighted) {
    ShowReplayView(5);
    MouseAway();
    // Negative scenes draw no highlight. For the others the label is scene+1 in four digits (scene
    // 3 gives "0004"), and exactly one Header rectangle must cover that row's vertical middle.
    for (int32_t scene : {-2, -1, 0, 3}) {
        SCOPED_TRACE(scene);
        Access::SetCurrentScene(Plugin(), scene);
        Draw(2);
        auto highlights = TableRects("Header");
        if (scene < 0) {
            EXPECT_TRUE(highlights.empty());
            continue;
        }
        ASSERT_EQ(highlights.size(), 1u);
        auto row = host->Ui().FindItem(fmt::format("{:04d}", scene + 1));
        ASSERT_TRUE(row);
        const float middle = (highlights[0].minY + highlights[0].maxY) / 2;
        EXPECT_GT(middle, row->minY);
        EXPECT_LT(middle, row->maxY);
        // The whole row, across its three columns.
        EXPECT_GE(highlights[0].maxX - highlights[0].minX, 0.9f * SceneTable()->width);
    }
}

// After the click the current scene becomes -2 and no command follows on later ticks. The
// background alpha falls from 255 to 89, since 0.35 × 255 is 89.25.
TEST_F(PlayerWindowTest, DisableStopsSceneAtOnceAndMakesWindowTranslucent) {
    ShowReplayView(3);
    EXPECT_EQ(host->Ui().FindWindow(kWindow)->backgroundAlpha, 255);
    Access::SetCurrentScene(Plugin(), 0);
    Click("||");
    EXPECT_EQ(Access::CurrentScene(Plugin()), -2);
    Tick(2);
    EXPECT_TRUE(host->PluginCommands().empty());
    Draw();
    EXPECT_EQ(host->Ui().FindWindow(kWindow)->backgroundAlpha, 89);  // 0.35

    // A row click starts the clicked scene again.
    Click("0003");
    EXPECT_EQ(Access::CurrentScene(Plugin()), 2);
    Draw();
    EXPECT_EQ(host->Ui().FindWindow(kWindow)->backgroundAlpha, 255);
}

// Each navigation button shows its tooltip on hover, and its command is counted only after the
// Tick that follows the click.
TEST_F(PlayerWindowTest, NavigationButtonsHandTheirCommandsWithTooltips) {
    struct Case {
        const char* label;
        const char* command;
        const char* tooltip;
    };
    const Case cases[] = {{"<<", "PreviousReplay", "PREVIOUS REPLAY"},
                          {"<", "PreviousScene", "PREVIOUS SCENE"},
                          {">", "NextScene", "NEXT SCENE"},
                          {">>", "NextReplay", "NEXT REPLAY"}};
    ShowReplayView(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Hover(c.label);
        EXPECT_NE(host->Ui().RenderedText().find(c.tooltip), std::string::npos);
        Click(c.label);
        EXPECT_EQ(CountCommands(c.command), 0u);
        Tick();
        EXPECT_EQ(CountCommands(c.command), 1u);
    }
    Hover("||");
    EXPECT_NE(host->Ui().RenderedText().find("DISABLE"), std::string::npos);

    // One row, left to right, inside the window.
    auto window = host->Ui().FindWindow(kWindow);
    ASSERT_TRUE(window);
    std::optional<standin::UiItem> previous;
    // Buttons are checked in drawing order: each one starts right of the previous one's right
    // edge, shares its top, and lies inside the window's width.
    for (const char* label : {"<<", "<", "||", ">", ">>"}) {
        SCOPED_TRACE(label);
        auto button = host->Ui().FindItem(label);
        ASSERT_TRUE(button);
        EXPECT_GE(button->minX, window->x);
        EXPECT_LE(button->maxX, window->x + window->width);
        if (previous) {
            EXPECT_GT(button->minX, previous->maxX);
            EXPECT_EQ(button->minY, previous->minY);
        }
        previous = button;
    }
}

// The expected heights: 60 for up to three scenes, plus 20 for each row after that, up to 100 at
// five scenes. From six scenes on, the height stays at 100 and a scrollbar appears.
TEST_F(PlayerWindowTest, TableHeightFollowsSceneCount) {
    struct Case {
        int scenes;
        float height;
        bool scrolls;
    };
    std::optional<float> rest;  // the window less its table
    for (const Case& c :
         {Case{0, 60, false}, Case{1, 60, false}, Case{2, 60, false}, Case{3, 60, false},
          Case{4, 80, false}, Case{5, 100, false}, Case{6, 100, true}, Case{12, 100, true}}) {
        SCOPED_TRACE(c.scenes);
        Access::SetScenes(Plugin(), MakeScenes(c.scenes));
        // Only the first case shows the window; later cases reuse it, so a toggle here would hide
        // it instead.
        if (!host->IsWindowShown()) ShowWindow();
        Draw(2);
        auto table = SceneTable();
        ASSERT_TRUE(table);
        EXPECT_EQ(table->height, c.height);
        EXPECT_EQ(table->verticalScrollbar, c.scrolls);
        EXPECT_EQ(Drawn("0001"), c.scenes >= 1);
        EXPECT_EQ(Drawn("0002"), c.scenes >= 2);
        EXPECT_TRUE(Drawn("<<")) << "the navigation row is always there";
        // The window sizes itself around the table.
        auto window = host->Ui().FindWindow(kWindow);
        ASSERT_TRUE(window);
        // The first case records how much of the window is not the table, and every later case
        // must keep that same difference, so the window grows only with its table.
        if (!rest) rest = window->height - table->height;
        EXPECT_EQ(window->height - table->height, *rest);
    }
}

// The long name is clipped by its column, so its full text is never rendered; hovering the row
// shows the time, a space and the whole name.
TEST_F(PlayerWindowTest, NamesReadInFullAndRowsShowTheirTextsAsTooltip) {
    const char kLong[] = "A name far too long for any column, 100% of it";
    Access::SetScenes(Plugin(),
                      json::array({
                          {{"frame", 300}, {"time", "0:12"}, {"name", "Zen's flip reset"}},
                          {{"frame", 600}, {"time", "12:34"}, {"name", "Double tap"}},
                          {{"frame", 900}, {"time", "1:05"}, {"name", kLong}},
                      }));
    ShowWindow();
    Draw(3);
    const std::string text = host->Ui().RenderedText();
    for (const char* shown : {"Zen's flip reset", "Double tap", "12:34"})
        EXPECT_NE(text.find(shown), std::string::npos) << shown << " in " << text;
    EXPECT_EQ(text.find(kLong), std::string::npos) << "cut by its column";

    Hover("0003");
    EXPECT_NE(host->Ui().RenderedText().find(std::string("1:05 ") + kLong), std::string::npos)
        << host->Ui().RenderedText();
}

TEST_F(PlayerWindowTest, TableScrollsToANewCurrentSceneOnly) {
    // With 1000 scenes, at most 12 items may belong to the table window, which shows that rows
    // outside the view are skipped rather than all drawn.
    ShowReplayView(1000);
    // Only the rows in view are drawn: Dear ImGui reports even an item that
    // falls outside the view, if only without its label.
    auto table = SceneTable();
    ASSERT_TRUE(table);
    auto items = host->Ui().Items();
    EXPECT_LE(
        std::count_if(items.begin(), items.end(),
                      [&](const standin::UiItem& item) { return item.window == table->name; }),
        12);
    EXPECT_TRUE(RowInView("0001"));
    EXPECT_FALSE(Drawn("0500"));

    // Scene index 499 is the row labelled "0500"; changing the current scene scrolls it into view.
    Access::SetCurrentScene(Plugin(), 499);
    Draw(2);
    EXPECT_TRUE(RowInView("0500"));
    EXPECT_FALSE(RowInView("0001"));

    // The player scrolls to the top with the mouse wheel: the current scene
    // stays as it is, so the table stays where the player put it.
    table = SceneTable();
    ASSERT_TRUE(table);
    host->Ui().MoveMouse(table->x + table->width * 0.5f, table->y + table->height * 0.5f);
    // The large wheel turn scrolls the table to the top. The current scene stays at 499, so no
    // scrolling back follows during the later frames.
    host->Ui().TurnMouseWheel(10000.0f);
    Draw();
    MouseAway();
    Draw(3);
    EXPECT_FALSE(RowInView("0500"));

    // The next scene starts: back into view, upwards as well as downwards.
    Access::SetCurrentScene(Plugin(), 500);
    Draw(2);
    EXPECT_TRUE(RowInView("0501"));
    Access::SetCurrentScene(Plugin(), 2);
    Draw(2);
    EXPECT_TRUE(RowInView("0003"));
}

TEST_F(PlayerWindowTest, TableDrawnWhileTheServerReplacesTheList) {
    ShowReplayView(3);
    std::atomic<bool> stop{false};
    // The server thread alternates between 40 scenes and an empty list while 200 frames are drawn,
    // so the table is read while the list is being replaced.
    std::thread server([&] {
        for (int i = 0; !stop; ++i) Access::SetScenes(Plugin(), MakeScenes(i % 2 ? 0 : 40));
    });
    Draw(200);
    stop = true;
    server.join();
    SUCCEED();  // what matters here is a clean run under ThreadSanitizer
}

TEST_F(PlayerWindowTest, CapturesInputWhileTheMouseIsOverTheWindow) {
    ShowReplayView(3);
    // Through the window interface, as the host calls it: the library's own
    // copy of Dear ImGui, on the context it was handed.
    auto* window = dynamic_cast<OrvikMod::Plugin::PluginWindow*>(plugin->Plugin().get());
    ASSERT_TRUE(window);
    ASSERT_TRUE(host->Ui().MoveMouseTo("0002"));
    Draw(2);
    EXPECT_TRUE(window->CapturesInput());
    MouseAway();
    Draw(2);
    EXPECT_FALSE(window->CapturesInput());
}

TEST_F(PlayerWindowTest, SceneTextsAreDrawnVerbatimAndOddOnesLeftEmpty) {
    // The entries cover a missing time and name, a number as time, an array as name, and an entry
    // that is not an object. All four rows are drawn, "42" is never rendered, and the stored list
    // stays exactly as it was given.
    json scenes = json::array({
        {{"frame", 300}, {"player", "P"}, {"time", "1:05"}, {"name", "100% save"}},
        {{"frame", 600}, {"player", "P"}},
        {{"frame", 900}, {"player", "P"}, {"time", 42}, {"name", json::array({1})}},
        "not a scene",
    });
    Access::SetScenes(Plugin(), scenes);
    ShowWindow();
    Draw(2);
    const std::string text = host->Ui().RenderedText();
    EXPECT_NE(text.find("100% save"), std::string::npos) << text;
    EXPECT_NE(text.find("1:05"), std::string::npos);
    EXPECT_EQ(text.find("42"), std::string::npos);
    for (const char* row : {"0001", "0002", "0003", "0004"}) EXPECT_TRUE(Drawn(row)) << row;
    EXPECT_EQ(Access::Scenes(Plugin()), scenes);
}

TEST_F(PlayerWindowTest, SettingTabWritesAutoplayAndSeconds) {
    ShowReplayView(3);
    Click("Setting");
    EXPECT_TRUE(Checked("Autoplay replay"));
    EXPECT_NE(host->Ui().RenderedText().find("5.00sec"), std::string::npos);
    EXPECT_NE(host->Ui().RenderedText().find("Playing Range of Targets"), std::string::npos);

    Click("Autoplay replay");
    EXPECT_EQ(Cvar("zevra_autoplay"), "0");
    Draw();
    EXPECT_FALSE(Checked("Autoplay replay"));

    // The slider's ends are its range: 1 and 15 seconds. (Dragged past its
    // end: some Dear ImGui releases count the label into the slider's box.)
    Click("bef.", 0.0f);
    EXPECT_EQ(Cvar("zevra_presec"), "1");
    Drag("aft.", 0.5f, 1000.0f);
    EXPECT_EQ(Cvar("zevra_postsec"), "15");
    Draw();
    EXPECT_NE(host->Ui().RenderedText().find("1.00sec"), std::string::npos);
    EXPECT_NE(host->Ui().RenderedText().find("15.00sec"), std::string::npos);
    EXPECT_TRUE(host->PluginCommands().empty());
}

TEST_F(PlayerWindowTest, MissingVariableEndsViewButKeepsStackBalanced) {
    ShowReplayView(3);
    Click("Setting");
    // Without zevra_presec the view stops after the autoplay checkbox; removing zevra_autoplay as
    // well ends it before that, while the tab bar is still begun and ended.
    host->RemoveCvar("zevra_presec");
    Draw(2);
    EXPECT_TRUE(Drawn("Autoplay replay"));
    EXPECT_FALSE(Drawn("bef."));
    EXPECT_FALSE(Drawn("<<")) << "not even the navigation row";
    host->RemoveCvar("zevra_autoplay");
    Draw(2);
    EXPECT_FALSE(Drawn("Autoplay replay"));
    EXPECT_TRUE(Drawn("Player")) << "the tab bar is still drawn and ended";
    // TearDown checks that no Dear ImGui assertion failed.
}

class MainMenuTest : public UiFixture {
protected:
    // The state change takes effect only at the Tick that follows.
    void EnterMainMenu() {
        host->EnterState(standin::GameState::MainMenu);
        Tick();
    }
};

TEST_F(MainMenuTest, OpensByItselfUnlessTheUserSaidNo) {
    EnterMainMenu();
    EXPECT_TRUE(host->IsWindowShown());
    EXPECT_TRUE(Access::InMainMenu(Plugin()));
    Draw();
    EXPECT_TRUE(Drawn("START ANALYSIS"));
    EXPECT_FALSE(Drawn("Player"));

    // The user closes the window and sets zevra_menu to 1, so returning to the main menu no longer
    // opens it; opening it by hand there shows the main-menu view with "WATCH ANALYSIS".
    host->SetSettingsOpen(false);
    Console("togglemenu zevra");
    Console("zevra_menu 1");
    host->EnterState(standin::GameState::Freeplay);
    Tick();
    EnterMainMenu();
    EXPECT_FALSE(host->IsWindowShown());
    // Opened by hand in the main menu: the main-menu view.
    Console("togglemenu zevra");
    Draw(2);
    EXPECT_TRUE(Drawn("WATCH ANALYSIS"));
}

TEST_F(MainMenuTest, MainMenuLeavesAShownWindowAloneAndNeedsTheVariable) {
    // An already shown window gets no toggle command on entering the main menu. With zevra_menu
    // removed, the plugin still notes the main menu but does not open the window.
    ShowWindow();
    EnterMainMenu();
    EXPECT_TRUE(host->IsWindowShown());
    EXPECT_TRUE(host->PluginCommands().empty());

    Console("togglemenu zevra");
    host->EnterState(standin::GameState::Freeplay);
    Tick();
    host->RemoveCvar("zevra_menu");
    EnterMainMenu();
    EXPECT_TRUE(Access::InMainMenu(Plugin()));
    EXPECT_FALSE(host->IsWindowShown());
    EXPECT_TRUE(host->PluginCommands().empty());
}

TEST_F(MainMenuTest, MatchClosesWindowAtFirstViewportTickReplayDoesNot) {
    ShowWindow();
    host->EnterState(standin::GameState::Replay);
    // Replay keeps the window shown through three ticks; each match-like state hides it at its
    // first Tick, reopening it first if an earlier case had closed it.
    Tick(3);
    EXPECT_TRUE(host->IsWindowShown());
    for (auto state : {standin::GameState::Match, standin::GameState::Freeplay,
                       standin::GameState::CustomTraining, standin::GameState::OnlineMatch}) {
        SCOPED_TRACE(standin::GameStateName(state));
        if (!host->IsWindowShown()) Console("togglemenu zevra");
        host->EnterState(state);
        Tick();
        EXPECT_FALSE(host->IsWindowShown());
        EXPECT_FALSE(Access::InMainMenu(Plugin()));
    }
}

TEST_F(MainMenuTest, CloseButtonHidesWindowAtNextRender) {
    ShowWindow();
    // The click only clears the plugin's open flag; the host hides the window at the next Draw
    // with a single "togglemenu zevra", and later frames send no more.
    Click("#CLOSE");
    EXPECT_FALSE(Access::WindowOpen(Plugin()));
    EXPECT_TRUE(host->IsWindowShown());
    Draw();
    EXPECT_FALSE(host->IsWindowShown()) << "the next Render asked the host to hide it";
    EXPECT_EQ(CountCommands("togglemenu zevra"), 1u);
    Draw(2);
    EXPECT_EQ(CountCommands("togglemenu zevra"), 1u);
}

TEST_F(MainMenuTest, WindowAndPanelCheckboxesShowOneValueOppositely) {
    EnterMainMenu();
    host->SetSettingsOpen(true);
    Draw();
    const char kWindowBox[] = "Don't show this window again.";
    const char kPanelBox[] = "Show Zevra menu window in the game main menu.";
    Draw();
    // Both checkboxes show the one variable zevra_menu in opposite ways: the window box is checked
    // when it is 1, the panel box when it is 0.
    EXPECT_FALSE(Checked(kWindowBox));
    EXPECT_TRUE(Checked(kPanelBox));

    const auto registrationsBefore = host->CvarRegistrations().size();
    // The window box also registers zevra_menu again, now with default "1" and saved to the
    // config; the panel box only sets the value and registers nothing.
    Click(kWindowBox);
    EXPECT_EQ(Cvar("zevra_menu"), "1");
    auto registrations = host->CvarRegistrations();
    ASSERT_EQ(registrations.size(), registrationsBefore + 1);
    const auto& again = registrations.back();
    EXPECT_EQ(again.name, "zevra_menu");
    EXPECT_EQ(again.defaultValue, "1");
    EXPECT_EQ(again.description, "display menu");
    EXPECT_TRUE(again.searchable && again.hasMin && again.hasMax && again.saveToCfg);
    EXPECT_EQ(again.min, 0.0f);
    EXPECT_EQ(again.max, 1.0f);
    Draw();
    EXPECT_TRUE(Checked(kWindowBox));
    EXPECT_FALSE(Checked(kPanelBox));

    Click(kPanelBox);
    EXPECT_EQ(Cvar("zevra_menu"), "0");
    EXPECT_EQ(host->CvarRegistrations().size(), registrationsBefore + 1)
        << "the panel registers nothing";

    // Without the variable neither checkbox is drawn, but the link button still is.
    host->RemoveCvar("zevra_menu");
    Draw(2);
    EXPECT_FALSE(Drawn(kWindowBox));
    EXPECT_FALSE(Drawn(kPanelBox));
    EXPECT_TRUE(Drawn("START ANALYSIS"));
}

TEST_F(MainMenuTest, LinkButtonsOpenTheirAddresses) {
    Console("zevra_webapp_url http://127.0.0.1:5173/");
    Console("zevra_video_url http://127.0.0.1:5174/channel");
    EnterMainMenu();
    host->SetSettingsOpen(true);
    Draw(2);
    // Full width in the window, 200 pixels in the panel: both are drawn,
    // the window's first.
    std::vector<standin::UiItem> starts = host->Ui().FindItems("START ANALYSIS");
    // The window's button comes first and the panel's second, at 200 wide.
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[1].maxX - starts[1].minX, 200.0f);
    auto window = host->Ui().FindWindow(kWindow);
    ASSERT_TRUE(window);
    // The window is at least 250 wide, less its padding on both sides.
    EXPECT_GE(starts[0].maxX - starts[0].minX, 234.0f);

    Click("START ANALYSIS");
    Click("WATCH ANALYSIS");
    Hover("START ANALYSIS");
    EXPECT_NE(host->Ui().RenderedText().find("Open Zevra webapp"), std::string::npos);
    // Each click opens its own variable's address, in click order.
    EXPECT_EQ(host->ShellOpens(), (std::vector<std::string>{"http://127.0.0.1:5173/",
                                                            "http://127.0.0.1:5174/channel"}));
}

TEST_F(MainMenuTest, AddressVariablesHaveTheirDefaults) {
    EXPECT_EQ(Cvar("zevra_webapp_url"), "https://zevra.gg");
    EXPECT_EQ(Cvar("zevra_video_url"), "https://www.youtube.com/@zevra");
}

// The drawable's Begin without a matching End makes Dear ImGui fail an assertion, which is
// recorded and logged as an event. Once it is unregistered, the plugin draws again with no new
// failures; expectAssertFailures tells TearDown that the earlier failures were expected.
TEST_F(MainMenuTest, UnbalancedBeginIsCaughtAndTheNextFrameWorks) {
    // A drawable with a Dear ImGui copy of its own (this test's) that begins a
    // window and never ends it.
    std::uintptr_t context = host->Ui().Handle();
    host->RegisterDrawable([context](CanvasWrapper) {
        ImGui::SetCurrentContext(reinterpret_cast<ImGuiContext*>(context));
        ImGui::Begin("never ended");
    });
    ShowWindow();
    Draw();
    auto failures = host->Ui().AssertFailures();
    ASSERT_FALSE(failures.empty());
    auto events = host->Events();
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const std::string& e) {
        return e.rfind("Dear ImGui assertion failed", 0) == 0;
    }));
    host->UnregisterDrawables();
    Draw(2);
    EXPECT_TRUE(Drawn("Player")) << "the plugin draws into the fresh context";
    EXPECT_EQ(host->Ui().AssertFailures().size(), failures.size());
    expectAssertFailures = true;
}

// The host alone, with plugin objects that are never loaded.
class BareHostTest : public HostDriver {
protected:
    void SetUp() override { MakeHost("zevra-bare"); }
    void TearDown() override { RemoveHost(); }
};

// The show/hide slots tell the plugin of a change while no drawing pass can
// draw the window in a state the plugin does not know yet.
TEST_F(BareHostTest, WindowIsToldBeforeItIsDrawnAndAfterItStops) {
    // The probe records whether the host reported the window as shown at each slot. False in
    // WindowShown means it was told before any drawing, and false in WindowHidden means it was
    // told after drawing stopped.
    struct Window : OrvikMod::Plugin::PluginWindow {
        explicit Window(standin::StandinHost& host) : host(host) {}
        void Render() override {}
        std::string MenuKey() override { return "probe"; }
        std::string WindowCaption() override { return "probe"; }
        void AttachUiContext(std::uintptr_t) override {}
        bool CapturesInput() override { return false; }
        bool DrawsAsOverlay() override { return true; }
        void WindowShown() override { drawnWhenShown = host.IsWindowShown(); }
        void WindowHidden() override { drawnWhenHidden = host.IsWindowShown(); }
        standin::StandinHost& host;
        std::optional<bool> drawnWhenShown, drawnWhenHidden;
    } window(*host);
    host->AttachPlugin(&window, nullptr);
    Console("togglemenu probe");
    EXPECT_EQ(window.drawnWhenShown, false);
    EXPECT_TRUE(host->IsWindowShown());
    Console("togglemenu probe");
    EXPECT_EQ(window.drawnWhenHidden, false);
    // The window is a local object, so it is detached before the test returns.
    host->DetachPlugin();
}

// A button's task runs later, on the game thread: by then the plugin may be
// gone. (Never loaded: no hooks of its own on the tick.)
TEST_F(BareHostTest, NavigationTaskRunsOnlyWhileThePluginLives) {
    // Each pass compares against the count before it, since the first pass adds a NextScene
    // command. When the last shared_ptr is reset before the Tick, the task that was handed over
    // runs nothing.
    for (bool alive : {true, false}) {
        SCOPED_TRACE(alive);
        auto plugin = std::make_shared<ZevraReplayPlayer>();
        plugin->self = plugin;
        plugin->console = host->MakeConsole();
        plugin->game = host->MakeGame();
        const std::size_t before = CountCommands("NextScene");
        Access::HandToGameThread(*plugin, "NextScene");
        if (!alive) plugin.reset();
        Tick();
        EXPECT_EQ(CountCommands("NextScene"), before + (alive ? 1u : 0u));
    }
}

}  // namespace
