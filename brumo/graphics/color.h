// Pixel records of the toolkit.
//
// A pixel is its channels in the listed order with nothing between them, so
// a row of pixels is a plain array. Channel values are plain numbers: no
// colour space, and colour is straight (not premultiplied) alpha unless an
// operation says otherwise. `DefColor<T>` tells generic code the component
// type and the channel count of a pixel type.
//
//   RGBA    uint8  r g b a   straight-alpha colour, the Raw layer, maps
//   L8      uint8  l         alpha or coverage buffers
//   L16     uint16 l         the depth map and its mipmap levels
//   RGBA16  uint16 r g b a   code of the PBR widget set only
//   RGBf32  float  r g b     compositor normal buffers
//   RGBAf32 float  r g b a   compositor light accumulators
//   Lf32    float  l         compositor scalar buffer
//
// Threads: plain value types.
#pragma once

#include <cstdint>

namespace brumo {

struct RGBA {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    constexpr bool operator==(const RGBA& o) const noexcept {
        return r == o.r && g == o.g && b == o.b && a == o.a;
    }
};

struct L8 {
    uint8_t l = 0;
    constexpr bool operator==(const L8& o) const noexcept { return l == o.l; }
};

struct L16 {
    uint16_t l = 0;
    constexpr bool operator==(const L16& o) const noexcept { return l == o.l; }
};

struct RGBA16 {
    uint16_t r = 0, g = 0, b = 0, a = 0;
    constexpr bool operator==(const RGBA16& o) const noexcept {
        return r == o.r && g == o.g && b == o.b && a == o.a;
    }
};

struct RGBf32 {
    float r = 0, g = 0, b = 0;
};

struct RGBAf32 {
    float r = 0, g = 0, b = 0, a = 0;
};

struct Lf32 {
    float l = 0;
};

// Component type and channel count of a pixel type.
template <class Pixel>
struct DefColor;

#define BRUMO_DEF_COLOR(Pixel, Component, Channels)          \
    template <>                                               \
    struct DefColor<Pixel> {                                  \
        using Component_t = Component;                        \
        static constexpr int channels = Channels;             \
        static_assert(sizeof(Pixel) == sizeof(Component) * Channels, "no padding in a pixel"); \
    }

BRUMO_DEF_COLOR(RGBA, uint8_t, 4);
BRUMO_DEF_COLOR(L8, uint8_t, 1);
BRUMO_DEF_COLOR(L16, uint16_t, 1);
BRUMO_DEF_COLOR(RGBA16, uint16_t, 4);
BRUMO_DEF_COLOR(RGBf32, float, 3);
BRUMO_DEF_COLOR(RGBAf32, float, 4);
BRUMO_DEF_COLOR(Lf32, float, 1);

#undef BRUMO_DEF_COLOR

// Packs a colour into one 32-bit word with r in the lowest byte (the byte
// order of the pixel in memory on a little-endian machine).
constexpr uint32_t packRGBA(RGBA c) noexcept {
    return uint32_t(c.r) | (uint32_t(c.g) << 8) | (uint32_t(c.b) << 16) | (uint32_t(c.a) << 24);
}

constexpr RGBA unpackRGBA(uint32_t w) noexcept {
    return RGBA{uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)};
}

}  // namespace brumo
