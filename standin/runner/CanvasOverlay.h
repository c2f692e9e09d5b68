#pragma once
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct ImDrawList;

// The canvas drawing of one frame (tiles and strings that plugins drew on the
// host's canvas), shown by the window mode on top of the game backdrop and
// under every window.
namespace standin {

struct OverlayColor {
    float r = 1, g = 1, b = 1, a = 1;  // 0 to 1
};

struct OverlayTile {
    std::filesystem::path image;
    float x = 0, y = 0, width = 0, height = 0;
    // Source rectangle in texture coordinates, 0 to 1.
    float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
    OverlayColor tint;
};

struct OverlayString {
    std::string text;
    float x = 0, y = 0;
    float scale = 1;
    OverlayColor color;
};

struct CanvasOverlayFrame {
    std::vector<OverlayTile> tiles;
    std::vector<OverlayString> strings;
};

// Where the window mode gets each frame's canvas drawing from.
using CanvasOverlaySource = std::function<CanvasOverlayFrame()>;

// Images as OpenGL textures, loaded once per file. Needs the window's GL
// context current.
class OverlayTextures {
public:
    ~OverlayTextures();
    // 0 when the file cannot be read as an image.
    unsigned int TextureOf(const std::filesystem::path& image);

private:
    std::map<std::filesystem::path, unsigned int> textures_;
};

void DrawCanvasOverlay(ImDrawList* list, const CanvasOverlayFrame& frame,
                       OverlayTextures& textures);

}  // namespace standin
