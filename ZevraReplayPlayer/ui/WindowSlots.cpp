// The slots through which the host shows, hides and names the player window
// and the settings panel.
#include "../ZevraReplayPlayer.h"

std::string ZevraReplayPlayer::MenuKey() { return "zevra"; }

std::string ZevraReplayPlayer::WindowCaption() { return windowTitle; }

bool ZevraReplayPlayer::DrawsAsOverlay() { return true; }

void ZevraReplayPlayer::WindowShown() { windowOpen = true; }

void ZevraReplayPlayer::WindowHidden() { windowOpen = false; }

std::string ZevraReplayPlayer::SettingsPanelName() { return "Zevra Replay Player"; }
