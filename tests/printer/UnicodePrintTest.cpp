// Unicode mode end to end: an application prints through the POSPrinter
// control object, the virtual printer draws what it received, and an OCR
// engine (tesseract, Debian's tesseract-ocr with its language packs) reads
// the paper back.
#include "PrinterFixture.h"

#include "EscPosRenderer.h"
#include "Png.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>

namespace {

using UnicodePrint = Printer;

const std::uint8_t kSelectTable[] = {0x1B, 0x74};  // ESC t

vprinter::Bitmap paper(const Bytes& bytes) {
    auto receipts = vprinter::EscPosRenderer::render(bytes);
    EXPECT_EQ(receipts.size(), 1u);
    return receipts.empty() ? vprinter::Bitmap() : receipts[0].image;
}

// Where a GS v 0 command starts, npos when none.
std::size_t rasterAt(const Bytes& b, std::size_t from = 0) {
    for (std::size_t i = from; i + 4 <= b.size(); ++i)
        if (b[i] == 0x1D && b[i + 1] == 'v' && b[i + 2] == '0' && b[i + 3] == 0) return i;
    return std::string::npos;
}

bool contains(const Bytes& b, const Bytes& part) { return std::search(b.begin(), b.end(), part.begin(), part.end()) != b.end(); }

// What tesseract reads on the picture (scaled 3 x 3: it reads 203 dpi text
// best at about 600 dpi), as code points without white space.
std::u32string ocr(const vprinter::Bitmap& picture, const std::string& language, const std::string& name) {
    const std::string png = testing::TempDir() + "vornik-unicode-" + std::to_string(::getpid()) + "-" + name + ".png";
    EXPECT_TRUE(vprinter::writePng(picture.scaled(3, 3), png));
    test::removeAtExit(png);
    const std::string command = "tesseract '" + png + "' - -l " + language + " --psm 7 --dpi 600 2>/dev/null";
    std::string text;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[512];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
        ::pclose(p);
    }
    std::u32string out;
    const std::u16string wide = utf8ToUtf16(text);
    for (std::size_t i = 0; i < wide.size(); ++i) {
        char32_t c = wide[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size()) c = 0x10000 + ((c - 0xD800) << 10) + (wide[++i] - 0xDC00);
        if (c == U' ' || c == U'\n' || c == U'\f' || c == U'\t' || c == 0x200F || c == 0x200E) continue;
        out.push_back(c);
    }
    return out;
}

std::u32string withoutSpaces(const std::string& utf8) {
    const std::u16string wide = utf8ToUtf16(utf8);
    std::u32string out;
    for (std::size_t i = 0; i < wide.size(); ++i) {
        char32_t c = wide[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size()) c = 0x10000 + ((c - 0xD800) << 10) + (wide[++i] - 0xDC00);
        if (c != U' ') out.push_back(c);
    }
    return out;
}

