// Fuzz target for Image::loadFromMemory over every format: the first four
// bytes choose the load flags (layout constraints included), the rest is the
// file. Whatever the bytes, the load must end with either a valid record or
// a message and type unknown, without crashing, hanging or leaking.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "vimora/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    int flags;
    std::memcpy(&flags, data, 4);
    // Keep the defined bits; the border and alignment fields stay small so
    // that the conversions, not the allocator, are exercised.
    flags &= 0x37F0FFF;
    vimora::Image image;
    const bool ok = image.loadFromMemory(data + 4, size - 4, flags);
    if (ok) {
        if (!vimora::isValidPixelType(image.type) || image.error) std::abort();
        // Touch the first and last rows: the storage must cover them.
        volatile uint8_t sink = 0;
        if (image.data && image.width > 0 && image.height > 0) {
            const size_t row = static_cast<size_t>(image.width) * vimora::pixelTypeSize(image.type);
            sink = sink + image.data[0] + image.data[row - 1];
            const uint8_t* last = image.data + static_cast<ptrdiff_t>(image.height - 1) * image.pitch;
            sink = sink + last[0] + last[row - 1];
        }
    } else if (image.type != vimora::unknown || !image.error) {
        std::abort();
    }
    std::free(image.allocation);
    return 0;
}
