// The player window. Its Dear ImGui contents come with the UI work; until then
// it only honours the close rule so the host's shown state stays right.
#include "../ZevraReplayPlayer.h"

void ZevraReplayPlayer::AttachUiContext(std::uintptr_t) {}

bool ZevraReplayPlayer::CapturesInput() { return false; }

void ZevraReplayPlayer::Render() {
    if (!windowOpen) ExecuteShowHideCommand();
}

void ZevraReplayPlayer::DrawSettingsPanel() {}
