#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "ZevraReplayPlayer.h"
#include "standin/StandinHost.h"

// Reaches inside the plugin object for what only the web app's commands or
// the player window would otherwise set.
struct ZevraReplayPlayerTestAccess {
    static void SetScenes(ZevraReplayPlayer& p, const std::string& json) {
        p.ReplaceSceneList(nlohmann::json::parse(json));
    }
    static void RequestReplay(ZevraReplayPlayer& p) { p.MarkReplayRequested(); }
    static int32_t CurrentScene(ZevraReplayPlayer& p) {
        std::lock_guard<std::mutex> lock(p.sceneMutex);
        return p.currentScene;
    }
    static void SetCurrentScene(ZevraReplayPlayer& p, int32_t index) {
        std::lock_guard<std::mutex> lock(p.sceneMutex);
        p.currentScene = index;
    }
    static bool ReplayRequested(ZevraReplayPlayer& p) {
        std::lock_guard<std::mutex> lock(p.sceneMutex);
        return p.replayRequested;
    }
    static nlohmann::json SceneList(ZevraReplayPlayer& p) {
        std::lock_guard<std::mutex> lock(p.sceneMutex);
        return p.sceneList;
    }
    static ConnectionHandle LastConnection(ZevraReplayPlayer& p) { return p.LastConnection(); }
};

// The plugin object built in this process (not through the library), loaded
// into a fresh stand-in host as the host would: console and game, then onLoad.
class PluginObjectFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void Tick(int count = 1);
    bool TickUntil(const std::function<bool()>& predicate, int maxTicks = 6000);
    // A console line typed by the user, run on the game thread.
    void Console(const std::string& line);
    std::size_t CountCommands(const std::string& command) const;
    std::size_t CountLogged(const std::string& line) const;

    // Writes a replay file and opens it in the replay viewer at the next tick.
    std::filesystem::path OpenReplay(const std::string& id, int numFrames = 10000);

    using Access = ZevraReplayPlayerTestAccess;
    std::filesystem::path dataDir;
    std::unique_ptr<standin::StandinHost> host;
    std::shared_ptr<ZevraReplayPlayer> plugin;
};
