// Background picture (see background.h). Every legend is placed from the
// widget boxes of layout.h; the editor draws the values, knobs, switches,
// menus and meters on top.
#include "tools/artwork/background.h"

#include <cstdio>

#include "tools/artwork/layout.h"

namespace velto::artwork {
namespace {

// Colours: kInk for titles and legends, kInkSoft for thin lines and dots, kCreamInk for text on
// the dark meter panel.
const Col kInk = rgb(62, 44, 30);
const Col kInkSoft = rgb(96, 72, 52);
const Col kCreamInk = rgb(222, 206, 176);
const Col kAmber = rgb(236, 142, 44);

// The same size and spacing go to both f.width and drawText, so measured widths match the drawn
// text.
constexpr float kLegendSize = 18.f, kLegendSpacing = 1.6f;
constexpr float kTitleSize = 25.f, kTitleSpacing = 3.2f;

// Faceplate and panels ----------------------------------------------------------------------------------

void chassis(Canvas& c) {
    paint(c, 0, 0, c.width(), c.height(), [](float x, float y) {
        // The noise is sampled with x scaled down and y scaled up, so it changes slowly across the
        // picture and quickly down it, which gives horizontal brushed streaks.
        float brushed = valueNoise(x * 0.015f, y * 1.7f, 11) * 0.6f + valueNoise(x * 0.06f, y * 0.9f, 12) * 0.4f;
        float grain = hash01(int(x), int(y), 13) - 0.5f;
        float k = 0.92f + 0.16f * brushed + 0.03f * grain;
        Col base = rgb(34, 29, 25);
        return Col{base.r * k, base.g * k, base.b * k, 1.f};
    });
}

void faceplate(Canvas& c) {
    const float x0 = 116, y0 = 8, x1 = 1192, y1 = 580, r = 9;
    // The shadow is drawn first and 3 px lower, so the plate painted over it leaves it showing
    // only around its soft edge and mostly below.
    fillSoft(c, x0 - 8, y0 - 8, x1 + 12, y1 + 14, [&](float x, float y) { return sdRoundBox(x, y, x0, y0 + 3, x1, y1 + 3, r); },
             rgb(0, 0, 0, 0.65f), 5.f);
    fillShape(c, x0, y0, x1, y1, [&](float x, float y) { return sdRoundBox(x, y, x0, y0, x1, y1, r); },
              [&](float x, float y) {
                  float t = (y - y0) / (y1 - y0);
                  Col top = rgb(238, 228, 206), bottom = rgb(222, 208, 182);
                  Col k = mix(top, bottom, t);
                  // Aged enamel: broad mottling and a fine grain.
                  float mott = fbm(x * 0.012f, y * 0.012f, 21, 4) - 0.5f;
                  float grain = hash01(int(x * 2.f), int(y * 2.f), 22) - 0.5f;
                  // Soft vignette towards the edges.
                  float ex = std::min(x - x0, x1 - x) / 90.f, ey = std::min(y - y0, y1 - y) / 70.f;
                  float vig = 0.955f + 0.045f * smoothstep(0.f, 1.f, std::min(ex, ey));
                  float f = (1.f + 0.045f * mott + 0.018f * grain) * vig;
                  // Rolled edge: light along the top and left, shade at the bottom.
                  float d = -sdRoundBox(x, y, x0, y0, x1, y1, r);
                  float edge = 1.f - smoothstep(0.f, 3.f, d);
                  float side = (y - y0) < (y1 - y) ? 0.10f : -0.18f;
                  f += edge * side;
                  return Col{clamp01(k.r * f), clamp01(k.g * f), clamp01(k.b * f), 1.f};
              });
}

// Draws the lip first, 1 px lower, then the recess over it, so the light lip shows only along the
// bottom. depth scales the lip's alpha and the height of the top shadow.
void recess(Canvas& c, float x0, float y0, float x1, float y1, float r, Col fill, float depth) {
    // Light lower lip, dark inside with an inner shadow at the top.
    fillShape(c, x0 - 1, y0 - 1, x1 + 1, y1 + 2,
              [&](float x, float y) { return sdRoundBox(x, y, x0, y0 + 1.f, x1, y1 + 1.f, r); },
              [&](float, float) { return rgb(255, 248, 230, 0.35f * depth); });
    fillShape(c, x0, y0, x1, y1, [&](float x, float y) { return sdRoundBox(x, y, x0, y0, x1, y1, r); },
              [&](float x, float y) {
                  float d = -sdRoundBox(x, y, x0, y0, x1, y1, r);
                  float top = smoothstep(0.f, 5.f * depth, y - y0);
                  // k runs from 0.55 on the border to 1 deep inside. Near the top the inner term
                  // is halved: 2.5 px in but right at the top edge, k is 0.55 + 0.45 * 0.5 =
                  // 0.775.
                  float k = 0.55f + 0.45f * smoothstep(0.f, 2.5f, d) * (0.5f + 0.5f * top);
                  return scaled(fill, k);
              });
}

// Round hole punched through the faceplate, warm light deep inside.
void recessHole(Canvas& c, float cx, float cy, float r) {
    fillShape(c, cx - r - 2, cy - r - 2, cx + r + 2, cy + r + 3,
              [&](float x, float y) { return sdCircle(x, y, cx, cy + 0.9f, r); },
              [&](float, float) { return rgb(255, 250, 232, 0.6f); });
    fillShape(c, cx - r - 2, cy - r - 2, cx + r + 2, cy + r + 2, [&](float x, float y) { return sdCircle(x, y, cx, cy, r); },
              [&](float x, float y) {
                  // t goes from 0 at the top of the hole to 1 at the bottom; squaring it keeps the
                  // warm colour near the bottom.
                  float t = clamp01((y - (cy - r)) / (2 * r));
                  (void)x;
                  return mix(rgb(8, 6, 5), rgb(70, 36, 16), t * t);
              });
}

void meterPanel(Canvas& c, const Font& f) {
    const float x0 = 8, y0 = 8, x1 = 110, y1 = 624;
    fillShape(c, x0 - 1, y0 - 1, x1 + 1, y1 + 1, [&](float x, float y) { return sdRoundBox(x, y, x0, y0, x1, y1, 8); },
              [&](float x, float y) {
                  float brushed = valueNoise(x * 0.9f, y * 0.012f, 31) - 0.5f;
                  float k = 1.f + 0.10f * brushed;
                  float d = -sdRoundBox(x, y, x0, y0, x1, y1, 8);
                  float edge = 1.f - smoothstep(0.f, 2.5f, d);
                  Col base = rgb(24, 21, 19);
                  Col out = scaled(base, k);
                  return mix(out, rgb(70, 62, 54), edge * (x < 60 ? 0.6f : 0.3f));
              });
    // Preset window.
    recess(c, 13, 17, 109, 51, 4, rgb(10, 8, 7), 1.f);
    // Lamp columns, with the unlit lamps as dark glass dimples.
    const WBox meters[2] = {kInputMeter, kOutputMeter};
    for (const WBox& m : meters) {
        float lx0, ly0, lx1, ly1;
        meterLamp(m, 0, 0, lx0, ly0);
        meterLamp(m, 1, 62, lx1, ly1);
        // The recess spans from the first lamp of column 0 to lamp 62 of column 1, padded by about
        // 6 to 7 px, with its right edge held at most 3 px past the meter box.
        recess(c, lx0 - 6.5f, ly0 - 7.f, std::min(lx1 + 6.f, float(m.x2) + 3.f), ly1 + 7.f, 4, rgb(8, 7, 6), 1.f);
        for (int i = 0; i < 2; ++i)
            for (int k = 0; k < 63; ++k) {
                if (k == 7 || k == 15 || k == 23) continue;
                float lx, ly;
                meterLamp(m, i, k, lx, ly);
                // A dimple that would pass the meter's right edge is pulled in so that its 2.6 px
                // radius ends at m.x2.
                if (lx + 3.f > m.x2) lx = std::min(lx, float(m.x2) - 2.6f);
                fillShape(c, lx - 4, ly - 4, lx + 4, ly + 4, [&](float x, float y) { return sdCircle(x, y, lx, ly, 2.6f); },
                          [&](float x, float y) {
                              float t = clamp01((y - ly + 2.6f) / 5.2f);
                              (void)x;
                              return mix(rgb(46, 40, 36), rgb(22, 19, 17), t);
                          });
            }
    }
    // Decibel scales between the columns: input on the left, output on the right.
    struct Mark {
        float db;
        const char* text;
    };
    const Mark inMarks[] = {{0, "0"}, {-12, "-12"}, {-24, "-24"}, {-48, "-48"}};
    const Mark outMarks[] = {{0, "0"}, {-12, "-12"}, {-24, "-24"}, {-48, "-48"}};
    // Maps dB to a lamp row: maxDb lands on lamp 0, and -119 dB lies 63 lamp steps below,
    // extrapolated from the spacing of lamps 0 and 1. For the input (maxDb 6), -12 dB gives t =
    // 107/125 and k = 63 * 18/125, about 9.1 steps.
    auto lampY = [](const WBox& m, float maxDb, float db) {
        float t = (db + 119.f) / (maxDb + 119.f);
        float k = 63.f * (1.f - t);
        float x, y;
        meterLamp(m, 0, 0, x, y);
        float x2, y2;
        meterLamp(m, 0, 1, x2, y2);
        return y + k * (y2 - y);
    };
    for (const Mark& mk : inMarks) {
        float y = lampY(kInputMeter, 6.f, mk.db);
        Col col = mk.db == 0 ? rgb(236, 110, 80) : kCreamInk;
        // Input marks are left-aligned and output marks right-aligned, so both sit in the gap
        // between the columns; 0 dB is tinted red.
        drawText(c, f, mk.text, 43.5f, y, 11.5f, 0.3f, Align::left, withAlpha(col, 0.9f));
    }
    for (const Mark& mk : outMarks) {
        // The output scale tops out at 12, so the same mark sits lower than on the input: -12 dB
        // gives k = 63 * 24/131, about 11.5 steps.
        float y = lampY(kOutputMeter, 12.f, mk.db);
        Col col = mk.db == 0 ? rgb(236, 110, 80) : kCreamInk;
        drawText(c, f, mk.text, 73.5f, y, 11.5f, 0.3f, Align::right, withAlpha(col, 0.9f));
    }
    drawText(c, f, "IN", kInputMeter.cx() + 3.f, 541, 16, 2.f, Align::centre, kCreamInk);
    drawText(c, f, "OUT", kOutputMeter.cx() + 3.f, 541, 16, 2.f, Align::centre, kCreamInk);
    drawText(c, f, "DB", 58.5f, 541, 11.f, 1.f, Align::centre, withAlpha(kCreamInk, 0.6f));
}

void screw(Canvas& c, float cx, float cy, float turn) {
    fillSoft(c, cx - 9, cy - 9, cx + 9, cy + 10, [&](float x, float y) { return sdCircle(x, y, cx + 0.5f, cy + 1.2f, 5.6f); },
             rgb(40, 24, 10, 0.5f), 1.5f);
    fillShape(c, cx - 7, cy - 7, cx + 7, cy + 7, [&](float x, float y) { return sdCircle(x, y, cx, cy, 5.6f); },
              [&](float x, float y) {
                  // The angle is taken with y flipped, so it grows counter-clockwise on screen.
                  // lit peaks where a + 0.8 is a right angle, towards the upper right, and the
                  // head brightens towards its rim.
                  float a = std::atan2(cy - y, x - cx);
                  float lit = 0.5f + 0.5f * std::sin(a + 0.8f);
                  float rr = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy));
                  Col m = mix(rgb(120, 110, 96), rgb(232, 224, 206), lit * (0.6f + 0.4f * rr / 5.6f));
                  return m;
              });
    // Two perpendicular slots, each 7.2 px long, form a cross turned by turn radians; for i = 1
    // the direction (ux, uy) is rotated a quarter turn.
    float ux = std::cos(turn), uy = std::sin(turn);
    for (int i = 0; i < 2; ++i) {
        float vx = i ? -uy : ux, vy = i ? ux : uy;
        fillShape(c, cx - 7, cy - 7, cx + 7, cy + 7,
                  [&](float x, float y) { return sdSegment(x, y, cx - vx * 3.6f, cy - vy * 3.6f, cx + vx * 3.6f, cy + vy * 3.6f, 0.9f); },
                  [&](float, float) { return rgb(60, 52, 44); });
    }
}

