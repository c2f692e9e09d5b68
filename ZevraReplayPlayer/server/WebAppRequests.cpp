#include "../Log.h"
#include "../ZevraReplayPlayer.h"

void ZevraReplayPlayer::SendToWebApp(const std::string& text) {
    Log("Local websocket server: No web app connected; \"{}\" not sent", text);
}
