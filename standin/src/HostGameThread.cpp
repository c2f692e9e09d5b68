// The game thread: hooks, tasks and timers, the game clock and its states.
#include <algorithm>

#include "standin/ReplayFile.h"
#include "standin/StandinHost.h"
#include "standin/WindowTable.h"

namespace standin {

const char* GameStateName(GameState state) {
    // These names appear in the "state: " event lines.
    switch (state) {
        case GameState::None:
            return "none";
        case GameState::MainMenu:
            return "main menu";
        case GameState::Replay:
            return "replay";
        case GameState::Freeplay:
            return "freeplay";
        case GameState::CustomTraining:
            return "custom training";
        case GameState::Match:
            return "match";
        case GameState::OnlineMatch:
            return "online match";
    }
    // Reached only for a value outside the listed states.
    return "?";
}

// Thread rules of the game thread's services. Hooks and game state belong to
// the game thread; tasks may be handed over, and the data folder asked for,
// from any thread (the command server and the HTTP callbacks do both).
const Callers StandinHost::kHookEventCallers = Callers::GameThread;
const Callers StandinHost::kTaskCallers = Callers::AnyThread;
const Callers StandinHost::kDataFolderCallers = Callers::AnyThread;
const Callers StandinHost::kGameStateCallers = Callers::GameThread;

void StandinHost::HookEvent(std::string eventName, GameWrapper::EventCallback callback) {
    std::lock_guard<std::mutex> lock(mutex_);
    hookOrder_.push_back(eventName);
    registrationOrder_.push_back("hook " + eventName);
    // Several callbacks may be hooked to one event name, and FireHook calls all of them.
    hooks_.emplace(std::move(eventName), std::move(callback));
}

std::vector<std::string> StandinHost::HookedEvents() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return hookOrder_;
}

void StandinHost::Execute(GameWrapper::Task task) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    Notify();
}

void StandinHost::SetTimeout(GameWrapper::Task task, float seconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The due time is on the game clock, which moves by speed each tick, so at speed 0 a positive
    // timeout never falls due. The running counter breaks ties between timers with equal due
    // times.
    timers_.push_back(Timer{gameTime_ + seconds, timerOrder_++, std::move(task)});
}

double StandinHost::GameTimeSeconds() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return gameTime_;
}

void StandinHost::SetGameSpeed(double speed) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Speed scales the clock and the playhead alike; at 0 both stand still.
    speed_ = speed;
}

void StandinHost::EnterState(GameState state) {
    std::lock_guard<std::mutex> lock(mutex_);
    // State() keeps reporting the old state until ApplyPendingState runs at the next tick.
    hasPendingState_ = true;
    pendingState_ = state;
}

GameState StandinHost::State() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_;
}

void StandinHost::TickGame() {
    // The scope marks this thread as the game thread for CheckThread and OnGameThread while the
    // tick runs.
    GameThreadScope onGameThread;
    double speed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        speed = speed_;
        // The clock moves before anything runs, so tasks and timers see the new time.
        gameTime_ += speed / kTicksPerSecond;
    }
    // Messages sent or posted to the game's windows are answered here.
    PumpGameThreadMessages();
    // State changes come first, so tasks already see the new state and the replay or main-menu
    // hooks fire before them.
    ApplyPendingState();
    RunDueTasks();
    // The playhead advances after tasks. A task that seeks to frame 10 therefore leaves it at 10.5
    // after this tick at normal speed.
    AdvancePlayhead(speed);
    // The replay tick hook fires only during a replay; the viewport hook fires on every tick.
    if (InReplay()) FireHook("Function TAGame.Replay_TA.Tick");
    FireHook("Function Engine.GameViewportClient.Tick");
}

void StandinHost::ApplyPendingState() {
    bool replayStarted = false;
    bool mainMenu = false;
    std::string opened;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A pending replay takes priority over a state requested in the same tick, and discards
        // it.
        if (hasPendingReplay_) {
            hasPendingReplay_ = false;
            ReplayFileInfo info = ReadReplayFileInfo(pendingReplay_);
            replayPath_ = pendingReplay_;
            replayId_ = info.id;
            // A file that gives no positive frame count falls back to the default length.
            replayFrames_ = info.numFrames > 0 ? info.numFrames : kDefaultReplayFrames;
            playhead_ = 0.0;
            state_ = GameState::Replay;
            hasPendingState_ = false;
            ++replaysOpened_;
            replayStarted = true;
            opened = "replay opened: " + replayId_ + " (" + std::to_string(replayFrames_) +
                     " frames) " + replayPath_.string();
        } else if (hasPendingState_) {
            hasPendingState_ = false;
            // Entering the current state again produces no event and no hook.
            if (pendingState_ != state_) {
                state_ = pendingState_;
                mainMenu = state_ == GameState::MainMenu;
                opened = std::string("state: ") + GameStateName(state_);
            }
        }
    }
    // Events and hooks fire after the lock is released, because callbacks call back into the host.
    if (!opened.empty()) Event(opened);
    if (replayStarted) FireHook("Function TAGame.GFxHUD_Replay_TA.HandleReplayStarted");
    if (mainMenu) FireHook("Function TAGame.GFxData_MainMenu_TA.MainMenuAdded");
}

void StandinHost::RunDueTasks() {
    std::vector<GameWrapper::Task> due;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Swapping takes every queued task at once; tasks queued while these run wait for the next
        // tick.
        due.swap(tasks_);
        std::stable_sort(timers_.begin(), timers_.end(), [](const Timer& a, const Timer& b) {
            return a.due != b.due ? a.due < b.due : a.order < b.order;
        });
        auto firstLater = std::find_if(timers_.begin(), timers_.end(),
                                       [&](const Timer& t) { return t.due > gameTime_ + 1e-9; });
        for (auto it = timers_.begin(); it != firstLater; ++it) due.push_back(std::move(it->task));
        timers_.erase(timers_.begin(), firstLater);
    }
    // Each task gets a handle whose address is this host.
    GameWrapper game(reinterpret_cast<std::uintptr_t>(this));
    for (auto& task : due) task(&game);
}

void StandinHost::AdvancePlayhead(double speed) {
    // Frames per tick is exactly speed / 2 (0.5 at normal speed), so the
    // playhead lands on whole frames without drift.
    constexpr double kFramesPerTick = kReplayFramesPerSecond / kTicksPerSecond;
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ != GameState::Replay) return;
    playhead_ =
        std::min(playhead_ + speed * kFramesPerTick, static_cast<double>(replayFrames_ - 1));
}

void StandinHost::FireHook(const std::string& eventName) {
    std::vector<GameWrapper::EventCallback> callbacks;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto range = hooks_.equal_range(eventName);
        // Callbacks are copied so that one of them may hook further events without deadlocking.
        for (auto it = range.first; it != range.second; ++it) callbacks.push_back(it->second);
    }
    for (auto& callback : callbacks) callback(eventName);
}

}  // namespace standin
