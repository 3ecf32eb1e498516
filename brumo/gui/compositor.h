// Compositor interface: turns the PBR layer's maps into the lit picture.
//
// Elements that draw in the PBR layer paint three maps over the whole UI: a
// diffuse colour map (RGBA), a depth map (L16, larger stands higher) and a
// material map (RGBA). A compositor lights them tile by tile on the editor's
// worker pool and writes 8-bit RGBA at the tiles' own coordinates.
//
// Threads: called by the frame on the window's event thread; the tiles of
// one call run on the pool's workers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "brumo/core/thread.h"
#include "brumo/graphics/box.h"
#include "brumo/graphics/color.h"
#include "brumo/graphics/image.h"
#include "brumo/graphics/mipmap.h"
#include "brumo/gui/profiler.h"

namespace brumo {

// What the root hands to a compositor it builds.
struct CompositorCreationContext {
    ThreadPool* threadPool = nullptr;  // not owned
};

class ICompositor {
public:
    virtual ~ICompositor() = default;
    // UI size and the largest tile; called whenever the UI size changes.
    virtual void resizeBuffers(int32_t width, int32_t height, int32_t areaMaxWidth, int32_t areaMaxHeight) = 0;
    // Composites every tile of areas[0 .. numAreas) into output.
    virtual void compositeTile(ImageRef<RGBA> output, const Box* areas, size_t numAreas, Mipmap<RGBA>* diffuseMap,
                               Mipmap<RGBA>* materialMap, Mipmap<L16>* depthMap, IProfiler* profiler) = 0;
};

}  // namespace brumo
