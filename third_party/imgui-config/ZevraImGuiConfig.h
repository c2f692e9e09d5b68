#pragma once
// Build settings shared by every copy of Dear ImGui in this project: the
// stand-in host's and the plugin's. The copies work on one context, so they
// must agree on the layout of every shared struct; keep all such settings
// here and nowhere else.
//
// Off the real host (no _WIN32), the copies are built for testing: each item
// is reported through the test-engine hooks (ImGuiItemHooks.h), and a failed
// Dear ImGui assertion goes to the same place, so a test that leaves the
// Begin/End stack unbalanced fails instead of aborting the run.
#if !defined(_WIN32)
#define IMGUI_ENABLE_TEST_ENGINE
void ZevraImGuiAssertFailed(const char* expression, const char* file, int line);
#define IM_ASSERT(_EXPR) ((_EXPR) ? (void)0 : ZevraImGuiAssertFailed(#_EXPR, __FILE__, __LINE__))
#endif
