// Image lists.
#include "engine/frame/frameimagelist.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/log.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/img/imgfmt.h"

namespace {

// The side of a page or copy that holds `side` texels: the next power of two,
// at least the renderer's smallest side.
u32 PageSide(u32 side) {
    // Doubles the smallest side until `side` fits: if the smallest were 32, a side of 5 would give
    // 32 and 33 would give 64. `side` must not exceed 0x80000000, the highest power of two in a
    // u32, or doubling could never reach it.
    u32 result = FRAME_IMAGE_LIST_MIN_PAGE;
    while (result < side)
        result <<= 1;
    return result;
}

// The key must match the one IFrameImageListFromHandle passes to HandleFind.
HFrameImageList MakeHandle(CIFrameImageList *list) {
    return (HFrameImageList)HandleCreate(list, "HFrameImageList", FRAME_KEY_IMAGE_LIST, nullptr, nullptr);
}

// Fills layer 0 only and leaves m_pageDims as constructed; a caller whose list is to hold images
// sets the page size itself. The clamp bits are added here and in FrameImageListAddLayer, so they
// do not depend on the texArgs passed in.
CIFrameImageList *NewList(u32 format, u32 texOp, u32 texArgs, const ImgDims &imgDims) {
    ASSERT(format < GR_FORMATS);
    CIFrameImageList *list = new CIFrameImageList;
    list->format[0] = format;
    list->texOp[0] = texOp;
    list->texArgs[0] = texArgs | FRAME_IMAGE_LIST_CLAMP_ARGS;
    list->m_imgDims = imgDims;
    return list;
}

// A zero side is refused as well as one too large, since ImagePos divides by the image size.
bool PageHolds(const ImgDims &imgDims) {
    return imgDims.x && imgDims.y && imgDims.x <= FRAME_IMAGE_LIST_MAX_PAGE &&
           imgDims.y <= FRAME_IMAGE_LIST_MAX_PAGE;
}

} // namespace

// ---------------------------------------------------------------------------
// The list object

CIFrameImageList::CIFrameImageList() {
    for (CArray<HGrTexture> &layer : pages)
        layer.m_chunk = FRAME_IMAGE_LIST_CHUNK;
}

CIFrameImageList::~CIFrameImageList() {
    // Materials handed out by FrameImageListGetImage are duplicates, so releasing the list's own
    // handles below does not take them from their holders.
    ASSERT(!m_refCount);
    for (CArray<HGrTexture> &layer : pages) {
        // A slot is null where a higher page came into use first, so the release has to accept
        // null.
        for (u32 i = 0; i < layer.m_count; ++i)
            HandleReleaseSafe(layer[i]);
        ArrayClear(layer);
    }
    for (u32 i = 0; i < materials.m_count; ++i)
        HandleReleaseSafe(materials[i]);
    ArrayClear(materials);
    ArrayClear(m_freeIndices);
}

// Asserts that the index was given out and is not on the free list, which catches both use after
// freeing and a second free. The scan is linear in the number of freed indices.
void CIFrameImageList::CheckIndex(u32 index) const {
    ASSERT(index < m_nextIndex);
    for (const u32 *ptr = m_freeIndices.begin(); ptr != m_freeIndices.end(); ++ptr)
        ASSERT(index != *ptr);
}

// Images fill a page row by row, and what is left beyond the last whole cell stays unused. With
// pages of 256 x 128 and images of 60 x 40 there are 4 per row and 12 per page, so index 17 is
// slot 5 of page 1, at (60, 40). The page must hold at least one image, or perPage would be 0.
u32 CIFrameImageList::ImagePos(u32 index, ImgDims *pos) const {
    const u32 perRow = m_pageDims.x / m_imgDims.x;
    const u32 perPage = perRow * (m_pageDims.y / m_imgDims.y);
    const u32 slot = index % perPage;
    pos->x = m_imgDims.x * (slot % perRow);
    pos->y = m_imgDims.y * (slot / perRow);
    ASSERT(pos->x < m_pageDims.x);
    ASSERT(pos->y < m_pageDims.y);
    return index / perPage;
}

