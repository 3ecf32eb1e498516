// Test element that writes every hook call into a shared log, with the
// answers of its click, wheel and key hooks set by the test.
#pragma once

#include <string>

#include "brumo/gui/element.h"

// Entries are "name.hook" joined by single spaces in a log shared by several elements. A test can
// compare the order of calls across elements with one string, such as "k.click(10,10) k.enter".
struct RecordingElement : brumo::UIElement {
    RecordingElement(brumo::UIContext* ctx, uint32_t f, const char* elementName, std::string* sharedLog)
        : UIElement(ctx, f), name(elementName), log(sharedLog) {}

    void note(const std::string& what) {
        // The space goes in only before a non-first entry, so the log never starts with one.
        if (!log->empty()) *log += ' ';
        *log += name + "." + what;
    }
    // For example, at(10, 10) gives "(10,10)".
    static std::string at(int x, int y) { return "(" + std::to_string(x) + "," + std::to_string(y) + ")"; }

    void onMouseEnter() override { note("enter"); }
    void onMouseExit() override { note("exit"); }
    brumo::Click onMouseClick(int32_t x, int32_t y, brumo::MouseButton, bool dbl, brumo::MouseState) override {
        // A double click adds "dbl" after the coordinates, as in "click(3,4)dbl".
        note("click" + at(x, y) + (dbl ? "dbl" : ""));
        return click;
    }
    bool onMouseWheel(int32_t x, int32_t y, int32_t, int32_t, brumo::MouseState) override {
        note("wheel" + at(x, y));
        return wheel;
    }
    void onMouseMove(int32_t x, int32_t y, int32_t, int32_t, brumo::MouseState) override { note("move" + at(x, y)); }
    void onBeginDrag() override { note("beginDrag"); }
    void onStopDrag() override { note("stopDrag"); }
    void onMouseDrag(int32_t x, int32_t y, int32_t, int32_t, brumo::MouseState) override { note("drag" + at(x, y)); }
    void onFocusEnter() override { note("focusEnter"); }
    void onFocusExit() override { note("focusExit"); }
    // Both key hooks answer with the one keys flag.
    bool onKeyDown(brumo::Key) override {
        note("keyDown");
        return keys;
    }
    bool onKeyUp(brumo::Key) override {
        note("keyUp");
        return keys;
    }
    void onAnimate(double, double) override { note("animate"); }
    void reflow() override { note("reflow"); }

    std::string name;
    // The element does not own the log; it must outlive every element that writes to it.
    std::string* log;
    brumo::Click click = brumo::Click::notConsumed;
    bool wheel = false;
    bool keys = false;
};
