// The host's Dear ImGui context, which the plugin's own copy of Dear ImGui
// draws into.
#include <imgui.h>

#include "../ZevraReplayPlayer.h"

void ZevraReplayPlayer::AttachUiContext(std::uintptr_t context) {
    ImGui::SetCurrentContext(reinterpret_cast<ImGuiContext*>(context));
}

bool ZevraReplayPlayer::CapturesInput() {
    if (!ImGui::GetCurrentContext()) return false;
    const ImGuiIO& io = ImGui::GetIO();
    return io.WantCaptureMouse || io.WantCaptureKeyboard;
}
