// The command server against peers that misbehave: messages too large or too
// deep, peers that never read or never finish a message, text meant to forge
// console lines, addresses other than loopback, and running out of file
// handles.
#include <gtest/gtest.h>

#include <algorithm>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Log.h"
#include "server/CommandProtocol.h"
#include "server/WsServer.h"
#include "support/HostFixture.h"
#include "support/RawPeer.h"
#include "support/RawWebSocket.h"
#include "support/WsTestClient.h"

#ifndef _WIN32
#include <dirent.h>
#include <sys/resource.h>
#endif

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

const std::string kAttempt = "Attempting to download and open the replay with id ";

bool HasControlByte(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) == 0x7F;
    });
}

using ServerLimitsTest = ServingHostFixture;

std::string Nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

std::string OrdinarySceneList(int scenes) {
    nlohmann::json list = nlohmann::json::array();
    for (int i = 0; i < scenes; ++i) {
        list.push_back({{"frame", 1000 + i * 150},
                        {"player", "Player_" + std::to_string(i % 6)},
                        {"time", std::to_string(i / 60) + ":" + std::to_string(i % 60)},
                        {"name", "Flip reset #" + std::to_string(i)}});
    }
    return list.dump();
}

// Many small values of one kind, as one list of about the given size.
std::string ListOf(const std::string& element, std::size_t bytes) {
    std::string list = "[";
    while (list.size() + element.size() + 1 < bytes) list += element + ",";
    list.back() = ']';
    return list;
}

TEST_F(ServerLimitsTest, SceneListsWithinTheLimitsAreTakenOthersRefused) {
    const std::string tooDeep = "Local websocket server: Refused a scene list nested deeper than " +
                                std::to_string(server::kMaxSceneListDepth) + " levels";
    const std::string tooCostly =
        "Local websocket server: Refused a scene list that would take more than " +
        std::to_string(server::kSceneListMemoryPerByte) + " times its size in memory";
    struct Case {
        std::string list;
        std::string refusal;  // empty: taken
    };
    const Case cases[] = {
        {R"([{"frame":1,"tags":[{"a":1}]}])", ""},
        {Nested(server::kMaxSceneListDepth), ""},
        {Nested(server::kMaxSceneListDepth + 1), tooDeep},
        {R"([{"frame":1,"tags":[{"a":[1]}]}])", tooDeep},
        // The attack: far deeper than any limit, and unbalanced.
        {std::string(100000, '['), tooDeep},
        // Small values cost the parsed document many times their text.
        {ListOf("{}", 1000000), tooCostly},
        {ListOf("\"\"", 1000000), tooCostly},
        {ListOf("{\"frame\":12345}", 1000000), ""},
        {OrdinarySceneList(10000), ""},
    };
    WsTestClient client;
    ASSERT_TRUE(client.Connect());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list.substr(0, 40));
        const std::size_t before = LinesStartingWith("Local websocket server: ");
        const std::size_t refusalsBefore = c.refusal.empty() ? 0 : CountLogged(c.refusal);
        client.Send("zevra_player listed " + c.list);
        ASSERT_TRUE(client.Fence());
        if (c.refusal.empty()) {
            EXPECT_EQ(client.NextMessage(milliseconds(0)), kAttempt + "listed");
            continue;
        }
        EXPECT_EQ(client.NextMessage(milliseconds(0)), std::nullopt);
        EXPECT_EQ(CountLogged(c.refusal), refusalsBefore + 1);
        // One line, and nothing else from the server for it (the downloads of
        // the lists taken log on their own thread).
        EXPECT_EQ(LinesStartingWith("Local websocket server: "), before + 1);
    }
    EXPECT_EQ(client.Ask("zevra_player available"), "true");
}

TEST_F(ServerLimitsTest, TenThousandOrdinaryScenesFitAndALargerMessageIsClosedWith1009) {
    const std::string list = OrdinarySceneList(10000);
    const std::string command = "zevra_player big " + list;
    ASSERT_LT(command.size(), server::kMaxMessageBytes);
    WsTestClient client;
    ASSERT_TRUE(client.Connect());
    EXPECT_EQ(client.Ask(command), kAttempt + "big");

    // One byte more than the limit, announced in the frame's header: the
    // server closes at once, without reading the rest. (A peer that goes on
    // writing the whole message may see its own write fail before it reads
    // the close, so this one stops after the header and a few bytes.)
    RawPeer tooLarge;
    ASSERT_TRUE(tooLarge.Upgrade());
    ASSERT_TRUE(tooLarge.SendFrame(0x1, "zevra_player big xxxx", server::kMaxMessageBytes + 1));
    const auto close = tooLarge.ReadFrame();
    ASSERT_TRUE(close.has_value());
    EXPECT_EQ(close->first, 0x8);
    ASSERT_GE(close->second.size(), 2u);
    EXPECT_EQ(static_cast<uint8_t>(close->second[0]) << 8 | static_cast<uint8_t>(close->second[1]),
              1009);
    EXPECT_EQ(client.Ask("zevra_player available"), "true");
}

