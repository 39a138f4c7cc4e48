/*
 * Turns a line of styled Unicode text into a one-bit bitmap for the printer. Fontconfig picks a
 * scalable, non-colour font for each character, and FriBidi gives the bidirectional levels. The
 * characters are grouped into runs of one font, span and level, then reordered into visual order.
 * HarfBuzz shapes each run, and FreeType renders its glyphs as grey maps that are thresholded into
 * dots, magnified by the span's width and height factors. renderWrapped breaks a long text into
 * lines that fit by a binary search on the rendered advance; a mutex guards the shared font
 * caches.
 */
#include "text/LineRenderer.h"

#include <fontconfig/fontconfig.h>
#include <fribidi.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

namespace vornik::so::text {

// Bits run most significant first within a byte, rows bytesPerRow bytes apart, e.g. x = 10 is byte
// 1 of its row with mask 0x20; coordinates outside the bitmap are ignored.
void LineBitmap::set(int x, int y, bool on) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    std::uint8_t& byte = bits[static_cast<std::size_t>(y) * bytesPerRow + x / 8];
    const std::uint8_t mask = static_cast<std::uint8_t>(0x80 >> (x % 8));
    byte = on ? (byte | mask) : (byte & ~mask);
}

// Each dot (x, y) moves to (width-1-x, height-1-y); the new bits start clear and only set dots are
// copied, so the padding at the end of a row stays clear.
LineBitmap LineBitmap::rotated180() const {
    LineBitmap out;
    out.width = width;
    out.height = height;
    out.bytesPerRow = bytesPerRow;
    out.bits.assign(bits.size(), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (get(x, y)) out.set(width - 1 - x, height - 1 - y);
    return out;
}

namespace {

// The em size in dots for a cell height: the fonts' ascender and descender
// (about 1.36 em for Noto) then fill the cell, as the printer's own font does.
constexpr double kEmPerCell = 0.82;
// The baseline, from the top of the cell.
constexpr double kBaselinePerCell = 0.79;
// A grey level of the FreeType coverage from which a dot prints.
constexpr int kInkThreshold = 112;

// Used only to ask fontconfig for a Chinese-language font; unlike the code-table test it also
// covers the supplementary ideograph planes up to 0x3FFFF.
bool isCjk(char32_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF) ||
           (c >= 0x20000 && c <= 0x3FFFF);
}

// Characters that go with the character before them: marks, joiners,
// variation selectors, emoji modifiers and tags.
bool attachesToPrevious(char32_t c) {
    // The fixed list covers the joiners, variation selectors, skin-tone modifiers and tags; marks
    // are then recognised by their general category.
    if (c == 0x200C || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0x1F3FB && c <= 0x1F3FF) ||
        (c >= 0xE0000 && c <= 0xE01EF))
        return true;
    const hb_unicode_general_category_t cat = hb_unicode_general_category(hb_unicode_funcs_get_default(), c);
    return cat == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK || cat == HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK ||
           cat == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK;
}

// A Common-script character (space, digit, most punctuation) may stay in the font of the character
// before it.
bool isCommon(char32_t c) {
    return hb_unicode_script(hb_unicode_funcs_get_default(), c) == HB_SCRIPT_COMMON;
}

}  // namespace

// Holds the FreeType library, the fontconfig configuration and two caches, faces by file and index
// and the face chosen per character. Both caches also store -1 for failures, so a failed lookup is
// never repeated. The faces are owned here, and the destructor frees each HarfBuzz font before its
// FreeType face.
struct LineRenderer::Impl {
    struct Face {
        FT_Face ft = nullptr;
        hb_font_t* hb = nullptr;
        std::string file;
        int sizedFor = -1;  // the cell height the face is sized for
    };
    FT_Library library = nullptr;
    FcConfig* config = nullptr;
    std::vector<std::unique_ptr<Face>> faces;
    std::map<std::pair<std::string, int>, int> byFile;
    std::unordered_map<char32_t, int> faceOf;  // -1: no font draws it

    // If either initialisation fails its pointer stays null: load then refuses every face and
    // faceFor finds none.
    Impl() {
        FT_Init_FreeType(&library);
        config = FcInitLoadConfigAndFonts();
    }
    ~Impl() {
        for (auto& f : faces) {
            if (f->hb) hb_font_destroy(f->hb);
            if (f->ft) FT_Done_Face(f->ft);
        }
        if (config) FcConfigDestroy(config);
        if (library) FT_Done_FreeType(library);
    }

