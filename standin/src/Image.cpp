// Images loaded for the canvas: PNG files through stb_image.
#include <stb/stb_image.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "ImageFile.h"
#include "host/ImageWrapper.h"
#include "standin/StandinHost.h"

struct ImageWrapper::Impl {
    std::filesystem::path path;
    int width = 0;
    int height = 0;
};

// Reads the whole file into memory; stbi_info_from_memory reads only the header, so the size is
// known without decoding pixels. An empty, missing or unrecognised file leaves the size at 0 by 0
// and is reported to the host, if one is present.
ImageWrapper::ImageWrapper(std::filesystem::path path, bool, bool)
    : impl_(std::make_unique<Impl>()) {
    impl_->path = path;
    std::ifstream file(path, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    int w = 0, h = 0, channels = 0;
    if (!bytes.empty() &&
        stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels)) {
        impl_->width = w;
        impl_->height = h;
        return;
    }
    if (standin::StandinHost* host = standin::CurrentHost()) {
        host->Event("image not loaded (size 0): " + path.string());
    }
}

ImageWrapper::~ImageWrapper() = default;

Vector2F ImageWrapper::GetSizeF() const {
    return {static_cast<float>(impl_->width), static_cast<float>(impl_->height)};
}

// The path exactly as it was given to the constructor, even when loading failed.
std::filesystem::path ImageFileOf(const ImageWrapper& image) { return image.impl()->path; }
