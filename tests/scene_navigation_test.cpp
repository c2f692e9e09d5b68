// Scene playback driven through the stand-in replay viewer: seek arithmetic,
// the replay tick's recognition of a new replay, the advance at each end
// frame, autoplay and the navigation commands.
#include <gtest/gtest.h>

#include <limits>
#include <thread>

#include "support/PluginObjectFixture.h"

namespace {

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
const char kThreeScenes[] =
    R"([{"frame":900,"player":"A"},{"frame":1800,"player":"B"},{"frame":2700,"player":"C"}])";

class SceneNavigationTest : public PluginObjectFixture {
protected:
    void SetUp() override {
        PluginObjectFixture::SetUp();
        // One replay frame per tick keeps the walks short and exact.
        host->SetGameSpeed(2.0);
        Console("zevra_presec 1");
        Console("zevra_postsec 1");
    }

    int32_t Scene() { return Access::CurrentScene(*plugin); }
    std::vector<int> Seeks() { return host->Seeks(); }

    // The web app's replay command, then the replay loading in the viewer,
    // up to the start of the first scene.
    void PlayRequestedReplay(const std::string& scenes, const std::string& id = "r1") {
        Access::SetScenes(*plugin, scenes);
        Access::RequestReplay(*plugin);
        const std::size_t seeksBefore = Seeks().size();
        OpenReplay(id);
        ASSERT_TRUE(TickUntil([&] { return Seeks().size() > seeksBefore; }, 200));
    }

    // Ticks until the current scene changes; false if it does not within the
    // given number of ticks.
    bool TickUntilSceneChanges(int maxTicks = 200) {
        const int32_t from = Scene();
        const std::size_t seeks = Seeks().size();
        return TickUntil([&] { return Scene() != from || Seeks().size() != seeks; }, maxTicks);
    }
};

TEST_F(SceneNavigationTest, StartAndEndFrames) {
    struct Case {
        const char* preSeconds;
        const char* postSeconds;
        const char* frame;
        int32_t start;
        int32_t end;
    };
    const Case cases[] = {
        {"5.0", "5.0", "900", 750, 1050},
        {"5.0", "5.0", "100", 1, 250},  // never before frame 1
        {"5.0", "5.0", "150", 1, 300},
        {"0.99", "0.99", "900", 871, 929},   // 29.7 frames truncate to 29
        {"-1.0", "-2.0", "900", 930, 840},   // negative seconds move the other way
        {"5.0", "5.0", "9990", 9840, 9999},  // never past the last frame
        {"1e30", "1e30", "900", 1, 9999},    // huge values saturate
        {"inf", "-inf", "900", 1, 900 + kMin},
        {"-inf", "inf", "900", kMax, 9999},
        {"nan", "nan", "900", 900, 900},
        {"5.0", "5.0", "1e300", kMax - 150, 9999},
        {"5.0", "5.0", "-1e300", 1, kMin + 150},
    };
    OpenReplay("r1", 10000);
    Tick();
    // The frame arithmetic reads the game, as the replay tick does.
    standin::StandinHost::GameThreadScope onGameThread;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.preSeconds) + " " + c.postSeconds + " " + c.frame);
        Console(std::string("zevra_presec ") + c.preSeconds);
        Console(std::string("zevra_postsec ") + c.postSeconds);
        Access::SetScenes(*plugin, std::string(R"([{"frame":)") + c.frame + "}]");
        EXPECT_EQ(plugin->GetSceneStartFrame(0), c.start);
        EXPECT_EQ(plugin->GetSceneEndFrame(0), c.end);
    }
}

TEST_F(SceneNavigationTest, FramesNeedAReplayAndAValidIndex) {
    standin::StandinHost::GameThreadScope onGameThread;
    Access::SetScenes(*plugin, kThreeScenes);
    EXPECT_EQ(plugin->GetSceneStartFrame(0), -1);  // no replay open
    OpenReplay("r1");
    Tick();
    EXPECT_EQ(plugin->GetSceneStartFrame(-1), -1);
    EXPECT_EQ(plugin->GetSceneStartFrame(3), -1);
    EXPECT_EQ(plugin->GetSceneEndFrame(3), -1);
    EXPECT_EQ(plugin->GetSceneStartFrame(2), 2670);
}

