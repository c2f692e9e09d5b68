// Replay download and cache, against the replay host stub over real HTTP on
// 127.0.0.1.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "Log.h"
#include "ReplayHostStub.h"
#include "download/ReplayId.h"
#ifndef _WIN32
#include "standin/WindowTable.h"
#endif
#include "support/HostFixture.h"
#include "support/ZevraReplayPlayerTestAccess.h"

namespace {

namespace fs = std::filesystem;
using Access = ZevraReplayPlayerTestAccess;
using standin::ReplayHostStub;

// The window calls the plugin made, where the stand-in records them (on
// Windows they go to the system; tests/windows/ covers them there).
#ifdef _WIN32
struct WindowTable {
    static void Reset() {}
    static std::vector<std::string> Calls() { return {}; }
};
constexpr bool kWindowCallsRecorded = false;
#else
using standin::WindowTable;
constexpr bool kWindowCallsRecorded = true;
#endif

const char kAttempt[] = "Attempting to download the replay with id ";
const char kCached[] = "Replay for this id already downloaded. Using cached file";

std::string ReplayBytes(std::size_t size, char seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 31 % 251);
    return bytes;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

class DownloadTest : public HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        // The plugin code this program runs logs through its own handle.
        globalConsole = host->MakeConsole();
        WindowTable::Reset();
#ifndef _WIN32
        gameWindow = WindowTable::Add(
            {WindowTable::CurrentProcessId(), L"Rocket League (64-bit, DX11, Cooked)", true});
#endif
        Console("zevra_download_url " + stub.BaseUrl());
        Tick();  // the server thread's copy follows at the next frame
        stub.AddReplay("abc123", replay);
    }
    void TearDown() override {
        stub.Stop();
        HostFixture::TearDown();
        globalConsole.reset();
        WindowTable::Reset();
    }

    // The download's own lines, without the command server's.
    std::vector<std::string> DownloadLines() {
        std::vector<std::string> lines;
        for (auto& line : host->LogLines()) {
            if (line.rfind("Local websocket server: ", 0) != 0) lines.push_back(line);
        }
        return lines;
    }

    void Download(const std::string& id, const std::string& token = "") {
        Access::DownloadAndPlayReplay(Access::Of(*plugin), id, token);
    }
    bool TransfersDone() {
        return host->WaitFor([&] { return host->Http().InFlight() == 0; });
    }
    bool ReplaysOpenedReach(int count) {
        return TickUntil([&] { return host->ReplaysOpened() >= count; }, 10);
    }
    fs::path CacheFile(const std::string& id) {
        return dataDir / "ballchasing" / "dl" / (id + ".replay");
    }
    std::vector<std::string> CacheFolder() {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(dataDir / "ballchasing" / "dl", ec)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    std::vector<std::string> FocusCalls() {
        if (!kWindowCallsRecorded) return {};
        std::string handle = std::to_string(gameWindow);
        return {"SetForegroundWindow " + handle, "ShowWindowAsync " + handle + " 9"};
    }

    const std::string replay = ReplayBytes(300'000, 'a');
    ReplayHostStub stub;
    std::uintptr_t gameWindow = 0;
};

TEST_F(DownloadTest, DownloadsIntoTheCacheAndOpensTheReplay) {
    Download("abc123");
    ASSERT_TRUE(TransfersDone());
    EXPECT_EQ(DownloadLines(), std::vector<std::string>{kAttempt + std::string("abc123")});
    EXPECT_EQ(ReadFile(CacheFile("abc123")), replay);
    EXPECT_EQ(CacheFolder(), std::vector<std::string>{"abc123.replay"});
    EXPECT_EQ(host->DrawableCount(), 0u);
    ASSERT_TRUE(ReplaysOpenedReach(1));
    EXPECT_EQ(host->ReplayPath(), CacheFile("abc123"));

    auto requests = stub.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    // The query is there even with an empty token.
    EXPECT_EQ(requests[0].target, "/dl/replay/abc123?token=");
    EXPECT_EQ(WindowTable::Calls(), FocusCalls());
}

TEST_F(DownloadTest, CachedFileOpensWithoutARequest) {
    WriteFile(CacheFile("abc123"), "x");
    Download("abc123");
    EXPECT_EQ(DownloadLines(), std::vector<std::string>{kCached});
    EXPECT_EQ(host->DrawableCount(), 0u);
    ASSERT_TRUE(ReplaysOpenedReach(1));
    EXPECT_EQ(host->ReplayPath(), CacheFile("abc123"));
    EXPECT_EQ(stub.RequestCount(), 0u);
    EXPECT_EQ(ReadFile(CacheFile("abc123")), "x");
    // The window comes forward for a cached replay too.
    EXPECT_EQ(WindowTable::Calls(), FocusCalls());
}

TEST_F(DownloadTest, EmptyCachedFileIsDownloadedAgain) {
    WriteFile(CacheFile("abc123"), "");
    Download("abc123");
    ASSERT_TRUE(TransfersDone());
    EXPECT_EQ(ReadFile(CacheFile("abc123")), replay);
    EXPECT_EQ(stub.RequestCount(), 1u);
    EXPECT_TRUE(ReplaysOpenedReach(1));
}

TEST_F(DownloadTest, SurroundingWhiteSpaceIsTrimmed) {
    Download(" \tabc123\r\n");
    ASSERT_TRUE(TransfersDone());
    EXPECT_EQ(DownloadLines(), std::vector<std::string>{kAttempt + std::string("abc123")});
    ASSERT_EQ(stub.RequestCount(), 1u);
    EXPECT_EQ(stub.Requests()[0].target, "/dl/replay/abc123?token=");
    EXPECT_EQ(ReadFile(CacheFile("abc123")), replay);
}

TEST_F(DownloadTest, IdAndTokenArePercentEncoded) {
    stub.AddReplay("a b+c%d", replay);
    // A base address written with a slash at its end.
    Console("zevra_download_url " + stub.BaseUrl() + "/");
    Tick();
    Download("a b+c%d", "t&k=n/é?");
    ASSERT_TRUE(TransfersDone());
    auto requests = stub.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/dl/replay/a%20b%2Bc%25d?token=t%26k%3Dn%2F%C3%A9%3F");
    EXPECT_EQ(requests[0].id, "a b+c%d");
    EXPECT_EQ(requests[0].token, "t&k=n/é?");
    EXPECT_EQ(ReadFile(CacheFile("a b+c%d")), replay);
}

// Every id goes through one rule before anything else happens. A refused
// command leaves no trace: no reply, no request, no file, and the scene list
// and the "replay requested" mark stay as they were.
TEST_F(DownloadTest, ReplayIdRuleThroughTheCommandHandler) {
    struct Case {
        std::string id;  // token 1 of the command, as sent
        bool accepted;
    };
    const std::string longest(replayid::kMaxLength, 'a');
    const Case cases[] = {
        // Real-shaped ids.
        {"abc123", true},
        {"3f1a9c2e-7b4d-4e8a-9c1f-0a2b3c4d5e6f", true},
        {"ABC-def-0", true},
        {"x", true},
        {longest, true},
        {"\tpadded\r", true},
        // Names near the reserved ones, and other characters files may have.
        {"COM10", true},
        {"console", true},
        {"nul-1", true},
        {"a.b", true},
        {".hidden", true},
        {"a+50%_~(1)!", true},
        // Empty once trimmed, or only dots.
        {"\t", false},
        {".", false},
        {"..", false},
        {"...", false},
        // Path separators and the characters Windows forbids.
        {"a/b", false},
        {"a\\b", false},
        {"c:d", false},
        {"a<b", false},
        {"a>b", false},
        {"\"ab\"", false},
        {"a|b", false},
        {"a?b", false},
        {"a*b", false},
        // Control bytes and DEL.
        {std::string("a\0b", 3), false},
        {"a\x01b", false},
        {"a\x1f", false},
        {"a\x7f", false},
        // Device names, in any case, whatever follows the first dot.
        {"CON", false},
        {"con", false},
        {"Prn.replay", false},
        {"aux.tar.gz", false},
        {"NUL", false},
        {"nUl.x", false},
        {"COM1", false},
        {"com9.a", false},
        {"LPT1", false},
        {"lpt9", false},
        {"CONOUT$", false},
        // Trailing dots.
        {"abc.", false},
        {"abc..", false},
        // Too long: one byte over the limit, and a length whose cache file
        // would fit a file name but whose transfer file would not.
        {longest + "a", false},
        {std::string(240, 'b'), false},
        // Outside ASCII.
        {"\xC3\xA9", false},
        {"caf\xC3\xA9", false},
    };
    const nlohmann::json before = nlohmann::json::parse(R"([{"frame":1}])");
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.id));
        const std::string trimmed = replayid::Trim(c.id);
        if (c.accepted) stub.AddReplay(trimmed, replay);
        Access::SetScenes(Access::Of(*plugin), before);
        Access::RequestReplay(Access::Of(*plugin), false);
        const std::size_t requestsBefore = stub.RequestCount();
        const std::size_t linesBefore = host->LogLines().size();

        auto reply = Access::HandleCommand(Access::Of(*plugin),
                                           "zevra_player " + c.id + R"( [{"frame":2}])");
        ASSERT_TRUE(TransfersDone());
        if (c.accepted) {
            EXPECT_EQ(reply, "Attempting to download and open the replay with id " + c.id);
            EXPECT_EQ(stub.RequestCount(), requestsBefore + 1);
            EXPECT_EQ(ReadFile(CacheFile(trimmed)), replay);
            EXPECT_TRUE(Access::ReplayRequested(Access::Of(*plugin)));
            EXPECT_EQ(Access::Scenes(Access::Of(*plugin)),
                      nlohmann::json::parse(R"([{"frame":2}])"));
            fs::remove(CacheFile(trimmed));
        } else {
            EXPECT_EQ(reply, std::nullopt);
            EXPECT_EQ(stub.RequestCount(), requestsBefore);
            EXPECT_TRUE(CacheFolder().empty());
            EXPECT_FALSE(Access::ReplayRequested(Access::Of(*plugin)));
            EXPECT_EQ(Access::Scenes(Access::Of(*plugin)), before);
            // One line, which says why.
            auto lines = host->LogLines();
            ASSERT_EQ(lines.size(), linesBefore + 1);
            EXPECT_EQ(lines.back().rfind("Refusing replay id \"", 0), 0u) << lines.back();
        }
        EXPECT_TRUE(CacheFolder().empty());
    }
    // A refused command keeps a mark that was set, too.
    Access::RequestReplay(Access::Of(*plugin), true);
    EXPECT_EQ(Access::HandleCommand(Access::Of(*plugin), "zevra_player a/b [1]"), std::nullopt);
    EXPECT_TRUE(Access::ReplayRequested(Access::Of(*plugin)));
}

