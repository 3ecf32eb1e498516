// JPEG decoding against libjpeg-turbo with the same output (RGBA, integer
// IDCT), PNG loading against stb_image called directly, and the resampler
// at the editor's sizes. Inputs are made in process at start-up.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include <jpeglib.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

#include "vimora/image.h"
#include "vimora/memory.h"
#include "vimora/plugin.h"
#include "vimora/resize.h"

namespace {

// A photo-like RGB picture: smooth shading, some texture and edges.
std::vector<uint8_t> picture(int w, int h) {
    // Three bytes per pixel with rows packed and no padding, so pixel (x, y) starts at byte (y * w
    // + x) * 3.
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    // A fixed seed gives the same noise, and so the same encoded files, on every run, which keeps
    // timings comparable between runs.
    std::mt19937 rng(1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double u = double(x) / w, v = double(y) / h;
            // rng() % 9 is 0..8, so each pixel gets one noise value in -4..4, added to all three
            // of its channels.
            int n = int(rng() % 9) - 4;
            uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
            // Red is a horizontal ramp from 60 to 210 plus a vertical ripple of up to ±20; the
            // clamp keeps the sum with noise inside 0..255.
            p[0] = uint8_t(std::clamp(int(60 + 150 * u + 20 * std::sin(40 * v)) + n, 0, 255));
            p[1] = uint8_t(std::clamp(int(128 + 90 * std::sin(7 * u + 5 * v)) + n, 0, 255));
            // Blue is a checkerboard of 40-pixel squares at 180 or 70, which gives the encoder
            // hard edges. For example, x = 45 and y = 10 give 1 + 0, which is odd, so blue is 180.
            p[2] = uint8_t(std::clamp(int(((x / 40 + y / 40) & 1) ? 180 : 70) + n, 0, 255));
        }
    return rgb;
}

// Encodes the test picture at quality 90. `restart` is the restart interval in MCUs, and 0 writes
// no restart markers.
std::vector<uint8_t> encodeJpeg(int w, int h, int restart) {
    std::vector<uint8_t> rgb = picture(w, h);
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // libjpeg allocates and grows the output buffer itself. `out` and `size` hold the result only
    // after jpeg_finish_compress, and the buffer is released with free below.
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = w;
    c.image_height = h;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // jpeg_set_defaults picks its defaults from in_color_space, so it must come after that field
    // is set. Quality and the restart interval are set after it so the defaults do not overwrite
    // them.
    jpeg_set_defaults(&c);
    // TRUE limits the quantisation table entries to the baseline range.
    jpeg_set_quality(&c, 90, TRUE);
    c.restart_interval = restart;  // 4:2:0 is the default sampling
    jpeg_start_compress(&c, TRUE);
    // One scanline per call; next_scanline advances by the rows written.
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = &rgb[size_t(c.next_scanline) * w * 3];
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    // Copies into a vector so the caller owns ordinary memory and libjpeg's buffer can be freed at
    // once.
    std::vector<uint8_t> bytes(out, out + size);
    std::free(out);
    return bytes;
}

// Encoded once, on the first call. The benchmark functions call this while building their
// arguments, before the timed loop starts, so encoding is never timed.
const std::vector<uint8_t>& jpegSmall() {
    static std::vector<uint8_t> bytes = encodeJpeg(1200, 632, 75);
    return bytes;
}
const std::vector<uint8_t>& jpegLarge() {
    // 12 megapixels with no restart markers.
    static std::vector<uint8_t> bytes = encodeJpeg(4000, 3000, 0);
    return bytes;
}

// Each iteration decodes into a fresh Image and frees its allocation, so allocation is timed here
// just as malloc and free are in decodeTurbo.
void decodeOurs(benchmark::State& state, const std::vector<uint8_t>& bytes) {
    for (auto _ : state) {
        vimora::Image image;
        // A failed decode reports the benchmark as an error with the image's message, rather than
        // timing the failure.
        if (!image.loadFromMemory(bytes.data(), bytes.size(), 0x21A0C00)) state.SkipWithError(image.error);
        // Keeps the compiler from dropping the decode as unused.
        benchmark::DoNotOptimize(image.data);
        vimora::freeMemory(image.allocation);
    }
}

// Output is set to RGBA with the integer IDCT so libjpeg-turbo does the same work as decodeOurs.
void decodeTurbo(benchmark::State& state, const std::vector<uint8_t>& bytes) {
    for (auto _ : state) {
        jpeg_decompress_struct d;
        jpeg_error_mgr err;
        d.err = jpeg_std_error(&err);
        jpeg_create_decompress(&d);
        jpeg_mem_src(&d, bytes.data(), bytes.size());
        jpeg_read_header(&d, TRUE);
        // These fields are set after jpeg_read_header, which fills them with its own defaults.
        // JCS_EXT_RGBA is a libjpeg-turbo extension giving four bytes per pixel.
        d.out_color_space = JCS_EXT_RGBA;
        d.dct_method = JDCT_ISLOW;
        jpeg_start_decompress(&d);
        // output_width and output_height are known only after jpeg_start_decompress.
        uint8_t* pixels = static_cast<uint8_t*>(std::malloc(size_t(d.output_width) * d.output_height * 4));
        while (d.output_scanline < d.output_height) {
            JSAMPROW row = pixels + size_t(d.output_scanline) * d.output_width * 4;
            jpeg_read_scanlines(&d, &row, 1);
        }
        jpeg_finish_decompress(&d);
        jpeg_destroy_decompress(&d);
        benchmark::DoNotOptimize(pixels);
        std::free(pixels);
    }
}

// jpegSmall() runs before decodeOurs enters its loop, so a first call encodes outside the timing.
void BM_Jpeg1200x632_Vimora(benchmark::State& s) { decodeOurs(s, jpegSmall()); }
void BM_Jpeg1200x632_LibjpegTurbo(benchmark::State& s) { decodeTurbo(s, jpegSmall()); }
void BM_Jpeg4000x3000_Vimora(benchmark::State& s) { decodeOurs(s, jpegLarge()); }
void BM_Jpeg4000x3000_LibjpegTurbo(benchmark::State& s) { decodeTurbo(s, jpegLarge()); }
BENCHMARK(BM_Jpeg1200x632_Vimora)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jpeg1200x632_LibjpegTurbo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jpeg4000x3000_Vimora)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jpeg4000x3000_LibjpegTurbo)->Unit(benchmark::kMillisecond);

