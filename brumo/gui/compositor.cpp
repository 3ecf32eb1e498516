// Multipass compositor base: pass list, tile clipping and spreading of the
// tiles over the worker pool; see compositor.h.
#include "brumo/gui/compositor.h"

#include "brumo/core/nogc.h"

namespace brumo {

// Does nothing by default, so a pass without size-dependent buffers need not override it.
void CompositorPass::resizeBuffers(int32_t, int32_t, int32_t, int32_t) noexcept {}

MultipassCompositor::MultipassCompositor(const CompositorCreationContext& context) noexcept
    : _threadPool(context.threadPool) {}

MultipassCompositor::~MultipassCompositor() {
    // The compositor owns every added pass and frees each one here with destroyAndFree.
    for (size_t i = 0; i < _passes.length(); ++i) destroyAndFree(_passes[i]);
    _passes.freeStorage();
}

void MultipassCompositor::addPass(CompositorPass* pass) noexcept { _passes.append(pass); }

// Stores the sizes that runTiles clips and splits by, then forwards them to each pass in order.
void MultipassCompositor::resizeBuffers(int32_t width, int32_t height, int32_t areaMaxWidth, int32_t areaMaxHeight) {
    _width = width;
    _height = height;
    _areaMaxWidth = areaMaxWidth;
    _areaMaxHeight = areaMaxHeight;
    for (size_t i = 0; i < _passes.length(); ++i) _passes[i]->resizeBuffers(width, height, areaMaxWidth, areaMaxHeight);
}

void MultipassCompositor::compositeTile(ImageRef<RGBA> output, const Box* areas, size_t numAreas,
                                        Mipmap<RGBA>* diffuseMap, Mipmap<RGBA>* materialMap, Mipmap<L16>* depthMap,
                                        IProfiler*) {
    // buffers and output live on this call's stack and the passes receive their addresses, so
    // those addresses are valid only while runTiles runs.
    CompositorPassBuffers buffers;
    buffers.outputBuf = &output;
    buffers.diffuseMap = diffuseMap;
    buffers.materialMap = materialMap;
    buffers.depthMap = depthMap;
    runTiles(buffers, areas, numAreas);
}

void MultipassCompositor::beforePasses(int32_t, Box) noexcept {}

namespace {
template <class P>
Box levelZeroBounds(Mipmap<P>* map) {
    // A missing map or a map with no levels yields an empty box, so runTiles then finds an empty
    // limit and draws nothing.
    if (map == nullptr || map->numLevels() == 0) return Box();
    const OwnedImage<P>& l = map->level(0);
    return Box(0, 0, l.width, l.height);
}

// a ∩ b, where a box with max below min (a caller's inverted tile) counts
// as empty.
Box clip(Box a, Box b) {
    if (a.max.x <= a.min.x || a.max.y <= a.min.y) return Box();
    return a.intersection(b);
}
}  // namespace

void MultipassCompositor::runTiles(const CompositorPassBuffers& buffers, const Box* areas, size_t numAreas) noexcept {
    if (areas == nullptr || numAreas == 0 || buffers.outputBuf == nullptr) return;
    // A piece size of zero would stop the split loops below from ever advancing.
    if (_areaMaxWidth <= 0 || _areaMaxHeight <= 0) return;
    // Everything a pass may touch: the output, every map's level 0, the UI
    // size its buffers were made for.
    Box limit = clip(buffers.outputBuf->bounds(), Box(0, 0, _width, _height));
    limit = clip(limit, levelZeroBounds(buffers.diffuseMap));
    limit = clip(limit, levelZeroBounds(buffers.materialMap));
    limit = clip(limit, levelZeroBounds(buffers.depthMap));
    if (limit.empty()) return;

    // Each work item clips one caller area to the limit and walks it in pieces of at most
    // _areaMaxWidth x _areaMaxHeight, calling beforePasses and then every enabled pass on each
    // piece; e.g. a tile 300 wide with a maximum width of 128 gives the x ranges 0-128, 128-256
    // and 256-300.
    auto item = [&](int32_t index, int32_t threadIndex) {
        const Box tile = clip(areas[index], limit);
        if (tile.empty()) return;
        for (int32_t y0 = tile.min.y; y0 < tile.max.y; y0 += _areaMaxHeight) {
            for (int32_t x0 = tile.min.x; x0 < tile.max.x; x0 += _areaMaxWidth) {
                const Box piece(x0, y0, tile.max.x - x0 < _areaMaxWidth ? tile.max.x : x0 + _areaMaxWidth,
                                tile.max.y - y0 < _areaMaxHeight ? tile.max.y : y0 + _areaMaxHeight);
                beforePasses(threadIndex, piece);
                for (size_t p = 0; p < _passes.length(); ++p)
                    if (_passes[p]->enabled) _passes[p]->render(threadIndex, piece, &buffers);
            }
        }
    };
    // parallelFor gets an int32 count, so a count of areas above INT32_MAX is capped to it.
    const int32_t count = numAreas > size_t(INT32_MAX) ? INT32_MAX : int32_t(numAreas);
    if (_threadPool != nullptr) {
        _threadPool->parallelFor(count, item);
    } else {
        // Without a pool, every area runs in order on the calling thread as thread index 0.
        for (int32_t i = 0; i < count; ++i) item(i, 0);
    }
}

}  // namespace brumo
