// The command text, the origin rules and the loopback rule, without a network.
#include <gtest/gtest.h>

#include "server/CommandProtocol.h"
#include "server/LoopbackPeer.h"
#include "server/OriginPolicy.h"
#include "server/WsServer.h"

namespace {

using server::Record;
using server::SplitMessage;

// Each payload goes through SplitMessage; a non-empty expected list means exactly one record equal
// to it, an empty one means no record at all.
TEST(SplitMessage, Tokens) {
    struct Case {
        std::string payload;
        Record tokens;  // empty: no record at all
    };
    // Only the space byte separates tokens: tabs, newlines and NUL bytes stay inside a token, and
    // quote characters are kept in the token text rather than stripped.
    const Case cases[] = {
        {"zevra_player available", {"zevra_player", "available"}},
        {"  a   b  ", {"a", "b"}},
        {"a\tb\nc", {"a\tb\nc"}},
        {"", {}},
        {"    ", {}},
        {R"(a "b c" d)", {"a", R"("b c")", "d"}},
        {"a 'b c' d", {"a", "'b c'", "d"}},
        // A run ends only at the quote that opened it.
        {R"(a "it's here" b)", {"a", R"("it's here")", "b"}},
        {R"(a 'say "hi there"' b)", {"a", R"('say "hi there"')", "b"}},
        // Inside double quotes a backslash keeps the next byte.
        {R"(a "x \" y" b)", {"a", R"("x \" y")", "b"}},
        {R"(a "x \\" y")", {"a", R"("x \\")", R"(y")"}},
        // Not inside single quotes.
        {R"(a 'x \' y)", {"a", R"('x \')", "y"}},
        // A quote inside a token opens a run there.
        {R"(x"a b"y z)", {R"(x"a b"y)", "z"}},
        // An unclosed run takes the rest.
        {R"(a "b c d)", {"a", R"("b c d)"}},
        {R"(zevra_player id [{"name":"Zen's flip reset","frame":5}])",
         {"zevra_player", "id", R"([{"name":"Zen's flip reset","frame":5}])"}},
        {std::string("a\0b c", 5), {std::string("a\0b", 3), "c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        // Blank or all-space input gives no record, not one empty record.
        auto records = SplitMessage(c.payload);
        if (c.tokens.empty()) {
            EXPECT_TRUE(records.empty());
        } else {
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0], c.tokens);
        }
    }
}

TEST(ParseCommand, Kinds) {
    using Kind = server::Command::Kind;
    // The word available after the plugin's name makes a probe; a trailing unclosed bracket
    // neither changes that nor throws.
    auto probe = server::ParseCommand("zevra_player", "zevra_player available [");
    EXPECT_EQ(probe.kind, Kind::Probe);

    // Token 1 is the id, kept with its quotes; token 2 is parsed as JSON into the scene list; a
    // fourth token does not change the kind.
    auto replay = server::ParseCommand("zevra_player", R"(zevra_player "a b" [{"frame":1}] x)");
    EXPECT_EQ(replay.kind, Kind::Replay);
    EXPECT_EQ(replay.id, R"("a b")");
    ASSERT_TRUE(replay.sceneList);
    EXPECT_EQ((*replay.sceneList)[0]["frame"], 1);

    // With no second token the command is still a replay, just without a scene list.
    auto bare = server::ParseCommand("zevra_player", "zevra_player abc");
    EXPECT_EQ(bare.kind, Kind::Replay);
    EXPECT_FALSE(bare.sceneList);

    // The first token must equal the name exactly; a longer word makes the command ignored rather
    // than refused.
    EXPECT_EQ(server::ParseCommand("zevra_player", "zevra_playerx abc").kind, Kind::Ignored);
    // A scene list that is not valid JSON, here one with a trailing comment, makes ParseCommand
    // throw nlohmann's parse_error instead of returning a kind.
    EXPECT_THROW(server::ParseCommand("zevra_player", "zevra_player abc [1]//c"),
                 nlohmann::json::parse_error);
    EXPECT_EQ(server::ReplayReply("abc"), "Attempting to download and open the replay with id abc");
}

