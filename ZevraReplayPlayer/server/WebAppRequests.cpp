#include "../Log.h"
#include "../ZevraReplayPlayer.h"

void ZevraReplayPlayer::SendToWebApp(const std::string& text) {
    // No web app yet, or it has gone: one line, and the command ends here.
    websocketpp::lib::error_code ec;
    wsServer.endpoint.send(LastConnection(), text, websocketpp::frame::opcode::text, ec);
    if (ec)
        Log("Local websocket server: Could not send \"{}\" to the web app: {}", text, ec.message());
}
