// velto-artwork OUTDIR FONT.ttf: writes the editor's artwork into OUTDIR.
#include <cstdio>
#include <string>

#include "tools/artwork/artwork.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s OUTDIR FONT.ttf\n", argv[0]);
        return 2;
    }
    std::string error;
    if (!velto::artwork::generateArtwork(argv[1], argv[2], error)) {
        std::fprintf(stderr, "velto-artwork: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
