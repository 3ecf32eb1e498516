/*
 * Writes an RGBA view as png-output/<name>.png, creating that folder first; returns the path, or
 * an empty string when stb's writer fails.
 */
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "pngout.h"

#include <sys/stat.h>

std::string savePNG(const brumo::ImageRef<brumo::RGBA>& view, const std::string& name) {
    mkdir("png-output", 0755);
    const std::string path = "png-output/" + name + ".png";
    if (stbi_write_png(path.c_str(), view.width, view.height, 4, view.pixels, int(view.pitch)) == 0) return "";
    return path;
}
