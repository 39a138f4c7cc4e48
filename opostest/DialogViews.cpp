/*
 * Builds the Qt widgets for the printer page's three dialogs and hands their input to the logic
 * objects declared in DialogLogic.h. The properties dialog reads the capabilities once, in its
 * constructor, and lays them out as label and value pairs. The page-mode dialog fills six numeric
 * edits and a direction list from a PageModeRecord, and passes their text to
 * PageModeLogic::setting when Setting is clicked. The bitmap dialog copies its widgets' current
 * values into BitmapProcessLogic's public fields before each action, so the logic never reads a
 * widget itself.
 */
#include "DialogViews.h"

#include "DispatchError.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace vornik::opostest {

namespace {
QString q(const std::u16string& s) { return QString::fromStdU16String(s); }
}  // namespace

COPosPropertiesDlg::COPosPropertiesDlg(COPOSPOSPrinter1& printer, MessageSeam& messages, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Properties"));
    std::vector<CapabilityRow> rows;
    // On a DispatchError or any other std::exception the message is shown, m_loaded stays false
    // and rows stays empty, so the dialog still opens with an empty Capabilities group.
    try {
        rows = readCapabilities(printer);
        m_loaded = true;
    } catch (const DispatchError& e) {
        messages.show(e.description());
    } catch (const std::exception& e) {
        messages.show(QString::fromUtf8(e.what()).toStdU16String());
    }
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(QStringLiteral("Capabilities"));
    auto* grid = new QGridLayout(group);
    grid->setHorizontalSpacing(16);
    const int perColumn = 11;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Rows fill pairs of grid columns, 11 rows per pair, with the label in column c and the
        // value in c + 1. For example, row index 13 lands in grid row 2, columns 2 and 3.
        const int r = static_cast<int>(i) % perColumn;
        const int c = static_cast<int>(i) / perColumn * 2;
        grid->addWidget(new QLabel(QString::fromLatin1(rows[i].label)), r, c);
        auto* value = new QLabel(q(rows[i].value));
        // The object name carries the control id, for example "value1078", so a value label can be
        // found by its id.
        value->setObjectName(QStringLiteral("value%1").arg(rows[i].id));
        value->setFrameShape(QFrame::StyledPanel);
        value->setMinimumWidth(120);
        grid->addWidget(value, r, c + 1);
    }
    layout->addWidget(group);
    auto* buttons = new QDialogButtonBox;
    auto* close = buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::RejectRole);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(buttons);
}

CPageModePropertiesDlg::CPageModePropertiesDlg(COPOSPOSPrinter1& printer, MessageSeam& messages, PageModeRecord record,
                                               QWidget* parent)
    : QDialog(parent), m_logic(printer, messages, record) {
    setWindowTitle(QStringLiteral("PageModeProperties"));
    auto* layout = new QVBoxLayout(this);
    auto* area = new QGroupBox(QStringLiteral("Print Area"));
    auto* areaForm = new QFormLayout(area);
    const int values[6] = {
        record.x, record.y, record.width, record.height, record.horizontalPosition, record.verticalPosition};
    const char* labels[6] = {"X0", "Y0", "Width", "Hight", "Horizontal Pos:", "Vertical Pos:"};
    // The validator accepts an optional minus sign followed by any number of digits, including
    // none. Empty text or a lone "-" therefore reaches setting unchanged. All six edits share this
    // one validator, which the dialog owns.
    auto* numbers = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?[0-9]*")), this);
    for (int i = 0; i < 6; ++i) {
        m_edits[i] = new QLineEdit(QString::number(values[i]));
        m_edits[i]->setValidator(numbers);
        // The edits are named edit1048 to edit1053 in the order X0, Y0, Width, Hight, horizontal,
        // vertical. edit(id) maps the same range back to them.
        m_edits[i]->setObjectName(QStringLiteral("edit%1").arg(1048 + i));
    }
    // Only the first four edits go in the Print Area group; the two positions go in the form below
    // it.
    for (int i = 0; i < 4; ++i) areaForm->addRow(QString::fromLatin1(labels[i]), m_edits[i]);
    layout->addWidget(area);
    auto* form = new QFormLayout;
    form->addRow(QString::fromLatin1(labels[4]), m_edits[4]);
    form->addRow(QString::fromLatin1(labels[5]), m_edits[5]);
    m_direction = new QComboBox;
    for (const char* d : kPrintDirections) m_direction->addItem(QString::fromLatin1(d));
    m_direction->setCurrentIndex(record.direction);
    form->addRow(QStringLiteral("Print Direction"), m_direction);
    layout->addLayout(form);
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* set = new QPushButton(QStringLiteral("Setting"));
    connect(set, &QPushButton::clicked, this, &CPageModePropertiesDlg::setting);
    row->addWidget(set);
    layout->addLayout(row);
}

