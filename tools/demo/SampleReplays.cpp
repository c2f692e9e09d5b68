/*
 * Keeps the demo's fixed sample replays in one function-local static list, built on the first
 * call, and derives from it both the replay files on disk and the command text the web app would
 * send for each.
 */
#include "SampleReplays.h"

#include <nlohmann/json.hpp>

#include "standin/ReplayFile.h"

const std::vector<SampleReplay>& SampleReplays() {
    static const std::vector<SampleReplay> samples = {
        {"sample-1",
         3000,
         {{300, "Zen", "0:10", "Zen's flip reset"},
          {600, "Vatira", "0:20", "100% save"},
          {900, "M0nkey M00n", "0:30", "Double tap off the backboard"}}},
        {"sample-2",
         3000,
         {{450, "Seikoo", "0:15", "Ceiling shot"}, {750, "Rise.", "0:25", "Demo on the keeper"}}},
        {"sample-3", 3000, {{600, "Atow.", "0:20", "Musty flick"}}},
    };
    return samples;
}

void WriteSampleReplays(const std::filesystem::path& folder, std::size_t bytes) {
    std::filesystem::create_directories(folder);
    for (const SampleReplay& replay : SampleReplays()) {
        // Each file name is the replay's id plus .replay, the same id that ReplayCommand sends.
        standin::WriteReplayFile(folder / (replay.id + ".replay"), replay.id, replay.numFrames,
                                 bytes);
    }
}

std::string ReplayCommand(const SampleReplay& replay) {
    // nlohmann::json keeps object keys sorted by default, so each scene prints as frame, name,
    // player, time, whatever order they are listed in here.
    nlohmann::json scenes = nlohmann::json::array();
    for (const SampleScene& scene : replay.scenes) {
        scenes.push_back({{"frame", scene.frame},
                          {"player", scene.player},
                          {"time", scene.time},
                          {"name", scene.name}});
    }
    // dump() puts no space outside string values: the list stays one token.
    return "zevra_player " + replay.id + " " + scenes.dump();
}
