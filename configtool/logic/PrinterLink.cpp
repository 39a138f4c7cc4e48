/*
 * Thin adapters from the page's UTF-16 strings to the conlink C interface. Each connect method
 * converts its endpoint with utf16ToAnsi and passes the interface's result code straight back.
 * send hands the byte buffer over unchanged, after a connect has made a connection current.
 * connectionResultText turns any of these result codes into one line for the information box.
 */
#include "logic/PrinterLink.h"

#include "platform/CodePages.h"

#include <conlink/Conlink.h>

#include <cstdio>

namespace vornik::configtool {

using platform::utf16ToAnsi;

int PrinterLink::connectSerial(const SerialSettings& serial) {
    // Aggregate initialisation fills ComSettings by position, so this order follows its member
    // order, not the names.
    const ComSettings settings{serial.baudRate, serial.byteSize, serial.parity, serial.stopBits, serial.flowControl};
    // The temporary string from utf16ToAnsi lives until the end of the full expression, so c_str()
    // stays valid for the whole call.
    return KV_ComConnect2(utf16ToAnsi(serial.serialPort).c_str(), &settings);
}

// Only the host comes from the caller; the TCP port is fixed at 9100, which is also the port
// refreshAndTest shows.
int PrinterLink::connectNet(const std::u16string& address) { return KV_NetConnect(utf16ToAnsi(address).c_str(), 9100); }

int PrinterLink::connectParallel(const std::u16string& port) { return KV_LptConnect(utf16ToAnsi(port).c_str()); }

int PrinterLink::connectUsb(const std::u16string& devicePath) {
    return KV_UsbConnect(utf16ToAnsi(devicePath).c_str());
}

int PrinterLink::send(const std::vector<std::uint8_t>& bytes) {
    // The size is narrowed to int; the page's set-up commands are 17 and 11 bytes long.
    return KV_SendCmd(bytes.data(), static_cast<int>(bytes.size()));
}

std::u16string connectionResultText(int code) {
    // Any code not listed below, including unknown failures, keeps the word "error".
    const char* what = "error";
    switch (code) {
    case CONLINK_OK: what = "success"; break;
    case CONLINK_NO_CONNECTION: what = "no current connection"; break;
    case CONLINK_COM_OPEN: what = "the serial port cannot be opened"; break;
    case CONLINK_COM_WRITE: what = "writing to the serial port failed"; break;
    case CONLINK_COM_READ: what = "the printer did not answer on the serial port"; break;
    case CONLINK_COM_SETTINGS_REJECTED: what = "the serial port refused the line settings"; break;
    case CONLINK_COM_NO_SETTINGS: what = "no serial line settings"; break;
    case CONLINK_LPT_OPEN: what = "the parallel port cannot be opened"; break;
    case CONLINK_LPT_WRITE: what = "writing to the parallel port failed"; break;
    case CONLINK_LPT_READ: what = "the printer did not answer on the parallel port"; break;
    case CONLINK_NET_CONNECT: what = "the printer does not answer at this address (TCP port 9100)"; break;
    case CONLINK_NET_SEND: what = "sending to the network printer failed"; break;
    case CONLINK_NET_RECEIVE: what = "the network printer did not answer"; break;
    case CONLINK_USB_OPEN: what = "the USB printer cannot be opened"; break;
    // Both USB write failures share one text.
    case CONLINK_USB_WRITE: case CONLINK_USB_SHORT_WRITE: what = "writing to the USB printer failed"; break;
    case CONLINK_USB_READ: what = "the USB printer did not answer"; break;
    default: break;
    }
    char text[128];
    // The code is printed in hex after a cast to unsigned, so a negative code shows in
    // two's-complement form (-1 as 0xFFFFFFFF with a 32-bit int). snprintf truncates at the
    // 128-byte buffer.
    std::snprintf(text, sizeof text, "0x%X: %s", static_cast<unsigned>(code), what);
    return platform::utf8ToUtf16(text);
}

}  // namespace vornik::configtool
