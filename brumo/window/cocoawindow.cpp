// The macOS window (see cocoawindow.h).
#include "brumo/window/cocoawindow.h"

#include <cstdio>

#include "brumo/core/nogc.h"

namespace brumo {

namespace {

SEL selector(const char* name) noexcept {
    // Each send looks its selector up by name.
    return sel_registerName(name);
}

// objc_msgSend is one entry point for every message: it is called through
// a pointer of the message's own signature.
template <class Result, class... Args>
Result objcSend(id receiver, const char* message, Args... args) noexcept {
    using Send = Result (*)(id, SEL, Args...);
    return reinterpret_cast<Send>(objc_msgSend)(receiver, selector(message), args...);
}

id classObject(const char* name) noexcept {
    return reinterpret_cast<id>(objc_getClass(name));
}

}  // namespace

CocoaWindow::CocoaWindow(id view, id window, id timer, bool standalone) noexcept
    : _standalone(standalone), _view(view), _window(window), _timer(timer) {}

CocoaWindow::~CocoaWindow() {
    // With _viewReleased set, the timer, the removal from the superview and the release are all
    // skipped.
    if (_viewReleased) {
        _view = nullptr;
        return;
    }
    _terminated = true;
    // The timer is stopped before the view leaves its superview and is released.
    if (_timer != nullptr) objcSend<void>(_timer, "invalidate");
    objcSend<void>(_view, "removeFromSuperview");
    objcSend<void>(_view, "release");
    _view = nullptr;
}

void CocoaWindow::waitEventAndDispatch() {
    if (!_standalone) {
        fputs("brumo: waitEventAndDispatch needs a standalone window\n", stderr);
        fatalError();
    }
    id application = objcSend<id>(classObject("NSApplication"), "sharedApplication");
    id distantFuture = objcSend<id>(classObject("NSDate"), "distantFuture");
    // The value of NSDefaultRunLoopMode.
    id mode = objcSend<id>(classObject("NSString"), "stringWithUTF8String:", "kCFRunLoopDefaultMode");
    // All bits set matches every event type. With distantFuture the call waits until an event
    // arrives, and dequeue removes it before it is sent.
    const NSUInteger anyEvent = ~NSUInteger(0);
    id event = objcSend<id>(application, "nextEventMatchingMask:untilDate:inMode:dequeue:", anyEvent,
                            distantFuture, mode, BOOL(1));
    objcSend<void>(application, "sendEvent:", event);
}

uint32_t CocoaWindow::getTimeMs() {
    const double seconds = objcSend<double>(classObject("NSDate"), "timeIntervalSinceReferenceDate");
    const double ms = seconds * 1000.0;
    // Out of range (or NaN) cannot be truncated meaningfully.
    if (!(ms >= 0.0 && ms < 18446744073709551616.0)) return 0;
    // The 64-bit count is then truncated to 32 bits, so the result wraps about every 49.7 days.
    return uint32_t(uint64_t(ms));
}

void* CocoaWindow::systemHandle() {
    // A standalone window answers its content view; an embedded one answers the view it was given.
    if (_standalone) return objcSend<id>(_window, "contentView");
    return _view;
}

// Only the view's frame changes, the third argument is ignored, and success is always reported.
bool CocoaWindow::requestResize(int32_t width, int32_t height, bool) {
    const NSSize size{double(width), double(height)};
    objcSend<void>(_view, "setFrameSize:", size);
    return true;
}

}  // namespace brumo
