// Helpers of the image tests that call outside reference tools (cjpeg,
// jpegtran, djpeg, ImageMagick's convert): a scratch directory, running a
// command, reading files and binary PNM/PAM.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vimora_test {

struct Pnm {
    int width = 0, height = 0, channels = 0, maxval = 0;
    std::vector<uint8_t> bytes;  // samples as stored (big-endian when maxval > 255)
};

// A fresh directory under /tmp, removed by the destructor.
struct ScratchDir {
    std::string path;
    ScratchDir();
    ~ScratchDir();
    std::string file(const std::string& name) const { return path + "/" + name; }
};

// Runs a shell command; true when it exits with 0.
bool run(const std::string& command);
std::vector<uint8_t> readFile(const std::string& path);
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes);
// Reads P5, P6 or P7 (PAM) files.
bool readPnm(const std::string& path, Pnm& out);
// A deterministic test picture (gradients, edges and noise) as binary PPM.
std::vector<uint8_t> makeTestPpm(int width, int height, unsigned seed);
// A smooth, photo-like picture (gradients and slow waves, no noise).
std::vector<uint8_t> makeSmoothPpm(int width, int height);

}  // namespace vimora_test
