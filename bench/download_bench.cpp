// How long a 50 MB replay takes through the stand-in host's HTTP facility,
// and how long the curl command-line tool takes for the same file from the
// same replay host stub, in the same run. HostVsCurl reports their ratio.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "ReplayHostStub.h"
#include "host/HttpWrapper.h"
#include "standin/StandinHost.h"

// posix_spawnp takes the environment to hand the child, so curl is started with this process's own
// environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
// Each download counts as a success only when its output file holds exactly this many bytes, on
// both paths.
constexpr std::size_t kReplayBytes = 50u * 1024 * 1024;

// One instance serves every benchmark in the process. The folder name carries the process id, so
// two runs at once do not share files. The stub serves a single replay under "bench", and url is
// the address both download paths request.
struct Setup {
    Setup() {
        folder = fs::temp_directory_path() / ("zevra-bench-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        host = std::make_unique<standin::StandinHost>(standin::StandinHost::Options{folder, false});
        std::string replay(kReplayBytes, '\0');
        // Byte i is i * 131 % 251, so every byte is below 251 and the file is not all zeros; for
        // example, byte 2 is 262 % 251 = 11.
        for (std::size_t i = 0; i < replay.size(); ++i)
            replay[i] = static_cast<char>(i * 131 % 251);
        stub.AddReplay("bench", std::move(replay));
        url = stub.BaseUrl() + "/dl/replay/bench?token=";
    }
    ~Setup() {
        // The stub is stopped before the host is destroyed. The folder goes last, and the
        // error_code overload keeps a failed removal from throwing out of a destructor.
        stub.Stop();
        host.reset();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    fs::path folder;
    std::unique_ptr<standin::StandinHost> host;
    standin::ReplayHostStub stub;
    std::string url;
};

Setup& Shared() {
    // Built on the first call and destroyed at exit, so the 50 MB replay is built once for all
    // three benchmarks.
    static Setup setup;
    return setup;
}

// The host's request writes host.replay, and the callback records the response code. code starts
// at -1, so a callback that never runs counts as a failure.
bool DownloadThroughHost(Setup& s) {
    const fs::path out = s.folder / "host.replay";
    std::atomic<int> code{-1};
    CurlRequest request;
    request.url = s.url;
    request.verb = "POST";
    request.progress_function = [](double, double, double, double) {};
    HttpWrapper::SendCurlRequest(request, out.wstring(),
                                 [&code](int responseCode, std::wstring) { code = responseCode; });
    // Must come before code and the file are read, or the check could run while the download is
    // still going.
    s.host->Http().WaitForAll();
    return code == 200 && fs::file_size(out) == kReplayBytes;
}

// -f turns an HTTP error into a nonzero exit. The empty --data-binary makes curl send a POST with
// no body, like the host request.
bool DownloadWithCurlTool(Setup& s) {
    const std::string out = (s.folder / "curl.replay").string();
    const char* argv[] = {"curl", "-s",        "-f",          "--data-binary", "",
                          "-o",   out.c_str(), s.url.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
        return false;
    }
    int status = 0;
    // Blocks until curl has exited, so the output file is complete before its size is read.
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && fs::file_size(out) == kReplayBytes;
}

double Seconds(const std::function<bool()>& run, bool* ok) {
    auto start = std::chrono::steady_clock::now();
    *ok = run() && *ok;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void StandinHostDownload(benchmark::State& state) {
    Setup& s = Shared();
    for (auto _ : state) {
        if (!DownloadThroughHost(s)) state.SkipWithError("host download failed");
    }
    // Throughput is iterations times 50 MB; for example, 4 iterations count 200 MB.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kReplayBytes));
}

void CurlToolDownload(benchmark::State& state) {
    Setup& s = Shared();
    for (auto _ : state) {
        if (!DownloadWithCurlTool(s)) state.SkipWithError("curl tool failed (is curl installed?)");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kReplayBytes));
}

// Both, one after the other in each iteration, so that they share the same
// machine conditions; time is the host's.
void HostVsCurl(benchmark::State& state) {
    Setup& s = Shared();
    double hostTotal = 0, curlTotal = 0;
    bool ok = true;
    for (auto _ : state) {
        double host = Seconds([&] { return DownloadThroughHost(s); }, &ok);
        double curl = Seconds([&] { return DownloadWithCurlTool(s); }, &ok);
        // Only the host's seconds go into the reported time; curl's seconds appear only in the
        // counters below.
        state.SetIterationTime(host);
        hostTotal += host;
        curlTotal += curl;
    }
    // Checked once after all iterations, so one failed download marks the whole comparison.
    if (!ok) state.SkipWithError("a download failed");
    const double n = static_cast<double>(state.iterations());
    state.counters["host_ms"] = hostTotal / n * 1e3;
    state.counters["curl_ms"] = curlTotal / n * 1e3;
    // Above 1 means the host is slower; for example, 30 s against 20 s gives 1.5. A zero curl
    // total reports 0 instead of dividing.
    state.counters["host_over_curl"] = curlTotal > 0 ? hostTotal / curlTotal : 0;
}

}  // namespace

// Real time, since the download work runs outside the benchmark thread (for curl, in a separate
// process).
BENCHMARK(StandinHostDownload)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CurlToolDownload)->Unit(benchmark::kMillisecond)->UseRealTime();
// Manual time uses the values from SetIterationTime. Twenty iterations means 20 downloads on each
// path.
BENCHMARK(HostVsCurl)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

BENCHMARK_MAIN();
