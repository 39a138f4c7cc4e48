/*
 * Turns Unicode code points into one-bit cells of a requested size, using FreeType faces loaded
 * once into a process-wide instance. glyph() builds a cache key, then tries the faces in an order
 * chosen by the wide flag through render(), and draws a box when none of them has the character.
 * render() resizes a face only when the cell size differs from the last one, and stores the
 * baseline for that size in the Face. The face sizes and m_cache are shared state, and glyph()
 * holds m_lock while it uses them.
 */
#include "Glyphs.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sys/stat.h>

namespace vornik::vprinter {

// sizeW and sizeH start at -1, so the first render() sets the pixel size; baseline is the row of
// the cell the glyph origin sits on.
struct Glyphs::Face {
    FT_Face face = nullptr;
    int sizeW = -1, sizeH = -1;  // the cell the face is currently sized for
    int baseline = 0, offsetX = 0;
};

namespace {

// Only a regular file counts, so a path naming a directory is passed over.
bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A non-empty environment variable wins without any check that the file exists; otherwise the
// first existing path is used, and an empty result makes load() record the face as missing.
std::string findFont(const char* env, std::initializer_list<const char*> paths) {
    if (const char* p = std::getenv(env); p && *p) return p;
    for (const char* p : paths)
        if (exists(p)) return p;
    return {};
}

}  // namespace

// The function-local static is built on the first call, and that first construction is serialised
// by the language.
Glyphs& Glyphs::shared() {
    static Glyphs instance;
    return instance;
}

// If FreeType cannot start, m_library and every face stay null, and glyph() then draws only blanks
// and boxes.
Glyphs::Glyphs() {
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) {
        m_error = "FreeType cannot start";
        return;
    }
    m_library = lib;
    // Each missing face adds one clause to m_error, with "; " between clauses, and yields null so
    // that glyph() skips it.
    auto load = [&](const std::string& path, const char* what, const char* package) -> std::unique_ptr<Face> {
        auto f = std::make_unique<Face>();
        if (path.empty() || FT_New_Face(lib, path.c_str(), 0, &f->face) != 0) {
            m_error += std::string(m_error.empty() ? "" : "; ") + "no " + what + " font" +
                       (path.empty() ? "" : " at " + path) + " (Debian package " + package + ")";
            return nullptr;
        }
        return f;
    };
    m_mono = load(findFont("VORNIK_FONT_MONO", {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"}), "monospace",
                  "fonts-dejavu-core");
    m_cjk = load(findFont("VORNIK_FONT_CJK", {"/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc"}), "CJK",
                 "fonts-wqy-zenhei");
    // The last resort is optional: without it rare characters are boxes, which says enough.
    const std::string fallback = findFont("VORNIK_FONT_FALLBACK", {"/usr/share/fonts/opentype/unifont/unifont.otf"});
    // A fallback face that fails to open leaves m_fallback null and adds nothing to m_error.
    if (!fallback.empty()) {
        auto f = std::make_unique<Face>();
        if (FT_New_Face(lib, fallback.c_str(), 0, &f->face) == 0) m_fallback = std::move(f);
    }
}

// Faces are released before the library because FreeType faces belong to the library that opened
// them.
Glyphs::~Glyphs() {
    for (auto* f : {m_mono.get(), m_cjk.get(), m_fallback.get()})
        if (f && f->face) FT_Done_Face(f->face);
    if (m_library) FT_Done_FreeType(static_cast<FT_Library>(m_library));
}

// Returns false when the face lacks the code point (index 0), which lets glyph() try the next
// face.
bool Glyphs::render(Face& f, char32_t cp, int w, int h, Bitmap& out) {
    FT_Face face = f.face;
    const FT_UInt index = FT_Get_Char_Index(face, cp);
    if (index == 0) return false;
    if (f.sizeW != w || f.sizeH != h) {
        // The largest size whose advance fits the cell width and whose line fits its height.
        FT_Set_Pixel_Sizes(face, 0, 64);
        FT_Load_Glyph(face, FT_Get_Char_Index(face, cp < 0x2E80 ? U'M' : U'\x56FD'), FT_LOAD_DEFAULT);
        const double advance64 = face->glyph->advance.x / 64.0;
        const double line64 = (face->size->metrics.ascender - face->size->metrics.descender) / 64.0;
        int px = static_cast<int>(std::floor(std::min(64.0 * w / std::max(advance64, 1.0), 64.0 * h / std::max(line64, 1.0))));
        // At least 4 px, so very small cells still get a usable size.
        px = std::max(px, 4);
        FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(px));
        const int asc = static_cast<int>(face->size->metrics.ascender >> 6);
        const int desc = static_cast<int>(-face->size->metrics.descender >> 6);
        // Centres the ascender-plus-descender box vertically: h 24, asc 15 and desc 4 give (24 -
        // 19) / 2 + 15 = 17.
        f.baseline = (h - (asc + desc)) / 2 + asc;
        f.sizeW = w;
        f.sizeH = h;
    }
    if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) != 0) return false;
    const FT_GlyphSlot g = face->glyph;
    const FT_Bitmap& b = g->bitmap;
    const int advance = static_cast<int>(g->advance.x >> 6);
    // Centres the advance horizontally in the cell, then applies the glyph's own left bearing.
    const int x0 = (w - advance) / 2 + g->bitmap_left;
    const int y0 = f.baseline - g->bitmap_top;
    out = Bitmap(w, h);
    for (unsigned row = 0; row < b.rows; ++row) {
        const unsigned char* p = b.buffer + static_cast<long>(row) * b.pitch;
        for (unsigned col = 0; col < b.width; ++col) {
            // Mono bitmaps pack 8 pixels per byte with the most significant bit first; grey
            // bitmaps are thresholded at 128.
            const bool on = b.pixel_mode == FT_PIXEL_MODE_MONO ? (p[col >> 3] & (0x80 >> (col & 7))) != 0 : p[col] >= 128;
            if (on) out.set(x0 + static_cast<int>(col), y0 + static_cast<int>(row));
        }
    }
    return true;
}

