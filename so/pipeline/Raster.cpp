#include "pipeline/Raster.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace vornik::so {

// B1 = (0); B2k = [4Bk, 4Bk+2; 4Bk+3, 4Bk+1]; the 255 at [15][0] holds 254.
const std::uint8_t BayerThreshold[16][16] = {
    {  0, 128,  32, 160,   8, 136,  40, 168,   2, 130,  34, 162,  10, 138,  42, 170},
    {192,  64, 224,  96, 200,  72, 232, 104, 194,  66, 226,  98, 202,  74, 234, 106},
    { 48, 176,  16, 144,  56, 184,  24, 152,  50, 178,  18, 146,  58, 186,  26, 154},
    {240, 112, 208,  80, 248, 120, 216,  88, 242, 114, 210,  82, 250, 122, 218,  90},
    { 12, 140,  44, 172,   4, 132,  36, 164,  14, 142,  46, 174,   6, 134,  38, 166},
    {204,  76, 236, 108, 196,  68, 228, 100, 206,  78, 238, 110, 198,  70, 230, 102},
    { 60, 188,  28, 156,  52, 180,  20, 148,  62, 190,  30, 158,  54, 182,  22, 150},
    {252, 124, 220,  92, 244, 116, 212,  84, 254, 126, 222,  94, 246, 118, 214,  86},
    {  3, 131,  35, 163,  11, 139,  43, 171,   1, 129,  33, 161,   9, 137,  41, 169},
    {195,  67, 227,  99, 203,  75, 235, 107, 193,  65, 225,  97, 201,  73, 233, 105},
    { 51, 179,  19, 147,  59, 187,  27, 155,  49, 177,  17, 145,  57, 185,  25, 153},
    {243, 115, 211,  83, 251, 123, 219,  91, 241, 113, 209,  81, 249, 121, 217,  89},
    { 15, 143,  47, 175,   7, 135,  39, 167,  13, 141,  45, 173,   5, 133,  37, 165},
    {207,  79, 239, 111, 199,  71, 231, 103, 205,  77, 237, 109, 197,  69, 229, 101},
    { 63, 191,  31, 159,  55, 183,  23, 151,  61, 189,  29, 157,  53, 181,  21, 149},
    {254, 127, 223,  95, 247, 119, 215,  87, 253, 125, 221,  93, 245, 117, 213,  85}
};

namespace {

// The grey level of a pixel is (0.30 red + 0.59 green) + 0.11 blue, truncated.
// The three products for every byte value are kept, so that a pixel costs
// three loads and the same two additions in the same order (the same double).
struct GreyProducts {
    double red[256], green[256], blue[256];
    GreyProducts() {
        for (int v = 0; v < 256; ++v) {
            red[v] = 0.30 * v;
            green[v] = 0.59 * v;
            blue[v] = 0.11 * v;
        }
    }
    std::uint8_t operator()(std::uint8_t b, std::uint8_t g, std::uint8_t r) const {
        return static_cast<std::uint8_t>(red[r] + green[g] + blue[b]);
    }
};

const GreyProducts& greyProducts() {
    static const GreyProducts products;
    return products;
}

// Two doubles at a time where the target has vectors; the arithmetic of each
// lane is that of the scalar code.
typedef double Double2 __attribute__((vector_size(16)));
typedef std::int64_t Int2 __attribute__((vector_size(16)));
typedef std::uint8_t Bytes8 __attribute__((vector_size(8)));

inline double kernel(double t) {
    const double u = std::fabs(t);
    if (u <= 1.0) return u * u * u - 2.0 * u * u + 1.0;
    if (u <= 2.0) return -u * u * u + 5.0 * u * u - 8.0 * u + 4.0;
    return 0.0;
}

// The place in storage, within its first 64 bytes, from which element skip
// lies on a 64-byte boundary; storage holds 64 bytes more than it needs. So
// whole vector registers are loaded and stored without straddling two cache
// lines.
template <typename T>
T* aligned64(std::vector<T>& storage, std::size_t skip = 0) {
    const std::size_t misaligned = reinterpret_cast<std::uintptr_t>(storage.data() + skip) % 64 / sizeof(T);
    return storage.data() + (64 / sizeof(T) - misaligned) % (64 / sizeof(T));
}

// Whether GreyLevels can convert the record: its sizes are usable and its pixel bytes are all there.
bool greyConvertible(const platform::BitmapImage& image) {
    const int w = image.width, h = image.height, s = image.bytesPerRow;
    if (w <= 0 || h <= 0 || s <= 0) return false;
    const std::uint64_t pixels = static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h);
    if (pixels > platform::kMaxImagePixels) return false;
    if (image.pixels.size() < static_cast<std::uint64_t>(s) * static_cast<std::uint64_t>(h)) return false;
    switch (image.bitsPerPixel) {
    case 1: return static_cast<std::int64_t>(s) * 8 >= w;
    case 24: return static_cast<std::int64_t>(s) >= static_cast<std::int64_t>(w) * 3;
    case 32: return image.pixels.size() >= pixels * 4;
    default: return true;
    }
}