// Makes page textures on demand, each layer on its own. The list keeps ownership of the returned
// handle, so callers do not release it.
HGrTexture CIFrameImageList::WritablePage(u32 layer, u32 page) {
    CArray<HGrTexture> &layerPages = pages[layer];
    if (page >= layerPages.m_count) {
        const u32 old = layerPages.m_count;
        ArraySetCount(layerPages, page + 1);
        for (u32 i = old; i <= page; ++i)
            layerPages[i] = nullptr;
    }
    if (!layerPages[page]) {
        // A material lists the textures that existed when it was built, so a layer's new texture
        // would be missing from it. Later writes to the same texture need no rebuild.
        layerPages[page] = GrTextureCreateModifiable(format[layer], m_pageDims, 0, FRAME_IMAGE_LIST_TEXTURE_FLAGS);
        // The page's material is rebuilt with the new texture on next use.
        if (page < materials.m_count)
            materials[page] = (HGrMaterial)HandleReleaseSafe(materials[page]);
    }
    return layerPages[page];
}

void CIFrameImageList::Write(u32 index, const ImgDims &offset, HGrTexture source, const ImgRect &srcRect,
                             u32 bltWord, u32 flags) {
    CheckIndex(index);
    // Writes to an empty list are dropped without a message, though the index is still checked.
    if (IsEmpty())
        return;
    const u32 layer = (flags & FRAME_IMAGE_WRITE_LAYER) ? 1 : 0;
    // The second layer has to be added with FrameImageListAddLayer before anything is written to
    // it.
    ASSERT(layer < layerCount);
    // A write stays inside its image: the neighbours on the page are other
    // images.
    if (offset.x >= m_imgDims.x || offset.y >= m_imgDims.y)
        return;
    ImgRect rect = srcRect;
    // Only the far side is trimmed, so the first source texel still lands on the offset. In an
    // image 32 wide at offset 24, a source from 0 to 16 is cut to 0 to 8. The offset test above
    // keeps the subtraction from wrapping.
    if (rect.x1 > rect.x0 && rect.x1 - rect.x0 > m_imgDims.x - offset.x)
        rect.x1 = rect.x0 + (m_imgDims.x - offset.x);
    if (rect.y1 > rect.y0 && rect.y1 - rect.y0 > m_imgDims.y - offset.y)
        rect.y1 = rect.y0 + (m_imgDims.y - offset.y);
    ImgDims pos;
    const u32 page = ImagePos(index, &pos);
    // Comes after the tests above, so a write dropped there creates no page.
    HGrTexture texture = WritablePage(layer, page);
    GrTextureBlt(texture, {pos.x + offset.x, pos.y + offset.y}, source, rect, bltWord,
                 flags & FRAME_IMAGE_WRITE_BLT_FLAG);
}

CIFrameImageList *IFrameImageListFromHandle(HFrameImageList imgList) {
    ASSERT(imgList);
    CIFrameImageList *ptr = static_cast<CIFrameImageList *>(HandleFind(imgList, FRAME_KEY_IMAGE_LIST));
    ASSERT(ptr);
    return ptr;
}

// ---------------------------------------------------------------------------
// Creation

HFrameImageList FrameImageListCreate(u32 format, u32 texOp, u32 texArgs, const ImgDims &imgDims,
                                     u32 expectedCount) {
    (void)expectedCount;
    // Sizes are asserted here; FrameImageListCreateFromData tests them first and is the one to
    // call for sizes that may not fit.
    ASSERT(imgDims.x && imgDims.y);
    ASSERT(imgDims.x <= FRAME_IMAGE_LIST_MAX_PAGE && imgDims.y <= FRAME_IMAGE_LIST_MAX_PAGE);
    CIFrameImageList *list = NewList(format, texOp, texArgs, imgDims);
    // No texture is made yet. The rounded side is less than twice the image's unless the smallest
    // page side applies, so only images at most half that smallest side share a page along that
    // axis.
    list->m_pageDims = {PageSide(imgDims.x), PageSide(imgDims.y)};
    return MakeHandle(list);
}

HFrameImageList FrameImageListCreateFromData(u32 format, u32 texOp, u32 texArgs, const ImgDims &imgDims,
                                             u32 expectedCount) {
    // An unsuitable size is logged and still yields a handle, to a list whose page size is never
    // set, so the caller has a list to use and release either way.
    if (PageHolds(imgDims))
        return FrameImageListCreate(format, texOp, texArgs, imgDims, expectedCount);
    LogMsg(2, "Image list refused: images of %u x %u do not fit a page of at most %u x %u", imgDims.x, imgDims.y,
           FRAME_IMAGE_LIST_MAX_PAGE, FRAME_IMAGE_LIST_MAX_PAGE);
    return MakeHandle(NewList(format, texOp, texArgs, imgDims));
}

