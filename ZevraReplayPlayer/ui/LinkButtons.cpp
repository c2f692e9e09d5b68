// The two buttons that open the web app and the video channel in the default
// browser, shared by the main-menu view and the settings panel.
#include <imgui.h>
#include <windows.h>
// windows.h first: the shell header builds on it.
#include <shellapi.h>

#include "../ZevraReplayPlayer.h"

namespace {

void OpenInBrowser(const std::string& address) {
    // Whether the shell managed to open it is not reported.
    ShellExecuteA(nullptr, nullptr, address.c_str(), nullptr, nullptr, SW_SHOW);
}

}  // namespace

void ZevraReplayPlayer::DrawLinkButtons(float width) {
    if (ImGui::Button("START ANALYSIS", ImVec2(width, 0.0f))) OpenInBrowser(WebAppAddress());
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Open Zevra webapp");
    if (ImGui::Button("WATCH ANALYSIS", ImVec2(width, 0.0f))) OpenInBrowser(VideoChannelAddress());
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Open YouTube channel");
}
