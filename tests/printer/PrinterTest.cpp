// The printer service object through the POSPrinter control object, against
// the virtual printer over TCP (each test its own 127.0.0.N) and over a
// pseudo-terminal (serial).
#include "PrinterFixture.h"
#include "ScratchDir.h"

namespace {

// The steps run in this order because each one's ResultCode is checked against the state the step
// before it left: opened but unclaimed, then claimed, then enabled, then released.
TEST_F(Printer, LifeCycleAndItsResultCodes) {
    const auto ldn = netPrinter(51);
    EXPECT_EQ(printer.Open(ldn), 0);
    // State 2 is the idle state that OPOS reports for an opened device. State 1 (closed) is what
    // the dispatch test further down reads from a service object that was never opened.
    EXPECT_EQ(printer.State(), 2);
    EXPECT_EQ(printer.DeviceName(), u"Rivedu 80 Printer");
    EXPECT_EQ(printer.DeviceDescription(), u"Rivedu 80 POS Printer");
    printer.SetDeviceEnabled(true);
    EXPECT_EQ(printer.ResultCode(), 103) << "enabling needs a claim";
    EXPECT_EQ(printer.ReleaseDevice(), 103);
    // Claiming takes a timeout in milliseconds. The second claim by the same holder must return 0
    // rather than wait out those 500 ms.
    EXPECT_EQ(printer.ClaimDevice(500), 0);
    EXPECT_EQ(printer.ClaimDevice(500), 0) << "a second claim succeeds at once";
    EXPECT_TRUE(printer.Claimed());
    printer.SetDeviceEnabled(true);
    EXPECT_TRUE(printer.DeviceEnabled());
    EXPECT_EQ(printer.ReleaseDevice(), 0);
    EXPECT_FALSE(printer.Claimed());
    // OPOS defines CheckHealth levels 1 to 3, so level 0 is refused and leaves "[Error]" as the
    // health text. Level 2, the external check, completes while the device is released.
    EXPECT_EQ(printer.CheckHealth(0), 106);
    EXPECT_EQ(printer.CheckHealthText(), u"[Error]");
    EXPECT_EQ(printer.CheckHealth(2), 0);
    EXPECT_EQ(printer.CheckHealthText(), u"External HCheck: Complete");
    EXPECT_EQ(printer.Close(), 0);
}

// writeLdn always writes Model. To get an LDN without one, the test opens the key afterwards and
// deletes that value, and Open must then fail with 403.
TEST_F(Printer, MissingModelFailsTheOpenWith403) {
    writeLdn(u"NoModel", {});
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter\\NoModel", &k),
              ERROR_SUCCESS);
    RegDeleteValueW(k, u"Model");
    RegCloseKey(k);
    EXPECT_EQ(printer.Open(u"NoModel"), 403);
}

TEST_F(Printer, PropertiesBeforeAndAfterTheClaim) {
    const auto ldn = netPrinter(52);
    ASSERT_EQ(printer.Open(ldn), 0);
    // Reading a receipt property before the claim answers 0 and sets ResultCode to 103. The
    // following read of ResultCode itself then leaves it at 0.
    EXPECT_EQ(printer.RecLineChars(), 0);
    EXPECT_EQ(printer.ResultCode(), 103);
    EXPECT_EQ(printer.ResultCode(), 0) << "reading ResultCode leaves 0";
    EXPECT_EQ(printer.GetPropertyNumber(opos::PIDX_DeviceEnabled), 0);
    EXPECT_EQ(printer.ResultCode(), 106);
    ASSERT_EQ(printer.ClaimDevice(500), 0);
    // The claim is what fills in the line properties: RecLineChars is 42 only from here on.
    EXPECT_EQ(printer.RecLineChars(), 42);
    // The receipt line is 576 dots, and 7200 in 0.01 mm shows it is 72 mm at 8 dots per mm. In
    // twips that is 72 × 1440 / 25.4 = 4081.9, reported as 4081. In 0.001 inch it is 2834.6,
    // reported as 2834. Each value is cut down, not rounded. Map mode 7 reports the same number as
    // map mode 4.
    const struct {
        int mapMode, width;
    } widths[] = {{1, 576}, {2, 4081}, {3, 2834}, {4, 7200}, {7, 7200}};
    for (auto w : widths) {
        printer.SetMapMode(w.mapMode);
        EXPECT_EQ(printer.RecLineWidth(), w.width) << "MapMode " << w.mapMode;
    }
    printer.SetBinaryConversion(1);
    EXPECT_EQ(printer.BinaryConversion(), 1);
    // Each nibble is sent as 0x30 plus its value. 'R' is 0x52 and gives "52". 'n' is 0x6E and
    // gives '6' followed by 0x30 + 14, which is '>'. That is why a '>' appears in the expected
    // name.
    EXPECT_EQ(printer.DeviceName(), u"526976656475203830205072696>746572")
        << "each byte of \"Rivedu 80 Printer\" as two nibble characters";
    // The out-of-range conversion 5 does not keep the 1 set before: BinaryConversion reads back 0,
    // so later strings come back unconverted.
    printer.SetBinaryConversion(5);
    EXPECT_EQ(printer.BinaryConversion(), 0);
    // Both refused settings must leave everything else alone. RecLineChars still reads 42 after
    // them, as the next check confirms.
    printer.SetPropertyNumber(opos::PIDX_PowerNotify, 5);
    EXPECT_EQ(printer.ResultCode(), 106);
    printer.SetPropertyNumber(8016, 56);
    EXPECT_EQ(printer.ResultCode(), 106);
    EXPECT_EQ(printer.RecLineChars(), 42);
    EXPECT_EQ(printer.GetPropertyNumber(8546), 0) << "an index that is not answered";
    EXPECT_EQ(printer.ResultCode(), 106);
}

