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

#include <cstdint>

#include "brumo/client/client.h"
#include "brumo/client/params.h"
#include "brumo/graphics/font.h"
#include "brumo/graphics/image.h"
#include "effect/editor/menucommon.h"

namespace velto {

inline constexpr int kNumFactoryPresets = 18;
inline constexpr int kPresetColumns = 23;
// Row r: the plain values of factory preset r, column i for parameter i
// (column 0 is the preset's number and is never applied). Booleans 0 or 1,
// enumerations as value indices, gains in dB, frequencies in Hz, amounts
// and "Mix" in percent.
extern const float presetvalues_row1[kNumFactoryPresets][kPresetColumns];

class UIDownVerticalpresetmenu : public UIMenuBase {
public:
    // labels: numLabels names (static storage, not owned), one per value of
    // param. client: whose parameters a preset sets (not owned).
    UIDownVerticalpresetmenu(brumo::UIContext* context, brumo::Font* font, brumo::IntegerParameter* param,
                             const char* const* labels, int32_t numLabels, brumo::Client* client) noexcept;

    // A picture of the whole list (18 bands, one per item) drawn in place of
    // the labels; the menu takes it (made with mallocNew). Null is ignored.
    virtual void setImage(brumo::OwnedImage<brumo::RGBA>* picture) { takePicture(picture); }

    int32_t rowHeight() const { return cellSize(); }

protected:
    // Sets parameter 0 to item e and every other parameter to preset e.
    void onItemChosen(int32_t e) override;

private:
    brumo::Client* _client;
};

}  // namespace velto
