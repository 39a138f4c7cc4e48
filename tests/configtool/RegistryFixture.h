// A registry file of the test's own, removed afterwards, and small helpers to
// look at what reached it.
#pragma once

#include "configtool/LdnRegistry.h"
#include "platform/CodePages.h"
#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <unistd.h>

namespace vornik::test {

class RegistryFixture : public testing::Test {
protected:
    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        path = testing::TempDir() + "configtool-" + std::to_string(::getpid()) + "-" + info->test_suite_name() +
               "-" + info->name() + ".db";
        removeFiles();
        platform::setRegistryPath(path);
    }
    void TearDown() override {
        platform::setRegistryPath("");
        removeFiles();
    }
    void removeFiles() {
        for (const char* s : {"", "-wal", "-shm", "-journal"}) std::remove((path + s).c_str());
    }

    static std::u16string ldnKey(std::u16string_view deviceClass, std::u16string_view ldn) {
        return std::u16string(configtool::kServiceOposKey) + u"\\" + std::u16string(deviceClass) + u"\\" +
               std::u16string(ldn);
    }
    // Writes raw REG_SZ bytes (as another program might).
    static void setRaw(const std::u16string& key, std::u16string_view name, std::u16string_view text,
                       bool withNul = false) {
        platform::HKEY k = nullptr;
        ASSERT_EQ(platform::RegCreateKeyExW(platform::HKEY_LOCAL_MACHINE, key, &k), platform::ERROR_SUCCESS);
        std::u16string data(text);
        if (withNul) data.push_back(u'\0');
        ASSERT_EQ(platform::RegSetValueExW(k, name, platform::REG_SZ, data.data(),
                                           static_cast<platform::DWORD>(data.size() * 2)),
                  platform::ERROR_SUCCESS);
        platform::RegCloseKey(k);
    }
    // Every value of a key as UTF-8 text (REG_SZ data up to its first NUL);
    // the default value under "@". Empty when the key does not exist.
    static std::map<std::string, std::string> values(const std::u16string& key) {
        std::map<std::string, std::string> out;
        platform::HKEY k = nullptr;
        if (platform::RegOpenKeyExW(platform::HKEY_LOCAL_MACHINE, key, &k) != platform::ERROR_SUCCESS) return out;
        for (platform::DWORD i = 0;; ++i) {
            std::u16string name;
            platform::DWORD type = 0;
            std::vector<std::uint8_t> data;
            if (platform::RegEnumValueW(k, i, &name, &type, &data) != platform::ERROR_SUCCESS) break;
            std::u16string text(reinterpret_cast<const char16_t*>(data.data()), data.size() / 2);
            if (auto nul = text.find(u'\0'); nul != std::u16string::npos) text.resize(nul);
            out[name.empty() ? "@" : platform::utf16ToUtf8(name)] = platform::utf16ToUtf8(text);
        }
        platform::RegCloseKey(k);
        return out;
    }
    // The stored size in bytes of a value, or -1.
    static long dataSize(const std::u16string& key, std::u16string_view name) {
        platform::HKEY k = nullptr;
        if (platform::RegOpenKeyExW(platform::HKEY_LOCAL_MACHINE, key, &k) != platform::ERROR_SUCCESS) return -1;
        platform::DWORD type = 0, size = 0;
        const bool ok = platform::RegQueryValueExW(k, name, &type, nullptr, &size) == platform::ERROR_SUCCESS;
        platform::RegCloseKey(k);
        return ok ? static_cast<long>(size) : -1;
    }

    std::string path;
};

}  // namespace vornik::test