// Upper bound of the row and column counts of GS v 0 (16-bit fields).
constexpr int kMaxField = 65535;

// Row y of the grey levels of a record greyConvertible accepts: 1 bit a
// pixel black or white, 24 and 32 bits by the grey products (32-bit pixels
// follow one another from the start, row padding or not), other depths 0.
void greyRow(const platform::BitmapImage& image, int y, std::uint8_t* dst) {
    const int w = image.width;
    const std::uint8_t* src = image.pixels.data();
    switch (image.bitsPerPixel) {
    case 1: {
        const std::uint8_t* row = src + static_cast<std::size_t>(y) * image.bytesPerRow;
        for (int x = 0; x < w; ++x) dst[x] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
        break;
    }
    case 24: {
        const GreyProducts& grey = greyProducts();
        const std::uint8_t* row = src + static_cast<std::size_t>(y) * image.bytesPerRow;
        for (int x = 0; x < w; ++x) dst[x] = grey(row[3 * x], row[3 * x + 1], row[3 * x + 2]);
        break;
    }
    case 32: {
        const GreyProducts& grey = greyProducts();
        const std::uint8_t* row = src + static_cast<std::size_t>(y) * w * 4;
        for (int x = 0; x < w; ++x) dst[x] = grey(row[4 * x], row[4 * x + 1], row[4 * x + 2]);
        break;
    }
    default: std::memset(dst, 0, static_cast<std::size_t>(w)); break;
    }
}

}  // namespace

bool GreyLevels(const platform::BitmapImage& image, std::vector<std::uint8_t>& grey) {
    if (!greyConvertible(image)) return false;
    const int w = image.width, h = image.height;
    grey.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y) greyRow(image, y, grey.data() + static_cast<std::size_t>(y) * w);
    return true;
}

namespace {

// What both passes of a scaling need, worked out once per call: per output
// column the first of its four source columns and their weights, the across
// sums of a row outside the image, and room for kBatch source rows as
// doubles, each with two white pixels on either side, so that every tap
// (columns -2 to w + 1) reads its value without a bounds check, the same
// value the direct form uses (255 outside the image).
//
// Every sum is formed with the same operands in the same order as the direct
// 4 x 4 sum of the tests, except that it starts from its first product rather
// than from 0.0 + that product. The two differ only when the product is -0.0
// (0.0 + -0.0 is +0.0), and a zero's sign changes no later sum that is not
// itself zero, nor the byte of one that is (0.5 truncated is 0): the bytes
// are the same.
struct ScalePlan {
    static constexpr int kPad = 2;
    // Source rows filtered across together: their columns' taps and weights
    // are loaded once for all of them.
    static constexpr int kBatch = 4;
    // Room after each row for a load of sixteen values from any column's first tap.
    static constexpr int kTail = 16;
    std::size_t columns = 0;
    std::size_t rowLength = 0;  // w, the padding on both sides and the tail, rounded up to 8
    std::vector<double> wx;     // four weights per column, tap by tap
    std::vector<double> blank;  // the across sums of a row of white
    std::vector<double> storage;  // kBatch rows of rowLength values, and room to align them
    double* padded = nullptr;     // the first row: its pixels (after kPad values) on a 64-byte boundary
    std::vector<std::int32_t> tap;  // per column, its first tap in a padded row

