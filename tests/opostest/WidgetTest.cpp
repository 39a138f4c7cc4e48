// The program's widgets on the offscreen platform: the main window, the pages
// clicked through against the virtual printer on 127.0.60.2N, the dialogs,
// and the threaded host that keeps the window responsive.
#include "TestEnvironment.h"
#include "ScriptedMessages.h"
#include "VirtualPrinter.h"
#include "configtool/LdnRegistry.h"
#include "DialogViews.h"
#include "DrawerPage.h"
#include "MainWindow.h"
#include "PrinterPage.h"
#include "QtMessages.h"
#include "ThreadedControlHost.h"
#include "platform/Clock.h"
#include "platform/CodePages.h"
#include "platform/Com.h"
#include "vornik/OposControl.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPainter>
#include <QPushButton>
#include <QStatusBar>
#include <QSvgRenderer>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <thread>

using namespace vornik;
using namespace vornik::opostest;
using namespace vornik::opostest::test;
namespace ids = printer_ids;

namespace {

// Registers the server from the shared library once per process. A failed ASSERT returns early and
// leaves done false, so the next fixture's SetUp tries again.
void registerServer() {
    static bool done = false;
    if (done) return;
    // RTLD_NOW resolves every symbol at load, so a broken library fails here and not at the later
    // call. The handle is kept open for the rest of the process.
    void* lib = ::dlopen(VORNIK_SO_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << ::dlerror();
    auto reg = reinterpret_cast<platform::DllRegisterServerFn>(::dlsym(lib, "DllRegisterServer"));
    ASSERT_EQ(reg(), platform::S_OK);
    configtool::LdnRegistryEntry vendor(u"", u"");
    // Both logging values are written as "0" before any test opens a device.
    vendor.WriteVendorString(configtool::value::LogVerbosity, u"0");
    vendor.WriteVendorString(configtool::value::LogLocation, u"0");
    done = true;
}

// Writes a printer entry that uses Ethernet at the given address. The address is converted from
// UTF-8 before it is stored, and the name is returned so the caller can pass it on.
std::u16string writePrinterLdn(const std::u16string& name, const std::string& ip) {
    configtool::LdnRegistryEntry entry(configtool::kPrinterClass, name);
    for (auto [value, text] : {std::pair{u"IOType", u"ENet"}, std::pair{u"Model", u"80"}, std::pair{u"PaperType", u"0"},
                               std::pair{u"CodePage", u"0"}})
        entry.WriteString(value, text);
    entry.WriteString(configtool::value::EthIPAddr, platform::utf8ToUtf16(ip));
    return name;
}

// Nothing checks the cast, so the caller must name the control's real type.
template <typename T>
T* widget(COposPrinterDlg& page, int id) {
    return static_cast<T*>(page.control(id));
}

// Asserting that the widget is enabled turns a click on a disabled control into a test failure
// instead of a click that is silently ignored. The press lands 6 px in from the left, halfway down
// the widget.
void click(QWidget* w) {
    ASSERT_TRUE(w->isEnabled()) << w->metaObject()->className();
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(6, w->height() / 2));
}

}  // namespace

// run blocks its caller but still pumps events. The ticker fires every 20 ms, so a 300 ms call
// should allow about 15 ticks, and 5 leaves room for a slow machine.
TEST(ThreadedHost, CallsRunOnTheWorkerAndTheWindowKeepsRunning) {
    ThreadedControlHost host([] { return std::make_unique<opos::POSPrinter>(); });
    std::vector<bool> busy;
    QObject::connect(&host, &ThreadedControlHost::busyChanged, [&](bool b) { busy.push_back(b); });
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(20);
    std::thread::id callThread;
    host.run([&] {
        callThread = std::this_thread::get_id();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    });
    EXPECT_NE(callThread, std::this_thread::get_id());
    EXPECT_GE(ticks, 5) << "the event loop ran while the call did";
    // busyChanged must fire exactly twice, true when the call starts and false when it returns.
    EXPECT_EQ(busy, (std::vector<bool>{true, false}));
    EXPECT_FALSE(host.busy());
    // An exception thrown by a call comes back to the caller.
    EXPECT_THROW(host.run([] { throw std::runtime_error("boom"); }), std::runtime_error);
}