TEST_F(SceneNavigationTest, AutoplayOnAsksForTheNextReplayAfterTheLastScene) {
    PlayRequestedReplay(kThreeScenes);
    EXPECT_TRUE(host->IsWindowShown());  // the deferred start opened the window
    EXPECT_EQ(host->FocusActor(), "Player_A");
    EXPECT_EQ(host->CameraState(), "PlayerView");
    ASSERT_TRUE(TickUntilSceneChanges());
    EXPECT_EQ(Scene(), 1);
    EXPECT_EQ(host->FocusActor(), "Player_B");
    ASSERT_TRUE(TickUntilSceneChanges());
    EXPECT_EQ(Scene(), 2);
    ASSERT_TRUE(TickUntilSceneChanges());
    EXPECT_EQ(Scene(), -1);
    EXPECT_EQ(Seeks(), (std::vector<int>{870, 1770, 2670}));
    EXPECT_EQ(CountCommands("NextReplay"), 1u);
}

TEST_F(SceneNavigationTest, AutoplayOffStartsTheScenesAgain) {
    Console("zevra_autoplay 0");
    PlayRequestedReplay(kThreeScenes);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(TickUntilSceneChanges());
    EXPECT_EQ(Scene(), 0);
    EXPECT_EQ(Seeks(), (std::vector<int>{870, 1770, 2670, 870}));
    EXPECT_EQ(CountCommands("NextReplay"), 0u);
}

TEST_F(SceneNavigationTest, AnEndFramePassedOverDoesNotAdvance) {
    // Scene 0 plays from frame 871 on (the seek to 870, then one tick's
    // frame) and ends at 948; two frames a tick only meet odd frames.
    Console("zevra_postsec 1.6");
    PlayRequestedReplay(kThreeScenes);
    host->SetGameSpeed(4.0);
    EXPECT_FALSE(TickUntilSceneChanges(100));
    EXPECT_GT(host->ReplayFrame(), 948);
    EXPECT_EQ(Scene(), 0);
}

