// SQZ: a lossy wavelet image format with embedded bitplane coding, for grey
// and colour images of 8 bits per channel. The stream can be cut anywhere;
// a shorter stream gives a coarser image.
//
// Stream (bits, most significant bit of each byte first):
//
//   bits field
//   8    magic A5
//   16   width - 1             width 8..65,535
//   16   height - 1            height 8..65,535
//   2    colour mode           0 grey, 1 YCoCg-R, 2 OKLab, 3 fixed linear transform
//   3    wavelet levels - 1    1..8 levels, at most floor(log2(min(w, h))) - 2
//   2    scan order            0 raster, 1 snake, 2 Morton (Z order), 3 Hilbert
//   1    flag                  1 when the encoder stopped before the last bitplane
//                              (informational; decoding does not depend on it)
//
// then the coefficient bitstream. Each plane (1 for grey, 3 otherwise) goes
// through `levels` levels of the reversible integer 5/3 wavelet: horizontal
// then vertical at each level, low halves ((n + 1) / 2 samples) first, so a
// level's LL sits top-left, HL top-right, LH bottom-left and HH bottom-right.
//
// Coefficients are sign-folded (magnitude x 2 + sign) and sent by bitplanes
// in sweeps r = 0, 1, 2, ...: the subbands are visited from the coarsest
// level to the finest, within a level LL (coarsest level only), HL, LH, HH,
// and within a subband plane 0, 1, 2. A visited subband whose schedule value
// (`SQZ_schedule`) equals r is started: its coefficients, in its scan order,
// form its insignificant list, and a 4-bit field gives its bitplane count.
// Then every started subband with bitplanes left gets its next bitplane k
// (counting down from count - 1):
//   - sorting pass: for each coefficient becoming significant, one sign bit
//     and the distance from the previous position in the insignificant list
//     as an interleaved Elias-gamma code (start at 1; each 0 bit is followed
//     by one value bit appended to the number, a 1 bit ends it; the distance
//     is the number - 1). The coefficient leaves the list (so the position
//     stays where it was) and joins the significant list. A distance that
//     runs past the end of the list ends the pass;
//   - refinement pass: one bit for every coefficient that was significant
//     before this bitplane, in the order they became significant;
//   - the subband's count goes down by one.
// The stream ends when every subband has sent every bitplane, or wherever it
// was cut. A significant coefficient whose lowest bitplanes were not received
// gets the highest missing bit set (the middle of what is left).
//
// Colour to 8-bit samples (clamped to 0..255): grey v + 128; YCoCg-R
// t = Y - (Cg >> 1), G = Cg + t, B = t - (Co >> 1), R = B + Co, each + 128;
// OKLab with L = (P0 + 128) / 255, a = P1 / 512, b = P2 / 512 in 12-bit fixed
// point through the sRGB tables; mode 3 the fixed integer transform in
// `SQZ_decode`'s comments.
//
// Pure functions: no state between calls, any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vimora {

struct SQZ_image_descriptor_t {
    int color_mode = 0;  // 0 grey, 1 YCoCg-R, 2 OKLab, 3 fixed transform
    int scan_order = 0;  // 0 raster, 1 snake, 2 Morton, 3 Hilbert
    int width = 0;
    int height = 0;
    int num_levels = 0;
    int num_planes = 0;
    int flag = 0;
};

enum : int {
    SQZ_OK = 0,
    SQZ_ERROR = -1,             // internal failure (allocation)
    SQZ_INVALID_ARGUMENTS = -2,  // unusable arguments or header
    SQZ_BUFFER_TOO_SMALL = -3,   // needed size written back
    SQZ_OUT_OF_RANGE = -4,       // a header value outside its limits
};

constexpr size_t kSQZHeaderBits = 48;
constexpr int kSQZMaxLevels = 8;
constexpr int kSQZMaxBitplanes = 15;
// A stream may be cut anywhere, so a few bytes can describe a huge picture
// whose decoding costs time and memory in proportion to its pixels. Streams
// that would stand for more pixels than this per byte are refused as out of
// range (even coarse real pictures carry far more than 0.002 bits a pixel).
constexpr uint64_t kSQZMaxPixelsPerByte = 4096;

/// Decodes `in` into `out` (width x height x planes bytes, interleaved).
/// Refuses with -4 a header whose pixel count exceeds kSQZMaxPixelsPerByte
/// times the stream's length.
/// `outSize` holds the buffer's size on entry; on -3 it receives the needed
/// size (and `desc` is filled). See SQZ_OK and friends for the results.
int SQZ_decode(const uint8_t* in, size_t inSize, uint8_t* out, size_t* outSize, SQZ_image_descriptor_t* desc);

int SQZ_number_of_planes(int colorMode);

/// The sweep in which a subband starts (subband 0 LL, 1 HL, 2 LH, 3 HH;
/// level counted from the coarsest, 0..7).
int SQZ_schedule(int colorMode, int plane, int levelFromCoarsest, int subband);

/// Geometry of one subband inside a plane of `width` x `height` split into
/// `levels` levels (level 1 is the finest).
struct SQZ_subband {
    int x, y, width, height;
};
SQZ_subband SQZ_subband_rect(int width, int height, int level, int subband);

/// Fills `order` (width x height entries) with the subband's coefficient
/// indices (y x width + x) in the given scan order.
void SQZ_scan_init(int scanOrder, int width, int height, uint32_t* order);

/// Inverse wavelet transform of a plane in place (`stride` in elements).
/// False when its scratch row cannot be allocated.
bool SQZ_idwt(int32_t* plane, int width, int height, int stride, int levels);

/// Forward direction, present for encoders: the same transform as SQZ_idwt
/// undoes exactly.
bool SQZ_fdwt(int32_t* plane, int width, int height, int stride, int levels);

/// OKLab planes to and from 8-bit sRGB, `count` samples (encode: rgb in,
/// planes out).
void SQZ_color_process_oklab(int32_t* p0, int32_t* p1, int32_t* p2, uint8_t* rgb, size_t count, bool encode);

extern const uint16_t SQZ_sRGB_to_linear[256];
extern const uint16_t SQZ_linear_to_sRGB[256];

}  // namespace vimora
