// The test program's logic without a display or a printer: texts, code-page
// conversion, composed print data, and the pages' and dialogs' rules against a
// scripted control.
#include "FakeControl.h"
#include "ScriptedMessages.h"
#include "CodePageTables.h"
#include "DialogLogic.h"
#include "DrawerPageLogic.h"
#include "LdnLists.h"
#include "PoText.h"
#include "PrinterPageLogic.h"
#include "platform/CodePages.h"
#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <fstream>

using namespace vornik;
using namespace vornik::opostest;
using namespace vornik::opostest::test;
using platform::VARIANT;
namespace ids = printer_ids;
namespace disp = opos::ptr_disp;

namespace {

// Builds a byte string from ints, so bytes above 0x7F and ASCII characters can be mixed in one
// list; each value is narrowed to char.
std::string bytesOf(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

}  // namespace

// --- Texts -------------------------------------------------------------------

TEST(PoText, LanguageColumnAndTableOrder) {
    struct Case {
        const char* key;
        std::uint16_t lang;
        const char16_t* expected;
    } cases[] = {
        {"PO_ERR_SELECT_PRINTER_TYPE", 0x0804, u"请选择打印机"},
        {"PO_ERR_SELECT_PRINTER_TYPE", 0x0409, u"Please Select Printer!"},
        {"PO_ERR_SELECT_PRINTER_TYPE", 0x0404, u"Please Select Printer!"},  // Traditional Chinese is never chosen
        {"PO_ERR_SELECT_DRAWER_TYPE", 0x0804, u"请选择钱箱"},
        {"PO_ERR_SELECT_DRAWER_TYPE", 0x0409, u"Please Select Cash Drawer!"},
        {"PO_ERR_SUCCESS", 0x0409, u"Success"},
        {"PO_ERR_PRINT_STATUS_IS_NOT_READY", 0x0804, u"操作失败，打印机未处于就绪状态"},
        {"PO_ERR_VERSION_NONSUPPORT_GETTING_RESULT", 0x0409, u"This version nonsupport to get setting result"},
    };
    // Each key is looked up by language id: 0x0804 picks the Chinese column, while 0x0409 and
    // 0x0404 both pick the English one.
    for (const auto& c : cases) {
        const char16_t* text = poText(c.key, c.lang);
        ASSERT_NE(text, nullptr) << c.key;
        EXPECT_EQ(std::u16string(text), c.expected) << c.key << " " << c.lang;
    }
    // Lookup is exact: a lower-case key, or one with a trailing space, finds nothing.
    EXPECT_EQ(poText("po_err_success", 0x0409), nullptr) << "keys are case-sensitive";
    EXPECT_EQ(poText("PO_ERR_SELECT_PRINTER_TYPE ", 0x0409), nullptr);
}

TEST(PoText, ExportedLookupLeavesTheBufferAloneForAnUnknownKey) {
    // A marker in the first unit shows whether an unknown key wrote into the buffer.
    char16_t buffer[260];
    buffer[0] = u'x';
    EXPECT_EQ(_BaseGetPOText("NO_SUCH_KEY", buffer), nullptr);
    EXPECT_EQ(buffer[0], u'x');
    // A known key fills the buffer and returns it; the language follows the system, so either text
    // passes.
    ASSERT_EQ(_BaseGetPOText("PO_ERR_FILE_NOT_FIND", buffer), buffer);
    const std::u16string text(buffer);
    EXPECT_TRUE(text == u"File Not Find" || text == u"文件未找到") << platform::utf16ToUtf8(text);
}

TEST(ResultCodeText, KnownCodesAndTheRest) {
    // A known code gets a heading and an explanation joined by CR LF.
    EXPECT_EQ(resultCodeText(101), u"ErrorCode(Closed) \r\n Attempt was made to access a device that is closed");
    EXPECT_EQ(resultCodeText(115),
              u"ErrorCode(Deprecated) \r\n   The requested operation can not be performed since it has been "
              u"deprecated.");
    // 0, 114, 116, 201 and -1 have no text and give an empty string, not a fallback.
    for (int code : {0, 114, 116, 201, -1}) EXPECT_EQ(resultCodeText(code), u"") << code;
}

// --- Code pages ----------------------------------------------------------------

TEST(CodePages, ListAndMaps) {
    // The list holds 49 names in a fixed order, from GBK at 0 to the last Lao entry at 48.
    const auto& list = codePageList();
    ASSERT_EQ(list.size(), 49u);
    EXPECT_STREQ(list[0].name, "GBK [Simplified Chinese]");
    EXPECT_STREQ(list[3].name, "CP437 [Std.Europe]");
    EXPECT_STREQ(list[48].name, "CP01133[LAO]");
    struct Case {
        const char* name;
        int byte;
        unsigned codePage;
    } cases[] = {
        {"GBK [Simplified Chinese]", 255, 936},
        {"UTF-8", 253, 65001},
        {"MIK [Cyrillic/Bulgarian]", 8, 866},
        {"ISO-8859-15 [Latin 9]", 44, 28605},
        {"CP01132[LAO]", 50, 1132},
        {"CP437 [Std.Europe]", 0, 437},
        {"Not a code page", 0, 437},
        {"gbk [simplified chinese]", 0, 437},
    };
    // Each name gives a printer byte, and that byte gives the conversion code page; an unknown or
    // differently cased name gives byte 0, which converts with 437.
    for (const auto& c : cases) {
        EXPECT_EQ(printerByteForName(c.name), c.byte) << c.name;
        EXPECT_EQ(codePageForByte(printerByteForName(c.name)), c.codePage) << c.name;
    }
    // Bytes 11 to 14 also convert with 437.
    for (int b = 11; b <= 14; ++b) EXPECT_EQ(codePageForByte(b), 437u) << b;
}

TEST(CodePages, LaoMapsHaveTheirSizesAndNoZeroByte) {
    // The two Lao maps differ by one entry: only 1133 maps 0x7F, and it maps it to itself.
    EXPECT_EQ(laoMap1132().size(), 164u);
    EXPECT_EQ(laoMap1133().size(), 165u);
    // No mapped character becomes a zero byte.
    for (const auto* map : {&laoMap1132(), &laoMap1133()})
        for (const auto& [c, b] : *map) EXPECT_NE(b, 0) << std::hex << static_cast<int>(c);
    EXPECT_EQ(laoMap1132().count(0x7F), 0u);
    EXPECT_EQ(laoMap1133().at(0x7F), 0x7F);
}

TEST(CodePages, EncodingForThePrinter) {
    struct Case {
        std::u16string text;
        unsigned codePage;
        std::string bytes;
    } cases[] = {
        // Lao letters, a Lao letter without an entry (U+0E83), ASCII.
        {u"\u0E81\u0E83A", 1133, bytesOf({0xA1, '?', 'A'})},
        {u"\u0E81\u0E83A", 1132, bytesOf({0x42, 'o', 0xC1})},
        {u" !09az{}~", 1132, bytesOf({0x40, 0x5A, 0xF0, 0xF9, 0x81, 0xA9, 0xC0, 0xD0, 0xA1})},
        {u"\u0ED0\u0ED9\u0EDD\u20AD\u00A2", 1133, bytesOf({0xF0, 0xF9, 0xDE, 0xDF, 0xFC})},
        {u"\u0ED0\u0ED9\u0EDD\u20AD\u00A2", 1132, bytesOf({0xB0, 0xB9, 0xDE, 0x70, 0x4A})},
        {u"\u0EB4\u0EB9\u0EC8\u0ECC", 1132, bytesOf({0x9A, 0x9F, 0xCB, 0xCF})},
        {u"\u4E2D", 936, bytesOf({0xD6, 0xD0})},
        {u"\u00E9", 437, bytesOf({0x82})},
        {u"\u00E9", 65001, bytesOf({0xC3, 0xA9})},
        {u"", 437, ""},
    };
    // Covers both Lao maps, a character missing from both (U+0E83 becomes '?' in 1133 and 'o' in
    // 1132), GBK's two bytes, 437's single byte, UTF-8's two, and empty text giving no bytes.
    for (const auto& c : cases)
        EXPECT_EQ(encodeForPrinter(c.text, c.codePage), c.bytes) << platform::utf16ToUtf8(c.text) << " " << c.codePage;
}

TEST(CodePages, LongTextsAreCutAtWholeCharacters) {
    // Output length is capped: 300 Lao characters give 260 bytes, and 300 ASCII letters in 437
    // give 259.
    EXPECT_EQ(encodeForPrinter(std::u16string(300, u'\u0E81'), 1133).size(), 260u);
    EXPECT_EQ(encodeForPrinter(std::u16string(300, u'a'), 437).size(), 259u);
    // Two bytes a character in GBK: 129 characters fit, never half of one.
    EXPECT_EQ(encodeForPrinter(std::u16string(200, u'\u4E2D'), 936).size(), 258u);
}

TEST(CodePages, ConvertedTextCarriesTheBytesThroughTheAnsiCodePage) {
    // Both paths get the same text and code page, so narrowing the wide result losslessly through
    // the system ANSI code page must give exactly the bytes encodeForPrinter makes.
    const std::string bytes = encodeForPrinter(u"\u0E81\u0E83", 1133);
    const std::u16string wide = convertForPrinting(u"\u0E81\u0E83", 1133);
    EXPECT_EQ(platform::utf16ToCodePageLossless(wide, platform::systemAnsiCodePage()), bytes);
}

// --- Print data ------------------------------------------------------------------

TEST(PrintData, ComposedEscapeSequences) {
    // Style fields, in order: bold, underline, alignment, a value written one higher (0 gives 1C,
    // 3 gives 4C), and a flag written as 0fT or 1fT.
    struct Case {
        PrintStyle style;
        std::u16string expected;
    } cases[] = {
        {{true, true, 1, 1, 1}, u"\x1b|bC\x1b|uC\x1b|cA\x1b|2C\x1b|1fTABC\n"},
        {{false, false, 0, 0, 0}, u"\x1b|!bC\x1b|!uC\x1b|lA\x1b|1C\x1b|0fTABC\n"},
        {{false, true, 2, 3, 0}, u"\x1b|!bC\x1b|uC\x1b|rA\x1b|4C\x1b|0fTABC\n"},
        {{true, false, -1, 2, 1}, u"\x1b|bC\x1b|!uC\x1b|3C\x1b|1fTABC\n"},  // no alignment selected
    };
    // An alignment of -1 leaves out the alignment sequence; each result ends with the text and a
    // newline.
    for (const auto& c : cases)
        EXPECT_EQ(composePrintData(c.style, u"ABC"), c.expected) << platform::utf16ToUtf8(c.expected);
}

// --- Printer page against a scripted control ------------------------------------

class PrinterPage : public testing::Test {
protected:
    // The page lists P1 and P2, and printer reaches the fake control through host.
    PrinterPage() : printer(host), page(printer, messages, {u"P1", u"P2"}) {}
    void openClaimEnable() {
        page.initialise();
        page.open();
        page.claim();
        // The fake answers DeviceEnabled reads from its property map, so the property is set true
        // first; otherwise the timer tick would read 0 and leave printing disabled.
        host.control.properties[disp::DeviceEnabled] = VARIANT::Bool(true);
        page.deviceEnableClicked(true);
        page.timerTick();
    }
    FakeHost host;
    COPOSPOSPrinter1 printer;
    ScriptedMessages messages;
    PrinterPageLogic page;
};

TEST_F(PrinterPage, InitialStateAndTheOpenedState) {
    // MapMode English is shown as list position 2.
    host.control.properties[disp::MapMode] = VARIANT::I4(opos::PTR_MM_ENGLISH);
    page.initialise();
    EXPECT_EQ(page.input.ldn, 0);
    EXPECT_EQ(page.input.mapMode, 2);
    EXPECT_TRUE(page.state.enabled(ids::Open));
    for (int id : {ids::Claim, ids::Close, ids::Properties, ids::Release, ids::DeviceEnable, ids::BeginTransaction,
                   ids::EndTransaction, ids::PrintNormal, ids::SetCodePage, ids::CoverOpen})
        EXPECT_FALSE(page.state.enabled(id)) << id;
    EXPECT_FALSE(page.state.timerRunning);

    // Position 1 selects P2, which Open must receive as its argument.
    page.input.ldn = 1;
    page.open();
    EXPECT_EQ(page.outputResult(), u"OPen:Success");
    ASSERT_EQ(host.control.callsOf(disp::Open).size(), 1u);
    EXPECT_EQ(host.control.callsOf(disp::Open)[0].args[0].bstrVal, u"P2");
    EXPECT_FALSE(page.state.enabled(ids::Open));
    for (int id : {ids::Claim, ids::Close, ids::Properties, ids::DeviceEnable}) EXPECT_TRUE(page.state.enabled(id));
    EXPECT_TRUE(page.state.timerRunning);
}

TEST_F(PrinterPage, OpenWithoutAnLdnAsksForOne) {
    // A page with no LDNs asks for one and never invokes Open.
    PrinterPageLogic empty(printer, messages, {});
    empty.initialise();
    empty.open();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_TRUE(messages.shown[0].text == u"Please Select Printer!" || messages.shown[0].text == u"请选择打印机");
    EXPECT_TRUE(host.control.callsOf(disp::Open).empty());
}

TEST_F(PrinterPage, FailedEnableShowsItsResultCodeNotSuccess) {
    page.initialise();
    page.open();
    // The write fails; reading the property back succeeds and resets ResultCode.
    host.control.properties[disp::DeviceEnabled] = VARIANT::Bool(false);
    host.control.putResults[disp::DeviceEnabled] = opos::OPOS_E_NOTCLAIMED;
    page.deviceEnableClicked(true);
    EXPECT_EQ(page.outputResult(), resultCodeText(opos::OPOS_E_NOTCLAIMED));
    EXPECT_FALSE(page.state.checked(ids::DeviceEnable));
    // With no put result queued, the write succeeds and stores true.
    host.control.putResults.clear();
    page.deviceEnableClicked(true);
    EXPECT_EQ(page.outputResult(), u"Device Enable:Success");
    EXPECT_TRUE(page.state.checked(ids::DeviceEnable));
    EXPECT_TRUE(page.state.enabled(ids::BeginTransaction));
}

TEST_F(PrinterPage, CloseOfAClosedDeviceCountsAsSuccess) {
    page.initialise();
    // Close answers CLOSED and then FAILURE: the first counts as success, the second is shown.
    host.control.methodResults[disp::Close] = {opos::OPOS_E_CLOSED, opos::OPOS_E_FAILURE};
    page.close();
    EXPECT_EQ(page.outputResult(), u"Close:Success");
    EXPECT_TRUE(page.state.enabled(ids::Open));
    page.close();
    EXPECT_EQ(page.outputResult(), resultCodeText(opos::OPOS_E_FAILURE));
}

TEST_F(PrinterPage, ARefusedCallIsNotShownAsSuccessWhenTheControlLeftResultCodeZero) {
    openClaimEnable();
    // The fake now leaves ResultCode 0 after every method, so the page must judge by each method's
    // return value: DISABLED first, then SUCCESS.
    host.control.methodsConsumeResultCode = true;
    host.control.methodResults[disp::PrintNormal] = {opos::OPOS_E_DISABLED, opos::OPOS_SUCCESS};
    page.input.text = u"x";
    page.printNormal();
    EXPECT_EQ(page.outputResult(), resultCodeText(opos::OPOS_E_DISABLED));
    page.printNormal();
    EXPECT_EQ(page.outputResult(), u"PrintNormal:Success");
    // A property read after the method is a call of its own: its ResultCode counts.
    host.control.methodResults[disp::CutPaper] = {opos::OPOS_E_FAILURE};
    // CutPaper returns FAILURE while ResultCode reads 0, and its text is shown.
    page.cutPaper();
    EXPECT_EQ(page.outputResult(), resultCodeText(opos::OPOS_E_FAILURE));
}

TEST_F(PrinterPage, TimerFollowsDeviceEnabled) {
    openClaimEnable();
    // With DeviceEnabled true every print control is enabled, but EndTransaction waits for
    // BeginTransaction.
    for (int id : printControls()) EXPECT_TRUE(page.state.enabled(id)) << id;
    EXPECT_FALSE(page.state.enabled(ids::EndTransaction));
    // Once the control reports the device disabled, the next tick turns them all off.
    host.control.properties[disp::DeviceEnabled] = VARIANT::Bool(false);
    page.timerTick();
    for (int id : printControls()) EXPECT_FALSE(page.state.enabled(id)) << id;
}

TEST_F(PrinterPage, StatusEventsTickTheBoxes) {
    struct Step {
        int status;
        bool cover, paperOut, nearEmpty;
    } steps[] = {
        {11, true, false, false}, {24, true, true, false},   {25, true, true, false},  // 25 changes nothing
        {12, false, true, false}, {26, false, false, false}, {99, false, false, false},
    };
    // Near empty is ticked by hand to show that 24 unticks it; 26 then clears paper out before the
    // steps start.
    page.state.check(ids::PaperNearEmpty, true);
    page.statusUpdate(24);
    EXPECT_FALSE(page.state.checked(ids::PaperNearEmpty)) << "paper out clears near empty";
    page.statusUpdate(26);
    // Status codes accumulate: each step checks all three boxes after its code, and both 25 and 99
    // leave them as they were.
    for (const auto& s : steps) {
        page.statusUpdate(s.status);
        EXPECT_EQ(page.state.checked(ids::CoverOpen), s.cover) << s.status;
        EXPECT_EQ(page.state.checked(ids::PaperOut), s.paperOut) << s.status;
        EXPECT_EQ(page.state.checked(ids::PaperNearEmpty), s.nearEmpty) << s.status;
    }
}

TEST_F(PrinterPage, MissingInputIsReportedAndNothingIsCalled) {
    openClaimEnable();
    // Calls made up to here belong to opening; only later method invokes count.
    const std::size_t before = host.control.calls.size();
    page.input.text.clear();
    page.printNormal();
    page.validateData();
    page.input.pageMode = -1;
    page.pageModePrint();
    // printNormal and validateData both reject empty text, and a page mode of -1 has a message of
    // its own.
    EXPECT_EQ(messages.texts(),
              (std::vector<std::u16string>{u"The input text cann't be empty", u"The input text cann't be empty",
                                           u"Please Select Page Mode Type"}));
    page.input.text = u"12345678901";
    page.input.barcodeHeight.clear();
    // The barcode checks height first and then width, each with its own message.
    page.printBarcode();
    page.input.barcodeHeight = u"80";
    page.printBarcode();
    EXPECT_EQ(messages.texts().at(3), u"Please Input BarCode Hight");
    EXPECT_EQ(messages.texts().at(4), u"Please Input BarCode Width");
    EXPECT_EQ(messages.shown.at(4).caption, u"Info");
    // Property reads may happen, but no method may have been invoked.
    for (std::size_t i = before; i < host.control.calls.size(); ++i)
        EXPECT_NE(host.control.calls[i].flags, platform::DISPATCH_METHOD) << host.control.calls[i].id;
}

TEST_F(PrinterPage, BarcodeArgumentsByListPosition) {
    openClaimEnable();
    page.input.text = u"12345678901";
    page.input.barcodeHeight = u"80";
    page.input.barcodeWidth = u"3";
    page.input.symbology = 9;  // QR
    // Alignment 2 and text position 2 are list positions, sent as PTR_BC_RIGHT and
    // PTR_BC_TEXT_BELOW.
    page.input.style.alignment = 2;
    page.input.textPosition = 2;
    page.printBarcode();
    auto calls = host.control.callsOf(disp::PrintBarCode);
    ASSERT_EQ(calls.size(), 1u);
    const auto& a = calls[0].args;
    EXPECT_EQ(a[0].lVal, 2);
    EXPECT_EQ(a[1].bstrVal, u"12345678901");
    EXPECT_EQ(a[2].lVal, opos::PTR_BCS_QRCODE);
    EXPECT_EQ(a[3].lVal, 80);
    EXPECT_EQ(a[4].lVal, 3);
    EXPECT_EQ(a[5].lVal, opos::PTR_BC_RIGHT);
    EXPECT_EQ(a[6].lVal, opos::PTR_BC_TEXT_BELOW);
    EXPECT_EQ(page.outputResult(), u"PrintBarCode:Success");
}

TEST_F(PrinterPage, RotationAndTransactionSwitchTheirControls) {
    openClaimEnable();
    // The value RotatePrint receives for each rotation list position.
    const int rotations[] = {1, 4354, 4353, 259};
    for (int pos = 0; pos < 4; ++pos) {
        page.input.rotation = pos;
        page.rotatePrint();
        EXPECT_EQ(host.control.callsOf(disp::RotatePrint).back().args[1].lVal, rotations[pos]);
    }
    // Position 3 is named Rotate180 in the result.
    EXPECT_EQ(page.outputResult(), u"Rotate Rotate180:Success");
    EXPECT_FALSE(page.state.enabled(ids::DirectIO));
    EXPECT_FALSE(page.state.enabled(ids::PageModePrint)) << "Rotate180 leaves page mode as Right90 left it";
    // Rotation position 0 enables DirectIO again.
    page.input.rotation = 0;
    page.rotatePrint();
    EXPECT_TRUE(page.state.enabled(ids::DirectIO));

    page.beginTransaction();
    EXPECT_EQ(page.outputResult(), u"BeginTransation:Success");
    EXPECT_TRUE(page.state.enabled(ids::EndTransaction));
    // An open transaction disables all of these.
    for (int id : {ids::BeginTransaction, ids::PageModePrint, ids::PageModeProperties, ids::PageModeList, ids::DirectIO,
                   ids::PrintReceipt, ids::CheckHealth})
        EXPECT_FALSE(page.state.enabled(id)) << id;
    // The first end fails; the queue is then empty, so the fake answers 0 to the second end.
    host.control.methodResults[disp::TransactionPrint] = {opos::OPOS_E_ILLEGAL};
    page.endTransaction();
    EXPECT_EQ(page.outputResult(), resultCodeText(opos::OPOS_E_ILLEGAL));
    EXPECT_TRUE(page.state.enabled(ids::EndTransaction)) << "a failed end leaves the transaction open";
    page.endTransaction();
    EXPECT_FALSE(page.state.enabled(ids::EndTransaction));
}

TEST_F(PrinterPage, CodePageSetWritesTheByteAndChoosesTheConversion) {
    openClaimEnable();
    struct Case {
        const char16_t* name;
        int byte;
        unsigned codePage;
    } cases[] = {{u"CP01133[LAO]", 51, 1133}, {u"Thai2", 45, 874}, {u"typed name", 0, 437}};
    // Each name writes its printer byte to CharacterSet and picks the conversion page; a typed
    // name that is not in the list writes 0 and converts with 437.
    for (const auto& c : cases) {
        page.input.codePageText = c.name;
        page.setCodePage();
        EXPECT_EQ(host.control.properties[disp::CharacterSet].lVal, c.byte);
        EXPECT_EQ(page.conversionCodePage(), c.codePage);
        EXPECT_EQ(page.outputResult(), u"SetCodePage: Success");
    }
}

TEST_F(PrinterPage, DirectIOSendsCentreAlignmentThenPrintsItsLine) {
    openClaimEnable();
    page.directIO();
    const auto io = host.control.callsOf(disp::DirectIO);
    ASSERT_EQ(io.size(), 1u);
    // 990 and 0 go as the first two arguments, and the string carries the same centre bytes the
    // flow test looks for.
    EXPECT_EQ(io[0].args[0].lVal, 990);
    EXPECT_EQ(io[0].args[1].lVal, 0);
    EXPECT_EQ(io[0].args[2].bstrVal, (std::u16string{0x1B, 0x61, 0x01}));
    // The page then prints its fixed test line.
    EXPECT_EQ(host.control.callsOf(disp::PrintNormal).back().args[1].bstrVal, u"DirectIO Test\r\n");
    EXPECT_EQ(page.outputResult(), u"Direct IO:Success");
}

TEST_F(PrinterPage, CheckHealthPrintsAndShowsItsText) {
    openClaimEnable();
    // The health text is read after CheckHealth, printed with a newline added, and shown as the
    // result.
    host.control.properties[disp::CheckHealthText] = VARIANT::Bstr(u"Internal HCheck: Successful");
    page.checkHealth();
    EXPECT_EQ(host.control.callsOf(disp::CheckHealth)[0].args[0].lVal, 1);
    EXPECT_EQ(host.control.callsOf(disp::PrintNormal).back().args[1].bstrVal, u"Internal HCheck: Successful\n");
    EXPECT_EQ(page.outputResult(), u"Internal HCheck: Successful");
}

TEST_F(PrinterPage, AFailedInvokeIsShownAndChangesNothing) {
    openClaimEnable();
    // Every invoke of MarkFeed returns DISP_E_MEMBERNOTFOUND, and the page shows the system's text
    // for it in a dialog.
    host.control.failingIds.insert(disp::MarkFeed);
    page.markFeed();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_NE(messages.shown[0].text.find(u"Member not found."), std::u16string::npos);
}

// The sample receipt: the retry question and what each answer does.
class Receipt : public PrinterPage {
protected:
    // Gives the printer the receipt's capabilities and an idle state, then clears the recorded
    // calls so each test sees only the receipt's own calls.
    void SetUp() override {
        openClaimEnable();
        auto& p = host.control.properties;
        p[disp::CapRecPresent] = VARIANT::Bool(true);
        p[disp::CapRecLeft90] = VARIANT::Bool(true);
        p[disp::CapRecPapercut] = VARIANT::Bool(true);
        p[disp::RecLineWidth] = VARIANT::I4(7200);
        p[disp::RecLineHeight] = VARIANT::I4(300);
        p[disp::RecLinesToPaperCut] = VARIANT::I4(5);
        p[disp::State] = VARIANT::I4(opos::OPOS_S_IDLE);
        // MapMode list position 0; the first receipt test expects MapMode 1 to be written back
        // afterwards.
        page.input.mapMode = 0;
        host.control.calls.clear();
    }
    // How many PrintNormal calls printed exactly this text.
    std::size_t countPrinted(const std::u16string& text) {
        std::size_t n = 0;
        for (const auto& c : host.control.callsOf(disp::PrintNormal)) n += c.args[1].bstrVal == text;
        return n;
    }
};

TEST_F(Receipt, PrintsTheWholeReceiptInOneTransaction) {
    page.printReceipt();
    EXPECT_EQ(page.outputResult(), u"Print Receipt:Success");
    const auto methods = host.control.methodIds();
    ASSERT_GE(methods.size(), 5u);
    // The receipt opens a transaction and ends it, so TransactionPrint is the first method and is
    // called with TRANSACTION first and NORMAL last.
    EXPECT_EQ(methods.front(), disp::TransactionPrint);
    EXPECT_EQ(host.control.callsOf(disp::TransactionPrint).front().args[1].lVal, opos::PTR_TP_TRANSACTION);
    EXPECT_EQ(host.control.callsOf(disp::TransactionPrint).back().args[1].lVal, opos::PTR_TP_NORMAL);
    EXPECT_EQ(host.control.callsOf(disp::RotatePrint).front().args[1].lVal, 0x3102);
    EXPECT_EQ(countPrinted(u"Frozen(020219)                         $12.00\n"), 1u);
    // RecLinesToPaperCut was 5, so a 5-line feed is printed.
    EXPECT_EQ(countPrinted(u"\x1b|5lF"), 1u) << "feeds RecLinesToPaperCut lines";
    const auto barcode = host.control.callsOf(disp::PrintBarCode).at(0).args;
    EXPECT_EQ(barcode[1].bstrVal, u"123456789012");
    EXPECT_EQ(barcode[3].lVal, 500);
    // The barcode width 3600 is half of RecLineWidth 7200.
    EXPECT_EQ(barcode[4].lVal, 3600);
    EXPECT_EQ(host.control.callsOf(disp::CutPaper).size(), 1u);
    // Line spacing is set to RecLineHeight, 300, and AsyncMode ends false.
    EXPECT_EQ(host.control.properties[disp::RecLineSpacing].lVal, 300);
    EXPECT_EQ(host.control.properties[disp::AsyncMode].boolVal, platform::VARIANT_FALSE);
    EXPECT_EQ(host.control.properties[disp::MapMode].lVal, 1) << "the list's MapMode is put back";
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(Receipt, RetryAbortAndIgnore) {
    // answers holds the one dialog answer, and bodies counts how often the receipt heading was
    // printed.
    struct Case {
        std::deque<MessageAnswer> answers;
        std::size_t bodies, clearOutputs, cuts;
    } cases[] = {
        {{MessageAnswer::Retry}, 2, 1, 1},
        {{MessageAnswer::Abort}, 1, 2, 0},
        {{MessageAnswer::Ignore}, 1, 0, 1},
    };
    for (const auto& c : cases) {
        host.control.calls.clear();
        messages.shown.clear();
        messages.answers = c.answers;
        // The queue is refilled for each run, so the barcode fails exactly once and raises the
        // retry question.
        host.control.methodResults[disp::PrintBarCode] = {opos::OPOS_E_FAILURE};
        page.printReceipt();
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text, u"Fails to output to a printer.\n\nRetry?");
        EXPECT_EQ(messages.shown[0].buttons, MessageButtons::AbortRetryIgnore);
        // Retry prints the body again and clears output once; Abort clears output twice and skips
        // the cut; Ignore goes on to the cut without clearing.
        EXPECT_EQ(countPrinted(u"\x1b|4C\x1b|bCReceipt\n"), c.bodies);
        EXPECT_EQ(host.control.callsOf(disp::ClearOutput).size(), c.clearOutputs);
        EXPECT_EQ(host.control.callsOf(disp::CutPaper).size(), c.cuts);
        EXPECT_EQ(host.control.callsOf(disp::TransactionPrint).size(), 2u) << "the transaction is always ended";
    }
}

TEST_F(Receipt, RefusedTransactionStopsAndRestoresAsyncMode) {
    // The first TransactionPrint answers BUSY.
    host.control.methodResults[disp::TransactionPrint] = {opos::OPOS_E_BUSY};
    page.printReceipt();
    EXPECT_EQ(messages.texts(), std::vector<std::u16string>{u"Can't use a POS Printer."});
    // Nothing is printed, and AsyncMode ends false.
    EXPECT_TRUE(host.control.callsOf(disp::PrintNormal).empty());
    EXPECT_EQ(host.control.properties[disp::AsyncMode].boolVal, platform::VARIANT_FALSE);
}

TEST_F(Receipt, APrinterWithoutRotationIsRefused) {
    // Without left-90 rotation, the receipt is refused before any method is invoked.
    host.control.properties[disp::CapRecLeft90] = VARIANT::Bool(false);
    page.printReceipt();
    EXPECT_EQ(messages.texts(),
              std::vector<std::u16string>{u"This printer doesn't have a rotation printing function."});
    EXPECT_TRUE(host.control.methodIds().empty());
}

TEST_F(Receipt, APrinterThatNeverBecomesIdleIsNotWaitedForForever) {
    // State never becomes idle; with the wait cut to 100 ms the receipt still goes on and ends its
    // transaction.
    host.control.properties[disp::State] = VARIANT::I4(opos::OPOS_S_BUSY);
    page.clock.idleWait = std::chrono::milliseconds(100);
    page.printReceipt();
    EXPECT_EQ(page.outputResult(), u"Print Receipt:Success");
    EXPECT_EQ(host.control.callsOf(disp::TransactionPrint).size(), 2u);
}

// --- Drawer page -------------------------------------------------------------

class DrawerPage : public testing::Test {
protected:
    // The LDNs are given unsorted.
    DrawerPage() : drawer(host), page(drawer, messages, {u"Zeta", u"Alpha"}) {}
    FakeHost host;
    COPOSCashDrawer drawer;
    ScriptedMessages messages;
    DrawerPageLogic page;
};

TEST_F(DrawerPage, ListIsSortedAndOpenFailureShowsTheCodeInHex) {
    page.initialise();
    EXPECT_EQ(page.ldns(), (std::vector<std::u16string>{u"Alpha", u"Zeta"}));
    // OPOS_E_NOEXIST, which is 109, appears in the message as 0x6d.
    host.control.methodResults[opos::cash_disp::Open] = {opos::OPOS_E_NOEXIST};
    page.open();
    EXPECT_EQ(messages.texts(), std::vector<std::u16string>{u"This device has not been registered, or can't use.0x6d"});
    // After a failed open, only Open stays enabled and no timer runs.
    EXPECT_TRUE(page.state.enabled(drawer_ids::Open));
    EXPECT_FALSE(page.state.timerRunning);
}

TEST_F(DrawerPage, FailedClaimStillSwitchesTheButtons) {
    page.initialise();
    page.open();
    // Claim fails with CLAIMED and the message is shown, yet Claim is disabled and Release enabled
    // as if the claim had worked.
    host.control.methodResults[opos::cash_disp::ClaimDevice] = {opos::OPOS_E_CLAIMED};
    page.claim();
    EXPECT_EQ(messages.texts(), std::vector<std::u16string>{u"Fails to get the exclusive right for the device."});
    EXPECT_FALSE(page.state.enabled(drawer_ids::Claim));
    EXPECT_TRUE(page.state.enabled(drawer_ids::Release));
}

TEST_F(DrawerPage, StatusAndTimer) {
    page.initialise();
    page.open();
    // 1 and 7 both leave the drawer shown as open; 0 clears it.
    page.statusUpdate(1);
    EXPECT_TRUE(page.state.checked(drawer_ids::DrawerOpen));
    page.statusUpdate(7);
    EXPECT_TRUE(page.state.checked(drawer_ids::DrawerOpen));
    page.statusUpdate(0);
    EXPECT_FALSE(page.state.checked(drawer_ids::DrawerOpen));
    // The timer enables OpenDrawer once DeviceEnabled reads true.
    host.control.properties[opos::cash_disp::DeviceEnabled] = VARIANT::Bool(true);
    page.timerTick();
    EXPECT_TRUE(page.state.enabled(drawer_ids::OpenDrawer));
    EXPECT_TRUE(page.state.enabled(drawer_ids::DrawerOpen));
    // OFFLINE's text is shown with the caption Info; EXTENDED, 114, has no text, so an empty
    // message is shown.
    host.control.methodResults[opos::cash_disp::OpenDrawer] = {opos::OPOS_E_OFFLINE, opos::OPOS_E_EXTENDED};
    page.openDrawer();
    page.openDrawer();
    ASSERT_EQ(messages.shown.size(), 2u);
    EXPECT_EQ(messages.shown[0].text, resultCodeText(opos::OPOS_E_OFFLINE));
    EXPECT_EQ(messages.shown[0].caption, u"Info");
    EXPECT_EQ(messages.shown[1].text, u"") << "114 has no text";
}

// --- Dialogs -------------------------------------------------------------------

TEST(Capabilities, ValueTexts) {
    // 6 combines two bits and gets the same text as 1.
    EXPECT_EQ(recColorText(6), u"Primary") << "only single values have names";
    EXPECT_EQ(recColorText(1), u"Primary");
    // The top bit, as an int32, is named Full.
    EXPECT_EQ(recColorText(static_cast<std::int32_t>(0x80000000u)), u"Full");
    EXPECT_EQ(recColorText(512), u"Magenta");
    EXPECT_EQ(characterSetText(997), u"Unicode");
    // A value without a name gives an empty text.
    EXPECT_EQ(characterSetText(2), u"");
    EXPECT_EQ(cartridgeSensorText(3), u"None");
    EXPECT_EQ(markFeedText(2), u"Curter");
    EXPECT_EQ(ruledLineText(2), u"Vertical");
}

TEST(Capabilities, ReadInTheirOrderAndShownByField) {
    FakeHost host;
    COPOSPOSPrinter1 printer(host);
    // Color 6 and Bold true are set; every other capability reads the fake's default 0.
    host.control.properties[disp::CapRecColor] = VARIANT::I4(6);
    host.control.properties[disp::CapRecBold] = VARIANT::Bool(true);
    // 22 properties are read, one row each, in a fixed order.
    const auto rows = readCapabilities(printer);
    ASSERT_EQ(rows.size(), 22u);
    EXPECT_EQ(rows[0].id, 1078);
    EXPECT_EQ(rows[5].value, u"Primary");
    // Row 3 shows a true boolean as True; row 4, read as 0, shows None.
    EXPECT_EQ(rows[3].value, u"True");
    EXPECT_EQ(rows[4].value, u"None");
    std::vector<int> order;
    // The fake records every read, so the call list gives the order of the reads.
    for (const auto& c : host.control.calls) order.push_back(c.id);
    EXPECT_EQ(order, (std::vector<int>{51,  67, 68, 69, 70, 71, 72, 73,  74,  75,  76,
                                       195, 77, 78, 79, 80, 81, 82, 146, 145, 147, 204}));
}

TEST(PageMode, RecordFromTheControl) {
    struct Case {
        std::u16string area;
        int direction;
        PageModeRecord expected;
    } cases[] = {
        {u"", 1, {0, 0, 0, 0, 7, 9, 0}},
        {u"10,20,300,400", 4, {10, 20, 300, 400, 7, 9, 3}},
        {u"5,x,7", 2, {5, 0, 7, 0, 7, 9, 1}},
        {u"1,2,3,4,5", 9, {1, 2, 3, 4, 7, 9, 0}},
    };
    // The area is split on commas: a missing or non-number field gives 0, and a fifth field is
    // ignored; the direction value becomes a list position (1 to 0, 2 to 1, 4 to 3), with an
    // unknown 9 giving 0.
    for (const auto& c : cases) {
        // A fresh host for each case, so no property carries over.
        FakeHost host;
        COPOSPOSPrinter1 printer(host);
        host.control.properties[disp::PageModePrintArea] = VARIANT::Bstr(c.area);
        host.control.properties[disp::PageModeHorizontalPosition] = VARIANT::I4(7);
        host.control.properties[disp::PageModeVerticalPosition] = VARIANT::I4(9);
        host.control.properties[disp::PageModePrintDirection] = VARIANT::I4(c.direction);
        const auto r = readPageModeRecord(printer);
        const auto& e = c.expected;
        EXPECT_EQ(
            (std::vector<int>{r.x, r.y, r.width, r.height, r.horizontalPosition, r.verticalPosition, r.direction}),
            (std::vector<int>{e.x, e.y, e.width, e.height, e.horizontalPosition, e.verticalPosition, e.direction}))
            << platform::utf16ToUtf8(c.area);
    }
}

TEST(PageMode, SettingWritesAreaPositionsAndDirection) {
    FakeHost host;
    COPOSPOSPrinter1 printer(host);
    ScriptedMessages messages;
    PageModeLogic dialog(printer, messages, {});
    // The area fields are joined with commas, the positions are written as numbers, and direction
    // position 3 is written as 4.
    dialog.setting(u"1", u"2", u"300", u"400", u"5", u"6", 3);
    auto& p = host.control.properties;
    EXPECT_EQ(p[disp::PageModePrintArea].bstrVal, u"1,2,300,400");
    EXPECT_EQ(p[disp::PageModeHorizontalPosition].lVal, 5);
    EXPECT_EQ(p[disp::PageModeVerticalPosition].lVal, 6);
    EXPECT_EQ(p[disp::PageModePrintDirection].lVal, 4) << "TopToBottom";
    // Success is shown once, with the caption Info.
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, u"Set Success.");
    EXPECT_EQ(messages.shown[0].caption, u"Info");
}