// Character error rate: edit distance over the expected length.
double characterErrorRate(const std::u32string& expected, const std::u32string& got) {
    std::vector<std::size_t> row(got.size() + 1);
    for (std::size_t j = 0; j <= got.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= expected.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= got.size(); ++j) {
            const std::size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (expected[i - 1] == got[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return expected.empty() ? 0.0 : static_cast<double>(row[got.size()]) / static_cast<double>(expected.size());
}

bool haveTesseract() { return std::system("tesseract --version >/dev/null 2>&1") == 0; }

// Each script printed on its own receipt in Unicode mode and read back.
// Character error rates measured (tesseract 4.1, Debian bookworm's fonts):
// Latin 0.12 (3 of 25: è, û, é misread in the printer's 12 x 24 font),
// Greek, Cyrillic, Chinese, Hebrew and Devanagari 0, Arabic 0.06 (one
// letter), Thai 0.17 (two marks). The thresholds leave one or two more
// characters of the line for another tesseract or font version, and stay
// below what the faults the driver must not make read at: the same words
// in the wrong order (1.0), Arabic letters left unjoined as a code table
// prints them (0.25), Devanagari without its conjuncts (0.11); the faults
// are printed and read here too. A wrong code table reads at about 1.
TEST_F(UnicodePrint, EveryScriptReadsBackFromThePaper) {
    if (!haveTesseract()) GTEST_SKIP() << "tesseract is not installed (Debian tesseract-ocr)";
    openClaimEnable(netPrinter(120, 997));
    EXPECT_EQ(printer.CharacterSet(), 997) << "the LDN's CodePage 997 is Unicode mode";
    const struct Case {
        const char* name;
        const char* language;  // tesseract's
        const char* text;      // UTF-8
        bool drawn;            // as a raster line
        double maxErrorRate;
    } cases[] = {
        {"latin", "eng+fra+deu+pol", "Crème brûlée 4,50 Łódź Straße", false, 0.20},
        {"greek", "ell", "Καλημέρα σας φίλοι", false, 0.15},
        {"cyrillic", "rus", "Доброе утро друзья", false, 0.15},
        {"chinese", "chi_sim", "欢迎光临本店谢谢", false, 0.25},
        {"arabic", "ara", "مرحبا بكم في متجرنا", true, 0.15},
        {"hebrew", "heb", "שלום וברוכים הבאים", true, 0.25},
        {"thai", "tha", "ยินดีต้อนรับ", true, 0.25},
        {"devanagari", "hin", "नमस्ते आपका स्वागत है", true, 0.08},
    };
    // The emoji: drawn (tesseract has no emoji to read), and not as the box
    // of a character no font has.
    {
        const std::size_t mark = vp.receivedCount();
        ASSERT_EQ(printer.PrintNormal(2, u16("Coffee ☕ \U0001F600\n")), 0);
        ASSERT_EQ(printer.CutPaper(100), 0);
        const Bytes got = receivedThroughCut(vp, mark);
        ASSERT_NE(rasterAt(got), std::string::npos);
        const std::size_t boxMark = vp.receivedCount();
        ASSERT_EQ(printer.PrintNormal(2, u16("Coffee \U0010FFFD \U0010FFFD\n")), 0);
        ASSERT_EQ(printer.CutPaper(100), 0);
        const vprinter::Bitmap emoji = paper(got), boxes = paper(receivedThroughCut(vp, boxMark));
        EXPECT_NE(emoji.dots(), boxes.dots());
        EXPECT_GT(emoji.blackDots(), boxes.blackDots()) << "pictures have more ink than empty boxes";
    }
    // Faults the thresholds must catch, read as the lines they should have been:
    // Hebrew in the wrong order, Arabic letters left unjoined (as a code
    // table prints them), Devanagari without its conjuncts.
    const struct Fault {
        const char* name;
        const char* language;
        const char* printed;   // what a faulty driver would put on paper, as text we can draw
        const char* expected;  // what the line says
        double above;  // the script's threshold below
    } faults[] = {
        {"hebrew-reversed", "heb", "םיאבה םיכורבו םולש", "שלום וברוכים הבאים", 0.25},
        {"arabic-unjoined", "ara", "م\u200cر\u200cح\u200cب\u200cا ب\u200cك\u200cم ف\u200cي م\u200cت\u200cج\u200cر\u200cن\u200cا", "مرحبا بكم في متجرنا", 0.15},
        {"devanagari-unshaped", "hin", "नमस\u200c्तेआपकास\u200c्वागतहै", "नमस्ते आपका स्वागत है", 0.08},
    };
    for (const auto& f : faults) {
        const std::size_t mark = vp.receivedCount();
        ASSERT_EQ(printer.PrintNormal(2, u16(std::string(f.printed) + "\n")), 0) << f.name;
        ASSERT_EQ(printer.CutPaper(100), 0);
        const std::u32string read = ocr(paper(receivedThroughCut(vp, mark)), f.language, f.name);
        const double rate = characterErrorRate(withoutSpaces(f.expected), read);
        std::printf("[ OCR      ] %-19s CER %.3f (a fault)\n", f.name, rate);
        EXPECT_GT(rate, f.above) << f.name;
    }
    std::map<std::string, double> measured;
    for (const auto& c : cases) {
        EXPECT_EQ(printer.ValidateData(2, u16(c.text)), 0) << c.name;
        const std::size_t mark = vp.receivedCount();
        ASSERT_EQ(printer.PrintNormal(2, u16(std::string(c.text) + "\n")), 0) << c.name;
        ASSERT_EQ(printer.CutPaper(100), 0);
        const Bytes got = receivedThroughCut(vp, mark);
        EXPECT_EQ(rasterAt(got) != std::string::npos, c.drawn) << c.name;
        const vprinter::Bitmap picture = paper(got);
        const vprinter::Bitmap::Box ink = picture.inkBox();
        ASSERT_FALSE(ink.empty()) << c.name;
        const std::u32string read = ocr(picture, c.language, c.name);
        const double rate = characterErrorRate(withoutSpaces(c.text), read);
        measured[c.name] = rate;
        std::printf("[ OCR      ] %-10s CER %.3f  read \"%s\"\n", c.name, rate,
                    utf16ToUtf8(std::u16string(read.begin(), read.end())).c_str());
        EXPECT_LE(rate, c.maxErrorRate) << c.name;
    }
}

// The Latin line goes as text in the selected table, not as an image.
TEST_F(UnicodePrint, LatinIsCodeTableText) {
    openClaimEnable(netPrinter(121, 997));
    std::size_t mark = vp.receivedCount();
    ASSERT_EQ(printer.PrintNormal(2, u16("Crème brûlée 4,50\n")), 0);
    ASSERT_EQ(printer.CutPaper(100), 0);
    Bytes got = receivedThroughCut(vp, mark);
    EXPECT_EQ(rasterAt(got), std::string::npos);
    EXPECT_TRUE(contains(got, {0x1C, 0x2E, 0x1B, 0x74, 16})) << "the prefix selects WCP1252";
    EXPECT_TRUE(contains(got, bytesOf("Cr\xe8me br\xfbl\xe9" "e 4,50\n"))) << "which holds every character";
    EXPECT_EQ(std::search(got.begin(), got.end(), std::begin(kSelectTable), std::end(kSelectTable)) + 5 -
                  got.begin(),
              std::find_end(got.begin(), got.end(), std::begin(kSelectTable), std::end(kSelectTable)) + 5 - got.begin())
        << "no other table is selected";
    // Polish letters are not in it: the table that holds the run is selected for it.
    mark = vp.receivedCount();
    ASSERT_EQ(printer.PrintNormal(2, u16("Łódź €5\n")), 0);
    ASSERT_EQ(printer.CutPaper(100), 0);
    got = receivedThroughCut(vp, mark);
    EXPECT_EQ(rasterAt(got), std::string::npos);
    EXPECT_TRUE(contains(got, cat({{0x1B, 0x74, 25}, bytesOf("\xd9\xf3" "d\xea \x80" "5\n")})))
        << "WCP1257, the first table of the model that holds all of it";

    // An emoji makes its line a raster line and leaves the others text.
    mark = vp.receivedCount();
    ASSERT_EQ(printer.PrintNormal(2, u16("Coffee ☕ 2.00\nTea 1.50\n")), 0);
    ASSERT_EQ(printer.CutPaper(100), 0);
    got = receivedThroughCut(vp, mark);
    const std::size_t image = rasterAt(got);
    ASSERT_NE(image, std::string::npos);
    EXPECT_EQ(rasterAt(got, image + 1), std::string::npos) << "one line, one image";
    EXPECT_TRUE(contains(got, bytesOf("Tea 1.50\n")));
    EXPECT_FALSE(contains(got, bytesOf("Coffee")));
    EXPECT_GT(paper(got).inkBox().height(), 24 + 12);
}

// A held job's text relies on the table the buffer selected last only while
// nothing else went into the buffer after it: a bar code opening the next
// job (whose prefix selects WCP1252 again), or a page printed and kept
// (its frame selects WCP1252 at its end), leaves the printer in another
// table than the previous job's Greek.
TEST_F(UnicodePrint, TheTableIsSelectedAgainAfterOtherOutput) {
    openClaimEnable(netPrinter(124, 997));
    const Bytes greek = bytesOf("\xd9\xec\xdd\xe3\xe1\n");  // "Ωμέγα" in WCP1253
    const struct Case {
        const char* what;
        std::function<void()> between;  // after a first Greek line in the held buffer
        bool newJob;                     // the first line's job is sent before
    } cases[] = {
        {"a bar code opens the next job",
         [&] {
             ASSERT_EQ(printer.PrintBarCode(2, u"12345678", opos::PTR_BCS_Code128, 80, 2, opos::PTR_BC_CENTER,
                                            opos::PTR_BC_TEXT_NONE),
                       0);
         },
         true},
        {"a page printed and kept",
         [&] { ASSERT_EQ(printer.PageModePrint(opos::PTR_PM_PRINT_SAVE), 0); }, false},
    };
    printer.SetPropertyString(opos::PIDXPtr_PageModePrintArea, u"0,0,512,400");
    printer.SetPropertyNumber(opos::PIDXPtr_PageModeStation, opos::PTR_S_RECEIPT);
    for (const auto& c : cases) {
        const bool page = !c.newJob;
        const std::size_t mark = vp.receivedCount();
        ASSERT_EQ(printer.TransactionPrint(2, opos::PTR_TP_TRANSACTION), 0) << c.what;
        if (page) {
            ASSERT_EQ(printer.PageModePrint(opos::PTR_PM_PAGE_MODE), 0) << c.what;
        }
        ASSERT_EQ(printer.PrintNormal(2, u16("Ωμέγα\n")), 0) << c.what;
        if (c.newJob) {
            ASSERT_EQ(printer.TransactionPrint(2, opos::PTR_TP_NORMAL), 0) << c.what;
            ASSERT_EQ(printer.TransactionPrint(2, opos::PTR_TP_TRANSACTION), 0) << c.what;
        }
        c.between();
        ASSERT_EQ(printer.PrintNormal(2, u16("Ωμέγα\n")), 0) << c.what;
        if (page) {
            ASSERT_EQ(printer.PageModePrint(opos::PTR_PM_NORMAL), 0) << c.what;
        }
        ASSERT_EQ(printer.CutPaper(100), 0) << c.what;
        ASSERT_EQ(printer.TransactionPrint(2, opos::PTR_TP_NORMAL), 0) << c.what;
        const Bytes got = receivedThroughCut(vp, mark);
        // Each Greek line prints in the table the last ESC t before it selected.
        int lines = 0;
        for (auto at = got.begin(); (at = std::search(at, got.end(), greek.begin(), greek.end())) != got.end(); ++at) {
            const auto table = std::find_end(got.begin(), at, std::begin(kSelectTable), std::end(kSelectTable));
            ASSERT_NE(table, at) << c.what;
            EXPECT_EQ(table[2], 17) << c.what << ": Greek line " << lines << " in WCP1253";
            ++lines;
        }
        EXPECT_GE(lines, 2) << c.what;
    }
}

// Setting CharacterSet to 997 turns Unicode mode on, another value off again.
TEST_F(UnicodePrint, CharacterSet997TurnsItOnAndOff) {
    openClaimEnable(netPrinter(122));
    printer.SetCharacterSet(997);
    ASSERT_EQ(printer.ResultCode(), 0);
    EXPECT_EQ(printer.CharacterSet(), 997);
    EXPECT_EQ(printer.ValidateData(2, u16("שלום")), 0);
    std::size_t mark = vp.receivedCount();
    ASSERT_EQ(printer.PrintNormal(2, u16("שלום\n")), 0);
    ASSERT_EQ(printer.CutPaper(100), 0);
    EXPECT_NE(rasterAt(receivedThroughCut(vp, mark)), std::string::npos);

    // BinaryConversion nibble carries bytes, read as UTF-8 in Unicode mode: C3 A9 0A is "é\n".
    printer.SetBinaryConversion(1);
    mark = vp.receivedCount();
    ASSERT_EQ(printer.PrintNormal(2, u"<3:90:"), 0);
    EXPECT_EQ(receivedSince(mark, kStatusQuery.size() + 24 + 2), cat({kStatusQuery, prefix(true, {0x1C, 0x2E}, 16), {0xE9, 0x0A}}));
    printer.SetBinaryConversion(0);

    printer.SetCharacterSet(1252);
    ASSERT_EQ(printer.ResultCode(), 0);
    mark = vp.receivedCount();
    ASSERT_EQ(printer.PrintNormal(2, u16("é\n")), 0);
    EXPECT_EQ(receivedSince(mark, kStatusQuery.size() + 24 + 2), cat({kStatusQuery, prefix(true, {0x1C, 0x2E}, 16), bytesOf("\xe9\n")}));
}

// What a raster line does where the paper turns: upside down (RotatePrint
// 180) the driver turns the image itself, since ESC { turns characters only;
// a quarter turn and page mode carry it on the page like any image, at the
// page's position and in its direction. Bar codes and bitmaps still print.
TEST_F(UnicodePrint, RasterLinesInRotationAndPageMode) {
    openClaimEnable(netPrinter(123, 997));
    const std::u16string hebrew = u16("שלום 12\n");
    std::size_t mark = vp.receivedCount();
    ASSERT_EQ(printer.PrintNormal(2, hebrew), 0);
    ASSERT_EQ(printer.CutPaper(100), 0);
    const Bytes upright = receivedThroughCut(vp, mark);
    const vprinter::Bitmap uprightPaper = paper(upright);

    ASSERT_EQ(printer.RotatePrint(2, opos::PTR_RP_ROTATE180), 0);
    mark = vp.receivedCount();
    ASSERT_EQ(printer.PrintNormal(2, hebrew), 0);
    ASSERT_EQ(printer.CutPaper(100), 0);
    const Bytes turned = receivedThroughCut(vp, mark);
    const std::size_t a = rasterAt(upright), b = rasterAt(turned);
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(b, std::string::npos);
    const int X = upright[a + 4], Y = upright[a + 6];
    ASSERT_EQ(turned[b + 4], X);
    ASSERT_EQ(turned[b + 6], Y);
    for (int y = 0; y < Y; ++y)
        for (int x = 0; x < X * 8; ++x) {
            const bool up = upright[a + 8 + static_cast<std::size_t>(y * X + x / 8)] & (0x80 >> (x % 8));
            const int tx = X * 8 - 1 - x, ty = Y - 1 - y;
            const bool down = turned[b + 8 + static_cast<std::size_t>(ty * X + tx / 8)] & (0x80 >> (tx % 8));
            ASSERT_EQ(up, down) << "the image turned half a turn at " << x << "," << y;
        }
    ASSERT_EQ(printer.RotatePrint(2, opos::PTR_RP_NORMAL), 0);

    // A quarter turn: the line stands on the turned page, taller than wide.
    mark = vp.receivedCount();
    ASSERT_EQ(printer.RotatePrint(2, opos::PTR_RP_RIGHT90), 0);
    ASSERT_EQ(printer.PrintNormal(2, hebrew), 0);
    ASSERT_EQ(printer.RotatePrint(2, opos::PTR_RP_NORMAL), 0);
    ASSERT_EQ(printer.CutPaper(100), 0);
    const Bytes quarter = receivedThroughCut(vp, mark);
    ASSERT_NE(rasterAt(quarter), std::string::npos);
    const auto turnedInk = paper(quarter).inkBox();
    const auto uprightInk = uprightPaper.inkBox();
    ASSERT_FALSE(turnedInk.empty());
    EXPECT_EQ(turnedInk.width(), uprightInk.height());
    EXPECT_EQ(turnedInk.height(), uprightInk.width());

    // Page mode: the image is drawn on the page, and a bar code beside it still prints.
    printer.SetPropertyString(opos::PIDXPtr_PageModePrintArea, u"0,0,512,400");
    printer.SetPropertyNumber(opos::PIDXPtr_PageModeStation, opos::PTR_S_RECEIPT);
    mark = vp.receivedCount();
    ASSERT_EQ(printer.PageModePrint(opos::PTR_PM_PAGE_MODE), 0);
    ASSERT_EQ(printer.PrintNormal(2, hebrew), 0);
    ASSERT_EQ(printer.PageModePrint(opos::PTR_PM_NORMAL), 0);
    ASSERT_EQ(printer.PrintBarCode(2, u"12345678", opos::PTR_BCS_Code128, 80, 2, opos::PTR_BC_CENTER, opos::PTR_BC_TEXT_NONE), 0);
    ASSERT_EQ(printer.CutPaper(100), 0);
    const Bytes page = receivedThroughCut(vp, mark);
    const Bytes selectPage = {0x1B, 0x4C}, printPage = {0x0C};
    const std::size_t pageStart = static_cast<std::size_t>(std::search(page.begin(), page.end(), selectPage.begin(), selectPage.end()) - page.begin());
    const std::size_t image = rasterAt(page);
    ASSERT_NE(image, std::string::npos);
    EXPECT_GT(image, pageStart) << "the image is inside the page";
    EXPECT_NE(std::find(page.begin() + static_cast<long>(image), page.end(), 0x0C), page.end()) << "and the page is printed after it";
    const vprinter::Bitmap pagePaper = paper(page);
    EXPECT_GT(pagePaper.inkBox().height(), uprightInk.height() + 40) << "the line and the bar code under it";

    // Upside down in page mode: ESC { does not turn what a page holds, so
    // the driver does not turn its image either.
    ASSERT_EQ(printer.RotatePrint(2, opos::PTR_RP_ROTATE180), 0);
    mark = vp.receivedCount();
    ASSERT_EQ(printer.PageModePrint(opos::PTR_PM_PAGE_MODE), 0);
    ASSERT_EQ(printer.PrintNormal(2, hebrew), 0);
    ASSERT_EQ(printer.PageModePrint(opos::PTR_PM_NORMAL), 0);
    ASSERT_EQ(printer.RotatePrint(2, opos::PTR_RP_NORMAL), 0);
    ASSERT_EQ(printer.CutPaper(100), 0);
    const Bytes upsideDownPage = receivedThroughCut(vp, mark);
    const std::size_t c = rasterAt(upsideDownPage);
    ASSERT_NE(c, std::string::npos);
    ASSERT_GE(upsideDownPage.size(), c + 8 + static_cast<std::size_t>(X * Y));
    EXPECT_TRUE(std::equal(upright.begin() + static_cast<long>(a), upright.begin() + static_cast<long>(a) + 8 + X * Y,
                           upsideDownPage.begin() + static_cast<long>(c)))
        << "the image as upright";
}

}  // namespace

int main(int argc, char** argv) { return vornik::test::runDriverSuite(argc, argv, "vornik-unicode-log"); }
