// A plugin's copy of Dear ImGui attached to a host context: it goes on only
// when the context comes from its own release. (The plugin's copy is the one
// linked into this program; the context's owner is a recorder of our own.)
#include <gtest/gtest.h>
#include <imgui.h>

#include "ImGuiItemHooks.h"

namespace {

class ContextOwner final : public zevra_imgui::ItemRecorder {
public:
    explicit ContextOwner(zevra_imgui::Release release) : release_(release) {}
    zevra_imgui::Release ContextRelease() const override { return release_; }
    void ItemAdded(ImGuiContext*, const ImRect&, ImGuiID, ImGuiID) override {}
    void ItemInfo(ImGuiContext*, ImGuiID, const char*, int) override {}
    void AssertFailed(const char*, const char*, int) override {}

private:
    zevra_imgui::Release release_;
};

// Never drawn into: only its address is handed over.
alignas(16) unsigned char hostContext[64];

ImGuiContext* HostContext() { return reinterpret_cast<ImGuiContext*>(hostContext); }

class ImGuiReleaseTest : public ::testing::Test {
protected:
    void TearDown() override {
        ImGui::SetCurrentContext(nullptr);
        zevra_imgui::SetRecorder(HostContext(), nullptr);
    }
};

TEST_F(ImGuiReleaseTest, SameReleaseAttaches) {
    ContextOwner owner(zevra_imgui::ThisCopy());
    zevra_imgui::SetRecorder(HostContext(), &owner);
    ImGui::SetCurrentContext(HostContext());
    EXPECT_EQ(ImGui::GetCurrentContext(), HostContext());
}

TEST_F(ImGuiReleaseTest, AnotherReleaseStopsTheProcessNamingBoth) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* what;
        zevra_imgui::Release release;
    };
    const zevra_imgui::Release ours = zevra_imgui::ThisCopy();
    zevra_imgui::Release otherVersion = ours;
    otherVersion.version = "1.66";
    zevra_imgui::Release otherLayout = ours;
    otherLayout.contextSize += 8;
    for (const Case& c :
         {Case{"another version", otherVersion}, Case{"another layout", otherLayout}}) {
        SCOPED_TRACE(c.what);
        ContextOwner owner(c.release);
        zevra_imgui::SetRecorder(HostContext(), &owner);
        EXPECT_DEATH(
            ImGui::SetCurrentContext(HostContext()),
            std::string("Dear ImGui release mismatch: the context was made by Dear ImGui ") +
                c.release.version + " .* a copy of Dear ImGui " + ours.version);
    }
    // The check comes before the switch.
    EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
}

}  // namespace
