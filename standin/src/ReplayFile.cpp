#include "ReplayFile.h"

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
    std::int32_t length = static_cast<std::int32_t>(text.size() + 1);
    std::vector<char> bytes(4 + text.size() + 1, '\0');
    std::memcpy(bytes.data(), &length, 4);
    std::copy(text.begin(), text.end(), bytes.begin() + 4);
    return bytes;
}

// Position just after "<name><type><size>" in the header, if present.
std::optional<std::size_t> FindPropertyValue(const std::vector<char>& data, const std::string& name,
                                             const std::string& type) {
    std::vector<char> pattern = LengthPrefixed(name);
    std::vector<char> typeBytes = LengthPrefixed(type);
    pattern.insert(pattern.end(), typeBytes.begin(), typeBytes.end());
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

}  // namespace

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
