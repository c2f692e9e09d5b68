#pragma once
#include <mutex>
#include <string>

// The settings the command server thread works with. The host lets console
// variables be read only on the game thread and in the drawing pass, so the
// server thread reads copies that the game thread keeps current.
inline constexpr char kWebAppUrlDefault[] = "https://zevra.gg";
inline constexpr char kDownloadUrlDefault[] = "https://ballchasing.com";

struct ServerSettings {
    std::string webAppUrl = kWebAppUrlDefault;      // zevra_webapp_url
    std::string allowedOrigins;                     // zevra_allowed_origins
    std::string downloadUrl = kDownloadUrlDefault;  // zevra_download_url
};

// One copy of the settings, written on the game thread and read on the
// server thread.
class ServerSettingsCopy {
public:
    ServerSettings Get() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return settings_;
    }
    void Set(ServerSettings settings) {
        std::lock_guard<std::mutex> lock(mutex_);
        settings_ = std::move(settings);
    }

private:
    mutable std::mutex mutex_;
    ServerSettings settings_;
};
