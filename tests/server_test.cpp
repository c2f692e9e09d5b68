// The local command server with real WebSocket clients over loopback: the
// probe, the replay command, "next" and "previous", origins, and the stop
// sequence.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

#include "support/HostFixture.h"
#include "support/PluginObjectFixture.h"
#include "support/RawPeer.h"
#include "support/WsTestClient.h"

namespace {

using Access = ZevraReplayPlayerTestAccess;
using std::chrono::milliseconds;

const char kServer[] = "Local websocket server: ";
const std::string kAttempt = "Attempting to download and open the replay with id ";

std::vector<std::string> ServerLines(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const auto& line : lines) {
        if (line.rfind(kServer, 0) == 0) out.push_back(line.substr(sizeof kServer - 1));
    }
    return out;
}

class ServerTest : public ServingHostFixture {
protected:
    // The object the loaded library created; the plugin base comes first.
    ZevraReplayPlayer& Player() { return *static_cast<ZevraReplayPlayer*>(plugin->Plugin().get()); }

    // A client that has connected and been answered, so the server has it.
    std::unique_ptr<WsTestClient> Connected(const std::string& uri = "ws://127.0.0.1:20425") {
        auto client = std::make_unique<WsTestClient>();
        EXPECT_TRUE(client->Connect(uri));
        EXPECT_EQ(client->Ask("zevra_player available"), "true");
        return client;
    }

    // Everything the server sent back for these payloads, on a connection of
    // their own.
    std::vector<std::string> RepliesTo(const std::vector<std::string>& payloads) {
        WsTestClient client;
        EXPECT_TRUE(client.Connect());
        for (const auto& payload : payloads) client.Send(payload);
        EXPECT_TRUE(client.Fence());
        std::vector<std::string> replies;
        while (auto reply = client.NextMessage(milliseconds(0))) replies.push_back(*reply);
        return replies;
    }
};

using Replies = std::vector<std::string>;

TEST_F(ServerTest, ProbeAndItsVariants) {
    struct Case {
        const char* payload;
        bool answered;
    };
    const Case cases[] = {
        {"zevra_player available", true},
        {"zevra_player available extra", true},
        {"zevra_player     available", true},
        {"   zevra_player available   ", true},
        {"zevra_player\tavailable", false},
        {"ZEVRA_PLAYER available", false},
        {"zevra_player. available", false},
        {"zevra_player", false},
        {"", false},
        {"     ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("payload: [") + c.payload + "]");
        EXPECT_EQ(RepliesTo({c.payload}), c.answered ? Replies{"true"} : Replies{});
    }
    // The handler itself writes nothing to the console.
    for (const auto& line : ServerLines(host->LogLines())) {
        EXPECT_TRUE(line == "Startin server thread" || line == "Listening on 20425." ||
                    line == "Client connected" || line == "Client disonnected")
            << line;
    }
}

TEST_F(ServerTest, ReplayCommandWithSceneList) {
    auto client = Connected();
    auto reply = client->Ask(R"(zevra_player abc123 [{"frame":1200}])");
    EXPECT_EQ(reply, kAttempt + "abc123");
    EXPECT_EQ(Access::Scenes(Player()), nlohmann::json::parse(R"([{"frame":1200}])"));
    EXPECT_TRUE(Access::ReplayRequested(Player()));
    EXPECT_TRUE(Logged("Attempting to download the replay with id abc123"));
}

TEST_F(ServerTest, ReplayCommandWithoutSceneListKeepsTheOldOne) {
    auto client = Connected();
    ASSERT_EQ(client->Ask(R"(zevra_player first [{"frame":1},{"frame":2}])"), kAttempt + "first");
    EXPECT_EQ(client->Ask("zevra_player second"), kAttempt + "second");
    EXPECT_EQ(Access::Scenes(Player()).size(), 2u);
    EXPECT_TRUE(Logged("Attempting to download the replay with id second"));
    // Tokens after the scene list are ignored.
    EXPECT_EQ(client->Ask("zevra_player third [7] extra [8]"), kAttempt + "third");
    EXPECT_EQ(Access::Scenes(Player()), nlohmann::json::parse("[7]"));
}

TEST_F(ServerTest, MalformedSceneListIsDroppedAndTheServerGoesOn) {
    auto client = Connected();
    ASSERT_EQ(client->Ask(R"(zevra_player keep [{"frame":3}])"), kAttempt + "keep");
    const char* malformed[] = {
        R"(zevra_player bad1 [{"frame":)",
        R"(zevra_player bad2 [1]x)",
        R"(zevra_player bad3 [1]/*note*/)",
        // A number too large for the JSON library is a different error kind.
        R"(zevra_player bad5 [{"frame":2e1050}])",
        // A space outside a string splits the JSON; the first half is cut short.
        R"(zevra_player bad4 [{"frame": 3}])",
    };
    for (const char* payload : malformed) {
        SCOPED_TRACE(payload);
        EXPECT_EQ(RepliesTo({payload}), Replies{});
        EXPECT_EQ(client->Ask("zevra_player available"), "true");
    }
    EXPECT_EQ(Access::Scenes(Player()), nlohmann::json::parse(R"([{"frame":3}])"));
    for (const char* id : {"bad1", "bad2", "bad3", "bad4", "bad5"}) {
        EXPECT_FALSE(Logged(std::string("Attempting to download the replay with id ") + id));
    }
    // Each error is one line with the parser's own text.
    auto lines = ServerLines(host->LogLines());
    auto parseErrors = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("[json.exception.", 0) == 0;
    });
    EXPECT_EQ(parseErrors, 5);
    // Other connections are served too.
    auto second = Connected();
    EXPECT_EQ(second->Ask("zevra_player fine"), kAttempt + "fine");
}

