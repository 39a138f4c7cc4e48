// The character code tables of the printer model: the one list that the
// configuration tool offers, that the printer's set-up command and ESC t
// carry, and that the service object's Unicode mode encodes text for.
//
// Each row names the table as the configuration tool lists it, its number
// (the byte of the set-up command and of ESC t; 249-255 are the printer's
// own modes, 255 to 251 its double-byte code systems), and the iconv name of
// the encoding the printer prints it in. A table whose encoding is not known
// (Iran, MIK, Armenian, ...) has none: nothing is ever encoded for it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace vornik::platform {

struct PrinterCodeTable {
    std::u16string_view name;
    std::uint8_t byte;     // table number
    const char* encoding;  // iconv name, nullptr when not known
    bool doubleByte;       // a double-byte code system (FS &), not an ESC t table
};

// The model's 55 tables, in the configuration tool's order.
std::span<const PrinterCodeTable> printerCodeTables();

// The row of a table number, nullptr when the model has no such table.
const PrinterCodeTable* findPrinterCodeTable(int number);

}  // namespace vornik::platform
