// The asset pack's files for one area of the interface (see assetpack.h):
// the game windows' shared controls: the item image's plate, frame, glyph,
// digit, mark, placeholder and waiting art, the colour pick's swatch
// frames, and the skill texts with the skill statistics' icons.
#include "tools/assetpack/assetpack.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "tools/assetpack/assetpack_archive.h"
#include "tools/assetpack/assetpack_picture.h"

namespace assetpack {
namespace {


// The item image's cells of 52 x 64 in 128 x 128: plates (light grey, so
// that the rarity tint shows; image 2 darker, image 3 darker still) and
// frames (a thin rim; image 1 gold, image 2 dim, image 3 a heavier rim).
void ItemImageArt(const Sink &sink) {
    Picture plate(128, 128, 0), frame(128, 128, 0);
    const uint32_t plates[4] = {0xFFB8B8B8, 0xFFB8B8B8, 0xFF808080, 0xFF606060};
    const uint32_t rims[4] = {0xFF707880, 0xFFC8A850, 0xFF404448, 0xFF909090};
    for (int n = 0; n < 4; ++n) {
        const int x = (n % 2) * 52, y = (n / 2) * 64;
        plate.Fill(x + 2, y + 2, x + 50, y + 62, plates[n]);
        frame.Box(x + 1, y + 1, x + 51, y + 63, n == 3 ? 3 : 2, rims[n]);
    }
    plate.Store(sink, 108152);
    frame.Store(sink, 108154);
    // Key glyphs of 24 x 24 (a pale square each), digits of 20 x 20 (bars
    // as many as the digit, cell 11 a round mark).
    Picture glyphs(128, 128, 0), digits(128, 64, 0);
    for (int n = 0; n < 25; ++n) {
        const int x = (n % 5) * 24, y = (n / 5) * 24;
        glyphs.Box(x + 3, y + 3, x + 21, y + 21, 2, 0xFFE0E0E0);
    }
    for (int n = 0; n < 18; ++n) {
        const int x = (n % 6) * 20, y = (n / 6) * 20;
        if (n == 11) {
            for (int py = 0; py < 20; ++py)
                for (int px = 0; px < 20; ++px)
                    if (std::hypot(px - 9.5f, py - 9.5f) < 7)
                        digits.Set(x + px, y + py, 0xFFE0C040);
            continue;
        }
        for (int b = 0; b < n % 10; ++b)
            digits.Fill(x + 2 + b * 2, y + 4, x + 3 + b * 2, y + 16, 0xFFF0F0F0);
    }
    glyphs.Store(sink, 143031);
    digits.Store(sink, 107278);
    // Mark B: a red corner flag; the placeholder icon: a grey question box;
    // the waiting image: a dark square with a light ring, 56 x 56 of 64 x 64.
    Picture mark(64, 64, 0);
    for (int y = 0; y < 32; ++y)
        mark.Fill(32 + y, y, 64, y + 1, 0xFFC03030);
    mark.Store(sink, 337391);
    Picture placeholder(64, 64, 0xFF505860);
    placeholder.Box(8, 8, 56, 56, 3, 0xFF9098A0);
    placeholder.Fill(28, 40, 36, 48, 0xFF9098A0);
    placeholder.Fill(28, 18, 36, 34, 0xFF9098A0);
    placeholder.Store(sink, 197730);
    Picture waiting(64, 64, 0);
    for (int y = 0; y < 56; ++y)
        for (int x = 0; x < 56; ++x) {
            const float d = std::hypot(x - 27.5f, y - 27.5f);
            waiting.Set(x, y, d > 14 && d < 19 ? 0xE0C0C8D0 : 0xC0202428);
        }
    waiting.Store(sink, 257172);
}

// The colour pick's swatch art, four 32 x 32 images in 128 x 32: image 0 the
// plain frame, 1 unused, 2 the lit frame, 3 the base the colours tint. A
// colour turns the hue of the base and scales its saturation and
// lightness about the grey axis, which leaves a white base white: the base
// is a pale red, the hue a colour's turn starts from, so that each dye
// shows as its own colour.
void ColorPickArt(const Sink &sink) {
    Picture p(128, 32, 0);
    p.Box(1, 1, 31, 31, 2, 0xFF606870);
    p.Box(65, 1, 95, 31, 3, 0xFFF0E0A0);
    p.Fill(100, 4, 124, 28, 0xFFC85A5A);
    p.Store(sink, 175123);
}

// The skill statistics' icons, eleven of 16 x 16 in 128 x 32, each a
// small coloured mark: 0 upkeep, 1 energy, 2 activation, 3 recharge, 4
// adrenaline, 5 exhaustion, 6 and 8 unused, 7 sacrifice, 10 a further value.
void SkillStatArt(const Sink &sink) {
    Picture p(128, 32, 0);
    const uint32_t colours[11] = {0xFF4080F0, 0xFF3060E0, 0xFFE0E0E0, 0xFFE0C040, 0xFFE04030, 0xFFA040C0,
                                  0xFF808080, 0xFFC02020, 0xFF808080, 0xFF808080, 0xFF40C060};
    for (int n = 0; n < 11; ++n) {
        const int x = (n % 8) * 16, y = (n / 8) * 16;
        for (int py = 0; py < 16; ++py)
            for (int px = 0; px < 16; ++px)
                if (std::hypot(px - 7.5f, py - 7.5f) < 6.5f)
                    p.Set(x + px, y + py, colours[n]);
    }
    p.Store(sink, 9131);
}

constexpr uint32_t LANGUAGE_ENGLISH = 0;

struct SkillText {
    uint32_t id;
    const char *text;
};

// The words of skill descriptions, tooltips and statistics, and the skills
// the interface's tests show.
const SkillText SKILL_TEXTS[] = {
    {859, "%num1%..%num2%"},
    {876, "%str1%. %str2% %str3%"},
    {877, "%str1% %str2%"},
    {878, "(%str1%)"},
    {97702, "(%str1%)"},
    {905, "Adrenaline: %str1% strikes"},
    {906, "Exhaustion: %str1%"},
    {907, "Energy cost: %str1%"},
    {908, "Recharge: %str1% seconds"},
    {909, "Energy upkeep: %str1%"},
    {910, "Activation: %str1% seconds"},
    {73188, "Health sacrifice: %str1%"},
    {54515, "Press %str1% to use it."},
    {56680, "Press %str1% to let your heroes use it."},
    {948, "Hex"},
    {949, "Elite Hex"},
    {956, "Spell"},
    {64891, "Touch Hex"},
    {64889, "Elite Touch Hex"},
    {91410, "Withering Touch"},
    {91411, "Touch a foe: for %str1% seconds it deals %str2% less damage and loses %str3% health each second."},
    {91412, "Touched foe: %str1%s of %str2% less damage, -%str3% health a second."},
    {91413, "Binding Grasp"},
    {91414, "Banner of the Lake"},
    {91415, "Allies nearby gain %str1% armour."},
    {91416, "Steady Breath"},
    {91417, "Mending Hands"},
};

} // namespace

void AddGameControls(const Sink &sink) {
    ItemImageArt(sink);
    ColorPickArt(sink);
    SkillStatArt(sink);
    for (const SkillText &t : SKILL_TEXTS)
        sink.addText(sink.ctx, LANGUAGE_ENGLISH, t.id, t.text);
}

} // namespace assetpack
