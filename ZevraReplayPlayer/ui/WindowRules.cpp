// When the player window opens and closes by itself around the main menu and
// matches.
#include "../ZevraReplayPlayer.h"

void ZevraReplayPlayer::OnMainMenuAdded() {
    inMainMenu = true;
    CVarWrapper menu = console->getCvar("zevra_menu");
    if (menu && !menu.getBoolValue() && !windowOpen) ExecuteShowHideCommand();
}

void ZevraReplayPlayer::OnViewportTick() {
    if (game->IsInReplay()) return;
    if (!game->IsInCustomTraining() && !game->IsInFreeplay() && !game->IsInGame() &&
        !game->IsInOnlineGame())
        return;
    inMainMenu = false;
    if (windowOpen) ExecuteShowHideCommand();
}