TEST_F(DownloadTest, RefusedIdsTouchNothing) {
    // Ids the command text cannot carry, from a direct call.
    const std::string refused[] = {"", " \t\n", "abc .", "NUL .txt", "a\"\\b\x7f\xC3\xA9 "};
    for (const std::string& id : refused) Download(id);
    EXPECT_EQ(
        DownloadLines(),
        (std::vector<std::string>{
            "Refusing replay id \"\": it is empty",
            "Refusing replay id \"\": it is empty",
            "Refusing replay id \"abc .\": it ends in a dot or a space",
            "Refusing replay id \"NUL .txt\": it names a device",
            // Shown escaped, never raw on the log line.
            "Refusing replay id \"a\\x22\\x5Cb\\x7F\\xC3\\xA9\": it holds a control character",
        }));
    EXPECT_TRUE(WindowTable::Calls().empty());
    EXPECT_FALSE(fs::exists(dataDir / "ballchasing" / "dl"));
    EXPECT_EQ(host->DrawableCount(), 0u);
    EXPECT_EQ(stub.RequestCount(), 0u);
}

TEST_F(DownloadTest, UnknownIdLeavesNoFile) {
    Download("missing");
    ASSERT_TRUE(TransfersDone());
    EXPECT_EQ(DownloadLines(),
              (std::vector<std::string>{kAttempt + std::string("missing"),
                                        "Error: response code not 200: (was 404)"}));
    EXPECT_TRUE(CacheFolder().empty());
    EXPECT_EQ(host->DrawableCount(), 0u);
    Tick(5);
    EXPECT_EQ(host->ReplaysOpened(), 0);
}