TEST_F(Printer, PrintNormalSendsThePrefixAndTheTranslatedText) {
    // The CodePage written into this LDN is 936, so the first print after enabling carries the
    // double-byte selection in its prefix.
    const auto ldn = netPrinter(53, 936);
    openClaimEnable(ldn);
    const std::size_t mark = vp.receivedCount();
    EXPECT_EQ(printer.PrintNormal(2, u"AB"), 0);
    // 936 (GBK) selects the printer's Chinese mode, as the configuration tool's "CHINESE" does.
    const Bytes expected = cat({kStatusQuery, prefix(true, {0x1C, 0x26, 0x1B, 0x39, 0x00}, 255), {'A', 'B'}});
    // A sent prefix is 3 bytes of ESC = 1, then 10 fixed bytes, the character-set bytes and 9
    // more. With FS . that makes 24 bytes; with the five bytes used here it makes 27. The status
    // query adds 3 bytes in front of it all.
    EXPECT_EQ(receivedSince(mark, expected.size()), expected);
}

TEST_F(Printer, RefusalsAndEmptyText) {
    const auto ldn = netPrinter(54);
    ASSERT_EQ(printer.Open(ldn), 0);
    // Printing needs both a claim and an enable: unclaimed gives 103, and claimed but not enabled
    // gives 105.
    EXPECT_EQ(printer.PrintNormal(2, u"x"), 103);
    ASSERT_EQ(printer.ClaimDevice(500), 0);
    EXPECT_EQ(printer.PrintNormal(2, u"x"), 105);
    printer.SetDeviceEnabled(true);
    EXPECT_EQ(printer.PrintNormal(1, u"x"), 106) << "station 1";
    EXPECT_EQ(printer.ResultCode(), 106) << "the application reads the refusal too, not the 0 of the read before";
    EXPECT_EQ(printer.ResultCode(), 106);
    const std::size_t mark = vp.receivedCount();
    // This call returns 0, yet the count check further down shows that no byte went out for it,
    // nor for the four refused calls that follow.
    EXPECT_EQ(printer.PrintNormal(2, u"\x1b|bc" + std::u16string(41, u' ') + u"\n"), 0);
    EXPECT_EQ(printer.MarkFeed(1), 106);
    EXPECT_EQ(printer.TransactionPrint(2, 13), 106);
    EXPECT_EQ(printer.PrintTwoNormal(2, u"a", u"b"), 106);
    EXPECT_EQ(printer.ChangePrintSide(), 106);
    // The pause gives any stray bytes time to reach the virtual printer before the received count
    // is compared with the mark.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(vp.receivedCount(), mark) << "nothing was sent";
    // With "|bC" instead of "|bc" and 40 spaces, the text does go out. Waiting for 10 bytes only
    // proves that something was sent.
    EXPECT_EQ(printer.PrintNormal(2, u"\x1b|bC" + std::u16string(40, u' ') + u"\n"), 0);
    EXPECT_GT(receivedSince(mark, 10).size(), 0u) << "40 spaces are printed";
}

