// The test-engine hooks of one copy of Dear ImGui, forwarding to the recorder
// of the context (see ImGuiItemHooks.h). Releases differ in which hooks they
// call; this file defines all of them (1.67 to 1.86), so each finds its own.
#include "ImGuiItemHooks.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "imgui_internal.h"

namespace {

// The id stack top under which the current window makes its items.
ImGuiID IdSeed(ImGuiContext* context) {
    ImGuiWindow* window = context->CurrentWindow;
    return window && !window->IDStack.empty() ? window->IDStack.back() : 0;
}

}  // namespace

zevra_imgui::Release zevra_imgui::ThisCopy() {
    Release release;
    release.version = IMGUI_VERSION;
    release.contextSize = sizeof(ImGuiContext);
    release.ioSize = sizeof(ImGuiIO);
    release.styleSize = sizeof(ImGuiStyle);
    release.windowSize = sizeof(ImGuiWindow);
    return release;
}

void ImGuiTestEngineHook_ItemAdd(ImGuiContext* context, const ImRect& box, ImGuiID id) {
    if (auto* recorder = zevra_imgui::RecorderOf(context))
        recorder->ItemAdded(context, box, id, IdSeed(context));
}

void ImGuiTestEngineHook_ItemInfo(ImGuiContext* context, ImGuiID id, const char* label, int flags) {
    if (auto* recorder = zevra_imgui::RecorderOf(context))
        recorder->ItemInfo(context, id, label, flags);
}

// Called by some releases only; nothing to record.
void ImGuiTestEngineHook_PreNewFrame(ImGuiContext*) {}
void ImGuiTestEngineHook_PostNewFrame(ImGuiContext*) {}
void ImGuiTestEngineHook_IdInfo(ImGuiContext*, ImGuiDataType, ImGuiID, const void*) {}
void ImGuiTestEngineHook_IdInfo(ImGuiContext*, ImGuiDataType, ImGuiID, const void*, const void*) {}
void ImGuiTestEngineHook_Log(ImGuiContext*, const char*, ...) {}
const char* ImGuiTestEngine_FindItemDebugLabel(ImGuiContext*, ImGuiID) { return ""; }

void ZevraImGuiAssertFailed(const char* expression, const char* file, int line) {
    if (auto* recorder = zevra_imgui::RecorderOf(ImGui::GetCurrentContext())) {
        recorder->AssertFailed(expression, file, line);
        return;
    }
    std::fprintf(stderr, "Dear ImGui assertion failed: %s (%s:%d)\n", expression, file, line);
    std::abort();
}

void ZevraImGuiContextChanged(ImGuiContext* context) {
    zevra_imgui::ItemRecorder* recorder = zevra_imgui::RecorderOf(context);
    if (!recorder) return;
    // A copy of another release would read and write the context with its
    // own struct layout: stop here, before it touches anything.
    const zevra_imgui::Release theirs = recorder->ContextRelease();
    const zevra_imgui::Release ours = zevra_imgui::ThisCopy();
    if (std::strcmp(theirs.version, ours.version) == 0 && theirs.contextSize == ours.contextSize &&
        theirs.ioSize == ours.ioSize && theirs.styleSize == ours.styleSize &&
        theirs.windowSize == ours.windowSize)
        return;
    std::fprintf(stderr,
                 "Dear ImGui release mismatch: the context was made by Dear ImGui %s "
                 "(context %zu, io %zu, style %zu, window %zu bytes), and a copy of Dear ImGui %s "
                 "(context %zu, io %zu, style %zu, window %zu bytes) was attached to it. "
                 "Build the plugin from the host's own Dear ImGui sources (ZEVRA_IMGUI_DIR).\n",
                 theirs.version, theirs.contextSize, theirs.ioSize, theirs.styleSize,
                 theirs.windowSize, ours.version, ours.contextSize, ours.ioSize, ours.styleSize,
                 ours.windowSize);
    std::abort();
}
