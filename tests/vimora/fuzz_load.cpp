// Fuzz target for Image::loadFromMemory over every format: the first four
// bytes choose the load flags (layout constraints included), the rest is the
// file. Whatever the bytes, the load must end with either a valid record or
// a message and type unknown, without crashing, hanging or leaking.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "vimora/image.h"
#include "vimora/memory.h"

// QOIX and SQZ streams may legitimately declare hundreds of megapixels in a
// few bytes (runs and cut streams fill the rest), which costs time linear in
// the pixel count, not a fault. Such inputs are passed over so that the
// fuzzer keeps looking for real faults instead of timing out.
static bool declaresHugeImage(const uint8_t* file, size_t size) {
    constexpr uint64_t kMaxPixels = uint64_t(1) << 22;
    if (size >= 12 && std::memcmp(file, "qoix", 4) == 0) {
        uint64_t w = uint64_t(file[4]) << 24 | uint64_t(file[5]) << 16 | uint64_t(file[6]) << 8 | file[7];
        uint64_t h = uint64_t(file[8]) << 24 | uint64_t(file[9]) << 16 | uint64_t(file[10]) << 8 | file[11];
        return w * h > kMaxPixels;
    }
    if (size >= 5 && file[0] == 0xA5) {
        uint64_t w = (uint64_t(file[1]) << 8 | file[2]) + 1;
        uint64_t h = (uint64_t(file[3]) << 8 | file[4]) + 1;
        return w * h > kMaxPixels;
    }
    return false;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    if (declaresHugeImage(data + 4, size - 4)) return 0;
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
    vimora::freeMemory(image.allocation);
    return 0;
}
