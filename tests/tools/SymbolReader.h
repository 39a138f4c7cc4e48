// Reads bar codes and QR codes back from rendered paper with libzbar, the
// way a scanner would: the picture gets a white border (the quiet zone the
// paper edge gives a real scanner) and every symbol found is returned.
#pragma once

#include "Bitmap.h"

#include <string>
#include <vector>

namespace vornik::test {

struct ReadSymbol {
    std::string type;  // zbar's name: "EAN-13", "UPC-A", "CODE-128", "QR-Code", ...
    std::string data;
};

std::vector<ReadSymbol> readSymbols(const vprinter::Bitmap& paper);

}  // namespace vornik::test
