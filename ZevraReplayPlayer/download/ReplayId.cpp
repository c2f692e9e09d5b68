#include "ReplayId.h"

#include <fmt/format.h>

namespace replayid {
namespace {

bool IsCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Windows opens a device, not a file, for these names whatever follows the
// first dot. The digit forms run 0 to 9 (the 0 forms are reserved on newer
// systems); CONIN$ and CONOUT$ name the console.
bool IsDeviceName(std::string stem) {
    // "NUL .replay" is the device too: spaces before the dot do not count.
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    for (char& c : stem) c = Upper(c);
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || stem == "CONIN$" ||
        stem == "CONOUT$") {
        return true;
    }
    return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
           stem[3] >= '0' && stem[3] <= '9';
}

}  // namespace

std::string Trim(std::string id) {
    std::size_t begin = 0;
    while (begin < id.size() && IsCSpace(id[begin])) ++begin;
    std::size_t end = id.size();
    while (end > begin && IsCSpace(id[end - 1])) --end;
    return id.substr(begin, end - begin);
}

std::optional<std::string> Problem(const std::string& id) {
    if (id.empty()) return "it is empty";
    if (id.size() > kMaxLength) {
        return fmt::format("it is longer than {} bytes ({})", kMaxLength, id.size());
    }
    for (unsigned char c : id) {
        if (c < 0x20 || c == 0x7F) return std::string("it holds a control character");
        if (c >= 0x80) return std::string("it holds a character outside ASCII");
    }
    if (id.find_first_of("<>:\"/\\|?*") != std::string::npos) {
        return std::string("it holds a character that file names cannot have");
    }
    if (id.find_first_not_of('.') == std::string::npos) return std::string("it is only dots");
    if (id.back() == '.' || id.back() == ' ') {
        return std::string("it ends in a dot or a space");
    }
    if (IsDeviceName(id.substr(0, id.find('.')))) return std::string("it names a device");
    return std::nullopt;
}

std::string Escaped(const std::string& id) {
    std::string out;
    for (unsigned char c : id) {
        if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') {
            out += fmt::format("\\x{:02X}", c);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace replayid
