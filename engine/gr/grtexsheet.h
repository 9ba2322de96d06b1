// Texture sheets: many small images packed into one texture. Every
// rectangle is handed out as its own texture reference on the sheet's
// texture and returns to the sheet when that reference dies; rectangles may
// outlive their sheet.
#pragma once

#include "engine/gr/grrectsheet.h"
#include "engine/gr/grtex.h"

HANDLE_DECLARE(HGrTextureSheet);

class CIGrTextureSheet;

struct CIGrTextureSheetRect {
    CLink m_link;
    CIGrRectangleSheet::Node *m_node;
    CIGrTextureSheet *m_sheet; // null once the sheet is gone
};

class CIGrTextureSheet : public CRefObject {
public:
    CIGrTextureSheet(const ImgDims &dims, u32 format, u32 flags);
    ~CIGrTextureSheet() override;

    // A reference (one reference added) on the sheet's texture for a new
    // rectangle of w x h, the image blitted into it when bits are given;
    // null when it does not fit.
    CIGrTextureRef *Allocate(u32 w, u32 h, ImgRect *rect);
    CIGrTextureRef *GetTexture(); // the sheet's own reference, created on first use

    CListDecl<CIGrTextureSheetRect, &CIGrTextureSheetRect::m_link> m_rects;
    u32 m_flags;
    u32 m_format;
    CIGrRectangleSheet m_alloc;
    CArray<CIGrTextureSheetRect *> m_spare{64};
    CIGrTextureRef *m_texture = nullptr;
};

// Render-target sheets in ARGB 8888 for callers outside the renderer.
HGrTextureSheet GrTextureSheetCreate(const ImgDims &dims);
HGrTexture GrTextureSheetAllocate(HGrTextureSheet sheet, const ImgDims &dims, ImgRect *rect);
HGrTexture GrTextureSheetGetTexture(HGrTextureSheet sheet);
bool GrTextureSheetCanFit(HGrTextureSheet sheet, const ImgDims &dims);
bool GrTextureSheetIsFull(HGrTextureSheet sheet);
void GrTextureSheetRelease(HGrTextureSheet sheet);

CIGrTextureSheet *IGrTextureSheetCreate(const ImgDims &dims, u32 format, u32 flags);
void IGrTextureSheetDestroy(CIGrTextureSheet *sheet);
// Allocates a rectangle of dataDims and blits level 0 .. levels - 1 of the
// image (format, dims) into it at once.
CIGrTextureRef *IGrTextureSheetAllocateBits(CIGrTextureSheet *sheet, const ImgDims &dataDims,
                                            const void *const *bits, u32 format, const ImgDims &dims, u32 levels,
                                            ImgRect *rect);
void IGrTextureSheetFree(CIGrTextureSheetRect *record);
