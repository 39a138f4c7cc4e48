// What the driver prints through the POSPrinter control object, rendered by
// the virtual printer and read back from the picture: every bar code and QR
// code must scan as the data the application passed to PrintBarCode. PDF417
// cannot be read by zbar; its dots are compared with the symbol zint makes
// from the same data and settings.
#include "ServiceLibrary.h"
#include "EscPosRenderer.h"
#include "RegistryEnvironment.h"
#include "SymbolReader.h"
#include "Symbols.h"
#include "VirtualPrinter.h"
#include "platform/CodePages.h"
#include "platform/Com.h"
#include "platform/Registry.h"
#include "vornik/OposControl.h"

#include <gtest/gtest.h>


#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace vornik;
using namespace vornik::platform;

namespace {

using vornik::test::setValue;

// UPC-E (number system, six digits, check digit) back to the UPC-A number it stands for.
std::string expandUpce(const std::string& e) {
    if (e.size() != 8) return e;
    const std::string d = e.substr(1, 6);
    std::string a;
    switch (d[5]) {
    case '0': case '1': case '2': a = d.substr(0, 2) + d[5] + "0000" + d.substr(2, 3); break;
    case '3': a = d.substr(0, 3) + "00000" + d.substr(3, 2); break;
    case '4': a = d.substr(0, 4) + "00000" + d[4]; break;
    default: a = d.substr(0, 5) + "0000" + d[5]; break;
    }
    return e[0] + a + e[7];
}

class PrintedSymbols : public testing::Test {
protected:
    static void SetUpTestSuite() {
        vornik::test::registerServiceLibrary(u"0");
    }

    // Opens, claims and enables a printer LDN for the virtual printer on 127.0.0.<host>.
    void openPrinter(int host, const char16_t* codePage = u"0") {
        const std::string ip = "127.0.0." + std::to_string(host);
        std::string error;
        ASSERT_TRUE(vp.listenTcp(ip, 9100, &error) && vp.start()) << error;
        const std::u16string ldn = u"Render" + utf8ToUtf16(std::to_string(host));
        const std::u16string key = u"SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter\\" + ldn;
        for (auto [name, value] : std::vector<std::pair<std::u16string, std::u16string>>{
                 {u"", u"Vornik.Opos.Printer"}, {u"Model", u"80"}, {u"PaperType", u"0"}, {u"IOType", u"ENet"},
                 {u"EthIPAddr", utf8ToUtf16(ip)}, {u"CodePage", codePage}})
            setValue(key, name, value);
        ASSERT_EQ(printer.Open(ldn), 0);
        ASSERT_EQ(printer.ClaimDevice(1000), 0);
        printer.SetDeviceEnabled(true);
        ASSERT_EQ(printer.ResultCode(), 0);
        printer.SetMapMode(1);  // dots
    }