// While a call waits, the window says for what and how long at most.
TEST(MainWindow, TheBusyWindowSaysWhatItWaitsForAndHowLongAtMost) {
    // Scripted messages keep any real box from blocking the offscreen run.
    ScriptedMessages messages;
    CZUVAviZuriDlg window(&messages);
    window.show();
    auto& host = dynamic_cast<ThreadedControlHost&>(window.printerPage().printer().host());
    QString shown;
    // Reads the status bar at 300 ms, in the middle of the 500 ms call.
    QTimer::singleShot(300, [&] { shown = window.statusBar()->currentMessage(); });
    // The CallInfo names the dispatch entry. The status text is built from it, with the call's
    // name and its upper bound.
    host.runCall([] { std::this_thread::sleep_for(std::chrono::milliseconds(500)); },
                 CallInfo{opos::ptr_disp::PrintNormal, platform::DISPATCH_METHOD});
    EXPECT_TRUE(shown.contains(QStringLiteral("PrintNormal"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("at most 17 s"))) << shown.toStdString();
    // Read after runCall returns, so the message must already be gone.
    EXPECT_TRUE(window.statusBar()->currentMessage().isEmpty()) << "cleared when the call returned";
}

// The window and the about box show the program's own icon, the one its
// menu entry installs.
TEST(MainWindow, TheWindowShowsTheProgramsOwnIcon) {
    ScriptedMessages messages;
    CZUVAviZuriDlg window(&messages);
    // Renders the installed SVG into a transparent 64×64 image to use as the reference for a
    // pixel-for-pixel comparison.
    QSvgRenderer svg(QStringLiteral(VORNIK_SOURCE_DIR "/packaging/icons/vornik-pos-test.svg"));
    ASSERT_TRUE(svg.isValid());
    QImage expected(64, 64, QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::transparent);
    QPainter painter(&expected);
    svg.render(&painter);
    painter.end();
    ASSERT_FALSE(window.windowIcon().isNull());
    // QImage equality also compares format, so the icon's image is converted to the reference's
    // format first.
    const QImage shown = window.windowIcon().pixmap(64, 64).toImage().convertToFormat(expected.format());
    EXPECT_EQ(shown, expected);
}

// A message without a caption of its own carries the window's title.
TEST(MainWindow, MessageBoxesCarryTheWindowsTitle) {
    // Constructed with no message seam, which relies on the constructor's default.
    CZUVAviZuriDlg window;
    QtMessages boxes(&window);
    EXPECT_EQ(boxes.defaultCaption(), window.windowTitle());
}

// The application is told to exit at 30 ms, while the 200 ms call is still sleeping. run must
// still wait for the call, and the host must take later calls.
TEST(ThreadedHost, ACallStillEndsWhenTheApplicationQuitsMeanwhile) {
    ThreadedControlHost host([] { return std::make_unique<opos::POSPrinter>(); });
    QTimer::singleShot(30, [] { QCoreApplication::exit(0); });
    bool ran = false;
    host.run([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ran = true;
    });
    EXPECT_TRUE(ran);
    // Setting ran back to false shows that the second call really executed.
    host.run([&] { ran = false; });
    EXPECT_FALSE(ran) << "later calls still run";
}

TEST(MainWindow, TabsAndTheInitialState) {
    ScriptedMessages messages;
    CZUVAviZuriDlg window(&messages);
    window.show();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("VornikOposTest V1.02.0"));
    ASSERT_EQ(window.tabs().count(), 2);
    EXPECT_EQ(window.tabs().tabText(0), QStringLiteral("Printer"));
    EXPECT_EQ(window.tabs().tabText(1), QStringLiteral("Cash Drawer"));
    auto& page = window.printerPage();
    EXPECT_TRUE(page.control(ids::Open)->isEnabled());
    // Every control that needs an open device starts disabled.
    for (int id : {ids::Claim, ids::Close, ids::Release, ids::DeviceEnable, ids::PrintNormal, ids::EndTransaction})
        EXPECT_FALSE(page.control(id)->isEnabled()) << id;
    EXPECT_FALSE(page.control(ids::PaperNearEmpty)->isVisible());
    // The code-page list has 49 entries and starts on CP437.
    EXPECT_EQ(widget<QComboBox>(page, ids::CodePage)->count(), 49);
    EXPECT_EQ(widget<QComboBox>(page, ids::CodePage)->currentText(), QStringLiteral("CP437 [Std.Europe]"));

    CAboutDlg about(&window);
    EXPECT_EQ(about.windowTitle(), QStringLiteral("关于 ZUVAviZuri"));
}

TEST(MainWindow, OpenWithoutADrawerLdnAsksForOne) {
    ScriptedMessages messages;
    CZUVAviZuriDlg window(&messages);
    window.show();
    window.tabs().setCurrentIndex(1);
    auto& drawer = window.drawerPage();
    auto* list = static_cast<QComboBox*>(drawer.control(drawer_ids::Ldn));
    // Index -1 clears the selection, so Open has no drawer name to use.
    list->setCurrentIndex(-1);
    click(drawer.control(drawer_ids::Open));
    ASSERT_EQ(messages.shown.size(), 1u);
    // The page may show either of these two texts.
    EXPECT_TRUE(messages.shown[0].text == u"Please Select Cash Drawer!" || messages.shown[0].text == u"请选择钱箱");
}

