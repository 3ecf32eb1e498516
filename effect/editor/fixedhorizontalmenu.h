// An always-open choice strip for an enumerated parameter (the editor's
// "LP Mode"): one cell per value, (int)(width / itemCount) wide, every cell
// visible; a click on a cell sets the parameter to that value as one user
// edit, alt-click resets it to its default. An optional picture with one
// band per item (side by side) is blended under the labels.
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

class UIFixedHorizontalmenu : public brumo::UIBufferedElementRaw, public brumo::IParameterListener {
public:
    // labels: numLabels texts in static storage (not owned), one per value.
    UIFixedHorizontalmenu(brumo::UIContext* context, brumo::Font* font, brumo::IntegerParameter* param,
                          const char* const* labels, int32_t numLabels) noexcept;
    ~UIFixedHorizontalmenu() override;

    virtual void settextresizefactor(int32_t f) {
        _textSize = 16.0f * float(f);
        _letterSpacing = 2.0f * float(f);
    }
    virtual float textSize() { return _textSize; }
    virtual void textSize(float size) { _textSize = size; }
    virtual void letterSpacing(float spacing) { _letterSpacing = spacing; }
    virtual float letterSpacing() { return _letterSpacing; }
    virtual brumo::Font* font() { return _font; }
    virtual void font(brumo::Font* f) { _font = f; }
    // Sets the label colour.
    virtual void color(brumo::RGBA c) { _textColor = c; }
    // Takes a picture (made with mallocNew) of itemCount bands side by side
    // and draws it in place of the labels. Null is ignored.
    virtual void setImage(brumo::OwnedImage<brumo::RGBA>* picture);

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
    void onFocusExit() override {}
    void onDrawBufferedRaw(brumo::ImageRef<brumo::RGBA> colorBuffer, brumo::ImageRef<brumo::L8> alphaBuffer) override;

    bool isOpen() const { return _isOpen; }
    int32_t cellWidth() const;

    brumo::RGBA backgroundColor{184, 179, 169, 150};
    brumo::RGBA hoverColor{165, 35, 35, 240};
    brumo::RGBA selectedColor{255, 255, 255, 240};
    bool drawText = true;

private:
    float _textSize = 20.0f;
    brumo::RGBA _textColor{1, 1, 1, 240};
    float _letterSpacing = 0.0f;
    brumo::IntegerParameter* _param;
    brumo::Font* _font;
    const bool _isOpen = true;
    std::atomic<int32_t> _hoverY{0}, _hoverX{0};
    const char* const* _itemLabels;
    int32_t _numLabels;
    bool _hasPicture = false;
    brumo::OwnedImage<brumo::RGBA>* _picture = nullptr;
    brumo::OwnedImage<brumo::RGBA> _pictureResized;
};

}  // namespace velto
