#include "CommandProtocol.h"

#include <fmt/format.h>

namespace server {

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
        // Strict: no comments, nothing after the value.
        if (record.size() >= 3)
            command.sceneList = nlohmann::json::parse(record[2], nullptr, true, false);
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
