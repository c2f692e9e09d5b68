#include "standin/UiContext.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "ImGuiItemHooks.h"
#include "imgui.h"
#include "imgui_internal.h"

namespace standin {

#ifdef IMGUI_ENABLE_TEST_ENGINE
constexpr int kCheckable = ImGuiItemStatusFlags_Checkable;
constexpr int kChecked = ImGuiItemStatusFlags_Checked;
#else
constexpr int kCheckable = 0;
constexpr int kChecked = 0;
#endif

namespace {

// What differs between the Dear ImGui releases the host may be built on
// (1.67 to 1.86), for the few internals read here.

// Releases from 1.7x on call the item hooks only when asked to.
template <typename Context>
auto EnableItemHooks(Context* context, int)
    -> decltype(context->TestEngineHookItems = true, void()) {
    context->TestEngineHookItems = true;
}
template <typename Context>
void EnableItemHooks(Context*, long) {}

// Whether a glyph has pixels (releases before 1.7x do not say).
template <typename Glyph>
auto HasPixels(const Glyph& glyph, int) -> decltype(static_cast<bool>(glyph.Visible)) {
    return glyph.Visible;
}
template <typename Glyph>
bool HasPixels(const Glyph& glyph, long) {
    return glyph.X1 > glyph.X0 && glyph.Y1 > glyph.Y0;
}

// The id an item with this label gets under the id stack top `seed`.
ImGuiID IdOfLabel(const std::string& label, ImGuiID seed) {
#if IMGUI_VERSION_NUM < 16800
    return ImHash(label.c_str(), 0, seed);
#else
    return ImHashStr(label.c_str(), 0, seed);
#endif
}

// Older releases report the labels of a few widgets only (1.67: checkboxes);
// the others are known by their id, which their label gives back.
bool HasLabel(const UiItem& item, const std::string& label) {
    if (item.label == label) return true;
    return item.label.empty() && IdOfLabel(label, item.idSeed) == item.id;
}

}  // namespace

#ifdef IMGUI_ENABLE_TEST_ENGINE
}  // namespace standin

// The recorder of each context, for every copy of Dear ImGui in the process
// (ImGuiItemHooks.h): this library is the one place they all reach.
namespace {

std::mutex recordersMutex;
std::vector<std::pair<ImGuiContext*, zevra_imgui::ItemRecorder*>> recorders;

}  // namespace

void zevra_imgui::SetRecorder(ImGuiContext* context, ItemRecorder* recorder) {
    std::lock_guard<std::mutex> lock(recordersMutex);
    auto it = std::find_if(recorders.begin(), recorders.end(),
                           [&](const auto& entry) { return entry.first == context; });
    if (it != recorders.end()) recorders.erase(it);
    if (recorder) recorders.emplace_back(context, recorder);
}

zevra_imgui::ItemRecorder* zevra_imgui::RecorderOf(ImGuiContext* context) {
    if (!context) return nullptr;
    std::lock_guard<std::mutex> lock(recordersMutex);
    for (const auto& entry : recorders)
        if (entry.first == context) return entry.second;
    return nullptr;
}

namespace standin {
#endif

struct UiContext::Impl final : zevra_imgui::ItemRecorder {
    ImGuiContext* context = nullptr;
    UiFrameDriver* driver = nullptr;
    bool captureText = true;
    // Off while a broken context is taken down: its own checks may fail too.
    bool throwOnAssert = true;

    // Items of the frame being drawn; only the drawing thread touches them.
    std::vector<UiItem> drawing;
    // Some widgets (tabs) report their label before they add their item.
    std::optional<UiItem> pendingInfo;

    mutable std::mutex mutex;
    std::optional<ImVec2> mousePos;
    std::optional<bool> mouseDown;
    float mouseWheel = 0.0f;
    std::vector<UiItem> items;
    std::vector<UiWindow> windows;
    std::vector<UiRect> rects;
    std::string text;
    std::vector<std::string> failures;