TEST(Bitmaps, NibbleEncoding) {
    // Each byte becomes two units, high nibble first, each plus 0x30: 0x42 gives 0x34 0x32, and
    // 0xFF gives '?' twice.
    EXPECT_EQ(encodeNibbles({0x42, 0x4D}), (std::u16string{0x34, 0x32, 0x34, 0x3D}));
    EXPECT_EQ(encodeNibbles({0x00, 0xFF}), u"00??");
}

class BitmapDialog : public testing::Test {
protected:
    BitmapDialog() : printer(host), dialog(printer, messages) {
        // A line width of 512 sets the starting width.
        host.control.properties[disp::RecLineWidth] = VARIANT::I4(512);
    }
    // Removes the temporary file if a test wrote one.
    void TearDown() override {
        if (!path.empty()) std::remove(path.c_str());
    }
    std::string writeFile(const std::string& bytes) {
        // The process id keeps parallel runs from sharing one file.
        path = testing::TempDir() + "opostest-bitmap-" + std::to_string(::getpid()) + ".bmp";
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    FakeHost host;
    COPOSPOSPrinter1 printer;
    ScriptedMessages messages;
    BitmapProcessLogic dialog;
    std::string path;
};

TEST_F(BitmapDialog, WidthStartsAtAThirdOfTheLine) {
    dialog.initialise();
    // 512 / 3 is 170, rounded down.
    EXPECT_EQ(dialog.width, u"170");
}

TEST_F(BitmapDialog, FileNameIsRequired) {
    dialog.initialise();
    // All three actions need a file name, and none of them invokes a method.
    dialog.setBitmap();
    dialog.printBitmap();
    dialog.printMemoryBitmap();
    EXPECT_EQ(messages.texts(), std::vector<std::u16string>(3, u"Please Select File,The file name can't be empty"));
    EXPECT_TRUE(host.control.methodIds().empty());
}

TEST_F(BitmapDialog, MemoryBitmapIsSentAsNibblesWithBinaryConversion) {
    dialog.initialise();
    dialog.alignment = 1;
    // The file holds "BM", so the nibble string is the one from the encoding test.
    dialog.fileName = platform::utf8ToUtf16(writeFile("BM"));
    dialog.printMemoryBitmap();
    const auto sent = host.control.callsOf(disp::PrintMemoryBitmap);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].args[1].bstrVal, (std::u16string{0x34, 0x32, 0x34, 0x3D}));
    EXPECT_EQ(sent[0].args[2].lVal, 1);
    // The width is the initial 170, and alignment 1 is sent as PTR_BM_CENTER.
    EXPECT_EQ(sent[0].args[3].lVal, 170);
    EXPECT_EQ(sent[0].args[4].lVal, opos::PTR_BM_CENTER);
    // BinaryConversion is set to 1 for the call and put back to 0 afterwards.
    const auto puts = host.control.callsOf(disp::BinaryConversion, platform::DISPATCH_PROPERTYPUT);
    ASSERT_EQ(puts.size(), 2u);
    EXPECT_EQ(puts[0].args[0].lVal, 1);
    EXPECT_EQ(puts[1].args[0].lVal, 0);
}

