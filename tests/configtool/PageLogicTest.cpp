// The printer and cash drawer pages through their logic classes: a real
// registry file, and the virtual printer on 127.0.13.N:9100 behind the
// connection test and the set-up commands.
#include "LogicFakes.h"
#include "RegistryFixture.h"
#include "VirtualPrinter.h"
#include "logic/CodePageTable.h"
#include "logic/DrawerPageLogic.h"
#include "logic/PoText.h"
#include "logic/PrinterPageLogic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

using namespace vornik::configtool;
using namespace vornik::platform;
using vornik::test::FakeDialogs;
using vornik::test::RecordingMessages;
using Bytes = std::vector<std::uint8_t>;
using Names = std::vector<std::u16string>;
using Texts = std::vector<std::string>;

namespace {

// Each test gets its own empty registry file from RegistryFixture and a PrinterPageLogic wired to
// the objects declared below. The tests drive it as the page's buttons would, then read back the
// registry, the recorded messages and the bytes the virtual printer received. The page holds
// references to settings, messages, link and dialogs, so those must be declared above it: members
// are constructed in declaration order.
class PrinterPage : public vornik::test::RegistryFixture {
protected:
    // The base SetUp must run first, because it points the registry at this test's file. Otherwise
    // initialise would read and write whatever registry was set before.
    void SetUp() override {
        RegistryFixture::SetUp();
        page.initialise();
    }
    // A virtual printer on 127.0.13.<host>.
    std::u16string startPrinter(int host) {
        // Each test passes its own host number, so every printer listens on a separate loopback
        // address on the same port.
        const std::string ip = "127.0.13." + std::to_string(host);
        std::string error;
        // A failure is only recorded, and the address is still returned. The test then goes on and
        // fails again at its own connection checks.
        if (!vp.listenTcp(ip, 9100, &error) || !vp.start()) ADD_FAILURE() << error;
        return utf8ToUtf16(ip);
    }
    // Bytes received after mark once n have arrived.
    Bytes receivedSince(std::size_t mark, std::size_t n) {
        // The result of the wait is not checked. If fewer bytes arrive within the limit of 3000,
        // the comparison below shows exactly what came.
        vp.waitForReceived(mark + n, 3000);
        // The short pause lets any bytes sent beyond the expected n arrive too, so an exact
        // comparison also catches extra output.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const auto all = vp.received();
        // Clamping mark to the size keeps the start iterator within the buffer. For example, mark
        // 5 with only 3 bytes received gives an empty result instead of a position past the end.
        return Bytes(all.begin() + static_cast<long>(std::min(mark, all.size())), all.end());
    }
    // New LDN, interface ENet, the address through the Ethernet dialog.
    void netLdn(const std::u16string& name, const std::u16string& address) {
        // newLdn also selects the new name, so the interface and port steps that follow apply to
        // it.
        page.newLdn(name);
        page.selectInterface(PrinterPageLogic::ENet);
        // The lambda stands in for the user typing an address and pressing OK. It writes into the
        // same PortSettings the page reads, and portConfigure then runs the connection test on
        // that address.
        dialogs.user = [&] {
            settings.ipAddress = address;
            return true;
        };
        page.portConfigure();
    }

