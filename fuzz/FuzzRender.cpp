// libFuzzer target for the virtual printer's ESC/POS interpreter: any bytes,
// delivered in any pieces, must neither crash nor hang it, and every receipt
// it closes must have the paper's width.
//   byte 0     bit 0: 58 mm paper instead of 80 mm; bits 1-7: the size of
//              the pieces the rest is fed in (0: all at once)
//   the rest   what the printer receives
#include "EscPosRenderer.h"

#include <cstdint>
#include <cstdlib>

using vornik::vprinter::EscPosRenderer;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    EscPosRenderer::Options options;
    options.paperWidth = (data[0] & 1) ? 384 : 576;
    options.maxLength = 6000;  // keeps each run short; the limit itself is part of what is tested
    const std::size_t piece = data[0] >> 1;
    EscPosRenderer renderer(options);
    const std::uint8_t* p = data + 1;
    std::size_t left = size - 1;
    while (left > 0) {
        const std::size_t n = piece == 0 ? left : (piece < left ? piece : left);
        renderer.feed(p, n);
        p += n;
        left -= n;
    }
    renderer.finish();
    for (const auto& receipt : renderer.takeReceipts()) {
        if (receipt.image.width() != options.paperWidth || receipt.image.height() > options.maxLength + 64) std::abort();
    }
    return 0;
}