HFrameImageList FrameImageListCreateFromArt(u32 format, u32 texOp, u32 texArgs, const ImgDims &imgDims,
                                            const ImgDims &artDims, const char16_t *artFilename, u32 count) {
    ASSERT(artFilename);
    ASSERT(imgDims.x);
    ASSERT(imgDims.y);
    ASSERT(artDims.x >= imgDims.x);
    ASSERT(artDims.y >= imgDims.y);
    CIFrameImageList *list = NewList(format, texOp, texArgs, imgDims);
    // The file's size is not read back: artDims decides the cells and texture coordinates, and
    // also the size of pages added later.
    list->m_pageDims = artDims;
    ArrayAdd(list->pages[0], GrTextureCreateFromFile(artFilename, FRAME_IMAGE_LIST_TEXTURE_FLAGS));
    // Indices below count are in use from the start and need no FrameImageListAllocIndex. With art
    // of 256 x 128 and images of 64 x 64, 8 fit the art; with a count of 8 the next index is 8,
    // the first image of page 1.
    list->m_nextIndex = count;
    return MakeHandle(list);
}

void FrameImageListAddLayer(HFrameImageList imgList, u32 format, u32 texOp, u32 texArgs) {
    CIFrameImageList *ptr = IFrameImageListFromHandle(imgList);
    const u32 layer = ptr->layerCount;
    ASSERT(layer < FRAME_IMAGE_LIST_LAYERS);
    ASSERT(format < GR_FORMATS);
    ptr->format[layer] = format;
    ptr->texOp[layer] = texOp;
    ptr->texArgs[layer] = texArgs | FRAME_IMAGE_LIST_CLAMP_ARGS;
    // Raised last, once the layer's settings are in place. Materials already built stay valid: a
    // page's material is dropped when the new layer first gets a texture there.
    ptr->layerCount = layer + 1;
}

void FrameImageListSetMaterial(HFrameImageList imgList, u32 materialFlags, u32 sortOrder) {
    CIFrameImageList *ptr = IFrameImageListFromHandle(imgList);
    ASSERT(sortOrder < GR_SORTS);
    // Materials already built keep their earlier flags and sort order until they are rebuilt, so
    // set these before the first FrameImageListGetImage.
    ptr->materialFlags = materialFlags;
    ptr->sortOrder = sortOrder;
}

// ---------------------------------------------------------------------------
// Indices

u32 FrameImageListAllocIndex(HFrameImageList imgList) {
    CIFrameImageList *ptr = IFrameImageListFromHandle(imgList);
    if (ptr->m_freeIndices.m_count) {
        // The index freed last is reused first. Its texels are not cleared, so it shows the former
        // image until it is written.
        const u32 index = Top(ptr->m_freeIndices);
        ArrayTruncate(ptr->m_freeIndices, ptr->m_freeIndices.m_count - 1);
        return index;
    }
    // Keeps the counter from wrapping to 0 and giving out indices already in use.
    ASSERT(ptr->m_nextIndex != 0xFFFFFFFF);
    return ptr->m_nextIndex++;
}

void FrameImageListFreeIndex(HFrameImageList imgList, u32 index) {
    CIFrameImageList *ptr = IFrameImageListFromHandle(imgList);
    // Rejects an index already on the free list; a second entry would later give one index to two
    // owners. Pages are kept even when all their images are freed.
    ptr->CheckIndex(index);
    ArrayAdd(ptr->m_freeIndices, index);
}

// ---------------------------------------------------------------------------
// Images

