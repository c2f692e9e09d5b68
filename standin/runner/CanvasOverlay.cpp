/*
 * Draws one frame's canvas drawing into an ImGui draw list. Tiles become textured quads, or plain
 * tinted rectangles when their image has no texture. Strings become text in the current font,
 * scaled by each string's factor. OverlayTextures loads each image path once through stb_image as
 * an RGBA OpenGL texture and keeps the result, 0 included, for later frames. Loading and the
 * destructor's deletes both need the window's GL context current.
 */
#include "CanvasOverlay.h"

#include <GL/gl.h>

#include "imgui.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
// Optimised builds see a false "may be used uninitialized" inside stb_image.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace standin {
namespace {

ImU32 ToImColor(const OverlayColor& c) {
    return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, c.a));
}

}  // namespace

OverlayTextures::~OverlayTextures() {
    for (auto& [path, texture] : textures_)
        if (texture) glDeleteTextures(1, &texture);
}

unsigned int OverlayTextures::TextureOf(const std::filesystem::path& image) {
    auto it = textures_.find(image);
    if (it != textures_.end()) return it->second;
    unsigned int texture = 0;
    int width = 0, height = 0, channels = 0;
    // Four channels are asked for, so every image uploads as RGBA whatever its own channel count.
    if (unsigned char* pixels = stbi_load(image.c_str(), &width, &height, &channels, 4)) {
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     pixels);
        stbi_image_free(pixels);
    }
    // A failed load is stored as 0, so later calls return 0 without reading the file again.
    textures_.emplace(image, texture);
    return texture;
}

void DrawCanvasOverlay(ImDrawList* list, const CanvasOverlayFrame& frame,
                       OverlayTextures& textures) {
    for (const OverlayTile& tile : frame.tiles) {
        const ImVec2 min(tile.x, tile.y);
        const ImVec2 max(tile.x + tile.width, tile.y + tile.height);
        // Texture 0 means no image, so the tint fills the tile's rectangle and the tile's area
        // still shows.
        if (unsigned int texture = textures.TextureOf(tile.image)) {
            list->AddImage(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture)), min,
                           max, ImVec2(tile.u0, tile.v0), ImVec2(tile.u1, tile.v1),
                           ToImColor(tile.tint));
        } else {
            list->AddRectFilled(min, max, ToImColor(tile.tint));
        }
    }
    for (const OverlayString& text : frame.strings) {
        // Size is the current font size times scale: with a 13-pixel font, scale 2 draws 26-pixel
        // text.
        list->AddText(ImGui::GetFont(), ImGui::GetFontSize() * text.scale, ImVec2(text.x, text.y),
                      ToImColor(text.color), text.text.c_str());
    }
}

}  // namespace standin