TEST_F(ServerTest, FailedCommandDoesNotMarkTheReplay) {
    EXPECT_EQ(RepliesTo({"zevra_player bad ["}), Replies{});
    EXPECT_FALSE(Access::ReplayRequested(Player()));
}

TEST_F(ServerTest, ADownloadThatCannotStartDoesNotMarkTheReplay) {
    // The cache folder cannot be made where a file stands in its way.
    std::filesystem::remove_all(dataDir / "ballchasing");
    std::ofstream(dataDir / "ballchasing") << "in the way";
    EXPECT_EQ(RepliesTo({"zevra_player abc123"}), Replies{});
    EXPECT_FALSE(Access::ReplayRequested(Player()));
    // The server goes on.
    EXPECT_EQ(RepliesTo({"zevra_player available"}), Replies{"true"});
}

TEST_F(ServerTest, QuotedTokens) {
    struct Case {
        const char* payload;
        const char* id;
        const char* sceneName;  // of the first scene, when a list is sent
    };
    const Case cases[] = {
        // (A double quote cannot be in a file name: such an id is refused.)
        {R"(zevra_player 'abc 123')", R"('abc 123')", nullptr},
        {R"(zevra_player r1 [{"frame":5,"name":"Zen's flip reset"}])", "r1", "Zen's flip reset"},
        {R"(zevra_player r2 [{"frame":5,"name":"the \"big one\" again"}])", "r2",
         R"(the "big one" again)"},
        {R"(zevra_player r3 [{"frame":5,"name":"back\\slash it"}])", "r3", R"(back\slash it)"},
    };
    auto client = Connected();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        EXPECT_EQ(client->Ask(c.payload), kAttempt + c.id);
        EXPECT_TRUE(Logged(std::string("Attempting to download the replay with id ") + c.id));
        if (c.sceneName) {
            EXPECT_EQ(Access::Scenes(Player())[0]["name"], c.sceneName);
        }
    }
}

TEST_F(ServerTest, NextAndPreviousGoToTheLatestSender) {
    auto first = Connected();
    auto second = Connected();
    // Even an ignored message moves the target.
    const ConnectionHandle secondHandle = Access::LastConnection(Player());
    first->Send("");
    ASSERT_TRUE(host->WaitFor([&] {
        ConnectionHandle now = Access::LastConnection(Player());
        return now.owner_before(secondHandle) || secondHandle.owner_before(now);
    }));
    Console("NextReplay");
    EXPECT_EQ(first->NextMessage(), "next");
    second->Send("hello");
    EXPECT_EQ(second->Ask("zevra_player available"), "true");
    // Words typed after the command change nothing.
    Console("PreviousReplay 2 replays back");
    EXPECT_EQ(second->NextMessage(), "previous");
    // Nothing went to the first client in between.
    EXPECT_EQ(first->Ask("zevra_player available"), "true");
    Console("NextReplay please");
    EXPECT_EQ(first->NextMessage(), "next");
}

