// Float raster of the artwork generator (see raster.h).
#include "tools/artwork/raster.h"

#include <stb_truetype.h>

#include <cstdio>

namespace velto::artwork {

// Mixes the coordinates and seed into 32 bits and keeps the low 24 bits. Dividing by 2^24 gives a
// value in [0, 1) that a float holds exactly.
float hash01(int x, int y, int seed) {
    uint32_t h = uint32_t(x) * 0x8da6b343u ^ uint32_t(y) * 0xd8163841u ^ uint32_t(seed) * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return float(h & 0xffffffu) / float(0x1000000);
}

// Interpolates the four lattice hashes around (x, y) with weights 3t^2 - 2t^3; t = 0.25 gives
// 0.15625. The weights are 0 and 1 at cell edges, so the noise is continuous and stays in [0, 1).
float valueNoise(float x, float y, int seed) {
    float fx = std::floor(x), fy = std::floor(y);
    int ix = int(fx), iy = int(fy);
    float tx = x - fx, ty = y - fy;
    tx = tx * tx * (3.f - 2.f * tx);
    ty = ty * ty * (3.f - 2.f * ty);
    float a = hash01(ix, iy, seed), b = hash01(ix + 1, iy, seed);
    float c = hash01(ix, iy + 1, seed), d = hash01(ix + 1, iy + 1, seed);
    return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

// Each octave has a different seed (seed + 101 i), about twice the frequency and half the
// amplitude of the one before. Dividing by the summed amplitudes keeps the result in [0, 1).
// octaves must be at least 1, or norm stays 0.
float fbm(float x, float y, int seed, int octaves) {
    float sum = 0, amp = 0.5f, norm = 0;
    for (int i = 0; i < octaves; ++i) {
        sum += amp * valueNoise(x, y, seed + i * 101);
        norm += amp;
        x *= 2.03f;
        y *= 2.03f;
        amp *= 0.5f;
    }
    return sum / norm;
}

// Signed distance, negative inside the box with corners rounded by radius. For a box from 0 to 10
// with radius 2, the point (5, 5) gives hx = hy = 3 and qx = qy = -3, so -3 - 2 = -5.
float sdRoundBox(float x, float y, float x0, float y0, float x1, float y1, float radius) {
    float cx = (x0 + x1) * 0.5f, cy = (y0 + y1) * 0.5f;
    float hx = (x1 - x0) * 0.5f - radius, hy = (y1 - y0) * 0.5f - radius;
    float qx = std::fabs(x - cx) - hx, qy = std::fabs(y - cy) - hy;
    float ox = std::max(qx, 0.f), oy = std::max(qy, 0.f);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.f) - radius;
}

// Distance to a capsule. t projects the point onto the segment and is clamped to the ends. A
// zero-length segment falls back to a circle around a.
float sdSegment(float x, float y, float ax, float ay, float bx, float by, float halfWidth) {
    float px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
    float len2 = dx * dx + dy * dy;
    float t = len2 > 0 ? clamp01((px * dx + py * dy) / len2) : 0.f;
    float ex = px - dx * t, ey = py - dy * t;
    return std::sqrt(ex * ex + ey * ey) - halfWidth;
}

// Distance to a band of half width hw around radius r, from angle a0 to a1 with y up. a0 <= a1 is
// required. Outside the angular range the ends are round caps. Example for a0 = -45 deg and a1 =
// 225 deg: mid is 90 deg, and atan2 giving -100 deg is moved to 260 deg. That lies outside the
// range, so the cap distance is used.
float sdArc(float x, float y, float cx, float cy, float r, float hw, float a0, float a1) {
    float dx = x - cx, dy = cy - y;  // y up for the angle
    float ang = std::atan2(dy, dx);
    // Bring the angle into [a0 - pi, a0 + pi) so a sweep below 2 pi tests simply.
    float mid = (a0 + a1) * 0.5f;
    while (ang < mid - kPi) ang += 2 * kPi;
    while (ang >= mid + kPi) ang -= 2 * kPi;
    float rad = std::sqrt(dx * dx + dy * dy);
    if (ang >= a0 && ang <= a1) return std::fabs(rad - r) - hw;
    // The endpoints are back in image coordinates with y down, hence the minus sin.
    float e0x = cx + r * std::cos(a0), e0y = cy - r * std::sin(a0);
    float e1x = cx + r * std::cos(a1), e1y = cy - r * std::sin(a1);
    float d0 = std::sqrt((x - e0x) * (x - e0x) + (y - e0y) * (y - e0y));
    float d1 = std::sqrt((x - e1x) * (x - e1x) + (y - e1y) * (y - e1y));
    return std::min(d0, d1) - hw;
}

Canvas::Canvas(int w, int h) : w_(w), h_(h), px_(size_t(w) * size_t(h)) {}

// Source-over onto premultiplied storage, and points off the canvas are ignored. Red at alpha 1
// with coverage 0.5 onto an all-zero pixel stores (0.5, 0, 0, 0.5), and get returns (1, 0, 0,
// 0.5).
void Canvas::blend(int x, int y, Col c, float coverage) {
    if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
    float a = clamp01(c.a * coverage);
    if (a <= 0.f) return;
    Px& d = at(x, y);
    float k = 1.f - a;
    d.r = c.r * a + d.r * k;
    d.g = c.g * a + d.g * k;
    d.b = c.b * a + d.b * k;
    d.a = a + d.a * k;
}

// Undoes the premultiplication. Alpha 0 returns transparent black instead of dividing by zero.
Col Canvas::get(int x, int y) const {
    const Px& p = at(x, y);
    if (p.a <= 0.f) return {0, 0, 0, 0};
    return {p.r / p.a, p.g / p.a, p.b / p.a, p.a};
}

struct Font::Impl {
    stbtt_fontinfo info;
};

// Reads the whole file into data_, which must stay alive as long as impl_, because stb_truetype
// keeps pointers into it. Only the first font in the file is used.
bool Font::load(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::fseek(f, 0, SEEK_END);
    long n = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    // Rejects an empty file, or an ftell failure that returns -1.
    if (n <= 0) {
        std::fclose(f);
        return false;
    }
    data_.resize(size_t(n));
    bool ok = std::fread(data_.data(), 1, data_.size(), f) == data_.size();
    std::fclose(f);
    if (!ok) return false;
    impl_ = std::make_shared<Impl>();
    int offset = stbtt_GetFontOffsetForIndex(data_.data(), 0);
    return offset >= 0 && stbtt_InitFont(&impl_->info, data_.data(), offset) != 0;
}

// Looks up each byte as a codepoint. Glyph index 0 means missing, and spaces are not checked. A
// loaded font is required, because impl_ is dereferenced.
bool Font::covers(const std::string& text) const {
    for (unsigned char ch : text)
        if (ch != ' ' && stbtt_FindGlyphIndex(&impl_->info, ch) == 0) return false;
    return true;
}

// Kerning and spacing are added only between pairs: "AB" is adv(A) + kern(A, B) + spacing +
// adv(B).
float Font::width(const std::string& text, float size, float spacing) const {
    float scale = stbtt_ScaleForPixelHeight(&impl_->info, size);
    float w = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        int adv, lsb;
        stbtt_GetCodepointHMetrics(&impl_->info, (unsigned char)text[i], &adv, &lsb);
        w += adv * scale;
        if (i + 1 < text.size()) {
            w += stbtt_GetCodepointKernAdvance(&impl_->info, (unsigned char)text[i], (unsigned char)text[i + 1]) * scale;
            w += spacing;
        }
    }
    return w;
}

