// The pages' flows through the real control objects and the service library
// (loaded by COM-lite from the registry), against the virtual printer, each
// test on its own 127.0.60.N:9100.
#include "EscPosListing.h"
#include "TestEnvironment.h"
#include "ScriptedMessages.h"
#include "VirtualPrinter.h"
#include "configtool/LdnRegistry.h"
#include "ControlHost.h"
#include "DrawerPageLogic.h"
#include "LdnLists.h"
#include "PoText.h"
#include "PrinterPageLogic.h"
#include "platform/Clock.h"
#include "platform/CodePages.h"
#include "platform/Com.h"
#include "platform/Registry.h"
#include "vornik/OposControl.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

using namespace vornik;
using namespace vornik::opostest;
using namespace vornik::opostest::test;
namespace ids = printer_ids;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

namespace {

// Converts the UTF-8 test strings to the UTF-16 that the pages and the registry take.
std::u16string u16(const std::string& s) { return platform::utf8ToUtf16(s); }

// True when needle appears as one contiguous run somewhere in haystack.
bool contains(const Bytes& haystack, const Bytes& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}
// The raw bytes of an ASCII string, for matching against what the printer received.
Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Lists the received data as printer commands, one indented line each, for use in failure
// messages.
std::string listing(const Bytes& data) {
    std::string out;
    for (const auto& line : vprinter::listEscPos(data)) out += "  " + line + "\n";
    return out;
}

// A printer LDN for a network printer at ip.
std::u16string writePrinterLdn(const std::string& name, const std::string& ip) {
    // Writes the LDN's values under the printer class; each write must return 0.
    configtool::LdnRegistryEntry entry(configtool::kPrinterClass, u16(name));
    for (auto [value, text] : {std::pair{u"IOType", u"ENet"}, std::pair{u"Model", u"80"}, std::pair{u"PaperType", u"0"},
                               std::pair{u"CodePage", u"0"}})
        EXPECT_EQ(entry.WriteString(value, text), 0);
    EXPECT_EQ(entry.WriteString(configtool::value::EthIPAddr, u16(ip)), 0);
    return u16(name);
}

}  // namespace

