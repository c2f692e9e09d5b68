// Replay download and cache: a replay id from the web app becomes a replay
// open in the replay viewer, downloaded into the cache folder when needed.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "Log.h"
#include "ZevraReplayPlayer.h"
#include "download/FocusGameWindow.h"
#include "download/ReplayId.h"
#include "download/ReplayUrl.h"
#include "host/HttpWrapper.h"

namespace fs = std::filesystem;

namespace {

const char kReplayExtension[] = ".replay";
const char kPartExtension[] = ".part";

static_assert(replayid::kMaxLength + replayid::kLongestPartSuffix <= 255,
              "a transfer's file name must fit for every accepted id");

// A name no other download picks, in this process or another:
// "<id>.replay.<stamp>-<counter>.part".
fs::path PartFilePath(const fs::path& replayFile) {
    static std::atomic<std::uint32_t> counter{0};
    std::int64_t stamp = std::chrono::system_clock::now().time_since_epoch().count();
    fs::path part = replayFile;
    part += fmt::format(".{}-{}{}", stamp < 0 ? 0 : stamp, counter.fetch_add(1), kPartExtension);
    return part;
}

bool AllDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// True for the names PartFilePath makes, and only for those.
bool IsPartFileName(const std::string& name) {
    const std::string partExtension = kPartExtension;
    if (name.size() <= partExtension.size() ||
        name.compare(name.size() - partExtension.size(), partExtension.size(), partExtension) !=
            0) {
        return false;
    }
    const std::string stem = name.substr(0, name.size() - partExtension.size());
    const std::string marker = std::string(kReplayExtension) + ".";
    const std::size_t at = stem.rfind(marker);
    if (at == std::string::npos) return false;
    const std::string unique = stem.substr(at + marker.size());
    const std::size_t dash = unique.find('-');
    if (dash == std::string::npos || !AllDigits(unique.substr(0, dash)) ||
        !AllDigits(unique.substr(dash + 1))) {
        return false;
    }
    return !replayid::Problem(stem.substr(0, at));
}

// Removes a transfer's file; a file that is not there is not an error.
void DiscardPart(const fs::path& part) {
    try {
        fs::remove(part);
    } catch (const fs::filesystem_error& e) {
        Log("Error while deleting bad file: {}", e.what());
    }
}

// Size of a transfer's file; a file the host never made is empty.
std::uintmax_t PartSize(const fs::path& part) {
    std::error_code error;
    std::uintmax_t size = fs::file_size(part, error);
    if (error == std::errc::no_such_file_or_directory) return 0;
    if (error) throw fs::filesystem_error("file_size", part, error);
    return size;
}

GameWrapper::Task OpenReplayTask(std::weak_ptr<ZevraReplayPlayer> weak, std::wstring path) {
    return [weak = std::move(weak), path = std::move(path)](GameWrapper*) {
        if (auto plugin = weak.lock()) plugin->game->PlayReplay(path);
    };
}

// The end of a transfer, on the host's HTTP thread. Only a whole body takes
// the cached name: not an empty one, and not one whose size differs from the
// total the host reported. The file work is done even when the plugin is
// gone; the plugin itself only while it lives. Never throws: nothing on this
// thread would catch it.
void FinishDownload(const std::weak_ptr<ZevraReplayPlayer>& weak, int code, double announced,
                    const fs::path& part, const fs::path& replayFile) noexcept {
    try {
        auto plugin = weak.lock();
        if (plugin) plugin->game->UnregisterDrawables();
        if (code != 200) {
            DiscardPart(part);
            Log("Error: response code not 200: (was {})", code);
            return;
        }
        std::uintmax_t size = 0;
        try {
            size = PartSize(part);
        } catch (const fs::filesystem_error& e) {
            Log("Error while reading the downloaded replay: {}", e.what());
            DiscardPart(part);
            return;
        }
        if (size == 0) {
            DiscardPart(part);
            Log("Error: the downloaded replay is empty");
            return;
        }
        if (announced > 0 && static_cast<double>(size) != announced) {
            DiscardPart(part);
            Log("Error: the downloaded replay has {} bytes, but {} were announced", size,
                static_cast<std::uintmax_t>(announced));
            return;
        }
        try {
            fs::rename(part, replayFile);
        } catch (const fs::filesystem_error& e) {
            Log("Error while moving the downloaded replay into place: {}", e.what());
            DiscardPart(part);
            return;
        }
        if (plugin) plugin->game->Execute(OpenReplayTask(weak, replayFile.wstring()));
    } catch (const std::exception& e) {
        Log("Error while finishing the download: {}", e.what());
    } catch (...) {
        Log("Error while finishing the download");
    }
}

}  // namespace

