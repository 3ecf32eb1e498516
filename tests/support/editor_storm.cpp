/*
 * Drives the open editor with XTest pointer input from the test's own connection, round by round,
 * while the caller's StormHost callbacks stand in for the host's resizing and idle work. Each
 * round drags a knob and clicks a switch. On even rounds the host resizes the editor, and on
 * rounds where round % 3 == 1 the resize grip is dragged. Every round ends by opening the preset
 * menu and choosing a row, and each gesture is counted in StormCounts. Targets are the layout's
 * base-size boxes scaled by the window's current width, which Hand re-reads after every size
 * change. The storm stops early once the window can no longer be queried.
 */
#include "support/editor_storm.h"

#include <X11/extensions/XTest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "effect/editor/layout.h"
#include "support/x11_host.h"

namespace velto_test {

namespace {

using velto::LayoutSlot;

// The editor's sizes a host may choose (scales 0.65, 0.75, 0.85, 1.0).
struct Size {
    int w, h;
};
// Indexed by (round / 2) % 4, so the even rounds 0, 2, 4 and 6 ask for the four sizes in turn, and
// round 8 starts over.
constexpr Size kHostSizes[] = {{900, 474}, {1200, 632}, {780, 411}, {1020, 537}};

// Picked by round % 5 here and round % 3 for the switches; 5 and 3 share no factor, so every knob
// meets every switch once in 15 rounds.
constexpr LayoutSlot kKnobs[] = {LayoutSlot::inputGainKnob, LayoutSlot::mixKnob, LayoutSlot::lowGainKnob,
                                 LayoutSlot::lpCutoffKnob, LayoutSlot::bassKnob};
constexpr LayoutSlot kSwitches[] = {LayoutSlot::bassSwitch, LayoutSlot::eqSwitch, LayoutSlot::limiterSwitch};

// Addresses points in the editor's window coordinates. Every fake event is followed by settle, so
// the server has handled it before the next one is sent.
class Hand {
public:
    Hand(Display* d, Window w) : display(d), editor(w) {}

    // The editor's width now; 0 when its window is gone.
    int width() {
        XWindowAttributes a;
        // XGetWindowAttributes returns zero once the window is gone. The height is stored from the
        // same query, so the grip drag uses a matching width and height.
        if (!XGetWindowAttributes(display, editor, &a)) return 0;
        height = a.height;
        return a.width;
    }
    int height = 0;