// Control 11 opens the transaction and 12 ends it. The refusals test showed that 13 is not
// accepted.
TEST_F(Printer, ATransactionSendsOneBuffer) {
    const auto ldn = netPrinter(55);
    openClaimEnable(ldn);
    const std::size_t mark = vp.receivedCount();
    ASSERT_EQ(printer.TransactionPrint(2, 11), 0);
    ASSERT_EQ(printer.PrintNormal(2, u"one"), 0);
    ASSERT_EQ(printer.PrintNormal(2, u"two"), 0);
    ASSERT_EQ(printer.CutPaper(100), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Nothing may reach the printer between the opening and the closing call, not even the cut.
    EXPECT_EQ(vp.receivedCount(), mark) << "held while the transaction is open";
    ASSERT_EQ(printer.TransactionPrint(2, 12), 0);
    // Inside a transaction the prefix has no ESC = 1 and no status query goes before it. The
    // expected buffer holds both prefixes first, then "one", "two" and the full cut ESC i.
    const Bytes p = prefix(false, {0x1C, 0x2E}, 0);
    const Bytes expected = cat({p, p, {'o', 'n', 'e', 't', 'w', 'o', 0x1B, 0x69}});
    EXPECT_EQ(receivedSince(mark, expected.size()), expected);
}

TEST_F(Printer, ARotatedPageIsFramedInPageMode) {
    const auto ldn = netPrinter(56);
    openClaimEnable(ldn);
    const std::size_t mark = vp.receivedCount();
    // Rotation 0x0101 cannot be done by a print prefix, so it opens a page. That page is framed
    // and printed when rotation returns to 0x0001.
    ASSERT_EQ(printer.RotatePrint(2, 0x0101), 0);
    ASSERT_EQ(printer.PrintNormal(2, u"ABC"), 0);
    ASSERT_EQ(printer.RotatePrint(2, 0x0001), 0);
    // ESC L enters page mode. ESC W sets the area at origin 0,0, 0x0200 = 512 dots wide and 0x01F8
    // = 504 dots high. ESC T 3 sets the print direction, FS . and ESC t 0 select the table, and
    // ESC J 0x15 feeds 21 dots. After the text, FF (0x0C) prints the page.
    const Bytes expected =
        cat({{0x1B, 0x4C, 0x1B, 0x57, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0xF8, 0x01, 0x1B, 0x54, 0x33, 0x1C, 0x2E, 0x1B,
              0x74, 0x00, 0x1B, 0x4A, 0x15},
             prefix(false, {0x1C, 0x2E}, 0), {'A', 'B', 'C', 0x0C}});
    EXPECT_EQ(receivedSince(mark, expected.size()), expected);
}

TEST_F(Printer, CutsAndFeeds) {
    const auto ldn = netPrinter(57);
    openClaimEnable(ldn);
    std::size_t mark = vp.receivedCount();
    // A cut of 50 percent sends the partial cut ESC m. The fixture waits for the full cut ESC i,
    // which CutPaper(100) sends.
    ASSERT_EQ(printer.CutPaper(50), 0);
    EXPECT_EQ(receivedSince(mark, 2), (Bytes{0x1B, 0x6D}));
    mark = vp.receivedCount();
    ASSERT_EQ(printer.MarkFeed(2), 0);
    // Two marks give four line feeds here. The count is checked exactly, so a change in the feed
    // per mark shows up.
    EXPECT_EQ(receivedSince(mark, 4), (Bytes{0x0A, 0x0A, 0x0A, 0x0A}));
    mark = vp.receivedCount();
    int data = 0;
    // Under BinaryConversion 1, ';' is 0x3B and decodes as the nibble 11. So "1;" becomes 0x1B and
    // "40" becomes 0x40, which is ESC @.
    std::u16string text = u"1;40";  // nibble pairs for 1B 40
    printer.SetBinaryConversion(1);
    ASSERT_EQ(printer.DirectIO(0, data, text), 0);
    EXPECT_EQ(receivedSince(mark, 2), (Bytes{0x1B, 0x40}));
}

TEST_F(Printer, StatusRepliesBecomeEventsInOrder) {
    const auto ldn = netPrinter(58);
    openClaimEnable(ldn);
    // Only a print makes the printer answer the status query. Each answer that differs from the
    // last one is turned into events, and collectStatus pumps them on this thread.
    ASSERT_EQ(printer.PrintNormal(2, u"a"), 0);
    EXPECT_EQ(collectStatus(2), (std::vector<int>{opos::PTR_SUE_COVER_OK, opos::PTR_SUE_REC_PAPEROK}));
    EXPECT_FALSE(printer.CoverOpen());
    vp.setCoverOpen(true);
    vp.setPaperEnd(true);
    ASSERT_EQ(printer.PrintNormal(2, u"b"), 0);
    // Cover and paper changed in the same reply. The cover event is still queued before the paper
    // event.
    EXPECT_EQ(collectStatus(2), (std::vector<int>{opos::PTR_SUE_COVER_OPEN, opos::PTR_SUE_REC_EMPTY}));
    EXPECT_TRUE(printer.CoverOpen());
    EXPECT_TRUE(printer.RecEmpty());
    ASSERT_EQ(printer.PrintNormal(2, u"c"), 0);
    EXPECT_EQ(collectStatus(1, 300), std::vector<int>{}) << "the same reply twice queues nothing";
}

TEST_F(Printer, AsyncModeReportsOutputComplete) {
    const auto ldn = netPrinter(59);
    openClaimEnable(ldn);
    // In async mode each print call returns at once and is given the next OutputID. An
    // OutputComplete event for that ID arrives later, and only through dispatchEvents.
    printer.SetAsyncMode(true);
    std::vector<int> ids;
    printer.onOutputComplete = [&](int id) { ids.push_back(id); };
    ASSERT_EQ(printer.PrintNormal(2, u"x"), 0);
    ASSERT_EQ(printer.CutPaper(100), 0);
    // The loop pumps events for up to 5 s, because the two completions may arrive in separate
    // waits.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (ids.size() < 2 && std::chrono::steady_clock::now() < deadline)
        if (printer.waitForEvent(50)) printer.dispatchEvents();
    EXPECT_EQ(ids, (std::vector<int>{1, 2}));
    EXPECT_EQ(printer.OutputID(), 2);
}

// A printer that does not answer the status query times out (112): it is
// enabled, so "disabled" (105, as the driver once answered) would mislead.
TEST_F(Printer, SerialPrinterThatStopsAnsweringTimesOut) {
    const auto ldn = serialPrinter();
    openClaimEnable(ldn);
    const std::size_t start = vp.receivedCount();
    ASSERT_EQ(printer.PrintNormal(2, u"ok"), 0);
    // 3 + 24 + 2 = 29: the status query, the 24-byte prefix with FS ., and "ok".
    ASSERT_EQ(receivedSince(start, 3 + 24 + 2).size(), 29u);  // status query, prefix, "ok"
    vp.setSilent(true);
    const std::size_t mark = vp.receivedCount();
    // Once the virtual printer stops answering, the job fails with the timeout code, even though
    // the device is still enabled.
    EXPECT_EQ(printer.PrintNormal(2, u"lost?"), 112);
    EXPECT_EQ(printer.ResultCodeExtended(), 0x103) << "the serial read's code";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Only status questions went out: the job's, and the idle status's while
    // the printer kept silent.
    const Bytes after = receivedSince(mark, 0);
    ASSERT_FALSE(after.empty());
    // The bytes are checked in 3-byte steps. A trailing partial chunk is compared as well, so it
    // would fail the check.
    for (std::size_t i = 0; i < after.size(); i += kStatusQuery.size())
        EXPECT_EQ(Bytes(after.begin() + static_cast<long>(i),
                        after.begin() + static_cast<long>(std::min(after.size(), i + kStatusQuery.size()))),
                  kStatusQuery);
    vp.setSilent(false);
    EXPECT_EQ(printer.PrintNormal(2, u"back"), 0);
}

TEST_F(Printer, AnotherProcessGets102WhileTheClaimIsHeld) {
    const auto ldn = netPrinter(60);
    ASSERT_EQ(printer.Open(ldn), 0);
    ASSERT_EQ(printer.ClaimDevice(500), 0);
    // The helper process opens the same LDN and claims it with the given timeout. It prints one
    // line with both result codes.
    auto run = [&](const char* timeout) { return claimInAnotherProcess(ldn, timeout, "POSPrinter"); };
    // While this process holds the claim, the other one opens with 0 but its claim gets 102 once
    // its 200 ms have passed.
    EXPECT_EQ(run("200"), "open 0 claim 102\n");
    ASSERT_EQ(printer.ReleaseDevice(), 0);
    EXPECT_EQ(run("200"), "open 0 claim 0\n");
}

TEST_F(Printer, RotationEdges) {
    const auto ldn = netPrinter(67);
    openClaimEnable(ldn);
    std::size_t mark = vp.receivedCount();
    // Rotation 0x0103 needs no page: the prefix's upside-down byte becomes 1, giving ESC { 1 in
    // place of ESC { 0.
    ASSERT_EQ(printer.RotatePrint(2, 0x0103), 0);
    ASSERT_EQ(printer.PrintNormal(2, u"up"), 0);
    EXPECT_EQ(receivedSince(mark, 3 + 24 + 2), cat({kStatusQuery, prefix(true, {0x1C, 0x2E}, 0, 1), bytesOf("up")}))
        << "upside down: 1B 7B 01 in the prefix";
    ASSERT_EQ(printer.RotatePrint(2, 0x1103), 0);  // a bar code rotation opens a rotated page
    ASSERT_EQ(printer.PrintNormal(2, u"x"), 0);
    mark = vp.receivedCount();
    ASSERT_EQ(printer.RotatePrint(2, 0x0001), 0);
    // Bytes 12 to 14 of the 15 bytes sent when the page closes carry the direction that the bar
    // code rotation chose.
    const Bytes got = receivedSince(mark, 15);
    EXPECT_EQ(Bytes(got.begin() + 12, got.begin() + 15), (Bytes{0x1B, 0x54, 0x32})) << "closed with rotate 180";
    EXPECT_EQ(printer.GetPropertyNumber(6), 0);
}

// Calls a printer service object directly through its dispatch interface.
class PrinterObject : public Printer {
protected:
    // The service object is created by its ProgID, so these tests reach OpenService, CloseService
    // and the other methods by dispatch ID, without the control object's own checks in front.
    void SetUp() override {
        ASSERT_EQ(CoCreateInstanceByProgID(u"Vornik.Opos.Printer", IID_IDispatch, reinterpret_cast<void**>(&object)), S_OK);
    }
    void TearDown() override {
        if (object) object->Release();
    }
    // The result is read from lVal whatever the call returns. The Invoke status is only checked,
    // not passed back to the test.
    int call(DISPID id, std::vector<VARIANT> args) {
        VARIANT result;
        EXPECT_EQ(object->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, args, &result), S_OK);
        return result.lVal;
    }
    // Dispatch ID 2 takes a property index and returns that property's number.
    int number(int pidx) { return call(2, {VARIANT::I4(pidx)}); }
    IDispatch* object = nullptr;
};

