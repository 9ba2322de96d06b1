// Image lists: many small images of one size on shared texture pages, each
// addressed by an index. Icons, item pictures and other per-entry art are
// drawn from them (one material per page, so every image of a page draws with
// the same material) and written into them at run time.
//
// A list has one or two texture layers. Pages and their materials come into
// being lazily: a page texture when an image of the page is first written, a
// page material when an image of the page is first asked for. Indices are
// handed out by FrameImageListAllocIndex (or exist from the start for a list
// made from an art file) and come back through FrameImageListFreeIndex; the
// last one released is handed out first.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/mathutil.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grstage.h"
#include "engine/gr/grtex.h"

HANDLE_DECLARE(HFrameImageList);

constexpr u32 FRAME_KEY_IMAGE_LIST = HandleMakeKey("fiml");
constexpr u32 FRAME_IMAGE_LIST_LAYERS = 2;
// Pages are at most this wide and tall; so are the images of lists whose
// pages are sized from their images.
constexpr u32 FRAME_IMAGE_LIST_MAX_PAGE = 512;
// The renderer's smallest texture side.
constexpr u32 FRAME_IMAGE_LIST_MIN_PAGE = 4;
constexpr u32 FRAME_IMAGE_LIST_CHUNK = 64;
// Flags of page textures and of the ARGB copies of images.
constexpr u32 FRAME_IMAGE_LIST_TEXTURE_FLAGS =
    GR_TEXTURE_FULL_DETAIL | GR_TEXTURE_NO_MIPMAPS | GR_TEXTURE_ENABLE_MODIFICATION;
constexpr u32 FRAME_IMAGE_LIST_MATERIAL_FLAGS = 0x3E0;
// Argument bits every layer of a page material carries (clamped coordinates).
constexpr u32 FRAME_IMAGE_LIST_CLAMP_ARGS = GR_TEXFLAG_CLAMP_U | GR_TEXFLAG_CLAMP_V;

// Bits of the `flags` of the writing operations.
enum : u32 {
    FRAME_IMAGE_WRITE_BLT_FLAG = 0x1, // passed to the renderer's blit
    FRAME_IMAGE_WRITE_LAYER = 0x2,    // writes the second layer
};

// ---------------------------------------------------------------------------
// Public operations

// An empty list of imgDims images, each page as large as one image rounded
// up to a power of two. An image larger than a page is refused.
HFrameImageList FrameImageListCreate(u32 format, u32 texOp, u32 texArgs, const ImgDims &imgDims,
                                     u32 expectedCount);
// As FrameImageListCreate for image sizes that come from data: a size no page
// can hold is logged and gives a list that holds no pictures (its indices
// still come and go; its images draw as nothing and writes are dropped).
HFrameImageList FrameImageListCreateFromData(u32 format, u32 texOp, u32 texArgs, const ImgDims &imgDims,
                                             u32 expectedCount);
// A list whose page 0 of layer 0 is an art file of artDims holding `count`
// images, indices 0 .. count - 1.
HFrameImageList FrameImageListCreateFromArt(u32 format, u32 texOp, u32 texArgs, const ImgDims &imgDims,
                                            const ImgDims &artDims, const char16_t *artFilename, u32 count);
// Adds the second texture layer.
void FrameImageListAddLayer(HFrameImageList imgList, u32 format, u32 texOp, u32 texArgs);
// Extra material flags and the sort order of page materials built from now on.
void FrameImageListSetMaterial(HFrameImageList imgList, u32 materialFlags, u32 sortOrder);

u32 FrameImageListAllocIndex(HFrameImageList imgList);
void FrameImageListFreeIndex(HFrameImageList imgList, u32 index);

// The material of the image's page (a new reference) and the image's texture
// rectangle on it. A page nothing was written to gets its empty texture.
HGrMaterial FrameImageListGetImage(HFrameImageList imgList, u32 index, MathVec2 *texDims, MathVec2 *texPos);
MathVec2 FrameImageListGetDims(HFrameImageList imgList);
// A new ARGB 8888 texture holding the image, with the image's texture
// rectangle on it; the caller owns it.
HGrTexture FrameImageListCopyImageArgb(HFrameImageList imgList, u32 index, MathVec2 *texDims, MathVec2 *texPos);

// Copies an image-sized rectangle at srcPos of the source texture into the
// image.
void FrameImageListSetImage(HFrameImageList imgList, u32 index, HGrTexture source, const ImgDims &srcPos,
                            u32 bltWord, u32 flags);
// Copies srcRect of the source texture to the image's position + offset; what
// would reach past the image is left out.
void FrameImageListWriteImage(HFrameImageList imgList, u32 index, const ImgDims &offset, HGrTexture source,
                              const ImgRect &srcRect, u32 bltWord, u32 flags);
// Copies one image between lists of the same image size (the layer that
// `flags` selects, in both lists).
void FrameImageListCopyImage(HFrameImageList dstList, u32 dstIndex, HFrameImageList srcList, u32 srcIndex,
                             u32 flags);

// ---------------------------------------------------------------------------
// Internals

class CIFrameImageList : public CRefObject {
public:
    CIFrameImageList();
    ~CIFrameImageList() override;

    // Whether the list holds no pictures (refused image size).
    bool IsEmpty() const { return !m_pageDims.x; }
    void CheckIndex(u32 index) const;
    // Page and pixel position of an image.
    u32 ImagePos(u32 index, ImgDims *pos) const;
    // The page texture of a layer, created when missing.
    HGrTexture WritablePage(u32 layer, u32 page);
    void Write(u32 index, const ImgDims &offset, HGrTexture source, const ImgRect &srcRect, u32 bltWord, u32 flags);

    u32 layerCount = 1;
    u32 format[FRAME_IMAGE_LIST_LAYERS] = {};
    u32 texOp[FRAME_IMAGE_LIST_LAYERS] = {};
    u32 texArgs[FRAME_IMAGE_LIST_LAYERS] = {};
    CArray<HGrTexture> pages[FRAME_IMAGE_LIST_LAYERS];
    CArray<HGrMaterial> materials{FRAME_IMAGE_LIST_CHUNK};
    ImgDims m_imgDims = {0, 0};
    ImgDims m_pageDims = {0, 0};
    u32 m_nextIndex = 0;
    CArray<u32> m_freeIndices{FRAME_IMAGE_LIST_CHUNK};
    u32 materialFlags = 0;
    u32 sortOrder = 0;
};

CIFrameImageList *IFrameImageListFromHandle(HFrameImageList imgList);
