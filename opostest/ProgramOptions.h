// Options that open the program on a given page or dialog, with devices open,
// so that each view can be shown (and photographed) without clicking:
//
//   --tab printer|drawer      the tab shown
//   --printer LDN             select, open, claim and enable this printer LDN
//   --drawer LDN              the same for a cash drawer LDN
//   --text TEXT               put TEXT into the printer page's text field
//   --print                   press PrintNormal once the printer is enabled
//   --dialog about|properties|pagemode|bitmap   open one dialog
//
// Without options the program starts as it always does.
#pragma once

#include <QString>
#include <QStringList>

namespace vornik::opostest {

class CZUVAviZuriDlg;

struct ProgramOptions {
    QString tab;
    QString printerLdn;
    QString drawerLdn;
    QString text;
    QString dialog;
    bool print = false;
    QString error;  // set when the arguments cannot be read

    static ProgramOptions parse(const QStringList& arguments);
};

// Why the window cannot be shown (empty when it can): no platform chosen with
// QT_QPA_PLATFORM or -platform and neither DISPLAY nor WAYLAND_DISPLAY set,
// where Qt itself would abort. getenv stands in for the environment.
QString displayProblem(int argc, char** argv, const char* (*getenv)(const char*));

// Carries the options out on a shown window (the dialog last, modally).
void applyOptions(CZUVAviZuriDlg& window, const ProgramOptions& options);

}  // namespace vornik::opostest
