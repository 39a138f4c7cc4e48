// What a till sees between sales and from several programs: status events
// while nothing is printed, printers that answer a status question with one
// byte, an off-line state that rests on the latest answer only, questions
// asked by timers that never hold a device for long, claims per device, and
// the sharable drawer.
#include "PrinterFixture.h"

#include <conlink/Conlink.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

long msSince(Clock::time_point start) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// A virtual printer of either kind on a loopback address.
std::unique_ptr<vprinter::VirtualPrinter> startNetPrinter(const std::string& ip, bool fourByte) {
    vprinter::VirtualPrinter::Options options;
    options.fourByteOfflineReply = fourByte;
    auto vp = std::make_unique<vprinter::VirtualPrinter>(options);
    std::string error;
    if (!vp->listenTcp(ip, 9100, &error) || !vp->start()) ADD_FAILURE() << error;
    return vp;
}

class DeviceStatus : public Drawer {
protected:
    // A printer LDN for a printer already listening on 127.0.0.<host>.
    std::u16string ldnAt(int host, const std::u16string& name) {
        writeLdn(name, {{u"IOType", u"ENet"}, {u"EthIPAddr", u16("127.0.0." + std::to_string(host))}, {u"CodePage", u"0"}});
        return name;
    }
    // Waits for the status event `wanted`; how long it took, or -1.
    long msUntilStatus(int wanted, int waitMs) {
        const auto start = Clock::now();
        bool seen = false;
        printer.onStatusUpdate = [&](int s) { seen = seen || s == wanted; };
        while (!seen && msSince(start) < waitMs)
            if (printer.waitForEvent(20)) printer.dispatchEvents();
        printer.onStatusUpdate = nullptr;
        return seen ? msSince(start) : -1;
    }
    static std::string claimFromAnotherProcess(const std::u16string& ldn, const char* deviceClass) {
        return claimInAnotherProcess(ldn, "200", deviceClass);
    }
};

// ---------------------------------------------------------------------------
// Status while nothing is printed, for both kinds of printer and line.

struct Line {
    const char* what;
    bool serial;
    bool fourByte;
    int boundMs;  // a change reaches the application within this long
    int host;     // 127.0.0.<host> of the network printers
};

class IdleStatus : public DeviceStatus, public testing::WithParamInterface<Line> {};

TEST_P(IdleStatus, CoverAndPaperChangesArriveWithoutAPrint) {
    const Line line = GetParam();
    vprinter::VirtualPrinter::Options options;
    options.fourByteOfflineReply = line.fourByte;
    vprinter::VirtualPrinter own(options);
    std::string error;
    std::u16string ldn;
    if (line.serial) {
        const std::string pty = own.openPty(&error);
        ASSERT_FALSE(pty.empty()) << error;
        ldn = u"IdleSerial";
        writeLdn(ldn, {{u"IOType", u"COM"}, {u"Serial Port", u16(pty)}, {u"BaudRate", u"9600"}, {u"ByteSize", u"8"},
                       {u"Parity", u"0"}, {u"StopBits", u"0"}, {u"FlowControl", u"0"}, {u"CodePage", u"0"}});
    } else {
        ASSERT_TRUE(own.listenTcp("127.0.0." + std::to_string(line.host), 9100, &error)) << error;
        ldn = ldnAt(line.host, u"IdleNet");
    }
    ASSERT_TRUE(own.start());
    openClaimEnable(ldn);
    // The first answer reports the cover shut and paper present.
    EXPECT_GE(msUntilStatus(opos::PTR_SUE_REC_PAPEROK, 2 * line.boundMs), 0);
    const int slack = 1000;  // a loaded machine
    own.setCoverOpen(true);
    const long coverOpen = msUntilStatus(opos::PTR_SUE_COVER_OPEN, line.boundMs + slack);
    EXPECT_GE(coverOpen, 0) << line.what;
    EXPECT_EQ(printer.CoverOpen(), true);
    own.setPaperEnd(true);
    EXPECT_GE(msUntilStatus(opos::PTR_SUE_REC_EMPTY, line.boundMs + slack), 0) << line.what;
    EXPECT_TRUE(printer.RecEmpty());
    own.setCoverOpen(false);
    own.setPaperEnd(false);
    EXPECT_GE(msUntilStatus(opos::PTR_SUE_REC_PAPEROK, line.boundMs + slack), 0) << line.what;
    EXPECT_FALSE(printer.CoverOpen());
    EXPECT_FALSE(printer.RecEmpty());
    std::printf("[ measured ] %s: cover open reported after %ld ms\n", line.what, coverOpen);
    printer.Close();
    own.stop();
}

