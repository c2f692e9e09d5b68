// The stand-in host's HTTP facility, against the replay host stub.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <mutex>

#include "ReplayHostStub.h"
#include "host/HttpWrapper.h"
#include "standin/HttpLoopback.h"
#include "support/HostFixture.h"

namespace {

namespace fs = std::filesystem;

// The test thread and the thread running the request's callbacks both use this, so every access
// goes through mutex. completions holds each (status, path) pair and progress holds each (total,
// done) pair.
struct Outcome {
    std::mutex mutex;
    std::vector<std::pair<int, std::wstring>> completions;
    std::vector<std::pair<double, double>> progress;
};

class StandinHttpTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = MakeScratchFolder("zevra-http");
        host = std::make_unique<standin::StandinHost>(standin::StandinHost::Options{folder, false});
    }
    void TearDown() override {
        host.reset();
        fs::remove_all(folder);
    }
    // Starts a POST that writes to out and returns at once. Results arrive through the callbacks,
    // so tests read outcome only after Done or WaitForAll reports no transfer left.
    void Send(const std::string& url, const fs::path& out) {
        CurlRequest request;
        request.url = url;
        request.verb = "POST";
        // Only the first two arguments, total and done, are recorded; the last two are ignored.
        request.progress_function = [this](double total, double done, double, double) {
            std::lock_guard<std::mutex> lock(outcome.mutex);
            outcome.progress.emplace_back(total, done);
        };
        HttpWrapper::SendCurlRequest(request, out.wstring(), [this](int code, std::wstring path) {
            std::lock_guard<std::mutex> lock(outcome.mutex);
            outcome.completions.emplace_back(code, path);
        });
    }
    // Waits through the host's WaitFor until no transfer is in flight; returns false if that wait
    // gives up.
    bool Done() {
        return host->WaitFor([&] { return host->Http().InFlight() == 0; });
    }

    fs::path folder;
    std::unique_ptr<standin::StandinHost> host;
    Outcome outcome;
};

TEST_F(StandinHttpTest, WritesTheBodyAndReportsProgressAndCompletionOnce) {
    standin::ReplayHostStub stub;
    // The body is 1 << 20 = 1,048,576 bytes, so the last progress pair expected is (1048576,
    // 1048576).
    const std::string body(1 << 20, 'r');
    stub.AddReplay("r1", body);
    const fs::path out = folder / "r1.replay";
    Send(stub.BaseUrl() + "/dl/replay/r1?token=", out);
    ASSERT_TRUE(Done());
    // Progress may fire many times, but completion must fire exactly once, and it must echo the
    // path that was passed in.
    ASSERT_EQ(outcome.completions.size(), 1u);
    EXPECT_EQ(outcome.completions[0].first, 200);
    EXPECT_EQ(outcome.completions[0].second, out.wstring());
    ASSERT_FALSE(outcome.progress.empty());
    EXPECT_EQ(outcome.progress.back(), std::make_pair(double(body.size()), double(body.size())));
    std::ifstream in(out, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), body);
}

// None of the three targets answers: a stub's URL after the stub has been destroyed, a loopback
// address with port 0, and a string that is not a URL at all. Each must still complete exactly
// once, with code 0 and the requested path.
TEST_F(StandinHttpTest, NoResponseCompletesWithZero) {
    std::string url;
    {
        standin::ReplayHostStub stub;
        url = stub.BaseUrl() + "/dl/replay/r1?token=";
    }
    for (const std::string& target :
         {url, std::string("http://127.0.0.1:0/x"), std::string("no address")}) {
        SCOPED_TRACE(target);
        // The fixture's outcome is reused from one target to the next, so the previous completion
        // is cleared first; progress is not checked here.
        outcome.completions.clear();
        Send(target, folder / "out");
        ASSERT_TRUE(Done());
        ASSERT_EQ(outcome.completions.size(), 1u);
        EXPECT_EQ(outcome.completions[0].first, 0);
        EXPECT_EQ(outcome.completions[0].second, (folder / "out").wstring());
    }
}

}  // namespace

namespace {

// Nothing in the stand-in host ever leaves this machine: other addresses
// complete at once with "no response" and write nothing.
TEST_F(StandinHttpTest, OnlyLoopbackAddressesAreFetched) {
    const fs::path out = folder / "remote.replay";
    Send("https://replays.invalid/dl/replay/abc?token=", out);
    ASSERT_TRUE(Done());
    std::lock_guard<std::mutex> lock(outcome.mutex);
    ASSERT_EQ(outcome.completions.size(), 1u);
    EXPECT_EQ(outcome.completions[0].first, 0);
    // A refused address must not even create the output file.
    EXPECT_FALSE(fs::exists(out));
}

}  // namespace

