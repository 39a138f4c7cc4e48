#include "platform/Image.h"

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using namespace vornik::platform;

namespace {

void put16(std::vector<std::uint8_t>& b, unsigned v) {
    b.push_back(v & 0xFF);
    b.push_back((v >> 8) & 0xFF);
}
void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xFF);
}

// A bottom-up BMP: rows[0] is the top row; pixel (x, y) -> (b, g, r).
std::vector<std::uint8_t> bmp(int w, int h, int bits, std::uint8_t (*pixel)(int x, int y, int c)) {
    const int stride = ((w * bits + 31) / 32) * 4;
    const int paletteBytes = bits == 1 ? 8 : 0;
    std::vector<std::uint8_t> b = {'B', 'M'};
    put32(b, 54 + paletteBytes + stride * h);
    put32(b, 0);
    put32(b, 54 + paletteBytes);
    put32(b, 40);
    put32(b, w);
    put32(b, h);
    put16(b, 1);
    put16(b, bits);
    put32(b, 0);
    put32(b, stride * h);
    put32(b, 2835);
    put32(b, 2835);
    put32(b, bits == 1 ? 2 : 0);
    put32(b, 0);
    if (bits == 1) {
        put32(b, 0x00000000);  // index 0 black
        put32(b, 0x00FFFFFF);  // index 1 white
    }
    for (int y = h - 1; y >= 0; --y) {
        std::vector<std::uint8_t> row(stride, 0);
        for (int x = 0; x < w; ++x) {
            if (bits == 1) {
                if (pixel(x, y, 0)) row[x / 8] |= 0x80 >> (x % 8);
            } else {
                for (int c = 0; c < 3; ++c) row[x * (bits / 8) + c] = pixel(x, y, c);
            }
        }
        b.insert(b.end(), row.begin(), row.end());
    }
    return b;
}

std::uint8_t topRowWhite(int, int y, int) { return y == 0 ? 255 : 0; }

// Blue, green, red of pixel (x, y) counting rows in stored order, 24 or 32 bits per pixel.
std::vector<int> bgr(const BitmapImage& img, int x, int storedRow) {
    const std::uint8_t* p =
        img.pixels.data() + static_cast<std::size_t>(storedRow) * img.bytesPerRow + img.bitsPerPixel / 8 * x;
    return {p[0], p[1], p[2]};
}

// The image as blue, green, red, 0xFF per pixel, rows in stored order without padding.
std::vector<std::uint8_t> asBgra(const BitmapImage& img) {
    std::vector<std::uint8_t> out;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            for (int c : bgr(img, x, y)) out.push_back(static_cast<std::uint8_t>(c));
            out.push_back(0xFF);
        }
    return out;
}

TEST(ImageDecoding, FilesComeTopRowFirstAndMemoryBottomRowFirst) {
    for (int bits : {1, 24, 32}) {
        auto data = bmp(5, 3, bits, topRowWhite);
        const std::string path = testing::TempDir() + "img-" + std::to_string(::getpid()) + "-" + std::to_string(bits) + ".bmp";
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
        BitmapImage file, memory;
        std::string error;
        ASSERT_TRUE(loadImageFile(path, file, &error)) << bits << ": " << error;
        ASSERT_TRUE(decodeImageMemory(data.data(), data.size(), memory, &error)) << bits << ": " << error;
        for (const BitmapImage* img : {&file, &memory}) {
            EXPECT_EQ(img->width, 5);
            EXPECT_EQ(img->height, 3);
        }
        // A plain 24-bit file is read as stored; everything else is 32 bits per pixel.
        EXPECT_EQ(file.bitsPerPixel, bits == 24 ? 24 : 32) << bits;
        EXPECT_EQ(file.bytesPerRow, bits == 24 ? 16 : 20) << bits;
        EXPECT_EQ(memory.bitsPerPixel, 32) << bits;
        EXPECT_EQ(memory.bytesPerRow, 20) << bits;
        EXPECT_EQ(bgr(file, 0, 0), (std::vector<int>{255, 255, 255})) << bits;
        EXPECT_EQ(bgr(file, 0, 2), (std::vector<int>{0, 0, 0})) << bits;
        EXPECT_EQ(bgr(memory, 0, 2), (std::vector<int>{255, 255, 255})) << bits << ": top row stored last";
        std::remove(path.c_str());
    }
}

