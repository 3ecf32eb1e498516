// A small label meant to sit beside a bar graph: it draws the fixed text
// "90", centred in its box, in its text colour at its (whole-pixel) text
// size with a letter spacing of 0.5. A change of its parameter or an
// animation tick sets the shown text to "45.0" and queues a redraw, and the
// redraw puts "90" back before drawing, so "90" is what it always shows.
// `paramString` builds the parameter's value text as the parameter labels
// do (adv_paramlabel.h); the drawing does not use it. The editor does not
// create one.
//
// Threads: `onParameterChanged` any thread (the audio thread for host
// automation); it only swaps a pointer to one of two constant texts and
// queues a redraw. Drawing, `onAnimate` and the setters on the editor's
// threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "brumo/client/params.h"
#include "brumo/graphics/color.h"
#include "brumo/graphics/font.h"
#include "brumo/gui/element.h"
#include "effect/editor/adv_paramlabel.h"

namespace velto {

class UIBarLevelLabel : public brumo::UIElement, public brumo::IParameterListener {
public:
    static constexpr size_t bufferSize = kParamTextSize;

    // Follows the parameter once started (startListening). font: not owned, may be null
    // (then nothing is drawn). flags: drawsRaw, plus animated for the tick.
    UIBarLevelLabel(brumo::UIContext* context, brumo::Parameter* param, brumo::Font* font,
                    brumo::RGBA textColor, uint32_t flags = brumo::drawsRaw) noexcept;
    ~UIBarLevelLabel() override;

    // The parameter's value text and unit, as the parameter labels build it
    // (with or without decimals); returns its length. Any thread.
    virtual size_t paramString(char (&out)[bufferSize]) noexcept;

    // IParameterListener
    void onParameterChanged(brumo::Parameter* sender) override;
    void onBeginParameterEdit(brumo::Parameter*) override {}
    void onEndParameterEdit(brumo::Parameter*) override {}
    void onBeginParameterHover(brumo::Parameter*) override {}
    void onEndParameterHover(brumo::Parameter*) override {}

    // ---- Listening (editor thread): in the parameter's listener list only
    // between these two calls (see UIElement::startListening) ----
    void startListening() override;
    void stopListening() override;

    void onDrawRaw(brumo::ImageRef<brumo::RGBA> rawMap, const brumo::Box* dirtyRects, size_t count) override;
    void onAnimate(double dt, double time) override;

    // The text shown now (a constant string).
    const char* currentText() const noexcept { return _currentText.load(std::memory_order_acquire); }
    brumo::Parameter* param() const noexcept { return _param; }

    float reservedSize = 11.0f;  // kept, not used by drawing
    bool showDecimals = false;   // for paramString
    brumo::RGBA textColor;
    brumo::Font* font;      // not owned
    int32_t textSize = 10;  // pixels

private:
    void show(const char* text) noexcept;

    brumo::Parameter* _param;
    std::atomic<const char*> _currentText{""};

    // Last, so that it is the first member destroyed (a last resort: the
    // owner stops listening before destroying).
    brumo::ParameterListenerRegistration _listenerRegistration;
};

}  // namespace velto