TEST_F(DownloadTest, OnlyStatus200OpensTheReplay) {
    stub.SetMode(ReplayHostStub::Mode::ErrorStatus);
    for (int status : {201, 204, 403, 500}) {
        SCOPED_TRACE(status);
        stub.SetErrorStatus(status);
        Download("abc123");
        ASSERT_TRUE(TransfersDone());
        EXPECT_EQ(DownloadLines().back(),
                  "Error: response code not 200: (was " + std::to_string(status) + ")");
        EXPECT_TRUE(CacheFolder().empty());
    }
    Tick(5);
    EXPECT_EQ(host->ReplaysOpened(), 0);
}

TEST_F(DownloadTest, BrokenTransferNeverCountsAsCached) {
    stub.HoldResponses();
    Download("abc123");
    ASSERT_TRUE(host->WaitFor([&] { return stub.HeldCount() == 1; }));
    // Half the replay has arrived; then the service goes away.
    stub.Stop();
    ASSERT_TRUE(TransfersDone());
    EXPECT_EQ(DownloadLines().back(), "Error: response code not 200: (was 0)");
    EXPECT_TRUE(CacheFolder().empty());
    Tick(5);
    EXPECT_EQ(host->ReplaysOpened(), 0);
}

TEST_F(DownloadTest, ProgressShowsWhileTheTransferRuns) {
    stub.HoldResponses();
    Download("abc123");
    EXPECT_EQ(host->DrawableCount(), 1u);
    // Held after exactly half of the body.
    ASSERT_TRUE(host->WaitFor([&] {
        host->DrawFrame();
        auto canvas = host->LastCanvas();
        return canvas.strings.size() == 1 && canvas.strings[0].text == "50.0%";
    }));
    EXPECT_EQ(host->LastCanvas().tiles.size(), 2u);
    stub.ReleaseResponses();
    ASSERT_TRUE(TransfersDone());
    host->DrawFrame();
    EXPECT_TRUE(host->LastCanvas().tiles.empty());
    EXPECT_TRUE(ReplaysOpenedReach(1));
}

