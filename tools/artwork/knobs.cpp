// Knob frames and switch pictures (see knobs.h). Lighting is fixed (light from
// the upper left); the knurled skirt, the pointer and the lit arc turn with
// the value. Every stroke is at least 2 px wide at base size so that it still
// shows at the editor's smallest scale (0.65).
#include "tools/artwork/knobs.h"

namespace velto::artwork {
namespace {

constexpr float kDeg = kPi / 180.f;
constexpr float kStart = 225.f * kDeg;  // value 0: lower left
constexpr float kSweep = 270.f * kDeg;  // clockwise through the top

float valueAngle(float v) { return kStart - kSweep * v; }

// Screen angle (y up) of a point around a centre.
float angleAt(float x, float y, float cx, float cy) { return std::atan2(cy - y, x - cx); }

struct KnobStyle {
    float size;
    float trackR, trackHW;  // groove radius and half width
    float skirtR, capR;
    Col arc, arcCore;       // lit arc colours
    bool bipolar;
    enum class Cap { aluminium, black, ivory } cap;
};

KnobStyle styleOf(Strip s) {
    Col amber = rgb(255, 150, 42), amberCore = rgb(255, 214, 140);
    switch (s) {
        case Strip::gain: return {80, 34.4f, 2.3f, 28.5f, 20.5f, amber, amberCore, false, KnobStyle::Cap::black};
        case Strip::tone: return {80, 34.4f, 2.3f, 28.5f, 20.5f, amber, amberCore, false, KnobStyle::Cap::aluminium};
        case Strip::eq: return {80, 34.4f, 2.3f, 28.5f, 20.5f, amber, amberCore, true, KnobStyle::Cap::aluminium};
        case Strip::lpGain:
            return {80, 34.4f, 2.3f, 28.5f, 20.5f, rgb(236, 84, 44), rgb(255, 176, 130), false,
                    KnobStyle::Cap::aluminium};
        case Strip::mix:
            return {124, 56.0f, 2.8f, 48.5f, 37.5f, amber, amberCore, false, KnobStyle::Cap::ivory};
    }
    return {};
}

void drawTrack(Canvas& c, const KnobStyle& st, float v) {
    float cx = st.size * 0.5f, cy = cx;
    float r = st.trackR, hw = st.trackHW;
    float a0 = kStart - kSweep, a1 = kStart;
    float B = st.size;
    // Lower lip of the groove catches the light: a pale copy a little lower.
    fillShape(c, 0, 0, B, B, [&](float x, float y) { return sdArc(x, y, cx, cy + 0.9f, r, hw + 0.4f, a0, a1); },
              [&](float, float) { return rgb(255, 250, 238, 0.55f); });
    // The groove itself, dark with a faint inner gradient.
    fillShape(c, 0, 0, B, B, [&](float x, float y) { return sdArc(x, y, cx, cy, r, hw + 0.3f, a0, a1); },
              [&](float x, float y) {
                  float d = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy)) - r;
                  return mix(rgb(22, 17, 14), rgb(58, 46, 38), clamp01(0.5f + d / (2 * hw)));
              });
    if (st.bipolar) {
        // Centre mark above the groove.
        fillShape(c, 0, 0, B, B,
                  [&](float x, float y) { return sdSegment(x, y, cx, cy - r - hw - 0.2f, cx, cy - r - hw - 2.6f, 1.1f); },
                  [&](float, float) { return rgb(40, 30, 24); });
    }
    float va = valueAngle(v);
    float l0 = st.bipolar ? std::min(va, 90.f * kDeg) : va;
    float l1 = st.bipolar ? std::max(va, 90.f * kDeg) : kStart;
    if (l1 - l0 < 0.5f * kDeg) return;  // nothing lit at the rest position
    // Glow, then the lit band, then its hot core.
    fillSoft(c, 0, 0, B, B, [&](float x, float y) { return sdArc(x, y, cx, cy, r, hw, l0, l1); },
             withAlpha(st.arc, 0.42f), 3.2f * st.size / 80.f);
    fillShape(c, 0, 0, B, B, [&](float x, float y) { return sdArc(x, y, cx, cy, r, hw, l0, l1); },
              [&](float x, float y) {
                  float d = std::fabs(std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy)) - r) / hw;
                  return mix(st.arcCore, st.arc, smoothstep(0.1f, 0.95f, d));
              });
}