    // Everything the printer received so far, rendered, once the byte count has been still for a moment.
    std::vector<vprinter::RenderedReceipt> receipts() {
        std::size_t seen = 0;
        for (int i = 0; i < 100 && (seen == 0 || vp.receivedCount() != seen); ++i) {
            seen = vp.receivedCount();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return vprinter::EscPosRenderer::render(vp.received());
    }

    vprinter::VirtualPrinter vp;
    opos::POSPrinter printer;
};

struct Printed {
    const char* what;
    int symbology;
    std::string data;
    int textPosition;
};

// One receipt per symbology (each cut off after its bar code); every one must scan as its data.
TEST_F(PrintedSymbols, EveryBarCodeScansAsTheDataPassedToPrintBarCode) {
    openPrinter(151);
    const Printed cases[] = {
        {"UPC-A", 101, "012345678905", -13},
        {"UPC-E", 102, "012000003455", -13},
        {"EAN-8", 103, "96385074", -13},
        {"EAN-13", 104, "4006381333931", -12},
        {"ITF", 106, "1234567890", -13},
        {"Codabar", 107, "A40156B", -13},
        {"Code 39", 108, "VORNIK-39", -11},
        {"Code 93", 109, "VORNIK93", -13},
        {"Code 128", 110, "RECEIPT-0013", -13},
        {"Code 128 with its own {A", 110, "{ACODE-A", -13},
        {"QR Code", 204, "https://example.com/r?id=13&t=5.70", -11},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(printer.PrintBarCode(2, utf8ToUtf16(c.data), c.symbology, 80, 2, -2, c.textPosition), 0) << c.what;
        ASSERT_EQ(printer.CutPaper(100), 0);
    }
    const auto printed = receipts();
    ASSERT_EQ(printed.size(), std::size(cases));
    for (std::size_t i = 0; i < printed.size(); ++i) {
        const auto& c = cases[i];
        const auto found = test::readSymbols(printed[i].image);
        ASSERT_EQ(found.size(), 1u) << c.what << ": nothing or too much scanned";
        std::string expected = c.data;
        if (c.symbology == 110 && expected.rfind("{A", 0) == 0) expected = expected.substr(2);
        const std::string got = c.symbology == 102 ? expandUpce(found[0].data) : found[0].data;
        EXPECT_EQ(got, expected) << c.what << " read as " << found[0].type;
        for (const auto& line : printed[i].notDrawn) EXPECT_EQ(line.find("GS k"), std::string::npos) << c.what << ": " << line;
    }
}

TEST_F(PrintedSymbols, BarCodesHeldInATransactionAllScan) {
    openPrinter(152);
    ASSERT_EQ(printer.TransactionPrint(2, 11), 0);
    ASSERT_EQ(printer.PrintNormal(2, u"Receipt 0013\n"), 0);
    ASSERT_EQ(printer.PrintBarCode(2, u"4006381333931", 104, 60, 2, -1, -13), 0);
    ASSERT_EQ(printer.PrintNormal(2, u"\n"), 0);
    ASSERT_EQ(printer.PrintBarCode(2, u"ORDER-0013", 110, 60, 2, -3, -13), 0);
    ASSERT_EQ(printer.PrintNormal(2, u"\n"), 0);
    ASSERT_EQ(printer.PrintBarCode(2, u"VORNIK RECEIPT 0013", 204, 0, 4, -2, -11), 0);
    ASSERT_EQ(printer.CutPaper(100), 0);
    const std::size_t beforeEnd = vp.receivedCount();
    ASSERT_EQ(printer.TransactionPrint(2, 12), 0);
    ASSERT_TRUE(vp.waitForReceived(beforeEnd + 1, 5000)) << "the transaction is sent at its end";
    const auto printed = receipts();
    ASSERT_EQ(printed.size(), 1u);
    auto found = test::readSymbols(printed[0].image);
    std::vector<std::string> data;
    for (const auto& s : found) data.push_back(s.data);
    std::sort(data.begin(), data.end());
    EXPECT_EQ(data, (std::vector<std::string>{"4006381333931", "ORDER-0013", "VORNIK RECEIPT 0013"}));
}

// Code 128 data is sent in code set A ({A), which holds no lower-case letters:
// a printer refuses such data, so mixed-case data must be sent in another set.
TEST_F(PrintedSymbols, Code128WithLowerCaseLettersScans) {
    openPrinter(154);
    ASSERT_EQ(printer.PrintBarCode(2, u"Order-13", 110, 60, 2, -2, -13), 0);
    ASSERT_EQ(printer.CutPaper(100), 0);
    const auto printed = receipts();
    ASSERT_EQ(printed.size(), 1u);
    for (const auto& line : printed[0].notDrawn) EXPECT_EQ(line.find("GS k"), std::string::npos) << line;
    const auto found = test::readSymbols(printed[0].image);
    ASSERT_EQ(found.size(), 1u) << "no bar code on the paper";
    EXPECT_EQ(found[0].data, "Order-13");
}

// Chinese text through the driver (ANSI code page 936, printer code page 255
// "CHINESE") lands on paper as the same characters sent in GB18030 directly.
TEST_F(PrintedSymbols, ChineseTextPrintsItsCharacters) {
    openPrinter(155, u"255");
    ASSERT_EQ(printer.PrintNormal(2, u"\u4e2d\u6587\u6d4b\u8bd5 5.70\n"), 0);  // 中文测试
    ASSERT_EQ(printer.CutPaper(100), 0);
    const auto printed = receipts();
    ASSERT_EQ(printed.size(), 1u);
    const std::vector<std::uint8_t> direct = {0x1C, 0x26, 0x1B, 0x39, 0,    0x1B, 0x74, 255,  0xD6, 0xD0, 0xCE, 0xC4, 0xB2,
                                              0xE2, 0xCA, 0xD4, ' ',  '5',  '.',  '7',  '0',  0x0A, 0x1B, 0x69};
    const auto expected = vprinter::EscPosRenderer::render(direct);
    ASSERT_EQ(expected.size(), 1u);
    EXPECT_TRUE(printed[0].image.dots() == expected[0].image.dots()) << "the printed characters differ";
    EXPECT_GT(printed[0].image.inkBox().width(), 4 * 24) << "four double-byte cells and the amount";
}

// RotatePrint puts the lines on a page printed in another direction: the
// text must run down the paper (right 90), up it (left 90) or upside down.
TEST_F(PrintedSymbols, RotatedPrintTurnsTheLines) {
    openPrinter(156);
    const int rotations[] = {opos::PTR_RP_RIGHT90, opos::PTR_RP_LEFT90, opos::PTR_RP_ROTATE180};
    for (int rotation : rotations) {
        ASSERT_EQ(printer.RotatePrint(2, rotation), 0);
        ASSERT_EQ(printer.PrintNormal(2, u"TURNED TEXT\n"), 0);
        ASSERT_EQ(printer.RotatePrint(2, opos::PTR_RP_NORMAL), 0);
        ASSERT_EQ(printer.CutPaper(100), 0);
    }
    const auto printed = receipts();
    ASSERT_EQ(printed.size(), std::size(rotations));
    const auto right = printed[0].image.inkBox(), left = printed[1].image.inkBox(), half = printed[2].image.inkBox();
    EXPECT_GT(right.height(), 3 * right.width()) << "right 90: the line runs down the paper";
    EXPECT_GT(left.height(), 3 * left.width()) << "left 90: the line runs up the paper";
    EXPECT_GT(half.width(), 3 * half.height()) << "180: the line stays across";
    // Right 90 starts at the top right of the page, left 90 at the bottom left.
    EXPECT_GT(right.left, left.left);
    for (const auto& r : printed)
        for (const auto& line : r.notDrawn) EXPECT_EQ(line.find("page"), std::string::npos) << line;
}

// zbar has no PDF417 reader: the printed symbol must be dot for dot the one
// zint makes from the data passed, with the driver's settings (1 column,
// error correction level 3, rows twice the module width high).
TEST_F(PrintedSymbols, Pdf417IsTheSymbolOfTheDataPassed) {
    openPrinter(153);
    const std::string data = "VORNIK 417";
    ASSERT_EQ(printer.PrintBarCode(2, utf8ToUtf16(data), 201, 60, 2, -1, -11), 0);
    ASSERT_EQ(printer.PrintNormal(2, u"after the symbol\n"), 0);
    ASSERT_EQ(printer.CutPaper(100), 0);
    const auto printed = receipts();
    ASSERT_FALSE(printed.empty());
    const auto expected = vprinter::pdf417(data, 1, 0, 2, 4, 3, false);
    ASSERT_TRUE(expected.error.empty()) << expected.error;
    const auto& paper = printed[0].image;
    const auto ink = paper.inkBox();
    ASSERT_FALSE(ink.empty());
    EXPECT_EQ(ink.left, 0) << "left aligned";
    long long differ = 0;
    for (int y = 0; y < expected.dots.height(); ++y)
        for (int x = 0; x < expected.dots.width(); ++x) differ += paper.at(ink.left + x, ink.top + y) != expected.dots.at(x, y);
    EXPECT_EQ(differ, 0) << "dots of the printed PDF417 that differ from zint's symbol of \"" << data << "\"";
    // The symbol's length field must cover its data exactly: a longer one makes the printer
    // take the bytes of the next command as symbol data.
    for (const auto& line : printed[0].notDrawn) EXPECT_EQ(line.find("unknown"), std::string::npos) << line;
    EXPECT_EQ(printed[0].endedBy, "ESC i");
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("VORNIK_PAUSE_DIVISOR", "100", 1);
    ::setenv("VORNIK_ACP", "936", 1);  // the application's text reaches the printer as GBK
    ::setenv("VORNIK_LOG_ROOT", (testing::TempDir() + "vornik-render-log").c_str(), 1);
    testing::InitGoogleTest(&argc, argv);
    testing::AddGlobalTestEnvironment(new vornik::test::RegistryEnvironment);
    const int result = RUN_ALL_TESTS();
    // The claim locks and the driver log of this run.
    std::filesystem::remove_all(testing::TempDir() + "vornik-locks-" + std::to_string(::getpid()));
    std::filesystem::remove_all(testing::TempDir() + "vornik-render-log");
    return result;
}
