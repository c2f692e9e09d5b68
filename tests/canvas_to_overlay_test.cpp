// The window mode's view of the canvas: the plugin's progress bar as a window
// shows it, and the conversion's edge cases.
#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "CanvasToOverlay.h"
#include "host/ImageWrapper.h"
#include "support/HostFixture.h"
#include "support/ZevraReplayPlayerTestAccess.h"

namespace {

using Access = ZevraReplayPlayerTestAccess;
using standin::CanvasOverlayFrame;
using standin::ToOverlayFrame;

class CanvasToOverlayTest : public HostFixture {};

TEST_F(CanvasToOverlayTest, ProgressBarShowsBothHalvesOfItsImage) {
    ZevraReplayPlayer* p = &Access::Of(*plugin);
    // The drawable calls the plugin's private overlay drawing through the test access, so the
    // recorded canvas holds exactly what the plugin draws.
    host->RegisterDrawable([p](CanvasWrapper canvas) { Access::DrawProgressOverlay(*p, canvas); });
    // A quarter done: the fill width, the green channel, the u1 coordinate and the "25.0%" text
    // below all follow from this 0.25.
    Access::DownloadProgress(*p) = 0.25f;
    host->DrawFrame();
    // ToOverlayFrame turns the recorded canvas calls into the tiles and strings the window mode
    // shows.
    CanvasOverlayFrame frame = ToOverlayFrame(host->LastCanvas());

    // Two tiles in draw order: the background first, then the fill over it.
    ASSERT_EQ(frame.tiles.size(), 2u);
    const auto& background = frame.tiles[0];
    const auto& fill = frame.tiles[1];
    const auto image = host->DataFolder() / "ballchasing" / "progress_bar.png";
    for (const auto* tile : {&background, &fill}) {
        // Both tiles share the image file, place, height and progress tint; only their width and
        // texture coordinates tell them apart.
        EXPECT_EQ(tile->image, image);
        EXPECT_EQ(tile->x, 760.0f);
        EXPECT_EQ(tile->y, 703.0f);
        EXPECT_EQ(tile->height, 40.0f);
        // Red through yellow: a quarter of the way is half green.
        EXPECT_EQ(tile->tint.r, 1.0f);
        EXPECT_EQ(tile->tint.g, 0.5f);
        EXPECT_EQ(tile->tint.a, 1.0f);
    }
    // The image is 400 by 80: the background is its lower half, the fill a
    // quarter of its upper half.
    EXPECT_EQ(background.u0, 0.0f);
    EXPECT_EQ(background.v0, 0.5f);
    EXPECT_EQ(background.u1, 1.0f);
    EXPECT_EQ(background.v1, 1.0f);
    // 0.25 of the image's 400-pixel width gives a 100-pixel fill, and the same quarter of the
    // texture width gives u1 = 0.25.
    EXPECT_EQ(fill.width, 100.0f);
    EXPECT_EQ(fill.v0, 0.0f);
    EXPECT_EQ(fill.u1, 0.25f);
    EXPECT_EQ(fill.v1, 0.5f);

    ASSERT_EQ(frame.strings.size(), 1u);
    // The progress is shown as a percentage with one decimal, drawn white at scale 1.
    EXPECT_EQ(frame.strings[0].text, "25.0%");
    EXPECT_EQ(frame.strings[0].scale, 1.0f);
    const auto& color = frame.strings[0].color;
    for (float channel : {color.r, color.g, color.b, color.a}) EXPECT_EQ(channel, 1.0f);
}

// The tile must name its image by file path: the drawable is removed and the last reference to the
// image dropped before conversion, yet the frame still gives the file.
TEST_F(CanvasToOverlayTest, TileKeepsItsImageFileAfterTheImageIsFreed) {
    auto image =
        std::make_shared<ImageWrapper>(host->DataFolder() / "ballchasing" / "progress_bar.png");
    host->RegisterDrawable([image](CanvasWrapper canvas) {
        // The tile covers the image's whole 400 by 80 area, which is why u1 and v1 come out as 1
        // below.
        canvas.DrawTile(image.get(), 10, 10, 0, 0, 400, 80, LinearColor{1, 1, 1, 1}, 0, 1);
    });
    host->DrawFrame();
    host->UnregisterDrawables();
    // After this reset nothing holds the ImageWrapper, so conversion can only use what the
    // recording kept by value.
    image.reset();

    CanvasOverlayFrame frame = ToOverlayFrame(host->LastCanvas());
    ASSERT_EQ(frame.tiles.size(), 1u);
    EXPECT_EQ(frame.tiles[0].image, host->DataFolder() / "ballchasing" / "progress_bar.png");
    EXPECT_EQ(frame.tiles[0].u1, 1.0f);
    EXPECT_EQ(frame.tiles[0].v1, 1.0f);
}

// A hand-built recording with NaN, infinity, a null image and out-of-range colours checks that
// conversion clamps every value it passes on.
TEST(CanvasToOverlay, OddInputStaysInRange) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    standin::CanvasRecording canvas;
    // No image, or one that did not load: the whole (missing) texture.
    canvas.tiles.push_back({{nan, inf},
                            nullptr,
                            5,
                            5,
                            10,
                            10,
                            20,
                            20,
                            LinearColor{2.0f, -1.0f, nan, 0.5f},
                            0,
                            0,
                            {},
                            {}});
    // String colours are on a 0 to 255 scale: 510/255 = 2 clamps to 1, -5 to 0, 127.5/255 gives
    // 0.5 and 255 gives 1; the scale still comes out as 1 despite the NaN.
    canvas.strings.push_back({{1, 2}, "x", 1, nan, LinearColor{510.0f, -5.0f, 127.5f, 255.0f}});

    CanvasOverlayFrame frame = ToOverlayFrame(canvas);
    ASSERT_EQ(frame.tiles.size(), 1u);
    const auto& tile = frame.tiles[0];
    // NaN and infinite positions both come back as 0.
    EXPECT_EQ(tile.x, 0.0f);
    EXPECT_EQ(tile.y, 0.0f);
    EXPECT_EQ(tile.u0, 0.0f);
    EXPECT_EQ(tile.v0, 0.0f);
    EXPECT_EQ(tile.u1, 1.0f);
    EXPECT_EQ(tile.v1, 1.0f);
    // Tile tints are already on a 0 to 1 scale: 2 clamps to 1, -1 and NaN become 0, and 0.5 is
    // kept.
    EXPECT_EQ(tile.tint.r, 1.0f);
    EXPECT_EQ(tile.tint.g, 0.0f);
    EXPECT_EQ(tile.tint.b, 0.0f);
    EXPECT_EQ(tile.tint.a, 0.5f);

    ASSERT_EQ(frame.strings.size(), 1u);
    const auto& text = frame.strings[0];
    EXPECT_EQ(text.scale, 1.0f);
    EXPECT_EQ(text.color.r, 1.0f);
    EXPECT_EQ(text.color.g, 0.0f);
    EXPECT_EQ(text.color.b, 0.5f);
    EXPECT_EQ(text.color.a, 1.0f);
}

}  // namespace
