/*
 * Reads the three console variables, falling back to their defaults, and publishes them with one
 * Set, so a reader on the server thread gets a complete set of values.
 */
#include "ServerSettings.h"

#include "../ZevraReplayPlayer.h"

void ZevraReplayPlayer::RefreshServerSettings() {
    // A variable that is missing gives its default.
    auto read = [this](const char* name, const char* fallback) {
        CVarWrapper variable = console->getCvar(name);
        return variable ? variable.getStringValue() : std::string(fallback);
    };
    ServerSettings settings;
    settings.webAppUrl = read("zevra_webapp_url", kWebAppUrlDefault);
    settings.allowedOrigins = read("zevra_allowed_origins", "");
    settings.downloadUrl = read("zevra_download_url", kDownloadUrlDefault);
    serverSettings.Set(std::move(settings));
}
