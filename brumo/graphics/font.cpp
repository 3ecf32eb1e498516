// Font parsing, glyph cache, UTF-8 decoding, measuring and text drawing;
// see font.h. stb_truetype's implementation is compiled here, private to
// this file.
#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>
#undef STB_TRUETYPE_IMPLEMENTATION

#include "brumo/graphics/font.h"

#include <cstdlib>
#include <cstring>

#include "brumo/core/nogc.h"

namespace brumo {

namespace {
// Decodes UTF-8, reads vertical and horizontal metrics straight from the font's hhea and hmtx
// tables, caches rasterised glyph coverage bitmaps, and measures and draws text. `fillText` and
// `measureText` take the font's mutex, and `measureUnlocked` and the glyph cache run only under
// it. `fillText` measures first to turn the alignment into an integer origin offset, then walks
// the character positions again, fetching each glyph's bitmap from the cache and blending its
// coverage into the surface. The glyph cache reads through the `fontInfo` pointer the constructor
// gives it, and it owns every bitmap it allocates until `clear`.
constexpr float kMaxFontSizePx = 2048.0f;
constexpr float kMaxPosition = 8000000.0f;
constexpr int32_t kMaxGlyphSide = 8192;

// The cast to int16_t sign-extends: bytes FF FE read as -2.
inline int32_t readInt16BE(const uint8_t* p) noexcept { return int16_t(uint16_t((p[0] << 8) | p[1])); }
inline uint32_t readUint16BE(const uint8_t* p) noexcept { return uint32_t((p[0] << 8) | p[1]); }
}  // namespace

// Reads one character at *pos and moves *pos past it; *pos must be below length, since the lead
// byte is read unchecked. Lead bytes C0, C1 and F5 to FF, and stray continuation bytes, give
// U+FFFD and consume one byte. Example: E2 82 AC gives cp 2, then 0x82, then 0x20AC, and *pos
// moves by 3.
uint32_t decodeUTF8(const char* text, size_t length, size_t* pos) noexcept {
    const uint8_t* s = reinterpret_cast<const uint8_t*>(text);
    size_t i = *pos;
    const uint8_t b0 = s[i++];
    if (b0 < 0x80) {
        *pos = i;
        return b0;
    }
    int extra;
    uint32_t cp, minimum;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        extra = 1;
        cp = b0 & 0x1F;
        minimum = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        extra = 2;
        cp = b0 & 0x0F;
        minimum = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        extra = 3;
        cp = b0 & 0x07;
        minimum = 0x10000;
    } else {
        *pos = i;  // stray continuation byte or invalid lead byte
        return 0xFFFD;
    }
    for (int k = 0; k < extra; ++k) {
        // A truncated sequence leaves *pos on the byte that broke it, so the next call decodes
        // that byte again as a lead.
        if (i >= length || (s[i] & 0xC0) != 0x80) {
            *pos = i;  // the offending byte starts the next character
            return 0xFFFD;
        }
        cp = (cp << 6) | (s[i++] & 0x3F);
    }
    *pos = i;
    // Overlong forms (E0 80 80 decodes to 0, below 0x800), values above U+10FFFF and surrogates
    // give U+FFFD, with all their bytes consumed.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
    return cp;
}

// Sizes of zero or below, or above 8192, return a view with null pixels. A cached bitmap is
// returned as found under the key. The view has pitch equal to width at one byte per pixel.
ImageRef<L8> GlyphCache::requestGlyph(const GlyphKey& key, int32_t width, int32_t height) noexcept {
    ImageRef<L8> r;
    if (width <= 0 || height <= 0 || width > kMaxGlyphSide || height > kMaxGlyphSide) return r;
    uint8_t* bitmap;
    if (auto* found = tree.find(key)) {
        bitmap = found->value;
    } else {
        // Zeroed first: a glyph stb_truetype cannot rasterise stays blank.
        bitmap = static_cast<uint8_t*>(calloc(size_t(width) * size_t(height), 1));
        if (bitmap == nullptr) onOutOfMemory();
        stbtt_MakeGlyphBitmapSubpixel(fontInfo, bitmap, width, height, width, key.scale, key.scale, key.xShift,
                                      key.yShift, stbtt_FindGlyphIndex(fontInfo, int(key.codepoint)));
        tree.insert(key, bitmap);
        // Counts cache misses, that is rasterisations.
        ++rasterised;
    }
    r.width = width;
    r.height = height;
    r.pitch = width;
    r.pixels = reinterpret_cast<L8*>(bitmap);
    return r;
}

