// Element tree: the dispatch rules as tables of event sequences against the
// hook calls they must produce, plus visibility, bounds, dirty layers, draw
// lists and the clipping of drawing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "brumo/core/nogc.h"
#include "brumo/gui/context.h"
#include "brumo/gui/element.h"
#include "recording_element.h"

using namespace brumo;

namespace {

// root (0,0,300,200)
//   a (10,10,60,60)        z 0
//   b (40,40,100,90)       z 0, appended after a: on top in the overlap
//   p (150,0,250,100)      z 0
//     c (200,50,290,150)   z -1: below its parent p
struct Tree {
    // Shared state for every dispatch call in these tests: root, focus, hover and drag all live
    // here. It is declared first, so it already exists when the constructor body creates the
    // elements, and it is still alive when ~Tree frees them.
    UIContext ctx{nullptr};
    // Every RecordingElement appends its hook calls to this one string, so each case compares the
    // whole ordered sequence across elements in a single check.
    std::string log;
    RecordingElement* root;
    RecordingElement *a, *b, *p, *c;

    // Builds the tree in the diagram above; the log is cleared at the end so each case starts
    // empty, whatever building the tree recorded.
    Tree() {
        root = make("root", Box(0, 0, 300, 200));
        ctx.rootElement = root;
        a = make("a", Box(10, 10, 60, 60));
        b = make("b", Box(40, 40, 100, 90));
        p = make("p", Box(150, 0, 250, 100));
        c = make("c", Box(200, 50, 290, 150));
        // c is below p, so at (220,60), where both reach, p is asked and c is skipped, while at
        // (270,120), outside p, c is asked.
        c->zOrder = -1;
        root->appendChild(a);
        root->appendChild(b);
        root->appendChild(p);
        p->appendChild(c);
        log.clear();
    }
    // Only root is passed here; the other elements are reachable only as its descendants.
    ~Tree() { destroyAndFree(root); }

    // Each element gets flags drawsRaw, the shared log and a name that prefixes its log entries,
    // e.g. "a.click(10,10)".
    RecordingElement* make(const char* name, Box bounds) {
        auto* e = mallocNew<RecordingElement>(&ctx, uint32_t(drawsRaw), name, &log);
        e->bounds = bounds;
        return e;
    }
};

// One kind for each dispatch entry point that play calls; leave and cancel act on the context and
// ignore x and y.
enum class Ev { press, pressDouble, release, move, wheel, keyDown, keyUp, leave, cancel };
struct Event {
    Ev kind;
    // Window coordinates. Hooks log local ones, window minus the element's bounds corner: a press
    // at (50,50) reaches b at (10,10) because b starts at (40,40).
    int x = 0, y = 0;
};

// setup runs on a fresh Tree before the events are played; expected is the exact log string, with
// "" meaning no hook ran at all.
struct Case {
    const char* what;
    std::function<void(Tree&)> setup;
    std::vector<Event> events;
    const char* expected;
};

// Fixed arguments keep the logs short: an empty MouseState, the left button, a motion delta of
// (1,1), a wheel delta of (0,1) and the key lowerA.
void play(Tree& t, const Event& e) {
    const MouseState ms;
    switch (e.kind) {
        case Ev::press: dispatchMousePress(t.root, e.x, e.y, MouseButton::left, false, ms); break;
        case Ev::pressDouble: dispatchMousePress(t.root, e.x, e.y, MouseButton::left, true, ms); break;
        case Ev::release: dispatchMouseRelease(t.root, e.x, e.y, ms); break;
        case Ev::move: dispatchMouseMove(t.root, e.x, e.y, 1, 1, ms); break;
        case Ev::wheel: dispatchMouseWheel(t.root, e.x, e.y, 0, 1, ms); break;
        case Ev::keyDown: dispatchKeyDown(t.root, Key::lowerA); break;
        case Ev::keyUp: dispatchKeyUp(t.root, Key::lowerA); break;
        case Ev::leave: dispatchMouseExitedWindow(&t.ctx); break;
        case Ev::cancel: dispatchStopDrag(&t.ctx); break;
    }
}

// Per the cases below: consumed stops dispatch and takes focus, beginDrag also captures the
// pointer, and consumedKeepFocus stops dispatch without moving the focus.
const Click kConsumed = Click::consumed, kDrag = Click::beginDrag, kKeep = Click::consumedKeepFocus;

}  // namespace