// The top of the H outline above the baseline, in pixels.
float Font::capHeight(float size) const {
    float scale = stbtt_ScaleForPixelHeight(&impl_->info, size);
    int x0, y0, x1, y1;
    stbtt_GetCodepointBox(&impl_->info, 'H', &x0, &y0, &x1, &y1);
    return y1 * scale;
}

// The baseline sits half a cap height below yMid, with y down, so capitals are centred on yMid.
// The pen and baseline are split into an integer pixel and a fraction for subpixel placement.
void Font::render(std::vector<float>& mask, int mw, int mh, const std::string& text, float x, float yMid, float size,
                  float spacing, Align align) const {
    float scale = stbtt_ScaleForPixelHeight(&impl_->info, size);
    float w = width(text, size, spacing);
    float pen = align == Align::left ? x : (align == Align::centre ? x - w * 0.5f : x - w);
    float base = yMid + capHeight(size) * 0.5f;
    int iy = int(std::floor(base));
    float fy = base - iy;
    for (size_t i = 0; i < text.size(); ++i) {
        int ch = (unsigned char)text[i];
        int adv, lsb;
        stbtt_GetCodepointHMetrics(&impl_->info, ch, &adv, &lsb);
        int ix = int(std::floor(pen));
        float fx = pen - ix;
        int bx0, by0, bx1, by1;
        stbtt_GetCodepointBitmapBoxSubpixel(&impl_->info, ch, scale, scale, fx, fy, &bx0, &by0, &bx1, &by1);
        int gw = bx1 - bx0, gh = by1 - by0;
        if (gw > 0 && gh > 0) {
            std::vector<unsigned char> g(size_t(gw) * size_t(gh));
            stbtt_MakeCodepointBitmapSubpixel(&impl_->info, g.data(), gw, gh, gw, scale, scale, fx, fy, ch);
            for (int yy = 0; yy < gh; ++yy)
                for (int xx = 0; xx < gw; ++xx) {
                    int px = ix + bx0 + xx, py = iy + by0 + yy;
                    if (px < 0 || py < 0 || px >= mw || py >= mh) continue;
                    float v = g[size_t(yy) * size_t(gw) + size_t(xx)] / 255.f;
                    float& m = mask[size_t(py) * size_t(mw) + size_t(px)];
                    // Taking the maximum keeps overlapping glyph coverage at or below 1.
                    m = std::max(m, v);
                }
        }
        pen += adv * scale;
        if (i + 1 < text.size())
            pen += stbtt_GetCodepointKernAdvance(&impl_->info, ch, (unsigned char)text[i + 1]) * scale + spacing;
    }
}