    ScalePlan(int w, int W)
        : columns(static_cast<std::size_t>(W)),
          rowLength((static_cast<std::size_t>(w) + 2 * kPad + kTail + 7) / 8 * 8), wx(columns * 4), blank(columns),
          storage(rowLength * kBatch + 8, 255.0), tap(columns) {
        padded = aligned64(storage, kPad);
        for (int j = 0; j < W; ++j) {
            const float x = static_cast<float>((j + 0.4999999) * w / W - 0.5);
            const int ix = static_cast<int>(std::floor(x));
            const double fx = static_cast<double>(x) - ix;
            tap[j] = kPad + ix - 1;
            wx[4 * j + 0] = kernel(fx + 1);
            wx[4 * j + 1] = kernel(fx);
            wx[4 * j + 2] = kernel(1 - fx);
            wx[4 * j + 3] = kernel(2 - fx);
        }
        for (std::size_t j = 0; j < columns; ++j) {
            double sum = wx[4 * j] * 255.0;
            for (int c = 1; c < 4; ++c) sum += wx[4 * j + c] * 255.0;
            blank[j] = sum;
        }
    }
    ScalePlan(const ScalePlan&) = delete;  // padded points into storage
    ScalePlan& operator=(const ScalePlan&) = delete;
    // Padded row r of the batch, and where its pixels start.
    double* row(int r) { return padded + static_cast<std::size_t>(r) * rowLength; }
    double* values(int r) { return row(r) + kPad; }
};

// The across sum of output column j over a padded row, one tap after the other.
inline double acrossSum(const ScalePlan& plan, const double* row, std::size_t j) {
    const double* k = &plan.wx[4 * j];
    const double* p = row + plan.tap[j];
    double sum = k[0] * p[0];
    sum += k[1] * p[1];
    sum += k[2] * p[2];
    sum += k[3] * p[3];
    return sum;
}

// The output byte of one pixel from the across sums of its four rows. value
// + 0.5 truncated toward zero and clamped to 0..255; the sums are a few times
// 255 at most, so truncating to an integer first gives the same byte as
// truncating the double.
inline std::uint8_t downPixel(const double* const sums[4], const double wy[4], int j) {
    double value = wy[0] * sums[0][j];
    value += wy[1] * sums[1][j];
    value += wy[2] * sums[2][j];
    value += wy[3] * sums[3][j];
    const double v = std::trunc(value + 0.5);
    return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// The two passes over the separable kernel: each source row is filtered
// across once (per output column, the weighted sum of its four taps), and
// each output pixel is the weighted sum of four such rows; it only stops
// computing a source row's sums again for each output row that uses it.
// sourceRow(sy) gives the grey bytes of source row sy (each asked for once
// at most, in increasing order; the bytes must stay until kBatch more rows
// are asked for), outputRow(i) where output row i goes, and rowDone(i) is
// called when it is there. across(n, bytes, out) filters the n source rows
// bytes[0 .. n - 1] into out[0 .. n - 1], and down(sums, wy, out) makes an
// output row: the two inner loops, one form per instruction set.
template <typename Source, typename Output, typename Done, typename Across, typename Down>
void scaleTwoPass(int h, int H, ScalePlan& plan, Source&& sourceRow, Output&& outputRow, Done&& rowDone,
                  Across&& across, Down&& down) {
    const std::size_t columns = plan.columns;
    // The across sums of source rows, kept by row number modulo 8: the rows
    // an output row reads are four consecutive ones and only move down as the
    // output row does, so a batch of four from the first one missing never
    // lands on a row still to be read. When scaling down by more than half,
    // rows are skipped: they are filtered one at a time, as they are needed.
    constexpr int kSlots = 8;
    const int batch = h <= 2 * H ? ScalePlan::kBatch : 1;
    // Each row of sums starts on a 64-byte boundary.
    const std::size_t stride = (columns + 7) / 8 * 8;
    std::vector<double> storage(stride * kSlots + 8);
    double* const cache = aligned64(storage);
    int cachedRow[kSlots];
    for (int& r : cachedRow) r = -1;
    for (int i = 0; i < H; ++i) {
        const float y = static_cast<float>((i + 0.4999999) * h / H - 0.5);
        const int iy = static_cast<int>(std::floor(y));
        const double fy = static_cast<double>(y) - iy;
        const double wy[4] = {kernel(fy + 1), kernel(fy), kernel(1 - fy), kernel(2 - fy)};
        const double* sums[4];
        for (int r = 0; r < 4; ++r) {
            const int sy = iy + r - 1;
            if (sy < 0 || sy >= h) {
                sums[r] = plan.blank.data();
                continue;
            }
            if (cachedRow[sy % kSlots] != sy) {
                const int n = std::min(batch, h - sy);
                const std::uint8_t* bytes[ScalePlan::kBatch];
                double* out[ScalePlan::kBatch];
                for (int b = 0; b < n; ++b) {
                    bytes[b] = sourceRow(sy + b);
                    out[b] = cache + static_cast<std::size_t>((sy + b) % kSlots) * stride;
                    cachedRow[(sy + b) % kSlots] = sy + b;
                }
                across(n, bytes, out);
            }
            sums[r] = cache + static_cast<std::size_t>(sy % kSlots) * stride;
        }
        down(sums, wy, outputRow(i));
        rowDone(i);
    }
}

// The portable form: two columns at a time where the target has vectors.
template <typename Source, typename Output, typename Done>
void scalePortable(int w, int h, int W, int H, Source&& sourceRow, Output&& outputRow, Done&& rowDone) {
    ScalePlan plan(w, W);
    const std::size_t columns = plan.columns;
    // The weights of columns 2m and 2m + 1 side by side, tap by tap.
    const std::size_t pairs = columns / 2;
    std::vector<Double2> pairWeights(pairs * 4);
    for (std::size_t m = 0; m < pairs; ++m)
        for (int c = 0; c < 4; ++c) pairWeights[4 * m + c] = Double2{plan.wx[8 * m + c], plan.wx[8 * m + 4 + c]};
    auto across = [&](int n, const std::uint8_t* const* bytes, double* const* outs) {
        for (int b = 0; b < n; ++b) {
            double* values = plan.values(b);
            for (int x = 0; x < w; ++x) values[x] = bytes[b][x];
            const double* row = plan.row(b);
            double* out = outs[b];
            for (std::size_t m = 0; m < pairs; ++m) {
                const Double2* k = &pairWeights[4 * m];
                const double* p = row + plan.tap[2 * m];
                const double* q = row + plan.tap[2 * m + 1];
                Double2 sum = k[0] * Double2{p[0], q[0]};
                sum += k[1] * Double2{p[1], q[1]};
                sum += k[2] * Double2{p[2], q[2]};
                sum += k[3] * Double2{p[3], q[3]};
                std::memcpy(out + 2 * m, &sum, sizeof sum);
            }
            for (std::size_t j = 2 * pairs; j < columns; ++j) out[j] = acrossSum(plan, row, j);
        }
    };
    auto down = [&](const double* const sums[4], const double wy[4], std::uint8_t* out) {
        int j = 0;
        const Double2 w0 = {wy[0], wy[0]}, w1 = {wy[1], wy[1]}, w2 = {wy[2], wy[2]}, w3 = {wy[3], wy[3]};
        for (; j + 2 <= W; j += 2) {
            Double2 s0, s1, s2, s3;
            std::memcpy(&s0, sums[0] + j, sizeof s0);
            std::memcpy(&s1, sums[1] + j, sizeof s1);
            std::memcpy(&s2, sums[2] + j, sizeof s2);
            std::memcpy(&s3, sums[3] + j, sizeof s3);
            Double2 value = w0 * s0;
            value += w1 * s1;
            value += w2 * s2;
            value += w3 * s3;
            const Int2 v = __builtin_convertvector(value + 0.5, Int2);
            for (int l = 0; l < 2; ++l) out[j + l] = static_cast<std::uint8_t>(v[l] < 0 ? 0 : v[l] > 255 ? 255 : v[l]);
        }
        for (; j < W; ++j) out[j] = downPixel(sums, wy, j);
    };
    scaleTwoPass(h, H, plan, sourceRow, outputRow, rowDone, across, down);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VORNIK_SCALE_X86 1  // the AVX2 and AVX-512 forms, chosen at run time

// Four columns at a time in 256-bit registers. AVX2 without FMA: each lane
// multiplies and adds exactly as the scalar code does (the file is built with
// -ffp-contract=off as well), so the bytes are the same on every processor.

// Taps 0, 1 (at 0) or 2, 3 (at 2) of the columns whose taps start at a and b,
// in the two halves of a register.
__attribute__((target("avx2"))) inline __m256d tapPairs(const double* a, const double* b, int at) {
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(a + at)), _mm_loadu_pd(b + at), 1);
}

// The w grey levels of a source row as doubles, eight at a time (the AVX-512
// form uses it too: its instructions include these).
__attribute__((target("avx2"))) inline void toDoubles(const std::uint8_t* row, int w, double* values) {
    int x = 0;
    for (; x + 8 <= w; x += 8) {
        const __m256i levels = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + x)));
        _mm256_storeu_pd(values + x, _mm256_cvtepi32_pd(_mm256_castsi256_si128(levels)));
        _mm256_storeu_pd(values + x + 4, _mm256_cvtepi32_pd(_mm256_extracti128_si256(levels, 1)));
    }
    for (; x < w; ++x) values[x] = row[x];
}

