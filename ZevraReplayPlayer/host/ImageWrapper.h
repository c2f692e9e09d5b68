#pragma once
#include <filesystem>
#include <memory>

#include "HostApi.h"
#include "HostTypes.h"

// An image file loaded by the host for drawing on the canvas. A missing or
// unreadable file gives an image of size 0.
class ORVIKMOD_SDK_API ImageWrapper {
public:
    ImageWrapper(std::filesystem::path path, bool canvasLoad = false, bool imguiLoad = false);
    ~ImageWrapper();
    ImageWrapper(const ImageWrapper&) = delete;
    ImageWrapper& operator=(const ImageWrapper&) = delete;

    // Width then height, in pixels.
    Vector2F GetSizeF() const;

    struct Impl;
    Impl* impl() const { return impl_.get(); }

private:
    std::unique_ptr<Impl> impl_;
};