namespace {

// The host must be parsed exactly. Allowed: plain four-part decimal 127.x.x.x, localhost in any
// letter case, and ::1 with or without brackets, in any spelling that expands to it. Refused: near
// misses such as a trailing dot, extra labels, short, octal or leading-zero quads, a zone suffix,
// a mapped IPv4 address, malformed IPv6 and the empty string.
TEST(StandinHttpLoopback, ParsedNotMatchedAsAPrefix) {
    struct Case {
        const char* host;
        bool loopback;
    };
    const Case cases[] = {
        {"127.0.0.1", true},
        {"127.255.10.2", true},
        {"localhost", true},
        {"LocalHost", true},
        {"[::1]", true},
        {"::1", true},
        {"[0:0:0:0:0:0:0:1]", true},
        {"[0::0001]", true},
        {"127.example.com", false},
        {"127.0.0.1.example.com", false},
        {"localhost.", false},
        {"localhost.example.com", false},
        {"127.1", false},
        {"127.0.0.256", false},
        {"127.0.0.01", false},
        {"0177.0.0.1", false},
        {"128.0.0.1", false},
        {"10.127.0.1", false},
        {"[::]", false},
        {"[::2]", false},
        {"[::1:1]", false},
        {"[1::1]", false},
        {"[::1%lo]", false},
        {"[::ffff:127.0.0.1]", false},
        {"[:::1]", false},
        {"[0:0:0:0:0:0:0:0:1]", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(standin::IsLoopbackHost(c.host), c.loopback);
    }
}

// The stub holds the connection open without sending, and lowSpeedTime is cut to one second, so
// the transfer can end only through the low-speed limit.
TEST_F(StandinHttpTest, AStalledTransferEndsAtTheLowSpeedLimit) {
    standin::ReplayHostStub stub;
    stub.AddReplay("r1", std::string(1 << 20, 'r'));
    stub.SetMode(standin::ReplayHostStub::Mode::Stall);
    standin::HttpTransfers::Limits limits;
    limits.lowSpeedTime = std::chrono::seconds(1);
    host->Http().SetLimits(limits);
    Send(stub.BaseUrl() + "/dl/replay/r1?token=", folder / "r1.part");
    // Nothing cancels it here; only the limit ends it.
    ASSERT_TRUE(
        host->WaitFor([&] { return host->Http().InFlight() == 0; }, std::chrono::seconds(30)));
    // The lock is still taken, because the completion callback wrote outcome from another thread.
    std::lock_guard<std::mutex> lock(outcome.mutex);
    ASSERT_EQ(outcome.completions.size(), 1u);
    EXPECT_EQ(outcome.completions[0].first, 0);
    auto events = host->Events();
    ASSERT_FALSE(events.empty());
    // The last host event must record the transfer ending with code 0 and the timeout text.
    EXPECT_NE(events.back().find("-> 0 (Timeout was reached)"), std::string::npos) << events.back();
}

// Both transfers stall. Waiting until the stub holds both makes sure they are connected before
// CancelAll, so cancellation, not a failed connect, is what ends them with code 0.
TEST_F(StandinHttpTest, CancelledTransfersCompleteWithZero) {
    standin::ReplayHostStub stub;
    stub.AddReplay("r1", std::string(1 << 20, 'r'));
    stub.SetMode(standin::ReplayHostStub::Mode::Stall);
    Send(stub.BaseUrl() + "/dl/replay/r1?token=", folder / "a.part");
    Send(stub.BaseUrl() + "/dl/replay/r1?token=", folder / "b.part");
    ASSERT_TRUE(host->WaitFor([&] { return stub.HeldCount() == 2; }));
    host->Http().CancelAll();
    // WaitForAll returns after both completions have run, so the counts read after it are final.
    host->Http().WaitForAll();
    std::lock_guard<std::mutex> lock(outcome.mutex);
    ASSERT_EQ(outcome.completions.size(), 2u);
    EXPECT_EQ(outcome.completions[0].first, 0);
    EXPECT_EQ(outcome.completions[1].first, 0);
}

}  // namespace
