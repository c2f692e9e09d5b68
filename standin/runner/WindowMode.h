#pragma once
#include <atomic>
#include <filesystem>
#include <optional>

#include "CanvasOverlay.h"
#include "standin/StandinHost.h"

namespace standin {

struct WindowModeOptions {
    // Written after this many frames, then the window closes.
    std::optional<std::filesystem::path> screenshot;
    int frames = 60;
    // The canvas drawing to show each frame; none when empty.
    CanvasOverlaySource overlay;
};

// Shows the host's drawing in a real window (GLFW, OpenGL 3) over a plain game
// backdrop, drawing a frame at a time on the calling thread until the window
// is closed or stop is set. False when no window could be opened.
bool RunWindowMode(StandinHost& host, const WindowModeOptions& options, std::atomic<bool>& stop);

}  // namespace standin