// Across sums of the n rows of the batch, four output columns at a time: for
// columns j .. j + 3 the taps are loaded two by two into the halves of four
// registers and interleaved into one register per tap (tap c of the four
// columns), which multiplies the weights of tap c of the four columns.
__attribute__((target("avx2"))) void acrossAvx2(ScalePlan& plan, const double* tapWeights, int w, int n,
                                                const std::uint8_t* const* bytes, double* const* outs) {
    const double* rows[ScalePlan::kBatch];
    for (int b = 0; b < n; ++b) {
        rows[b] = plan.row(b);
        toDoubles(bytes[b], w, plan.values(b));
    }
    const std::size_t groups = plan.columns / 4;
    const std::int32_t* tap = plan.tap.data();
    for (std::size_t g = 0; g < groups; ++g) {
        const std::int32_t t0 = tap[4 * g], t1 = tap[4 * g + 1], t2 = tap[4 * g + 2], t3 = tap[4 * g + 3];
        const double* k = tapWeights + 16 * g;
        const __m256d k0 = _mm256_loadu_pd(k), k1 = _mm256_loadu_pd(k + 4), k2 = _mm256_loadu_pd(k + 8),
                      k3 = _mm256_loadu_pd(k + 12);
        for (int b = 0; b < n; ++b) {
            const double* row = rows[b];
            // Taps 0, 1 of columns j and j + 2; of j + 1 and j + 3; taps 2, 3 likewise.
            const __m256d a01 = tapPairs(row + t0, row + t2, 0), b01 = tapPairs(row + t1, row + t3, 0);
            const __m256d a23 = tapPairs(row + t0, row + t2, 2), b23 = tapPairs(row + t1, row + t3, 2);
            __m256d sum = _mm256_mul_pd(k0, _mm256_unpacklo_pd(a01, b01));
            sum = _mm256_add_pd(sum, _mm256_mul_pd(k1, _mm256_unpackhi_pd(a01, b01)));
            sum = _mm256_add_pd(sum, _mm256_mul_pd(k2, _mm256_unpacklo_pd(a23, b23)));
            sum = _mm256_add_pd(sum, _mm256_mul_pd(k3, _mm256_unpackhi_pd(a23, b23)));
            _mm256_storeu_pd(outs[b] + 4 * g, sum);
        }
    }
    for (int b = 0; b < n; ++b)
        for (std::size_t j = 4 * groups; j < plan.columns; ++j) outs[b][j] = acrossSum(plan, rows[b], j);
}

