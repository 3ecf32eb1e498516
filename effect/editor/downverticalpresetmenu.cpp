/*
 * Holds the factory preset table (one row per preset, one value per parameter index) and a
 * vertical drop-down menu over an integer parameter. When an item is chosen, the menu sets that
 * parameter and then applies the chosen row to the client's parameters. The menu's look comes from
 * a fixed form handed to the base class. Each parameter write is wrapped in a begin/end edit pair,
 * with the menu listening only for its duration.
 */
#include "effect/editor/downverticalpresetmenu.h"

#include <typeinfo>

#include "effect/editor/menucommon.h"

namespace velto {

using namespace brumo;

// clang-format off
const float presetvalues_row1[kNumFactoryPresets][kPresetColumns] = {
    {1.0f, -4.0f, 2.0f, 1.0f, 20.0f, 1.0f, 20.0f, 0.0f, 15.0f, 0.0f, 0.0f, 0.0f, 2200.0f, 0.0f, 0.0f, 0.0f, 1.0f, 12050.0f, 2.0f, 32.0f, 0.0f, 80.0f, 0.0f},  // "INIT"
    {2.0f, -4.0f, 2.0f, 1.0f, 25.0f, 1.0f, 20.0f, 0.0f, 15.0f, 1.0f, 0.0f, 5.0f, 2200.0f, 0.0f, 3.0f, 0.0f, 1.0f, 12050.0f, 2.0f, 32.0f, 0.0f, 100.0f, 0.0f},  // "ENHANCE"
    {3.0f, -4.0f, 2.0f, 1.0f, 15.0f, 1.0f, 15.0f, 0.0f, 15.0f, 1.0f, 0.0f, 2.0f, 1000.0f, 2.0f, 2.0f, 0.0f, 1.0f, 12050.0f, 2.0f, 32.0f, 1.0f, 100.0f, 0.0f},  // "GLUE"
    {4.0f, -4.0f, 2.0f, 1.0f, 20.0f, 1.0f, 20.0f, 0.0f, 10.0f, 0.0f, 0.0f, -12.0f, 4000.0f, 0.0f, -6.0f, 1.0f, 1.0f, 3700.0f, 1.5f, 30.0f, 1.0f, 80.0f, 0.0f},  // "GUITAR"
    {5.0f, -4.0f, 2.0f, 0.0f, 20.0f, 0.0f, 20.0f, 1.0f, 70.0f, 0.0f, 1.0f, -12.0f, 7200.0f, -12.0f, 0.0f, 1.0f, 1.0f, 4000.0f, 1.5f, 30.0f, 1.0f, 80.0f, 0.0f},  // "FATGUITAR"
    {6.0f, -4.0f, 2.0f, 1.0f, 50.0f, 1.0f, 65.0f, 0.0f, 20.0f, 1.0f, 0.0f, -12.0f, 7200.0f, -4.0f, 0.0f, 0.0f, 1.0f, 3300.0f, 2.0f, 32.0f, 1.0f, 80.0f, 0.0f},  // "BASS"
    {7.0f, -4.0f, 2.0f, 1.0f, 50.0f, 1.0f, 65.0f, 0.0f, 20.0f, 1.0f, 1.0f, 4.0f, 7200.0f, 6.0f, 0.0f, 1.0f, 1.0f, 3300.0f, 2.0f, 32.0f, 1.0f, 100.0f, 0.0f},  // "FATBASS"
    {8.0f, -4.0f, 2.0f, 1.0f, 20.0f, 1.0f, 25.0f, 0.0f, 15.0f, 1.0f, 0.0f, 2.0f, 1000.0f, 2.0f, 2.0f, 1.0f, 1.0f, 12050.0f, 1.75f, 30.0f, 1.0f, 100.0f, 0.0f},  // "DRUM"
    {9.0f, -4.0f, 2.0f, 1.0f, 35.0f, 1.0f, 40.0f, 1.0f, 5.0f, 1.0f, 1.0f, 0.0f, 600.0f, -12.0f, -5.0f, 0.0f, 1.0f, 12050.0f, 2.0f, 30.0f, 1.0f, 100.0f, 0.0f},  // "FATDRUM"
    {10.0f, -4.0f, 2.0f, 0.0f, 35.0f, 1.0f, 40.0f, 0.0f, 5.0f, 1.0f, 1.0f, 1.0f, 600.0f, -12.0f, 1.0f, 0.0f, 1.0f, 12050.0f, 2.0f, 32.0f, 1.0f, 100.0f, 0.0f},  // "KICK"
    {11.0f, -4.0f, 2.0f, 0.0f, 25.0f, 1.0f, 10.0f, 0.0f, 5.0f, 1.0f, 1.0f, 1.0f, 1000.0f, -12.0f, 6.0f, 0.0f, 1.0f, 12050.0f, 2.0f, 32.0f, 1.0f, 100.0f, 0.0f},  // "SNARE"
    {12.0f, -4.0f, 2.0f, 1.0f, 40.0f, 0.0f, 10.0f, 0.0f, 5.0f, 0.0f, 1.0f, 1.0f, 1000.0f, -12.0f, 6.0f, 1.0f, 0.0f, 12050.0f, 2.0f, 32.0f, 1.0f, 65.0f, 0.0f},  // "HIHAT"
    {13.0f, -4.0f, 2.0f, 1.0f, 40.0f, 0.0f, 10.0f, 0.0f, 5.0f, 0.0f, 1.0f, 1.0f, 1000.0f, -12.0f, 6.0f, 1.0f, 1.0f, 12050.0f, 2.0f, 32.0f, 1.0f, 65.0f, 0.0f},  // "LOFIHIHAT"
    {14.0f, -4.0f, 1.0f, 0.0f, 35.0f, 1.0f, 40.0f, 1.0f, 25.0f, 1.0f, 1.0f, 0.0f, 600.0f, -12.0f, -5.0f, 0.0f, 1.0f, 12050.0f, 2.0f, 30.0f, 1.0f, 100.0f, 0.0f},  // "BADTRIPE"
    {15.0f, -4.0f, 2.0f, 0.0f, 40.0f, 1.0f, 40.0f, 0.0f, 5.0f, 0.0f, 0.0f, 0.0f, 1000.0f, 2.0f, 2.0f, 0.0f, 1.0f, 12050.0f, 2.0f, 30.0f, 1.0f, 100.0f, 0.0f},  // "DENSE"
    {16.0f, -4.0f, 1.0f, 0.0f, 35.0f, 1.0f, 40.0f, 1.0f, 25.0f, 1.0f, 1.0f, 0.0f, 600.0f, -12.0f, -5.0f, 1.0f, 1.0f, 12050.0f, 2.0f, 30.0f, 1.0f, 100.0f, 0.0f},  // "BUZZ"
    {17.0f, -4.0f, 2.0f, 0.0f, 25.0f, 1.0f, 10.0f, 1.0f, 5.0f, 1.0f, 1.0f, 1.0f, 1000.0f, -12.0f, 6.0f, 1.0f, 1.0f, 12050.0f, 2.0f, 32.0f, 1.0f, 65.0f, 0.0f},  // "VOICE"
    {18.0f, -4.0f, 1.0f, 1.0f, 15.0f, 1.0f, 15.0f, 0.0f, 5.0f, 1.0f, 1.0f, 0.0f, 600.0f, -12.0f, 0.0f, 0.0f, 1.0f, 12050.0f, 2.0f, 30.0f, 1.0f, 100.0f, 0.0f},  // "LOFIVOICE"
};
// clang-format on

namespace {

// clang-format off
const UIMenuBase::Form kPresetMenuForm = {
    UIMenuBase::Axis::vertical,
    /*dropDown*/ true,
    /*drawsPicture*/ true,
    /*labelSpacing*/ true,
    RGBA{13, 10, 7, 240},
    RGBA{145, 127, 104, 240},
    RGBA{100, 87, 68, 240},
    /*textSize*/ 24.0f,
    RGBA{230, 230, 230, 230},
};
// clang-format on

}  // namespace

// client may be null; choosing an item then moves only the menu's own parameter.
UIDownVerticalpresetmenu::UIDownVerticalpresetmenu(UIContext* context, Font* font, IntegerParameter* param,
                                                   const char* const* labels, int32_t numLabels,
                                                   Client* client) noexcept
    : UIMenuBase(context, font, param, labels, numLabels, kPresetMenuForm), _client(client) {}

// Item e maps to the plain value minValue + e, and the same number picks the table row: with a
// minimum of 0, item 3 selects row 3.
void UIDownVerticalpresetmenu::onItemChosen(int32_t e) {
    menu::editTo(_param, int64_t(_param->minValue()) + e);
    const int64_t row = int64_t(_param->minValue()) + e;
    // Rows outside 0..kNumFactoryPresets-1, or no client, stop here, after the menu's own
    // parameter has already moved.
    if (row < 0 || row >= kNumFactoryPresets || _client == nullptr) return;
    const float* values = presetvalues_row1[row];
    Parameter* const* params = _client->params.ptr();
    const size_t count = _client->params.length();
    // Columns are matched to parameters by index, and the shorter of the parameter list and the
    // table's width bounds the loop. Starting at 1 leaves column 0 and the parameter at index 0
    // untouched.
    for (size_t i = 1; i < count && i < size_t(kPresetColumns); ++i) {
        Parameter* p = params[i];
        if (p == nullptr) continue;
        const float v = values[i];
        // The kinds a preset sets, by the parameter's most derived class;
        // every other kind keeps its value.
        // typeid of a reference, not of *p: the latter would bring in the
        // throwing null check (and with it the exception runtime, which the
        // plug-ins do not link).
        const Parameter& param = *p;
        const std::type_info& kind = typeid(param);
        enum { floatRoad, boolRoad, enumRoad, skipped } road = skipped;
        if (kind == typeid(LinearFloatParameter) || kind == typeid(LogFloatParameter) ||
            kind == typeid(GainParameter))
            road = floatRoad;
        else if (kind == typeid(BoolParameter))
            road = boolRoad;
        else if (kind == typeid(EnumParameter))
            road = enumRoad;
        // Kinds not matched above get no listener and no begin/end edit at all.
        if (road == skipped) continue;
        // Each parameter goes through add-listener, begin-edit, set, end-edit and remove-listener
        // before the next one starts, so the menu is registered only while its own change is being
        // made.
        p->addListener(this);
        p->beginParamEdit();
        if (road == floatRoad) {
            auto* f = static_cast<FloatParameter*>(p);
            double plain = double(v);
            // Out-of-range table values are clamped in double before setting: 12050 on a parameter
            // whose maximum is 10000 is set to 10000.
            if (plain < f->minValue()) plain = f->minValue();
            if (plain > f->maxValue()) plain = f->maxValue();
            f->setPlainFromGUI(plain);
        } else if (road == boolRoad) {
            // Any non-zero value turns the switch on, so 1.0 and -4.0 both give true.
            static_cast<BoolParameter*>(p)->setPlainFromGUI(v != 0.0f);
        } else {
            // Table values are small whole numbers; the clamp keeps the
            // conversion defined for any float.
            auto* n = static_cast<EnumParameter*>(p);
            const float lo = float(n->minValue()), hi = float(n->maxValue());
            // With a range of 0..1, a table value of 2.0 becomes 1. The cast then truncates toward
            // zero, so 1.5 within range would give 1.
            const float c = v < lo ? lo : v > hi ? hi : v;
            n->setPlainFromGUI(int32_t(c));
        }
        p->endParamEdit();
        p->removeListener(this);
    }
}

}  // namespace velto
