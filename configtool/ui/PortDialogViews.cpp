/*
 * Builds the modal Qt dialogs that edit serial, parallel, USB, Ethernet and log settings, each a
 * thin form over a logic object passed by reference. Each constructor fills its widgets from the
 * logic's fields. Only on OK does it copy the widget state back and call the logic's accept, and
 * the dialog closes only when that accept reports success, so a rejected entry leaves it open.
 * QtPortDialogs builds a fresh logic object on its own stack frame for each run, runs the dialog
 * with exec and reports whether it was accepted. The USB dialog also rebuilds its list whenever
 * its monitor signals a device change.
 */
#include "ui/PortDialogViews.h"

#include "logic/PrinterPageLogic.h"
#include "configtool/LdnRegistry.h"
#include "ui/QtText.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSocketNotifier>
#include <QVBoxLayout>

namespace vornik::configtool::ui {

namespace {

// Builds a combo box with the given items and preselects the index the logic holds; the parent
// makes the dialog own and delete the box.
QComboBox* combo(const QStringList& items, int selected, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->addItems(items);
    box->setCurrentIndex(selected);
    return box;
}

// Form rows over an OK / Cancel row.
QDialogButtonBox* finish(QDialog* dialog, QFormLayout* form) {
    auto* layout = new QVBoxLayout(dialog);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    layout->addWidget(buttons);
    // Only Cancel is wired here; each caller connects accepted itself, so OK closes the dialog
    // only when that caller's logic accepts.
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

}  // namespace

SerialDialog::SerialDialog(SerialDialogLogic& logic, Messages& messages, QWidget* parent)
    : QDialog(parent), m_logic(logic), m_messages(messages) {
    setWindowTitle("Serial");
    auto* form = new QFormLayout;
    // Each combo starts at the index the logic holds for that field.
    port = combo(qsList(logic.ports()), logic.port, this);
    baud = combo(qsList(SerialDialogLogic::kBaudRates), logic.baud, this);
    dataBits = combo(qsList(SerialDialogLogic::kDataBits), logic.dataBits, this);
    parity = combo(qsList(SerialDialogLogic::kParities), logic.parity, this);
    stopBits = combo(qsList(SerialDialogLogic::kStopBits), logic.stopBits, this);
    flowControl = combo(qsList(SerialDialogLogic::kFlowControls), logic.flowControl, this);
    port->setMinimumContentsLength(16);
    // A port udev does not list can be typed as a device path.
    port->setEditable(true);
    // NoInsert keeps a typed path out of the item list, so currentIndex still refers to the listed
    // ports while currentText carries the typed path.
    port->setInsertPolicy(QComboBox::NoInsert);
    // Done after making the box editable, so the stored text is shown even when it is a path that
    // is not in the list.
    port->setCurrentText(qs(logic.portText));
    port->lineEdit()->setPlaceholderText("/dev/ttyS0");
    port->setToolTip("Choose a port, or type a device path such as /dev/rfcomm0");
    form->addRow("Port:", port);
    form->addRow("Bits per second:", baud);
    form->addRow("Data bits:", dataBits);
    form->addRow("Parity:", parity);
    form->addRow("Stop bits:", stopBits);
    form->addRow("Flow control:", flowControl);
    auto* buttons = finish(this, form);
    // Both the index and the typed text go back to the logic before accept; when accept returns
    // false the dialog stays open with the entered values.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        m_logic.port = port->currentIndex();
        m_logic.portText = us(port->currentText());
        m_logic.baud = baud->currentIndex();
        m_logic.dataBits = dataBits->currentIndex();
        m_logic.parity = parity->currentIndex();
        m_logic.stopBits = stopBits->currentIndex();
        m_logic.flowControl = flowControl->currentIndex();
        if (m_logic.accept(m_messages)) accept();
    });
}

LptDialog::LptDialog(LptDialogLogic& logic, QWidget* parent) : QDialog(parent) {
    setWindowTitle("LPT");
    auto* form = new QFormLayout;
    port = combo(qsList(logic.ports()), logic.port, this);
    port->setMinimumContentsLength(12);
    form->addRow("LPT Port:", port);
    buttons = finish(this, form);
    // OK is enabled once, from the logic; unlike the USB dialog, this list is not rebuilt while
    // the dialog is open.
    buttons->button(QDialogButtonBox::Ok)->setEnabled(logic.okEnabled());
    // The lambda captures the logic by reference, which stays valid because the logic lives in
    // runParallel's frame for the whole exec.
    connect(buttons, &QDialogButtonBox::accepted, this, [this, &logic] {
        logic.port = port->currentIndex();
        if (logic.accept()) accept();
    });
}

