// The test-engine hooks of one copy of Dear ImGui, forwarding to the recorder
// of the context (see ImGuiItemHooks.h).
#include "ImGuiItemHooks.h"

#include <cstdio>
#include <cstdlib>

#include "imgui_internal.h"

namespace {

zevra_imgui::ItemRecorder* RecorderOf(ImGuiContext* context) {
    return context ? static_cast<zevra_imgui::ItemRecorder*>(context->TestEngine) : nullptr;
}

}  // namespace

void ImGuiTestEngineHook_ItemAdd(ImGuiContext* context, const ImRect& box, ImGuiID id) {
    if (auto* recorder = RecorderOf(context)) recorder->ItemAdded(context, box, id);
}

void ImGuiTestEngineHook_ItemInfo(ImGuiContext* context, ImGuiID id, const char* label,
                                  ImGuiItemStatusFlags flags) {
    if (auto* recorder = RecorderOf(context)) recorder->ItemInfo(context, id, label, flags);
}

void ImGuiTestEngineHook_Log(ImGuiContext*, const char*, ...) {}

const char* ImGuiTestEngine_FindItemDebugLabel(ImGuiContext*, ImGuiID) { return ""; }

void ZevraImGuiAssertFailed(const char* expression, const char* file, int line) {
    if (auto* recorder = RecorderOf(ImGui::GetCurrentContext())) {
        recorder->AssertFailed(expression, file, line);
        return;
    }
    std::fprintf(stderr, "Dear ImGui assertion failed: %s (%s:%d)\n", expression, file, line);
    std::abort();
}
