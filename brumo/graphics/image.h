// Pixel views and owned pixel buffers.
//
// `ImageRef<P>` is a non-owning view of a rectangle of pixels: width,
// height, pitch in bytes (signed) and the top-left pixel. It stays valid only
// while the buffer it points into is neither resized nor freed, and does no
// bounds checks: callers clip to the view first.
//
// `OwnedImage<P>` owns a pixel buffer with optional margins: `border`
// pixels above, below and left of the image area and `borderRight` pixels
// right of every row, rows padded to `alignment` bytes. This is the one
// place where the toolkit lays out pixel memory (see `size`). A fresh or
// resized buffer is zero-filled, margins included, so a pass that reads
// margins or padding before anything was drawn there reads zeros, never
// stale heap content; only caches that overwrite every pixel before reading
// it skip the clearing (`sizeForOverwrite`). Blocks of `kSystemBlockMinBytes`
// or more are system blocks (brumo/core/sysblock.h), so that freeing a
// picture or a map gives its memory back; smaller ones come from the C
// heap. A block taken over with `adoptBlock` is freed by the function that
// came with it. The `try` forms answer false when the memory cannot be had
// and leave the image as it was; the others end the process then.
//
// Not here: blits, blends and resampling (the drawing modules), decoding
// (the image library; `adoptBlock` takes over what it decoded).
//
// Threads: an image is used by one thread at a time; views of disjoint
// pixels may be written from several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "brumo/core/nogc.h"
#include "brumo/core/sysblock.h"
#include "brumo/graphics/box.h"
#include "brumo/graphics/color.h"

namespace brumo {

template <class P>
struct ImageRef {
    int32_t width = 0;
    int32_t height = 0;
    int64_t pitch = 0;  // bytes from one row to the next
    P* pixels = nullptr;

    P* row(int32_t y) const noexcept {
        return reinterpret_cast<P*>(reinterpret_cast<uint8_t*>(pixels) + int64_t(y) * pitch);
    }

    // Sub-view over `b` (in this view's coordinates); `b` must lie inside.
    ImageRef crop(const Box& b) const noexcept {
        ImageRef r;
        r.width = b.max.x - b.min.x;
        r.height = b.max.y - b.min.y;
        r.pitch = pitch;
        r.pixels = row(b.min.y) + b.min.x;
        return r;
    }

    Box bounds() const noexcept { return Box(0, 0, width, height); }
};

template <class P>
class OwnedImage {
public:
    // Blocks from this size on come from the system.
    static constexpr size_t kSystemBlockMinBytes = size_t(256) << 10;

    OwnedImage() noexcept = default;
    OwnedImage(const OwnedImage&) = delete;
    OwnedImage& operator=(const OwnedImage&) = delete;
    ~OwnedImage() { release(); }

    // Frees the block; the image is empty again (every field zero).
    void release() noexcept {
        freeAllocation();
        allocation = nullptr;
        data = nullptr;
        width = height = pitch = border = borderRight = 0;
        systemBlock = false;
        adoptedBlockFree = nullptr;
    }

    // Gives the image a size and layout (sizes below 0 count as 0):
    //   pitch = (border + width + borderRight) x bpp, rounded up to alignment;
    //   rows  = height + 2 x border;
    //   data  = allocation + border x pitch + border x bpp, rounded up to
    //           alignment (the block has alignment - 1 spare bytes for it).
    // The whole block is zeroed. Views taken before are invalid afterwards.
    // A size that cannot be allocated ends the process.
    void size(int32_t newWidth, int32_t newHeight, int32_t newBorder = 0, int32_t newBorderRight = 0,
              int32_t alignment = 1) noexcept {
        const size_t bytes = sizeUncleared(newWidth, newHeight, newBorder, newBorderRight, alignment);
        memset(allocation, 0, bytes);
    }

    // `size` without the zeroing, for a caller that clears the block itself
    // (the frame pipeline clears its maps on its workers): the laidOutBytes()
    // bytes from `allocation` on must be cleared before the image is used
    // (a fresh system block already reads as zeros). Answers the size of the
    // whole block.
    size_t sizeUncleared(int32_t newWidth, int32_t newHeight, int32_t newBorder = 0, int32_t newBorderRight = 0,
                         int32_t alignment = 1) noexcept {
        size_t bytes = 0;
        if (!trySizeUncleared(newWidth, newHeight, newBorder, newBorderRight, alignment, &bytes)) onOutOfMemory();
        return bytes;
    }