// Printed section outline with its title set into the top rule.
void section(Canvas& c, const Font& f, const char* title, float x0, float y0, float x1, float y1) {
    // The title width plus a 9 px margin on each side sets the gap cut into the outline.
    float tw = f.width(title, kTitleSize, kTitleSpacing) + 18.f;
    float mid = (x0 + x1) * 0.5f;
    fillShape(c, x0 - 2, y0 - 2, x1 + 2, y1 + 2,
              [&](float x, float y) {
                  // The absolute distance minus 1 gives a line about 2 px wide along the box
                  // border; returning 10 puts the gap outside the shape.
                  float d = std::fabs(sdRoundBox(x, y, x0, y0, x1, y1, 8)) - 1.0f;
                  // Gap for the title.
                  if (y < y0 + 4 && std::fabs(x - mid) < tw * 0.5f) return 10.f;
                  return d;
              },
              [&](float, float) { return withAlpha(kInkSoft, 0.85f); });
    drawText(c, f, title, mid, y0, kTitleSize, kTitleSpacing, Align::centre, kInk, rgb(255, 250, 236, 0.6f));
}

void legend(Canvas& c, const Font& f, const char* text, float x, float y, Align a = Align::centre) {
    drawText(c, f, text, x, y, kLegendSize, kLegendSpacing, a, kInk, rgb(255, 250, 236, 0.55f));
}