// A 24-bit BMP with the given header size, row order and gap before the pixels.
std::vector<std::uint8_t> bmp24(int w, int h, bool topDown, std::uint32_t infoSize, std::uint32_t gap, std::uint32_t& seed) {
    const int stride = ((w * 24 + 31) / 32) * 4;
    const std::uint32_t offBits = 14 + infoSize + gap;
    std::vector<std::uint8_t> b = {'B', 'M'};
    put32(b, offBits + stride * h);
    put32(b, 0);
    put32(b, offBits);
    put32(b, infoSize);
    put32(b, w);
    put32(b, topDown ? static_cast<std::uint32_t>(-h) : static_cast<std::uint32_t>(h));
    put16(b, 1);
    put16(b, 24);
    put32(b, 0);
    put32(b, stride * h);
    put32(b, 2835);
    put32(b, 2835);
    put32(b, 0);
    put32(b, 0);
    b.resize(offBits, 0);  // the rest of a longer header and the gap
    for (int i = 0; i < stride * h; ++i) {
        seed = seed * 1664525u + 1013904223u;
        b.push_back(static_cast<std::uint8_t>(seed >> 24));
    }
    return b;
}

// Uncompressed 24-bit BMPs are converted without the decoder: every pixel must
// be what the decoder gives, in both row orders, for odd widths (row padding),
// top-down files and longer headers; a file it refuses (a gap before the
// pixels) must stay refused. A file keeps its 24-bit rows as stored (a
// bottom-up file of more than 1024 rows takes more than one gathering read);
// memory is widened eight pixels at a time where it can (widths 10 and up),
// the rest one by one.
TEST(ImageDecoding, Plain24BitBmpGivesTheDecodersPixels) {
    struct Case {
        int w, h;
        bool topDown;
        std::uint32_t infoSize, gap;
    } cases[] = {
        {1, 1, false, 40, 0}, {2, 3, false, 40, 0},  {3, 2, true, 40, 0},  {5, 4, false, 124, 0},
        {7, 3, true, 108, 0}, {640, 5, false, 56, 0}, {13, 1, true, 40, 0}, {4, 9, false, 40, 12},
        {3, 2, true, 124, 4}, {10, 2, false, 40, 0}, {17, 3, false, 40, 0}, {18, 2, true, 40, 0},
        {9, 1030, false, 40, 0}, {11, 1025, true, 40, 0},
    };
    std::uint32_t seed = 7;
    for (const auto& c : cases) {
        const auto data = bmp24(c.w, c.h, c.topDown, c.infoSize, c.gap, seed);
        const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h) + (c.topDown ? " top-down" : "") +
                                 ", header " + std::to_string(c.infoSize) + ", gap " + std::to_string(c.gap);
        const std::string path = testing::TempDir() + "img24-" + std::to_string(::getpid()) + ".bmp";
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
        BitmapImage file, memory;
        const bool fileRead = loadImageFile(path, file), memoryRead = decodeImageMemory(data.data(), data.size(), memory);
        std::remove(path.c_str());
        int w = 0, h = 0, n = 0;
        stbi_uc* rgba = stbi_load_from_memory(data.data(), static_cast<int>(data.size()), &w, &h, &n, 4);
        if (!rgba) {  // a file the decoder refuses (a gap before the pixels) stays refused
            EXPECT_FALSE(fileRead) << what;
            EXPECT_FALSE(memoryRead) << what;
            continue;
        }
        ASSERT_TRUE(fileRead) << what;
        ASSERT_TRUE(memoryRead) << what;
        // The decoder's pixels, top row first, as blue, green, red, 0xFF.
        std::vector<std::uint8_t> topFirst(static_cast<std::size_t>(w) * h * 4);
        for (int i = 0; i < w * h; ++i) {
            topFirst[4 * i] = rgba[4 * i + 2];
            topFirst[4 * i + 1] = rgba[4 * i + 1];
            topFirst[4 * i + 2] = rgba[4 * i];
            topFirst[4 * i + 3] = 0xFF;
        }
        stbi_image_free(rgba);
        std::vector<std::uint8_t> bottomFirst;
        for (int y = h - 1; y >= 0; --y)
            bottomFirst.insert(bottomFirst.end(), topFirst.begin() + 4L * w * y, topFirst.begin() + 4L * w * (y + 1));

        EXPECT_EQ(file.width, c.w) << what;
        EXPECT_EQ(file.height, c.h) << what;
        EXPECT_EQ(file.bitsPerPixel, 24) << what;
        EXPECT_EQ(file.bytesPerRow, ((c.w * 3 + 3) / 4) * 4) << what;
        EXPECT_EQ(asBgra(file), topFirst) << what;
        EXPECT_EQ(memory.bytesPerRow, 4 * c.w) << what;
        EXPECT_EQ(memory.pixels, bottomFirst) << what;
    }
}

