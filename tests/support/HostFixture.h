#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "standin/PluginLoader.h"
#include "standin/StandinHost.h"

// A fresh stand-in host with its own data folder (holding the files that ship
// beside the plugin), and the ways a test drives it.
class HostDriver : public ::testing::Test {
protected:
    void MakeHost(const std::string& prefix);
    void RemoveHost();

    // Game ticks and drawing passes, on the calling thread.
    void Tick(int count = 1);
    void Draw(int count = 1);
    // Ticks until the predicate holds, at most maxTicks times.
    bool TickUntil(const std::function<bool()>& predicate, int maxTicks = 6000);

    // Runs a console line as the user would, on the game thread.
    void Console(const std::string& line);

    bool Logged(const std::string& line) const;
    std::size_t CountLogged(const std::string& line) const;
    std::size_t LinesStartingWith(const std::string& prefix) const;
    std::size_t CountCommands(const std::string& command) const;

    std::filesystem::path dataDir;
    std::unique_ptr<standin::StandinHost> host;
};

// The plugin library loaded into the host the way the host loads it.
class HostFixture : public HostDriver {
protected:
    void SetUp() override;
    void TearDown() override;

    std::unique_ptr<standin::LoadedPlugin> plugin;
};

// The plugin loaded, its command server listening on 20425.
class ServingHostFixture : public HostFixture {
protected:
    static constexpr const char* kListening = "Local websocket server: Listening on 20425.";
    void SetUp() override;
};

// A test fails for every call the plugin made from a thread the host does
// not allow (HostDriver checks its host when it removes it).
void ExpectNoHostViolations(const standin::StandinHost& host);

// A scratch folder under the system's temporary folder, removed by the caller.
std::filesystem::path MakeScratchFolder(const std::string& prefix);
