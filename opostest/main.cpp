// VornikOPosTest: drives a printer and a cash drawer through the OPOS control
// objects, as a point-of-sale application would.
#include "MainWindow.h"
#include "ProgramOptions.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    // Only the first argument is checked for help, and usage is printed before QApplication is
    // built, so help works without a display and exits with 0.
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf("Usage: VornikOPosTest [--tab printer|drawer] [--printer LDN] [--drawer LDN] [--text TEXT]\n"
                    "                      [--print] [--dialog about|properties|pagemode|bitmap]\n"
                    "Drives a receipt printer and a cash drawer through the OPOS control objects.\n\n"
                    "  --tab T        the tab shown\n"
                    "  --printer LDN  select, open, claim and enable this printer LDN\n"
                    "  --drawer LDN   the same for a cash drawer LDN\n"
                    "  --text TEXT    put TEXT into the printer page's text field\n"
                    "  --print        press PrintNormal once the printer is enabled\n"
                    "  --dialog D     open one dialog\n");
        return 0;
    }
    // Without a display Qt would abort; say what is needed instead.
    if (const QString problem = vornik::opostest::displayProblem(argc, argv, [](const char* n) -> const char* {
            return std::getenv(n);
        });
        !problem.isEmpty()) {
        std::fprintf(stderr,
                     "VornikOPosTest: %s.\n"
                     "The window needs a graphical session (run it on the desktop, or over ssh -X).\n",
                     qPrintable(problem));
        // Exit codes: 0 after help, 1 when there is no display, 2 when the options do not parse.
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VornikOPosTest"));
    const auto options = vornik::opostest::ProgramOptions::parse(QApplication::arguments());
    if (!options.error.isEmpty()) {
        std::fprintf(stderr, "VornikOPosTest: %s\n", qPrintable(options.error));
        return 2;
    }
    vornik::opostest::CZUVAviZuriDlg window;
    window.show();
    // The zero-delay single shot runs applyOptions once the event loop has started and the window
    // is shown; the captured references stay valid because window and options live until
    // app.exec() returns.
    QTimer::singleShot(0, &window, [&] { vornik::opostest::applyOptions(window, options); });
    return app.exec();
}
