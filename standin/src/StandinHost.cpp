#include "standin/StandinHost.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iostream>
#include <sstream>

#include "standin/ReplayFile.h"

namespace standin {
namespace {

thread_local bool tlOnGameThread = false;
std::atomic<StandinHost*> currentHost{nullptr};

std::vector<std::string> SplitWords(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// Values are text; numeric variables with limits are clamped when set.
std::string ClampedValue(const CvarRegistration& reg, const std::string& value) {
    if (!reg.hasMin && !reg.hasMax) return value;
    char* end = nullptr;
    float number = std::strtof(value.c_str(), &end);
    if (end == value.c_str() || std::isnan(number)) return value;
    float clamped = number;
    if (reg.hasMin && clamped < reg.min) clamped = reg.min;
    if (reg.hasMax && clamped > reg.max) clamped = reg.max;
    if (clamped == number) return value;
    std::ostringstream out;
    out << clamped;
    return out.str();
}

}  // namespace

const char* GameStateName(GameState state) {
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
    return "?";
}

StandinHost* CurrentHost() { return currentHost.load(); }

StandinHost::StandinHost(Options options)
    : options_(std::move(options)), ui_(std::make_unique<UiContext>()) {
    currentHost = this;
}

StandinHost::~StandinHost() {
    http_.CancelAll();
    http_.WaitForAll();
    StandinHost* self = this;
    currentHost.compare_exchange_strong(self, nullptr);
}

std::shared_ptr<CVarManagerWrapper> StandinHost::MakeConsole() {
    return std::make_shared<CVarManagerWrapper>(reinterpret_cast<std::uintptr_t>(this));
}

std::shared_ptr<GameWrapper> StandinHost::MakeGame() {
    return std::make_shared<GameWrapper>(reinterpret_cast<std::uintptr_t>(this));
}

bool StandinHost::OnGameThread() { return tlOnGameThread; }

StandinHost::GameThreadScope::GameThreadScope() : previous_(tlOnGameThread) {
    tlOnGameThread = true;
}
StandinHost::GameThreadScope::~GameThreadScope() { tlOnGameThread = previous_; }

void StandinHost::Notify() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++generation_;
    }
    changed_.notify_all();
}

// ---- Console

void StandinHost::Log(std::string line) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (options_.echo) std::cout << line << std::endl;
        logLines_.push_back(std::move(line));
    }
    Notify();
}

std::vector<std::string> StandinHost::LogLines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return logLines_;
}

void StandinHost::Event(std::string line) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (options_.echo) std::cout << "[host] " << line << std::endl;
        events_.push_back(std::move(line));
    }
    Notify();
}

std::vector<std::string> StandinHost::Events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

void StandinHost::ExecuteCommand(const std::string& line) {
    std::vector<std::string> words = SplitWords(line);
    if (words.empty()) return;
    const std::string& name = words[0];

    if (name == "togglemenu") {
        ToggleWindow(words.size() > 1 ? words[1] : "");
        return;
    }

    CVarManagerWrapper::NotifierCallback notifier;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = notifiers_.find(name);
        if (it != notifiers_.end()) notifier = it->second;
    }
    if (notifier) {
        if (OnGameThread()) {
            notifier(words);
        } else {
            Execute([notifier, words](GameWrapper*) { notifier(words); });
        }
        return;
    }

    if (Cvar* cvar = FindCvar(name)) {
        if (words.size() == 1) {
            Log(name + " = \"" + GetCvarValue(*cvar) + "\"");
        } else {
            SetCvarValue(*cvar, line.substr(line.find(words[1], name.size())));
        }
        return;
    }
    Log("Unknown command: " + name);
}

void StandinHost::RecordPluginCommand(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    pluginCommands_.push_back(line);
}

std::vector<std::string> StandinHost::PluginCommands() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pluginCommands_;
}

CvarRegistration StandinHost::RegisterCvar(const CvarRegistration& registration) {
    std::lock_guard<std::mutex> lock(mutex_);
    cvarRegistrations_.push_back(registration);
    auto& slot = cvars_[registration.name];
    if (!slot) {
        slot = std::make_unique<Cvar>();
        slot->owner = this;
        slot->value = ClampedValue(registration, registration.defaultValue);
    }
    // A second registration keeps the value and takes the new limits.
    slot->registration = registration;
    return registration;
}

void StandinHost::RemoveCvar(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = cvars_.find(name);
    if (it == cvars_.end()) return;
    // Kept alive: a handle the plugin fetched earlier may still point at it.
    removedCvars_.push_back(std::move(it->second));
    cvars_.erase(it);
}

Cvar* StandinHost::FindCvar(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = cvars_.find(name);
    return it == cvars_.end() ? nullptr : it->second.get();
}

std::string StandinHost::CvarValue(const std::string& name) {
    Cvar* cvar = FindCvar(name);
    return cvar ? GetCvarValue(*cvar) : std::string();
}