TEST_F(ServerLimitsTest, APeerThatNeverReadsIsClosed) {
    RawPeer peer;
    ASSERT_FALSE(peer.ConnectError());
    peer.FixReceiveBuffer();
    ASSERT_TRUE(peer.Upgrade());
    // Far more pongs than the limit and the system's buffers hold together.
    peer.Flood(rawws::ClientFrame(0x9, std::string(125, 'p')), 64 * 1024 * 1024);
    ASSERT_TRUE(host->WaitFor([&] {
        return LinesStartingWith(
                   "Local websocket server: Closing a connection that does not read (") == 1;
    }));
    EXPECT_TRUE(peer.WaitDropped(milliseconds(10000)));
    WsTestClient client;
    ASSERT_TRUE(client.Connect());
    EXPECT_EQ(client.Ask("zevra_player available"), "true");
}

TEST_F(ServerLimitsTest, OutsideTextNeverStartsAConsoleLineOfItsOwn) {
    WsTestClient client;
    ASSERT_TRUE(client.Connect());
    // Refused, with no reply, and logged on one line.
    const std::string forgedId = "x\n[host]FORGED-replay-opened";
    client.Send("zevra_player " + forgedId);
    ASSERT_TRUE(client.Fence());
    EXPECT_TRUE(host->WaitFor([&] {
        return LinesStartingWith("Refusing replay id \"x\\x0A[host]FORGED-replay-opened\"") == 1;
    }));

    WsTestClient page;
    EXPECT_FALSE(page.Connect("ws://127.0.0.1:20425", std::string("https://evil\x1b[2J.example")));
    EXPECT_TRUE(
        Logged("Local websocket server: Refused connection from origin "
               "https://evil\\x1B[2J.example"));
    // A parse error quoting the payload.
    client.Send("zevra_player bad [1,\r\n2]x");
    ASSERT_TRUE(client.Fence());
    for (const std::string& line : host->LogLines()) EXPECT_FALSE(HasControlByte(line)) << line;
}

TEST(ServerAccessLog, EachEntryIsOneLine) {
    std::ostringstream out;
    server::ServerConfig::alog_type log(websocketpp::log::alevel::all, &out);
    log.set_channels(websocketpp::log::alevel::all);
    log.write(websocketpp::log::alevel::frame_payload, "Payload: x\n[host]FORGED\x1b");
    log.write(websocketpp::log::alevel::connect, std::string("GET /\r\nHost: a"));
    const std::string written = out.str();
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 2);
    EXPECT_NE(written.find("Payload: x\\x0A[host]FORGED\\x1B"), std::string::npos);
    EXPECT_EQ(written.find('\r'), std::string::npos);
}

TEST(TrackedConnectionTest, OnlyTheOldestUnfinishedMessageCountsAndFinishedOnesAreDropped) {
    server::TrackedConnection tracked;
    server::TrackedConnection::constructing = nullptr;
    EXPECT_EQ(tracked.OldestUnfinished(), std::nullopt);
    auto first = std::make_shared<int>(1);
    tracked.Track(first);
    const auto since = tracked.OldestUnfinished();
    ASSERT_TRUE(since.has_value());
    // A peer's stream of messages handled at once, behind one that is not:
    // the finished ones must not pile up (nor be walked again and again).
    for (int i = 0; i < 100000; ++i) tracked.Track(std::make_shared<int>(i));
    auto second = std::make_shared<int>(2);
    tracked.Track(second);
    for (int i = 0; i < 100000; ++i) tracked.Track(std::make_shared<int>(i));
    EXPECT_LE(tracked.TrackedCount(), 130u);
    EXPECT_EQ(tracked.OldestUnfinished(), since);
    first.reset();
    const auto next = tracked.OldestUnfinished();
    ASSERT_TRUE(next.has_value());
    EXPECT_GE(*next, *since);
    second.reset();
    EXPECT_EQ(tracked.OldestUnfinished(), std::nullopt);
    EXPECT_EQ(tracked.TrackedCount(), 0u);
}

