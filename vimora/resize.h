// Separable image resampler with the calling shape the GUI toolkit uses:
// stbir_resize(input, size, stride, output, size, stride, pixel layout, data
// type, edge mode, filter number). Filters 6 to 13 are the added Lanczos and
// Magic Kernel family (13 = 2021 sharp, 11 = the blend the editor uses);
// point sampling is 14; 15 is a kernel and support the caller passes itself.
//
// Weights are computed once per call and per axis; the call allocates its
// working rows once (vimora/memory.h) and nothing per pixel. No state, so
// any thread may call it; it never ends the process and answers null for
// arguments it refuses.
//
// Colour handling: 8-bit and 16-bit values are scaled to 0..1, sRGB data is
// linearised first and encoded again after filtering; layouts with straight
// alpha (RGBA, BGRA, ARGB, ABGR, RA, AR) are filtered alpha-weighted
// (premultiplied on the way in, divided on the way out); the "_PM" layouts
// and the plain N-channel layouts are filtered as they are.
#pragma once

#include <cstdint>

namespace vimora {

enum stbir_pixel_layout : int {
    STBIR_BGR = 0,
    STBIR_1CHANNEL = 1,
    STBIR_2CHANNEL = 2,
    STBIR_RGB = 3,
    STBIR_RGBA = 4,
    STBIR_4CHANNEL = 5,
    STBIR_BGRA = 6,
    STBIR_ARGB = 7,
    STBIR_ABGR = 8,
    STBIR_RA = 9,
    STBIR_AR = 10,
    STBIR_RGBA_PM = 11,
    STBIR_BGRA_PM = 12,
    STBIR_ARGB_PM = 13,
    STBIR_ABGR_PM = 14,
    STBIR_RA_PM = 15,
    STBIR_AR_PM = 16,
};

enum stbir_datatype : int {
    STBIR_TYPE_UINT8 = 0,
    STBIR_TYPE_UINT8_SRGB = 1,
    STBIR_TYPE_UINT8_SRGB_ALPHA = 2,  // alpha stored as sRGB too
    STBIR_TYPE_UINT16 = 3,
    STBIR_TYPE_FLOAT = 4,
    STBIR_TYPE_HALF_FLOAT = 5,
};

enum stbir_edge : int {
    STBIR_EDGE_CLAMP = 0,
    STBIR_EDGE_REFLECT = 1,
    STBIR_EDGE_WRAP = 2,
    STBIR_EDGE_ZERO = 3,
};

enum stbir_filter : int {
    STBIR_FILTER_DEFAULT = 0,  // per axis: point at scale 1, Catmull-Rom enlarging, Mitchell reducing
    STBIR_FILTER_BOX = 1,      // trapezoid: area coverage
    STBIR_FILTER_TRIANGLE = 2,
    STBIR_FILTER_CUBICBSPLINE = 3,
    STBIR_FILTER_CATMULLROM = 4,
    STBIR_FILTER_MITCHELL = 5,
    STBIR_FILTER_LANCZOS2 = 6,
    STBIR_FILTER_LANCZOS2_5 = 7,
    STBIR_FILTER_LANCZOS3 = 8,
    STBIR_FILTER_LANCZOS4 = 9,
    STBIR_FILTER_MK2013 = 10,
    STBIR_FILTER_MKS2013_HS = 11,
    STBIR_FILTER_MKS2013 = 12,
    STBIR_FILTER_MKS2021 = 13,
    STBIR_FILTER_POINT_SAMPLE = 14,
    STBIR_FILTER_OTHER = 15,  // the caller's own kernel and support (the overload below)
};

// A kernel maps a signed distance (in filter space) and the scale of the
// pixel widths involved to a weight; a support gives the radius beyond which
// the kernel is zero.
using stbir__kernel_callback = float (*)(float x, float scale, void* user);
using stbir__support_callback = float (*)(float scale, void* user);

// Indexed by filter number; entry 0 (default) is resolved per axis and has
// no functions.
extern const stbir__kernel_callback stbir__builtin_kernels[15];
extern const stbir__support_callback stbir__builtin_supports[15];

// The added kernels, callable on their own.
float stbir__filter_lanczos(float x, float a);
float stbir__filter_mk2013(float x, float scale, void* user);
float stbir__filter_mks2013(float x, float scale, void* user);
float stbir__filter_mks2013_hs(float x, float scale, void* user);
float stbir__filter_mks2021(float x, float scale, void* user);

// The filter that number 0 stands for on an axis of the given scale
// (output size / input size) and sub-pixel shift.
int stbir__default_filter(double scale, double shift);

// Resamples input to output. Strides are in bytes (0: packed rows). When
// output is null a packed block is allocated with malloc and returned (the
// caller frees it); otherwise output is returned. Null on refused arguments
// (sizes not positive, unknown layout, type, edge or filter) or when memory
// runs out.
void* stbir_resize(const void* input_pixels, int input_w, int input_h, int input_stride_in_bytes,
                   void* output_pixels, int output_w, int output_h, int output_stride_in_bytes,
                   stbir_pixel_layout pixel_layout, stbir_datatype data_type, stbir_edge edge,
                   stbir_filter filter);

// The same with the caller's own kernel: filter must be STBIR_FILTER_OTHER
// and both functions given (any other combination is refused). They are
// called as the table's are, on both axes, with `user_data` as their last
// argument; the support must answer a finite radius from 0 to 2^24 source
// pixels (at scale 1), else the call is refused. Weights are normalised per
// output pixel like the table's; a kernel whose weights sum to 0 there gives
// 0 there.
void* stbir_resize(const void* input_pixels, int input_w, int input_h, int input_stride_in_bytes,
                   void* output_pixels, int output_w, int output_h, int output_stride_in_bytes,
                   stbir_pixel_layout pixel_layout, stbir_datatype data_type, stbir_edge edge,
                   stbir_filter filter, stbir__kernel_callback kernel, stbir__support_callback support,
                   void* user_data);

}  // namespace vimora
