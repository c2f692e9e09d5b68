#include "BenchServer.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <ext/stdio_filebuf.h>
#include <filesystem>
#include <ostream>
#include <stdexcept>

LoadedServer::LoadedServer(const std::string& folderPrefix) {
    dataDir =
        std::filesystem::temp_directory_path() / (folderPrefix + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dataDir);
    host = std::make_unique<standin::StandinHost>(standin::StandinHost::Options{dataDir, false});
    std::string error;
    plugin = standin::LoadedPlugin::Load(*host, ZEVRA_PLUGIN_PATH, &error);
    // A library that cannot be loaded ends construction with the loader's error text.
    if (!plugin) throw std::runtime_error(error);
    WaitForLines("Local websocket server: Listening on 20425.", 1);
}

LoadedServer::~LoadedServer() {
    plugin.reset();
    host.reset();
    std::filesystem::remove_all(dataDir);
}

void LoadedServer::WaitForLines(const std::string& line, long count) {
    host->WaitFor([&] {
        auto lines = host->LogLines();
        // Only whole log lines equal to the text count toward the total.
        return std::count(lines.begin(), lines.end(), line) >= count;
    });
}

int RunServerBenchmarks(int argc, char** argv, const std::function<void()>& beforeRun) {
    // The original standard output is kept here before descriptor 1 is pointed at the null device,
    // so the report still reaches it.
    int report = ::dup(1);
    int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, 1);
    __gnu_cxx::stdio_filebuf<char> reportBuffer(report, std::ios::out);
    std::ostream reportStream(&reportBuffer);

    benchmark::Initialize(&argc, argv);
    if (beforeRun) beforeRun();
    benchmark::ConsoleReporter reporter;
    reporter.SetOutputStream(&reportStream);
    reporter.SetErrorStream(&reportStream);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Flushed so the report is written out before the buffer goes away.
    reportStream.flush();
    return 0;
}
