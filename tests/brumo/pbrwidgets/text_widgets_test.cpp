// The label, the logo and the text box: what they write into the PBR maps
// (only the diffuse map, only inside the dirty rectangles, the same pixels
// however the area is split), the label's and logo's emissive values by
// hover and drag, the logo's blend and easing against their formulas, the
// links they open (through a recording starter: nothing is started), and
// the text box's keys through the toolkit's input dispatch.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "brumo/core/nogc.h"
#include "brumo/gui/graphics.h"
#include "brumo/pbrwidgets/label.h"
#include "brumo/pbrwidgets/logo.h"
#include "brumo/pbrwidgets/textbox.h"
#include "effect/editor/editor_font.h"
#include "guarded_maps.h"
#include "start_recorder.h"
#include "test_font.h"

using namespace brumo;
using namespace pbrtest;

namespace {

// Draws the element's PBR hook over fresh maps with the given dirty
// rectangles (view coordinates) and returns the maps.
PBRMaps drawPBR(UIElement& e, const std::vector<Box>& rects) {
    // The maps are sized to the element's bounds, so the rectangles and every lookup below use
    // coordinates relative to the element's top-left corner, not its place in the window.
    PBRMaps maps(e.bounds.width(), e.bounds.height());
    // The rectangles go in as a pointer and a count, so an empty vector passes a count of zero.
    e.onDrawPBR(maps.diffuse.view(), maps.depth.view(), maps.material.view(), rects.data(), rects.size());
    return maps;
}

// The whole element, and the same area as four uneven pieces.
std::vector<Box> whole(const UIElement& e) {
    return {Box(0, 0, e.bounds.width(), e.bounds.height())};
}
std::vector<Box> quarters(const UIElement& e) {
    // The cuts are at a third of the width and two thirds of the height, so the pieces differ in
    // size. For an 80 x 30 label, mx = 26 and my = 20, giving pieces of 26 x 20, 54 x 20, 26 x 10
    // and 54 x 10.
    const int32_t w = e.bounds.width(), h = e.bounds.height(), mx = w / 3, my = h * 2 / 3;
    return {Box(0, 0, mx, my), Box(mx, 0, w, my), Box(0, my, mx, h), Box(mx, my, w, h)};
}

// The box of the diffuse pixels whose colour differs from the blank map.
Box inkBox(PBRMaps& m) {
    Box ink;
    for (int y = 0; y < m.diffuse.h; ++y)
        for (int x = 0; x < m.diffuse.w; ++x) {
            const RGBA p = m.diffuse.at(x, y);
            // Only red, green and blue are compared, so a pixel that differs from the blank map
            // only in its fourth byte (the emissive value) does not count as ink.
            if (p.r != PBRMaps::kDiffuse.r || p.g != PBRMaps::kDiffuse.g || p.b != PBRMaps::kDiffuse.b)
                ink = ink.expand(Box(x, y, x + 1, y + 1));
        }
    return ink;
}

// Checks the split-invariance and containment properties of a PBR hook
// that writes only the diffuse map.
void expectDiffuseOnlyAndSplitInvariant(UIElement& e) {
    // The untouched maps are the reference: a draw may differ from them only inside the rectangles
    // it was given.
    const PBRMaps blank(e.bounds.width(), e.bounds.height());
    PBRMaps all = drawPBR(e, whole(e));
    PBRMaps split = drawPBR(e, quarters(e));
    EXPECT_TRUE(all.onlyInside(blank, whole(e), true));
    // Drawing the four pieces separately must give exactly the bytes of one whole draw, so any
    // pixel that depends on where a piece begins shows up here.
    EXPECT_EQ(split.diffuse.buffer, all.diffuse.buffer);
    // Two of the four pieces: the others stay blank.
    const std::vector<Box> q = quarters(e);
    // Pieces 1 and 2 are the top-right and bottom-left ones, which touch only at a corner. Pieces
    // 0 and 3 must come out blank.
    PBRMaps part = drawPBR(e, {q[1], q[2]});
    EXPECT_TRUE(part.onlyInside(blank, {q[1], q[2]}, true));
    // Inside the drawn pieces every pixel must match the whole draw. ASSERT stops at the first
    // mismatch, so one bad piece does not flood the output.
    for (int i : {1, 2})
        for (int y = q[i].min.y; y < q[i].max.y; ++y)
            for (int x = q[i].min.x; x < q[i].max.x; ++x)
                ASSERT_EQ(part.diffuse.at(x, y), all.diffuse.at(x, y));
}

}  // namespace

