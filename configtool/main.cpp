// VornikOposConfigTool: sets up the printer and cash drawer LDNs.
//
//   VornikOposConfigTool               the window
//   VornikOposConfigTool -Uninstall    removes this system's LDNs, shows nothing
//
// For screenshots and demonstrations a few options open a page or dialog at
// start: --tab drawer, --select LDN, --open serial|lpt|usb|ethernet|log|about|port
// (port: presses Port Configure).
#include "logic/CommandLine.h"
#include "ui/MainWindow.h"
#include "ui/Pages.h"
#include "ui/QtMessages.h"
#include "ui/QtText.h"

#include <QApplication>
#include <QComboBox>
#include <QTabWidget>
#include <QTimer>

#include <cstdio>
#include <string>
#include <vector>

using namespace vornik::configtool;

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    // Uninstall is handled before the display check, so it works without a graphical session.
    if (isUninstallCommand(arguments)) return runUninstall();
    // Help is recognised only as the first argument.
    if (!arguments.empty() && (arguments[0] == "--help" || arguments[0] == "-h")) {
        std::printf("Usage: VornikOposConfigTool [-Uninstall] [--tab drawer] [--select LDN]\n"
                    "                            [--open serial|lpt|usb|ethernet|log|about|port]\n"
                    "Sets up the printer and cash drawer LDNs in a window.\n\n"
                    "  -Uninstall   remove this system's LDNs and show nothing\n"
                    "  --tab drawer start on the Cash Drawer page\n"
                    "  --select LDN select an LDN on the page shown\n"
                    "  --open D     open a dialog at start (port: press Port Configure)\n");
        return 0;
    }

    // Without a display Qt would abort; say what is needed instead.
    if (const std::string problem = displayProblem(arguments); !problem.empty()) {
        std::fprintf(stderr,
                     "VornikOposConfigTool: %s.\n"
                     "The window needs a graphical session (run it on the desktop, or over ssh -X).\n"
                     "VornikOposConfigTool -Uninstall needs no display.\n",
                     problem.c_str());
        return 1;
    }
    QApplication app(argc, argv);
    app.setApplicationName("VornikOposConfigTool");
    ui::QtMessages messages;
    ui::MainWindow window(messages);
    messages.setParent(&window);

    QString tab, select, open;
    // Each option takes the argument after it. A flag given last without a value is ignored, and a
    // repeated flag keeps its last value.
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == "--tab") tab = QString::fromStdString(arguments[i + 1]);
        if (arguments[i] == "--select") select = QString::fromStdString(arguments[i + 1]);
        if (arguments[i] == "--open") open = QString::fromStdString(arguments[i + 1]);
    }
    // The window is at least 720 by 520, and larger if its layout asks for more.
    window.resize(window.sizeHint().expandedTo(QSize(720, 520)));
    window.show();
    // Index 1 is the Cash Drawer page named in the help text.
    if (tab == "drawer") window.tabs->setCurrentIndex(1);
    if (!select.isEmpty()) {
        if (tab == "drawer") {
            const int i = window.drawerPage->deviceName->findText(select);
            window.drawerLogic.selectDrawer(i);
            window.drawerPage->sync();
        } else {
            // findText returns -1 for an unknown name, and selectLdn ignores -1, so the page is
            // left with no selection.
            const int i = window.printerPage->deviceName->findText(select);
            window.printerLogic.selectLdn(i);
            // The page is synced after each logic call made here, so the widgets show the new
            // selection.
            window.printerPage->sync();
        }
    }
    if (!open.isEmpty()) {
        // The timer fires only once app.exec() runs the event loop, after the window is shown. The
        // window outlives the loop, so capturing it by reference holds.
        QTimer::singleShot(300, &window, [&window, open] {
            if (open == "about") window.aboutAction->trigger();
            else if (open == "log") window.dialogs.runLog();
            else if (open == "serial") window.dialogs.runSerial(window.settings.serial);
            else if (open == "lpt") window.dialogs.runParallel();
            else if (open == "usb") window.dialogs.runUsb();
            else if (open == "ethernet") window.dialogs.runEthernet(u"192.168.1.20");
            else if (open == "port") {
                // This goes through the page logic rather than a dialog, so the selection checks
                // and the connection test run as they do for the button.
                window.printerLogic.portConfigure();
                window.printerPage->sync();
            }
        });
    }
    return app.exec();
}
