// The lit compositor of the editor: `PBRCompositor` and its eight passes.
//
// The passes turn the PBR layer's three maps (diffuse RGBA, depth L16 with
// larger standing higher, material RGBA) into the lit 8-bit picture. Per
// tile, in this order:
//   1 PassComputeNormal          normals and curvature from the 3x3 depth
//   2 PassAmbientOcclusion       ambient light, darker below the blurred depth
//   3 PassObliqueShadowLight     light from above, shadowed by rises within
//                                ten pixels up-right and up-left
//   4 PassDirectionalLight       diffuse light along a direction
//   5 PassSpecularLight          highlights, sharpened by the material
//   6 PassSkyboxReflections      reflections of a skybox (none is ever set)
//   7 PassEmissiveContribution   glow from the diffuse map's blurred levels
//   8 PassClampAndConvertTo8bit  tone map and store 8-bit RGBA, alpha 255
// Passes 1 to 7 add into the worker's float accumulator (cleared per tile),
// 8 writes the output. Notation of the formulas: D depth level 0 (raw
// 0..65535), C the diffuse level-0 pixel times 1/255 (the float constant),
// M the material level-0 pixel (0..255), W x H the diffuse level-0 size.
// "Adds k x colour x C" means acc.r += (k x colour.r) x C.r for r, g and b,
// acc.a unchanged.
//
// Arithmetic: every formula is evaluated in single precision in the order
// written in legacypbr.cpp, four pixels or four channels at a time; the
// vector code performs the same operations in the same order as one pixel
// at a time would, so results do not depend on the vector width or on the
// tiling. Normalisation divides by the correctly rounded square root (the
// same bits on every processor, which golden pictures need), pow and exp
// are the C library's.
//
// Threads: see compositor.h. Each pass keeps per-worker scratch sized in
// resizeBuffers; nothing is allocated while compositing.
#pragma once

#include <cstdint>

#include "brumo/gui/compositor.h"

namespace brumo {

struct Vector3f {
    float v[3] = {0, 0, 0};
    float& operator[](int i) noexcept { return v[i]; }
    float operator[](int i) const noexcept { return v[i]; }
};

// Per-worker float scratch of one pass (reallocated by resizeBuffers).
struct WorkerScratch {
    WorkerScratch() noexcept = default;
    ~WorkerScratch();
    WorkerScratch(const WorkerScratch&) = delete;
    WorkerScratch& operator=(const WorkerScratch&) = delete;
    // n workers of `floats` floats each (16-byte aligned); 0 frees.
    void resize(int32_t workers, size_t floats) noexcept;
    float* of(int32_t worker) const noexcept { return _data + size_t(worker) * _stride; }
    size_t floatsPerWorker() const noexcept { return _floats; }

private:
    float* _data = nullptr;
    size_t _floats = 0, _stride = 0;
    bool _systemBlock = false;  // _data is a system block (else an aligned heap block)
};

class PassComputeNormal final : public CompositorPass {
public:
    using CompositorPass::CompositorPass;
    const char* name() const noexcept override { return "PassComputeNormal"; }
    void resizeBuffers(int32_t width, int32_t height, int32_t areaMaxWidth, int32_t areaMaxHeight) noexcept override;
    void render(int32_t threadIndex, Box tile, const CompositorPassBuffers* buffers) noexcept override;

private:
    WorkerScratch _scratch;  // the depth a tile reads, with a one-pixel ring, as floats
    int32_t _areaMaxWidth = 0, _areaMaxHeight = 0;
};

class PassAmbientOcclusion final : public CompositorPass {
public:
    using CompositorPass::CompositorPass;
    const char* name() const noexcept override { return "PassAmbientOcclusion"; }
    void resizeBuffers(int32_t width, int32_t height, int32_t areaMaxWidth, int32_t areaMaxHeight) noexcept override;
    void render(int32_t threadIndex, Box tile, const CompositorPassBuffers* buffers) noexcept override;
    float amount = 0.08125f;

private:
    WorkerScratch _scratch;  // the depth levels' rows interpolated along x
    int32_t _areaMaxWidth = 0, _areaMaxHeight = 0;
};

class PassObliqueShadowLight final : public CompositorPass {
public:
    using CompositorPass::CompositorPass;
    const char* name() const noexcept override { return "PassObliqueShadowLight"; }
    void resizeBuffers(int32_t width, int32_t height, int32_t areaMaxWidth, int32_t areaMaxHeight) noexcept override;
    void render(int32_t threadIndex, Box tile, const CompositorPassBuffers* buffers) noexcept override;
    Vector3f color{{0.325f, 0.325f, 0.325f}};

private:
    WorkerScratch _scratch;  // the depth a tile reads, with a 10-pixel apron, as floats
    int32_t _areaMaxWidth = 0, _areaMaxHeight = 0;
};

class PassDirectionalLight final : public CompositorPass {
public:
    using CompositorPass::CompositorPass;
    const char* name() const noexcept override { return "PassDirectionalLight"; }
    void render(int32_t threadIndex, Box tile, const CompositorPassBuffers* buffers) noexcept override;
    Vector3f direction{{0.0f, 0.9950372f, 0.09950372f}};
    Vector3f color{{0.481f, 0.481f, 0.481f}};
};

class PassSpecularLight final : public CompositorPass {
public:
    explicit PassSpecularLight(int32_t workerCount) noexcept;
    const char* name() const noexcept override { return "PassSpecularLight"; }
    // Three float lines per worker, `width` floats each (0 frees them).
    void resizeBuffers(int32_t width, int32_t height, int32_t areaMaxWidth, int32_t areaMaxHeight) noexcept override;
    void render(int32_t threadIndex, Box tile, const CompositorPassBuffers* buffers) noexcept override;
    Vector3f direction{{0.0f, 0.9950372f, 0.09950372f}};
    Vector3f color{{0.26f, 0.26f, 0.26f}};
    // exp((1 - i/255) x 5.5) x 0.8 x 2.8 in single precision.
    float exponentTable[256];

private:
    WorkerScratch _lines;  // three lines of `_lineWidth` floats per worker
    int32_t _lineWidth = 0;
};

class PassSkyboxReflections final : public CompositorPass {
public:
    using CompositorPass::CompositorPass;
    ~PassSkyboxReflections() override;
    const char* name() const noexcept override { return "PassSkyboxReflections"; }
    void render(int32_t threadIndex, Box tile, const CompositorPassBuffers* buffers) noexcept override;
    // Takes ownership of `image` (made with mallocNew) as level 0 of a new
    // skybox mipmap (up to 13 levels, box filtered); null removes it.
    virtual void setSkybox(OwnedImage<RGBA>* image) noexcept;
    float amount = 0.52f;
    Mipmap<RGBA>* skybox = nullptr;  // owned; none until setSkybox
};

class PassEmissiveContribution final : public CompositorPass {
public:
    using CompositorPass::CompositorPass;
    const char* name() const noexcept override { return "PassEmissiveContribution"; }
    void resizeBuffers(int32_t width, int32_t height, int32_t areaMaxWidth, int32_t areaMaxHeight) noexcept override;
    void render(int32_t threadIndex, Box tile, const CompositorPassBuffers* buffers) noexcept override;

private:
    WorkerScratch _scratch;  // the diffuse levels' rows interpolated along x
    int32_t _areaMaxWidth = 0, _areaMaxHeight = 0;
};

class PassClampAndConvertTo8bit final : public CompositorPass {
public:
    using CompositorPass::CompositorPass;
    const char* name() const noexcept override { return "PassClampAndConvertTo8bit"; }
    void render(int32_t threadIndex, Box tile, const CompositorPassBuffers* buffers) noexcept override;
    float threshold = 1.0f;
    float ratio = 0.3f;
};

// A 16 x 16 blue-noise pattern of bytes, read at (x mod 16) x 16 + (y mod 16).
extern const uint8_t BLUE_NOISE_16x16[256];

class PBRCompositor : public MultipassCompositor {
public:
    explicit PBRCompositor(const CompositorCreationContext& context) noexcept;
    ~PBRCompositor() override;

