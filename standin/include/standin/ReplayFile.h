#pragma once
#include <cstddef>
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

// Writes a small replay file whose header carries the id and the frame count,
// padded with filler bytes to the given size.
void WriteReplayFile(const std::filesystem::path& path, const std::string& id, int numFrames,
                     std::size_t totalBytes = 0);

}  // namespace standin
