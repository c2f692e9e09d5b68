#pragma once
// Build settings shared by every copy of Dear ImGui in this project: the
// stand-in host's and the plugin's. The copies work on one context, so they
// must agree on the layout of every shared struct; keep all such settings
// here and nowhere else.
//
// Off the real host (no _WIN32), the copies are built for testing: each item
// is reported through the test-engine hooks (ImGuiItemHooks.h), and a failed
// Dear ImGui assertion goes to the same place, so a test that leaves the
// Begin/End stack unbalanced fails instead of aborting the run. And a copy
// that is made current on a context checks first that the context comes
// from the same Dear ImGui release as itself (the plugin's copy, when the
// host attaches it to the host's context), and stops the process if not.
#if !defined(_WIN32)
#define IMGUI_ENABLE_TEST_ENGINE
void ZevraImGuiAssertFailed(const char* expression, const char* file, int line);
#define IM_ASSERT(_EXPR) ((_EXPR) ? (void)0 : ZevraImGuiAssertFailed(#_EXPR, __FILE__, __LINE__))
struct ImGuiContext;
void ZevraImGuiContextChanged(ImGuiContext* context);
#define IMGUI_SET_CURRENT_CONTEXT_FUNC(_CTX) (ZevraImGuiContextChanged(_CTX), GImGui = (_CTX))
#endif