    // The page and the test share this object. Tests write into it directly to stand in for what
    // the port dialogs would set, and read it to see what selecting an LDN loaded.
    PortSettings settings;
    RecordingMessages messages;
    PrinterLink link;
    FakeDialogs dialogs;
    PrinterPageLogic page{settings, messages, link, dialogs};
    vornik::vprinter::VirtualPrinter vp;
};

// Only keys whose default value is this program's ProgId are listed, so "Theirs" is left out; the
// names come back in sorted order. Nothing is selected afterwards, and the vendor key holds
// exactly two values.
TEST_F(PrinterPage, StartWritesTheVendorKeyAndListsOnlyThisSystemsPrinters) {
    setRaw(ldnKey(kPrinterClass, u"zeta"), u"", kPrinterProgId);
    setRaw(ldnKey(kPrinterClass, u"Alpha"), u"", kPrinterProgId);
    setRaw(ldnKey(kPrinterClass, u"Theirs"), u"", u"Other.Vendor.Printer");
    page.initialise();
    EXPECT_EQ(page.ldns(), (Names{u"Alpha", u"zeta"}));
    EXPECT_EQ(page.selectedLdn(), -1);
    EXPECT_EQ(page.interfaceIndex(), -1);
    EXPECT_EQ(values(std::u16string(kVendorKey)),
              (std::map<std::string, std::string>{{"LogVerbosity", "0"}, {"PrimaryConfig", "Vornik"}}));
}

// A valid LDN is created first so that the case-variant name below has something to clash with;
// take() discards anything that step showed.
TEST_F(PrinterPage, NewRefusesBadNamesWithAMessage) {
    setRaw(ldnKey(kPrinterClass, u"Theirs"), u"", u"Other.Vendor.Printer");
    page.newLdn(u"Receipt");
    messages.take();
    // The refused names are: empty, one containing a backslash (ldnKey joins path parts with
    // backslashes), a case variant of the unsaved "Receipt", and a case variant of the other
    // program's "Theirs". Each one must give exactly one message.
    for (std::u16string_view bad : {u"", u"Front\\Desk", u"RECEIPT", u"theirs"}) {
        page.newLdn(bad);
        EXPECT_EQ(messages.shown.size(), 1u) << utf16ToUtf8(bad);
        messages.shown.clear();
    }
    EXPECT_EQ(page.ldns(), Names{u"Receipt"});
    EXPECT_EQ(page.selectedLdnName(), u"Receipt");
    EXPECT_TRUE(values(ldnKey(kPrinterClass, u"Receipt")).empty()) << "nothing written before Save";
    // An over-long name is shortened rather than refused: 300 characters become 259, and the new
    // LDN is selected.
    page.newLdn(std::u16string(300, u'x'));
    EXPECT_EQ(page.selectedLdnName().size(), 259u);
}

// With no LDN selected, each of the three commands shows the text looked up for that key. Once an
// LDN exists but has no interface, Save and Paper Width give a different message. No port dialog
// is opened in either case.
TEST_F(PrinterPage, CommandsNeedAPrinterAndAnInterface) {
    page.save();
    page.portConfigure();
    page.setCodePageAndFont();
    const std::u16string selectPrinter = poTextOrEmpty("PO_ERR_SELECT_PRINTER_TYPE");
    ASSERT_EQ(messages.shown.size(), 3u);
    for (auto& [text, caption] : messages.shown) EXPECT_EQ(text, selectPrinter);
    messages.shown.clear();
    page.newLdn(u"Receipt");
    page.save();
    page.setPaperWidth();
    EXPECT_EQ(messages.take(), (Texts{"Please Select Interface Type", "Please Select Interface Type"}));
    EXPECT_TRUE(dialogs.calls.empty());
}

// The whole path for a network printer: configure the port, pass the connection test, save, then
// send the set-up commands to the virtual printer.
TEST_F(PrinterPage, ANetworkPrinterIsTestedSavedAndSetUp) {
    const std::u16string ip = startPrinter(1);
    netLdn(u"Receipt", ip);
    EXPECT_EQ(dialogs.calls, Texts{"ethernet"});
    // With nothing stored for this LDN yet, the dialog is offered a default address rather than an
    // empty one.
    EXPECT_EQ(dialogs.lastAddress, u"127.0.0.1") << "no stored address yet";
    EXPECT_TRUE(page.connected());
    EXPECT_EQ(page.infoText(), u"Interface Type:ENet\r\nIP Address: " + ip + u"\r\nPort: 9100\r\n\r\nConnection test: OK");
    EXPECT_TRUE(messages.take().empty());

    page.codePage = 7;  // CP437
    page.font = 1;      // Font-B
    page.paper = 1;     // 58mm
    // The saved CodePage is 0 although the list position is 7. Positions are mapped to stored
    // numbers, so the two are not the same value.
    page.save();
    EXPECT_EQ(messages.take(), Texts{"Config Printer Success"});
    EXPECT_EQ(values(ldnKey(kPrinterClass, u"Receipt")),
              (std::map<std::string, std::string>{{"@", "Vornik.Opos.Printer"},
                                                  {"IOType", "ENet"},
                                                  {"Model", "80"},
                                                  {"EthIPAddr", utf16ToUtf8(ip)},
                                                  {"PaperType", "1"},
                                                  {"CodePage", "0"}}));

    settings.serial.baudRate = 9600;
    // The mark is taken just before each command, so only that command's bytes are compared.
    std::size_t mark = vp.receivedCount();
    page.setCodePageAndFont();
    EXPECT_EQ(messages.take(), Texts{"Set success."});
    EXPECT_EQ(receivedSince(mark, 17),
              (Bytes{0x1F, 0x73, 0x01, 0, 0, 0, 0, 0, 0x00, 0, 0x01, 0x1F, 0x72, 0x00, 0x1F, 0x74, 0x00}));
    mark = vp.receivedCount();
    page.setPaperWidth();
    EXPECT_EQ(receivedSince(mark, 11), (Bytes{0x1F, 0x1B, 0x1F, 0xA4, 0x01, 0x02, 0x03, 0x11, 0x12, 0x13, 0x33}));

    // Port Configure offers the stored address next time.
    dialogs.user = [] { return false; };
    // A cancelled dialog still receives the address saved above, and it clears the earlier passed
    // test.
    page.portConfigure();
    EXPECT_EQ(dialogs.lastAddress, ip);
    EXPECT_FALSE(page.connected()) << "Port Configure starts untested";
}

TEST_F(PrinterPage, SetUpCommandsAreRefusedUntilATestPasses) {
    startPrinter(2);
    page.newLdn(u"Receipt");
    // With no address set, the test run by selectInterface fails. The info text carries the
    // failure code, and both set-up commands are then refused without sending anything.
    page.selectInterface(PrinterPageLogic::ENet);  // PortSettings holds no address yet
    EXPECT_FALSE(page.connected());
    EXPECT_NE(page.infoText().find(u"Connection test failed: 0x301"), std::u16string::npos);
    page.setCodePageAndFont();
    page.setPaperWidth();
    EXPECT_EQ(messages.take(), (Texts{"Device no connected.", "Device no connected."}));
    EXPECT_EQ(vp.receivedCount(), 0u);
}

TEST_F(PrinterPage, AFailedTestWithdrawsAnEarlierPass) {
    const std::u16string ip = startPrinter(3);
    netLdn(u"Receipt", ip);
    ASSERT_TRUE(page.connected());
    // The printer does not answer: say so, and send nothing to the earlier one.
    dialogs.user = [&] {
        // No virtual printer is started on this address, so the connection test must fail.
        settings.ipAddress = u"127.0.13.250";
        return true;
    };
    page.portConfigure();
    EXPECT_FALSE(page.connected());
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].second, u"Error");
    messages.shown.clear();
    const std::size_t before = vp.receivedCount();
    page.setPaperWidth();
    EXPECT_EQ(messages.take(), Texts{"Device no connected."});
    // The pause gives stray bytes time to reach the printer before the count is compared. A send
    // to the earlier printer would therefore show up here.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(vp.receivedCount(), before);
}

