// PNG and JPEG writers and pixel conversions of the artwork generator.
#include "tools/artwork/files.h"

#include <cstddef>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <png.h>

#include <cstdio>
#include <deque>

namespace velto::artwork {

namespace {
// Clamps to 0..1, scales to 0..255 and rounds to nearest, so 0.5 gives 127.5, which lround turns
// into 128.
uint8_t to8(float v) { return uint8_t(std::lround(clamp01(v) * 255.f)); }
}  // namespace

// Reads through Canvas::get, which divides colour by alpha, so the bytes are straight alpha in
// row-major order with 4 bytes per pixel.
std::vector<uint8_t> toRgba8(const Canvas& c) {
    std::vector<uint8_t> out(size_t(c.width()) * size_t(c.height()) * 4);
    for (int y = 0; y < c.height(); ++y)
        for (int x = 0; x < c.width(); ++x) {
            uint8_t* o = &out[(size_t(y) * size_t(c.width()) + size_t(x)) * 4];
            Col s = c.get(x, y);
            o[3] = to8(s.a);
            // Alpha below 0.5/255 rounds to 0. The colour is then zeroed, and
            // fillTransparentColour treats exactly these pixels as holes.
            if (o[3] == 0) {
                o[0] = o[1] = o[2] = 0;
                continue;
            }
            o[0] = to8(s.r), o[1] = to8(s.g), o[2] = to8(s.b);
        }
    return out;
}

// Reads the stored Px values directly, without dividing by alpha. Blend stores colour times alpha,
// so these bytes match the straight colour only where alpha is 1.
std::vector<uint8_t> toRgb8(const Canvas& c) {
    std::vector<uint8_t> out(size_t(c.width()) * size_t(c.height()) * 3);
    for (int y = 0; y < c.height(); ++y)
        for (int x = 0; x < c.width(); ++x) {
            const Px& p = c.at(x, y);
            uint8_t* o = &out[(size_t(y) * size_t(c.width()) + size_t(x)) * 3];
            o[0] = to8(p.r), o[1] = to8(p.g), o[2] = to8(p.b);
        }
    return out;
}

// Works one band of tileH rows at a time; the last band may be shorter. Within a band, src maps
// each band-local position to the absolute pixel index of its colour source, and -1 means not
// reached yet.
void fillTransparentColour(std::vector<uint8_t>& rgba, int w, int h, int tileH) {
    for (int t0 = 0; t0 < h; t0 += tileH) {
        int t1 = std::min(h, t0 + tileH);
        std::vector<int> src(size_t(w) * size_t(t1 - t0), -1);
        std::deque<int> queue;
        for (int y = t0; y < t1; ++y)
            for (int x = 0; x < w; ++x)
                if (rgba[(size_t(y) * size_t(w) + size_t(x)) * 4 + 3] != 0) {
                    int i = (y - t0) * w + x;
                    src[size_t(i)] = y * w + x;
                    queue.push_back(i);
                }
        // A band with no pixel of alpha > 0 is left untouched.
        if (queue.empty()) continue;
        // A breadth-first search from all seeds at once. The seeds are queued in scan order, so
        // each hole takes the source that reaches it first at the smallest 4-neighbour distance.
        while (!queue.empty()) {
            int i = queue.front();
            queue.pop_front();
            int x = i % w, y = i / w;
            const int nx[4] = {x - 1, x + 1, x, x}, ny[4] = {y, y, y - 1, y + 1};
            for (int k = 0; k < 4; ++k) {
                // Neighbours are limited to the current band, so a frame never takes colour from
                // the frames above or below it.
                if (nx[k] < 0 || ny[k] < 0 || nx[k] >= w || ny[k] >= t1 - t0) continue;
                int j = ny[k] * w + nx[k];
                if (src[size_t(j)] >= 0) continue;
                src[size_t(j)] = src[size_t(i)];
                queue.push_back(j);
            }
        }
        for (int y = t0; y < t1; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t* p = &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
                if (p[3] != 0) continue;
                // src is always set here: the band had at least one seed, and the search reaches
                // every cell of the band. Only RGB is copied, so alpha stays 0.
                const uint8_t* s = &rgba[size_t(src[size_t((y - t0) * w + x)]) * 4];
                p[0] = s[0], p[1] = s[1], p[2] = s[2];
            }
    }
}

bool writePng(const std::string& path, const std::vector<uint8_t>& rgba, int w, int h) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, nullptr);
        std::fclose(f);
        return false;
    }
    // libpng jumps back here on any error after this point. The structs are freed and the file is
    // closed, but a partial file is left on disk.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Each row is taken straight from the buffer, w*4 bytes apart, so rgba must hold at least
    // w*h*4 bytes.
    for (int y = 0; y < h; ++y) png_write_row(png, &rgba[size_t(y) * size_t(w) * 4]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // A buffered write error that only shows at close still makes the call return false.
    return std::fclose(f) == 0;
}