TEST_F(BitmapDialog, FailuresAreShown) {
    dialog.initialise();
    // A file that cannot be opened is reported before any call is made.
    dialog.fileName = u"/nonexistent/opostest.bmp";
    dialog.printMemoryBitmap();
    EXPECT_EQ(messages.texts().back(), u"Cannot open bitmap file.");
    host.control.methodResults[disp::PrintMemoryBitmap] = {opos::OPOS_E_FAILURE};
    // FAILURE, which is 111, and the extended code 207 both appear in the message.
    host.control.properties[disp::ResultCodeExtended] = VARIANT::I4(207);
    dialog.fileName = platform::utf8ToUtf16(writeFile("BM"));
    dialog.printMemoryBitmap();
    EXPECT_EQ(messages.texts().back(), u"Cannot use a POS Printer\nResultCode = 111\nResultCodeExtended = 207");
    // BinaryConversion is put back to 0 even after the failure.
    EXPECT_EQ(host.control.callsOf(disp::BinaryConversion, platform::DISPATCH_PROPERTYPUT).back().args[0].lVal, 0);
    host.control.methodResults[disp::SetBitmap] = {opos::OPOS_E_NOEXIST};
    // Index 19 is sent as bitmap number 20, one higher.
    dialog.index = 19;
    dialog.setBitmap();
    EXPECT_EQ(host.control.callsOf(disp::SetBitmap).back().args[0].lVal, 20);
    EXPECT_EQ(messages.shown.back().text, resultCodeText(opos::OPOS_E_NOEXIST));
    EXPECT_EQ(messages.shown.back().caption, u"Info");
    // The printed line names the number and is followed by an escape that carries 20.
    dialog.printSetBitmap();
    EXPECT_EQ(host.control.callsOf(disp::PrintNormal).back().args[1].bstrVal,
              u"Call Set Bitmap Index num 20\n\x1b|20B");
}

