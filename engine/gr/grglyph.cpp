// Coded font glyphs: reader, glyph table and coverage histogram.
#include "engine/gr/grglyph.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"

// Decodes run-length coded glyphs stored as 4-bit units, and builds glyph lookup and statistics on
// top. Init reads a glyph's header and first span; NextPixel, NextSpan and Skip use up spans and
// fetch the next one as soon as the current one is spent. The stream can only be read forwards, so
// parsing, drawing and counting each run their own reader from a glyph's start. CFntHash keeps the
// parsed prototypes by character.
const u8 FNT_LEVEL_COVERAGE[16] = {0, 102, 121, 141, 151, 165, 175, 189, 198, 206, 214, 222, 231, 239, 247, 255};

// The low nibble of a byte comes before the high one, so bytes 0x21 0x43 give 1, 2, 3, 4. Once
// m_bad is set, reads give 0 until the next Init.
u32 CFntRle::ReadNibble() {
    if (m_bad || m_ptr >= m_end) {
        m_bad = 1;
        return 0;
    }
    u32 nibble;
    if (m_half) {
        nibble = *m_ptr >> 4;
        ++m_ptr;
        m_half = 0;
    } else {
        nibble = *m_ptr & 0xF;
        m_half = 1;
    }
    return nibble;
}

u32 CFntRle::ReadSmall() {
    const u32 n = ReadNibble();
    if (n < 8)
        return n;
    // Bit 3 of the first nibble says that a second one follows: 0xA then 0x3 gives 2 | 24 = 26.
    // The largest value is 127.
    return (n & 7) | (ReadNibble() << 3);
}

u32 CFntRle::ReadRun() {
    u32 nibble = ReadNibble();
    u32 run = nibble + 1;
    // A nibble of 15 means that more follows: 15, 15, 2 gives 16 + 15 + 2 = 33.
    while (nibble == 15 && !m_bad) {
        nibble = ReadNibble();
        run += nibble;
    }
    return run;
}

void CFntRle::ReadSpan() {
    if (m_rleType == 0 || m_rleType == 15) {
        // Here the runs just alternate and store no value, so Init seeds m_value with the opposite
        // of the first run's coverage.
        m_value = (u8)~m_value;
        m_spanCount = ReadRun();
    } else if (m_rleType == 1) {
        const u32 level = ReadNibble();
        m_value = FNT_LEVEL_COVERAGE[level];
        m_spanCount = (level == 0 || level == 15) ? ReadRun() : 1;
    } else {
        m_bad = 1;
    }
    // A span that overruns the glyph only comes from damaged data.
    if (m_spanCount > m_remaining)
        m_bad = 1;
    // Zero counts make the pixel calls return 0 from here on, so callers stop without testing
    // m_bad per pixel.
    if (m_bad) {
        m_spanCount = 0;
        m_remaining = 0;
    }
}

bool CFntRle::Init(const u8 *data, const u8 *end) {
    m_ptr = data;
    m_end = end;
    m_half = 0;
    m_bad = 0;
    m_top = ReadSmall();
    m_width = ReadSmall() + 1;
    m_height = ReadSmall() + 1;
    m_rleType = ReadNibble();
    m_value = m_rleType == 15 ? 0 : 255;
    m_remaining = m_width * m_height;
    m_spanCount = 0;
    if (m_bad)
        m_remaining = 0;
    else
        ReadSpan();
    return !m_bad;
}

u32 CFntRle::NextPixel(u8 *value) {
    if (!m_remaining)
        return 0;
    ASSERT(m_spanCount);
    *value = m_value;
    --m_spanCount;
    --m_remaining;
    // Reading ahead keeps m_spanCount nonzero while pixels remain. After the last pixel nothing is
    // read, which leaves End() just behind this glyph.
    if (!m_spanCount && m_remaining)
        ReadSpan();
    return 1;
}

u32 CFntRle::NextSpan(u8 *value, u32 *count) {
    if (!m_remaining)
        return 0;
    ASSERT(m_remaining >= m_spanCount);
    *value = m_value;
    *count = m_spanCount;
    m_remaining -= m_spanCount;
    m_spanCount = 0;
    if (m_remaining)
        ReadSpan();
    return 1;
}

u32 CFntRle::Skip(u32 n) {
    while (n) {
        if (!m_remaining)
            return 0;
        const u32 step = n < m_spanCount ? n : m_spanCount;
        m_spanCount -= step;
        m_remaining -= step;
        n -= step;
        if (!m_spanCount && m_remaining)
            ReadSpan();
    }
    return 1;
}

u32 FntGlyphParse(const u8 *data, u32 bytes, u32 offset, u32 rangeIndex, FntGlyph *prototype) {
    ASSERT(data && prototype && offset <= bytes);
    memset(prototype, 0, sizeof(*prototype));
    prototype->offset = offset;
    prototype->rangeIndex = rangeIndex;
    CFntRle rle;
    if (!rle.Init(data + offset, data + bytes))
        return 0;
    // The header allows at most 128 x 128 pixels, so this walks the whole glyph and returns 0 even
    // for good data; only IsBad() tells the two apart.
    rle.Skip(0xFFFFFFFF);
    if (rle.IsBad())
        return 0;
    return (u32)(rle.End() - (data + offset));
}

