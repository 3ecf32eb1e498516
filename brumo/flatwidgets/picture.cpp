#include "brumo/flatwidgets/picture.h"

#include "brumo/flatwidgets/filmstrip.h"
#include "vimora/image.h"

namespace brumo {

bool decodeWidgetPicture(const void* bytes, size_t length, OwnedImage<RGBA>& out) noexcept {
    vimora::Image image;
    if (!image.loadFromMemory(bytes, length, kWidgetPictureLoadFlags) || image.type != vimora::rgba8 ||
        image.pitch <= 0) {
        free(image.allocation);
        return false;
    }
    out.adoptBlock(image.width, image.height, reinterpret_cast<RGBA*>(image.data), image.pitch, image.allocation);
    return true;
}

bool scalePictureTo(const OwnedImage<RGBA>& source, OwnedImage<RGBA>& scaled, int32_t width, int32_t height,
                    bool alphaWeighted) noexcept {
    if (width < 0) width = 0;
    if (height < 0) height = 0;
    if (scaled.data != nullptr && scaled.width == width && scaled.height == height) return false;
    scaled.size(width, height);
    resizePicture(source.toRef(), scaled.toRef(), alphaWeighted);
    return true;
}

}  // namespace brumo
