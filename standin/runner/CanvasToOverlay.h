#pragma once
#include "CanvasOverlay.h"
#include "standin/CanvasRecording.h"

namespace standin {

// What the plugins drew on the canvas, as the window mode shows it: source
// rectangles from image pixels to texture coordinates, string colours from
// 0-255 to 0-1 (tile tints already are 0 to 1).
CanvasOverlayFrame ToOverlayFrame(const CanvasRecording& canvas);

}  // namespace standin
