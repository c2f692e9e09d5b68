#include <algorithm>
#include <cctype>

#include "../Log.h"
#include "../ZevraReplayPlayer.h"

// Placeholder until the download and cache land: only says what it would do.
void ZevraReplayPlayer::DownloadAndPlayReplay(std::string id, std::string /*token*/) {
    auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    id.erase(id.begin(), std::find_if_not(id.begin(), id.end(), blank));
    id.erase(std::find_if_not(id.rbegin(), id.rend(), blank).base(), id.end());
    Log("Attempting to download the replay with id {}", id);
}
