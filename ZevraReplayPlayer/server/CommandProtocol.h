#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

// The text commands the web app sends: "<tag> available" asks whether the
// plugin is there; "<tag> <replay id> [<scene list JSON>]" asks it to fetch
// and open a replay.
namespace server {

using Record = std::vector<std::string>;

// Splits a payload at spaces into at most one record of tokens. Quotes stay in
// the tokens; a quoted run ends only at the quote that opened it, and inside
// double quotes a backslash keeps the next byte. No empty tokens.
std::vector<Record> SplitMessage(const std::string& payload);

struct Command {
    enum class Kind { Ignored, Probe, Replay };
    Kind kind = Kind::Ignored;
    // Replay: the id exactly as sent (quotes and all).
    std::string id;
    // Replay: the new scene list, when the command carries one.
    std::optional<nlohmann::json> sceneList;
};

// A scene list is an array of scene objects; their values may hold two more
// levels. Anything deeper is refused before a document is built.
constexpr std::size_t kMaxSceneListDepth = 4;
// The parsed scene list may take this many bytes for each byte of its text,
// beyond a floor that every small list fits in. Ordinary scenes take about 9.
constexpr std::size_t kSceneListMemoryPerByte = 12;
constexpr std::size_t kSceneListMemoryFloor = 64 * 1024;

// Reads a payload addressed to recipientTag. A scene list that is not strict
// JSON throws the JSON library's parse_error; one nested deeper than
// kMaxSceneListDepth, or one whose document would take more memory than
// allowed, throws std::runtime_error before the document is built.
Command ParseCommand(const std::string& recipientTag, const std::string& payload);

// The answers sent back to the web app.
inline const char kProbeReply[] = "true";
std::string ReplayReply(const std::string& id);

}  // namespace server
