// Buttons and rows of the player window act through the plugin's console
// commands, run on the game thread.
#include "../ZevraReplayPlayer.h"

void ZevraReplayPlayer::HandToGameThread(std::string command) {
    // The task may run after the plugin is gone; it then does nothing.
    game->Execute([weak = self, command = std::move(command)](GameWrapper*) {
        if (auto plugin = weak.lock()) plugin->console->executeCommand(command, true);
    });
}
