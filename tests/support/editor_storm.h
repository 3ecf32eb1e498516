// A short XTest input storm over the effect's open editor, as a hurried
// person and a busy host make it together: knob drags, switch clicks, drags
// of the resize grip, the preset menu opened and a preset chosen, and, in
// between, the host resizing the editor (its set_size) and running its idle
// work. Targets follow the editor window's current size (the layout scales
// with the width). Used by the plug-ins' editor host tests, which run it
// while a host thread automates every parameter and processes audio.
//
// Include after GoogleTest: Xlib's macros clash with it.
//
// Threads: the calling thread only (the host's main thread); the display is
// the test's own connection, not the editor's.
#pragma once

#include <X11/Xlib.h>

#include <functional>

namespace velto_test {

struct StormHost {
    // The host resizes the editor to (width, height): set_size, ui_resize.
    std::function<void(int width, int height)> setSize;
    // The host's periodic work (answers to the editor's resize requests,
    // idle calls); called after every gesture.
    std::function<void()> idle;
};

struct StormCounts {
    int knobDrags = 0;
    int switchClicks = 0;
    int gripDrags = 0;
    int presetsChosen = 0;
    int hostResizes = 0;
};

// True when most of what window w shows is not black: the editor's
// background is light everywhere, a host's empty window black.
bool windowMostlyLit(Display* display, Window w);

// Runs `rounds` rounds over `editor` (the plug-in's window, a child of the
// host's). The pointer is left outside the editor and no button held.
StormCounts runEditorStorm(Display* display, Window editor, const StormHost& host, int rounds);

}  // namespace velto_test
