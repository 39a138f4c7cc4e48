// What text looks like on the paper: the driver's bytes drawn by the virtual
// printer and compared with the drawing of the bytes a printer needs for the
// same characters and style.
#include "PrinterFixture.h"

#include "EscPosRenderer.h"

#include <string>

namespace {

using PrintedText = Printer;

vprinter::RenderedReceipt drawn(const Bytes& bytes) {
    auto receipts = vprinter::EscPosRenderer::render(bytes);
    EXPECT_EQ(receipts.size(), 1u);
    return receipts.empty() ? vprinter::RenderedReceipt{} : std::move(receipts[0]);
}

// What the printer received but did not put on paper, less the settings
// every print sends that have nothing to draw (ESC =, FS 3).
std::string dropped(const std::vector<std::string>& notDrawn) {
    std::string out;
    for (const auto& l : notDrawn)
        if (l.rfind("ESC = ", 0) != 0 && l.rfind("FS 3 ", 0) != 0) out += l + "\n";
    return out;
}

// Each value of CharacterSetList prints its characters: the printer's table
// for the code page is selected and the text arrives in that code page.
TEST_F(PrintedText, EachCharacterSetOfTheListPrintsItsCharacters) {
    openClaimEnable(netPrinter(101));
    ASSERT_EQ(printer.GetPropertyString(opos::PIDXPtr_CharacterSetList), u"255,437,850,852,860,863,865,866,936,998,999,1252");
    const unsigned ansi = systemAnsiCodePage();
    struct Case {
        int characterSet;
        const char* text;   // UTF-8
        Bytes select;       // what selects the printer's table for it
        unsigned codePage;  // the text's code page on the printer
    } cases[] = {
        {437, "\xc3\x86\xc3\xa9\xc3\xbc\xc2\xa3\xc2\xbd", {0x1C, 0x2E, 0x1B, 0x74, 0}, 437},          // Æéü£½
        {850, "\xc3\x98\xc3\x86\xc3\xa9\xc3\xbc\xc2\xa3", {0x1C, 0x2E, 0x1B, 0x74, 2}, 850},          // ØÆéü£
        {852, "\xc5\x81\xc5\x9b\xc4\x8c\xc3\xa9\xc3\xbc", {0x1C, 0x2E, 0x1B, 0x74, 18}, 852},         // ŁśČéü
        {860, "\xc3\xa3\xc3\xb5\xc3\xa7\xc3\x89\xc3\x87", {0x1C, 0x2E, 0x1B, 0x74, 3}, 860},          // ãõçÉÇ
        {863, "\xc3\x88\xc3\x89\xc3\xa7\xc3\xa0\xc3\xa9", {0x1C, 0x2E, 0x1B, 0x74, 4}, 863},          // ÈÉçàé
        {865, "\xc3\x98\xc3\x86\xc3\xa9\xc3\xbc\xc2\xa3", {0x1C, 0x2E, 0x1B, 0x74, 5}, 865},          // ØÆéü£
        {866, "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82", {0x1C, 0x2E, 0x1B, 0x74, 7}, 866},  // Привет
        {1252, "\xc3\x98\xc3\x86\xc3\xa9\xc3\xbc\xc2\xa3\xe2\x82\xac", {0x1C, 0x2E, 0x1B, 0x74, 16}, 1252},  // ØÆéü£€
        {936, "\xe4\xb8\xad\xe6\x96\x87", {0x1C, 0x26, 0x1B, 0x39, 0x00, 0x1B, 0x74, 255}, 936},      // 中文
        {999, "plain \xc3\xa9", {0x1C, 0x2E, 0x1B, 0x74, 0}, 20127},                                // é becomes ?
    };
    for (const auto& c : cases) {
        printer.SetCharacterSet(c.characterSet);
        ASSERT_EQ(printer.ResultCode(), 0) << c.characterSet;
        EXPECT_EQ(printer.CharacterSet(), c.characterSet);
        const std::size_t mark = vp.receivedCount();
        ASSERT_EQ(printer.PrintNormal(2, u16(std::string(c.text) + " 5.70\n")), 0) << c.characterSet;
        ASSERT_EQ(printer.CutPaper(100), 0);
        const auto got = drawn(receivedThroughCut(vp, mark));
        const std::string text = utf16ToCodePage(u16(std::string(c.text) + " 5.70"), c.codePage);
        const auto expected = drawn(cat({c.select, bytesOf(text), {0x0A, 0x1B, 0x69}}));
        EXPECT_TRUE(got.image.dots() == expected.image.dots()) << c.characterSet << ": other characters on the paper";
        EXPECT_GT(got.image.inkBox().width(), 5 * 12) << c.characterSet;
        EXPECT_EQ(dropped(got.notDrawn), "") << c.characterSet;
    }
    // 998 is the system's ANSI code page, with the printer's table for it.
    printer.SetCharacterSet(opos::PTR_CS_ANSI);
    ASSERT_EQ(printer.ResultCode(), 0);
    std::size_t mark = vp.receivedCount();
    ASSERT_EQ(printer.PrintNormal(2, u"x\n"), 0);
    const Bytes ansiJob = receivedSince(mark, kStatusQuery.size() + 24 + 2);
    const int table = ansi == 1252 ? 16 : -1;
    if (table >= 0) {
        EXPECT_EQ(ansiJob, cat({kStatusQuery, prefix(true, {0x1C, 0x2E}, table), bytesOf("x\n")}));
    }

    // A value outside the list (and not a table of the printer) is refused and changes nothing.
    printer.SetCharacterSet(1252);
    for (int refused : {1000, 437 + 256, 1252 - 1024, -1, 11, 256, 996}) {
        printer.SetCharacterSet(refused);
        EXPECT_EQ(printer.ResultCode(), opos::OPOS_E_ILLEGAL) << refused;
        EXPECT_EQ(printer.CharacterSet(), 1252) << refused;
    }
    mark = vp.receivedCount();
    ASSERT_EQ(printer.PrintNormal(2, u"y\n"), 0);
    EXPECT_EQ(receivedSince(mark, kStatusQuery.size() + 24 + 2), cat({kStatusQuery, prefix(true, {0x1C, 0x2E}, 16), bytesOf("y\n")}));
}

// The CodePage stored in the LDN is a table number of the configuration tool:
// it selects that table as it always has, and so does setting the same number.
TEST_F(PrintedText, TheLdnsCodePageKeepsItsMeaning) {
    openClaimEnable(netPrinter(102, 2));
    EXPECT_EQ(printer.CharacterSet(), 2);
    std::size_t mark = vp.receivedCount();
    ASSERT_EQ(printer.PrintNormal(2, u"AB"), 0);
    EXPECT_EQ(receivedSince(mark, 3 + 24 + 2), cat({kStatusQuery, prefix(true, {0x1C, 0x2E}, 2), bytesOf("AB")}));
    printer.SetCharacterSet(255);
    EXPECT_EQ(printer.ResultCode(), 0);
    mark = vp.receivedCount();
    ASSERT_EQ(printer.PrintNormal(2, u"AB"), 0);
    EXPECT_EQ(receivedSince(mark, 3 + 27 + 2),
              cat({kStatusQuery, prefix(true, {0x1C, 0x26, 0x1B, 0x39, 0x00}, 255), bytesOf("AB")}));
}

// ESC|N makes what follows normal: not bold, not underlined, not reversed,
// normal size and font, on the left, drawn exactly as the same line printed
// on its own.
TEST_F(PrintedText, EscNPrintsTheNextLineNormal) {
    openClaimEnable(netPrinter(103));
    const std::u16string esc = u"\x1b";
    struct Case {
        const char* what;
        std::u16string styled;
    } cases[] = {
        {"bold, centred", esc + u"|cA" + esc + u"|bC"},
        {"underlined, right", esc + u"|rA" + esc + u"|2uC"},
        {"double size", esc + u"|4C"},
        {"Font B", esc + u"|1fT"},
        {"reverse (GS B in the data)", u"\x1d" u"B\x01"},
    };
    std::size_t mark = vp.receivedCount();
    ASSERT_EQ(printer.PrintNormal(2, u"Coffee 3.50\n"), 0);
    ASSERT_EQ(printer.CutPaper(100), 0);
    const auto plain = drawn(receivedThroughCut(vp, mark));
    for (const auto& c : cases) {
        mark = vp.receivedCount();
        ASSERT_EQ(printer.PrintNormal(2, c.styled + u"MY SHOP\n" + esc + u"|NCoffee 3.50\n"), 0) << c.what;
        ASSERT_EQ(printer.CutPaper(100), 0);
        const auto got = drawn(receivedThroughCut(vp, mark));
        // The second line is the last rows with ink; compare it with the plain line.
        const auto box = got.image.inkBox(), line = plain.image.inkBox();
        ASSERT_FALSE(box.empty() || line.empty()) << c.what;
        long long differ = 0;
        for (int y = 0; y < line.height(); ++y)
            for (int x = 0; x < got.image.width(); ++x)
                differ += got.image.at(x, box.bottom - line.height() + 1 + y) != plain.image.at(x, line.top + y);
        EXPECT_EQ(differ, 0) << c.what << ": the line after ESC|N is not printed normal";
        EXPECT_EQ(dropped(got.notDrawn), "") << c.what;
    }
}

}  // namespace
