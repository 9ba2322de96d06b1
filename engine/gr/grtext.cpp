// Text layout for text models: bands, glyph pages and geometry.
#include "engine/gr/grtext.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/prop.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grint.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtex.h"
#include "engine/gr/grtexsheet.h"
#include "engine/gr/img/imgfmt.h"

namespace {

// Turns a string into a textured model. IGrFontBuildModel measures the text, CFntBand cuts its
// visible part into bands up to 256 pixels wide, and IGrFontRenderBand draws one band at a time
// into an 8-bit buffer. Each band is converted into a page image, the pages go onto the shared
// sheets of the page cache, and FntBuildGeometry makes one quad per band, whose texture
// coordinates are then moved to the page's place on its sheet. Bands must be rendered in rising
// order from 0, since text position and pen carry over from one to the next.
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

// Smallest power of two not below n: 0 and 1 give 1, 21 gives 32.
u32 FntPow2(u32 n) {
    u32 p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

// Rounds down: 255 gives 7, 256 gives 8, and 0 gives 0.
u32 FntLog2(u32 n) {
    u32 l = 0;
    while ((1u << (l + 1)) <= n)
        ++l;
    return l;
}

// Finds the pixel range that clip leaves visible. Position y grows upwards while rows count down
// from the top, so clip.y0 cuts the bottom rows and clip.y1 the top ones. With height and pixel
// height both 20, position.y 0 and a clip from 5 to 18, m_top is 2 and m_bottom is 15.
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
        // Text that is clipped away gets a zero range, which still gives one 4 by 4 band, so there
        // is at least one page.
        if (m_left >= m_right || m_top >= m_bottom)
            m_left = m_top = m_right = m_bottom = 0;
    }
    // The 2 extra columns are a border column on each side. Text of 300 by 20 pixels gets bands of
    // 256 by 32.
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

// Neighbouring bands share one column, so a band advances by its width less 1. For m_left 0,
// m_right 300 and a band width of 256, band 0 runs from -1 up to 255 (exclusive) and band 1 from
// 254 up to 301, in a buffer 64 wide (47 rounded up). Band 2 would start at 510 and doesn't exist.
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
    // Must agree with the bands GetBand accepts: 254 columns give 1, 255 give 2, and 0 still gives
    // 1.
    const u32 bands = (n + 255) / 255 ? (n + 255) / 255 : 1;
    pages->pageCount = (bands + bandsPerPage - 1) / bandsPerPage;
    // Bands on the last page, from 1 to bandsPerPage. With 8 per page, 10 bands leave 2 and 16
    // leave 8, where a plain remainder would give 0.
    const u32 l = (bands - 1) % bandsPerPage + 1;
    FntDims last;
    if (l >= 2) {
        last = {256, Max(4, FntPow2(l * bandH))};
    } else {
        // Width of a lone band on the last page, the same figure GetBand uses: 300 columns give
        // 555 % 255 + 2 = 47.
        const u32 e = n + 2 > 256 ? (n + 255) % 255 + 2 : n + 2;
        last = {Max(4, Max(FntPow2(e), bandH)), bandH};
    }
    // Keeps the page no wider than 8 times its height: 256 by 16 becomes 256 by 32.
    while (FntLog2(last.w) > FntLog2(last.h) + 3)
        last.h *= 2;
    pages->lastDims = last;
    pages->fullDims = pages->pageCount >= 2 ? FntDims{256, 256} : last;
    pages->lastLevels = Min(m_levelCount, Max(FntLog2(last.w), FntLog2(last.h)) + 1);
    pages->fullLevels = pages->pageCount > 1 ? m_levelCount : pages->lastLevels;
}

// Bands are stacked from the top of a page: with 8 bands of 32 rows per page, band 10 goes to page
// 1 at row 64.
void CFntBand::GetBandPos(u32 i, u32 *page, FntPos *pos) const {
    const u32 bandsPerPage = Max(1, FONT_MAX_CY / m_bandDims.h);
    *page = i / bandsPerPage;
    *pos = {0, (i % bandsPerPage) * m_bandDims.h};
}

