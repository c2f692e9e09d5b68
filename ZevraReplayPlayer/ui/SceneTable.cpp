// The "Player" tab: one row per scene, its number, time and name. A click on
// a row plays that scene.
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>

#include "../ZevraReplayPlayer.h"
#include "../scenes/SceneList.h"

namespace {

constexpr float kRowHeight = 20.0f;
constexpr int32_t kFewestRows = 3;
constexpr int32_t kMostRows = 5;

// A "time" or "name" that is missing or not text shows as an empty cell.
void TextCell(const nlohmann::json& list, int32_t index, const char* key) {
    if (list.is_array()) {
        const nlohmann::json& scene = list[static_cast<std::size_t>(index)];
        if (scene.is_object()) {
            auto it = scene.find(key);
            if (it != scene.end() && it->is_string()) {
                // Verbatim: a "%" in the text is a character, not a format.
                const std::string& text = it->get_ref<const std::string&>();
                ImGui::TextUnformatted(text.data(), text.data() + text.size());
                return;
            }
        }
    }
    ImGui::TextUnformatted("");
}

}  // namespace

void ZevraReplayPlayer::DrawSceneTable() {
    bool clicked = false;
    {
        // The list is not replaced while its table is drawn.
        std::lock_guard<std::mutex> lock(sceneMutex);
        const int32_t count = scenes::SceneCount(sceneList);
        const float height =
            static_cast<float>(std::clamp(count, kFewestRows, kMostRows)) * kRowHeight;
        ImGui::BeginChild("", ImVec2(-FLT_MIN, height), true);
        ImGui::Columns(3, "info", true);
        // Only the rows in view are drawn; they all have one height.
        ImGuiListClipper clipper;
        clipper.Begin(count);
        while (clipper.Step()) {
            for (int32_t i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
                char label[16];
                std::snprintf(label, sizeof label, "%04d", i + 1);
                if (ImGui::Selectable(label, i == currentScene, ImGuiSelectableFlags_SpanAllColumns,
                                      ImVec2(0.0f, 0.0f))) {
                    currentScene = i;
                    clicked = true;
                }
                ImGui::NextColumn();
                TextCell(sceneList, i, "time");
                ImGui::NextColumn();
                TextCell(sceneList, i, "name");
                ImGui::NextColumn();
            }
        }
        clipper.End();
        ImGui::EndChild();
    }
    // Also for the row that is already current: it plays again from its start.
    if (clicked) HandToGameThread("SkipToTarget");
}
