// The replay viewer and its camera.
#include <algorithm>

#include "standin/StandinHost.h"

namespace standin {

// Thread rules of the replay viewer: opening a replay, the replay server, the
// replay and the camera all belong to the game thread.
const Callers StandinHost::kPlayReplayCallers = Callers::GameThread;
const Callers StandinHost::kReplayCallers = Callers::GameThread;
const Callers StandinHost::kCameraCallers = Callers::GameThread;

void StandinHost::OpenReplay(std::filesystem::path path) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the request is stored; a second call before the next tick replaces the first path.
    hasPendingReplay_ = true;
    pendingReplay_ = std::move(path);
}

bool StandinHost::InReplay() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_ == GameState::Replay;
}

int StandinHost::ReplayFrame() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // The playhead can be fractional, and it is truncated here, so 3.5 reads as frame 3.
    return state_ == GameState::Replay ? static_cast<int>(playhead_) : 0;
}

int StandinHost::ReplayNumFrames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // The frame count is kept after the replay is left.
    return replayFrames_;
}

std::string StandinHost::ReplayId() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return replayId_;
}

std::filesystem::path StandinHost::ReplayPath() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return replayPath_;
}

void StandinHost::SetReplayFrame(int frame) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (state_ != GameState::Replay) return;
        // With 100 frames, -5 becomes 0 and 250 becomes 99. The max(0, ...) keeps the upper bound
        // from falling below 0 when there are no frames, which std::clamp requires.
        frame = std::clamp(frame, 0, std::max(0, replayFrames_ - 1));
        playhead_ = frame;
        // The seek is recorded after clamping, as the frame actually used.
        seeks_.push_back(frame);
    }
    Event("seek: " + std::to_string(frame));
}

std::vector<int> StandinHost::Seeks() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return seeks_;
}

void StandinHost::SetCamera(std::optional<std::string> state,
                            std::optional<std::string> focusActor) {
    std::string line;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (state) {
            cameraState_ = *state;
            line = "camera state: " + *state;
        }
        if (focusActor) {
            focusActor_ = *focusActor;
            line = "camera focus: " + *focusActor;
        }
    }
    // When both are given, both are stored but the event line names only the focus.
    Event(line);
}

std::string StandinHost::CameraState() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return cameraState_;
}

std::string StandinHost::FocusActor() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return focusActor_;
}

int StandinHost::ReplaysOpened() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // This counts every replay opened, including the same file opened again.
    return replaysOpened_;
}

}  // namespace standin
