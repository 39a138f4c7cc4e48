// PNG files of paper bitmaps (libpng): one-bit greyscale, black dots black.
#pragma once

#include "Bitmap.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vornik::vprinter {

// False with a reason when the file cannot be written.
bool writePng(const Bitmap& bitmap, const std::string& path, std::string* error = nullptr);
// The PNG file's bytes, for callers that keep the image in memory.
std::vector<std::uint8_t> encodePng(const Bitmap& bitmap);
// Reads any PNG libpng understands; a dot is black when its grey level is
// below 128. False with a reason for a missing or broken file.
bool readPng(const std::string& path, Bitmap& out, std::string* error = nullptr);

}  // namespace vornik::vprinter
