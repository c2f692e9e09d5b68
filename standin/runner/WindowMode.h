#pragma once
#include <atomic>
#include <filesystem>
#include <optional>

#include "CanvasOverlay.h"
#include "ScreenshotRequests.h"
#include "standin/StandinHost.h"

namespace standin {

struct WindowModeOptions {
    // Written after this many frames, then the window closes.
    std::optional<std::filesystem::path> screenshot;
    int frames = 60;
    // The canvas drawing to show each frame; none when empty.
    CanvasOverlaySource overlay;
    // Screenshots asked for while the window runs, if any.
    ScreenshotRequests* screenshots = nullptr;
};

// The host's own canvas drawing (its last drawing pass), for `overlay`.
CanvasOverlaySource HostCanvasOverlay(StandinHost& host);

// Shows the host's drawing in a real window (GLFW, OpenGL 3) over a plain game
// backdrop, drawing a frame at a time on the calling thread until the window
// is closed or stop is set. The host's canvas takes the window's size. False
// when no window could be opened.
bool RunWindowMode(StandinHost& host, const WindowModeOptions& options, std::atomic<bool>& stop);

}  // namespace standin
