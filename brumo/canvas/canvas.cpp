// Canvas: path building under the current transform, arcs as cubic
// segments, and the choice of blitter for a fill.
#include "brumo/canvas/canvas.h"

#include <cmath>

#include "brumo/canvas/angularblit.h"
#include "brumo/canvas/ellipticalblit.h"
#include "brumo/canvas/linearblit.h"
#include "brumo/core/math.h"
#include "brumo/core/nogc.h"

namespace brumo {

namespace {
constexpr float kTwoPi = 6.2831855f;  // single-precision 2 pi
constexpr float kHalfPi = 1.5707964f;
}  // namespace

// Negative sizes become 0, so fill later treats the target as empty and draws nothing.
void Canvas::initialize(ImageRef<RGBA> view) noexcept {
    target = view;
    if (target.width < 0) target.width = 0;
    if (target.height < 0) target.height = 0;
    fillStyle(RGBA{0, 0, 0, 255});
    states.clear();
    states.append(CanvasState{});
}

void Canvas::translate(float tx, float ty) noexcept {
    float* m = state().transform;
    // The translation is applied in user space, before the existing transform. For example, with
    // m0 = 2, translate(5, 0) adds 10 to m2.
    m[2] += m[0] * tx + m[1] * ty;
    m[5] += m[3] * tx + m[4] * ty;
}

void Canvas::fillStyle(RGBA color) noexcept {
    // Points the blitter back at the canvas's own record. fillStyleBlit instead points it at the
    // caller's record, which must outlive the fills.
    colorBlit.setColor(color);
    blitter.userData = &colorBlit;
    fillKind = kFillColor;
}

void Canvas::fillStyleBlit(int32_t kind, void* blitRecord) noexcept {
    blitter.userData = blitRecord;
    fillKind = kind;
}

CanvasState& Canvas::state() noexcept {
    // Creates a state on demand, so the index below never reads from an empty list.
    if (states.length() == 0) states.append(CanvasState{});
    return states[states.length() - 1];
}

void Canvas::transformPoint(float x, float y, float& tx, float& ty) noexcept {
    const float* m = state().transform;
    tx = m[0] * x + m[1] * y + m[2];
    ty = m[3] * x + m[4] * y + m[5];
}

// Re-initialising the rasteriser to the target's size discards any earlier path.
void Canvas::beginPath() noexcept { rasterizer.initialise(0, 0, target.width, target.height); }

void Canvas::closeSubpath() noexcept {
    Rasterizer& r = rasterizer;
    // Adds the closing edge only when the pen is away from the start, so no zero-length edge is
    // added.
    if (r.currentX != r.startX || r.currentY != r.startY) r.intLineTo(r.startX, r.startY);
}

void Canvas::moveTo(float x, float y) noexcept {
    // Closes the previous subpath first, so every subpath reaches the rasteriser closed.
    closeSubpath();
    float tx, ty;
    transformPoint(x, y, tx, ty);
    // The start and current points are kept in fixed point for edges; lastX and lastY keep the
    // float device point.
    rasterizer.startX = rasterizer.currentX = Rasterizer::toFixed(tx);
    rasterizer.startY = rasterizer.currentY = Rasterizer::toFixed(ty);
    rasterizer.lastX = tx;
    rasterizer.lastY = ty;
}

void Canvas::lineTo(float x, float y) noexcept {
    float tx, ty;
    transformPoint(x, y, tx, ty);
    rasterizer.intLineTo(Rasterizer::toFixed(tx), Rasterizer::toFixed(ty));
    rasterizer.lastX = tx;
    rasterizer.lastY = ty;
}

void Canvas::rect(float x, float y, float width, float height) noexcept {
    moveTo(x, y);
    lineTo(x + width, y);
    lineTo(x + width, y + height);
    lineTo(x, y + height);
    lineTo(x, y);
}

void Canvas::arc(float x, float y, float r, float a0, float a1, bool anticlockwise) noexcept {
    // A non-finite parameter returns before the lineTo below, so the path is left unchanged.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(r) || !std::isfinite(a0) ||
        !std::isfinite(a1))
        return;
    float sweep = a1 - a0;
    if (!std::isfinite(sweep)) return;
    // A clockwise sweep is kept non-negative and an anticlockwise one non-positive; a sweep of a
    // full turn or more becomes exactly one turn.
    if (!anticlockwise) {
        if (sweep >= kTwoPi) {
            sweep = kTwoPi;
        } else {
            sweep = normalizePhase(sweep);
            if (sweep < 0) sweep += kTwoPi;
        }
    } else {
        if (sweep <= -kTwoPi) {
            sweep = -kTwoPi;
        } else {
            sweep = normalizePhase(sweep);
            if (sweep > 0) sweep -= kTwoPi;
        }
    }
    // Magnitudes beyond what the phase reduction can fold stay bounded.
    if (sweep > kTwoPi) sweep = kTwoPi;
    if (sweep < -kTwoPi) sweep = -kTwoPi;

