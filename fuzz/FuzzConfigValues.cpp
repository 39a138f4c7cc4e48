// libFuzzer target for the registry values the configuration readers take in:
// the input is a list of values, one a line, written as REG_SZ text into a
// printer LDN, a drawer LDN that uses it and the vendor key of a fresh
// in-memory registry; then both reading sequences run over them. A line that
// begins with '!' is not written (the value is missing).
#include "device/CDevice.h"
#include "device/DeviceConfig.h"
#include "infra/DriverLog.h"
#include "infra/Errors.h"
#include "platform/Registry.h"

#include <cstdint>
#include <string>
#include <vector>

using namespace vornik;
using namespace vornik::platform;

namespace {

struct Slot {
    const char* key;
    const char* name;
};

const char kPrinter[] = "SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter\\P";
const char kDrawer[] = "SOFTWARE\\OLEforRetail\\ServiceOPOS\\CashDrawer\\D";
const char kVendor[] = "SOFTWARE\\OLEforRetail\\ServiceInfo\\Vornik";

const Slot kSlots[] = {
    {kPrinter, "Model"},       {kPrinter, "IOType"},      {kPrinter, "CodePage"},    {kPrinter, "PaperType"},
    {kPrinter, "EthIPAddr"},   {kPrinter, "Serial Port"}, {kPrinter, "BaudRate"},    {kPrinter, "ByteSize"},
    {kPrinter, "Parity"},      {kPrinter, "StopBits"},    {kPrinter, "FlowControl"}, {kPrinter, "USBPort"},
    {kPrinter, "LPTPort"},     {kDrawer, "Uses"},         {kDrawer, "ConnectPin"},   {kDrawer, "PulseOffTime"},
    {kDrawer, "PulseOnTime"},  {kVendor, "LogVerbosity"}, {kVendor, "LogLocation"},  {kVendor, "DisableOnClose"},
};

void put(const char* keyPath, const char* name, const std::string& text) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyPath, &key) != ERROR_SUCCESS) return;
    RegSetValueExA(key, name, REG_SZ, text.c_str(), static_cast<DWORD>(text.size() + 1));
    RegCloseKey(key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool once = [] {
        ::setenv("VORNIK_LOG_ROOT", "/nonexistent/vornik-fuzz-log", 1);
        return true;
    }();
    (void)once;
    setRegistryPath(":memory:");
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::size_t at = 0;
    for (const Slot& slot : kSlots) {
        if (at > input.size()) break;
        std::size_t end = input.find('\n', at);
        if (end == std::string::npos) end = input.size();
        const std::string line = input.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line[0] == '!') continue;
        put(slot.key, slot.name, line);
    }
    so::CDevice printerDevice, drawerDevice;
    so::PrinterConfig printer;
    so::DrawerConfig drawer;
    std::string error;
    try {
        so::ReadPrinterConfiguration(printerDevice, printer, "POSPrinter", "P", "Fuzz", &error);
        so::ReadDrawerConfiguration(drawerDevice, drawer, "CashDrawer", "D", "Fuzz", &error);
    } catch (const so::ConfigurationStoreError&) {
        // nothing was written: the store was never made
    }
    so::g_fileLog.SetVerbosity(0);  // a fuzzed LogVerbosity must not fill the disk
    return 0;
}