namespace {

// Appends the low 16 bits of v, most significant byte first.
void put16(std::vector<uint8_t>& b, unsigned v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
    put16(b, v >> 16);
    put16(b, v & 0xffff);
}
// One 12-byte directory entry, value left-aligned in its 4-byte field.
void entry(std::vector<uint8_t>& b, unsigned tag, unsigned type, uint32_t count, uint32_t value, int valueBytes) {
    put16(b, tag);
    put16(b, type);
    put32(b, count);
    // A 2-byte SHORT value goes in the first two bytes of the field, followed by zero padding.
    if (valueBytes == 2) {
        put16(b, value);
        put16(b, 0);
    } else {
        put32(b, value);
    }
}

std::vector<uint8_t> exifPayload(int w, int h) {
    std::vector<uint8_t> b = {'E', 'x', 'i', 'f', 0, 0};
    // TIFF header, big-endian; offsets count from its first byte.
    b.insert(b.end(), {'M', 'M'});
    put16(b, 42);
    // IFD0 starts right after the 8-byte TIFF header.
    put32(b, 8);
    // IFD0 at 8: orientation (1, top-left) and the Exif directory pointer.
    put16(b, 2);
    entry(b, 0x0112, 3, 1, 1, 2);
    // The Exif directory offset is 8 header bytes + 2 count bytes + 2 entries * 12 bytes + 4
    // next-offset bytes = 38, which is the byte just after IFD0.
    entry(b, 0x8769, 4, 1, 8 + 2 + 2 * 12 + 4, 4);
    // A next-IFD offset of 0 means there is no IFD1 and so no thumbnail.
    put32(b, 0);
    // Exif directory: version 0231, colour space sRGB, pixel size.
    put16(b, 4);
    // The version entry is written by hand as type 7 (undefined) with count 4. Its four bytes fit
    // inline in the value field.
    put16(b, 0x9000);
    put16(b, 7);
    put32(b, 4);
    b.insert(b.end(), {'0', '2', '3', '1'});
    entry(b, 0xA001, 3, 1, 1, 2);
    entry(b, 0xA002, 4, 1, uint32_t(w), 4);
    entry(b, 0xA003, 4, 1, uint32_t(h), 4);
    // Ends the Exif directory with no following IFD.
    put32(b, 0);
    return b;
}

}  // namespace

bool writeJpeg(const std::string& path, const std::vector<uint8_t>& rgb, int w, int h, int quality) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);  // errors exit: acceptable in a build tool
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = JDIMENSION(w);
    cinfo.image_height = JDIMENSION(h);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // jpeg_set_defaults needs in_color_space already set, and it resets the sampling, restart and
    // density fields. For this reason every override comes after it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    // 4:2:0: luma 2 x 2, both chroma components 1 x 1.
    cinfo.comp_info[0].h_samp_factor = 2;
    cinfo.comp_info[0].v_samp_factor = 2;
    for (int i = 1; i < 3; ++i) cinfo.comp_info[i].h_samp_factor = cinfo.comp_info[i].v_samp_factor = 1;
    // libjpeg counts this interval in MCUs.
    cinfo.restart_interval = 75;
    // Builds Huffman tables for this image, which costs an extra pass over the data.
    cinfo.optimize_coding = TRUE;
    cinfo.dct_method = JDCT_ISLOW;
    cinfo.write_JFIF_header = TRUE;
    // Unit 0 makes the 72:72 density a pixel aspect ratio only.
    cinfo.density_unit = 0;
    cinfo.X_density = 72;
    cinfo.Y_density = 72;
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> exif = exifPayload(w, h);
    // The marker must be written after jpeg_start_compress and before the first scanline. libjpeg
    // has already emitted JFIF APP0 by then, so APP1 follows it.
    jpeg_write_marker(&cinfo, JPEG_APP0 + 1, exif.data(), unsigned(exif.size()));
    while (cinfo.next_scanline < cinfo.image_height) {
        // rgb must hold w*h*3 bytes; the const_cast only matches the JSAMPROW type.
        JSAMPROW row = const_cast<JSAMPROW>(&rgb[size_t(cinfo.next_scanline) * size_t(w) * 3]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return std::fclose(f) == 0;
}

}  // namespace velto::artwork
