/*
 * Listener hooks on any thread set the editing and changed flags. onAnimate consumes them on the
 * frame, refreshes the text while an edit runs, and moves visibility linearly with a hold timer.
 * onDrawBufferedPBR derives everything it paints from visibility alone: the panel's height and
 * opacity from the first half, and the box's size, depth and colours from the second half.
 */
#include "brumo/pbrwidgets/paramhint.h"

#include <cmath>
#include <cstring>

#include "brumo/graphics/draw.h"

namespace brumo {

namespace {

// int(from x (1 - s) + to x s + offset), clamped to [0, maximum].
int32_t mixClamped(double from, double to, float s, double offset, int32_t maximum) noexcept {
    const double v = from * (1.0 - double(s)) + to * double(s) + offset;
    // The negated test sends negatives and NaN to 0. At visibility 0 (s = -1) the box's red gives
    // 180 - 245 + 0.5 = -64.5, so 0.
    if (!(v > 0.0)) return 0;
    if (v >= double(maximum)) return maximum;
    return int32_t(v);
}

RGBA mixColor(RGBA from, RGBA to, float s) noexcept {
    return RGBA{
        uint8_t(mixClamped(from.r, to.r, s, 0.5, 255)), uint8_t(mixClamped(from.g, to.g, s, 0.5, 255)),
        uint8_t(mixClamped(from.b, to.b, s, 0.5, 255)), uint8_t(mixClamped(from.a, to.a, s, 0.5, 255))};
}

template <class P>
void fillWhole(ImageRef<P> v, P value) noexcept {
    for (int32_t y = 0; y < v.height; ++y) {
        P* row = v.row(y);
        for (int32_t x = 0; x < v.width; ++x) row[x] = value;
    }
}

}  // namespace

UIParamHint::UIParamHint(UIContext* context, Parameter* param, Font* font) noexcept
    : UIBufferedElementPBR(context, drawsPBR | animated), param(param), timeSinceEdit(INFINITY), font(font) {}

UIParamHint::~UIParamHint() = default;

void UIParamHint::startListening() { listenerRegistration.start(param, this); }

void UIParamHint::stopListening() { listenerRegistration.stop(); }

const char* UIParamHint::paramString() {
    param->toDisplayN(textBuffer, kValueTextSize);
    // The value text stays within the first 128 bytes, so the blank and up to 256 - n label bytes
    // fit before the terminator. "0.50" with "dB" gives length 7, with the terminator at index 7.
    textBuffer[kValueTextSize - 1] = 0;  // whatever the parameter kind wrote
    size_t n = strlen(textBuffer);
    textBuffer[n++] = ' ';
    const char* label = param->label();
    if (label == nullptr) label = "";
    size_t labelLength = strlen(label);
    if (labelLength > kTextBufferSize - n) labelLength = kTextBufferSize - n;
    memcpy(textBuffer + n, label, labelLength);
    n += labelLength;
    textBuffer[n] = 0;
    text = textBuffer;
    textLength = n;
    return text;
}

void UIParamHint::onParameterChanged(Parameter*) {
    changed.exchange(true, std::memory_order_acq_rel);
}

void UIParamHint::onBeginParameterEdit(Parameter*) {
    editing.exchange(true, std::memory_order_acq_rel);
    // Marking changed at the start of the edit refreshes the text even before the value moves.
    changed.exchange(true, std::memory_order_acq_rel);
}

void UIParamHint::onEndParameterEdit(Parameter*) {
    editing.exchange(false, std::memory_order_acq_rel);
}

void UIParamHint::onAnimate(double dt, double) {
    const bool isEditing = editing.load(std::memory_order_acquire);
    bool expected = true;
    // Reads and clears the flag in one step, so a change arriving after this point is kept for the
    // next frame.
    const bool wasChanged = changed.compare_exchange_strong(expected, false, std::memory_order_acq_rel);
    bool textChanged = false;
    if (isEditing) {
        timeSinceEdit = 0.0;
        if (wasChanged) {
            paramString();
            textChanged = true;
        }
    }
    const float target = holdTime > timeSinceEdit ? 1.0f : 0.0f;
    const float before = visibility;
    if (visibility < target) {
        // Linear fade: with dt = 1/60 s and 0.15 s, visibility rises about 0.11 per frame, about
        // nine frames from hidden to shown.
        const float v = float(double(visibility) + dt / fadeInTime);
        visibility = v < target ? v : target;
    } else if (visibility > target) {
        const float v = float(double(visibility) - dt / fadeOutTime);
        visibility = v > target ? v : target;
    }
    if (visibility != before || textChanged) setDirtyWhole(UILayer::chosenByFlags);
    // Added after the target is chosen, so the frame that saw the edit counts as zero time
    // elapsed.
    timeSinceEdit += dt;
}

void UIParamHint::onDrawBufferedPBR(ImageRef<RGBA> diffuse, ImageRef<L16> depth, ImageRef<RGBA> material,
                                    ImageRef<L8> diffuseOpacity, ImageRef<L8> depthOpacity,
                                    ImageRef<L8> materialOpacity) {
    const float W = float(diffuse.width), H = float(diffuse.height);
    const float v = visibility;
    // e, the panel's share of the height, reaches 1 at visibility 0.5. s runs from -1 to 1 and o
    // from 0.6 to 1, so at visibility 0.25 the box is 0.7 of the element, clipped to the panel.
    float e = 2.0f * v;
    e = e < 0.0f ? 0.0f : e > 1.0f ? 1.0f : e;
    const float s = 2.0f * v - 1.0f;
    const float o = 0.8f + 0.2f * s;
    const float f = H - e * H;  // top of the panel

    aaFillRectFloat(material, 0.0f, 0.0f, W, f, upperMaterial, upperMaterialAlpha);
    // Nothing more is drawn while the panel has no height (visibility 0) or the buffer has no
    // width.
    if (diffuse.width == 0 || f == H) return;

    aaFillRectFloat(depth, 0.0f, f, W, H, L16{0}, 1.0f);
    aaFillRectFloat(diffuse, 0.0f, f, W, H, panelDiffuse, 1.0f);

    // The centred box of o x the element, clipped to the panel.
    const float mx = (W - o * W) * 0.5f, my = (H - o * H) * 0.5f;
    float x1 = mx > 0.0f ? mx : 0.0f, y1 = my > f ? my : f;
    float x2 = W - mx < W ? W - mx : W, y2 = H - my < H ? H - my : H;
    if (x2 < x1) x2 = x1;
    if (y2 < y1) y2 = y1;
    const int32_t bx1 = int32_t(x1 + 0.5f), by1 = int32_t(y1 + 0.5f);
    const int32_t bw = int32_t(x2 + 0.5f) - bx1, bh = int32_t(y2 + 0.5f) - by1;
    if (bw <= 0 || bh <= 0) return;

    // At s = 0.5 with the defaults the depth is 25000. Below s = 0 it clamps to 0.
    const L16 boxDepth{uint16_t(mixClamped(boxDepthFrom, boxDepthTo, s, 0.0, 65535))};
    aaFillRectFloat(depth, x1, y1, x2, y2, boxDepth, 1.0f);
    aaFillRectFloat(material, x1, y1, x2, y2, boxMaterial, 1.0f);
    aaFillRectFloat(diffuse, x1, y1, x2, y2, mixColor(boxDiffuseFrom, boxDiffuseTo, s), 1.0f);

    if (font != nullptr && textLength != 0) {
        // The text shrinks with the box: 9.5 x 0.8 = 7.6 pixels at visibility 0.5.
        const float size = textSize * o;
        const ImageRef<RGBA> view = diffuse.crop(Box(bx1, by1, bx1 + bw, by1 + bh));
        const float tx = float(bw) - (x2 - x1) * 0.5f;
        const float ty = float(bh) - o * H * 0.5f + font->getHeightOfx(size) * 0.5f;
        fillText(view, *font, text, textLength, size, 0.0f, mixColor(textColorFrom, textColorTo, s), tx, ty,
                 HorizontalAlignment::center, VerticalAlignment::baseline);
    }

    // One opacity for each whole buffer, from the panel's share: e = 0.5 gives 128.
    const L8 opacity{uint8_t(int32_t(255.0f * e + 0.5f))};
    fillWhole(diffuseOpacity, opacity);
    fillWhole(depthOpacity, opacity);
    fillWhole(materialOpacity, opacity);
}

}  // namespace brumo
