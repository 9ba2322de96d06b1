// Text layout for text models: the string's measured pixel grid is kept
// inside the clip rectangle, cut into horizontal bands of at most 256
// columns that are rasterised one at a time into 8-bit coverage, and the
// bands are stacked into 256-row glyph pages; each band becomes one quad.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "engine/gr/grfont.h"
#include "engine/gr/grfontramp.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtex.h"
#include "engine/gr/grtexsheet.h"

constexpr u32 FONT_MAX_CY = 256;
constexpr u32 FONT_MAX_LEVELS = 9;

struct FntPoint3 {
    float x, y, z;
};

struct FntRect {
    float x0, y0, x1, y1; // y grows upward
};

// A band's columns x0 .. x1 - 1 and rows y0 .. y1 - 1 in text pixels; buffer
// column 0 is text column x0, which may be -1.
struct FntBandClip {
    i32 x0, y0, x1, y1;
};

struct FntPageInfo {
    u32 pageCount;
    FntDims fullDims, lastDims;
    u32 fullLevels, lastLevels;
};

class CFntBand {
public:
    void Init(float height, const FntPoint3 &position, const FntRect &clip, FntDims pixelSize);
    // Band i's buffer dims, clip and the first column of band i + 1; false
    // when there is no band i.
    bool GetBand(u32 i, FntDims *dims, FntBandClip *clip, i32 *nextClipLeft) const;
    void GetPages(FntPageInfo *pages) const;
    void GetBandPos(u32 i, u32 *page, FntPos *pos) const;
    // Zeroes dims.w x dims.h bytes of level 0 and returns it.
    u8 *ClearLevel0(FntDims dims);
    u8 *const *GetLevels() { return m_levels; }

    FntDims m_bandDims = {0, 0};
    CArray<u8> m_buffer;
    u8 *m_levels[FONT_MAX_LEVELS] = {};
    u32 m_left = 0, m_top = 0, m_right = 0, m_bottom = 0;
    u32 m_levelCount = 0;
};

// The smallest power of two >= n (n >= 1).
u32 FntPow2(u32 n);
u32 FntLog2(u32 n);

struct FntHotkey {
    i32 column; // buffer column, -1 for none
    u32 width;
};

// Rasterises band i of the text into level 0 of the band buffer. textPos
// and pen carry where band i + 1 starts; minTop and maxBottom collect the
// rows used. False when there is no band i.
bool IGrFontRenderBand(CIGrFont *font, CFntBand *bands, u32 i, FntDims *bandDims, const char16_t *textEnd,
                       const char16_t **textPos, u32 *pen, u32 flags, u32 *minTop, u32 *maxBottom);

struct FntVertex {
    float x, y, z, u, v;
};

// One quad per band (4 vertices, 6 page-local indices); pageStarts[p] is the
// first vertex of page p, pageStarts[pages] the vertex count.
void FntBuildGeometry(float height, const FntPoint3 &position, const FntRect &clip, FntDims pixelSize,
                      const CFntBand &bands, u32 bandCount, CArray<FntVertex> *vertices, CArray<u16> *indices,
                      CArray<u32> *pageStarts);


// Texture sheets shared by every font's glyph pages; created with the first
// font and destroyed with the last.
class CGrFontPageCache : public CRefObject {
public:
    ~CGrFontPageCache() override;
    CArray<CIGrTextureSheet *> m_sheets{64};
    // Per sheet, the font clock when a page was last placed on it or it was
    // last seen holding one.
    CArray<u32> m_lastUse{64};
};

// The shared cache with one more reference (created on first use).
CGrFontPageCache *IGrFontPageCacheAcquire();
void IGrFontPageCacheRelease(CGrFontPageCache *cache);
// Places a page rectangle of rectDims from the image (format, imageDims) in
// the first sheet with room, or a new one; returns the texture of the
// rectangle (one reference for the caller) and its position in the sheet.
CIGrTextureRef *GrFontPageCacheAdd(CGrFontPageCache *cache, FntDims rectDims, const void *const *pixels,
                                   u32 format, FntDims imageDims, u32 levels, FntPos *position);
u32 IGrFontPageCacheSheetCount();
// Destroys the sheets that hold no page and have held none for more than
// FNT_RANGE_IDLE_MS before `now` (the font clock).
void IGrFontPageCacheTrim(u32 now);

// A model drawing the text `height` world units high with its lower left
// corner at position, clipped to clip, in colour (ARGB) with the text flags.
HGrModel GrFontBuildModel(HGrFont font, const char16_t *text, u32 length, float height, const FntPoint3 &position,
                          const FntRect &clip, u32 color, u32 flags);
CIGrModel *IGrFontBuildModel(CIGrFont *font, const char16_t *text, const char16_t *end, float height,
                             const FntPoint3 &position, const FntRect &clip, u32 color, u32 flags);
