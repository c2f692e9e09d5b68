// One drawing pass of the player window's replay view, by the number of
// scenes: only the rows in view are drawn, so the cost should not grow.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "standin/PluginLoader.h"
#include "standin/StandinHost.h"
#include "support/ZevraReplayPlayerTestAccess.h"

namespace {

void ReplayViewDrawingPass(benchmark::State& state) {
    const auto dataDir = std::filesystem::temp_directory_path() / "zevra-ui-bench";
    std::filesystem::create_directories(dataDir);
    standin::StandinHost host({dataDir, false});
    std::string error;
    auto loaded = standin::LoadedPlugin::Load(host, ZEVRA_PLUGIN_PATH, &error);
    if (!loaded) {
        state.SkipWithError(error.c_str());
        return;
    }
    nlohmann::json scenes = nlohmann::json::array();
    for (int64_t i = 0; i < state.range(0); ++i)
        scenes.push_back({{"frame", 30 * i + 300},
                          {"player", "Player"},
                          {"time", "1:23"},
                          {"name", "Scene name"}});
    auto& plugin = ZevraReplayPlayerTestAccess::Of(*loaded);
    ZevraReplayPlayerTestAccess::SetScenes(plugin, std::move(scenes));
    ZevraReplayPlayerTestAccess::SetCurrentScene(plugin, 2);
    host.Ui().SetTextCapture(false);
    {
        standin::StandinHost::GameThreadScope onGameThread;
        host.ExecuteCommand("togglemenu zevra");
    }
    for (int i = 0; i < 3; ++i) host.DrawFrame();  // the window has its size

    for (auto _ : state) host.DrawFrame();
    state.counters["scenes"] = static_cast<double>(state.range(0));
    loaded.reset();
    std::filesystem::remove_all(dataDir);
}

BENCHMARK(ReplayViewDrawingPass)->Arg(5)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