TEST_F(ServerLimitsTest, ListensOnLoopbackOnly) {
    // Both loopback families are served...
    for (const char* address : {"127.0.0.1", "::1"}) {
        SCOPED_TRACE(address);
        RawPeer peer(address);
        ASSERT_FALSE(peer.ConnectError());
        EXPECT_TRUE(peer.Upgrade());
    }
    // (both have gone again: no line of theirs may come late)
    ASSERT_TRUE(host->WaitFor([&] {
        return CountLogged("Local websocket server: Client connected") == 2 &&
               CountLogged("Local websocket server: Client disonnected") == 2;
    }));
    // ...and another address of this machine is refused by the system
    // before the server sees anything.
    const std::size_t before = host->LogLines().size();
    RawPeer other("127.0.0.2");
    EXPECT_EQ(other.ConnectError(), asio::error::connection_refused);
    EXPECT_EQ(host->LogLines().size(), before);
}

// A server of its own with short limits, on another port.
class ShortLimitsTest : public HostDriver {
protected:
    static constexpr uint16_t kPort = 20426;
    static constexpr milliseconds kLibraryTimeout{10 * 60 * 1000};
    static constexpr std::size_t kMaxUnsent = 64 * 1024;

    void SetUp() override {
        MakeHost("zevra-limits");
        globalConsole = host->MakeConsole();
        ServerLimits limits;
        limits.maxMessageTime = milliseconds(200);
        limits.sweepInterval = milliseconds(20);
        limits.maxUnsentBytes = kMaxUnsent;
        server = std::make_unique<WsServer>();
        server->SetLimits(limits);
        // Every message is answered, as the command handler answers a probe.
        server->AddMessageHandler(
            "answer", [](WsEndpoint& endpoint, ConnectionHandle connection, WsMessage) {
                endpoint.send(connection, "true", websocketpp::frame::opcode::text);
            });
        // The system's own buffer for what the server sends kept small, so
        // that a peer that does not read fills the server's queue soon.
        server->endpoint.set_socket_init_handler(
            [](ConnectionHandle, asio::ip::tcp::socket& socket) {
                asio::error_code ignored;
                socket.set_option(asio::socket_base::send_buffer_size(4096), ignored);
            });
        // The library's own timeouts far away: only the server's limits cut
        // anything here.
        server->endpoint.set_open_handshake_timeout(kLibraryTimeout.count());
        server->endpoint.set_close_handshake_timeout(kLibraryTimeout.count());
        server->StartThread(kPort);
        ASSERT_TRUE(
            host->WaitFor([&] { return Logged("Local websocket server: Listening on 20426."); }));
    }
    void TearDown() override {
        server.reset();
        globalConsole.reset();
        RemoveHost();
    }

    std::unique_ptr<WsServer> server;
};

TEST_F(ShortLimitsTest, AMessageThatIsNeverFinishedIsClosed) {
    RawPeer peer("127.0.0.1", kPort);
    ASSERT_TRUE(peer.Upgrade());
    // A text frame that announces 1000 bytes and brings 10.
    ASSERT_TRUE(peer.SendFrame(0x1, std::string(10, 'a'), 1000));
    EXPECT_TRUE(peer.WaitDropped(milliseconds(10000)));
    EXPECT_TRUE(
        Logged("Local websocket server: Closing a connection whose message has not been "
               "completed in 200 ms"));

    // A peer that is idle between messages is left alone.
    WsTestClient idle;
    ASSERT_TRUE(idle.Connect("ws://127.0.0.1:20426"));
    RawPeer slow("127.0.0.1", kPort);
    ASSERT_TRUE(slow.Upgrade());
    ASSERT_TRUE(slow.SendFrame(0x1, std::string(10, 'a'), 1000));
    EXPECT_TRUE(slow.WaitDropped(milliseconds(10000)));
    EXPECT_TRUE(idle.Fence());
}