// The emboss pass is drawn first, shifted down by embossDy. The main colour is then drawn over it,
// so only the shifted rim of the emboss stays visible.
void drawText(Canvas& c, const Font& f, const std::string& text, float x, float yMid, float size, float spacing,
              Align align, Col colour, Col emboss, float embossDy) {
    std::vector<float> mask(size_t(c.width()) * size_t(c.height()), 0.f);
    f.render(mask, c.width(), c.height(), text, x, yMid, size, spacing, align);
    // Bounding rows/cols of the mask keep the passes cheap.
    int y0 = c.height(), y1 = 0, x0 = c.width(), x1 = 0;
    for (int y = 0; y < c.height(); ++y)
        for (int xx = 0; xx < c.width(); ++xx)
            if (mask[size_t(y) * size_t(c.width()) + size_t(xx)] > 0) {
                y0 = std::min(y0, y), y1 = std::max(y1, y + 1), x0 = std::min(x0, xx), x1 = std::max(x1, xx + 1);
            }
    // An empty mask leaves y0 > y1 and x0 > x1, so both passes do nothing.
    if (emboss.a > 0.f) {
        // int truncates toward zero, so 1.7 becomes 1 and -0.5 becomes 0.
        int dy = int(embossDy);
        for (int y = y0; y < y1; ++y)
            for (int xx = x0; xx < x1; ++xx) c.blend(xx, y + dy, emboss, mask[size_t(y) * size_t(c.width()) + size_t(xx)]);
    }
    for (int y = y0; y < y1; ++y)
        for (int xx = x0; xx < x1; ++xx) c.blend(xx, y, colour, mask[size_t(y) * size_t(c.width()) + size_t(xx)]);
}

}  // namespace velto::artwork
