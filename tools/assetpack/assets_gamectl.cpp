// The asset pack's files for one area of the interface (see assetpack.h):
// the game windows' shared controls: the item image's plate, frame, glyph,
// digit, mark, placeholder and waiting art, the colour pick's swatch
// frames, the skill bar's frame art and drag cursor, the skill texts
// with the skill statistics' icons, and the money controls' coins, cursors
// and texts.
#include "tools/assetpack/assetpack.h"

#include <algorithm>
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

// The skill image's art. The frames: twelve 56 x 56 cells of 256 x 256, a
// rim in the colour of a skill kind around a clear middle (each odd cell the
// elite look: a thicker gold rim). The empty slot's icon: a dark plate with
// a faint cross. The overlays' sheets: adrenaline frames (16 of 64 x 64,
// multiplied over the icon) and pulse frames, hot-key glyphs (22 of 24 x 24: a pale square with one bar per
// number), glow, highlight, outline and overlay squares, combo links
// (6 discs of 32 x 32), weapon types (9 bars of 21 x 64), the failed mark (a
// red cross) and the capture flash's star.
void SkillImageArt(const Sink &sink) {
    Picture frames(256, 256, 0);
    const int cells[12][2] = {{0, 56}, {56, 56}, {112, 56}, {168, 56}, {0, 112}, {56, 112},
                              {112, 0}, {168, 0}, {0, 0}, {56, 0}, {112, 112}, {168, 112}};
    const uint32_t kinds[6] = {0xFFC89038, 0xFF80C040, 0xFFB04090, 0xFF5090C0, 0xFFA0A0A0, 0xFFB09050};
    for (int n = 0; n < 12; ++n) {
        const int x = cells[n][0], y = cells[n][1];
        const bool elite = n % 2 == 1;
        frames.Box(x, y, x + 56, y + 56, 3, kinds[n / 2 == 4 ? 4 : n / 2 % 6]);
        if (elite)
            frames.Box(x + 3, y + 3, x + 53, y + 53, 2, 0xFFF0C020);
    }
    frames.Store(sink, 265556);
    Picture empty(64, 64, 0xFF283038);
    empty.Fill(30, 12, 34, 52, 0xFF38424C);
    empty.Fill(12, 30, 52, 34, 0xFF38424C);
    empty.Store(sink, 265559);

    Picture adrenaline(256, 256, 0), pulse(256, 256, 0);
    for (int n = 0; n < 16; ++n) {
        const int x = (n % 4) * 64, y = (n / 4) * 64;
        // The sheet multiplies what lies under it: white leaves the icon as
        // it is. The first rows stay white (stretched, they are the part
        // above the charge); below them bands of red that move frame by frame.
        adrenaline.Fill(x, y, x + 64, y + 64, 0xFFFFFFFF);
        for (int row = 2; row < 62; ++row)
            adrenaline.Fill(x, y + row, x + 64, y + row + 1, (row + n) % 8 < 4 ? 0xFFFF6040 : 0xFFFFA080);
        pulse.Box(x + 2, y + 2, x + 62, y + 62, 2 + n % 4, 0xC0FFF0A0);
    }
    adrenaline.Store(sink, 143772);
    pulse.Store(sink, 143774);

    Picture glyphs(128, 128, 0);
    for (int n = 0; n < 22; ++n) {
        const int x = (n % 5) * 24, y = (n / 5) * 24;
        glyphs.Fill(x + 2, y + 2, x + 22, y + 22, 0xE0202020);
        glyphs.Box(x + 2, y + 2, x + 22, y + 22, 1, 0xFFE0E0E0);
        for (int b = 0; b <= n % 10; ++b)
            glyphs.Fill(x + 4 + b * 2, y + 6, x + 5 + b * 2, y + 18, 0xFFF0F0F0);
    }
    glyphs.Store(sink, 143032);

    Picture glow(64, 64, 0), highlight(64, 64, 0), outline(64, 64, 0), overlay(64, 64, 0);
    glow.Box(0, 0, 64, 64, 6, 0x80FFE080);
    highlight.Fill(0, 0, 64, 64, 0x40FFFFFF);
    outline.Box(0, 0, 56, 56, 2, 0xFFFFFFFF);
    overlay.Box(0, 0, 56, 56, 4, 0xC0202020);
    glow.Store(sink, 144753);
    highlight.Store(sink, 143776);
    outline.Store(sink, 265562);
    overlay.Store(sink, 265557);

    Picture provided(128, 64, 0), required(128, 64, 0);
    const uint32_t links[6] = {0xFFE04040, 0xFF40C040, 0xFF4080E0, 0xFFE0C040, 0xFFC060E0, 0xFF40D0D0};
    for (int n = 0; n < 6; ++n) {
        const float cx = (float)(n % 4) * 32 + 16, cy = (float)(n / 4) * 32 + 16;
        provided.Disc(cx, cy, 8, links[n]);
        required.Disc(cx, cy, 8, 0xFF202020);
        required.Disc(cx, cy, 6, links[n]);
    }
    provided.Store(sink, 164476);
    required.Store(sink, 164477);

    Picture weapons(128, 128, 0);
    for (int n = 0; n < 9; ++n) {
        const int x = (n % 6) * 21, y = (n / 6) * 64;
        weapons.Fill(x + 8, y + 4, x + 13, y + 4 + 6 * (n + 1), 0xFFD0D0D0);
    }
    weapons.Store(sink, 158160);

    Picture failed(64, 64, 0);
    for (int i = 4; i < 52; ++i) {
        failed.Fill(i - 2, i - 2, i + 2, i + 2, 0xFFE03030);
        failed.Fill(54 - i, i - 2, 58 - i, i + 2, 0xFFE03030);
    }
    failed.Store(sink, 158162);

    Picture flash(256, 256, 0);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const float d = std::hypot(x - 127.5f, y - 127.5f);
            if (d < 120)
                flash.Set(x, y, (uint32_t)(255 - d * 2) << 24 | 0xFFF0B0);
        }
    flash.Store(sink, 85012);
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

