// Float raster for the artwork generator: a premultiplied RGBA canvas, shape
// filling from signed distance functions with edge supersampling, soft shapes
// for shadows and glows, deterministic noise and TrueType text through
// stb_truetype.
//
// Not product code: this is a build-time tool, single-threaded, free to use
// the standard library. Conventions: pixel units, y down, pixel (x, y) covers
// [x, x+1) x [y, y+1) so its centre is (x + 0.5, y + 0.5); colours are sRGB
// values in 0..1 with straight alpha at the interface (Col) and premultiplied
// alpha inside the canvas; angles in radians, counter-clockwise on screen
// (the y axis is flipped where that matters, see knobs.cpp).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velto::artwork {

struct Col {
    float r = 0, g = 0, b = 0, a = 1;
};

inline Col rgb(int r, int g, int b, float a = 1.f) { return {r / 255.f, g / 255.f, b / 255.f, a}; }
inline Col mix(Col x, Col y, float t) {
    return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
}
inline Col scaled(Col c, float k) { return {c.r * k, c.g * k, c.b * k, c.a}; }
inline Col withAlpha(Col c, float a) { return {c.r, c.g, c.b, a}; }
inline float clamp01(float v) { return v < 0.f ? 0.f : (v > 1.f ? 1.f : v); }
inline float smoothstep(float e0, float e1, float x) {
    float t = clamp01((x - e0) / (e1 - e0));
    return t * t * (3.f - 2.f * t);
}

constexpr float kPi = 3.14159265358979f;

// Deterministic value noise: integer hash, bilinear, smooth weights.
float hash01(int x, int y, int seed);
float valueNoise(float x, float y, int seed);
float fbm(float x, float y, int seed, int octaves);

// Signed distances (negative inside), in pixels.
inline float sdCircle(float x, float y, float cx, float cy, float r) {
    return std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy)) - r;
}
float sdRoundBox(float x, float y, float x0, float y0, float x1, float y1, float radius);
float sdSegment(float x, float y, float ax, float ay, float bx, float by, float halfWidth);
// Ring arc of radius r and half width hw, from angle a0 to a1 (a0 < a1,
// screen angles: 0 = right, pi/2 = up), with round caps.
float sdArc(float x, float y, float cx, float cy, float r, float hw, float a0, float a1);

struct Px {
    float r = 0, g = 0, b = 0, a = 0;  // premultiplied
};

class Canvas {
public:
    Canvas() = default;
    Canvas(int w, int h);
    int width() const { return w_; }
    int height() const { return h_; }
    Px& at(int x, int y) { return px_[size_t(y) * size_t(w_) + size_t(x)]; }
    const Px& at(int x, int y) const { return px_[size_t(y) * size_t(w_) + size_t(x)]; }
    // Source-over of a straight colour with extra coverage.
    void blend(int x, int y, Col c, float coverage);
    // Straight colour of a pixel.
    Col get(int x, int y) const;

private:
    int w_ = 0, h_ = 0;
    std::vector<Px> px_;
};

// Shape with a shader: for every pixel of the clip box near the shape's edge
// (|d| < 1), coverage and colour come from ss x ss samples; deep inside, one
// sample. The sdf must not overestimate distance by more than about 1.4.
template <class Sdf, class Shade>
void fillShape(Canvas& c, float bx0, float by0, float bx1, float by1, Sdf sdf, Shade shade, int ss = 4) {
    int x0 = std::max(0, int(std::floor(bx0))), y0 = std::max(0, int(std::floor(by0)));
    int x1 = std::min(c.width(), int(std::ceil(bx1))), y1 = std::min(c.height(), int(std::ceil(by1)));
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            float cx = x + 0.5f, cy = y + 0.5f;
            float d = sdf(cx, cy);
            if (d > 1.0f) continue;
            if (d < -1.0f) {
                c.blend(x, y, shade(cx, cy), 1.f);
                continue;
            }
            float r = 0, g = 0, b = 0, a = 0;
            int inside = 0;
            for (int j = 0; j < ss; ++j) {
                for (int i = 0; i < ss; ++i) {
                    float sx = x + (i + 0.5f) / ss, sy = y + (j + 0.5f) / ss;
                    if (sdf(sx, sy) >= 0.f) continue;
                    Col s = shade(sx, sy);
                    r += s.r * s.a;
                    g += s.g * s.a;
                    b += s.b * s.a;
                    a += s.a;
                    ++inside;
                }
            }
            if (inside == 0 || a <= 0.f) continue;
            float cov = float(inside) / float(ss * ss);
            c.blend(x, y, Col{r / a, g / a, b / a, a / float(inside)}, cov);
        }
    }
}

// Soft shape: alpha = colour alpha x (1 - smoothstep(-soft, soft, d)).
template <class Sdf>
void fillSoft(Canvas& c, float bx0, float by0, float bx1, float by1, Sdf sdf, Col col, float soft) {
    int x0 = std::max(0, int(std::floor(bx0))), y0 = std::max(0, int(std::floor(by0)));
    int x1 = std::min(c.width(), int(std::ceil(bx1))), y1 = std::min(c.height(), int(std::ceil(by1)));
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            float k = 1.f - smoothstep(-soft, soft, sdf(x + 0.5f, y + 0.5f));
            if (k > 0.f) c.blend(x, y, col, k);
        }
}

// Whole-canvas shader pass, one sample per pixel (for smooth fields).
template <class Shade>
void paint(Canvas& c, int x0, int y0, int x1, int y1, Shade shade) {
    for (int y = std::max(0, y0); y < std::min(c.height(), y1); ++y)
        for (int x = std::max(0, x0); x < std::min(c.width(), x1); ++x) c.blend(x, y, shade(x + 0.5f, y + 0.5f), 1.f);
}

// TrueType text. Sizes are pixel heights of the font's ascent-descent span
// (stbtt_ScaleForPixelHeight). Characters missing from the font make load
// checks fail loudly (see Font::covers).
enum class Align { left, centre, right };

class Font {
public:
    bool load(const std::string& path);
    bool covers(const std::string& text) const;
    float width(const std::string& text, float size, float spacing) const;
    // Height of a capital letter above the baseline, in pixels.
    float capHeight(float size) const;
    // Coverage mask of the text; (x, yMid) is the anchor: x by the alignment,
    // yMid the middle of the capital height. Coverage is written into mask
    // (canvas-sized, values 0..1, max-combined).
    void render(std::vector<float>& mask, int mw, int mh, const std::string& text, float x, float yMid, float size,
                float spacing, Align align) const;

private:
    std::vector<unsigned char> data_;
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

// Draws text as a flat colour; returns nothing. Optional 1 px emboss: a
// light copy shifted down (engraved look) drawn first when emboss.a > 0.
void drawText(Canvas& c, const Font& f, const std::string& text, float x, float yMid, float size, float spacing,
              Align align, Col colour, Col emboss = Col{0, 0, 0, 0}, float embossDy = 1.f);

}  // namespace velto::artwork
