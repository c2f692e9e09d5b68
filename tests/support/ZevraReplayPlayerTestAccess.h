#pragma once
#include <mutex>

#include "ZevraReplayPlayer.h"
#include "standin/PluginLoader.h"

// Reads the plugin object's state the way its own threads do, under its
// guards. The object is the one the loaded library created.
struct ZevraReplayPlayerTestAccess {
    static ZevraReplayPlayer& Of(const standin::LoadedPlugin& plugin) {
        return *static_cast<ZevraReplayPlayer*>(plugin.Plugin().get());
    }
    static nlohmann::json SceneList(ZevraReplayPlayer& player) {
        std::lock_guard<std::mutex> lock(player.sceneMutex);
        return player.sceneList;
    }
    static ConnectionHandle LastConnection(ZevraReplayPlayer& player) {
        return player.LastConnection();
    }
    static bool ReplayRequested(ZevraReplayPlayer& player) {
        std::lock_guard<std::mutex> lock(player.sceneMutex);
        return player.replayRequested;
    }
};