TEST_F(PrinterObject, CloseBeforeOpenAndOpenTwice) {
    // Closing an object that was never opened returns 0, and it is still in state 1 afterwards.
    EXPECT_EQ(call(7, {}), 0) << "CloseService on a never-opened object";
    EXPECT_EQ(number(opos::PIDX_State), 1);
    EXPECT_EQ(call(9, {}), 103) << "ReleaseDevice unclaimed";
    const auto ldn = netPrinter(68);
    // OpenService takes the device class, the LDN and an events dispatch, which is null here.
    ASSERT_EQ(call(6, {VARIANT::Bstr(u"POSPrinter"), VARIANT::Bstr(ldn), VARIANT::Dispatch(nullptr)}), 0);
    ASSERT_EQ(call(8, {VARIANT::I4(500)}), 0);
    EXPECT_EQ(number(opos::PIDX_Claimed), 1);
    ASSERT_EQ(call(6, {VARIANT::Bstr(u"POSPrinter"), VARIANT::Bstr(ldn), VARIANT::Dispatch(nullptr)}), 0);
    // Reopening an object that is already open drops its claim. The enable and the open result are
    // reset as well.
    EXPECT_EQ(number(opos::PIDX_Claimed), 0) << "a second OpenService closes first";
    EXPECT_EQ(number(opos::PIDX_DeviceEnabled), 0);
    EXPECT_EQ(call(10, {VARIANT::I4(0)}), 106) << "BeginInsertion";
    EXPECT_EQ(call(31, {}), 0) << "GetOpenResult";
}

TEST_F(PrinterObject, DirectIODecodesBinaryConversion) {
    const auto ldn = netPrinter(69);
    ASSERT_EQ(call(6, {VARIANT::Bstr(u"POSPrinter"), VARIANT::Bstr(ldn), VARIANT::Dispatch(nullptr)}), 0);
    ASSERT_EQ(call(8, {VARIANT::I4(500)}), 0);
    std::int32_t data = 0;
    struct Case {
        int conversion;
        std::u16string text;
    } cases[] = {{2, u"027064"}, {1, u"1;40"}};
    for (const auto& c : cases) {
        // BinaryConversion is set through dispatch ID 3, which takes a property index and a value.
        call(3, {VARIANT::I4(opos::PIDX_BinaryConversion), VARIANT::I4(c.conversion)});
        std::u16string text = c.text;
        const std::size_t mark = vp.receivedCount();
        EXPECT_EQ(call(30, {VARIANT::I4(0), VARIANT::I4Ref(&data), VARIANT::BstrRef(&text)}), 0);
        EXPECT_EQ(receivedSince(mark, 2), (Bytes{0x1B, 0x40})) << "conversion " << c.conversion;
        EXPECT_EQ(text, c.text) << "the text comes back as it went";
    }
    // Three characters cannot form whole bytes under nibble conversion, so DirectIO refuses the
    // text before anything is sent.
    std::u16string odd = u"1;4";
    const std::size_t mark = vp.receivedCount();
    EXPECT_EQ(call(30, {VARIANT::I4(0), VARIANT::I4Ref(&data), VARIANT::BstrRef(&odd)}), 106)
        << "an odd nibble text cannot be decoded: refused, not reported as sent";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(vp.receivedCount(), mark) << "nothing was sent";
}