TEST_F(SceneNavigationTest, NewReplayIsRecognisedOnlyAfterFrameOne) {
    Access::SetScenes(*plugin, kThreeScenes);
    host->SetGameSpeed(0.0);  // the playhead stays where it is put
    struct Case {
        int frame;
        bool recognised;
    };
    const Case cases[] = {{0, false}, {1, false}, {2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        Access::RequestReplay(*plugin);
        OpenReplay("r" + std::to_string(c.frame));
        Tick();
        host->SetReplayFrame(c.frame);
        Tick(100);
        EXPECT_EQ(Access::ReplayRequested(*plugin), !c.recognised);
    }
}

TEST_F(SceneNavigationTest, FirstSceneStartsOneGameSecondAfterRecognition) {
    Access::SetScenes(*plugin, kThreeScenes);
    Access::RequestReplay(*plugin);
    OpenReplay("r1");
    ASSERT_TRUE(TickUntil([&] { return !Access::ReplayRequested(*plugin); }, 100));
    const double recognised = host->GameTimeSeconds();
    ASSERT_TRUE(TickUntil([&] { return !Seeks().empty(); }, 1000));
    EXPECT_NEAR(host->GameTimeSeconds() - recognised, 1.0, 1e-6);
    EXPECT_EQ(Scene(), 0);
}

TEST_F(SceneNavigationTest, AnEmptyListOpensNoWindowAndStartsNothing) {
    Access::SetScenes(*plugin, "[]");
    Access::RequestReplay(*plugin);
    OpenReplay("r1");
    ASSERT_TRUE(TickUntil([&] { return !Access::ReplayRequested(*plugin); }, 100));
    Tick(300);
    EXPECT_FALSE(host->IsWindowShown());
    EXPECT_TRUE(Seeks().empty());
    EXPECT_TRUE(host->PluginCommands().empty());
}

TEST_F(SceneNavigationTest, WithoutTheAutoplayVariableTheLastSceneDoesNothing) {
    PlayRequestedReplay(kThreeScenes);
    Console("NextScene");
    Console("NextScene");
    ASSERT_EQ(Scene(), 2);
    host->RemoveCvar("zevra_autoplay");
    ASSERT_TRUE(TickUntil([&] { return host->ReplayFrame() > 2730; }, 200));
    Tick(100);
    EXPECT_EQ(Scene(), 2);
    EXPECT_EQ(Seeks().back(), 2670) << "scene 0 did not start again";
    EXPECT_EQ(CountCommands("NextReplay"), 0u);
}

TEST_F(SceneNavigationTest, AReplayNotAskedForClosesTheWindowAndStartsNothing) {
    Access::SetScenes(*plugin, kThreeScenes);
    Console("togglemenu zevra");
    ASSERT_TRUE(host->IsWindowShown());
    OpenReplay("user");
    Tick(200);
    EXPECT_FALSE(host->IsWindowShown());
    EXPECT_TRUE(Seeks().empty());
    EXPECT_EQ(Scene(), -1);
    // The stored scenes stay.
    Console("NextScene");
    EXPECT_EQ(Scene(), 0);
    EXPECT_EQ(Seeks(), std::vector<int>{870});
}

TEST_F(SceneNavigationTest, TheSameReplayRequestedTwiceStartsItsScenesTwice) {
    PlayRequestedReplay(kThreeScenes, "same");
    PlayRequestedReplay(kThreeScenes, "same");
    EXPECT_EQ(Seeks(), (std::vector<int>{870, 870}));
    EXPECT_EQ(host->ReplaysOpened(), 2);
}

TEST_F(SceneNavigationTest, PreviousSceneRestartsOrGoesBack) {
    struct Case {
        int32_t from;
        int frame;
        int32_t to;  // -1: nothing happens
    };
    // Scene starts: 870, 1770, 2670. The first 30 frames after a start (and
    // anything before it) restart the scene; later, the previous one, from
    // scene 0 the last. With no current scene the threshold is frame 29 and
    // the formula lands on the scene before the last.
    const Case cases[] = {
        {1, 1780, 1}, {1, 1799, 1}, {1, 1800, 0}, {1, 1810, 0}, {1, 1000, 1},  {0, 920, 2},
        {2, 2699, 2}, {2, 2700, 1}, {-1, 28, -1}, {-1, 29, 1},  {-1, 5000, 1},
    };
    PlayRequestedReplay(kThreeScenes);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " at " + std::to_string(c.frame));
        Access::SetCurrentScene(*plugin, c.from);
        host->SetReplayFrame(c.frame);
        const std::size_t seeks = Seeks().size();
        Console("PreviousScene");
        if (c.to < 0) {
            EXPECT_EQ(Seeks().size(), seeks);
            EXPECT_EQ(Scene(), c.from);
        } else {
            EXPECT_EQ(Scene(), c.to);
            EXPECT_EQ(Seeks().back(), 870 + 900 * c.to);
        }
    }
}

TEST_F(SceneNavigationTest, CommandsIgnoreTheirArguments) {
    PlayRequestedReplay(kThreeScenes);
    Console("NextScene 5 extra words");
    EXPECT_EQ(Scene(), 1);
    host->SetReplayFrame(1900);
    Console("SkipToTarget 0");
    EXPECT_EQ(Seeks().back(), 1770);
    host->SetReplayFrame(1900);
    Console("PreviousScene please");
    EXPECT_EQ(Scene(), 0);
}

TEST_F(SceneNavigationTest, EmptyListAndDisabledScenes) {
    OpenReplay("r1");
    Tick();
    Access::SetScenes(*plugin, "[]");
    Console("NextScene");
    Console("PreviousScene");
    Console("SkipToTarget");
    EXPECT_TRUE(Seeks().empty());
    EXPECT_EQ(Scene(), -1);

    Access::SetScenes(*plugin, kThreeScenes);
    Access::SetCurrentScene(*plugin, -2);
    Console("SkipToTarget");
    EXPECT_TRUE(Seeks().empty());
    Console("NextScene");  // from disabled: the first scene
    EXPECT_EQ(Scene(), 0);
    Access::SetCurrentScene(*plugin, -2);
    Console("PreviousScene");  // from disabled: the last scene
    EXPECT_EQ(Scene(), 2);
    EXPECT_EQ(Seeks(), (std::vector<int>{870, 2670}));
}

