// The "Setting" tab: autoplay and the seconds played around each scene.
#include <imgui.h>

#include "../ZevraReplayPlayer.h"

namespace {

constexpr float kFewestSeconds = 1.0f;
constexpr float kMostSeconds = 15.0f;
// A linear slider. The power argument, not slider flags, so the same call
// builds against the host's older Dear ImGui.
constexpr float kLinear = 1.0f;

}  // namespace

bool ZevraReplayPlayer::DrawSettingTab() {
    CVarWrapper autoplay = console->getCvar("zevra_autoplay");
    if (!autoplay) return false;
    bool autoplayOn = autoplay.getBoolValue();
    if (ImGui::Checkbox("Autoplay replay", &autoplayOn)) autoplay.setValue(autoplayOn ? 1 : 0);

    CVarWrapper before = console->getCvar("zevra_presec");
    if (!before) return false;
    ImGui::TextUnformatted("Playing Range of Targets");
    float beforeSeconds = before.getFloatValue();
    if (ImGui::SliderFloat("bef.", &beforeSeconds, kFewestSeconds, kMostSeconds, "%.2fsec",
                           kLinear))
        before.setValue(beforeSeconds);

    CVarWrapper after = console->getCvar("zevra_postsec");
    if (!after) return false;
    float afterSeconds = after.getFloatValue();
    if (ImGui::SliderFloat("aft.", &afterSeconds, kFewestSeconds, kMostSeconds, "%.2fsec", kLinear))
        after.setValue(afterSeconds);
    return true;
}
