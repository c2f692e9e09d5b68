// The download progress bar drawn over the game while a replay downloads.
#include <fmt/format.h>

#include <string>

#include "ZevraReplayPlayer.h"

void ZevraReplayPlayer::UpdateDownloadProgress(double total, double done) {
    // A not-a-number done counts as "not 0". 0 of 0 gives not-a-number, which
    // draws nothing and stays until a total is known.
    if (total == 0 && done != 0) {
        // No total size known: keep the bar moving, wrapping back to empty.
        float next = downloadProgress.load(std::memory_order_relaxed) + 0.05f;
        if (next > 1.0f) next = 0.0f;
        downloadProgress.store(next, std::memory_order_relaxed);
        return;
    }
    downloadProgress.store(static_cast<float>(done / total), std::memory_order_relaxed);
}

void ZevraReplayPlayer::DrawProgressOverlay(CanvasWrapper canvas) {
    const float progress = downloadProgress.load(std::memory_order_relaxed);
    // Not-a-number fails both tests and draws nothing.
    if (!(progress > 0.0f) || !(progress < 100.0f)) return;
    const Vector2 size = canvas.GetSize();
    canvas.SetPosition(Vector2{static_cast<int>(size.X * 0.5), static_cast<int>(size.Y * 0.67)});
    DrawProgressBar(canvas, downloadProgress.load(std::memory_order_relaxed));
}

void ZevraReplayPlayer::DrawProgressBar(CanvasWrapper canvas, float progress) {
    if (!progressImage) return;
    // Red through yellow at one half to green.
    LinearColor tint{1.0f, 2.0f * progress, 0.0f, 1.0f};
    if (progress > 0.5f)
        tint = {(255.0f - (progress - 0.5f) * 2.0f * 255.0f) / 255.0f, 1.0f, 0.0f, 1.0f};

    // The image holds the fill in its upper half and the background below.
    const Vector2F image = progressImage->GetSizeF();
    const float w = image.X;
    const float half = image.Y * 0.5f;
    const Vector2 anchor = canvas.GetPosition();
    const Vector2 corner{anchor.X - static_cast<int>(w) / 2, anchor.Y - static_cast<int>(half) / 2};

    canvas.SetPosition(corner);
    canvas.DrawTile(progressImage.get(), w, half, 0.0f, half, w, half, tint, 0, 1);
    canvas.SetPosition(corner);
    canvas.DrawTile(progressImage.get(), w * progress, half, 0.0f, 0.0f, w * progress, half, tint,
                    0, 1);

    const std::string text = fmt::format("{:.1f}%", progress * 100.0f);
    const Vector2F textSize = canvas.GetStringSize(text, 1.0f, 1.0f);
    canvas.SetPosition(Vector2F{w * 0.5f + corner.X - textSize.X * 0.5f,
                                half * 0.5f + corner.Y - textSize.Y * 0.5f});
    canvas.SetColor(LinearColor{255.0f, 255.0f, 255.0f, 255.0f});
    canvas.DrawString(text, 1.0f, 1.0f);
}
