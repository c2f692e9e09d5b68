// The download progress bar, read back from the stand-in's recording canvas.
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "support/HostFixture.h"
#include "support/ZevraReplayPlayerTestAccess.h"

namespace {

using Access = ZevraReplayPlayerTestAccess;

class ProgressOverlayTest : public HostFixture {
protected:
    // The base SetUp runs first so that plugin and host exist before the overlay is registered;
    // from then on every DrawFrame calls the plugin's progress overlay.
    void SetUp() override {
        HostFixture::SetUp();
        ZevraReplayPlayer* p = &Access::Of(*plugin);
        host->RegisterDrawable(
            [p](CanvasWrapper canvas) { Access::DrawProgressOverlay(*p, canvas); });
    }
    ZevraReplayPlayer& Plugin() { return Access::Of(*plugin); }
    // Writes the progress field directly and skips the total/done arithmetic, so a test can draw
    // values that arithmetic never produces.
    standin::CanvasRecording DrawAt(float progress) {
        Access::DownloadProgress(Plugin()) = progress;
        host->DrawFrame();
        return host->LastCanvas();
    }
    float Progress() { return Access::DownloadProgress(Plugin()); }
    void Report(double total, double done) {
        Access::UpdateDownloadProgress(Plugin(), total, done);
    }
};

TEST_F(ProgressOverlayTest, TintAndTextFollowTheProgress) {
    struct Case {
        float progress;
        float red, green;
        const char* text;
    };
    // Red and green follow min(1, 2(1 − p)) and min(1, 2p): at 0.75 red is 2 × 0.25 = 0.5 and
    // green is capped at 1, so the tint runs red, yellow at 0.5, green. The text is p × 100
    // rounded to one decimal, so 0.4567 shows 45.7% and 0.0001 shows 0.0%.
    const Case cases[] = {
        {0.25f, 1.0f, 0.5f, "25.0%"},      {0.5f, 1.0f, 1.0f, "50.0%"},
        {0.75f, 0.5f, 1.0f, "75.0%"},      {1.0f, 0.0f, 1.0f, "100.0%"},
        {0.4567f, 1.0f, 0.9134f, "45.7%"}, {0.0001f, 1.0f, 0.0002f, "0.0%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto canvas = DrawAt(c.progress);
        // Each drawn frame records the background tile, then the fill, then the percentage string;
        // the indexing below relies on that order.
        ASSERT_EQ(canvas.tiles.size(), 2u);
        ASSERT_EQ(canvas.strings.size(), 1u);
        for (const auto& tile : canvas.tiles) {
            EXPECT_NEAR(tile.tint.R, c.red, 1e-5);
            EXPECT_NEAR(tile.tint.G, c.green, 1e-5);
            EXPECT_EQ(tile.tint.B, 0.0f);
            EXPECT_EQ(tile.tint.A, 1.0f);
        }
        // The background at full width, the fill cut to the progress.
        EXPECT_EQ(canvas.tiles[0].width, 400.0f);
        EXPECT_FLOAT_EQ(canvas.tiles[1].width, 400.0f * c.progress);
        // Width and source width shrink together, so the fill crops the image instead of squeezing
        // it: at 0.25 it shows 100 texture pixels over 100 screen pixels.
        EXPECT_FLOAT_EQ(canvas.tiles[1].ul, 400.0f * c.progress);
        EXPECT_EQ(canvas.strings[0].text, c.text);
    }
}

// The anchor is 1920 × 0.5 = 960 and 1080 × 0.67 = 723.6, truncated to 723; the 400 × 40 bar is
// centred on it, giving 760 and 703.
TEST_F(ProgressOverlayTest, BarSitsBelowTheMiddleOfA1920By1080Canvas) {
    auto canvas = DrawAt(0.5f);
    ASSERT_EQ(canvas.tiles.size(), 2u);
    const auto& background = canvas.tiles[0];
    const auto& fill = canvas.tiles[1];
    const ImageWrapper* image = Access::ProgressImage(Plugin());
    // The image stacks two 40-pixel-high halves in 80 pixels, and the v offsets below pick one or
    // the other.
    ASSERT_EQ(image->GetSizeF().X, 400.0f);
    ASSERT_EQ(image->GetSizeF().Y, 80.0f);

    for (const auto* tile : {&background, &fill}) {
        EXPECT_EQ(tile->image, image);
        EXPECT_EQ(tile->position.X, 760.0f);
        EXPECT_EQ(tile->position.Y, 703.0f);
        EXPECT_EQ(tile->height, 40.0f);
        EXPECT_EQ(tile->u, 0.0f);
        EXPECT_EQ(tile->vl, 40.0f);
        EXPECT_EQ(tile->clamp, 0u);
        EXPECT_EQ(tile->blend, 1);
    }
    // Lower half of the image behind, upper half in front.
    EXPECT_EQ(background.v, 40.0f);
    EXPECT_EQ(background.ul, 400.0f);
    EXPECT_EQ(fill.v, 0.0f);
    EXPECT_EQ(fill.width, 200.0f);

    ASSERT_EQ(canvas.strings.size(), 1u);
    const auto& text = canvas.strings[0];
    // The text is measured at scale 1 and centred on the anchor, so its top-left plus half its
    // size must land on (960, 723).
    Vector2F size = CanvasWrapper(0).GetStringSize(text.text, 1.0f, 1.0f);
    EXPECT_EQ(text.position.X + size.X / 2, 960.0f);
    EXPECT_EQ(text.position.Y + size.Y / 2, 723.0f);
    EXPECT_EQ(text.xScale, 1.0f);
    EXPECT_EQ(text.yScale, 1.0f);
    // The string colour is on a 0 to 255 scale, unlike the tile tints, which run from 0 to 1.
    for (float channel : {text.color.R, text.color.G, text.color.B, text.color.A}) {
        EXPECT_EQ(channel, 255.0f);
    }
}

// The shipped bar image as pixels, red, green, blue and alpha from 0 to 1.
class BarImage {
public:
    // Asking stbi_load for 4 channels makes every pixel RGBA whatever the file holds; on failure
    // the pointer is null.
    explicit BarImage(const std::filesystem::path& file)
        : pixels_(stbi_load(file.string().c_str(), &width_, &height_, nullptr, 4),
                  stbi_image_free) {}
    bool Loaded() const { return pixels_ != nullptr; }
    float At(float u, float v, int channel) const {
        // Nearest-pixel lookup: u and v are truncated and clamped to the edge, so u = 400 on a
        // 400-wide image reads column 399.
        const int x = std::clamp(static_cast<int>(u), 0, width_ - 1);
        const int y = std::clamp(static_cast<int>(v), 0, height_ - 1);
        return pixels_.get()[(y * width_ + x) * 4 + channel] / 255.0f;
    }

private:
    // Declared before pixels_, so these are set to 0 before the pixels_ initialiser has stbi_load
    // write the real size into them.
    int width_ = 0, height_ = 0;
    std::unique_ptr<unsigned char, void (*)(void*)> pixels_;
};

// Relative luminance of a colour whose channels run from 0 to 1.
float Luminance(float r, float g, float b) {
    auto linear = [](float c) {
        // Undoes the sRGB curve per channel so that the weights below act on linear light.
        return c <= 0.03928f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
    };
    return 0.2126f * linear(r) + 0.7152f * linear(g) + 0.0722f * linear(b);
}

// The white text against the bar under it, pixel by pixel: the contrast ratio
// of the worst pixel inside the text's box. Where the bar lets the game show
// through, the game is taken to be white, the worst case for white text.
float WorstTextContrast(const standin::CanvasRecording& canvas, const BarImage& image) {
    const standin::CanvasTile& background = canvas.tiles[0];
    const standin::CanvasTile& fill = canvas.tiles[1];
    const standin::CanvasString& text = canvas.strings[0];
    const Vector2F size = CanvasWrapper(0).GetStringSize(text.text, 1.0f, 1.0f);
    // Starts at the largest float so the first sample replaces it; a text box with no pixel centre
    // inside returns this value unchanged.
    float worst = std::numeric_limits<float>::max();
    for (float y = text.position.Y + 0.5f; y < text.position.Y + size.Y; y += 1.0f) {
        for (float x = text.position.X + 0.5f; x < text.position.X + size.X; x += 1.0f) {
            // Left of the fill's right edge the fill, drawn after the background, colours the
            // pixel; elsewhere only the background shows.
            const bool onFill = x < fill.position.X + fill.width;
            const standin::CanvasTile& tile = onFill ? fill : background;
            // Maps screen position to texture position through the tile's source span: for the
            // fill at 0.5, u = 0 + (x − 760) × 200 / 200.
            const float u = tile.u + (x - tile.position.X) * tile.ul / tile.width;
            const float v = tile.v + (y - tile.position.Y) * tile.vl / tile.height;
            const float tint[3] = {tile.tint.R, tile.tint.G, tile.tint.B};
            float rgb[3];
            const float alpha = image.At(u, v, 3) * tile.tint.A;
            for (int c = 0; c < 3; ++c)
                rgb[c] = image.At(u, v, c) * tint[c] * alpha + (1.0f - alpha);
            // White text has luminance 1, so (1 + 0.05) / (L + 0.05) is its contrast ratio against
            // this pixel.
            const float contrast = 1.05f / (Luminance(rgb[0], rgb[1], rgb[2]) + 0.05f);
            worst = std::min(worst, contrast);
        }
    }
    return worst;
}

// 0.5001 sits just past the midpoint, where red starts to fall from 1.
TEST_F(ProgressOverlayTest, PercentageIsLegibleAtEveryStage) {
    const BarImage image(host->DataFolder() / "ballchasing" / "progress_bar.png");
    ASSERT_TRUE(image.Loaded());
    // From red through yellow to green; 4.5 is the usual bar for body text.
    for (float progress : {0.001f, 0.25f, 0.5f, 0.5001f, 0.75f, 0.9f, 1.0f}) {
        SCOPED_TRACE(progress);
        auto canvas = DrawAt(progress);
        ASSERT_EQ(canvas.tiles.size(), 2u);
        ASSERT_EQ(canvas.strings.size(), 1u);
        EXPECT_GE(WorstTextContrast(canvas, image), 4.5f);
    }
}

TEST_F(ProgressOverlayTest, AnchorTruncatesOnOddCanvasSizes) {
    host->SetCanvasSize({1281, 721});
    auto canvas = DrawAt(0.5f);
    ASSERT_EQ(canvas.tiles.size(), 2u);
    // Anchor (640, 483): 1281 * 0.5 = 640.5 and 721 * 0.67 = 483.07.
    EXPECT_EQ(canvas.tiles[0].position.X, 440.0f);
    EXPECT_EQ(canvas.tiles[0].position.Y, 463.0f);
}

TEST_F(ProgressOverlayTest, DrawsNothingOutsideTheRange) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float progress : {0.0f, -0.5f, nan, 100.0f, 250.0f}) {
        SCOPED_TRACE(progress);
        auto canvas = DrawAt(progress);
        EXPECT_TRUE(canvas.tiles.empty());
        EXPECT_TRUE(canvas.strings.empty());
    }
    // The bound is 100, not 1: past 1 the bar still draws.
    EXPECT_EQ(DrawAt(1.5f).tiles.size(), 2u);
}