    // A file and index that failed once stays -1; a face id is its position in faces, which only
    // grows, so ids handed out stay valid.
    int load(const std::string& file, int index) {
        if (auto it = byFile.find({file, index}); it != byFile.end()) return it->second;
        auto face = std::make_unique<Face>();
        if (!library || FT_New_Face(library, file.c_str(), index, &face->ft) != 0) {
            byFile[{file, index}] = -1;
            return -1;
        }
        face->file = file;
        faces.push_back(std::move(face));
        const int id = static_cast<int>(faces.size()) - 1;
        byFile[{file, index}] = id;
        return id;
    }

    // A scalable, monochrome font that has a glyph for the character, in
    // fontconfig's order for sans-serif text (Chinese for the CJK blocks):
    // the Noto families first (they shape every script and look alike;
    // the looped Thai and Lao faces before Noto Sans, since looped letters
    // are the usual text style of those scripts), then any other, Unifont (a last resort of pixel
    // glyphs without shaping) only when nothing else has the character.
    int faceFor(char32_t c) {
        if (auto it = faceOf.find(c); it != faceOf.end()) return it->second;
        int found = -1;
        if (config) {
            // The pattern asks for sans-serif fonts that are scalable and contain c; the
            // configured and default substitutions fill in the rest before sorting.
            FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
            FcCharSet* chars = FcCharSetCreate();
            FcCharSetAddChar(chars, c);
            FcPatternAddCharSet(pattern, FC_CHARSET, chars);
            FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
            if (isCjk(c)) FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("zh-cn"));
            FcConfigSubstitute(config, pattern, FcMatchPattern);
            FcDefaultSubstitute(pattern);
            FcResult result = FcResultNoMatch;
            // Without trimming, FcFontSort returns every matching font in preference order. Each
            // font must then beat the best rank so far strictly, so among equal ranks the first in
            // that order wins, and a rank 0 match ends the loop.
            FcFontSet* set = FcFontSort(config, pattern, FcFalse, nullptr, &result);
            int bestRank = 4;
            for (int i = 0; set && i < set->nfont && bestRank > 0; ++i) {
                FcPattern* font = set->fonts[i];
                FcCharSet* has = nullptr;
                // Fonts of the sorted set that lack c are skipped by their own character set.
                if (FcPatternGetCharSet(font, FC_CHARSET, 0, &has) != FcResultMatch || !FcCharSetHasChar(has, c))
                    continue;
                FcBool color = FcFalse, scalable = FcTrue;
                FcPatternGetBool(font, FC_COLOR, 0, &color);
                FcPatternGetBool(font, FC_SCALABLE, 0, &scalable);
                if (color || !scalable) continue;
                FcChar8* familyName = nullptr;
                FcPatternGetString(font, FC_FAMILY, 0, &familyName);
                const std::string family = familyName ? reinterpret_cast<const char*>(familyName) : "";
                // Ranks: 0 for looped Noto, 1 for Noto Sans except Mono faces, 2 for any other
                // family, 3 for Unifont.
                const int rank = family.rfind("Noto Looped", 0) == 0                                      ? 0
                                 : family.rfind("Noto Sans", 0) == 0 && family.find("Mono") == std::string::npos ? 1
                                 : family.rfind("Unifont", 0) == 0                                             ? 3
                                                                                                                : 2;
                if (rank >= bestRank) continue;
                FcChar8* file = nullptr;
                int index = 0;
                if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) continue;
                FcPatternGetInteger(font, FC_INDEX, 0, &index);
                const int id = load(reinterpret_cast<const char*>(file), index);
                // The face must also map c in its own character map; a font whose fontconfig set
                // claims c but whose face does not have it is passed over.
                if (id >= 0 && FT_Get_Char_Index(faces[static_cast<std::size_t>(id)]->ft, c) != 0) {
                    found = id;
                    bestRank = rank;
                }
            }
            if (set) FcFontSetDestroy(set);
            FcCharSetDestroy(chars);
            FcPatternDestroy(pattern);
        }
        faceOf.emplace(c, found);
        return found;
    }

    hb_font_t* sized(Face& f, int cell) {
        if (f.sizedFor != cell) {
            // The pixel size is the em in dots, e.g. a 24-dot cell gives lround(19.68) = 20. A
            // face already sized for this cell is not resized, and an existing HarfBuzz font is
            // told that the FreeType size changed.
            FT_Set_Pixel_Sizes(f.ft, 0, static_cast<FT_UInt>(std::lround(cell * kEmPerCell)));
            if (f.hb) hb_ft_font_changed(f.hb);
            f.sizedFor = cell;
        }
        // The HarfBuzz font is made on first use and holds its own reference to the FreeType face.
        if (!f.hb) f.hb = hb_ft_font_create_referenced(f.ft);
        return f.hb;
    }
};