// Three LDNs are written raw: a network one, a serial one with no IOType, and one with an IOType
// the page does not know.
TEST_F(PrinterPage, SelectingAnLdnLoadsItsInterfaceAndPort) {
    setRaw(ldnKey(kPrinterClass, u"Net"), u"", kPrinterProgId);
    setRaw(ldnKey(kPrinterClass, u"Net"), u"IOType", u"ENet");
    setRaw(ldnKey(kPrinterClass, u"Net"), u"EthIPAddr", u"127.0.13.251");
    setRaw(ldnKey(kPrinterClass, u"None"), u"", kPrinterProgId);
    setRaw(ldnKey(kPrinterClass, u"None"), u"Serial Port", u"/nonexistent/vornik-tty");
    setRaw(ldnKey(kPrinterClass, u"None"), u"BaudRate", u"9600");
    setRaw(ldnKey(kPrinterClass, u"None"), u"Parity", u"2");
    setRaw(ldnKey(kPrinterClass, u"Odd"), u"", kPrinterProgId);
    setRaw(ldnKey(kPrinterClass, u"Odd"), u"IOType", u"Bluetooth");
    page.initialise();
    ASSERT_EQ(page.ldns(), (Names{u"Net", u"None", u"Odd"}));
    // These serial values come from another LDN. The check below shows that selecting "None"
    // replaces them with the values stored for it, and ByteSizes shows 0 because none is stored.
    settings.serial = {u"ttyS7", 115200, 8, 1, 1, 2};  // another LDN's port, configured before
    page.selectLdn(1);
    EXPECT_EQ(page.interfaceIndex(), PrinterPageLogic::COM) << "no IOType";
    EXPECT_EQ(page.infoText().substr(0, page.infoText().find(u"\r\n\r\n")),
              u"Interface Type:COM\r\nPort: /nonexistent/vornik-tty\r\nBaudRate: 9600\r\nByteSizes: 0\r\nParity: "
              u"EVEN\r\nStopBits: 1\r\nFlowControl: NONE");
    // Selecting an LDN does not run a connection test, so it starts out not connected.
    EXPECT_FALSE(page.connected());
    page.selectLdn(0);
    EXPECT_EQ(page.interfaceIndex(), PrinterPageLogic::ENet);
    EXPECT_EQ(settings.ipAddress, u"127.0.13.251");
    // For "Odd", the interface index stays at ENet from the previous selection, but the shared
    // address is cleared because this LDN stores none.
    page.selectLdn(2);
    EXPECT_EQ(page.interfaceIndex(), PrinterPageLogic::ENet) << "an unknown IOType keeps the selection";
    EXPECT_EQ(settings.ipAddress, u"") << "Odd has no address of its own";
}