// ---------------------------------------------------------------------------
// Label
// ---------------------------------------------------------------------------

TEST(Label, DrawsCentredTextInTheDiffuseMapOnly) {
    UIContext ctx(nullptr);
    // The fourth argument, false, makes the label not clickable, as the plain label in the click
    // test shows.
    UILabel label(&ctx, &testFont(), "Velto", false);
    // The label sits at (5, 5), but the maps are its own 80 x 30, so the expected centre is (40,
    // 15) rather than (45, 20).
    label.setBounds(Box(5, 5, 85, 35));
    label.textSize(20.0f);
    label.letterSpacing(1.0f);
    label.textColor(RGBA{250, 200, 100, 12});
    PBRMaps maps = drawPBR(label, whole(label));
    const Box ink = inkBox(maps);
    ASSERT_FALSE(ink.empty());
    // Centred on the 80 x 30 box, to the pixel.
    EXPECT_NEAR((ink.min.x + ink.max.x) / 2.0, 40.0, 1.5);
    EXPECT_NEAR((ink.min.y + ink.max.y) / 2.0, 15.0, 1.5);
    // The text colour's fourth byte is the emissive value under the glyphs.
    EXPECT_EQ(maps.diffuse.at((ink.min.x + ink.max.x) / 2, (ink.min.y + ink.max.y) / 2).a, 12);
    expectDiffuseOnlyAndSplitInvariant(label);

    // No font: nothing drawn.
    label.font(nullptr);
    const PBRMaps blank(80, 30);
    EXPECT_EQ(drawPBR(label, whole(label)).diffuse.buffer, blank.diffuse.buffer);
}

TEST(Label, EmissiveByClickableHoverAndDrag) {
    UIContext ctx(nullptr);
    UILabel label(&ctx, &testFont(), "x");
    UIElement other(&ctx, drawsPBR);
    // From the table: a label that is not clickable keeps its alpha (10). A hovered one gains 40
    // (10 to 50). One that is dragged but not hovered gains 80 (10 to 90). Hovered and dragged
    // together gains 40, not 80. Sums above 255 saturate: 200 + 80 and 250 + 40 both give 255.
    struct Case {
        bool clickable, hovered, dragged;
        uint8_t alpha, expected;
    } cases[] = {
        {false, true, true, 10, 10},   {true, false, false, 10, 10}, {true, true, false, 10, 50},
        {true, false, true, 10, 90},   {true, true, true, 10, 50},   {true, false, true, 200, 255},
        {true, true, false, 250, 255}, {true, true, true, 255, 255},
    };
    for (const Case& c : cases) {
        label.clickable = c.clickable;
        label.textColor(RGBA{0, 0, 0, c.alpha});
        // Hover points at another element rather than at null, so the test sees that only hovering
        // the label itself counts.
        ctx.hovered = c.hovered ? &label : &other;
        ctx.dragged = c.dragged ? &label : nullptr;
        EXPECT_EQ(label.emissiveNow(), c.expected)
            << c.clickable << c.hovered << c.dragged << " alpha " << int(c.alpha);
    }
    // The context is cleared before label and other, which are declared after it, are destroyed
    // first.
    ctx.hovered = ctx.dragged = nullptr;
}