TEST_F(ShortLimitsTest, APeerThatNeverReadsItsAnswersIsClosed) {
    struct Case {
        const char* what;
        uint8_t opcode;
        std::string payload;
    };
    const Case cases[] = {
        {"pings, answered with pongs", 0x9, std::string(125, 'p')},
        {"messages, each answered", 0x1, "zevra_player available"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string cutLine =
            "Local websocket server: Closing a connection that does not read (";
        const std::size_t cutsBefore = LinesStartingWith(cutLine);
        RawPeer peer("127.0.0.1", kPort);
        peer.FixReceiveBuffer();
        ASSERT_TRUE(peer.Upgrade());
        // Far more answers than the limit and the system's buffers hold.
        peer.Flood(rawws::ClientFrame(c.opcode, c.payload), 32 * 1024 * 1024);
        ASSERT_TRUE(host->WaitFor([&] { return LinesStartingWith(cutLine) == cutsBefore + 1; }));
        EXPECT_TRUE(peer.WaitDropped(milliseconds(10000)));
    }
    WsTestClient client;
    ASSERT_TRUE(client.Connect("ws://127.0.0.1:20426"));
    EXPECT_TRUE(client.Fence());
}

TEST_F(ShortLimitsTest, StopCutsPeersThatStallWithoutWaitingForTheirTimeouts) {
    // One that never answers the close, one that never sends its handshake,
    // and a well-behaved client.
    RawPeer silent("127.0.0.1", kPort);
    ASSERT_TRUE(silent.Upgrade());
    RawPeer idle("127.0.0.1", kPort);
    ASSERT_FALSE(idle.ConnectError());
    WsTestClient client;
    ASSERT_TRUE(client.Connect("ws://127.0.0.1:20426"));
    ASSERT_TRUE(host->WaitFor(
        [&] { return CountLogged("Local websocket server: Client connected") == 2; }));

    std::thread stopping([&] { server->Stop(); });
    // The library alone would wait for the peers for minutes; the stop's own
    // grace is far shorter than this deadline.
    const bool stopped = host->WaitFor([&] { return Logged("Local websocket server: Joined"); },
                                       milliseconds(20000));
    if (!stopped) {
        // Lets the stop end, so that the failure does not hang the run.
        asio::error_code ignored;
        silent.Socket().close(ignored);
        idle.Socket().close(ignored);
    }
    stopping.join();
    EXPECT_TRUE(stopped);
    ASSERT_TRUE(client.WaitClosed());
    EXPECT_EQ(client.RemoteCloseCode(), 1001);
    EXPECT_TRUE(silent.WaitDropped(milliseconds(1000)));
    EXPECT_TRUE(idle.WaitDropped(milliseconds(1000)));
}

#ifndef _WIN32
// Not counting ".", ".." and the listing's own handle.
std::size_t OpenFileCount() {
    std::size_t count = 0;
    if (DIR* folder = ::opendir("/proc/self/fd")) {
        while (::readdir(folder)) ++count;
        ::closedir(folder);
    }
    return count - 3;
}

TEST_F(ShortLimitsTest, AcceptPausesWhenFileHandlesRunOutAndResumes) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers' own checks open files (a pipe to probe memory), which
    // this test leaves none of; it runs in the plain builds.
    GTEST_SKIP() << "needs a process whose runtime opens no files";
#endif
    // Sockets made while handles are still free, connected once none are.
    asio::io_context io;
    std::vector<std::unique_ptr<asio::ip::tcp::socket>> peers;
    for (int i = 0; i < 6; ++i) {
        peers.push_back(std::make_unique<asio::ip::tcp::socket>(io));
        peers.back()->open(asio::ip::tcp::v4());
    }
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit lowered = saved;
    lowered.rlim_cur = OpenFileCount();
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    const auto beforeFirstFailure = Clock::now();
    for (auto& peer : peers) peer->connect({asio::ip::make_address("127.0.0.1"), kPort});

    const bool paused = host->WaitFor([&] { return server->ResourceFailures() >= 4; });
    const auto fourth = Clock::now();
    // Handles are free again: the waiting connections are served.
    peers.resize(3);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    ASSERT_TRUE(paused);
    // Pauses of 10, 20 and 40 ms lie between the first failure and the fourth.
    EXPECT_GE(fourth - beforeFirstFailure, milliseconds(70));
    EXPECT_EQ(
        CountLogged("Local websocket server: Cannot accept connections (Too many open files); "
                    "pausing until the system has resources again"),
        1u);
    WsTestClient client;
    ASSERT_TRUE(client.Connect("ws://127.0.0.1:20426"));
}
#endif

}  // namespace
