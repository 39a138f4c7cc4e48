// Print data pipeline timings, one run, medians of repeated measurements,
// each given as a ratio to its reference measured in the same run, with the
// goal beside it:
//  (a) grey conversion, ordered dithering and packing of a 576 x 432 24-bit
//      image (no scaling) into GS v 0, next to the same work done by the
//      receipt printer encoder package run with Node now (its Bayer mode and
//      its raster command, GS v 0, so both sides write the same kind of
//      command of the same size);
//  (b) the conversion of a 640 x 480 image in memory to 576 dots (scale,
//      dither, pack), against (a), the same output size without scaling;
//  (c) a 640 x 480 BMP file to GS v 0 (read, decode, convert), against (a);
//  (a), (b) and (c) are timed in turn (each the second of two runs in a row)
//      and their ratios taken round by round;
//  (d) translator throughput on plain text and on escape-heavy receipt text,
//      as a fraction of memcpy of the same bytes.
#include "pipeline/Cmd.h"
#include "pipeline/OposDataParser.h"
#include "platform/Image.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using namespace vornik;
using Clock = std::chrono::steady_clock;

namespace {

template <typename Fn>
double medianMs(int repetitions, Fn fn) {
    std::vector<double> times;
    for (int r = 0; r < repetitions + 2; ++r) {
        auto t0 = Clock::now();
        fn();
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        if (r >= 2) times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The test picture of the Node side: a grey ramp with a diagonal band, 24 bits.
platform::BitmapImage picture(int width, int height) {
    platform::BitmapImage img;
    img.width = width;
    img.height = height;
    img.bitsPerPixel = 24;
    img.bytesPerRow = ((width * 3 + 3) / 4) * 4;
    img.pixels.assign(static_cast<std::size_t>(img.bytesPerRow) * height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int level = static_cast<int>((x * 255.0) / (width - 1) + ((x + y) % 64 < 8 ? 128 : 0)) % 256;
            std::uint8_t* p = img.pixels.data() + static_cast<std::size_t>(y) * img.bytesPerRow + 3 * x;
            p[0] = p[1] = p[2] = static_cast<std::uint8_t>(level);
        }
    return img;
}

// Runs the Node side, installed by make bench into the build folder; its
// median in milliseconds (and the bytes it wrote), or a negative value when it cannot run.
double nodeMedianMs(int repetitions, long& bytes) {
    const std::string dir = VORNIK_BENCH_NODE_DIR;
    const std::string cmd = "cd '" + dir + "' && node bayer.mjs " + std::to_string(repetitions) + " 2>/dev/null";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return -1;
    char line[256];
    double ms = -1;
    bytes = 0;
    while (std::fgets(line, sizeof line, p)) {
        if (std::strncmp(line, "median_ms ", 10) == 0) ms = std::atof(line + 10);
        if (std::strncmp(line, "bytes ", 6) == 0) bytes = std::atol(line + 6);
    }
    ::pclose(p);
    return ms;
}

// The picture as a 24-bit bottom-up BMP file.
bool writeBmp(const std::string& path, const platform::BitmapImage& img) {
    auto le = [](std::string& s, std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    const std::uint32_t size = static_cast<std::uint32_t>(img.bytesPerRow) * img.height;
    std::string h = "BM";
    le(h, 54 + size, 4);
    le(h, 0, 4);
    le(h, 54, 4);
    le(h, 40, 4);
    le(h, img.width, 4);
    le(h, img.height, 4);
    le(h, 1, 2);
    le(h, 24, 2);
    le(h, 0, 4);
    le(h, size, 4);
    le(h, 2835, 4);
    le(h, 2835, 4);
    le(h, 0, 4);
    le(h, 0, 4);
    std::ofstream out(path, std::ios::binary);
    out.write(h.data(), static_cast<std::streamsize>(h.size()));
    for (int y = img.height - 1; y >= 0; --y)
        out.write(reinterpret_cast<const char*>(img.pixels.data()) + static_cast<std::size_t>(y) * img.bytesPerRow,
                  img.bytesPerRow);
    return static_cast<bool>(out);
}

std::u16string receiptText(bool escapes, std::size_t bytes) {
    std::string line = escapes ? "\x1b|cA\x1b|bC\x1b|2CCoffee\x1b|N  \x1b|rA\x1b|uC3.50\x1b|lF\n"
                               : "Coffee, large                               3.50\n";
    std::string text;
    while (text.size() < bytes) text += line;
    return so::WidenAnsiBytes(text);
}

}  // namespace

int main() {
    const int reps = 15;

    // (a), (b) and (c) in turn, round by round: each ratio is the median of
    // the rounds' ratios, so that it holds when the machine's speed drifts.
    const platform::BitmapImage img576 = picture(576, 432), img640 = picture(640, 480);
    const std::string bmp = "/tmp/vornik-bench-pipeline-" + std::to_string(::getpid()) + ".bmp";
    const bool bmpWritten = writeBmp(bmp, img640);
    so::EscCmd out;
    int rasterBytes = 0;
    bool loaded = bmpWritten;
    // Each is run twice in a row and the second run timed, so that each is
    // measured with its own buffers and data warm, as in a loop of its own.
    auto timeMs = [](auto fn) {
        fn();
        const auto t0 = Clock::now();
        fn();
        return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    };
    std::vector<double> aMs, bMs, cMs, bRatio, cRatio;
    for (int r = 0; r < reps + 2; ++r) {
        const double a = timeMs([&] {
            out.Clear();
            out.PrintRasterImage(img576, 576);
        });
        rasterBytes = out.Length();
        const double b = timeMs([&] {
            out.Clear();
            out.PrintRasterImage(img640, 576);
        });
        const double c = timeMs([&] {
            platform::BitmapImage image;
            loaded = bmpWritten && platform::loadImageFile(bmp, image) && loaded;
            out.Clear();
            out.PrintRasterImage(image, 576);
        });
        if (r < 2) continue;  // two warm-up rounds
        aMs.push_back(a);
        bMs.push_back(b);
        cMs.push_back(c);
        bRatio.push_back(b / a);
        cRatio.push_back(c / a);
    }
    if (bmpWritten) ::unlink(bmp.c_str());
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double oursMs = median(aMs);
    std::printf("(a) dither+pack 576x432 24-bit to GS v 0: ours %.3f ms (%d bytes)\n", oursMs, rasterBytes);
    long nodeBytes = 0;
    const double nodeMs = nodeMedianMs(reps, nodeBytes);
    if (nodeMs > 0)
        std::printf("    receipt-printer-encoder (Node, bayer, raster GS v 0): %.3f ms (%ld bytes)\n"
                    "    ratio ours / Node %.3f (goal: at most 1)\n",
                    nodeMs, nodeBytes, oursMs / nodeMs);
    else
        std::printf("    Node comparison not run (make bench installs it into %s)\n", VORNIK_BENCH_NODE_DIR);
    std::printf("(b) 640x480 in memory -> 576 dots (scale, dither, pack): %.3f ms (goal: at most 2 ms);"
                " ratio to (a) %.2f\n",
                median(bMs), median(bRatio));
    if (loaded)
        std::printf("(c) 640x480 BMP file -> GS v 0 of 576 dots (read, decode, convert): %.3f ms;"
                    " ratio to (a) %.2f (goal: at most 3)\n",
                    median(cMs), median(cRatio));
    else
        std::printf("(c) the BMP file %s could not be written or read back\n", bmp.c_str());

    // (d)
    for (bool escapes : {false, true}) {
        const std::u16string text = receiptText(escapes, 1 << 20);
        const std::string bytes = so::NarrowToAnsiBytes(text);
        std::vector<char> copy(bytes.size());
        so::OposDataParser parser(1);
        so::EscCmd sink;
        const double parseMs = medianMs(reps, [&] {
            sink.Clear();
            parser.OposCmdAndDataParing(text, sink);
        });
        const double copyMs = medianMs(reps, [&] {
            std::memcpy(copy.data(), bytes.data(), bytes.size());
            asm volatile("" : : "r"(copy.data()) : "memory");
        });
        std::printf("(d) translator, %s text, 1 MiB: %.3f ms (%.1f MB/s); memcpy %.3f ms; translator at %.4f of memcpy"
                    " speed (no goal set)\n",
                    escapes ? "escape-heavy" : "plain", parseMs, bytes.size() / parseMs / 1000.0, copyMs, copyMs / parseMs);
    }
    return 0;
}
