/*
 * Reads a logical device's connection settings from its registry key into the CDevice fields, one
 * reader per interface type, and logs defaults, warnings and the values in force. The Ethernet
 * reader sets its IP and port defaults and then reads only EthIPAddr. The serial reader reads six
 * LDN values in one try block. The USB, LPT and print-queue readers share readPortSetting, which a
 * PortSetting tells what value to read and what to log. Every reader except the Ethernet one also
 * reads DisableOnClose from the vendor key and returns 0 whatever it found.
 */
#include "device/CDevice.h"

#include "infra/DriverLog.h"
#include "infra/Errors.h"
#include "infra/OposRegistry.h"
#include "infra/Text.h"

namespace vornik::so {

namespace {

const char kTag[] = "CDevice";
// The USB and LPT readers log this same serial-port text when their own value is missing.
const char kSerialWarning[] = "Warning: GetRegSettings: missing settings for Serial Port; will use default values";

void log(int level, const std::string& text) { g_fileLog.Log(level, kTag, text); }

std::string disableOnCloseLine(bool flag) { return "    | DisableOnClose: " + NumToString(flag); }

}  // namespace

// Every token is tried and a later match overwrites an earlier one, so "ENet COM" gives IO_COM. A
// lowercase "usb" matches nothing and returns current unchanged.
int CDevice::ioTypeFromName(const std::string& text, int current) {
    static const struct { const char* token; int type; } tokens[] = {
        {"Printer", IO_QUEUE}, {"ENet", IO_ETHERNET}, {"USB", IO_USB}, {"LPT", IO_LPT}, {"COM", IO_COM}};
    for (const auto& t : tokens)
        if (text.find(t.token) != std::string::npos) current = t.type;
    return current;
}

// Only a stored 1 turns the flag on; 0, 2 or any other number gives false. A missing value also
// gives false and logs a warning.
void CDevice::readDisableOnClose(const OposRegistry& registry) {
    try {
        int value = 0;
        registry.GetVendorNumber("DisableOnClose", value);
        m_disableOnClose = value == 1;
    } catch (const KVError&) {
        m_disableOnClose = false;
        log(2, "Warning: GetRegSettings: missing setting for DisableOnClose; will use default value");
    }
}

int CDevice::GetRegETHSettings(std::string deviceClass, std::string ldn) {
    log(4, ">>> GetRegETHSettings");
    OposRegistry registry(deviceClass, ldn);
    // Resetting both values on each call keeps an earlier LDN's address from surviving when
    // EthIPAddr is missing. The port is never read, so it stays 9100.
    m_clientIP = "127.0.0.1";
    m_clientPort = "9100";
    log(5, "    | OPOS Default Settings:");
    log(5, "    | Client IP:   " + m_clientIP + ", Port: " + m_clientPort);
    try {
        registry.GetLdnString("EthIPAddr", m_clientIP);
    } catch (const KVError&) {
        log(2, "Warning: GetRegSettings: missing settings for ServerIP/ClientIP; will use default values");
    }
    log(5, "    | OPOS Current Settings:");
    log(5, "    | Client IP:   " + m_clientIP + ", Port: " + m_clientPort);
    log(4, "<<< GetRegSettings");
    return 0;
}

int CDevice::GetRegComSettings(std::string deviceClass, std::string ldn) {
    log(4, ">>> GetRegComSettings");
    OposRegistry registry(deviceClass, ldn);
    // Cleared first so that the "Default Settings" line shows false before the real value is read.
    m_disableOnClose = false;
    log(5, "    | OPOS Default Settings:");
    log(5, disableOnCloseLine(m_disableOnClose));
    // The first missing value ends the block. If BaudRate is absent, m_serialPort is already set
    // and the five numbers keep their earlier values (19200 and zeros on a new object).
    try {
        registry.GetLdnString("Serial Port", m_serialPort);
        registry.GetLdnNumber("BaudRate", m_baudRate);
        registry.GetLdnNumber("ByteSize", m_byteSizes);
        registry.GetLdnNumber("Parity", m_parity);
        registry.GetLdnNumber("StopBits", m_stopBits);
        registry.GetLdnNumber("FlowControl", m_flowControl);
        log(5, "    | Com:   " + m_serialPort + ", m_baudRate: " + NumToString(m_baudRate));
        log(5, "    | m_byteSizes:   " + NumToString(m_byteSizes) + ", m_parity: " + NumToString(m_parity));
        log(5, "    | m_stopBits:   " + NumToString(m_stopBits) + ", m_flowControl: " + NumToString(m_flowControl));
    } catch (const KVError&) {
        log(2, kSerialWarning);
    }
    // Kept outside the try so that a missing serial value does not also skip DisableOnClose.
    readDisableOnClose(registry);
    log(5, "    | OPOS Current Settings:");
    log(5, disableOnCloseLine(m_disableOnClose));
    log(4, "<<< GetRegSettings");
    return 0;
}

// The readers of the interfaces with one port value: the value into target,
// then DisableOnClose, framed by the reader's own log lines.
int CDevice::readPortSetting(const std::string& deviceClass, const std::string& ldn, const PortSetting& setting,
                             std::string& target) {
    log(4, std::string(">>> ") + setting.reader);
    OposRegistry registry(deviceClass, ldn);
    // Reset so that the default line logs false before readDisableOnClose sets the stored value.
    m_disableOnClose = false;
    log(5, "    | OPOS Default Settings:");
    log(5, disableOnCloseLine(m_disableOnClose));
    try {
        registry.GetLdnString(setting.valueName, target);
        log(5, std::string("    | ") + setting.label + ":   " + target);
    } catch (const KVError&) {
        log(2, setting.missingWarning);
    }
    readDisableOnClose(registry);
    log(5, "    | OPOS Current Settings:");
    log(5, disableOnCloseLine(m_disableOnClose));
    log(4, std::string("<<< ") + setting.reader);
    return 0;
}

int CDevice::GetRegUSBSettings(std::string deviceClass, std::string ldn) {
    // Only the reader name, value name and label differ from the LPT reader; both log the
    // serial-port warning.
    return readPortSetting(deviceClass, ldn, {"GetRegUSBSettings", "USBPort", "USB", kSerialWarning}, m_usbPort);
}

int CDevice::GetRegLPTSettings(std::string deviceClass, std::string ldn) {
    return readPortSetting(deviceClass, ldn, {"GetRegLPTSettings", "LPTPort", "LPT", kSerialWarning}, m_lptPort);
}

int CDevice::GetRegQueueSettings(std::string deviceClass, std::string ldn) {
    // Without a name there is nothing to print to: the claim's connect says
    // so in its own warning, and every job then fails.
    return readPortSetting(deviceClass, ldn,
                           {"GetRegQueueSettings", "PrinterName", "Print queue",
                            "Warning: GetRegSettings: missing setting for PrinterName; no print queue to print to"},
                           m_queueName);
}

}  // namespace vornik::so
