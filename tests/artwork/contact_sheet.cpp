// Contact sheet of the editor's artwork and the PNG/JPEG readers of the test.
// The compositing follows the editor: knob frames resized without alpha
// weighting and blended with d = (s a + d (255 - a)) / 255, switches resized
// with alpha weighting, values in near-black at 32 px x scale.
#include <cstddef>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <png.h>
#include <stb_image_resize.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>

#include "artwork/artwork_io.h"
#include "tools/artwork/artwork.h"
#include "tools/artwork/layout.h"
#include "tools/artwork/raster.h"

namespace velto::artwork::test {

// Reads the whole file in 64 KiB chunks. A file that cannot be opened gives an empty vector, and
// readJpeg treats that as failure.
std::vector<uint8_t> readFile(const std::string& path) {
    std::vector<uint8_t> out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return out;
}

// Only 8-bit RGBA images get their pixels decoded. Any other colour type or depth still returns ok
// with an empty rgba, which writeContactSheet rejects.
PngInfo readPng(const std::string& path) {
    PngInfo info;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return info;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop pi = png_create_info_struct(png);
    // libpng longjmps here on any read error. The structs and the file are released, and ok is set
    // false.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &pi, nullptr);
        std::fclose(f);
        info.ok = false;
        return info;
    }
    png_init_io(png, f);
    png_read_info(png, pi);
    info.width = int(png_get_image_width(png, pi));
    info.height = int(png_get_image_height(png, pi));
    info.colourType = png_get_color_type(png, pi);
    info.bitDepth = png_get_bit_depth(png, pi);
    if (info.colourType == PNG_COLOR_TYPE_RGB_ALPHA && info.bitDepth == 8) {
        // Each row pointer points into the one packed buffer at y x width x 4, so png_read_image
        // writes the pixels straight into rgba.
        info.rgba.resize(size_t(info.width) * size_t(info.height) * 4);
        std::vector<png_bytep> rows(size_t(info.height));
        for (int y = 0; y < info.height; ++y) rows[size_t(y)] = &info.rgba[size_t(y) * size_t(info.width) * 4];
        png_read_image(png, rows.data());
        png_read_end(png, nullptr);
    }
    png_destroy_read_struct(&png, &pi, nullptr);
    std::fclose(f);
    info.ok = true;
    return info;
}

namespace {
// mgr must stay the first member. libjpeg hands back c->err, which points at mgr, and onJpegError
// reinterprets that pointer as the whole JpegErr to reach jump.
struct JpegErr {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};
// Replaces libjpeg's default error_exit, which ends the process, with a jump back to the setjmp in
// readJpeg.
void onJpegError(j_common_ptr c) { longjmp(reinterpret_cast<JpegErr*>(c->err)->jump, 1); }
}  // namespace

JpegInfo readJpeg(const std::string& path) {
    JpegInfo info;
    // The whole file is decoded from memory through jpeg_mem_src. An empty read, missing or
    // zero-length, returns a default JpegInfo.
    std::vector<uint8_t> bytes = readFile(path);
    if (bytes.empty()) return info;
    jpeg_decompress_struct cinfo;
    JpegErr err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = onJpegError;
    // Any libjpeg error lands here after the decompressor is set up. Fields already filled are
    // dropped by returning a fresh JpegInfo.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return JpegInfo{};
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), (unsigned long)bytes.size());
    // Must come before jpeg_read_header so that APP1 segments of up to 0xffff bytes are kept on
    // marker_list.
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xffff);
    jpeg_read_header(&cinfo, TRUE);
    info.width = int(cinfo.image_width);
    info.height = int(cinfo.image_height);
    info.components = cinfo.num_components;
    info.progressive = cinfo.progressive_mode != 0;
    info.sawJfif = cinfo.saw_JFIF_marker != 0;
    info.densityUnit = cinfo.density_unit;
    info.xDensity = cinfo.X_density;
    info.yDensity = cinfo.Y_density;
    info.restartInterval = cinfo.restart_interval;
    // Copies the sampling factors of at most the first three components.
    for (int i = 0; i < 3 && i < cinfo.num_components; ++i) {
        info.hSamp[i] = cinfo.comp_info[i].h_samp_factor;
        info.vSamp[i] = cinfo.comp_info[i].v_samp_factor;
    }
    // If there are several APP1 markers, the last one wins, because assign replaces what an
    // earlier one stored.
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next)
        if (m->marker == JPEG_APP0 + 1) info.exif.assign(m->data, m->data + m->data_length);
    // Set between reading the header and starting decompression, so every output row holds 3 bytes
    // per pixel.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    info.rgb.resize(size_t(info.width) * size_t(info.height) * 3);
    // Reads one scanline per call. Each row pointer is placed at output_scanline x width x 3, and
    // output_scanline advances by the rows read.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = &info.rgb[size_t(cinfo.output_scanline) * size_t(info.width) * 3];
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    info.ok = true;
    return info;
}

