// Reading the artwork back with Debian's decoders (libpng, libjpeg-turbo)
// for the artwork test and its contact sheet.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velto::artwork::test {

struct PngInfo {
    bool ok = false;
    int width = 0, height = 0, colourType = -1, bitDepth = 0;
    std::vector<uint8_t> rgba;  // filled only for 8-bit RGBA
};
PngInfo readPng(const std::string& path);

struct JpegInfo {
    bool ok = false;
    int width = 0, height = 0, components = 0;
    bool progressive = false, sawJfif = false;
    int densityUnit = -1, xDensity = 0, yDensity = 0;
    unsigned restartInterval = 0;
    int hSamp[3] = {0, 0, 0}, vSamp[3] = {0, 0, 0};
    std::vector<uint8_t> exif;  // APP1 payload as saved by libjpeg
    std::vector<uint8_t> rgb;
};
JpegInfo readJpeg(const std::string& path);

std::vector<uint8_t> readFile(const std::string& path);

// Writes the contact sheet: the background with every knob, switch, value
// label and menu composited as the editor places them, at 0.65, 1.0 and 1.5.
bool writeContactSheet(const std::string& artDir, const std::string& out, std::string& error);

}  // namespace velto::artwork::test