class PrinterWidgets : public testing::Test {
protected:
    void SetUp() override {
        registerServer();
        std::string error;
        // start runs only if listenTcp succeeded. On failure, error carries the reason into the
        // message.
        ASSERT_TRUE(vp.listenTcp("127.0.60.21", 9100, &error) && vp.start()) << error;
        writePrinterLdn(u"WidgetPrinter", "127.0.60.21");
        window = std::make_unique<CZUVAviZuriDlg>(&messages);
        window->show();
        page = &window->printerPage();
        auto* list = widget<QComboBox>(*page, ids::Ldn);
        list->setCurrentIndex(list->findText(QStringLiteral("WidgetPrinter")));
        // findText gives -1 when the entry is missing from the list, so this catches an entry that
        // was not listed.
        ASSERT_GE(list->currentIndex(), 0);
    }
    // The window is destroyed at the end of each test, while messages and the printer still exist.
    void TearDown() override { window.reset(); }
    QString output() { return widget<QPlainTextEdit>(*page, ids::OutputResult)->toPlainText(); }

    // Declared first, so it is destroyed last, after everything that talks to it.
    vprinter::VirtualPrinter vp;
    ScriptedMessages messages;
    std::unique_ptr<CZUVAviZuriDlg> window;
    COposPrinterDlg* page = nullptr;
};

TEST_F(PrinterWidgets, ClickThroughOpenClaimEnablePrintAndStatus) {
    click(page->control(ids::Open));
    EXPECT_EQ(output(), QStringLiteral("OPen:Success"));
    EXPECT_FALSE(page->control(ids::Open)->isEnabled());
    click(page->control(ids::Claim));
    EXPECT_EQ(output(), QStringLiteral("Claim:Success"));
    click(page->control(ids::DeviceEnable));
    EXPECT_EQ(output(), QStringLiteral("Device Enable:Success"));
    EXPECT_TRUE(widget<QCheckBox>(*page, ids::DeviceEnable)->isChecked());
    // The 500 ms timer switches the print controls on.
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->control(ids::PrintNormal)->isEnabled(); }, 3000));

    widget<QPlainTextEdit>(*page, ids::Text)->setPlainText(QStringLiteral("from the widgets"));
    // Only bytes after the mark count. The test waits for at least 16 new bytes, then searches
    // everything received for the text with its line feed.
    const std::size_t mark = vp.receivedCount();
    click(page->control(ids::PrintNormal));
    EXPECT_EQ(output(), QStringLiteral("PrintNormal:Success"));
    EXPECT_TRUE(vp.waitForReceived(mark + 16, 3000));
    const auto got = vp.received();
    const std::string text = "from the widgets\n";
    EXPECT_NE(std::search(got.begin(), got.end(), text.begin(), text.end()), got.end());

    // With the cover open, the next print makes the device report a status event, and the check
    // box follows that event.
    vp.setCoverOpen(true);
    click(page->control(ids::PrintNormal));
    auto* cover = widget<QCheckBox>(*page, ids::CoverOpen);
    EXPECT_TRUE(QTest::qWaitFor([&] { return cover->isChecked(); }, 3000)) << "cover-open event";
    // Clicking the box must not change it, because it only mirrors the device.
    click(cover);
    EXPECT_TRUE(cover->isChecked()) << "the box shows the reported status, not the click";

    click(page->control(ids::Close));
    EXPECT_EQ(output(), QStringLiteral("Close:Success"));
    EXPECT_TRUE(page->control(ids::Open)->isEnabled());
    EXPECT_FALSE(page->control(ids::PrintNormal)->isEnabled());
    // A clean run from Open to Close must not show a single message.
    EXPECT_TRUE(messages.shown.empty());
}