TEST(ElementDispatch, EventSequencesGiveTheExpectedHookCalls) {
    // Read each row as setup, events, expected log. In the second row nothing accepts, so (50,50),
    // inside both a and b, asks b first, then a, then root.
    const Case cases[] = {
        {"overlap goes to the sibling appended last", [](Tree& t) { t.b->click = kConsumed; },
         {{Ev::press, 50, 50}}, "b.click(10,10) b.focusEnter"},
        {"a refusal in the overlap lets the earlier sibling, then the parent, try", [](Tree&) {},
         {{Ev::press, 50, 50}}, "b.click(10,10) a.click(40,40) root.click(50,50)"},
        {"a lower-z child is not asked while its parent contains the point", [](Tree& t) { t.c->click = kConsumed; },
         {{Ev::press, 220, 60}}, "p.click(70,60) root.click(220,60)"},
        {"a lower-z child is asked where its parent does not reach", [](Tree& t) { t.c->click = kConsumed; },
         {{Ev::press, 270, 120}}, "c.click(70,70) c.focusEnter"},
        {"double click reaches the hook", [](Tree& t) { t.a->click = kKeep; },
         {{Ev::pressDouble, 20, 20}}, "a.click(10,10)dbl"},
        {"focus moves: old exit before new enter", [](Tree& t) { t.a->click = t.b->click = kConsumed; },
         {{Ev::press, 80, 80}, {Ev::press, 20, 20}},
         "b.click(40,40) b.focusEnter a.click(10,10) b.focusExit a.focusEnter"},
        {"consumedKeepFocus leaves the focus", [](Tree& t) { t.a->click = kConsumed; t.b->click = kKeep; },
         {{Ev::press, 20, 20}, {Ev::press, 80, 80}}, "a.click(10,10) a.focusEnter b.click(40,40)"},
        {"a click nothing takes clears the focus", [](Tree& t) { t.a->click = kConsumed; },
         {{Ev::press, 20, 20}, {Ev::press, 5, 5}}, "a.click(10,10) a.focusEnter root.click(5,5) a.focusExit"},
        {"hover follows motion and ends when the pointer leaves", [](Tree&) {},
         {{Ev::move, 20, 20}, {Ev::move, 80, 80}, {Ev::leave}},
         "a.enter a.move(10,10) a.exit b.enter b.move(40,40) b.exit"},
        {"motion over the same element only moves", [](Tree&) {},
         {{Ev::move, 20, 20}, {Ev::move, 21, 22}}, "a.enter a.move(10,10) a.move(11,12)"},
        {"a drag captures the pointer; release re-evaluates hover (background root)",
         [](Tree& t) { t.a->click = kDrag; },
         {{Ev::press, 20, 20}, {Ev::move, 280, 190}, {Ev::leave}, {Ev::release, 280, 190}},
         "a.click(10,10) a.enter a.beginDrag a.focusEnter a.drag(270,180) a.stopDrag a.exit root.enter "
         "root.move(280,190)"},
        {"release without a drag does nothing", [](Tree&) {}, {{Ev::release, 20, 20}}, ""},
        {"capture cancelled ends the drag; the hover stays", [](Tree& t) { t.a->click = kDrag; },
         {{Ev::press, 20, 20}, {Ev::cancel}, {Ev::cancel}}, "a.click(10,10) a.enter a.beginDrag a.focusEnter a.stopDrag"},
        {"a second drag ends the first", [](Tree& t) { t.a->click = t.b->click = kDrag; },
         {{Ev::press, 20, 20}, {Ev::press, 80, 80}},
         "a.click(10,10) a.enter a.beginDrag a.focusEnter b.click(40,40) a.stopDrag a.exit b.enter b.beginDrag "
         "a.focusExit b.focusEnter"},
        {"wheel: a refusal lets the lower sibling try", [](Tree& t) { t.a->wheel = true; },
         {{Ev::wheel, 50, 50}}, "b.wheel(10,10) a.wheel(40,40)"},
        {"wheel during a drag goes to the dragged element first", [](Tree& t) { t.a->click = kDrag; t.a->wheel = true; },
         {{Ev::press, 20, 20}, {Ev::wheel, 270, 120}},
         "a.click(10,10) a.enter a.beginDrag a.focusEnter a.wheel(260,110)"},
        {"wheel declined by the dragged element goes through the tree (again when under it)",
         [](Tree& t) { t.a->click = kDrag; },
         {{Ev::press, 20, 20}, {Ev::wheel, 30, 30}},
         "a.click(10,10) a.enter a.beginDrag a.focusEnter a.wheel(20,20) a.wheel(20,20) root.wheel(30,30)"},
        {"keys: the focused element first, then the tree in child order",
         [](Tree& t) { t.b->click = kConsumed; },
         {{Ev::press, 80, 80}, {Ev::keyDown}},
         "b.click(40,40) b.focusEnter b.keyDown root.keyDown a.keyDown b.keyDown p.keyDown c.keyDown"},
        {"keys stop at the first taker", [](Tree& t) { t.a->keys = true; }, {{Ev::keyUp}}, "root.keyUp a.keyUp"},
        {"hidden elements get no pointer events but keep keys", [](Tree& t) { t.b->setVisibility(false); t.log.clear(); },
         {{Ev::press, 50, 50}, {Ev::keyDown}}, "a.click(40,40) root.click(50,50) root.keyDown a.keyDown b.keyDown p.keyDown c.keyDown"},
    };
    // A new Tree per case, so focus, hover and drag from one case never leak into the next.
    for (const Case& k : cases) {
        Tree t;
        k.setup(t);
        for (const Event& e : k.events) play(t, e);
        // The case's description labels any failure, since the loop runs many cases in one test.
        EXPECT_EQ(t.log, k.expected) << k.what;
    }
}