Bitmap Glyphs::glyph(char32_t cp, int w, int h, bool wide) {
    if (w <= 0 || h <= 0) return Bitmap();
    // Packs the code point above bit 24, with w and h in 12 bits each and the wide flag at bit 60:
    // code point 0x41 in a 12 x 24 cell gives (0x41 << 24) | (12 << 12) | 24.
    const unsigned long long key = (static_cast<unsigned long long>(cp) << 24) | (static_cast<unsigned long long>(w & 0xFFF) << 12) |
                                   static_cast<unsigned long long>(h & 0xFFF) | (wide ? 1ULL << 60 : 0);
    // The lock covers render() as well, because it changes the shared face sizes and baselines.
    std::lock_guard<std::mutex> hold(m_lock);
    if (auto it = m_cache.find(key); it != m_cache.end()) return it->second;
    Bitmap out(w, h);
    // A space or an ideographic space stays a blank w x h cell, and no face is consulted.
    if (cp != U' ' && cp != 0x3000) {
        Face* first = wide ? m_cjk.get() : m_mono.get();
        Face* second = wide ? m_mono.get() : m_cjk.get();
        if (!(first && render(*first, cp, w, h, out)) && !(second && render(*second, cp, w, h, out)) &&
            !(m_fallback && render(*m_fallback, cp, w, h, out))) {
            out = Bitmap(w, h);  // a box stands for a character no font has
            // The box is inset by a sixth: w 12 and h 24 give bx 2 and by 4, horizontal lines at
            // rows 4 and 19, and vertical lines at columns 2 and 9.
            const int bx = w / 6, by = h / 6;
            for (int x = bx; x < w - bx; ++x) out.set(x, by), out.set(x, h - by - 1);
            for (int y = by; y < h - by; ++y) out.set(bx, y), out.set(w - bx - 1, y);
        }
    }
    // The whole cache is dropped once it passes 20000 entries, which bounds its memory.
    if (m_cache.size() > 20000) m_cache.clear();
    m_cache.emplace(key, out);
    return out;
}

}  // namespace vornik::vprinter