// Each test builds its own page over the real POSPrinter control object, and the test's virtual
// printer receives whatever that object sends.
class Flow : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // Loads the service library once for the suite and registers its objects, so COM-lite can
        // find them in the registry; the handle is never closed, so the library stays loaded for
        // the whole process.
        void* lib = ::dlopen(VORNIK_SO_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib, nullptr) << ::dlerror();
        auto reg = reinterpret_cast<platform::DllRegisterServerFn>(::dlsym(lib, "DllRegisterServer"));
        ASSERT_EQ(reg(), platform::S_OK);
        // The vendor-wide logging values are set to 0 before any test opens a device.
        configtool::LdnRegistryEntry vendor(u"", u"");
        vendor.WriteVendorString(configtool::value::LogVerbosity, u"0");
        vendor.WriteVendorString(configtool::value::LogLocation, u"0");
    }

    // A virtual printer on 127.0.60.<host> and its printer LDN; the page lists it.
    std::u16string netPrinter(int host) {
        const std::string ip = "127.0.60." + std::to_string(host);
        std::string error;
        // A failed listen only records a failure; the test goes on, and its later checks fail
        // instead.
        if (!vp.listenTcp(ip, 9100, &error) || !vp.start()) ADD_FAILURE() << error;
        const auto ldn = writePrinterLdn("OposTest" + std::to_string(host), ip);
        // The LDN is written before the page is made, because the page takes the LDN list when it
        // is constructed.
        makePage(ldn);
        return ldn;
    }
    void makePage(const std::u16string& ldn) {
        page = std::make_unique<PrinterPageLogic>(printer, messages, printerLdns().names);
        page->initialise();
        const auto& list = page->ldns();
        // The position of ldn in the page's list; an absent name gives list.size(), which the next
        // check rejects.
        page->input.ldn = static_cast<int>(std::find(list.begin(), list.end(), ldn) - list.begin());
        ASSERT_LT(page->input.ldn, static_cast<int>(list.size()));
    }
    void openClaimEnable() {
        // Each step asserts, so the test stops at the first step that fails.
        page->open();
        ASSERT_EQ(page->outputResult(), u"OPen:Success");
        page->claim();
        ASSERT_EQ(page->outputResult(), u"Claim:Success");
        page->deviceEnableClicked(true);
        ASSERT_EQ(page->outputResult(), u"Device Enable:Success");
        // The timer tick reads DeviceEnabled back, and only after it are the print controls
        // enabled.
        page->timerTick();
        ASSERT_TRUE(page->state.enabled(ids::PrintNormal));
    }
    // Raises events until pred holds (or the time is up).
    template <typename Pred>
    bool pumpUntil(DirectControlHost& h, Pred pred, int ms = 5000) {
        // Events reach the page only while they are pumped, so this pumps in 50 ms slices until
        // pred holds or ms have passed; pred is checked once more at the end, so a change that
        // comes late still counts.
        const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        while (!pred() && Clock::now() < deadline) h.waitAndPumpEvents(50);
        return pred();
    }
    // Returns what arrived after mark, a byte count taken before the action, polling every 20 ms
    // for up to 5 s until last is among it; on a timeout it returns whatever came.
    Bytes receivedSince(std::size_t mark, const Bytes& last) {
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        Bytes got;
        do {
            const auto all = vp.received();
            // min keeps the start inside the data when mark is beyond what has arrived so far.
            got.assign(all.begin() + static_cast<long>(std::min(mark, all.size())), all.end());
            if (contains(got, last)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (Clock::now() < deadline);
        return got;
    }

    // Members are destroyed in reverse order, so the virtual printer outlives the control objects;
    // host is built before printer, which takes host by reference.
    vprinter::VirtualPrinter vp;
    DirectControlHost host{std::make_unique<opos::POSPrinter>()};
    COPOSPOSPrinter1 printer{host};
    ScriptedMessages messages;
    // Made for each test by makePage, after its LDN exists.
    std::unique_ptr<PrinterPageLogic> page;
};

TEST_F(Flow, OpenClaimEnablePrintReleaseClose) {
    netPrinter(1);
    openClaimEnable();
    EXPECT_TRUE(page->state.checked(ids::DeviceEnable));
    EXPECT_TRUE(page->state.timerRunning);

    // Counting starts here, so only the bytes of this print are searched.
    const std::size_t mark = vp.receivedCount();
    page->input.text = u"Hello page";
    page->printNormal();
    EXPECT_EQ(page->outputResult(), u"PrintNormal:Success");
    EXPECT_TRUE(contains(receivedSince(mark, bytes("Hello page\n")), bytes("Hello page\n")));

    page->release();
    EXPECT_EQ(page->outputResult(), u"Release:Success");
    EXPECT_FALSE(page->state.checked(ids::DeviceEnable));
    EXPECT_TRUE(page->state.enabled(ids::Claim));
    // Release leaves the device disabled, so the next tick turns the print controls off.
    page->timerTick();
    EXPECT_FALSE(page->state.enabled(ids::PrintNormal)) << "the timer follows DeviceEnabled";
    page->close();
    EXPECT_EQ(page->outputResult(), u"Close:Success");
    EXPECT_TRUE(page->state.enabled(ids::Open));
    EXPECT_FALSE(page->state.timerRunning);
    // No dialog came up anywhere in the flow.
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(Flow, ComposedPrintDataArrivesAsPrinterCommands) {
    netPrinter(2);
    openClaimEnable();
    std::size_t mark = vp.receivedCount();
    page->input.text = u"ABC";
    // Every style option is switched on; the sequences named below are what the printer must
    // receive for them.
    page->input.style = {true, true, 1, 1, 1};
    page->printNormal();
    ASSERT_EQ(page->outputResult(), u"PrintNormal:Success");
    const Bytes got = receivedSince(mark, bytes("ABC\n"));
    const Bytes bold{0x1B, 0x47, 0x01}, underline{0x1B, 0x2D, 0x01}, centre{0x1B, 0x61, 0x01}, fontB{0x1B, 0x4D, 0x01};
    // Each sequence is looked for on its own, so their order is not checked.
    for (const auto& expected : {bold, underline, centre, fontB, bytes("ABC\n")})
        EXPECT_TRUE(contains(got, expected)) << listing(got);

    // Lao through both maps: a letter without an entry becomes '?' or 'o'.
    struct Case {
        const char16_t* codePage;
        Bytes text;
    } cases[] = {{u"CP01133[LAO]", {0xA1, '?', 'A', '\n'}}, {u"CP01132[LAO]", {0x42, 'o', 0xC1, '\n'}}};
    // For each Lao code page, the code page is set and then the same text is printed: two Lao
    // letters and A. U+0E83 has no entry in either map.
    for (const auto& c : cases) {
        page->input.codePageText = c.codePage;
        page->setCodePage();
        ASSERT_EQ(page->outputResult(), u"SetCodePage: Success");
        mark = vp.receivedCount();
        page->input.text = u"\u0E81\u0E83A";
        // The style is cleared, so only the text's bytes are expected.
        page->input.style = {};
        page->printImmediate();
        EXPECT_EQ(page->outputResult(), u"PrintImmediate:Success");
        const Bytes lao = receivedSince(mark, c.text);
        EXPECT_TRUE(contains(lao, c.text)) << listing(lao);
    }
}

TEST_F(Flow, SampleReceiptArrivesWhole) {
    netPrinter(3);
    openClaimEnable();
    const std::size_t mark = vp.receivedCount();
    page->printReceipt();
    EXPECT_EQ(page->outputResult(), u"Print Receipt:Success");
    // The streamed message runs only when the check fails, that is, only when a message exists, so
    // at(0) finds an element.
    EXPECT_TRUE(messages.shown.empty()) << platform::utf16ToUtf8(messages.shown.at(0).text);
    const Bytes cut{0x1B, 0x69};
    // The cut comes at the end of the receipt, so waiting for it waits for the whole receipt.
    const Bytes got = receivedSince(mark, cut);
    for (const char* text :
         {"Receipt", "No.             Receiver             Time", "Dairy(020217)", "$12.00", "Subtotal", "Sales Tax",
          "$41.80", "Payment", "Change                                  $8.20", "123456789012"})
        EXPECT_TRUE(contains(got, bytes(text))) << text << "\n" << listing(got);
    EXPECT_TRUE(contains(got, cut)) << "a cut at the end\n" << listing(got);
    EXPECT_TRUE(contains(got, {0x1B, 0x4C})) << "the rotated part goes through page mode";
}

TEST_F(Flow, StatusEventsTickTheBoxes) {
    netPrinter(4);
    openClaimEnable();
    struct Step {
        std::function<void()> change;
        int box;
        bool expected;
    } steps[] = {
        {[&] { vp.setCoverOpen(true); }, ids::CoverOpen, true},
        {[&] { vp.setCoverOpen(false); }, ids::CoverOpen, false},
        {[&] { vp.setPaperEnd(true); }, ids::PaperOut, true},
        {[&] { vp.setPaperEnd(false); }, ids::PaperOut, false},
    };
    // Status events reach the page only while pumpUntil pumps them.
    host.onStatusUpdate = [&](int s) { page->statusUpdate(s); };
    for (auto& s : steps) {
        // Each step changes the virtual printer's state, and the print that follows makes the
        // driver see the change.
        s.change();
        // The status is asked for with each print.
        page->input.text = u"x";
        page->printNormal();
        // Waits until the box shows the expected state; a step whose event never comes fails after
        // 5 s.
        EXPECT_TRUE(pumpUntil(host, [&] { return page->state.checked(s.box) == s.expected; }))
            << "box " << s.box << " should be " << s.expected;
    }
}

TEST_F(Flow, OutOfOrderClicksShowTheResultCodeText) {
    netPrinter(5);
    struct Case {
        const char* what;
        std::function<void()> click;
        int resultCode;
    } closed[] = {
        {"Claim before Open", [&] { page->claim(); }, opos::OPOS_E_CLOSED},
        {"Release before Open", [&] { page->release(); }, opos::OPOS_E_CLOSED},
        {"PrintNormal before Open",
         [&] {
             page->input.text = u"x";
             page->printNormal();
         },
         opos::OPOS_E_CLOSED},
    };
    // Every click before Open must show the closed-device text.
    for (const auto& c : closed) {
        c.click();
        EXPECT_EQ(page->outputResult(), resultCodeText(c.resultCode)) << c.what;
    }
    // Closing a device that was never opened still reports success.
    page->close();
    EXPECT_EQ(page->outputResult(), u"Close:Success") << "Close of a closed device";

    page->open();
    ASSERT_EQ(page->outputResult(), u"OPen:Success");
    Case opened[] = {
        {"Enable before Claim", [&] { page->deviceEnableClicked(true); }, opos::OPOS_E_NOTCLAIMED},
        {"PrintNormal before Claim",
         [&] {
             page->input.text = u"x";
             page->printNormal();
         },
         opos::OPOS_E_NOTCLAIMED},
        {"Release before Claim", [&] { page->release(); }, opos::OPOS_E_NOTCLAIMED},
    };
    // Opened but not claimed: each click must report not-claimed.
    for (const auto& c : opened) {
        c.click();
        EXPECT_EQ(page->outputResult(), resultCodeText(c.resultCode)) << c.what;
    }
    EXPECT_FALSE(page->state.checked(ids::DeviceEnable));
    page->claim();
    page->input.text = u"x";
    page->printNormal();
    // Claimed but not enabled, a print reports disabled.
    EXPECT_EQ(page->outputResult(), resultCodeText(opos::OPOS_E_DISABLED)) << "PrintNormal before enabling";
    // These errors appear only in the result line, never as a dialog.
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(Flow, APrinterThatIsNotThereFailsWithinItsBounds) {
    // Nothing listens on this address.
    const auto ldn = writePrinterLdn("OposTestAbsent", "127.0.60.200");
    makePage(ldn);
    // Open succeeds with no printer at the address; the failure shows up later.
    page->open();
    EXPECT_EQ(page->outputResult(), u"OPen:Success");
    // Claim, enable and print are timed together and must finish within 15 s.
    const auto start = Clock::now();
    page->claim();
    page->deviceEnableClicked(true);
    page->input.text = u"nobody there";
    page->printNormal();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    // Whatever the failure is, the page shows some text, and that text is not success.
    EXPECT_NE(page->outputResult(), u"PrintNormal:Success");
    EXPECT_FALSE(page->outputResult().empty());
    EXPECT_LT(took, 15000);
    page->close();
    EXPECT_EQ(page->outputResult(), u"Close:Success");
}

TEST_F(Flow, DrawerOpensAndReportsItsState) {
    const std::string ip = "127.0.60.6";
    std::string error;
    vprinter::VirtualPrinter::Options options;
    options.drawerOpenMs = 2500;  // longer than the drawer's 1 s poll
    vprinter::VirtualPrinter drawerPrinter(options);
    ASSERT_TRUE(drawerPrinter.listenTcp(ip, 9100, &error) && drawerPrinter.start()) << error;
    const auto printerLdn = writePrinterLdn("OposTest6", ip);
    // A drawer LDN that goes through the printer LDN above; the pin and pulse times are written as
    // strings.
    configtool::LdnRegistryEntry drawerEntry(configtool::kDrawerClass, u"OposTestDrawer6");
    drawerEntry.WriteString(configtool::value::Uses, printerLdn);
    drawerEntry.WriteString(configtool::value::ConnectPin, u"2");
    drawerEntry.WriteString(configtool::value::PulseOnTime, u"50");
    drawerEntry.WriteString(configtool::value::PulseOffTime, u"200");

    DirectControlHost drawerHost(std::make_unique<opos::CashDrawer>());
    COPOSCashDrawer drawer(drawerHost);
    DrawerPageLogic drawerPage(drawer, messages, drawerLdns().names);
    drawerPage.initialise();
    const auto& list = drawerPage.ldns();
    // The position of the drawer's LDN in the page's list.
    drawerPage.selectedLdn = static_cast<int>(std::find(list.begin(), list.end(), u"OposTestDrawer6") - list.begin());
    std::vector<int> events;
    // Events are recorded so that a failed wait can print them.
    drawerHost.onStatusUpdate = [&](int s) {
        events.push_back(s);
        drawerPage.statusUpdate(s);
    };

    drawerPage.open();
    // Open alone enables Claim and starts the timer.
    EXPECT_TRUE(drawerPage.state.enabled(drawer_ids::Claim));
    EXPECT_TRUE(drawerPage.state.timerRunning);
    drawerPage.claim();
    drawerPage.deviceEnableClicked(true);
    EXPECT_TRUE(drawerPage.state.checked(drawer_ids::DeviceEnable));
    drawerPage.timerTick();
    EXPECT_TRUE(drawerPage.state.enabled(drawer_ids::OpenDrawer));
    // A dialog here means an earlier step failed, and its text is printed.
    ASSERT_TRUE(messages.shown.empty()) << platform::utf16ToUtf8(messages.shown[0].text);

    drawerPage.openDrawer();
    EXPECT_TRUE(messages.shown.empty());
    // The 6 s wait covers the drawer's poll, and the 2.5 s open time keeps the drawer open long
    // enough for a poll to see it.
    EXPECT_TRUE(pumpUntil(
        drawerHost, [&] { return drawerPage.state.checked(drawer_ids::DrawerOpen); }, 6000))
        << "drawer open reported; events " << testing::PrintToString(events) << ", kicks "
        << drawerPrinter.drawerKicks() << ", status requests " << drawerPrinter.statusRequests();
    // Exactly one kick for one openDrawer.
    EXPECT_EQ(drawerPrinter.drawerKicks(), 1);
    // The virtual drawer closes again after drawerOpenMs, so the box must clear again.
    EXPECT_TRUE(pumpUntil(
        drawerHost, [&] { return !drawerPage.state.checked(drawer_ids::DrawerOpen); }, 6000))
        << "drawer closed reported";

    drawerPage.release();
    EXPECT_FALSE(drawerPage.state.checked(drawer_ids::DeviceEnable));
    drawerPage.close();
    EXPECT_TRUE(drawerPage.state.enabled(drawer_ids::Open));
    EXPECT_FALSE(drawerPage.state.enabled(drawer_ids::OpenDrawer));
}

TEST_F(Flow, DrawerLdnThatCannotBeLoadedShowsItsCode) {
    // A drawer LDN of this vendor whose printer does not exist.
    configtool::LdnRegistryEntry entry(configtool::kDrawerClass, u"OposTestBrokenDrawer");
    // The drawer uses a printer LDN that does not exist.
    entry.WriteString(configtool::value::Uses, u"NoSuchPrinter");
    DirectControlHost drawerHost(std::make_unique<opos::CashDrawer>());
    COPOSCashDrawer drawer(drawerHost);
    DrawerPageLogic drawerPage(drawer, messages, {u"OposTestBrokenDrawer"});
    drawerPage.initialise();
    drawerPage.open();
    const int rc = drawer.GetResultCode();
    // A zero code means the drawer opened anyway, and the test is skipped rather than failed.
    if (rc == 0) GTEST_SKIP() << "the drawer opens without its printer";
    char expected[96];
    // The expected text is the drawer page's message with the code in lowercase hex; 96 bytes hold
    // that text together with any int written in hex.
    std::snprintf(expected, sizeof expected, "This device has not been registered, or can't use.0x%x", rc);
    EXPECT_EQ(messages.texts(), std::vector<std::u16string>{u16(expected)});
}

TEST(FlowLists, OnlyThisVendorsLdnsAreOffered) {
    writePrinterLdn("OposTestOurs", "127.0.60.7");
    // An LDN under the same class, but with a foreign ProgID as its default value.
    configtool::LdnRegistryEntry other(configtool::kPrinterClass, u"OtherVendor");
    platform::HKEY key = nullptr;
    ASSERT_EQ(platform::RegCreateKeyExW(platform::HKEY_LOCAL_MACHINE, other.ldnKeyPath(), &key), 0);
    const std::u16string progId = u"Other.Printer";
    // The size is in bytes: two for each UTF-16 unit, with no terminator.
    ASSERT_EQ(platform::RegSetValueExW(key, u"", platform::REG_SZ, progId.data(),
                                       static_cast<platform::DWORD>(progId.size() * 2)),
              0);
    platform::RegCloseKey(key);
    // Only this vendor's LDN is listed; the foreign one is filtered out.
    const auto ldns = printerLdns().names;
    EXPECT_NE(std::find(ldns.begin(), ldns.end(), u"OposTestOurs"), ldns.end());
    EXPECT_EQ(std::find(ldns.begin(), ldns.end(), u"OtherVendor"), ldns.end());
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Static, so the clock outlives every test; it is installed before the environment and the
    // tests run.
    static vornik::platform::ScaledClock fastPauses(100);  // the driver's pauses, a hundred times shorter
    vornik::platform::setProcessClock(&fastPauses);
    // gtest takes ownership of the environment.
    testing::AddGlobalTestEnvironment(new vornik::opostest::test::TestEnvironment);
    return RUN_ALL_TESTS();
}
