#pragma once
#include <atomic>
#include <mutex>
#include <string>

#include "ZevraReplayPlayer.h"
#include "standin/PluginLoader.h"

// Reaches inside the plugin object the host created. The test program links
// the plugin's objects, so these calls run the test program's copy of the
// plugin code on the loaded plugin's object.
struct ZevraReplayPlayerTestAccess {
    static ZevraReplayPlayer& Of(const standin::LoadedPlugin& loaded) {
        return *static_cast<ZevraReplayPlayer*>(loaded.Plugin().get());
    }
    static void DownloadAndPlayReplay(ZevraReplayPlayer& plugin, std::string id,
                                      std::string token) {
        plugin.DownloadAndPlayReplay(std::move(id), std::move(token));
    }
    static void UpdateDownloadProgress(ZevraReplayPlayer& plugin, double total, double done) {
        plugin.UpdateDownloadProgress(total, done);
    }
    static void DrawProgressOverlay(ZevraReplayPlayer& plugin, CanvasWrapper canvas) {
        plugin.DrawProgressOverlay(canvas);
    }
    static std::atomic<float>& DownloadProgress(ZevraReplayPlayer& plugin) {
        return plugin.downloadProgress;
    }
    static const ImageWrapper* ProgressImage(ZevraReplayPlayer& plugin) {
        return plugin.progressImage.get();
    }

    // Scene state, which otherwise only the web app's commands and the player
    // window set.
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
};
