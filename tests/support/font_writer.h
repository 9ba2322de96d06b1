// Writes font range files for tests and fuzz seeds: glyph bitmaps of 8-bit
// coverage coded in the font glyph coding, back to back. Glyphs come from a
// small 5 x 7 bitmap font of our own (scaled to the size asked for) or, for
// characters it lacks such as the East Asian ranges, from outlined boxes.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace fontw {

using Bytes = std::vector<uint8_t>;

class NibbleWriter {
public:
    void Nibble(uint32_t n) {
        if (m_half)
            m_bytes.back() |= (uint8_t)((n & 0xF) << 4);
        else
            m_bytes.push_back((uint8_t)(n & 0xF));
        m_half = !m_half;
    }
    void Small(uint32_t v) {
        if (v < 8) {
            Nibble(v);
        } else {
            Nibble(8 | (v & 7));
            Nibble(v >> 3);
        }
    }
    void Run(uint32_t run) {
        if (run <= 15) {
            Nibble(run - 1);
            return;
        }
        Nibble(15);
        uint32_t rest = run - 16;
        while (rest >= 15) {
            Nibble(15);
            rest -= 15;
        }
        Nibble(rest);
    }
    // Ends a glyph: the next one starts on a byte boundary.
    void Align() { m_half = false; }
    Bytes &Out() { return m_bytes; }

private:
    Bytes m_bytes;
    bool m_half = false;
};

struct Glyph {
    uint32_t top = 0, width = 1, height = 1;
    std::vector<uint8_t> pixels; // width x height coverage, rows top to bottom
};

inline const uint8_t LEVELS[16] = {0, 102, 121, 141, 151, 165, 175, 189, 198, 206, 214, 222, 231, 239, 247, 255};

// The largest small number of the coding: top, width - 1 and height - 1
// are small numbers, so glyphs are at most 128 rows and columns.
constexpr uint32_t SMALL_MAX = 127;

inline bool Fits(const Glyph &g) {
    return g.width && g.height && g.top <= SMALL_MAX && g.width - 1 <= SMALL_MAX && g.height - 1 <= SMALL_MAX;
}

// Codes one glyph: two-level glyphs as alternating runs (type 0 or 15 by the
// first pixel), any other as anti-aliased spans with the nearest level. The
// glyph must fit.
inline void Encode(NibbleWriter &w, const Glyph &g) {
    bool twoLevel = true;
    for (uint8_t p : g.pixels)
        twoLevel = twoLevel && (p == 0 || p == 255);
    w.Small(g.top);
    w.Small(g.width - 1);
    w.Small(g.height - 1);
    const size_t n = g.pixels.size();
    if (twoLevel) {
        w.Nibble(g.pixels[0] ? 15 : 0);
        for (size_t i = 0; i < n;) {
            size_t j = i;
            while (j < n && g.pixels[j] == g.pixels[i])
                ++j;
            w.Run((uint32_t)(j - i));
            i = j;
        }
    } else {
        w.Nibble(1);
        for (size_t i = 0; i < n;) {
            const uint8_t p = g.pixels[i];
            if (p == 0 || p == 255) {
                size_t j = i;
                while (j < n && g.pixels[j] == p)
                    ++j;
                w.Nibble(p ? 15 : 0);
                w.Run((uint32_t)(j - i));
                i = j;
                continue;
            }
            uint32_t best = 1;
            for (uint32_t k = 2; k < 15; ++k)
                if (std::abs((int)LEVELS[k] - p) < std::abs((int)LEVELS[best] - p))
                    best = k;
            w.Nibble(best);
            ++i;
        }
    }
    w.Align();
}

// The glyphs back to back; empty when one does not fit (refused).
inline Bytes EncodeAll(const std::vector<Glyph> &glyphs) {
    NibbleWriter w;
    for (const Glyph &g : glyphs) {
        if (!Fits(g))
            return Bytes();
        Encode(w, g);
    }
    return w.Out();
}

// Rows of the 5 x 7 bitmap font, bit 4 the leftmost column; null when absent.
inline const uint8_t *BitmapRows(uint32_t ch) {
    static const struct {
        uint32_t ch;
        uint8_t rows[7];
    } table[] = {
        {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
        {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
        {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
        {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
        {'l', {0x0C, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'o', {0x00, 0x00, 0x0E, 0x11, 0x11, 0x11, 0x0E}},
        {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
        {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}}, {'_', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F}},
        {'!', {0x04, 0x04, 0x04, 0x04, 0x04, 0x00, 0x04}},
    };
    for (const auto &entry : table)
        if (entry.ch == ch)
            return entry.rows;
    return nullptr;
}

// The glyph of ch for a line of `height` rows (at least 8): a bitmap glyph
// scaled by height / 8 below one blank row, or an outlined box filling the
// line when the bitmap font lacks ch. With antialias, the ink's right
// neighbours take a half-coverage fringe.
inline Glyph MakeGlyph(uint32_t ch, uint32_t height, bool antialias = false) {
    Glyph g;
    const uint32_t scale = height / 8 ? height / 8 : 1;
    if (const uint8_t *rows = BitmapRows(ch)) {
        g.top = scale;
        g.width = 5 * scale + (antialias ? 1 : 0);
        g.height = 7 * scale;
        g.pixels.assign(g.width * g.height, 0);
        for (uint32_t y = 0; y < g.height; ++y)
            for (uint32_t x = 0; x < 5 * scale; ++x)
                if (rows[y / scale] & (0x10 >> (x / scale))) {
                    g.pixels[y * g.width + x] = 255;
                    if (antialias && g.pixels[y * g.width + x + 1] == 0)
                        g.pixels[y * g.width + x + 1] = 141;
                }
        return g;
    }
    g.top = 0;
    g.width = height - 1;
    g.height = height;
    g.pixels.assign(g.width * g.height, 0);
    for (uint32_t y = 0; y < g.height; ++y)
        for (uint32_t x = 0; x < g.width; ++x)
            if (y == 0 || x == 0 || y + 1 == g.height || x + 1 == g.width)
                g.pixels[y * g.width + x] = 255;
    return g;
}

// The range file of characters first .. termChar - 1; empty when the
// height makes glyphs the coding cannot hold.
inline Bytes RangeFile(uint32_t first, uint32_t termChar, uint32_t height, bool antialias = false) {
    std::vector<Glyph> glyphs;
    for (uint32_t ch = first; ch < termChar; ++ch)
        glyphs.push_back(MakeGlyph(ch, height, antialias));
    return EncodeAll(glyphs);
}

} // namespace fontw