void StandinHost::SetCvarValue(Cvar& cvar, std::string value) {
    std::lock_guard<std::mutex> lock(mutex_);
    cvar.value = ClampedValue(cvar.registration, value);
}

std::string StandinHost::GetCvarValue(const Cvar& cvar) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return cvar.value;
}

std::vector<CvarRegistration> StandinHost::CvarRegistrations() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return cvarRegistrations_;
}

void StandinHost::RegisterNotifier(NotifierRegistration registration,
                                   CVarManagerWrapper::NotifierCallback cb) {
    std::lock_guard<std::mutex> lock(mutex_);
    notifiers_[registration.name] = std::move(cb);
    notifierRegistrations_.push_back(std::move(registration));
}

std::vector<NotifierRegistration> StandinHost::NotifierRegistrations() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return notifierRegistrations_;
}

// ---- Game thread

void StandinHost::HookEvent(std::string eventName, GameWrapper::EventCallback callback) {
    std::lock_guard<std::mutex> lock(mutex_);
    hookOrder_.push_back(eventName);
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
    timers_.push_back(Timer{gameTime_ + seconds, timerOrder_++, std::move(task)});
}

double StandinHost::GameTimeSeconds() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return gameTime_;
}

void StandinHost::SetGameSpeed(double speed) {
    std::lock_guard<std::mutex> lock(mutex_);
    speed_ = speed;
}

void StandinHost::EnterState(GameState state) {
    std::lock_guard<std::mutex> lock(mutex_);
    hasPendingState_ = true;
    pendingState_ = state;
}

GameState StandinHost::State() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_;
}

void StandinHost::TickGame() {
    GameThreadScope onGameThread;
    double speed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        speed = speed_;
        gameTime_ += speed / kTicksPerSecond;
    }
    ApplyPendingState();
    RunDueTasks();
    AdvancePlayhead(speed);
    if (InReplay()) FireHook("Function TAGame.Replay_TA.Tick");
    FireHook("Function Engine.GameViewportClient.Tick");
}

void StandinHost::ApplyPendingState() {
    bool replayStarted = false;
    bool mainMenu = false;
    std::string opened;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (hasPendingReplay_) {
            hasPendingReplay_ = false;
            ReplayFileInfo info = ReadReplayFileInfo(pendingReplay_);
            replayPath_ = pendingReplay_;
            replayId_ = info.id;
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
            if (pendingState_ != state_) {
                state_ = pendingState_;
                mainMenu = state_ == GameState::MainMenu;
                opened = std::string("state: ") + GameStateName(state_);
            }
        }
    }
    if (!opened.empty()) Event(opened);
    if (replayStarted) FireHook("Function TAGame.GFxHUD_Replay_TA.HandleReplayStarted");
    if (mainMenu) FireHook("Function TAGame.GFxData_MainMenu_TA.MainMenuAdded");
}

void StandinHost::RunDueTasks() {
    std::vector<GameWrapper::Task> due;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        due.swap(tasks_);
        std::stable_sort(timers_.begin(), timers_.end(), [](const Timer& a, const Timer& b) {
            return a.due != b.due ? a.due < b.due : a.order < b.order;
        });
        auto firstLater = std::find_if(timers_.begin(), timers_.end(),
                                       [&](const Timer& t) { return t.due > gameTime_ + 1e-9; });
        for (auto it = timers_.begin(); it != firstLater; ++it) due.push_back(std::move(it->task));
        timers_.erase(timers_.begin(), firstLater);
    }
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
        for (auto it = range.first; it != range.second; ++it) callbacks.push_back(it->second);
    }
    for (auto& callback : callbacks) callback(eventName);
}

// ---- Replay viewer

void StandinHost::OpenReplay(std::filesystem::path path) {
    std::lock_guard<std::mutex> lock(mutex_);
    hasPendingReplay_ = true;
    pendingReplay_ = std::move(path);
}

bool StandinHost::InReplay() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_ == GameState::Replay;
}

int StandinHost::ReplayFrame() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_ == GameState::Replay ? static_cast<int>(playhead_) : 0;
}

int StandinHost::ReplayNumFrames() const {
    std::lock_guard<std::mutex> lock(mutex_);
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
        frame = std::clamp(frame, 0, std::max(0, replayFrames_ - 1));
        playhead_ = frame;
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
    return replaysOpened_;
}

// ---- Windows and drawing

void StandinHost::AttachPlugin(OrvikMod::Plugin::PluginWindow* window,
                               OrvikMod::Plugin::PluginSettingsWindow* settings) {
    std::lock_guard<std::mutex> drawing(drawMutex_);
    std::lock_guard<std::mutex> lock(mutex_);
    window_ = window;
    settings_ = settings;
    attachedContext_ = 0;
}

