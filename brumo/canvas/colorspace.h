// Colours tagged with their colour space, and the conversions between the
// spaces, for the colour stops of gradients.
//
// A `Color` holds four 32-bit components whose reading depends on its
// `Colorspace`: 8-bit RGBA (0..255 in each word), 16-bit RGBA (0..65535),
// float RGBA (the intermediate space every conversion passes through, 0..1
// nominal) or HSL with alpha (hue in degrees, saturation, lightness and alpha
// as floats). Conversions go to float RGBA first (`convertToIntermediate`),
// then to the target (`toColorSpace`). HSL is read with its hue rounded to a
// whole degree and taken in 30-degree sectors, so hues within one sector give
// the same colour.
//
// Colour spaces above 3 are not convertible, and HSL is never a target:
// either ends the process (a programmer's error; no input reaches it).
//
// Threads: pure functions, any thread.
#pragma once

#include <cstdint>

namespace brumo {

enum class Colorspace : int32_t {
    rgba8 = 0,
    rgba16 = 1,
    rgbaf32 = 2,  // the intermediate space
    hsla = 3,
};

struct Color {
    uint32_t components[4] = {0, 0, 0, 0};  // raw words; float spaces hold float bit patterns
    Colorspace colorSpace = Colorspace::rgba8;

    static Color rgba8(uint8_t r, uint8_t g, uint8_t b, uint8_t a) noexcept;
    static Color rgba16(uint16_t r, uint16_t g, uint16_t b, uint16_t a) noexcept;
    static Color rgbaf32(float r, float g, float b, float a) noexcept;
    // hue in degrees; saturation, lightness and alpha in [0, 1].
    static Color hsla(float hue, float saturation, float lightness, float alpha) noexcept;

    // Component i read as a float (float spaces).
    float floatAt(int i) const noexcept;
    void setFloat(int i, float value) noexcept;
};

// c in float RGBA, read as colour space `space` says: 8-bit channels / 255,
// 16-bit channels / 65535, floats unchanged, HSL through its sector formula.
Color convertToIntermediate(Color c, Colorspace space) noexcept;

// c in the target space; the same space returns c unchanged. Float channels
// are clamped to [0, 1] (NaN to 0) before they become integers:
// int(x x 255 + 0.5) and int(x x 65535 + 0.5).
Color toColorSpace(Color c, Colorspace target) noexcept;

}  // namespace brumo
