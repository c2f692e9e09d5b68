#pragma once
// The receiving end of the test-engine hooks of a Dear ImGui copy built with
// ZevraImGuiConfig.h.
//
// Every copy of Dear ImGui (the host's, each plugin's) calls the hooks of its
// own copy: a plugin's copy is linked with hidden symbols, so it can neither
// see the host's hook functions nor lend it its own. What all copies do share
// is the context, and the stand-in host's SDK library, which every plugin
// links. So each copy compiles ImGuiItemHooks.cpp, whose hooks only forward
// to the ItemRecorder that the context's owner registered with the SDK
// library (SetRecorder). Items drawn by any copy reach the one recorder,
// through a virtual call that needs no symbol from the other copy. The table
// is keyed by the context's address alone, so it works for every release
// (1.67 has no test-engine pointer in its context) and can be read before
// anything of the context's layout is trusted.
#include <cstddef>

#include "imgui.h"

struct ImGuiContext;
struct ImRect;

#if defined(_WIN32)
#define ZEVRA_IMGUI_SHARED
#else
#define ZEVRA_IMGUI_SHARED __attribute__((visibility("default")))
#endif

namespace zevra_imgui {

// What a copy of Dear ImGui was built from. Two copies can share a context
// only when these agree; a plugin's copy compares its own with the host's
// when it attaches to the host's context.
struct Release {
    const char* version = "";     // IMGUI_VERSION
    std::size_t contextSize = 0;  // sizeof(ImGuiContext)
    std::size_t ioSize = 0;       // sizeof(ImGuiIO)
    std::size_t styleSize = 0;    // sizeof(ImGuiStyle)
    std::size_t windowSize = 0;   // sizeof(ImGuiWindow)
};

// The release of the copy this file is compiled into.
Release ThisCopy();

class ItemRecorder {
public:
    // The release of the copy that made the context.
    virtual Release ContextRelease() const = 0;
    // An item with an id took its place: bounding box in screen pixels, and
    // the top of the id stack it was made under (its label hashed with it
    // gives its id).
    virtual void ItemAdded(ImGuiContext* context, const ImRect& box, ImGuiID id,
                           ImGuiID idSeed) = 0;
    // The label and status of the item just added (status: ImGuiItemStatusFlags).
    // Releases before 1.7x report them for a few widgets only.
    virtual void ItemInfo(ImGuiContext* context, ImGuiID id, const char* label, int status) = 0;
    // A Dear ImGui assertion failed while this recorder's context was current.
    // May throw to leave the frame.
    virtual void AssertFailed(const char* expression, const char* file, int line) = 0;

protected:
    ~ItemRecorder() = default;
};

// The recorder of a context (nullptr: none). Defined once, in the stand-in
// host's SDK library.
ZEVRA_IMGUI_SHARED void SetRecorder(ImGuiContext* context, ItemRecorder* recorder);
ZEVRA_IMGUI_SHARED ItemRecorder* RecorderOf(ImGuiContext* context);

}  // namespace zevra_imgui
