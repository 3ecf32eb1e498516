// Buffered elements: the subclass draws into its private buffers only when
// it asked for a redraw (or its size changed), every other redraw of its
// area just blends the buffers by their opacity; a request made while it
// draws is kept for the next frame; the PBR twin blends all three maps.
#include <gtest/gtest.h>

#include <vector>

#include "brumo/core/nogc.h"
#include "brumo/graphics/blend.h"
#include "brumo/gui/bufferedelement.h"
#include "brumo/gui/graphics.h"

using namespace brumo;

namespace {

constexpr RGBA kRoot{50, 60, 70, 255};

// Paints `paint` (local) with `color` at `opacity`; counts its redraws.
struct Painted : UIBufferedElementRaw {
    explicit Painted(UIContext* c) : UIBufferedElementRaw(c, drawsRaw) {}
    void onDrawBufferedRaw(ImageRef<RGBA> color, ImageRef<L8> alpha) override {
        ++draws;
        const Box r = paint.intersection(Box(0, 0, color.width, color.height));
        for (int32_t y = r.min.y; y < r.max.y; ++y)
            for (int32_t x = r.min.x; x < r.max.x; ++x) {
                color.row(y)[x] = paintColor;
                alpha.row(y)[x] = L8{opacity};
            }
        if (requestAgainWhileDrawing) {
            requestAgainWhileDrawing = false;
            setDirtyWhole();  // as another thread would, mid-draw
        }
    }
    int draws = 0;
    Box paint{0, 0, 1000, 1000};
    RGBA paintColor{200, 100, 0, 255};
    uint8_t opacity = 255;
    bool requestAgainWhileDrawing = false;
};

// An opaque square of its own, overlapping the painted element.
struct Neighbour : UIElement {
    explicit Neighbour(UIContext* c) : UIElement(c, drawsRaw) {}
    void onDrawRaw(ImageRef<RGBA> map, const Box* r, size_t n) override {
        for (size_t i = 0; i < n; ++i)
            for (int32_t y = r[i].min.y; y < r[i].max.y; ++y)
                for (int32_t x = r[i].min.x; x < r[i].max.x; ++x) map.row(y)[x] = RGBA{1, 2, 3, 255};
    }
};

class Editor : public GUIGraphics {
public:
    Editor() : GUIGraphics(SizeConstraints::scaleList(100, 60, scales, 1), drawsRaw | animated) {
        neighbour = mallocNew<Neighbour>(context);
        painted = mallocNew<Painted>(context);
        appendChild(neighbour);
        appendChild(painted);  // drawn over the neighbour
    }
    void reflow() override {
        neighbour->setBounds(Box(5, 5, 25, 25));
        painted->setBounds(Box(20, 20, 40, 40));
    }
    void onDrawRaw(ImageRef<RGBA> map, const Box* r, size_t n) override {
        for (size_t i = 0; i < n; ++i)
            for (int32_t y = r[i].min.y; y < r[i].max.y; ++y)
                for (int32_t x = r[i].min.x; x < r[i].max.x; ++x) map.row(y)[x] = kRoot;
    }
    void frame() {
        recomputeDirtyAreas();
        doDraw(WindowPixelFormat::RGBA8);
    }
    RGBA pixel(int32_t x, int32_t y) const { return windowBuffer().row(y)[x]; }
    static constexpr float scales[1] = {1.0f};
    Neighbour* neighbour;
    Painted* painted;
};

struct EditorDeleter {
    void operator()(Editor* e) const { destroyAndFree(e); }
};

std::unique_ptr<Editor, EditorDeleter> openEditor() {
    std::unique_ptr<Editor, EditorDeleter> e(mallocNew<Editor>());
    e->doResize(100, 60);
    e->frame();
    return e;
}

}  // namespace

TEST(BufferedElementRaw, RedrawsItsBuffersOnlyWhenItAsked) {
    auto e = openEditor();
    Painted* p = e->painted;
    EXPECT_EQ(p->draws, 1);  // the first frame
    EXPECT_EQ(e->pixel(30, 30), (RGBA{200, 100, 0, 255}));

    // The neighbour changes: the overlap is redrawn from the buffers alone.
    e->neighbour->setDirtyWhole();
    e->frame();
    EXPECT_EQ(p->draws, 1);
    EXPECT_EQ(e->pixel(22, 22), (RGBA{200, 100, 0, 255}));  // still on top of the neighbour
    EXPECT_EQ(e->pixel(10, 10), (RGBA{1, 2, 3, 255}));

    // Its own request redraws them; so does a move (which queues its areas).
    p->paintColor = RGBA{0, 0, 250, 255};
    p->setDirtyWhole();
    e->frame();
    EXPECT_EQ(p->draws, 2);
    EXPECT_EQ(e->pixel(30, 30), (RGBA{0, 0, 250, 255}));
    p->setBounds(Box(50, 20, 70, 40));
    e->frame();
    EXPECT_EQ(p->draws, 3);
    EXPECT_EQ(e->pixel(30, 30), kRoot);
}

TEST(BufferedElementRaw, ARequestDuringTheDrawIsKept) {
    auto e = openEditor();
    Painted* p = e->painted;
    p->requestAgainWhileDrawing = true;
    p->setDirtyWhole();
    e->frame();
    EXPECT_EQ(p->draws, 2);
    e->frame();  // the request made mid-draw
    EXPECT_EQ(p->draws, 3);
    e->frame();
    EXPECT_EQ(p->draws, 3);
}