UsbDialog::UsbDialog(UsbDialogLogic& logic, PortDiscovery& discovery, QWidget* parent)
    : QDialog(parent), m_logic(logic), m_discovery(discovery) {
    setWindowTitle("USB");
    auto* form = new QFormLayout;
    device = new QComboBox(this);
    device->setMinimumContentsLength(20);
    form->addRow("USB Port:", device);
    buttons = finish(this, form);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        m_logic.device = device->currentIndex();
        if (m_logic.accept()) accept();
    });
    // A negative descriptor means the monitor has nothing to watch; the dialog then shows only the
    // list built below and never updates it.
    if (m_monitor.fd() >= 0) {
        m_notifier = new QSocketNotifier(m_monitor.fd(), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] {
            // The list is rebuilt only when takeNotices reports something.
            if (m_monitor.takeNotices()) rebuild();
        });
    }
    // The first fill runs after the buttons exist, because rebuild enables or disables OK.
    rebuild();
}

void UsbDialog::rebuild() {
    // The current selection is saved into the logic before the box is cleared, so the logic sees
    // the choice from before the list changed; on the first call the box is empty and the index is
    // -1.
    m_logic.device = device->currentIndex();
    m_logic.rebuild(m_discovery.usbDevicePaths());
    device->clear();
    for (const auto& d : m_logic.devices()) device->addItem(qs(d.name));
    device->setCurrentIndex(m_logic.device);
    // OK is re-evaluated after every rebuild, as the device list may have grown or shrunk.
    buttons->button(QDialogButtonBox::Ok)->setEnabled(m_logic.okEnabled());
}

EthernetDialog::EthernetDialog(EthernetDialogLogic& logic, Messages& messages, QWidget* parent) : QDialog(parent) {
    setWindowTitle("Ethernet");
    auto* form = new QFormLayout;
    address = new QLineEdit(qs(logic.address), this);
    address->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9.]{0,15}"), address));
    address->setPlaceholderText("192.168.1.20");
    port = new QLineEdit(qs(logic.portText), this);
    // The port is shown but cannot be edited; its text is still copied back on OK.
    port->setReadOnly(true);
    form->addRow("IP:", address);
    form->addRow("Port:", port);
    auto* buttons = finish(this, form);
    // The logic and messages references come from runEthernet's frame, which outlives the exec.
    connect(buttons, &QDialogButtonBox::accepted, this, [this, &logic, &messages] {
        logic.address = us(address->text());
        logic.portText = us(port->text());
        if (logic.accept(messages)) accept();
    });
}

LogDialog::LogDialog(LogDialogLogic& logic, Messages& messages, QWidget* parent) : QDialog(parent) {
    setWindowTitle("Log");
    auto* form = new QFormLayout;
    level = combo(qsList(logic.levelItems()), logic.levelPosition(), this);
    location = combo(qsList(logic.locationItems()), logic.locationPosition(), this);
    // The folder label follows the location and is recomputed from the logic's position after each
    // selection.
    folder = new QLabel(qs(LogDialogLogic::folderOf(logic.locationPosition())), this);
    folder->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow("Log Level:", level);
    form->addRow("Log Location:", location);
    form->addRow("Folder:", folder);
    auto* buttons = finish(this, form);
    // Selections go to the logic as they change, not on OK; on Cancel they stay in a logic object
    // that runLog discards when it returns.
    connect(level, &QComboBox::currentTextChanged, this, [&logic](const QString& t) { logic.levelSelected(us(t)); });
    connect(location, &QComboBox::currentTextChanged, this, [this, &logic](const QString& t) {
        logic.locationSelected(us(t));
        folder->setText(qs(LogDialogLogic::folderOf(logic.locationPosition())));
    });
    connect(buttons, &QDialogButtonBox::accepted, this, [this, &logic, &messages] {
        // A non-zero code keeps the dialog open after the message, and the code appears in the
        // message text.
        if (auto rc = logic.accept(); rc != platform::ERROR_SUCCESS) {
            messages.show(u"The log settings were not saved: the registry file cannot be written (error " +
                              us(QString::number(rc)) + u"). Run the tool as root.",
                          u"Error");
            return;
        }
        accept();
    });
}

// Discovery is asked for serial ports once, when the dialog is built; the logic gets the shared
// settings and the stored serial settings.
bool QtPortDialogs::runSerial(const SerialSettings& stored) {
    SerialDialogLogic logic(m_settings, stored, m_discovery.serialPorts());
    SerialDialog dialog(logic, m_messages, m_parent);
    return dialog.exec() == QDialog::Accepted;
}

bool QtPortDialogs::runParallel() {
    LptDialogLogic logic(m_settings, m_discovery.parallelPorts());
    LptDialog dialog(logic, m_parent);
    return dialog.exec() == QDialog::Accepted;
}

bool QtPortDialogs::runUsb() {
    UsbDialogLogic logic(m_settings);
    UsbDialog dialog(logic, m_discovery, m_parent);
    return dialog.exec() == QDialog::Accepted;
}

bool QtPortDialogs::runEthernet(const std::u16string& address) {
    EthernetDialogLogic logic(m_settings, address);
    EthernetDialog dialog(logic, m_messages, m_parent);
    return dialog.exec() == QDialog::Accepted;
}

void QtPortDialogs::runLog() {
    LogDialogLogic logic;
    LogDialog dialog(logic, m_messages, m_parent);
    // The result is ignored: the log dialog's own accept does the writing, not the caller.
    dialog.exec();
}

}  // namespace vornik::configtool::ui
