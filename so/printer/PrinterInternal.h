// Shared by the printer service object's source files; no interface of its own.
#pragma once

#include "platform/CodePages.h"

#include <vornik/OposConstants.h>

#include <string>

namespace vornik::so::printer_detail {

inline constexpr char kTag[] = "ZoriraRIdirOzereza";
// ResultCodeExtended after every successful output method.
inline constexpr int kExtendedSuccess = opos::OPOS_EPTR_COVER_OPEN;

// CharacterSet: what the printer is told to select and how text is encoded
// for it.
struct CharacterSetChoice {
    int doubleByte;         // SelectDoubleByteCode's value: 255, 254, 253 a double-byte mode, else none
    int table;              // the character code table of ESC t
    unsigned textCodePage;  // text is converted to this code page; 0: the system's ANSI code page
};
// CharacterSet (and the LDN's CodePage) for the driver's Unicode mode: text
// is taken as Unicode, sent in the printer's tables where they hold it and
// drawn where they do not.
inline constexpr int kUnicodeCharacterSet = 997;
// The table the printer is told to select before Unicode text (WCP1252).
inline constexpr int kUnicodeStartTable = 16;
// The values of CharacterSetList, as the property reports them.
inline constexpr char kCharacterSetList[] = "255,437,850,852,860,863,865,866,936,998,999,1252";
// A value of CharacterSetList names a code page (998 the system's ANSI code
// page, 999 ASCII, 255 the printer's Chinese mode): the printer's table for
// it and text in it. Any other value is a table number as the configuration
// tool stores it in the LDN's CodePage (255 Chinese, 254 BIG5, 253 UTF-8,
// else the ESC t table): selected as it is, text in the system's code page.
CharacterSetChoice characterSetChoice(int characterSet);
// Whether an application may set CharacterSet to the value: one of
// CharacterSetList, a table number the configuration tool offers, or 997
// (Unicode mode).
bool characterSetAccepted(int characterSet);

inline std::string ansi(const std::u16string& s) { return platform::utf16ToAnsi(s); }
inline std::u16string wide(const std::string& s) { return platform::ansiToUtf16(s); }

}  // namespace vornik::so::printer_detail