// The buffer is used with rows packed at dims.w, which may be narrower than m_bandDims.w, so the
// caller must take dims.w as its pitch.
u8 *CFntBand::ClearLevel0(FntDims dims) {
    ASSERT(dims.w * dims.h <= m_bandDims.w * m_bandDims.h);
    memset(m_levels[0], 0, dims.w * dims.h);
    return m_levels[0];
}

// On entry textPos and pen give the character to start with; on return they are moved to the one
// the next band resumes at. minTop and maxBottom widen over the calls, so the caller sets them
// once before its loop.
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
    // The saved pen already includes any gap in front of its character, so a resumed band starts
    // with first set and adds none.
    u32 first = 1;
    bool marker = false, hotkey = false;
    FntHotkey recorded = {-1, 0};
    for (const char16_t *p = *textPos; p != textEnd && *p; ++p) {
        // The marker is not drawn and takes no width; a second underscore right after it is drawn
        // as a character.
        if ((flags & GR_TEXT_HOTKEY) && *p == u'_' && !marker) {
            marker = true;
            hotkey = true;
            continue;
        }
        marker = false;
        i32 x;
        const FntGlyph *glyph = IGrFontFindGlyph(font, *p);
        // The lookup can leave the font dirty again, so it is cleaned before the glyph's data is
        // used.
        if (font->m_dirty)
            IGrFontClean(font);
        if (glyph) {
            x = (i32)FntAdvancePlace(&s, *glyph, glyph->profiled && !first ? gap : 0, first);
            // m_maxWidth stands in for the glyph's own width, so glyphs that can't reach the band
            // are skipped without fetching their data.
            if (x + (i32)font->m_maxWidth > clip.x0 && x < clip.x1 && y1 > clip.y0) {
                const FntRange *range = IGrFontGlyphRange(font, glyph);
                // Glyph columns hidden left of the band. With clip.x0 254 and x 250, 4 columns are
                // skipped and drawing starts at buffer column 0.
                const i32 cx0 = x < clip.x0 ? clip.x0 - x : 0;
                const FntClip glyphClip = {(u32)cx0, (u32)clip.y0, (u32)(clip.x1 - x), (u32)y1};
                FntGlyphDraw(*glyph, range->data.begin(), range->data.Count(), buffer + (x - clip.x0 + cx0),
                             dims.w, glyphClip);
                if (hotkey && recorded.column < 0) {
                    recorded.column = cx0 + x - clip.x0;
                    recorded.width = FntGlyphGetSize(*glyph, range->data.begin(), range->data.Count()).width;
                }
            }
            // A profiled glyph puts the gap behind itself in the next step, so the glyph after it
            // must not add one in front. After an unprofiled glyph first is 0, and a profiled one
            // adds the gap itself.
            first = glyph->profiled;
            FntAdvanceAdvance(&s, *glyph, glyph->profiled ? gap : (flags & GR_TEXT_BOLD) ? 1 : 0);
        } else {
            x = (i32)FntAdvanceSpace(&s, font->m_spaceWidth);
            first = 1;
        }
        hotkey = false;
        // Keeps the last character that starts at or left of the next band's edge, since it may
        // reach across and must be drawn again there. With the edge at 254 and characters at 250
        // and 260, the next band resumes at 250.
        if (x <= nextClipLeft) {
            *textPos = p;
            *pen = (u32)x;
        }
        if (x >= clip.x1)
            break;
    }
    // Lines in the buffer's own rows (row 0 is text row y0).
    const u32 lineEnd = Min(dims.w, (u32)(clip.x1 > 0 ? clip.x1 : 0));
    // With no visible rows there is no bottom row, and the row index below would go negative.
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
    // One entry more than there are pages: the vertices of page p run from entry p to entry p + 1.
    // Ten bands at 8 per page give 0, 32, 40.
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
        // Each page becomes a geoset with its own slice of the vertices, so its indices restart at
        // 0.
        if (page != lastPage)
            local = 0;
        lastPage = page;
        const FntDims pd = page + 1 == pages.pageCount ? pages.lastDims : pages.fullDims;
        const float pw = (float)pd.w, ph = (float)pd.h;
        const float u0 = (float)pos.x / pw, u1 = ((float)pos.x + bw) / pw;
        const float v0 = (float)pos.y / ph, v1 = ((float)pos.y + bh) / ph;
        // One pixel less than the band's width, because the next band repeats the last column. The
        // half-texel shift in IGrFontBuildModel shortens the texture span to match.
        const float right = X + s * (bw - 1);
        FntVertex *v = vertices->begin() + 4 * i;
        // Row 0 of the texture is the top of the text, so v0 goes with the larger y.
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