// Four output pixels of a row: value + 0.5 truncated to 32-bit integers.
__attribute__((target("avx2"))) inline __m128i downFour(const double* const sums[4], const __m256d wy[4], int j) {
    __m256d value = _mm256_mul_pd(wy[0], _mm256_loadu_pd(sums[0] + j));
    value = _mm256_add_pd(value, _mm256_mul_pd(wy[1], _mm256_loadu_pd(sums[1] + j)));
    value = _mm256_add_pd(value, _mm256_mul_pd(wy[2], _mm256_loadu_pd(sums[2] + j)));
    value = _mm256_add_pd(value, _mm256_mul_pd(wy[3], _mm256_loadu_pd(sums[3] + j)));
    return _mm256_cvttpd_epi32(_mm256_add_pd(value, _mm256_set1_pd(0.5)));
}

// One output row, eight pixels at a time: the two saturating packs of the
// truncated values clamp them to 0..255 as the scalar code does.
__attribute__((target("avx2"))) void downAvx2(const double* const sums[4], const double wy[4], int W,
                                              std::uint8_t* out) {
    const __m256d weights[4] = {_mm256_set1_pd(wy[0]), _mm256_set1_pd(wy[1]), _mm256_set1_pd(wy[2]),
                                _mm256_set1_pd(wy[3])};
    int j = 0;
    for (; j + 8 <= W; j += 8) {
        const __m128i words = _mm_packs_epi32(downFour(sums, weights, j), downFour(sums, weights, j + 4));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + j), _mm_packus_epi16(words, words));
    }
    for (; j < W; ++j) out[j] = downPixel(sums, wy, j);
}

bool haveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}

// Eight columns at a time in 512-bit registers, with the same per-lane
// arithmetic (AVX-512 F without FMA). The taps of eight neighbouring columns
// lie within sixteen values of the row when their first taps are at most
// twelve apart (scaling up, or down by less than about 1.7): two loads of
// eight values from the first column's first tap and one two-source
// permutation per tap give tap c of the eight columns. For other scalings the
// AVX2 form is used.
struct Windows {
    Windows() = default;
    Windows(Windows&&) = default;  // the vectors keep their storage: the pointers stay right
    Windows(const Windows&) = delete;
    std::vector<std::int64_t> indexStorage;
    std::vector<double> weightStorage;
    const std::int64_t* index;  // per group of eight columns, 4 x 8 indexes into its window
    const double* tapWeights;   // per group, 4 x 8 weights: tap c of the eight columns
};

