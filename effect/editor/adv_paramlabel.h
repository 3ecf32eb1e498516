// A parameter's current value followed by its unit ("20 %", "-4.0 dB",
// "2200 hz"), centred in the label's box. The label listens to its
// parameter and rebuilds the text whenever the value changes.
//
// The text is built on the thread that changed the value (the audio thread
// for host automation) into a local buffer, then published into the shown
// text under the label's own mutex; drawing copies the shown text out under
// the same mutex and draws the copy. Both sides hold the mutex only for a
// copy of at most 128 bytes, so the audio thread never waits long and a
// drawing worker never sees half of one text and half of the next. Building
// the text never writes past its 128-byte buffer.
//
// Threads: `onParameterChanged` any thread; setters, getters and drawing on
// the editor's threads (event thread, drawing workers).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "brumo/client/params.h"
#include "brumo/core/sync.h"
#include "brumo/graphics/font.h"
#include "brumo/gui/element.h"

namespace velto {

// Size of a parameter label's text buffer, terminating zero included.
inline constexpr size_t kParamTextSize = 128;

// The text of param's current value followed by one blank and its unit:
// with decimals the value text whole, without them less its last three
// characters (the point and two decimals of "%2.2f"). Cut to the buffer;
// returns its length (below kParamTextSize). Any thread.
size_t buildParamText(brumo::Parameter* param, bool showDecimals, char (&out)[kParamTextSize]) noexcept;

// Draws text (n bytes) centred on an element of the given bounds into each
// of its dirty rectangles; map starts at the element's visible part.
void drawCentredText(brumo::ImageRef<brumo::RGBA> map, brumo::Box bounds, const brumo::Box* dirtyRects,
                     size_t count, brumo::Font& font, const char* text, size_t n, float size, float spacing,
                     brumo::RGBA color) noexcept;

class UIAdvParamLabel : public brumo::UIElement, public brumo::IParameterListener {
public:
    static constexpr size_t bufferSize = kParamTextSize;

    // Follows the parameter once started (startListening); the editor
    // passes drawsRaw.
    UIAdvParamLabel(brumo::UIContext* context, brumo::FloatParameter* param,
                    uint32_t flags = brumo::drawsRaw) noexcept;
    ~UIAdvParamLabel() override;

    // Builds the text of the parameter's current value with the settings in
    // force into out; returns its length (below bufferSize). Any thread;
    // changes nothing.
    virtual size_t paramString(char (&out)[bufferSize]) noexcept;

    // Each of these first rebuilds the shown text (with the settings in
    // force before the call), queues a redraw, then stores the new setting.
    virtual void showDecimals(bool show) noexcept;
    virtual void font(brumo::Font* f) noexcept;
    virtual void text(const char* t) noexcept;
    virtual void textSize(float size) noexcept;
    virtual void letterSpacing(float spacing) noexcept;
    // Queue a redraw and store the colour; the text is not rebuilt.
    virtual void color(brumo::RGBA c) noexcept;
    virtual void textColor(brumo::RGBA c) noexcept;
    // textSize 16 f, letterSpacing 2 f; no rebuild, no redraw.
    virtual void settextresizefactor(int32_t f) noexcept;

    virtual brumo::Font* font() noexcept { return _font; }
    virtual const char* text() noexcept { return _text != nullptr ? _text : ""; }
    virtual float textSize() noexcept { return _textSize; }
    virtual float letterSpacing() noexcept { return _letterSpacing; }
    virtual brumo::RGBA textColor() noexcept { return _textColor; }
    bool showDecimals() const noexcept { return _showDecimals.load(std::memory_order_relaxed); }
    brumo::RGBA color() const noexcept { return _color; }
    brumo::FloatParameter* param() const noexcept { return _param; }

    // Copies the shown text into out (zero-terminated); returns its length.
    size_t copyDisplayText(char (&out)[bufferSize]) noexcept;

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
    void onDrawPBR(brumo::ImageRef<brumo::RGBA> diffuseMap, brumo::ImageRef<brumo::L16> depthMap,
                   brumo::ImageRef<brumo::RGBA> materialMap, const brumo::Box* dirtyRects,
                   size_t count) override;
    void onAnimate(double dt, double time) override;

    bool highlightOnHover = false;

private:
    // Rebuilds the shown text from the parameter's value.
    void recompute() noexcept;
    void drawText(brumo::ImageRef<brumo::RGBA> map, const brumo::Box* dirtyRects, size_t count,
                  brumo::RGBA c) noexcept;

    std::atomic<bool> _showDecimals{false};
    brumo::Font* _font = nullptr;  // not owned
    char* _text = nullptr;         // owned copy
    float _textSize = 16.0f;
    float _letterSpacing = 0.0f;
    brumo::RGBA _textColor{0, 0, 0, 0};
    brumo::FloatParameter* _param;
    brumo::RGBA _color{0, 0, 0, 0};
    brumo::UncheckedMutex _displayMutex;  // guards _buffer and _displayLength
    size_t _displayLength = 0;
    char _buffer[bufferSize] = {};

    // Last, so that it is the first member destroyed (a last resort: the
    // owner stops listening before destroying).
    brumo::ParameterListenerRegistration _listenerRegistration;
};

}  // namespace velto
