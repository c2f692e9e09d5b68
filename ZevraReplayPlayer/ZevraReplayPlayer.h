#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "host/CVarManagerWrapper.h"
#include "host/CanvasWrapper.h"
#include "host/GameWrapper.h"
#include "host/ImageWrapper.h"
#include "host/OrvikModPlugin.h"
#include "server/ServerSettings.h"
#include "server/WsServer.h"

// Couples the game's replay viewer with the Zevra web app: takes replay
// commands from the web app, fetches and opens the replay, and plays its
// scenes one after another.
class ZevraReplayPlayer : public OrvikMod::Plugin::OrvikModPlugin,
                          public OrvikMod::Plugin::PluginSettingsWindow,
                          public OrvikMod::Plugin::PluginWindow {
public:
    ZevraReplayPlayer();
    ~ZevraReplayPlayer() override;
    ZevraReplayPlayer(const ZevraReplayPlayer&) = delete;
    ZevraReplayPlayer& operator=(const ZevraReplayPlayer&) = delete;

    // Plugin lifecycle.
    void onLoad() override;
    void onUnload() override;

    // Player window.
    void Render() override;
    std::string MenuKey() override;
    std::string WindowCaption() override;
    void AttachUiContext(std::uintptr_t context) override;
    bool CapturesInput() override;
    bool DrawsAsOverlay() override;
    void WindowShown() override;
    void WindowHidden() override;

    // Settings panel.
    void DrawSettingsPanel() override;
    std::string SettingsPanelName() override;

    // Scene playback, on the game thread.
    void ReplayTick();
    void OnReplayStarted();
    int32_t GetSceneStartFrame(int32_t index);
    int32_t GetSceneEndFrame(int32_t index);
    int32_t GetNextSceneIndex();
    void PlayScene(int32_t index);

    // Window rules, on the game thread.
    void OnViewportTick();
    void OnMainMenuAdded();

    // Set by getPlugin so that callbacks the host may run after the object is
    // gone can tell.
    std::weak_ptr<ZevraReplayPlayer> self;

private:
    friend struct ZevraReplayPlayerTestAccess;

    // A new scene list from the web app, and the mark that its replay was
    // asked for; both under sceneMutex.
    void ReplaceSceneList(nlohmann::json list);
    // Sets the mark; returns what it was.
    bool MarkReplayRequested(bool requested = true);

    // The command server and the commands the web app sends (server thread).
    void InitWsServer();
    void OnWebSocketMessage(WsEndpoint& endpoint, ConnectionHandle sender, WsMessage message);
    // Carries out one command; the reply to send back, if any.
    std::optional<std::string> HandleCommand(const std::string& payload);
    bool IsAllowedOrigin(const std::string& origin);
    // Copies the settings the server thread needs (game thread, every frame).
    void RefreshServerSettings();
    ConnectionHandle LastConnection();

    // Replay download and cache, and the progress bar over the game while a
    // replay downloads.
    void DownloadAndPlayReplay(std::string rawId, std::string token);
    // The id trimmed, or nothing (with one log line) when it cannot name a
    // cache file on every system the plugin runs on.
    std::optional<std::string> UsableReplayId(const std::string& id);
    // Removes the files of transfers that never finished (at load).
    void RemoveLeftoverTransfers();
    void UpdateDownloadProgress(double total, double done);
    void DrawProgressOverlay(CanvasWrapper canvas);
    void DrawProgressBar(CanvasWrapper canvas, float progress);

    void RegisterConsoleVariables();
    void RegisterServerVariables();
    void RegisterConsoleCommands();
    void ExecuteShowHideCommand();

    // Player window and settings panel, in the drawing pass.
    void RegisterAddressVariables();
    std::string WebAppAddress();
    std::string VideoChannelAddress();
    void DrawLinkButtons(float width);
    void DrawMainMenuView();
    void DrawReplayView();
    void DrawSceneTable();
    // Number and time columns as wide as their texts; in the table's window.
    void FitSceneColumns(int32_t count);
    void ScrollSceneIntoView(int32_t index, float rowPitch, float padding);
    // False when a console variable is missing: the view ends there.
    bool DrawSettingTab();
    void DrawNavigationRow();
    // Runs the console command on the game thread, if the plugin still lives.
    void HandToGameThread(std::string command);

    // Runs a scene operation; a scene read error ends it, and is logged once
    // while the scene list and the current scene stay the same.
    template <typename Operation>
    void EndOnSceneReadError(Operation&& operation);

    // Scene playback internals; the caller holds sceneMutex.
    int32_t SceneStartFrameLocked(int32_t index);
    int32_t SceneEndFrameLocked(int32_t index);
    int32_t NextSceneIndexLocked();
    void PlaySceneLocked(int32_t index);
    void StartFirstSceneLater();
    void SkipToTarget();
    void NextScene();
    void PreviousScene();
    // Sends "next" or "previous" to the web app that spoke last.
    void SendToWebApp(const std::string& text);

    std::string recipientTag = "zevra_player";
    WsServer wsServer;
    uint16_t wsPort = 20425;
    ConnectionHandle lastConnection;  // under lastConnectionMutex
    std::atomic<float> downloadProgress{0.0f};
    std::unique_ptr<ImageWrapper> progressImage;
    std::atomic<bool> inMainMenu{false};
    bool replayRequested = false;
    std::string loadedReplayId;
    nlohmann::json sceneList;
    std::atomic<bool> windowOpen{false};
    std::string windowTitle = "Zevra Replay Player";
    int32_t currentScene = -1;
    // Counts replacements of sceneList (under sceneMutex).
    uint64_t sceneListVersion = 0;
    // Drawing pass only: the list whose columns were fitted in the current UI
    // context, and the current scene as last drawn.
    uint64_t fittedSceneList = ~uint64_t{0};
    int32_t sceneInView = -1;
    // The scene read errors logged since the list or the current scene last
    // changed, and which list and scene that was.
    struct LoggedReadErrors {
        uint64_t listVersion = 0;
        int32_t scene = -1;
        std::vector<std::string> messages;
    } loggedReadErrors;

    // Guards sceneList, currentScene and replayRequested, which the command
    // server, the game thread and the drawing pass share.
    std::mutex sceneMutex;
    // Written on the server thread, read on the game thread.
    std::mutex lastConnectionMutex;
    // The settings the server thread reads, kept current by the game thread.
    ServerSettingsCopy serverSettings;
};
