// Encoders for the QOIX and SQZ formats, written for the tests only (the
// plug-in has none). They mirror the decoders' documentation in
// vimora/codecs and exercise every opcode family the decoders know.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testenc {

struct QoixOptions {
    int alphaMode = 0;        // 0..2
    bool lz4 = false;         // compress the payload as one LZ4 block
    bool endRowsEarly = true; // use the end-of-row opcode where a row ends in a run
    float aspect = 1.0f;
    float dpi = 72.0f;
};

// 8-bit, 1 to 4 channels, packed rows. 1 and 2 channels use the plane codec.
std::vector<uint8_t> encodeQoix8(const uint8_t* pixels, int width, int height, int channels,
                                 const QoixOptions& options = {});
// 10-bit samples (0..1023), 1 to 4 channels, packed rows.
std::vector<uint8_t> encodeQoix10(const uint16_t* samples, int width, int height, int channels,
                                  const QoixOptions& options = {});

// Wraps a finished uncompressed QOIX file into its LZ4 form.
std::vector<uint8_t> qoixCompress(const std::vector<uint8_t>& file);

struct SqzOptions {
    int colorMode = 0;  // 0 grey (1 channel in), 1..3 colour (3 channels in)
    int levels = 3;
    int scanOrder = 0;
    size_t maxBytes = 0;  // 0: no limit; otherwise the stream is cut there
};
std::vector<uint8_t> encodeSqz(const uint8_t* pixels, int width, int height, const SqzOptions& options);

}  // namespace testenc
