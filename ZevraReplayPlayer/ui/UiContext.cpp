// The host's Dear ImGui context, which the plugin's own copy of Dear ImGui
// draws into.
#include <imgui.h>

#include "../ZevraReplayPlayer.h"

void ZevraReplayPlayer::AttachUiContext(std::uintptr_t context) {
    ImGui::SetCurrentContext(reinterpret_cast<ImGuiContext*>(context));
    // A new context knows nothing of the table's columns.
    fittedSceneList = ~uint64_t{0};
}

bool ZevraReplayPlayer::CapturesInput() {
    if (!ImGui::GetCurrentContext()) return false;
    const ImGuiIO& io = ImGui::GetIO();
    return io.WantCaptureMouse || io.WantCaptureKeyboard;
}
