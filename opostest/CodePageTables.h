// The printer page's code-page list and the conversion of typed text into the
// bytes a printer of that code page expects.
//
// Text for most code pages is encoded through iconv. Lao has no iconv code
// page: its two printer tables (1132 and 1133) are kept here as character ->
// byte maps. The resulting bytes travel to the service object as UTF-16 in
// the process's ANSI code page, carried byte for byte (platform/CodePages.h,
// the lossless conversions), so the printer receives exactly these bytes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vornik::opostest {

struct CodePageEntry {
    const char* name;   // as the list shows it
    int printerByte;    // the printer's character-set number (CharacterSet)
    unsigned codePage;  // the Windows code page typed text is converted with
};

// The 49 rows of the code-page list, in list order.
const std::vector<CodePageEntry>& codePageList();

// The code-page byte of a list name; 0 for a name not in the list.
int printerByteForName(const std::string& name);
// The conversion code page for a code-page byte; 437 for 0, for the bytes
// 11 to 14 and for bytes not in the list.
unsigned codePageForByte(int printerByte);

// The Lao maps (UTF-16 character -> byte).
const std::map<char16_t, std::uint8_t>& laoMap1132();
const std::map<char16_t, std::uint8_t>& laoMap1133();

// The bytes of typed text in a code page: for 1132 and 1133 the first 260
// characters through the Lao map (a character without an entry becomes 'o'
// for 1132 and '?' for 1133); for any other code page the text encoded in it,
// cut after the last whole character that fits in 259 bytes.
std::string encodeForPrinter(const std::u16string& text, unsigned codePage);

// The same bytes as UTF-16 in the process's ANSI code page: what the page
// hands the control so that the service object gets the bytes back.
std::u16string convertForPrinting(const std::u16string& text, unsigned codePage);

}  // namespace vornik::opostest