// ---------------------------------------------------------------------------
// Page mode, bar codes and bitmaps.

TEST_F(Printer, PageModeFramesThePage) {
    const auto ldn = netPrinter(61);
    openClaimEnable(ldn);
    // The print area is given as a string in the current map units (dots here). Property 8048 is
    // set to 1 before page mode starts.
    printer.SetPropertyString(1008012, u"0,0,512,800");
    printer.SetPropertyNumber(8048, 1);
    std::size_t mark = vp.receivedCount();
    EXPECT_EQ(printer.PageModePrint(1), 0);
    // A second start while the page is already open must not send a second frame. The expected
    // bytes hold only one ESC L.
    EXPECT_EQ(printer.PageModePrint(1), 0) << "the same control again changes nothing";
    ASSERT_EQ(printer.PrintNormal(2, u"page"), 0);
    ASSERT_EQ(printer.PageModePrint(3), 0);
    // The frame is ESC W with origin 0,0, width 0x0200 = 512 and height 0x0320 = 800. Then come
    // ESC T 0x30 and the zero positions ESC $ and GS $. After the text, FS ., ESC t 0 and FF print
    // the page.
    const Bytes expected = cat({{0x1B, 0x4C, 0x1B, 0x57, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x20, 0x03, 0x1B, 0x54,
                                 0x30, 0x1B, 0x24, 0x00, 0x00, 0x1D, 0x24, 0x00, 0x00},
                                prefix(false, {0x1C, 0x2E}, 0), bytesOf("page"), {0x1C, 0x2E, 0x1B, 0x74, 0x00, 0x0C}});
    EXPECT_EQ(receivedSince(mark, expected.size()), expected);

    // The default area, a malformed area, and a start position in 0.01 mm.
    const struct {
        std::u16string area;
        int mapMode, horizontal;
        Bytes frameStart;
    } cases[] = {
        {u"", 1, 0, {0x1B, 0x4C, 0x1B, 0x57, 0, 0, 0, 0, 0x00, 0x02, 0x24, 0x06}},
        {u"10,20", 1, 0, {0x1B, 0x4C, 0x1B, 0x57, 10, 0, 20, 0, 0x00, 0x02, 0x24, 0x06}},
        {u"0,0,512,800", 4, 1000, {0x1B, 0x4C, 0x1B, 0x57, 0, 0, 0, 0, 40, 0, 64, 0, 0x1B, 0x54, 0x30, 0x1B, 0x24, 0x50, 0x00}},
    };
    // The empty area gives 512 × 0x0624 = 1572 dots. "10,20" keeps its origin with the default
    // size. In map mode 4, 512 and 800 hundredths of a millimetre are 5.12 mm and 8 mm, i.e. 40
    // and 64 dots, cut down. A horizontal start of 1000 is 10 mm, which gives ESC $ 0x50 = 80
    // dots.
    for (const auto& c : cases) {
        printer.SetPropertyString(1008012, c.area);
        printer.SetMapMode(c.mapMode);
        printer.SetPropertyNumber(8047, c.horizontal);
        mark = vp.receivedCount();
        ASSERT_EQ(printer.PageModePrint(1), 0);
        ASSERT_EQ(printer.PrintNormal(2, u"x"), 0);
        ASSERT_EQ(printer.PageModePrint(3), 0);
        const Bytes got = receivedSince(mark, c.frameStart.size());
        ASSERT_GE(got.size(), c.frameStart.size());
        // Only the start of the frame is compared. The text and the closing bytes after it are not
        // checked.
        EXPECT_EQ(Bytes(got.begin(), got.begin() + static_cast<long>(c.frameStart.size())), c.frameStart)
            << "area \"" << utf16ToUtf8(c.area) << "\", map mode " << c.mapMode;
    }
}

TEST_F(Printer, PageModeCancelClearAndRuledLines) {
    const auto ldn = netPrinter(62);
    openClaimEnable(ldn);
    std::size_t mark = vp.receivedCount();
    // Page mode is not open after open, so ending the page sends nothing.
    EXPECT_EQ(printer.PageModePrint(3), 0) << "already the last control after open";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(vp.receivedCount(), mark);
    ASSERT_EQ(printer.PageModePrint(1), 0);
    ASSERT_EQ(printer.PrintNormal(2, u"discarded"), 0);
    // Control 4 cancels the page. Only ESC S goes out, and the "discarded" text never reaches the
    // printer.
    ASSERT_EQ(printer.PageModePrint(4), 0);
    EXPECT_EQ(receivedSince(mark, 2), (Bytes{0x1B, 0x53}));
    mark = vp.receivedCount();
    ASSERT_EQ(printer.PageModePrint(3), 0);
    EXPECT_EQ(receivedSince(mark, 1), (Bytes{0x0C}));
    EXPECT_EQ(printer.ClearPrintArea(), 106) << "PageModeStation 0";
    // Property 8049 is set to 2 before the page starts, and with it ClearPrintArea, refused just
    // before, is accepted and sends ESC S.
    printer.SetPropertyNumber(8049, 2);
    ASSERT_EQ(printer.PageModePrint(1), 0);
    mark = vp.receivedCount();
    EXPECT_EQ(printer.ClearPrintArea(), 0);
    EXPECT_EQ(receivedSince(mark, 2), (Bytes{0x1B, 0x53}));
    // Drawing a ruled line is refused on both stations, each with its own code.
    EXPECT_EQ(printer.DrawRuledLine(2, u"0,100", 1, 1, 1, 1), 104);
    EXPECT_EQ(printer.DrawRuledLine(1, u"0,100", 1, 1, 1, 1), 106);
}