// Thin rule from a legend towards its switch.
void rule(Canvas& c, float x0, float x1, float y) {
    fillShape(c, x0 - 1, y - 2, x1 + 1, y + 2, [&](float x, float yy) { return sdSegment(x, yy, x0, y, x1, y, 0.6f); },
              [&](float, float) { return withAlpha(kInkSoft, 0.7f); });
}

// Printed dot scale around a knob, outside its picture.
void knobScale(Canvas& c, const WBox& b, const WBox& label, bool skipLabel, int dots, bool bipolar) {
    float cx = b.cx(), cy = b.cy();
    // The dots sit on a circle 3.5 px beyond half the knob box width, so they fall outside the
    // knob picture.
    float r = (b.x2 - b.x1) * 0.5f + 3.5f;
    for (int i = 0; i < dots; ++i) {
        float v = float(i) / float(dots - 1);
        // The angle sweeps 270 degrees clockwise, from 225 at v = 0 to -45 at v = 1; py subtracts
        // because screen y grows downward. With 11 dots, i = 5 lands straight up.
        float a = (225.f - 270.f * v) * kPi / 180.f;
        float px = cx + r * std::cos(a), py = cy - r * std::sin(a);
        // The value text may run over dots under its box: leave those out.
        if (skipLabel && px > label.x1 - 2 && px < label.x2 + 2 && py > label.y1 - 2 && py < label.y2 + 2) continue;
        // Major dots mark both ends and, on bipolar scales, the middle: with 11 dots that is i =
        // 5, at the top.
        bool major = i == 0 || i == dots - 1 || (bipolar && i == dots / 2);
        float rad = major ? 1.6f : 1.05f;
        fillShape(c, px - 3, py - 3, px + 3, py + 3, [&](float x, float y) { return sdCircle(x, y, px, py, rad); },
                  [&](float, float) { return withAlpha(kInkSoft, major ? 0.95f : 0.75f); });
    }
}

