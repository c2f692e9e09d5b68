// Feeds arbitrary payloads through the command handler's own steps: split,
// read the command and its scene list, and choose the reply.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "server/CommandProtocol.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string payload(reinterpret_cast<const char*>(data), size);

    auto records = server::SplitMessage(payload);
    Check(records.size() <= 1);
    std::size_t kept = 0;
    for (const auto& token : records.empty() ? server::Record{} : records[0]) {
        Check(!token.empty());
        kept += token.size();
    }
    Check(kept <= payload.size());

    try {
        server::Command command = server::ParseCommand("zevra_player", payload);
        switch (command.kind) {
            case server::Command::Kind::Probe:
                Check(!records.empty() && records[0][1] == "available");
                break;
            case server::Command::Kind::Replay: {
                Check(!command.id.empty() && command.id == records[0][1]);
                std::string reply = server::ReplayReply(command.id);
                Check(reply.size() > command.id.size());
                if (command.sceneList) (void)command.sceneList->dump();
                break;
            }
            case server::Command::Kind::Ignored:
                break;
        }
    } catch (const nlohmann::json::exception&) {
        // A scene list that is not JSON, or a number JSON cannot hold: the
        // server logs the error and drops that one message.
    } catch (const std::runtime_error&) {
        // A scene list refused for its nesting or its size: logged and dropped
        // the same way.
    }
    return 0;
}