// An origin must match the web app address by scheme, host and port, compared without case; port
// 443 counts as https's own, the web app's path and query are ignored, and an origin with a path
// or user part is refused.
TEST(OriginPolicy, WhichPagesMayConnect) {
    struct Case {
        const char* origin;
        const char* webApp;
        const char* extra;
        bool allowed;
    };
    const Case cases[] = {
        {"https://zevra.gg", "https://zevra.gg", "", true},
        {"HTTPS://Zevra.GG", "https://zevra.gg/replays?x=1", "", true},
        {"https://zevra.gg:443", "https://zevra.gg", "", true},
        {"https://zevra.gg:8443", "https://zevra.gg", "", false},
        {"http://zevra.gg", "https://zevra.gg", "", false},
        {"https://zevra.gg/", "https://zevra.gg", "", false},  // an origin has no path
        {"https://evil.example", "https://zevra.gg", "", false},
        {"https://zevra.gg.evil.example", "https://zevra.gg", "", false},
        {"https://user@zevra.gg", "https://zevra.gg", "", false},
        {"null", "https://zevra.gg", "", false},
        {"", "https://zevra.gg", "", false},
        {"http://localhost", "", "", true},
        {"http://localhost:3000", "", "", true},
        {"http://127.0.0.1:80", "", "", true},
        {"http://[::1]:5173", "", "", true},
        {"https://localhost", "", "", false},
        {"http://127.0.0.2", "", "", false},
        {"http://localhost:99999", "", "", false},
        {"https://b.example", "https://zevra.gg", "https://a.example, https://b.example", true},
        {"https://c.example", "https://zevra.gg", "https://a.example,,https://b.example", false},
        {"https://zevra.gg", "", "", false},
        {"https://zevra.gg", "not an address", "garbage", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.origin) + " / " + c.webApp + " / " + c.extra);
        EXPECT_EQ(server::OriginAllowed(c.origin, c.webApp, c.extra), c.allowed);
    }
}

TEST(LoopbackPeer, OnlyThisMachine) {
    struct Case {
        const char* address;
        bool loopback;
        const char* text;
    };
    // Addresses from the documentation ranges stand for other machines.
    const Case cases[] = {
        {"127.0.0.1", true, "127.0.0.1"},
        {"127.10.20.30", true, "127.10.20.30"},
        {"::1", true, "::1"},
        {"::ffff:127.0.0.1", true, "127.0.0.1"},
        {"::ffff:127.1.2.3", true, "127.1.2.3"},
        {"192.0.2.7", false, "192.0.2.7"},
        {"::ffff:192.0.2.7", false, "192.0.2.7"},
        {"2001:db8::1", false, "2001:db8::1"},
        {"0.0.0.0", false, "0.0.0.0"},
        {"::", false, "::"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        // make_address throws on text that is not an address, so every case here must be a valid
        // literal.
        auto address = asio::ip::make_address(c.address);
        EXPECT_EQ(server::IsLoopbackPeer(address), c.loopback);
        EXPECT_EQ(server::PeerAddressText(address), c.text);
    }
}

// Twenty rounds vary when Stop lands against the listener thread's start; the test passes when
// each Stop returns and each WsServer is destroyed without hanging.
TEST(WsServerStop, StopWhileStartingEndsTheThread) {
    // Whether Stop comes before, during or after the listen, it returns and
    // leaves no thread behind. Port 0: any free port.
    for (int round = 0; round < 20; ++round) {
        WsServer server;
        server.StartThread(0);
        server.Stop();
    }
}

// Stop must be harmless before any start and when called again after one.
TEST(WsServerStop, StopWithoutStartAndTwice) {
    WsServer server;
    server.Stop();
    server.StartThread(0);
    server.Stop();
    server.Stop();
}

}  // namespace