TEST_F(DownloadTest, WithoutATotalSizeTheDownloadStillCompletes) {
    stub.SetMode(ReplayHostStub::Mode::Chunked);
    stub.HoldResponses();
    Download("abc123");
    ASSERT_TRUE(host->WaitFor([&] { return stub.HeldCount() == 1; }));
    stub.ReleaseResponses();
    ASSERT_TRUE(TransfersDone());
    EXPECT_EQ(ReadFile(CacheFile("abc123")), replay);
    EXPECT_TRUE(ReplaysOpenedReach(1));
}

TEST_F(DownloadTest, TwoDownloadsOfTheSameIdAtOnce) {
    stub.HoldResponses();
    Download("abc123");
    Download("abc123");
    ASSERT_TRUE(host->WaitFor([&] { return stub.HeldCount() == 2; }));
    // Each transfer writes a file of its own.
    auto parts = CacheFolder();
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_NE(parts[0], parts[1]);
    EXPECT_EQ(host->DrawableCount(), 2u);

    stub.ReleaseResponses();
    ASSERT_TRUE(TransfersDone());
    EXPECT_EQ(CacheFolder(), std::vector<std::string>{"abc123.replay"});
    EXPECT_EQ(ReadFile(CacheFile("abc123")), replay);
    EXPECT_EQ(host->DrawableCount(), 0u);
    EXPECT_TRUE(ReplaysOpenedReach(1));
}

