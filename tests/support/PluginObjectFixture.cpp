#include "PluginObjectFixture.h"

#include <algorithm>

#include "HostFixture.h"
#include "Log.h"
#include "standin/ReplayFile.h"

void PluginObjectFixture::SetUp() {
    dataDir = MakeScratchFolder("zevra-object");
    host = std::make_unique<standin::StandinHost>(standin::StandinHost::Options{dataDir, false});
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
    host->DetachPlugin();
    host->ForgetPluginCallbacks();
    plugin.reset();
    globalConsole.reset();
    host.reset();
    std::error_code ec;
    std::filesystem::remove_all(dataDir, ec);
}

void PluginObjectFixture::Tick(int count) {
    for (int i = 0; i < count; ++i) host->TickGame();
}

bool PluginObjectFixture::TickUntil(const std::function<bool()>& predicate, int maxTicks) {
    for (int i = 0; i < maxTicks; ++i) {
        if (predicate()) return true;
        host->TickGame();
    }
    return predicate();
}

void PluginObjectFixture::Console(const std::string& line) {
    standin::StandinHost::GameThreadScope onGameThread;
    host->ExecuteCommand(line);
}

std::size_t PluginObjectFixture::CountCommands(const std::string& command) const {
    auto commands = host->PluginCommands();
    return static_cast<std::size_t>(std::count(commands.begin(), commands.end(), command));
}

std::size_t PluginObjectFixture::CountLogged(const std::string& line) const {
    auto lines = host->LogLines();
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

std::filesystem::path PluginObjectFixture::OpenReplay(const std::string& id, int numFrames) {
    auto path = dataDir / (id + ".replay");
    standin::WriteReplayFile(path, id, numFrames);
    host->OpenReplay(path);
    return path;
}
