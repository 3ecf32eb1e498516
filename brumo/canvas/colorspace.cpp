// Colour-space conversions (see colorspace.h).
#include "brumo/canvas/colorspace.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "brumo/core/nogc.h"

namespace brumo {

namespace {

// Prints the space number and the role, then ends the process. Because it never returns, its
// callers need no return value after the call.
[[noreturn]] void notConvertible(Colorspace space, const char* role) noexcept {
    fprintf(stderr, "brumo: colour space %d cannot be a conversion %s\n", int(space), role);
    fatalError();
}

float unitClamp(float x) noexcept {
    // Written as !(x >= 0) so that NaN, which fails every comparison, maps to 0.
    if (!(x >= 0.0f)) return 0.0f;  // also NaN
    return x > 1.0f ? 1.0f : x;
}

// Computes lightness - a * clamp(min(k - 3, 9 - k), -1, 1). For sector 0 with s = 1 and l = 0.5, a
// is 0.5, and n = 0, 8 and 4 give 1, 0 and 0: pure red.
float hslChannel(int n, int sector, float lightness, float a) noexcept {
    const int k = (n + sector) % 12;
    int m = k - 3;
    if (9 - k < m) m = 9 - k;
    if (1 < m) m = 1;
    if (m < -1) m = -1;
    return lightness - a * float(m);
}

}  // namespace

Color Color::rgba8(uint8_t r, uint8_t g, uint8_t b, uint8_t a) noexcept {
    Color c;
    c.components[0] = r;
    c.components[1] = g;
    c.components[2] = b;
    c.components[3] = a;
    c.colorSpace = Colorspace::rgba8;
    return c;
}

Color Color::rgba16(uint16_t r, uint16_t g, uint16_t b, uint16_t a) noexcept {
    Color c;
    c.components[0] = r;
    c.components[1] = g;
    c.components[2] = b;
    c.components[3] = a;
    c.colorSpace = Colorspace::rgba16;
    return c;
}

Color Color::rgbaf32(float r, float g, float b, float a) noexcept {
    Color c;
    c.setFloat(0, r);
    c.setFloat(1, g);
    c.setFloat(2, b);
    c.setFloat(3, a);
    c.colorSpace = Colorspace::rgbaf32;
    return c;
}

Color Color::hsla(float hue, float saturation, float lightness, float alpha) noexcept {
    Color c = rgbaf32(hue, saturation, lightness, alpha);
    c.colorSpace = Colorspace::hsla;
    return c;
}

float Color::floatAt(int i) const noexcept {
    float f;
    // memcpy reads the stored bits as a float without breaking type aliasing.
    memcpy(&f, &components[i], sizeof f);
    return f;
}

void Color::setFloat(int i, float value) noexcept {
    memcpy(&components[i], &value, sizeof value);
}

Color convertToIntermediate(Color c, Colorspace space) noexcept {
    Color out;
    out.colorSpace = Colorspace::rgbaf32;
    switch (space) {
    case Colorspace::rgba8:
        // For example, 255 becomes 1.0 and 128 becomes about 0.502.
        for (int i = 0; i < 4; ++i) out.setFloat(i, float(c.components[i]) / 255.0f);
        return out;
    case Colorspace::rgba16:
        for (int i = 0; i < 4; ++i) out.setFloat(i, float(c.components[i]) / 65535.0f);
        return out;
    case Colorspace::rgbaf32:
        for (int i = 0; i < 4; ++i) out.components[i] = c.components[i];
        return out;
    case Colorspace::hsla: {
        // Whole degrees in [0, 360), then the 30-degree sector.
        double hue = std::round(double(c.floatAt(0)));
        // A non-finite hue becomes 0. fmod keeps the sign of a negative hue, so 360 is added: -30
        // becomes 330, which is sector 11.
        hue = std::isfinite(hue) ? std::fmod(hue, 360.0) : 0.0;
        if (hue < 0.0) hue += 360.0;
        const int sector = int(hue / 30.0);
        const float saturation = c.floatAt(1);
        const float lightness = c.floatAt(2);
        // a = s * min(l, 1 - l).
        const float a = saturation * (lightness < 1.0f - lightness ? lightness : 1.0f - lightness);
        out.setFloat(0, hslChannel(0, sector, lightness, a));
        out.setFloat(1, hslChannel(8, sector, lightness, a));
        out.setFloat(2, hslChannel(4, sector, lightness, a));
        // The alpha bits are copied unchanged.
        out.components[3] = c.components[3];
        return out;
    }
    }
    // Reached for any value outside the four enumerators.
    notConvertible(space, "source");
}

Color toColorSpace(Color c, Colorspace target) noexcept {
    // Returns without clamping, so out-of-range words in the source space survive.
    if (c.colorSpace == target) return c;
    const Color f = convertToIntermediate(c, c.colorSpace);
    Color out;
    out.colorSpace = target;
    switch (target) {
    case Colorspace::rgba8:
        // Adding 0.5 rounds to the nearest value: 0.5 becomes 128.
        for (int i = 0; i < 4; ++i) out.components[i] = uint32_t(int(unitClamp(f.floatAt(i)) * 255.0f + 0.5f));
        return out;
    case Colorspace::rgba16:
        for (int i = 0; i < 4; ++i)
            out.components[i] = uint32_t(int(unitClamp(f.floatAt(i)) * 65535.0f + 0.5f));
        return out;
    case Colorspace::rgbaf32:
        return f;
    case Colorspace::hsla:
        // HSL is never a target; the break leads to the fatal error below.
        break;
    }
    notConvertible(target, "target");
}

}  // namespace brumo