// The skill progress control's flashes, 16 x 16, stretched with margins of
// 8 and 4: a warm glow over the icon when a use finished; a red glow over
// the bar and a dark red one over the icon when it was broken off. Each is
// a soft rim brightest at the edge, clear in the middle.
void SkillProgressFlashArt(const Sink &sink) {
    const struct {
        uint32_t file, rgb;
    } flashes[] = {{155927, 0xFFE890}, {155929, 0xFF4030}, {155931, 0xB01810}};
    for (const auto &f : flashes) {
        Picture p(16, 16, 0);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const int edge = std::min(std::min(x, 15 - x), std::min(y, 15 - y));
                const uint32_t alpha = edge >= 4 ? 0x30 : 0xFF - (uint32_t)edge * 0x30;
                p.Set(x, y, alpha << 24 | f.rgb);
            }
        p.Store(sink, f.file);
    }
}

// The icons of the demo's monsters' skills, 64 x 64: the wolf's bite (two
// rows of fangs on red) and the imp's bolt (a flame on orange).
void MonsterSkillIcons(const Sink &sink) {
    constexpr uint32_t LIGHT = 0xFFF0E8D0;
    Picture bite(64, 64, 0xFF802020);
    for (int i = 0; i < 4; ++i) {
        for (int y = 0; y < 16; ++y) {
            const int half = (16 - y) / 3;
            bite.Fill(12 + i * 11 + 5 - half, 14 + y, 12 + i * 11 + 5 + half + 1, 15 + y, LIGHT);
            bite.Fill(12 + i * 11 + 5 - half, 49 - y, 12 + i * 11 + 5 + half + 1, 50 - y, LIGHT);
        }
    }
    bite.Box(0, 0, 64, 64, 1, 0xFFFFFFFF);
    bite.Store(sink, 210021);
    Picture bolt(64, 64, 0xFFC05010);
    bolt.Disc(32, 40, 13, LIGHT);
    for (int y = 0; y < 28; ++y) {
        const int half = y / 3;
        bolt.Fill(32 - half, 12 + y, 32 + half + 1, 13 + y, LIGHT);
    }
    bolt.Disc(32, 42, 6, 0xFFF0A020);
    bolt.Box(0, 0, 64, 64, 1, 0xFFFFFFFF);
    bolt.Store(sink, 210022);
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


// Money: the coins (64 x 32, the platinum coin then the gold coin, a disc
// with a darker rim and a light glint), the hand over a coin that can be
// picked up, the arrow and the refusal sign of a coin dragged where it
// cannot go, and the texts of the gold controls and the split dialogs.
void MoneyArt(const Sink &sink) {
    Picture coins(64, 32, 0);
    const uint32_t faces[2] = {0xFFD8DCE4, 0xFFE8B838}, rims[2] = {0xFF8890A0, 0xFFA07018};
    for (int n = 0; n < 2; ++n)
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const float d = std::hypot(x - 15.5f, y - 15.5f), g = std::hypot(x - 11.0f, y - 10.0f);
                if (d < 13)
                    coins.Set(n * 32 + x, y, d > 10.5f ? rims[n] : g < 3 ? 0xFFFFFFF0 : faces[n]);
            }
    coins.Store(sink, 122674);
    Picture hand(32, 32, 0);
    hand.Fill(4, 12, 20, 28, 0xFFF0D8C0);
    for (int f = 0; f < 4; ++f)
        hand.Fill(4 + f * 4, 4, 7 + f * 4, 12, 0xFFF0D8C0);
    hand.Box(4, 4, 20, 28, 1, 0xFF000000);
    hand.Store(sink, 134684);
    Picture arrow(32, 32, 0);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x <= y * 2 / 3; ++x)
            arrow.Set(x, y, (x == 0 || x == y * 2 / 3 || y == 19) ? 0xFF000000 : 0xFFFFFFFF);
    arrow.Store(sink, 8957);
    Picture refused(32, 32, 0);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const float d = std::hypot(x - 23.5f, y - 23.5f);
            if ((d > 5 && d < 8) || (d <= 5 && std::abs((x - 23.5f) - (y - 23.5f)) < 1.5f))
                refused.Set(x, y, 0xFFD03030);
        }
    refused.Store(sink, 89820);
}