bool windowsFit(const ScalePlan& plan) {
    for (std::size_t g = 0; g < plan.columns / 8; ++g)
        if (plan.tap[8 * g + 7] - plan.tap[8 * g] > 12) return false;
    return true;
}

Windows windows(const ScalePlan& plan) {
    const std::size_t groups = plan.columns / 8;
    Windows windows;
    windows.indexStorage.resize(groups * 32 + 8);
    windows.weightStorage.resize(groups * 32 + 8);
    std::int64_t* index = aligned64(windows.indexStorage);
    double* weights = aligned64(windows.weightStorage);
    for (std::size_t g = 0; g < groups; ++g)
        for (int c = 0; c < 4; ++c)
            for (int l = 0; l < 8; ++l) {
                index[32 * g + 8 * c + l] = plan.tap[8 * g + l] - plan.tap[8 * g] + c;
                weights[32 * g + 8 * c + l] = plan.wx[4 * (8 * g + l) + c];
            }
    windows.index = index;
    windows.tapWeights = weights;
    return windows;
}

__attribute__((target("avx512f"))) void acrossAvx512(ScalePlan& plan, const Windows& windows, int w, int n,
                                                    const std::uint8_t* const* bytes, double* const* outs) {
    const double* rows[ScalePlan::kBatch];
    for (int b = 0; b < n; ++b) {
        rows[b] = plan.row(b);
        toDoubles(bytes[b], w, plan.values(b));
    }
    const std::size_t groups = plan.columns / 8;
    for (std::size_t g = 0; g < groups; ++g) {
        const std::int64_t* index = windows.index + 32 * g;
        const double* k = windows.tapWeights + 32 * g;
        const __m512i i0 = _mm512_loadu_si512(index), i1 = _mm512_loadu_si512(index + 8),
                      i2 = _mm512_loadu_si512(index + 16), i3 = _mm512_loadu_si512(index + 24);
        const __m512d k0 = _mm512_loadu_pd(k), k1 = _mm512_loadu_pd(k + 8), k2 = _mm512_loadu_pd(k + 16),
                      k3 = _mm512_loadu_pd(k + 24);
        const std::int32_t first = plan.tap[8 * g];
        for (int b = 0; b < n; ++b) {
            const __m512d lo = _mm512_loadu_pd(rows[b] + first), hi = _mm512_loadu_pd(rows[b] + first + 8);
            __m512d sum = _mm512_mul_pd(k0, _mm512_permutex2var_pd(lo, i0, hi));
            sum = _mm512_add_pd(sum, _mm512_mul_pd(k1, _mm512_permutex2var_pd(lo, i1, hi)));
            sum = _mm512_add_pd(sum, _mm512_mul_pd(k2, _mm512_permutex2var_pd(lo, i2, hi)));
            sum = _mm512_add_pd(sum, _mm512_mul_pd(k3, _mm512_permutex2var_pd(lo, i3, hi)));
            _mm512_storeu_pd(outs[b] + 8 * g, sum);
        }
    }
    for (int b = 0; b < n; ++b)
        for (std::size_t j = 8 * groups; j < plan.columns; ++j) outs[b][j] = acrossSum(plan, rows[b], j);
}

// One output row, eight pixels at a time, clamped to 0..255 as 32-bit
// integers. (The zero-masking forms of the conversions give the same values
// without the undefined inputs GCC 12 warns about.)
__attribute__((target("avx512f,avx512vl"))) void downAvx512(const double* const sums[4], const double wy[4], int W,
                                                           std::uint8_t* out) {
    const __m512d w0 = _mm512_set1_pd(wy[0]), w1 = _mm512_set1_pd(wy[1]), w2 = _mm512_set1_pd(wy[2]),
                  w3 = _mm512_set1_pd(wy[3]), half = _mm512_set1_pd(0.5);
    const __m256i zero = _mm256_setzero_si256(), top = _mm256_set1_epi32(255);
    int j = 0;
    for (; j + 8 <= W; j += 8) {
        __m512d value = _mm512_mul_pd(w0, _mm512_loadu_pd(sums[0] + j));
        value = _mm512_add_pd(value, _mm512_mul_pd(w1, _mm512_loadu_pd(sums[1] + j)));
        value = _mm512_add_pd(value, _mm512_mul_pd(w2, _mm512_loadu_pd(sums[2] + j)));
        value = _mm512_add_pd(value, _mm512_mul_pd(w3, _mm512_loadu_pd(sums[3] + j)));
        const __m256i v = _mm512_maskz_cvttpd_epi32(0xFF, _mm512_add_pd(value, half));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + j),
                         _mm256_maskz_cvtepi32_epi8(0xFF, _mm256_min_epi32(_mm256_max_epi32(v, zero), top)));
    }
    for (; j < W; ++j) out[j] = downPixel(sums, wy, j);
}

