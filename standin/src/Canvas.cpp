// The canvas handed to drawables: it records every call into the frame's
// CanvasRecording instead of drawing.
#include "ImageFile.h"
#include "host/CanvasWrapper.h"
#include "host/ImageWrapper.h"
#include "standin/CanvasRecording.h"

using standin::CanvasRecording;

namespace {

// The handle's address is a CanvasRecording; DrawFrame passes the address of its local recording.
// A zero handle gives a null pointer, so each recording method below then does nothing or returns
// a zero value.
CanvasRecording* RecordingOf(const ObjectWrapper& wrapper) {
    return reinterpret_cast<CanvasRecording*>(wrapper.memory_address);
}

}  // namespace

Vector2 CanvasWrapper::GetSize() const {
    CanvasRecording* r = RecordingOf(*this);
    return r ? r->size : Vector2{};
}

Vector2 CanvasWrapper::GetPosition() const {
    CanvasRecording* r = RecordingOf(*this);
    if (!r) return {};
    // Position is stored as floats, and this int view truncates toward zero, so a position of 12.7
    // reads back as 12.
    return {static_cast<int>(r->position.X), static_cast<int>(r->position.Y)};
}

void CanvasWrapper::SetPosition(Vector2 position) {
    if (CanvasRecording* r = RecordingOf(*this)) {
        r->position = {static_cast<float>(position.X), static_cast<float>(position.Y)};
    }
}

void CanvasWrapper::SetPosition(Vector2F position) {
    if (CanvasRecording* r = RecordingOf(*this)) r->position = position;
}

void CanvasWrapper::SetColor(LinearColor color) {
    if (CanvasRecording* r = RecordingOf(*this)) r->color = color;
}

void CanvasWrapper::DrawTile(ImageWrapper* image, float width, float height, float u, float v,
                             float ul, float vl, LinearColor tint, unsigned int clamp,
                             unsigned char blend) {
    if (CanvasRecording* r = RecordingOf(*this)) {
        // Each tile takes the position current at the call, so SetPosition has to come first. The
        // image's file and size are copied now; a null image records an empty path and a zero
        // size.
        r->tiles.push_back({r->position, image, width, height, u, v, ul, vl, tint, clamp, blend,
                            image ? ImageFileOf(*image) : std::filesystem::path(),
                            image ? image->GetSizeF() : Vector2F{}});
    }
}

Vector2F CanvasWrapper::GetStringSize(std::string text, float xScale, float yScale) const {
    // The width is text.size() bytes times the fixed character width, not a measured glyph width.
    // For example, "abc" at xScale 2 is six character widths. No recording is needed, so a null
    // handle still answers.
    return {static_cast<float>(text.size()) * standin::kCanvasCharWidth * xScale,
            standin::kCanvasCharHeight * yScale};
}

void CanvasWrapper::DrawString(std::string text, float xScale, float yScale) {
    if (CanvasRecording* r = RecordingOf(*this)) {
        // A string takes the color last set with SetColor and the current position.
        r->strings.push_back({r->position, std::move(text), xScale, yScale, r->color});
    }
}