TEST(Label, OnlyAClickableLabelTakesClicksAndRedrawsOnHover) {
    UIContext ctx(nullptr);
    Recorder r;
    // A non-clickable label still carries an address. The test shows that it never opens it.
    UILabel plain(&ctx, &testFont(), "x", false, "https://norvika.example/plain");
    UILabel link(&ctx, &testFont(), "x", true, "https://norvika.example/link");
    UILabel unsafe(&ctx, &testFont(), "x", true, "file:///etc/passwd");
    for (UILabel* l : {&plain, &link, &unsafe}) {
        // The recorder stands in for starting a program, so each open is only recorded as its
        // argument vector.
        l->opener.setStarter(&Recorder::start, &r);
        l->setBounds(Box(0, 0, 10, 10));
    }
    Vec<Box> pulled;
    // setBounds queued dirty rectangles. Pulling them empties the list, so the length checks below
    // count only what the mouse hooks queue.
    ctx.pbrDirtyList.pullAllRectangles(pulled);

    EXPECT_EQ(plain.onMouseClick(1, 1, MouseButton::left, false, {}), Click::notConsumed);
    plain.onMouseEnter();
    plain.onBeginDrag();
    plain.onStopDrag();
    plain.onMouseExit();
    EXPECT_EQ(ctx.pbrDirtyList.length(), 0u);
    EXPECT_TRUE(r.runs.empty());

    // A clickable label takes the click and asks for a drag. It opens its address once, as two
    // arguments: the opener program and the address.
    EXPECT_EQ(link.onMouseClick(1, 1, MouseButton::left, false, {}), Click::beginDrag);
    ASSERT_EQ(r.runs.size(), 1u);
    EXPECT_EQ(r.runs[0], (std::vector<std::string>{"xdg-open", "https://norvika.example/link"}));
    // Each of the four hooks queues exactly one rectangle on a clickable label. The list is
    // emptied after each, so every hook is checked on its own.
    for (void (UILabel::*hook)() :
         {&UILabel::onMouseEnter, &UILabel::onBeginDrag, &UILabel::onStopDrag, &UILabel::onMouseExit}) {
        (link.*hook)();
        EXPECT_EQ(ctx.pbrDirtyList.length(), 1u);
        ctx.pbrDirtyList.pullAllRectangles(pulled);
    }
    // A refused address still takes the click; nothing is started.
    EXPECT_EQ(unsafe.onMouseClick(1, 1, MouseButton::left, false, {}), Click::beginDrag);
    // The refused file address did not add a run, yet the click was still taken.
    EXPECT_EQ(r.runs.size(), 1u);
    // The placeholder when no address is given.
    UILabel placeholder(&ctx, &testFont(), "x", true);
    // EXPECT_STREQ compares the text, so this holds whether or not the label keeps the same
    // pointer.
    EXPECT_STREQ(placeholder.webAddress, kDefaultWebAddress);
}

// ---------------------------------------------------------------------------
// Logo
// ---------------------------------------------------------------------------

namespace {

// A 6 x 4 picture with every pixel and alpha different.
OwnedImage<RGBA>& noisyPicture() {
    // The picture is static and built on the first call, when its data is still null. Every Logo
    // test then shares one copy.
    static OwnedImage<RGBA> p;
    if (p.data == nullptr) {
        p.size(6, 4);
        // Red is 40x + 3, green 60y + 7 and blue 11(x + y). Alpha is 0 in column 0, 255 in column
        // 5 and 50x + 10y between them (at most 230), so blending is tested at fully clear, fully
        // opaque and in between.
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 6; ++x)
                p.toRef().row(y)[x] = RGBA{uint8_t(40 * x + 3), uint8_t(60 * y + 7), uint8_t(11 * (x + y)),
                                           uint8_t(x == 0   ? 0
                                                   : x == 5 ? 255
                                                            : 50 * x + 10 * y)};
    }
    return p;
}

}  // namespace

TEST(Logo, SameSizeCopiesOtherSizesResample) {
    UIContext ctx(nullptr);
    UILogo logo(&ctx, noisyPicture().toRef());
    // The bounds equal the picture's 6 x 4, so the resized picture must match the source byte for
    // byte.
    logo.setBounds(Box(10, 10, 16, 14));
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 6; ++x)
            EXPECT_EQ(logo.resizedPicture.toRef().row(y)[x], noisyPicture().toRef().row(y)[x]);

    // A plain picture stays plain at any size.
    OwnedImage<RGBA> plain;
    plain.size(8, 8);
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x) plain.toRef().row(y)[x] = RGBA{200, 100, 50, 255};
    UILogo big(&ctx, plain.toRef());
    // 21 x 13 is larger than 8 x 8 but not a whole multiple of it, so every output pixel mixes or
    // repeats source pixels. A single colour must still survive exactly.
    big.setBounds(Box(0, 0, 21, 13));
    ASSERT_EQ(big.resizedPicture.width, 21);
    ASSERT_EQ(big.resizedPicture.height, 13);
    // Four bytes per RGBA pixel and no padding: each row is 84 bytes.
    EXPECT_EQ(big.resizedPicture.pitch, 21 * 4);
    for (int32_t y = 0; y < 13; ++y)
        for (int32_t x = 0; x < 21; ++x)
            EXPECT_EQ(big.resizedPicture.toRef().row(y)[x], (RGBA{200, 100, 50, 255}));
}