TEST(ElementDispatch, ZOrderBeatsAppendingOrderAndCursorFollowsDragThenHover) {
    Tree t;
    t.a->zOrder = 1;  // now above b in the overlap
    t.a->click = kDrag;
    t.a->setCursorWhenDragged(MouseCursor::grabHand);
    t.b->setCursorWhenMouseOver(MouseCursor::pointingHand);
    // Nothing is hovered or dragged yet, so the cursor is the default arrow.
    EXPECT_EQ(currentMouseCursor(&t.ctx), MouseCursor::arrow);
    // (80,80) lies only in b, so b becomes hovered and its mouse-over cursor applies.
    dispatchMouseMove(t.root, 80, 80, 0, 0, MouseState());
    EXPECT_EQ(currentMouseCursor(&t.ctx), MouseCursor::pointingHand);
    // (50,50) lies in both a and b. a's zOrder of 1 beats b's later appending, and a returns
    // beginDrag, so a becomes the dragged element.
    dispatchMousePress(t.root, 50, 50, MouseButton::left, false, MouseState());
    EXPECT_EQ(t.ctx.dragged, t.a);
    EXPECT_EQ(currentMouseCursor(&t.ctx), MouseCursor::grabHand);
    // Ending the drag at (80,80) re-evaluates hover, which lands on b and brings back b's cursor.
    dispatchMouseRelease(t.root, 80, 80, MouseState());
    EXPECT_EQ(t.ctx.hovered, t.b);
    EXPECT_EQ(currentMouseCursor(&t.ctx), MouseCursor::pointingHand);
}

TEST(ElementTree, VisibilityBoundsAndAnimation) {
    Tree t;
    t.p->flags |= animated;
    t.c->flags |= animated;
    // Hiding p changes c's visibleInTree but leaves c's own visible flag true, as the next two
    // checks show.
    t.p->setVisibility(false);
    EXPECT_FALSE(t.c->visibleInTree);
    EXPECT_TRUE(t.c->visible);
    t.root->animate(0.016, 1.0);  // hidden elements keep animating
    // Only p and c have the animated flag, so root, a and b log nothing.
    EXPECT_EQ(t.log, "p.animate c.animate");

    t.log.clear();
    t.a->setBounds(t.a->bounds);
    EXPECT_EQ(t.log, "");  // same box: no reflow
    t.a->setBounds(Box(0, 0, 5, 5));
    EXPECT_EQ(t.log, "a.reflow");

    // Draw lists skip the hidden subtree.
    Vec<UIElement*> raw, pbr;
    // raw gets the drawsRaw elements whose tree visibility holds, and p and c are hidden with p.
    // No element here has drawsPBR, so pbr stays empty.
    t.root->getDrawLists(raw, pbr);
    EXPECT_EQ(raw.length(), 3u);  // root, a, b
    EXPECT_EQ(pbr.length(), 0u);
    // These Vecs are emptied by hand with freeStorage, as with every Vec in this file.
    raw.freeStorage();
    pbr.freeStorage();
}