const SkillText MONEY_TEXTS[] = {
    {765, "Gold"},
    {766, "Crowns"},
    {31685, "gold"},
    {962, "Max (%num1%)"},
    {963, "Max (%str1%)"},
    {806, "Drop"},
    {807, "How many do you want to drop?"},
    {808, "How much gold do you want to drop?"},
    {809, "Drop"},
    {32942, "Move"},
    {32945, "How many do you want to move?"},
};

// The trade cart and the trade window: the split dialog's question, the
// window's title, prompt, offers, buttons and chat lines.
const SkillText TRADE_TEXTS[] = {
    {9, ", "},
    {19, "Decline"},
    {35, "Accept"},
    {75295, "%str1%"},
    {1097, "Offer"},
    {1098, "How many do you want to offer?"},
    {1099, "Trade with %str1%"},
    {1100, "%str1% gave you: %str2%."},
    {1101, "You gave %str1%: %str2%."},
    {1102, "Change Offer"},
    {1103, "%str1% declined the trade."},
    {1104, "%str1%'s offer"},
    {1105, "%str1% is changing the offer (%num1%)"},
    {1106, "Your offer"},
    {1107, "Submit Offer"},
    {1108, "%str1% wants to trade with you."},
    {1109, "View"},
    {1110, "These items carry a description of their own: %str1%"},
    {1113, "The trade was cancelled."},
    {40466, "The offer has changed!"},
    {73528, "%str1% is preparing an offer (%num1%)"},
    {77619, "Take note of these items: %str1%"},
    {77620, "Accept the trade?"},
    {100298, ""},
};

