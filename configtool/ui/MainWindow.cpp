/*
 * Builds the application window: two tabs whose pages drive the printer and drawer logic objects
 * held by the window, and a Help menu that opens a small modal about box.
 */
#include "ui/MainWindow.h"

#include "ui/Pages.h"
#include "ui/ProgramIcon.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

namespace vornik::configtool::ui {

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromUtf8("关于 VornikOposConfigTool"));
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(programIcon().pixmap(32, 32));
    auto* text = new QVBoxLayout;
    text->addWidget(new QLabel(QString::fromUtf8("VornikOposConfigTool.0 版"), this));
    text->addWidget(new QLabel("Logical devices of the Vornik POS printers and cash drawers", this));
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addLayout(text);
    layout->addLayout(row);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QString::fromUtf8("确定"), QDialogButtonBox::AcceptRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

// The initialisers rely on the header's member order: settings, link and discovery are constructed
// before dialogs and printerLogic take references to them.
MainWindow::MainWindow(Messages& messages, QWidget* parent)
    : QMainWindow(parent),
      dialogs(settings, messages, discovery),
      printerLogic(settings, messages, link, dialogs),
      drawerLogic(messages) {
    setWindowTitle("VornikOposConfigTool v1.02.0");
    setWindowIcon(programIcon());
    dialogs.setParent(this);
    // The logic objects are initialised before the pages are made, because each page's constructor
    // calls sync() and reads their state.
    printerLogic.initialise();
    drawerLogic.initialise();
    tabs = new QTabWidget(this);
    printerPage = new PrinterPage(printerLogic, tabs);
    drawerPage = new DrawerPage(drawerLogic, tabs);
    tabs->addTab(printerPage, "Printer");
    tabs->addTab(drawerPage, "Cash Drawer");
    tabs->setCurrentIndex(0);
    setCentralWidget(tabs);

    auto* help = menuBar()->addMenu("&Help");
    aboutAction = help->addAction(QString::fromUtf8("关于 KVOposConfigTool(&A)..."));
    // The about box lives on the stack and exec() blocks until it closes, so nothing outlives the
    // click.
    connect(aboutAction, &QAction::triggered, this, [this] {
        AboutDialog about(this);
        about.exec();
    });
}

}  // namespace vornik::configtool::ui
