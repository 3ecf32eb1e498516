// What the editor's menus share: the edit road for an enumerated parameter,
// the value index under the parameter's mutex, the pieces of their buffered
// drawing (cell fill, picture band, opacity), and `UIMenuBase`, the menu
// itself: one cell per value of the parameter, laid out as rows (vertical
// menus) or as cells side by side (horizontal strips).
//
// Threads: the edit helpers and input run on the window's event thread; the
// drawing on the pool worker that redraws the menu's buffers; the listener
// hooks may run on any thread and only queue a redraw.
#pragma once

#include <atomic>
#include <cstdint>

#include "brumo/client/params.h"
#include "brumo/graphics/box.h"
#include "brumo/graphics/color.h"
#include "brumo/graphics/draw.h"
#include "brumo/graphics/font.h"
#include "brumo/graphics/image.h"
#include "brumo/gui/bufferedelement.h"

namespace velto::menu {

// Number of values of p (at least 0).
inline int32_t itemCount(const brumo::IntegerParameter* p) noexcept {
    const int64_t n = int64_t(p->maxValue()) - int64_t(p->minValue()) + 1;
    return n > 0 && n <= INT32_MAX ? int32_t(n) : 0;
}

// The current value's index (value - minimum), read under the value mutex.
inline int32_t currentIndex(brumo::IntegerParameter* p) noexcept {
    p->valueMutex().lock();
    const int32_t v = p->value();
    p->valueMutex().unlock();
    return int32_t(int64_t(v) - p->minValue());
}

// One user edit of p to the plain value v (clamped to the range): begin,
// store and tell the host and the listeners, end.
inline void editTo(brumo::IntegerParameter* p, int64_t v) noexcept {
    if (v < p->minValue()) v = p->minValue();
    if (v > p->maxValue()) v = p->maxValue();
    p->beginParamEdit();
    p->setPlainFromGUI(int32_t(v));
    p->endParamEdit();
}

// The item of a menu at position pos along its cells (or rows) of the given
// size; -1 for none. A closed menu answers only on its first cell, with the
// current value's index.
inline int32_t itemAt(brumo::IntegerParameter* p, int32_t pos, int32_t cellSize, bool open) noexcept {
    const int32_t count = itemCount(p);
    if (cellSize <= 0 || count <= 0 || pos < 0) return -1;
    const int32_t cell = int32_t(float(pos) / float(cellSize));
    if (open) return cell < count ? cell : -1;
    if (cell != 0) return -1;
    const int32_t c = currentIndex(p);
    return c >= 0 && c < count ? c : -1;
}

// Blends the picture's band over box of the colour buffer, all four
// channels: d = (s x a + d x (255 - a) + 127) / 255, a the picture's alpha.
inline void blendBand(brumo::ImageRef<brumo::RGBA> dst, brumo::Box box,
                      brumo::ImageRef<brumo::RGBA> band) noexcept {
    using brumo::RGBA;
    for (int32_t y = 0; y < box.height() && y < band.height; ++y) {
        const int32_t dy = box.min.y + y;
        if (dy < 0 || dy >= dst.height) continue;
        RGBA* d = dst.row(dy);
        const RGBA* s = band.row(y);
        for (int32_t x = 0; x < box.width() && x < band.width; ++x) {
            const int32_t dx = box.min.x + x;
            if (dx < 0 || dx >= dst.width) continue;
            const uint32_t a = s[x].a;
            auto mix = [a](uint8_t sv, uint8_t dv) { return uint8_t((sv * a + dv * (255 - a) + 127) / 255); };
            d[dx] =
                RGBA{mix(s[x].r, d[dx].r), mix(s[x].g, d[dx].g), mix(s[x].b, d[dx].b), mix(s[x].a, d[dx].a)};
        }
    }
}

// Sets the opacity of box (clipped to the buffer) to a.
inline void fillOpacity(brumo::ImageRef<brumo::L8> alpha, brumo::Box box, uint8_t a) noexcept {
    const brumo::Box b = box.intersection(alpha.bounds());
    for (int32_t y = b.min.y; y < b.max.y; ++y)
        for (int32_t x = b.min.x; x < b.max.x; ++x) alpha.row(y)[x] = brumo::L8{a};
}

// Fills one cell of the colour buffer and sets its opacity.
inline void fillCell(brumo::ImageRef<brumo::RGBA> color, brumo::ImageRef<brumo::L8> alpha, brumo::Box cell,
                     brumo::RGBA fill) noexcept {
    brumo::aaFillRectFloat(color, float(cell.min.x), float(cell.min.y), float(cell.max.x), float(cell.max.y),
                           fill, 1.0f);
    fillOpacity(alpha, cell, fill.a);
}

// The label of item k, or null when the menu has no label for it.
inline const char* labelOf(const char* const* labels, int32_t numLabels, int32_t k) noexcept {
    return labels != nullptr && k >= 0 && k < numLabels ? labels[k] : nullptr;
}

}  // namespace velto::menu