// Perforated ventilation panel between two sections: a printed frame and
// staggered holes.
void perforation(Canvas& c, float x0, float y0, float x1, float y1) {
    fillShape(c, x0 - 2, y0 - 2, x1 + 2, y1 + 2,
              [&](float x, float y) { return std::fabs(sdRoundBox(x, y, x0, y0, x1, y1, 6)) - 1.0f; },
              [&](float, float) { return withAlpha(kInkSoft, 0.85f); });
    const float pitchX = 9.f, pitchY = 8.f;
    // For the panel from (701, 36) to (731, 558): (522 - 14) / 8 truncates to 63, giving 64 rows,
    // centred so that the first row sits at 297 - 252 = 45.
    int rows = int((y1 - y0 - 14.f) / pitchY) + 1;
    float top = (y0 + y1) * 0.5f - (rows - 1) * pitchY * 0.5f;
    for (int row = 0; row < rows; ++row) {
        // Rows alternate between three and two holes; the two-hole rows are offset by half a
        // pitch, at x offsets -9, 0, 9 and then -4.5, 4.5.
        int cols = row % 2 ? 2 : 3;
        for (int col = 0; col < cols; ++col) {
            float hx = (x0 + x1) * 0.5f + (col - (cols - 1) * 0.5f) * pitchX;
            recessHole(c, hx, top + row * pitchY, 2.5f);
        }
    }
}

}  // namespace