TEST_F(PrinterPage, APrintQueueLdnIsNotOverwrittenByASaveWithoutAChoice) {
    PrinterEntry queue;
    queue.interfaceText = u"Printer";
    queue.port.queueName = u"Receipt";
    ASSERT_EQ(SavePrinterEntry(u"Queue", queue), ERROR_SUCCESS);
    page.initialise();
    // The address and the ENet choice are made before selecting the queue LDN. Selecting it resets
    // the interface to -1, so the Save below is refused and the stored queue entry stays as it
    // was.
    settings.ipAddress = u"192.0.2.77";  // another LDN's port, configured before
    page.selectInterface(PrinterPageLogic::ENet);
    page.selectLdn(0);
    EXPECT_EQ(page.interfaceIndex(), -1);
    EXPECT_EQ(page.infoText().substr(0, page.infoText().find(u"\r\n\r\n")),
              u"Interface Type:Printer\r\nPrint queue: Receipt");
    EXPECT_FALSE(page.connected());
    messages.take();
    page.save();
    EXPECT_EQ(messages.take(), (Texts{"Please Select Interface Type"}));
    EXPECT_EQ(LdnRegistryEntry(kPrinterClass, u"Queue").ReadString(value::IOType), u"Printer");
    EXPECT_EQ(LdnRegistryEntry(kPrinterClass, u"Queue").ReadString(value::PrinterName), u"Receipt");
}

TEST_F(PrinterPage, SavingAnotherLdnKeepsItsOwnAddress) {
    const std::u16string first = startPrinter(5);
    netLdn(u"First", first);
    page.save();
    setRaw(ldnKey(kPrinterClass, u"Second"), u"", kPrinterProgId);
    setRaw(ldnKey(kPrinterClass, u"Second"), u"IOType", u"ENet");
    setRaw(ldnKey(kPrinterClass, u"Second"), u"EthIPAddr", u"192.0.2.77");
    page.initialise();
    // Selecting "Second" loads its own address into the shared settings, replacing First's. The
    // Save therefore writes back Second's stored address together with the changed paper.
    page.selectLdn(1);  // Second
    page.paper = 1;
    page.save();
    EXPECT_EQ(LdnRegistryEntry(kPrinterClass, u"Second").ReadString(u"EthIPAddr"), u"192.0.2.77");
    EXPECT_EQ(LdnRegistryEntry(kPrinterClass, u"Second").ReadInt(u"PaperType"), 1);
}

