/*
 * Reads the command line into a ProgramOptions value and checks, before Qt starts, whether a
 * display can be reached. It then replays the options on a shown window by calling the same page
 * logic that the buttons use. Parsing stops at the first argument it cannot read and records it in
 * error. applyOptions switches the tab, fills the text, opens, claims and enables the chosen
 * devices, and opens a dialog last.
 */
#include "ProgramOptions.h"

#include "DrawerPage.h"
#include "MainWindow.h"
#include "PrinterPage.h"

#include <QComboBox>
#include <cstring>
#include <QPlainTextEdit>
#include <QTabWidget>

namespace vornik::opostest {

QString displayProblem(int argc, char** argv, const char* (*getenv)(const char*)) {
    // Any one of these variables with a non-empty value is enough; an empty value counts as unset.
    for (const char* name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY"}) {
        const char* value = getenv(name);
        if (value && *value) return {};
    }
    // argv[0] is the program name, so the scan starts at 1; the value after -platform is not
    // checked.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0) return {};
    return QStringLiteral("no display (DISPLAY and WAYLAND_DISPLAY are not set)");
}

ProgramOptions ProgramOptions::parse(const QStringList& arguments) {
    ProgramOptions o;
    // --print is the only flag without a value; for example, "--tab drawer --print" sets tab to
    // "drawer" and print to true.
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        QString* target = nullptr;
        if (a == QLatin1String("--print")) {
            o.print = true;
            continue;
        }
        if (a == QLatin1String("--tab"))
            target = &o.tab;
        else if (a == QLatin1String("--printer"))
            target = &o.printerLdn;
        else if (a == QLatin1String("--drawer"))
            target = &o.drawerLdn;
        else if (a == QLatin1String("--text"))
            target = &o.text;
        else if (a == QLatin1String("--dialog"))
            target = &o.dialog;
        // An unknown option leaves target null, and a known option in last place has no value.
        // Either case ends parsing with error set and keeps the options read before it.
        if (!target || i + 1 >= arguments.size()) {
            o.error = QStringLiteral("unknown option or missing value: %1").arg(a);
            return o;
        }
        *target = arguments[++i];
    }
    return o;
}

namespace {
// The caller always passes a page's LDN list. No match sets index -1, which clears the selection
// and returns false, so that device is neither opened nor enabled.
bool select(QWidget* list, const QString& ldn) {
    auto* combo = static_cast<QComboBox*>(list);
    const int index = combo->findText(ldn);
    combo->setCurrentIndex(index);
    return index >= 0;
}
}  // namespace

void applyOptions(CZUVAviZuriDlg& window, const ProgramOptions& options) {
    // Any tab value other than "drawer" leaves the current tab unchanged.
    if (options.tab == QLatin1String("drawer")) window.tabs().setCurrentIndex(1);
    auto& printer = window.printerPage();
    if (!options.text.isEmpty())
        static_cast<QPlainTextEdit*>(printer.control(printer_ids::Text))->setPlainText(options.text);
    // Open, claim and enable run in the order the device requires them.
    if (!options.printerLdn.isEmpty() && select(printer.control(printer_ids::Ldn), options.printerLdn)) {
        printer.perform([&] { printer.logic().open(); });
        printer.perform([&] { printer.logic().claim(); });
        printer.perform([&] { printer.logic().deviceEnableClicked(true); });
        // The print controls follow DeviceEnabled on the page's timer; follow it now.
        printer.perform([&] { printer.logic().timerTick(); });
        if (options.print) printer.perform([&] { printer.logic().printNormal(); });
    }
    auto& drawer = window.drawerPage();
    if (!options.drawerLdn.isEmpty() && select(drawer.control(drawer_ids::Ldn), options.drawerLdn)) {
        drawer.perform([&] { drawer.logic().open(); });
        drawer.perform([&] { drawer.logic().claim(); });
        drawer.perform([&] { drawer.logic().deviceEnableClicked(true); });
    }
    // The dialog comes after the devices are prepared, so it opens on ready pages; an unknown
    // dialog name opens nothing.
    if (options.dialog == QLatin1String("about"))
        window.showAbout();
    else if (options.dialog == QLatin1String("properties"))
        printer.openPropertiesDialog();
    else if (options.dialog == QLatin1String("pagemode"))
        printer.openPageModeDialog();
    else if (options.dialog == QLatin1String("bitmap"))
        printer.openBitmapDialog();
}

}  // namespace vornik::opostest