void drawValveWindow(Canvas& c, const Font& f);
void drawLogo(Canvas& c, const Font& f);
void drawBottomStrip(Canvas& c, const Font& f);

// Layers are painted back to front, each over the last: chassis, faceplate, meter panel and
// screws, then printed outlines, legends and scales, then the remaining parts.
Canvas drawBackground(const Font& f) {
    Canvas c(kBaseWidth, kBaseHeight);
    chassis(c);
    faceplate(c);
    meterPanel(c, f);
    screw(c, 128, 20, 0.4f);
    screw(c, 1180, 20, 1.1f);
    screw(c, 128, 568, 0.9f);
    screw(c, 1180, 568, 0.2f);

    section(c, f, "TONE", 160, 22, 360, 572);
    section(c, f, "EQ", 484, 22, 676, 572);
    section(c, f, "FILTER", 756, 22, 954, 572);
    section(c, f, "INPUT", 962, 92, 1166, 216);
    section(c, f, "OUTPUT", 962, 228, 1166, 572);

    // Tone bands: name, rule to the band's switch.
    const struct {
        const char* name;
        float y;
    } bands[] = {{"BASS", 51}, {"TREBLE", 231}, {"BADTRIPE", 426}};
    // Each band name is left-aligned at x 176, followed by a rule from 8 px past its measured
    // width to x 304.
    for (auto& b : bands) {
        legend(c, f, b.name, 176, b.y, Align::left);
        float w = f.width(b.name, kLegendSize, kLegendSpacing);
        rule(c, 176 + w + 8, 304, b.y);
    }
    // Section switches.
    legend(c, f, "ON", 557, 86, Align::right);
    rule(c, 500, 540, 86);
    legend(c, f, "ON", 842, 86, Align::right);
    rule(c, 772, 825, 86);

    // Value legends: above the value, centred on its label box.
    for (const KnobPlace& k : kKnobs) {
        if (k.strip == Strip::mix) continue;
        float y = k.label.cy() - 27.f;
        const char* name = k.name;
        if (k.strip == Strip::tone && (k.knob.x1 == 175)) continue;  // tone bands are named by their switch rows
        if (std::string(name) == "INPUT" || std::string(name) == "OUTPUT") name = "GAIN";
        legend(c, f, name, k.label.cx(), y);
    }
    // Every knob gets an 11-dot scale; only mix knobs keep the dots under their value box, and
    // only EQ knobs get a centre major dot.
    for (const KnobPlace& k : kKnobs) knobScale(c, k.knob, k.label, k.strip != Strip::mix, 11, k.strip == Strip::eq);
    // Mix: name at the left, ends of the sweep marked.
    legend(c, f, "MIX", 990, 312);
    legend(c, f, "DRY", 1028, 386);
    legend(c, f, "WET", 1126, 386);
    // Filter mode strip: a printed frame and its name below.
    fillShape(c, kLpModeMenu.x1 - 6, kLpModeMenu.y1 - 6, kLpModeMenu.x2 + 6, kLpModeMenu.y2 + 6,
              [&](float x, float y) {
                  return std::fabs(sdRoundBox(x, y, kLpModeMenu.x1 - 3.f, kLpModeMenu.y1 - 3.f, kLpModeMenu.x2 + 3.f,
                                              kLpModeMenu.y2 + 3.f, 4)) -
                         1.0f;
              },
              [&](float, float) { return withAlpha(kInkSoft, 0.85f); });
    legend(c, f, "MODE", kLpModeMenu.cx(), kLpModeMenu.y2 + 17.f);

    // The panel fills the gap between the EQ section, which ends at x 676, and FILTER, which
    // starts at 756.
    perforation(c, 701, 36, 731, 558);
    drawValveWindow(c, f);
    drawLogo(c, f);
    drawBottomStrip(c, f);
    return c;
}

}  // namespace velto::artwork