TEST(BufferedElementRaw, BlendsByOpacityAndClearsUnlessToldNotTo) {
    std::unique_ptr<Editor, EditorDeleter> e(mallocNew<Editor>());
    Painted* p = e->painted;
    p->setBounds(Box(0, 0, 4, 2));
    std::vector<RGBA> layer(4 * 2, RGBA{10, 20, 30, 40});
    ImageRef<RGBA> view{4, 2, 16, layer.data()};
    const Box all(0, 0, 4, 2);

    // Draws nothing: all opacity 0, the layer stays as it was.
    p->paint = Box();
    p->onDrawRaw(view, &all, 1);
    for (const RGBA& px : layer) EXPECT_EQ(px, (RGBA{10, 20, 30, 40}));

    // Opaque: exact replacement, alpha included; half: the 8-bit formula.
    p->paint = Box(0, 0, 2, 2);
    p->paintColor = RGBA{200, 100, 0, 77};
    p->setDirtyWhole();
    p->onDrawRaw(view, &all, 1);
    EXPECT_EQ(layer[0], (RGBA{200, 100, 0, 77}));
    EXPECT_EQ(layer[2], (RGBA{10, 20, 30, 40}));
    p->paint = Box(2, 0, 4, 2);
    p->opacity = 128;
    p->setDirtyWhole();
    std::fill(layer.begin(), layer.end(), RGBA{10, 20, 30, 40});
    p->onDrawRaw(view, &all, 1);
    EXPECT_EQ(layer[0], (RGBA{10, 20, 30, 40})) << "cleared before the redraw";
    EXPECT_EQ(layer[3].r, blendChannel8(200, 10, 128));
    EXPECT_EQ(layer[3].a, blendChannel8(77, 40, 128));

    // Kept buffers: the left half painted before survives a redraw that
    // paints only the right half ...
    p->doNotClearBuffers();
    p->paint = Box(0, 0, 2, 2);
    p->opacity = 255;
    p->setDirtyWhole();
    p->onDrawRaw(view, &all, 1);
    p->paint = Box(2, 0, 4, 2);
    p->setDirtyWhole();
    std::fill(layer.begin(), layer.end(), RGBA{10, 20, 30, 40});
    p->onDrawRaw(view, &all, 1);
    EXPECT_EQ(layer[0], (RGBA{200, 100, 0, 77}));
    EXPECT_EQ(layer[3], (RGBA{200, 100, 0, 77}));
    // ... but a size change starts from cleared buffers.
    p->setBounds(Box(0, 0, 4, 1));
    std::fill(layer.begin(), layer.end(), RGBA{10, 20, 30, 40});
    p->onDrawRaw(view, &all, 1);
    EXPECT_EQ(layer[0], (RGBA{10, 20, 30, 40}));
    EXPECT_EQ(layer[3], (RGBA{200, 100, 0, 77}));
}

namespace {

// Diffuse fully opaque on the left column, depth at half opacity, material
// untouched (opacity 0).
struct PaintedPBR : UIBufferedElementPBR {
    explicit PaintedPBR(UIContext* c) : UIBufferedElementPBR(c, drawsPBR) {}
    void onDrawBufferedPBR(ImageRef<RGBA> diffuse, ImageRef<L16> depth, ImageRef<RGBA>, ImageRef<L8> diffuseOpacity,
                           ImageRef<L8> depthOpacity, ImageRef<L8>) override {
        ++draws;
        seenDiffuse = diffuse.row(0)[0];
        seenDepth = depth.row(0)[0];
        for (int32_t y = 0; y < diffuse.height; ++y) {
            diffuse.row(y)[0] = RGBA{9, 8, 7, 6};
            diffuseOpacity.row(y)[0] = L8{255};
            depth.row(y)[1] = L16{60000};
            depthOpacity.row(y)[1] = L8{128};
        }
    }
    int draws = 0;
    RGBA seenDiffuse;
    L16 seenDepth;
};

}  // namespace

TEST(BufferedElementPBR, StartsFromItsDefaultsAndBlendsEachMap) {
    UIContext context(nullptr);
    PaintedPBR p(&context);
    p.setBounds(Box(0, 0, 3, 2));
    std::vector<RGBA> diffuse(6, RGBA{1, 1, 1, 1}), material(6, RGBA{2, 2, 2, 2});
    std::vector<L16> depth(6, L16{15000});
    const Box all(0, 0, 3, 2);
    p.onDrawPBR(ImageRef<RGBA>{3, 2, 12, diffuse.data()}, ImageRef<L16>{3, 2, 6, depth.data()},
                ImageRef<RGBA>{3, 2, 12, material.data()}, &all, 1);
    EXPECT_EQ(p.draws, 1);
    EXPECT_EQ(p.seenDiffuse, (RGBA{128, 128, 128, 0}));
    EXPECT_EQ(p.seenDepth.l, 15000);
    EXPECT_EQ(diffuse[0], (RGBA{9, 8, 7, 6}));
    EXPECT_EQ(diffuse[1], (RGBA{1, 1, 1, 1}));
    EXPECT_EQ(depth[1].l, blendChannel16(60000, 15000, 128));
    EXPECT_EQ(depth[0].l, 15000);
    for (const RGBA& m : material) EXPECT_EQ(m, (RGBA{2, 2, 2, 2}));
    // Blending again without a request does not redraw.
    p.onDrawPBR(ImageRef<RGBA>{3, 2, 12, diffuse.data()}, ImageRef<L16>{3, 2, 6, depth.data()},
                ImageRef<RGBA>{3, 2, 12, material.data()}, &all, 1);
    EXPECT_EQ(p.draws, 1);
    // A request on any layer, even one that queues nothing, marks the buffers.
    p.setDirtyWhole(UILayer::rawLayer);
    p.onDrawPBR(ImageRef<RGBA>{3, 2, 12, diffuse.data()}, ImageRef<L16>{3, 2, 6, depth.data()},
                ImageRef<RGBA>{3, 2, 12, material.data()}, &all, 1);
    EXPECT_EQ(p.draws, 2);
}