// Frees every cached bitmap; views returned by requestGlyph before this call point at freed memory
// afterwards.
void GlyphCache::clear() noexcept {
    tree.forEach([](const GlyphKey&, uint8_t* bitmap) { free(bitmap); });
    tree.clear();
}

// Only the pointer to the font data is stored, so the data must outlive the Font. Null data, fewer
// than 12 bytes or more than INT32_MAX bytes, or a first font stb_truetype rejects, all go to
// fatalError.
Font::Font(const uint8_t* data, size_t length) noexcept : fontData(data), fontDataLength(length) {
    memset(&fontInfo, 0, sizeof(fontInfo));
    if (data == nullptr || length < 12 || length > size_t(INT32_MAX)) fatalError();
    const int offset = stbtt_GetFontOffsetForIndex(data, 0);
    if (offset < 0 || !stbtt_InitFont(&fontInfo, data, offset)) fatalError();
    // hhea is read up to offset 35 (numberOfHMetrics at 34), so 36 bytes of it must lie inside the
    // data.
    if (fontInfo.hhea <= 0 || size_t(fontInfo.hhea) + 36 > length || fontInfo.hmtx <= 0) fatalError();
    ascent = hheaInt16(4);
    descent = hheaInt16(6);
    lineGap = hheaInt16(8);
    // scaleForPixelHeight divides by ascent - descent, so it must be positive.
    if (ascent - descent <= 0) fatalError();
    glyphCache.fontInfo = &fontInfo;
    mutex.lazyThreadSafeInitialization();
}

Font::~Font() {
    glyphCache.clear();
    mutex.destroy();
}

int32_t Font::hheaInt16(int offset) const noexcept { return readInt16BE(fontData + fontInfo.hhea + offset); }

// Glyphs at or past numberOfHMetrics share the last entry's advance: with 3 metrics, glyph 7 reads
// index 2 at hmtx + 8. A negative glyph, or an entry running past the data, gives 0.
int32_t Font::advanceWidth(int glyph) const noexcept {
    const uint32_t numberOfHMetrics = readUint16BE(fontData + fontInfo.hhea + 34);
    if (numberOfHMetrics == 0 || glyph < 0) return 0;
    const size_t index = uint32_t(glyph) < numberOfHMetrics ? size_t(glyph) : size_t(numberOfHMetrics - 1);
    const size_t at = size_t(fontInfo.hmtx) + 4 * index;
    if (at + 2 > fontDataLength) return 0;
    return readInt16BE(fontData + at);
}

int32_t Font::kernAdvance(uint32_t previous, uint32_t current) const noexcept {
    return stbtt_GetCodepointKernAdvance(&fontInfo, int(previous), int(current));
}

bool Font::glyphMetrics(uint32_t codepoint, int32_t* advance, int* x0, int* y0, int* x1, int* y1) const noexcept {
    const int glyph = stbtt_FindGlyphIndex(&fontInfo, int(codepoint));
    *advance = advanceWidth(glyph);
    return stbtt_GetGlyphBox(&fontInfo, glyph, x0, y0, x1, y1) != 0;
}

// Sizes that are zero, negative, NaN or above 2048 give scale 0. Example: ascent 800 and descent
// -200 at 20 px give 0.02.
float Font::scaleForPixelHeight(float fontSizePx) const noexcept {
    if (!(fontSizePx > 0.0f) || !(fontSizePx <= kMaxFontSizePx)) return 0.0f;
    return fontSizePx / float(hheaInt16(4) - hheaInt16(6));
}

// Does not lock; both callers hold font.mutex. With no characters the default, empty Box is
// returned.
Box Font::measureUnlocked(const char* text, size_t length, float fontSizePx, float letterSpacingPx) noexcept {
    Box area;
    iterateCharacterPositions(text, length, fontSizePx, letterSpacingPx, 0.0f, 0.0f,
                              [&](int32_t index, uint32_t, Box position, float, float, float) {
                                  if (index == 0) {
                                      area = position;
                                      return;
                                  }
                                  // Union by coordinates: an empty glyph box counts too.
                                  if (position.min.x < area.min.x) area.min.x = position.min.x;
                                  if (position.min.y < area.min.y) area.min.y = position.min.y;
                                  if (position.max.x > area.max.x) area.max.x = position.max.x;
                                  if (position.max.y > area.max.y) area.max.y = position.max.y;
                              });
    return area;
}

Box Font::measureText(const char* text, size_t length, float fontSizePx, float letterSpacingPx) noexcept {
    MutexLock lock(mutex);
    return measureUnlocked(text, length, fontSizePx, letterSpacingPx);
}

