// A sideways drop-down choice strip for an enumerated parameter (the
// editor's "Texture Levels"): one cell per value, (int)(width / itemCount)
// wide. Closed, it shows the current value in its first cell and takes input
// only there; a click opens all cells; a click on a cell sets the parameter
// to that value as one user edit and closes the strip. Alt-click resets the
// parameter to its default; loss of focus closes the strip.
//
// Threads: input and the buffered drawing run on the window's threads; the
// listener hooks may run on any thread and only queue a redraw.
#pragma once

#include <atomic>
#include <cstdint>

#include "brumo/client/params.h"
#include "brumo/graphics/color.h"
#include "brumo/graphics/font.h"
#include "brumo/graphics/image.h"
#include "brumo/gui/bufferedelement.h"

namespace velto {

class UIhorizontalfloatmenu : public brumo::UIBufferedElementRaw, public brumo::IParameterListener {
public:
    // labels: numLabels texts in static storage (not owned), one per value.
    UIhorizontalfloatmenu(brumo::UIContext* context, brumo::Font* font, brumo::IntegerParameter* param,
                          const char* const* labels, int32_t numLabels) noexcept;
    ~UIhorizontalfloatmenu() override;

    // Takes a picture (made with mallocNew) and stops drawing labels; this
    // strip keeps the picture but never draws it. Null is ignored.
    virtual void setImage(brumo::OwnedImage<brumo::RGBA>* picture);
    virtual void settextresizefactor(int32_t f) {
        _textSize = 16.0f * float(f);
        _letterSpacing = 2.0f * float(f);
    }
    virtual float textSize() { return _textSize; }
    virtual void textSize(float size) { _textSize = size; }
    // Stored and returned; the labels are drawn without extra spacing.
    virtual void letterSpacing(float spacing) { _letterSpacing = spacing; }
    virtual float letterSpacing() { return _letterSpacing; }

    void onParameterChanged(brumo::Parameter*) override { setDirtyWhole(brumo::UILayer::chosenByFlags); }
    void onBeginParameterEdit(brumo::Parameter*) override {}
    void onEndParameterEdit(brumo::Parameter*) override {}
    void onBeginParameterHover(brumo::Parameter*) override {}
    void onEndParameterHover(brumo::Parameter*) override {}

    void reflow() override;
    bool contains(int32_t x, int32_t y) override;
    brumo::Click onMouseClick(int32_t x, int32_t y, brumo::MouseButton button, bool isDoubleClick,
                              brumo::MouseState mstate) override;
    void onMouseMove(int32_t x, int32_t y, int32_t dx, int32_t dy, brumo::MouseState mstate) override;
    void onMouseExit() override { setDirtyWhole(brumo::UILayer::chosenByFlags); }
    void onFocusExit() override;
    void onDrawBufferedRaw(brumo::ImageRef<brumo::RGBA> colorBuffer, brumo::ImageRef<brumo::L8> alphaBuffer) override;

    bool isOpen() const { return _isOpen.load(std::memory_order_relaxed); }
    int32_t cellWidth() const;

    brumo::RGBA backgroundColor{13, 10, 7, 200};
    brumo::RGBA hoverColor{145, 127, 104, 240};
    brumo::RGBA selectedColor{100, 87, 68, 240};
    bool drawText = true;

private:
    void close();

    float _textSize = 14.0f;
    brumo::RGBA _textColor{210, 210, 210, 230};
    brumo::IntegerParameter* _param;
    brumo::Font* _font;
    float _letterSpacing = 0.0f;
    std::atomic<bool> _isOpen{false};
    std::atomic<int32_t> _hoverY{0}, _hoverX{0};
    const char* const* _itemLabels;
    int32_t _numLabels;
    bool _hasPicture = false;
    brumo::OwnedImage<brumo::RGBA>* _picture = nullptr;
    brumo::OwnedImage<brumo::RGBA> _pictureResized;
};

}  // namespace velto
