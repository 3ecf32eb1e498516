// Vector canvas: paths filled with anti-aliasing into an RGBA view.
//
// A path is built from moves, lines, rectangles and arcs under a 2x3
// transform (a point (x, y) maps to (m0 x + m1 y + m2, m3 x + m4 y + m5)),
// then filled in one colour (or, through `fillStyleBlit`, a gradient blit
// record) by the rasteriser, with the non-zero or even-odd winding rule and
// one of the composite operations. Coordinates are pixels of the target,
// origin top-left, y down; angles are radians growing clockwise on screen.
// Typical use over a dirty rectangle: initialize, translate, fillStyle,
// beginPath, path calls, fill (or fillCircle).
//
// The canvas never writes outside its target view. Non-finite or huge
// coordinates are clamped (see rasterizer.h); an arc with a non-finite
// parameter adds nothing.
//
// `CanvasGradient` holds a gradient's colour stops (gradient.h), given as
// RGBA or as a `Color` of any convertible space (colorspace.h); nothing in
// the editor creates one.
//
// Threads: a canvas belongs to one widget and is used by one thread at a
// time; canvases over disjoint views may fill at the same time.
#pragma once

#include <cstdint>

#include "brumo/canvas/colorblit.h"
#include "brumo/canvas/colorspace.h"
#include "brumo/canvas/gradient.h"
#include "brumo/canvas/rasterizer.h"
#include "brumo/core/vec.h"
#include "brumo/graphics/color.h"
#include "brumo/graphics/image.h"

namespace brumo {

struct CanvasState {
    float transform[6] = {1, 0, 0, 0, 1, 0};
    WindingRule fillRule = WindingRule::NonZero;
    CompositeOp compositeOp = CompositeOp::blend;
};

// Fill kinds of `Canvas::fillKind`.
enum : int32_t { kFillColor = 0, kFillLinear = 1, kFillElliptical = 2, kFillAngular = 3 };

class Canvas {
public:
    Canvas() noexcept = default;
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    // Draws into `view` from now on: opaque black colour fill, one state with
    // the identity transform, NonZero, blend.
    void initialize(ImageRef<RGBA> view) noexcept;

    void translate(float tx, float ty) noexcept;
    void fillStyle(RGBA color) noexcept;

    // Fills with a gradient blit record (LinearBlit for kFillLinear,
    // EllipticalBlit for kFillElliptical, AngularBlit for kFillAngular).
    void fillStyleBlit(int32_t kind, void* blitRecord) noexcept;

    // The current state (created on first use if initialize was not called).
    CanvasState& state() noexcept;

    void beginPath() noexcept;
    void moveTo(float x, float y) noexcept;
    void lineTo(float x, float y) noexcept;
    void rect(float x, float y, float width, float height) noexcept;
    void arc(float x, float y, float radius, float startAngle, float endAngle,
             bool anticlockwise = false) noexcept;
    void fillCircle(float x, float y, float radius) noexcept;
    void fill() noexcept;

    ImageRef<RGBA> target;
    Rasterizer rasterizer;
    Blitter blitter;
    int32_t fillKind = kFillColor;
    ColorBlit colorBlit;
    Vec<CanvasState> states;

private:
    void transformPoint(float x, float y, float& tx, float& ty) noexcept;
    void closeSubpath() noexcept;
};

// A gradient a script would fill with; holds its stops. Kind and the seven
// geometry parameters are kept for the scripting layer and unused here.
class CanvasGradient {
public:
    CanvasGradient() noexcept;
    virtual ~CanvasGradient();
    CanvasGradient(const CanvasGradient&) = delete;
    CanvasGradient& operator=(const CanvasGradient&) = delete;

    virtual void addColorStop(float offset, RGBA color) noexcept;
    // The colour goes to 8-bit RGBA through toColorSpace first (channel
    // words above 255 of an 8-bit colour count as 255). A colour space that
    // cannot be converted ends the process, as toColorSpace says.
    virtual void addColorStop(float offset, Color color) noexcept;

    int32_t kind = 0;
    float parameters[7];
    Gradient* gradient = nullptr;
};

}  // namespace brumo
