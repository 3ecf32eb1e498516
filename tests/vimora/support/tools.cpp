/*
 * Support for tests that run outside tools: a temporary directory per test, shell commands,
 * whole-file byte I/O, a reader for binary PGM, PPM and PAM, and two makers of RGB test pictures.
 * The makers return whole P6 files, header included, so they can go through writeFile to a tool
 * whose output readPnm loads back via readFile.
 */
#include "vimora/support/tools.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

namespace vimora_test {

// mkdtemp fills in the six X's in place and creates the directory; if it fails, path falls back to
// /tmp, which the destructor then leaves in place.
ScratchDir::ScratchDir() {
    char pattern[] = "/tmp/vimora-test-XXXXXX";
    const char* made = mkdtemp(pattern);
    path = made ? made : "/tmp";
}

ScratchDir::~ScratchDir() {
    if (path != "/tmp") std::filesystem::remove_all(path);
}

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool readPnm(const std::string& path, Pnm& out) {
    std::vector<uint8_t> data = readFile(path);
    if (data.size() < 3 || data[0] != 'P') return false;
    size_t pos = 2;
    // Skips whitespace and '#' comments up to the newline, then returns the next run of non-space
    // bytes; at the end of the data it returns an empty string.
    auto token = [&]() {
        while (pos < data.size() && (std::isspace(data[pos]) || data[pos] == '#')) {
            if (data[pos] == '#')
                while (pos < data.size() && data[pos] != '\n') ++pos;
            else
                ++pos;
        }
        std::string t;
        while (pos < data.size() && !std::isspace(data[pos])) t += char(data[pos++]);
        return t;
    };
    if (data[1] == '7') {
        for (;;) {
            std::string key = token();
            // An empty token means the data ran out, so a header without ENDHDR ends the loop
            // instead of spinning; the TUPLTYPE value is read and dropped.
            if (key == "ENDHDR" || key.empty()) break;
            std::string value = token();
            if (key == "WIDTH") out.width = std::stoi(value);
            if (key == "HEIGHT") out.height = std::stoi(value);
            if (key == "DEPTH") out.channels = std::stoi(value);
            if (key == "MAXVAL") out.maxval = std::stoi(value);
            if (key == "TUPLTYPE") continue;
        }
    } else if (data[1] == '5' || data[1] == '6') {
        out.width = std::stoi(token());
        out.height = std::stoi(token());
        out.maxval = std::stoi(token());
        out.channels = data[1] == '5' ? 1 : 3;
    } else {
        return false;
    }
    ++pos;  // the single whitespace after the header
    // Samples above 255 take two bytes: a 4 x 3 P6 with maxval 255 needs 36 bytes, and with maxval
    // 65535 it needs 72.
    size_t need = size_t(out.width) * out.height * out.channels * (out.maxval > 255 ? 2 : 1);
    if (data.size() < pos + need) return false;
    out.bytes.assign(data.begin() + long(pos), data.begin() + long(pos + need));
    return true;
}

std::vector<uint8_t> makeTestPpm(int width, int height, unsigned seed) {
    std::ostringstream header;
    header << "P6\n" << width << " " << height << "\n255\n";
    std::string h = header.str();
    std::vector<uint8_t> out(h.begin(), h.end());
    std::mt19937 rng(seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Red ramps with x and green with y, and b alternates between 220 and 30 over blocks
            // of 9 x 7 pixels. At x=10, y=30: 10/9 + 30/7 = 1 + 4 is odd, so b is 220 and blue is
            // (300 % 256)/2 + 110 = 132.
            int r = x * 255 / width, g = y * 255 / height, b = ((x / 9 + y / 7) & 1) ? 220 : 30;
            // Noise in -20..20 comes from the seeded generator, so a given seed always gives the
            // same picture; it is added to red and subtracted from green.
            int n = int(rng() % 41) - 20;
            auto clamp = [](int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
            out.push_back(clamp(r + n));
            out.push_back(clamp(g - n));
            out.push_back(clamp((x * y) % 256 / 2 + b / 2));
        }
    return out;
}

std::vector<uint8_t> makeSmoothPpm(int width, int height) {
    std::ostringstream header;
    header << "P6\n" << width << " " << height << "\n255\n";
    std::string h = header.str();
    std::vector<uint8_t> out(h.begin(), h.end());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double u = double(x) / width, v = double(y) / height;
            out.push_back(uint8_t(40 + 180 * u));
            out.push_back(uint8_t(128 + 100 * std::sin(6.0 * u + 4.0 * v)));
            out.push_back(uint8_t(128 + 90 * std::cos(9.0 * v) * std::sin(3.0 * u)));
        }
    return out;
}

}  // namespace vimora_test
