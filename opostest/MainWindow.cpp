/*
 * Builds the main window: a Help menu with an about box, and a tab widget holding a printer page
 * and a cash drawer page. Each page drives its device through its own ThreadedControlHost and
 * shows messages through one MessageSeam, either the one passed in or a QtMessages the window
 * owns. The LDN lists are read once at construction and handed to the pages, along with any
 * problem reading them. While either host is busy, the status bar shows that host's busy text.
 */
#include "MainWindow.h"

#include "DrawerPage.h"
#include "LdnLists.h"
#include "PrinterPage.h"
#include "ProgramIcon.h"
#include "ThreadedControlHost.h"
#include "vornik/OposControl.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

namespace vornik::opostest {

// A modal box with the program icon at 32 by 32 pixels, two lines of text and a default button
// that accepts the dialog.
CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("关于 ZUVAviZuri"));
    auto* layout = new QHBoxLayout(this);
    auto* icon = new QLabel;
    icon->setPixmap(programIcon().pixmap(32, 32));
    layout->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->addWidget(new QLabel(QStringLiteral("ZUVAviZuri，1.0 版")));
    texts->addWidget(new QLabel(QStringLiteral("Vornik POS driver package test program")));
    layout->addLayout(texts, 1);
    auto* ok = new QPushButton(QStringLiteral("确定"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(ok, 0, Qt::AlignTop);
}

CZUVAviZuriDlg::CZUVAviZuriDlg(MessageSeam* messages, QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("VornikOposTest V1.02.0"));
    setWindowIcon(programIcon());
    // Tests pass their own seam. Without one, the window creates and keeps a QtMessages, which
    // must outlive the pages that hold a reference to it.
    if (!messages) {
        m_qtMessages = std::make_unique<QtMessages>(this);
        messages = m_qtMessages.get();
    }
    // Each host builds its control through the factory given here: one host gets a printer
    // control, the other a cash drawer control.
    m_printerHost = std::make_unique<ThreadedControlHost>([] { return std::make_unique<opos::POSPrinter>(); });
    m_drawerHost = std::make_unique<ThreadedControlHost>([] { return std::make_unique<opos::CashDrawer>(); });

    auto* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->addAction(QStringLiteral("关于 ZUVAviZuri(&A)..."), this, &CZUVAviZuriDlg::showAbout);

    m_tabs = new QTabWidget;
    auto printers = printerLdns();
    auto drawers = drawerLdns();
    m_printerPage = new COposPrinterDlg(*m_printerHost, *messages, std::move(printers.names));
    m_drawerPage = new COposDrawerDlg(*m_drawerHost, *messages, std::move(drawers.names));
    m_printerPage->setListProblem(printers.problem);
    m_drawerPage->setListProblem(drawers.problem);
    m_tabs->addTab(m_printerPage, QStringLiteral("Printer"));
    m_tabs->addTab(m_drawerPage, QStringLiteral("Cash Drawer"));
    m_tabs->setCurrentIndex(0);
    setCentralWidget(m_tabs);

    // While a call waits for a device the status line says for what and for
    // how long at most.
    for (ThreadedControlHost* host : {m_printerHost.get(), m_drawerHost.get()}) {
        connect(host, &ThreadedControlHost::busyChanged, this, [this, host](bool busy) {
            if (busy)
                statusBar()->showMessage(QString::fromStdU16String(host->busyText()));
            else
                statusBar()->clearMessage();
        });
    }
}

// Deleting the tab widget deletes both pages, as its children, inside this body. The pages hold
// references to the hosts and the message seam, which the unique_ptr members free only after this
// body has run.
CZUVAviZuriDlg::~CZUVAviZuriDlg() {
    // The pages go first; then the hosts release their control objects.
    delete m_tabs;
    m_tabs = nullptr;
}

void CZUVAviZuriDlg::showAbout() {
    // Runs modally on the stack and is destroyed when exec returns.
    CAboutDlg about(this);
    about.exec();
}

}  // namespace vornik::opostest