TEST_F(DownloadTest, TwoDifferentDownloadsAtOnce) {
    const std::string other = ReplayBytes(120'000, 'z');
    stub.AddReplay("def456", other);
    stub.HoldResponses();
    Download("abc123");
    Download("def456");
    ASSERT_TRUE(host->WaitFor([&] { return stub.HeldCount() == 2; }));
    ASSERT_TRUE(host->WaitFor([&] {
        host->DrawFrame();
        return !host->LastCanvas().strings.empty();
    }));
    // One shared progress value: the same bar twice at the same place.
    auto canvas = host->LastCanvas();
    ASSERT_EQ(canvas.tiles.size(), 4u);
    EXPECT_EQ(canvas.tiles[0].position.X, canvas.tiles[2].position.X);
    EXPECT_EQ(canvas.tiles[0].position.Y, canvas.tiles[2].position.Y);

    // The first completion removes both bars and opens its replay; the
    // second still opens its own.
    std::vector<fs::path> opened;
    stub.ReleaseOneResponse();
    ASSERT_TRUE(host->WaitFor([&] { return host->Http().InFlight() == 1; }));
    EXPECT_EQ(host->DrawableCount(), 0u);
    ASSERT_TRUE(ReplaysOpenedReach(1));
    opened.push_back(host->ReplayPath());
    stub.ReleaseOneResponse();
    ASSERT_TRUE(TransfersDone());
    ASSERT_TRUE(ReplaysOpenedReach(2));
    opened.push_back(host->ReplayPath());
    std::sort(opened.begin(), opened.end());
    EXPECT_EQ(opened, (std::vector<fs::path>{CacheFile("abc123"), CacheFile("def456")}));
    EXPECT_EQ(ReadFile(CacheFile("abc123")), replay);
    EXPECT_EQ(ReadFile(CacheFile("def456")), other);
}

TEST_F(DownloadTest, CallbacksAfterThePluginIsGoneLeaveItAlone) {
    stub.HoldResponses();
    Download("abc123");
    ASSERT_TRUE(host->WaitFor([&] { return stub.HeldCount() == 1; }));
    std::weak_ptr<OrvikMod::Plugin::OrvikModPlugin> watch = plugin->Plugin();
    plugin->DropHostCopy();
    plugin->Info().destroyFunc();
    ASSERT_TRUE(watch.expired());

    // The overlay of a plugin that is gone draws nothing.
    host->DrawFrame();
    EXPECT_TRUE(host->LastCanvas().tiles.empty());
    stub.ReleaseResponses();
    ASSERT_TRUE(TransfersDone());
    // The file work still finishes. (No game ticks here: the game-event hooks
    // of a destroyed plugin are not this test's subject.)
    EXPECT_EQ(ReadFile(CacheFile("abc123")), replay);
    EXPECT_EQ(DownloadLines(), std::vector<std::string>{kAttempt + std::string("abc123")});
}

}  // namespace