TEST_F(ServerTest, NextWithoutALiveConnectionLogsOneLine) {
    Console("NextReplay");
    EXPECT_EQ(CountLogged("Local websocket server: Could not send \"next\" to the web app: Bad "
                          "Connection"),
              1u);
    auto client = Connected();
    client->Close();
    ASSERT_TRUE(
        host->WaitFor([&] { return Logged("Local websocket server: Client disonnected"); }));
    Console("PreviousReplay");
    // The reason depends on whether the closed connection's object is gone
    // yet ("Bad Connection") or still held by the network layer ("invalid
    // state", as on Windows).
    const std::string previousFailed =
        "Local websocket server: Could not send \"previous\" to the web app: ";
    auto lines = host->LogLines();
    EXPECT_EQ(
        std::count_if(lines.begin(), lines.end(),
                      [&](const std::string& line) { return line.rfind(previousFailed, 0) == 0; }),
        1);
}

TEST_F(ServerTest, BothLoopbackFamiliesConnect) {
    for (const char* uri : {"ws://127.0.0.1:20425", "ws://[::1]:20425", "ws://localhost:20425"}) {
        SCOPED_TRACE(uri);
        auto client = Connected(uri);
    }
}

TEST_F(ServerTest, OriginsOfWebPages) {
    struct Case {
        const char* origin;
        bool allowed;
    };
    const Case defaults[] = {
        {"https://zevra.gg", true},
        {"https://ZEVRA.gg:443", true},
        {"http://localhost:5173", true},
        {"http://127.0.0.1", true},
        {"http://[::1]:8080", true},
        {"http://zevra.gg", false},
        {"https://zevra.gg.example", false},
        {"https://localhost", false},
        {"null", false},
        {"", false},
    };
    for (const Case& c : defaults) {
        SCOPED_TRACE(std::string("origin: [") + c.origin + "]");
        WsTestClient client;
        EXPECT_EQ(client.Connect("ws://127.0.0.1:20425", std::string(c.origin)), c.allowed);
        EXPECT_EQ(client.HandshakeStatus(), c.allowed ? 101 : 403);
        EXPECT_EQ(Logged(std::string("Local websocket server: Refused connection from origin ") +
                         c.origin),
                  !c.allowed);
    }
    // The settings move the web app and add pages.
    Console("zevra_webapp_url https://staging.zevra.gg/app/");
    Console("zevra_allowed_origins https://a.example , https://b.example:8443");
    // The server thread works with copies the game thread takes every frame.
    Tick();
    const Case configured[] = {
        {"https://staging.zevra.gg", true}, {"https://zevra.gg", false},
        {"https://a.example", true},        {"https://b.example:8443", true},
        {"https://b.example", false},
    };
    for (const Case& c : configured) {
        SCOPED_TRACE(c.origin);
        WsTestClient client;
        EXPECT_EQ(client.Connect("ws://127.0.0.1:20425", std::string(c.origin)), c.allowed);
    }
    // A refused page got no connection at all.
    EXPECT_EQ(CountLogged("Local websocket server: Client connected"), 8u);
}

// Expected lines of the stop sequence with n clients. The close handler's
// line needs the peer's answer, so "Waiting.." may come before or after it,
// but always before "Stopping".
void ExpectStopSequence(const std::vector<std::string>& lines, std::size_t clients) {
    auto start = std::find(lines.begin(), lines.end(), "Not accepting new connections");
    ASSERT_NE(start, lines.end());
    std::vector<std::string> tail(start + 1, lines.end());
    ASSERT_EQ(tail.size(), 2 * clients + 4);
    for (std::size_t i = 0; i < clients; ++i) EXPECT_EQ(tail[i], "Closing a client connection");
    std::vector<std::string> middle(tail.begin() + static_cast<long>(clients), tail.end() - 2);
    auto waiting = std::find(middle.begin(), middle.end(), "Waiting..");
    auto stopping = std::find(middle.begin(), middle.end(), "Stopping");
    ASSERT_NE(waiting, middle.end());
    EXPECT_LT(waiting, stopping);
    middle.erase(waiting);
    std::vector<std::string> expected(clients, "Client disonnected");
    expected.push_back("Stopping");
    EXPECT_EQ(middle, expected);
    EXPECT_EQ(tail[tail.size() - 2], "Joining?");
    EXPECT_EQ(tail.back(), "Joined");
}

class StopSequenceTest : public ServerTest, public ::testing::WithParamInterface<int> {};

