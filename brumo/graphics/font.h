// TrueType fonts, their glyph cache, text layout and text drawing.
//
// `Font` wraps the bytes of a TrueType file (not copied: they must outlive
// the font; a plug-in compiles its fonts in), parsed by stb_truetype. Text
// is UTF-8; an invalid sequence lays out U+FFFD (glyph 0 in a font without
// it) and decoding goes on after it. Layout scales font
// units by fontSizePx / (hhea ascender - hhea descender), applies kerning
// and letter spacing, and quantises each glyph's sub-pixel position to
// eighths of a pixel. Every rasterised glyph coverage bitmap is kept in the
// cache, keyed by (code point, scale, x shift, y shift), for the life of the
// font: a string drawn again rasterises nothing.
//
// `fillText` measures a string, aligns it on a point and blends its glyphs'
// coverage in a colour onto an RGBA view: per colour channel
// (col x c + dst x (255 - c) + 128) >> 8, and alpha set to the colour's
// alpha over the whole box of every glyph. It is clipped to the view and
// never writes outside it. Sizes outside (0, 2048] pixels, non-finite
// coordinates, sizes or spacings, and glyphs more than 8,000,000 pixels from
// the origin draw nothing and measure nothing.
//
// Threads: `fillText`, `measureText` and `getHeightOfx` lock the font's
// mutex for the whole string, so widgets on several worker threads may
// share one font. `iterateCharacterPositions` does not lock: it only reads
// the font data.
#pragma once

#include <stb/stb_truetype.h>

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "brumo/core/btree.h"
#include "brumo/core/sync.h"
#include "brumo/graphics/box.h"
#include "brumo/graphics/color.h"
#include "brumo/graphics/image.h"

namespace brumo {

struct GlyphKey {
    uint32_t codepoint;
    float scale;   // font units to pixels
    float xShift;  // sub-pixel offset in [0, 1], a multiple of 1/8
    float yShift;
};

// Orders keys by scale, then y shift, then code point, then x shift.
struct GlyphKeyLess {
    bool operator()(const GlyphKey& a, const GlyphKey& b) const noexcept {
        if (a.scale != b.scale) return a.scale < b.scale;
        if (a.yShift != b.yShift) return a.yShift < b.yShift;
        if (a.codepoint != b.codepoint) return a.codepoint < b.codepoint;
        return a.xShift < b.xShift;
    }
};

struct GlyphCache {
    BTree<GlyphKey, uint8_t*, GlyphKeyLess> tree;
    const stbtt_fontinfo* fontInfo = nullptr;
    size_t rasterised = 0;  // bitmaps made so far (misses)

    // The cached coverage bitmap for `key` (width x height, pitch = width),
    // rasterised on a miss. The size comes from the layout of the key;
    // sizes below 1 give an empty view.
    ImageRef<L8> requestGlyph(const GlyphKey& key, int32_t width, int32_t height) noexcept;

    // Frees every bitmap and the tree.
    void clear() noexcept;
};

// left: the pen origin of the first glyph at x; center: the measured box
// centred on x. Other values behave like left.
enum class HorizontalAlignment : int32_t { left = 0, center = 1 };
// baseline: the baseline at y; center: the measured box centred on y; top:
// the top of the measured box at y. Other values behave like baseline.
enum class VerticalAlignment : int32_t { baseline = 0, center = 1, top = 2 };

// Decodes one code point from text[*pos .. length); advances *pos.
// Invalid or truncated sequences give U+FFFD and consume the bytes up to
// (not including) the first one that does not fit.
uint32_t decodeUTF8(const char* text, size_t length, size_t* pos) noexcept;

class Font {
public:
    // Parses the font; the bytes must outlive the font. A font that cannot
    // be parsed ends the process.
    Font(const uint8_t* data, size_t length) noexcept;
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // Calls f(index, codepoint, Box position, scale, xShift, yShift) for
    // each code point of the text laid out from pen (fracX, fracY).
    template <class F>
    void iterateCharacterPositions(const char* text, size_t length, float fontSizePx, float letterSpacingPx,
                                   float fracX, float fracY, F&& f) noexcept;