namespace {

// Only a whole replay takes the cached name.
TEST_F(DownloadTest, AnEmptyBodyIsNeverCachedOrOpened) {
    stub.AddReplay("empty", "");
    Download("empty");
    ASSERT_TRUE(TransfersDone());
    EXPECT_EQ(DownloadLines(), (std::vector<std::string>{kAttempt + std::string("empty"),
                                                         "Error: the downloaded replay is empty"}));
    EXPECT_TRUE(CacheFolder().empty());
    EXPECT_EQ(host->DrawableCount(), 0u);
    Tick(5);
    EXPECT_EQ(host->ReplaysOpened(), 0);
}

TEST_F(DownloadTest, AShortBodyIsNeverCachedOrOpened) {
    // The service announces more than it sends, then closes the connection.
    stub.SetAnnouncedLength(replay.size() + 1000);
    Download("abc123");
    ASSERT_TRUE(TransfersDone());
    EXPECT_EQ(DownloadLines().back(), "Error: response code not 200: (was 0)");
    EXPECT_TRUE(CacheFolder().empty());
    Tick(5);
    EXPECT_EQ(host->ReplaysOpened(), 0);
}

TEST_F(DownloadTest, AStalledTransferIsCancelledAtUnload) {
    stub.SetMode(ReplayHostStub::Mode::Stall);
    // Should the cancel not come, the transfer still ends here, as a
    // timeout rather than a cancel.
    standin::HttpTransfers::Limits limits;
    limits.lowSpeedTime = std::chrono::seconds(20);
    host->Http().SetLimits(limits);
    Download("abc123");
    ASSERT_TRUE(host->WaitFor([&] { return stub.HeldCount() == 1; }));
    // The unload does not wait for the service: it cancels the transfer,
    // which completes with code 0.
    plugin.reset();
    EXPECT_EQ(host->Http().InFlight(), 0u);
    auto events = host->Events();
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const std::string& e) {
                                return e.rfind("http: ", 0) == 0 &&
                                       e.find(" -> 0 (cancelled)") != std::string::npos;
                            }),
              1);
    EXPECT_EQ(DownloadLines().back(), "Error: response code not 200: (was 0)");
    EXPECT_TRUE(CacheFolder().empty());
}

TEST_F(DownloadTest, UnfinishedTransferFilesAreRemovedAtLoad) {
    plugin.reset();
    const std::string kept[] = {
        "abc123.replay",
        "notes.part",
        "abc123.replay.part",
        "abc123.replay.12x-3.part",
        "abc123.replay.12-3.part.keep",
        "a b.replay.12 3.part",
#ifndef _WIN32
        // (On Windows this name is the console, not a file.)
        "CON.replay.12-3.part",
#endif
    };
    const std::string removed[] = {
        "abc123.replay.1734300000000000000-0.part",
        "x.y.replay.1-4294967295.part",
        "abc123.replay.replay.5-6.part",
    };
    for (const auto& name : kept) WriteFile(dataDir / "ballchasing" / "dl" / name, "k");
    for (const auto& name : removed) WriteFile(dataDir / "ballchasing" / "dl" / name, "r");
    // A folder of that name is not a transfer's file.
    fs::create_directories(dataDir / "ballchasing" / "dl" / "d.replay.1-2.part");

    std::string error;
    plugin = standin::LoadedPlugin::Load(*host, ZEVRA_PLUGIN_PATH, &error);
    ASSERT_TRUE(plugin) << error;
    std::vector<std::string> expected(std::begin(kept), std::end(kept));
    expected.push_back("d.replay.1-2.part");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(CacheFolder(), expected);
}

TEST_F(DownloadTest, AFailedMoveIntoPlaceIsLoggedWithTheFileSystemsDescription) {
    stub.HoldResponses();
    Download("abc123");
    ASSERT_TRUE(host->WaitFor([&] { return stub.HeldCount() == 1; }));
    // Something takes the cached name while the transfer runs.
    fs::create_directories(CacheFile("abc123") / "inside");
    stub.ReleaseResponses();
    ASSERT_TRUE(TransfersDone());
    const std::string line = DownloadLines().back();
    const std::string prefix = "Error while moving the downloaded replay into place: ";
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
    // The file system's own text names the files it could not move.
    EXPECT_NE(line.find(CacheFile("abc123").string()), std::string::npos) << line;
    EXPECT_NE(line.find(".part"), std::string::npos) << line;
    // The transfer's file is gone; what stood in the way is untouched.
    EXPECT_EQ(CacheFolder(), std::vector<std::string>{"abc123.replay"});
    EXPECT_TRUE(fs::is_directory(CacheFile("abc123") / "inside"));
    Tick(5);
    EXPECT_EQ(host->ReplaysOpened(), 0);
}

}  // namespace