// Knurled skirt: ridges turn with the value, light stays put.
void drawSkirt(Canvas& c, const KnobStyle& st, float v) {
    float cx = st.size * 0.5f, cy = cx, R = st.skirtR;
    float B = st.size;
    float turn = valueAngle(v);
    // Drop shadow on the panel.
    fillSoft(c, 0, 0, B, B, [&](float x, float y) { return sdCircle(x, y, cx + 0.6f, cy + 2.6f, R - 0.5f); },
             rgb(20, 12, 6, 0.55f), 3.4f);
    int ridges = st.size > 100 ? 60 : 36;
    fillShape(c, 0, 0, B, B, [&](float x, float y) { return sdCircle(x, y, cx, cy, R); },
              [&](float x, float y) {
                  float a = angleAt(x, y, cx, cy);
                  float rr = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy));
                  float lit = 0.5f + 0.5f * std::sin(a + 35.f * kDeg);  // upper left bright
                  float ridge = 0.5f + 0.5f * std::cos(ridges * (a - turn));
                  ridge = smoothstep(0.25f, 0.75f, ridge);
                  float k = 0.16f + 0.20f * lit * lit + 0.16f * ridge * (0.35f + lit);
                  // Rounded outer edge: darker rim, light on top.
                  float rim = smoothstep(R - 2.2f, R, rr);
                  k = k * (1.f - 0.45f * rim) + rim * 0.35f * lit * lit * lit;
                  Col base = rgb(58, 50, 44);
                  return Col{base.r * k * 2.2f, base.g * k * 2.2f, base.b * k * 2.2f, 1.f};
              });
}

Col aluminium(float x, float y, float cx, float cy, float R) {
    float a = angleAt(x, y, cx, cy);
    float rr = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy));
    // Spun finish: fine concentric rings and two light lobes across the centre.
    float rings = valueNoise(rr * 2.6f, 0.5f, 7) - 0.5f;
    float lobe = std::pow(std::fabs(std::cos(a - 50.f * kDeg)), 8.f);
    float lobe2 = std::pow(std::fabs(std::cos(a + 40.f * kDeg)), 14.f);
    float k = 0.70f + 0.30f * lobe + 0.08f * lobe2 + 0.06f * rings;
    // Bevel: the outer 1.6 px bright at the top left, dark at the lower right.
    float bevel = smoothstep(R - 1.8f, R - 0.2f, rr);
    float side = std::sin(a - 45.f * kDeg + 90.f * kDeg);  // +1 at upper left
    k += bevel * 0.22f * side;
    Col base = rgb(192, 190, 184);
    return {clamp01(base.r * k), clamp01(base.g * k), clamp01(base.b * k * 0.98f), 1.f};
}

Col blackCap(float x, float y, float cx, float cy, float R) {
    float a = angleAt(x, y, cx, cy);
    float rr = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy));
    // Glossy bakelite: soft sheen from the upper left, crisp bevel.
    float hx = cx - 0.32f * R, hy = cy - 0.38f * R;
    float dh = std::sqrt((x - hx) * (x - hx) + (y - hy) * (y - hy)) / R;
    float sheen = std::exp(-dh * dh * 3.2f) * 0.22f;
    float bevel = smoothstep(R - 1.8f, R - 0.2f, rr);
    float side = std::sin(a + 45.f * kDeg);
    float k = 0.10f + sheen + bevel * (0.10f + 0.14f * side);
    return {clamp01(0.16f + k * 0.9f), clamp01(0.14f + k * 0.85f), clamp01(0.13f + k * 0.8f), 1.f};
}