TEST_F(Printer, BarCodes) {
    const auto ldn = netPrinter(63);
    openClaimEnable(ldn);
    std::size_t mark = vp.receivedCount();
    // UPC-A (101) centred (-2) with the text below (-13) gives ESC a 1 and GS H 2. GS h 0x32 sets
    // the height to 50 dots and GS w 3 the width. GS k 0x41 is followed by the length, 11.
    ASSERT_EQ(printer.PrintBarCode(2, u"12345678901", 101, 50, 3, -2, -13), 0);
    EXPECT_EQ(receivedSince(mark, 23), cat({{0x1B, 0x61, 0x01, 0x1D, 0x48, 0x02, 0x1D, 0x68, 0x32, 0x1D, 0x77, 0x03,
                                            0x1D, 0x6B, 0x41, 0x0B},
                                           bytesOf("12345678901")}));
    mark = vp.receivedCount();
    // Code 128 (110), left-aligned (-1) and without text (-11), gets "{A" added to its data. That
    // makes the length byte 6, for 4 digits plus 2.
    ASSERT_EQ(printer.PrintBarCode(2, u"1234", 110, 50, 2, -1, -11), 0);
    EXPECT_EQ(receivedSince(mark, 20), cat({{0x1B, 0x61, 0x00, 0x1D, 0x48, 0x00, 0x1D, 0x68, 0x32, 0x1D, 0x77, 0x02,
                                            0x1D, 0x6B, 0x49, 0x06},
                                           bytesOf("{A1234")}));
    // Code set A has no lower-case letters: such data goes in code set B.
    mark = vp.receivedCount();
    ASSERT_EQ(printer.PrintBarCode(2, u"Order-13", 110, 50, 2, -1, -11), 0);
    EXPECT_EQ(receivedSince(mark, 26), cat({{0x1B, 0x61, 0x00, 0x1D, 0x48, 0x00, 0x1D, 0x68, 0x32, 0x1D, 0x77, 0x02,
                                            0x1D, 0x6B, 0x49, 0x0A},
                                           bytesOf("{BOrder-13")}));
    mark = vp.receivedCount();
    // Symbology 204 is sent as a GS ( k sequence: a size of 4, the level 0x30, and stored data
    // whose length is 3 + 3 = 6, then a print function. Alignment -3 gives ESC a 2 and text -12
    // gives GS H 1.
    ASSERT_EQ(printer.PrintBarCode(2, u"ABC", 204, 0, 4, -3, -12), 0);
    EXPECT_EQ(receivedSince(mark, 41),
              cat({{0x1B, 0x61, 0x02, 0x1D, 0x48, 0x01, 0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x43, 0x04, 0x1D, 0x28, 0x6B,
                    0x03, 0x00, 0x31, 0x45, 0x30, 0x1D, 0x28, 0x6B, 0x06, 0x00, 0x31, 0x50, 0x30},
                   bytesOf("ABC"), {0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x51, 0x30}}));
    // Each refusal is checked on its own: symbology 105, the unknown 999, Code 128 with a single
    // character, and station 1.
    EXPECT_EQ(printer.PrintBarCode(2, u"1", 105, 50, 3, -2, -13), 106);
    EXPECT_EQ(printer.PrintBarCode(2, u"1", 999, 50, 3, -2, -13), 106);
    EXPECT_EQ(printer.PrintBarCode(2, u"1", 110, 50, 3, -2, -13), 106) << "Code 128 needs two bytes";
    EXPECT_EQ(printer.PrintBarCode(1, u"12345678901", 101, 50, 3, -2, -13), 106);
    printer.SetMapMode(4);
    printer.ClearOutput();
    mark = vp.receivedCount();
    // The height 1000 is read in map mode 4 units. ClearOutput first drops anything queued, so the
    // bytes after the mark begin with this bar code.
    ASSERT_EQ(printer.PrintBarCode(2, u"1234567", 103, 1000, 30, -1, -13), 0);
    const Bytes got = receivedSince(mark, 12);
    EXPECT_EQ(Bytes(got.begin() + 6, got.begin() + 9), (Bytes{0x1D, 0x68, 0x50})) << "10 mm = 80 dots";
}