    void resizeBuffers(int32_t width, int32_t height, int32_t areaMaxWidth, int32_t areaMaxHeight) override;
    void compositeTile(ImageRef<RGBA> output, const Box* areas, size_t numAreas, Mipmap<RGBA>* diffuseMap,
                       Mipmap<RGBA>* materialMap, Mipmap<L16>* depthMap, IProfiler* profiler) override;

    // Each stores its value into the pass that uses it.
    virtual void light1Color(Vector3f color) noexcept;
    virtual void light2Dir(Vector3f direction) noexcept;
    virtual void light2Color(Vector3f color) noexcept;
    virtual void light3Dir(Vector3f direction) noexcept;
    virtual void light3Color(Vector3f color) noexcept;
    virtual void skyboxAmount(float amount) noexcept;
    virtual void ambientLight(float amount) noexcept;
    virtual void tonemapThreshold(float threshold) noexcept;
    virtual void tonemapRatio(float ratio) noexcept;

    // The per-worker images (tile-local), one entry per worker.
    const OwnedImageArray<RGBf32>& normalBuffers() const noexcept { return _normals; }
    const OwnedImageArray<RGBAf32>& accumBuffers() const noexcept { return _accums; }
    const OwnedImageArray<Lf32>& curvatureBuffers() const noexcept { return _curvatures; }

protected:
    void beforePasses(int32_t threadIndex, Box piece) noexcept override;

private:
    OwnedImageArray<RGBf32> _normals;
    OwnedImageArray<RGBAf32> _accums;
    OwnedImageArray<Lf32> _curvatures;
    PassAmbientOcclusion* _ambient = nullptr;  // the passes, owned by the base
    PassObliqueShadowLight* _oblique = nullptr;
    PassDirectionalLight* _directional = nullptr;
    PassSpecularLight* _specular = nullptr;
    PassSkyboxReflections* _skybox = nullptr;
    PassClampAndConvertTo8bit* _clamp = nullptr;
};

}  // namespace brumo