// A choice in a list stays what the user chose while the page's timer runs:
// what prints is what was chosen, however long the user waited.
TEST_F(PrinterWidgets, ChoicesSurviveThePagesRefresh) {
    click(page->control(ids::Open));
    click(page->control(ids::Claim));
    click(page->control(ids::DeviceEnable));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->control(ids::PrintNormal)->isEnabled(); }, 3000));
    // Pairs of a list control and the index to choose in it. Alignment index 1 is the one expected
    // to send centring.
    const std::pair<int, int> choices[] = {{ids::Alignment, 1}, {ids::CharacterSize, 2}, {ids::Font, 1},
                                           {ids::Symbology, 4}, {ids::TextPosition, 2}, {ids::Rotation, 1},
                                           {ids::PageModeList, 2}};
    for (auto [id, pos] : choices) widget<QComboBox>(*page, id)->setCurrentIndex(pos);
    // Compares each list after the refresh.
    QTest::qWait(1200);  // two ticks of the 500 ms timer
    for (auto [id, pos] : choices) EXPECT_EQ(widget<QComboBox>(*page, id)->currentIndex(), pos) << id;

    widget<QPlainTextEdit>(*page, ids::Text)->setPlainText(QStringLiteral("centred"));
    const std::size_t mark = vp.receivedCount();
    click(page->control(ids::PrintNormal));
    EXPECT_EQ(output(), QStringLiteral("PrintNormal:Success"));
    // Waits for 8 new bytes and then 100 ms more for the rest. The search starts at the mark, so
    // only this print's bytes count.
    ASSERT_TRUE(vp.waitForReceived(mark + 8, 3000));
    QTest::qWait(100);
    const auto got = vp.received();
    const std::string centre = "\x1b" "a\x01";
    EXPECT_NE(std::search(got.begin() + static_cast<long>(mark), got.end(), centre.begin(), centre.end()), got.end())
        << "ESC a 1 (centre) was sent";
}

// Open and Claim from the keyboard: the focus moves on to the next usable
// control, not to the end of the tab chain.
TEST_F(PrinterWidgets, KeyboardFocusFollowsOpenAndClaim) {
    // The window is activated so that focus and key events reach it on the offscreen platform.
    window->activateWindow();
    QApplication::setActiveWindow(window.get());
    page->control(ids::Open)->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->control(ids::Open)->hasFocus(); }, 1000));
    // Space on a focused button clicks it.
    QTest::keyClick(page->control(ids::Open), Qt::Key_Space);
    EXPECT_EQ(output(), QStringLiteral("OPen:Success"));
    // After Open, focus moves to Claim, and after Claim it moves to Release.
    EXPECT_EQ(QApplication::focusWidget(), page->control(ids::Claim));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(output(), QStringLiteral("Claim:Success"));
    EXPECT_EQ(QApplication::focusWidget(), page->control(ids::Release));
}

TEST_F(PrinterWidgets, OutOfOrderClickShowsTheResultCodeText) {
    click(page->control(ids::Open));
    // Enabling the box by hand skips Claim, so the enable request reaches the device out of order.
    page->control(ids::DeviceEnable)->setEnabled(true);
    click(page->control(ids::DeviceEnable));
    EXPECT_TRUE(output().startsWith(QStringLiteral("ErrorCode(NotClaimed)"))) << output().toStdString();
    // On failure the box stays unchecked and does not follow the click.
    EXPECT_FALSE(widget<QCheckBox>(*page, ids::DeviceEnable)->isChecked());
}

TEST_F(PrinterWidgets, Dialogs) {
    click(page->control(ids::Open));
    click(page->control(ids::Claim));

    COPosPropertiesDlg properties(page->printer(), messages, page);
    ASSERT_TRUE(properties.loaded());
    // The label is found by its object name and must read True.
    auto* present = properties.findChild<QLabel*>(QStringLiteral("value1094"));
    ASSERT_NE(present, nullptr);
    EXPECT_EQ(present->text(), QStringLiteral("True")) << "CapRecPresent";

    CPageModePropertiesDlg pageMode(page->printer(), messages, PageModeRecord{}, page);
    EXPECT_EQ(pageMode.edit(1048)->text(), QStringLiteral("0"));
    pageMode.edit(1050)->setText(QStringLiteral("400"));
    pageMode.edit(1051)->setText(QStringLiteral("300"));
    pageMode.direction()->setCurrentIndex(3);
    // Applying the settings shows exactly one Info message and sets the print direction that
    // direction index 3 selects.
    pageMode.setting();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].caption, u"Info");
    EXPECT_EQ(page->printer().GetPageModePrintDirection(), opos::PTR_PD_TOP_TO_BOTTOM);

    const int lineWidth = page->printer().GetRecLineWidth();
    CBitmapProcessDlg bitmap(page->printer(), messages, page);
    // Expected width is a third of the line width by integer division, as a string, for example
    // 576 → "192".
    EXPECT_EQ(bitmap.logic().width, platform::utf8ToUtf16(std::to_string(lineWidth / 3)));
}

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The clock is static because the process clock keeps a pointer to it for the whole run.
    static vornik::platform::ScaledClock fastPauses(100);  // the driver's pauses, a hundred times shorter
    vornik::platform::setProcessClock(&fastPauses);
    // QApplication must exist before any test builds a widget.
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    // GoogleTest takes ownership of the environment and calls its TearDown after all tests.
    testing::AddGlobalTestEnvironment(new vornik::opostest::test::TestEnvironment);
    return RUN_ALL_TESTS();
}
