// The "Printer" tab: widgets wired to PrinterPageLogic.
#pragma once

#include "COPOSPOSPrinter1.h"
#include "PrinterPageLogic.h"

#include <QTimer>
#include <QWidget>

#include <map>
#include <memory>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace vornik::opostest {

class ThreadedControlHost;

class COposPrinterDlg final : public QWidget {
    Q_OBJECT
public:
    COposPrinterDlg(ThreadedControlHost& host, MessageSeam& messages, std::vector<std::u16string> ldns,
                    QWidget* parent = nullptr);
    ~COposPrinterDlg() override;

    PrinterPageLogic& logic() { return m_logic; }
    // Why the LDN list is empty (the registry could not be read), shown at once.
    void setListProblem(const std::u16string& problem);
    COPOSPOSPrinter1& printer() { return m_printer; }
    // The widget of a control id (null for none).
    QWidget* control(int id) const;
    // Runs an operation the way a click does: widgets to logic, operation, logic to widgets.
    void perform(const std::function<void()>& operation);

    void openPropertiesDialog();
    void openPageModeDialog();
    void openBitmapDialog();

private:
    QPushButton* button(int id, const char* text, void (PrinterPageLogic::*op)());
    QComboBox* list(int id, const std::vector<const char*>& items);
    QCheckBox* box(int id, const char* text);
    void collect();
    // The logic's state onto the widgets: the selections and the state.
    void sync();
    // Only what is enabled and ticked, the output and the timer; the timer
    // and status events use this, so a refresh never undoes a choice.
    void syncState();
    void syncSelections();
    void tick();

    ThreadedControlHost& m_host;
    MessageSeam& m_messages;
    COPOSPOSPrinter1 m_printer;
    PrinterPageLogic m_logic;
    std::map<int, QWidget*> m_controls;
    QPlainTextEdit* m_text = nullptr;
    QPlainTextEdit* m_output = nullptr;
    QComboBox* m_codePage = nullptr;
    QLineEdit* m_height = nullptr;
    QLineEdit* m_width = nullptr;
    QTimer m_timer;
};

}  // namespace vornik::opostest
