#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/CVarManagerWrapper.h"
#include "host/GameWrapper.h"
#include "host/OrvikModPlugin.h"
#include "standin/CanvasRecording.h"
#include "standin/HttpTransfers.h"
#include "standin/UiContext.h"

// A stand-in for the OrvikMod host, thin enough to read in one sitting: a
// console with variables and commands, a game thread with hooks, timers and a
// replay viewer, and a drawing pass. Tests drive it one step at a time
// (TickGame, DrawFrame) from threads of their choosing; the runner drives it in
// real time.
namespace standin {

enum class GameState { None, MainMenu, Replay, Freeplay, CustomTraining, Match, OnlineMatch };

const char* GameStateName(GameState state);

struct CvarRegistration {
    std::string name;
    std::string defaultValue;
    std::string description;
    bool searchable = false;
    bool hasMin = false;
    float min = 0.0f;
    bool hasMax = false;
    float max = 0.0f;
    bool saveToCfg = false;
};

struct NotifierRegistration {
    std::string name;
    std::string description;
    unsigned char permissions = 0;
};

class StandinHost;

// Which threads may call a host service. The real host promises little: only
// `log` and the services the plugin hands work to other threads with may be
// called from anywhere.
enum class Callers { AnyThread, GameThreadOrDrawing, GameThread };

// One console variable; the value is kept as text, as the host does.
struct Cvar {
    StandinHost* owner = nullptr;
    CvarRegistration registration;
    std::string value;
};

class StandinHost {
public:
    struct Options {
        std::filesystem::path dataFolder;
        // Print console and host event lines to standard output.
        bool echo = true;
    };

    // Replays whose file holds no frame count get this many frames.
    static constexpr int kDefaultReplayFrames = 9000;
    static constexpr int kTicksPerSecond = 60;
    static constexpr double kReplayFramesPerSecond = 30.0;

    explicit StandinHost(Options options);
    ~StandinHost();
    StandinHost(const StandinHost&) = delete;
    StandinHost& operator=(const StandinHost&) = delete;

    // The handles a plugin receives.
    std::shared_ptr<CVarManagerWrapper> MakeConsole();
    std::shared_ptr<GameWrapper> MakeGame();

    // ---- Thread rules
    // The rule of each service sits beside the service (HostConsole.cpp,
    // HostGameThread.cpp, HostReplayViewer.cpp, HostDrawing.cpp); the wrappers
    // the plugin calls check it. A call from a thread the rule does not allow
    // is recorded once per service and thread, and reported as a host event.
    static const Callers kLogCallers;
    static const Callers kCvarCallers;  // getCvar and a variable's value
    static const Callers kRegisterCvarCallers;
    static const Callers kRegisterNotifierCallers;
    static const Callers kExecuteCommandCallers;
    static const Callers kHookEventCallers;
    static const Callers kTaskCallers;  // Execute, SetTimeout
    static const Callers kDataFolderCallers;
    static const Callers kGameStateCallers;  // IsInGame, IsInReplay, ...
    static const Callers kPlayReplayCallers;
    static const Callers kReplayCallers;  // the replay server and the replay
    static const Callers kCameraCallers;
    static const Callers kDrawableCallers;  // RegisterDrawable, UnregisterDrawables
    void CheckThread(const char* service, Callers callers);
    // What the plugin did that the real host would crash or hang on: calls
    // from the wrong thread ("thread rule broken: SERVICE called on THREAD;
    // RULE", once per service and thread), an object that outlives its
    // library, a window call that waits for a game thread that never comes.
    // Each is also reported as a host event.
    void Violation(std::string line);
    std::vector<std::string> Violations() const;
    // The calling thread as a violation names it.
    static std::string ThreadName();

    // ---- Console
    void Log(std::string line);
    std::vector<std::string> LogLines() const;
    // Runs a console line: "NAME" runs a command or logs a variable, "NAME
    // VALUE" sets a variable, "togglemenu KEY" shows or hides a window.
    // Commands run on the game thread: called elsewhere, they are queued.
    void ExecuteCommand(const std::string& line);
    // A line typed into the game's console: it runs on the game thread, at the
    // next tick, as in the game.
    void TypeConsoleLine(std::string line);
    // Every command text a plugin passed to executeCommand, in order.
    void RecordPluginCommand(const std::string& line);
    std::vector<std::string> PluginCommands() const;
    CvarRegistration RegisterCvar(const CvarRegistration& registration);
    Cvar* FindCvar(const std::string& name);
    std::string CvarValue(const std::string& name);
    void SetCvarValue(Cvar& cvar, std::string value);
    std::string GetCvarValue(const Cvar& cvar) const;
    std::vector<CvarRegistration> CvarRegistrations() const;
    // Forgets a variable, as if it had never been registered (for tests).
    void RemoveCvar(const std::string& name);
    void RegisterNotifier(NotifierRegistration registration,
                          CVarManagerWrapper::NotifierCallback cb);
    std::vector<NotifierRegistration> NotifierRegistrations() const;
    // Every registration of variables, hooks and commands in the order made:
    // "variable NAME", "hook EVENT", "command NAME".
    std::vector<std::string> RegistrationOrder() const;

    // ---- Game thread
    // One game frame: state changes, due tasks, the playhead, then hooks.
    void TickGame();
    void HookEvent(std::string eventName, GameWrapper::EventCallback callback);
    std::vector<std::string> HookedEvents() const;
    void Execute(GameWrapper::Task task);
    void SetTimeout(GameWrapper::Task task, float seconds);
    double GameTimeSeconds() const;
    void SetGameSpeed(double speed);
    // Takes effect at the next tick.
    void EnterState(GameState state);
    GameState State() const;

