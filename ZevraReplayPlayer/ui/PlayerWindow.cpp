// The player window: its frame rules and its two views.
#include <imgui.h>

#include <cfloat>

#include "../ZevraReplayPlayer.h"

namespace {

const char kWindowName[] = "Zevra Replay Player###Zevra";
constexpr float kMinimumWidth = 250.0f;
constexpr float kDisabledAlpha = 0.35f;

}  // namespace

void ZevraReplayPlayer::Render() {
    // Closed with the title bar's button during an earlier frame: the host
    // still shows the window, so ask it to hide it.
    if (!windowOpen) {
        ExecuteShowHideCommand();
        return;
    }
    int32_t scene;
    {
        std::lock_guard<std::mutex> lock(sceneMutex);
        scene = currentScene;
    }
    ImGui::SetNextWindowSizeConstraints(ImVec2(kMinimumWidth, FLT_MIN), ImVec2(FLT_MAX, FLT_MAX));
    ImGui::SetNextWindowPos(ImVec2(50.0f, 100.0f), ImGuiCond_FirstUseEver, ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowBgAlpha(scene == -2 ? kDisabledAlpha : 1.0f);

    bool open = true;
    const bool visible = ImGui::Begin(
        kWindowName, &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize);
    if (!open) windowOpen = false;
    if (visible) {
        if (inMainMenu) {
            DrawMainMenuView();
        } else {
            DrawReplayView();
        }
    }
    ImGui::End();
}

void ZevraReplayPlayer::DrawMainMenuView() {
    DrawLinkButtons(-FLT_MIN);
    CVarWrapper menu = console->getCvar("zevra_menu");
    if (!menu) return;
    bool dontShow = menu.getBoolValue();
    if (ImGui::Checkbox("Don't show this window again.", &dontShow)) {
        menu.setValue(dontShow ? 1 : 0);
        // Registered again so that the host keeps the choice.
        console->registerCvar("zevra_menu", menu.getStringValue(), "display menu", true, true, 0.0f,
                              true, 1.0f, true);
    }
}

void ZevraReplayPlayer::DrawReplayView() {
    if (!ImGui::BeginTabBar("MyTabBar")) return;
    bool complete = true;
    if (ImGui::BeginTabItem("Player")) {
        DrawSceneTable();
        ImGui::EndTabItem();
    }
    if (ImGui::BeginTabItem("Setting")) {
        complete = DrawSettingTab();
        ImGui::EndTabItem();
    }
    ImGui::EndTabBar();
    if (complete) DrawNavigationRow();
}
