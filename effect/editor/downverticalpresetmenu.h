// The editor's preset selector: a drop-down list of the 18 factory presets
// bound to the "Presets" parameter.
//
// Closed, the menu shows one row with the current preset's name and takes
// input only there; a click opens the list downwards over its whole box. A
// click on a row sets "Presets" to that row and applies the preset's plain
// values (`presetvalues_row1`) to every other parameter of the client, each
// as an ordinary user edit (begin, store, tell the host, listeners, end), so
// the host records and automates them. Alt-click resets "Presets" to its
// default without applying anything. Loss of focus closes the list. Rows
// are (int)(height / itemCount) high; the rest of the box below the last
// row belongs to no row.
//
// The factory presets exist only here: a change of "Presets" from the host
// or a state only changes the name shown.
//
// Threads: input and the buffered drawing run on the window's threads (the
// drawing on a pool worker while the event thread waits); the listener
// hooks may run on any thread and only queue a redraw.
#pragma once

#include <atomic>
#include <cstdint>

#include "brumo/client/client.h"
#include "brumo/client/params.h"
#include "brumo/graphics/color.h"
#include "brumo/graphics/font.h"
#include "brumo/graphics/image.h"
#include "brumo/gui/bufferedelement.h"

namespace velto {

inline constexpr int kNumFactoryPresets = 18;
inline constexpr int kPresetColumns = 23;
// Row r: the plain values of factory preset r, column i for parameter i
// (column 0 is the preset's number and is never applied). Booleans 0 or 1,
// enumerations as value indices, gains in dB, frequencies in Hz, amounts
// and "Mix" in percent.
extern const float presetvalues_row1[kNumFactoryPresets][kPresetColumns];

class UIDownVerticalpresetmenu : public brumo::UIBufferedElementRaw, public brumo::IParameterListener {
public:
    // labels: numLabels names (static storage, not owned), one per value of
    // param. client: whose parameters a preset sets (not owned).
    UIDownVerticalpresetmenu(brumo::UIContext* context, brumo::Font* font, brumo::IntegerParameter* param,
                             const char* const* labels, int32_t numLabels, brumo::Client* client) noexcept;
    ~UIDownVerticalpresetmenu() override;

    virtual void settextresizefactor(int32_t f) {
        _textSize = 16.0f * float(f);
        _letterSpacing = 2.0f * float(f);
    }
    virtual float textSize() { return _textSize; }
    virtual void textSize(float size) { _textSize = size; }
    virtual void letterSpacing(float spacing) { _letterSpacing = spacing; }
    virtual float letterSpacing() { return _letterSpacing; }
    // A picture of the whole list (18 bands, one per item) drawn in place of
    // the labels; the menu takes it (made with mallocNew). Null is ignored.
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
    void onFocusExit() override;
    void onDrawBufferedRaw(brumo::ImageRef<brumo::RGBA> colorBuffer, brumo::ImageRef<brumo::L8> alphaBuffer) override;

    bool isOpen() const { return _isOpen.load(std::memory_order_relaxed); }
    int32_t rowHeight() const;

    brumo::RGBA backgroundColor{13, 10, 7, 240};
    brumo::RGBA hoverColor{145, 127, 104, 240};
    brumo::RGBA selectedColor{100, 87, 68, 240};
    bool drawText = true;

private:
    void close();
    // Sets parameter 0 to item e and every other parameter to preset e.
    void applyPreset(int32_t e);

    float _textSize = 24.0f;
    brumo::RGBA _textColor{230, 230, 230, 230};
    brumo::IntegerParameter* _param;
    brumo::Client* _client;
    brumo::Font* _font;
    float _letterSpacing = 0.0f;
    std::atomic<bool> _isOpen{false};
    std::atomic<int32_t> _hoverY{0};
    const char* const* _itemLabels;
    int32_t _numLabels;
    bool _hasPicture = false;
    brumo::OwnedImage<brumo::RGBA>* _picture = nullptr;
    brumo::OwnedImage<brumo::RGBA> _pictureResized;
};

}  // namespace velto
