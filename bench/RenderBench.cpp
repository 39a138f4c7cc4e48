// The virtual printer's rendering cost, in one run (medians of 5 repetitions):
//  - the demo receipt (logo, double-size and bold text, underline, UPC-A,
//    QR Code, cut), built with the driver's own command builders, rendered
//    to paper; also given per 1,000 dot rows of paper;
//  - the raster conversion of the same logo by the driver (scale to width,
//    dither, pack), the work that produced the logo's bytes;
//  - rendering the logo's GS v 0 command alone;
//  - the paper grown a text line at a time, as the renderer grows it, against
//    the same lines drawn on paper allocated at its final length at once.
// The ratios at the end put them side by side.
#include "Bitmap.h"
#include "EscPosRenderer.h"
#include "pipeline/Cmd.h"
#include "pipeline/Raster.h"
#include "platform/Image.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace vornik;

namespace {

platform::BitmapImage logo() {
    platform::BitmapImage image;
    std::string error;
    if (!platform::loadImageFile(std::string(VORNIK_SOURCE_DIR) + "/data/demo-logo.bmp", image, &error))
        std::fprintf(stderr, "bench_render: %s\n", error.c_str());
    return image;
}

std::vector<std::uint8_t> bytes(const so::Cmd& cmd) { return {cmd.Data(), cmd.Data() + cmd.Length()}; }

void text(so::EscCmd& c, const char* s) { c.Append(s, static_cast<int>(std::strlen(s))); }

// The receipt of the demo, as the driver sends it.
std::vector<std::uint8_t> demoReceipt(const platform::BitmapImage& image) {
    so::EscCmd c;
    c.SetJustification(1);
    text(c, "Welcome\n");
    c.PrintRasterImage(image, image.width);
    c.SetCharacterSize(0x11);
    c.SetDoubleStrike(1);
    text(c, "VORNIK CAFE\n");
    c.SetCharacterSize(0);
    c.SetDoubleStrike(0);
    text(c, "12 Harbour Street\n");
    c.SetJustification(0);
    text(c, "Coffee, large                          3.50\nCroissant                              2.20\n");
    c.SetUnderline(2);
    text(c, "                                      ------\n");
    c.SetUnderline(0);
    c.SetDoubleStrike(1);
    text(c, "Total                                  5.70\n");
    c.SetDoubleStrike(0);
    c.SetJustification(1);
    c.SetHriPosition(2);
    c.SetBarcodeHeight(60);
    c.SetBarcodeWidth(2);
    c.PrintCheckedBarcode("12345678901", 65);
    c.SetQrModuleSize(5);
    c.SetQrErrorCorrection(48);
    c.PrintQrCode("VORNIK RECEIPT 0013", 0);
    c.FeedNewLines(3);
    c.FullCut();
    return bytes(c);
}

int g_rows = 0;  // paper rows of one demo receipt

void BM_RenderDemoReceipt(benchmark::State& state) {
    const auto data = demoReceipt(logo());
    for (auto _ : state) {
        auto receipts = vprinter::EscPosRenderer::render(data);
        g_rows = receipts.empty() ? 0 : receipts[0].image.height();
        benchmark::DoNotOptimize(receipts);
    }
    state.counters["rows"] = g_rows;
}
BENCHMARK(BM_RenderDemoReceipt)->Unit(benchmark::kMicrosecond);

void BM_RasterConvertLogo(benchmark::State& state) {
    const auto image = logo();
    so::RasterImage raster;
    for (auto _ : state) {
        so::ConvertToRaster(image, image.width, false, raster);
        benchmark::DoNotOptimize(raster.bits.data());
    }
}
BENCHMARK(BM_RasterConvertLogo)->Unit(benchmark::kMicrosecond);

void BM_RenderLogoCommand(benchmark::State& state) {
    const auto image = logo();
    so::EscCmd c;
    c.PrintRasterImage(image, image.width);
    c.FullCut();
    const auto data = bytes(c);
    for (auto _ : state) benchmark::DoNotOptimize(vprinter::EscPosRenderer::render(data));
}
BENCHMARK(BM_RenderLogoCommand)->Unit(benchmark::kMicrosecond);

// The paper as the renderer grows it, a text line's block at a time, against
// the same blocks drawn on paper allocated at its final length at once.
constexpr int kLineRows = 24, kLines = 40;

vprinter::Bitmap lineBlock() {
    vprinter::Bitmap block(576, kLineRows);
    for (int y = 0; y < kLineRows; y += 2) block.fill(0, y, 576, 1);
    return block;
}

void BM_PaperGrownLineByLine(benchmark::State& state) {
    const auto block = lineBlock();
    for (auto _ : state) {
        vprinter::Bitmap paper(576, 0);
        for (int i = 0; i < kLines; ++i) {
            paper.growTo((i + 1) * kLineRows);
            paper.draw(block, 0, i * kLineRows);
        }
        benchmark::DoNotOptimize(paper.dots().data());
    }
}
BENCHMARK(BM_PaperGrownLineByLine)->Unit(benchmark::kMicrosecond);

void BM_PaperAllocatedAtOnce(benchmark::State& state) {
    const auto block = lineBlock();
    for (auto _ : state) {
        vprinter::Bitmap paper(576, kLines * kLineRows);
        for (int i = 0; i < kLines; ++i) paper.draw(block, 0, i * kLineRows);
        benchmark::DoNotOptimize(paper.dots().data());
    }
}
BENCHMARK(BM_PaperAllocatedAtOnce)->Unit(benchmark::kMicrosecond);

// Keeps the medians of the repetitions for the summary.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs)
            if (r.aggregate_name == "median") medians[r.run_name.function_name] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> medians;  // microseconds
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    std::string reps = "--benchmark_repetitions=5", only = "--benchmark_report_aggregates_only=true";
    args.push_back(reps.data());
    args.push_back(only.data());
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double receipt = reporter.medians["BM_RenderDemoReceipt"], raster = reporter.medians["BM_RasterConvertLogo"],
                 logoRender = reporter.medians["BM_RenderLogoCommand"];
    if (receipt > 0 && raster > 0 && g_rows > 0) {
        std::printf("\nmedians: demo receipt %.1f us for %d dot rows (%.1f us per 1,000 rows); logo raster conversion %.1f us;"
                    " logo command rendered %.1f us\n",
                    receipt, g_rows, receipt * 1000.0 / g_rows, raster, logoRender);
        std::printf("ratios: rendering the receipt takes %.1fx the logo's raster conversion; rendering the logo command %.2fx"
                    " (no goal set)\n",
                    receipt / raster, logoRender / raster);
    }
    const double grown = reporter.medians["BM_PaperGrownLineByLine"], atOnce = reporter.medians["BM_PaperAllocatedAtOnce"];
    if (grown > 0 && atOnce > 0)
        std::printf("paper grown %d lines one at a time %.1f us, allocated at once %.1f us: ratio %.2f"
                    " (goal: growing costs about what one allocation does, at most 1.5)\n",
                    kLines, grown, atOnce, grown / atOnce);
    benchmark::Shutdown();
    return 0;
}