TEST_F(Printer, BarCodesInsideATransactionGoOutWithIt) {
    const auto ldn = netPrinter(64);
    openClaimEnable(ldn);
    const std::size_t mark = vp.receivedCount();
    ASSERT_EQ(printer.TransactionPrint(2, 11), 0);
    ASSERT_EQ(printer.PrintBarCode(2, u"12345678901", 101, 50, 3, -2, -13), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(vp.receivedCount(), mark);
    ASSERT_EQ(printer.TransactionPrint(2, 12), 0);
    // 27 bytes is the 16-byte bar code header plus 11 digits. They go out only when the
    // transaction ends.
    EXPECT_EQ(receivedSince(mark, 27).size(), 27u);
}

TEST_F(Printer, BitmapsFromFilesAndMemory) {
    const auto ldn = netPrinter(65);
    openClaimEnable(ldn);
    const std::string wide = bmpFile(640, 2);
    std::size_t mark = vp.receivedCount();
    ASSERT_EQ(printer.PrintBitmap(2, u16(wide), -11, -2), 0);
    Bytes got = receivedSince(mark, 11);
    // GS v 0 gives the row width in bytes. The 640-pixel image is capped at 576 dots, which is 72
    // bytes, and -2 centres it with ESC a 1.
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 9), (Bytes{0x1B, 0x61, 0x01, 0x1D, 0x76, 0x30, 0x00, 72, 0}))
        << "640 pixels capped at 576 dots for 80 mm paper";
    // A file that does not exist gives 109. Station 3 is refused with 106.
    EXPECT_EQ(printer.PrintBitmap(2, u"/nonexistent/logo.bmp", -11, -1), 109);
    EXPECT_EQ(printer.PrintBitmap(3, u16(wide), -11, -1), 106);

    // Stored bitmaps print from print data and go with CloseService.
    const std::string small = bmpFile(16, 8);
    // Bitmap numbers 21 and 0 are refused, and so is alignment -4. Alignment 100 is accepted.
    EXPECT_EQ(printer.SetBitmap(21, 2, u16(small), -11, -1), 106);
    EXPECT_EQ(printer.SetBitmap(0, 2, u16(small), -11, -1), 106);
    EXPECT_EQ(printer.SetBitmap(3, 2, u16(small), -11, -4), 106);
    ASSERT_EQ(printer.SetBitmap(3, 2, u16(small), -11, 100), 0);
    EXPECT_EQ(printer.ResultCodeExtended(), 0) << "a stored bitmap is no error";
    mark = vp.receivedCount();
    ASSERT_EQ(printer.PrintNormal(2, u"\x1b|3B"), 0);
    // 3 + 24 + 27 bytes: the status query, the prefix, and the stored bitmap that ESC|3B prints
    // from the print data.
    got = receivedSince(mark, 3 + 24 + 27);  // status query, prefix, stored bytes
    // The stored 16 × 8 image is right-aligned, 2 bytes per row, and 8 rows high.
    const Bytes stored = {0x1B, 0x61, 0x02, 0x1D, 0x76, 0x30, 0x00, 2, 0, 8, 0};
    EXPECT_NE(std::search(got.begin(), got.end(), stored.begin(), stored.end()), got.end());

    // Memory bitmaps: nibble-encoded BMP bytes; bad input ends with 106.
    const std::string bmp = writeBmp(8, 8);
    std::u16string nibbles;
    // Each BMP byte becomes two characters, 0x30 plus its high nibble and 0x30 plus its low
    // nibble, which is the encoding that BinaryConversion 1 decodes.
    for (unsigned char c : bmp) {
        nibbles += static_cast<char16_t>(0x30 + (c >> 4));
        nibbles += static_cast<char16_t>(0x30 + (c & 15));
    }
    printer.SetBinaryConversion(1);
    mark = vp.receivedCount();
    EXPECT_EQ(printer.PrintMemoryBitmap(2, nibbles, 1, -11, -1), 0);
    got = receivedSince(mark, 11);
    // The 8 × 8 image is 1 byte wide and 8 rows high. Alignment -1 gives ESC a 0.
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 11), (Bytes{0x1B, 0x61, 0x00, 0x1D, 0x76, 0x30, 0x00, 1, 0, 8, 0}));
    EXPECT_EQ(printer.PrintMemoryBitmap(2, nibbles, 2, -11, -1), 106) << "Type 2";
    // 60 characters decode to 30 bytes, which is shorter than the 54-byte BMP header.
    EXPECT_EQ(printer.PrintMemoryBitmap(2, nibbles.substr(0, 60), 1, -11, -1), 106) << "a truncated image";
    EXPECT_EQ(printer.SetLogo(1, u"x"), 106);
    printer.SetBinaryConversion(0);
    // Closing and reopening is what checks that stored bitmaps do not outlive CloseService.
    EXPECT_EQ(printer.Close(), 0);
    ASSERT_EQ(printer.Open(ldn), 0);
    ASSERT_EQ(printer.ClaimDevice(500), 0);
    printer.SetDeviceEnabled(true);
    EXPECT_EQ(printer.ValidateData(2, u"\x1b|3B"), 106) << "CloseService emptied the stored bitmaps";
}

TEST_F(Printer, NarrowPaperCapsBitmapsAt384Dots) {
    ip = "127.0.0.66";
    std::string error;
    ASSERT_TRUE(vp.listenTcp(ip, 9100, &error) && vp.start()) << error;
    // PaperType 1 is written after the "0" that writeLdn writes first, so it replaces that value.
    writeLdn(u"Narrow", {{u"IOType", u"ENet"}, {u"EthIPAddr", u16(ip)}, {u"CodePage", u"0"}, {u"PaperType", u"1"}});
    openClaimEnable(u"Narrow");
    const std::size_t mark = vp.receivedCount();
    ASSERT_EQ(printer.PrintBitmap(2, u16(bmpFile(640, 2)), -11, -1), 0);
    const Bytes got = receivedSince(mark, 11);
    // Bytes 7 and 8 give the row width: 48 bytes is 384 dots.
    EXPECT_EQ(Bytes(got.begin() + 7, got.begin() + 9), (Bytes{48, 0}));
}

// ---------------------------------------------------------------------------
// The cash drawer on the printer's drawer-kick connector.

TEST_F(Drawer, KickBytesForBothPinsAndOnlyWhenEnabled) {
    const auto printerLdn = netPrinter(70);
    // Each pass opens a fresh drawer LDN on the same printer LDN and closes it at the end, so the
    // second pin starts from a closed drawer.
    for (int pin : {5, 2}) {
        ASSERT_EQ(drawer.Open(drawerFor(printerLdn, pin)), 0);
        ASSERT_EQ(drawer.ClaimDevice(500), 0);
        const std::size_t mark = vp.receivedCount();
        EXPECT_EQ(drawer.OpenDrawer(), 105) << "not enabled";
        drawer.SetDeviceEnabled(true);
        EXPECT_EQ(drawer.OpenDrawer(), 0);
        EXPECT_TRUE(drawer.DrawerOpened()) << "at once";
        // ESC p picks the pin with 0x30 for pin 2 or 0x31 for pin 5. Both times are 0x30, which is
        // 48, the value drawerFor writes for both pulse times.
        const Bytes kick = {0x1B, 0x70, static_cast<std::uint8_t>(pin == 5 ? 0x31 : 0x30), 0x30, 0x30};
        const Bytes got = receivedSince(mark, kick.size());
        EXPECT_TRUE(contains(got, kick)) << "pin " << pin;
        EXPECT_EQ(drawer.WaitForDrawerClose(100, 1000, 100, 100), 106);
        EXPECT_EQ(drawer.Close(), 0);
    }
}

