/*
 * Builds the Printer tab and links its widgets to a PrinterPageLogic, which makes all the
 * decisions. Each widget is stored in m_controls under its control id, so syncState can enable and
 * tick widgets by id. A click goes through perform: collect copies the widgets into the logic's
 * input, the operation runs, sync writes the selections and state back, and focus is put back
 * where it was. The 500 ms timer and the host's status events call only syncState, so they never
 * change what the user has chosen. The whole page is disabled while its host is busy.
 */
#include "PrinterPage.h"

#include "CodePageTables.h"
#include "DialogViews.h"
#include "DispatchError.h"
#include "FocusKeeper.h"
#include "ThreadedControlHost.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace vornik::opostest {

namespace ids = printer_ids;
namespace lists = printer_lists;

namespace {
constexpr int kTimerMs = 500;
}

// m_printer wraps the host and m_logic wraps m_printer, so the class's member order, which fixes
// construction order, must keep m_printer before m_logic.
COposPrinterDlg::COposPrinterDlg(ThreadedControlHost& host, MessageSeam& messages, std::vector<std::u16string> ldns,
                                 QWidget* parent)
    : QWidget(parent),
      m_host(host),
      m_messages(messages),
      m_printer(host),
      m_logic(m_printer, messages, std::move(ldns)) {
    auto* page = new QVBoxLayout(this);

    // Device.
    auto* device = new QGroupBox(tr("Select POS Printer"));
    auto* deviceRow = new QHBoxLayout(device);
    auto* ldnList = new QComboBox;
    ldnList->setMinimumContentsLength(14);
    for (const auto& ldn : m_logic.ldns()) ldnList->addItem(QString::fromStdU16String(ldn));
    m_controls[ids::Ldn] = ldnList;
    deviceRow->addWidget(new QLabel(QStringLiteral("LAN:")));
    deviceRow->addWidget(ldnList, 1);
    // button registers the widget under its id and routes its click through perform to the named
    // logic method.
    deviceRow->addWidget(button(ids::Open, "Open", &PrinterPageLogic::open));
    deviceRow->addWidget(button(ids::Claim, "Claim", &PrinterPageLogic::claim));
    deviceRow->addWidget(button(ids::Release, "Release", &PrinterPageLogic::release));
    deviceRow->addWidget(button(ids::Close, "Close", &PrinterPageLogic::close));
    auto* enable = box(ids::DeviceEnable, "DeviceEnable");
    // The flag is the box's new state. setChecked in syncState does not emit clicked, so writing
    // back the state the logic read from the device does not call the logic a second time.
    connect(enable, &QCheckBox::clicked, this, [this](bool on) { perform([&] { m_logic.deviceEnableClicked(on); }); });
    deviceRow->addWidget(enable);
    auto* properties = new QPushButton(QStringLiteral("Properties"));
    m_controls[ids::Properties] = properties;
    // The two property buttons open their dialogs directly, not through perform, so no input is
    // collected for them.
    connect(properties, &QPushButton::clicked, this, &COposPrinterDlg::openPropertiesDialog);
    deviceRow->addWidget(properties);
    auto* pageModeProps = new QPushButton(QStringLiteral("PageModeProperties"));
    m_controls[ids::PageModeProperties] = pageModeProps;
    connect(pageModeProps, &QPushButton::clicked, this, &COposPrinterDlg::openPageModeDialog);
    deviceRow->addWidget(pageModeProps);
    page->addWidget(device);

    // Status: the boxes only display what the printer reported.
    auto* status = new QGroupBox(QStringLiteral("Status"));
    auto* statusRow = new QHBoxLayout(status);
    for (const auto& [boxId, text] : {std::pair{ids::CoverOpen, "Cover Open"}, std::pair{ids::PaperOut, "Paper Out"},
                                      std::pair{ids::PaperNearEmpty, "Paper Near Empty"}}) {
        const auto id = boxId;  // a plain variable: lambdas capture it
        auto* b = box(id, text);
        // After the click, perform's sync sets the box from the logic's state again, so the tick
        // shows the printer's report rather than the click.
        connect(b, &QCheckBox::clicked, this, [this, id] { perform([&] { m_logic.statusBoxClicked(id); }); });
        statusRow->addWidget(b);
    }
    // The near-empty box stays in m_controls, so it is still enabled and ticked along with the
    // others; it is only never shown.
    m_controls[ids::PaperNearEmpty]->setVisible(false);
    statusRow->addStretch();
    page->addWidget(status);

    // Text and print operations.
    auto* textGroup = new QGroupBox(QStringLiteral("Text"));
    auto* grid = new QGridLayout(textGroup);
    m_text = new QPlainTextEdit;
    m_text->setTabChangesFocus(true);
    m_text->setMinimumHeight(60);
    m_controls[ids::Text] = m_text;
    grid->addWidget(m_text, 0, 0, 1, 8);

    grid->addWidget(box(ids::Bold, "Bold"), 1, 0);
    grid->addWidget(box(ids::Underline, "Underline"), 1, 1);
    // The list helpers fill combo boxes in printer_lists order, and the logic reads positions, so
    // that order is what each index means.
    grid->addWidget(list(ids::CharacterSize, lists::characterSize), 1, 2, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Font")), 1, 4, Qt::AlignRight);
    grid->addWidget(list(ids::Font, lists::font), 1, 5);
    grid->addWidget(new QLabel(QStringLiteral("Alignment")), 1, 6, Qt::AlignRight);
    grid->addWidget(list(ids::Alignment, lists::alignment), 1, 7);

    // One validator serves both barcode fields. It accepts only digits or an empty field, and
    // printBarcode reports an empty field itself.
    auto* digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this);
    m_height = new QLineEdit;
    m_height->setValidator(digits);
    m_controls[ids::BarcodeHeight] = m_height;
    m_width = new QLineEdit;
    m_width->setValidator(digits);
    m_controls[ids::BarcodeWidth] = m_width;
    grid->addWidget(new QLabel(QStringLiteral("Hight:")), 2, 0, Qt::AlignRight);
    grid->addWidget(m_height, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("Width:")), 2, 2, Qt::AlignRight);
    grid->addWidget(m_width, 2, 3);
    grid->addWidget(new QLabel(QStringLiteral("Barcode Text Position")), 2, 4, 1, 2, Qt::AlignRight);
    grid->addWidget(list(ids::TextPosition, lists::textPosition), 2, 6);
    grid->addWidget(new QLabel(QStringLiteral("MapMode")), 3, 0, Qt::AlignRight);
    auto* mapMode = list(ids::MapMode, lists::mapMode);
    // activated fires only on a user choice, not on setCurrentIndex from syncSelections, so
    // writing the selection back never sends the map mode again.
    connect(mapMode, &QComboBox::activated, this, [this](int pos) { perform([&] { m_logic.mapModeChanged(pos); }); });
    grid->addWidget(mapMode, 3, 1);
    grid->addWidget(new QLabel(QStringLiteral("CodePage")), 3, 2, Qt::AlignRight);
    m_codePage = new QComboBox;
    // The box is editable so a name can be typed. NoInsert keeps typed text out of the list, and
    // setCodePage reads the current text as it stands.
    m_codePage->setEditable(true);
    m_codePage->setInsertPolicy(QComboBox::NoInsert);
    for (const auto& e : codePageList()) m_codePage->addItem(QString::fromLatin1(e.name));
    m_controls[ids::CodePage] = m_codePage;
    grid->addWidget(m_codePage, 3, 3, 1, 3);
    grid->addWidget(button(ids::SetCodePage, "Set", &PrinterPageLogic::setCodePage), 3, 6);

    grid->addWidget(list(ids::Rotation, lists::rotation), 4, 0);
    grid->addWidget(button(ids::RotatePrint, "RotatePrint", &PrinterPageLogic::rotatePrint), 4, 1);
    grid->addWidget(button(ids::PageModePrint, "PageModePrint", &PrinterPageLogic::pageModePrint), 4, 2);
    grid->addWidget(list(ids::PageModeList, lists::pageMode), 4, 3);
    grid->addWidget(list(ids::Symbology, lists::symbology), 4, 4);
    grid->addWidget(button(ids::PrintBarcode, "PrintBarcode", &PrinterPageLogic::printBarcode), 4, 5);
    grid->addWidget(button(ids::BeginTransaction, "BeginTransation", &PrinterPageLogic::beginTransaction), 4, 6);
    grid->addWidget(button(ids::EndTransaction, "EndTransation", &PrinterPageLogic::endTransaction), 4, 7);

    grid->addWidget(button(ids::PrintNormal, "PrintNormal", &PrinterPageLogic::printNormal), 5, 0);
    grid->addWidget(button(ids::PrintImmediate, "PrintImmediate", &PrinterPageLogic::printImmediate), 5, 1);
    grid->addWidget(button(ids::MarkFeed, "MarkFeed", &PrinterPageLogic::markFeed), 5, 2);
    grid->addWidget(button(ids::CutPaper, "Cutpaper", &PrinterPageLogic::cutPaper), 5, 3);
    grid->addWidget(button(ids::ValidateData, "ValidateData", &PrinterPageLogic::validateData), 5, 4);
    auto* bitmap = new QPushButton(QStringLiteral("Bitmap Process"));
    m_controls[ids::BitmapProcess] = bitmap;
    connect(bitmap, &QPushButton::clicked, this, &COposPrinterDlg::openBitmapDialog);
    grid->addWidget(bitmap, 5, 5);
    grid->addWidget(button(ids::CheckHealth, "CheckHealth", &PrinterPageLogic::checkHealth), 5, 6);
    grid->addWidget(button(ids::PrintReceipt, "Print Receipt", &PrinterPageLogic::printReceipt), 5, 7);
    grid->addWidget(button(ids::DirectIO, "DirectIO", &PrinterPageLogic::directIO), 6, 0);
    page->addWidget(textGroup);

    page->addWidget(new QLabel(QStringLiteral("Output Result:")));
    m_output = new QPlainTextEdit;
    m_output->setReadOnly(true);
    m_output->setMinimumHeight(60);
    m_controls[ids::OutputResult] = m_output;
    page->addWidget(m_output, 1);

    connect(&m_timer, &QTimer::timeout, this, &COposPrinterDlg::tick);
    connect(&m_host, &ThreadedControlHost::busyChanged, this, [this](bool busy) {
        // The page takes no input while its control is busy.
        setEnabled(!busy);
    });
    // The host keeps this callback; it updates only the ticks through syncState, and the
    // destructor clears it.
    m_host.onStatusUpdate = [this](int s) {
        m_logic.statusUpdate(s);
        syncState();
    };

    // initialise sets the first input and state, and sync shows them before the page is displayed.
    m_logic.initialise();
    sync();
}

