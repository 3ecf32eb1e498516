// The key-to-character table of text entry, and the Xlib image functions
// forwarding to the image's own function table.
#include <gtest/gtest.h>

#include <cstdint>

#include "brumo/window/window.h"
#include "brumo/window/x11image.h"

namespace {

using brumo::Key;

TEST(GetCharFromKey, EveryKeyAsTheTableSays) {
    const char* digits = "0123456789";
    const char* lower = "abcdefghijklmnopqrstuvwxyz";
    const char* upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (int32_t k = -2; k <= 80; ++k) {
        // Keys 0 to 70 follow the table: 0 is a space, 5 to 14 are the digits, 15 to 40 lowercase,
        // 41 to 66 uppercase, 67 is 9 and 70 is 127. Every other value, including the -2 to -1 and
        // 71 to 80 outside that range, gives 0.
        char expected = 0;
        if (k == 0) expected = ' ';
        else if (k >= 5 && k <= 14) expected = digits[k - 5];
        else if (k >= 15 && k <= 40) expected = lower[k - 15];
        else if (k >= 41 && k <= 66) expected = upper[k - 41];
        else if (k == 67) expected = 9;  // backspace: the text box's "erase"
        else if (k == 70) expected = 127;
        EXPECT_EQ(int(brumo::getCharFromKey(Key(k))), int(expected)) << "key " << k;
    }
    // The named keys agree with the numbered table.
    EXPECT_EQ(brumo::getCharFromKey(Key::upperQ), 'Q');
    EXPECT_EQ(brumo::getCharFromKey(Key::enterKey), 0);
    EXPECT_EQ(brumo::getCharFromKey(Key::arrowUp), 0);
}

// An image whose table records what it was called with.
struct Calls {
    XImage* image = nullptr;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0;
    unsigned long pixel = 0;
    long value = 0;
    const char* last = "";
};
Calls calls;
XImage subImage;

int fakeDestroy(XImage* image) {
    // Destroy clears every recorded field first, so the image pointer seen afterwards is this
    // call's own.
    calls = {};
    calls.image = image;
    calls.last = "destroy";
    return 11;
}
unsigned long fakeGet(XImage* image, int x, int y) {
    calls.image = image;
    calls.x = x;
    calls.y = y;
    calls.last = "get";
    return 0xDEADBEEFCAFEul;
}
int fakePut(XImage* image, int x, int y, unsigned long pixel) {
    calls.image = image;
    calls.x = x;
    calls.y = y;
    calls.pixel = pixel;
    calls.last = "put";
    return 22;
}
XImage* fakeSub(XImage* image, int x, int y, unsigned int width, unsigned int height) {
    calls.image = image;
    calls.x = x;
    calls.y = y;
    calls.width = width;
    calls.height = height;
    calls.last = "sub";
    return &subImage;
}
int fakeAdd(XImage* image, long value) {
    calls.image = image;
    calls.value = value;
    calls.last = "add";
    return 33;
}

TEST(XlibImageFunctions, ForwardArgumentsAndResultsThroughTheImagesTable) {
    XImage image{};
    image.f.destroy_image = fakeDestroy;
    image.f.get_pixel = fakeGet;
    image.f.put_pixel = fakePut;
    image.f.sub_image = fakeSub;
    image.f.add_pixel = fakeAdd;

    EXPECT_EQ((brumo::XGetPixel)(&image, 3, -4), 0xDEADBEEFCAFEul);
    EXPECT_STREQ(calls.last, "get");
    EXPECT_EQ(calls.image, &image);
    EXPECT_EQ(calls.x, 3);
    EXPECT_EQ(calls.y, -4);

    // A pixel value wider than 32 bits must reach the table function intact.
    EXPECT_EQ((brumo::XPutPixel)(&image, 7, 8, 0xFFFFFFFFFFul), 22);
    EXPECT_STREQ(calls.last, "put");
    EXPECT_EQ(calls.x, 7);
    EXPECT_EQ(calls.y, 8);
    EXPECT_EQ(calls.pixel, 0xFFFFFFFFFFul);

    EXPECT_EQ((brumo::XSubImage)(&image, 1, 2, 300, 400), &subImage);
    EXPECT_STREQ(calls.last, "sub");
    EXPECT_EQ(calls.width, 300u);
    EXPECT_EQ(calls.height, 400u);

    EXPECT_EQ((brumo::XAddPixel)(&image, -5), 33);
    EXPECT_STREQ(calls.last, "add");
    EXPECT_EQ(calls.value, -5);

    EXPECT_EQ((brumo::XDestroyImage)(&image), 11);
    EXPECT_STREQ(calls.last, "destroy");
    EXPECT_EQ(calls.image, &image);
}

}  // namespace
