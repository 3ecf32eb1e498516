/*
 * Draws a fixed text centred in the element and keeps an atomic pointer to the text shown now.
 * Parameter changes and ticks swap in one constant text and queue a whole redraw; each draw swaps
 * in the drawn text before drawing it, so a text set between frames lasts only until the next
 * draw.
 */
#include "effect/editor/barlevellabel.h"

#include <cstring>

namespace velto {

using namespace brumo;

UIBarLevelLabel::UIBarLevelLabel(UIContext* context, Parameter* param, Font* f, RGBA color,
                                 uint32_t flags) noexcept
    : UIElement(context, flags), textColor(color), font(f), _param(param) {
}

UIBarLevelLabel::~UIBarLevelLabel() = default;

void UIBarLevelLabel::startListening() { _listenerRegistration.start(_param, this); }

void UIBarLevelLabel::stopListening() { _listenerRegistration.stop(); }

size_t UIBarLevelLabel::paramString(char (&out)[bufferSize]) noexcept {
    return buildParamText(_param, showDecimals, out);
}

// Release pairs with the acquire in currentText, so a reader on another thread sees the pointed-to
// constant as it was stored.
void UIBarLevelLabel::show(const char* text) noexcept {
    _currentText.store(text, std::memory_order_release);
}

void UIBarLevelLabel::onParameterChanged(Parameter*) {
    show("45.0");
    setDirtyWhole(UILayer::chosenByFlags);
}

void UIBarLevelLabel::onAnimate(double, double) {
    show("45.0");
    setDirtyWhole(UILayer::chosenByFlags);
}

void UIBarLevelLabel::onDrawRaw(ImageRef<RGBA> rawMap, const Box* dirtyRects, size_t count) {
    // What is drawn is "90", even if a change swaps the text meanwhile.
    static const char shown[] = "90";
    show(shown);
    if (font == nullptr) return;
    drawCentredText(rawMap, bounds, dirtyRects, count, *font, shown, strlen(shown), float(textSize), 0.5f,
                    textColor);
}

}  // namespace velto