HGrMaterial FrameImageListGetImage(HFrameImageList imgList, u32 index, MathVec2 *texDims, MathVec2 *texPos) {
    CIFrameImageList *ptr = IFrameImageListFromHandle(imgList);
    ASSERT(texDims);
    ASSERT(texPos);
    ptr->CheckIndex(index);
    *texDims = {0, 0};
    *texPos = {0, 0};
    // The zero texture position and size set above are the answer for an empty list.
    if (ptr->IsEmpty()) {
        // One transparent material for every image: drawn, it shows nothing.
        if (!ptr->materials.m_count) {
            HGrTexture clear = GrBuildColorTextureEx(0, 0);
            ArrayAdd(ptr->materials, GrMaterialCreate(1, &clear, ptr->texOp, ptr->texArgs, nullptr, nullptr,
                                                      ptr->materialFlags | FRAME_IMAGE_LIST_MATERIAL_FLAGS,
                                                      ptr->sortOrder));
            // Only the local reference to the texture is given up; the material goes on using it.
            HandleRelease(clear);
        }
        return (HGrMaterial)HandleDuplicate(ptr->materials[0]);
    }
    ImgDims pos;
    const u32 page = ptr->ImagePos(index, &pos);
    // An image 64 wide at x 64 on a page 256 wide gets position 64.5/256 and extent 63/256. It
    // spans texel centres 64.5 to 127.5, so bilinear filtering picks up nothing from its
    // neighbours.
    const float px = (float)ptr->m_pageDims.x, py = (float)ptr->m_pageDims.y;
    // Half-texel insets on every side.
    *texDims = {(float)ptr->m_imgDims.x / px - 1 / px, (float)ptr->m_imgDims.y / py - 1 / py};
    *texPos = {(float)pos.x / px + 0.5f / px, (float)pos.y / py + 0.5f / py};

    if (page >= ptr->materials.m_count) {
        const u32 old = ptr->materials.m_count;
        ArraySetCount(ptr->materials, page + 1);
        // The test below takes null as not built yet, so the new slots must not be left unset.
        for (u32 i = old; i <= page; ++i)
            ptr->materials[i] = nullptr;
    }
    if (!ptr->materials[page]) {
        // A page nothing was written to yet gets its (empty) texture now:
        // its images draw as nothing until they are written.
        bool any = false;
        for (u32 layer = 0; layer < ptr->layerCount; ++layer)
            any |= page < ptr->pages[layer].m_count && ptr->pages[layer][page];
        // Layer 0 is enough to give the material one texture; another layer joins when it is first
        // written, since WritablePage then drops this material.
        if (!any)
            ptr->WritablePage(0, page);
        HGrTexture textures[FRAME_IMAGE_LIST_LAYERS];
        u32 ops[FRAME_IMAGE_LIST_LAYERS], args[FRAME_IMAGE_LIST_LAYERS];
        u32 count = 0;
        for (u32 layer = 0; layer < ptr->layerCount; ++layer) {
            // Layers without a texture on this page are left out and the rest move up, so
            // textures, ops and args stay in step. If only layer 1 was written, it becomes entry 0
            // with its own op and args.
            if (page < ptr->pages[layer].m_count && ptr->pages[layer][page]) {
                textures[count] = ptr->pages[layer][page];
                ops[count] = ptr->texOp[layer];
                args[count] = ptr->texArgs[layer];
                ++count;
            }
        }
        ptr->materials[page] = GrMaterialCreate(count, textures, ops, args, nullptr, nullptr,
                                                ptr->materialFlags | FRAME_IMAGE_LIST_MATERIAL_FLAGS, ptr->sortOrder);
    }
    // The caller gets its own reference and releases it; the list keeps the original for the
    // page's other images.
    return (HGrMaterial)HandleDuplicate(ptr->materials[page]);
}

// The size in texels of one image, not of a page; it needs no texture and works for an empty list
// too.
MathVec2 FrameImageListGetDims(HFrameImageList imgList) {
    CIFrameImageList *ptr = IFrameImageListFromHandle(imgList);
    return {(float)ptr->m_imgDims.x, (float)ptr->m_imgDims.y};
}

HGrTexture FrameImageListCopyImageArgb(HFrameImageList imgList, u32 index, MathVec2 *texDims, MathVec2 *texPos) {
    CIFrameImageList *ptr = IFrameImageListFromHandle(imgList);
    ASSERT(texDims);
    ASSERT(texPos);
    ptr->CheckIndex(index);
    *texDims = {0, 0};
    *texPos = {0, 0};
    if (ptr->IsEmpty()) // an empty (transparent) picture
        return GrTextureCreateModifiable(GR_FORMAT_ARGB8888, {FRAME_IMAGE_LIST_MIN_PAGE, FRAME_IMAGE_LIST_MIN_PAGE},
                                         0, FRAME_IMAGE_LIST_TEXTURE_FLAGS);
    const ImgDims &d = ptr->m_imgDims;
    // The copy is rounded up like a page, with the image in its top-left corner: 48 texels on a
    // side of 64 run from 0.5/64 to 47.5/64. The caller releases the returned texture.
    const ImgDims dims = {PageSide(d.x), PageSide(d.y)};
    const float w = (float)dims.x, h = (float)dims.y;
    *texPos = {0.5f / w, 0.5f / h};
    *texDims = {(float)(d.x - 1) / w, (float)(d.y - 1) / h};

    ImgDims pos;
    const u32 page = ptr->ImagePos(index, &pos);
    const ImgRect rect = {pos.x, pos.y, pos.x + d.x, pos.y + d.y};
    HGrTexture result = GrTextureCreateModifiable(GR_FORMAT_ARGB8888, dims, 0, FRAME_IMAGE_LIST_TEXTURE_FLAGS);
    // Each layer's image is first blitted into this ARGB texture, whatever the layer's own format,
    // and then copied into the result in layer order, with the layer number passed along.
    HGrTexture scratch = GrTextureCreateModifiable(GR_FORMAT_ARGB8888, dims, 0, FRAME_IMAGE_LIST_TEXTURE_FLAGS);
    for (u32 layer = 0; layer < ptr->layerCount; ++layer) {
        // A layer with no texture for this page adds nothing; the copy is returned even if that is
        // true of every layer.
        if (page >= ptr->pages[layer].m_count || !ptr->pages[layer][page])
            continue;
        GrTextureBlt(scratch, {0, 0}, ptr->pages[layer][page], rect, 0, 0);
        GrTextureCopy(result, {0, 0}, scratch, layer);
    }
    HandleRelease(scratch);
    return result;
}