    // (x, y) of the editor at base size, in the window's current pixels.
    void moveToBase(float x, float y, int w) {
        // Both axes use the width's factor. Example: at half the base width, base point (600, 300)
        // lands at (300, 150).
        const float s = float(w) / float(velto::kEditorBaseWidth);
        moveTo(int(x * s), int(y * s));
    }
    void moveTo(int x, int y) {
        int rx = 0, ry = 0;
        Window child;
        // XTest moves the pointer in root coordinates, so the window-relative point is translated
        // first.
        XTranslateCoordinates(display, editor, DefaultRootWindow(display), x, y, &rx, &ry, &child);
        XTestFakeMotionEvent(display, DefaultScreen(display), rx, ry, CurrentTime);
        settle();
    }
    void button(bool press) {
        // Button 1 is the left button; press true sends a press, false a release.
        XTestFakeButtonEvent(display, 1, press, CurrentTime);
        settle();
    }
    void settle() {
        // XSync waits until the server has processed the fake event. The 6 ms sleep then gives the
        // editor's own connection time to receive it and act on it.
        XSync(display, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(6));
    }

private:
    Display* display;
    Window editor;
};

float centreX(LayoutSlot s) {
    const brumo::Box b = velto::baseLayoutBox(s);
    // The integer sum is halved as a float, so an odd extent gives a centre ending in .5.
    return float(b.min.x + b.max.x) / 2.0f;
}
float centreY(LayoutSlot s) {
    const brumo::Box b = velto::baseLayoutBox(s);
    return float(b.min.y + b.max.y) / 2.0f;
}

}  // namespace

bool windowMostlyLit(Display* display, Window w) {
    int width = 0, height = 0;
    const std::vector<brumo::RGBA> pixels = windowPixels(display, w, &width, &height);
    size_t lit = 0;
    // A pixel is lit when any of red, green or blue is non-zero; alpha plays no part.
    for (const brumo::RGBA& p : pixels) lit += (p.r | p.g | p.b) != 0;
    // Strictly more than half the pixels must be lit, and an empty read (window gone) is never
    // lit.
    return !pixels.empty() && lit > pixels.size() / 2;
}

StormCounts runEditorStorm(Display* display, Window editor, const StormHost& host, int rounds) {
    StormCounts counts;
    Hand hand(display, editor);
    const brumo::Box menu = velto::baseLayoutBox(LayoutSlot::presetMenu);
    // The menu's box is split into 18 equal rows; row r's centre is min.y + rowHeight * (r + 0.5).
    const float rowHeight = float(menu.height()) / 18.0f;
    for (int round = 0; round < rounds; ++round) {
        int w = hand.width();
        // A window that cannot be queried ends the storm, returning the counts so far.
        if (w == 0) break;

        // A knob dragged up and down again.
        const LayoutSlot knob = kKnobs[round % 5];
        hand.moveToBase(centreX(knob), centreY(knob), w);
        hand.button(true);
        // With the button held, the pointer rises 7 base pixels per step to 42 above the centre.
        // It then comes back down through the centre to 21 below it, because step runs to -3.
        for (int step = 1; step <= 6; ++step) hand.moveToBase(centreX(knob), centreY(knob) - 7.0f * float(step), w);
        for (int step = 5; step >= -3; --step) hand.moveToBase(centreX(knob), centreY(knob) - 7.0f * float(step), w);
        hand.button(false);
        ++counts.knobDrags;
        // The callbacks are optional; an empty std::function is not called.
        if (host.idle) host.idle();

        // A switch clicked.
        const LayoutSlot sw = kSwitches[round % 3];
        hand.moveToBase(centreX(sw), centreY(sw), w);
        hand.button(true);
        hand.button(false);
        ++counts.switchClicks;

        // The host resizes the editor.
        if (round % 2 == 0 && host.setSize) {
            const Size s = kHostSizes[(round / 2) % 4];
            host.setSize(s.w, s.h);
            ++counts.hostResizes;
            if (host.idle) host.idle();
            // The resize may change the width, so later targets are scaled from the new one.
            w = hand.width();
            if (w == 0) break;
        }

        // The resize grip dragged inwards or outwards.
        if (round % 3 == 1) {
            // The height cached by the last width() call, taken after any resize above.
            const int h = hand.height;
            hand.moveTo(w - 8, h - 8);
            hand.button(true);
            // Grip rounds are 1, 4, 7, 10 and so on; odd ones use dir -1 and even ones +1. Each
            // step moves 20 across and 10 down times dir, ending 160 by 80 pixels from the start.
            const int dir = round % 2 == 0 ? 1 : -1;
            for (int step = 1; step <= 8; ++step) hand.moveTo(w - 8 + dir * 20 * step, h - 8 + dir * 10 * step);
            hand.button(false);
            ++counts.gripDrags;
            if (host.idle) host.idle();
            w = hand.width();
            if (w == 0) break;
        }

        // The preset menu opened and a preset chosen.
        const float x = float(menu.min.x + menu.max.x) / 2.0f;
        hand.moveToBase(x, float(menu.min.y) + rowHeight / 2.0f, w);
        hand.button(true);
        hand.button(false);
        // (round * 5) % 18 walks rows 0, 5, 10, 15, 2, 7 and onwards; 5 and 18 share no factor, so
        // all 18 rows are chosen over 18 rounds.
        const float row = float((round * 5) % 18);
        hand.moveToBase(x, float(menu.min.y) + rowHeight * (row + 0.5f), w);
        hand.button(true);
        hand.button(false);
        ++counts.presetsChosen;
        if (host.idle) host.idle();
    }
    // Off the editor, buttons up.
    hand.moveTo(-20, -20);
    return counts;
}

}  // namespace velto_test