// One instance per process, shared by all callers through its mutex.
LineRenderer& LineRenderer::shared() {
    static LineRenderer instance;
    return instance;
}

LineRenderer::LineRenderer() : m(std::make_unique<Impl>()) {}
LineRenderer::~LineRenderer() = default;

bool LineRenderer::canDraw(char32_t c) {
    // Control characters, attaching characters and bidi format characters count as drawable
    // without asking fontconfig.
    if (c < 0x20 || attachesToPrevious(c) || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
        (c >= 0x2066 && c <= 0x2069))
        return true;
    std::lock_guard<std::mutex> hold(m_lock);
    return m->faceFor(c) >= 0;
}

std::string LineRenderer::fontFileFor(char32_t c) {
    std::lock_guard<std::mutex> hold(m_lock);
    const int id = m->faceFor(c);
    return id < 0 ? std::string() : m->faces[static_cast<std::size_t>(id)]->file;
}

LineBitmap LineRenderer::render(const std::vector<StyledSpan>& spans, int maxWidth) {
    std::lock_guard<std::mutex> hold(m_lock);
    // The line in logical order, each character with its span.
    std::vector<char32_t> chars;
    std::vector<int> spanOf;
    int lineHeight = 0;
    for (std::size_t s = 0; s < spans.size(); ++s) {
        const TextStyle& st = spans[s].style;
        // The line is as tall as its tallest span; the factors are clamped to 1..8.
        lineHeight = std::max(lineHeight, cellHeight(st.fontB) * std::clamp(st.heightMul, 1, 8));
        for (char32_t c : spans[s].text) {
            // Control characters are dropped here, so they take neither width nor a font.
            if (c < 0x20) continue;
            chars.push_back(c);
            spanOf.push_back(static_cast<int>(s));
        }
    }
    // A line with no spans gets one base cell of the standard font.
    if (lineHeight == 0) lineHeight = cellHeight(false);
    const int n = static_cast<int>(chars.size());
    // The width is rounded down to whole bytes and is at least 8 dots, e.g. 570 becomes 568.
    maxWidth = std::max(8, maxWidth / 8 * 8);

    // Bidirectional levels (the paragraph's direction from its first strong character).
    std::vector<FriBidiLevel> levels(static_cast<std::size_t>(n), 0);
    if (n > 0) {
        std::vector<FriBidiChar> fc(chars.begin(), chars.end());
        std::vector<FriBidiCharType> types(static_cast<std::size_t>(n));
        std::vector<FriBidiBracketType> brackets(static_cast<std::size_t>(n));
        fribidi_get_bidi_types(fc.data(), n, types.data());
        fribidi_get_bracket_types(fc.data(), n, types.data(), brackets.data());
        // FRIBIDI_PAR_ON lets the first strong character set the paragraph direction; if FriBidi
        // fails, every level is 0 and the line runs left to right.
        FriBidiParType direction = FRIBIDI_PAR_ON;
        if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &direction, levels.data()) == 0)
            std::fill(levels.begin(), levels.end(), 0);
    }

    // The font of each character: marks and joiners go with their base, a
    // common character (space, digit, punctuation) stays in the font before
    // it when that font has it.
    std::vector<int> faceOf(static_cast<std::size_t>(n), -1);
    for (int i = 0; i < n; ++i) {
        const char32_t c = chars[static_cast<std::size_t>(i)];
        const int previous = i > 0 ? faceOf[static_cast<std::size_t>(i - 1)] : -1;
        if (previous >= 0 && (attachesToPrevious(c) ||
                              (isCommon(c) && FT_Get_Char_Index(m->faces[static_cast<std::size_t>(previous)]->ft, c) != 0))) {
            faceOf[static_cast<std::size_t>(i)] = previous;
            continue;
        }
        faceOf[static_cast<std::size_t>(i)] = m->faceFor(c);
        if (faceOf[static_cast<std::size_t>(i)] < 0 && previous >= 0 && attachesToPrevious(c))
            faceOf[static_cast<std::size_t>(i)] = previous;
    }

    // Runs of one font, span and level, then in visual order (rule L2).
    struct Run {
        int start, end, face, span;
        FriBidiLevel level;
    };
    std::vector<Run> runs;
    for (int i = 0; i < n; ++i) {
        const auto k = static_cast<std::size_t>(i);
        // Neighbouring characters share a run only when face, span and level all match, so each
        // run is shaped with one font, one style and one direction.
        if (!runs.empty() && runs.back().face == faceOf[k] && runs.back().span == spanOf[k] && runs.back().level == levels[k]) {
            runs.back().end = i + 1;
        } else {
            runs.push_back(Run{i, i + 1, faceOf[k], spanOf[k], levels[k]});
        }
    }
    // Rule L2: from the highest level down to the lowest odd one, every maximal stretch of runs at
    // or above that level is reversed. Example: runs r0..r3 at levels 0, 1, 1, 2 reverse r3 alone
    // at 2, then r1..r3 at 1, giving r0 r3 r2 r1. With no odd level, lowestOdd stays 1000 and
    // nothing is reversed.
    int highest = 0, lowestOdd = 1000;
    for (const Run& r : runs) {
        highest = std::max(highest, static_cast<int>(r.level));
        if (r.level % 2) lowestOdd = std::min(lowestOdd, static_cast<int>(r.level));
    }
    for (int level = highest; level >= lowestOdd && level > 0; --level) {
        for (std::size_t i = 0; i < runs.size();) {
            if (runs[i].level < level) {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < runs.size() && runs[j].level >= level) ++j;
            std::reverse(runs.begin() + static_cast<long>(i), runs.begin() + static_cast<long>(j));
            i = j;
        }
    }

    // Drawing: each run at the printer font's base cell, magnified by its
    // span's factors, standing on the bottom of the line.
    std::vector<std::uint8_t> ink(static_cast<std::size_t>(maxWidth) * lineHeight, 0);
    auto put = [&](int x, int y, std::uint8_t v) {
        if (x >= 0 && y >= 0 && x < maxWidth && y < lineHeight) ink[static_cast<std::size_t>(y) * maxWidth + x] = v;
    };
    int penX = 0;  // dots on the line
    hb_buffer_t* buffer = hb_buffer_create();
    for (const Run& run : runs) {
        const TextStyle& st = spans[static_cast<std::size_t>(run.span)].style;
        const int wm = std::clamp(st.widthMul, 1, 8), hm = std::clamp(st.heightMul, 1, 8);
        const int cell = cellHeight(st.fontB);
        // E.g. a 48-dot line and a 24-dot cell at height factor 1 give top 24, so lower runs stand
        // on the line's bottom.
        const int top = lineHeight - cell * hm;  // the run's cell, at the bottom of the line
        // In base dots from the cell's top, e.g. 24 * 0.79 = 18.96 rounds to 19.
        const int baseline = static_cast<int>(std::lround(cell * kBaselinePerCell));
        const int runStartX = penX;
        // One base-size dot of the glyph, magnified.
        auto dot = [&](int bx, int by, int originX, std::uint8_t v) {
            if (by < 0 || by >= cell) return;
            for (int dy = 0; dy < hm; ++dy)
                for (int dx = 0; dx < wm; ++dx) put(originX + bx * wm + dx, top + by * hm + dy, v);
        };
        int advanceBase = 0;  // base dots
        struct Placed {
            int x, y, w, h, pitch;
            std::vector<std::uint8_t> grey;
        };
        std::vector<Placed> placed;
        if (run.face < 0) {
            // A character no font has: an empty box per character, as the printer shows one.
            for (int i = run.start; i < run.end; ++i) {
                const int w = cell / 2;
                // A box that would start past the line's end is not built but still advances the
                // pen, so the run's advance counts every character.
                if (runStartX + advanceBase * wm > maxWidth) {  // cut off
                    advanceBase += w;
                    continue;
                }
                // The box is inset one dot at each side and a sixth of the cell from the top, e.g.
                // a 24-dot cell gives a 10 by 16 outline from row 4.
                Placed box{advanceBase + 1, cell / 6, w - 2, cell - cell / 3, w - 2, {}};
                box.grey.assign(static_cast<std::size_t>(box.w) * box.h, 0);
                for (int x = 0; x < box.w; ++x) box.grey[static_cast<std::size_t>(x)] = box.grey[static_cast<std::size_t>((box.h - 1) * box.w + x)] = 255;
                for (int y = 0; y < box.h; ++y) box.grey[static_cast<std::size_t>(y * box.w)] = box.grey[static_cast<std::size_t>(y * box.w + box.w - 1)] = 255;
                placed.push_back(std::move(box));
                advanceBase += w;
            }
        } else {
            Impl::Face& face = *m->faces[static_cast<std::size_t>(run.face)];
            hb_font_t* font = m->sized(face, cell);
            hb_buffer_clear_contents(buffer);
            // The whole line goes in as context with only the run's slice as the item, so shaping
            // at the run's edges sees the neighbouring characters.
            hb_buffer_add_utf32(buffer, reinterpret_cast<const std::uint32_t*>(chars.data()), n,
                                static_cast<unsigned>(run.start), run.end - run.start);
            // The direction comes from the level's parity; the script and language are guessed
            // from the text.
            hb_buffer_set_direction(buffer, run.level % 2 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
            hb_buffer_guess_segment_properties(buffer);
            hb_shape(font, buffer, nullptr, 0);
            unsigned count = 0;
            const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
            const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
            // Positions are taken as 26.6 fixed point, so a shift by 6 gives whole dots.
            long pen26 = 0;  // 26.6 dots
            for (unsigned g = 0; g < count; ++g) {
                // A glyph whose origin lies two cells beyond the line's end
                // cannot reach into it: it is not drawn (a long line costs
                // its shaping, not a bitmap per glyph that is cut off).
                const bool beyond = runStartX + ((pen26 + pos[g].x_offset) >> 6) * wm > maxWidth + 2 * cell * wm;
                if (!beyond && FT_Load_Glyph(face.ft, info[g].codepoint, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) == 0) {
                    const FT_GlyphSlot slot = face.ft->glyph;
                    const FT_Bitmap& b = slot->bitmap;
                    // The glyph is placed in base dots: x is the pen plus its offset and the
                    // bitmap's left bearing; y puts the bitmap's top bitmap_top above the
                    // baseline, with y_offset subtracted as it points upward.
                    Placed p{static_cast<int>((pen26 + pos[g].x_offset) >> 6) + slot->bitmap_left,
                             baseline - static_cast<int>(pos[g].y_offset >> 6) - slot->bitmap_top,
                             static_cast<int>(b.width), static_cast<int>(b.rows), static_cast<int>(b.width), {}};
                    p.grey.assign(static_cast<std::size_t>(p.w) * p.h, 0);
                    for (int y = 0; y < p.h; ++y) {
                        const unsigned char* row = b.buffer + static_cast<long>(y) * b.pitch;
                        for (int x = 0; x < p.w; ++x) {
                            // Monochrome bitmaps are widened to 0 or 255 per bit and grey ones
                            // copied as they are, so one threshold serves both.
                            const int v = b.pixel_mode == FT_PIXEL_MODE_MONO ? ((row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0) : row[x];
                            p.grey[static_cast<std::size_t>(y * p.w + x)] = static_cast<std::uint8_t>(v);
                        }
                    }
                    placed.push_back(std::move(p));
                }
                pen26 += pos[g].x_advance;
            }
            // The run's advance rounds the 26.6 sum up to whole dots, e.g. 1000 becomes 16.
            advanceBase = static_cast<int>((pen26 + 63) >> 6);
        }
        const int runWidth = advanceBase * wm;
        // Reverse video fills the run's box from its top to the line's bottom, and the glyph dots
        // are then cleared in it.
        if (st.reverse)
            for (int y = top; y < lineHeight; ++y)
                for (int x = runStartX; x < runStartX + runWidth; ++x) put(x, y, 1);
        const std::uint8_t inkValue = st.reverse ? 0 : 1;
        for (const Placed& p : placed)
            for (int y = 0; y < p.h; ++y)
                for (int x = 0; x < p.w; ++x)
                    if (p.grey[static_cast<std::size_t>(y * p.w + x)] >= kInkThreshold) {
                        dot(p.x + x, p.y + y, runStartX, inkValue);
                        // Bold repeats each dot one base dot to the right.
                        if (st.bold) dot(p.x + x + 1, p.y + y, runStartX, inkValue);
                    }
        // The underline is one or two rows at the very bottom of the line across the run's width,
        // and is not drawn in reverse video.
        if (st.underline > 0 && !st.reverse)
            for (int t = 0; t < std::min(st.underline, 2); ++t)
                for (int x = runStartX; x < runStartX + runWidth; ++x) put(x, lineHeight - 1 - t, 1);
        penX += runWidth;
    }
    hb_buffer_destroy(buffer);

    LineBitmap out;
    // The output is as wide as the pen went, widened to the rightmost inked dot (a glyph
    // overhanging its advance), then rounded up to a byte, at least 8 dots and at most maxWidth.
    int used = std::min(penX, maxWidth);
    for (int y = 0; y < lineHeight; ++y)
        for (int x = used; x < maxWidth; ++x)
            if (ink[static_cast<std::size_t>(y) * maxWidth + x]) used = x + 1;
    out.width = std::min(maxWidth, std::max(8, (used + 7) / 8 * 8));
    out.height = lineHeight;
    // The advance may exceed maxWidth; renderWrapped relies on it to find where a line has to
    // break.
    out.advance = penX;
    out.bytesPerRow = out.width / 8;
    out.bits.assign(static_cast<std::size_t>(out.bytesPerRow) * out.height, 0);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            if (ink[static_cast<std::size_t>(y) * maxWidth + x]) out.set(x, y);
    return out;
}

// The characters are flattened with their span index; part rebuilds the spans of a slice, merging
// neighbours of equal style, and an empty slice keeps the first span's style so its line keeps
// that height.
std::vector<LineBitmap> LineRenderer::renderWrapped(const std::vector<StyledSpan>& spans, int maxWidth) {
    struct Char {
        char32_t c;
        std::size_t span;
    };
    std::vector<Char> chars;
    for (std::size_t s = 0; s < spans.size(); ++s)
        for (char32_t c : spans[s].text) chars.push_back(Char{c, s});
    const std::size_t n = chars.size();
    const auto part = [&](std::size_t from, std::size_t to) {
        std::vector<StyledSpan> out;
        for (std::size_t i = from; i < to; ++i) {
            const TextStyle& style = spans[chars[i].span].style;
            if (out.empty() || !(out.back().style == style)) out.push_back(StyledSpan{{}, style});
            out.back().text += chars[i].c;
        }
        if (out.empty() && !spans.empty()) out.push_back(StyledSpan{{}, spans.front().style});
        return out;
    };
    // No part holds more characters than the line has dots: only characters
    // without width could be more, and they do not need to be.
    const std::size_t most = static_cast<std::size_t>(std::max(8, maxWidth));
    std::vector<LineBitmap> lines;
    std::size_t from = 0;
    do {
        const std::size_t end = std::min(n, from + most);
        LineBitmap line = render(part(from, end), maxWidth);
        // A part that fits and reaches the end of the text is the last line.
        if (line.advance <= maxWidth && end == n) {
            lines.push_back(std::move(line));
            break;
        }
        // The most characters that fit (at least one), then back to a space or a character's start.
        std::size_t lo = 1, hi = end - from;
        if (line.advance <= maxWidth) lo = hi;
        while (lo < hi) {
            const std::size_t mid = (lo + hi + 1) / 2;
            if (render(part(from, from + mid), maxWidth).advance <= maxWidth) lo = mid;
            else hi = mid - 1;
        }
        std::size_t cut = from + lo;
        // A cut inside a word moves back to just after its last space, keeping at least one
        // character; a word with no space before it is broken where it stops fitting.
        if (cut < n && chars[cut].c != U' ')
            for (std::size_t j = cut; j > from + 1; --j)
                if (chars[j - 1].c == U' ') {
                    cut = j;
                    break;
                }
        while (cut > from + 1 && cut < n && attachesToPrevious(chars[cut].c)) --cut;
        std::size_t kept = cut;
        while (kept > from + 1 && chars[kept - 1].c == U' ') --kept;
        lines.push_back(render(part(from, kept), maxWidth));
        from = cut;
        while (from < n && chars[from].c == U' ') ++from;
    } while (from < n);
    return lines;
}

}  // namespace vornik::so::text
