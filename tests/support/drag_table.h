// Drags as tables, for the tests of the continuous controls (a knob or a
// slider under an editor's own input): each case sets the parameter from the
// host, presses at one point, moves up or down by the listed steps with the
// listed keys held, releases, and checks the value it ends at, the one
// gesture the host saw around the drag and the automations inside it.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "brumo/window/window.h"

namespace velto_test {

// One pointer move: how far down (negative is up), with which keys held.
struct DragMove {
    int32_t dy;
    brumo::MouseState ms;
};

struct DragCase {
    const char* name;
    double start;  // normalised, set from the host before the press
    std::vector<DragMove> moves;
    double end;       // the value the drag leaves
    int automations;  // host calls between "begin 0" and "end 0"
};

// `editor` answers press(x, y), moveTo(x, y, keys) and release(); `hostCalls`
// is what the host recorded; `param` is parameter 0, with setFromHost,
// value and editCount.
template <class Editor, class Param, size_t N>
void runDragCases(Editor* editor, std::vector<std::string>& hostCalls, Param& param, int32_t x, int32_t y,
                  const DragCase (&cases)[N]) {
    for (const DragCase& c : cases) {
        param.setFromHost(c.start);
        hostCalls.clear();
        editor->press(x, y);
        int32_t at = y;
        for (const DragMove& m : c.moves) editor->moveTo(x, at += m.dy, m.ms);
        editor->release();
        EXPECT_NEAR(param.value(), c.end, 1e-6) << c.name;
        ASSERT_GE(hostCalls.size(), 2u) << c.name;
        EXPECT_EQ(hostCalls.front(), "begin 0") << c.name;
        EXPECT_EQ(hostCalls.back(), "end 0") << c.name;
        EXPECT_EQ(int(hostCalls.size()) - 2, c.automations) << c.name;
        EXPECT_EQ(param.editCount(), 0) << c.name;
    }
}

}  // namespace velto_test
