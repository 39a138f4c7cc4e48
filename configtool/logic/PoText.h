// The program's localized message table: a message key gives its English or
// Simplified Chinese text, by the system's default language (0x0804 chooses
// Chinese; every other language, Traditional Chinese included, English).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vornik::configtool {

// The text of a key (case-sensitive) in the column of the given language
// identifier; nullopt for an unknown key.
std::optional<std::u16string_view> poText(std::string_view key, std::uint16_t langId);
// The same for the process's language, determined once and cached.
std::optional<std::u16string_view> poText(std::string_view key);
// The text, or empty for an unknown key.
std::u16string poTextOrEmpty(std::string_view key);

}  // namespace vornik::configtool

// Copies the text of key, with its NUL, into buffer (260 UTF-16 units are
// enough for every text) and returns buffer; null for an unknown key (the
// buffer is left alone). Exported by the program under this name.
extern "C" __attribute__((visibility("default"))) char16_t* _BaseGetPOText(const char* key, char16_t* buffer);
