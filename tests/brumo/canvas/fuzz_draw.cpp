// Fuzz target: a byte stream drives the canvas, the fill primitives and
// fillText on a view inside a guard band; any write outside the view, any
// sanitizer report or any hang is a failure. Input: a view size, then
// commands of one opcode byte followed by float arguments (raw bit
// patterns, so NaN, infinities and huge values all occur).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "brumo/canvas/canvas.h"
#include "brumo/core/nogc.h"
#include "brumo/graphics/draw.h"
#include "brumo/graphics/font.h"
#include "effect/editor/editor_font.h"

using namespace brumo;

namespace {

struct Reader {
    const uint8_t* p;
    size_t n;
    bool empty() const { return n == 0; }
    uint8_t byte() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
    float number() {
        // Half the time a small coordinate, half the time raw bits.
        const uint8_t mode = byte();
        if (mode & 1) return float(int8_t(byte())) * 0.37f;
        uint32_t bits = 0;
        for (int i = 0; i < 4; ++i) bits |= uint32_t(byte()) << (8 * i);
        float f;
        memcpy(&f, &bits, 4);
        return f;
    }
};

constexpr int kGuard = 8;
constexpr uint32_t kGuardWord = 0xA5A5A5A5u;


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    const int w = 1 + in.byte() % 64, h = 1 + in.byte() % 64;
    const int stride = w + 2 * kGuard;
    std::vector<uint32_t> buffer(size_t(stride) * size_t(h + 2 * kGuard), kGuardWord);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) buffer[size_t((y + kGuard) * stride + x + kGuard)] = 0x80402010u;
    ImageRef<RGBA> view;
    view.width = w;
    view.height = h;
    view.pitch = int64_t(stride) * 4;
    view.pixels = reinterpret_cast<RGBA*>(&buffer[size_t(kGuard * stride + kGuard)]);

    // A font per input: the glyph cache never evicts, so a shared one would
    // grow with every random size the fuzzer tries.
    const velto::FontBytes bytes = velto::editorFontBytes();
    Font* font = mallocNew<Font>(bytes.data, bytes.length);
    Canvas canvas;
    canvas.initialize(view);
    canvas.beginPath();
    int commands = 0;
    while (!in.empty() && commands++ < 64) {
        const uint8_t op = in.byte();
        const RGBA color{uint8_t(op * 37), uint8_t(op * 11), uint8_t(op), uint8_t(op * 91)};
        switch (op % 12) {
            case 0: canvas.moveTo(in.number(), in.number()); break;
            case 1: canvas.lineTo(in.number(), in.number()); break;
            case 2: canvas.rect(in.number(), in.number(), in.number(), in.number()); break;
            case 3: {
                const float x = in.number(), y = in.number(), r = in.number(), a0 = in.number(), a1 = in.number();
                canvas.arc(x, y, r, a0, a1, op & 16);
                break;
            }
            case 4:
                canvas.fillStyle(color);
                canvas.state().fillRule = WindingRule((op >> 4) & 1);
                canvas.state().compositeOp = CompositeOp((op >> 5) % 6);
                canvas.fill();
                canvas.beginPath();
                break;
            case 5: canvas.translate(in.number(), in.number()); break;
            case 6: {
                const float x = in.number(), y = in.number(), r = in.number();
                canvas.fillCircle(x, y, r);
                break;
            }
            case 7: {
                const float a = in.number(), b = in.number(), c = in.number(), d = in.number();
                aaFillRectFloat(view, a, b, c, d, color, in.number());
                break;
            }
            case 8: {
                const float cx = in.number(), cy = in.number(), r0 = in.number(), r1 = in.number();
                const float s = in.number(), e = in.number();
                aaFillSector(view, cx, cy, r0, r1, s, e, color);
                break;
            }
            case 9: {
                char text[9];
                const size_t len = in.byte() % 9;
                for (size_t i = 0; i < len; ++i) text[i] = char(in.byte());
                const float sizePx = in.number(), spacing = in.number(), x = in.number(), y = in.number();
                fillText(view, *font, text, len, sizePx, spacing, color, x, y,
                         HorizontalAlignment(op >> 6), VerticalAlignment((op >> 4) & 3));
                break;
            }
            default: break;
        }
    }
    canvas.fill();
    destroyAndFree(font);
    for (int y = 0; y < h + 2 * kGuard; ++y)
        for (int x = 0; x < stride; ++x) {
            const bool inside = x >= kGuard && x < kGuard + w && y >= kGuard && y < kGuard + h;
            if (!inside && buffer[size_t(y * stride + x)] != kGuardWord) abort();
        }
    return 0;
}