QLineEdit* CPageModePropertiesDlg::edit(int id) const {
    // Any id outside 1048..1053 gives nullptr.
    return id >= 1048 && id <= 1053 ? m_edits[id - 1048] : nullptr;
}

void CPageModePropertiesDlg::setting() {
    auto t = [&](int i) { return m_edits[i]->text().toStdU16String(); };
    // currentIndex is -1 when no item is selected; std::max turns that into 0, the first
    // direction.
    m_logic.setting(t(0), t(1), t(2), t(3), t(4), t(5), std::max(0, m_direction->currentIndex()));
}

CBitmapProcessDlg::CBitmapProcessDlg(COPOSPOSPrinter1& printer, MessageSeam& messages, QWidget* parent)
    : QDialog(parent), m_logic(printer, messages) {
    setWindowTitle(QStringLiteral("Bitmap Process"));
    // initialise runs before the widgets are built so that the index and width it sets can seed
    // the index list and the width edit.
    m_logic.initialise();
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_index = new QComboBox;
    for (int i = 1; i <= 20; ++i) m_index->addItem(QString::number(i));
    m_index->setCurrentIndex(m_logic.index);
    form->addRow(QStringLiteral("Bitmap Index:"), m_index);
    auto* fileRow = new QHBoxLayout;
    m_fileName = new QLineEdit;
    m_fileName->setMinimumWidth(220);
    auto* browse = new QPushButton(QStringLiteral("Open"));
    fileRow->addWidget(m_fileName, 1);
    fileRow->addWidget(browse);
    form->addRow(QStringLiteral("File Name:"), fileRow);
    m_width = new QLineEdit(q(m_logic.width));
    // Width accepts only digits, and may be empty.
    m_width->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this));
    form->addRow(QStringLiteral("Width:"), m_width);
    m_alignment = new QComboBox;
    m_alignment->addItems({QStringLiteral("BM_LEFT"), QStringLiteral("BM_CENTER"), QStringLiteral("BM_RIGHT")});
    form->addRow(QStringLiteral("Alignment:"), m_alignment);
    layout->addLayout(form);
    auto* buttons = new QGridLayout;
    const std::pair<const char*, void (BitmapProcessLogic::*)()> actions[] = {
        {"Set Bitmap", &BitmapProcessLogic::setBitmap},
        {"Print Set Bitmap", &BitmapProcessLogic::printSetBitmap},
        {"Print Bitmap", &BitmapProcessLogic::printBitmap},
        {"Print Memery Bitmap", &BitmapProcessLogic::printMemoryBitmap},
    };
    int i = 0;
    // Each button calls one BitmapProcessLogic member through perform. The buttons form a 2x2 grid
    // at row i / 2, column i % 2, so Print Bitmap (i = 2) sits at row 1, column 0.
    for (auto [text, op] : actions) {
        auto* b = new QPushButton(QString::fromLatin1(text));
        // op is copied into the capture because a structured binding cannot be captured directly
        // by a lambda before C++20.
        connect(b, &QPushButton::clicked, this, [this, op = op] { perform(op); });
        buttons->addWidget(b, i / 2, i % 2);
        ++i;
    }
    layout->addLayout(buttons);
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString file = QFileDialog::getOpenFileName(
            this, QStringLiteral("Open Bitmap"), QString(),
            QStringLiteral("Bitmap files (*.bmp);;image files(*.jpg) (*.jpg);;All Files(*.*) (*)"));
        // A cancelled file dialog returns an empty string, which leaves the current file name
        // unchanged.
        if (!file.isEmpty()) m_fileName->setText(file);
    });
}

void CBitmapProcessDlg::perform(void (BitmapProcessLogic::*op)()) {
    // The logic's fields are refreshed from the widgets before every action, so edits made since
    // the last click take effect. A -1 index from an empty selection becomes 0.
    m_logic.index = std::max(0, m_index->currentIndex());
    m_logic.alignment = std::max(0, m_alignment->currentIndex());
    m_logic.fileName = m_fileName->text().toStdU16String();
    m_logic.width = m_width->text().toStdU16String();
    (m_logic.*op)();
}

}  // namespace vornik::opostest