    // sizeUncleared that answers false, leaving the image unchanged, when
    // the block cannot be had; *blockBytes (when given) takes the size of
    // the whole block.
    bool trySizeUncleared(int32_t newWidth, int32_t newHeight, int32_t newBorder = 0, int32_t newBorderRight = 0,
                          int32_t alignment = 1, size_t* blockBytes = nullptr) noexcept {
        if (newWidth < 0) newWidth = 0;
        if (newHeight < 0) newHeight = 0;
        if (newBorder < 0) newBorder = 0;
        if (newBorderRight < 0) newBorderRight = 0;
        if (alignment < 1) alignment = 1;
        constexpr size_t bpp = sizeof(P);

        size_t rowBytes = (size_t(newBorder) + size_t(newWidth) + size_t(newBorderRight)) * bpp;
        if (alignment > 1) rowBytes = (rowBytes + size_t(alignment) - 1) / size_t(alignment) * size_t(alignment);
        const size_t rows = size_t(newHeight) + 2 * size_t(newBorder);
        if (rowBytes > INT32_MAX || (rows != 0 && rowBytes > (SIZE_MAX / 4) / rows)) return false;
        size_t bytes = rowBytes * rows;
        if (alignment > 1) bytes += size_t(alignment) - 1;
        // realloc(p, 0) may free and return null: keep at least one byte.
        if (bytes == 0) bytes = 1;
        if (!takeBlock(bytes, true)) return false;

        width = newWidth;
        height = newHeight;
        border = newBorder;
        borderRight = newBorderRight;
        pitch = int32_t(rowBytes);
        uintptr_t first = uintptr_t(allocation) + size_t(newBorder) * rowBytes + size_t(newBorder) * bpp;
        if (alignment > 1) first = (first + uintptr_t(alignment) - 1) / uintptr_t(alignment) * uintptr_t(alignment);
        data = reinterpret_cast<P*>(first);
        if (blockBytes != nullptr) *blockBytes = bytes;
        return true;
    }

    // `size` without margins, for a cache whose every pixel is written
    // before anything reads it (a picture scaled to a widget, the frames
    // of a film strip): the block is neither cleared nor copied. A new
    // size takes a fresh block, so pixels nobody writes are never touched
    // (a film strip of a hundred frames of which one is shown costs the
    // memory of that one). Asking for the current size keeps the block
    // and its pixels. `dense` tells that every pixel is written at once (a
    // whole picture scaled): the block may then take huge pages.
    void sizeForOverwrite(int32_t newWidth, int32_t newHeight, bool dense = false) noexcept {
        if (!trySizeForOverwrite(newWidth, newHeight, dense)) onOutOfMemory();
    }

    // sizeForOverwrite that answers false, leaving the image unchanged,
    // when the block cannot be had.
    bool trySizeForOverwrite(int32_t newWidth, int32_t newHeight, bool dense = false) noexcept {
        if (newWidth < 0) newWidth = 0;
        if (newHeight < 0) newHeight = 0;
        if (allocation != nullptr && newWidth == width && newHeight == height && border == 0 && borderRight == 0 &&
            pitch == int32_t(size_t(newWidth) * sizeof(P)))
            return true;
        const size_t rowBytes = size_t(newWidth) * sizeof(P);
        if (rowBytes > INT32_MAX || (newHeight != 0 && rowBytes > (SIZE_MAX / 4) / size_t(newHeight)))
            return false;
        const size_t bytes = rowBytes * size_t(newHeight);
        if (!takeBlock(bytes == 0 ? 1 : bytes, false, dense)) return false;
        width = newWidth;
        height = newHeight;
        border = 0;
        borderRight = 0;
        pitch = int32_t(rowBytes);
        data = static_cast<P*>(allocation);
        return true;
    }

    // Bytes from the start of the block to the end of the last margin row:
    // everything of the layout that can be read (the rest is alignment
    // slack). 0 without a block.
    size_t laidOutBytes() const noexcept {
        if (allocation == nullptr) return 0;
        const uint8_t* first = reinterpret_cast<const uint8_t*>(data) - int64_t(border) * pitch - int64_t(border) * int64_t(sizeof(P));
        return size_t(first - static_cast<const uint8_t*>(allocation)) + size_t(pitch) * (size_t(height) + 2 * size_t(border));
    }

