#include "HostFixture.h"

#include <atomic>
#include <chrono>

std::filesystem::path MakeScratchFolder(const std::string& prefix) {
    // Two quick calls can read the same clock stamp, so a process-wide atomic counter is appended
    // as well, giving for example "zevra-test-<stamp>-0" and then "zevra-test-<stamp>-1".
    static std::atomic<int> counter{0};
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    auto path = std::filesystem::temp_directory_path() /
                (prefix + "-" + std::to_string(stamp) + "-" + std::to_string(counter++));
    // This overload throws on failure, so a folder that cannot be made stops the test at once.
    std::filesystem::create_directories(path);
    return path;
}

void HostDriver::MakeHost(const std::string& prefix) {
    dataDir = MakeScratchFolder(prefix);
    // The files that ship beside the plugin.
    std::filesystem::create_directories(dataDir / "ballchasing");
    // copy_file throws if the source is missing or the target already exists; the target cannot
    // exist yet because the folder was just created.
    std::filesystem::copy_file(
        std::filesystem::path(ZEVRA_SOURCE_DIR) / "data" / "progress_bar.png",
        dataDir / "ballchasing" / "progress_bar.png");
    host = std::make_unique<standin::StandinHost>(standin::StandinHost::Options{dataDir, false});
}

void ExpectNoHostViolations(const standin::StandinHost& host) {
    for (const std::string& violation : host.Violations()) {
        ADD_FAILURE() << "[host] " << violation;
    }
}

void HostDriver::RemoveHost() {
    // Violations are kept by the host, so they must be read before host.reset() destroys it.
    if (host) ExpectNoHostViolations(*host);
    host.reset();
    std::error_code ec;
    // The error_code overload keeps a failed delete from throwing during teardown; the folder is
    // then simply left behind.
    std::filesystem::remove_all(dataDir, ec);
}

void HostFixture::SetUp() {
    MakeHost("zevra-test");
    std::string error;
    // On failure Load returns null and fills error, which the assertion prints.
    plugin = standin::LoadedPlugin::Load(*host, ZEVRA_PLUGIN_PATH, &error);
    ASSERT_TRUE(plugin) << error;
}

void HostFixture::TearDown() {
    // The plugin is released before the host it was loaded into is removed.
    plugin.reset();
    RemoveHost();
}

void HostDriver::Tick(int count) {
    for (int i = 0; i < count; ++i) host->TickGame();
}

void HostDriver::Draw(int count) {
    for (int i = 0; i < count; ++i) host->DrawFrame();
}

// The predicate is checked before each tick and once more after the last one, so maxTicks 0 checks
// it once without ticking, and maxTicks 3 allows at most three ticks and four checks.
bool HostDriver::TickUntil(const std::function<bool()>& predicate, int maxTicks) {
    for (int i = 0; i < maxTicks; ++i) {
        if (predicate()) return true;
        host->TickGame();
    }
    return predicate();
}

void HostDriver::Console(const std::string& line) {
    // The scope marks the calling thread as the game thread, so the command runs under the same
    // thread rules a typed line would.
    standin::StandinHost::GameThreadScope onGameThread;
    host->ExecuteCommand(line);
}

bool HostDriver::Logged(const std::string& line) const { return CountLogged(line) > 0; }

std::size_t HostDriver::CountLogged(const std::string& line) const {
    auto lines = host->LogLines();
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

void ServingHostFixture::SetUp() {
    HostFixture::SetUp();
    // If the plugin failed to load, the wait for its listening line could only time out, so it is
    // skipped.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(host->WaitFor([&] { return Logged(kListening); }));
}

// rfind with position 0 matches only at the start, which makes this a starts-with test.
std::size_t HostDriver::LinesStartingWith(const std::string& prefix) const {
    auto lines = host->LogLines();
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(),
                      [&](const std::string& line) { return line.rfind(prefix, 0) == 0; }));
}

std::size_t HostDriver::CountCommands(const std::string& command) const {
    auto commands = host->PluginCommands();
    return static_cast<std::size_t>(std::count(commands.begin(), commands.end(), command));
}