// Five 80 x 8080 RGBA film strips: shaded discs with soft edges on a
// transparent background, one frame per 80 x 80 cell.
const std::vector<std::vector<uint8_t>>& strips() {
    // The lambda runs once, when the static is first initialised, and builds all five files.
    static std::vector<std::vector<uint8_t>> files = [] {
        std::vector<std::vector<uint8_t>> out;
        for (int s = 0; s < 5; ++s) {
            vimora::Image image;
            image.type = vimora::rgba8;
            image.width = 80;
            image.height = 8080;
            image.layerCount = 1;
            // 80 pixels times 4 bytes gives a pitch of 320, so rows are packed.
            image.pitch = 320;
            std::vector<uint8_t> px(size_t(320) * 8080);
            for (int y = 0; y < 8080; ++y)
                for (int x = 0; x < 80; ++x) {
                    // dx and dy are measured from the centre of the current 80 x 80 cell, and y %
                    // 80 restarts them for each frame. 39.5 falls between pixels 39 and 40.
                    double dx = x - 39.5, dy = y % 80 - 39.5, r = std::sqrt(dx * dx + dy * dy);
                    // y / 80 is the frame index, 0..100. The rotation grows by 0.05 radians per
                    // frame, and strip s starts s radians further on, so the five files differ.
                    double angle = (y / 80) * 0.05 + s;
                    uint8_t* p = &px[(size_t(y) * 80 + x) * 4];
                    p[0] = uint8_t(120 + 80 * std::cos(std::atan2(dy, dx) + angle));
                    p[1] = uint8_t(100 + 60 * dx / 40);
                    p[2] = uint8_t(90 + 50 * dy / 40);
                    // Alpha is 255 inside radius 35 and 0 beyond 36, with a one-pixel ramp
                    // between. For example, r = 35.5 gives 127.5, which is stored as 127. Cell
                    // corners are transparent.
                    p[3] = uint8_t(std::clamp(255.0 * (36.0 - r), 0.0, 255.0));
                }
            image.data = px.data();
            vimora::MemoryStream stream = vimora::makeWritableMemoryStream();
            vimora::savePNG(&image, &vimora::memoryStreamCallbacks, &stream, 0, 0, nullptr);
            // The PNG is the first `cursor` bytes of the stream; they are copied before the stream
            // is released.
            out.emplace_back(stream.bytes, stream.bytes + stream.cursor);
            vimora::releaseMemoryStream(stream);
        }
        return out;
    }();
    return files;
}