namespace velto {

// A menu bound to an enumerated parameter, one cell per value, each
// (int)(extent / itemCount) pixels along the menu's axis and the whole
// extent across it. A drop-down menu shows only the current value in its
// first cell while closed and takes input only there; a click opens it, a
// click on a cell chooses that item and closes it, and so does the loss of
// focus. A fixed menu is always open. Alt-click resets the parameter to its
// default (and closes a drop-down). Every click it takes returns beginDrag.
//
// Drawing: each shown cell is filled in the hover, selected or background
// colour (the fill's alpha is the cell's opacity), then, when a picture is
// set and the menu draws it, the picture's band of the item shown is
// blended over it, then its label; cells not shown are transparent.
class UIMenuBase : public brumo::UIBufferedElementRaw, public brumo::IParameterListener {
public:
    enum class Axis { vertical, horizontal };
    // How a member of the family looks and behaves.
    struct Form {
        Axis axis;
        bool dropDown;      // false: always open
        bool drawsPicture;  // blends the band of a picture set by takePicture
        bool labelSpacing;  // labels use letterSpacing; false: spacing 0
        brumo::RGBA backgroundColor, hoverColor, selectedColor;
        float textSize;
        brumo::RGBA textColor;
    };

    virtual void settextresizefactor(int32_t f) {
        _textSize = 16.0f * float(f);
        _letterSpacing = 2.0f * float(f);
    }
    virtual float textSize() { return _textSize; }
    virtual void textSize(float size) { _textSize = size; }
    virtual void letterSpacing(float spacing) { _letterSpacing = spacing; }
    virtual float letterSpacing() { return _letterSpacing; }

    void onParameterChanged(brumo::Parameter*) override { setDirtyWhole(brumo::UILayer::chosenByFlags); }
    void onBeginParameterEdit(brumo::Parameter*) override {}
    void onEndParameterEdit(brumo::Parameter*) override {}
    void onBeginParameterHover(brumo::Parameter*) override {}
    void onEndParameterHover(brumo::Parameter*) override {}

    // ---- Listening (editor thread): in the parameter's listener list only
    // between these two calls (see UIElement::startListening) ----
    void startListening() override;
    void stopListening() override;

    // Resizes a set picture to itemCount cells along the axis.
    void reflow() override;
    bool contains(int32_t x, int32_t y) override;
    brumo::Click onMouseClick(int32_t x, int32_t y, brumo::MouseButton button, bool isDoubleClick,
                              brumo::MouseState mstate) override;
    void onMouseMove(int32_t x, int32_t y, int32_t dx, int32_t dy, brumo::MouseState mstate) override;
    void onMouseExit() override { setDirtyWhole(brumo::UILayer::chosenByFlags); }
    void onFocusExit() override;
    void onDrawBufferedRaw(brumo::ImageRef<brumo::RGBA> colorBuffer,
                           brumo::ImageRef<brumo::L8> alphaBuffer) override;

    bool isOpen() const { return _isOpen.load(std::memory_order_relaxed); }
    // Size of one cell along the axis.
    int32_t cellSize() const;

    brumo::RGBA backgroundColor;
    brumo::RGBA hoverColor;
    brumo::RGBA selectedColor;
    bool drawText = true;

protected:
    // labels: numLabels texts in static storage (not owned), one per value.
    // Follows the parameter once started (startListening).
    UIMenuBase(brumo::UIContext* context, brumo::Font* font, brumo::IntegerParameter* param,
               const char* const* labels, int32_t numLabels, const Form& form) noexcept;
    ~UIMenuBase() override;

    // Takes a picture (made with mallocNew) with one band per item and stops
    // drawing labels. Null is ignored.
    void takePicture(brumo::OwnedImage<brumo::RGBA>* picture);
    // A click on item e of the open menu: one user edit of the parameter to
    // that value.
    virtual void onItemChosen(int32_t e);
    // Cell i of the menu, local coordinates.
    brumo::Box cellBox(int32_t i) const;

    float _textSize;
    brumo::RGBA _textColor;
    float _letterSpacing = 0.0f;
    brumo::IntegerParameter* _param;
    brumo::Font* _font;
    const char* const* _itemLabels;
    int32_t _numLabels;
    bool _hasPicture = false;
    brumo::OwnedImage<brumo::RGBA>* _picture = nullptr;
    brumo::OwnedImage<brumo::RGBA> _pictureResized;

private:
    void close();
    // Pointer position along the axis.
    int32_t along(int32_t x, int32_t y) const { return _axis == Axis::vertical ? y : x; }

    const Axis _axis;
    const bool _dropDown, _drawsPicture, _labelSpacing;
    std::atomic<bool> _isOpen;
    std::atomic<int32_t> _hoverY{0}, _hoverX{0};

    // Last, so that it is the first member destroyed (a last resort: the
    // owner stops listening before destroying).
    brumo::ParameterListenerRegistration _listenerRegistration;
};

}  // namespace velto