TEST_P(StopSequenceTest, ClosesEveryClientAndJoins) {
    const std::size_t count = static_cast<std::size_t>(GetParam());
    std::vector<std::unique_ptr<WsTestClient>> clients;
    for (std::size_t i = 0; i < count; ++i) clients.push_back(Connected());
    plugin->Unload();
    auto lines = ServerLines(host->LogLines());
    ASSERT_GE(lines.size(), 2u + count);
    EXPECT_EQ(lines[0], "Startin server thread");
    EXPECT_EQ(lines[1], "Listening on 20425.");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Client connected"), static_cast<long>(count));
    ExpectStopSequence(lines, count);
    for (auto& client : clients) {
        ASSERT_TRUE(client->WaitClosed());
        EXPECT_EQ(client->RemoteCloseCode(), 1001);
        EXPECT_EQ(client->RemoteCloseReason(), "Server stopping");
    }
}

INSTANTIATE_TEST_SUITE_P(Clients, StopSequenceTest, ::testing::Values(0, 1, 2));

TEST_F(ServerTest, ServerRunsOnAfterUnloadUntilDestroyed) {
    auto client = Connected();
    plugin->Unload([&] {
        // onUnload and deleteMe have run; the host's copy keeps the object.
        EXPECT_FALSE(Logged("Local websocket server: Not accepting new connections"));
        EXPECT_EQ(client->Ask("zevra_player available"), "true");
    });
    EXPECT_TRUE(client->WaitClosed());
    EXPECT_TRUE(Logged("Local websocket server: Joined"));
}

TEST_F(ServerTest, UnloadCutsPeersThatNeverAnswerOrNeverFinishTheirHandshake) {
    RawPeer silent;
    ASSERT_TRUE(silent.Upgrade());
    ASSERT_TRUE(host->WaitFor([&] { return Logged("Local websocket server: Client connected"); }));
    // Connected, but not a word of its handshake.
    asio::io_context io;
    asio::ip::tcp::socket idle(io);
    idle.connect({asio::ip::make_address("127.0.0.1"), 20425});
    auto client = Connected();
    plugin->Unload();
    ExpectStopSequence(ServerLines(host->LogLines()), 2);
    EXPECT_TRUE(silent.WaitDropped(milliseconds(1000)));
    ASSERT_TRUE(client->WaitClosed());
    EXPECT_EQ(client->RemoteCloseCode(), 1001);
    // The idle connection was closed by the unload, not left to its timeout.
    char byte;
    asio::error_code ec;
    idle.non_blocking(true, ec);
    idle.read_some(asio::buffer(&byte, 1), ec);
    EXPECT_TRUE(ec == asio::error::eof || ec == asio::error::connection_reset) << ec.message();
}

class ServerPortTaken : public ::testing::TestWithParam<const char*> {};

// The server listens on both loopback addresses; either one taken is a
// failed start.
TEST_P(ServerPortTaken, PluginWorksOnWithoutAServer) {
    asio::io_context io;
    asio::ip::tcp::acceptor blocker(io, {asio::ip::make_address(GetParam()), 20425});
    auto dataDir = MakeScratchFolder("zevra-port");
    {
        standin::StandinHost host({dataDir, false});
        std::string error;
        auto plugin = standin::LoadedPlugin::Load(host, ZEVRA_PLUGIN_PATH, &error);
        ASSERT_TRUE(plugin) << error;
        const asio::error_code inUse = asio::error::address_in_use;
        const std::vector<std::string> failure = {"Local websocket server: failed to init.",
                                                  inUse.message(), std::to_string(inUse.value()),
                                                  inUse.message()};
        ASSERT_TRUE(host.WaitFor([&] {
            auto lines = host.LogLines();
            return std::search(lines.begin(), lines.end(), failure.begin(), failure.end()) !=
                   lines.end();
        }));
        auto lines = host.LogLines();
        EXPECT_EQ(
            std::count(lines.begin(), lines.end(), "Local websocket server: Listening on 20425."),
            0);
        // Everything else of the load happened.
        EXPECT_EQ(host.NotifierRegistrations().size(), 5u);
        {
            standin::StandinHost::GameThreadScope onGameThread;
            host.ExecuteCommand("NextReplay");
        }
        const std::size_t before = host.LogLines().size();
        plugin->Unload();
        auto after = host.LogLines();
        EXPECT_TRUE(ServerLines({after.begin() + static_cast<long>(before), after.end()}).empty());
        ExpectNoHostViolations(host);
    }
    std::filesystem::remove_all(dataDir);
}

INSTANTIATE_TEST_SUITE_P(EitherFamily, ServerPortTaken, ::testing::Values("127.0.0.1", "::1"));

}  // namespace