    void Create() {
        context = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;  // no imgui.ini beside the program
        io.LogFilename = nullptr;
        io.DisplaySize = ImVec2(kDisplayWidth, kDisplayHeight);
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
#ifdef IMGUI_ENABLE_TEST_ENGINE
        // Built for testing: items and failed checks come here. (Builds for
        // Windows keep the layout the real host's Dear ImGui has: no hooks.)
        zevra_imgui::SetRecorder(context, this);
        EnableItemHooks(context, 0);
#endif
        throwOnAssert = true;
    }

    void Destroy() {
        if (!context) return;
        throwOnAssert = false;
        ImGui::SetCurrentContext(context);
        ImGui::DestroyContext(context);
#ifdef IMGUI_ENABLE_TEST_ENGINE
        zevra_imgui::SetRecorder(context, nullptr);
#endif
        context = nullptr;
    }

    zevra_imgui::Release ContextRelease() const override {
#ifdef IMGUI_ENABLE_TEST_ENGINE
        return zevra_imgui::ThisCopy();
#else
        return {};  // never asked: no hooks, no recorder
#endif
    }

    void ItemAdded(ImGuiContext* ctx, const ImRect& box, ImGuiID id, ImGuiID idSeed) override {
        UiItem item;
        item.id = id;
        item.idSeed = idSeed;
        item.minX = box.Min.x;
        item.minY = box.Min.y;
        item.maxX = box.Max.x;
        item.maxY = box.Max.y;
        if (ImGuiWindow* window = ctx->CurrentWindow) {
            item.window = window->Name;
            // The title bar's close button reports no label of its own.
            if (id == window->GetIDNoKeepAlive("#CLOSE")) item.label = "#CLOSE";
        }
        if (pendingInfo && pendingInfo->id == id) {
            item.label = pendingInfo->label;
            item.checkable = pendingInfo->checkable;
            item.checked = pendingInfo->checked;
            pendingInfo.reset();
        }
        drawing.push_back(std::move(item));
    }

    void ItemInfo(ImGuiContext*, ImGuiID id, const char* label, int status) override {
        // Widgets report the item they just added.
        for (auto it = drawing.rbegin(); it != drawing.rend(); ++it) {
            if (it->id != id) continue;
            if (label) it->label = label;
            it->checkable = (status & kCheckable) != 0;
            it->checked = (status & kChecked) != 0;
            return;
        }
        UiItem info;
        info.id = id;
        if (label) info.label = label;
        info.checkable = (status & kCheckable) != 0;
        info.checked = (status & kChecked) != 0;
        pendingInfo = std::move(info);
    }

    void AssertFailed(const char* expression, const char* file, int line) override {
        std::string what = std::string(expression) + " (" + file + ":" + std::to_string(line) + ")";
        {
            std::lock_guard<std::mutex> lock(mutex);
            failures.push_back(what);
        }
        if (throwOnAssert) throw UiAssertionFailed("Dear ImGui assertion failed: " + what);
    }

