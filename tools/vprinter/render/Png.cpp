/*
 * Converts a Bitmap to and from one-bit greyscale PNG with libpng. encode() writes through a Sink,
 * whose callbacks append either to a file or to a byte vector, so writePng() and encodePng() share
 * one encoder. readPng() uses libpng's simplified API to get 8-bit grey and thresholds it into
 * dots.
 */
#include "Png.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace vornik::vprinter {

namespace {

// Only one pointer is meant to be set; when bytes is set, the callbacks use it and ignore file.
struct Sink {
    std::FILE* file = nullptr;
    std::vector<std::uint8_t>* bytes = nullptr;
};

// On a short fwrite, png_error jumps back to the setjmp in encode(), which cleans up and reports
// failure.
void writeBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
    if (sink->bytes) sink->bytes->insert(sink->bytes->end(), data, data + length);
    else if (std::fwrite(data, 1, length, sink->file) != length) png_error(png, "write failed");
}
void flushBytes(png_structp png) {
    auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
    if (sink->file) std::fflush(sink->file);
}

// libpng reports errors with longjmp; everything it touches lives in C storage.
bool encode(const Bitmap& bitmap, Sink& sink, std::string* error) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    // The single null check on info also covers a failed png_create_write_struct, because info is
    // null then.
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        if (error) *error = "out of memory";
        return false;
    }
    // An empty bitmap is written as at least 1 x 1, since PNG needs non-zero dimensions.
    const int w = bitmap.width() > 0 ? bitmap.width() : 1;
    const int h = bitmap.height() > 0 ? bitmap.height() : 1;
    // Rows are rounded up to whole bytes: width 576 gives 72 bytes, and width 9 gives 2.
    const std::size_t rowBytes = (static_cast<std::size_t>(w) + 7) / 8;
    auto* row = static_cast<png_bytep>(std::calloc(rowBytes, 1));
    // setjmp returns non-zero later only when libpng reports an error, and this branch then frees
    // the row and both structs.
    if (!row || setjmp(png_jmpbuf(png))) {
        std::free(row);
        png_destroy_write_struct(&png, &info);
        if (error) *error = "cannot encode the PNG";
        return false;
    }
    png_set_write_fn(png, &sink, writeBytes, flushBytes);
    // One bit per pixel of grey and no interlacing match the packed rows built below.
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 1, PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // 8 dots per mm.
    png_set_pHYs(png, info, 8000, 8000, PNG_RESOLUTION_METER);
    png_write_info(png, info);
    for (int y = 0; y < h; ++y) {
        for (std::size_t i = 0; i < rowBytes; ++i) {
            std::uint8_t b = 0;
            // Bits are packed with the most significant bit first, so dot x of a byte sets bit
            // 0x80 >> (x % 8).
            for (int k = 0; k < 8; ++k) {
                const int x = static_cast<int>(i * 8) + k;
                const bool white = !bitmap.at(x, y);  // PNG grey: 1 is white
                if (white) b |= static_cast<std::uint8_t>(0x80 >> k);
            }
            row[i] = b;
        }
        png_write_row(png, row);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::free(row);
    return true;
}

}  // namespace

// A failing fclose turns success into failure, and any failure removes the partly written file.
bool writePng(const Bitmap& bitmap, const std::string& path, std::string* error) {
    Sink sink;
    sink.file = std::fopen(path.c_str(), "wb");
    if (!sink.file) {
        if (error) *error = std::string("cannot create ") + path + ": " + std::strerror(errno);
        return false;
    }
    bool ok = encode(bitmap, sink, error);
    if (std::fclose(sink.file) != 0 && ok) {
        ok = false;
        if (error) *error = std::string("cannot write ") + path;
    }
    if (!ok) std::remove(path.c_str());
    return ok;
}

// An empty vector signals that encoding failed.
std::vector<std::uint8_t> encodePng(const Bitmap& bitmap) {
    std::vector<std::uint8_t> bytes;
    Sink sink;
    sink.bytes = &bytes;
    if (!encode(bitmap, sink, nullptr)) bytes.clear();
    return bytes;
}

// The simplified API accepts any PNG libpng reads and converts it to the format set before
// finish_read.
bool readPng(const std::string& path, Bitmap& out, std::string* error) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        if (error) *error = path + ": " + image.message;
        return false;
    }
    image.format = PNG_FORMAT_GRAY;
    // PNG_IMAGE_SIZE uses the grey format just chosen, one byte per pixel with the minimal stride
    // that a row stride of 0 asks for.
    std::vector<std::uint8_t> grey(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, grey.data(), 0, nullptr)) {
        if (error) *error = path + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    const int w = static_cast<int>(image.width), h = static_cast<int>(image.height);
    out = Bitmap(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (grey[static_cast<std::size_t>(y) * w + x] < 128) out.set(x, y);
    return true;
}

}  // namespace vornik::vprinter