    // ---- Replay viewer
    // Opens a replay file at the next tick (PlayReplay from the plugin).
    void OpenReplay(std::filesystem::path path);
    bool InReplay() const;
    int ReplayFrame() const;
    int ReplayNumFrames() const;
    std::string ReplayId() const;
    std::filesystem::path ReplayPath() const;
    void SetReplayFrame(int frame);
    std::vector<int> Seeks() const;
    void SetCamera(std::optional<std::string> state, std::optional<std::string> focusActor);
    std::string CameraState() const;
    std::string FocusActor() const;
    int ReplaysOpened() const;

    // ---- Windows and drawing
    void AttachPlugin(OrvikMod::Plugin::PluginWindow* window,
                      OrvikMod::Plugin::PluginSettingsWindow* settings);
    void DetachPlugin();
    bool IsWindowShown() const;
    void SetSettingsOpen(bool open);
    bool IsSettingsOpen() const;
    // One drawing pass, one Dear ImGui frame: the shown window, the settings
    // panel (in a window of the host's), the drawables. A Dear ImGui assertion
    // ends the frame early; it is logged and kept in Ui().AssertFailures().
    void DrawFrame();
    // The host's Dear ImGui context; drawing passes only.
    UiContext& Ui() { return *ui_; }
    void RegisterDrawable(GameWrapper::Drawable drawable);
    void UnregisterDrawables();
    std::size_t DrawableCount() const;
    // The canvas size drawables see (1920 by 1080 unless set).
    void SetCanvasSize(Vector2 size);
    // What the drawables drew in the last drawing pass.
    CanvasRecording LastCanvas() const;

    // ---- HTTP transfers (HttpWrapper::SendCurlRequest)
    HttpTransfers& Http() { return http_; }

    // ---- Shell
    // An address a plugin asked the shell to open (ShellExecuteA).
    void ShellOpen(std::string address);
    std::vector<std::string> ShellOpens() const;

    std::filesystem::path DataFolder() const { return options_.dataFolder; }

    // The host's own event lines (prefixed "[host] " when echoed).
    void Event(std::string line);
    std::vector<std::string> Events() const;

    // Waits until the predicate holds, re-checking whenever the host logs or
    // records an event, for at most the deadline. True when it held.
    bool WaitFor(const std::function<bool()>& predicate,
                 std::chrono::milliseconds deadline = std::chrono::seconds(10));

    // Waits for the HTTP transfers in flight, then drops every callback into
    // plugin code, before the library goes away.
    void ForgetPluginCallbacks();

    // True on a thread that is running a game tick or a plugin load/unload.
    static bool OnGameThread();
    class GameThreadScope {
    public:
        GameThreadScope();
        ~GameThreadScope();

    private:
        bool previous_;
    };
    // True on a thread that is running a drawing pass.
    static bool InDrawingPass();
    class DrawingPassScope {
    public:
        DrawingPassScope();
        ~DrawingPassScope();

    private:
        bool previous_;
    };

private:
    struct Timer {
        double due;
        std::uint64_t order;
        GameWrapper::Task task;
    };
    void ApplyPendingState();
    void RunDueTasks();
    void AdvancePlayhead(double speed);
    void FireHook(const std::string& eventName);
    void ToggleWindow(const std::string& key);
    void Notify();

    Options options_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t generation_ = 0;

    std::vector<std::string> violations_;
    std::vector<std::string> logLines_;
    std::vector<std::string> events_;
    std::vector<std::string> pluginCommands_;
    std::map<std::string, std::unique_ptr<Cvar>> cvars_;
    std::vector<CvarRegistration> cvarRegistrations_;
    std::map<std::string, CVarManagerWrapper::NotifierCallback> notifiers_;
    std::vector<NotifierRegistration> notifierRegistrations_;
    std::vector<std::string> registrationOrder_;

    std::multimap<std::string, GameWrapper::EventCallback> hooks_;
    std::vector<std::string> hookOrder_;
    std::vector<GameWrapper::Task> tasks_;
    std::vector<Timer> timers_;
    std::uint64_t timerOrder_ = 0;
    double gameTime_ = 0.0;
    double speed_ = 1.0;
    GameState state_ = GameState::None;
    bool hasPendingState_ = false;
    GameState pendingState_ = GameState::None;

    bool hasPendingReplay_ = false;
    std::filesystem::path pendingReplay_;
    std::filesystem::path replayPath_;
    std::string replayId_;
    int replayFrames_ = 0;
    double playhead_ = 0.0;
    std::vector<int> seeks_;
    std::string cameraState_;
    std::string focusActor_;
    int replaysOpened_ = 0;

    OrvikMod::Plugin::PluginWindow* window_ = nullptr;
    OrvikMod::Plugin::PluginSettingsWindow* settings_ = nullptr;
    bool windowShown_ = false;
    std::mutex toggleMutex_;
    bool settingsOpen_ = false;
    std::vector<GameWrapper::Drawable> drawables_;
    Vector2 canvasSize_{1920, 1080};
    CanvasRecording lastCanvas_;

    // Last, so that it is destroyed first: transfer threads use the rest.
    HttpTransfers http_;
    std::vector<std::string> shellOpens_;
    std::vector<std::unique_ptr<Cvar>> removedCvars_;

    // One drawing pass at a time; the context is handed to the plugin again
    // whenever it is new.
    std::mutex drawMutex_;
    std::unique_ptr<UiContext> ui_;
    std::uintptr_t attachedContext_ = 0;
};

// The running host, for the wrappers' static entry points (HTTP).
StandinHost* CurrentHost();

}  // namespace standin