TEST(Logo, BlendsByPictureAlphaAndScalesTheEmissiveByteAgainstTheFormula) {
    UIContext ctx(nullptr);
    UILogo logo(&ctx, noisyPicture().toRef());
    logo.setBounds(Box(0, 0, 6, 4));
    struct Case {
        float mix;
        uint8_t normal, hovered, base;
    } cases[] = {
        {0.0f, 0, 40, 0}, {1.0f, 0, 40, 0}, {0.5f, 10, 200, 0}, {0.3f, 255, 255, 3}, {1.0f, 255, 255, 200}};
    for (const Case& c : cases) {
        logo.hoverMix = c.mix;
        logo.emissiveNormal = c.normal;
        logo.emissiveHovered = c.hovered;
        logo.emissiveBase = c.base;
        // E is normal and hovered mixed by the hover amount, rounded half up and kept to 8 bits.
        // With mix 0.5, normal 10 and hovered 200, the sum is 5 + 100 + 0.5 = 105.5, which gives
        // 105. With mix 0.3 and both values at 255, it gives 255.
        const uint32_t E = uint32_t(int(c.normal * (1.0f - c.mix) + c.hovered * c.mix + 0.5f)) & 255u;
        EXPECT_EQ(logo.emissiveFactor(), E);
        const PBRMaps blank(6, 4);
        PBRMaps maps = drawPBR(logo, whole(logo));
        EXPECT_TRUE(maps.onlyInside(blank, whole(logo), true));
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x) {
                const RGBA s = noisyPicture().toRef().row(y)[x], d = PBRMaps::kDiffuse;
                auto b = [&](uint32_t sc, uint32_t dc) {
                    // This divides by 255 as a multiply by 32897 and a shift by 23, since 2^23 /
                    // 255 is about 32896.5. For sc = 255 and alpha 255, 65025 * 32897 =
                    // 2139127425, and shifting by 23 gives 255. The largest product still fits in
                    // 32 bits.
                    return ((sc * s.a + dc * (255 - s.a)) * 32897u) >> 23;
                };
                // The blended emissive byte is scaled by E / 256 with rounding, and then the base
                // is added. At column 5 (alpha 255), with E = 255 and base 200, this is (65025 +
                // 51200 + 128) >> 8 = 454, which is clamped to 255 below.
                const uint32_t e = (b(s.a, d.a) * E + c.base * 256u + 128u) >> 8;
                const RGBA want{uint8_t(b(s.r, d.r)), uint8_t(b(s.g, d.g)), uint8_t(b(s.b, d.b)),
                                uint8_t(e > 255 ? 255 : e)};
                ASSERT_EQ(maps.diffuse.at(x, y), want) << "mix " << c.mix << " at " << x << "," << y;
            }
    }
    // Base 200 at full factor passes 255: it saturates instead of wrapping.
    EXPECT_EQ(drawPBR(logo, whole(logo)).diffuse.at(5, 0).a, 255);
    expectDiffuseOnlyAndSplitInvariant(logo);
}