    float ca = std::cos(a0), sa = std::sin(a0);
    // Joins the current point to the arc's start. fillCircle has already moved there, so this adds
    // a zero-length step.
    lineTo(x + r * ca, y + r * sa);
    if (sweep == 0) return;
    // Uses at most one cubic per quarter turn. The 0.01 slack keeps a full turn at 4 segments:
    // (6.2832 - 0.01) / 1.5708 ≈ 3.99, which rounds up to 4.
    int n = int(std::ceil((std::fabs(sweep) - 0.01f) / kHalfPi));
    if (n < 1) n = 1;
    const float theta = sweep / float(n);
    // The handle length is 4/3 tan(theta/4) r, about 0.552 r for a quarter turn. It takes the sign
    // of theta, so anticlockwise handles point the other way.
    const float h = (4.0f / 3.0f) * std::tan(theta / 4.0f) * r;
    const float ct = std::cos(theta), st = std::sin(theta);
    for (int i = 0; i < n; ++i) {
        // Rotates the segment's start by theta through the angle-sum formulas, so the loop needs
        // no further trigonometric calls.
        const float cb = ca * ct - sa * st;
        const float sb = sa * ct + ca * st;
        float p1x, p1y, p2x, p2y, p3x, p3y;
        // Control points are placed along the tangents in user space and then transformed, so the
        // transform applies to the whole curve.
        transformPoint(x + r * ca - h * sa, y + r * sa + h * ca, p1x, p1y);
        transformPoint(x + r * cb + h * sb, y + r * sb - h * cb, p2x, p2y);
        transformPoint(x + r * cb, y + r * sb, p3x, p3y);
        rasterizer.cubicTo(p1x, p1y, p2x, p2y, p3x, p3y);
        ca = cb;
        sa = sb;
    }
}

void Canvas::fillCircle(float x, float y, float radius) noexcept {
    beginPath();
    moveTo(x + radius, y);
    arc(x, y, radius, 0, kTwoPi);
    fill();
}

void Canvas::fill() noexcept {
    closeSubpath();
    // The blit function is chosen on every fill, because the fill style and rule can change
    // between fills.
    const bool evenOdd = state().fillRule == WindingRule::EvenOdd;
    switch (fillKind) {
        case kFillColor:
            blitter.doBlit = evenOdd ? doBlit_ColorBlit_EvenOdd : doBlit_ColorBlit_NonZero;
            break;
        case kFillLinear:
            blitter.doBlit = evenOdd ? doBlit_LinearBlit_EvenOdd : doBlit_LinearBlit_NonZero;
            break;
        case kFillElliptical:
            blitter.doBlit = evenOdd ? doBlit_EllipticalBlit_EvenOdd : doBlit_EllipticalBlit_NonZero;
            break;
        case kFillAngular:
            blitter.doBlit = evenOdd ? doBlit_AngularBlit_EvenOdd : doBlit_AngularBlit_NonZero;
            break;
        default:
            fatalError();
    }
    CompositeOp op = state().compositeOp;
    // A composite operation outside 1..4 falls back to blend.
    if (int32_t(op) < 1 || int32_t(op) > 4) op = CompositeOp::blend;
    if (target.pixels == nullptr || target.width == 0 || target.height == 0) {
        rasterizer.initialise(0, 0, 0, 0);  // forget the path
        return;
    }
    rasterizer.rasterize(target.pixels, target.pitch, blitter, op);
}

CanvasGradient::CanvasGradient() noexcept {
    // NaN marks each parameter as unset.
    for (float& p : parameters) p = NAN;
    gradient = mallocNew<Gradient>();
}

CanvasGradient::~CanvasGradient() {
    // The CanvasGradient owns the Gradient made in its constructor and frees it here.
    destroyAndFree(gradient);
    gradient = nullptr;
}

void CanvasGradient::addColorStop(float offset, RGBA color) noexcept { gradient->addStop(offset, packRGBA(color)); }

void CanvasGradient::addColorStop(float offset, Color color) noexcept {
    const Color c = toColorSpace(color, Colorspace::rgba8);
    // Clamps each channel to 255, because a colour already in rgba8 comes back from toColorSpace
    // unchanged, so words above 255 can reach this point.
    const auto channel = [&c](int i) { return uint8_t(c.components[i] > 255 ? 255 : c.components[i]); };
    gradient->addStop(offset, packRGBA(RGBA{channel(0), channel(1), channel(2), channel(3)}));
}

}  // namespace brumo
