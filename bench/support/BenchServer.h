#pragma once
// What the command server's benchmarks share: the plugin loaded into a
// stand-in host, and a report kept apart from the server's access log.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "standin/PluginLoader.h"
#include "standin/StandinHost.h"

// The plugin loaded into a stand-in host of its own, listening on 20425; a
// scratch data folder named after the prefix and this process.
struct LoadedServer {
    explicit LoadedServer(const std::string& folderPrefix);
    ~LoadedServer();
    LoadedServer(const LoadedServer&) = delete;
    LoadedServer& operator=(const LoadedServer&) = delete;

    // Waits until the line has been logged at least `count` times.
    void WaitForLines(const std::string& line, long count);

    std::filesystem::path dataDir;
    std::unique_ptr<standin::StandinHost> host;
    std::unique_ptr<standin::LoadedPlugin> plugin;
};

// Runs the benchmarks with standard output (where the server's access log
// writes every frame) sent nowhere and the report on the original output.
// `beforeRun`, when given, runs once the output has moved.
int RunServerBenchmarks(int argc, char** argv, const std::function<void()>& beforeRun = {});
