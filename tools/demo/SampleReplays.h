#pragma once
#include <filesystem>
#include <string>
#include <vector>

// The few sample replays the demo serves, with the scenes the web app would
// send for each.
struct SampleScene {
    int frame;
    std::string player;
    std::string time;
    std::string name;
};

struct SampleReplay {
    std::string id;
    int numFrames;
    std::vector<SampleScene> scenes;
};

const std::vector<SampleReplay>& SampleReplays();

// Writes each sample as FOLDER/<id>.replay (about `bytes` long).
void WriteSampleReplays(const std::filesystem::path& folder, std::size_t bytes);

// The web app's replay command for a sample: tag, id, scene list as JSON.
std::string ReplayCommand(const SampleReplay& replay);