TEST(ElementTree, DirtyAreasGoToTheLayerTheFlagsChoose) {
    UIContext ctx(nullptr);
    // Each row gives the element's flags, the layer passed to setDirtyWhole and the number of
    // rectangles expected on each dirty list. The table shows that animated alone marks nothing,
    // rawLayer forces the raw list, and everyLayer with drawsRaw lands on the PBR list.
    struct Row {
        uint32_t flags;
        UILayer layer;
        size_t pbr, raw;
    } rows[] = {
        {drawsRaw | drawsPBR, UILayer::chosenByFlags, 1, 0},
        {drawsRaw, UILayer::chosenByFlags, 0, 1},
        {animated, UILayer::chosenByFlags, 0, 0},
        {animated, UILayer::rawLayer, 0, 1},
        {drawsRaw, UILayer::everyLayer, 1, 0},
    };
    Vec<Box> out;
    for (const Row& r : rows) {
        // Each row uses a new element on the same context. The lists must be empty on entry, which
        // the pulls below ensure.
        UIElement e(&ctx, r.flags);
        e.bounds = Box(10, 20, 30, 40);
        e.setDirtyWhole(r.layer);
        EXPECT_EQ(ctx.pbrDirtyList.length(), r.pbr);
        EXPECT_EQ(ctx.rawDirtyList.length(), r.raw);
        out.clear();
        // Pulling drains both lists into out, so the counts checked in the next row come only from
        // that row.
        ctx.pbrDirtyList.pullAllRectangles(out);
        ctx.rawDirtyList.pullAllRectangles(out);
        if (!out.isEmpty()) {
            EXPECT_EQ(out[0], Box(10, 20, 30, 40));
        }
        // setDirty is local, moved by the bounds' corner, not clipped.
        e.setDirty(Box(-5, 0, 5, 50), r.layer);
        out.clear();
        ctx.pbrDirtyList.pullAllRectangles(out);
        ctx.rawDirtyList.pullAllRectangles(out);
        if (!out.isEmpty()) {
            // Worked example: the bounds corner (10,20) plus (-5,0,5,50) gives (5,20,15,70). That
            // reaches below the bounds' max y of 40, so no clipping took place.
            EXPECT_EQ(out[0], Box(5, 20, 15, 70));
        }
    }
    out.freeStorage();
}

TEST(ElementTree, ContextLookupAndFocusRelease) {
    Tree t;
    t.root->setId("__ROOT__");
    t.c->setId("__ROOT__");
    t.b->setId("knob");
    // c has the same id, yet the lookup returns root.
    EXPECT_EQ(t.ctx.getElementById("__ROOT__"), t.root);
    EXPECT_EQ(t.ctx.getElementById("knob"), t.b);
    EXPECT_EQ(t.ctx.getElementById(nullptr), nullptr);
    EXPECT_EQ(t.ctx.getElementById("none"), nullptr);
    t.c->setId("");
    t.root->setId("");
    EXPECT_EQ(t.ctx.getElementById("__ROOT__"), t.root);  // even without that id

    // With nothing focused, releasing focus calls no hook.
    t.ctx.looseFocus();
    EXPECT_EQ(t.log, "");
    t.a->click = kConsumed;
    // a takes focus from this press. The log is then cleared, so only the focusExit from
    // looseFocus is checked.
    dispatchMousePress(t.root, 20, 20, MouseButton::left, false, MouseState());
    t.log.clear();
    t.ctx.looseFocus();
    EXPECT_EQ(t.ctx.focused, nullptr);
    EXPECT_EQ(t.log, "a.focusExit");
    // Slot 15 returns the pointer stored there; slot 0, never set, returns nullptr.
    t.ctx.setUserPointer(15, &t);
    EXPECT_EQ(t.ctx.getUserPointer(15), &t);
    EXPECT_EQ(t.ctx.getUserPointer(0), nullptr);
    IUIContext& shared = t.ctx;  // what elements see: the context's own resizer
    EXPECT_EQ(shared.globalImageResizer(), &t.ctx.imageResizer);
}

