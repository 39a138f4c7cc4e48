// Bar codes and two-dimensional symbols as printer dots, encoded by libzint.
//
// Each function takes the data bytes as the printer received them and the
// printer's size settings, and returns the symbol's dots (no quiet zone) or
// an error text that says why the printer would not print it.
#pragma once

#include "Bitmap.h"

#include <cstdint>
#include <string>

namespace vornik::vprinter {

struct Symbol {
    Bitmap dots;
    std::string hri;    // human-readable text of a linear bar code
    std::string error;  // non-empty: nothing to print
};

// GS k m: m 0-6 (NUL-terminated form) or 65-73 (length form). moduleWidth
// is the narrow bar in dots (GS w), height the bar height in dots (GS h).
Symbol linearBarcode(int m, const std::string& data, int moduleWidth, int height);

// The name of a GS k symbology, for listings ("UPC-A", "CODE128", ...); "" for an unknown m.
const char* symbologyName(int m);

// QR Code: model 1 or 2 (micro: 3), module size in dots, error correction 'L', 'M', 'Q' or 'H'.
// version 0 picks the smallest that holds the data.
Symbol qrCode(const std::string& data, int model, int moduleSize, char errorCorrection, int version = 0);

// PDF417: columns 0 (automatic) or 1-30, rows 0 (automatic) or 3-90, module
// width and row height in dots, error correction level 0-8 (-1 automatic),
// truncated (compact) form.
Symbol pdf417(const std::string& data, int columns, int rows, int moduleWidth, int rowHeight, int level, bool truncated);

// Data Matrix (ECC 200), module size in dots.
Symbol dataMatrix(const std::string& data, int moduleSize);

// UPC-A numbers to their UPC-E form: 11 or 12 digits, the first 0 or 1, to
// the 7 digits number system + 6; "" when the number has no UPC-E form or a
// given check digit is wrong.
std::string upcaToUpce(const std::string& digits);

}  // namespace vornik::vprinter
