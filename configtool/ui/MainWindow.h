// The main window: the "Printer" and "Cash Drawer" tabs, and a Help menu
// with the about box (the window system has no system menu to extend).
#pragma once

#include "logic/DrawerPageLogic.h"
#include "logic/PortDiscovery.h"
#include "logic/PrinterLink.h"
#include "logic/PrinterPageLogic.h"
#include "configtool/PortSettings.h"
#include "ui/PortDialogViews.h"

#include <QDialog>
#include <QMainWindow>

class QTabWidget;

namespace vornik::configtool::ui {

class PrinterPage;
class DrawerPage;

class AboutDialog : public QDialog {
public:
    explicit AboutDialog(QWidget* parent = nullptr);
};

class MainWindow : public QMainWindow {
public:
    // messages answers every message box of the pages and dialogs.
    MainWindow(Messages& messages, QWidget* parent = nullptr);

    QTabWidget* tabs;
    PrinterPage* printerPage;
    DrawerPage* drawerPage;
    QAction* aboutAction;

    PortSettings settings;  // the port settings shared by the pages and dialogs
    PrinterLink link;
    PortDiscovery discovery;
    QtPortDialogs dialogs;
    PrinterPageLogic printerLogic;
    DrawerPageLogic drawerLogic;
};

}  // namespace vornik::configtool::ui
