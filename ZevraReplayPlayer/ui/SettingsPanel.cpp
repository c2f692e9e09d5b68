// The panel the host shows for the plugin among its plugin settings, inside a
// window of the host's.
#include <imgui.h>

#include "../ZevraReplayPlayer.h"

namespace {

constexpr float kButtonWidth = 200.0f;

}  // namespace

void ZevraReplayPlayer::DrawSettingsPanel() {
    ImGui::TextUnformatted(
        "Open the Zevra webapp while this plugin is running.\n"
        "You can analyse pro replays and autoplay detected scenes.");
    DrawLinkButtons(kButtonWidth);
    CVarWrapper menu = console->getCvar("zevra_menu");
    if (!menu) return;
    // Ticked means the window opens by itself: the opposite of zevra_menu.
    bool show = !menu.getBoolValue();
    if (ImGui::Checkbox("Show Zevra menu window in the game main menu.", &show))
        menu.setValue(show ? 0 : 1);
}
