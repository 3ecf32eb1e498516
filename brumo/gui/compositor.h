// Compositor interface: turns the PBR layer's maps into the lit picture.
//
// Elements that draw in the PBR layer paint three maps over the whole UI: a
// diffuse colour map (RGBA), a depth map (L16, larger stands higher) and a
// material map (RGBA). A compositor lights them tile by tile on the editor's
// worker pool and writes 8-bit RGBA at the tiles' own coordinates.
//
// `MultipassCompositor` is the base implementation: a fixed list of passes,
// each run over every tile in order. Passes work on tile-local per-worker
// buffers handed to them in `CompositorPassBuffers`; pixel (x - tile.min.x,
// y - tile.min.y) of such a buffer belongs to UI pixel (x, y). The lit
// compositor of the editor (`PBRCompositor`) lives in legacypbr.h.
//
// Threads: called by the frame on the window's event thread; the tiles of
// one call run on the pool's workers, worker i using per-worker buffer i
// only. The maps are read-only while compositing and each output pixel
// belongs to one tile, so tiles never share anything they write.
#pragma once

#include <cstddef>
#include <cstdint>

#include "brumo/core/thread.h"
#include "brumo/core/vec.h"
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

// A per-worker array of images: `length` entries, entry i used by worker i.
template <class P>
struct OwnedImageArray {
    size_t length = 0;
    OwnedImage<P>** ptr = nullptr;
    OwnedImage<P>& operator[](size_t i) const noexcept { return *ptr[i]; }
};

// What the passes of one `compositeTile` call read (built per call).
struct CompositorPassBuffers {
    const ImageRef<RGBA>* outputBuf = nullptr;  // UI coordinates
    Mipmap<RGBA>* diffuseMap = nullptr;
    Mipmap<RGBA>* materialMap = nullptr;
    Mipmap<L16>* depthMap = nullptr;  // level 0 has a margin: 1 pixel, 2 on the right
    OwnedImageArray<RGBf32> normalBuffers;
    OwnedImageArray<RGBAf32> accumBuffers;
    OwnedImageArray<Lf32> curvatureBuffers;
};

class CompositorPass {
public:
    explicit CompositorPass(int32_t workerCount) noexcept : numThreads(workerCount) {}
    virtual ~CompositorPass() = default;
    CompositorPass(const CompositorPass&) = delete;
    CompositorPass& operator=(const CompositorPass&) = delete;

    // The pass's class name.
    virtual const char* name() const noexcept = 0;
    // UI size and largest tile; the default does nothing.
    virtual void resizeBuffers(int32_t width, int32_t height, int32_t areaMaxWidth, int32_t areaMaxHeight) noexcept;
    // Runs the pass over `tile` (UI coordinates, non-empty, inside the maps
    // and at most the largest tile) on worker `threadIndex`.
    virtual void render(int32_t threadIndex, Box tile, const CompositorPassBuffers* buffers) noexcept = 0;

    int32_t numThreads = 0;  // workers of the pool
    bool enabled = true;     // a disabled pass is skipped
};

class MultipassCompositor : public ICompositor {
public:
    explicit MultipassCompositor(const CompositorCreationContext& context) noexcept;
    ~MultipassCompositor() override;
    MultipassCompositor(const MultipassCompositor&) = delete;
    MultipassCompositor& operator=(const MultipassCompositor&) = delete;

    // Appends a pass (owned from now on); passes run in the order added.
    virtual void addPass(CompositorPass* pass) noexcept;
    // Forwards the four arguments to every pass.
    void resizeBuffers(int32_t width, int32_t height, int32_t areaMaxWidth, int32_t areaMaxHeight) override;
    // Every enabled pass over every tile, tiles spread over the pool; the
    // passes get no per-worker buffers from this base.
    void compositeTile(ImageRef<RGBA> output, const Box* areas, size_t numAreas, Mipmap<RGBA>* diffuseMap,
                       Mipmap<RGBA>* materialMap, Mipmap<L16>* depthMap, IProfiler* profiler) override;
    virtual ThreadPool* threadPool() noexcept { return _threadPool; }

    size_t numPasses() const noexcept { return _passes.length(); }
    CompositorPass* pass(size_t i) const noexcept { return _passes[i]; }

protected:
    // The UI size and largest tile of the last resizeBuffers.
    int32_t _width = 0, _height = 0, _areaMaxWidth = 0, _areaMaxHeight = 0;

    // Spreads the tiles over the pool and waits for them. Each tile is first
    // clipped to the output, to level 0 of the three maps and to the UI size
    // of the last resizeBuffers, and run in pieces of at most the largest
    // tile; for each non-empty piece `beforePasses` runs, then every enabled
    // pass in order. Without a resizeBuffers (no largest tile) nothing runs.
    void runTiles(const CompositorPassBuffers& buffers, const Box* areas, size_t numAreas) noexcept;
    // Per-piece preparation on worker `threadIndex`; nothing by default.
    virtual void beforePasses(int32_t threadIndex, Box piece) noexcept;

private:
    ThreadPool* _threadPool = nullptr;  // not owned
    Vec<CompositorPass*> _passes;       // owned, in execution order
};

// Exists for completeness; nothing constructs it.
class SimpleRawCompositor : public MultipassCompositor {
public:
    using MultipassCompositor::MultipassCompositor;
};

}  // namespace brumo
