#pragma once
#include <filesystem>
#include <string>

namespace standin {

struct ReplayFileInfo {
    std::string id;
    int numFrames = 0;  // 0 when the file does not say
};

// Reads the replay's "Id" and "NumFrames" header properties where the file
// has them; otherwise the id is the file name without extension.
ReplayFileInfo ReadReplayFileInfo(const std::filesystem::path& path);

}  // namespace standin
