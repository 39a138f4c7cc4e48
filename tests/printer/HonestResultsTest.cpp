// Results that say what happened: several printers in one process, jobs that
// do not reach the printer, a printer that is off line or switched off, and
// refused work that leaves nothing behind.
#include "PrinterFixture.h"

#include "EscPosRenderer.h"

#include <atomic>
#include <climits>
#include <cstdlib>
#include <functional>

#include <conlink/Conlink.h>
#include <fstream>

namespace {

// A printer LDN for 127.0.0.<host> without starting a virtual printer there.
std::u16string ldnFor(int host) {
    const std::u16string ldn = u"Honest" + u16(std::to_string(host));
    const std::u16string key = u"SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter\\" + ldn;
    setValue(key, u"", u"Vornik.Opos.Printer");
    setValue(key, u"Model", u"80");
    setValue(key, u"PaperType", u"0");
    setValue(key, u"IOType", u"ENet");
    setValue(key, u"EthIPAddr", u16("127.0.0." + std::to_string(host)));
    return ldn;
}

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

using Honest = Printer;

// Each printer object sends through its own connection: receipts printed by
// three threads at once each reach their own printer, none another.
TEST_F(Honest, SeveralPrintersInOneProcessEachGetTheirOwnReceipts) {
    constexpr int kPrinters = 3, kReceipts = 15;
    vprinter::VirtualPrinter printers[kPrinters];
    std::u16string ldns[kPrinters];
    for (int i = 0; i < kPrinters; ++i) {
        std::string error;
        ASSERT_TRUE(printers[i].listenTcp("127.0.0." + std::to_string(81 + i), 9100, &error)) << error;
        ASSERT_TRUE(printers[i].start());
        ldns[i] = ldnFor(81 + i);
    }
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int i = 0; i < kPrinters; ++i) {
        threads.emplace_back([&, i] {
            opos::POSPrinter p;
            if (p.Open(ldns[i]) != 0 || p.ClaimDevice(5000) != 0) {
                ++failures;
                return;
            }
            p.SetDeviceEnabled(true);
            for (int r = 0; r < kReceipts; ++r)
                if (p.PrintNormal(2, u16("<P" + std::to_string(i) + "R" + std::to_string(r) + ">\n")) != 0) ++failures;
            p.Close();
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    for (int i = 0; i < kPrinters; ++i) {
        const std::string got = text(printers[i].received());
        for (int other = 0; other < kPrinters; ++other) {
            for (int r = 0; r < kReceipts; ++r) {
                const std::string tag = "<P" + std::to_string(other) + "R" + std::to_string(r) + ">";
                EXPECT_EQ(got.find(tag) != std::string::npos, other == i) << "printer " << i << ", " << tag;
            }
        }
    }
}

// A drawer kicks the drawer of the printer it names, also while another
// printer of the process was connected last.
TEST_F(Honest, ADrawerKicksThePrinterItUses) {
    vprinter::VirtualPrinter mine, other;
    std::string error;
    ASSERT_TRUE(mine.listenTcp("127.0.0.84", 9100, &error) && mine.start()) << error;
    ASSERT_TRUE(other.listenTcp("127.0.0.85", 9100, &error) && other.start()) << error;
    const auto printerLdn = ldnFor(84);
    const std::u16string drawerKey = u"SOFTWARE\\OLEforRetail\\ServiceOPOS\\CashDrawer\\HonestDrawer";
    setValue(drawerKey, u"", u"Vornik.OPOS.CashDrawer");
    setValue(drawerKey, u"Uses", printerLdn);
    setValue(drawerKey, u"ConnectPin", u"2");
    setValue(drawerKey, u"PulseOffTime", u"48");
    setValue(drawerKey, u"PulseOnTime", u"48");
    opos::CashDrawer drawer;
    ASSERT_EQ(drawer.Open(u"HonestDrawer"), 0);
    ASSERT_EQ(drawer.ClaimDevice(1000), 0);
    drawer.SetDeviceEnabled(true);
    opos::POSPrinter elsewhere;  // connected after the drawer
    ASSERT_EQ(elsewhere.Open(ldnFor(85)), 0);
    ASSERT_EQ(elsewhere.ClaimDevice(1000), 0);
    ASSERT_EQ(drawer.OpenDrawer(), 0);
    for (int i = 0; i < 100 && mine.drawerKicks() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(mine.drawerKicks(), 1);
    EXPECT_EQ(other.drawerKicks(), 0);

    // A kick that cannot reach the printer is not reported as done.
    mine.stop();
    EXPECT_EQ(drawer.OpenDrawer(), opos::OPOS_E_FAILURE);
    EXPECT_EQ(drawer.ResultCodeExtended(), CONLINK_NET_CONNECT);
    EXPECT_EQ(other.drawerKicks(), 0);
}

// A job that did not reach the printer is not reported as printed.
TEST_F(Honest, AJobCutOffByThePrinterIsAFailure) {
    const auto ldn = netPrinter(86);
    openClaimEnable(ldn);
    vp.setDropAfter(vp.receivedCount() + 2000);  // the connection is reset mid-job
    const std::u16string job = u16(std::string(200000, 'x') + "\n");
    EXPECT_EQ(printer.PrintNormal(2, job), opos::OPOS_E_FAILURE);
    EXPECT_EQ(printer.ResultCode(), opos::OPOS_E_FAILURE);
    EXPECT_EQ(printer.ResultCodeExtended(), CONLINK_NET_SEND);
    // ErrorString says why in the system's words, not in the code's.
    const std::string why = utf16ToUtf8(printer.ErrorString());
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(why.find("network:"), std::string::npos) << why;
    // The failed job does not come out with the next one.
    vp.setDropAfter(0);
    const std::size_t mark = vp.receivedCount();
    ASSERT_EQ(printer.PrintNormal(2, u"next\n"), 0);
    EXPECT_LT(receivedSince(mark, 40).size(), 100u);
}

TEST_F(Honest, AFailedAsynchronousJobRaisesAnErrorEvent) {
    const auto ldn = netPrinter(87);
    openClaimEnable(ldn);
    printer.SetAsyncMode(true);
    std::vector<int> errors, completes;
    printer.onError = [&](int rc) { errors.push_back(rc); };
    printer.onOutputComplete = [&](int id) { completes.push_back(id); };
    vp.setDropAfter(vp.receivedCount() + 2000);
    EXPECT_EQ(printer.PrintNormal(2, u16(std::string(200000, 'y'))), opos::OPOS_E_FAILURE);
    for (int i = 0; i < 100 && errors.empty(); ++i)
        if (printer.waitForEvent(20)) printer.dispatchEvents();
    EXPECT_EQ(errors, (std::vector<int>{opos::OPOS_E_FAILURE}));
    EXPECT_TRUE(completes.empty()) << "no output-complete event for a job that failed";
}

// A serial printer that stops reading: the write stalls, the wait ends, the
// call says it timed out.
TEST_F(Honest, ASerialPrinterThatStopsReadingTimesOut) {
    const auto ldn = serialPrinter();
    openClaimEnable(ldn);
    vp.setReading(false);
    std::u16string big = u16(std::string(300000, 'z'));
    int data = 0;
    EXPECT_EQ(printer.DirectIO(0, data, big), opos::OPOS_E_TIMEOUT);
    EXPECT_EQ(printer.ResultCodeExtended(), CONLINK_COM_WRITE);
    vp.setReading(true);
}

// A serial write cut off inside an image leaves the printer waiting for the
// rest of the raster, taking whatever comes next as image data. The next job
// first completes that raster with blank bytes, so the printer answers and
// prints again.
TEST_F(Honest, ASerialPrinterCutOffInsideAnImageIsBroughtBackInStep) {
    const auto ldn = serialPrinter();
    openClaimEnable(ldn);
    const std::string tall = bmpFile(576, 6000);  // 72 x 6000 bytes of raster, far more than the line buffers
    vp.setReading(false);
    EXPECT_EQ(printer.PrintBitmap(2, u16(tall), -11, -2), opos::OPOS_E_TIMEOUT);
    EXPECT_EQ(printer.ResultCodeExtended(), CONLINK_COM_WRITE);
    vp.setReading(true);
    const std::size_t mark = vp.receivedCount();
    ASSERT_EQ(printer.PrintNormal(2, u"back in step\n"), 0) << printer.ResultCodeExtended();
    EXPECT_EQ(printer.CheckHealth(2), 0) << "the status question is answered";
    // The new job comes after its status question, not inside the image
    // (the blank raster before it may still be on its way).
    Bytes after;
    for (int i = 0; i < 250 && text(after).find("back in step") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        after = receivedSince(mark, 0);
    }
    const auto question = std::search(after.begin(), after.end(), kStatusQuery.begin(), kStatusQuery.end());
    ASSERT_NE(question, after.end());
    EXPECT_NE(text(Bytes(question, after.end())).find("back in step"), std::string::npos);
}

// A printer that reports itself off line receives nothing but the status
// question, and the call says so; once back on line, printing goes on.
TEST_F(Honest, AnOffLinePrinterGetsNothing) {
    const auto ldn = netPrinter(88);
    openClaimEnable(ldn);
    vp.setOffline(true);
    std::size_t mark = vp.receivedCount();
    EXPECT_EQ(printer.PrintNormal(2, u"kept back\n"), opos::OPOS_E_OFFLINE);
    EXPECT_EQ(printer.CutPaper(100), opos::OPOS_E_OFFLINE) << "asks again, still off line";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(receivedSince(mark, 0), cat({kStatusQuery, kStatusQuery})) << "only the status questions";
    vp.setOffline(false);
    mark = vp.receivedCount();
    EXPECT_EQ(printer.PrintNormal(2, u"on line\n"), 0);
    EXPECT_NE(text(receivedSince(mark, 20)).find("on line"), std::string::npos);
}

// A printer that is switched off can still be opened, claimed and enabled;
// a job says it cannot reach it (107, not "disabled"), and printing works
// once it is switched on.
TEST_F(Honest, ASwitchedOffPrinterIsClaimedAndPrintsOnceOn) {
    const auto ldn = ldnFor(89);
    ASSERT_EQ(printer.Open(ldn), 0);
    ASSERT_EQ(printer.ClaimDevice(1000), 0);
    printer.SetDeviceEnabled(true);
    EXPECT_TRUE(printer.DeviceEnabled());
    EXPECT_EQ(printer.PrintNormal(2, u"nobody there\n"), opos::OPOS_E_NOHARDWARE);
    EXPECT_EQ(printer.ResultCodeExtended(), CONLINK_NET_CONNECT);
    vprinter::VirtualPrinter late;
    std::string error;
    ASSERT_TRUE(late.listenTcp("127.0.0.89", 9100, &error) && late.start()) << error;
    EXPECT_EQ(printer.PrintNormal(2, u"switched on\n"), 0);
    late.waitForReceived(20, 2000);
    EXPECT_NE(text(late.received()).find("switched on"), std::string::npos);
}

// Refused work is refused, and none of it comes out with the next job.
TEST_F(Honest, RefusedWorkLeavesNothingBehind) {
    const auto ldn = netPrinter(90 + 1);
    openClaimEnable(ldn);
    struct Case {
        const char* what;
        std::function<int()> call;
    } cases[] = {
        {"negative feed in the middle", [&] { return printer.PrintNormal(2, u"A1\n\x1b|-5lF B1\n"); }},
        {"feed longer than a roll", [&] { return printer.PrintNormal(2, u"A2\n\x1b|2147483647lF"); }},
        {"bitmap width 0", [&] { return printer.PrintBitmap(2, u16(VORNIK_DEMO_LOGO), 0, -1); }},
        {"bitmap width -5", [&] { return printer.PrintBitmap(2, u16(VORNIK_DEMO_LOGO), -5, -1); }},
        {"bitmap width INT_MIN", [&] { return printer.PrintBitmap(2, u16(VORNIK_DEMO_LOGO), INT_MIN, -1); }},
        {"EAN-8 with letters", [&] { return printer.PrintBarCode(2, u"12AB567", 103, 50, 2, -2, -13); }},
        {"EAN-13 with letters", [&] { return printer.PrintBarCode(2, u"12345678901X", 104, 50, 2, -2, -13); }},
        {"ITF with letters", [&] { return printer.PrintBarCode(2, u"12AB", 106, 50, 2, -2, -13); }},
        {"empty EAN-8", [&] { return printer.PrintBarCode(2, u"", 103, 50, 2, -2, -13); }},
        {"empty Code 39", [&] { return printer.PrintBarCode(2, u"", 108, 50, 2, -2, -13); }},
        {"empty Code 93", [&] { return printer.PrintBarCode(2, u"", 109, 50, 2, -2, -13); }},
        {"empty QR code", [&] { return printer.PrintBarCode(2, u"", 204, 50, 4, -2, -13); }},
        {"empty PDF417", [&] { return printer.PrintBarCode(2, u"", 201, 50, 2, -2, -13); }},
        {"empty ITF", [&] { return printer.PrintBarCode(2, u"", 106, 50, 2, -2, -13); }},
        {"empty EAN-13", [&] { return printer.PrintBarCode(2, u"", 104, 50, 2, -2, -13); }},
        // Data the printer refuses.
        {"Code 128 outside its sets", [&] { return printer.PrintBarCode(2, u"caf\u00e9", 110, 50, 2, -2, -13); }},
        {"Code 128 lone {", [&] { return printer.PrintBarCode(2, u"{", 110, 50, 2, -2, -13); }},
        {"Code 128 trailing {", [&] { return printer.PrintBarCode(2, u"AB{", 110, 50, 2, -2, -13); }},
        {"Code 128 {{{{{", [&] { return printer.PrintBarCode(2, u"{{{{{", 110, 50, 2, -2, -13); }},
        {"Code 128 unknown {X", [&] { return printer.PrintBarCode(2, u"AB{XCD", 110, 50, 2, -2, -13); }},
        {"Code 93 non-ASCII", [&] { return printer.PrintBarCode(2, u"\u00c4BC", 109, 50, 2, -2, -13); }},
        {"Code 39 with NUL", [&] { return printer.PrintBarCode(2, std::u16string(u"AB\0CD", 5), 108, 50, 2, -2, -13); }},
        {"Code 39 lower case", [&] { return printer.PrintBarCode(2, u"abc", 108, 50, 2, -2, -13); }},
        {"QR code beyond its capacity", [&] { return printer.PrintBarCode(2, u16(std::string(3000, 'x')), 204, 0, 1, -2, -11); }},
        {"PDF417 beyond its capacity", [&] { return printer.PrintBarCode(2, u16(std::string(1200, 'x')), 201, 50, 1, -2, -11); }},
        // Symbols wider than the paper.
        {"Code 39 wider than the paper", [&] { return printer.PrintBarCode(2, u"ABCDEFGHIJKLMNOPQRSTUVWXYZ", 108, 50, 2, -2, -13); }},
        {"QR code wider than the paper", [&] { return printer.PrintBarCode(2, u16(std::string(1000, 'x')), 204, 0, 15, -2, -11); }},
        // Geometry the printer cannot use.
        {"bar code height 0", [&] { return printer.PrintBarCode(2, u"ABC", 108, 0, 2, -2, -13); }},
        {"bar code width 0", [&] { return printer.PrintBarCode(2, u"ABC", 108, 50, 0, -2, -13); }},
        {"bar code width -3", [&] { return printer.PrintBarCode(2, u"ABC", 108, 50, -3, -2, -13); }},
        {"bar code width 1000", [&] { return printer.PrintBarCode(2, u"ABC", 108, 50, 1000, -2, -13); }},
        {"bar code width INT_MIN", [&] { return printer.PrintBarCode(2, u"ABC", 108, 50, INT_MIN, -2, -13); }},
        {"QR code module 0", [&] { return printer.PrintBarCode(2, u"ABC", 204, 0, 0, -2, -11); }},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.call(), opos::OPOS_E_ILLEGAL) << c.what;
        EXPECT_EQ(printer.ResultCode(), opos::OPOS_E_ILLEGAL) << c.what;
        const std::size_t mark = vp.receivedCount();
        ASSERT_EQ(printer.PrintNormal(2, u"clean\n"), 0) << c.what;
        const Bytes got = receivedSince(mark, kStatusQuery.size() + 24 + 6);
        // The next job is its status question, its prefix and its text: nothing left over.
        EXPECT_EQ(got.size(), kStatusQuery.size() + 24 + 6) << c.what;
        EXPECT_EQ(text(got).find("A1"), std::string::npos) << c.what;
    }
}

// Data with a NUL inside prints whole where the symbology holds a NUL: the
// printer gets all of it and draws the symbol.
TEST_F(Honest, BarCodeDataWithANulPrintsWhole) {
    openClaimEnable(netPrinter(94));
    const std::u16string withNul(u"AB\0CD", 5);
    struct Case {
        const char* what;
        int symbology, width;
    } cases[] = {{"Code 93", 109, 2}, {"Code 128", 110, 2}, {"PDF417", 201, 2}, {"QR code", 204, 4}};
    for (const auto& c : cases) {
        const std::size_t mark = vp.receivedCount();
        ASSERT_EQ(printer.PrintBarCode(2, withNul, c.symbology, 50, c.width, -2, -13), 0) << c.what;
        ASSERT_EQ(printer.CutPaper(100), 0);
        const Bytes got = receivedSince(mark, 20);
        const Bytes whole = {'A', 'B', 0, 'C', 'D'};
        EXPECT_NE(std::search(got.begin(), got.end(), whole.begin(), whole.end()), got.end()) << c.what << ": data cut";
        const auto drawn = vprinter::EscPosRenderer::render(got);
        ASSERT_EQ(drawn.size(), 1u) << c.what;
        EXPECT_FALSE(drawn[0].image.inkBox().empty()) << c.what;
        for (const auto& line : drawn[0].notDrawn)
            EXPECT_TRUE(line.rfind("ESC = ", 0) == 0) << c.what << ": " << line;
    }
}

// Bitmaps wider than the paper print at the paper's width whichever method
// prints them, and a stored one leaves no error code behind.
TEST_F(Honest, BitmapsWiderThanThePaperPrintAtItsWidth) {
    openClaimEnable(netPrinter(95));
    const Bytes rasterOf576 = {0x1D, 0x76, 0x30, 0x00, 72, 0};  // GS v 0, 72 bytes a row
    auto printedAtPaperWidth = [&](const char* what, const std::function<int()>& call) {
        const std::size_t mark = vp.receivedCount();
        ASSERT_EQ(call(), 0) << what;
        ASSERT_EQ(printer.CutPaper(100), 0) << what;
        const Bytes got = receivedSince(mark, 8 + 72 * 10);
        EXPECT_NE(std::search(got.begin(), got.end(), rasterOf576.begin(), rasterOf576.end()), got.end()) << what;
        const auto drawn = vprinter::EscPosRenderer::render(got);
        ASSERT_EQ(drawn.size(), 1u) << what;
        for (const auto& line : drawn[0].notDrawn) EXPECT_EQ(line.find("GS v"), std::string::npos) << what << ": " << line;
    };
    const std::string wide = bmpFile(1200, 40);
    printedAtPaperWidth("PrintBitmap", [&] { return printer.PrintBitmap(2, u16(wide), -11, -1); });
    const std::u16string memory = codePageToUtf16Lossless(writeBmp(1200, 40), systemAnsiCodePage());
    printedAtPaperWidth("PrintMemoryBitmap", [&] { return printer.PrintMemoryBitmap(2, memory, 1, -11, -1); });
    for (int width : {-11, INT_MAX}) {
        ASSERT_EQ(printer.SetBitmap(1, 2, u16(wide), width, -1), 0) << width;
        EXPECT_EQ(printer.ResultCodeExtended(), 0) << "nothing to tell after a stored bitmap";
        printedAtPaperWidth("SetBitmap", [&] { return printer.PrintNormal(2, u"\x1b|1B"); });
    }
}

TEST_F(Honest, TheOpenServiceHeaderComesBeforeTheReadersLines) {
    setValue(u"SOFTWARE\\OLEforRetail\\ServiceInfo\\Vornik", u"LogVerbosity", u"6");
    const auto ldn = netPrinter(92);
    ASSERT_EQ(printer.Open(ldn), 0);
    printer.Close();
    setValue(u"SOFTWARE\\OLEforRetail\\ServiceInfo\\Vornik", u"LogVerbosity", u"0");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the log writer is asynchronous
    std::ifstream in(std::string(std::getenv("VORNIK_LOG_ROOT")) + "/c/Vornik_Opos_Driver.log");
    std::string line, log;
    while (std::getline(in, line)) log += line + "\n";
    const std::size_t header = log.rfind(">>> OpenService");
    ASSERT_NE(header, std::string::npos) << log;
    const std::size_t reader = log.find(">>> GetRegETHSettings", log.rfind(std::string(60, '-')));
    ASSERT_NE(reader, std::string::npos) << log;
    EXPECT_LT(header, reader) << log;
}

}  // namespace

namespace {

// The external health check asks the printer and says what it found.
TEST_F(Honest, TheExternalHealthCheckAsksThePrinter) {
    const auto ldn = netPrinter(93);
    openClaimEnable(ldn);
    EXPECT_EQ(printer.CheckHealth(2), 0);
    EXPECT_EQ(printer.CheckHealthText(), u"External HCheck: Complete");
    vp.setCoverOpen(true);
    EXPECT_EQ(printer.CheckHealth(2), opos::OPOS_E_EXTENDED);
    EXPECT_EQ(printer.CheckHealthText(), u"External HCheck: Cover open");
    vp.setCoverOpen(false);
    vp.setPaperEnd(true);
    EXPECT_EQ(printer.CheckHealth(2), opos::OPOS_E_EXTENDED);
    EXPECT_EQ(printer.CheckHealthText(), u"External HCheck: Paper empty");
    vp.setPaperEnd(false);
    vp.stop();
    EXPECT_EQ(printer.CheckHealth(2), opos::OPOS_E_NOHARDWARE);
    EXPECT_EQ(printer.CheckHealthText(), u"External HCheck: No answer from the printer");
}

}  // namespace
