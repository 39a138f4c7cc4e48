// Writes one REG_SZ value (UTF-16, no terminating NUL, as the configuration
// tool writes them) into HKLM, creating the key; a test failure when the
// registry refuses.
#pragma once

#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <string>

namespace vornik::test {

inline void setValue(const std::u16string& key, const std::u16string& name, const std::u16string& value) {
    using namespace vornik::platform;
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, &k), ERROR_SUCCESS);
    std::string bytes;
    for (char16_t c : value) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    ASSERT_EQ(RegSetValueExW(k, name, REG_SZ, bytes.data(), static_cast<DWORD>(bytes.size())), ERROR_SUCCESS);
    RegCloseKey(k);
}

}  // namespace vornik::test
