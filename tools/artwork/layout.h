// Where the editor puts its widgets at the base size of 1200 x 632 (boxes are
// half-open, (x1, y1) to (x2, y2)). The background prints its legends and
// light or dark areas around these boxes, and the contact sheet composites
// the pictures at them. Label boxes are where the editor centres each value
// text in near-black at 32 px; the Mix label sits inside the Mix knob.
#pragma once

namespace velto::artwork {

struct WBox {
    int x1, y1, x2, y2;
    float cx() const { return (x1 + x2) * 0.5f; }
    float cy() const { return (y1 + y2) * 0.5f; }
};

constexpr int kBaseWidth = 1200;
constexpr int kBaseHeight = 632;

enum class Strip { gain, tone, eq, lpGain, mix };

struct KnobPlace {
    const char* name;  // legend printed beside the value
    Strip strip;
    WBox knob;
    WBox label;
    float defaultValue;  // normalised, for the contact sheet
};

// The thirteen knobs with their value labels.
constexpr KnobPlace kKnobs[] = {
    {"BASS", Strip::tone, {175, 80, 255, 160}, {240, 80, 350, 190}, 0.2f},
    {"TREBLE", Strip::tone, {175, 260, 255, 340}, {240, 270, 350, 380}, 0.2f},
    {"BADTRIPE", Strip::tone, {175, 450, 255, 530}, {240, 455, 350, 565}, 0.15f},
    {"LOW", Strip::eq, {495, 130, 575, 210}, {575, 130, 665, 210}, 0.5f},
    {"MID FREQ", Strip::tone, {495, 235, 575, 315}, {580, 235, 660, 315}, 0.3f},
    {"MID", Strip::eq, {495, 325, 575, 405}, {575, 325, 665, 405}, 0.5f},
    {"HIGH", Strip::eq, {495, 420, 575, 500}, {575, 420, 665, 500}, 0.5f},
    {"CUTOFF", Strip::tone, {770, 115, 850, 195}, {860, 135, 945, 167}, 0.6f},
    {"RESONANCE", Strip::tone, {770, 210, 850, 290}, {840, 230, 920, 262}, 0.2f},
    {"GAIN", Strip::lpGain, {770, 315, 850, 395}, {845, 330, 925, 362}, 0.32f},
    {"INPUT", Strip::gain, {1065, 100, 1145, 180}, {970, 100, 1080, 210}, 0.45f},
    {"MIX", Strip::mix, {1015, 250, 1139, 374}, {1025, 260, 1135, 370}, 0.8f},
    {"OUTPUT", Strip::gain, {1065, 430, 1145, 510}, {970, 420, 1080, 530}, 0.5f},
};

enum class SwitchKind { panel, exciterLimiter };

struct SwitchPlace {
    const char* name;
    SwitchKind kind;
    WBox box;
};

constexpr SwitchPlace kSwitches[] = {
    {"TREBLE", SwitchKind::panel, {312, 215, 344, 247}},
    {"BASS", SwitchKind::panel, {312, 35, 344, 67}},
    {"BADTRIPE", SwitchKind::panel, {312, 410, 344, 442}},
    {"EQ", SwitchKind::panel, {565, 70, 597, 102}},
    {"FILTER", SwitchKind::panel, {850, 70, 882, 102}},
    {"EXCITER", SwitchKind::exciterLimiter, {765, 593, 797, 625}},
    {"LIMITER", SwitchKind::exciterLimiter, {1102, 593, 1134, 625}},
};

constexpr WBox kPresetMenu{16, 20, 106, 540};
constexpr int kPresetRowHeight = 28;
constexpr WBox kLpModeMenu{780, 420, 900, 455};
constexpr WBox kTextureMenu{357, 595, 657, 625};
constexpr WBox kInputMeter{18, 45, 38, 585};
constexpr WBox kOutputMeter{75, 45, 95, 585};

// Centre of lamp k (0 = top, 0..62) of column i (0, 1) of a meter box, as the
// bar graph places them.
inline void meterLamp(const WBox& m, int i, int k, float& x, float& y) {
    float w = float(m.x2 - m.x1), h = float(m.y2 - m.y1);
    float marginX = 0.06f * w;
    float step = (h - 0.06f * h - 0.06f * h) / 64.f;
    float colW = (w - 2 * marginX) * 0.5f;
    x = m.x1 + (i + 0.15f) * colW + marginX + 0.7f * colW;
    y = m.y1 + (k + 0.1f) * step + marginX + 0.8f * step;
}

}  // namespace velto::artwork
