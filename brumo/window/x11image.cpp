// Xlib image access through the image's function table (see x11image.h).
#include "brumo/window/x11image.h"

namespace brumo {

// The name in parentheses keeps Xlib's function-like macro of the same name from expanding, so
// this and each definition below declare real functions in brumo.
int (XDestroyImage)(XImage* image) noexcept {
    return image->f.destroy_image(image);
}

unsigned long (XGetPixel)(XImage* image, int x, int y) noexcept {
    return image->f.get_pixel(image, x, y);
}

int (XPutPixel)(XImage* image, int x, int y, unsigned long pixel) noexcept {
    return image->f.put_pixel(image, x, y, pixel);
}

XImage* (XSubImage)(XImage* image, int x, int y, unsigned int width, unsigned int height) noexcept {
    return image->f.sub_image(image, x, y, width, height);
}

// Adds value to every pixel of the image, through the image's own table entry.
int (XAddPixel)(XImage* image, long value) noexcept {
    return image->f.add_pixel(image, value);
}

}  // namespace brumo
