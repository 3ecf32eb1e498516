// The artwork generator's entry: draws the editor's background and its eight
// pictures and writes them into a folder.
//
// Files written (names as the editor embeds them):
//   new-veltotubebck-demo.jpg  1200 x 632 baseline JPEG (see files.h)
//   gainKnobStrip.png, toneKnobStrip.png, eqKnobStrip.png,
//   lpGainKnobStrip.png        80 x 8080, 101 frames of 80 x 80
//   mixKnobStrip.png           124 x 12524, 101 frames of 124 x 124
//   switchOnPicture.png, switchOffPicture.png,
//   exciterLimiterOffPicture.png  32 x 32
// All PNGs are 8-bit RGBA. The output is a pure function of the font file.
#pragma once

#include <string>
#include <vector>

namespace velto::artwork {

struct PictureFile {
    const char* file;
    int width, height, frames;
};

const std::vector<PictureFile>& pictureFiles();
constexpr const char* kBackgroundFile = "new-veltotubebck-demo.jpg";
constexpr int kJpegQuality = 94;

// Writes all nine files into outDir (which must exist). On failure returns
// false and says why in error.
bool generateArtwork(const std::string& outDir, const std::string& fontPath, std::string& error);

}  // namespace velto::artwork
