#include "effect/editor/downverticalpresetmenu.h"

#include <typeinfo>

#include "brumo/core/nogc.h"
#include "brumo/flatwidgets/filmstrip.h"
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

UIDownVerticalpresetmenu::UIDownVerticalpresetmenu(UIContext* context, Font* font, IntegerParameter* param,
                                                   const char* const* labels, int32_t numLabels,
                                                   Client* client) noexcept
    : UIBufferedElementRaw(context, drawsRaw),
      _param(param),
      _client(client),
      _font(font),
      _itemLabels(labels),
      _numLabels(numLabels) {
    _param->addListener(this);
}

UIDownVerticalpresetmenu::~UIDownVerticalpresetmenu() {
    if (_picture) destroyAndFree(_picture);
    _picture = nullptr;
    _param->removeListener(this);
}

int32_t UIDownVerticalpresetmenu::rowHeight() const {
    const int32_t count = menu::itemCount(_param);
    return count > 0 ? int32_t(float(bounds.height()) / float(count)) : 0;
}

void UIDownVerticalpresetmenu::setImage(OwnedImage<RGBA>* picture) {
    if (picture == nullptr) return;
    if (_picture) destroyAndFree(_picture);
    _picture = picture;
    _hasPicture = true;
    drawText = false;
    _pictureResized.size(0, 0);
}

void UIDownVerticalpresetmenu::reflow() {
    if (!_hasPicture) return;
    const int32_t listHeight = menu::itemCount(_param) * rowHeight();
    _pictureResized.size(bounds.width(), listHeight);
    resizePicture(_picture->toRef(), _pictureResized.toRef(), false);
}

bool UIDownVerticalpresetmenu::contains(int32_t x, int32_t y) {
    if (x < 0 || x >= bounds.width() || y < 0 || y >= bounds.height()) return false;
    return menu::itemAt(_param, y, rowHeight(), isOpen()) >= 0;
}

void UIDownVerticalpresetmenu::close() {
    _isOpen.store(false, std::memory_order_relaxed);
    setDirtyWhole(UILayer::chosenByFlags);
}

Click UIDownVerticalpresetmenu::onMouseClick(int32_t, int32_t y, MouseButton, bool, MouseState mstate) {
    const int32_t e = menu::itemAt(_param, y, rowHeight(), isOpen());
    if (mstate.altHeld) {
        menu::editTo(_param, _param->defaultValue());
        if (isOpen()) close();
        return Click::beginDrag;
    }
    if (!isOpen()) {
        _isOpen.store(true, std::memory_order_relaxed);
        setDirtyWhole(UILayer::chosenByFlags);
        return Click::beginDrag;
    }
    if (e >= 0) applyPreset(e);
    close();
    return Click::beginDrag;
}

void UIDownVerticalpresetmenu::applyPreset(int32_t e) {
    menu::editTo(_param, int64_t(_param->minValue()) + e);
    const int64_t row = int64_t(_param->minValue()) + e;
    if (row < 0 || row >= kNumFactoryPresets || _client == nullptr) return;
    const float* values = presetvalues_row1[row];
    Parameter* const* params = _client->params.ptr();
    const size_t count = _client->params.length();
    for (size_t i = 1; i < count && i < size_t(kPresetColumns); ++i) {
        Parameter* p = params[i];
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
        if (road == skipped) continue;
        p->addListener(this);
        p->beginParamEdit();
        if (road == floatRoad) {
            auto* f = static_cast<FloatParameter*>(p);
            double plain = double(v);
            if (plain < f->minValue()) plain = f->minValue();
            if (plain > f->maxValue()) plain = f->maxValue();
            f->setPlainFromGUI(plain);
        } else if (road == boolRoad) {
            static_cast<BoolParameter*>(p)->setPlainFromGUI(v != 0.0f);
        } else {
            // Table values are small whole numbers; the clamp keeps the
            // conversion defined for any float.
            auto* n = static_cast<EnumParameter*>(p);
            const float lo = float(n->minValue()), hi = float(n->maxValue());
            const float c = v < lo ? lo : v > hi ? hi : v;
            n->setPlainFromGUI(int32_t(c));
        }
        p->endParamEdit();
        p->removeListener(this);
    }
}

void UIDownVerticalpresetmenu::onMouseMove(int32_t, int32_t y, int32_t, int32_t, MouseState) {
    _hoverY.store(y, std::memory_order_relaxed);
    setDirtyWhole(UILayer::chosenByFlags);
}

void UIDownVerticalpresetmenu::onFocusExit() {
    if (isOpen()) close();
}

void UIDownVerticalpresetmenu::onDrawBufferedRaw(ImageRef<RGBA> colorBuffer, ImageRef<L8> alphaBuffer) {
    const int32_t count = menu::itemCount(_param);
    const int32_t rh = rowHeight();
    const int32_t c = menu::currentIndex(_param);
    const bool open = isOpen();
    const int32_t hoverY = _hoverY.load(std::memory_order_relaxed);
    const int32_t h = menu::itemAt(_param, hoverY, rh, open);
    const bool hovered = context != nullptr && context->hovered == this;
    const int32_t drawn = open ? count : (count > 0 ? 1 : 0);
    const int32_t w = bounds.width();
    for (int32_t i = 0; i < drawn && rh > 0; ++i) {
        const Box row(0, i * rh, w, (i + 1) * rh);
        RGBA fill;
        if (open)
            fill = hovered && i == h ? hoverColor : i == c ? selectedColor : backgroundColor;
        else
            fill = hovered && hoverY >= 0 && hoverY < rh ? selectedColor : backgroundColor;
        menu::fillCell(colorBuffer, alphaBuffer, row, fill);
        const int32_t k = open ? i : c;
        if (_hasPicture && k >= 0 && k < count && _pictureResized.height >= (k + 1) * rh)
            menu::blendBand(colorBuffer, row, _pictureResized.toRef().crop(Box(0, k * rh, w, (k + 1) * rh)));
        const char* label = menu::labelOf(_itemLabels, _numLabels, k);
        if (drawText && label != nullptr)
            fillText(colorBuffer, *_font, label, _textSize, _letterSpacing, _textColor, float(w) / 2.0f,
                     float(i * rh) + float(rh) / 2.0f, HorizontalAlignment::center, VerticalAlignment::center);
    }
    // The rows a closed menu does not show let the widgets beneath through.
    menu::fillOpacity(alphaBuffer, Box(0, drawn * rh, w, bounds.height()), 0);
}

}  // namespace velto