// op points to a logic method that takes no arguments; the lambda copies the pointer, and perform
// runs it between collect and sync.
QPushButton* COposPrinterDlg::button(int id, const char* text, void (PrinterPageLogic::*op)()) {
    auto* b = new QPushButton(QString::fromLatin1(text));
    m_controls[id] = b;
    connect(b, &QPushButton::clicked, this, [this, op] { perform([&] { (m_logic.*op)(); }); });
    return b;
}

QComboBox* COposPrinterDlg::list(int id, const std::vector<const char*>& items) {
    auto* c = new QComboBox;
    for (const char* item : items) c->addItem(QString::fromLatin1(item));
    m_controls[id] = c;
    return c;
}

QCheckBox* COposPrinterDlg::box(int id, const char* text) {
    auto* b = new QCheckBox(QString::fromLatin1(text));
    m_controls[id] = b;
    return b;
}

COposPrinterDlg::~COposPrinterDlg() {
    // Events that arrive from now on have no page to go to.
    m_host.onStatusUpdate = nullptr;
}

// syncState puts the problem text into the output box at once.
void COposPrinterDlg::setListProblem(const std::u16string& problem) {
    m_logic.setListProblem(problem);
    syncState();
}

QWidget* COposPrinterDlg::control(int id) const {
    const auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

// The focused widget is remembered first, since sync may disable it; keepFocus then gets the
// chance to give focus back to it.
void COposPrinterDlg::perform(const std::function<void()>& operation) {
    QWidget* focused = focusWidget();
    collect();
    operation();
    sync();
    keepFocus(this, focused);
}

void COposPrinterDlg::collect() {
    auto& in = m_logic.input;
    // Every id read through index is a combo box; currentIndex is -1 when a list is empty or
    // nothing is chosen.
    auto index = [&](int id) { return static_cast<QComboBox*>(m_controls[id])->currentIndex(); };
    // Ldn is -1 when there are no LDNs, and open rejects that with a message.
    in.ldn = index(ids::Ldn);
    in.text = m_text->toPlainText().toStdU16String();
    in.style.bold = static_cast<QCheckBox*>(m_controls[ids::Bold])->isChecked();
    in.style.underline = static_cast<QCheckBox*>(m_controls[ids::Underline])->isChecked();
    // Alignment may stay -1; composePrintData then adds no alignment sequence, and printBarcode
    // falls back to left.
    in.style.alignment = index(ids::Alignment);
    // Size and font become numbers inside escape sequences, so they are kept at 0 or above.
    in.style.characterSize = std::max(0, index(ids::CharacterSize));
    in.style.font = std::max(0, index(ids::Font));
    in.mapMode = index(ids::MapMode);
    in.barcodeHeight = m_height->text().toStdU16String();
    in.barcodeWidth = m_width->text().toStdU16String();
    in.textPosition = index(ids::TextPosition);
    in.codePageText = m_codePage->currentText().toStdU16String();
    in.rotation = index(ids::Rotation);
    in.pageMode = index(ids::PageModeList);
    in.symbology = index(ids::Symbology);
}

void COposPrinterDlg::sync() {
    syncSelections();
    syncState();
}

void COposPrinterDlg::syncSelections() {
    const auto& in = m_logic.input;
    // A position of -1 leaves that combo box with no selection.
    auto select = [&](int id, int pos) { static_cast<QComboBox*>(m_controls[id])->setCurrentIndex(pos); };
    select(ids::Ldn, in.ldn);
    select(ids::MapMode, in.mapMode);
    select(ids::CharacterSize, in.style.characterSize);
    select(ids::Font, in.style.font);
    select(ids::Alignment, in.style.alignment);
    select(ids::TextPosition, in.textPosition);
    select(ids::Symbology, in.symbology);
    select(ids::Rotation, in.rotation);
    select(ids::PageModeList, in.pageMode);
    // The text is set only when it differs, so a sync does not rewrite an entry that already
    // matches.
    if (m_codePage->currentText().toStdU16String() != in.codePageText)
        m_codePage->setCurrentText(QString::fromStdU16String(in.codePageText));
}

void COposPrinterDlg::syncState() {
    for (auto [id, widget] : m_controls) {
        // The LDN list and the output box are never in the logic's enabled set. Because enabled()
        // is false for an unknown id, they are skipped here rather than disabled.
        if (id == ids::Ldn || id == ids::OutputResult) continue;
        widget->setEnabled(m_logic.state.enabled(id));
    }
    // Only these four check boxes follow the logic's ticks; Bold and Underline keep whatever the
    // user set.
    for (int id : {ids::DeviceEnable, ids::CoverOpen, ids::PaperOut, ids::PaperNearEmpty})
        static_cast<QCheckBox*>(m_controls[id])->setChecked(m_logic.state.checked(id));
    QString output = QString::fromStdU16String(m_logic.outputResult());
    // Result texts use CR LF. The comparison is made in the box's own newline form, so unchanged
    // output is not set again.
    output.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (m_output->toPlainText() != output) m_output->setPlainText(output);
    // start is called only when the timer is inactive, because start on a running timer restarts
    // its 500 ms period, and each sync would otherwise push the next tick back.
    if (m_logic.state.timerRunning && !m_timer.isActive()) m_timer.start(kTimerMs);
    if (!m_logic.state.timerRunning) m_timer.stop();
}

void COposPrinterDlg::tick() {
    // A call in progress is not interrupted by the next tick.
    if (m_host.busy()) return;
    // The tick changes what is enabled, never what the user has chosen.
    m_logic.timerTick();
    syncState();
}

void COposPrinterDlg::openPropertiesDialog() {
    COPosPropertiesDlg dialog(m_printer, m_messages, this);
    // The dialog reports whether it could read the properties; if it could not, it is not shown.
    if (dialog.loaded()) dialog.exec();
}

void COposPrinterDlg::openPageModeDialog() {
    PageModeRecord record;
    try {
        // If the read throws, the message is shown and the dialog still opens, with the record as
        // default-constructed.
        record = readPageModeRecord(m_printer);
    } catch (const DispatchError& e) {
        m_messages.show(e.description());
    } catch (const std::exception& e) {
        m_messages.show(QString::fromUtf8(e.what()).toStdU16String());
    }
    CPageModePropertiesDlg dialog(m_printer, m_messages, record, this);
    dialog.exec();
}

void COposPrinterDlg::openBitmapDialog() {
    // Runs modally and is destroyed when exec returns.
    CBitmapProcessDlg dialog(m_printer, m_messages, this);
    dialog.exec();
}

}  // namespace vornik::opostest
