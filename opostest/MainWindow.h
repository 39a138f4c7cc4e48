// The main window: the "Printer" and "Cash Drawer" tabs, and the about box.
#pragma once

#include "QtMessages.h"

#include <QDialog>
#include <QMainWindow>

#include <memory>

class QTabWidget;

namespace vornik::opostest {

class COposDrawerDlg;
class COposPrinterDlg;
class ThreadedControlHost;

class CAboutDlg final : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

class CZUVAviZuriDlg final : public QMainWindow {
    Q_OBJECT
public:
    // messages: the seam the pages use; null for Qt message boxes.
    explicit CZUVAviZuriDlg(MessageSeam* messages = nullptr, QWidget* parent = nullptr);
    ~CZUVAviZuriDlg() override;

    COposPrinterDlg& printerPage() { return *m_printerPage; }
    COposDrawerDlg& drawerPage() { return *m_drawerPage; }
    QTabWidget& tabs() { return *m_tabs; }
    void showAbout();

private:
    std::unique_ptr<QtMessages> m_qtMessages;
    // The hosts outlive the pages that call them.
    std::unique_ptr<ThreadedControlHost> m_printerHost;
    std::unique_ptr<ThreadedControlHost> m_drawerHost;
    QTabWidget* m_tabs = nullptr;
    COposPrinterDlg* m_printerPage = nullptr;
    COposDrawerDlg* m_drawerPage = nullptr;
};

}  // namespace vornik::opostest
