// What the PBR controls share about moving a parameter from the editor:
// one gesture at a time towards the host, moves of the kinds a continuous
// control can move, and the reset to the default.
//
// Kinds: a float or an integer parameter moves; any other kind is shown but
// not moved (the calls answer false and change nothing).
//
// Threads: the window's event thread (the controls' input hooks).
#pragma once

#include "brumo/client/params.h"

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

}  // namespace brumo