// ---------------------------------------------------------------------------
// Glyph page cache and text models

namespace {

// Exists only while references from IGrFontPageCacheAcquire are held. Its m_sheets and m_lastUse
// run in parallel, so an entry is added to or removed from both together.
CGrFontPageCache *g_pageCache = nullptr;

u32 SheetCount() {
    return g_pageCache ? g_pageCache->m_sheets.Count() : 0;
}

} // namespace

CGrFontPageCache::~CGrFontPageCache() {
    for (CIGrTextureSheet *sheet : m_sheets)
        IGrTextureSheetDestroy(sheet);
    ArrayClear(m_sheets);
    ArrayClear(m_lastUse);
}

CGrFontPageCache *IGrFontPageCacheAcquire() {
    if (!g_pageCache) {
        g_pageCache = new CGrFontPageCache();
        IGrFontSetPageSheetCounter(SheetCount);
    }
    ++g_pageCache->m_refCount;
    return g_pageCache;
}

void IGrFontPageCacheRelease(CGrFontPageCache *cache) {
    ASSERT(cache == g_pageCache && cache->m_refCount > 0);
    if (--cache->m_refCount == 0) {
        // The global and the counter are cleared first, so neither leads to the cache while it is
        // being deleted.
        g_pageCache = nullptr;
        IGrFontSetPageSheetCounter(nullptr);
        delete cache;
    }
}

u32 IGrFontPageCacheSheetCount() {
    return SheetCount();
}

void IGrFontPageCacheTrim(u32 now) {
    if (!g_pageCache)
        return;
    CGrFontPageCache *cache = g_pageCache;
    // Runs from the end down, so a removal doesn't shift sheets that are still to be checked.
    for (u32 i = cache->m_sheets.Count(); i-- > 0;) {
        CIGrTextureSheet *sheet = cache->m_sheets[i];
        if (sheet->m_rects.Head()) {
            // A text still shows a page of it.
            cache->m_lastUse[i] = now;
            continue;
        }
        // The unsigned difference survives a wrapped clock: now 5 and last use 0xFFFFFFFB give 10.
        if (now - cache->m_lastUse[i] <= FNT_RANGE_IDLE_MS)
            continue;
        IGrTextureSheetDestroy(sheet);
        ArrayRemoveOrdered(cache->m_sheets, i);
        ArrayRemoveOrdered(cache->m_lastUse, i);
    }
}

