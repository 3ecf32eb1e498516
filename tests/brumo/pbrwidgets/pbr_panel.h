// The flat PBR panel the test editors' roots paint under their widgets, so
// every map pixel a widget did not write keeps a known value (kPanel...),
// and the one-scale size those editors open at.
#pragma once

#include <cstddef>
#include <cstdint>

#include "brumo/graphics/box.h"
#include "brumo/graphics/color.h"
#include "brumo/graphics/image.h"
#include "brumo/gui/sizeconstraints.h"

namespace pbrtest {

using namespace brumo;

constexpr RGBA kPanelDiffuse{70, 72, 80, 0};
constexpr L16 kPanelDepth{12000};
constexpr RGBA kPanelMaterial{0x80, 0x19, 0x80, 0xFF};

// A root's onDrawPBR: the panel inside each of the n dirty rectangles.
inline void paintPanel(ImageRef<RGBA> diffuse, ImageRef<L16> depth, ImageRef<RGBA> material, const Box* r,
                       size_t n) {
    for (size_t i = 0; i < n; ++i)
        for (int32_t y = r[i].min.y; y < r[i].max.y; ++y)
            for (int32_t x = r[i].min.x; x < r[i].max.x; ++x) {
                diffuse.row(y)[x] = kPanelDiffuse;
                depth.row(y)[x] = kPanelDepth;
                material.row(y)[x] = kPanelMaterial;
            }
}

// w x h at scale 1 only.
inline SizeConstraints oneScale(int32_t w, int32_t h) {
    static const float scales[] = {1.0f};
    return SizeConstraints::scaleList(w, h, scales, 1);
}

}  // namespace pbrtest