Col ivoryCap(float x, float y, float cx, float cy, float R) {
    float a = angleAt(x, y, cx, cy);
    float rr = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy));
    // Slightly domed ivory: brighter towards the upper left, soft edge shade.
    float hx = cx - 0.3f * R, hy = cy - 0.35f * R;
    float dh = std::sqrt((x - hx) * (x - hx) + (y - hy) * (y - hy)) / R;
    float k = 1.0f - 0.10f * dh * dh;
    float bevel = smoothstep(R - 2.2f, R - 0.2f, rr);
    float side = std::sin(a + 45.f * kDeg);
    k += bevel * 0.10f * side - bevel * 0.06f;
    Col base = rgb(240, 232, 214);
    return {clamp01(base.r * k), clamp01(base.g * k), clamp01(base.b * k), 1.f};
}

void drawCap(Canvas& c, const KnobStyle& st, float v) {
    float cx = st.size * 0.5f, cy = cx, R = st.capR;
    float B = st.size;
    // Shadow ring where the cap meets the skirt.
    fillSoft(c, 0, 0, B, B, [&](float x, float y) { return sdCircle(x, y, cx + 0.3f, cy + 1.0f, R + 0.3f); },
             rgb(8, 6, 4, 0.7f), 1.4f);
    if (st.cap == KnobStyle::Cap::ivory) {
        // Brass trim ring around the ivory cap.
        fillShape(c, 0, 0, B, B, [&](float x, float y) { return sdCircle(x, y, cx, cy, R + 1.6f); },
                  [&](float x, float y) {
                      float a = angleAt(x, y, cx, cy);
                      float lit = 0.5f + 0.5f * std::sin(a + 45.f * kDeg);
                      return mix(rgb(120, 86, 40), rgb(236, 200, 130), lit);
                  });
    }
    fillShape(c, 0, 0, B, B, [&](float x, float y) { return sdCircle(x, y, cx, cy, R); },
              [&](float x, float y) {
                  switch (st.cap) {
                      case KnobStyle::Cap::aluminium: return aluminium(x, y, cx, cy, R);
                      case KnobStyle::Cap::black: return blackCap(x, y, cx, cy, R);
                      case KnobStyle::Cap::ivory: return ivoryCap(x, y, cx, cy, R);
                  }
                  return Col{};
              });
    float a = valueAngle(v);
    float ux = std::cos(a), uy = -std::sin(a);
    Col cream = rgb(248, 236, 212);
    if (st.cap == KnobStyle::Cap::ivory) {
        // Pointer on the skirt, the cap holds the value text.
        float r0 = R + 2.4f, r1 = st.skirtR - 1.4f;
        fillShape(c, 0, 0, B, B,
                  [&](float x, float y) { return sdSegment(x, y, cx + ux * r0, cy + uy * r0, cx + ux * r1, cy + uy * r1, 2.0f); },
                  [&](float, float) { return cream; });
        return;
    }
    // Notch on the skirt, and the engraved line on the cap.
    float s0 = R + 1.6f, s1 = st.skirtR - 1.2f;
    fillShape(c, 0, 0, B, B,
              [&](float x, float y) { return sdSegment(x, y, cx + ux * s0, cy + uy * s0, cx + ux * s1, cy + uy * s1, 1.35f); },
              [&](float, float) { return cream; });
    float p0 = 6.0f, p1 = R - 2.2f;
    Col line = st.cap == KnobStyle::Cap::black ? cream : rgb(26, 22, 20);
    if (st.cap != KnobStyle::Cap::black) {
        // Light edge below the engraving.
        fillShape(c, 0, 0, B, B,
                  [&](float x, float y) {
                      return sdSegment(x, y - 0.7f, cx + ux * p0, cy + uy * p0, cx + ux * p1, cy + uy * p1, 1.5f);
                  },
                  [&](float, float) { return rgb(255, 255, 255, 0.45f); });
    }
    fillShape(c, 0, 0, B, B,
              [&](float x, float y) { return sdSegment(x, y, cx + ux * p0, cy + uy * p0, cx + ux * p1, cy + uy * p1, 1.5f); },
              [&](float, float) { return line; });
}

}  // namespace

int knobFrameSize(Strip s) { return int(styleOf(s).size); }

Canvas drawKnobFrame(Strip s, float v) {
    KnobStyle st = styleOf(s);
    Canvas c(int(st.size), int(st.size));
    drawTrack(c, st, v);
    drawSkirt(c, st, v);
    drawCap(c, st, v);
    return c;
}

