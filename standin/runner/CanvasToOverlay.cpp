#include "CanvasToOverlay.h"

#include <algorithm>
#include <cmath>

namespace standin {
namespace {

// Anything but a finite number shows as nothing rather than as garbage.
float Finite(float value, float otherwise = 0.0f) {
    return std::isfinite(value) ? value : otherwise;
}

float Channel(float value) { return std::clamp(Finite(value), 0.0f, 1.0f); }

OverlayColor Color01(const LinearColor& c) {
    return {Channel(c.R), Channel(c.G), Channel(c.B), Channel(c.A)};
}

OverlayColor Color255(const LinearColor& c) {
    return Color01({c.R / 255.0f, c.G / 255.0f, c.B / 255.0f, c.A / 255.0f});
}

}  // namespace

CanvasOverlayFrame ToOverlayFrame(const CanvasRecording& canvas) {
    CanvasOverlayFrame frame;
    frame.tiles.reserve(canvas.tiles.size());
    for (const CanvasTile& tile : canvas.tiles) {
        OverlayTile out;
        out.image = tile.imageFile;
        out.x = Finite(tile.position.X);
        out.y = Finite(tile.position.Y);
        out.width = Finite(tile.width);
        out.height = Finite(tile.height);
        // An image of no size (not loaded) keeps the whole texture: it is
        // drawn as a plain tinted rectangle anyway.
        const float w = tile.imageSize.X, h = tile.imageSize.Y;
        if (w > 0 && h > 0) {
            out.u0 = Finite(tile.u / w);
            out.v0 = Finite(tile.v / h);
            out.u1 = Finite((tile.u + tile.ul) / w);
            out.v1 = Finite((tile.v + tile.vl) / h);
        }
        out.tint = Color01(tile.tint);
        frame.tiles.push_back(std::move(out));
    }
    frame.strings.reserve(canvas.strings.size());
    for (const CanvasString& text : canvas.strings) {
        OverlayString out;
        out.text = text.text;
        out.x = Finite(text.position.X);
        out.y = Finite(text.position.Y);
        out.scale = Finite(text.yScale, 1.0f);
        out.color = Color255(text.color);
        frame.strings.push_back(std::move(out));
    }
    return frame;
}

}  // namespace standin