TEST(Logo, HoverMixEasesAndIgnoresStepsBelowAThousandth) {
    UIContext ctx(nullptr);
    UILogo logo(&ctx, noisyPicture().toRef());
    logo.setBounds(Box(0, 0, 6, 4));
    Vec<Box> pulled;
    struct Step {
        bool hovered;
        double dt;
        float expected;
        bool redraw;
    } steps[] = {
        {true, 1.0 / 60, float(1.0 - std::exp(-0.5)), true},
        {true, 1e-6, float(1.0 - std::exp(-0.5)), false},  // moves less than 0.001: kept
        {true, 10.0, 1.0f, true},
        {true, 1.0 / 60, 1.0f, false},
        {false, 1.0 / 30, float(std::exp(-1.0)), true},
    };
    for (const Step& s : steps) {
        // The list is emptied before each step, so the redraw check sees only that step's
        // rectangle.
        ctx.pbrDirtyList.pullAllRectangles(pulled);
        ctx.hovered = s.hovered ? &logo : nullptr;
        logo.onAnimate(s.dt, 0.0);
        EXPECT_FLOAT_EQ(logo.hoverMix, s.expected);
        EXPECT_EQ(ctx.pbrDirtyList.length() != 0, s.redraw);
    }
    // Dragged counts as hovered.
    ctx.hovered = nullptr;
    ctx.dragged = &logo;
    logo.hoverMix = 0.0f;
    logo.onAnimate(10.0, 0.0);
    // An exact comparison: after 10 seconds the mix must land on 1 itself.
    EXPECT_EQ(logo.hoverMix, 1.0f);
    ctx.dragged = nullptr;
}

TEST(Logo, EveryClickOpensItsAddress) {
    UIContext ctx(nullptr);
    Recorder r;
    UILogo logo(&ctx, noisyPicture().toRef(), "https://norvika.example/logo");
    logo.opener.setStarter(&Recorder::start, &r);
    // The right button and a set flag both open the address, and each opening is recorded again:
    // it is not opened only once.
    EXPECT_EQ(logo.onMouseClick(0, 0, MouseButton::right, false, {}), Click::beginDrag);
    EXPECT_EQ(logo.onMouseClick(0, 0, MouseButton::left, true, {}), Click::beginDrag);
    const std::vector<std::string> run = {"xdg-open", "https://norvika.example/logo"};
    EXPECT_EQ(r.runs, (std::vector<std::vector<std::string>>{run, run}));
}

// ---------------------------------------------------------------------------
// Text box, through the toolkit's input dispatch
// ---------------------------------------------------------------------------

namespace {

// Hosts one text box in a toolkit window. click, move and key go through the window listener, so
// hover and focus follow the same dispatch path as real input.
class BoxEditor : public GUIGraphics {
public:
    static SizeConstraints constraints() {
        static const float scales[] = {1.0f};
        // A base size of 100 x 50 with a single scale of 1, which is the size the test resizes to.
        return SizeConstraints::scaleList(100, 50, scales, 1);
    }
    BoxEditor() : GUIGraphics(constraints(), drawsRaw) {
        box = mallocNew<UITextBox>(context, &testFont(), 14, RGBA{250, 250, 250, 0}, RGBA{20, 30, 40, 9});
        appendChild(box);
    }
    // The box spans (10, 10) to (70, 30): the test's point (20, 20) is inside it and (90, 45) is
    // outside.
    void reflow() override { box->setBounds(Box(10, 10, 70, 30)); }
    void click(int32_t x, int32_t y) {
        // A click is a press followed by a release at the same point.
        windowListener->onMouseClick(x, y, MouseButton::left, false, MouseState{});
        windowListener->onMouseRelease(x, y, MouseButton::left, MouseState{});
    }
    void move(int32_t x, int32_t y) { windowListener->onMouseMove(x, y, 0, 0, MouseState{}); }
    bool key(Key k) { return windowListener->onKeyDown(k); }
    UITextBox* box;
};

struct EditorDeleter {
    // Pairs mallocNew with destroyAndFree, so the unique_ptr releases the editor the way it was
    // made.
    void operator()(BoxEditor* e) const { destroyAndFree(e); }
};

}  // namespace

