/*
 * Draws the background root's picture stretched over the whole UI: it is decoded once from the
 * embedded file by name, and each draw copies only the dirty rectangles from a copy at the UI's
 * size.
 */
#include "brumo/flatwidgets/flatbackgroundgui.h"

namespace brumo {

bool loadEmbeddedBackground(const char* name, OwnedImage<RGBA>& out) noexcept {
    const EmbeddedFile file = getEmbeddedFile(name);
    // An unknown name gives an empty record, so it is refused here before any decoding.
    if (file.data == nullptr || file.length == 0) return false;
    return decodeWidgetPicture(file.data, file.length, out);
}

void drawStretchedBackground(const OwnedImage<RGBA>& background, OwnedImage<RGBA>& scaled, int32_t width,
                             int32_t height, ImageRef<RGBA> rawMap, const Box* dirtyRects, size_t count) noexcept {
    scalePictureTo(background, scaled, width, height, false);
    for (size_t i = 0; i < count; ++i) copyRect(rawMap, scaled.toRef(), dirtyRects[i]);
}

}  // namespace brumo
