// The valve window, the logo and the dark bottom strip of the background.
#include <string>

#include "tools/artwork/background.h"
#include "tools/artwork/layout.h"

namespace velto::artwork {
namespace {

// Text colour shared by the three labels of the bottom strip.
const Col kCreamInk = rgb(222, 206, 176);
const Col kGlow = rgb(255, 128, 28);

// Window rectangle in canvas pixels; its horizontal centre, (370 + 474) / 2 = 422, is the x that
// the logo, the vent glow and the spacing of the two valves are built around.
constexpr float kWinX0 = 370, kWinY0 = 150, kWinX1 = 474, kWinY1 = 446;

// Draws a framed rounded rectangle: x0..y1 is the opening with corner radius r, and the frame adds
// w pixels around it, so the outer corner radius is r + w to keep the band even.
void bezel(Canvas& c, float x0, float y0, float x1, float y1, float r, float w) {
    // Drop shadow first, so the frame covers it: the same outer box moved 2 px down, softened over
    // ±3.5 px, which is why the clip box reaches further below (+10) than above (-6).
    fillSoft(c, x0 - w - 6, y0 - w - 6, x1 + w + 8, y1 + w + 10,
             [&](float x, float y) { return sdRoundBox(x, y, x0 - w, y0 - w + 2.f, x1 + w, y1 + w + 2.f, r + w); },
             rgb(40, 24, 10, 0.55f), 3.5f);
    fillShape(c, x0 - w, y0 - w, x1 + w, y1 + w,
              [&](float x, float y) { return sdRoundBox(x, y, x0 - w, y0 - w, x1 + w, y1 + w, r + w); },
              [&](float x, float y) {
                  // Polished frame: bright on the upper and left faces.
                  float dIn = sdRoundBox(x, y, x0, y0, x1, y1, r);
                  // dIn is 0 on the inner edge and about w at the outer edge, so t runs 0..1
                  // across the frame band.
                  float t = clamp01(dIn / w);
                  // Brightest where the frame meets the opening: with t = 0 the top half gets +1
                  // and the bottom half -1, and both fade to 0 towards the outer edge.
                  float up = (y < (y0 + y1) * 0.5f ? 1.f : -1.f) * (1.f - t);
                  float left = x < (x0 + x1) * 0.5f ? 0.3f : -0.2f;
                  // Worked value at the inner top-left edge: 0.62 + 0.25 + 0.036 = 0.906, plus
                  // noise within ±0.05; the noise is stretched 25 times along y, giving vertical
                  // brushing.
                  float k = 0.62f + 0.25f * up + 0.12f * left + 0.1f * (valueNoise(x * 0.5f, y * 0.02f, 41) - 0.5f);
                  Col m = rgb(196, 188, 172);
                  // Each channel is clamped because k times the base can push past 1 where noise
                  // adds to the highlight.
                  return Col{clamp01(m.r * k), clamp01(m.g * k), clamp01(m.b * k), 1.f};
              });
}

// Paints one valve from back to front; every layer's alpha is scaled by heat, so heat 0 leaves
// only the metal, glass and base.
void tube(Canvas& c, float cx, float top, float bottom, float heat) {
    const float hw = 20.f;
    // The bottom 22 px belong to the base; every inner part is laid out between top and baseTop.
    const float baseTop = bottom - 22.f;
    // Warm bloom around the electrodes.
    fillSoft(c, cx - 60, top - 30, cx + 60, bottom + 10,
             [&](float x, float y) {
                 // Dividing dy by 2.4 turns the 6 px circle into an upright ellipse (6 px wide,
                 // 14.4 px tall) centred 55% of the way down the bulb, then blurred over ±30 px.
                 float dy = (y - (top + (baseTop - top) * 0.55f)) / 2.4f;
                 return std::sqrt((x - cx) * (x - cx) + dy * dy) - 6.f;
             },
             withAlpha(kGlow, 0.42f * heat), 30.f);
    // Plate: dark grey metal with a seam and a glowing slit.
    float py0 = top + 62, py1 = baseTop - 40;
    // The plate begins 62 px below the top and ends 40 px above the base.
    fillShape(c, cx - 16, py0, cx + 16, py1, [&](float x, float y) { return sdRoundBox(x, y, cx - 13, py0, cx + 13, py1, 2); },
              [&](float x, float y) {
                  // u runs -1..1 across the plate; 1 - u² gives cylindrical shading, k = 0.9 at
                  // the centre and 0.55 at the edges.
                  float u = (x - cx) / 13.f;
                  float k = 0.55f + 0.35f * (1.f - u * u) + 0.08f * (valueNoise(x * 0.4f, y * 0.3f, 51) - 0.5f);
                  Col m = rgb(92, 88, 86);
                  // Warm tint is strongest at the centre: exp(-6u²) is 1 at u = 0 and about 0.0025
                  // at the edges, so the mix reaches at most 0.35 × heat.
                  Col base = mix(scaled(m, k), rgb(150, 84, 40), 0.35f * heat * std::exp(-u * u * 6.f));
                  // Ribs.
                  float rib = std::fabs(std::fmod(y - py0, 14.f) - 7.f) < 1.f ? 0.8f : 1.f;
                  // rib is 0.8 where (y - py0) mod 14 lies between 6 and 8, giving a 2 px dark
                  // band every 14 px.
                  return scaled(base, rib);
              });
    // Slit with the hot cathode.
    fillSoft(c, cx - 12, py0 - 10, cx + 12, py1 + 10,
             [&](float x, float y) { return sdRoundBox(x, y, cx - 1.4f, py0 + 8, cx + 1.4f, py1 - 8, 1.4f); },
             rgb(255, 150, 40, 0.9f * heat), 3.5f);
    // The hot cathode is a solid core 2.4 px wide, drawn over the soft glow just before it and
    // inset 2 px further at each end.
    fillShape(c, cx - 3, py0, cx + 3, py1,
              [&](float x, float y) { return sdRoundBox(x, y, cx - 1.2f, py0 + 10, cx + 1.2f, py1 - 10, 1.2f); },
              [&](float, float) { return rgb(255, 222, 150); });
    // Heater glow seen above and below the plate, and a warm haze in the bulb.
    for (float gy : {py0 - 2.f, py1 + 1.f})
        fillSoft(c, cx - 20, gy - 14, cx + 20, gy + 14,
                 [&](float x, float y) {
                     // Stretching x by 1.8 makes each heater spot a flat ellipse, about 3.6 px
                     // wide and 2 px tall before softening.
                     float dx = (x - cx) / 1.8f;
                     return std::sqrt(dx * dx + (y - gy) * (y - gy)) - 2.f;
                 },
                 rgb(255, 170, 70, 0.85f * heat), 6.f);
    // The haze is clipped to the bulb's width (±hw) so it does not spill past the glass.
    fillSoft(c, cx - hw, top, cx + hw, baseTop,
             [&](float x, float y) {
                 // The vertical scale is 6% of the plate height, so the 4 px radius becomes a tall
                 // ellipse spanning most of the plate.
                 float dy = (y - (py0 + py1) * 0.5f) / ((py1 - py0) * 0.06f);
                 return std::sqrt((x - cx) * (x - cx) + dy * dy) - 4.f;
             },
             rgb(255, 120, 30, 0.22f * heat), 16.f);
    // Mica spacers.
    for (float my : {py0 - 8.f, py1 + 5.f}) {
        // The spacers are drawn after the plate, one 8 px above it and one 5 px below, and are
        // lighter at the middle, fading linearly to the darker tone at ±17 px.
        fillShape(c, cx - 19, my - 2, cx + 19, my + 5, [&](float x, float y) { return sdRoundBox(x, y, cx - 17, my, cx + 17, my + 3, 1); },
                  [&](float x, float) { return mix(rgb(210, 200, 180, 0.75f), rgb(150, 140, 120, 0.75f), std::fabs(x - cx) / 17.f); });
    }
    // Support rods.
    for (float sx : {cx - 10.f, cx + 10.f})
        fillShape(c, sx - 2, top + 30, sx + 2, baseTop, [&](float x, float y) { return sdSegment(x, y, sx, top + 34, sx, baseTop, 0.8f); },
                  [&](float, float) { return rgb(150, 146, 140, 0.8f); });
    // Getter flash: a silvered crown.
    fillShape(c, cx - hw, top, cx + hw, top + 40,
              [&](float x, float y) { return std::max(sdRoundBox(x, y, cx - hw, top, cx + hw, bottom, hw), y - (top + 24)); },
              [&](float x, float y) {
                  // Intersection (max) of the bulb outline and the half-plane above top + 24, so
                  // only the dome's top 24 px are silvered.
                  float u = (x - cx) / hw;
                  float t = (y - top) / 24.f;
                  Col dark = rgb(52, 50, 52, 0.9f), silver = rgb(170, 168, 170, 0.9f);
                  // Silver peaks at u = -0.35, left of centre; the mix factor starts at 0.3 there
                  // and reaches 1 (fully dark) once |u + 0.35| ≥ 1.
                  Col k = mix(silver, dark, clamp01(0.3f + 0.7f * std::fabs(u + 0.35f)));
                  // Alpha fades from 0.85 at the top to 0.34 at top + 24.
                  return withAlpha(k, 0.85f * (1.f - 0.6f * t));
              });
    // Glass: faint tint, edge shading and two vertical highlights.
    fillShape(c, cx - hw, top, cx + hw, baseTop + 2,
              [&](float x, float y) { return sdRoundBox(x, y, cx - hw, top, cx + hw, baseTop + 12, hw); },
              [&](float x, float) {
                  // The outline reaches baseTop + 12 but the clip box stops at baseTop + 2, so the
                  // glass ends flat and its round lower corners are never drawn; the base then
                  // covers that edge.
                  float u = (x - cx) / hw;
                  // |u|^6 keeps the glass almost clear in the middle (0.016 at u = 0.5) and dark
                  // only near the rim (1 at u = ±1).
                  float edge = std::pow(std::fabs(u), 6.f);
                  // Two Gaussian streaks: a wide one at u = -0.58 with peak 0.7 and a narrow one
                  // at u = 0.72 with peak 0.25.
                  float hl = std::exp(-((u + 0.58f) * (u + 0.58f)) / 0.008f) * 0.7f +
                             std::exp(-((u - 0.72f) * (u - 0.72f)) / 0.003f) * 0.25f;
                  float a = 0.05f + 0.5f * edge + hl;
                  // Highlights turn the tint toward near-white; the colour mix saturates once hl
                  // reaches 0.5.
                  Col col = mix(rgb(214, 168, 120), rgb(255, 246, 226), clamp01(hl * 2.f));
                  // Alpha is clamped because edge and highlight together can pass 1 near the left
                  // rim.
                  return withAlpha(col, clamp01(a));
              });
    // Bakelite base.
    fillShape(c, cx - hw - 4, baseTop - 2, cx + hw + 4, bottom + 2,
              [&](float x, float y) { return sdRoundBox(x, y, cx - hw - 2, baseTop, cx + hw + 2, bottom, 3); },
              [&](float x, float y) {
                  // u is normalised to the base's half width (hw + 2 = 22).
                  float u = (x - cx) / (hw + 2);
                  // k is 1.0 at the centre and 0.5 at the sides, with an extra 0.3 narrow
                  // highlight at u = -0.45, matching the glass highlight's left-hand side.
                  float k = 0.5f + 0.5f * (1.f - u * u) + 0.3f * std::exp(-((u + 0.45f) * (u + 0.45f)) / 0.02f);
                  float t = (y - baseTop) / (bottom - baseTop);
                  (void)t;
                  // Colour depends only on x; the vertical coordinate plays no part.
                  return scaled(rgb(50, 40, 34), k);
              });
}

}  // namespace

// Layers are painted in order, since each blend goes over what is already there: frame, cavity,
// deck, valves, inner shadow, glass reflection, then the vents below the window.
void drawValveWindow(Canvas& c, const Font& f) {
    (void)f;
    // Opening radius 10 and frame width 5, so the outer corners have radius 15.
    bezel(c, kWinX0, kWinY0, kWinX1, kWinY1, 10, 5);
    // Dark cavity with warm light rising from the valves.
    fillShape(c, kWinX0, kWinY0, kWinX1, kWinY1,
              [&](float x, float y) { return sdRoundBox(x, y, kWinX0, kWinY0, kWinX1, kWinY1, 10); },
              [&](float x, float y) {
                  // t² keeps the upper cavity near black and brings the warm tone in mostly near
                  // the deck.
                  float t = (y - kWinY0) / (kWinY1 - kWinY0);
                  Col k = mix(rgb(14, 10, 8), rgb(52, 28, 12), t * t);
                  (void)x;
                  return k;
              });
    // The valves stand on a brushed deck.
    const float deck = kWinY1 - 22;
    // The deck outline is the window box cut to y ≥ deck (max = intersection), so the deck keeps
    // the window's rounded bottom corners.
    fillShape(c, kWinX0, deck, kWinX1, kWinY1,
              [&](float x, float y) {
                  return std::max(sdRoundBox(x, y, kWinX0, kWinY0, kWinX1, kWinY1, 10), deck - y);
              },
              [&](float x, float y) {
                  // Noise is sampled with x scaled by 0.04 and y by 1.5, making long horizontal
                  // streaks.
                  float k = 0.8f + 0.2f * valueNoise(x * 0.04f, y * 1.5f, 62);
                  // The warm glow is 1 at the deck's top edge and about 0.37 at 8 px below it.
                  float glow = std::exp(-std::pow((y - deck) / 8.f, 2.f));
                  return mix(scaled(rgb(86, 76, 66), k), rgb(220, 120, 50), glow * 0.45f);
              });
    // The valves sit 25 px either side of x = 422, their bases sink 6 px into the deck, and the
    // right-hand one runs slightly cooler.
    tube(c, 397, kWinY0 + 26, deck + 6, 1.0f);
    tube(c, 447, kWinY0 + 26, deck + 6, 0.9f);
    // Inner shadow of the frame over the cavity.
    fillShape(c, kWinX0, kWinY0, kWinX1, kWinY1,
              [&](float x, float y) { return sdRoundBox(x, y, kWinX0, kWinY0, kWinX1, kWinY1, 10); },
              [&](float x, float y) {
                  // d is depth inside the opening; the shadow is 0.6 alpha at the frame and gone 7
                  // px in.
                  float d = -sdRoundBox(x, y, kWinX0, kWinY0, kWinX1, kWinY1, 10);
                  return rgb(0, 0, 0, 0.6f * (1.f - smoothstep(0.f, 7.f, d)));
              });
    // A pane of glass: soft diagonal reflection.
    fillShape(c, kWinX0, kWinY0, kWinX1, kWinY1,
              [&](float x, float y) { return sdRoundBox(x, y, kWinX0, kWinY0, kWinX1, kWinY1, 10); },
              [&](float x, float y) {
                  // u is constant along slanted lines, so the reflection is a diagonal band,
                  // present for u between about 20 and 66 and at full strength from 34 to 52.
                  float u = (x - kWinX0) + (y - kWinY0) * 0.35f;
                  float a = 0.035f * smoothstep(20.f, 34.f, u) * (1.f - smoothstep(52.f, 66.f, u));
                  return rgb(255, 255, 255, a);
              });
    // Vent slots under the window, lit from behind.
    for (int i = 0; i < 6; ++i) {
        // Six slots, 16 px apart, from y = 470 to 550; each is 84 × 7 px with radius 3.5, fully
        // rounded ends.
        float y = 470.f + i * 16.f;
        fillShape(c, 374, y - 2, 470, y + 10,
                  [&](float x, float yy) { return sdRoundBox(x, yy, 380, y, 464, y + 7, 3.5f); },
                  [&](float x, float yy) {
                      float t = (yy - y) / 7.f;
                      // The glow centres on x = 422 and weakens per row, 0.5 for the top slot down
                      // to 0.15 for the sixth.
                      float glow = std::exp(-std::pow((x - 422.f) / 34.f, 2.f)) * (0.5f - 0.07f * i);
                      Col k = mix(rgb(14, 10, 8), rgb(40, 30, 24), t);
                      // smoothstep(0.2, 1, t) keeps the glow in the lower part of each slot.
                      return mix(k, rgb(200, 90, 30), glow * smoothstep(0.2f, 1.f, t));
                  });
        // |d| - 0.5 turns the slot outline into a 1 px line, shifted 0.8 px down; only the part
        // below y + 7 gets alpha, so just the bottom lip is lit.
        fillShape(c, 374, y + 5, 470, y + 10,
                  [&](float x, float yy) { return std::fabs(sdRoundBox(x, yy, 380, y + 0.8f, 464, y + 7.8f, 3.5f)) - 0.5f; },
                  [&](float, float yy) { return rgb(255, 250, 232, yy > y + 7.f ? 0.5f : 0.f); });
    }
}

void drawLogo(Canvas& c, const Font& f) {
    // Brand block above the valve window.
    const float cx = 422.f;
    drawText(c, f, "VELTO", cx, 58, 56.f, 1.5f, Align::centre, rgb(54, 38, 26), rgb(255, 250, 236, 0.6f));
    drawText(c, f, "TUBE", cx, 108, 56.f, 5.5f, Align::centre, rgb(204, 98, 24), rgb(255, 250, 236, 0.6f));
    // Maker and model line at the top right.
    drawText(c, f, "NORVIKA", 1064, 44, 30.f, 7.f, Align::centre, rgb(54, 38, 26), rgb(255, 250, 236, 0.6f));
    // No emboss argument, so this line is drawn flat.
    drawText(c, f, "TUBE SATURATOR  -  DEMO", 1064, 72, 13.f, 2.4f, Align::centre, rgb(120, 88, 60));
}

// Everything is positioned from kTextureMenu, so moving that box moves the slot, the arrows and
// the first label.
void drawBottomStrip(Canvas& c, const Font& f) {
    // Recessed slot behind the texture menu's first cell, and its opening hint.
    const WBox& t = kTextureMenu;
    // The slot is 79 px wide from the menu's left edge and darkens toward the top, blending over
    // its first 30 px.
    fillShape(c, t.x1 - 3, t.y1 - 3, t.x1 + 79, t.y2 + 4,
              [&](float x, float y) { return sdRoundBox(x, y, t.x1 - 2.f, t.y1 - 2.f, t.x1 + 77.f, t.y2 + 2.f, 3); },
              [&](float, float y) { return mix(rgb(6, 5, 4), rgb(20, 17, 15), clamp01((y - t.y1) / 30.f)); });
    // Three right-pointing chevrons at x1 + 88, + 97 and + 106, fading left to right with alpha
    // 0.75, 0.55 and 0.35.
    for (int i = 0; i < 3; ++i) {
        float x = t.x1 + 88.f + i * 9.f;
        fillShape(c, x - 5, t.cy() - 6, x + 5, t.cy() + 6,
                  [&](float px, float py) {
                      // Each chevron is the union (min) of two 1.1 px strokes meeting at (x + 2,
                      // cy).
                      return std::min(sdSegment(px, py, x - 2.5f, t.cy() - 4.f, x + 2.f, t.cy(), 1.1f),
                                      sdSegment(px, py, x - 2.5f, t.cy() + 4.f, x + 2.f, t.cy(), 1.1f));
                  },
                  [&](float, float) { return withAlpha(rgb(236, 142, 44), 0.35f + 0.2f * float(2 - i)); });
    }
    // Shared vertical anchor, the middle of the capital height, for the three labels.
    const float y = 610;
    // Right-aligned so the label ends 12 px before the menu.
    drawText(c, f, "TEXTURE", float(t.x1) - 12.f, y, 18.f, 3.f, Align::right, kCreamInk);
    drawText(c, f, "EXCITER", 757.f, y, 18.f, 3.f, Align::right, kCreamInk);
    drawText(c, f, "LIMITER", 1093.f, y, 18.f, 3.f, Align::right, kCreamInk);
}

}  // namespace velto::artwork
