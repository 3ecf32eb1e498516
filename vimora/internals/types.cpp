/*
 * Computes the pixel layout that a set of layout constraints asks for, then reallocates one block
 * large enough for all layers. The constraint bits are unpacked into a border, a row multiple,
 * trailing pixels and a row alignment, which give the row pitch and the layer size. The first
 * pixel is placed past the bonus bytes and the top-left border, then aligned; bottom-up order
 * moves it to the last row and negates the pitch. Every output is cleared first, so each early
 * return leaves zeros.
 */
#include "vimora/internals/types.h"

#include <cstdlib>
#include <cstring>

#include "vimora/memory.h"

namespace vimora {

namespace {
// multiple must be positive; e.g. roundUp(10, 4) = 13 / 4 * 4 = 12.
int64_t roundUp(int64_t value, int64_t multiple) { return (value + multiple - 1) / multiple * multiple; }
}  // namespace

void allocatePixelStorage(uint8_t* existing, PixelType type, int layers, int width, int height,
                          uint16_t constraints, int bonusBytes, bool zeroed, uint8_t** firstPixel,
                          uint8_t** block, int* pitch, int* layerOffset, bool* failure) {
    *firstPixel = nullptr;
    *block = nullptr;
    *pitch = 0;
    *layerOffset = 0;
    *failure = false;
    if (layers > kMaxLayers || width < 0 || height < 0 || layers < 0 || width > kMaxImageDimension ||
        height > kMaxImageDimension || bonusBytes < 0 || !isValidPixelType(type)) {
        *failure = true;
        return;
    }
    const int64_t border = (constraints & layoutBorderMask) >> 7;
    const int64_t multiple = int64_t(1) << (constraints & layoutMultiplicityMask);
    const int64_t trailing = (int64_t(1) << ((constraints & layoutTrailingMask) >> 2)) - 1;
    const int64_t alignment = int64_t(1) << ((constraints & layoutAlignmentMask) >> 4);
    const int64_t bpp = pixelTypeSize(type);

    int64_t rowPixels = width + border;
    // after is the right border plus the padding that brings border + width up to the multiple.
    // E.g. width 10, border 2, multiple 8: roundUp(12, 8) - 12 + 2 = 6, so a row spans 2 + 10 + 6
    // = 18 pixels.
    int64_t after = roundUp(rowPixels, multiple) - rowPixels + border;
    // trailing is only a minimum for after, never added on top of it.
    if (after < trailing) after = trailing;
    const int64_t rowPitch = roundUp((width + border + after) * bpp, alignment);
    const int64_t layerBytes = (height + 2 * border) * rowPitch;
    // The alignment - 1 spare bytes give room to round the first pixel up to the alignment below.
    int64_t size = layers * layerBytes + bonusBytes + alignment - 1;
    if (size > kMaxAllocation || rowPitch > INT32_MAX) {
        *failure = true;
        return;
    }
    if (size == 0) size = 1;  // keep a real block even for empty storage
    uint8_t* memory = static_cast<uint8_t*>(reallocateMemory(existing, static_cast<size_t>(size)));
    if (!memory) {
        *failure = true;
        return;
    }
    if (zeroed) std::memset(memory, 0, static_cast<size_t>(size));

    uintptr_t first = reinterpret_cast<uintptr_t>(memory) + bonusBytes + border * (rowPitch + bpp);
    first = (first + alignment - 1) / alignment * alignment;
    int64_t outPitch = rowPitch;
    // Bottom-up storage starts at the last row and walks back with a negative pitch.
    if ((constraints & layoutBottomUp) && outPitch > 0) {
        if (height > 1) first += (height - 1) * rowPitch;
        outPitch = -outPitch;
    }
    int64_t offset = 0;
    // A single layer keeps offset 0, so its layer size never has to fit an int.
    if (layers >= 2) {
        if (layerBytes > INT32_MAX) {
            freeMemory(memory);
            *failure = true;
            return;
        }
        offset = layerBytes;
    }
    *firstPixel = reinterpret_cast<uint8_t*>(first);
    *block = memory;
    *pitch = static_cast<int>(outPitch);
    *layerOffset = static_cast<int>(offset);
}

}  // namespace vimora
