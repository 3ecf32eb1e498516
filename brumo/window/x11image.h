// Xlib image access through the image's own function table.
//
// Xlib defines XDestroyImage, XGetPixel, XPutPixel, XSubImage and XAddPixel
// as macros over the function table every XImage carries (`f`); these are
// the same operations as functions, for code that wants a function to call
// or to take the address of. Each one only forwards its arguments to the
// matching table entry and returns its result; nothing is checked here.
//
// The names are also Xlib's macros: call them with the name in parentheses,
// `(brumo::XGetPixel)(image, x, y)`, so that the preprocessor leaves them
// alone. This is an X11-side header (it includes Xlib); only the window's
// X11 files include it.
//
// Threads: as Xlib's image calls (the image's owner, one at a time).
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace brumo {

int (XDestroyImage)(XImage* image) noexcept;
unsigned long (XGetPixel)(XImage* image, int x, int y) noexcept;
int (XPutPixel)(XImage* image, int x, int y, unsigned long pixel) noexcept;
XImage* (XSubImage)(XImage* image, int x, int y, unsigned int width, unsigned int height) noexcept;
int (XAddPixel)(XImage* image, long value) noexcept;

}  // namespace brumo
