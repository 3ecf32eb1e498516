// Generator entry (see artwork.h).
#include "tools/artwork/artwork.h"

#include "tools/artwork/background.h"
#include "tools/artwork/files.h"
#include "tools/artwork/knobs.h"

namespace velto::artwork {

// Order matters: generateArtwork writes entries 0 to 4 as knob strips and entries 5 to 7 as
// switches by index, so adding or reordering entries must match the strips and looks arrays there.
const std::vector<PictureFile>& pictureFiles() {
    static const std::vector<PictureFile> files = {
        {"gainKnobStrip.png", 80, 80 * kKnobFrames, kKnobFrames},
        {"toneKnobStrip.png", 80, 80 * kKnobFrames, kKnobFrames},
        {"eqKnobStrip.png", 80, 80 * kKnobFrames, kKnobFrames},
        {"lpGainKnobStrip.png", 80, 80 * kKnobFrames, kKnobFrames},
        {"mixKnobStrip.png", 124, 124 * kKnobFrames, kKnobFrames},
        {"switchOnPicture.png", kSwitchSize, kSwitchSize, 1},
        {"switchOffPicture.png", kSwitchSize, kSwitchSize, 1},
        {"exciterLimiterOffPicture.png", kSwitchSize, kSwitchSize, 1},
    };
    return files;
}

namespace {

// Frames are stacked top to bottom in one column, and frame k is drawn at value k / (kKnobFrames -
// 1), so the first frame shows 0 and the last shows 1. Each frame is n x n RGBA, hence the reserve
// of n*n*frames*4 bytes.
bool writeStrip(const std::string& path, Strip s) {
    int n = knobFrameSize(s);
    std::vector<uint8_t> strip;
    strip.reserve(size_t(n) * size_t(n) * kKnobFrames * 4);
    for (int k = 0; k < kKnobFrames; ++k) {
        std::vector<uint8_t> frame = toRgba8(drawKnobFrame(s, float(k) / float(kKnobFrames - 1)));
        strip.insert(strip.end(), frame.begin(), frame.end());
    }
    // Runs over the finished strip as one image, n wide and n*kKnobFrames tall, before PNG
    // encoding.
    fillTransparentColour(strip, n, n * kKnobFrames, n);
    return writePng(path, strip, n, n * kKnobFrames);
}

bool writeSwitch(const std::string& path, SwitchLook look) {
    std::vector<uint8_t> px = toRgba8(drawSwitch(look));
    fillTransparentColour(px, kSwitchSize, kSwitchSize, kSwitchSize);
    return writePng(path, px, kSwitchSize, kSwitchSize);
}

}  // namespace

// Stops at the first failure and returns false with error set; files already written stay in
// outDir.
bool generateArtwork(const std::string& outDir, const std::string& fontPath, std::string& error) {
    Font font;
    if (!font.load(fontPath)) {
        error = "cannot load font " + fontPath;
        return false;
    }
    // Checked before any file is written, so a font without these characters leaves the folder
    // untouched.
    if (!font.covers("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-")) {
        error = "font lacks capitals, digits or '-'";
        return false;
    }
    const std::string dir = outDir + "/";
    const Strip strips[] = {Strip::gain, Strip::tone, Strip::eq, Strip::lpGain, Strip::mix};
    for (int i = 0; i < 5; ++i) {
        std::string path = dir + pictureFiles()[size_t(i)].file;
        if (!writeStrip(path, strips[i])) {
            error = "cannot write " + path;
            return false;
        }
    }
    const SwitchLook looks[] = {SwitchLook::on, SwitchLook::off, SwitchLook::exciterLimiterOff};
    for (int i = 0; i < 3; ++i) {
        std::string path = dir + pictureFiles()[size_t(5 + i)].file;
        if (!writeSwitch(path, looks[i])) {
            error = "cannot write " + path;
            return false;
        }
    }
    // The background alone is encoded as RGB JPEG, at kJpegQuality, rather than as PNG.
    Canvas bg = drawBackground(font);
    std::string path = dir + kBackgroundFile;
    if (!writeJpeg(path, toRgb8(bg), bg.width(), bg.height(), kJpegQuality)) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace velto::artwork