    // The box enclosing every glyph position of the text laid out from
    // (0, 0); (0, 0, 0, 0) for an empty text.
    Box measureText(const char* text, size_t length, float fontSizePx, float letterSpacingPx) noexcept;
    Box measureText(const char* text, float fontSizePx, float letterSpacingPx) noexcept;

    // Height of the letter x above the baseline, in pixels.
    float getHeightOfx(float fontSizePx) noexcept;

    // Font-unit-to-pixel scale for a size (0 for an unusable size).
    float scaleForPixelHeight(float fontSizePx) const noexcept;

    // Kerning between two code points, in font units.
    int32_t kernAdvance(uint32_t previous, uint32_t current) const noexcept;
    // Advance width (font units) of a code point's glyph and, when the glyph
    // has one, its box (font units, y up); false when it has no box.
    bool glyphMetrics(uint32_t codepoint, int32_t* advance, int* x0, int* y0, int* x1, int* y1) const noexcept;

    stbtt_fontinfo fontInfo;
    const uint8_t* fontData;
    size_t fontDataLength;
    int32_t ascent = 0;
    int32_t descent = 0;
    int32_t lineGap = 0;
    GlyphCache glyphCache;
    UncheckedMutex mutex;

private:
    friend void fillText(ImageRef<RGBA>, Font&, const char*, size_t, float, float, RGBA, float, float,
                         HorizontalAlignment, VerticalAlignment) noexcept;
    int32_t advanceWidth(int glyph) const noexcept;
    int32_t hheaInt16(int offset) const noexcept;
    Box measureUnlocked(const char* text, size_t length, float fontSizePx, float letterSpacingPx) noexcept;
};

void fillText(ImageRef<RGBA> surface, Font& font, const char* text, size_t length, float fontSizePx,
              float letterSpacingPx, RGBA color, float x, float y, HorizontalAlignment halign = HorizontalAlignment::left,
              VerticalAlignment valign = VerticalAlignment::baseline) noexcept;
void fillText(ImageRef<RGBA> surface, Font& font, const char* text, float fontSizePx, float letterSpacingPx,
              RGBA color, float x, float y, HorizontalAlignment halign = HorizontalAlignment::left,
              VerticalAlignment valign = VerticalAlignment::baseline) noexcept;

// ---------------------------------------------------------------------------

template <class F>
void Font::iterateCharacterPositions(const char* text, size_t length, float fontSizePx, float letterSpacingPx,
                                     float fracX, float fracY, F&& f) noexcept {
    constexpr float kMaxPen = 8000000.0f;
    const float scale = scaleForPixelHeight(fontSizePx);
    if (scale == 0.0f || length == 0 || text == nullptr) return;
    if (!std::isfinite(letterSpacingPx) || !std::isfinite(fracX) || !std::isfinite(fracY)) return;
    float penX = fracX, penY = fracY;
    if (std::fabs(penY) > kMaxPen) return;
    size_t pos = 0;
    int32_t index = 0;
    uint32_t previous = 0;
    while (pos < length) {
        const uint32_t cp = decodeUTF8(text, length, &pos);
        if (index > 0) penX += float(kernAdvance(previous, cp)) * scale;
        if (!(std::fabs(penX) <= kMaxPen)) return;
        const float fx = std::floor(penX), fy = std::floor(penY);
        const int32_t ix = int32_t(fx), iy = int32_t(fy);
        const float xShift = std::round((penX - fx) * 8.0f) / 8.0f;
        const float yShift = std::round((penY - fy) * 8.0f) / 8.0f;
        int32_t advance = 0;
        Box box(ix, iy, ix, iy);
        int x0, y0, x1, y1;
        if (glyphMetrics(cp, &advance, &x0, &y0, &x1, &y1)) {
            box = Box(ix + int32_t(std::floor(float(x0) * scale + xShift)),
                      iy + int32_t(std::floor(-float(y1) * scale + yShift)),
                      ix + int32_t(std::ceil(float(x1) * scale + xShift)),
                      iy + int32_t(std::ceil(-float(y0) * scale + yShift)));
        }
        f(index, cp, box, scale, xShift, yShift);
        penX += float(advance) * scale + letterSpacingPx;
        previous = cp;
        ++index;
    }
}

}  // namespace brumo