INSTANTIATE_TEST_SUITE_P(Lines, IdleStatus,
                         testing::Values(Line{"network, four bytes", false, true, 3000, 121},
                                         Line{"network, one byte", false, false, 3000, 122},
                                         Line{"serial, four bytes", true, true, 2000, 0},
                                         Line{"serial, one byte", true, false, 2000, 0}),
                         [](const testing::TestParamInfo<Line>& info) {
                             return std::string(info.param.serial ? "Serial" : "Network") +
                                    (info.param.fourByte ? "FourByte" : "OneByte");
                         });

// A network printer is connected to at most once a second by the idle status.
TEST_F(DeviceStatus, AnIdleNetworkPrinterIsNotConnectedToMoreThanOnceASecond) {
    const auto ldn = netPrinter(123);
    openClaimEnable(ldn);
    const int before = vp.connectionsAccepted();
    std::this_thread::sleep_for(std::chrono::milliseconds(4600));
    const int connects = vp.connectionsAccepted() - before;
    EXPECT_GE(connects, 2) << "the printer is asked while idle";
    EXPECT_LE(connects, 4) << "at most one connection a second";
}

// The same state gives the same answers whichever protocol the printer speaks.
TEST_F(DeviceStatus, OneBytePrintersReportWhatFourBytePrintersReport) {
    struct State {
        const char* what;
        std::function<void(vprinter::VirtualPrinter&)> set;
        int printNormal;
        int checkHealth;
        const char* healthText;
    } states[] = {
        {"ready", [](vprinter::VirtualPrinter&) {}, 0, 0, "External HCheck: Complete"},
        {"cover open", [](vprinter::VirtualPrinter& p) { p.setCoverOpen(true); }, 0, opos::OPOS_E_EXTENDED,
         "External HCheck: Cover open"},
        {"paper end", [](vprinter::VirtualPrinter& p) { p.setPaperEnd(true); }, 0, opos::OPOS_E_EXTENDED,
         "External HCheck: Paper empty"},
        {"off line", [](vprinter::VirtualPrinter& p) { p.setOffline(true); }, opos::OPOS_E_OFFLINE,
         opos::OPOS_E_OFFLINE, "External HCheck: Printer off line"},
    };
    for (bool fourByte : {true, false}) {
        for (const auto& s : states) {
            const std::string what = std::string(fourByte ? "four bytes, " : "one byte, ") + s.what;
            auto own = startNetPrinter("127.0.0.124", fourByte);
            s.set(*own);
            opos::POSPrinter p;
            std::vector<int> events;
            p.onStatusUpdate = [&](int e) { events.push_back(e); };
            ASSERT_EQ(p.Open(ldnAt(124, u"Kinds")), 0);
            ASSERT_EQ(p.ClaimDevice(1000), 0);
            p.SetDeviceEnabled(true);
            EXPECT_EQ(p.PrintNormal(2, u"kind\n"), s.printNormal) << what;
            EXPECT_EQ(p.CheckHealth(2), s.checkHealth) << what;
            EXPECT_EQ(utf16ToUtf8(p.CheckHealthText()), s.healthText) << what;
            for (int i = 0; i < 10; ++i)
                if (p.waitForEvent(20)) p.dispatchEvents();
            const bool coverEvent = std::find(events.begin(), events.end(), opos::PTR_SUE_COVER_OPEN) != events.end();
            const bool emptyEvent = std::find(events.begin(), events.end(), opos::PTR_SUE_REC_EMPTY) != events.end();
            EXPECT_EQ(coverEvent, std::string(s.what) == "cover open") << what;
            EXPECT_EQ(emptyEvent, std::string(s.what) == "paper end") << what;
            p.Close();
            own->stop();
        }
    }
}

