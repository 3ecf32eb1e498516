// The meter widgets and the parameter labels, drawn in a headless frame:
// which lamps a level lights, the bar graph's lamp pictures against the
// canvas, the redraws a bar graph asks for (only when its lamps change), the
// audio-side feed (no allocation, never waiting on the FIFO or the dirty
// lists), the level display's bars, the clip lamps, and the labels' texts at
// the effect's defaults and after changes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "brumo/graphics/pngout.h"
#include "effect/editor/layout.h"
#include "effect/effect_test_support.h"
#include "meters_scene.h"

namespace brumo {
struct TimedFIFOTestAccess {
    static UncheckedMutex& mutex(TimedFIFO<float>& f) { return f._mutex; }
    static uint32_t count(TimedFIFO<float>& f) { return f._count; }
};
}  // namespace brumo

using namespace meterscene;

namespace {

struct EditorDeleter {
    void operator()(MeterEditor* e) const { destroyAndFree(e); }
};
using EditorPtr = std::unique_ptr<MeterEditor, EditorDeleter>;

EditorPtr openEditor(Client* client) {
    EditorPtr e(mallocNew<MeterEditor>(client));
    e->doResize(400, 600);
    e->tickAndFrame();
    return e;
}

RGBA pixelAt(MeterEditor* e, int32_t x, int32_t y) { return e->windowBuffer().row(y)[x]; }

bool near(RGBA a, RGBA b, int tol) {
    return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}

std::string str(RGBA c) {
    return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

// Straight alpha blend of c over d.
RGBA over(RGBA c, RGBA d) {
    auto mix = [&](int s, int t) { return uint8_t((s * c.a + t * (255 - c.a) + 127) / 255); };
    return RGBA{mix(c.r, d.r), mix(c.g, d.g), mix(c.b, d.b), 255};
}

// Window pixel under the centre of lamp k of column i.
RGBA lampPixel(MeterEditor* e, UIBargraph* g, int column, int k) {
    const float W = float(g->bounds.width()), H = float(g->bounds.height());
    const float marginX = 0.06f * W, step = (H - 0.06f * H - 0.06f * H) / 64.0f;
    const float columnWidth = (W - 2 * marginX) * 0.5f;
    const float x = (float(column) + 0.15f) * columnWidth + marginX + 0.7f * columnWidth;
    const float y = (float(k) + 0.1f) * step + marginX + 0.8f * step;
    return pixelAt(e, g->bounds.min.x + int32_t(x), g->bounds.min.y + int32_t(y));
}

bool isGap(int k) { return k == 7 || k == 15 || k == 23 || k == 63; }

// A lit lamp shows its zone colour at alpha 160 over the panel.
RGBA litColour(const UIBargraph* g, int k) {
    const RGBA c = g->ledColors[k];
    auto ch = [](int v) { return uint8_t((v * (160 + 255) + 255) / 510); };
    return over(RGBA{ch(c.r), ch(c.g), ch(c.b), 160}, kPanel);
}

// Checks every lamp of both columns against level v: lit well below it,
// untouched panel well above it and in the gaps.
void expectLamps(MeterEditor* e, UIBargraph* g, float v, const char* what) {
    for (int column = 0; column < 2; ++column)
        for (int k = 0; k < 64; ++k) {
            const float t = 1.0f - float(k) / 63.0f;
            const RGBA p = lampPixel(e, g, column, k);
            if (isGap(k) || t > v + 0.001f) {
                EXPECT_EQ(p, kPanel) << what << " column " << column << " lamp " << k << " " << str(p);
            } else if (t < v - 1.0f / 64.0f - 0.001f) {
                EXPECT_TRUE(near(p, litColour(g, k), 3))
                    << what << " column " << column << " lamp " << k << " " << str(p) << " expected "
                    << str(litColour(g, k));
            }
        }
}

// Brightness of lamp k at level v, transcribed from the drawing rule: 160
// below the level, 0 above it, a smooth step over 1/64 of the scale between;
// the lamps after each colour zone are never drawn.
int expectedLampLevel(float v, int k) {
    if (isGap(k)) return 0;
    const float t = float(k) / -63.0f + 1.0f;
    const float lo = v - 1.0f / 64.0f;
    float a = 1.0f;
    if (lo >= t) {
        a = 0.0f;
    } else if (t < v) {
        const float s = (t - lo) / (v - lo);
        a = s * s * (3.0f - 2.0f * s);
    }
    return int((1.0f - a) * 160.0f + 0.5f);
}

// Redraw requests over an element's box queued since the last call, one
// list per layer (the clip lamps next to the meters ask every tick). The
// boxes go back into the lists, so the next frame still draws them.
struct Queued {
    std::vector<Box> raw, pbr;
};
Queued recordQueued(MeterEditor* e, Box over) {
    Queued q;
    Vec<Box> pulled;
    for (auto [list, out] :
         {std::pair{&e->context->rawDirtyList, &q.raw}, {&e->context->pbrDirtyList, &q.pbr}}) {
        pulled.clear();
        list->pullAllRectangles(pulled);
        for (const Box& b : pulled) {
            if (b.intersects(over)) out->push_back(b);
            list->addRect(b);
        }
    }
    return q;
}

// Into a buffer kept from frame to frame: fresh memory costs more to touch
// than the frame does to draw.
void copyInto(std::vector<RGBA>& out, ImageRef<RGBA> img) {
    out.resize(size_t(img.width) * size_t(img.height));
    for (int32_t y = 0; y < img.height; ++y)
        std::copy(img.row(y), img.row(y) + img.width, out.begin() + ptrdiff_t(y) * img.width);
}

ImageRef<RGBA> viewOf(std::vector<RGBA>& pixels, int32_t w, int32_t h) {
    ImageRef<RGBA> r;
    r.width = w;
    r.height = h;
    r.pitch = int64_t(w) * 4;
    r.pixels = pixels.data();
    return r;
}

}  // namespace

TEST(Bargraph, ChunkPeakSetsBothColumnsOnTheDecibelScale) {
    UIContext context(nullptr);
    UIBargraph in(&context, 2, -119.0f, 6.0f), out(&context, 2, -119.0f, 12.0f);
    struct Case {
        float peak;
        float input, output;
    };
    const float nan = std::nanf("");
    const Case cases[] = {
        {1.0f, 119.0f / 125.0f, 119.0f / 131.0f},  // 0 dB
        {-1.0f, 119.0f / 125.0f, 119.0f / 131.0f},  // magnitude
        {1.0e-6f, 0.0f, 0.0f},                      // below -119 dB
        {0.0f, 0.0f, 0.0f},                         // silence: -inf dB
        {3.0f, 1.0f, (UIBargraph::dB(3.0f) + 119.0f) / 131.0f},  // +9.5 dB: above the input's top
        {100.0f, 1.0f, 1.0f},
        {nan, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        // The peak sits in the middle of a chunk of smaller samples.
        std::vector<float> chunk(300, 0.25f * (std::isnan(c.peak) ? 0.0f : std::fabs(c.peak)));
        chunk[137] = c.peak;
        if (std::isnan(c.peak)) std::fill(chunk.begin(), chunk.end(), nan);
        in.sendLinearValueToUI(chunk.data(), int32_t(chunk.size()), 48000.0f);
        out.sendLinearValueToUI(chunk.data(), int32_t(chunk.size()), 48000.0f);
        for (int i = 0; i < 2; ++i) {
            EXPECT_NEAR(in.getValue(i), c.input, 1e-5f) << "peak " << c.peak;
            EXPECT_NEAR(out.getValue(i), c.output, 1e-5f) << "peak " << c.peak;
        }
    }
    // Lamp radius from the width.
    for (auto [w, r] : {std::pair{13, 3}, {26, 3}, {27, 4}, {30, 4}, {40, 6}}) {
        in.setBounds(Box(0, 0, w, 400));
        EXPECT_EQ(in.ledRadius, r) << w;
    }
    // Given dB values instead of a level, each column takes its own.
    const float db[3] = {-119.0f + 62.5f, 6.0f, 0.0f};
    in.setValues(db, 3, 1.0f);
    EXPECT_FLOAT_EQ(in.getValue(0), 0.5f);
    EXPECT_FLOAT_EQ(in.getValue(1), 1.0f);
}

TEST(Bargraph, LampsLightFromTheBottomUpToTheLevel) {
    EditorPtr e = openEditor(nullptr);
    EXPECT_EQ(e->input->ledRadius, 3);
    expectLamps(e.get(), e->input, 0.0f, "closed");
    // Peaks from silence to over the top, then down again: lamps must go
    // dark as well as light.
    const float peaks[] = {1.0f, 0.05f, 1.0e-4f, 10.0f, 0.3f, 1.0e-7f};
    std::vector<float> chunk(512);
    for (float peak : peaks) {
        for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = (i % 2 ? -peak : peak) * (i == 200 ? 1.0f : 0.5f);
        e->input->sendLinearValueToUI(chunk.data(), 512, 48000.0f);
        e->output->sendLinearValueToUI(chunk.data(), 512, 48000.0f);
        e->tickAndFrame();
        const std::string what = "peak " + std::to_string(peak);
        expectLamps(e.get(), e->input, e->input->getValue(0), (what + " input").c_str());
        expectLamps(e.get(), e->output, e->output->getValue(0), (what + " output").c_str());
        if (peak == 10.0f) {
            // Full scale: every lamp but the gaps is lit.
            EXPECT_FLOAT_EQ(e->input->getValue(0), 1.0f);
            savePNG(e->windowBuffer(), "meters_full_scale");
        }
        if (peak == 1.0f) savePNG(e->windowBuffer(), "meters_0dB");
    }
}

TEST(Bargraph, LampPicturesDrawExactlyWhatTheCanvasDraws) {
    UIContext context(nullptr);
    UIBargraph g(&context, 2, -119.0f, 6.0f);
    // Every box the editor gives its meters, and one wide enough for a
    // bigger radius.
    std::vector<Box> boxes;
    for (int32_t width : {780, 900, 1020, 1200, 1500, 1800})
        for (LayoutSlot slot : {LayoutSlot::inputBargraph, LayoutSlot::outputBargraph})
            boxes.push_back(scaledBox(baseLayoutBox(slot), layoutScale(width)));
    boxes.push_back(Box(3, 7, 43, 407));
    uint32_t noise = 12345;
    auto next = [&noise] {
        noise = noise * 1664525u + 1013904223u;
        return noise >> 8;
    };
    for (const Box& box : boxes) {
        g.setBounds(box);
        const int32_t W = box.width(), H = box.height();
        std::vector<RGBA> background(size_t(W) * size_t(H));
        for (RGBA& p : background) {
            const uint32_t n = next();
            p = RGBA{uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n * 7)};
        }
        const Box whole(0, 0, W, H);
        // Levels across the scale, many inside a lamp's smooth step; the
        // columns apart.
        for (int j = 0; j <= 40; ++j) {
            const float v0 = j == 40 ? 1.0f : float(next() % 100000) / 100000.0f;
            const float v1 = j % 4 == 0 ? v0 : float(next() % 100000) / 100000.0f;
            for (int k = 0; k < 64; ++k) {
                g.shownLevels[0][k] = uint8_t(g.lampLevel(v0, k));
                g.shownLevels[1][k] = uint8_t(g.lampLevel(v1, k));
            }
            std::vector<RGBA> byCanvas = background, byPictures = background;
            g.drawLampsWithCanvas(viewOf(byCanvas, W, H), &whole, 1);
            ASSERT_TRUE(g.drawLampPictures(viewOf(byPictures, W, H), &whole, 1));
            ASSERT_EQ(byPictures, byCanvas) << "box " << W << " x " << H << ", levels " << v0 << " " << v1;
            // Disjoint parts of the box (the rows of a few lamps, a block cut
            // in two) get the same pixels and nothing outside them changes.
            const Box rows = g.lampRows(1, 9, 12);
            const Box parts[3] = {rows, Box(1, rows.max.y + 1, W - 2, H / 2),
                                  Box(1, H / 2, W - 2, (2 * H) / 3)};
            std::vector<RGBA> partly = background;
            g.drawLampPictures(viewOf(partly, W, H), parts, 3);
            for (int32_t y = 0; y < H; ++y)
                for (int32_t x = 0; x < W; ++x) {
                    bool inside = false;
                    for (const Box& p : parts) inside = inside || p.contains(Box(x, y, x + 1, y + 1));
                    const size_t i = size_t(y) * size_t(W) + size_t(x);
                    ASSERT_EQ(partly[i], inside ? byCanvas[i] : background[i]) << x << "," << y;
                }
        }
    }
}

TEST(Bargraph, RedrawIsQueuedOnlyWhenTheLampsChange) {
    EditorPtr e = openEditor(nullptr);
    UIBargraph* g = e->input;
    e->tickAndFrame();

    std::vector<float> chunk(512);
    auto feed = [&](float peak) {
        for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = (i % 2 ? -0.5f : 0.5f) * peak;
        chunk[100] = peak;
        g->sendLinearValueToUI(chunk.data(), 512, 48000.0f);
    };
    const float W = float(g->bounds.width()), H = float(g->bounds.height());
    const float marginX = 0.06f * W, step = (H - 0.06f * H - 0.06f * H) / 64.0f;
    const float columnWidth = (W - 2 * marginX) * 0.5f;

    struct Case {
        const char* what;
        float peak;
        bool lampsChange;
    };
    const Case cases[] = {
        {"silence to 0 dB", 1.0f, true},
        {"the same peak again", 1.0f, false},
        {"a hair louder", 1.00001f, false},
        {"-6 dB: a few lamps go dark", 0.5f, true},
        {"-6.0001 dB", 0.49999f, false},
        {"over the top", 10.0f, true},
        {"further over the top", 100.0f, false},
        {"-60 dB", 0.001f, true},
        {"silence", 0.0f, true},
        {"below the scale: dark as silence", 1.0e-7f, false},
        {"a NaN chunk: dark", std::nanf(""), false},
    };
    float shown = 0.0f;
    for (const Case& c : cases) {
        feed(c.peak);
        e->animate(1.0 / 60.0, 0.0);
        const Queued q = recordQueued(e.get(), g->bounds);
        const float v = g->getValue(0);
        int first = -1, last = -1;
        for (int k = 0; k < 64; ++k)
            if (expectedLampLevel(v, k) != expectedLampLevel(shown, k)) {
                if (first < 0) first = k;
                last = k;
            }
        shown = v;
        ASSERT_EQ(first >= 0, c.lampsChange) << c.what << ": the case does not test what it says";
        EXPECT_TRUE(q.pbr.empty()) << c.what << ": the lamps never need the PBR layer";
        if (!c.lampsChange) {
            EXPECT_TRUE(q.raw.empty())
                << c.what << ": " << q.raw.size() << " boxes queued for unchanged lamps";
        } else {
            ASSERT_FALSE(q.raw.empty()) << c.what;
            // Inside the meter, over the changed lamps of both columns, and
            // not much more than their rows.
            int32_t rows = 0;
            for (const Box& b : q.raw) {
                EXPECT_TRUE(g->bounds.contains(b)) << c.what;
                rows += b.height();
            }
            EXPECT_LE(float(rows), float(last - first + 1) * step + 2.0f * float(g->ledRadius) + 4.0f)
                << c.what;
            for (int column = 0; column < 2; ++column)
                for (int k = first; k <= last; ++k) {
                    const int32_t x = g->bounds.min.x + int32_t((float(column) + 0.15f) * columnWidth +
                                                                marginX + 0.7f * columnWidth);
                    const int32_t y =
                        g->bounds.min.y + int32_t((float(k) + 0.1f) * step + marginX + 0.8f * step);
                    bool covered = false;
                    for (const Box& b : q.raw) covered = covered || b.contains(Box(x, y, x + 1, y + 1));
                    EXPECT_TRUE(covered) << c.what << ": lamp " << k << " of column " << column;
                }
        }
        e->recomputeDirtyAreas();
        e->doDraw(WindowPixelFormat::RGBA8);
        expectLamps(e.get(), g, v, c.what);
    }

    // The audio stops with the FIFO full: the dark meter asks for no redraw
    // while the FIFO drains, as long as it holds samples.
    for (int i = 0; i < 128; ++i) feed(1.0e-7f);
    e->tickAndFrame();
    ASSERT_GT(TimedFIFOTestAccess::count(g->fifo), 500u);
    for (int tick = 0; tick < 700; ++tick) {
        e->animate(1.0 / 60.0, 0.0);
        const Queued q = recordQueued(e.get(), g->bounds);
        ASSERT_TRUE(q.raw.empty() && q.pbr.empty()) << "tick " << tick << " after the audio stopped, "
                                                    << TimedFIFOTestAccess::count(g->fifo) << " samples left";
    }
}

TEST(Bargraph, RedrawnRowsLeaveTheFrameAFullRedrawGives) {
    EditorPtr e = openEditor(nullptr);
    std::vector<float> chunk(256);
    uint32_t noise = 7;
    float peak = 0.3f;
    std::vector<RGBA> incremental, full;
    for (int tick = 0; tick < 150; ++tick) {
        noise = noise * 1664525u + 1013904223u;
        // Mostly small moves (a lamp or two), sometimes a jump anywhere.
        const float r = float(noise >> 8) / 16777216.0f;
        peak = tick % 10 == 0 ? std::pow(10.0f, r * 8.0f - 7.0f) : peak * (0.9f + 0.2f * r);
        for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = (i % 3 ? 0.3f : -1.0f) * peak;
        e->input->sendLinearValueToUI(chunk.data(), 256, 48000.0f);
        e->output->sendLinearValueToUI(chunk.data(), 256, 48000.0f);
        e->tickAndFrame();
        copyInto(incremental, e->windowBuffer());
        // Both meters drawn again from the layers under them.
        e->input->setDirtyWhole(UILayer::everyLayer);
        e->output->setDirtyWhole(UILayer::everyLayer);
        e->recomputeDirtyAreas();
        e->doDraw(WindowPixelFormat::RGBA8);
        copyInto(full, e->windowBuffer());
        ASSERT_EQ(incremental, full) << "tick " << tick << ", peak " << peak;
    }
}

// The meters' ticks redraw a few rows of lamps: the frame draws them on its
// own thread, where waking the workers would cost more than the drawing;
// a whole frame still goes to the workers.
TEST(Bargraph, MeterTicksAreDrawnWithoutWakingTheWorkers) {
    struct CountingPool final : ThreadPool {
        CountingPool() : ThreadPool(0, 3, 0) {}
        void parallelFor(int32_t count, ThreadPoolTask task) override {
            batches.fetch_add(1, std::memory_order_relaxed);
            ThreadPool::parallelFor(count, task);
        }
        std::atomic<int> batches{0};
    };
    EditorPtr e(mallocNew<MeterEditor>(nullptr));
    auto* pool = mallocNew<CountingPool>();
    e->threadPool = pool;  // the editor's own from here on
    e->doResize(400, 600);
    e->tickAndFrame();
    EXPECT_GT(pool->batches.load(), 0) << "the first frame draws the whole editor on the workers";

    pool->batches = 0;
    std::vector<float> chunk(512);
    int drawnTicks = 0;
    for (int tick = 0; tick < 60; ++tick) {
        // A level that rises and falls over a third of the scale.
        const float peak = std::pow(10.0f, -1.5f + std::sin(float(tick) * 0.3f));
        for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = (i % 2 ? -1.0f : 1.0f) * peak;
        e->input->sendLinearValueToUI(chunk.data(), 512, 48000.0f);
        e->output->sendLinearValueToUI(chunk.data(), 512, 48000.0f);
        e->animate(1.0 / 60.0, 0.0);
        e->recomputeDirtyAreas();
        if (!e->displayAreas.isEmpty()) ++drawnTicks;
        e->doDraw(WindowPixelFormat::RGBA8);
        expectLamps(e.get(), e->input, e->input->getValue(0), "tick");
    }
    ASSERT_GT(drawnTicks, 30) << "the ticks do not test what they say";
    EXPECT_EQ(pool->batches.load(), 0);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST(Bargraph, AudioFeedAllocatesNothing) {
    EditorPtr e = openEditor(nullptr);
    std::vector<float> chunk(4096);
    for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = std::sin(float(i) * 0.05f) * 0.7f;
    // The timer drains concurrently in the editor; here in between. Hosts'
    // blocks longer than the meters' buffers included, from the first one.
    velto_test::AllocationCounter counter;
    for (int round = 0; round < 200; ++round) {
        const int32_t frames = round % 5 == 0 ? 4096 : round % 3 == 0 ? 512 : 1 + (round * 37) % 511;
        e->input->sendLinearValueToUI(chunk.data(), frames, 48000.0f);
        e->output->sendLinearValueToUI(chunk.data(), frames, 48000.0f);
        e->level->sendLinearFeedbackToUI(chunk.data(), frames, 48000.0f);
        e->ledIn->feedSamples(chunk.data(), frames);
    }
    EXPECT_EQ(counter.count(), 0);
}
#endif

TEST(Bargraph, AudioFeedNeverWaitsForTheFIFOOrTheDirtyLists) {
    EditorPtr e = openEditor(nullptr);
    UIBargraph* g = e->input;
    float drained[512];
    g->fifo.readOldestDataAndDropSome(drained, 512, 1.0, 0);  // empty

    // Another thread holds the FIFO (as the timer thread does while it
    // drains) and both dirty lists.
    std::promise<void> held, release;
    std::shared_future<void> releaseSignal = release.get_future().share();
    std::thread holder([&] {
        TimedFIFOTestAccess::mutex(g->fifo).lock();
        e->context->pbrDirtyList.mutex().lock();
        e->context->rawDirtyList.mutex().lock();
        held.set_value();
        releaseSignal.wait();
        e->context->rawDirtyList.mutex().unlock();
        e->context->pbrDirtyList.mutex().unlock();
        TimedFIFOTestAccess::mutex(g->fifo).unlock();
    });
    held.get_future().wait();

    std::vector<float> chunk(512, 0.5f);
    auto feed = std::async(std::launch::async, [&] { g->sendLinearValueToUI(chunk.data(), 512, 48000.0f); });
    const bool returned = feed.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    release.set_value();
    holder.join();
    feed.wait();
    ASSERT_TRUE(returned) << "the audio-side feed waited for a lock another thread held";

    // The columns moved; the chunk's samples were dropped.
    EXPECT_NEAR(g->getValue(0), (UIBargraph::dB(0.5f) + 119.0f) / 125.0f, 1e-5f);
    EXPECT_EQ(g->fifo.readOldestDataAndDropSome(drained, 512, 0.0, 512), 0);
    // The next chunk goes through: one sample in 128, as magnitudes.
    std::fill(chunk.begin(), chunk.end(), -0.25f);
    g->sendLinearValueToUI(chunk.data(), 512, 48000.0f);
    ASSERT_EQ(g->fifo.readOldestDataAndDropSome(drained, 512, 0.0, 512), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(drained[i], 0.25f);
    // The redraw the audio side flagged is queued on the next tick.
    e->tickAndFrame();
    expectLamps(e.get(), g, g->getValue(0), "after the held locks");
}

TEST(Bargraph, ALongChunkReachesTheFIFOWhole) {
    EditorPtr e = openEditor(nullptr);
    UIBargraph* g = e->input;
    float drained[512];
    g->fifo.readOldestDataAndDropSome(drained, 512, 1.0, 0);  // empty
    std::vector<float> chunk(2048, -0.25f);
    chunk[2047] = -1.0f;  // the 16th kept sample (one in 128)
    g->sendLinearValueToUI(chunk.data(), 2048, 48000.0f);
    ASSERT_EQ(g->fifo.readOldestDataAndDropSome(drained, 512, 0.0, 512), 16);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(drained[i], 0.25f) << i;
    EXPECT_EQ(drained[15], 1.0f);
    EXPECT_NEAR(g->getValue(0), (UIBargraph::dB(1.0f) + 119.0f) / 125.0f, 1e-5f);
}

TEST(LevelDisplay, InitialHistoryDrawsBothBarsFromTheSameLevel) {
    EditorPtr e = openEditor(nullptr);
    UILevelDisplay* d = e->level;
    EXPECT_FLOAT_EQ(d->levelMargin, 20.0f);
    const float level = (1.0f - std::exp(-0.057119865f)) * -100.0f;
    EXPECT_NEAR(level, -5.55f, 0.01f);
    const float y = d->levelY(level);
    EXPECT_NEAR(y, (1.0f - 94.45f / 106.0f) * 220.0f + 20.0f, 0.1f);
    EXPECT_EQ(d->levelY(-200.0f), 240.0f);  // bottom inset
    EXPECT_EQ(d->levelY(std::nanf("")), 240.0f);
    EXPECT_EQ(d->levelY(50.0f), 20.0f);  // top inset
    // Spread 0: the faint bar lies exactly on the level bar.
    const RGBA bar = over(RGBA{95, 120, 138, 20}, RGBA{47, 117, 170, 255});
    const int32_t x = d->bounds.min.x + 15;
    EXPECT_TRUE(near(pixelAt(e.get(), x, d->bounds.min.y + int32_t(y) + 3), bar, 2))
        << str(pixelAt(e.get(), x, d->bounds.min.y + int32_t(y) + 3));
    EXPECT_TRUE(near(pixelAt(e.get(), x, d->bounds.min.y + 235), bar, 2));
    EXPECT_EQ(pixelAt(e.get(), x, d->bounds.min.y + int32_t(y) - 3), kPanel);
    EXPECT_EQ(pixelAt(e.get(), x, d->bounds.min.y + 250), kPanel);  // below the inset
    EXPECT_EQ(pixelAt(e.get(), d->bounds.min.x + 5, d->bounds.min.y + 100), kPanel);  // left of the inset

    // 0 dB samples through the FIFO fill the history after a tick: the bar
    // rises to y(0).
    std::vector<float> loud(512 * 64, 1.0f);
    for (int i = 0; i < 64; ++i) d->sendLinearFeedbackToUI(loud.data() + 512 * i, 512, 48000.0f);
    e->tickAndFrame(0.0);
    EXPECT_EQ(d->displayValues[0], 0.0f);
    EXPECT_EQ(d->displayValues[255], 0.0f);
    const float y0 = d->levelY(0.0f);
    EXPECT_TRUE(near(pixelAt(e.get(), x, d->bounds.min.y + int32_t(y0) + 3), bar, 2));
    EXPECT_EQ(pixelAt(e.get(), x, d->bounds.min.y + int32_t(y0) - 3), kPanel);
}

TEST(LedDisplay, LampLightsForOneFrameAboveItsThreshold) {
    EditorPtr e = openEditor(nullptr);
    struct Case {
        float sample;
        bool inputLit;
        float inputBrightness;
        bool outputLit;
        float outputBrightness;
    };
    const Case cases[] = {
        {0.5f, false, 0, false, 0},       {0.9f, true, 180.0f, false, 0},
        {-1.0f, true, 200.0f, false, 0},  {1.2f, true, 240.0f, true, 198.0f},
        {4.0f, true, 255.0f, true, 255.0f}, {std::nanf(""), false, 0, false, 0},
    };
    const RGBA grey{200, 200, 200, 255};
    for (const Case& c : cases) {
        const float chunk[3] = {0.0f, c.sample, 0.1f};
        e->ledIn->feedSamples(chunk, 3);
        e->ledOut->feedSamples(chunk, 3);
        EXPECT_EQ(e->ledIn->lampLit.load(), c.inputLit) << c.sample;
        EXPECT_EQ(e->ledOut->lampLit.load(), c.outputLit) << c.sample;
        if (c.inputLit) {
            EXPECT_FLOAT_EQ(e->ledIn->lampBrightness.load(), c.inputBrightness);
        }
        if (c.outputLit) {
            EXPECT_FLOAT_EQ(e->ledOut->lampBrightness.load(), c.outputBrightness);
        }
        const RGBA expectIn = c.inputLit ? e->ledIn->lampColor() : grey;
        e->tickAndFrame();
        const RGBA centre = pixelAt(e.get(), 150, 30);
        EXPECT_TRUE(near(centre, over(expectIn, kPanel), 3)) << c.sample << " " << str(centre);
        // Lit for one frame only.
        e->tickAndFrame();
        EXPECT_TRUE(near(pixelAt(e.get(), 150, 30), grey, 1)) << c.sample;
        EXPECT_TRUE(near(pixelAt(e.get(), 150, 60), grey, 1)) << c.sample;
    }
}

// ---- Labels ----

TEST(ParamLabel, TextsAtTheEffectsDefaults) {
    velto_test::Effect fx;
    EditorPtr e = openEditor(fx.client);
    const char* expected[kNumLabels] = {"-4.0 dB", "20 %", "2200 hz", "0.00 db", "12050 hz", "2.00 ", "80 %", "0.0 dB"};
    char text[UIAdvParamLabel::bufferSize];
    for (int i = 0; i < kNumLabels; ++i) {
        const size_t n = e->labels[i]->copyDisplayText(text);
        EXPECT_STREQ(text, expected[i]) << "parameter " << kLabelParams[i];
        EXPECT_EQ(n, strlen(expected[i]));
    }
    savePNG(e->windowBuffer(), "meters_and_labels");
    // Each label's text is drawn inside its box, dark on the panel.
    for (int i = 0; i < kNumLabels; ++i) {
        const Box b = e->labels[i]->bounds;
        int dark = 0;
        for (int32_t y = b.min.y; y < b.max.y; ++y)
            for (int32_t x = b.min.x; x < b.max.x; ++x) dark += pixelAt(e.get(), x, y).r < 30;
        EXPECT_GT(dark, 20) << "label " << i;
    }
}

TEST(ParamLabel, FollowsItsParameterAndItsSettings) {
    velto_test::Effect fx;
    EditorPtr e = openEditor(fx.client);
    UIAdvParamLabel* mix = e->labels[6];
    UIAdvParamLabel* out = e->labels[7];
    char text[UIAdvParamLabel::bufferSize];

    // A host change redraws the label with the new value.
    e->context->rawDirtyList.pullAllRectangles(e->pulledRaw);
    e->pulledRaw.clear();
    fx.setPlain(paramMix, 65.0);
    mix->copyDisplayText(text);
    EXPECT_STREQ(text, "65 %");
    e->context->rawDirtyList.pullAllRectangles(e->pulledRaw);
    ASSERT_EQ(e->pulledRaw.length(), 1u);
    EXPECT_EQ(e->pulledRaw[0], mix->bounds);
    e->pulledRaw.clear();

    fx.setPlain(paramOutputGain, -INFINITY);
    out->copyDisplayText(text);
    EXPECT_STREQ(text, "-inf dB");

    // Changing showDecimals alone shows at the next rebuild.
    mix->showDecimals(true);
    mix->copyDisplayText(text);
    EXPECT_STREQ(text, "65 %");
    mix->color(RGBA{1, 2, 3, 255});  // no rebuild
    mix->copyDisplayText(text);
    EXPECT_STREQ(text, "65 %");
    fx.setPlain(paramMix, 12.5);
    mix->copyDisplayText(text);
    EXPECT_STREQ(text, "12.50 %");
    mix->showDecimals(false);
    mix->textSize(20.0f);
    mix->copyDisplayText(text);
    EXPECT_STREQ(text, "12 %");

    mix->settextresizefactor(2);
    EXPECT_EQ(mix->textSize(), 32.0f);
    EXPECT_EQ(mix->letterSpacing(), 4.0f);
    mix->text("free");
    EXPECT_STREQ(mix->text(), "free");
}

TEST(ParamLabel, TextStaysInsideItsBufferWhateverTheUnit) {
    // Units far beyond what the effect uses, with and without decimals.
    std::string longUnit(300, 'u');
    const char* units[] = {"", "x", longUnit.c_str()};
    const double values[] = {0.0, -123456789.0, 1.0e30, 5.0};
    for (const char* unit : units)
        for (double v : values)
            for (bool decimals : {false, true}) {
                auto* p = mallocNew<LinearFloatParameter>(0, "Wide", unit, -1.0e300, 1.0e300, v);
                UIContext context(nullptr);
                auto* label = mallocNew<UIAdvParamLabel>(&context, p);
                label->showDecimals(decimals);
                char text[UIAdvParamLabel::bufferSize + 16];
                memset(text, 'Z', sizeof(text));
                char(&exact)[UIAdvParamLabel::bufferSize] = *reinterpret_cast<char(*)[UIAdvParamLabel::bufferSize]>(text);
                const size_t n = label->paramString(exact);
                EXPECT_LT(n, UIAdvParamLabel::bufferSize);
                EXPECT_EQ(strlen(text), n);
                for (size_t i = UIAdvParamLabel::bufferSize; i < sizeof(text); ++i) EXPECT_EQ(text[i], 'Z');
                char value[128];
                p->toDisplayN(value, sizeof(value));
                const std::string shown(text);
                // The value text (cut or whole) comes first, then one blank
                // and as much of the unit as fits.
                const size_t cut = decimals ? strlen(value) : strlen(value) - 3;
                EXPECT_EQ(shown.substr(0, cut), std::string(value, cut));
                if (cut < UIAdvParamLabel::bufferSize - 1) {
                    EXPECT_EQ(shown[cut], ' ');
                }
                EXPECT_EQ(shown.substr(cut + 1), std::string(unit).substr(0, shown.size() - cut - 1));
                destroyAndFree(label);
                destroyAndFree(p);
            }
}
