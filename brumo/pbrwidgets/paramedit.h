// What the PBR controls share about moving a parameter from the editor:
// one gesture at a time towards the host, moves of the kinds a continuous
// control can move, the reset to the default, and the drag animation.
//
// Kinds: a float or an integer parameter moves; any other kind is shown but
// not moved (the calls answer false and change nothing).
//
// Threads: the window's event thread (the controls' input hooks).
#pragma once

#include "brumo/client/params.h"
#include "brumo/gui/element.h"

namespace brumo {

// One open beginParamEdit waiting for its endParamEdit. begin and end are
// idempotent, so whatever ends a drag (release, capture lost, the widget
// destroyed) closes the gesture exactly once.
struct ParamEditBracket {
    bool open = false;
    void begin(Parameter* p) noexcept {
        if (open) return;
        open = true;
        p->beginParamEdit();
    }
    void end(Parameter* p) noexcept {
        if (!open) return;
        open = false;
        p->endParamEdit();
    }
};

// setFromGUINormalized on a float or integer parameter; false for any other kind.
bool setContinuousFromGUINormalized(Parameter* p, double normalized) noexcept;

// Sets a float or integer parameter to its default as one edit of its own
// (beginParamEdit, the value with the host told and the listeners called,
// endParamEdit); false, with nothing sent, for any other kind.
bool resetContinuousToDefault(Parameter* p) noexcept;

// The reset a press on `self` asks for: an alt-click, or a double click when
// the click before went to `self` too (the window calls a press a double
// click by time alone; the element the click before went to has the focus).
// Resets as resetContinuousToDefault does; nothing otherwise.
void resetOnAltOrDoubleClick(const UIElement* self, Parameter* p, bool isDoubleClick,
                             MouseState mstate) noexcept;

// Eases `*animation` towards 1 while `dragged`, towards 0 otherwise, at
// `rate` per second over `dt` seconds. Stores and answers true only when
// it moves by more than 0.001 (the control then wants a redraw).
bool easeDragAnimation(float* animation, bool dragged, float rate, double dt) noexcept;

}  // namespace brumo