Box Font::measureText(const char* text, float fontSizePx, float letterSpacingPx) noexcept {
    return measureText(text, text == nullptr ? 0 : strlen(text), fontSizePx, letterSpacingPx);
}

// Height of the top of the 'x' glyph box, scaled; a font without that glyph or box falls back to
// the ascent.
float Font::getHeightOfx(float fontSizePx) noexcept {
    MutexLock lock(mutex);
    const float scale = scaleForPixelHeight(fontSizePx);
    const int glyph = stbtt_FindGlyphIndex(&fontInfo, 0x78);
    int x0, y0, x1, y1;
    if (glyph != 0 && stbtt_GetGlyphBox(&fontInfo, glyph, &x0, &y0, &x1, &y1)) return scale * float(y1);
    return scale * float(ascent);
}

void fillText(ImageRef<RGBA> surface, Font& font, const char* text, size_t length, float fontSizePx,
              float letterSpacingPx, RGBA color, float x, float y, HorizontalAlignment halign,
              VerticalAlignment valign) noexcept {
    // The negated comparisons reject NaN as well as positions beyond 8,000,000 pixels.
    if (!(std::fabs(x) <= kMaxPosition) || !(std::fabs(y) <= kMaxPosition)) return;  // also NaN
    if (surface.pixels == nullptr || surface.width <= 0 || surface.height <= 0) return;
    MutexLock lock(font.mutex);
    const Box box = font.measureUnlocked(text, length, fontSizePx, letterSpacingPx);
    // The integer part becomes the pixel origin, and the fraction is passed on as the subpixel
    // shift for rasterising.
    const float fx = std::floor(x), fy = std::floor(y);
    int32_t ox = int32_t(fx), oy = int32_t(fy);
    // Centring subtracts the box midpoint: min.x 0 and max.x 41 move the origin 20 pixels left.
    // Top alignment puts the box's top row at y.
    if (halign == HorizontalAlignment::center) ox -= (box.min.x + box.max.x) / 2;
    if (valign == VerticalAlignment::top)
        oy -= box.min.y;
    else if (valign == VerticalAlignment::center)
        oy -= (box.min.y + box.max.y) / 2;
    const Box bounds = surface.bounds();
    font.iterateCharacterPositions(
        text, length, fontSizePx, letterSpacingPx, x - fx, y - fy,
        [&](int32_t, uint32_t cp, Box position, float scale, float xShift, float yShift) {
            const Box moved = position.translated(ox, oy);
            const ImageRef<L8> glyph =
                font.glyphCache.requestGlyph(GlyphKey{cp, scale, xShift, yShift}, position.width(), position.height());
            if (glyph.pixels == nullptr) return;
            const Box clipped = moved.intersection(bounds);
            if (clipped.max.x <= clipped.min.x || clipped.max.y <= clipped.min.y) return;
            // Guards the row and column reads below: clipped must lie wholly inside the surface.
            if (!bounds.contains(clipped)) return;
            for (int32_t py = clipped.min.y; py < clipped.max.y; ++py) {
                // Glyph rows and columns are offset from the moved box's corner, so clipping on
                // the left or top skips into the bitmap.
                const uint8_t* cov = &glyph.row(py - moved.min.y)->l;
                RGBA* d = surface.row(py);
                for (int32_t px = clipped.min.x; px < clipped.max.x; ++px) {
                    const uint32_t c = cov[px - moved.min.x];
                    RGBA& p = d[px];
                    // Coverage c weights the colour against the pixel, with >> 8 in place of a
                    // division by 255: c 255, colour 255 over 0 gives (65025 + 128) >> 8 = 254.
                    // Alpha takes the text colour's alpha whatever the coverage.
                    p.r = uint8_t((color.r * c + p.r * (255 - c) + 128) >> 8);
                    p.g = uint8_t((color.g * c + p.g * (255 - c) + 128) >> 8);
                    p.b = uint8_t((color.b * c + p.b * (255 - c) + 128) >> 8);
                    p.a = color.a;
                }
            }
        });
}

// A null text draws as length 0.
void fillText(ImageRef<RGBA> surface, Font& font, const char* text, float fontSizePx, float letterSpacingPx,
              RGBA color, float x, float y, HorizontalAlignment halign, VerticalAlignment valign) noexcept {
    fillText(surface, font, text, text == nullptr ? 0 : strlen(text), fontSizePx, letterSpacingPx, color, x, y,
             halign, valign);
}

}  // namespace brumo
