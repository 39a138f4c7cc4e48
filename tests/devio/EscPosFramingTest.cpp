// Where a cut-off write leaves the printer: how many zero bytes finish the
// command it was cut inside.
#include "EscPosFraming.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using vornik::devio::bytesOwedAfterCut;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Joins the byte groups in the order given.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// ESC a 1, then a raster of 3 x 2 bytes, then text and a cut.
const Bytes kImageJob = cat({{0x1B, 0x61, 0x01},
                             {0x1D, 0x76, 0x30, 0x00, 0x03, 0x00, 0x02, 0x00},
                             {1, 2, 3, 4, 5, 6},
                             {'A', 'B', '\n'},
                             {0x1B, 0x69}});

// The kImageJob offsets are: ESC a 1 at 0 to 2; GS v 0 at 3 to 5; m, xL, xH, yL, yH at 6 to 10;
// raster data at 11 to 16; text at 17 to 19; ESC i at 20 and 21. A cut at 8 leaves xH, yL and yH
// missing. Those 3 zeros make a 3 x 0 image, so nothing more is owed. A cut at 10 owes yH plus 3 x
// 2 data bytes, 7 in all. A cut at 9 into the GS ( k job has 4 of its 7 counted bytes, so 3 are
// owed. A NUL-ended bar code owes one byte until its NUL arrives.
TEST(EscPosFraming, ACutOwesWhatTheInterruptedCommandStillExpects) {
    const struct {
        const char* what;
        Bytes job;
        std::size_t delivered;
        std::size_t owed;
    } cases[] = {
        {"nothing sent", kImageJob, 0, 0},
        {"between commands", kImageJob, 3, 0},
        {"inside ESC a", kImageJob, 2, 1},
        {"after GS v 0 m xL: the missing header zeros make an empty image", kImageJob, 8, 3},
        {"after yL: zero yH, so 3 x 2 data bytes follow", kImageJob, 10, 1 + 6},
        {"header complete, no data", kImageJob, 11, 6},
        {"inside the raster data", kImageJob, 13, 4},
        {"last raster byte missing", kImageJob, 16, 1},
        {"inside the text after the raster", kImageJob, 18, 0},
        {"inside ESC i", kImageJob, 21, 1},
        {"all of it", kImageJob, kImageJob.size(), 0},
        {"more than the job", kImageJob, kImageJob.size() + 10, 0},
        {"inside ESC p m t1 t2", {0x1B, 0x70, 0x30, 0x30, 0x30}, 3, 2},
        {"inside ESC W", {0x1B, 0x57, 0, 0, 0, 0, 0x40, 0x02, 0x20, 0x03}, 5, 5},
        {"DLE EOT n", {0x10, 0x04, 0x02}, 2, 1},
        {"GS ( k with 4 bytes of data", {0x1D, 0x28, 0x6B, 0x07, 0x00, 0x31, 0x50, 0x30, 'a', 'b', 'c', 'd'}, 9, 3},
        {"GS k m n (counted bar code)", {0x1D, 0x6B, 0x49, 0x05, '{', 'B', '1', '2', '3'}, 6, 3},
        {"GS k m (bar code up to its NUL)", {0x1D, 0x6B, 0x04, 'A', 'B', 'C', 0x00, 'x'}, 5, 1},
        {"after that bar code's NUL", {0x1D, 0x6B, 0x04, 'A', 'B', 'C', 0x00, 'x'}, 7, 0},
        {"ESC Z data", {0x1B, 0x5A, 0, 0, 0, 0x03, 0x00, 'p', 'd', 'f'}, 8, 2},
        {"GS V 66 n", {0x1D, 0x56, 0x42, 0x00}, 3, 1},
        {"text only", {'h', 'e', 'l', 'l', 'o'}, 3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(bytesOwedAfterCut(c.job.data(), c.job.size(), c.delivered), c.owed);
    }
}

// A transport that cannot say how much arrived gives a range: the most any
// cut in it could owe, so that the printer surely ends between commands.
TEST(EscPosFraming, AnUncertainCutOwesTheMostOfItsRange) {
    const struct {
        const char* what;
        std::size_t atLeast, atMost;
        std::size_t owed;
    } cases[] = {
        {"the range is one point", 13, 13, 4},
        {"within the raster: the earliest cut", 12, 16, 5},
        {"from before the raster into its data: a cut before yH owes most", 0, 14, 7},
        {"from the raster into the text after it", 13, 19, 4},
        {"text only", 17, 19, 0},
        {"a reversed range counts as its upper end", 19, 13, 4},
    };
    // Every cut in the range is weighed and the largest debt is kept. From 12 to 16 that is the
    // cut at 12, with 5 data bytes left. From 0 to 14 it is the cut at 10, with yH plus 6 data
    // bytes, 7 in all, which beats any later cut.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(bytesOwedAfterCut(kImageJob.data(), kImageJob.size(), c.atLeast, c.atMost), c.owed);
    }
}

// The header gives x = 0x48 = 72 and y = 0x1770 = 6000, so 432000 data bytes follow. Within 0 to
// 13824 the worst cut is at 8, which owes all 432000. A cut at 7 owes only yH plus 72 x 112 bytes,
// because yH is filled as zero. A null job owes nothing.
TEST(EscPosFraming, AHugeRasterIsSkippedNotWalked) {
    Bytes job = {0x1D, 0x76, 0x30, 0x00, 0x48, 0x00, 0x70, 0x17};  // 72 x 6000 bytes
    job.resize(8 + 72 * 6000, 0x55);
    EXPECT_EQ(bytesOwedAfterCut(job.data(), job.size(), 13824), job.size() - 13824);
    EXPECT_EQ(bytesOwedAfterCut(job.data(), job.size(), 0, 13824), 72u * 6000);
    EXPECT_EQ(bytesOwedAfterCut(nullptr, 10, 5), 0u);
}

}  // namespace
