#pragma once
#include <string>

#include "HostTypes.h"
#include "ObjectWrapper.h"

class ImageWrapper;

// The drawing surface handed to registered drawables, one per drawn frame.
class ORVIKMOD_SDK_API CanvasWrapper : public ObjectWrapper {
public:
    using ObjectWrapper::ObjectWrapper;

    Vector2 GetSize() const;
    Vector2 GetPosition() const;
    void SetPosition(Vector2 position);
    void SetPosition(Vector2F position);
    // Color channels 0 to 255.
    void SetColor(LinearColor color);
    // Draws the source rectangle (u, v, ul, vl) of the image at the current
    // position with size (width, height), tinted (channels 0 to 1).
    void DrawTile(ImageWrapper* image, float width, float height, float u, float v, float ul,
                  float vl, LinearColor tint, unsigned int clamp, unsigned char blend);
    Vector2F GetStringSize(std::string text, float xScale, float yScale) const;
    void DrawString(std::string text, float xScale, float yScale);
};