void StandinHost::DetachPlugin() {
    std::lock_guard<std::mutex> drawing(drawMutex_);
    std::lock_guard<std::mutex> lock(mutex_);
    window_ = nullptr;
    settings_ = nullptr;
    windowShown_ = false;
}

bool StandinHost::IsWindowShown() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return windowShown_;
}

void StandinHost::SetSettingsOpen(bool open) {
    std::lock_guard<std::mutex> lock(mutex_);
    settingsOpen_ = open;
}

bool StandinHost::IsSettingsOpen() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return settingsOpen_;
}

void StandinHost::ToggleWindow(const std::string& key) {
    OrvikMod::Plugin::PluginWindow* window;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        window = window_;
    }
    if (!window || window->MenuKey() != key) {
        Log("togglemenu: no window named \"" + key + "\"");
        return;
    }
    bool shown;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        windowShown_ = !windowShown_;
        shown = windowShown_;
    }
    if (shown) {
        window->WindowShown();
    } else {
        window->WindowHidden();
    }
    Event(std::string(shown ? "window shown: " : "window hidden: ") + key);
}

void StandinHost::DrawFrame() {
    std::lock_guard<std::mutex> drawing(drawMutex_);
    OrvikMod::Plugin::PluginWindow* window;
    OrvikMod::Plugin::PluginSettingsWindow* settings;
    std::vector<GameWrapper::Drawable> drawables;
    CanvasRecording canvas;
    bool attach;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        window = windowShown_ ? window_ : nullptr;
        settings = settingsOpen_ ? settings_ : nullptr;
        drawables = drawables_;
        canvas.size = canvasSize_;
        attach = (window_ || settings_) && attachedContext_ != ui_->Handle();
        if (attach) attachedContext_ = ui_->Handle();
    }
    // The context is the plugin's to use before anything is drawn.
    if (attach) {
        if (window_) {
            window_->AttachUiContext(ui_->Handle());
        } else {
            settings_->AttachUiContext(ui_->Handle());
        }
    }
    try {
        ui_->BeginFrame();
        if (window) window->Render();
        if (settings) {
            ui_->BeginHostWindow("Plugin settings: " + settings->SettingsPanelName() +
                                 "###settings");
            settings->DrawSettingsPanel();
            ui_->EndHostWindow();
        }
        for (auto& drawable : drawables) {
            drawable(CanvasWrapper(reinterpret_cast<std::uintptr_t>(&canvas)));
        }
        ui_->EndFrame();
    } catch (const UiAssertionFailed& failure) {
        ui_->Reset();
        Event(failure.what());
    }
    std::lock_guard<std::mutex> lock(mutex_);
    lastCanvas_ = std::move(canvas);
}

void StandinHost::SetCanvasSize(Vector2 size) {
    std::lock_guard<std::mutex> lock(mutex_);
    canvasSize_ = size;
}

CanvasRecording StandinHost::LastCanvas() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastCanvas_;
}

void StandinHost::RegisterDrawable(GameWrapper::Drawable drawable) {
    std::lock_guard<std::mutex> lock(mutex_);
    drawables_.push_back(std::move(drawable));
}

void StandinHost::UnregisterDrawables() {
    std::lock_guard<std::mutex> lock(mutex_);
    drawables_.clear();
}

std::size_t StandinHost::DrawableCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return drawables_.size();
}

void StandinHost::ShellOpen(std::string address) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        shellOpens_.push_back(address);
    }
    Event("shell open: " + address);
}

std::vector<std::string> StandinHost::ShellOpens() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return shellOpens_;
}

void StandinHost::ForgetPluginCallbacks() {
    // A transfer's callbacks are plugin code: stop what still runs and let
    // them come to their end first.
    http_.CancelAll();
    http_.WaitForAll();
    std::vector<GameWrapper::Task> tasks;
    std::vector<Timer> timers;
    std::map<std::string, CVarManagerWrapper::NotifierCallback> notifiers;
    std::multimap<std::string, GameWrapper::EventCallback> hooks;
    std::vector<GameWrapper::Drawable> drawables;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks.swap(tasks_);
        timers.swap(timers_);
        notifiers.swap(notifiers_);
        hooks.swap(hooks_);
        drawables.swap(drawables_);
    }
    // Destroyed here, outside the lock: their destructors may be plugin code.
}

bool StandinHost::WaitFor(const std::function<bool()>& predicate,
                          std::chrono::milliseconds deadline) {
    // Woken by every log line and host event; the short slice also catches
    // changes the host does not see (plugin state, network peers).
    const auto until = std::chrono::steady_clock::now() + deadline;
    const auto slice = std::chrono::milliseconds(20);
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        const std::uint64_t seen = generation_;
        lock.unlock();
        if (predicate()) return true;
        lock.lock();
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) break;
        changed_.wait_until(lock, std::min(until, now + slice),
                            [&] { return generation_ != seen; });
    }
    lock.unlock();
    return predicate();
}

}  // namespace standin
