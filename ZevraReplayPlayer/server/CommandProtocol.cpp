#include "CommandProtocol.h"

#include <fmt/format.h>

#include <stdexcept>

namespace server {
namespace {

// Reads a JSON text without building it and stops at the first container that
// opens deeper than allowed, or once the document it describes would take
// more memory than allowed (or at a syntax error, which the parse proper then
// reports). The memory is what the JSON library takes for the document with
// a 64-bit standard library, allocator overhead included: an array element
// 32 bytes (the array may have grown to twice its size), an object member 96
// (its tree node holds key and value), and an allocation of its own for each
// array, object and string value, and for the characters of a long string.
class SceneListCheck : public nlohmann::json::json_sax_t {
public:
    explicit SceneListCheck(std::size_t budget) : budget(budget) {}

    bool null() override { return Value(0); }
    bool boolean(bool) override { return Value(0); }
    bool number_integer(number_integer_t) override { return Value(0); }
    bool number_unsigned(number_unsigned_t) override { return Value(0); }
    bool number_float(number_float_t, const string_t&) override { return Value(0); }
    bool string(string_t& text) override { return Value(48 + LongTextCost(text)); }
    bool binary(binary_t&) override { return Value(0); }
    bool start_object(std::size_t) override { return Open(false, 64); }
    bool key(string_t& text) override { return Add(96 + LongTextCost(text)); }
    bool end_object() override { return Close(); }
    bool start_array(std::size_t) override { return Open(true, 32); }
    bool end_array() override { return Close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

    bool tooDeep = false;
    bool tooLarge = false;
    std::size_t cost = 0;

private:
    // Up to 15 characters live inside the string object.
    static std::size_t LongTextCost(const string_t& text) {
        return text.size() > 15 ? (text.size() + 1 + 16 + 15) / 16 * 16 : 0;
    }
    bool Add(std::size_t bytes) {
        cost += bytes;
        if (cost > budget) tooLarge = true;
        return !tooLarge;
    }
    // A value in an object lives in the member's node, counted with its key.
    bool Value(std::size_t bytes) {
        return Add((depth > 0 && inArray[depth - 1] ? 32 : 0) + bytes);
    }
    bool Open(bool array, std::size_t bytes) {
        if (depth == kMaxSceneListDepth) {
            tooDeep = true;
            return false;
        }
        if (!Value(bytes)) return false;
        inArray[depth++] = array;
        return true;
    }
    bool Close() {
        --depth;
        return true;
    }
    std::size_t budget;
    std::size_t depth = 0;
    bool inArray[kMaxSceneListDepth] = {};
};

nlohmann::json ParseSceneList(const std::string& text) {
    SceneListCheck check(kSceneListMemoryPerByte * text.size() + kSceneListMemoryFloor);
    nlohmann::json::sax_parse(text, &check, nlohmann::json::input_format_t::json, true, false);
    if (check.tooDeep) {
        throw std::runtime_error(
            fmt::format("Refused a scene list nested deeper than {} levels", kMaxSceneListDepth));
    }
    if (check.tooLarge) {
        throw std::runtime_error(fmt::format(
            "Refused a scene list that would take more than {} times its size in memory",
            kSceneListMemoryPerByte));
    }
    // Strict: no comments, nothing after the value.
    return nlohmann::json::parse(text, nullptr, true, false);
}

}  // namespace

std::vector<Record> SplitMessage(std::string payload) {
    Record tokens;
    std::string token;
    char openQuote = 0;  // the quote that opened the current quoted run
    bool keepNext = false;
    for (char byte : payload) {
        if (openQuote != 0) {
            token += byte;
            if (keepNext) {
                keepNext = false;
            } else if (openQuote == '"' && byte == '\\') {
                keepNext = true;
            } else if (byte == openQuote) {
                openQuote = 0;
            }
            continue;
        }
        if (byte == '"' || byte == '\'') {
            openQuote = byte;
            token += byte;
        } else if (byte != ' ') {
            token += byte;
        } else if (!token.empty()) {
            tokens.push_back(std::move(token));
            token.clear();
        }
    }
    if (!token.empty()) tokens.push_back(std::move(token));

    std::vector<Record> records;
    if (!tokens.empty()) records.push_back(std::move(tokens));
    return records;
}

Command ParseCommand(const std::string& recipientTag, const std::string& payload) {
    Command command;
    for (Record& record : SplitMessage(payload)) {
        if (record.size() < 2 || record[0] != recipientTag) continue;
        if (record[1] == "available") {
            command.kind = Command::Kind::Probe;
            return command;
        }
        if (record.size() >= 3) command.sceneList = ParseSceneList(record[2]);
        command.kind = Command::Kind::Replay;
        command.id = std::move(record[1]);
        return command;
    }
    return command;
}

std::string ReplayReply(const std::string& id) {
    return fmt::format("Attempting to download and open the replay with id {}", id);
}

}  // namespace server
