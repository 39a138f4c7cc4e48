// The printer page's way to a printer: the connection interface of
// libConlink.so. A connect call tests the endpoint and, when it answers,
// makes it the current connection that send() writes to.
#pragma once

#include "configtool/PortSettings.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vornik::configtool {

class PrinterLink {
public:
    virtual ~PrinterLink() = default;
    // Each returns 0 or the connection interface's result code.
    virtual int connectSerial(const SerialSettings& serial);
    virtual int connectNet(const std::u16string& address);  // always port 9100
    virtual int connectParallel(const std::u16string& port);
    virtual int connectUsb(const std::u16string& devicePath);
    virtual int send(const std::vector<std::uint8_t>& bytes);
};

// A result code of the connection interface in words ("0x301: TCP/IP
// connection failed").
std::u16string connectionResultText(int code);

}  // namespace vornik::configtool
