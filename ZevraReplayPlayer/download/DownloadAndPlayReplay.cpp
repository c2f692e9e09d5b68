// Replay download and cache: a replay id from the web app becomes a replay
// open in the replay viewer, downloaded into the cache folder when needed.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "Log.h"
#include "ZevraReplayPlayer.h"
#include "download/FocusGameWindow.h"
#include "download/ReplayUrl.h"
#include "host/HttpWrapper.h"

namespace fs = std::filesystem;

namespace {

bool IsCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void Trim(std::string& text) {
    std::size_t begin = 0;
    while (begin < text.size() && IsCSpace(text[begin])) ++begin;
    std::size_t end = text.size();
    while (end > begin && IsCSpace(text[end - 1])) --end;
    text = text.substr(begin, end - begin);
}

// An id that is not a single plain file name: empty, or with a path
// separator, a drive colon or a NUL that would cut the path short.
bool NamesSingleFile(const std::string& id) {
    return !id.empty() && id.find_first_of(std::string("/\\:\0", 4)) == std::string::npos;
}

// The id as it can go on one log line: control bytes written as \xNN.
std::string Printable(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            out += fmt::format("\\x{:02X}", c);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// A name no other download picks, in this process or another.
fs::path PartFilePath(const fs::path& replayFile) {
    static std::atomic<unsigned> counter{0};
    auto stamp = std::chrono::system_clock::now().time_since_epoch().count();
    fs::path part = replayFile;
    part += fmt::format(".{}-{}.part", stamp, counter.fetch_add(1));
    return part;
}

GameWrapper::Task OpenReplayTask(std::weak_ptr<ZevraReplayPlayer> weak, std::wstring path) {
    return [weak = std::move(weak), path = std::move(path)](GameWrapper*) {
        if (auto plugin = weak.lock()) plugin->game->PlayReplay(path);
    };
}

// The end of a transfer, on the host's HTTP thread. The file work is done
// even when the plugin is gone; the plugin itself only while it lives. Never
// throws: nothing on this thread would catch it.
void FinishDownload(const std::weak_ptr<ZevraReplayPlayer>& weak, int code, const fs::path& part,
                    const fs::path& replayFile) noexcept {
    try {
        auto plugin = weak.lock();
        if (plugin) plugin->game->UnregisterDrawables();
        std::error_code error;
        if (code == 200) {
            fs::rename(part, replayFile, error);
            if (!error) {
                if (plugin) plugin->game->Execute(OpenReplayTask(weak, replayFile.wstring()));
                return;
            }
            Log("Error while moving the downloaded replay into place: {}", error.message());
            fs::remove(part, error);
            return;
        }
        fs::remove(part, error);
        if (error) Log("Error while deleting bad file: {}", error.message());
        Log("Error: response code not 200: (was {})", code);
    } catch (const std::exception& e) {
        Log("Error while finishing the download: {}", e.what());
    } catch (...) {
        Log("Error while finishing the download");
    }
}

}  // namespace

void ZevraReplayPlayer::DownloadAndPlayReplay(std::string id, std::string token) {
    Trim(id);
    if (!NamesSingleFile(id)) {
        Log("Refusing replay id \"{}\": it must name a single file", Printable(id));
        return;
    }

    FocusGameWindow();

    const fs::path cacheFolder = game->GetDataFolder() / "ballchasing" / "dl";
    const fs::path replayFile = cacheFolder / (id + ".replay");
    if (fs::exists(replayFile) && fs::file_size(replayFile) > 0) {
        Log("Replay for this id already downloaded. Using cached file");
        game->Execute(OpenReplayTask(self, replayFile.wstring()));
        return;
    }

    Log("Attempting to download the replay with id {}", id);
    // The server thread's copy of zevra_download_url.
    std::string base = serverSettings.Get().downloadUrl;

    std::weak_ptr<ZevraReplayPlayer> weak = self;
    CurlRequest request;
    request.url = ReplayDownloadUrl(base, id, token);
    request.verb = "POST";
    request.progress_function = [weak](double total, double done, double, double) {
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
                                 [weak, part, replayFile](int code, std::wstring) {
                                     FinishDownload(weak, code, part, replayFile);
                                 });
}