TEST_F(PrinterPage, PortConfigureHandsTheStoredSerialValuesToTheDialog) {
    PrinterEntry e;
    e.interfaceText = u"COM";
    e.port.serial = {u"ttyUSB3", 38400, 8, 1, 0, 2};
    ASSERT_EQ(SavePrinterEntry(u"Serial", e), ERROR_SUCCESS);
    page.initialise();
    page.selectLdn(0);
    // For COM, portConfigure hands the LDN's stored serial values to the dialog. The default user
    // answer is cancel, so none of the calls in this test changes anything.
    page.portConfigure();
    EXPECT_EQ(dialogs.calls, Texts{"serial"});
    EXPECT_EQ(dialogs.lastSerial.serialPort, u"ttyUSB3");
    EXPECT_EQ(dialogs.lastSerial.baudRate, 38400);
    EXPECT_EQ(dialogs.lastSerial.parity, 1);
    EXPECT_EQ(dialogs.lastSerial.flowControl, 2);
    page.selectInterface(PrinterPageLogic::LPT);
    page.portConfigure();
    page.selectInterface(PrinterPageLogic::USB);
    page.portConfigure();
    page.logConfigure();
    EXPECT_EQ(dialogs.calls, (Texts{"serial", "lpt", "usb", "log"}));
}

TEST_F(PrinterPage, SaveChecksTheChosenPort) {
    PrinterEntry e;
    e.interfaceText = u"LPT";
    e.port.lptPort = u"lp0:";
    ASSERT_EQ(SavePrinterEntry(u"Receipt", e), ERROR_SUCCESS);
    page.initialise();
    page.selectLdn(0);
    // Each refused Save is compared against this snapshot of every value in the key.
    const auto before = values(ldnKey(kPrinterClass, u"Receipt"));
    // Settings the driver cannot use are refused with what is missing, and
    // the stored entry stays as it was.
    const std::pair<int, const char*> cases[] = {
        {PrinterPageLogic::USB, "no USB printer is chosen"},
        {PrinterPageLogic::COM, "no serial port is chosen"},
    };
    // Switching from the stored LPT to USB or COM without picking a port must be refused. The
    // message names what is missing.
    for (auto [interfaceIndex, missing] : cases) {
        page.selectInterface(interfaceIndex);
        page.save();
        const Texts shown = messages.take();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_NE(shown[0].find(missing), std::string::npos) << shown[0];
        EXPECT_EQ(values(ldnKey(kPrinterClass, u"Receipt")), before);
    }
    // A serial port without a speed (an LDN saved before Port Configure).
    settings.serial = {u"ttyS0", 0, 0, 0, 0, 0};
    page.save();
    const Texts shown = messages.take();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("bits per second (0)"), std::string::npos) << shown[0];
    EXPECT_EQ(values(ldnKey(kPrinterClass, u"Receipt")), before);
}

TEST_F(PrinterPage, SelectingAnLdnShowsItsCodePageAndPaperSoAnUnchangedSaveKeepsThem) {
    const std::u16string ip = startPrinter(8);
    // Both entries are saved with the same port and paper; setRaw then overwrites CodePage to 0
    // for one and 12 for the other.
    for (auto [name, codePage] : {std::pair{u"Plain", u"0"}, std::pair{u"Odd", u"12"}}) {
        PrinterEntry e;
        e.interfaceText = u"ENet";
        e.port.ipAddress = ip;
        e.paperIndex = 1;
        ASSERT_EQ(SavePrinterEntry(name, e), ERROR_SUCCESS);
        setRaw(ldnKey(kPrinterClass, name), u"CodePage", codePage);
    }
    page.initialise();
    // The list is sorted, "Odd" before "Plain", so index 1 is "Plain".
    page.selectLdn(1);  // "Plain": CodePage 0 is CP437, position 7
    EXPECT_EQ(page.codePage, 7);
    EXPECT_EQ(page.paper, 1);
    const auto before = values(ldnKey(kPrinterClass, u"Plain"));
    page.save();
    EXPECT_EQ(messages.take(), Texts{"Config Printer Success"});
    // Saving straight after selecting leaves every value as it was, because selecting loaded the
    // code page and paper into the page's fields.
    EXPECT_EQ(values(ldnKey(kPrinterClass, u"Plain")), before) << "a Save that changed nothing";
    page.selectLdn(0);  // "Odd": a code page the list does not offer is kept
    // A stored code page with no list position shows as -1, and Save keeps the stored 12 rather
    // than writing anything for -1.
    EXPECT_EQ(page.codePage, -1);
    page.save();
    EXPECT_EQ(LdnRegistryEntry(kPrinterClass, u"Odd").ReadString(u"CodePage"), u"12");
}