void FrameImageListSetImage(HFrameImageList imgList, u32 index, HGrTexture source, const ImgDims &srcPos,
                            u32 bltWord, u32 flags) {
    CIFrameImageList *ptr = IFrameImageListFromHandle(imgList);
    // The source rectangle has exactly the image's size, so Write has nothing to trim.
    const ImgRect rect = {srcPos.x, srcPos.y, srcPos.x + ptr->m_imgDims.x, srcPos.y + ptr->m_imgDims.y};
    ptr->Write(index, {0, 0}, source, rect, bltWord, flags);
}

void FrameImageListWriteImage(HFrameImageList imgList, u32 index, const ImgDims &offset, HGrTexture source,
                              const ImgRect &srcRect, u32 bltWord, u32 flags) {
    IFrameImageListFromHandle(imgList)->Write(index, offset, source, srcRect, bltWord, flags);
}

void FrameImageListCopyImage(HFrameImageList dstList, u32 dstIndex, HFrameImageList srcList, u32 srcIndex,
                             u32 flags) {
    ASSERT(dstList);
    ASSERT(srcList);
    CIFrameImageList *dst = IFrameImageListFromHandle(dstList);
    CIFrameImageList *src = IFrameImageListFromHandle(srcList);
    const bool sameDims = dst->m_imgDims.x == src->m_imgDims.x && dst->m_imgDims.y == src->m_imgDims.y;
    // The source rectangle is measured with the source list's image size, so a different size
    // would not fill the destination image.
    ASSERT(sameDims);
    src->CheckIndex(srcIndex);
    // With nothing to copy from, here or below, the destination keeps its former content and is
    // not cleared.
    if (src->IsEmpty())
        return;
    const u32 layer = (flags & FRAME_IMAGE_WRITE_LAYER) ? 1 : 0;
    ImgDims pos;
    const u32 page = src->ImagePos(srcIndex, &pos);
    if (layer >= src->layerCount || page >= src->pages[layer].m_count || !src->pages[layer][page])
        return; // nothing was written there
    const ImgRect rect = {pos.x, pos.y, pos.x + src->m_imgDims.x, pos.y + src->m_imgDims.y};
    // Held by value, because Write may grow the page array of the same list when the destination
    // lies on another page.
    HGrTexture source = src->pages[layer][page];
    ImgDims dstPos;
    dst->CheckIndex(dstIndex);
    const u32 dstPage = dst->ImagePos(dstIndex, &dstPos);
    // With 8 images to a page, copying index 2 to 9 of the same list goes from page 0 to page 1
    // directly, while 2 to 5 stays on page 0 and takes the longer way below.
    if (dst != src || dstPage != page) {
        dst->Write(dstIndex, {0, 0}, source, rect, 0, flags);
        return;
    }
    // Within one page the renderer cannot blit a texture onto itself: the
    // image goes through a copy.
    const ImgDims &d = src->m_imgDims;
    // Made in the source layer's own format, so the detour converts nothing.
    HGrTexture scratch = GrTextureCreateModifiable(src->format[layer], {PageSide(d.x), PageSide(d.y)}, 0,
                                                   FRAME_IMAGE_LIST_TEXTURE_FLAGS);
    GrTextureBlt(scratch, {0, 0}, source, rect, 0, 0);
    dst->Write(dstIndex, {0, 0}, scratch, {0, 0, d.x, d.y}, 0, flags);
    HandleRelease(scratch);
}
