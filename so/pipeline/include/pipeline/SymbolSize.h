// What a receipt printer makes of bar code data: whether it takes the data at
// all and how many modules wide the symbol comes out, so that a print method
// can refuse a symbol the printer would drop (bad characters, more data than
// the symbol holds, wider than the paper) before it sends anything.
//
// The widths are those of the widest printers this package drives: symbols
// with wide and narrow bars (Code 39, ITF, Codabar) are counted with wide bars
// three times the narrow ones, so a symbol that fits here fits every printer.
#pragma once

#include <string_view>

namespace vornik::so {

// Modules across a linear symbol of the ESC/POS type m (65 to 73, the GS k
// form with a length byte) holding data exactly as it goes to the printer
// (Code 128 with its code-set characters), or -1 when a printer refuses the
// data: characters outside the symbology's set, a Code 128 selector it does
// not know, a Code 128 '{' at the end or a "{{" outside code set B.
int LinearSymbolModules(int type, std::string_view data);

// The smallest QR Code version (1 to 40) that holds the data at error
// correction level L, the data taken whole in the one mode (numeric,
// alphanumeric or bytes) that covers all of it; 0 when no version does.
int QrCodeVersion(std::string_view data);
inline int QrCodeModules(int version) { return 17 + 4 * version; }

// The columns of a PDF417 symbol of at most 90 rows holding the data with the
// error correction level (0 to 8), as the printer lays it out when one column
// is asked for and the data needs more; 0 when the data exceeds the symbol.
int Pdf417Columns(std::string_view data, int level);
inline int Pdf417Modules(int columns) { return 69 + 17 * columns; }

}  // namespace vornik::so
