// Texture sheets.
#include "engine/gr/grtexsheet.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/prop.h"
#include "engine/gr/grperf.h"
#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgcalc.h"

namespace {

// Packs rectangles into one 2D texture and gives each its own reference on the shared texture
// data. Allocate reserves a node, ties it to a record and registers this callback on the new
// reference, so the death of the reference leads to IGrTextureSheetFree, which returns the node
// and keeps the record for reuse. A sheet that dies first clears m_sheet in its live records, and
// the callback then only deletes the record. IGrTextureSheetAllocateBits also blits pixels into
// the rectangle, while the handle functions at the end serve sheets used as render targets.
void ReleaseRect(CIGrTextureRef *, void *arg) {
    IGrTextureSheetFree((CIGrTextureSheetRect *)arg);
}

CIGrTextureSheet *SheetFromHandle(HGrTextureSheet sheet) {
    CIGrTextureSheet *sheetPtr = static_cast<CIGrTextureSheet *>(HandleFind(sheet, GR_KEY_TEXTURE_SHEET));
    ASSERT(sheetPtr);
    return sheetPtr;
}

} // namespace

CIGrTextureSheet::CIGrTextureSheet(const ImgDims &dims, u32 format, u32 flags)
    : m_flags(flags), m_format(format), m_alloc(dims.x, dims.y) {}

CIGrTextureSheet::~CIGrTextureSheet() {
    if (m_texture)
        IGrRefRelease(m_texture);
    m_texture = nullptr;
    for (CIGrTextureSheetRect *record : m_spare)
        delete record;
    ArrayClear(m_spare);
    // Live rectangles outlive the sheet; their records go with their references.
    for (CIGrTextureSheetRect *record = m_rects.Head(); record; record = m_rects.Next(record))
        record->m_sheet = nullptr;
    // Unlinked now, so that a record's later Unlink doesn't reach into the dead sheet's list.
    m_rects.ListUnlinkAll();
}

CIGrTextureRef *CIGrTextureSheet::GetTexture() {
    if (!m_texture) {
        // Each rectangle adds another reference on this data that isn't read-only, so modification
        // is enabled whatever the sheet's flags are.
        CIGrTexture2dData *data = new CIGrTexture2dData(m_flags | GR_TEXTURE_ENABLE_MODIFICATION);
        const CIGrRectangleSheet::Node *root = m_alloc.m_root;
        data->SetDims(m_format, {root->x1 - root->x0, root->y1 - root->y0}, 0);
        // Ready without bits: IGrTextureSheetAllocateBits allocates them with the first image.
        data->m_ready = 1;
        data->MarkDeviceStale();
        m_texture = IGrTextureRefCreate(data, false);
        IGrRefAdd(m_texture);
    }
    return m_texture;
}

CIGrTextureRef *CIGrTextureSheet::Allocate(u32 w, u32 h, ImgRect *rect) {
    ASSERT(rect);
    CIGrRectangleSheet::Node *node = m_alloc.Allocate(w, h);
    // Tested before GetTexture, so a rectangle that doesn't fit creates neither texture nor
    // record.
    if (!node)
        return nullptr;
    *rect = {node->x0, node->y0, node->x1, node->y1};
    CIGrTextureRef *texture = GetTexture();
    CIGrTextureSheetRect *record;
    if (m_spare.Count()) {
        record = m_spare.Top();
        ArrayTruncate(m_spare, m_spare.Count() - 1);
    } else {
        record = new CIGrTextureSheetRect;
    }
    record->m_node = node;
    record->m_sheet = this;
    m_rects.ListAddTail(record);
    CIGrTextureRef *ref = IGrTextureRefCreate(texture->m_data, false);
    IGrTextureSetReleaseCallback(ref, ReleaseRect, record);
    // This reference belongs to the caller; the rectangle goes back to the sheet once the last
    // reference is released.
    IGrRefAdd(ref);
    return ref;
}

void IGrTextureSheetFree(CIGrTextureSheetRect *record) {
    CIGrTextureSheet *sheet = record->m_sheet;
    record->m_link.Unlink();
    // The node belonged to the allocator that went with the sheet, so there is nothing to give
    // back.
    if (!sheet) {
        delete record;
        return;
    }
    sheet->m_alloc.Free(record->m_node);
    record->m_node = nullptr;
    ArrayAdd(sheet->m_spare, record);
}

