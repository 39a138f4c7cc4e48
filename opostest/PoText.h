// The test program's message texts: the localized message lookup that the
// program exports, and the texts shown for OPOS result codes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#if defined(__GNUC__)
#define VORNIK_OPOSTEST_EXPORT __attribute__((visibility("default")))
#else
#define VORNIK_OPOSTEST_EXPORT
#endif

// Copies the text of a message key (NUL-terminated, case-sensitive) into
// buffer, NUL included, and returns buffer; returns null and leaves buffer
// alone for an unknown key. The language is chosen once per process from the
// system's default language: Simplified Chinese for 0x0804, else English.
// The longest text has 45 characters; callers pass 260.
extern "C" VORNIK_OPOSTEST_EXPORT const char16_t* _BaseGetPOText(const char* key, char16_t* buffer);

namespace vornik::opostest {

// The text of a key for a language identifier; null for an unknown key.
const char16_t* poText(std::string_view key, std::uint16_t langId);

// _BaseGetPOText into a string ("" for an unknown key).
std::u16string poText(const char* key);

// The text shown after a failed call, keyed by ResultCode; "" for codes
// without one.
std::u16string resultCodeText(int resultCode);

}  // namespace vornik::opostest