std::optional<std::string> ZevraReplayPlayer::UsableReplayId(const std::string& id) {
    std::string trimmed = replayid::Trim(id);
    if (std::optional<std::string> problem = replayid::Problem(trimmed)) {
        Log("Refusing replay id \"{}\": {}", replayid::Escaped(trimmed), *problem);
        return std::nullopt;
    }
    return trimmed;
}

void ZevraReplayPlayer::RemoveLeftoverTransfers() {
    // Files of transfers that a crash or an unload cut short. Nothing else in
    // the folder is touched, and nothing here may stop the load.
    std::error_code error;
    const fs::path cacheFolder = game->GetDataFolder() / "ballchasing" / "dl";
    fs::directory_iterator it(cacheFolder, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        const fs::path& path = it->path();
        std::error_code typeError;
        if (!IsPartFileName(path.filename().string()) || !it->is_regular_file(typeError)) continue;
        try {
            fs::remove(path);
        } catch (const fs::filesystem_error& e) {
            Log("Error while deleting an unfinished download: {}", e.what());
        }
    }
}

void ZevraReplayPlayer::DownloadAndPlayReplay(std::string rawId, std::string token) {
    std::optional<std::string> usable = UsableReplayId(rawId);
    if (!usable) return;
    const std::string& id = *usable;

    FocusGameWindow();

    const fs::path cacheFolder = game->GetDataFolder() / "ballchasing" / "dl";
    const fs::path replayFile = cacheFolder / (id + kReplayExtension);
    if (fs::exists(replayFile) && fs::file_size(replayFile) > 0) {
        Log("Replay for this id already downloaded. Using cached file");
        game->Execute(OpenReplayTask(self, replayFile.wstring()));
        return;
    }

    Log("Attempting to download the replay with id {}", id);
    // The server thread's copy of zevra_download_url.
    std::string base = serverSettings.Get().downloadUrl;

    std::weak_ptr<ZevraReplayPlayer> weak = self;
    // The body's total size as the host last reported it (0: not known).
    auto announced = std::make_shared<std::atomic<double>>(0.0);
    CurlRequest request;
    request.url = ReplayDownloadUrl(base, id, token);
    request.verb = "POST";
    request.progress_function = [weak, announced](double total, double done, double, double) {
        if (total > 0) announced->store(total);
        if (auto plugin = weak.lock()) plugin->UpdateDownloadProgress(total, done);
    };

    downloadProgress.store(0.0f, std::memory_order_relaxed);
    game->RegisterDrawable([weak](CanvasWrapper canvas) {
        if (auto plugin = weak.lock()) plugin->DrawProgressOverlay(canvas);
    });

    fs::create_directories(cacheFolder);
    // The body goes to a file of its own beside the cached one and takes the
    // cached name only once complete, so a broken transfer never looks like
    // a cached replay.
    const fs::path part = PartFilePath(replayFile);
    HttpWrapper::SendCurlRequest(std::move(request), part.wstring(),
                                 [weak, announced, part, replayFile](int code, std::wstring) {
                                     FinishDownload(weak, code, announced->load(), part,
                                                    replayFile);
                                 });
}
