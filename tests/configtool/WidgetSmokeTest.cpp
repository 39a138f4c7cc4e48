// The Qt views on the offscreen platform: the window opens, the tabs switch,
// the pages pass what is typed to their logic, and the dialogs open and cancel.
#include "LogicFakes.h"
#include "RegistryFixture.h"
#include "logic/CodePageTable.h"
#include "ui/MainWindow.h"
#include "ui/Pages.h"
#include "ui/PortDialogViews.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace vornik::configtool;
using namespace vornik::configtool::ui;
using vornik::test::RecordingMessages;

namespace {

// Fixed answers keep the dialogs independent of the machine's ports. A test sets usb to change
// what the USB dialog lists.
class FixedDiscovery final : public PortDiscovery {
public:
    std::vector<std::u16string> serialPorts() override { return {u"ttyS0", u"ttyUSB0"}; }
    std::vector<std::u16string> parallelPorts() override { return {}; }
    std::vector<std::u16string> usbDevicePaths() override { return usb; }
    std::vector<std::u16string> usb;
};

// messages collects what the views would show. take() and shown read it back, so no box blocks the
// test.
class Widgets : public vornik::test::RegistryFixture {
protected:
    RecordingMessages messages;
};

TEST_F(Widgets, WindowOpensAndTheTabsSwitch) {
    // One printer LDN exists before the window opens, so the device list starts with one entry.
    setRaw(ldnKey(kPrinterClass, u"Receipt"), u"", kPrinterProgId);
    MainWindow window(messages);
    window.show();
    // Visibility is checked only after the offscreen platform has exposed the window.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.windowTitle(), "VornikOposConfigTool v1.02.0");
    ASSERT_EQ(window.tabs->count(), 2);
    EXPECT_EQ(window.tabs->tabText(0), "Printer");
    EXPECT_EQ(window.tabs->tabText(1), "Cash Drawer");
    EXPECT_TRUE(window.printerPage->isVisible());
    EXPECT_FALSE(window.drawerPage->isVisible());
    EXPECT_EQ(window.printerPage->deviceName->count(), 1);
    EXPECT_EQ(window.printerPage->interfaceType->count(), 4);
    // The printer's 55 tables, then the driver's Unicode mode.
    EXPECT_EQ(window.printerPage->codePage->count(), 56);
    // The 55 tables take indexes 0 to 54, so index 55 is the Unicode entry.
    EXPECT_EQ(window.printerPage->codePage->itemText(55).toStdU16String(), kUnicodeCodePageName);

    // A printer saved meanwhile is offered as soon as the drawer tab shows.
    setRaw(ldnKey(kPrinterClass, u"Kitchen"), u"", kPrinterProgId);
    // Switching to the drawer tab refreshes its printer list. Kitchen, saved after the window
    // opened, is therefore offered along with Receipt: two entries.
    window.tabs->setCurrentIndex(1);
    EXPECT_TRUE(window.drawerPage->isVisible());
    EXPECT_FALSE(window.printerPage->isVisible());
    EXPECT_EQ(window.drawerPage->usesPrinter->count(), 2);
    // A new drawer page starts with a pulse-on time of 50 and pin 2 checked.
    EXPECT_EQ(window.drawerPage->pulseOn->text(), "50");
    EXPECT_TRUE(window.drawerPage->pin2->isChecked());
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(Widgets, PrinterPagePassesTypedNamesAndSelections) {
    MainWindow window(messages);
    window.show();
    PrinterPage& page = *window.printerPage;
    // The typed name goes into the field, and New adds it to the device list and selects it.
    QTest::keyClicks(page.ldn, "Front");
    QTest::mouseClick(page.newButton, Qt::LeftButton);
    EXPECT_EQ(page.deviceName->currentText(), "Front");
    // Adding Front a second time shows one message and leaves the list at one entry.
    QTest::mouseClick(page.newButton, Qt::LeftButton);  // the same name again
    EXPECT_EQ(messages.take().size(), 1u);
    EXPECT_EQ(page.deviceName->count(), 1);
    // Setting a code page before an interface is chosen is refused with this message.
    QTest::mouseClick(page.setCodePage, Qt::LeftButton);
    EXPECT_EQ(messages.take(), std::vector<std::string>{"Please Select Interface Type"});
}

TEST_F(Widgets, DrawerPageSavesWhatIsTyped) {
    setRaw(ldnKey(kPrinterClass, u"Receipt"), u"", kPrinterProgId);
    MainWindow window(messages);
    window.show();
    window.tabs->setCurrentIndex(1);
    DrawerPage& page = *window.drawerPage;
    QTest::keyClicks(page.ldn, "Till");
    QTest::mouseClick(page.newButton, Qt::LeftButton);
    page.usesPrinter->setCurrentIndex(0);
    page.pin5->setChecked(true);
    // The field is cleared first because it starts at 50.
    page.pulseOn->setText("");
    // The field drops the x, so 1x20 becomes 120, which Save writes as PulseOnTime.
    QTest::keyClicks(page.pulseOn, "1x20");  // the letter is refused by the field
    QTest::mouseClick(page.saveButton, Qt::LeftButton);
    EXPECT_EQ(messages.take(), std::vector<std::string>{"Config Drawer Success"});
    // Reads back what Save wrote under the drawer class.
    LdnRegistryEntry till(kDrawerClass, u"Till");
    EXPECT_EQ(till.ReadInt(u"PulseOnTime"), 120);
    EXPECT_EQ(till.ReadInt(u"ConnectPin"), 5);
    EXPECT_EQ(till.ReadString(u"Uses"), u"Receipt");
}

TEST_F(Widgets, DialogsOpenAndCancel) {
    PortSettings settings;
    FixedDiscovery discovery;
    {
        SerialDialogLogic logic(settings, SerialSettings{u"ttyUSB0", 9600, 8, 0, 0, 0}, discovery.serialPorts());
        SerialDialog dialog(logic, messages);
        // exec blocks in its own event loop, so Cancel is clicked from a zero-delay timer that
        // fires once that loop runs. Tying the timer to the dialog drops it if the dialog goes
        // first.
        QTimer::singleShot(0, &dialog, [&dialog] { dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click(); });
        EXPECT_EQ(dialog.exec(), QDialog::Rejected);
        // After Cancel, the combos still show the starting port and baud.
        EXPECT_EQ(dialog.port->currentText(), "ttyUSB0");
        EXPECT_EQ(dialog.baud->currentText(), "9600");
    }
    {
        EthernetDialogLogic logic(settings, u"127.0.0.1");
        EthernetDialog dialog(logic, messages);
        dialog.show();
        dialog.address->setText("10.1.2.3");
        dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
        // Cancel does not carry the typed address into settings, so settings keep the starting
        // 127.0.0.1.
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_EQ(settings.ipAddress, u"127.0.0.1");
        EXPECT_TRUE(dialog.port->isReadOnly());
    }
    {
        LptDialogLogic logic(settings, discovery.parallelPorts());
        LptDialog dialog(logic);
        // With an empty parallel port list, OK starts disabled.
        EXPECT_FALSE(dialog.buttons->button(QDialogButtonBox::Ok)->isEnabled()) << "no parallel port";
    }
    {
        UsbDialogLogic logic(settings);
        UsbDialog dialog(logic, discovery);
        EXPECT_FALSE(dialog.buttons->button(QDialogButtonBox::Ok)->isEnabled());
        ::setenv("VORNIK_USB_IDS", (std::string(SOURCE_DIR) + "/data/usb-printers.conf").c_str(), 1);
        discovery.usb = {u"\\\\?\\usb#vid_ffff&pid_0001#A1#{a5dcbf10-6530-11d2-901f-00c04fb951ed}"};
        // rebuild reads discovery.usb again. With one path, OK becomes enabled and the device
        // shows under its vid/pid name.
        dialog.rebuild();
        EXPECT_TRUE(dialog.buttons->button(QDialogButtonBox::Ok)->isEnabled());
        EXPECT_EQ(dialog.device->currentText(), "vid_ffff&pid_0001");
    }
    {
        LogDialogLogic logic;
        LogDialog dialog(logic, messages);
        EXPECT_EQ(dialog.level->count(), 7);
        EXPECT_EQ(dialog.location->itemText(6), "I:\\");
        dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
        // Cancel leaves the vendor key with no values at all.
        EXPECT_TRUE(values(std::u16string(kVendorKey)).empty()) << "cancel writes nothing";
    }
    {
        AboutDialog about;
        EXPECT_EQ(about.windowTitle(), QString::fromUtf8("关于 VornikOposConfigTool"));
        EXPECT_NE(about.findChild<QPushButton*>(), nullptr);
        EXPECT_EQ(about.findChild<QPushButton*>()->text(), QString::fromUtf8("确定"));
    }
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    // QApplication sees argc and argv first, and then gtest parses its own flags.
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