// --- Start menu ------------------------------------------------------------------------------

// The start menu's item icons: 72 cells of 24 x 24 in 256 x 256, ten to a
// row; each item's block of four (normal, highlighted, pushed, pushed and
// highlighted) is a coloured tile with a light mark, brighter when lit and
// sunk a pixel when pushed. The bar's four 128 x 27 images (dark bronze,
// lit, checked, checked and lit) and the menu's 128 x 128 nine-part panel.
// The cursors: a hand over an icon, and a crossed-out arrow where nothing
// takes a dragged item.
void StartMenuArt(const Sink &sink) {
    const uint32_t tiles[18] = {0xFF5A7A9A, 0xFF7A6A4A, 0xFF4A7A5A, 0xFF6A5A8A, 0xFF8A4A4A, 0xFF4A6A8A,
                                0xFF7A7A4A, 0xFF5A4A7A, 0xFF4A8A7A, 0xFF8A6A4A, 0xFF6A8A4A, 0xFF7A4A6A,
                                0xFF4A5A8A, 0xFF8A7A5A, 0xFF5A8A8A, 0xFF8A5A7A, 0xFF6A6A6A, 0xFF4A7A8A};
    Picture icons(256, 256, 0);
    for (int n = 0; n < 72; ++n) {
        const int x = (n % 10) * 24, y = (n / 10) * 24;
        const int block = n / 4, state = n % 4;
        const bool lit = state == 1 || state == 3, pushed = state >= 2;
        uint32_t c = tiles[block % 18];
        if (lit)
            c = 0xFF000000 | (((c >> 16 & 0xFF) + 0x30) << 16) | (((c >> 8 & 0xFF) + 0x30) << 8) | ((c & 0xFF) + 0x30);
        const int d = pushed ? 1 : 0;
        icons.Fill(x + 1 + d, y + 1 + d, x + 21 + d, y + 21 + d, c);
        icons.Box(x + 1 + d, y + 1 + d, x + 21 + d, y + 21 + d, 1, lit ? 0xFFF0E0B0 : 0xFF202020);
        // A mark per block: a bar whose length tells the blocks apart.
        icons.Fill(x + 5 + d, y + 10 + d, x + 7 + d + block % 11, y + 13 + d, 0xFFF0F0E8);
        icons.Fill(x + 5 + d, y + 5 + d, x + 8 + d, y + 8 + d, 0xFFF0F0E8);
    }
    icons.Store(sink, 143781);
    Picture bar(128, 128, 0);
    const uint32_t plates[4] = {0xFF4A3A24, 0xFF6A5434, 0xFF2E2418, 0xFF4E3E26};
    const uint32_t rims[4] = {0xFF9C7A44, 0xFFD8AA60, 0xFFC89848, 0xFFF0C070};
    for (int n = 0; n < 4; ++n) {
        const int y = n * 27;
        bar.Fill(0, y + 3, 128, y + 24, plates[n]);
        bar.Box(0, y + 3, 128, y + 24, 2, rims[n]);
    }
    bar.Store(sink, 143780);
    Picture menu(128, 128, 0xFF141820);
    menu.Box(0, 0, 128, 128, 3, 0xFF9C7A44);
    menu.Box(3, 3, 125, 125, 1, 0xFF30343C);
    menu.Store(sink, 143778);
    Picture hand(32, 32, 0);
    hand.Fill(7, 2, 11, 16, 0xFFFFFFFF);
    hand.Fill(5, 14, 19, 26, 0xFFFFFFFF);
    hand.Box(5, 14, 19, 26, 1, 0xFF000000);
    hand.Store(sink, 134684);
    Picture refused(32, 32, 0);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x <= y * 2 / 3; ++x)
            refused.Set(x, y, (x == 0 || x == y * 2 / 3 || y == 19) ? 0xFF000000 : 0xFFFFFFFF);
    for (int i = 0; i < 12; ++i) {
        refused.Fill(16 + i, 18 + i, 18 + i, 20 + i, 0xFFD03030);
        refused.Fill(27 - i, 18 + i, 29 - i, 20 + i, 0xFFD03030);
    }
    refused.Store(sink, 89820);
}