TEST_F(SceneNavigationTest, DisabledScenesDoNotAdvance) {
    PlayRequestedReplay(kThreeScenes);
    Access::SetCurrentScene(*plugin, -2);
    Tick(200);
    EXPECT_EQ(Seeks().size(), 1u);
    EXPECT_EQ(Scene(), -2);
}

TEST_F(SceneNavigationTest, ASceneWithoutPlayerSeeksButKeepsTheCurrentScene) {
    PlayRequestedReplay(R"([{"frame":900,"player":"A"},{"frame":1800}])");
    Console("NextScene");
    EXPECT_EQ(Seeks(), (std::vector<int>{870, 1770}));
    EXPECT_EQ(host->CameraState(), "PlayerView");
    EXPECT_EQ(host->FocusActor(), "Player_A");
    EXPECT_EQ(Scene(), 0);
    EXPECT_EQ(CountLogged("Scene read error: [json.exception.type_error.302] type must be "
                          "string, but is null"),
              1u);
}

TEST_F(SceneNavigationTest, AFrameOfTheWrongTypeStopsOnlyThatOperation) {
    PlayRequestedReplay(R"([{"frame":900,"player":"A"},{"frame":"1800","player":"B"}])");
    Console("NextScene");  // fails before the seek
    EXPECT_EQ(Seeks(), std::vector<int>{870});
    EXPECT_EQ(Scene(), 0);
    const std::string error =
        "Scene read error: [json.exception.type_error.302] type must be number, but is string";
    EXPECT_EQ(CountLogged(error), 1u);
    // At scene 0's end the advance to scene 1 fails the same way; the list
    // and the current scene are the same, so that is not logged again.
    ASSERT_TRUE(TickUntil([&] { return host->ReplayFrame() > 930; }, 200));
    EXPECT_EQ(Scene(), 0);
    EXPECT_EQ(CountLogged(error), 1u);
    // The commands still work for the good scene.
    Console("SkipToTarget");
    EXPECT_EQ(Seeks(), (std::vector<int>{870, 870}));
}

TEST_F(SceneNavigationTest, AMalformedCurrentSceneLogsItsReadErrorOnce) {
    const char kScenes[] = R"([{"frame":900,"player":"A"},{"frame":"x","player":"B"}])";
    const std::string error =
        "Scene read error: [json.exception.type_error.302] type must be number, but is string";
    PlayRequestedReplay(kScenes);
    // The current scene cannot be read (a click on its row, say): every tick
    // fails to find its end frame.
    Access::SetCurrentScene(*plugin, 1);
    Tick(120);
    EXPECT_EQ(CountLogged(error), 1u);
    // The same error from another operation on the same scene is not new.
    Console("SkipToTarget");
    EXPECT_EQ(CountLogged(error), 1u);
    // A new current scene, or a new list, may log it once more.
    Access::SetCurrentScene(*plugin, 0);
    Tick();
    Access::SetCurrentScene(*plugin, 1);
    Tick(60);
    EXPECT_EQ(CountLogged(error), 2u);
    Access::SetScenes(*plugin, kScenes);
    Tick(60);
    EXPECT_EQ(CountLogged(error), 3u);
    // The operations still end where they fail.
    EXPECT_EQ(Scene(), 1);
    EXPECT_EQ(Seeks(), std::vector<int>{870});
}

TEST_F(SceneNavigationTest, SceneListReplacedWhileTheGameTicks) {
    PlayRequestedReplay(kThreeScenes);
    std::atomic<bool> stop{false};
    std::thread server([&] {
        for (int i = 0; i < 300 && !stop; ++i) {
            Access::SetScenes(*plugin, i % 2 ? "[]" : kThreeScenes);
            Access::RequestReplay(*plugin);
        }
    });
    for (int i = 0; i < 300; ++i) {
        Tick();
        Console("NextScene");
    }
    stop = true;
    server.join();
    SUCCEED();  // what matters here is a clean run under ThreadSanitizer
}

}  // namespace
