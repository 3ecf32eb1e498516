// Output side of the artwork generator: canvas to 8-bit pixels, colour fill
// of fully transparent pixels, and the PNG and JPEG writers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/artwork/raster.h"

namespace velto::artwork {

// Straight-alpha RGBA8, rounded to nearest.
std::vector<uint8_t> toRgba8(const Canvas& c);
// Opaque RGB8 (alpha ignored: the canvas must be opaque).
std::vector<uint8_t> toRgb8(const Canvas& c);

// Gives every pixel of alpha 0 the colour of its nearest pixel with alpha > 0
// (4-neighbour distance, ties to the first found in scan order), tile by tile
// of tileH rows: a film strip is resized frame by frame without alpha
// weighting, so hidden colour would otherwise bleed in as a dark halo.
void fillTransparentColour(std::vector<uint8_t>& rgba, int w, int h, int tileH);

// 8-bit RGBA PNG (colour type 6), no ancillary chunks. False on any failure.
bool writePng(const std::string& path, const std::vector<uint8_t>& rgba, int w, int h);

// Baseline JPEG, 4:2:0, restart every 75 MCUs, JFIF APP0 (units 0, density
// 72:72) and a big-endian Exif APP1 holding an orientation entry and an Exif
// directory (version, colour space, pixel size) and no resolution tags.
bool writeJpeg(const std::string& path, const std::vector<uint8_t>& rgb, int w, int h, int quality);

}  // namespace velto::artwork
