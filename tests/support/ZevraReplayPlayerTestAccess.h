#pragma once
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "ZevraReplayPlayer.h"
#include "standin/PluginLoader.h"

// A look inside the loaded plugin object, for tests.
struct ZevraReplayPlayerTestAccess {
    static ZevraReplayPlayer& Of(const standin::LoadedPlugin& loaded) {
        return *static_cast<ZevraReplayPlayer*>(loaded.Plugin().get());
    }
    static void SetScenes(ZevraReplayPlayer& plugin, nlohmann::json list) {
        plugin.ReplaceSceneList(std::move(list));
    }
    static nlohmann::json Scenes(ZevraReplayPlayer& plugin) {
        std::lock_guard<std::mutex> lock(plugin.sceneMutex);
        return plugin.sceneList;
    }
    static int32_t CurrentScene(ZevraReplayPlayer& plugin) {
        std::lock_guard<std::mutex> lock(plugin.sceneMutex);
        return plugin.currentScene;
    }
    static void SetCurrentScene(ZevraReplayPlayer& plugin, int32_t index) {
        std::lock_guard<std::mutex> lock(plugin.sceneMutex);
        plugin.currentScene = index;
    }
    static bool WindowOpen(ZevraReplayPlayer& plugin) { return plugin.windowOpen; }
    static bool InMainMenu(ZevraReplayPlayer& plugin) { return plugin.inMainMenu; }
};