namespace {

// Tightly packed RGBA image. at() does no range check, so callers keep x in [0, w) and y in [0,
// h).
struct Rgba8 {
    int w = 0, h = 0;
    std::vector<uint8_t> px;
    uint8_t* at(int x, int y) { return &px[(size_t(y) * size_t(w) + size_t(x)) * 4]; }
};

// Scales a base-layout coordinate and rounds half away from zero: sc(3, 1.5f) = lround(4.5) = 5,
// and sc(100, 0.65f) = 65.
int sc(int c, float s) { return int(std::lround(float(c) * s)); }

// Catmull-Rom with clamped edges. With alphaWeighted, channel 3 is the alpha channel in sRGB
// space, and flags 0 lets stb weight colour by alpha while filtering. Otherwise all four channels
// are filtered independently as linear numbers.
Rgba8 resizeRgba(const uint8_t* src, int sw, int sh, int dw, int dh, bool alphaWeighted) {
    Rgba8 out;
    out.w = dw, out.h = dh;
    out.px.resize(size_t(dw) * size_t(dh) * 4);
    stbir_resize_uint8_generic(src, sw, sh, sw * 4, out.px.data(), dw, dh, dw * 4, 4,
                               alphaWeighted ? 3 : STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP,
                               STBIR_FILTER_CATMULLROM, alphaWeighted ? STBIR_COLORSPACE_SRGB : STBIR_COLORSPACE_LINEAR,
                               nullptr);
    return out;
}

// Clips each pixel against dst, so a picture may overhang any edge. The header formula is applied
// to all four channels, alpha included.
void blendPicture(Rgba8& dst, const Rgba8& pic, int x0, int y0) {
    for (int y = 0; y < pic.h; ++y)
        for (int x = 0; x < pic.w; ++x) {
            int dx = x0 + x, dy = y0 + y;
            if (dx < 0 || dy < 0 || dx >= dst.w || dy >= dst.h) continue;
            const uint8_t* s = &pic.px[(size_t(y) * size_t(pic.w) + size_t(x)) * 4];
            uint8_t* d = dst.at(dx, dy);
            unsigned a = s[3];
            // Multiplying by 32897 and shifting by 23 approximates division by 255. The numerator
            // is at most 255 x 255 = 65025, so the product stays below 2^32. For example s = 200
            // and a = 128 over d = 0 gives 25600 x 32897 >> 23 = 100.
            for (int k = 0; k < 4; ++k) d[k] = uint8_t(std::min(255u, ((s[k] * a + d[k] * (255 - a)) * 32897u) >> 23));
        }
}

// Fills the half-open box [x0, x1) x [y0, y1), clipped to the image. It mixes RGB by c.a, with
// components scaled by 255, and leaves the alpha byte as it was.
void fillRect(Rgba8& dst, int x0, int y0, int x1, int y1, Col c) {
    for (int y = std::max(0, y0); y < std::min(dst.h, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(dst.w, x1); ++x) {
            uint8_t* d = dst.at(x, y);
            d[0] = uint8_t(std::lround(c.r * 255 * c.a + d[0] * (1 - c.a)));
            d[1] = uint8_t(std::lround(c.g * 255 * c.a + d[1] * (1 - c.a)));
            d[2] = uint8_t(std::lround(c.b * 255 * c.a + d[2] * (1 - c.a)));
        }
}

// Renders the glyph coverage into a float mask the size of the whole image, centred on x. It then
// blends only inside a box reaching one text width left and right of x (plus 2 columns) and size
// above and below y.
void text(Rgba8& dst, const Font& f, const std::string& t, float x, float y, float size, float spacing, Col c) {
    std::vector<float> mask(size_t(dst.w) * size_t(dst.h), 0.f);
    f.render(mask, dst.w, dst.h, t, x, y, size, spacing, Align::centre);
    int x0 = std::max(0, int(x - f.width(t, size, spacing))), x1 = std::min(dst.w, int(x + f.width(t, size, spacing)) + 2);
    int y0 = std::max(0, int(y - size)), y1 = std::min(dst.h, int(y + size));
    for (int yy = y0; yy < y1; ++yy)
        for (int xx = x0; xx < x1; ++xx) {
            float m = mask[size_t(yy) * size_t(dst.w) + size_t(xx)] * c.a;
            // Uncovered mask pixels are skipped, so the background outside the glyphs is
            // untouched.
            if (m <= 0) continue;
            uint8_t* d = dst.at(xx, yy);
            d[0] = uint8_t(std::lround(c.r * 255 * m + d[0] * (1 - m)));
            d[1] = uint8_t(std::lround(c.g * 255 * m + d[1] * (1 - m)));
            d[2] = uint8_t(std::lround(c.b * 255 * m + d[2] * (1 - m)));
        }
}

// Meter lamps as the bar graph draws them, at level v (0..1).
void meter(Rgba8& dst, const WBox& base, float s, float v) {
    WBox m{sc(base.x1, s), sc(base.y1, s), sc(base.x2, s), sc(base.y2, s)};
    float W = float(m.x2 - m.x1), H = float(m.y2 - m.y1);
    // 64 rows of height step share 88% of the box height. Each of the two columns is half the
    // width left after the side margins.
    float marginX = 0.06f * W, step = (H - 0.12f * H) / 64.f, colW = (W - 2 * marginX) * 0.5f;
    // Narrow meters use radius 3. Otherwise the radius is 3 x width / 20, so a width of 40 gives
    // 120 / 20 = 6, while a width of 20 gives 60 < 80 and stays at 3.
    int radius = 3 * (m.x2 - m.x1) < 80 ? 3 : (3 * (m.x2 - m.x1)) / 20;
    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 63; ++k) {
            if (k == 7 || k == 15 || k == 23) continue;
            float x = m.x1 + (i + 0.15f) * colW + marginX + 0.7f * colW;
            float y = m.y1 + (k + 0.1f) * step + marginX + 0.8f * step;
            // t runs from 1 at the top row down to 1/63. Lamps with t <= lo get a = 0, the
            // brightest (L = 160). Lamps with t >= v get a = 1 and are skipped. Between the two, a
            // follows a smoothstep: with v = 0.78 and k = 14, t = 0.7778 and q = 0.858, so a =
            // 0.945 and L = 9.
            float t = k / -63.f + 1.f, lo = v - 1.f / 64.f, a;
            if (lo >= t) a = 0;
            else if (t >= v) a = 1;
            else {
                float q = (t - lo) / (v - lo);
                a = q * q * (3 - 2 * q);
            }
            int L = int((1 - a) * 160 + 0.5f);
            if (L == 0) continue;
            // The zone colour is chosen by row: 0 to 6, 8 to 14, 16 to 22, and the rest.
            Col zone = k < 7 ? rgb(192, 32, 32) : k < 15 ? rgb(0, 255, 32) : k < 23 ? rgb(48, 128, 32) : rgb(96, 64, 32);
            // The float division scales the zone colour by about (L + 255) / 510, which is 0.81
            // for L = 160, while the alpha is L / 255.
            Col c{(zone.r * 255 * (L + 255) + 255) / 510 / 255, (zone.g * 255 * (L + 255) + 255) / 510 / 255,
                  (zone.b * 255 * (L + 255) + 255) / 510 / 255, L / 255.f};
            // Scans one pixel beyond the radius to catch partly covered pixels. Coverage is radius
            // + 0.5 minus the distance to the centre, clamped to 0..1, and pixels outside the
            // meter box are skipped.
            for (int yy = int(y) - radius - 1; yy <= int(y) + radius + 1; ++yy)
                for (int xx = int(x) - radius - 1; xx <= int(x) + radius + 1; ++xx) {
                    if (xx < m.x1 || xx >= m.x2 || yy < m.y1 || yy >= m.y2) continue;
                    float d = std::sqrt((xx + 0.5f - x) * (xx + 0.5f - x) + (yy + 0.5f - y) * (yy + 0.5f - y));
                    float cov = clamp01(radius + 0.5f - d);
                    if (cov > 0) fillRect(dst, xx, yy, xx + 1, yy + 1, withAlpha(c, c.a * cov));
                }
        }
}

// A plausible value text for knob i (order of kKnobs) at normalised v, in
// the label formats of the editor (gain curves approximated linearly).
std::string valueText(int i, float v) {
    // Chooses a format by knob index. For index 4 the value is exponential: v = 0.5 gives 300 x
    // sqrt(8200 / 300) = 1568, shown as "1568 hz". For 9 and the default, v <= 0 prints "-inf dB"
    // and ignores the number passed.
    char buf[64];
    switch (i) {
        case 0: case 1: case 2: case 11: std::snprintf(buf, sizeof buf, "%d %%", int(std::lround(v * 100))); break;
        case 3: case 5: case 6: std::snprintf(buf, sizeof buf, "%.2f db", -12.0 + 24.0 * v); break;
        case 4: std::snprintf(buf, sizeof buf, "%d hz", int(300.0 * std::pow(8200.0 / 300.0, double(v)))); break;
        case 7: std::snprintf(buf, sizeof buf, "%d hz", int(300.0 + (12050.0 - 300.0) * v)); break;
        case 8: std::snprintf(buf, sizeof buf, "%.2f ", 0.01 + 2.99 * v); break;
        case 9: std::snprintf(buf, sizeof buf, v <= 0 ? "-inf dB" : "%.1f dB", -24.0 + 72.0 * v); break;
        default: std::snprintf(buf, sizeof buf, v <= 0 ? "-inf dB" : "%.1f dB", -48.0 + 72.0 * v); break;
    }
    return buf;
}

Rgba8 composeAt(float s, const std::vector<PngInfo>& pics, const JpegInfo& bg, const Font& font, int variant) {
    Rgba8 out;
    int W = sc(kBaseWidth, s), H = sc(kBaseHeight, s);
    // Expands the background to opaque RGBA so that it can go through the same 4-channel resize.
    std::vector<uint8_t> bgRgba(size_t(bg.width) * size_t(bg.height) * 4);
    for (size_t i = 0; i < size_t(bg.width) * size_t(bg.height); ++i) {
        for (int k = 0; k < 3; ++k) bgRgba[i * 4 + size_t(k)] = bg.rgb[i * 3 + size_t(k)];
        bgRgba[i * 4 + 3] = 255;
    }
    out = resizeRgba(bgRgba.data(), bg.width, bg.height, W, H, false);
    int ki = 0;
    for (const KnobPlace& k : kKnobs) {
        const PngInfo& strip = pics[size_t(int(k.strip))];
        // A strip holds square frames of side n (its width) stacked one under another. Frame f
        // starts at f x n x n x 4, so the strip needs at least frame + 1 frames.
        int n = strip.width;
        float v = k.defaultValue;
        // Variant 1 cycles the values 0, 0.25, 0.5, 0.75, 1. Variant 2 steps by 0.29 from 0.13,
        // giving 0.13, 0.42, 0.71 for the first three knobs.
        if (variant == 1) v = float(ki % 5) / 4.f;
        if (variant == 2) v = std::fmod(0.13f + ki * 0.29f, 1.f);
        // Values in 0..1 pick frames 0..100, and the max keeps a negative value at frame 0.
        int frame = std::max(0, int(std::lround(100 * v)));
        WBox b{sc(k.knob.x1, s), sc(k.knob.y1, s), sc(k.knob.x2, s), sc(k.knob.y2, s)};
        Rgba8 f = resizeRgba(&strip.rgba[size_t(frame) * size_t(n) * size_t(n) * 4], n, n, b.x2 - b.x1, b.y2 - b.y1, false);
        blendPicture(out, f, b.x1, b.y1);
        WBox l{sc(k.label.x1, s), sc(k.label.y1, s), sc(k.label.x2, s), sc(k.label.y2, s)};
        // The value text is centred in the scaled label box, at 32 x s px with 2 x s spacing.
        text(out, font, valueText(ki, v), (l.x2 - l.x1) / 2.f + l.x1, (l.y2 - l.y1) / 2.f + l.y1, 32 * s, 2 * s,
             rgb(10, 10, 10));
        ++ki;
    }
    int si = 0;
    for (const SwitchPlace& sw : kSwitches) {
        // Switches alternate on and off. An odd variant flips the pattern.
        bool on = ((si + variant) % 2) == 0;
        // pics follows the order of pictureFiles(): entry 5 is drawn when on, and 6 or 7, by
        // switch kind, when off.
        const PngInfo& pic = pics[size_t(on ? 5 : (sw.kind == SwitchKind::panel ? 6 : 7))];
        WBox b{sc(sw.box.x1, s), sc(sw.box.y1, s), sc(sw.box.x2, s), sc(sw.box.y2, s)};
        blendPicture(out, resizeRgba(pic.rgba.data(), pic.width, pic.height, b.x2 - b.x1, b.y2 - b.y1, true), b.x1, b.y1);
        ++si;
    }
    // The menus as the editor draws them: preset row, texture cell, mode strip.
    int rowH = int(float(sc(kPresetMenu.y2, s) - sc(kPresetMenu.y1, s)) / 18.f);
    fillRect(out, sc(kPresetMenu.x1, s), sc(kPresetMenu.y1, s), sc(kPresetMenu.x2, s), sc(kPresetMenu.y1, s) + rowH,
             rgb(13, 10, 7, 240 / 255.f));
    text(out, font, variant == 2 ? "FATGUITAR" : "INIT", (sc(kPresetMenu.x1, s) + sc(kPresetMenu.x2, s)) / 2.f,
         sc(kPresetMenu.y1, s) + rowH / 2.f, 20 * s, 2 * s, rgb(230, 230, 230, 230 / 255.f));
    WBox t{sc(kTextureMenu.x1, s), sc(kTextureMenu.y1, s), sc(kTextureMenu.x2, s), sc(kTextureMenu.y2, s)};
    int cw = (t.x2 - t.x1) / 4;
    const char* tex[] = {"RAW_X0", "BURN_x2", "WARM_x4", "AIR_x8"};
    // Variant 1 draws all four texture cells with the third one highlighted. Otherwise one cell, a
    // quarter of the menu wide, shows the third name.
    int cells = variant == 1 ? 4 : 1;
    for (int i = 0; i < cells; ++i) {
        fillRect(out, t.x1 + i * cw, t.y1, t.x1 + (i + 1) * cw, t.y2,
                 variant == 1 && i == 2 ? rgb(100, 87, 68, 240 / 255.f) : rgb(13, 10, 7, 200 / 255.f));
        text(out, font, cells == 1 ? "WARM_x4" : tex[i], t.x1 + i * cw + cw / 2.f, (t.y1 + t.y2) / 2.f, 24 * s, 0,
             rgb(210, 210, 210, 230 / 255.f));
    }
    WBox m{sc(kLpModeMenu.x1, s), sc(kLpModeMenu.y1, s), sc(kLpModeMenu.x2, s), sc(kLpModeMenu.y2, s)};
    int mw = (m.x2 - m.x1) / 2;
    for (int i = 0; i < 2; ++i) {
        // The second cell is selected except in variant 1, where the first one is.
        bool sel = (i == 1) != (variant == 1);
        fillRect(out, m.x1 + i * mw, m.y1, m.x1 + (i + 1) * mw, m.y2,
                 sel ? rgb(255, 255, 255, 240 / 255.f) : rgb(184, 179, 169, 150 / 255.f));
        text(out, font, i ? "DIRTY" : "CLEAN", m.x1 + i * mw + mw / 2.f, (m.y1 + m.y2) / 2.f, 24 * s, 1 * s,
             rgb(1, 1, 1, 240 / 255.f));
    }
    meter(out, kInputMeter, s, variant == 1 ? 0.97f : 0.78f);
    meter(out, kOutputMeter, s, variant == 1 ? 0.88f : 0.70f);
    return out;
}

// Writes the sheet as 8-bit RGBA rows. Compression level 1 favours speed over size. The result of
// fclose is returned so that a failed final flush is reported.
bool writeSheetPng(const std::string& out, Rgba8& sheet) {
    FILE* f = std::fopen(out.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop pi = png_create_info_struct(png);
    // libpng longjmps here on a write error. The structs and the file are released, and false is
    // returned.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &pi);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, pi, png_uint_32(sheet.w), png_uint_32(sheet.h), 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, pi);
    for (int yy = 0; yy < sheet.h; ++yy) png_write_row(png, sheet.at(0, yy));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &pi);
    return std::fclose(f) == 0;
}

}  // namespace

