// Baseline and progressive Huffman-coded JPEG decoder (8-bit samples, grey or
// YCbCr with luma sampling 1x1, 2x1, 1x2 or 2x2), with the integer inverse
// DCT, chroma upsampling and colour conversion pinned to the bit. Reads the
// JFIF and Exif densities. No arithmetic coding, lossless, hierarchical,
// 12-bit or CMYK.
//
// One call decodes one image; all state lives in that call, so any number of
// threads may decode at once. Memory comes from vimora/memory.h and is freed
// before the call returns, except the returned pixels. Bad input never crashes,
// hangs or reads out of bounds: the call answers an empty view.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vimora {

// Delivers up to maxBytes into dest; sets *eof when the stream has nothing
// more; answers the count delivered or -1 for an error.
using JpegReadProc = int (*)(uint8_t* dest, int maxBytes, bool* eof, void* user);

struct JpegView {
    size_t length = 0;        // bytes
    uint8_t* data = nullptr;  // freeMemory block, height rows of width x components bytes
};

// requestedComponents: -1 (the file's own count), 1, 3 or 4. The aspect ratio
// and density (vertical, dots per inch) are -1 unless the file gives them.
// When `errorCode` is not null it receives why the image was refused (0 when
// it was not); jpegErrorReason turns the code into words.
JpegView decompress_jpeg_image_from_stream(JpegReadProc read, void* user, int* width, int* height,
                                           int* fileComponents, float* pixelAspectRatio, float* dpi,
                                           int requestedComponents, int* errorCode = nullptr);

// The reason behind an error code of the decoder, in a few words; null for 0.
const char* jpegErrorReason(int errorCode);

// Exposed for tests: the integer inverse DCT of one dequantised block
// (natural order, row = vertical frequency) into 8x8 samples, rows first,
// through the plain (non-AVX2) build with the decoder's shortcuts.
void jpegInverseDCT(const int16_t* coefficients, uint8_t* samples, int stride);

// Exposed for tests: one YCbCr pixel to R, G, B.
void jpegYCbCrToRGB(int y, int cb, int cr, uint8_t* rgb);

// Exposed for tests: eight pixels of the 2x2 route (vector form) to RGBA.
void jpegYCbCrToRGBA8(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* rgba);

}  // namespace vimora