// Takes the first sheet with room and opens a new 256 by 256 one only if none has any. rectDims
// must fit an empty sheet, and levels may not exceed 1, as the sheets have no mipmaps.
CIGrTextureRef *GrFontPageCacheAdd(CGrFontPageCache *cache, FntDims rectDims, const void *const *pixels,
                                   u32 format, FntDims imageDims, u32 levels, FntPos *position) {
    ImgRect rect;
    const ImgDims data = {rectDims.w, rectDims.h}, dims = {imageDims.w, imageDims.h};
    const u32 now = IGrFontGetClock();
    for (u32 i = 0; i < cache->m_sheets.Count(); ++i)
        if (CIGrTextureRef *ref =
                IGrTextureSheetAllocateBits(cache->m_sheets[i], data, pixels, format, dims, levels, &rect)) {
            cache->m_lastUse[i] = now;
            *position = {rect.x0, rect.y0};
            return ref;
        }
    CIGrTextureSheet *sheet = IGrTextureSheetCreate({256, 256}, format, GR_TEXTURE_NO_MIPMAPS);
    ArrayAdd(cache->m_sheets, sheet);
    ArrayAdd(cache->m_lastUse, now);
    CIGrTextureRef *ref = IGrTextureSheetAllocateBits(sheet, data, pixels, format, dims, levels, &rect);
    ASSERT(ref);
    *position = {rect.x0, rect.y0};
    return ref;
}