bool haveAvx512() {
    static const bool have = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
    return have;
}

// False (nothing done) where the processor has no AVX-512 or the scaling's windows do not fit.
template <typename Source, typename Output, typename Done>
bool scaleAvx512(int w, int h, int W, int H, Source&& sourceRow, Output&& outputRow, Done&& rowDone) {
    if (!haveAvx512()) return false;
    ScalePlan plan(w, W);
    if (!windowsFit(plan)) return false;
    const Windows win = windows(plan);
    scaleTwoPass(
        h, H, plan, sourceRow, outputRow, rowDone,
        [&](int n, const std::uint8_t* const* bytes, double* const* outs) {
            acrossAvx512(plan, win, w, n, bytes, outs);
        },
        [&](const double* const sums[4], const double wy[4], std::uint8_t* out) { downAvx512(sums, wy, W, out); });
    return true;
}

template <typename Source, typename Output, typename Done>
void scaleAvx2(int w, int h, int W, int H, Source&& sourceRow, Output&& outputRow, Done&& rowDone) {
    ScalePlan plan(w, W);
    // Per group of four columns, the weights of tap c of the four columns side by side.
    const std::size_t groups = plan.columns / 4;
    std::vector<double> tapWeights(groups * 16);
    for (std::size_t g = 0; g < groups; ++g)
        for (int c = 0; c < 4; ++c)
            for (int l = 0; l < 4; ++l) tapWeights[16 * g + 4 * c + l] = plan.wx[4 * (4 * g + l) + c];
    scaleTwoPass(
        h, H, plan, sourceRow, outputRow, rowDone,
        [&](int n, const std::uint8_t* const* bytes, double* const* outs) {
            acrossAvx2(plan, tapWeights.data(), w, n, bytes, outs);
        },
        [&](const double* const sums[4], const double wy[4], std::uint8_t* out) { downAvx2(sums, wy, W, out); });
}
#endif

// The widest form the processor has.
template <typename Source, typename Output, typename Done>
void scale(int w, int h, int W, int H, Source&& sourceRow, Output&& outputRow, Done&& rowDone) {
#ifdef VORNIK_SCALE_X86
    if (scaleAvx512(w, h, W, H, sourceRow, outputRow, rowDone)) return;
    if (haveAvx2()) return scaleAvx2(w, h, W, H, sourceRow, outputRow, rowDone);
#endif
    scalePortable(w, h, W, H, sourceRow, outputRow, rowDone);
}

// The source rows of a grey image in memory and the rows of the scaled one.
struct Arrays {
    const std::uint8_t* src;
    std::uint8_t* dst;
    int w, W;
    const std::uint8_t* source(int sy) const { return src + static_cast<std::size_t>(sy) * w; }
    std::uint8_t* output(int i) const { return dst + static_cast<std::size_t>(i) * W; }
};

}  // namespace

void ScaleBicubicPortable(const std::uint8_t* src, int w, int h, int W, int H, std::uint8_t* dst) {
    const Arrays a{src, dst, w, W};
    scalePortable(
        w, h, W, H, [&](int sy) { return a.source(sy); }, [&](int i) { return a.output(i); }, [](int) {});
}

bool ScaleBicubicAvx2(const std::uint8_t* src, int w, int h, int W, int H, std::uint8_t* dst) {
#ifdef VORNIK_SCALE_X86
    if (!haveAvx2()) return false;
    const Arrays a{src, dst, w, W};
    scaleAvx2(
        w, h, W, H, [&](int sy) { return a.source(sy); }, [&](int i) { return a.output(i); }, [](int) {});
    return true;
#else
    (void)src, (void)w, (void)h, (void)W, (void)H, (void)dst;
    return false;
#endif
}

bool ScaleBicubicAvx512(const std::uint8_t* src, int w, int h, int W, int H, std::uint8_t* dst) {
#ifdef VORNIK_SCALE_X86
    const Arrays a{src, dst, w, W};
    return scaleAvx512(
        w, h, W, H, [&](int sy) { return a.source(sy); }, [&](int i) { return a.output(i); }, [](int) {});
#else
    (void)src, (void)w, (void)h, (void)W, (void)H, (void)dst;
    return false;
#endif
}

void ScaleBicubic(const std::uint8_t* src, int w, int h, int W, int H, std::uint8_t* dst) {
    const Arrays a{src, dst, w, W};
    scale(
        w, h, W, H, [&](int sy) { return a.source(sy); }, [&](int i) { return a.output(i); }, [](int) {});
}