// The list's last entry is the driver's Unicode mode: saved as CodePage 997,
// shown again when selected, and never sent to the printer as a table.
TEST_F(PrinterPage, TheUnicodeEntryIsStoredAs997AndNotSentToThePrinter) {
    const std::u16string ip = startPrinter(9);
    netLdn(u"Receipt", ip);
    page.codePage = kUnicodeListPosition;
    page.save();
    EXPECT_EQ(messages.take(), Texts{"Config Printer Success"});
    EXPECT_EQ(LdnRegistryEntry(kPrinterClass, u"Receipt").ReadInt(u"CodePage"), 997);
    // Resetting the field first makes the check below prove that selectLdn set it back from the
    // registry.
    page.codePage = 0;
    page.selectLdn(0);
    EXPECT_EQ(page.codePage, kUnicodeListPosition);
    // Re-selecting the LDN that just passed its test keeps it connected. The refusal below
    // therefore comes from the Unicode choice, not from a missing connection.
    ASSERT_TRUE(page.connected());
    const std::size_t before = vp.receivedCount();
    page.setCodePageAndFont();
    const Texts shown = messages.take();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("mode of the driver"), std::string::npos) << shown[0];
    // The pause lets any bytes sent by mistake arrive before the count is compared.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(vp.receivedCount(), before) << "nothing is sent";
}

TEST_F(PrinterPage, ANewLdnStartsFromTheDefaultsNotFromTheOneShownBefore) {
    const std::u16string ip = startPrinter(6);
    netLdn(u"Receipt", ip);
    page.paper = 1;
    page.save();
    ASSERT_TRUE(page.connected());
    // Re-selecting the saved LDN before newLdn makes sure the new one is not handed a loaded,
    // tested state.
    page.selectLdn(0);
    // newLdn resets the interface, the connection, the test line in the info text, the shared
    // address and the paper.
    page.newLdn(u"Second");
    EXPECT_EQ(page.interfaceIndex(), -1);
    EXPECT_FALSE(page.connected());
    EXPECT_EQ(page.infoText().find(u"Connection test: OK"), std::u16string::npos);
    EXPECT_EQ(settings.ipAddress, u"");
    EXPECT_EQ(page.paper, 0);
    // COM without Port Configure: refused, nothing stored.
    messages.shown.clear();
    page.selectInterface(PrinterPageLogic::COM);
    page.save();
    const Texts shown = messages.take();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("no serial port is chosen"), std::string::npos) << shown[0];
    // The refused Save must not even create the key.
    EXPECT_FALSE(LdnRegistryEntry(kPrinterClass, u"Second").Exists());
    page.setCodePageAndFont();
    EXPECT_EQ(messages.take(), Texts{"Device no connected."}) << "the earlier LDN's test does not count";
}

TEST_F(PrinterPage, CancelledPortConfigureLeavesNoEarlierTestResult) {
    const std::u16string ip = startPrinter(7);
    netLdn(u"Receipt", ip);
    ASSERT_NE(page.infoText().find(u"Connection test: OK"), std::u16string::npos);
    dialogs.user = [] { return false; };
    page.portConfigure();
    EXPECT_FALSE(page.connected());
    EXPECT_EQ(page.infoText().find(u"Connection test: OK"), std::u16string::npos) << utf16ToUtf8(page.infoText());
    EXPECT_NE(page.infoText().find(u"not done"), std::u16string::npos);
}

TEST_F(PrinterPage, ACorruptRegistryIsNamedAsSuchAtStart) {
    // The registry path is unset while the file is replaced with plain text and then set again.
    // initialise therefore meets text where it expects a registry file.
    setRegistryPath("");
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("this is not a registry file at all, just some text that fills a page", f);
        std::fclose(f);
    }
    setRegistryPath(path);
    page.initialise();
    const Texts shown = messages.take();
    ASSERT_EQ(shown.size(), 1u);
    // The message names the file and says it is not a registry file, and it does not suggest root.
    EXPECT_NE(shown[0].find(path + ": not a registry file"), std::string::npos) << shown[0];
    EXPECT_EQ(shown[0].find("root"), std::string::npos) << "root cannot mend a corrupt file";
}