CIGrTextureSheet *IGrTextureSheetCreate(const ImgDims &dims, u32 format, u32 flags) {
    CIGrTextureSheet *sheet = new CIGrTextureSheet(dims, format, flags);
    IGrRefAdd(sheet);
    return sheet;
}

void IGrTextureSheetDestroy(CIGrTextureSheet *sheet) {
    if (sheet)
        IGrRefRelease(sheet);
}

CIGrTextureRef *IGrTextureSheetAllocateBits(CIGrTextureSheet *sheet, const ImgDims &dataDims,
                                            const void *const *bits, u32 format, const ImgDims &dims, u32 levels,
                                            ImgRect *rect) {
    ASSERT(dataDims.x <= dims.x && dataDims.y <= dims.y);
    const u32 mipLevels = levels > 1;
    // Sheets without mipmaps take at most one level per image.
    if (sheet->m_flags & GR_TEXTURE_NO_MIPMAPS)
        ASSERT(!mipLevels || levels == 1);
    CIGrTextureRef *ref = sheet->Allocate(dataDims.x, dataDims.y, rect);
    if (!ref)
        return nullptr;
    CIGrTexture2dData *data = static_cast<CIGrTexture2dData *>(ref->m_data);
    ASSERT(data->m_ready);
    bool newBits = false;
    // The first image allocates the bits for the whole sheet and zeroes them, so areas without an
    // image don't hold stray memory.
    if (!data->m_bits) {
        data->AllocBits();
        for (u32 level = 0; level < data->m_levels; ++level)
            memset(data->m_bits[level], 0, (size_t)ImgCalcFormatLevelSize64(data->m_format, data->m_dims, level));
        newBits = true;
    }
    u32 passes = 1;
    ImgBltRect(data->m_bits, nullptr, data->m_format, {rect->x0, rect->y0}, data->m_dims, nullptr, bits, nullptr,
               format, {0, 0, dataDims.x, dataDims.y}, dims, nullptr, levels < data->m_levels ? levels : data->m_levels,
               0, &passes);
    if (passes > 1)
        GrPerfReportSlowConversion(__FILE__, __LINE__, u"IGrTextureSheetAllocateBits()", data->m_format, format, 0);
    // New bits make every device copy out of date; later images change only their own rectangle,
    // so just that area is marked dirty.
    if (newBits)
        data->MarkDeviceStale();
    else
        data->AddDirtyRect(rect->x0, rect->y0, rect->x0 + dataDims.x, rect->y0 + dataDims.y);
    return ref;
}

HGrTextureSheet GrTextureSheetCreate(const ImgDims &dims) {
    CIGrTextureSheet *sheet = new CIGrTextureSheet(
        dims, GR_FORMAT_ARGB8888, DDI_TEXTURE_RENDER_TARGET | GR_TEXTURE_FORCE_MIP_LEVELS | GR_TEXTURE_FULL_DETAIL);
    ASSERT(PropIsInteractive());
    return (HGrTextureSheet)HandleCreate(sheet, "HGrTextureSheet", GR_KEY_TEXTURE_SHEET, nullptr, nullptr);
}

HGrTexture GrTextureSheetAllocate(HGrTextureSheet sheet, const ImgDims &dims, ImgRect *rect) {
    CIGrTextureRef *ref = SheetFromHandle(sheet)->Allocate(dims.x, dims.y, rect);
    if (!ref)
        return nullptr;
    HGrTexture handle = IGrTextureMakeHandle(ref);
    // The handle must exist before Allocate's reference is dropped, or the reference would die and
    // free the rectangle.
    IGrRefRelease(ref);
    return handle;
}

HGrTexture GrTextureSheetGetTexture(HGrTextureSheet sheet) {
    CIGrTextureRef *texture = SheetFromHandle(sheet)->GetTexture();
    // A fresh reference without a release callback, so closing this handle frees no rectangle.
    return IGrTextureMakeHandle(IGrTextureRefCreate(texture->m_data, false));
}

bool GrTextureSheetCanFit(HGrTextureSheet sheet, const ImgDims &dims) {
    return SheetFromHandle(sheet)->m_alloc.CanFit(dims.x, dims.y);
}

bool GrTextureSheetIsFull(HGrTextureSheet sheet) {
    return SheetFromHandle(sheet)->m_alloc.IsFull();
}

void GrTextureSheetRelease(HGrTextureSheet sheet) {
    HandleRelease(sheet);
}