CIGrModel *IGrFontBuildModel(CIGrFont *font, const char16_t *text, const char16_t *end, float height,
                             const FntPoint3 &position, const FntRect &clip, u32 color, u32 flags) {
    GrFontMetrics size;
    u32 count;
    IGrFontMeasure(font, &size, text, end, 0xFFFFFFFF, flags, &count);
    const FntDims pixelSize = {size.maxWidth, size.height};
    CFntBand bands;
    bands.Init(height, position, clip, pixelSize);
    FntPageInfo pages;
    bands.GetPages(&pages);
    CArray<CArray<u16> *> images(8);
    for (u32 p = 0; p < pages.pageCount; ++p) {
        const FntDims d = p + 1 == pages.pageCount ? pages.lastDims : pages.fullDims;
        CArray<u16> *image = new CArray<u16>();
        ArraySetCount(*image, d.w * d.h);
        memset(image->begin(), 0, image->Bytes());
        ArrayAdd(images, image);
    }
    FntColorSetConverter(nullptr);
    const u32 *ramp = FntColorGet(GR_FORMAT_ARGB4444, color, font->m_levels);

    const char16_t *textPos = text;
    u32 pen = 0, minTop = 256, maxBottom = 0, rendered = 0;
    FntDims bandDims;
    while (IGrFontRenderBand(font, &bands, rendered, &bandDims, end, &textPos, &pen, flags, &minTop, &maxBottom)) {
        u32 page;
        FntPos pos;
        bands.GetBandPos(rendered, &page, &pos);
        ASSERT(page < pages.pageCount);
        const FntDims d = page + 1 == pages.pageCount ? pages.lastDims : pages.fullDims;
        void *dest[1] = {images[page]->begin()};
        const u8 *src[1] = {bands.GetLevels()[0]};
        // The page is as wide as the widest band placed on it.
        FontConvert(dest, pos, d.w, src, {Min(bandDims.w, d.w), bandDims.h}, 1, flags, ramp, 2);
        ++rendered;
    }

    CGrFontPageCache *cache = IGrFontPageCacheAcquire();
    CArray<CIGrTextureRef *> textures(8);
    CArray<FntPos> sheetPos(8);
    for (u32 p = 0; p < pages.pageCount; ++p) {
        const FntDims d = p + 1 == pages.pageCount ? pages.lastDims : pages.fullDims;
        FntDims rect = d;
        // A lone band needs only the rows it used, rounded up to a multiple of 4 with at least one
        // to spare, but no more than d.h: 18 rows take 20, and 20 take 24.
        if (rendered < 2 && maxBottom > minTop)
            rect.h = Min(d.h, Max(4, (maxBottom - minTop + 4) & ~3u));
        else if (rendered < 2)
            rect.h = 4;
        const void *bits[1] = {images[p]->begin()};
        FntPos at;
        ArrayAdd(textures, GrFontPageCacheAdd(cache, rect, bits, GR_FORMAT_ARGB4444, d, 1, &at));
        ArrayAdd(sheetPos, at);
        ArrayClear(*images[p]);
        delete images[p];
    }
    ArrayClear(images);

    CArray<FntVertex> vertices;
    CArray<u16> indices;
    CArray<u32> pageStarts;
    FntBuildGeometry(height, position, clip, pixelSize, bands, rendered, &vertices, &indices, &pageStarts);
    CArray<IGrIdObject *> geosets(8);
    CArray<CIGrMaterial *> materials(8);
    for (u32 p = 0; p < pages.pageCount; ++p) {
        const FntDims d = p + 1 == pages.pageCount ? pages.lastDims : pages.fullDims;
        const u32 first = pageStarts[p], last = pageStarts[p + 1] > first ? pageStarts[p + 1] : first;
        for (u32 v = first; v < last; ++v) {
            FntVertex &vertex = vertices[v];
            // Page coordinates become sheet coordinates: u 0.5 on a page 64 wide at sheet x 128 is
            // (32 + 128) / 256 = 0.625.
            vertex.u = ((float)d.w * vertex.u + (float)sheetPos[p].x) / 256.0f;
            vertex.v = ((float)d.h * vertex.v + (float)sheetPos[p].y) / 256.0f;
            // 1/512 is half a texel of a 256 wide sheet. Odd vertices are the right-hand ones, so
            // both sides move inwards to the centres of the band's outer columns.
            vertex.u += ((v - first) & 1) ? -1.0f / 512 : 1.0f / 512;
            vertex.v += 1.0f / 512;
        }
        static const u32 texOp = 7, texFlags = 0x19A;
        static const i32 texArray = 0, texTransform = -1;
        CIGrTextureRef *texture = textures[p];
        ArrayAdd(materials, IGrMaterialCreate(1, &texture, &texOp, &texFlags, &texArray, &texTransform, 0x3E0, 0));
        const u32 vertexCount = last - first;
        // Four vertices go with six indices, so counts and offsets convert by 3/2: first vertex 32
        // means first index 48.
        ArrayAdd(geosets, (IGrIdObject *)IGrGeosetCreate(vertexCount, GR_FVF_POSITION | GR_FVF_TEXCOORDS(1),
                                                         vertices.begin() + first, vertexCount * 3 / 2,
                                                         indices.begin() + first * 3 / 2, 0));
    }
    CIGrModel *model = IGrModelCreate(pages.pageCount, geosets.begin(), materials.begin(), nullptr, nullptr);
    IGrModelSetLayer(model, 6);
    if (pages.pageCount)
        IGrModelResetWorldTransform(model, 0);
    for (u32 p = 0; p < pages.pageCount; ++p) {
        IGrRefRelease(geosets[p]);
        IGrRefRelease(materials[p]);
        IGrRefRelease(textures[p]);
    }
    // This deletes the cache if nobody else holds it. The model's rectangles may then outlive
    // their sheets, which their records allow for with a null m_sheet.
    IGrFontPageCacheRelease(cache);
    return model;
}

HGrModel GrFontBuildModel(HGrFont font, const char16_t *text, u32 length, float height, const FntPoint3 &position,
                          const FntRect &clip, u32 color, u32 flags) {
    CIGrFont *fontPtr = IGrFontFromHandle(font);
    ASSERT(fontPtr);
    ASSERT(text);
    ASSERT(height > 0);
    IGrFontNoteBuildModel();
    CIGrModel *model = IGrFontBuildModel(fontPtr, text, text + length, height, position, clip, color, flags);
    ASSERT(PropIsInteractive());
    HGrModel handle = (HGrModel)HandleCreate(model, "HGrModel", GR_KEY_MODEL, nullptr, nullptr);
    // Dropped only after the handle exists, since the handle is what keeps the model alive from
    // here on.
    IGrRefRelease(model);
    return handle;
}
