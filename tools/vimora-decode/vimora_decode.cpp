// vimora_decode FILE [OUT.pam] [FLAGS]: decodes FILE with
// Image::loadFromMemory (FLAGS in hex, default 0) and writes the pixels as
// PAM, or prints the error message and exits with 1; for a JPEG the decoder
// refused, the message is followed by the decoder's own reason. Without OUT
// it prints the type, size, aspect ratio and dpi only.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "vimora/codecs/jpegload.h"
#include "vimora/image.h"
#include "vimora/memory.h"

using namespace vimora;

namespace {

struct MemoryReader {
    const std::vector<char>& bytes;
    size_t at = 0;
};

int readMemory(uint8_t* dest, int maxBytes, bool* eof, void* user) {
    auto* r = static_cast<MemoryReader*>(user);
    const size_t left = r->bytes.size() - r->at;
    const size_t n = maxBytes > 0 && static_cast<size_t>(maxBytes) < left ? static_cast<size_t>(maxBytes) : left;
    std::memcpy(dest, r->bytes.data() + r->at, n);
    r->at += n;
    *eof = r->at == r->bytes.size();
    return static_cast<int>(n);
}

// Why the JPEG decoder refuses these bytes, or null.
const char* jpegReason(const std::vector<char>& bytes) {
    if (bytes.size() < 2 || static_cast<uint8_t>(bytes[0]) != 0xFF || static_cast<uint8_t>(bytes[1]) != 0xD8)
        return nullptr;
    MemoryReader reader{bytes};
    int width, height, components, code = 0;
    float aspect, dpi;
    JpegView view = decompress_jpeg_image_from_stream(readMemory, &reader, &width, &height, &components,
                                                      &aspect, &dpi, -1, &code);
    vimora::freeMemory(view.data);
    return jpegErrorReason(code);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [OUT.pam] [FLAGS-hex]\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int flags = argc > 3 ? static_cast<int>(std::strtol(argv[3], nullptr, 16)) : 0;
    Image image;
    if (!image.loadFromMemory(bytes.data(), bytes.size(), flags)) {
        const char* reason = image.error == kErrDecodingFailed ? jpegReason(bytes) : nullptr;
        if (reason != nullptr)
            std::printf("%s: %s\n", image.error, reason);
        else
            std::printf("%s\n", image.error);
        return 1;
    }
    std::printf("type %d size %dx%d aspect %g dpi %g\n", image.type, image.width, image.height,
                image.pixelAspectRatio, image.dpi);
    if (argc > 2) {
        // PAM holds integers: floats and premultiplied pixels are written as
        // straight 16-bit.
        int t = image.type;
        if (t % 3 == 2 || (t >= 6 && t <= 8) || t >= 15) {
            PixelType straight16 = pixelTypeChannels(t) == 1 ? l16 : pixelTypeChannels(t) == 2 ? la16
                                   : pixelTypeChannels(t) == 3 ? rgb16 : rgba16;
            image.convertTo(straight16, 0);
            t = image.type;
        }
        const int channels = pixelTypeChannels(t);
        const bool wide = t % 3 == 1;
        const char* tuple[5] = {"", "GRAYSCALE", "GRAYSCALE_ALPHA", "RGB", "RGB_ALPHA"};
        FILE* out = std::fopen(argv[2], "wb");
        if (!out) return 2;
        std::fprintf(out, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL %d\nTUPLTYPE %s\nENDHDR\n", image.width,
                     image.height, channels, wide ? 65535 : 255, tuple[channels]);
        for (int y = 0; y < image.height; ++y) {
            const uint8_t* row = image.data + static_cast<ptrdiff_t>(y) * image.pitch;
            if (!wide) {
                std::fwrite(row, 1, static_cast<size_t>(image.width) * channels, out);
            } else {
                for (int i = 0; i < image.width * channels; ++i) {  // PAM samples are big-endian
                    uint16_t v = static_cast<uint16_t>(row[2 * i] | row[2 * i + 1] << 8);
                    std::fputc(v >> 8, out);
                    std::fputc(v & 255, out);
                }
            }
        }
        std::fclose(out);
    }
    vimora::freeMemory(image.allocation);
    return 0;
}