namespace {

// Writes its name's first letter into every dirty pixel it is handed and
// remembers the rectangles and view it got.
struct Painter : UIElement {
    Painter(UIContext* ctx, uint8_t v) : UIElement(ctx, drawsRaw), value(v) {}
    // Stores the view and the rectangles it was handed, then paints each rectangle in the view's
    // own coordinates with red = value and alpha 255.
    void onDrawRaw(ImageRef<RGBA> map, const Box* rects, size_t n) override {
        view = map;
        got.assign(rects, rects + n);
        for (const Box& r : got)
            for (int y = r.min.y; y < r.max.y; ++y)
                for (int x = r.min.x; x < r.max.x; ++x) map.row(y)[x] = RGBA{value, 0, 0, 255};
    }
    uint8_t value;
    ImageRef<RGBA> view;
    std::vector<Box> got;
};

}  // namespace

TEST(ElementDrawing, RenderClipsToTheMapAndHandsLocalRectangles) {
    UIContext ctx(nullptr);
    OwnedImage<RGBA> img;
    img.size(40, 30);
    Painter e(&ctx, 7);
    e.bounds = Box(-10, -5, 20, 10);  // partly left of and above the map
    // The first area lies inside the bounds, the second crosses their corner, and the third starts
    // at x 30, right of the bounds' max x of 20.
    const Box areas[] = {Box(0, 0, 5, 5), Box(15, 8, 100, 100), Box(30, 0, 40, 30)};
    // Clipping (-10,-5,20,10) to the 40x30 map gives (0,0,20,10). The view is therefore 20x10 at
    // map pixel (0,0), and local coordinates equal map coordinates here.
    e.renderRaw(img.toRef(), areas, 3);
    // The local origin is the clipped corner (0, 0).
    EXPECT_EQ(e.view.pixels, img.toRef().pixels);
    EXPECT_EQ(e.view.width, 20);
    EXPECT_EQ(e.view.height, 10);
    EXPECT_EQ(e.got, (std::vector<Box>{Box(0, 0, 5, 5), Box(15, 8, 20, 10)}));
    int painted = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) painted += img.toRef().row(y)[x].r == 7;
    // Worked example: (0,0,5,5) paints 25 pixels and (15,8,20,10) paints 5x2 = 10. The third area
    // adds none.
    EXPECT_EQ(painted, 25 + 10);

    // No area inside, empty bounds or bounds off the map: the hook is not called.
    e.got.clear();
    e.view = ImageRef<RGBA>();
    // (30,20,40,30) does not meet the clipped bounds (0,0,20,10).
    const Box far[] = {Box(30, 20, 40, 30)};
    e.renderRaw(img.toRef(), far, 1);
    // Zero width, since min x equals max x.
    e.bounds = Box(5, 5, 5, 9);
    e.renderRaw(img.toRef(), areas, 3);
    // Entirely outside the 40x30 map.
    e.bounds = Box(50, 50, 60, 60);
    e.renderRaw(img.toRef(), areas, 3);
    // The view was reset before these three calls, so a null view shows that none of them reached
    // onDrawRaw.
    EXPECT_EQ(e.view.pixels, nullptr);
}

// Outside the bounds the test expects all three images to read zero. Inside them the default draw
// writes a grey checker in 8-pixel squares measured from the bounds corner, a depth of 15000 and a
// fixed material colour.
TEST(ElementDrawing, DefaultPBRDrawIsACheckerboard) {
    UIContext ctx(nullptr);
    OwnedImage<RGBA> diffuse, material;
    OwnedImage<L16> depth;
    diffuse.size(32, 32);
    material.size(32, 32);
    depth.size(32, 32);
    UIElement e(&ctx, drawsPBR);
    e.bounds = Box(4, 4, 28, 28);
    const Box area(0, 0, 32, 32);
    e.renderPBR(diffuse.toRef(), depth.toRef(), material.toRef(), &area, 1);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // A pixel is inside when its 1x1 box lies within the bounds (4,4,28,28).
            const bool inside = e.bounds.contains(Box(x, y, x + 1, y + 1));
            const int lx = x - 4, ly = y - 4;
            // Worked example: pixel (12,4) has lx=8 and ly=0, and 8^0 has bit 8 set, so it gets
            // 100. Pixel (4,4) has lx=ly=0 and gets 150. Alpha is 0 either way.
            const uint8_t v = inside ? (((lx ^ ly) & 8) ? 100 : 150) : 0;
            ASSERT_EQ(diffuse.toRef().row(y)[x], (RGBA{v, v, v, 0})) << x << "," << y;
            ASSERT_EQ(depth.toRef().row(y)[x].l, inside ? 15000 : 0);
            ASSERT_EQ(material.toRef().row(y)[x], inside ? (RGBA{0x80, 0x19, 0x80, 0xFF}) : RGBA{});
        }
}
