// The meter scene (meters_scene.h) plus the widgets the editor does not
// create: a bar-level label on "Mix" and a bass lamp, in boxes of their own.
#pragma once

#include "effect/editor/barlevellabel.h"
#include "effect/editor/ledbassdisplay.h"
#include "meters_scene.h"

namespace sparescene {

using namespace brumo;
using namespace velto;

class SpareScene : public meterscene::MeterEditor {
public:
    static constexpr Box kBarLabelBox{180, 300, 260, 330};
    static constexpr Box kBassBox{140, 80, 160, 100};

    // client: must hold a "Mix" parameter and outlive the scene.
    explicit SpareScene(Client* client) : MeterEditor(client) {
        barLabel = mallocNew<UIBarLevelLabel>(context, client->param(paramMix), font, RGBA{10, 10, 10, 255},
                                              uint32_t(drawsRaw | animated));
        bass = mallocNew<UILedBassDisplay>(context);
        appendChild(barLabel);
        appendChild(bass);
        startListeningTree();
    }
    void reflow() override {
        MeterEditor::reflow();
        barLabel->setBounds(kBarLabelBox);
        bass->setBounds(kBassBox);
    }

    UIBarLevelLabel* barLabel;
    UILedBassDisplay* bass;
};

}  // namespace sparescene