// A reply that said "off line" is not held against the printer once it
// answers otherwise, whatever form the later answer takes.
TEST_F(DeviceStatus, AnOffLineStateRestsOnTheLatestAnswerOnly) {
    auto first = startNetPrinter("127.0.0.125", true);
    first->setOffline(true);
    openClaimEnable(ldnAt(125, u"Stale"));
    EXPECT_EQ(printer.PrintNormal(2, u"kept back\n"), opos::OPOS_E_OFFLINE);
    first->stop();
    // The same address now answers with one byte, on line.
    auto second = startNetPrinter("127.0.0.125", false);
    EXPECT_EQ(printer.PrintNormal(2, u"printed\n"), 0);
    second->waitForReceived(20, 2000);
    EXPECT_NE(text(second->received()).find("printed"), std::string::npos);
    printer.Close();
}

// ---------------------------------------------------------------------------
// Questions asked by timers wait a short bound; a job keeps its own.

TEST_F(DeviceStatus, TimersNeverHoldASilentPrinterForLong) {
    constexpr long kJobBoundMs = 15000;  // a job's status question on a network printer
    const auto printerLdn = netPrinter(126);
    openClaimEnable(printerLdn);
    ASSERT_EQ(drawer.Open(drawerFor(printerLdn, 2)), 0);
    ASSERT_EQ(drawer.ClaimDevice(500), 0);
    drawer.SetDeviceEnabled(true);
    vp.setSilent(true);
    // The drawer's poll and the printer's idle question are waiting for
    // their answers now.
    std::this_thread::sleep_for(std::chrono::milliseconds(1600));
    const auto start = Clock::now();
    EXPECT_EQ(printer.PrintNormal(2, u"silence\n"), opos::OPOS_E_TIMEOUT);
    const long took = msSince(start);
    // Its own bound, at most one question of each timer (1 s each) before
    // it, and a loaded machine; a timer that held the device for its own
    // 15 s would double it.
    EXPECT_LT(took, kJobBoundMs + 2000 + 1000);
    std::printf("[ measured ] PrintNormal on a silent printer with both timers running: %ld ms\n", took);
    vp.setSilent(false);
    drawer.Close();
    printer.Close();
}

TEST_F(DeviceStatus, ASilentIdlePrinterLogsOneErrorLineAMinute) {
    const std::u16string vendor = u"SOFTWARE\\OLEforRetail\\ServiceInfo\\Vornik";
    setValue(vendor, u"LogVerbosity", u"3");
    const std::string logPath = std::string(std::getenv("VORNIK_LOG_ROOT")) + "/c/Vornik_Opos_Driver.log";
    const auto ldn = netPrinter(127);
    openClaimEnable(ldn);
    vp.setSilent(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(5000));
    vp.setSilent(false);
    // The question asked in the silence fails (1 s), the next one is answered.
    std::this_thread::sleep_for(std::chrono::milliseconds(4000));
    printer.Close();
    setValue(vendor, u"LogVerbosity", u"0");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the log writer is asynchronous
    std::ifstream in(logPath);
    std::string line;
    int errors = 0, recovered = 0;
    while (std::getline(in, line)) {
        if (line.find("Error: idle status") != std::string::npos) ++errors;
        if (line.find("answers its status question again") != std::string::npos) ++recovered;
    }
    EXPECT_EQ(errors, 1) << "five seconds of silence";
    EXPECT_EQ(recovered, 1);
}

// ---------------------------------------------------------------------------
// Claims per device.

