#include "CommandProtocol.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

namespace server {
namespace {

// The deepest nesting of arrays and objects in a JSON text, brackets inside
// strings aside: exact for valid JSON, and cheap, so it runs before anything
// is built. Stops counting past the limit.
std::size_t NestingDepth(const std::string& text) {
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
            if (deepest > kMaxSceneListDepth) break;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

// Builds the document and keeps count of the memory it takes, as the JSON
// library lays it out with a 64-bit standard library, allocator overhead
// included: an array element 32 bytes (the array may have grown to twice its
// size), an object member 96 (its tree node holds key and value), and an
// allocation of its own for each array, object and string value, and for the
// characters of a long string. The build stops as soon as the count passes
// the budget, and what was built is dropped.
class SceneListBuilder : public nlohmann::json::json_sax_t {
public:
    SceneListBuilder(nlohmann::json& result, std::size_t budget) : dom(result), budget(budget) {}

    bool null() override { return Value(0) && dom.null(); }
    bool boolean(bool value) override { return Value(0) && dom.boolean(value); }
    bool number_integer(number_integer_t value) override {
        return Value(0) && dom.number_integer(value);
    }
    bool number_unsigned(number_unsigned_t value) override {
        return Value(0) && dom.number_unsigned(value);
    }
    bool number_float(number_float_t value, const string_t& text) override {
        return Value(0) && dom.number_float(value, text);
    }
    bool string(string_t& text) override {
        return Value(48 + LongTextCost(text)) && dom.string(text);
    }
    bool binary(binary_t& value) override { return Value(0) && dom.binary(value); }
    bool start_object(std::size_t size) override {
        return Open(false, 64) && dom.start_object(size);
    }
    bool key(string_t& text) override { return Add(96 + LongTextCost(text)) && dom.key(text); }
    bool end_object() override { return Close() && dom.end_object(); }
    bool start_array(std::size_t size) override { return Open(true, 32) && dom.start_array(size); }
    bool end_array() override { return Close() && dom.end_array(); }
    // Throws the JSON library's own error, as its own type: the interface
    // hands it over as the common base.
    bool parse_error(std::size_t position, const std::string& token,
                     const nlohmann::detail::exception& error) override {
        if (auto* parse = dynamic_cast<const nlohmann::json::parse_error*>(&error))
            return dom.parse_error(position, token, *parse);
        if (auto* range = dynamic_cast<const nlohmann::json::out_of_range*>(&error))
            return dom.parse_error(position, token, *range);
        return dom.parse_error(position, token, error);
    }

    bool tooLarge = false;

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
        // The nesting was checked before; this only keeps the count in bounds.
        if (depth == kMaxSceneListDepth || !Value(bytes)) return false;
        inArray[depth++] = array;
        return true;
    }
    bool Close() {
        --depth;
        return true;
    }

    nlohmann::detail::json_sax_dom_parser<nlohmann::json> dom;
    std::size_t budget;
    std::size_t cost = 0;
    std::size_t depth = 0;
    bool inArray[kMaxSceneListDepth] = {};
};

nlohmann::json ParseSceneList(const std::string& text) {
    if (NestingDepth(text) > kMaxSceneListDepth) {
        throw std::runtime_error(
            fmt::format("Refused a scene list nested deeper than {} levels", kMaxSceneListDepth));
    }
    nlohmann::json result;
    SceneListBuilder builder(result, kSceneListMemoryPerByte * text.size() + kSceneListMemoryFloor);
    // Strict: no comments, nothing after the value.
    const bool built = nlohmann::json::sax_parse(text, &builder,
                                                 nlohmann::json::input_format_t::json, true, false);
    if (!built && !builder.tooLarge) {
        throw std::runtime_error(
            fmt::format("Refused a scene list nested deeper than {} levels", kMaxSceneListDepth));
    }
    if (builder.tooLarge) {
        throw std::runtime_error(fmt::format(
            "Refused a scene list that would take more than {} times its size in memory",
            kSceneListMemoryPerByte));
    }
    return result;
}

}  // namespace

std::vector<Record> SplitMessage(const std::string& payload) {
    // Only unquoted spaces are left out, and they end a token: each token is
    // one run of the payload, copied once at its exact size.
    Record tokens;
    std::size_t start = 0;
    bool inToken = false;
    char openQuote = 0;  // the quote that opened the current quoted run
    bool keepNext = false;
    for (std::size_t at = 0; at < payload.size(); ++at) {
        const char byte = payload[at];
        if (openQuote != 0) {
            if (keepNext) {
                keepNext = false;
            } else if (openQuote == '"' && byte == '\\') {
                keepNext = true;
            } else if (byte == openQuote) {
                openQuote = 0;
            }
            continue;
        }
        if (byte == ' ') {
            if (inToken) tokens.push_back(payload.substr(start, at - start));
            inToken = false;
            continue;
        }
        if (!inToken) {
            start = at;
            inToken = true;
        }
        if (byte == '"' || byte == '\'') openQuote = byte;
    }
    if (inToken) tokens.push_back(payload.substr(start));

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