// The start menu's words: the bar's label and the items' names.
const SkillText START_MENU_TEXTS[] = {
    {842, "Menu"},          {843, "All Bags"},        {844, "Attributes"},
    {35893, "Skill Deck"},  {78943, "Hero Deck"},  {846, "Game Options"},    {847, "Friends"},
    {848, "Guild"},         {69098, "Help Guide"}, {849, "Inventory"},       {850, "World Map"},
    {851, "Map"},           {852, "Observe"},      {853, "Stop Observing"},  {854, "Leave Game"},
    {855, "Party"},         {47732, "Party Search"}, {856, "Quest Log"},     {1151, "Scores"},
};

// The screen labels' and the cinematic's texts.
const SkillText LABEL_TEXTS[] = {
    {510, "%str1% [%str2%]"},
    {819, "Outpost"},
    {23682, "Town"},
    {33061, "%str1% of %str2%"},
    {755, "Skip"},
    {756, "%num1% of %num2% want to skip"},
    {47340, "Please wait"},
    {47341, "The scene is about to begin"},
};

// The mission HUD: the weapon bar's slot background (left half the slot,
// right half its raised look) and the texts of the bundle button and the
// level bar.
void MissionHudArt(const Sink &sink) {
    Picture slot(128, 64, 0);
    slot.Fill(4, 4, 60, 60, 0xE0283038);
    slot.Box(4, 4, 60, 60, 3, 0xFF707880);
    slot.Fill(68, 4, 124, 60, 0x00000000);
    slot.Box(68, 4, 124, 60, 3, 0xFFF0D070);
    slot.Store(sink, 144758);
}
struct MissionHudText {
    uint32_t id;
    const char *text;
};
const MissionHudText MISSION_HUD_TEXTS[] = {
    {762, "Drop"},
    {821, "Level %num1%"},
    {822, "Attributes"},
    {91500, "Shrines held"},
    {91501, "Hold both shrines until the bell."},
    {31895, "%str1%:%str2%:%str3%"},
    {31896, "%str2%:%str3%"},
};

} // namespace

void AddGameControls(const Sink &sink) {
    ItemImageArt(sink);
    ColorPickArt(sink);
    SkillBarArt(sink);
    SkillImageArt(sink);
    SkillStatArt(sink);
    SkillProgressFlashArt(sink);
    sink.addText(sink.ctx, LANGUAGE_ENGLISH, 55319, "x%num1%"); // the damage monitor's hit count
    MonsterSkillIcons(sink);
    sink.addText(sink.ctx, LANGUAGE_ENGLISH, 91420, "Savage Bite");
    sink.addText(sink.ctx, LANGUAGE_ENGLISH, 91421, "Ember Bolt");
    for (const SkillText &t : SKILL_TEXTS)
        sink.addText(sink.ctx, LANGUAGE_ENGLISH, t.id, t.text);
    MoneyArt(sink);
    for (const SkillText &t : MONEY_TEXTS)
        sink.addText(sink.ctx, LANGUAGE_ENGLISH, t.id, t.text);
    for (const SkillText &t : TRADE_TEXTS)
        sink.addText(sink.ctx, LANGUAGE_ENGLISH, t.id, t.text);
    StartMenuArt(sink);
    for (const SkillText &t : START_MENU_TEXTS)
        sink.addText(sink.ctx, LANGUAGE_ENGLISH, t.id, t.text);
    for (const SkillText &t : LABEL_TEXTS)
        sink.addText(sink.ctx, LANGUAGE_ENGLISH, t.id, t.text);
    MissionHudArt(sink);
    for (const MissionHudText &t : MISSION_HUD_TEXTS)
        sink.addText(sink.ctx, LANGUAGE_ENGLISH, t.id, t.text);
}

} // namespace assetpack
