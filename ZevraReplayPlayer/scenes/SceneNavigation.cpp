// Drives the replay viewer from the scene list: seek to each scene's lead-in,
// follow its player, advance at its end frame, and autoplay.
#include <fmt/format.h>

#include <algorithm>

#include "../Log.h"
#include "../ZevraReplayPlayer.h"
#include "FrameMath.h"
#include "SceneList.h"

namespace {

constexpr int32_t kPreviousSceneThreshold = 30;  // frames after a scene's start
constexpr float kFirstSceneDelaySeconds = 1.0f;

// In a replay: the replay server and its replay are both there.
bool InReplay(GameWrapper& game) {
    if (!game.IsInReplay()) return false;
    ReplayServerWrapper server = game.GetGameEventAsReplay();
    return server && server.GetReplay();
}

std::string CurrentReplayId(ReplayServerWrapper& server) {
    return server.GetReplay().GetId().ToString();
}

}  // namespace

// A scene read error ends the operation that met it, and only that one. The
// game ticks sixty times a second, and each tick may meet the same error
// again: each error is logged once for a given list and current scene.
template <typename Operation>
void ZevraReplayPlayer::EndOnSceneReadError(Operation&& operation) {
    std::string message;
    try {
        operation();
    } catch (const nlohmann::json::exception& e) {
        message = e.what();
    }
    {
        // Every operation, failed or not, sees whether the list or the
        // current scene has changed since the errors logged so far.
        std::lock_guard<std::mutex> lock(sceneMutex);
        LoggedReadErrors& logged = loggedReadErrors;
        if (logged.listVersion != sceneListVersion || logged.scene != currentScene) {
            logged.listVersion = sceneListVersion;
            logged.scene = currentScene;
            logged.messages.clear();
        }
        if (message.empty() || std::find(logged.messages.begin(), logged.messages.end(), message) !=
                                   logged.messages.end()) {
            return;
        }
        logged.messages.push_back(message);
    }
    Log("Scene read error: {}", message);
}

void ZevraReplayPlayer::ReplaceSceneList(nlohmann::json list) {
    std::lock_guard<std::mutex> lock(sceneMutex);
    sceneList.swap(list);
    ++sceneListVersion;
}

bool ZevraReplayPlayer::MarkReplayRequested(bool requested) {
    std::lock_guard<std::mutex> lock(sceneMutex);
    bool previous = replayRequested;
    replayRequested = requested;
    return previous;
}

int32_t ZevraReplayPlayer::GetSceneStartFrame(int32_t index) {
    std::lock_guard<std::mutex> lock(sceneMutex);
    return SceneStartFrameLocked(index);
}

int32_t ZevraReplayPlayer::GetSceneEndFrame(int32_t index) {
    std::lock_guard<std::mutex> lock(sceneMutex);
    return SceneEndFrameLocked(index);
}

int32_t ZevraReplayPlayer::GetNextSceneIndex() {
    std::lock_guard<std::mutex> lock(sceneMutex);
    return NextSceneIndexLocked();
}

void ZevraReplayPlayer::PlayScene(int32_t index) {
    EndOnSceneReadError([&] {
        std::lock_guard<std::mutex> lock(sceneMutex);
        PlaySceneLocked(index);
    });
}

int32_t ZevraReplayPlayer::SceneStartFrameLocked(int32_t index) {
    if (!InReplay(*game) || index < 0 || index >= scenes::SceneCount(sceneList)) return -1;
    CVarWrapper preSeconds = console->getCvar("zevra_presec");
    int32_t frame = scenes::SceneFrame(scenes::SceneAt(sceneList, index));
    if (!preSeconds) return -1;
    int32_t lead = scenes::SecondsToFrames(preSeconds.getFloatValue());
    int32_t start = scenes::AddFrames(frame, scenes::SaturateToInt32(-static_cast<int64_t>(lead)));
    return start < 1 ? 1 : start;
}

int32_t ZevraReplayPlayer::SceneEndFrameLocked(int32_t index) {
    if (!InReplay(*game) || index < 0 || index >= scenes::SceneCount(sceneList)) return -1;
    CVarWrapper postSeconds = console->getCvar("zevra_postsec");
    int32_t frame = scenes::SceneFrame(scenes::SceneAt(sceneList, index));
    if (!postSeconds) return -1;
    int32_t end = scenes::AddFrames(frame, scenes::SecondsToFrames(postSeconds.getFloatValue()));
    ReplayWrapper replay = game->GetGameEventAsReplay().GetReplay();
    if (!replay) return -1;
    int32_t last = scenes::AddFrames(replay.GetNumFrames(), -1);
    return end > last ? last : end;
}