TEST(ImageDecoding, PngAndJpegFiles) {
    std::vector<std::uint8_t> rgb(4 * 2 * 3, 0);
    rgb[0] = 255;  // red at (0, 0)
    const std::string base = testing::TempDir() + "img-" + std::to_string(::getpid());
    ASSERT_TRUE(stbi_write_png((base + ".png").c_str(), 4, 2, 3, rgb.data(), 12));
    ASSERT_TRUE(stbi_write_jpg((base + ".jpg").c_str(), 4, 2, 3, rgb.data(), 95));
    BitmapImage png, jpg;
    ASSERT_TRUE(loadImageFile(base + ".png", png));
    ASSERT_TRUE(loadImageFile(base + ".jpg", jpg));
    EXPECT_EQ(bgr(png, 0, 0), (std::vector<int>{0, 0, 255}));
    EXPECT_EQ(jpg.width, 4);
    EXPECT_EQ(jpg.height, 2);
    std::remove((base + ".png").c_str());
    std::remove((base + ".jpg").c_str());
}

TEST(ImageDecoding, BadInputFailsCleanly) {
    BitmapImage img;
    EXPECT_FALSE(loadImageFile("/nonexistent/x.bmp", img));
    // Only a regular file is read: a folder fails, and a FIFO fails at once rather than waiting for a writer.
    EXPECT_FALSE(loadImageFile(testing::TempDir(), img));
    const std::string fifo = testing::TempDir() + "img-fifo-" + std::to_string(::getpid()) + ".bmp";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string why;
    EXPECT_FALSE(loadImageFile(fifo, img, &why));
    EXPECT_NE(why.find("not a regular file"), std::string::npos) << why;
    std::remove(fifo.c_str());
    EXPECT_FALSE(decodeImageMemory(nullptr, 0, img));
    const std::uint8_t junk[] = "not an image at all";
    EXPECT_FALSE(decodeImageMemory(junk, sizeof junk, img));
    auto good = bmp(16, 16, 24, topRowWhite);
    for (std::size_t cut : {std::size_t{2}, std::size_t{20}, std::size_t{54}, good.size() / 2})
        EXPECT_FALSE(decodeImageMemory(good.data(), cut, img)) << "truncated at " << cut;
    // A header that claims 100000 x 100000 pixels.
    auto lying = good;
    const std::uint32_t big = 100000;
    std::memcpy(&lying[18], &big, 4);
    std::memcpy(&lying[22], &big, 4);
    std::string error;
    EXPECT_FALSE(decodeImageMemory(lying.data(), lying.size(), img, &error));
    // Width, height and depth at their extremes (once an arithmetic overflow in the truncation check).
    auto extreme = good;
    const std::uint32_t maxWidth = 0x7FFFFFFF, minHeight = 0x80000000;
    const std::uint16_t maxBits = 0xFFFF;
    std::memcpy(&extreme[18], &maxWidth, 4);
    std::memcpy(&extreme[22], &minHeight, 4);
    std::memcpy(&extreme[28], &maxBits, 2);
    EXPECT_FALSE(decodeImageMemory(extreme.data(), extreme.size(), img, &error));
    // 4 x 15.7 million pixels claimed by a 78-byte file with a made-up
    // compression value: refused at once, not decoded into 250 MB of black.
    auto tall = good;
    const std::uint32_t rows = 0x00F0001B, width = 4, oddCompression = 0x88888808;
    std::memcpy(&tall[18], &width, 4);
    std::memcpy(&tall[22], &rows, 4);
    std::memcpy(&tall[30], &oddCompression, 4);
    tall.resize(78);
    EXPECT_FALSE(decodeImageMemory(tall.data(), tall.size(), img, &error));
    EXPECT_EQ(error, "truncated bitmap");
}

}  // namespace