    ImageRef<P> toRef() const noexcept {
        ImageRef<P> r;
        r.width = width;
        r.height = height;
        r.pitch = pitch;
        r.pixels = data;
        return r;
    }

    // Takes over a decoded block, which this image frees with
    // `freeFunction` (the allocator's own: the image library's for what it
    // decoded). No pixel is copied; the previous block, if any, is freed.
    void adoptBlock(int32_t w, int32_t h, P* firstPixel, int32_t rowPitch, void* block,
                    void (*freeFunction)(void*)) noexcept {
        if (allocation != block) freeAllocation();
        systemBlock = false;
        adoptedBlockFree = freeFunction;
        width = w;
        height = h;
        data = firstPixel;
        pitch = rowPitch;
        allocation = block;
        border = 0;
        borderRight = 0;
    }

    // Copies the edge pixels of the image area into the margins next to the
    // parts of `b` (inside the image area) that touch an edge of the image:
    // rows above and below, columns left and right, and the four corners.
    // Used on the depth map so that 3x3 reads at its edges need no tests.
    void replicateBordersTouching(const Box& b) noexcept {
        if (width <= 0 || height <= 0) return;
        const bool left = b.min.x == 0, right = b.max.x == width;
        const bool top = b.min.y == 0, bottom = b.max.y == height;
        if (top) replicateRow(b, 0, -border, -1, left, right);
        for (int32_t y = b.min.y; y < b.max.y; ++y) {
            P* r = rowPtr(y);
            if (left)
                for (int32_t x = -border; x < 0; ++x) r[x] = r[0];
            if (right)
                for (int32_t x = width; x < width + borderRight; ++x) r[x] = r[width - 1];
        }
        if (bottom) replicateRow(b, height - 1, height, height + border - 1, left, right);
    }

    int32_t width = 0;
    int32_t height = 0;
    P* data = nullptr;
    int32_t pitch = 0;
    void* allocation = nullptr;
    int32_t border = 0;
    int32_t borderRight = 0;
    bool systemBlock = false;  // allocation is a system block (else C heap)
    void (*adoptedBlockFree)(void*) = nullptr;  // frees an adopted allocation

private:
    // Frees `allocation` with its allocator's function (fields unchanged).
    void freeAllocation() noexcept {
        if (adoptedBlockFree != nullptr)
            adoptedBlockFree(allocation);
        else if (systemBlock)
            systemBlockFree(allocation);
        else
            free(allocation);
    }

    // Makes `allocation` a block of `bytes` bytes (content not kept);
    // false, with the image untouched, when it cannot be had. `mayReuse`
    // keeps a C-heap block through realloc; `dense` blocks (every pixel
    // used) may take huge pages, the sparse ones of sizeForOverwrite not.
    bool takeBlock(size_t bytes, bool mayReuse, bool dense = true) noexcept {
        if (bytes >= kSystemBlockMinBytes) {
            if (systemBlock && systemBlockSize(allocation) == bytes) return true;
            void* block = systemBlockAllocate(bytes, dense);
            if (block == nullptr) return false;
            freeAllocation();
            allocation = block;
            systemBlock = true;
            adoptedBlockFree = nullptr;
            return true;
        }
        void* block;
        if (mayReuse && !systemBlock && adoptedBlockFree == nullptr) {
            block = realloc(allocation, bytes);
            if (block == nullptr) return false;
        } else {
            block = malloc(bytes);
            if (block == nullptr) return false;
            freeAllocation();
        }
        allocation = block;
        systemBlock = false;
        adoptedBlockFree = nullptr;
        return true;
    }

    P* rowPtr(int32_t y) const noexcept {
        return reinterpret_cast<P*>(reinterpret_cast<uint8_t*>(data) + int64_t(y) * pitch);
    }

    // Margin rows y0..y1 (inclusive) take row `src` over [b.min.x, b.max.x),
    // plus the corners when the box touches the left or right edge.
    void replicateRow(const Box& b, int32_t src, int32_t y0, int32_t y1, bool left, bool right) noexcept {
        const P* s = rowPtr(src);
        for (int32_t y = y0; y <= y1; ++y) {
            P* d = rowPtr(y);
            if (left)
                for (int32_t x = -border; x < 0; ++x) d[x] = s[0];
            for (int32_t x = b.min.x; x < b.max.x; ++x) d[x] = s[x];
            if (right)
                for (int32_t x = width; x < width + borderRight; ++x) d[x] = s[width - 1];
        }
    }
};

}  // namespace brumo
