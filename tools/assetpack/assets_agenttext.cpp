// The art of the texts over agents: the speech bubble, the number glyph
// textures, the highlight beside a name and the party icon; and the texts
// the names over characters are made of.
#include <cstdint>
#include <vector>

#include "tools/assetpack/assetpack.h"
#include "tools/assetpack/assetpack_archive.h"

namespace assetpack {

namespace {

constexpr uint32_t BUBBLE_FILE = 144538;
constexpr uint32_t HIGHLIGHT_FILE = 379423;
constexpr uint32_t PARTY_ICON_FILE = 379424;
// The glyph textures in the order of the number materials, and each one's
// colour: gains, the second kind, other kinds, losses (own side), losses
// (another side).
constexpr uint32_t GLYPH_FILES[] = {265565, 265566, 265569, 265567, 265568};
constexpr uint32_t GLYPH_COLOURS[] = {0xFF60FF60, 0xFF70B0FF, 0xFFFFE060, 0xFFFF4040, 0xFFFFA040};

constexpr uint32_t OUTLINE = 0xFF101010;

// The bubble, 64 x 64: a white panel with a dark rim over its top 54 rows,
// and in the bottom 10 rows the tail, a triangle under the middle eighth
// (columns 28-35, the cut the bubble's grid stretches around).
void AddBubble(const Sink &sink) {
    const uint32_t n = 64, body = 54;
    std::vector<uint32_t> px(n * n, 0);
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x) {
            uint32_t c = 0;
            if (y < body) {
                // Rounded corners: the outermost texel of each corner stays clear.
                const bool corner = (x == 0 || x == n - 1) && (y == 0 || y == body - 1);
                const bool rim = x < 2 || x >= n - 2 || y < 2 || y >= body - 2;
                c = corner ? 0 : rim ? OUTLINE : 0xF0FFFFFF;
            } else {
                const int half = 4 - (int)(y - body) * 4 / 10; // narrows to the tip
                const int d = (int)x * 2 - 63;                 // twice the distance from the middle
                if (d >= -2 * half && d <= 2 * half)
                    c = (d <= -2 * half + 2 || d >= 2 * half - 2) ? OUTLINE : 0xF0FFFFFF;
            }
            px[y * n + x] = c;
        }
    AddImage(sink, BUBBLE_FILE, n, n, px.data());
}

// Seven segments of a digit in a 32 x 32 cell: a b c d e f g as on a
// display (a top, then clockwise, g the middle).
constexpr uint8_t DIGIT_SEGMENTS[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};

bool InSegment(uint32_t segments, int x, int y) {
    // The digit's box: x 9..22, y 4..27 (the cell's upper part; the sign
    // sits at the same height).
    const int l = 9, r = 22, t = 4, m = 15, b = 27, w = 3;
    auto h = [&](int row) { return x >= l && x <= r && y >= row && y < row + w; };
    auto v = [&](int col, int y0, int y1) { return x >= col && x < col + w && y >= y0 && y <= y1; };
    return ((segments & 0x01) && h(t)) || ((segments & 0x02) && v(r - w + 1, t, m + 1)) ||
           ((segments & 0x04) && v(r - w + 1, m, b)) || ((segments & 0x08) && h(b - w + 1)) ||
           ((segments & 0x10) && v(l, m, b)) || ((segments & 0x20) && v(l, t, m + 1)) ||
           ((segments & 0x40) && h(m));
}

bool InGlyph(uint32_t glyph, int x, int y) {
    if (glyph < 10)
        return InSegment(DIGIT_SEGMENTS[glyph], x, y);
    const bool bar = x >= 9 && x <= 22 && y >= 14 && y < 18;
    const bool stem = x >= 14 && x < 18 && y >= 9 && y <= 22;
    return glyph == 10 ? bar : bar || stem;
}

// A glyph texture, 128 x 128: the twelve glyphs in 32 x 32 cells, four to a
// row (digits, minus, plus), in `colour` with a dark outline.
void AddGlyphs(const Sink &sink, uint32_t fileId, uint32_t colour) {
    const uint32_t n = 128;
    std::vector<uint32_t> px(n * n, 0);
    for (uint32_t g = 0; g < 12; ++g) {
        const uint32_t cx = (g % 4) * 32, cy = (g / 4) * 32;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                uint32_t c = 0;
                if (InGlyph(g, x, y)) {
                    c = colour;
                } else {
                    for (int dy = -1; dy <= 1 && !c; ++dy)
                        for (int dx = -1; dx <= 1 && !c; ++dx)
                            if (InGlyph(g, x + dx, y + dy))
                                c = OUTLINE;
                }
                px[(cy + (uint32_t)y) * n + cx + (uint32_t)x] = c;
            }
    }
    AddImage(sink, fileId, n, n, px.data());
}

// The highlight beside a name, 32 x 32: a gold diamond.
void AddHighlight(const Sink &sink) {
    const uint32_t n = 32;
    std::vector<uint32_t> px(n * n, 0);
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x) {
            const int d = (x > 15 ? (int)x - 16 : 15 - (int)x) + (y > 15 ? (int)y - 16 : 15 - (int)y);
            if (d <= 13)
                px[y * n + x] = d >= 11 ? OUTLINE : 0xFFFFD040;
        }
    AddImage(sink, HIGHLIGHT_FILE, n, n, px.data());
}

// The party icon, 16 x 16: two heads and shoulders side by side, the front
// one light, the one behind it darker, outlined.
void AddPartyIcon(const Sink &sink) {
    const int n = 16;
    auto figure = [](int x, int y, int cx) {
        const int hx = x - cx, hy = y - 5;
        const bool head = hx * hx + hy * hy <= 7;
        const int sx = x - cx, sy = y - 14;
        const bool shoulders = y >= 9 && y <= 14 && sx * sx * 2 + sy * sy * 3 <= 60;
        return head || shoulders;
    };
    std::vector<uint32_t> px(n * n, 0);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            uint32_t c = 0;
            if (figure(x, y, 10))
                c = 0xFFF0E0B0;
            else if (figure(x, y, 5))
                c = 0xFFA09070;
            else
                for (int dy = -1; dy <= 1 && !c; ++dy)
                    for (int dx = -1; dx <= 1 && !c; ++dx)
                        if (figure(x + dx, y + dy, 10) || figure(x + dx, y + dy, 5))
                            c = OUTLINE;
            px[(uint32_t)(y * n + x)] = c;
        }
    AddImage(sink, PARTY_ICON_FILE, n, n, px.data());
}

// The names over characters: a player's own name, a name with its guild's
// tag (the same words for the own guild's and a flagged guild's members in
// an outpost), a dead creature's name.
struct NameText {
    uint32_t id;
    const char *text;
};
const NameText NAME_TEXTS[] = {
    {2729, "%str1%"},
    {2067, "%str1% [%str2%]"},
    {2068, "%str1% [%str2%]"},
    {32577, "%str1% [%str2%]"},
    {2027, "%str1% (dead)"},
};

} // namespace

void AddAgentTexts(const Sink &sink) {
    for (const NameText &t : NAME_TEXTS)
        sink.addText(sink.ctx, 0, t.id, t.text);
    AddBubble(sink);
    for (uint32_t i = 0; i < sizeof(GLYPH_FILES) / sizeof(GLYPH_FILES[0]); ++i)
        AddGlyphs(sink, GLYPH_FILES[i], GLYPH_COLOURS[i]);
    AddHighlight(sink);
    AddPartyIcon(sink);
}

} // namespace assetpack