// A registry file that cannot be read: the lists are empty and the pages say
// why instead of asking for a printer or drawer.
TEST(LdnLists, AnUnreadableRegistryIsNamedNotShownAsNoLdns) {
    // A per-process file name under the test temporary directory.
    const std::string path = testing::TempDir() + "opostest-corrupt-" + std::to_string(::getpid()) + ".db";
    {
        std::ofstream out(path);
        // Long enough to be read as one page, but not a registry.
        out << "this is not a registry file, only text long enough to be read as one page";
    }
    platform::setRegistryPath(path);
    const LdnList printers = printerLdns();
    const LdnList drawers = drawerLdns();
    // The default registry is restored and the file removed before the checks run.
    platform::setRegistryPath("");
    std::remove(path.c_str());
    EXPECT_TRUE(printers.names.empty());
    const std::string problem = platform::utf16ToUtf8(printers.problem);
    // The problem text names the file and the reason it was rejected.
    EXPECT_NE(problem.find(path + ": not a registry file"), std::string::npos) << problem;
    EXPECT_FALSE(drawers.problem.empty());

    FakeHost host;
    COPOSPOSPrinter1 printer(host);
    ScriptedMessages messages;
    PrinterPageLogic page(printer, messages, printers.names);
    page.initialise();
    // The page shows the problem in its result line before anything is clicked.
    page.setListProblem(printers.problem);
    EXPECT_EQ(page.outputResult(), printers.problem) << "shown before anything is pressed";
    // Open shows the problem as its message instead of asking for a printer.
    page.open();
    EXPECT_EQ(messages.texts(), std::vector<std::u16string>{printers.problem});

    COPOSCashDrawer drawer(host);
    DrawerPageLogic drawerPage(drawer, messages, drawers.names);
    drawerPage.initialise();
    drawerPage.setListProblem(drawers.problem);
    drawerPage.open();
    EXPECT_EQ(messages.texts().back(), drawers.problem);
}
