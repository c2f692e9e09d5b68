#pragma once
#include <cstddef>
#include <optional>
#include <string>

// Replay ids come from the web app and become file names in the replay cache,
// on Windows and on Linux alike. Real ids are ASCII letters, digits and
// dashes; anything that could not name the same single plain file on both
// systems is refused.
namespace replayid {

// Longest id accepted, in bytes. The cache file adds ".replay" and the file a
// transfer writes first adds at most kLongestPartSuffix more: both stay far
// below the 255 a file name may have, and with a usual data folder the whole
// path stays below Windows' classic 260 characters.
inline constexpr std::size_t kMaxLength = 128;
inline constexpr std::size_t kLongestPartSuffix = 43;  // ".replay.<19 digits>-<10 digits>.part"

// Removes leading and trailing white space (space, tab, line feed, vertical
// tab, form feed, carriage return).
std::string Trim(std::string id);

// Why a trimmed id cannot be used, or nothing when it can.
std::optional<std::string> Problem(const std::string& id);

// The id as it can go on one log line between double quotes: control bytes,
// DEL, bytes above ASCII, the quote and the backslash written as \xNN.
std::string Escaped(const std::string& id);

}  // namespace replayid
