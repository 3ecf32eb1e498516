// JPEG loader: drives the decoder of vimora/codecs/jpegload over the stream
// and adopts its buffer when it already has the requested type.
#include <cstdlib>

#include "vimora/codecs/jpegload.h"
#include "vimora/image.h"
#include "vimora/memory.h"
#include "vimora/plugin.h"

namespace vimora {

namespace {

// The user pointer given to the decoder, pairing the callbacks with their handle.
struct StreamPair {
    const IOStream* io;
    void* handle;
};

// Reads through the library stream; never reports an error, the stream's
// end flag ends the input.
int stream_read_jpeg(uint8_t* dest, int maxBytes, bool* eof, void* user) {
    StreamPair* s = static_cast<StreamPair*>(user);
    // A non-positive request reads nothing without calling the stream.
    size_t got = maxBytes > 0 ? s->io->read(dest, 1, static_cast<size_t>(maxBytes), s->handle) : 0;
    *eof = s->io->eof(s->handle) != 0;
    // got is at most maxBytes, so it fits an int.
    return static_cast<int>(got);
}

}  // namespace

void loadJPEG(Image* image, const IOStream* io, void* handle, int, int flags, void*) {
    if (loadFlagsContradict(flags)) {
        image->fail(kErrInvalidFlags);
        return;
    }
    // -1 keeps the file's own component count. Later assignments win, so loadRGB with loadNoAlpha
    // gives 3 and loadRGB with loadAlpha gives 4.
    int requested = -1;
    if ((flags & loadGreyscale) && (flags & loadNoAlpha)) requested = 1;
    if ((flags & loadRGB) && (flags & loadAlpha)) requested = 4;
    if ((flags & loadRGB) && (flags & loadNoAlpha)) requested = 3;

    StreamPair pair{io, handle};
    int width = 0, height = 0, components = 0;
    float aspect = -1.0f, dpi = -1.0f;
    JpegView view =
        decompress_jpeg_image_from_stream(stream_read_jpeg, &pair, &width, &height, &components, &aspect, &dpi, requested);
    if (!view.data) {
        image->fail(kErrDecodingFailed);
        return;
    }
    if (components != 1 && components != 3 && components != 4) {
        freeMemory(view.data);
        image->fail(kErrComponentCount);
        return;
    }
    if (width < 0 || height < 0 || width > kMaxImageDimension || height > kMaxImageDimension) {
        freeMemory(view.data);
        image->fail(kErrSizeLimits);
        return;
    }
    // The delivered component count picks the type; samples are one byte each, so the rows are
    // packed at width * delivered bytes.
    const int delivered = requested > 0 ? requested : components;
    image->type = delivered == 1 ? l8 : delivered == 3 ? rgb8 : rgba8;
    image->data = view.data;
    // The decoder's buffer is adopted as the allocation and released with freeMemory, as on the
    // error paths above.
    image->allocation = view.data;
    image->width = width;
    image->height = height;
    image->pitch = width * delivered;
    image->layerCount = 1;
    image->layerOffset = 0;
    image->layoutConstraints = 0;
    image->pixelAspectRatio = aspect;
    image->dpi = dpi;
    // The low 16 bits of flags are passed as the layout constraints of the conversion.
    image->convertTo(applyLoadFlags(static_cast<PixelType>(image->type), flags),
                     static_cast<uint16_t>(flags & 0xFFFF));
}

}  // namespace vimora