Canvas drawSwitch(SwitchLook look) {
    Canvas c(kSwitchSize, kSwitchSize);
    float cx = 16.f, cy = 16.f, B = 32.f;
    if (look == SwitchLook::on) {
        // Halo of the lit lamp.
        fillSoft(c, 0, 0, B, B, [&](float x, float y) { return sdCircle(x, y, cx, cy, 12.5f); },
                 rgb(255, 140, 30, 0.45f), 3.2f);
    }
    fillSoft(c, 0, 0, B, B, [&](float x, float y) { return sdCircle(x, y, cx + 0.4f, cy + 1.4f, 13.2f); },
             rgb(12, 8, 4, 0.6f), 1.6f);
    // Bezel: polished ring, bright upper left.
    fillShape(c, 0, 0, B, B, [&](float x, float y) { return sdCircle(x, y, cx, cy, 13.6f); },
              [&](float x, float y) {
                  float a = angleAt(x, y, cx, cy);
                  float lit = 0.5f + 0.5f * std::sin(a + 45.f * kDeg);
                  float rr = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy));
                  float edge = smoothstep(12.4f, 13.6f, rr);
                  Col m = mix(rgb(72, 68, 64), rgb(236, 232, 224), lit * lit);
                  return mix(m, rgb(30, 26, 22), edge * 0.7f);
              });
    // Inner lip.
    fillShape(c, 0, 0, B, B, [&](float x, float y) { return sdCircle(x, y, cx, cy, 10.8f); },
              [&](float x, float y) {
                  float a = angleAt(x, y, cx, cy);
                  float lit = 0.5f + 0.5f * std::sin(a + 45.f * kDeg);
                  return mix(rgb(200, 196, 188), rgb(40, 36, 32), lit);
              });
    Col centre, mid, edge;
    switch (look) {
        case SwitchLook::on: centre = rgb(255, 246, 200), mid = rgb(255, 168, 48), edge = rgb(196, 72, 8); break;
        case SwitchLook::off: centre = rgb(110, 58, 22), mid = rgb(70, 34, 14), edge = rgb(34, 16, 8); break;
        case SwitchLook::exciterLimiterOff:
            centre = rgb(92, 88, 84), mid = rgb(56, 52, 50), edge = rgb(22, 20, 20);
            break;
    }
    fillShape(c, 0, 0, B, B, [&](float x, float y) { return sdCircle(x, y, cx, cy, 9.6f); },
              [&](float x, float y) {
                  float rr = std::sqrt((x - cx) * (x - cx) + (y - (cy + 1.2f)) * (y - (cy + 1.2f))) / 9.6f;
                  Col k = rr < 0.45f ? mix(centre, mid, smoothstep(0.f, 0.45f, rr)) : mix(mid, edge, smoothstep(0.45f, 1.05f, rr));
                  // Faceted glass: faint ring of facets.
                  float a = angleAt(x, y, cx, cy);
                  float facet = 0.5f + 0.5f * std::cos(12.f * a);
                  float f = 1.f + 0.08f * facet * smoothstep(0.4f, 0.9f, rr);
                  return Col{clamp01(k.r * f), clamp01(k.g * f), clamp01(k.b * f), 1.f};
              });
    if (look == SwitchLook::exciterLimiterOff) {
        // Unlit, neutral glass with a thin amber ring: off, but still an
        // amber-family control on the dark strip.
        fillShape(c, 0, 0, B, B,
                  [&](float x, float y) { return std::fabs(sdCircle(x, y, cx, cy, 6.0f)) - 1.0f; },
                  [&](float, float) { return rgb(150, 96, 40, 0.8f); });
    }
    // Specular highlight on the glass.
    fillSoft(c, 0, 0, B, B,
             [&](float x, float y) {
                 float dx = (x - (cx - 3.4f)) / 1.6f, dy = (y - (cy - 4.2f));
                 return std::sqrt(dx * dx + dy * dy) - 2.2f;
             },
             rgb(255, 255, 255, look == SwitchLook::on ? 0.75f : 0.5f), 1.2f);
    return c;
}

}  // namespace velto::artwork