TEST_F(PrinterPage, DeleteReloadsTheListFromTheRegistry) {
    setRaw(ldnKey(kPrinterClass, u"A"), u"", kPrinterProgId);
    setRaw(ldnKey(kPrinterClass, u"B"), u"", kPrinterProgId);
    page.initialise();
    page.newLdn(u"Unsaved");
    // "A" is selected and deleted. The unsaved "Unsaved" also disappears because the list is
    // reloaded from the registry, and nothing stays selected.
    page.selectLdn(0);
    page.deleteSelected();
    EXPECT_EQ(messages.take(), Texts{"Delete Success"});
    EXPECT_EQ(page.ldns(), Names{u"B"});
    EXPECT_EQ(page.selectedLdn(), -1);
    page.newLdn(u"Never");
    // Deleting an LDN that was never saved still reports success.
    page.deleteSelected();
    EXPECT_EQ(messages.take(), Texts{"Delete Success"}) << "an LDN that is not in the registry";
}

TEST_F(PrinterPage, ARegistryThatCannotBeWrittenIsReportedNotSuccess) {
    const std::u16string ip = startPrinter(4);
    netLdn(u"Receipt", ip);
    messages.shown.clear();
    // Nothing can be created under /proc, so every write to this path fails.
    setRegistryPath("/proc/vornik-configtool/registry.db");
    page.save();
    // Save shows exactly one message with the "Error" caption and names the path. initialise also
    // reports its failure to write the vendor key.
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].second, u"Error");
    EXPECT_NE(messages.shown[0].first.find(u"/proc/vornik-configtool/registry.db"), std::u16string::npos);
    messages.shown.clear();
    page.initialise();
    EXPECT_EQ(messages.shown.size(), 1u) << "the vendor key could not be written";
}

// Two printer LDNs are written before initialise, so the drawer page's printer list has entries to
// choose from. DrawerPageLogic needs only the message sink.
class DrawerPage : public vornik::test::RegistryFixture {
protected:
    void SetUp() override {
        RegistryFixture::SetUp();
        setRaw(ldnKey(kPrinterClass, u"Receipt"), u"", kPrinterProgId);
        setRaw(ldnKey(kPrinterClass, u"Kitchen"), u"", kPrinterProgId);
        page.initialise();
    }
    RecordingMessages messages;
    DrawerPageLogic page{messages};
};

TEST_F(DrawerPage, StartsWithPin2And50ms) {
    // Printers are listed sorted, so index 0 is "Kitchen" and index 1 is "Receipt".
    EXPECT_EQ(page.printers(), (Names{u"Kitchen", u"Receipt"}));
    EXPECT_TRUE(page.drawers().empty());
    EXPECT_TRUE(page.pin2);
    EXPECT_FALSE(page.pin5);
    EXPECT_EQ(page.pulseOnText, u"50");
    EXPECT_EQ(page.pulseOffText, u"50");
    EXPECT_EQ(page.usesPrinter, -1);
}

TEST_F(DrawerPage, SavedValuesComeBackWhenSelected) {
    page.newLdn(u"Till");
    // Index 1 is "Receipt", which is the name stored under Uses.
    page.usesPrinter = 1;
    // Choosing pin 5 also clears pin2; the two behave as one choice.
    page.selectPin(5);
    page.pulseOnText = u"100";
    page.pulseOffText = u"200";
    page.save();
    EXPECT_EQ(messages.take(), Texts{"Config Drawer Success"});
    EXPECT_EQ(values(ldnKey(kDrawerClass, u"Till")),
              (std::map<std::string, std::string>{{"@", "Vornik.OPOS.CashDrawer"},
                                                  {"Uses", "Receipt"},
                                                  {"ConnectPin", "5"},
                                                  {"PulseOffTime", "200"},
                                                  {"PulseOnTime", "100"}}));
    // Re-initialising before selecting shows that the values come back from the registry, not from
    // fields left over from the save.
    page.initialise();
    page.selectDrawer(0);
    EXPECT_TRUE(page.pin5);
    EXPECT_FALSE(page.pin2);
    EXPECT_EQ(page.pulseOnText, u"100");
    EXPECT_EQ(page.pulseOffText, u"200");
    EXPECT_EQ(page.usesPrinter, 1);
}