TEST(TextBox, KeysOnlyAfterAClickWhileThePointerStays) {
    std::unique_ptr<BoxEditor, EditorDeleter> e(mallocNew<BoxEditor>());
    e->doResize(100, 50);
    UITextBox* box = e->box;
    e->move(20, 20);
    // The key is not handled: the pointer is over the box but it was never clicked.
    EXPECT_FALSE(e->key(Key::lowerA));  // no click yet
    EXPECT_STREQ(box->getText(), "");

    e->click(20, 20);
    struct Case {
        Key key;
        const char* text;
    } cases[] = {
        {Key::backspaceKey, ""},  // on an empty box: stays empty
        {Key::lowerA, "a"},      {Key::upperZ, "aZ"},        {Key::num7, "aZ7"},
        {Key::space, "aZ7 "},    {Key::escapeKey, "aZ7 "},  // no character, still handled
        {Key::otherKey, "aZ7 "}, {Key::backspaceKey, "aZ7"}, {Key::deleteKey, "aZ7\x7f"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(e->key(c.key)) << c.text;
        EXPECT_STREQ(box->getText(), c.text);
        EXPECT_EQ(box->textLength(), strlen(c.text));
    }
    // The pointer leaves: typing ends; coming back is not enough.
    e->move(90, 45);
    // The pointer left the box, so typing has ended, and coming back without a click does not
    // restart it.
    EXPECT_FALSE(e->key(Key::lowerB));
    e->move(20, 20);
    EXPECT_FALSE(e->key(Key::lowerB));
    EXPECT_STREQ(box->getText(), "aZ7\x7f");
    // A click elsewhere does not start typing in the box.
    e->click(90, 45);
    e->move(20, 20);
    EXPECT_FALSE(e->key(Key::lowerB));
}

TEST(TextBox, LongInputStaysInItsStorage) {
    UIContext ctx(nullptr);
    UITextBox box(&ctx, &testFont(), 12, RGBA{}, RGBA{});
    box.setBounds(Box(0, 0, 50, 20));
    box.onMouseClick(1, 1, MouseButton::left, false, {});
    std::string typed;
    // Every seventh key is followed by a backspace, 2857 times in all, so 17143 characters remain.
    for (int i = 0; i < 20000; ++i) {
        // This assumes the lowercase keys are numbered in a row, as the key table shows (15 to
        // 40).
        const Key k = Key(int32_t(Key::lowerA) + i % 26);
        ASSERT_TRUE(box.onKeyDown(k));
        typed.push_back(char('a' + i % 26));
        if (i % 7 == 6) {
            box.onKeyDown(Key::backspaceKey);
            typed.pop_back();
        }
    }
    ASSERT_EQ(box.textLength(), typed.size());
    // std::string stops at the first zero byte, so equality also shows that the terminator follows
    // the text directly.
    EXPECT_EQ(std::string(box.getText()), typed);  // terminated right after the text
    // The ten backspaces after the box is empty are still reported as handled.
    for (size_t i = 0; i < typed.size() + 10; ++i) ASSERT_TRUE(box.onKeyDown(Key::backspaceKey));
    EXPECT_STREQ(box.getText(), "");
    EXPECT_EQ(box.textLength(), 0u);
}

TEST(TextBox, FillsWithTheBackgroundAndCentresTheText) {
    UIContext ctx(nullptr);
    const RGBA background{20, 30, 40, 9};
    UITextBox box(&ctx, &testFont(), 16, RGBA{250, 240, 230, 77}, background);
    box.setBounds(Box(0, 0, 60, 24));
    PBRMaps empty = drawPBR(box, whole(box));
    // Every pixel is either untouched or the background, alpha included, as the fill colour.
    for (const RGBA& p : empty.diffuse.buffer)
        if (!(p == PBRMaps::kDiffuse)) {
            EXPECT_EQ(p, background);
        }
    // The opposite corners show that the fill covers the whole 60 x 24 box.
    EXPECT_EQ(empty.diffuse.at(0, 0), background);
    EXPECT_EQ(empty.diffuse.at(59, 23), background);

    box.onMouseClick(1, 1, MouseButton::left, false, {});
    for (Key k : {Key::upperH, Key::lowerE, Key::lowerY}) box.onKeyDown(k);
    PBRMaps maps = drawPBR(box, whole(box));
    Box ink;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 60; ++x)
            if (!(maps.diffuse.at(x, y) == background)) ink = ink.expand(Box(x, y, x + 1, y + 1));
    ASSERT_FALSE(ink.empty());
    EXPECT_NEAR((ink.min.x + ink.max.x) / 2.0, 30.0, 1.5);
    EXPECT_NEAR((ink.min.y + ink.max.y) / 2.0, 12.0, 1.5);
    expectDiffuseOnlyAndSplitInvariant(box);
}