TEST_F(ProgressOverlayTest, ProgressIsDoneOverTotal) {
    // 50 / 200 is exactly 0.25 and 3 / 3 exactly 1, so exact equality holds.
    Report(200, 50);
    EXPECT_EQ(Progress(), 0.25f);
    Report(3, 3);
    EXPECT_EQ(Progress(), 1.0f);
}

TEST_F(ProgressOverlayTest, ZeroOfZeroIsNotANumberUntilATotalArrives) {
    Access::DownloadProgress(Plugin()) = 0.0f;
    // With no total and nothing done the division is 0 / 0, which gives NaN.
    Report(0, 0);
    EXPECT_TRUE(std::isnan(Progress()));
    Report(0, 500);  // the step without a total leaves it as it is
    EXPECT_TRUE(std::isnan(Progress()));
    // A NaN progress draws nothing, so the bar stays hidden until a report with a total replaces
    // it.
    host->DrawFrame();
    EXPECT_TRUE(host->LastCanvas().tiles.empty());
    Report(1000, 500);
    EXPECT_EQ(Progress(), 0.5f);
}

TEST_F(ProgressOverlayTest, WithoutATotalTheBarStepsOnAndWraps) {
    // From 0, each report without a total adds 0.05 however much is done; the value stays at or
    // below 1 and drops back to 0 exactly once in 30 calls, right after a value above 0.9.
    Access::DownloadProgress(Plugin()) = 0.0f;
    int wraps = 0;
    float previous = 0.0f;
    for (int call = 1; call <= 30; ++call) {
        Report(0, 1000.0 * call);
        float now = Progress();
        EXPECT_LE(now, 1.0f);
        if (now == 0.0f) {
            ++wraps;
            EXPECT_GT(previous, 0.9f) << call;
        } else {
            EXPECT_NEAR(now - previous, 0.05f, 1e-5) << call;
        }
        previous = now;
    }
    EXPECT_EQ(wraps, 1);
}

}  // namespace
