// An ESC/POS interpreter that lays out what a receipt printer receives on a
// picture of the paper: 8 dots per mm, 576 dots across for 80 mm paper and
// 384 for 58 mm.
//
// Feed it bytes as they arrive (a command may be split across calls); every
// cut (ESC i, ESC m, GS V) closes the receipt on the paper and hands it over
// as a one-bit image together with the list of the commands that were
// received but not drawn (settings that change nothing on paper, commands
// this printer does not draw, data the printer would refuse). Status
// requests and real-time commands (DLE EOT, DLE ENQ, GS I, GS r, GS a) are
// answered by the printer, not drawn and not listed. Unknown bytes are
// listed, never fatal.
//
// What is drawn: text in Font A (12 x 24 dots) and Font B (9 x 17) in the
// code table of ESC t, double-byte characters (FS &) in 24 x 24 cells; bold
// (ESC E, ESC G), underline of 1 or 2 dots (ESC -), the sizes of GS ! and
// ESC !, reverse (GS B), upside-down (ESC {), 90-degree rotation (ESC V),
// alignment (ESC a), left margin (GS L), print area width (GS W), line and
// character spacing (ESC 2, ESC 3, ESC SP), tabs, absolute position (ESC $);
// feeds (LF, ESC d, ESC J); raster images (GS v 0); page mode (ESC L, ESC W,
// ESC T in all four directions, ESC $, GS $, FF, ESC S); bar codes (GS k with
// GS h, GS w, GS H, GS f); QR Code and PDF417 (GS ( k; GS Z with ESC Z); the
// drawer kick (ESC p, DLE DC4 1) as a mark in the right margin.
#pragma once

#include "Bitmap.h"
#include "TextDecoder.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vornik::vprinter {

struct RenderedReceipt {
    Bitmap image;                       // paper width x printed length, 1 = black dot
    std::vector<std::string> notDrawn;  // "ESC = 1: select peripheral (nothing to draw)", ...
    std::string endedBy;                // "ESC i", "GS V 66 0", ... or "end of data"
};

class EscPosRenderer {
public:
    struct Options {
        int paperWidth = 576;     // dots: 576 for 80 mm paper, 384 for 58 mm
        int maxLength = 40000;    // dots of paper per receipt (5 m); beyond it nothing more is drawn
    };
    static constexpr int kDotsPerMm = 8;

    EscPosRenderer();
    explicit EscPosRenderer(Options options);
    ~EscPosRenderer();
    EscPosRenderer(const EscPosRenderer&) = delete;
    EscPosRenderer& operator=(const EscPosRenderer&) = delete;

    // Closed receipts go to the handler when one is set, else they are kept
    // until takeReceipts().
    void setReceiptHandler(std::function<void(RenderedReceipt&&)> handler);

    void feed(const std::uint8_t* data, std::size_t length);
    void feed(const std::vector<std::uint8_t>& data) { feed(data.data(), data.size()); }
    // The end of the input: a command cut short is listed, and a receipt
    // with anything on it is closed without a cut.
    void finish();
    std::vector<RenderedReceipt> takeReceipts();

    // Renders a whole byte stream (finish() included).
    static std::vector<RenderedReceipt> render(const std::vector<std::uint8_t>& data, Options options);
    static std::vector<RenderedReceipt> render(const std::vector<std::uint8_t>& data) { return render(data, Options{}); }

    // Empty when the fonts are there; otherwise what is missing.
    static std::string fontError();

private:
    struct State;
    std::unique_ptr<State> m;
};

}  // namespace vornik::vprinter
