// Replay download and cache, against the replay host stub over real HTTP on
// 127.0.0.1.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "Log.h"
#include "ReplayHostStub.h"
#include "standin/WindowTable.h"
#include "support/HostFixture.h"
#include "support/ZevraReplayPlayerTestAccess.h"

namespace {

namespace fs = std::filesystem;
using Access = ZevraReplayPlayerTestAccess;
using standin::ReplayHostStub;
using standin::WindowTable;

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
        gameWindow = WindowTable::Add(
            {WindowTable::CurrentProcessId(), L"Rocket League (64-bit, DX11, Cooked)", true});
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

TEST_F(DownloadTest, RefusedIdsTouchNothing) {
    const std::string refused[] = {
        "a/b", "..\\b", "c:d", "/", "", " \t\n", std::string("ab\0c", 4)};
    for (const std::string& id : refused) Download(id);
    auto lines = DownloadLines();
    ASSERT_EQ(lines.size(), std::size(refused));
    for (const auto& line : lines) EXPECT_EQ(line.rfind("Refusing ", 0), 0u) << line;
    // Control bytes are shown, not written raw into the log.
    EXPECT_EQ(lines.back(), "Refusing replay id \"ab\\x00c\": it must name a single file");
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
