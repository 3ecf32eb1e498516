// The procedural PBR knob: a lit disc drawn straight into the PBR maps (its
// depth makes the relief the compositor lights), a ring of LED dots that
// turns with the value and pulls inwards while the knob is dragged, and a
// trail: the ring sector from the base angle to the value's angle.
//
// Angles are radians, clockwise on screen from the +x axis (the drawing
// primitives' convention). The stored angles are offsets from straight up;
// the getters add 3pi/2, so the defaults sweep from 3pi/4 (bottom left)
// over the top to 9pi/4 (bottom right).
//
// Behaviour: only the circle inscribed in the knob's centred square takes
// clicks. Vertical drags turn it (up raises; `sensitivity` is the value
// change per knob height, a tenth of it with ctrl or shift held); alt during
// a drag jumps to the default; the value holds at an end while the pointer
// overshoots it. An alt-click, or a double click when the click before went
// to this knob, resets to the default first (an edit of its own). The wheel
// is not taken. The host sees one gesture per drag, closed whatever ends it.
//
// Parameters: a FloatParameter or an IntegerParameter moves; another kind
// is shown but never moved.
//
// Drawing writes only inside the dirty rectangles it is handed.
//
// Threads: onParameterChanged on whatever thread changed the value (it only
// queues a redraw); onDrawPBR on a pool worker during the frame; everything
// else on the window's event thread.
#pragma once

#include <cstdint>

#include "brumo/client/params.h"
#include "brumo/flatwidgets/filmstrip.h"
#include "brumo/graphics/color.h"
#include "brumo/graphics/image.h"
#include "brumo/gui/element.h"
#include "brumo/pbrwidgets/paramedit.h"

namespace brumo {

class UIKnob : public UIElement, public IParameterListener {
public:
    // `param` must outlive the knob; the knob listens to it until destroyed.
    UIKnob(UIContext* context, Parameter* param) noexcept;
    ~UIKnob() override;

    // ---- Looks (pool worker, inside the dirty rectangles) ----
    virtual void drawTrail(ImageRef<RGBA> diffuseMap, ImageRef<L16> depthMap, ImageRef<RGBA> materialMap,
                           const Box* dirtyRects, size_t count);
    virtual void drawKnob(ImageRef<RGBA> diffuseMap, ImageRef<L16> depthMap, ImageRef<RGBA> materialMap,
                          const Box* dirtyRects, size_t count);
    // Lets a subclass snap the dragged normalised value; the knob does not.
    virtual double roundParamValue(double normalized, MouseState) { return normalized; }

    // ---- IParameterListener ----
    void onParameterChanged(Parameter* sender) override;
    void onBeginParameterEdit(Parameter*) override {}
    void onEndParameterEdit(Parameter*) override {}
    void onBeginParameterHover(Parameter*) override {}
    void onEndParameterHover(Parameter*) override {}

    // ---- Listening (editor thread): in the parameter's listener list only
    // between these two calls (see UIElement::startListening) ----
    void startListening() override;
    void stopListening() override;

    virtual float getMinAngle() { return minAngle + kThreeHalfPi; }
    virtual float getMaxAngle() { return maxAngle + kThreeHalfPi; }
    virtual float getBaseAngle() { return baseAngle + kThreeHalfPi; }
    // min x (1 - n) + max x n with n the parameter's normalised value.
    virtual float getValueAngle();
    virtual void clearCrosspoints() { cross.clear(); }

    // ---- UIElement ----
    void onDrawPBR(ImageRef<RGBA> diffuseMap, ImageRef<L16> depthMap, ImageRef<RGBA> materialMap,
                   const Box* dirtyRects, size_t count) override;
    void onAnimate(double dt, double time) override;
    Click onMouseClick(int32_t x, int32_t y, MouseButton button, bool isDoubleClick,
                       MouseState mstate) override;
    void onMouseDrag(int32_t x, int32_t y, int32_t dx, int32_t dy, MouseState mstate) override;
    void onBeginDrag() override;
    void onStopDrag() override;
    void onMouseMove(int32_t x, int32_t y, int32_t dx, int32_t dy, MouseState mstate) override;
    void onMouseEnter() override;
    void onMouseExit() override;

    static constexpr float kThreeHalfPi = 4.71238898f;
    static constexpr float kPi = 3.14159265f;

    // ---- Fields ----
    float knobRadius = 0.75f;            // fraction of half the box's smaller side
    RGBA knobDiffuse{233, 235, 236, 0};  // alpha replaced by the state's emissive
    RGBA knobMaterial{0, 255, 128, 255};
    int32_t knobStyle = 0;  // depth profile 0 to 3; others leave the depth alone
    uint8_t emissive = 0, emissiveHovered = 30, emissiveDragged = 0;
    int32_t numLEDs = 7;
    float LEDRadiusMin = 0.127f, LEDRadiusMax = 0.127f;  // fractions of R
    RGBA LEDDiffuseLit{255, 140, 220, 215};
    RGBA LEDDiffuseUnlit{255, 140, 220, 40};
    RGBA LEDMaterial{128, 128, 255, 255};
    float LEDDistanceFromCenter = 0.8f, LEDDistanceFromCenterDragged = 0.7f;  // fractions of R
    uint16_t LEDDepth = 65000;
    bool drawTrailEnabled = true;
    RGBA trailDiffuse{230, 80, 43, 192};
    RGBA trailMaterial{150, 40, 20, 8};
    float trailRadiusMin = 0.85f, trailRadiusMax = 0.97f;  // fractions of half the smaller side
    float trailOffsetX = 0, trailOffsetY = 0;              // fractions of R
    float minAngle = -3 * kPi / 4, baseAngle = -3 * kPi / 4, maxAngle = 3 * kPi / 4;
    RGBA trailDiffuseBelowBase{43, 80, 230, 192};
    bool useColorBelowBase = false;
    float animationRate = 40;   // per second
    float sensitivity = 0.25f;  // normalised value per knob height
    Parameter* param;
    float dragAnimation = 0;  // eases to 1 while dragged
    bool hovered = false;     // pointer inside the inscribed circle
    DragCrosspoints cross;
    float valueAtDragStart = 0;      // normalised
    double accumulatedMovement = 0;  // sum of dy / height since the last change
    ParamEditBracket edit;

protected:
    // Centre of the largest centred square (pixel centres at integer
    // coordinates) and half its side, in local pixels.
    void knobCircle(float* cx, float* cy, float* halfSide) const noexcept;
    uint8_t currentEmissive() const noexcept;
    bool isDragged() const noexcept { return context != nullptr && context->dragged == this; }

private:
    // Last, so that it is the first member destroyed (a last resort: the
    // owner stops listening before destroying).
    ParameterListenerRegistration listenerRegistration;
};

}  // namespace brumo
