#include "../Log.h"
#include "../ZevraReplayPlayer.h"
#include "CommandProtocol.h"
#include "MemoryRelease.h"
#include "OriginPolicy.h"

namespace {

const char kAllowedOriginsVariable[] = "zevra_allowed_origins";

}  // namespace

void ZevraReplayPlayer::InitWsServer() {
    Log("Local websocket server: Startin server thread");
    wsServer.SetOriginFilter([this](const std::string& origin) { return IsAllowedOrigin(origin); });
    wsServer.StartThread(wsPort);
    wsServer.AddMessageHandler(
        "UniqueKeyDoesntMatter",
        [this](WsEndpoint& endpoint, ConnectionHandle sender, WsMessage message) {
            OnWebSocketMessage(endpoint, sender, message);
        });
}

void ZevraReplayPlayer::RegisterServerVariables() {
    console->registerCvar(
        kAllowedOriginsVariable, "",
        "further web pages allowed to control the player (comma-separated origins)", true, false,
        0.0f, false, 0.0f, false);
}

bool ZevraReplayPlayer::IsAllowedOrigin(const std::string& origin) {
    // On the server thread: the copies the game thread keeps (their defaults
    // until the variables exist).
    ServerSettings settings = serverSettings.Get();
    return server::OriginAllowed(origin, settings.webAppUrl, settings.allowedOrigins);
}

void ZevraReplayPlayer::OnWebSocketMessage(WsEndpoint& endpoint, ConnectionHandle sender,
                                           WsMessage message) {
    {
        // Every message moves "next" and "previous" to its sender, even one
        // that is ignored.
        std::lock_guard<std::mutex> lock(lastConnectionMutex);
        lastConnection = sender;
    }
    if (!message) return;
    if (std::optional<std::string> reply = HandleCommand(message->get_payload())) {
        endpoint.send(sender, *reply, websocketpp::frame::opcode::text);
    }
}

std::optional<std::string> ZevraReplayPlayer::HandleCommand(const std::string& payload) {
    server::Command command = server::ParseCommand(recipientTag, payload);
    switch (command.kind) {
        case server::Command::Kind::Probe:
            return std::string(server::kProbeReply);
        case server::Command::Kind::Replay: {
            // A refused id leaves no trace: no reply, and the scene list and
            // the mark stay as they were.
            if (!UsableReplayId(command.id)) break;
            if (command.sceneList) {
                ReplaceSceneList(std::move(*command.sceneList));
                // The list replaced may have been a large one.
                server::GiveBackMemory();
            }
            // Marked before the replay is handed over: a cached replay can
            // open on the game thread before this thread is back here. A
            // command that fails leaves the mark as it was.
            const bool wasRequested = MarkReplayRequested();
            try {
                DownloadAndPlayReplay(command.id, "");
            } catch (...) {
                MarkReplayRequested(wasRequested);
                throw;
            }
            return server::ReplayReply(command.id);
        }
        case server::Command::Kind::Ignored:
            break;
    }
    return std::nullopt;
}

ConnectionHandle ZevraReplayPlayer::LastConnection() {
    std::lock_guard<std::mutex> lock(lastConnectionMutex);
    return lastConnection;
}
