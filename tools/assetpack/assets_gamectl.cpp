// The asset pack's files for one area of the interface (see assetpack.h):
// the game windows' shared controls: the item image's plate, frame, glyph,
// digit, mark, placeholder and waiting art, the colour pick's swatch
// frames, and the skill bar's frame art and drag cursor.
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

// The skill bar's frame, 64 x 64 nine-part art (16-pixel corners): a dark
// panel with a rim, steel for the locked bar of game maps and bronze for the
// unlocked one of outposts; the horizontal art has a brighter lower rim
// (the side that faces the screen's edge), the vertical one a brighter left
// rim. And the dragged skill's cursor over a slot that takes it: an arrow
// with a green plus.
void SkillBarArt(const Sink &sink) {
    const struct {
        uint32_t fileId;
        uint32_t rim, edge;
        bool vertical;
    } bars[] = {
        {143021, 0xFF7C8894, 0xFFB8C4D0, false},
        {143022, 0xFF7C8894, 0xFFB8C4D0, true},
        {143023, 0xFF8C6A3C, 0xFFD0A868, false},
        {143024, 0xFF8C6A3C, 0xFFD0A868, true},
    };
    for (const auto &bar : bars) {
        Picture p(64, 64, 0xD0181C22);
        p.Box(0, 0, 64, 64, 3, bar.rim);
        if (bar.vertical)
            p.Fill(0, 0, 3, 64, bar.edge);
        else
            p.Fill(0, 61, 64, 64, bar.edge);
        p.Box(3, 3, 61, 61, 1, 0xFF30343C);
        p.Store(sink, bar.fileId);
    }
    Picture cursor(32, 32, 0);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x <= y * 2 / 3; ++x)
            cursor.Set(x, y, (x == 0 || x == y * 2 / 3 || y == 19) ? 0xFF000000 : 0xFFFFFFFF);
    cursor.Fill(16, 22, 30, 26, 0xFF30B040);
    cursor.Fill(21, 17, 25, 31, 0xFF30B040);
    cursor.Store(sink, 9075);
}

} // namespace

void AddGameControls(const Sink &sink) {
    ItemImageArt(sink);
    ColorPickArt(sink);
    SkillBarArt(sink);
}

} // namespace assetpack
