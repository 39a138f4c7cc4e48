// The Qt views of the port dialogs and the log dialog, and the PortDialogs
// seam that runs them modally for the printer page.
#pragma once

#include "logic/LogDialogLogic.h"
#include "logic/Messages.h"
#include "logic/PortDialogLogic.h"
#include "logic/PortDialogs.h"
#include "logic/PortDiscovery.h"
#include "logic/UsbMonitor.h"

#include <QDialog>

#include <memory>

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QSocketNotifier;

namespace vornik::configtool::ui {

class SerialDialog : public QDialog {
public:
    SerialDialog(SerialDialogLogic& logic, Messages& messages, QWidget* parent = nullptr);
    QComboBox* port;
    QComboBox* baud;
    QComboBox* dataBits;
    QComboBox* parity;
    QComboBox* stopBits;
    QComboBox* flowControl;

private:
    SerialDialogLogic& m_logic;
    Messages& m_messages;
};

class LptDialog : public QDialog {
public:
    LptDialog(LptDialogLogic& logic, QWidget* parent = nullptr);
    QComboBox* port;
    QDialogButtonBox* buttons;
};

class UsbDialog : public QDialog {
public:
    UsbDialog(UsbDialogLogic& logic, PortDiscovery& discovery, QWidget* parent = nullptr);
    // Rebuilds the list from the attached devices (also on every udev notice).
    void rebuild();
    QComboBox* device;
    QDialogButtonBox* buttons;

private:
    UsbDialogLogic& m_logic;
    PortDiscovery& m_discovery;
    UsbMonitor m_monitor;
    QSocketNotifier* m_notifier = nullptr;
};

class EthernetDialog : public QDialog {
public:
    EthernetDialog(EthernetDialogLogic& logic, Messages& messages, QWidget* parent = nullptr);
    QLineEdit* address;
    QLineEdit* port;
};

class LogDialog : public QDialog {
public:
    LogDialog(LogDialogLogic& logic, Messages& messages, QWidget* parent = nullptr);
    QComboBox* level;
    QComboBox* location;
    QLabel* folder;
};

// Runs the dialogs modally over the printer page.
class QtPortDialogs final : public PortDialogs {
public:
    QtPortDialogs(PortSettings& settings, Messages& messages, PortDiscovery& discovery)
        : m_settings(settings), m_messages(messages), m_discovery(discovery) {}
    void setParent(QWidget* parent) { m_parent = parent; }
    bool runSerial(const SerialSettings& stored) override;
    bool runParallel() override;
    bool runUsb() override;
    bool runEthernet(const std::u16string& address) override;
    void runLog() override;

private:
    PortSettings& m_settings;
    Messages& m_messages;
    PortDiscovery& m_discovery;
    QWidget* m_parent = nullptr;
};

}  // namespace vornik::configtool::ui
