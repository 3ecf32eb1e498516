// Fuzz target: random event streams (pointer, wheel, keys, window leave,
// capture loss, resizes, close and reopen, frames) on the headless editor.
// No crash, no write outside a buffer (the sanitizers watch), the focus,
// drag and hover states match the enter/exit hooks each element received,
// and the final frame equals a from-scratch render of the same state.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "test_editor.h"

using namespace brumo;
using namespace testeditor;

namespace {

// Each counter goes up in an enter hook and down in the matching exit hook. The counter is
// therefore 1 while the context names this probe as hovered, dragged or focused, and 0 otherwise.
// A missing or doubled hook shows up in the checks after each op. onKeyDown answers with the same
// flag as the wheel.
struct Probe : UIElement {
    explicit Probe(UIContext* c) : UIElement(c, drawsRaw) {}
    Click onMouseClick(int32_t, int32_t, MouseButton, bool, MouseState) override { return click; }
    bool onMouseWheel(int32_t, int32_t, int32_t, int32_t, MouseState) override { return wheel; }
    bool onKeyDown(Key) override { return wheel; }
    void onMouseEnter() override { ++hover; }
    void onMouseExit() override { --hover; }
    void onBeginDrag() override { ++drag; }
    void onStopDrag() override { --drag; }
    void onFocusEnter() override { ++focus; }
    void onFocusExit() override { --focus; }
    Click click = Click::notConsumed;
    bool wheel = false;
    int hover = 0, drag = 0, focus = 0;
};

// Aborting makes the fuzzer record the input as a crash and keep it.
void check(bool ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "inconsistent: %s\n", what);
        abort();
    }
}

struct Reader {
    const uint8_t* p;
    size_t n;
    uint8_t next() {
        // Once the input runs out, every read yields 0, so the last op still gets coordinates and
        // the loop then ends.
        if (n == 0) return 0;
        --n;
        return *p++;
    }
    // Two bytes, low byte first, taken modulo range+40 and shifted down by 20, give a value in
    // [-20, range+20). For example, range 200 with bytes 0x10, 0x01 gives 272 % 240 = 32, then 12.
    int32_t coord(int32_t range) { return int32_t((next() | (next() << 8)) % uint32_t(range + 40)) - 20; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WindowedEditor* e = mallocNew<WindowedEditor>();
    Probe* probes[3];
    for (int i = 0; i < 3; ++i) {
        probes[i] = mallocNew<Probe>(e->context);
        // The probes are 70 wide and overlap their neighbour by 20: (20,30)-(90,90),
        // (70,30)-(140,90) and (120,30)-(190,90), with zOrder -1, 0 and 1. Probe 2 hangs under
        // knobs[0] and the others under the editor.
        probes[i]->bounds = Box(20 + 50 * i, 30, 90 + 50 * i, 90);
        probes[i]->zOrder = i - 1;
        (i == 2 ? static_cast<UIElement*>(e->knobs[0]) : static_cast<UIElement*>(e))->appendChild(probes[i]);
    }
    e->openUI(nullptr, nullptr, nullptr, GraphicsBackend::autodetect);
    Reader in{data, size};
    const MouseState ms;
    IWindowListener* l = e->windowListener;
    // These are the size last asked for, used only as coordinate ranges; the window may hold
    // another size.
    int32_t w = 200, h = 120;
    while (in.n > 0) {
        const uint8_t op = in.next();
        const int32_t x = in.coord(w), y = in.coord(h);
        // Skipped ops have already consumed their five bytes, so the rest of the stream stays
        // aligned.
        if (e->window == nullptr && op % 12 < 8) continue;  // no input reaches a closed editor
        switch (op % 12) {
            case 0: l->onMouseClick(x, y, MouseButton(op % 5), op & 16, ms); break;
            case 1: l->onMouseRelease(x, y, MouseButton::left, ms); break;
            case 2: l->onMouseMove(x, y, 1, -1, ms); break;
            case 3: l->onMouseWheel(x, y, 0, op & 1 ? 1 : -1, ms); break;
            case 4: l->onKeyDown(Key(op % 72)); break;
            case 5: l->onKeyUp(Key(op % 72)); break;
            case 6: l->onMouseExitedWindow(); break;
            case 7: l->onMouseCaptureCancelled(); break;
            case 8: {
                // Bits 4 and 5 pick the probe. With bit 6 clear the probe is shown; with it set
                // its visibility flips.
                Probe* p = probes[(op >> 4) % 3];
                p->click = Click(x & 3);
                p->wheel = y & 1;
                p->setVisibility(!(op & 64) || p->visible == false);
                break;
            }
            case 9:
                // This gives widths from 100 to 355 and heights from 60 to 315. They are stored
                // even when no window exists.
                w = 100 + (x & 255);
                h = 60 + (y & 255);
                if (e->window) e->window->requestResize(w, h, false);
                break;
            case 10:
                if (e->window) {
                    e->closeUI();
                } else {
                    e->openUI(nullptr, nullptr, nullptr, GraphicsBackend::x11);
                }
                break;
            // Only op 11 reaches here, and it runs even while closed. x may be negative, so dx
            // lies in -49..29.
            default: {
                EditorState s = e->state;
                s.knob[op & 1] = uint8_t(x);
                s.dx[op % 4] = (x % 60) - 30;
                s.knobVisible[(op >> 1) & 1] = y & 2;
                e->applyState(s);
                e->frame(WindowPixelFormat(op % 3));
                break;
            }
        }
        // After every op, including closing and reopening, the hooks each probe received must
        // agree with the context's pointers.
        UIContext* ctx = e->uiContext;
        for (Probe* p : probes) {
            check(p->hover == (ctx->hovered == p ? 1 : 0), "hover hooks");
            check(p->drag == (ctx->dragged == p ? 1 : 0), "drag hooks");
            check(p->focus == (ctx->focused == p ? 1 : 0), "focus hooks");
        }
        check(e->window != nullptr || ctx->dragged == nullptr, "a closed editor holds a drag");
    }
    // A window must exist for the final frame to be drawn.
    if (e->window == nullptr) e->openUI(nullptr, nullptr, nullptr, GraphicsBackend::x11);
    e->frame();
    TestEditor* ref = renderFromScratch(e->state, e->windowWidth, e->windowHeight);
    // The reference lacks the probes: hide them in both for the comparison.
    for (Probe* p : probes) p->setVisibility(false);
    e->frame();
    check(sameWindowPixels(e, ref), "frame differs from a from-scratch render");
    destroyAndFree(ref);
    destroyAndFree(e);
    return 0;
}
