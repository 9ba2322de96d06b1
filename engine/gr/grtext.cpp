// Text layout for text models: bands, glyph pages and geometry.
#include "engine/gr/grtext.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/mathutil.h"

namespace {

u32 Max(u32 a, u32 b) {
    return a > b ? a : b;
}

u32 Min(u32 a, u32 b) {
    return a < b ? a : b;
}

u32 FloorU(float value) {
    const i32 v = MathFloorToInt(value);
    return v < 0 ? 0 : (u32)v;
}

u32 CeilU(float value) {
    const i32 v = MathCeilToInt(value);
    return v < 0 ? 0 : (u32)v;
}

} // namespace

u32 FntPow2(u32 n) {
    u32 p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

u32 FntLog2(u32 n) {
    u32 l = 0;
    while ((1u << (l + 1)) <= n)
        ++l;
    return l;
}

void CFntBand::Init(float height, const FntPoint3 &position, const FntRect &clip, FntDims pixelSize) {
    const u32 w = pixelSize.w, h = pixelSize.h;
    m_left = m_top = m_right = m_bottom = 0;
    const float H = height, W = h ? H * (float)w / (float)h : 0.0f;
    if (w && h && W != 0.0f && H != 0.0f) {
        m_right = w;
        m_bottom = h;
        if (position.x < clip.x0)
            m_left = FloorU((clip.x0 - position.x) * (float)w / W);
        if (position.x + W > clip.x1) {
            const float inside = clip.x1 - position.x;
            m_right = CeilU((float)w * (inside > 0.0f ? inside : 0.0f) / W);
        }
        if (position.y < clip.y0)
            m_bottom = h - Min(h, FloorU((clip.y0 - position.y) * (float)h / H));
        if (clip.y1 < H + position.y)
            m_top = FloorU((H + position.y - clip.y1) * (float)h / H);
        m_right = Min(m_right, w);
        if (m_left >= m_right || m_top >= m_bottom)
            m_left = m_top = m_right = m_bottom = 0;
    }
    m_bandDims.w = Max(4, FntPow2(Min(256, m_right - m_left + 2)));
    m_bandDims.h = Max(4, FntPow2(Min(256, m_bottom - m_top + 1)));
    m_levelCount = Max(FntLog2(m_bandDims.w), FntLog2(m_bandDims.h)) + 1;
    u32 bytes = 0;
    for (u32 l = 0; l < m_levelCount; ++l)
        bytes += Max(1, m_bandDims.w >> l) * Max(1, m_bandDims.h >> l);
    ArraySetCount(m_buffer, bytes);
    memset(m_buffer.begin(), 0, bytes);
    u8 *p = m_buffer.begin();
    for (u32 l = 0; l < FONT_MAX_LEVELS; ++l) {
        m_levels[l] = l < m_levelCount ? p : nullptr;
        if (l < m_levelCount)
            p += Max(1, m_bandDims.w >> l) * Max(1, m_bandDims.h >> l);
    }
}

bool CFntBand::GetBand(u32 i, FntDims *dims, FntBandClip *clip, i32 *nextClipLeft) const {
    const u32 bw = m_bandDims.w;
    const u32 a = m_left + i * (bw - 1);
    if (a > m_right)
        return false;
    u32 b;
    *dims = m_bandDims;
    if (a + bw - 1 < m_right + 2) {
        b = a + bw - 1;
    } else {
        b = m_right + 1;
        dims->w = Max(4, FntPow2(m_right - a + 2));
    }
    *clip = {(i32)a - 1, (i32)m_top, (i32)b, (i32)m_bottom};
    *nextClipLeft = (i32)b - 1;
    return true;
}

void CFntBand::GetPages(FntPageInfo *pages) const {
    const u32 bandH = m_bandDims.h;
    const u32 bandsPerPage = FONT_MAX_CY / bandH;
    ASSERT(bandsPerPage * bandH == FONT_MAX_CY);
    const u32 n = m_right - m_left;
    const u32 bands = (n + 255) / 255 ? (n + 255) / 255 : 1;
    pages->pageCount = (bands + bandsPerPage - 1) / bandsPerPage;
    const u32 l = (bands - 1) % bandsPerPage + 1;
    FntDims last;
    if (l >= 2) {
        last = {256, Max(4, FntPow2(l * bandH))};
    } else {
        const u32 e = n + 2 > 256 ? (n + 255) % 255 + 2 : n + 2;
        last = {Max(4, Max(FntPow2(e), bandH)), bandH};
    }
    while (FntLog2(last.w) > FntLog2(last.h) + 3)
        last.h *= 2;
    pages->lastDims = last;
    pages->fullDims = pages->pageCount >= 2 ? FntDims{256, 256} : last;
    pages->lastLevels = Min(m_levelCount, Max(FntLog2(last.w), FntLog2(last.h)) + 1);
    pages->fullLevels = pages->pageCount > 1 ? m_levelCount : pages->lastLevels;
}

void CFntBand::GetBandPos(u32 i, u32 *page, FntPos *pos) const {
    const u32 bandsPerPage = Max(1, FONT_MAX_CY / m_bandDims.h);
    *page = i / bandsPerPage;
    *pos = {0, (i % bandsPerPage) * m_bandDims.h};
}

u8 *CFntBand::ClearLevel0(FntDims dims) {
    ASSERT(dims.w * dims.h <= m_bandDims.w * m_bandDims.h);
    memset(m_levels[0], 0, dims.w * dims.h);
    return m_levels[0];
}

bool IGrFontRenderBand(CIGrFont *font, CFntBand *bands, u32 i, FntDims *bandDims, const char16_t *textEnd,
                       const char16_t **textPos, u32 *pen, u32 flags, u32 *minTop, u32 *maxBottom) {
    FntBandClip clip;
    i32 nextClipLeft;
    if (!bands->GetBand(i, bandDims, &clip, &nextClipLeft))
        return false;
    const FntDims dims = *bandDims;
    u8 *buffer = bands->ClearLevel0(dims);
    if (font->m_dirty)
        IGrFontClean(font);
    const u32 gap = font->m_spacing + ((flags & GR_TEXT_BOLD) ? 1 : 0);
    FntAdvance s = {*pen, {*pen, *pen, *pen, *pen}};
    const i32 y1 = clip.y1 < (i32)font->m_height ? clip.y1 : (i32)font->m_height;
    u32 first = 1;
    bool marker = false, hotkey = false;
    FntHotkey recorded = {-1, 0};
    for (const char16_t *p = *textPos; p != textEnd && *p; ++p) {
        if ((flags & GR_TEXT_HOTKEY) && *p == u'_' && !marker) {
            marker = true;
            hotkey = true;
            continue;
        }
        marker = false;
        i32 x;
        const FntGlyph *glyph = IGrFontFindGlyph(font, *p);
        if (font->m_dirty)
            IGrFontClean(font);
        if (glyph) {
            x = (i32)FntAdvancePlace(&s, *glyph, glyph->profiled && !first ? gap : 0, first);
            if (x + (i32)font->m_maxWidth > clip.x0 && x < clip.x1 && y1 > clip.y0) {
                const FntRange *range = IGrFontGlyphRange(font, glyph);
                const i32 cx0 = x < clip.x0 ? clip.x0 - x : 0;
                const FntClip glyphClip = {(u32)cx0, (u32)clip.y0, (u32)(clip.x1 - x), (u32)y1};
                FntGlyphDraw(*glyph, range->data.begin(), range->data.Count(), buffer + (x - clip.x0 + cx0),
                             dims.w, glyphClip);
                if (hotkey && recorded.column < 0) {
                    recorded.column = cx0 + x - clip.x0;
                    recorded.width = FntGlyphGetSize(*glyph, range->data.begin(), range->data.Count()).width;
                }
            }
            first = glyph->profiled;
            FntAdvanceAdvance(&s, *glyph, glyph->profiled ? gap : (flags & GR_TEXT_BOLD) ? 1 : 0);
        } else {
            x = (i32)FntAdvanceSpace(&s, font->m_spaceWidth);
            first = 1;
        }
        hotkey = false;
        if (x <= nextClipLeft) {
            *textPos = p;
            *pen = (u32)x;
        }
        if (x >= clip.x1)
            break;
    }
    // Lines in the buffer's own rows (row 0 is text row y0).
    const u32 lineEnd = Min(dims.w, (u32)(clip.x1 > 0 ? clip.x1 : 0));
    if (y1 > clip.y0) {
        u8 *bottomRow = buffer + (u32)(y1 - 1 - clip.y0) * dims.w;
        if (recorded.column >= 0 && !(flags & GR_TEXT_UNDERLINE) && (u32)recorded.column < dims.w) {
            const u32 end = Min(dims.w, (u32)recorded.column + Min(recorded.width, (u32)(clip.x1 - recorded.column)));
            memset(bottomRow + recorded.column, 255, end - (u32)recorded.column);
        }
        if (flags & GR_TEXT_UNDERLINE)
            memset(bottomRow, 255, lineEnd);
        if (flags & GR_TEXT_STRIKE)
            memset(buffer + ((u32)(y1 - clip.y0) >> 1) * dims.w, 255, lineEnd);
    }
    *minTop = Min(*minTop, (u32)clip.y0);
    *maxBottom = Max(*maxBottom, (u32)(y1 > 0 ? y1 : 0));
    return true;
}

void FntBuildGeometry(float height, const FntPoint3 &position, const FntRect &clip, FntDims pixelSize,
                      const CFntBand &bands, u32 bandCount, CArray<FntVertex> *vertices, CArray<u16> *indices,
                      CArray<u32> *pageStarts) {
    ASSERT(pixelSize.h);
    const float s = height / (float)pixelSize.h;
    float X = position.x > clip.x0 ? position.x : clip.x0;
    const float Y = position.y > clip.y0 ? position.y : clip.y0, z = position.z;
    FntPageInfo pages;
    bands.GetPages(&pages);
    ArraySetCount(*vertices, 4 * bandCount);
    ArraySetCount(*indices, 6 * bandCount);
    ArraySetCount(*pageStarts, pages.pageCount + 1);
    memset(pageStarts->begin(), 0, pageStarts->Bytes());
    u32 lastPage = 0, local = 0;
    for (u32 i = 0; i < bandCount; ++i) {
        FntDims dims;
        FntBandClip c;
        i32 next;
        const bool exists = bands.GetBand(i, &dims, &c, &next);
        ASSERT(exists);
        const float bw = (float)(c.x1 - c.x0), bh = (float)(c.y1 - c.y0);
        u32 page;
        FntPos pos;
        bands.GetBandPos(i, &page, &pos);
        ASSERT(page >= lastPage && page < pages.pageCount);
        if (page != lastPage)
            local = 0;
        lastPage = page;
        const FntDims pd = page + 1 == pages.pageCount ? pages.lastDims : pages.fullDims;
        const float pw = (float)pd.w, ph = (float)pd.h;
        const float u0 = (float)pos.x / pw, u1 = ((float)pos.x + bw) / pw;
        const float v0 = (float)pos.y / ph, v1 = ((float)pos.y + bh) / ph;
        const float right = X + s * (bw - 1);
        FntVertex *v = vertices->begin() + 4 * i;
        v[0] = {X, Y + s * bh, z, u0, v0};
        v[1] = {right, Y + s * bh, z, u1, v0};
        v[2] = {X, Y, z, u0, v1};
        v[3] = {right, Y, z, u1, v1};
        u16 *index = indices->begin() + 6 * i;
        const u16 l = (u16)local;
        const u16 quad[6] = {l, (u16)(l + 1), (u16)(l + 2), (u16)(l + 2), (u16)(l + 1), (u16)(l + 3)};
        memcpy(index, quad, sizeof(quad));
        local += 4;
        (*pageStarts)[page + 1] = 4 * (i + 1);
        X = right;
    }
}
