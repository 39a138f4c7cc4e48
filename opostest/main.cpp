// VornikOPosTest: drives a printer and a cash drawer through the OPOS control
// objects, as a point-of-sale application would.
#include "MainWindow.h"
#include "ProgramOptions.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VornikOPosTest"));
    const auto options = vornik::opostest::ProgramOptions::parse(QApplication::arguments());
    if (!options.error.isEmpty()) {
        std::fprintf(stderr, "VornikOPosTest: %s\n", qPrintable(options.error));
        return 2;
    }
    vornik::opostest::CZUVAviZuriDlg window;
    window.show();
    QTimer::singleShot(0, &window, [&] { vornik::opostest::applyOptions(window, options); });
    return app.exec();
}
