/*
 * Runs the plugin object in the test process instead of loading its library. SetUp builds a host,
 * wires a ZevraReplayPlayer to the host's console and game, and calls onLoad on the game thread.
 * TearDown unloads it on that thread and detaches it before removing the host. OpenReplay writes a
 * replay file with the given frame count into the data folder and has the host open it.
 */
#include "PluginObjectFixture.h"

#include "Log.h"
#include "standin/ReplayFile.h"

void PluginObjectFixture::SetUp() {
    MakeHost("zevra-object");
    plugin = std::make_shared<ZevraReplayPlayer>();
    plugin->self = plugin;
    plugin->console = host->MakeConsole();
    plugin->game = host->MakeGame();
    host->AttachPlugin(plugin.get(), plugin.get());
    standin::StandinHost::GameThreadScope onGameThread;
    plugin->onLoad();
}

void PluginObjectFixture::TearDown() {
    {
        standin::StandinHost::GameThreadScope onGameThread;
        plugin->onUnload();
    }
    // Detaching and forgetting callbacks happens before the plugin is released, and globalConsole
    // is reset before RemoveHost checks and destroys the host.
    host->DetachPlugin();
    host->ForgetPluginCallbacks();
    plugin.reset();
    globalConsole.reset();
    RemoveHost();
}

std::filesystem::path PluginObjectFixture::OpenReplay(const std::string& id, int numFrames) {
    auto path = dataDir / (id + ".replay");
    standin::WriteReplayFile(path, id, numFrames);
    host->OpenReplay(path);
    return path;
}
