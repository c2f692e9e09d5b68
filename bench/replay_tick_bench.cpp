// The cost of one replay tick on the game thread while a scene plays. Nothing
// in a tick may walk the scene list, so 10 and 100,000 scenes cost the same.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "Log.h"
#include "ZevraReplayPlayer.h"
#include "standin/ReplayFile.h"
#include "standin/StandinHost.h"

struct ZevraReplayPlayerTestAccess {
    // Puts the list in place directly through ReplaceSceneList, without going through a command.
    static void SetScenes(ZevraReplayPlayer& p, nlohmann::json list) {
        p.ReplaceSceneList(std::move(list));
    }
};

namespace {

// The replay advances four ticks at speed 2, then scene 0 is started and speed is set to 0. Every
// measured tick therefore sees the same playing scene with nothing advancing.
void BM_ReplayTickWhileASceneTicks(benchmark::State& state) {
    const auto sceneCount = static_cast<int>(state.range(0));
    auto dataDir = std::filesystem::temp_directory_path() / "zevra-bench-tick";
    std::filesystem::create_directories(dataDir);
    {
        standin::StandinHost host({dataDir, false});
        auto plugin = std::make_shared<ZevraReplayPlayer>();
        // Set before onLoad, because work handed to the game thread locks this weak pointer and
        // does nothing if it is empty.
        plugin->self = plugin;
        plugin->console = host.MakeConsole();
        plugin->game = host.MakeGame();
        standin::StandinHost::GameThreadScope onGameThread;
        plugin->onLoad();

        nlohmann::json scenes = nlohmann::json::array();
        for (int i = 0; i < sceneCount; ++i) {
            scenes.push_back(
                {{"frame", 900 + i}, {"player", "P"}, {"time", "0:30"}, {"name", "x"}});
        }
        ZevraReplayPlayerTestAccess::SetScenes(*plugin, std::move(scenes));
        auto replay = dataDir / "bench.replay";
        standin::WriteReplayFile(replay, "bench", 100000);
        host.OpenReplay(replay);
        host.SetGameSpeed(2.0);
        for (int i = 0; i < 4; ++i) host.TickGame();
        host.ExecuteCommand("NextScene");  // scene 0 plays from frame 750
        host.SetGameSpeed(0.0);

        for (auto _ : state) plugin->ReplayTick();

        // Teardown order: the plugin is unloaded, the host drops the callbacks it holds, then the
        // plugin and the global console go, all before the host leaves its scope.
        plugin->onUnload();
        host.ForgetPluginCallbacks();
        plugin.reset();
        globalConsole.reset();
    }
    std::filesystem::remove_all(dataDir);
}
// The two sizes are run side by side, so the claim that a tick does not depend on the list length
// shows as equal times.
BENCHMARK(BM_ReplayTickWhileASceneTicks)->Arg(10)->Arg(100000);

}  // namespace

BENCHMARK_MAIN();
