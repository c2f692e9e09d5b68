/*
 * Exposes the plugin to the host and sets it up. getPlugin creates the single instance, and the
 * exports record points the host at getPlugin and deleteMe. onLoad publishes the console for
 * logging, clears unfinished transfers, starts the command server, registers variables, hooks game
 * events and registers commands. onUnload closes the player window, and the destructor stops the
 * server thread before the members it uses are released.
 */
#include "ZevraReplayPlayer.h"

#include <cstddef>
#include <vector>

#include "Log.h"

// Null until onLoad assigns it; LogLine drops every line while it is null.
std::shared_ptr<CVarManagerWrapper> globalConsole;

namespace {

// The one instance; deleteMe clears it, and a later getPlugin call would build a fresh one.
std::shared_ptr<ZevraReplayPlayer> pluginInstance;

const char kPluginName[] = "ZevraReplayPlayer";
const char kPluginVersion[] = "1.2.0.392";
const char kShowHideCommand[] = "togglemenu ";

}  // namespace

extern "C" {

// Returns the address of the shared_ptr, not of the object, and fills self so that callbacks
// holding only a weak_ptr can tell when the object is gone.
ORVIKMOD_PLUGIN_API void* getPlugin() {
    if (!pluginInstance) {
        pluginInstance = std::make_shared<ZevraReplayPlayer>();
        pluginInstance->self = pluginInstance;
    }
    return &pluginInstance;
}

ORVIKMOD_PLUGIN_API void deleteMe() {
    // Drops our reference; the host's copies keep the object alive if any.
    pluginInstance.reset();
}

ORVIKMOD_PLUGIN_API extern const OrvikMod::PluginInfo exports;
// kPluginName fills both pluginClass and displayName; the field order must match the offsets
// checked below.
const OrvikMod::PluginInfo exports = {
    OrvikMod::kHostApiVersion,
    __FILE__,
    kPluginName,
    kPluginName,
    kPluginVersion,
    1,
    &getPlugin,
    &deleteMe,
};
}

// The host reads the record straight from memory.
static_assert(sizeof(OrvikMod::PluginInfo) == 64);
// Each field starts 8 bytes after the one before: eight slots, 64 bytes, so any change to the
// record's layout fails the build.
static_assert(offsetof(OrvikMod::PluginInfo, hostApiVersion) == 0);
static_assert(offsetof(OrvikMod::PluginInfo, sourceFile) == 8);
static_assert(offsetof(OrvikMod::PluginInfo, pluginClass) == 16);
static_assert(offsetof(OrvikMod::PluginInfo, displayName) == 24);
static_assert(offsetof(OrvikMod::PluginInfo, versionText) == 32);
static_assert(offsetof(OrvikMod::PluginInfo, typeFlags) == 40);
static_assert(offsetof(OrvikMod::PluginInfo, createFunc) == 48);
static_assert(offsetof(OrvikMod::PluginInfo, destroyFunc) == 56);

ZevraReplayPlayer::ZevraReplayPlayer() = default;

ZevraReplayPlayer::~ZevraReplayPlayer() {
    // The server thread uses our members: it ends before any is released.
    wsServer.Stop();
}

void ZevraReplayPlayer::onLoad() {
    // Assigned first so that the log lines of every later step reach the console.
    globalConsole = console;

    progressImage = std::make_unique<ImageWrapper>(
        game->GetDataFolder() / "ballchasing" / "progress_bar.png", false, false);
    // Runs before the command server is set up, so it does not race a transfer started during this
    // load.
    RemoveLeftoverTransfers();

    InitWsServer();

    // The variables must exist before RefreshServerSettings makes the server thread's first copy
    // of them.
    RegisterConsoleVariables();
    RegisterAddressVariables();
    RegisterServerVariables();
    RefreshServerSettings();

    game->HookEvent("Function TAGame.Replay_TA.Tick", [this](const std::string&) { ReplayTick(); });
    // Every frame also brings the server thread's copies of its settings up
    // to date.
    game->HookEvent("Function Engine.GameViewportClient.Tick", [this](const std::string&) {
        RefreshServerSettings();
        OnViewportTick();
    });
    game->HookEvent("Function TAGame.GFxHUD_Replay_TA.HandleReplayStarted",
                    [this](const std::string&) { OnReplayStarted(); });
    game->HookEvent("Function TAGame.GFxData_MainMenu_TA.MainMenuAdded",
                    [this](const std::string&) { OnMainMenuAdded(); });

    RegisterConsoleCommands();
}

void ZevraReplayPlayer::onUnload() {
    // Only when the window is open, since the command toggles it and would otherwise open it.
    if (windowOpen) ExecuteShowHideCommand();
}

// The arguments after the description are searchable, hasMin, min, hasMax, max, saveToCfg:
// zevra_menu and zevra_autoplay are bounded to 0..1, the rest are unbounded, and none is saved to
// the config.
void ZevraReplayPlayer::RegisterConsoleVariables() {
    console->registerCvar("zevra_menu", "0", "display menu", true, true, 0.0f, true, 1.0f, false);
    console->registerCvar("zevra_autoplay", "1", "autoplay replay", true, true, 0.0f, true, 1.0f,
                          false);
    console->registerCvar("zevra_presec", "5.0", "playing seconds before target", true, false, 0.0f,
                          false, 0.0f, false);
    console->registerCvar("zevra_postsec", "5.0", "playing seconds after target", true, false, 0.0f,
                          false, 0.0f, false);
    console->registerCvar("zevra_download_url", kDownloadUrlDefault, "replay download address",
                          true, false, 0.0f, false, 0.0f, false);
}

void ZevraReplayPlayer::RegisterConsoleCommands() {
    // Each command ignores the words typed after it.
    using Args = std::vector<std::string>;
    // The replay commands only message the web app, while the scene commands act on the player
    // itself.
    console->registerNotifier(
        "PreviousReplay", [this](const Args&) { SendToWebApp("previous"); }, "", 0);
    console->registerNotifier(
        "PreviousScene", [this](const Args&) { PreviousScene(); }, "", 0);
    console->registerNotifier(
        "NextScene", [this](const Args&) { NextScene(); }, "", 0);
    console->registerNotifier(
        "NextReplay", [this](const Args&) { SendToWebApp("next"); }, "", 0);
    console->registerNotifier(
        "SkipToTarget", [this](const Args&) { SkipToTarget(); }, "", 0);
}

void ZevraReplayPlayer::ExecuteShowHideCommand() {
    // For a MenuKey of k the command is "togglemenu k", and the executed command is logged.
    console->executeCommand(kShowHideCommand + MenuKey(), true);
}