bool writeContactSheet(const std::string& artDir, const std::string& out, std::string& error) {
    std::vector<PngInfo> pics;
    for (const PictureFile& f : pictureFiles()) {
        // Pictures are loaded in pictureFiles() order, because composeAt indexes pics by that
        // order. The first one that cannot be read, or that has no 8-bit RGBA pixels, stops the
        // run and names the file in error.
        pics.push_back(readPng(artDir + "/" + f.file));
        if (!pics.back().ok || pics.back().rgba.empty()) {
            error = std::string("cannot read ") + f.file;
            return false;
        }
    }
    JpegInfo bg = readJpeg(artDir + "/" + kBackgroundFile);
    Font font;
    if (!bg.ok || !font.load(artDir + "/BigShouldersDisplay-Regular.ttf")) {
        error = "cannot read the background or the font";
        return false;
    }
    // Each scale is paired with the variant of the same index: 0.65 with the defaults, 1.0 with
    // variant 1, and 1.5 with variant 2.
    const float scales[] = {0.65f, 1.0f, 1.5f};
    std::vector<Rgba8> parts;
    int W = 0, H = 0;
    for (int i = 0; i < 3; ++i) {
        parts.push_back(composeAt(scales[i], pics, bg, font, i));
        W = std::max(W, parts.back().w);
        // Each part adds its height plus a 16 px gap, the last one included.
        H += parts.back().h + 16;
    }
    Rgba8 sheet;
    sheet.w = W, sheet.h = H;
    // Fills the sheet with opaque grey (60, 60, 60, 255) so that the gaps and the right side of
    // narrower parts stay grey.
    sheet.px.assign(size_t(W) * size_t(H) * 4, 255);
    for (size_t i = 0; i < sheet.px.size(); i += 4) sheet.px[i] = sheet.px[i + 1] = sheet.px[i + 2] = 60;
    int y = 0;
    for (Rgba8& p : parts) {
        for (int yy = 0; yy < p.h; ++yy)
            std::copy_n(p.at(0, yy), size_t(p.w) * 4, sheet.at(0, y + yy));
        y += p.h + 16;
    }
    if (!writeSheetPng(out, sheet)) {
        error = "cannot write " + out;
        return false;
    }
    return true;
}

}  // namespace velto::artwork::test
