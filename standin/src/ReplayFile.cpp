#include "standin/ReplayFile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

namespace standin {
namespace {

// Replay headers are a list of properties, each a length-prefixed name, a
// length-prefixed type name, an 8-byte value size and the value. Strings are
// an int32 length counting the NUL, then the bytes and the NUL.
std::vector<char> LengthPrefixed(const std::string& text) {
    const auto length = static_cast<std::uint32_t>(text.size() + 1);
    std::vector<char> bytes;
    bytes.reserve(4 + text.size() + 1);
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>(length >> shift));
    for (char c : text) bytes.push_back(c);
    bytes.push_back('\0');
    return bytes;
}

void Append(std::vector<char>& out, const std::vector<char>& bytes) {
    for (char c : bytes) out.push_back(c);
}

// Position just after "<name><type><size>" in the header, if present.
std::optional<std::size_t> FindPropertyValue(const std::vector<char>& data, const std::string& name,
                                             const std::string& type) {
    std::vector<char> pattern = LengthPrefixed(name);
    Append(pattern, LengthPrefixed(type));
    auto it = std::search(data.begin(), data.end(), pattern.begin(), pattern.end());
    if (it == data.end()) return std::nullopt;
    std::size_t at = static_cast<std::size_t>(it - data.begin()) + pattern.size() + 8;
    if (at > data.size()) return std::nullopt;
    return at;
}

std::optional<std::int32_t> ReadInt32(const std::vector<char>& data, std::size_t at) {
    if (at + 4 > data.size()) return std::nullopt;
    std::int32_t value;
    std::memcpy(&value, data.data() + at, 4);
    return value;
}

void AppendProperty(std::vector<char>& out, const std::string& name, const std::string& type,
                    const std::vector<char>& value) {
    Append(out, LengthPrefixed(name));
    Append(out, LengthPrefixed(type));
    const std::uint64_t size = value.size();
    for (int shift = 0; shift < 64; shift += 8) out.push_back(static_cast<char>(size >> shift));
    Append(out, value);
}

}  // namespace

void WriteReplayFile(const std::filesystem::path& path, const std::string& id, int numFrames,
                     std::size_t totalBytes) {
    std::vector<char> data = LengthPrefixed("TAGame.Replay_Soccar_TA");
    std::vector<char> frames;
    const auto frameCount = static_cast<std::uint32_t>(numFrames);
    for (int shift = 0; shift < 32; shift += 8)
        frames.push_back(static_cast<char>(frameCount >> shift));
    AppendProperty(data, "Id", "StrProperty", LengthPrefixed(id));
    AppendProperty(data, "NumFrames", "IntProperty", frames);
    Append(data, LengthPrefixed("None"));
    if (data.size() < totalBytes) data.resize(totalBytes, '\x5a');
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(data.data(), static_cast<std::streamsize>(data.size()));
}

ReplayFileInfo ReadReplayFileInfo(const std::filesystem::path& path) {
    ReplayFileInfo info;
    info.id = path.stem().string();

    std::ifstream file(path, std::ios::binary);
    std::vector<char> header(64 * 1024);
    file.read(header.data(), static_cast<std::streamsize>(header.size()));
    header.resize(static_cast<std::size_t>(file.gcount()));

    if (auto at = FindPropertyValue(header, "NumFrames", "IntProperty")) {
        if (auto frames = ReadInt32(header, *at); frames && *frames > 0) info.numFrames = *frames;
    }
    if (auto at = FindPropertyValue(header, "Id", "StrProperty")) {
        auto length = ReadInt32(header, *at);
        if (length && *length > 1 && *at + 4 + static_cast<std::size_t>(*length) <= header.size()) {
            info.id.assign(header.data() + *at + 4, static_cast<std::size_t>(*length - 1));
        }
    }
    return info;
}

}  // namespace standin
