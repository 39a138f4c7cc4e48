/*
 * Qt views of the printer and drawer logic objects. A page keeps no state of its own between
 * actions: before an action it copies the user's current choices into the logic, calls one logic
 * method, and then sync() rebuilds every box and field from the logic. Combo boxes are refilled
 * with their signals blocked, so a refill never looks like a user choice.
 */
#include "ui/Pages.h"

#include "logic/CodePageTable.h"
#include "ui/QtText.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace vornik::configtool::ui {

namespace {

// Blocking the box's signals keeps clear() and the refill from emitting index changes while the
// list is rebuilt.
void fill(QComboBox* box, const QStringList& items, int selected) {
    const QSignalBlocker block(box);
    box->clear();
    box->addItems(items);
    box->setCurrentIndex(selected);
}

}  // namespace

// The info text spans column 3 across rows 0 to 4, with row 4 stretching, so the buttons stay at
// the top while the text fills the height.
PrinterPage::PrinterPage(PrinterPageLogic& logic, QWidget* parent) : QWidget(parent), m_logic(logic) {
    auto* configure = new QGroupBox("Configure", this);
    auto* grid = new QGridLayout(configure);
    ldn = new QLineEdit(configure);
    ldn->setMaxLength(259);
    newButton = new QPushButton("New", configure);
    deviceName = new QComboBox(configure);
    deleteButton = new QPushButton("Delete", configure);
    interfaceType = new QComboBox(configure);
    saveButton = new QPushButton("Save", configure);
    portConfigure = new QPushButton("Port Configure", configure);
    logConfigure = new QPushButton("Log Configure", configure);
    info = new QPlainTextEdit(configure);
    info->setReadOnly(true);
    deviceName->setMinimumContentsLength(16);
    grid->addWidget(new QLabel("LDN:", configure), 0, 0);
    grid->addWidget(ldn, 0, 1);
    grid->addWidget(newButton, 0, 2);
    grid->addWidget(new QLabel("Device Name:", configure), 1, 0);
    grid->addWidget(deviceName, 1, 1);
    grid->addWidget(deleteButton, 1, 2);
    grid->addWidget(new QLabel("Interface Type:", configure), 2, 0);
    grid->addWidget(interfaceType, 2, 1);
    grid->addWidget(saveButton, 2, 2);
    auto* dialogs = new QHBoxLayout;
    dialogs->addWidget(portConfigure);
    dialogs->addWidget(logConfigure);
    dialogs->addStretch();
    grid->addLayout(dialogs, 3, 0, 1, 3);
    grid->addWidget(info, 0, 3, 5, 1);
    grid->setRowStretch(4, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    auto* settings = new QGroupBox("Device Settings", this);
    auto* sgrid = new QGridLayout(settings);
    codePage = new QComboBox(settings);
    character = new QComboBox(settings);
    printMode = new QComboBox(settings);
    setCodePage = new QPushButton("Set", settings);
    setPrintMode = new QPushButton("Set", settings);
    QStringList pages;
    // The code-page list holds the table's rows in order, followed by one Unicode entry, so the
    // last index selects Unicode.
    for (const auto& row : codePageTable()) pages << qs(row.name);
    pages << qs(kUnicodeCodePageName);
    fill(codePage, pages, 0);
    fill(character, qsList(PrinterPageLogic::kFonts), 0);
    fill(printMode, qsList(PrinterPageLogic::kPaperModes), 0);
    sgrid->addWidget(new QLabel("Code Page:", settings), 0, 0);
    sgrid->addWidget(codePage, 0, 1);
    sgrid->addWidget(new QLabel("Character:", settings), 0, 2);
    sgrid->addWidget(character, 0, 3);
    sgrid->addWidget(setCodePage, 0, 4);
    sgrid->addWidget(new QLabel("Print Mode:", settings), 1, 0);
    sgrid->addWidget(printMode, 1, 1);
    sgrid->addWidget(setPrintMode, 1, 4);
    sgrid->setColumnStretch(1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(configure, 1);
    layout->addWidget(settings);

    // Every command: hand the current choices over, run it, show the state.
    auto run = [this](auto command) {
        // The command is copied into the returned slot. The three indices are stored first because
        // the logic reads them during commands such as save and the Set buttons.
        return [this, command] {
            m_logic.codePage = codePage->currentIndex();
            m_logic.font = character->currentIndex();
            m_logic.paper = printMode->currentIndex();
            command();
            sync();
        };
    };
    connect(newButton, &QPushButton::clicked, this, run([this] { m_logic.newLdn(us(ldn->text())); }));
    connect(deleteButton, &QPushButton::clicked, this, run([this] { m_logic.deleteSelected(); }));
    connect(saveButton, &QPushButton::clicked, this, run([this] { m_logic.save(); }));
    connect(portConfigure, &QPushButton::clicked, this, run([this] { m_logic.portConfigure(); }));
    connect(logConfigure, &QPushButton::clicked, this, run([this] { m_logic.logConfigure(); }));
    connect(setCodePage, &QPushButton::clicked, this, run([this] { m_logic.setCodePageAndFont(); }));
    connect(setPrintMode, &QPushButton::clicked, this, run([this] { m_logic.setPaperWidth(); }));
    // activated fires only on a user choice, not on fill()'s setCurrentIndex. The wrapped command
    // is built and invoked at once with the chosen index.
    connect(deviceName, &QComboBox::activated, this, [this, run](int index) {
        run([this, index] { m_logic.selectLdn(index); })();
    });
    connect(interfaceType, &QComboBox::activated, this, [this, run](int index) {
        run([this, index] { m_logic.selectInterface(index); })();
    });
    // Fills the boxes from the logic's initial state.
    sync();
}

void PrinterPage::sync() {
    // Both lists are replaced on each sync, so they always show the logic's state after the last
    // command.
    fill(deviceName, qsList(m_logic.ldns()), m_logic.selectedLdn());
    fill(interfaceType, qsList(PrinterPageLogic::kInterfaces), m_logic.interfaceIndex());
    QString text = qs(m_logic.infoText());
    // CRLF line breaks in the logic's text become plain newlines for the text edit.
    text.replace("\r\n", "\n");
    info->setPlainText(text);
    // The blockers last until the function returns and cover the three index changes below.
    const QSignalBlocker b1(codePage), b2(character), b3(printMode);
    codePage->setCurrentIndex(m_logic.codePage);
    character->setCurrentIndex(m_logic.font);
    printMode->setCurrentIndex(m_logic.paper);
}

// Builds the same Configure layout as the printer page, without the info text or the dialog
// buttons.
DrawerPage::DrawerPage(DrawerPageLogic& logic, QWidget* parent) : QWidget(parent), m_logic(logic) {
    auto* configure = new QGroupBox("Configure", this);
    auto* grid = new QGridLayout(configure);
    ldn = new QLineEdit(configure);
    ldn->setMaxLength(259);
    newButton = new QPushButton("New", configure);
    deviceName = new QComboBox(configure);
    deleteButton = new QPushButton("Delete", configure);
    usesPrinter = new QComboBox(configure);
    saveButton = new QPushButton("Save", configure);
    deviceName->setMinimumContentsLength(16);
    grid->addWidget(new QLabel("LDN:", configure), 0, 0);
    grid->addWidget(ldn, 0, 1);
    grid->addWidget(newButton, 0, 2);
    grid->addWidget(new QLabel("Device Name:", configure), 1, 0);
    grid->addWidget(deviceName, 1, 1);
    grid->addWidget(deleteButton, 1, 2);
    grid->addWidget(new QLabel("Uses Printer:", configure), 2, 0);
    grid->addWidget(usesPrinter, 2, 1);
    grid->addWidget(saveButton, 2, 2);
    grid->setColumnStretch(1, 1);

    auto* settings = new QGroupBox("Device Settings", this);
    auto* sgrid = new QGridLayout(settings);
    auto* pins = new QGroupBox("Connector Pin", settings);
    auto* pinLayout = new QHBoxLayout(pins);
    pin2 = new QRadioButton("Pin 2", pins);
    pin5 = new QRadioButton("Pin 5", pins);
    pinLayout->addWidget(pin2);
    pinLayout->addWidget(pin5);
    pinLayout->addStretch();
    // Allows at most nine digits, so any accepted text fits in an int; an empty field is allowed.
    auto* digits = new QRegularExpressionValidator(QRegularExpression("[0-9]{0,9}"), this);
    pulseOn = new QLineEdit(settings);
    pulseOff = new QLineEdit(settings);
    pulseOn->setValidator(digits);
    pulseOff->setValidator(digits);
    sgrid->addWidget(pins, 0, 0, 1, 3);
    sgrid->addWidget(new QLabel("Pulse on time(0~255):", settings), 1, 0);
    sgrid->addWidget(pulseOn, 1, 1);
    sgrid->addWidget(new QLabel("ms", settings), 1, 2);
    sgrid->addWidget(new QLabel("Pulse off time(0~255):", settings), 2, 0);
    sgrid->addWidget(pulseOff, 2, 1);
    sgrid->addWidget(new QLabel("ms", settings), 2, 2);
    sgrid->setColumnStretch(1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(configure);
    layout->addWidget(settings);
    layout->addStretch();

    // Drawer actions repeat the printer pattern by hand: takeFields() hands over every field, the
    // logic acts, and sync() writes everything back.
    connect(newButton, &QPushButton::clicked, this, [this] {
        takeFields();
        m_logic.newLdn(us(ldn->text()));
        sync();
    });
    connect(deleteButton, &QPushButton::clicked, this, [this] {
        takeFields();
        m_logic.deleteSelected();
        sync();
    });
    connect(saveButton, &QPushButton::clicked, this, [this] {
        takeFields();
        m_logic.save();
        sync();
    });
    connect(deviceName, &QComboBox::activated, this, [this](int index) {
        takeFields();
        m_logic.selectDrawer(index);
        sync();
    });
    sync();
}

// Copies the selection and the raw field text; the pulse texts are handed over unparsed.
void DrawerPage::takeFields() {
    m_logic.usesPrinter = usesPrinter->currentIndex();
    m_logic.pin2 = pin2->isChecked();
    m_logic.pin5 = pin5->isChecked();
    m_logic.pulseOnText = us(pulseOn->text());
    m_logic.pulseOffText = us(pulseOff->text());
}

void DrawerPage::sync() {
    fill(deviceName, qsList(m_logic.drawers()), m_logic.selectedDrawer());
    // The Uses Printer list is rebuilt from the logic's printers on each sync, and its selection
    // is the logic's usesPrinter index.
    fill(usesPrinter, qsList(m_logic.printers()), m_logic.usesPrinter);
    pin2->setChecked(m_logic.pin2);
    pin5->setChecked(m_logic.pin5);
    pulseOn->setText(qs(m_logic.pulseOnText));
    pulseOff->setText(qs(m_logic.pulseOffText));
}

// Hands the current fields over before pageShown(), so whatever the logic does on showing starts
// from what the user last entered; then the page is redrawn.
void DrawerPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    takeFields();
    m_logic.pageShown();
    sync();
}

}  // namespace vornik::configtool::ui