FntGlyphSize FntGlyphGetSize(const FntGlyph &glyph, const u8 *data, u32 bytes) {
    CFntRle rle;
    if (glyph.offset > bytes || !rle.Init(data + glyph.offset, data + bytes))
        return {0, 0};
    return {rle.m_width, rle.m_height};
}

u32 FntGlyphGetTop(const FntGlyph &glyph, const u8 *data, u32 bytes) {
    CFntRle rle;
    if (glyph.offset > bytes || !rle.Init(data + glyph.offset, data + bytes))
        return 0;
    return rle.m_top;
}

void FntGlyphDraw(const FntGlyph &glyph, const u8 *data, u32 bytes, u8 *dest, u32 destPitch, const FntClip &clip) {
    CFntRle rle;
    if (glyph.offset > bytes || !rle.Init(data + glyph.offset, data + bytes))
        return;
    const u32 colEnd = clip.x1 < rle.m_width ? clip.x1 : rle.m_width;
    const u32 rowEnd = clip.y1 < rle.m_top + rle.m_height ? clip.y1 : rle.m_top + rle.m_height;
    for (u32 row = rle.m_top; row < rowEnd; ++row) {
        if (row < clip.y0 || clip.x0 >= colEnd) {
            if (!rle.Skip(rle.m_width))
                return;
            continue;
        }
        if (!rle.Skip(clip.x0))
            return;
        u8 *out = dest + (row - clip.y0) * destPitch;
        for (u32 col = clip.x0; col < colEnd; ++col) {
            u8 value;
            if (!rle.NextPixel(&value))
                return;
            u8 &pixel = out[col - clip.x0];
            if (value > pixel)
                pixel = value;
        }
        // The rest of the row is used up so that the next one starts at column 0: width 10 with
        // columns 2 to 5 drawn skips 2, draws 4 and skips 4.
        if (rle.m_width > colEnd && !rle.Skip(rle.m_width - colEnd))
            return;
    }
}

// Rounds up to a power of two so that the mask picks a home slot: 100 gives 128 slots and mask
// 127. Call it while the table is empty, since a new mask would look for existing entries in other
// slots.
void CFntHash::SetSize(u32 n) {
    ASSERT(n);
    u32 size = 1;
    while (size < n && size < 0x80000000u)
        size <<= 1;
    m_mask = size - 1;
}

void CFntHash::Insert(u32 ch, const FntGlyph &prototype) {
    ASSERT(ch);
    if (!m_entries.Count()) {
        ArraySetCount(m_entries, m_mask + 1);
        memset(m_entries.begin(), 0, m_entries.Bytes());
    }
    const u32 home = ch & m_mask;
    if (m_entries[home].ch) {
        // The old home entry moves to the end and keeps its own next, so the newest entry heads
        // the chain. With mask 7, adding 9 and then 17 leaves 17 in slot 1 and 9 in slot 8. A
        // pointer from an earlier Find may therefore show another glyph afterwards.
        const FntGlyph moved = m_entries[home];
        const u32 index = ArrayAdd(m_entries, moved);
        m_entries[home].next = index;
    }
    FntGlyph &slot = m_entries[home];
    const u32 next = slot.next;
    slot = prototype;
    slot.ch = ch;
    slot.next = next;
}

FntGlyph *CFntHash::Find(u32 ch) {
    if (!ch || !m_entries.Count())
        return nullptr;
    u32 index = ch & m_mask;
    for (;;) {
        FntGlyph &entry = m_entries[index];
        if (entry.ch == ch)
            return &entry;
        // Index 0 can end a chain because moved entries sit behind the home slots.
        if (!entry.next)
            return nullptr;
        index = entry.next;
    }
}

FntGlyph *CFntHash::Next(const FntGlyph *previous, u32 *ch) {
    u32 index = previous ? (u32)(previous - m_entries.begin()) + 1 : 0;
    for (; index < m_entries.Count(); ++index)
        if (m_entries[index].ch) {
            *ch = m_entries[index].ch;
            return &m_entries[index];
        }
    return nullptr;
}

bool CFntHist::Build(const u8 *data, const u8 *end) {
    memset(m_counts, 0, sizeof(m_counts));
    while (data < end) {
        CFntRle rle;
        if (!rle.Init(data, end))
            return false;
        u8 value;
        u32 count;
        while (rle.NextSpan(&value, &count))
            m_counts[value] += count;
        if (rle.IsBad())
            return false;
        data = rle.End();
    }
    return true;
}

u32 CFntHist::Percentile(u32 first, u32 last, u32 percent) const {
    ASSERT(first <= last && last < 256);
    u32 total = 0;
    for (u32 i = first; i <= last; ++i)
        total += m_counts[i];
    if (!total)
        return first;
    // Large totals are divided first, because 100 * 42949672 is just below 2^32. Counts of 10, 30
    // and 60 at 50 percent give rank 50, which falls in the third bin.
    u32 d = total >= 42949672 ? percent * (total / 100) : percent * total / 100;
    for (u32 i = first; i <= last; ++i) {
        if (d < m_counts[i])
            return i;
        d -= m_counts[i];
    }
    return last;
}

u32 CFntHist::Mode(u32 first, u32 last) const {
    ASSERT(first <= last && last < 256);
    u32 best = first;
    // Ties keep the lowest value.
    for (u32 i = first + 1; i <= last; ++i)
        if (m_counts[i] > m_counts[best])
            best = i;
    return best;
}
