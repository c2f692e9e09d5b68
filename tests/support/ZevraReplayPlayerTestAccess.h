#pragma once
#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "ZevraReplayPlayer.h"
#include "standin/PluginLoader.h"

// Reaches inside the plugin object, for what only the web app's commands, the
// host's HTTP facility or the player window would otherwise do. The test
// program links the plugin's objects, so on a loaded plugin these calls run
// the test program's copy of the plugin code on the loaded plugin's object.
struct ZevraReplayPlayerTestAccess {
    static ZevraReplayPlayer& Of(const standin::LoadedPlugin& loaded) {
        return *static_cast<ZevraReplayPlayer*>(loaded.Plugin().get());
    }

    // Download.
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

    // Scene state.
    static void SetScenes(ZevraReplayPlayer& plugin, nlohmann::json list) {
        plugin.ReplaceSceneList(std::move(list));
    }
    static void SetScenes(ZevraReplayPlayer& plugin, const std::string& json) {
        plugin.ReplaceSceneList(nlohmann::json::parse(json));
    }
    static void SetScenes(ZevraReplayPlayer& plugin, const char* json) {
        plugin.ReplaceSceneList(nlohmann::json::parse(json));
    }
    static nlohmann::json Scenes(ZevraReplayPlayer& plugin) {
        std::lock_guard<std::mutex> lock(plugin.sceneMutex);
        return plugin.sceneList;
    }
    static void RequestReplay(ZevraReplayPlayer& plugin, bool requested = true) {
        plugin.MarkReplayRequested(requested);
    }
    static bool ReplayRequested(ZevraReplayPlayer& plugin) {
        std::lock_guard<std::mutex> lock(plugin.sceneMutex);
        return plugin.replayRequested;
    }
    static int32_t CurrentScene(ZevraReplayPlayer& plugin) {
        std::lock_guard<std::mutex> lock(plugin.sceneMutex);
        return plugin.currentScene;
    }
    static void SetCurrentScene(ZevraReplayPlayer& plugin, int32_t index) {
        std::lock_guard<std::mutex> lock(plugin.sceneMutex);
        plugin.currentScene = index;
    }

    // Command server.
    // One command as the server hands it over; the reply, if any.
    static std::optional<std::string> HandleCommand(ZevraReplayPlayer& plugin,
                                                    const std::string& payload) {
        return plugin.HandleCommand(payload);
    }
    static ConnectionHandle LastConnection(ZevraReplayPlayer& plugin) {
        return plugin.LastConnection();
    }

    // Player window.
    static void HandToGameThread(ZevraReplayPlayer& plugin, std::string command) {
        plugin.HandToGameThread(std::move(command));
    }

    // Window flags.
    static bool WindowOpen(ZevraReplayPlayer& plugin) { return plugin.windowOpen; }
    static bool InMainMenu(ZevraReplayPlayer& plugin) { return plugin.inMainMenu; }
};
