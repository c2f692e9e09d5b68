#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "host/HostTypes.h"

class ImageWrapper;

namespace standin {

// What one drawing pass drew on the canvas, call by call, so tests can read
// back a frame.
struct CanvasTile {
    Vector2F position;
    const ImageWrapper* image = nullptr;
    float width = 0, height = 0;
    // Source rectangle in image pixels.
    float u = 0, v = 0, ul = 0, vl = 0;
    LinearColor tint;
    unsigned int clamp = 0;
    unsigned char blend = 0;
    // The image's file and size as they were when drawn: the plugin may free
    // the image before anyone reads the recording.
    std::filesystem::path imageFile;
    Vector2F imageSize;
};

struct CanvasString {
    Vector2F position;
    std::string text;
    float xScale = 1, yScale = 1;
    // As last set with SetColor, channels 0 to 255.
    LinearColor color;
};

struct CanvasRecording {
    Vector2 size{1920, 1080};
    Vector2F position;
    LinearColor color{255, 255, 255, 255};
    std::vector<CanvasTile> tiles;
    std::vector<CanvasString> strings;
};

// The stand-in's text metrics: every character is this many pixels at scale 1.
constexpr float kCanvasCharWidth = 8.0f;
constexpr float kCanvasCharHeight = 16.0f;

}  // namespace standin