TEST_F(DrawerPage, PulseTimesOver255AreRefusedWithTheRange) {
    page.newLdn(u"Till");
    page.usesPrinter = 0;
    // An on time of 300 and an off time of 256 are each refused with a message giving the range,
    // and the key is never created.
    for (auto [on, off] : {std::pair{u"300", u"50"}, std::pair{u"50", u"256"}}) {
        page.pulseOnText = on;
        page.pulseOffText = off;
        page.save();
        const Texts shown = messages.take();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_NE(shown[0].find("0-255"), std::string::npos) << shown[0];
        EXPECT_FALSE(LdnRegistryEntry(kDrawerClass, u"Till").Exists()) << "nothing stored";
    }
    // Both ends of the range are accepted: 255 and 0.
    page.pulseOnText = u"255";
    page.pulseOffText = u"0";
    page.save();
    EXPECT_EQ(messages.take(), Texts{"Config Drawer Success"});
    EXPECT_EQ(LdnRegistryEntry(kDrawerClass, u"Till").ReadInt(u"PulseOnTime"), 255);
}

TEST_F(DrawerPage, AMissingUsesPrinterKeepsTheSelection) {
    setRaw(ldnKey(kDrawerClass, u"Old"), u"", kDrawerProgId);
    setRaw(ldnKey(kDrawerClass, u"Old"), u"Uses", u"Gone");
    setRaw(ldnKey(kDrawerClass, u"Empty"), u"", kDrawerProgId);
    page.initialise();
    page.usesPrinter = 1;
    // Drawers are sorted, "Empty" then "Old". "Old" names a printer that is not listed, so the
    // printer choice made before stays at 1. With no ConnectPin it shows pin2, and with no
    // PulseOnTime it shows "0", not the 50 of a new drawer.
    page.selectDrawer(1);  // "Old"
    EXPECT_EQ(page.usesPrinter, 1);
    EXPECT_TRUE(page.pin2) << "no ConnectPin";
    EXPECT_EQ(page.pulseOnText, u"0");
    // With no Uses value at all, the printer index becomes 0 instead of being kept.
    page.selectDrawer(0);  // "Empty": no Uses
    EXPECT_EQ(page.usesPrinter, 0);
}

TEST_F(DrawerPage, SaveNeedsADrawerAndAPrinter) {
    // Saving with no drawer, and then with a drawer but no printer chosen, gives two messages and
    // stores nothing.
    page.save();
    page.newLdn(u"Till");
    page.save();
    EXPECT_EQ(messages.shown.size(), 2u);
    EXPECT_TRUE(values(ldnKey(kDrawerClass, u"Till")).empty());
}

TEST_F(DrawerPage, ShowingThePageOffersNewPrintersAndKeepsTheChoice) {
    page.usesPrinter = 1;  // Receipt
    // "Bar" is added to the registry after initialise, so only pageShown can bring it into the
    // list.
    setRaw(ldnKey(kPrinterClass, u"Bar"), u"", kPrinterProgId);
    page.newLdn(u"Unsaved");
    page.pageShown();
    EXPECT_EQ(page.printers(), (Names{u"Bar", u"Kitchen", u"Receipt"}));
    // "Bar" sorts first, so the same "Receipt" choice moves from index 1 to 2. The drawer list is
    // not reloaded, so the unsaved drawer stays listed and selected.
    EXPECT_EQ(page.usesPrinter, 2);
    EXPECT_EQ(page.drawers(), Names{u"Unsaved"});
    EXPECT_EQ(page.selectedDrawer(), 0);
}

TEST_F(DrawerPage, DeleteAndAPulseFieldsValue) {
    ASSERT_EQ(SaveDrawerEntry(u"A", u"Receipt", 2, 50, 50), ERROR_SUCCESS);
    page.initialise();
    page.newLdn(u"Unsaved");
    page.selectDrawer(0);
    // The delete reloads drawers from the registry, which also drops the unsaved "Unsaved".
    page.deleteSelected();
    EXPECT_EQ(messages.take(), Texts{"Delete Success"});
    EXPECT_TRUE(page.drawers().empty()) << "reloaded from the registry";
    // Empty text gives 0, leading digits are read up to the first other character ("12ab" gives
    // 12), and values are not capped at 255 here. An 11-digit string gives 999999999.
    const std::pair<std::u16string_view, int> cases[] = {{u"", 0}, {u"300", 300}, {u"12ab", 12}, {u"99999999999", 999999999}};
    for (auto [text, n] : cases) EXPECT_EQ(DrawerPageLogic::pulseValue(text), n) << utf16ToUtf8(text);
}

}  // namespace
