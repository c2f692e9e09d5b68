// The command server at its limits: an unload with many clients and two peers
// that do not play along, and the costliest message the server still takes,
// in memory and in the time another connection waits meanwhile.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/read_until.hpp>
#include <asio/streambuf.hpp>
#include <asio/write.hpp>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "server/ServerConfig.h"
#include "support/BenchServer.h"
#include "support/RawPeer.h"
#include "support/RawWebSocket.h"
#include "support/WsTestClient.h"

namespace {

using Clock = std::chrono::steady_clock;

double StatusMegabytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::strlen(field))) / 1024.0;
    }
    return 0;
}

double ProcessCpuMilliseconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// A plain socket that has done the WebSocket handshake and writes and reads
// frames itself, so that the client side allocates nothing while measured.
struct RawClient {
    RawClient() {
        socket.connect({asio::ip::make_address("127.0.0.1"), 20425});
        asio::write(socket, asio::buffer(rawws::UpgradeRequest()));
        asio::streambuf handshake;
        asio::read_until(socket, handshake, "\r\n\r\n");
    }
    // Reads one unmasked text frame of up to 64 KiB into reply.
    void ReadReply(std::string& reply) {
        unsigned char head[4];
        asio::read(socket, asio::buffer(head, 2));
        std::size_t length = head[1] & 0x7F;
        if (length == 126) {
            asio::read(socket, asio::buffer(head + 2, 2));
            length = (static_cast<std::size_t>(head[2]) << 8) | head[3];
        }
        reply.resize(length);
        asio::read(socket, asio::buffer(&reply[0], length));
    }
    asio::io_context io;
    asio::ip::tcp::socket socket{io};
};

void BM_UnloadWithStubbornPeers(benchmark::State& state) {
    double worst = 0;
    for (auto _ : state) {
        auto server = std::make_unique<LoadedServer>("zevra-limits-bench");
        std::vector<std::unique_ptr<WsTestClient>> clients;
        for (int i = 0; i < 50; ++i) {
            clients.push_back(std::make_unique<WsTestClient>());
            if (!clients.back()->Connect()) return state.SkipWithError("no connection");
        }
        RawPeer silent;
        asio::io_context io;
        asio::ip::tcp::socket idle(io);
        idle.connect({asio::ip::make_address("127.0.0.1"), 20425});
        if (!silent.Upgrade()) return state.SkipWithError("no silent peer");
        server->WaitForLines("Local websocket server: Client connected", 51);

        const auto start = Clock::now();
        server->plugin->Unload();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        worst = std::max(worst, seconds);
        server.reset();
    }
    state.counters["max_ms"] = worst * 1000;
}
BENCHMARK(BM_UnloadWithStubbornPeers)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Scene lists that fill the whole message with the costliest values the
// server still takes: each is within the nesting limit and just within the
// memory the parsed list may take for its size.
std::string Filled(const std::string& open, const std::function<std::string(int)>& element,
                   const std::string& close) {
    std::string command = "zevra_player worst " + open;
    for (int i = 0;; ++i) {
        std::string next = element(i);
        if (command.size() + next.size() + 1 + close.size() > server::kMaxMessageBytes) break;
        command += next;
        command += ',';
    }
    command.back() = close[0];
    command += close.substr(1);
    return command;
}

std::string Shape(int index) {
    switch (index) {
        case 0:  // numbers: 3 bytes of text, 32 in memory
            return Filled(
                "[", [](int) { return "10"; }, "]");
        case 1:  // the smallest scenes
            return Filled(
                "[", [](int) { return R"({"frame":12345})"; }, "]");
        case 2:  // one scene with many short keys
            return Filled(
                "[{", [](int i) { return "\"k" + std::to_string(i) + "\":0"; }, "}]");
        case 3:  // the deepest nesting taken
            return Filled(
                "[[[[", [](int) { return "10"; }, "]]]]");
        default:  // ordinary scenes
            return Filled(
                "[",
                [](int i) {
                    return R"({"frame":)" + std::to_string(1000 + i) +
                           R"(,"player":"Player_3","time":"2:41","name":"Flip reset #)" +
                           std::to_string(i) + "\"}";
                },
                "]");
    }
}

// Peak resident growth while the server takes the message, as a multiple of
// its size; the parse's round trip; the longest probe round trip on another
// connection meanwhile; and the resident growth left once a small scene list
// has replaced it.
void BM_WorstAcceptedMessage(benchmark::State& state) {
    const std::string command = Shape(static_cast<int>(state.range(0)));
    const std::string frame = rawws::ClientFrame(0x1, command);
    const std::string small = rawws::ClientFrame(0x1, "zevra_player small [{\"frame\":1}]");
    LoadedServer server("zevra-limits-bench");
    RawClient sender;
    WsTestClient prober;
    if (!prober.Connect()) return state.SkipWithError("no connection");
    std::string reply;
    reply.reserve(1024);
    double peakGrowth = 0, maxWait = 0, parse = 0, leftOver = 0;
    // The server's own processor time for the message, with nothing else
    // running in this process: what the round trip takes on an idle machine.
    double parseCpu = 0;
    {
        asio::write(sender.socket, asio::buffer(small));
        sender.ReadReply(reply);
        const double before = ProcessCpuMilliseconds();
        asio::write(sender.socket, asio::buffer(frame));
        sender.ReadReply(reply);
        parseCpu = ProcessCpuMilliseconds() - before;
    }
    for (auto _ : state) {
        // Warm: the allocator's first growth is not the message's.
        asio::write(sender.socket, asio::buffer(small));
        sender.ReadReply(reply);
        const double before = StatusMegabytes("VmRSS:");
        { std::ofstream("/proc/self/clear_refs") << "5"; }  // restarts the peak

        std::atomic<bool> done{false};
        double longest = 0;
        std::thread probing([&] {
            while (!done.load()) {
                const auto start = Clock::now();
                prober.Ask("zevra_player available");
                longest = std::max(
                    longest,
                    std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            }
        });
        const auto start = Clock::now();
        asio::write(sender.socket, asio::buffer(frame));
        sender.ReadReply(reply);
        parse = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        done = true;
        probing.join();
        peakGrowth = std::max(peakGrowth, StatusMegabytes("VmHWM:") - before);
        maxWait = std::max(maxWait, longest);

        asio::write(sender.socket, asio::buffer(small));
        sender.ReadReply(reply);
        leftOver = StatusMegabytes("VmRSS:") - before;
        if (reply.rfind("Attempting to download and open the replay", 0) != 0)
            return state.SkipWithError("not taken");
    }
    const double messageMB = static_cast<double>(command.size()) / (1024.0 * 1024.0);
    state.counters["message_MB"] = messageMB;
    state.counters["peak_growth_MB"] = peakGrowth;
    state.counters["multiple"] = peakGrowth / messageMB;
    state.counters["parse_ms"] = parse;
    state.counters["parse_cpu_ms"] = parseCpu;
    state.counters["probe_wait_ms"] = maxWait;
    state.counters["left_over_MB"] = leftOver;
}
BENCHMARK(BM_WorstAcceptedMessage)->DenseRange(0, 4)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return RunServerBenchmarks(argc, argv); }
