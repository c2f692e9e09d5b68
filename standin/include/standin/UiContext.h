#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// The host's Dear ImGui context: one frame per drawing pass, what each frame
// drew (items with their labels and boxes, windows, rendered text), and mouse
// input for tests. Its public face holds no Dear ImGui types, so tests and the
// runner need not see the host's copy of Dear ImGui.
namespace standin {

// An item as Dear ImGui reported it through the test-engine hooks.
struct UiItem {
    std::uint32_t id = 0;
    // Empty when the widget gave none (older Dear ImGui releases give few):
    // FindItem and FindItems still know it by its label, through its id.
    std::string label;
    std::uint32_t idSeed = 0;  // the id stack top it was made under
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool checkable = false;
    bool checked = false;
    std::string window;  // name of the window it was drawn in
};

struct UiWindow {
    std::string name;
    float x = 0, y = 0, width = 0, height = 0;
    bool child = false;
    bool verticalScrollbar = false;
    // Alpha (0 to 255) of the background as drawn; -1 when none was drawn.
    int backgroundAlpha = -1;
};

// A filled rectangle as drawn, with the name of the style colour it was drawn
// in ("Header", "Button", ...; empty when it matches none).
struct UiRect {
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    std::string colour;
    std::string window;  // name of the window whose draw list holds it
};

// Thrown out of a frame when a Dear ImGui assertion fails in any copy.
class UiAssertionFailed : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// A platform layer that takes over the frame (the runner's window mode): it
// feeds display size, time and input, and presents what was drawn.
class UiFrameDriver {
public:
    virtual ~UiFrameDriver() = default;
    // Right before Dear ImGui's NewFrame.
    virtual void BeforeNewFrame() = 0;
    // After everything was submitted, before Dear ImGui's Render.
    virtual void BeforeRender() = 0;
    // After Dear ImGui's Render: the draw data is ready.
    virtual void AfterRender() = 0;
};

class UiContext {
public:
    static constexpr float kDisplayWidth = 1280.0f;
    static constexpr float kDisplayHeight = 720.0f;

    UiContext();
    ~UiContext();
    UiContext(const UiContext&) = delete;
    UiContext& operator=(const UiContext&) = delete;

    // The handle a plugin receives with AttachUiContext (an ImGuiContext*).
    std::uintptr_t Handle() const;

    // One frame: BeginFrame, the plugin's drawing, EndFrame. A frame cut short
    // by UiAssertionFailed is dropped with Reset, which makes a fresh context
    // (a new Handle, to hand out again).
    void BeginFrame();
    void EndFrame();
    void Reset();
    // A window of the host's around a plugin's settings panel.
    void BeginHostWindow(const std::string& title);
    void EndHostWindow();

    void SetFrameDriver(UiFrameDriver* driver);
    // Rendered text capture (on by default; off for benchmarks).
    void SetTextCapture(bool on);

    // Input taken at the next BeginFrame.
    void MoveMouse(float x, float y);
    // To the point (fx, fy) of the item's box, 0 to 1 from its top left
    // corner, as drawn in the last frame. False when no such item.
    bool MoveMouseTo(const std::string& label, float fx = 0.5f, float fy = 0.5f);
    void SetMouseDown(bool down);
    // Turned during the next frame only; positive scrolls up.
    void TurnMouseWheel(float notches);

    // What the last completed frame drew.
    std::vector<UiItem> Items() const;
    // The first item, or every item, drawn with this label.
    std::optional<UiItem> FindItem(const std::string& label) const;
    std::vector<UiItem> FindItems(const std::string& label) const;
    std::vector<UiWindow> Windows() const;
    std::optional<UiWindow> FindWindow(const std::string& name) const;
    std::vector<UiRect> Rects() const;
    std::string RenderedText() const;
    // Every failed Dear ImGui assertion so far, as "expression (file:line)".
    std::vector<std::string> AssertFailures() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace standin
