// The two addresses the link buttons open: the web app and the video channel.
// Console variables, so a user (or a test) can point them elsewhere.
#include "../ZevraReplayPlayer.h"

namespace {

const char kWebAppVariable[] = "zevra_webapp_url";
const char kVideoVariable[] = "zevra_video_url";
const char kVideoDefault[] = "https://www.youtube.com/@zevra";

}  // namespace

void ZevraReplayPlayer::RegisterAddressVariables() {
    console->registerCvar(kWebAppVariable, kWebAppUrlDefault, "Zevra web app address", true, false,
                          0.0f, false, 0.0f, false);
    console->registerCvar(kVideoVariable, kVideoDefault, "Zevra video channel address", true, false,
                          0.0f, false, 0.0f, false);
}

std::string ZevraReplayPlayer::WebAppAddress() {
    CVarWrapper address = console->getCvar(kWebAppVariable);
    return address ? address.getStringValue() : kWebAppUrlDefault;
}

std::string ZevraReplayPlayer::VideoChannelAddress() {
    CVarWrapper address = console->getCvar(kVideoVariable);
    return address ? address.getStringValue() : kVideoDefault;
}
