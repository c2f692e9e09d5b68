// The local command server under load, over loopback: probe round trips next
// to a raw TCP echo of the same size (the floor), a long run of replay
// commands on one connection, and fifty connections at once.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/read_until.hpp>
#include <asio/streambuf.hpp>
#include <asio/write.hpp>
#include <chrono>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/BenchServer.h"
#include "support/RawWebSocket.h"
#include "support/WsTestClient.h"

namespace {

using Clock = std::chrono::steady_clock;
// The command the server answers with "true"; 22 characters long.
const std::string kProbe = "zevra_player available";

// The plugin loaded for the whole run.
LoadedServer* server = nullptr;

double ResidentMegabytes() {
    // The second field of statm is the resident size in pages. Multiplying by the page size gives
    // bytes, and dividing by 1e6 gives megabytes.
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1e6;
}

void ReportLatencies(benchmark::State& state, std::vector<double>& micros) {
    if (micros.empty()) return;
    // Sorts in place. With 5000 samples, the median is index 2500 and p99 is index 4950; the min
    // keeps very small counts inside the vector.
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

void BM_ProbeRoundTrip(benchmark::State& state) {
    WsTestClient client;
    if (!client.Connect()) return state.SkipWithError("no connection");
    std::vector<double> micros;
    int errors = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        auto reply = client.Ask(kProbe);
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        // A wrong reply is counted, not skipped, so the timing still covers every iteration.
        if (reply != "true") ++errors;
    }
    ReportLatencies(state, micros);
    state.counters["errors"] = errors;
}
BENCHMARK(BM_ProbeRoundTrip)->Iterations(5000)->UseRealTime();

// The same probe from a client that writes and reads on the calling thread,
// as the raw echo below does: the client library's own thread hops are left
// out, so the difference to the echo is the server's.
void BM_ProbeRoundTripDirect(benchmark::State& state) {
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.connect({asio::ip::make_address("127.0.0.1"), 20425});
    asio::write(socket, asio::buffer(rawws::UpgradeRequest()));
    asio::streambuf handshake;
    // Reads up to the blank line that ends the upgrade response's headers; bytes beyond it are
    // left unused in handshake.
    asio::read_until(socket, handshake, "\r\n\r\n");
    // One masked text frame holding the probe.
    const unsigned char mask[4] = {0x12, 0x34, 0x56, 0x78};
    // 0x81 is a final text frame. The second byte sets the mask bit and a 7-bit length, which
    // holds because 22 is below 126.
    std::string frame = {static_cast<char>(0x81), static_cast<char>(0x80 | kProbe.size())};
    frame.append(reinterpret_cast<const char*>(mask), 4);
    for (std::size_t i = 0; i < kProbe.size(); ++i)
        frame += static_cast<char>(kProbe[i] ^ mask[i % 4]);
    std::string answer(6, '\0');  // header and "true"
    std::vector<double> micros;
    int errors = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        asio::write(socket, asio::buffer(frame));
        asio::read(socket, asio::buffer(answer));
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        // The server's reply is unmasked with a two-byte header, so "true" starts at offset 2.
        if (answer.compare(2, 4, "true") != 0) ++errors;
    }
    ReportLatencies(state, micros);
    state.counters["errors"] = errors;
}
BENCHMARK(BM_ProbeRoundTripDirect)->Iterations(5000)->UseRealTime();

// The floor: the same payload echoed over a plain loopback TCP connection.
void BM_RawTcpEcho(benchmark::State& state) {
    asio::io_context io;
    // Port 0 lets the system choose a free port; the client below connects to whatever it picked.
    asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
    std::thread echo([&] {
        asio::ip::tcp::socket peer(io);
        acceptor.accept(peer);
        std::string buffer(kProbe.size(), '\0');
        asio::error_code ec;
        // Reads exactly the probe's size and writes it back. Closing the client socket makes the
        // read fail, which ends this loop and lets join return.
        while (!ec) {
            asio::read(peer, asio::buffer(buffer), ec);
            if (!ec) asio::write(peer, asio::buffer(buffer), ec);
        }
    });
    asio::ip::tcp::socket socket(io);
    socket.connect(acceptor.local_endpoint());
    std::string answer(kProbe.size(), '\0');
    std::vector<double> micros;
    for (auto _ : state) {
        auto start = Clock::now();
        asio::write(socket, asio::buffer(kProbe));
        asio::read(socket, asio::buffer(answer));
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    socket.close();
    echo.join();
    ReportLatencies(state, micros);
}
BENCHMARK(BM_RawTcpEcho)->Iterations(5000)->UseRealTime();

std::string HundredSceneCommand() {
    nlohmann::json scenes = nlohmann::json::array();
    for (int i = 0; i < 100; ++i) {
        // Frames are 120 apart from 300. The time is minutes and seconds of i, so i = 75 gives
        // "1:15".
        scenes.push_back({{"frame", 300 + i * 120},
                          {"player", "Player_" + std::to_string(i % 6)},
                          {"time", std::to_string(i / 60) + ":" + std::to_string(i % 60)},
                          {"name", "Zen's flip reset #" + std::to_string(i)}});
    }
    // The prefix, an id and the scene array as JSON text, all in one message.
    return "zevra_player 0a1b2c3d-4e5f-6789-abcd-ef0123456789 " + scenes.dump();
}

void BM_ReplayCommandsOneConnection(benchmark::State& state) {
    const std::string command = HundredSceneCommand();
    WsTestClient client;
    if (!client.Connect()) return state.SkipWithError("no connection");
    // Warm up, then watch the memory over the measured commands.
    for (int i = 0; i < 50; ++i) client.Ask(command);
    const double before = ResidentMegabytes();
    int errors = 0;
    for (auto _ : state) {
        auto reply = client.Ask(command);
        // Fails on no reply at all, or on one that does not begin with that text; rfind at
        // position 0 tests for a prefix.
        if (!reply || reply->rfind("Attempting to download and open the replay", 0) != 0) ++errors;
    }
    state.counters["errors"] = errors;
    // Growth over the measured commands only, since the warm-up came before the first reading.
    state.counters["rss_growth_MB"] = ResidentMegabytes() - before;
    state.counters["command_bytes"] = static_cast<double>(command.size());
}
BENCHMARK(BM_ReplayCommandsOneConnection)->Iterations(1000)->UseRealTime();

void BM_FiftyConnectionsProbing(benchmark::State& state) {
    std::vector<std::unique_ptr<WsTestClient>> clients;
    for (int i = 0; i < 50; ++i) {
        clients.push_back(std::make_unique<WsTestClient>());
        if (!clients.back()->Connect()) return state.SkipWithError("no connection");
    }
    const double before = ResidentMegabytes();
    int errors = 0;
    for (auto _ : state) {
        // All fifty probes go out before any reply is read, so the server holds fifty requests at
        // once.
        for (auto& client : clients) client->Send(kProbe);
        for (auto& client : clients) {
            if (client->NextMessage() != "true") ++errors;
        }
    }
    state.counters["errors"] = errors;
    state.counters["probes_per_s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * 50, benchmark::Counter::kIsRate);
    state.counters["rss_growth_MB"] = ResidentMegabytes() - before;
}
BENCHMARK(BM_FiftyConnectionsProbing)->Iterations(200)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // Declared in main's scope, so the server made inside the lambda stays loaded until main
    // returns. The global pointer refers to it without owning it.
    std::unique_ptr<LoadedServer> loaded;
    return RunServerBenchmarks(argc, argv, [&] {
        loaded = std::make_unique<LoadedServer>("zevra-bench");
        server = loaded.get();
    });
}
