// The registry entries the benchmarks write: a value, and a printer LDN for a
// virtual network printer (80 mm paper, code page 0).
#pragma once

#include "platform/Registry.h"

#include <string>

namespace vornik::bench {

inline void setValue(const std::string& key, const std::string& name, const std::string& value) {
    using namespace vornik::platform;
    HKEY k = nullptr;
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, &k);
    RegSetValueExA(k, name, REG_SZ, value.data(), static_cast<DWORD>(value.size()));
    RegCloseKey(k);
}

inline void netPrinterLdn(const std::string& ldn, const std::string& ip) {
    const std::string key = "SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter\\" + ldn;
    setValue(key, "", "Vornik.Opos.Printer");
    setValue(key, "IOType", "ENet");
    setValue(key, "EthIPAddr", ip);
    setValue(key, "Model", "80");
    setValue(key, "CodePage", "0");
    setValue(key, "PaperType", "0");
}

}  // namespace vornik::bench
