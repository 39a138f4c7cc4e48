// Unicode mode's cost per line, one run, medians of repeated measurements:
// the bytes and the time the Unicode translator takes for one receipt line
// drawn as a raster line (Hebrew, Arabic, Thai, Devanagari, an emoji line),
// as a ratio to the same translator sending a Latin line of the same length
// as code-table text in the same run; and, for a sense of scale, a Greek
// line sent as text with one table switch.
#include "pipeline/Cmd.h"
#include "pipeline/OposDataParser.h"
#include "platform/CodePages.h"
#include "text/UnicodeTranslator.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

using namespace vornik;
using namespace vornik::so;
using Clock = std::chrono::steady_clock;

namespace {

struct Measured {
    double microseconds;
    int bytes;
};

Measured measure(const std::u16string& line, int repetitions) {
    std::vector<double> times;
    int bytes = 0;
    for (int r = 0; r < repetitions + 3; ++r) {
        EscCmd out;
        OposDataParser parser;
        text::TextState state{16, false, false};
        const auto t0 = Clock::now();
        text::TranslateUnicode(line, parser, text::CodeTables::model(), state, text::TranslateOptions{}, out);
        const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
        if (r >= 3) times.push_back(us);  // the first runs find the fonts and fill the caches
        bytes = out.Length();
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], bytes};
}

}  // namespace

int main() {
    const int reps = 201;
    const std::u16string reference = platform::utf8ToUtf16("Cr\xc3\xa8me br\xc3\xbbl\xc3\xa9" "e x2      9.00\n");
    const Measured ref = measure(reference, reps);
    std::printf("reference: Latin line as code-table text: %d bytes, %.2f us\n\n", ref.bytes, ref.microseconds);
    std::printf("%-12s %8s %8s %10s %10s\n", "line", "bytes", "x ref", "us", "x ref");
    const struct {
        const char* name;
        const char* utf8;
    } lines[] = {
        {"greek text", "\xce\x9a\xce\xb1\xce\xbb\xce\xb7\xce\xbc\xce\xad\xcf\x81\xce\xb1 x2 9.00\n"},
        {"hebrew", "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xd7\x95\xd7\x91\xd7\xa8\xd7\x95\xd7\x9b\xd7\x99\xd7\x9d 9.00\n"},
        {"arabic", "\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7 \xd8\xa8\xd9\x83\xd9\x85 x2 9.00\n"},
        {"thai", "\xe0\xb8\xa2\xe0\xb8\xb4\xe0\xb8\x99\xe0\xb8\x94\xe0\xb8\xb5\xe0\xb8\x95\xe0\xb9\x89\xe0\xb8\xad\xe0\xb8\x99 9.00\n"},
        {"devanagari", "\xe0\xa4\xa8\xe0\xa4\xae\xe0\xa4\xb8\xe0\xa5\x8d\xe0\xa4\xa4\xe0\xa5\x87 x2 9.00\n"},
        {"emoji", "Coffee \xe2\x98\x95 x2      9.00\n"},
        {"full width", "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xd7\x95\xd7\x91\xd7\xa8\xd7\x95\xd7\x9b\xd7\x99\xd7\x9d \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xd7\x95\xd7\x91\xd7\xa8\xd7\x95\xd7\x9b\xd7\x99\xd7\x9d \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xd7\x95\xd7\x91\xd7\xa8\xd7\x95\xd7\x9b\xd7\x99\xd7\x9d 9.00\n"},
    };
    for (const auto& l : lines) {
        const Measured m = measure(platform::utf8ToUtf16(l.utf8), reps);
        std::printf("%-12s %8d %8.1f %10.1f %10.1f\n", l.name, m.bytes, static_cast<double>(m.bytes) / ref.bytes,
                    m.microseconds, m.microseconds / ref.microseconds);
    }
    return 0;
}
