// Character glyphs from real fonts (FreeType), as one-bit cells.
//
// Single-byte text uses DejaVu Sans Mono (Debian package fonts-dejavu-core),
// double-byte text WenQuanYi Zen Hei (fonts-wqy-zenhei); a character missing
// from the first font is taken from the other, then from Unifont
// (fonts-unifont, optional), and one missing from all is drawn as an empty
// box. The fonts are looked up at fixed Debian paths; VORNIK_FONT_MONO,
// VORNIK_FONT_CJK and VORNIK_FONT_FALLBACK name other files.
//
// One shared instance serves every renderer of the process (loaded on first
// use, guarded by a lock); glyphs are kept once rendered.
#pragma once

#include "Bitmap.h"

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace vornik::vprinter {

class Glyphs {
public:
    static Glyphs& shared();

    // Empty when both fonts loaded; otherwise what is missing and which
    // package provides it (glyph() then draws boxes for what it cannot find).
    std::string error() const { return m_error; }

    // The glyph of a Unicode code point fitted into a w x h cell (1-bit,
    // exactly w x h). wide selects the double-byte font first.
    Bitmap glyph(char32_t codePoint, int w, int h, bool wide);

    Glyphs(const Glyphs&) = delete;
    Glyphs& operator=(const Glyphs&) = delete;
    ~Glyphs();

private:
    Glyphs();
    struct Face;
    bool render(Face& face, char32_t codePoint, int w, int h, Bitmap& out);

    std::mutex m_lock;
    void* m_library = nullptr;  // FT_Library
    std::unique_ptr<Face> m_mono, m_cjk, m_fallback;
    std::string m_error;
    std::unordered_map<unsigned long long, Bitmap> m_cache;
};

}  // namespace vornik::vprinter