TEST_F(Drawer, TheDrawerSwitchBecomesOpenAndClosedEvents) {
    const auto printerLdn = netPrinter(71);
    ASSERT_EQ(drawer.Open(drawerFor(printerLdn, 2)), 0);
    EXPECT_EQ(drawer.GetPropertyNumber(8), 1008003);
    EXPECT_FALSE(drawer.DrawerOpened());
    ASSERT_EQ(drawer.ClaimDevice(500), 0);
    drawer.SetDeviceEnabled(true);
    // Closed drawer: status byte 0x16 after open gives DRAWERCLOSED; then 0x12 gives DRAWEROPEN.
    EXPECT_EQ(drawerEvents(1, 4000), std::vector<int>{opos::CASH_SUE_DRAWERCLOSED});
    // The virtual printer changes the drawer bit in its status replies. The drawer learns of the
    // change only through its own status queries.
    vp.setDrawerOpen(true);
    EXPECT_EQ(drawerEvents(1, 4000), std::vector<int>{opos::CASH_SUE_DRAWEROPEN});
    EXPECT_TRUE(drawer.DrawerOpened());
    EXPECT_EQ(drawerEvents(1, 1500), std::vector<int>{}) << "an unchanged byte gives no event";
    EXPECT_GE(vp.statusRequests(), 2);
}

// In a till the printer is claimed in the same process: the drawer still
// asks about the drawer switch itself, so it sees the drawer shut without
// waiting for the next print.
TEST_F(Drawer, SeesTheSwitchWhileItsPrinterIsClaimed) {
    const auto printerLdn = netPrinter(72);
    // The printer is claimed and has printed before the drawer opens, so the drawer shares a line
    // that is already in use.
    openClaimEnable(printerLdn);
    ASSERT_EQ(printer.PrintNormal(2, u"x"), 0);
    ASSERT_EQ(drawer.Open(drawerFor(printerLdn, 2)), 0);
    ASSERT_EQ(drawer.ClaimDevice(500), 0);
    drawer.SetDeviceEnabled(true);
    EXPECT_EQ(drawerEvents(1, 4000), std::vector<int>{opos::CASH_SUE_DRAWERCLOSED});
    vp.setDrawerOpen(true);
    EXPECT_EQ(drawerEvents(1, 4000), std::vector<int>{opos::CASH_SUE_DRAWEROPEN});
    vp.setDrawerOpen(false);
    EXPECT_EQ(drawerEvents(1, 4000), std::vector<int>{opos::CASH_SUE_DRAWERCLOSED});
    EXPECT_FALSE(drawer.DrawerOpened()) << "no print was needed to learn it";
    ASSERT_EQ(printer.PrintNormal(2, u"still prints\n"), 0) << "the two share the printer's line";
    drawer.Close();
}

TEST_F(Drawer, CanBeEnabledWithoutAClaim) {
    const auto printerLdn = netPrinter(73);
    ASSERT_EQ(drawer.Open(drawerFor(printerLdn, 2)), 0);
    // Enabling an unclaimed drawer must succeed, and releasing it afterwards must still fail with
    // 103 because it was never claimed.
    drawer.SetDeviceEnabled(true);
    EXPECT_EQ(drawer.ResultCode(), 0);
    EXPECT_TRUE(drawer.DeviceEnabled());
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    EXPECT_GE(vp.statusRequests(), 2) << "sharable: enabled without a claim, it asks about its switch at once and then on its timer";
    EXPECT_EQ(drawer.ReleaseDevice(), 103);
}

// Released while enabled, without CloseService: its timers and event thread
// stop before its members go (run under ASan and TSan).
TEST_F(Drawer, ReleasedWhileItsTimersRun) {
    const auto printerLdn = netPrinter(74);
    const auto ldn = drawerFor(printerLdn, 2);
    // Three rounds, each a little later, release the object at different points around a timer
    // tick.
    for (int round = 0; round < 3; ++round) {
        IDispatch* object = nullptr;
        ASSERT_EQ(CoCreateInstanceByProgID(u"Vornik.OPOS.CashDrawer", IID_IDispatch, reinterpret_cast<void**>(&object)),
                  S_OK);
        std::vector<VARIANT> open{VARIANT::Bstr(u"CashDrawer"), VARIANT::Bstr(ldn), VARIANT::Dispatch(nullptr)};
        VARIANT result;
        // Dispatch ID 1 opens the drawer with class, LDN and a null events dispatch. Dispatch ID
        // 12 then enables it, and Release is its only teardown.
        ASSERT_EQ(object->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, open, &result), S_OK);
        ASSERT_EQ(result.lVal, 0);
        std::vector<VARIANT> enable{VARIANT::I4(3), VARIANT::I4(1)};
        ASSERT_EQ(object->Invoke(12, IID_NULL, 0, DISPATCH_METHOD, enable, &result), S_OK);
        std::this_thread::sleep_for(std::chrono::milliseconds(1000 + 20 * round));  // a timer tick is due about now
        object->Release();
    }
}

TEST_F(Drawer, MissingSettingsFailTheOpen) {
    const std::u16string key = u"SOFTWARE\\OLEforRetail\\ServiceOPOS\\CashDrawer\\Broken";
    setValue(key, u"", u"Vornik.OPOS.CashDrawer");
    // The drawer's LDN names a printer LDN that does not exist, and it has no drawer settings, so
    // Open fails with 403.
    setValue(key, u"Uses", u"Nowhere");
    EXPECT_EQ(drawer.Open(u"Broken"), 403);
}

}  // namespace

// Each test binary names its own log folder. runDriverSuite also installs the faster clock and the
// scratch registry before any test runs.
int main(int argc, char** argv) { return vornik::test::runDriverSuite(argc, argv, "vornik-printer-log"); }