    // The text of the frame as drawn, read back from the glyph quads of the
    // draw lists (Dear ImGui keeps no other record of it): glyphs in drawing
    // order, a blank where a gap or a new line separates them.
    std::string DrawnText() const {
        ImFont* font = context->IO.Fonts->Fonts.empty() ? nullptr : context->IO.Fonts->Fonts[0];
        ImDrawData* data = ImGui::GetDrawData();
        if (!font || !data) return {};
        std::map<std::pair<float, float>, const ImFontGlyph*> glyphs;
        for (const ImFontGlyph& glyph : font->Glyphs)
            if (HasPixels(glyph, 0)) glyphs.emplace(std::make_pair(glyph.U0, glyph.V0), &glyph);
        std::string text;
        for (int l = 0; l < data->CmdListsCount; ++l) {
            const ImVector<ImDrawVert>& v = data->CmdLists[l]->VtxBuffer;
            float lastRight = -1e9f, lastTop = -1e9f;
            for (int i = 0; i + 3 < v.Size; ++i) {
                auto it = glyphs.find(std::make_pair(v[i].uv.x, v[i].uv.y));
                if (it == glyphs.end()) continue;
                const ImFontGlyph& glyph = *it->second;
                if (v[i + 2].uv.x != glyph.U1 || v[i + 2].uv.y != glyph.V1) continue;
                // The pen position and line of this glyph, at the font's size.
                const float scale = (v[i + 2].pos.y - v[i].pos.y) / (glyph.Y1 - glyph.Y0);
                const float pen = v[i].pos.x - glyph.X0 * scale;
                const float top = v[i].pos.y - glyph.Y0 * scale;
                if (!text.empty() && (top != lastTop || pen > lastRight + 1.0f)) text += ' ';
                unsigned int c = glyph.Codepoint;
                if (c < 0x80) text += static_cast<char>(c);
                lastRight = pen + glyph.AdvanceX * scale;
                lastTop = top;
                i += 3;
            }
            text += '\n';
        }
        return text;
    }

    // Filled rectangles of every drawn window: four vertices of one colour
    // and one texture point, corner after corner clockwise from the top left,
    // as Dear ImGui writes a rectangle without rounding.
    std::vector<UiRect> DrawnRects() const {
        std::vector<UiRect> result;
        for (ImGuiWindow* window : context->Windows) {
            if (!window->Active || window->Hidden) continue;
            const ImVector<ImDrawVert>& v = window->DrawList->VtxBuffer;
            for (int i = 0; i + 3 < v.Size; ++i) {
                const ImDrawVert* q = &v[i];
                bool oneColour = true;
                for (int k = 1; k < 4; ++k)
                    oneColour = oneColour && q[k].col == q[0].col && q[k].uv.x == q[0].uv.x &&
                                q[k].uv.y == q[0].uv.y;
                if (!oneColour || q[0].pos.x >= q[1].pos.x || q[0].pos.y >= q[2].pos.y ||
                    q[1].pos.y != q[0].pos.y || q[2].pos.x != q[1].pos.x ||
                    q[3].pos.x != q[0].pos.x || q[3].pos.y != q[2].pos.y)
                    continue;
                UiRect rect;
                rect.minX = q[0].pos.x;
                rect.minY = q[0].pos.y;
                rect.maxX = q[2].pos.x;
                rect.maxY = q[2].pos.y;
                rect.window = window->Name;
                for (int c = 0; c < ImGuiCol_COUNT; ++c) {
                    if (ImGui::GetColorU32(c) != q[0].col) continue;
                    rect.colour = ImGui::GetStyleColorName(c);
                    break;
                }
                result.push_back(std::move(rect));
                i += 3;
            }
        }
        return result;
    }

