#include "pipeline/Cmd.h"
#include "pipeline/Raster.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using namespace vornik::so;
using vornik::platform::BitmapImage;

namespace {

// A w x h image of one grey level at the given depth (24 or 32 bits).
BitmapImage solid(int w, int h, std::uint8_t level, int bits = 24) {
    BitmapImage img;
    img.width = w;
    img.height = h;
    img.bitsPerPixel = bits;
    const int bpp = bits / 8;
    img.bytesPerRow = ((w * bpp + 3) / 4) * 4;
    img.pixels.assign(static_cast<std::size_t>(img.bytesPerRow) * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) img.pixels[static_cast<std::size_t>(y) * img.bytesPerRow + x * bpp + c] = level;
    return img;
}

std::vector<int> header(const Cmd& c) { return std::vector<int>(c.Data(), c.Data() + 8); }

// The next byte of a fixed pseudo-random sequence (a linear congruential
// generator), so that every run checks the same pictures.
std::uint8_t nextRandom(std::uint32_t& seed) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<std::uint8_t>(seed >> 24);
}

TEST(Bayer, MatrixRowsColumnsAndTheLoweredCorner) {
    const int row0[16] = {0, 128, 32, 160, 8, 136, 40, 168, 2, 130, 34, 162, 10, 138, 42, 170};
    const int col0[16] = {0, 192, 48, 240, 12, 204, 60, 252, 3, 195, 51, 243, 15, 207, 63, 254};
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(BayerThreshold[0][i], row0[i]);
        EXPECT_EQ(BayerThreshold[i][0], col0[i]);
    }
    std::vector<int> seen(256, 0);
    for (auto& r : BayerThreshold)
        for (auto v : r) ++seen[v];
    EXPECT_EQ(seen[254], 2) << "254 twice, 255 never";
    EXPECT_EQ(seen[255], 0);
}

TEST(Raster, EqualWidthIsNotResampledAndRowsArePadded) {
    BitmapImage img = solid(10, 5, 0);
    EscCmd cmd;
    ASSERT_EQ(cmd.PrintRasterImage(img, 10), 0);
    EXPECT_EQ(header(cmd), (std::vector<int>{0x1D, 0x76, 0x30, 0x00, 2, 0, 8, 0}));
    ASSERT_EQ(cmd.Length(), 8 + 16);
    const unsigned char* r = cmd.Data() + 8;
    for (int row = 0; row < 5; ++row) {
        EXPECT_EQ(r[2 * row], 0xFF);
        EXPECT_EQ(r[2 * row + 1], 0xC0) << "bits past the width are 0";
    }
    for (int i = 10; i < 16; ++i) EXPECT_EQ(r[i], 0) << "padding rows";
}

TEST(Raster, WhitePrintsNothingAndBlackEverything) {
    for (int bits : {24, 32}) {
        EscCmd white, black;
        ASSERT_EQ(white.PrintRasterImage(solid(37, 19, 255, bits), 37), 0);
        ASSERT_EQ(black.PrintRasterImage(solid(37, 19, 0, bits), 37), 0);
        for (int i = 8; i < white.Length(); ++i) ASSERT_EQ(white.Data()[i], 0) << bits;
        const int X = 5;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 40; ++x) {
                const bool dot = black.Data()[8 + y * X + x / 8] & (0x80 >> (x % 8));
                ASSERT_EQ(dot, x < 37 && y < 19) << bits << " bits, x " << x << " y " << y;
            }
    }
}

TEST(Raster, OneBitPixelsAndBottomUpOrder) {
    BitmapImage img;
    img.width = 8;
    img.height = 2;
    img.bitsPerPixel = 1;
    img.bytesPerRow = 4;
    img.pixels = {0xF0, 0, 0, 0, 0x0F, 0, 0, 0};  // set bits are white
    EscCmd top, bottom;
    ASSERT_EQ(top.PrintRasterImage(img, 8), 0);
    ASSERT_EQ(bottom.PrintRasterImageBottomUp(img, 8), 0);
    EXPECT_EQ(top.Data()[8], 0x0F);
    EXPECT_EQ(top.Data()[9], 0xF0);
    EXPECT_EQ(bottom.Data()[8], 0xF0) << "the last stored row prints first";
    EXPECT_EQ(bottom.Data()[9], 0x0F);
}

