#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "HostFixture.h"
#include "ZevraReplayPlayer.h"
#include "ZevraReplayPlayerTestAccess.h"
#include "standin/StandinHost.h"

// The plugin object built in this process (not through the library), loaded
// into a fresh stand-in host as the host would: console and game, then onLoad.
class PluginObjectFixture : public HostDriver {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes a replay file and opens it in the replay viewer at the next tick.
    std::filesystem::path OpenReplay(const std::string& id, int numFrames = 10000);

    using Access = ZevraReplayPlayerTestAccess;
    std::shared_ptr<ZevraReplayPlayer> plugin;
};
