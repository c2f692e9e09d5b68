#pragma once
#include <filesystem>

class ImageWrapper;

// The file an image was loaded from (the host keeps it; plugins never see it).
std::filesystem::path ImageFileOf(const ImageWrapper& image);
