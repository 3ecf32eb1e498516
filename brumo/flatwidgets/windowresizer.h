// The window resizer: the grip in the editor's bottom-right corner that
// resizes the editor window by dragging.
//
// Dragging adds up the pointer's movement since the click, turns the window
// size at the click plus that movement into the nearest valid UI size, and
// asks the context to resize to it (the host first, then the window
// itself). A resize the window refuses, at once or later (the window undid
// a resize its host did not take: the context counts those), turns the grip
// `refusedColor` for `refusedDisplayTime` seconds; the window keeps its size. A host that
// declines while the window resize succeeds is not shown. In an editor whose
// size is fixed the grip takes no pointer events at all.
//
// Looks: three diagonal bands filled with the colour of its state (refused,
// dragged, hovered, idle). The editor gives it flags drawsRaw | animated
// (the refused display counts down in onAnimate) and the corner cursor.
//
// Threads: input and animation on the window's threads under its event
// mutex (a drag resizes the X window from the event thread); onDrawRaw on a
// pool worker.
#pragma once

#include <cstdint>

#include "brumo/canvas/canvas.h"
#include "brumo/gui/element.h"

namespace brumo {

class UIWindowResizer : public UIElement {
public:
    UIWindowResizer(UIContext* context, uint32_t flags) noexcept;

    // ---- UIElement ----
    // False when the editor cannot be resized; else the rectangle test.
    bool contains(int32_t x, int32_t y) override;
    void onMouseEnter() override;
    void onMouseExit() override;
    Click onMouseClick(int32_t x, int32_t y, MouseButton button, bool isDoubleClick, MouseState mstate) override;
    void onBeginDrag() override;
    void onStopDrag() override;
    void onMouseDrag(int32_t x, int32_t y, int32_t dx, int32_t dy, MouseState mstate) override;
    void onAnimate(double dt, double time) override;
    void onDrawRaw(ImageRef<RGBA> rawMap, const Box* dirtyRects, size_t count) override;

    // The fill colour for the current state.
    RGBA currentColor() const noexcept;

    // ---- Fields ----
    RGBA normalColor{255, 255, 255, 96};
    RGBA hoverColor{255, 255, 255, 150};
    RGBA dragColor{255, 255, 128, 200};
    RGBA refusedColor{255, 96, 96, 200};
    float refusedDisplayTime = 1.2f;
    Canvas canvas;
    int32_t windowSizeAtClick[2] = {0, 0};
    int32_t dragTotal[2] = {0, 0};
    float refusedTimeLeft = 0.0f;
    int32_t refusalsSeen = 0;  // the context's windowResizeRefusals last shown
};

}  // namespace brumo
