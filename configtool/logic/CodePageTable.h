// The printer's character tables offered on the printer page: display name and
// the code-page number the printer's set-up command carries (the printer
// model's table, platform/PrinterCodeTables.h). The position in the table is
// the position in the Code Page list; the list then offers the driver's
// Unicode mode as its last entry.
#pragma once

#include "platform/PrinterCodeTables.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace vornik::configtool {

using CodePageRow = platform::PrinterCodeTable;

std::span<const CodePageRow> codePageTable();  // 55 rows

// The LDN's CodePage for the driver's Unicode mode (the OPOS character set
// value for Unicode): the driver picks the printer's tables itself and draws
// what none of them holds. It is no table of the printer.
inline constexpr int kUnicodeCodePage = 997;
inline constexpr std::u16string_view kUnicodeCodePageName = u"Unicode (driver: any script)";
// The position of the Unicode entry in the Code Page list.
inline constexpr int kUnicodeListPosition = 55;

}  // namespace vornik::configtool
