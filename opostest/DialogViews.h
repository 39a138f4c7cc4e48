// The printer page's dialogs: widgets wired to the logic of DialogLogic.h.
#pragma once

#include "DialogLogic.h"

#include <QDialog>

class QComboBox;
class QLineEdit;

namespace vornik::opostest {

// "Properties": the receipt capabilities, read once when it opens.
class COPosPropertiesDlg final : public QDialog {
    Q_OBJECT
public:
    COPosPropertiesDlg(COPOSPOSPrinter1& printer, MessageSeam& messages, QWidget* parent = nullptr);
    // False when the capabilities could not be read (a message was shown).
    bool loaded() const { return m_loaded; }

private:
    bool m_loaded = false;
};

// "PageModeProperties": print area, positions and direction.
class CPageModePropertiesDlg final : public QDialog {
    Q_OBJECT
public:
    CPageModePropertiesDlg(COPOSPOSPrinter1& printer, MessageSeam& messages, PageModeRecord record,
                           QWidget* parent = nullptr);
    PageModeLogic& logic() { return m_logic; }
    QLineEdit* edit(int id) const;
    QComboBox* direction() const { return m_direction; }
    void setting();

private:
    PageModeLogic m_logic;
    QLineEdit* m_edits[6] = {};
    QComboBox* m_direction = nullptr;
};

// "Bitmap Process": set, print and print-from-memory of bitmap files.
class CBitmapProcessDlg final : public QDialog {
    Q_OBJECT
public:
    CBitmapProcessDlg(COPOSPOSPrinter1& printer, MessageSeam& messages, QWidget* parent = nullptr);
    BitmapProcessLogic& logic() { return m_logic; }
    QLineEdit* fileNameEdit() const { return m_fileName; }

private:
    void perform(void (BitmapProcessLogic::*op)());
    BitmapProcessLogic m_logic;
    QComboBox* m_index = nullptr;
    QComboBox* m_alignment = nullptr;
    QLineEdit* m_fileName = nullptr;
    QLineEdit* m_width = nullptr;
};

}  // namespace vornik::opostest
