#include "CommandProtocol.h"

#include <fmt/format.h>

#include <stdexcept>

namespace server {
namespace {

// Reads a JSON text without building it and stops at the first container that
// opens deeper than allowed (or at a syntax error, which the parse proper then
// reports).
class DepthCheck : public nlohmann::json::json_sax_t {
public:
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return Open(); }
    bool key(string_t&) override { return true; }
    bool end_object() override { return Close(); }
    bool start_array(std::size_t) override { return Open(); }
    bool end_array() override { return Close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

    bool tooDeep = false;

private:
    bool Open() {
        if (++depth > kMaxSceneListDepth) tooDeep = true;
        return !tooDeep;
    }
    bool Close() {
        --depth;
        return true;
    }
    std::size_t depth = 0;
};

nlohmann::json ParseSceneList(const std::string& text) {
    DepthCheck check;
    nlohmann::json::sax_parse(text, &check, nlohmann::json::input_format_t::json, true, false);
    if (check.tooDeep) {
        throw std::runtime_error(
            fmt::format("Refused a scene list nested deeper than {} levels", kMaxSceneListDepth));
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