int32_t ZevraReplayPlayer::NextSceneIndexLocked() {
    if (!game->IsInReplay() || !game->GetGameEventAsReplay()) return -1;
    int32_t count = scenes::SceneCount(sceneList);
    // No scene to go to; from "disabled" (-2) the next scene is the first.
    if (count == 0) return -1;
    if (currentScene < -1) return 0;
    return static_cast<int32_t>((static_cast<int64_t>(currentScene) + 1) % count);
}

void ZevraReplayPlayer::PlaySceneLocked(int32_t index) {
    if (!game->IsInReplay()) return;
    ReplayServerWrapper server = game->GetGameEventAsReplay();
    if (!server || !server.GetReplay()) return;
    CameraWrapper camera = game->GetCamera();
    if (!camera || index < 0 || index >= scenes::SceneCount(sceneList)) return;

    server.SkipToFrame(SceneStartFrameLocked(index));
    camera.SetCameraState("PlayerView");
    std::string player = scenes::SceneText(scenes::SceneAt(sceneList, index), "player");
    camera.SetFocusActor(fmt::format("Player_{}", player));
    currentScene = index;
}

void ZevraReplayPlayer::OnReplayStarted() {
    std::lock_guard<std::mutex> lock(sceneMutex);
    loadedReplayId.clear();
    currentScene = -1;
}

void ZevraReplayPlayer::ReplayTick() {
    inMainMenu = false;
    if (!InReplay(*game)) return;
    ReplayServerWrapper server = game->GetGameEventAsReplay();
    const int32_t frame = server.GetCurrentReplayFrame();
    const std::string id = CurrentReplayId(server);

    bool startScenesLater = false;
    bool closeWindow = false;
    bool askForNextReplay = false;
    EndOnSceneReadError([&] {
        std::lock_guard<std::mutex> lock(sceneMutex);
        if (id != loadedReplayId && frame > 1) {
            loadedReplayId = id;
            if (replayRequested) {
                replayRequested = false;
                startScenesLater = !scenes::SceneListEmpty(sceneList);
            } else {
                // A replay the web app did not ask for.
                closeWindow = windowOpen;
            }
        }

        if (id != loadedReplayId || currentScene < 0) return;
        int32_t end = SceneEndFrameLocked(currentScene);
        if (end < 0 || frame != end) return;  // an end frame passed over does not count
        if (currentScene == scenes::SceneCount(sceneList) - 1) {
            CVarWrapper autoplay = console->getCvar("zevra_autoplay");
            if (!autoplay) return;
            if (autoplay.getBoolValue()) {
                askForNextReplay = true;
                return;
            }
        }
        PlaySceneLocked(NextSceneIndexLocked());
    });

    if (startScenesLater) StartFirstSceneLater();
    if (closeWindow) ExecuteShowHideCommand();
    if (askForNextReplay) {
        console->executeCommand("NextReplay", true);
        std::lock_guard<std::mutex> lock(sceneMutex);
        currentScene = -1;
    }
}

void ZevraReplayPlayer::StartFirstSceneLater() {
    std::weak_ptr<ZevraReplayPlayer> weak = self;
    game->SetTimeout(
        [weak](GameWrapper*) {
            auto plugin = weak.lock();
            if (!plugin) return;
            if (!plugin->windowOpen) plugin->ExecuteShowHideCommand();
            plugin->PlayScene(0);
        },
        kFirstSceneDelaySeconds);
}

void ZevraReplayPlayer::SkipToTarget() {
    EndOnSceneReadError([&] {
        std::lock_guard<std::mutex> lock(sceneMutex);
        PlaySceneLocked(currentScene);
    });
}

void ZevraReplayPlayer::NextScene() {
    EndOnSceneReadError([&] {
        std::lock_guard<std::mutex> lock(sceneMutex);
        PlaySceneLocked(NextSceneIndexLocked());
    });
}

void ZevraReplayPlayer::PreviousScene() {
    EndOnSceneReadError([&] {
        std::lock_guard<std::mutex> lock(sceneMutex);
        if (!game->IsInReplay()) return;
        ReplayServerWrapper server = game->GetGameEventAsReplay();
        if (!server) return;
        const int32_t count = scenes::SceneCount(sceneList);
        if (count == 0) return;
        const int32_t frame = server.GetCurrentReplayFrame();
        int32_t target;
        if (currentScene < -1) {
            // Disabled: step back into the list from its end.
            target = count - 1;
        } else if (frame < scenes::AddFrames(SceneStartFrameLocked(currentScene),
                                             kPreviousSceneThreshold)) {
            // Within the first second of the scene (or before it): restart it.
            target = currentScene;
        } else {
            target = static_cast<int32_t>((static_cast<int64_t>(currentScene) - 1 + count) % count);
        }
        PlaySceneLocked(target);
    });
}
