#pragma once
// The receiving end of the test-engine hooks of a Dear ImGui copy built with
// ZevraImGuiConfig.h.
//
// Every copy of Dear ImGui (the host's, each plugin's) calls the hooks of its
// own copy: a plugin's copy is linked with hidden symbols, so it can neither
// see the host's hook functions nor lend it its own. What all copies do share
// is the context. So each copy compiles ImGuiItemHooks.cpp, whose hooks only
// forward to the ItemRecorder that the context's owner stored in
// ImGuiContext::TestEngine (and switched on with TestEngineHookItems). Items
// drawn by any copy reach the one recorder, through a virtual call that needs
// no symbol from the other side.
#include "imgui.h"

struct ImGuiContext;
struct ImRect;

namespace zevra_imgui {

class ItemRecorder {
public:
    // An item with an id took its place: bounding box in screen pixels.
    virtual void ItemAdded(ImGuiContext* context, const ImRect& box, ImGuiID id) = 0;
    // The label and status of the item just added (status: ImGuiItemStatusFlags).
    virtual void ItemInfo(ImGuiContext* context, ImGuiID id, const char* label, int status) = 0;
    // A Dear ImGui assertion failed while this recorder's context was current.
    // May throw to leave the frame.
    virtual void AssertFailed(const char* expression, const char* file, int line) = 0;

protected:
    ~ItemRecorder() = default;
};

}  // namespace zevra_imgui