namespace {

// Dithers and packs row y of a W-dot grey image into dst.
inline void ditherRow(const std::uint8_t* row, int W, int y, std::uint8_t* dst) {
    const int ty = y & 15;
    int x0 = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Eight dots a byte at once: the eight comparisons with the row's
    // thresholds give eight bytes of all ones or zeros; keeping bit
    // 0x80 >> b of byte b and multiplying by 0x0101...01 gathers them
    // into the top byte (distinct bits, so nothing carries).
    std::uint8_t thresholds[16];
    for (int x = 0; x < 16; ++x) thresholds[x] = BayerThreshold[x][ty];
    for (; x0 + 8 <= W; x0 += 8) {
        Bytes8 levels, limits;
        std::memcpy(&levels, row + x0, 8);
        std::memcpy(&limits, thresholds + (x0 & 15), 8);
        const auto black = levels <= limits;
        std::uint64_t mask;
        std::memcpy(&mask, &black, 8);
        dst[x0 >> 3] = static_cast<std::uint8_t>(((mask & 0x0102040810204080ull) * 0x0101010101010101ull) >> 56);
    }
#endif
    for (; x0 < W; x0 += 8) {
        std::uint8_t byte = 0;
        const int n = W - x0 < 8 ? W - x0 : 8;
        for (int b = 0; b < n; ++b) {
            const int x = x0 + b;
            if (row[x] <= BayerThreshold[x & 15][ty]) byte |= static_cast<std::uint8_t>(0x80 >> b);
        }
        dst[x0 >> 3] = byte;
    }
}

// out sized for a W x H image, all bits clear.
void startRaster(int W, int H, RasterImage& out) {
    out.bytesPerRow = (W + 7) / 8;
    out.rows = ((H + 7) / 8) * 8;
    out.bits.assign(static_cast<std::size_t>(out.bytesPerRow) * static_cast<std::size_t>(out.rows), 0);
}

}  // namespace

void DitherAndPack(const std::uint8_t* grey, int W, int H, bool bottomUp, RasterImage& out) {
    startRaster(W, H, out);
    for (int y = 0; y < H; ++y) {
        const int outRow = bottomUp ? H - 1 - y : y;
        ditherRow(grey + static_cast<std::size_t>(y) * W, W, y,
                  out.bits.data() + static_cast<std::size_t>(outRow) * out.bytesPerRow);
    }
}

bool ConvertToRaster(const platform::BitmapImage& image, int W, bool bottomUp, RasterImage& out) {
    if (W <= 0) return false;
    const int w = image.width, h = image.height;
    if (W == w) {
        std::vector<std::uint8_t> grey;
        if (!GreyLevels(image, grey)) return false;
        if ((W + 7) / 8 > kMaxField || ((h + 7) / 8) * 8 > kMaxField) return false;
        DitherAndPack(grey.data(), W, h, bottomUp, out);
        return true;
    }
    if (!greyConvertible(image)) return false;
    const double newHeight = std::trunc(static_cast<double>(W) / w * h);
    if (newHeight < 1 || newHeight > kMaxField) return false;
    const int H = static_cast<int>(newHeight);
    if (static_cast<std::uint64_t>(W) * static_cast<std::uint64_t>(H) > platform::kMaxImagePixels) return false;
    if ((W + 7) / 8 > kMaxField || ((H + 7) / 8) * 8 > kMaxField) return false;
    // Row by row: each source row is turned grey when the scaling first
    // reads it, and each scaled row dithered as soon as it is made, so that
    // neither the grey image nor the scaled one is held whole. The bytes are
    // those of GreyLevels, ScaleBicubic and DitherAndPack one after the other.
    startRaster(W, H, out);
    // A grey line for each source row of a batch the scaling filters together.
    std::vector<std::uint8_t> greyLines(static_cast<std::size_t>(w) * ScalePlan::kBatch);
    std::vector<std::uint8_t> scaledLine(static_cast<std::size_t>(W));
    scale(
        w, h, W, H,
        [&](int sy) {
            std::uint8_t* line = greyLines.data() + static_cast<std::size_t>(sy % ScalePlan::kBatch) * w;
            greyRow(image, sy, line);
            return line;
        },
        [&](int) { return scaledLine.data(); },
        [&](int i) {
            const int outRow = bottomUp ? H - 1 - i : i;
            ditherRow(scaledLine.data(), W, i, out.bits.data() + static_cast<std::size_t>(outRow) * out.bytesPerRow);
        });
    return true;
}

}  // namespace vornik::so
