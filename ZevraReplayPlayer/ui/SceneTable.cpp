// The "Player" tab: one row per scene, its number, time and name. A click on
// a row plays that scene.
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "../ZevraReplayPlayer.h"
#include "../scenes/SceneList.h"

namespace {

constexpr float kRowHeight = 20.0f;
constexpr int32_t kFewestRows = 3;
constexpr int32_t kMostRows = 5;

// A "time" or "name" that is missing or not text reads as empty.
const std::string& SceneTextOrEmpty(const nlohmann::json& list, int32_t index, const char* key) {
    static const std::string empty;
    if (!list.is_array()) return empty;
    const nlohmann::json& scene = list[static_cast<std::size_t>(index)];
    if (!scene.is_object()) return empty;
    auto it = scene.find(key);
    if (it == scene.end() || !it->is_string()) return empty;
    return it->get_ref<const std::string&>();
}

// Verbatim: a "%" in the text is a character, not a format.
void Verbatim(const std::string& text) {
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
}

void RowLabel(char (&label)[16], int32_t index) {
    std::snprintf(label, sizeof label, "%04d", index + 1);
}

float TextWidth(const std::string& text) {
    return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x;
}

}  // namespace

void ZevraReplayPlayer::DrawSceneTable() {
    bool clicked = false;
    {
        // The list is not replaced while its table is drawn.
        std::lock_guard<std::mutex> lock(sceneMutex);
        const int32_t count = scenes::SceneCount(sceneList);
        const int32_t rows = std::clamp(count, kFewestRows, kMostRows);
        const float height = static_cast<float>(rows) * kRowHeight;

        // The table's own vertical padding is what is left of its height once
        // its rows are in, so that up to five rows fit without a scroll bar.
        const ImGuiStyle& style = ImGui::GetStyle();
        const float rowPitch = ImGui::GetTextLineHeightWithSpacing();
        const float rowsTall = static_cast<float>(rows) * rowPitch - style.ItemSpacing.y;
        const float padding =
            std::floor(std::clamp((height - rowsTall) * 0.5f, 0.0f, style.WindowPadding.y));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(style.WindowPadding.x, padding));
        ImGui::BeginChild("", ImVec2(-FLT_MIN, height), true);
        ImGui::PopStyleVar();
        ImGui::Columns(3, "info", true);

        if (sceneListVersion != fittedSceneList) {
            FitSceneColumns(count);
            fittedSceneList = sceneListVersion;
        }
        if (currentScene != sceneInView) {
            sceneInView = currentScene;
            if (currentScene >= 0 && currentScene < count)
                ScrollSceneIntoView(currentScene, rowPitch, padding);
        }

        int32_t hovered = -1;
        auto drawRow = [&](int32_t i) {
            char label[16];
            RowLabel(label, i);
            if (ImGui::Selectable(label, i == currentScene, ImGuiSelectableFlags_SpanAllColumns,
                                  ImVec2(0.0f, 0.0f))) {
                currentScene = i;
                clicked = true;
            }
            if (ImGui::IsItemHovered()) hovered = i;
            ImGui::NextColumn();
            Verbatim(SceneTextOrEmpty(sceneList, i, "time"));
            ImGui::NextColumn();
            Verbatim(SceneTextOrEmpty(sceneList, i, "name"));
            ImGui::NextColumn();
        };
        if (count <= kMostRows) {
            // Drawn one by one: older releases' clipper counts the spacing
            // after the last row into the table, and five rows would scroll.
            for (int32_t i = 0; i < count; ++i) drawRow(i);
        } else {
            // Only the rows in view are drawn; they all have one height.
            ImGuiListClipper clipper;
            clipper.Begin(count);
            while (clipper.Step()) {
                for (int32_t i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) drawRow(i);
            }
            clipper.End();
        }

        // The whole time and name, however narrow their columns.
        if (hovered >= 0) {
            ImGui::BeginTooltip();
            Verbatim(SceneTextOrEmpty(sceneList, hovered, "time"));
            ImGui::SameLine();
            Verbatim(SceneTextOrEmpty(sceneList, hovered, "name"));
            ImGui::EndTooltip();
        }
        ImGui::EndChild();
    }
    // Also for the row that is already current: it plays again from its start.
    if (clicked) HandToGameThread("SkipToTarget");
}

void ZevraReplayPlayer::FitSceneColumns(int32_t count) {
    // Number and time as wide as their widest text, with the spacing on both
    // sides; the name gets the rest. A player may drag the borders after.
    if (count <= 0) return;
    const float spacing = ImGui::GetStyle().ItemSpacing.x * 2.0f;
    char label[16];
    RowLabel(label, count - 1);
    float timeWidth = 0.0f;
    for (int32_t i = 0; i < count; ++i)
        timeWidth = std::max(timeWidth, TextWidth(SceneTextOrEmpty(sceneList, i, "time")));
    ImGui::SetColumnWidth(0, ImGui::CalcTextSize(label).x + spacing);
    ImGui::SetColumnWidth(1, timeWidth + spacing);
}

void ZevraReplayPlayer::ScrollSceneIntoView(int32_t index, float rowPitch, float padding) {
    // Scroll positions count from the first row's top; the view is the
    // table's height less its padding above and below.
    const float top = static_cast<float>(index) * rowPitch;
    const float bottom = top + ImGui::GetTextLineHeight();
    const float view = ImGui::GetWindowHeight() - 2.0f * padding;
    const float scroll = ImGui::GetScrollY();
    if (top < scroll) {
        ImGui::SetScrollY(top);
    } else if (bottom > scroll + view) {
        ImGui::SetScrollY(bottom - view);
    }
}
