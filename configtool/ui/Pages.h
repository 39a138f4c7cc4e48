// The two pages of the main window: thin views over PrinterPageLogic and
// DrawerPageLogic. After every command a page shows the logic's state again.
#pragma once

#include "logic/DrawerPageLogic.h"
#include "logic/PrinterPageLogic.h"

#include <QWidget>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace vornik::configtool::ui {

// A page reads and changes PrinterPageLogic through m_logic; the widget pointers are public so
// other code can reach each field directly.
class PrinterPage : public QWidget {
public:
    PrinterPage(PrinterPageLogic& logic, QWidget* parent = nullptr);
    void sync();

    QLineEdit* ldn;
    QPushButton* newButton;
    QComboBox* deviceName;
    QPushButton* deleteButton;
    QComboBox* interfaceType;
    QPushButton* saveButton;
    QPushButton* portConfigure;
    QPushButton* logConfigure;
    QPlainTextEdit* info;
    QComboBox* codePage;
    QComboBox* character;
    QComboBox* printMode;
    QPushButton* setCodePage;
    QPushButton* setPrintMode;

private:
    // Held by reference: the logic object must outlive the page, which neither owns nor copies it.
    PrinterPageLogic& m_logic;
};

class DrawerPage : public QWidget {
public:
    DrawerPage(DrawerPageLogic& logic, QWidget* parent = nullptr);
    void sync();

    QLineEdit* ldn;
    QPushButton* newButton;
    QComboBox* deviceName;
    QPushButton* deleteButton;
    QComboBox* usesPrinter;
    QPushButton* saveButton;
    QRadioButton* pin2;
    QRadioButton* pin5;
    QLineEdit* pulseOn;
    QLineEdit* pulseOff;

protected:
    // Qt calls this each time the page is shown, not only the first time.
    void showEvent(QShowEvent* event) override;

private:
    void takeFields();
    // Same lifetime rule as the printer page: the drawer logic must outlive this page.
    DrawerPageLogic& m_logic;
};

}  // namespace vornik::configtool::ui