    std::vector<UiWindow> DrawnWindows() const {
        std::vector<UiWindow> result;
        const ImU32 rgbMask = ~IM_COL32_A_MASK;
        for (ImGuiWindow* window : context->Windows) {
            if (!window->Active || window->Hidden) continue;
            UiWindow info;
            info.name = window->Name;
            info.x = window->Pos.x;
            info.y = window->Pos.y;
            info.width = window->Size.x;
            info.height = window->Size.y;
            info.child = (window->Flags & ImGuiWindowFlags_ChildWindow) != 0;
            info.verticalScrollbar = window->ScrollbarY;
            const ImU32 background =
                ImGui::GetColorU32(info.child ? ImGuiCol_ChildBg : ImGuiCol_WindowBg) & rgbMask;
            for (const ImDrawVert& vertex : window->DrawList->VtxBuffer) {
                if ((vertex.col & rgbMask) != background) continue;
                int alpha = static_cast<int>((vertex.col & IM_COL32_A_MASK) >> IM_COL32_A_SHIFT);
                info.backgroundAlpha = std::max(info.backgroundAlpha, alpha);
            }
            result.push_back(std::move(info));
        }
        return result;
    }
};

UiContext::UiContext() : impl_(std::make_unique<Impl>()) { impl_->Create(); }

UiContext::~UiContext() { impl_->Destroy(); }

std::uintptr_t UiContext::Handle() const {
    return reinterpret_cast<std::uintptr_t>(impl_->context);
}

void UiContext::SetFrameDriver(UiFrameDriver* driver) { impl_->driver = driver; }

void UiContext::SetTextCapture(bool on) { impl_->captureText = on; }

void UiContext::BeginFrame() {
    ImGui::SetCurrentContext(impl_->context);
    ImGuiIO& io = ImGui::GetIO();
    if (impl_->driver) {
        impl_->driver->BeforeNewFrame();
    } else {
        io.DisplaySize = ImVec2(kDisplayWidth, kDisplayHeight);
        io.DeltaTime = 1.0f / 60.0f;
    }
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        if (impl_->mousePos) io.MousePos = *impl_->mousePos;
        if (impl_->mouseDown) io.MouseDown[0] = *impl_->mouseDown;
        io.MouseWheel = impl_->mouseWheel;
        impl_->mouseWheel = 0.0f;
    }
    impl_->drawing.clear();
    impl_->pendingInfo.reset();
    ImGui::NewFrame();
}

void UiContext::EndFrame() {
    ImGui::SetCurrentContext(impl_->context);
    if (impl_->driver) impl_->driver->BeforeRender();
    ImGui::Render();
    std::vector<UiWindow> windows = impl_->DrawnWindows();
    std::vector<UiRect> rects = impl_->DrawnRects();
    std::string text = impl_->captureText ? impl_->DrawnText() : std::string();
    if (impl_->driver) impl_->driver->AfterRender();
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->items.swap(impl_->drawing);
    impl_->windows = std::move(windows);
    impl_->rects = std::move(rects);
    impl_->text = std::move(text);
}

void UiContext::Reset() {
    impl_->Destroy();
    impl_->Create();
}

void UiContext::BeginHostWindow(const std::string& title) {
    ImGui::SetNextWindowPos(ImVec2(420.0f, 100.0f), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(460.0f, 0.0f), ImGuiCond_FirstUseEver);
    ImGui::Begin(title.c_str(), nullptr, ImGuiWindowFlags_AlwaysAutoResize);
}

void UiContext::EndHostWindow() { ImGui::End(); }

void UiContext::MoveMouse(float x, float y) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->mousePos = ImVec2(x, y);
}

bool UiContext::MoveMouseTo(const std::string& label, float fx, float fy) {
    std::optional<UiItem> item = FindItem(label);
    if (!item) return false;
    MoveMouse(item->minX + (item->maxX - item->minX) * fx,
              item->minY + (item->maxY - item->minY) * fy);
    return true;
}

void UiContext::TurnMouseWheel(float notches) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->mouseWheel += notches;
}

void UiContext::SetMouseDown(bool down) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->mouseDown = down;
}

std::vector<UiItem> UiContext::Items() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->items;
}

std::optional<UiItem> UiContext::FindItem(const std::string& label) const {
    std::vector<UiItem> found = FindItems(label);
    if (found.empty()) return std::nullopt;
    return found.front();
}

std::vector<UiItem> UiContext::FindItems(const std::string& label) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    std::vector<UiItem> found;
    for (const UiItem& item : impl_->items) {
        if (!HasLabel(item, label)) continue;
        found.push_back(item);
        found.back().label = label;
    }
    return found;
}

std::vector<UiWindow> UiContext::Windows() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->windows;
}

std::optional<UiWindow> UiContext::FindWindow(const std::string& name) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    for (const UiWindow& window : impl_->windows)
        if (window.name == name) return window;
    return std::nullopt;
}

std::vector<UiRect> UiContext::Rects() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->rects;
}

std::string UiContext::RenderedText() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->text;
}

std::vector<std::string> UiContext::AssertFailures() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->failures;
}

}  // namespace standin
