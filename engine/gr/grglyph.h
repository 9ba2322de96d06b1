// Coded font glyphs: each glyph is a run-length coded stream of nibbles that
// yields one 8-bit coverage value per pixel, row by row. A font range file is
// the coded glyphs of consecutive characters back to back. This file holds the
// reader of the coding, the per-range glyph table and the coverage histogram
// that the font's level analysis uses.
//
// The readers are bounded: every nibble is read from inside [data, end), and
// data that runs out, names an unknown coding type or produces more pixels
// than the glyph holds marks the reader bad instead of asserting, so range
// files from the archive can be rejected at load.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"

// Coverage byte of each anti-aliasing level nibble.
extern const u8 FNT_LEVEL_COVERAGE[16];

class CFntRle {
public:
    // Starts a reader at `data`, reading no byte at or after `end`: reads the
    // header and the first span. Returns false when the glyph is corrupt.
    bool Init(const u8 *data, const u8 *end);
    // The next pixel's coverage; 0 when no pixels remain or the data is bad.
    u32 NextPixel(u8 *value);
    // The current span's coverage and its whole remaining count.
    u32 NextSpan(u8 *value, u32 *count);
    // Advances n pixels; 0 when the glyph ends (or turns bad) first.
    u32 Skip(u32 n);
    // The byte after the glyph (meaningful once every pixel is read).
    const u8 *End() const { return m_ptr + m_half; }
    bool IsBad() const { return m_bad != 0; }

    const u8 *m_ptr;
    u32 m_half; // 1 when the low nibble of *m_ptr has been read
    u32 m_width;
    u32 m_height;
    u32 m_top;
    u32 m_remaining;
    u32 m_spanCount;
    u8 m_value;
    u32 m_rleType;
    const u8 *m_end;
    u32 m_bad;

private:
    u32 ReadNibble();
    u32 ReadSmall();
    u32 ReadRun();
    void ReadSpan();
};

struct FntGlyph {
    u32 offset;     // byte offset of the coded glyph in its range's data
    u32 left[4];    // per quarter of the line height: first inked column
    u32 width[4];   // per quarter: inked width (the coded width when not profiled)
    u32 profiled;   // the quarters hold the ink profile of a letter
    u32 rangeIndex; // index of the range in its font
    u32 ch;         // 0 marks an empty entry
    u32 next;       // next entry of the same chain, 0 for none
};

struct FntGlyphSize {
    u32 width, height;
};

struct FntClip {
    u32 x0, y0, x1, y1; // glyph columns x0..x1-1, line rows y0..y1-1
};

// Length in bytes of the coded glyph at data + offset (bytes of data in all),
// and a table prototype with the offset and the range index. 0 when the glyph
// is corrupt or runs past the end of the data.
u32 FntGlyphParse(const u8 *data, u32 bytes, u32 offset, u32 rangeIndex, FntGlyph *prototype);
// Width and height of the coded glyph; {0, 0} when its header is corrupt.
FntGlyphSize FntGlyphGetSize(const FntGlyph &glyph, const u8 *data, u32 bytes);
// The glyph's top row in line coordinates.
u32 FntGlyphGetTop(const FntGlyph &glyph, const u8 *data, u32 bytes);
// Composites the glyph into an 8-bit coverage buffer as the union (maximum)
// of both; dest addresses glyph column clip.x0 on line row clip.y0.
void FntGlyphDraw(const FntGlyph &glyph, const u8 *data, u32 bytes, u8 *dest, u32 destPitch, const FntClip &clip);

// Glyph table of one range: open addressing on ch AND mask, with collisions
// chained through entries appended behind the home slots.
class CFntHash {
public:
    void SetSize(u32 n);
    void Insert(u32 ch, const FntGlyph &prototype);
    FntGlyph *Find(u32 ch);
    // The entry after `previous` (null: the first) with a character.
    FntGlyph *Next(const FntGlyph *previous, u32 *ch);
    void Clear() { ArrayClear(m_entries); }
    u32 Count() const { return m_entries.Count(); }

    CArray<FntGlyph> m_entries{4};
    u32 m_mask = 2047;
};

// Coverage histogram of coded glyph data.
class CFntHist {
public:
    // Counts every pixel of the glyphs from data to end; false when a glyph
    // is corrupt or runs past end (the counts so far stay).
    bool Build(const u8 *data, const u8 *end);
    u32 Percentile(u32 first, u32 last, u32 percent) const;
    u32 Mode(u32 first, u32 last) const;

    u32 m_counts[256];
};
