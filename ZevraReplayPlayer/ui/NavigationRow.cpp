// The row of five buttons under the tabs: previous replay, previous scene,
// disable, next scene, next replay.
#include <imgui.h>

#include <cfloat>

#include "../ZevraReplayPlayer.h"

namespace {

constexpr float kIndent = 5.0f;

// A button that fills its column, with its tooltip.
bool NavigationButton(const char* label, const char* tooltip) {
    const bool pressed = ImGui::Button(label, ImVec2(-FLT_MIN, 0.0f));
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tooltip);
    return pressed;
}

}  // namespace

void ZevraReplayPlayer::DrawNavigationRow() {
    ImGui::Indent(kIndent);
    ImGui::Columns(5, "player", false);
    ImGui::Separator();
    if (NavigationButton("<<", "PREVIOUS REPLAY")) HandToGameThread("PreviousReplay");
    ImGui::NextColumn();
    if (NavigationButton("<", "PREVIOUS SCENE")) HandToGameThread("PreviousScene");
    ImGui::NextColumn();
    if (NavigationButton("||", "DISABLE")) {
        // No current scene, at once: the replay plays on untouched.
        std::lock_guard<std::mutex> lock(sceneMutex);
        currentScene = -2;
    }
    ImGui::NextColumn();
    if (NavigationButton(">", "NEXT SCENE")) HandToGameThread("NextScene");
    ImGui::NextColumn();
    if (NavigationButton(">>", "NEXT REPLAY")) HandToGameThread("NextReplay");
    ImGui::Columns(1);
    ImGui::Unindent(kIndent);
}