TEST(Raster, GreyIsTheTruncatedWeightedSum) {
    BitmapImage img = solid(4, 1, 0);
    const std::uint8_t px[4][3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {200, 100, 50}};  // blue, green, red
    for (int x = 0; x < 4; ++x)
        for (int c = 0; c < 3; ++c) img.pixels[3 * x + c] = px[x][c];
    std::vector<std::uint8_t> grey;
    ASSERT_TRUE(GreyLevels(img, grey));
    EXPECT_EQ(grey, (std::vector<std::uint8_t>{76, 150, 28, 96}));  // 0.30 r + 0.59 g + 0.11 b, truncated
}

TEST(Raster, DotsWhereTheGreyIsAtMostTheThreshold) {
    BitmapImage img = solid(16, 16, 0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            for (int c = 0; c < 3; ++c) img.pixels[static_cast<std::size_t>(y) * img.bytesPerRow + 3 * x + c] = static_cast<std::uint8_t>(16 * x + y);
    std::vector<std::uint8_t> grey;
    ASSERT_TRUE(GreyLevels(img, grey));
    EscCmd cmd;
    ASSERT_EQ(cmd.PrintRasterImage(img, 16), 0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const bool dot = cmd.Data()[8 + y * 2 + x / 8] & (0x80 >> (x % 8));
            EXPECT_EQ(dot, grey[y * 16 + x] <= BayerThreshold[x][y]) << x << "," << y;
        }
}

TEST(Raster, ScalingSetsTheHeightFromTheWidthRatio) {
    EscCmd cmd;
    ASSERT_EQ(cmd.PrintRasterImage(solid(640, 480, 255), 576), 0);
    EXPECT_EQ(header(cmd), (std::vector<int>{0x1D, 0x76, 0x30, 0x00, 72, 0, 0xB0, 0x01}));  // 576 / 8, 432
    for (int i = 8; i < cmd.Length(); ++i) ASSERT_EQ(cmd.Data()[i], 0) << "white stays white when scaled";
    EscCmd up;
    ASSERT_EQ(up.PrintRasterImage(solid(10, 3, 0), 20), 0);
    EXPECT_EQ(header(up), (std::vector<int>{0x1D, 0x76, 0x30, 0x00, 3, 0, 8, 0}));  // H = 6, padded to 8
}

TEST(Raster, ScaledEdgesBlendWithWhiteOutsideTheImage) {
    std::vector<std::uint8_t> src(4 * 4, 0), dst(8 * 8);
    ScaleBicubic(src.data(), 4, 4, 8, 8, dst.data());
    EXPECT_EQ(dst[3 * 8 + 3], 0) << "inside stays black";
    EXPECT_GT(dst[0], 0) << "the corner mixes in the white border";
}

// The bicubic scaling in its direct form: every output pixel the 4 x 4 sum
// of its taps, white outside the image. The fast form must give its bytes.
std::vector<std::uint8_t> directBicubic(const std::vector<std::uint8_t>& src, int w, int h, int W, int H) {
    auto kernel = [](double t) {
        const double u = std::fabs(t);
        if (u <= 1.0) return u * u * u - 2.0 * u * u + 1.0;
        if (u <= 2.0) return -u * u * u + 5.0 * u * u - 8.0 * u + 4.0;
        return 0.0;
    };
    std::vector<std::uint8_t> dst(static_cast<std::size_t>(W) * H);
    for (int i = 0; i < H; ++i) {
        const float y = static_cast<float>((i + 0.4999999) * h / H - 0.5);
        const int iy = static_cast<int>(std::floor(y));
        const double fy = static_cast<double>(y) - iy;
        const double wy[4] = {kernel(fy + 1), kernel(fy), kernel(1 - fy), kernel(2 - fy)};
        for (int j = 0; j < W; ++j) {
            const float x = static_cast<float>((j + 0.4999999) * w / W - 0.5);
            const int ix = static_cast<int>(std::floor(x));
            const double fx = static_cast<double>(x) - ix;
            const double wx[4] = {kernel(fx + 1), kernel(fx), kernel(1 - fx), kernel(2 - fx)};
            double value = 0.0;
            for (int r = 0; r < 4; ++r) {
                const int sy = iy + r - 1;
                double sum = 0.0;
                for (int c = 0; c < 4; ++c) {
                    const int sx = ix + c - 1;
                    const double p = (sy >= 0 && sy < h && sx >= 0 && sx < w) ? src[sy * w + sx] : 255.0;
                    sum += wx[c] * p;
                }
                value += wy[r] * sum;
            }
            const double v = std::trunc(value + 0.5);
            dst[static_cast<std::size_t>(i) * W + j] = static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    }
    return dst;
}

// Every form, the portable one, those the processor has (AVX2; AVX-512 where
// the taps of eight columns fit its window, up to a reduction of about 1.7)
// and the one ScaleBicubic picks: up and down, odd sizes, widths that leave
// one to seven columns after the groups of four and eight, heights that leave
// one to three rows after the batches of four, reductions of more than half
// (rows skipped), and sources of one or two columns or rows.
TEST(Raster, ScalingGivesTheBytesOfTheDirectSum) {
    struct Size {
        int w, h, W, H;
    } sizes[] = {
        {640, 480, 576, 432}, {1200, 900, 576, 432}, {100, 60, 576, 345}, {7, 5, 576, 411},
        {577, 3, 576, 2},     {1, 1, 384, 384},      {3, 997, 384, 127}, {575, 575, 576, 576},
        {2, 2, 3, 3},         {4096, 17, 384, 1},    {640, 480, 577, 433}, {640, 480, 579, 7},
        {33, 9, 13, 31},      {5, 5, 1, 1},          {2, 3, 5, 2},        {1, 9, 6, 14},
        {9, 1, 7, 2},         {801, 5, 803, 4},      {64, 64, 9, 11},     {17, 3, 1029, 5},
        {1000, 7, 601, 5},    {1000, 10, 584, 6},    {999, 13, 600, 9},   {640, 481, 576, 433},
    };
    std::uint32_t seed = 12345;
    for (const auto& z : sizes) {
        for (bool runs : {false, true}) {
            std::vector<std::uint8_t> src(static_cast<std::size_t>(z.w) * z.h);
            for (auto& p : src) p = nextRandom(seed);
            // Runs of white beside black, where the sums reach past 0 and 255 and are clamped.
            if (runs)
                for (std::size_t i = 0; i < src.size(); ++i) src[i] = (i / 3) % 2 ? 255 : src[i] % 2 ? 0 : src[i];
            const auto direct = directBicubic(src, z.w, z.h, z.W, z.H);
            const std::string what = std::to_string(z.w) + "x" + std::to_string(z.h) + " to " + std::to_string(z.W) +
                                     "x" + std::to_string(z.H) + (runs ? ", runs" : ", random");
            std::vector<std::uint8_t> picked(direct.size()), portable(direct.size()), avx2(direct.size(), 0x5A),
                avx512(direct.size(), 0xA5);
            ScaleBicubic(src.data(), z.w, z.h, z.W, z.H, picked.data());
            ScaleBicubicPortable(src.data(), z.w, z.h, z.W, z.H, portable.data());
            EXPECT_EQ(picked, direct) << what;
            EXPECT_EQ(portable, direct) << what << ", portable form";
            if (ScaleBicubicAvx2(src.data(), z.w, z.h, z.W, z.H, avx2.data())) {
                EXPECT_EQ(avx2, direct) << what << ", AVX2 form";
            }
            if (ScaleBicubicAvx512(src.data(), z.w, z.h, z.W, z.H, avx512.data())) {
                EXPECT_EQ(avx512, direct) << what << ", AVX-512 form";
            }
        }
    }
}

// The grey levels and the dithered bits in their plain form, a pixel and a
// dot at a time: the word-at-a-time forms must give their bytes.
std::vector<std::uint8_t> plainGrey(const BitmapImage& image) {
    const int bpp = image.bitsPerPixel / 8;
    std::vector<std::uint8_t> grey;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* p = image.pixels.data() + static_cast<std::size_t>(y) * image.bytesPerRow + x * bpp;
            grey.push_back(static_cast<std::uint8_t>(0.30 * p[2] + 0.59 * p[1] + 0.11 * p[0]));
        }
    return grey;
}

std::vector<std::uint8_t> plainDither(const std::vector<std::uint8_t>& grey, int W, int H, bool bottomUp) {
    const int bytesPerRow = (W + 7) / 8;
    std::vector<std::uint8_t> bits(static_cast<std::size_t>(bytesPerRow) * (((H + 7) / 8) * 8), 0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (grey[static_cast<std::size_t>(y) * W + x] <= BayerThreshold[x & 15][y & 15])
                bits[static_cast<std::size_t>(bottomUp ? H - 1 - y : y) * bytesPerRow + x / 8] |= 0x80 >> (x & 7);
    return bits;
}

TEST(Raster, GreyAndDitherGiveTheBytesOfThePlainForm) {
    struct Size {
        int w, h;
    } sizes[] = {{1, 1}, {7, 3}, {8, 8}, {9, 17}, {15, 2}, {16, 16}, {17, 5}, {577, 9}, {576, 33}};
    std::uint32_t seed = 99;
    for (const auto& z : sizes) {
        for (int bits : {24, 32}) {
            BitmapImage img = solid(z.w, z.h, 0, bits);
            if (bits == 32) img.bytesPerRow = z.w * 4;  // 32-bit pixels are read one after the other
            img.pixels.resize(static_cast<std::size_t>(img.bytesPerRow) * z.h);
            for (auto& p : img.pixels) p = nextRandom(seed);
            std::vector<std::uint8_t> grey;
            ASSERT_TRUE(GreyLevels(img, grey));
            const std::string what = std::to_string(z.w) + "x" + std::to_string(z.h) + ", " + std::to_string(bits) + " bits";
            EXPECT_EQ(grey, plainGrey(img)) << what;
            for (bool bottomUp : {false, true}) {
                RasterImage raster;
                DitherAndPack(grey.data(), z.w, z.h, bottomUp, raster);
                EXPECT_EQ(raster.bits, plainDither(grey, z.w, z.h, bottomUp)) << what << (bottomUp ? ", bottom up" : "");
            }
        }
    }
}

// A scaled conversion turns each row grey and dithers each scaled row as it
// goes: its bytes must be those of the grey image, the direct 4 x 4 sum and
// the plain dithering done whole, one after the other, at every depth, in
// both row orders, up and down, with widths and heights that are not
// multiples of 8.
TEST(Raster, ScaledConversionGivesTheBytesOfItsStepsDoneWhole) {
    struct Case {
        int w, h, bits, W;
    } cases[] = {
        {640, 480, 24, 576}, {640, 480, 32, 576}, {13, 7, 24, 29}, {13, 7, 32, 5}, {40, 9, 1, 17},
        {9, 40, 8, 12},      {577, 3, 24, 576},   {3, 31, 32, 384}, {100, 61, 24, 9},
    };
    std::uint32_t seed = 4242;
    for (const auto& c : cases) {
        BitmapImage img;
        img.width = c.w;
        img.height = c.h;
        img.bitsPerPixel = c.bits;
        img.bytesPerRow = c.bits == 32 ? c.w * 4 : ((c.w * c.bits + 31) / 32) * 4;
        img.pixels.resize(static_cast<std::size_t>(img.bytesPerRow) * c.h);
        for (auto& p : img.pixels) p = nextRandom(seed);
        std::vector<std::uint8_t> grey;
        ASSERT_TRUE(GreyLevels(img, grey));
        const int H = static_cast<int>(std::trunc(static_cast<double>(c.W) / c.w * c.h));
        const auto scaled = directBicubic(grey, c.w, c.h, c.W, H);
        for (bool bottomUp : {false, true}) {
            const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h) + ", " + std::to_string(c.bits) +
                                     " bits, to " + std::to_string(c.W) + (bottomUp ? ", bottom up" : "");
            RasterImage raster;
            ASSERT_TRUE(ConvertToRaster(img, c.W, bottomUp, raster)) << what;
            EXPECT_EQ(raster.bytesPerRow, (c.W + 7) / 8) << what;
            EXPECT_EQ(raster.rows, ((H + 7) / 8) * 8) << what;
            EXPECT_EQ(raster.bits, plainDither(scaled, c.W, H, bottomUp)) << what;
        }
    }
}

// An uncompressed 24-bit BMP file is loaded as stored (24 bits per pixel,
// rows padded); it must print the bytes of the same picture as 32-bit
// pixels, the form every file was loaded in before: top-down and bottom-up
// files, odd widths with padding (junk in the padding bytes), printed at
// their own width, scaled down and scaled up.
TEST(Raster, A24BitBmpFilePrintsAsItsPictureIn32Bits) {
    struct Case {
        int w, h;
        bool topDown;
    } cases[] = {{1, 1, false}, {5, 3, true}, {7, 9, false}, {13, 17, true}, {641, 37, false}, {64, 48, true}};
    std::uint32_t seed = 77;
    for (const auto& c : cases) {
        // The picture, top row first, blue, green, red, 0xFF.
        BitmapImage picture;
        picture.width = c.w;
        picture.height = c.h;
        picture.bitsPerPixel = 32;
        picture.bytesPerRow = 4 * c.w;
        picture.pixels.resize(static_cast<std::size_t>(4) * c.w * c.h);
        for (std::size_t i = 0; i < picture.pixels.size(); ++i)
            picture.pixels[i] = i % 4 == 3 ? 0xFF : nextRandom(seed);
        // The file.
        const int stride = ((c.w * 3 + 3) / 4) * 4;
        std::string file = "BM";
        auto le = [&file](std::uint32_t v, int n) {
            for (int i = 0; i < n; ++i) file.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        };
        le(54 + stride * c.h, 4), le(0, 4), le(54, 4), le(40, 4), le(c.w, 4);
        le(c.topDown ? static_cast<std::uint32_t>(-c.h) : static_cast<std::uint32_t>(c.h), 4);
        le(1, 2), le(24, 2), le(0, 4), le(stride * c.h, 4), le(2835, 4), le(2835, 4), le(0, 4), le(0, 4);
        for (int k = 0; k < c.h; ++k) {
            const int y = c.topDown ? k : c.h - 1 - k;
            for (int x = 0; x < c.w; ++x)
                for (int b = 0; b < 3; ++b) file.push_back(static_cast<char>(picture.pixels[4 * (y * c.w + x) + b]));
            for (int pad = 3 * c.w; pad < stride; ++pad) file.push_back(static_cast<char>(nextRandom(seed)));
        }
        const std::string path = testing::TempDir() + "raster24-" + std::to_string(::getpid()) + ".bmp";
        std::ofstream(path, std::ios::binary).write(file.data(), static_cast<std::streamsize>(file.size()));
        BitmapImage loaded;
        std::string error;
        const bool read = vornik::platform::loadImageFile(path, loaded, &error);
        std::remove(path.c_str());
        const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h) + (c.topDown ? " top-down" : "");
        ASSERT_TRUE(read) << what << ": " << error;
        EXPECT_EQ(loaded.bitsPerPixel, 24) << what;
        for (int W : {c.w, c.w / 2 + 1, 2 * c.w + 3, 576}) {
            EscCmd fromFile, fromPicture;
            ASSERT_EQ(fromFile.PrintRasterImage(loaded, W), 0) << what << " to " << W;
            ASSERT_EQ(fromPicture.PrintRasterImage(picture, W), 0) << what << " to " << W;
            EXPECT_EQ(std::vector<std::uint8_t>(fromFile.Data(), fromFile.Data() + fromFile.Length()),
                      std::vector<std::uint8_t>(fromPicture.Data(), fromPicture.Data() + fromPicture.Length()))
                << what << " to " << W;
        }
    }
}

TEST(Raster, UnusableImagesFailWithoutAppending) {
    EscCmd cmd;
    BitmapImage truncated = solid(10, 10, 0);
    truncated.pixels.resize(50);
    EXPECT_EQ(cmd.PrintRasterImage(truncated, 10), 111);
    EXPECT_EQ(cmd.PrintRasterImage(solid(10, 10, 0), 0), 111);
    EXPECT_EQ(cmd.PrintRasterImage(solid(10, 10, 0), -5), 111);
    EXPECT_EQ(cmd.PrintRasterImage(BitmapImage{}, 10), 111);
    EXPECT_EQ(cmd.PrintRasterImage(solid(1, 1, 0), 70000), 111) << "rows would not fit GS v 0";
    EXPECT_EQ(cmd.Length(), 0);
}

TEST(Raster, OtherDepthsGiveAnAllBlackGreyImage) {
    BitmapImage img;
    img.width = 8;
    img.height = 1;
    img.bitsPerPixel = 8;
    img.bytesPerRow = 8;
    img.pixels.assign(8, 0xFF);
    EscCmd cmd;
    ASSERT_EQ(cmd.PrintRasterImage(img, 8), 0);
    EXPECT_EQ(cmd.Data()[8], 0xFF);
}

}  // namespace