TEST_F(DeviceStatus, AClaimExcludesItsOwnDeviceOnly) {
    auto a = startNetPrinter("127.0.0.128", true);
    auto b = startNetPrinter("127.0.0.129", true);
    const auto printerA = ldnAt(128, u"ClaimA"), printerA2 = ldnAt(128, u"ClaimA2"), printerB = ldnAt(129, u"ClaimB");
    ASSERT_EQ(printer.Open(printerA), 0);
    ASSERT_EQ(printer.ClaimDevice(1000), 0);
    ASSERT_EQ(drawer.Open(drawerFor(printerA, 2)), 0);
    ASSERT_EQ(drawer.ClaimDevice(1000), 0);
    struct Case {
        std::u16string ldn;
        const char* deviceClass;
        const char* expected;
    } cases[] = {
        {printerB, "POSPrinter", "open 0 claim 0\n"},
        {printerA2, "POSPrinter", "open 0 claim 102\n"},
        {printerA, "POSPrinter", "open 0 claim 102\n"},
        {drawerFor(printerB, 2), "CashDrawer", "open 0 claim 0\n"},
        {drawerFor(printerA2, 5), "CashDrawer", "open 0 claim 102\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(claimFromAnotherProcess(c.ldn, c.deviceClass), c.expected) << utf16ToUtf8(c.ldn);
    ASSERT_EQ(printer.ReleaseDevice(), 0);
    ASSERT_EQ(drawer.ReleaseDevice(), 0);
    EXPECT_EQ(claimFromAnotherProcess(printerA2, "POSPrinter"), "open 0 claim 0\n") << "released";
    EXPECT_EQ(claimFromAnotherProcess(drawerFor(printerA2, 5), "CashDrawer"), "open 0 claim 0\n") << "released";
}

// ---------------------------------------------------------------------------
// The drawer.

// Enabled without a claim (it is sharable), the drawer kicks and follows its switch.
TEST_F(DeviceStatus, AnUnclaimedEnabledDrawerOpens) {
    const auto printerLdn = netPrinter(130);
    ASSERT_EQ(drawer.Open(drawerFor(printerLdn, 2)), 0);
    drawer.SetDeviceEnabled(true);
    ASSERT_TRUE(drawer.DeviceEnabled());
    EXPECT_EQ(drawer.OpenDrawer(), 0) << drawer.ResultCodeExtended();
    EXPECT_TRUE(drawer.DrawerOpened());
    EXPECT_EQ(vp.drawerKicks(), 1);
    EXPECT_TRUE(vp.status().drawerOpen);
}

// Enabling asks the switch: a drawer that stands open reads open at once.
TEST_F(DeviceStatus, DrawerOpenedIsTrueFromTheStart) {
    const auto printerLdn = netPrinter(131);
    vp.setDrawerOpen(true);
    ASSERT_EQ(drawer.Open(drawerFor(printerLdn, 2)), 0);
    ASSERT_EQ(drawer.ClaimDevice(500), 0);
    drawer.SetDeviceEnabled(true);
    EXPECT_TRUE(drawer.DrawerOpened());
}

// A printer that takes the connection but never reads takes no kick either:
// the call says so and DrawerOpened stays as it was.
TEST_F(DeviceStatus, AKickThePrinterNeverTookIsNoSuccess) {
    const auto printerLdn = netPrinter(132);
    ASSERT_EQ(drawer.Open(drawerFor(printerLdn, 2)), 0);
    ASSERT_EQ(drawer.ClaimDevice(500), 0);
    drawer.SetDeviceEnabled(true);
    ASSERT_FALSE(drawer.DrawerOpened());
    vp.setReading(false);
    const auto start = Clock::now();
    const int rc = drawer.OpenDrawer();
    const long took = msSince(start);
    EXPECT_TRUE(rc == opos::OPOS_E_TIMEOUT || rc == opos::OPOS_E_FAILURE) << rc;
    EXPECT_EQ(drawer.ResultCodeExtended(), CONLINK_NET_RECEIVE);
    EXPECT_FALSE(drawer.DrawerOpened());
    EXPECT_LT(took, 15000 + 2000) << "bounded by the reply wait";
    drawer.SetDeviceEnabled(false);
    vp.setReading(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(vp.drawerKicks(), 0) << "no ESC p reached the printer";
}

}  // namespace
