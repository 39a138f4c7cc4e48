// What the tool saves is what the service objects open: a printer LDN and a
// drawer LDN made through the pages' logic, then used through the POSPrinter
// and CashDrawer control objects against the virtual printer.
#include "LogicFakes.h"
#include "RegistryEnvironment.h"
#include "VirtualPrinter.h"
#include "logic/DrawerPageLogic.h"
#include "logic/PortDialogLogic.h"
#include "logic/PrinterPageLogic.h"
#include "platform/Clock.h"
#include "platform/Com.h"
#include "vornik/OposControl.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <unistd.h>
#include <chrono>
#include <thread>
#include <string>

using namespace vornik;
using namespace vornik::configtool;
using vornik::test::FakeDialogs;
using vornik::test::RecordingMessages;

namespace {

bool contains(const std::vector<std::uint8_t>& data, const std::string& text) {
    return std::search(data.begin(), data.end(), text.begin(), text.end()) != data.end();
}

TEST(ToolToService, SavedLdnsPrintAndKick) {
    // The service library is loaded and registered before anything is saved, so the ProgIds that
    // the saved LDNs point at resolve to it when the control objects open them. RTLD_NOW makes an
    // unresolved symbol fail here instead of at the first call.
    void* lib = ::dlopen(VORNIK_SO_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << ::dlerror();
    auto reg = reinterpret_cast<platform::DllRegisterServerFn>(::dlsym(lib, "DllRegisterServer"));
    ASSERT_EQ(reg(), platform::S_OK);

    vprinter::VirtualPrinter vp;
    std::string error;
    // The virtual printer listens on the same address the Ethernet dialog is given below, so the
    // page's connection check can reach something there.
    ASSERT_TRUE(vp.listenTcp("127.0.13.20", 9100, &error)) << error;
    ASSERT_TRUE(vp.start());

    // The installer's steps on the two pages.
    PortSettings settings;
    RecordingMessages messages;
    PrinterLink link;
    FakeDialogs dialogs;
    PrinterPageLogic printerPage(settings, messages, link, dialogs);
    printerPage.initialise();
    printerPage.newLdn(u"Receipt");
    printerPage.selectInterface(PrinterPageLogic::ENet);
    dialogs.user = [&] {
        EthernetDialogLogic dialog(settings, u"127.0.0.1");
        dialog.address = u"127.0.13.20";
        return dialog.accept(messages);
    };
    printerPage.portConfigure();
    // When the check fails, the page's info text is printed in UTF-8 to show why.
    ASSERT_TRUE(printerPage.connected()) << platform::utf16ToUtf8(printerPage.infoText());
    printerPage.save();
    // usesPrinter is set to 0, the first entry in the list. With Receipt as the only printer LDN
    // saved, that is the printer the drawer uses.
    DrawerPageLogic drawerPage(messages);
    drawerPage.initialise();
    drawerPage.newLdn(u"Till");
    drawerPage.usesPrinter = 0;
    drawerPage.save();
    // take returns what was shown and clears it. Exactly the two save confirmations, in this
    // order, means no other message came up along the way.
    EXPECT_EQ(messages.take(), (std::vector<std::string>{"Config Printer Success", "Config Drawer Success"}));

    opos::POSPrinter printer;
    ASSERT_EQ(printer.Open(u"Receipt"), 0);
    // In OPOS the ClaimDevice argument is a timeout in milliseconds.
    ASSERT_EQ(printer.ClaimDevice(1000), 0);
    printer.SetDeviceEnabled(true);
    ASSERT_TRUE(printer.DeviceEnabled());
    // Station 2 is the receipt station in OPOS.
    ASSERT_EQ(printer.PrintNormal(2, u"Hello from the tool\n"), 0);
    // 20 is the byte length of the line printed above, with its newline: "Hello from the tool" is
    // 19 bytes plus 1.
    EXPECT_TRUE(vp.waitForReceived(20, 5000));
    EXPECT_TRUE(contains(vp.received(), "Hello from the tool"));
    EXPECT_EQ(printer.Close(), 0);

    opos::CashDrawer drawer;
    ASSERT_EQ(drawer.Open(u"Till"), 0);
    ASSERT_EQ(drawer.ClaimDevice(1000), 0);
    drawer.SetDeviceEnabled(true);
    // The count is taken before OpenDrawer, so the check below looks for exactly one new kick,
    // whatever the printer had seen before.
    const int kicks = vp.drawerKicks();
    EXPECT_EQ(drawer.OpenDrawer(), 0);
    // Polls every 10 ms for at most 200 rounds, about 2 s, and stops as soon as the count moves,
    // because the kick can reach the virtual printer after OpenDrawer returns.
    for (int i = 0; i < 200 && vp.drawerKicks() == kicks; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(vp.drawerKicks(), kicks + 1);
    EXPECT_EQ(drawer.Close(), 0);
}

}  // namespace

int main(int argc, char** argv) {
    // Static, so the clock lives until the process ends and outlasts every test that runs on it.
    static vornik::platform::ScaledClock fastPauses(100);  // the 4 s enable wait, shortened
    vornik::platform::setProcessClock(&fastPauses);
    // The process id makes the log root unique, so concurrent runs of this binary do not share log
    // files.
    const std::string logRoot = testing::TempDir() + "vornik-configtool-log-" + std::to_string(::getpid());
    ::setenv("VORNIK_LOG_ROOT", logRoot.c_str(), 1);
    testing::InitGoogleTest(&argc, argv);
    // gtest takes ownership of the environment and deletes it.
    testing::AddGlobalTestEnvironment(new vornik::test::RegistryEnvironment);
    const int result = RUN_ALL_TESTS();
    // The error_code overloads keep a missing directory from throwing at exit.
    std::error_code ignored;
    std::filesystem::remove_all(logRoot, ignored);
    // The lock directory is removed only when the variable is set.
    if (const char* locks = std::getenv("VORNIK_LOCK_DIR")) std::filesystem::remove_all(locks, ignored);
    return result;
}
