/*
 * Turns a rendered paper bitmap into an 8-bit greyscale picture and hands it to a zbar image
 * scanner with every symbology switched on. Set pixels become black, and the rest of the page plus
 * a 40-pixel margin stay white. It returns one ReadSymbol per symbol zbar decodes, holding zbar's
 * type name and the raw data bytes.
 */
#include "SymbolReader.h"

#include <zbar.h>

#include <cstdlib>
#include <cstring>

using namespace zbar;  // the C API lives in this namespace when compiled as C++

namespace vornik::test {

std::vector<ReadSymbol> readSymbols(const vprinter::Bitmap& paper) {
    constexpr int border = 40;
    // The margin is added on every side, so a 384-pixel-wide paper gives a 464-pixel-wide picture.
    const int w = paper.width() + 2 * border, h = paper.height() + 2 * border;
    // zbar takes ownership of the buffer through zbar_image_free_data.
    auto* grey = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(w) * h));
    // The picture starts all white, and the loop then darkens only the set pixels, each shifted by
    // the margin in both directions.
    std::memset(grey, 255, static_cast<std::size_t>(w) * h);
    for (int y = 0; y < paper.height(); ++y)
        for (int x = 0; x < paper.width(); ++x)
            if (paper.at(x, y)) grey[static_cast<std::size_t>(y + border) * w + x + border] = 0;

    zbar_image_scanner_t* scanner = zbar_image_scanner_create();
    zbar_image_scanner_set_config(scanner, ZBAR_NONE, ZBAR_CFG_ENABLE, 1);
    // UPC-A and UPC-E as themselves, not as EAN-13 with a leading zero.
    zbar_image_scanner_set_config(scanner, ZBAR_UPCA, ZBAR_CFG_ENABLE, 1);
    zbar_image_scanner_set_config(scanner, ZBAR_UPCE, ZBAR_CFG_ENABLE, 1);
    zbar_image_scanner_set_config(scanner, ZBAR_CODABAR, ZBAR_CFG_ENABLE, 1);
    zbar_image_scanner_set_config(scanner, ZBAR_CODE93, ZBAR_CFG_ENABLE, 1);
    zbar_image_t* image = zbar_image_create();
    zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(image, static_cast<unsigned>(w), static_cast<unsigned>(h));
    zbar_image_set_data(image, grey, static_cast<unsigned long>(w) * h, zbar_image_free_data);

    std::vector<ReadSymbol> found;
    // zbar_scan_image returns the number of symbols found, so both zero and an error leave found
    // empty.
    if (zbar_scan_image(scanner, image) > 0)
        for (const zbar_symbol_t* s = zbar_image_first_symbol(image); s; s = zbar_symbol_next(s))
            found.push_back({zbar_get_symbol_name(zbar_symbol_get_type(s)),
                             std::string(zbar_symbol_get_data(s), zbar_symbol_get_data_length(s))});
    zbar_image_destroy(image);
    zbar_image_scanner_destroy(scanner);
    return found;
}

}  // namespace vornik::test
