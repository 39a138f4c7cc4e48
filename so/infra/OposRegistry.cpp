/*
 * Reads configuration values as REG_SZ text from the local-machine registry. readSz opens the key,
 * checks the value's type and size, reads the value and closes the key; the public readers and
 * OposRegistry's getters build on it. A failure of the store itself becomes
 * ConfigurationStoreError, checked before any missing key or value is reported as
 * OposRegistryError.
 */
#include "infra/OposRegistry.h"

#include "infra/Errors.h"
#include "infra/Text.h"
#include "platform/Registry.h"

#include <vector>

namespace vornik::so {

using namespace platform;

namespace {

// The message is the store's own failure text when there is one, else the registry path marked
// unusable, with the return code appended.
[[noreturn]] void throwStoreError(LONG rc) {
    std::string what = registryFailure();
    if (what.empty()) what = registryPath() + ": unusable";
    throw ConfigurationStoreError("Configuration store " + what + " (error " + std::to_string(rc) + ")");
}

// The raw bytes of a REG_SZ value, 8-bit form.
std::string readSz(const std::string& keyPath, const std::string& valueName) {
    const std::string where = keyPath + "\\" + valueName;
    HKEY key = nullptr;
    LONG rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, &key);
    if (isStoreFailure(rc)) throwStoreError(rc);
    if (rc != ERROR_SUCCESS) throw OposRegistryError(msg::kErrorOpening + where);
    DWORD type = 0, size = 0;
    // This first query passes no buffer, so it learns only the type and the size in bytes.
    rc = RegQueryValueExA(key, valueName, &type, nullptr, &size);
    if (rc != ERROR_SUCCESS || type != REG_SZ) {
        RegCloseKey(key);
        if (isStoreFailure(rc)) throwStoreError(rc);
        throw OposRegistryError(msg::kErrorRetrieving + where);
    }
    // One extra zeroed byte keeps the text ended when the stored value has no terminating NUL.
    std::vector<char> data(size + 1, '\0');
    rc = RegQueryValueExA(key, valueName, &type, data.data(), &size);
    RegCloseKey(key);
    if (isStoreFailure(rc)) throwStoreError(rc);
    if (rc != ERROR_SUCCESS) throw OposRegistryError(msg::kErrorRetrieving + where);
    std::string text(data.data(), size);
    // The text is cut at the first NUL, so neither a stored terminator nor anything after an
    // embedded NUL reaches the caller.
    if (auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    return text;
}

}  // namespace

std::string ReadRegString(const std::string& keyPath, const std::string& valueName) {
    return readSz(keyPath, valueName);
}

int ReadRegNumber(const std::string& keyPath, const std::string& valueName) {
    const std::string text = readSz(keyPath, valueName);
    // An empty value counts as 0 instead of an error.
    if (text.empty()) return 0;
    try {
        return StringToNum(text);
    } catch (const StringError&) {
        throw OposRegistryError(msg::kErrorRetrieving + keyPath + "\\" + valueName);
    }
}

OposRegistry::OposRegistry(const std::string& deviceClass, const std::string& ldn)
    : m_vendorKeyPath(std::string(kVendorKey) + "\\") {
    // Without both a class and an LDN, the LDN path stays empty, and the LDN getters then read
    // with an empty key path.
    if (!deviceClass.empty() && !ldn.empty())
        m_ldnKeyPath = std::string(kServiceOposKey) + "\\" + deviceClass + "\\" + ldn + "\\";
}

void OposRegistry::GetLdnString(const std::string& valueName, std::string& out) const {
    out = ReadRegString(m_ldnKeyPath, valueName);
}

void OposRegistry::GetLdnNumber(const std::string& valueName, int& out) const {
    out = ReadRegNumber(m_ldnKeyPath, valueName);
}

void OposRegistry::GetVendorNumber(const std::string& valueName, int& out) const {
    out = ReadRegNumber(m_vendorKeyPath, valueName);
}

}  // namespace vornik::so