void BM_PngStrips_Vimora(benchmark::State& state) {
    const auto& files = strips();  // made before timing
    // One iteration decodes all five strips, so the reported time covers the whole set.
    for (auto _ : state)
        for (const auto& file : files) {
            vimora::Image image;
            if (!image.loadFromMemory(file.data(), file.size(), 0x21A0C00)) state.SkipWithError(image.error);
            benchmark::DoNotOptimize(image.data);
            vimora::freeMemory(image.allocation);
        }
}

void BM_PngStrips_StbImage(benchmark::State& state) {
    const auto& files = strips();
    for (auto _ : state)
        for (const auto& file : files) {
            int w, h, n;
            // Asking for 4 channels makes stb return RGBA, like the decoder it is compared with.
            stbi_uc* pixels = stbi_load_from_memory(file.data(), int(file.size()), &w, &h, &n, 4);
            benchmark::DoNotOptimize(pixels);
            stbi_image_free(pixels);
        }
}
BENCHMARK(BM_PngStrips_Vimora)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngStrips_StbImage)->Unit(benchmark::kMillisecond);

// Upscales a 1200 x 632 RGBA picture by 1.5 in each direction. The source and destination are
// built before the timed loop, so only resampling is timed.
void resample(benchmark::State& state, vimora::stbir_pixel_layout layout, vimora::stbir_datatype type) {
    std::vector<uint8_t> rgb = picture(1200, 632), rgba(size_t(1200) * 632 * 4);
    for (size_t i = 0; i < size_t(1200) * 632; ++i)
        std::memcpy(&rgba[4 * i], &rgb[3 * i], 3), rgba[4 * i + 3] = uint8_t(i % 251);
    // Allocated once and reused by every iteration.
    std::vector<uint8_t> out(size_t(1800) * 948 * 4);
    for (auto _ : state) {
        vimora::stbir_resize(rgba.data(), 1200, 632, 0, out.data(), 1800, 948, 0, layout, type, vimora::STBIR_EDGE_CLAMP,
                             vimora::STBIR_FILTER_MKS2013_HS);
        benchmark::DoNotOptimize(out.data());
    }
}
void BM_Resize1200x632To1800x948_Filter11_4Channel(benchmark::State& s) {
    resample(s, vimora::STBIR_4CHANNEL, vimora::STBIR_TYPE_UINT8);
}
void BM_Resize1200x632To1800x948_Filter11_RGBA_sRGB(benchmark::State& s) {
    // Differs from the 4-channel case only in pixel layout (RGBA rather than 4CHANNEL) and data
    // type (uint8 sRGB rather than uint8); everything else is passed the same.
    resample(s, vimora::STBIR_RGBA, vimora::STBIR_TYPE_UINT8_SRGB);
}
BENCHMARK(BM_Resize1200x632To1800x948_Filter11_4Channel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Resize1200x632To1800x948_Filter11_RGBA_sRGB)->Unit(benchmark::kMillisecond);

}  // namespace

// Defines main, which runs every registered benchmark.
BENCHMARK_MAIN();
