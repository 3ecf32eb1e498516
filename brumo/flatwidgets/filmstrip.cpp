#include "brumo/flatwidgets/filmstrip.h"

#include <cmath>
#include <cstring>

#include "vimora/resize.h"

namespace brumo {

int32_t filmstripFrameForValue(double normalized, int32_t numFrames) noexcept {
    if (numFrames <= 1) return 0;
    float v = float(normalized);
    // Clamp while still floating point: NaN and out-of-range values must not
    // reach the integer conversion.
    if (!(v > 0.0f)) v = 0.0f;
    if (v > 1.0f) v = 1.0f;
    const float f = roundf(float(numFrames - 1) * v);
    const int32_t frame = int32_t(f);
    return frame > numFrames - 1 ? numFrames - 1 : frame;
}

bool knobGripContains(int32_t x, int32_t y, int32_t w, int32_t h) noexcept {
    Box square;
    if (h < w) {
        const int32_t off = (w - h) / 2;
        square = Box(off, 0, off + h, h);
    } else {
        const int32_t off = (h - w) / 2;
        square = Box(0, off, w, off + w);
    }
    const float radius = float(square.width()) * 0.5f;
    const float cx = float(square.min.x + square.max.x - 1) * 0.5f;
    const float cy = float(square.min.y + square.max.y - 1) * 0.5f;
    const float dx = float(x) - cx, dy = float(y) - cy;
    return sqrtf(dx * dx + dy * dy) < radius;
}

double filmstripDragTarget(double start, int32_t delta, int32_t extent, float sensitivity, bool fine) noexcept {
    if (extent <= 0) return start;
    const float factor = fine ? 0.1f : 1.0f;
    const float change = (float(delta) / float(extent)) * factor * sensitivity;
    return start - double(change);
}

void DragCrosspoints::clear() noexcept {
    crossAtZero = INFINITY;
    crossAtOne = -INFINITY;
}

bool followDrag(double start, double target, float t, DragCrosspoints& cross, double* value) noexcept {
    if (std::isnan(start) || std::isnan(target) || std::isnan(t)) return false;
    // Held while the pointer is beyond the place where the value hit an end.
    if (t > cross.crossAtZero || t < cross.crossAtOne) return false;
    if (start > 0.0 && target <= 0.0) cross.crossAtZero = t;
    if (start < 1.0 && target >= 1.0) cross.crossAtOne = t;
    const double v = target < 0.0 ? 0.0 : target > 1.0 ? 1.0 : target;
    if (v > 0.0) cross.crossAtZero = INFINITY;
    if (v < 1.0) cross.crossAtOne = -INFINITY;
    if (v == start) return false;
    *value = v;
    return true;
}

bool resizePicture(ImageRef<RGBA> src, ImageRef<RGBA> dst, bool alphaWeighted) noexcept {
    if (src.width <= 0 || src.height <= 0 || dst.width <= 0 || dst.height <= 0) return true;
    if (src.width == dst.width && src.height == dst.height) {
        for (int32_t y = 0; y < dst.height; ++y) memcpy(dst.row(y), src.row(y), size_t(dst.width) * sizeof(RGBA));
        return true;
    }
    using namespace vimora;
    const void* done = stbir_resize(src.pixels, src.width, src.height, int(src.pitch), dst.pixels, dst.width,
                                    dst.height, int(dst.pitch), alphaWeighted ? STBIR_RGBA : STBIR_4CHANNEL,
                                    alphaWeighted ? STBIR_TYPE_UINT8_SRGB : STBIR_TYPE_UINT8, STBIR_EDGE_CLAMP,
                                    STBIR_FILTER_MKS2013_HS);
    return done != nullptr;
}

bool sizeScaledFilmstrip(OwnedImage<RGBA>& scaled, uint8_t* frameCached, int32_t numFrames, int32_t width,
                         int32_t height) noexcept {
    if (width < 0) width = 0;
    if (height < 0) height = 0;
    const int64_t stripHeight = int64_t(height) * numFrames;
    if (stripHeight > INT32_MAX) return false;  // beyond any window; keep what is there
    if (scaled.width == width && scaled.height == int32_t(stripHeight) && scaled.data != nullptr) return false;
    // Frames are written when first shown, before they are read: the strip
    // needs no clearing, and frames never shown never touch memory.
    // Without the memory the strip stays empty and the knob shows nothing
    // until a later draw gets it.
    memset(frameCached, 0, size_t(numFrames));
    if (!scaled.trySizeForOverwrite(width, int32_t(stripHeight))) {
        scaled.release();
        return false;
    }
    return true;
}

Box filmstripFrameRect(const OwnedImage<RGBA>& scaled, int32_t numFrames, int32_t frame) noexcept {
    const int32_t fh = scaled.height / numFrames;
    return Box(0, frame * fh, scaled.width, frame * fh + fh);
}

void cacheFilmstripFrame(const OwnedImage<RGBA>& strip, OwnedImage<RGBA>& scaled, uint8_t* frameCached,
                         int32_t numFrames, int32_t frame, bool alphaWeighted) noexcept {
    if (frame < 0 || frame >= numFrames || frameCached[frame]) return;
    const int32_t sh = strip.height / numFrames;
    const int32_t dh = scaled.height / numFrames;
    if (sh <= 0 || dh <= 0 || strip.width <= 0 || scaled.width <= 0) {
        frameCached[frame] = 1;  // nothing to show at this size
        return;
    }
    const ImageRef<RGBA> src = strip.toRef().crop(Box(0, frame * sh, strip.width, frame * sh + sh));
    const ImageRef<RGBA> dst = scaled.toRef().crop(Box(0, frame * dh, scaled.width, frame * dh + dh));
    if (resizePicture(src, dst, alphaWeighted)) {
        frameCached[frame] = 1;
        return;
    }
    // Out of memory: show the frame transparent this time and try again at
    // the next draw, never whatever the block held.
    for (int32_t y = 0; y < dst.height; ++y) memset(static_cast<void*>(dst.row(y)), 0, size_t(dst.width) * sizeof(RGBA));
}

}  // namespace brumo
