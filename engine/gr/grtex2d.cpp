// 2D texture data: flags and levels, bits, copy-on-write, device
// notification, and the modification queue.
#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/initorder.h"
#include "base/rtl/log.h"
#include "engine/gr/grimage/grimage.h"
#include "engine/gr/grperf.h"
#include "engine/gr/grtex.h"
#include "engine/gr/img/imgadj.h"
#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgcalc.h"
#include "engine/gr/img/imgmem.h"
#include "engine/gr/img/imgmip.h"
#include "engine/gr/img/imgunpack.h"

// A queued change: linked once into the queue of each texture it involves.
struct CIGrTextureModLink {
    // The texture whose queue this link belongs to; prev and next are whole records, and a
    // neighbour may hold that texture as source or as target, so LinkOf picks the right link
    // before it is followed.
    CIGrTexture2dData *data;
    CIGrTextureMod *prev;
    CIGrTextureMod *next;
};

struct CIGrTextureMod {
    // Null for changes that read no other texture. While the record is queued it owns a reference
    // on this texture, taken in Queue and dropped in DiscardRecord.
    CIGrTexture2dData *source;
    CIGrTextureModLink m_linkSource;
    CIGrTextureModLink m_linkTarget;
    u32 m_modType;
    // m_modType decides which member is valid: adjust for TEXMOD_ADJUST_COLORS, blt for
    // TEXMOD_BLT, notify for TEXMOD_REMOVE_LEVEL, unpackFlag for TEXMOD_UNPACK_ALPHA. TEXMOD_COPY
    // uses none of them.
    union {
        float adjust[5]; // brightness, contrast, hue, saturation, luma
        struct {
            u32 x, y, x0, y0, x1, y1, levelOffset, flags;
        } blt;
        u32 notify;
        u32 unpackFlag;
    };
};

namespace {

u32 s_textureCount;
// Textures with a dirty rectangle waiting for IGrTextureFlushUpdates; being linked here is what
// tells AddDirtyRect that m_dirtyRect holds a value.
CListDecl<CIGrTexture2dData, &CIGrTexture2dData::m_dirtyLink> s_dirtyList VX_INIT_PRIORITY(VX_INIT_ENGINE);
// Textures with at least one queued change, as source or target. LinkRemove takes a texture out
// when its own queue runs empty.
CListDecl<CIGrTexture2dData, &CIGrTexture2dData::m_modLink> s_modList VX_INIT_PRIORITY(VX_INIT_ENGINE);
u32 s_modBudget = GR_TEXTURE_MOD_BUDGET;
// How many of the frame's changes may run at the call; the rest queue for
// the frame's end, which runs them within the frame's budget.
u32 s_immediateLimit = 0xFFFFFFFFu;
// Set while IGrTextureModEndFrame runs, so that BudgetLeft ignores s_immediateLimit.
bool s_endOfFrame;
// Cost of the changes run since the last reset, not their number: a large blend counts 10 and a
// plain blit 0.
u32 s_modCount;

u32 NormalizeFlags(u32 flags) {
    flags &= ~(u32)GR_TEXTURE_TRANSFER_OWNERSHIP;
    // The order of these tests matters, since each can set a flag the next one reads. A cursor
    // (0x4) gains NO_MIPMAPS and through it FULL_DETAIL, giving 0x34.
    if (flags & (DDI_TEXTURE_RENDER_TARGET | GR_TEXTURE_CURSOR))
        flags |= GR_TEXTURE_NO_MIPMAPS;
    if (flags & GR_TEXTURE_NO_MIPMAPS)
        flags |= GR_TEXTURE_FULL_DETAIL;
    // Changes work on the main-memory bits, so a modifiable texture must keep them; ReleaseBits
    // asserts that neither flag is set.
    if (flags & GR_TEXTURE_ENABLE_MODIFICATION)
        flags |= GR_TEXTURE_BLIT_SOURCE;
    return flags;
}

// Completes levels provided .. levels - 1 with the format's mip filter. A
// format without one keeps only the levels it was given.
u32 CompleteLevels(void **bits, u32 format, const ImgDims &dims, u32 provided, u32 levels) {
    // Zero provided means that no completion is wanted. The result must be stored as the level
    // count: with 2 of 5 levels given, a format with a filter gets levels 2 to 4 and returns 5,
    // one without returns 2 and the rest must not be read.
    if (!provided || provided >= levels)
        return levels;
    if (!ImgMipFindFilter(format))
        return provided;
    ImgMipGenerate(bits, format, dims, nullptr, provided, levels);
    return levels;
}

void ZeroLevels(void **bits, u32 format, const ImgDims &dims, u32 levels) {
    for (u32 level = 0; level < levels; ++level)
        memset(bits[level], 0, (size_t)ImgCalcFormatLevelSize64(format, dims, level));
}

void ReportSlow(const char16_t *operation, u32 passes, u32 destFormat, u32 sourceFormat, u32 flags) {
    if (passes > 1)
        GrPerfReportSlowConversion(__FILE__, __LINE__, operation, destFormat, sourceFormat, flags);
}

inline u32 Min(u32 a, u32 b) {
    return a < b ? a : b;
}

} // namespace

u32 IGrTextureLevelRule(u32 flags, const ImgDims &dims, u32 requested) {
    // A forced count wins even over NO_MIPMAPS; without the force flag the requested count is
    // ignored. A forced request of 0 falls through to the ordinary rules.
    if (requested && (flags & GR_TEXTURE_FORCE_MIP_LEVELS))
        return requested;
    if (flags & GR_TEXTURE_NO_MIPMAPS)
        return 1;
    if (!dims.x || !dims.y)
        return 0;
    return ImgCalcLevelCount(dims);
}

u32 IGrTextureNormalizeFlags(u32 flags) {
    return NormalizeFlags(flags);
}

u32 IGrTextureGetLiveCount() {
    return s_textureCount;
}

// ---------------------------------------------------------------------------
// The data object

CIGrTexture2dData::CIGrTexture2dData(u32 flags) : m_flags(NormalizeFlags(flags)) {
    ++s_textureCount;
}

CIGrTexture2dData::~CIGrTexture2dData() {
    // Queued records hold a reference on their source but none on their target, so what is left
    // here are changes to this texture. They go first because discarding them edits the queue
    // fields and releases their sources.
    IGrTextureModDiscardAll(this);
    if (m_bits)
        GrImageFree(m_bits);
    m_bits = nullptr;
    delete m_file;
    m_file = nullptr;
    ASSERT(s_textureCount);
    --s_textureCount;
    m_modLink.Unlink();
    m_dirtyLink.Unlink();
}

u32 CIGrTexture2dData::CheckDimsError(const ImgDims &dims) {
    // Size is tested before shape: 3 x 8 gives 1, 12 x 8 gives 2, 16 x 4 gives 0.
    if (dims.x <= 3 || dims.y <= 3)
        return 1;
    if (!MathIsPow2(dims.x) || !MathIsPow2(dims.y))
        return 2;
    return 0;
}

void CIGrTexture2dData::AllocBits() {
    ASSERT(!m_bits);
    m_bits = ImgMemAlloc(m_format, m_dims, m_levels, nullptr);
}

void CIGrTexture2dData::SetDims(u32 format, const ImgDims &dims, u32 levelsRequested) {
    m_format = format;
    m_dims = dims;
    m_levels = IGrTextureLevelRule(m_flags, dims, levelsRequested);
}

// Fills a texture that has no bits, by adopting the caller's block or by copying it. With
// `transfer` the block is gone for the caller either way: it is kept here or freed, and
// *transferRejected tells that it was not adopted.
void CIGrTexture2dData::SetBits(void **bits, u32 format, const ImgDims &dims, u32 levelsProvided,
                                u32 levelsRequested, bool transfer, bool *transferRejected) {
    ASSERT(!m_bits);
    *transferRejected = false;
    if ((m_flags & GR_TEXTURE_CURSOR) && (dims.x != GR_CURSOR_DIM || dims.y != GR_CURSOR_DIM)) {
        LogMsg(2, "Cursor dimensions must be %ux%u", GR_CURSOR_DIM, GR_CURSOR_DIM);
        // The caller's block was handed over; it is not kept.
        if (transfer && bits)
            GrImageFree(bits);
        return;
    }
    const u32 levels = IGrTextureLevelRule(m_flags, dims, levelsRequested);
    // The block must fit the level count of the rule, not the count provided, because
    // CompleteLevels later writes the missing levels into this same block.
    const bool accepted = bits && transfer && ImgMemIsValid(bits, format, dims, levels, false);
    *transferRejected = transfer && !accepted;
    m_format = format;
    m_dims = dims;
    m_levels = levels;
    if (accepted) {
        m_bits = bits;
    } else if (bits && !IsRenderTarget()) {
        AllocBits();
        // A levelsProvided of 0 means the caller's block has all levels. Otherwise no more than
        // the provided levels are read, even when the target has room for more.
        ImgBltLevels(m_bits, nullptr, format, nullptr, bits, nullptr, format, nullptr, dims,
                     Min(levelsProvided ? levelsProvided : levels, levels), 0, nullptr);
    }
    if (transfer && !accepted && bits)
        GrImageFree(bits);
    if (bits && m_bits && levelsProvided && levelsProvided < m_levels)
        m_levels = CompleteLevels(m_bits, m_format, m_dims, levelsProvided, m_levels);
    m_ready = 1;
    MarkDeviceStale();
    // Changes queued while the texture was not ready can run from here on. They stay within the
    // budget; what does not fit remains queued.
    if (m_modHead)
        IGrTextureModRun(this, false);
}

void CIGrTexture2dData::MarkDeviceStale() {
    // Once stale, a texture needs no further notice until GetDesc clears the flag, so a run of
    // changes releases the device copies once. The pending rectangle is dropped because the remade
    // copy takes the whole image.
    if (m_deviceStale)
        return;
    m_deviceStale = 1;
    m_dirtyLink.Unlink();
    IGrIdReleaseDevices(DDI_ID_TEXTURE, (u32)m_id);
}

void CIGrTexture2dData::AddDirtyRect(u32 x0, u32 y0, u32 x1, u32 y1) {
    if (m_deviceStale)
        return;
    // An unlinked texture has an outdated m_dirtyRect, so the first rectangle replaces it and
    // later ones widen it. (0,0,8,8) followed by (16,4,32,12) becomes (0,0,32,12), including
    // pixels that neither one changed.
    if (!m_dirtyLink.IsLinked()) {
        m_dirtyRect[0] = x0;
        m_dirtyRect[1] = y0;
        m_dirtyRect[2] = x1;
        m_dirtyRect[3] = y1;
        s_dirtyList.ListAddTail(this);
        return;
    }
    m_dirtyRect[0] = Min(m_dirtyRect[0], x0);
    m_dirtyRect[1] = Min(m_dirtyRect[1], y0);
    m_dirtyRect[2] = m_dirtyRect[2] > x1 ? m_dirtyRect[2] : x1;
    m_dirtyRect[3] = m_dirtyRect[3] > y1 ? m_dirtyRect[3] : y1;
}

void *CIGrTexture2dData::GetLevel(u32 level, u32 *format, ImgDims *dims) {
    ASSERT(!(m_flags & DDI_TEXTURE_RENDER_TARGET));
    if (!m_bits && m_valid && (m_flags & DDI_TEXTURE_TRANSFER_DEVICE) && m_file)
        Reload(true);
    // Describes a level of the 4 x 4 placeholder: sides 4, 2, 1, and 1 for all deeper levels.
    // GR_FORMATS with a null result tells the caller that there is no image; GetDesc and GetFormat
    // report the same texture as 4 x 4 DXT1.
    if (!m_bits) {
        *format = GR_FORMATS;
        u32 side = 4u >> (level < 3 ? level : 2);
        *dims = {side ? side : 1, side ? side : 1};
        return nullptr;
    }
    ASSERT(level < m_levels);
    *format = m_format;
    // Shifting can reach 0 on the short side of an oblong texture, and a level is at least one
    // pixel: 64 x 8 at level 4 is 4 x 1.
    u32 w = m_dims.x >> level, h = m_dims.y >> level;
    *dims = {w ? w : 1, h ? h : 1};
    return m_bits[level];
}

void CIGrTexture2dData::AddOwner(CIGrTextureRef *ref, bool readOnly) {
    // Data may be shared by several references only if it is modifiable; other data has a single
    // owner.
    if (!(m_flags & GR_TEXTURE_ENABLE_MODIFICATION))
        ASSERT(!m_ownerCount);
    IGrRefAdd(this);
    ++m_ownerCount;
    if (readOnly) {
        ASSERT(!m_readOnlyTexture);
        m_readOnlyTexture = ref;
    }
}

void CIGrTexture2dData::RemoveOwner(CIGrTextureRef *ref) {
    if (m_readOnlyTexture == ref)
        m_readOnlyTexture = nullptr;
    ASSERT(m_ownerCount);
    // The queue is trimmed before the reference is released, as the release may delete this
    // object. Changes that other textures still wait for stay queued and keep the data alive by
    // their source reference.
    if (!--m_ownerCount)
        IGrTextureModDiscardForLastOwner(this);
    IGrRefRelease(this);
}

void CIGrTexture2dData::ReleaseBits() {
    // Bits may go only when they can be read again from the file and no change or blit needs them.
    // Format, dims and m_ready stay as they are; GetDesc, GetFormat and GetLevel call Reload when
    // they find the bits missing.
    ASSERT(!m_modHead);
    ASSERT(m_flags & DDI_TEXTURE_TRANSFER_DEVICE);
    ASSERT(!(m_flags & GR_TEXTURE_BLIT_SOURCE));
    ASSERT(!(m_flags & GR_TEXTURE_ENABLE_MODIFICATION));
    ASSERT(m_file);
    if (m_bits)
        GrImageFree(m_bits);
    m_bits = nullptr;
}

CIGrTextureData *CIGrTexture2dData::Clone(u32 flags) {
    ASSERT(!(m_flags & DDI_TEXTURE_TRANSFER_DEVICE));
    CIGrTexture2dData *copy = new CIGrTexture2dData(flags);
    copy->m_valid = m_valid;
    // Earlier changes or a load still have to reach this texture, so the copy joins the end of its
    // queue and sees their result. Both paths need `flags` to include ENABLE_MODIFICATION, which
    // the copy asserts when it runs.
    if (m_modHead || !m_ready) {
        IGrTextureModQueueCopy(copy, this);
        copy->MarkDeviceStale();
    } else {
        IGrTextureModProcessCopy(copy, this);
    }
    return copy;
}

void CIGrTexture2dData::Prepare() {
    // An open file means a read is outstanding. It is finished before the changes run, since a
    // texture that is not ready accepts none but a copy into it.
    if (m_file && m_file->m_file && !m_ready)
        IGrTextureFileLoad(m_file, true, nullptr);
    if (m_modHead)
        IGrTextureModRun(this, true);
}

void CIGrTexture2dData::GetDesc(ImgDims *dims, u32 *levels, u32 *flags) {
    // A device asking for the description needs the final image, so pending work is forced
    // regardless of budget. This comes before the stale flag is cleared, because running changes
    // may set it again.
    if (m_modHead || !m_ready)
        Prepare();
    m_deviceStale = 0;
    if (!m_bits) {
        if (m_valid && (m_flags & DDI_TEXTURE_TRANSFER_DEVICE) && m_file)
            Reload(true);
        // A render target has no main-memory bits by nature and reports its real size; for other
        // textures missing bits mean the placeholder.
        if (!m_bits && !IsRenderTarget()) {
            *dims = {4, 4};
            *levels = 1;
            *flags = m_flags;
            return;
        }
    }
    *dims = m_dims;
    *levels = m_levels;
    *flags = m_flags;
}

u32 CIGrTexture2dData::GetFormat() {
    if (!m_bits && m_valid && (m_flags & DDI_TEXTURE_TRANSFER_DEVICE) && m_file)
        Reload(true);
    if (!m_bits && !IsRenderTarget())
        return GR_FORMAT_DXT1;
    return m_format;
}

bool CIGrTexture2dData::MakeExclusive() {
    // Shared data must not be changed in place; false tells the caller so. For a single owner the
    // tie to the file is cut, because changed data must not be handed out for that file name.
    if (m_ownerCount > 1)
        return false;
    if (m_file) {
        if (!m_file->IsPending()) {
            delete m_file;
            m_file = nullptr;
        } else {
            // Nobody finds it again; its load still completes.
            m_file->m_hashLink.Unlink();
        }
    }
    return true;
}

void CIGrTexture2dData::SaveToFile(const char16_t *fileName) {
    ASSERT(m_bits);
    GrImageSaveToFile(fileName, m_bits, nullptr, m_format, m_dims, m_levels);
}

void CIGrTexture2dData::Reload(bool wait) {
    ASSERT(m_file);
    m_ready = 0;
    // The entry goes back to the pending reads, so without `wait` the bits arrive in a later file
    // pass. m_ready is cleared first, which holds back changes to the texture until then.
    IGrTextureFileAppendPending(m_file);
    if (wait && !m_ready)
        IGrTextureFileLoad(m_file, true, nullptr);
}

void IGrTextureFlushUpdates() {
    // Unlinking ends the union: the next AddDirtyRect starts a new rectangle instead of widening
    // one that was already queued.
    while (CIGrTexture2dData *data = s_dirtyList.Head()) {
        IGrIdQueueTextureUpdate((u32)data->m_id, data->m_dirtyRect);
        s_dirtyList.ListUnlink(data);
    }
}

// ---------------------------------------------------------------------------
// Modification queue

namespace {

CIGrTextureModLink *LinkOf(CIGrTextureMod *m, CIGrTexture2dData *data) {
    // `data` must be one of the record's two textures; anything but the target is taken to be the
    // source. This works only because source and target differ, which Queue asserts.
    return m->m_linkTarget.data == data ? &m->m_linkTarget : &m->m_linkSource;
}

void LinkAppend(CIGrTextureMod *m, CIGrTextureModLink *link) {
    CIGrTexture2dData *data = link->data;
    // A change without a source gets no second link. Its prev and next are not set here, so the
    // null that LinkRemove asserts must come from the allocation.
    if (!data)
        return;
    ASSERT(!data->m_modHead || data->m_modTail);
    link->next = nullptr;
    link->prev = data->m_modTail;
    if (data->m_modTail) {
        LinkOf(data->m_modTail, data)->next = m;
    } else {
        ASSERT(!data->m_modHead);
        data->m_modHead = m;
    }
    data->m_modTail = m;
    s_modList.ListAddTail(data);
}

void LinkRemove(CIGrTextureModLink *link) {
    CIGrTexture2dData *data = link->data;
    if (!data) {
        ASSERT(!link->prev);
        ASSERT(!link->next);
        return;
    }
    // The neighbours are records, so their link for this same texture has to be looked up; using
    // the link of the same role could splice another texture's queue.
    if (link->prev)
        LinkOf(link->prev, data)->next = link->next;
    else
        data->m_modHead = link->next;
    if (link->next)
        LinkOf(link->next, data)->prev = link->prev;
    else
        data->m_modTail = link->prev;
    link->prev = link->next = nullptr;
    if (!data->m_modHead)
        data->m_modLink.Unlink();
}

// Unlinks a record from both queues, drops its source reference and frees it.
void DiscardRecord(CIGrTextureMod *m) {
    LinkRemove(&m->m_linkSource);
    LinkRemove(&m->m_linkTarget);
    // The source pointer is saved before the record is freed, and the reference is dropped last,
    // since that may delete the texture and thereby walk its queue.
    CIGrTexture2dData *source = m->source;
    MEM_FREE(m);
    if (source)
        IGrRefRelease(source);
}

CIGrTextureMod *NewRecord(u32 kind, CIGrTexture2dData *target, CIGrTexture2dData *source) {
    CIGrTextureMod *m = (CIGrTextureMod *)MEM_ALLOC(sizeof(CIGrTextureMod), 2);
    m->m_modType = kind;
    m->source = source;
    m->m_linkSource.data = source;
    m->m_linkTarget.data = target;
    return m;
}

void Queue(CIGrTextureMod *m) {
    CIGrTexture2dData *target = m->m_linkTarget.data;
    CIGrTexture2dData *source = m->source;
    if (m->m_modType == TEXMOD_BLT || m->m_modType == TEXMOD_COPY) {
        ASSERT(target);
        ASSERT(target != source);
        ASSERT(!target->IsRenderTarget());
        ASSERT(!source || !source->IsRenderTarget());
    } else {
        ASSERT(!target->IsRenderTarget());
    }
    // Taken here and not in NewRecord: a record that runs at once never owns a reference and is
    // freed with MEM_FREE, whereas a queued one must go through DiscardRecord.
    if (source)
        IGrRefAdd(source);
    LinkAppend(m, &m->m_linkSource);
    LinkAppend(m, &m->m_linkTarget);
    // The device copies are released though nothing has changed yet. A device that needs the
    // texture must then ask GetDesc, which forces the queued changes to run first.
    target->MarkDeviceStale();
}

void ProcessAdjust(CIGrTexture2dData *t, const float *p) {
    if (!t->m_bits)
        return;
    const u32 kind = ImgFmtClassify(t->m_format);
    if (!(kind & (IMG_FMT_COLOR | IMG_FMT_LUMINANCE)) || (kind & IMG_FMT_PALETTED)) {
        LogMsg(2, "ProcessAdjust(): Format %u has no colours to adjust", t->m_format);
        return;
    }
    ImgAdjMatrix matrix;
    ImgAdjMatrixIdentity(matrix);
    // 0 and 1 are the neutral brightness and contrast; below, 0, 1 and 1 are neutral for hue,
    // saturation and luma. Neutral groups leave the matrix alone.
    if (p[0] != 0 || p[1] != 1)
        ImgAdjBrightnessContrast(p[0], p[1], matrix);
    if (p[2] != 0 || p[3] != 1 || p[4] != 1)
        ImgAdjHueSaturation(p[2], p[3], p[4], matrix);
    ImgAdjApplyMatrix(t->m_bits, t->m_format, t->m_dims, t->m_levels, &matrix);
    t->AddDirtyAll();
    s_modCount += 1;
}

void ProcessBlt(CIGrTexture2dData *t, CIGrTexture2dData *s, u32 x, u32 y, u32 x0, u32 y0, u32 x1, u32 y1,
                u32 levelOffset, u32 flags) {
    ASSERT(t->m_ready);
    bool newBits = false;
    if (!t->m_bits) {
        t->AllocBits();
        // A rectangle of another size than the target may leave pixels unwritten, so new bits
        // start at zero. The size is compared before clipping, so the open rectangle of
        // GrTextureCopy takes this path too.
        if (x1 - x0 != t->m_dims.x || y1 - y0 != t->m_dims.y)
            ZeroLevels(t->m_bits, t->m_format, t->m_dims, t->m_levels);
        newBits = true;
    }
    CIGrTexture2dData &source = *s;
    if (!source.m_bits && source.m_valid && (source.m_flags & DDI_TEXTURE_TRANSFER_DEVICE) && source.m_file)
        source.Reload(true);
    ASSERT(source.m_bits);
    ASSERT(source.m_ready);
    if (!source.m_valid) {
        // Each early return after AllocBits repeats this: the texture now has bits of its own
        // format and size where a device may still hold the placeholder, so its copy must be made
        // anew.
        if (newBits)
            t->MarkDeviceStale();
        return;
    }
    // Also keeps source.m_levels - levelOffset below from wrapping around.
    if (!t->m_levels || levelOffset >= source.m_levels) {
        LogMsg(2, "ProcessBlt(): Level offset beyond available level data");
        if (newBits)
            t->MarkDeviceStale();
        return;
    }
    const ImgDims d = t->m_dims;
    const ImgDims sd = {(source.m_dims.x >> levelOffset) ? source.m_dims.x >> levelOffset : 1,
                        (source.m_dims.y >> levelOffset) ? source.m_dims.y >> levelOffset : 1};
    // The position is clipped first so that d.x - x cannot go below zero. Then the far edge is cut
    // to the source level and to the room left in the target: 32 source pixels placed at x = 48 of
    // a 64 wide target give x1 = min(32, 64 - 48 + 0) = 16.
    x = Min(x, d.x);
    y = Min(y, d.y);
    x1 = Min(x1, sd.x);
    y1 = Min(y1, sd.y);
    x1 = Min(x1, d.x - x + x0);
    y1 = Min(y1, d.y - y + y0);
    if (x1 <= x0 || y1 <= y0) {
        LogMsg(2, "ProcessBlt(): Rectangle entirely outside bounds");
        if (newBits)
            t->MarkDeviceStale();
        return;
    }
    // Formats come from image files: a pair no blitter converts with these
    // flags is skipped rather than ending the program.
    const bool whole = d.x == sd.x && d.y == sd.y && x0 == 0 && y0 == 0 && x1 == sd.x && y1 == sd.y;
    // A `whole` blit needs no test of x and y: x1 could keep the full width after clipping only if
    // x was 0. Partial blits accept fewer flags, hence the second check.
    if (!ImgBltIsSupported(t->m_format, source.m_format, flags, true) ||
        (!whole && !ImgBltRectTakesFlags(t->m_format, flags))) {
        LogMsg(2, "ProcessBlt(): No blit from format %u to format %u with flags %u", source.m_format, t->m_format,
               flags);
        if (newBits)
            t->MarkDeviceStale();
        return;
    }
    // Levels both sides have: a source of 5 levels at offset 1 and a target of 6 give n = 4.
    // Target levels 4 and 5 are then made by CompleteLevels, or given up if the format has no mip
    // filter.
    const u32 n = Min(source.m_levels - levelOffset, t->m_levels);
    u32 passes = 1;
    if (whole) {
        ImgBltLevels(t->m_bits, nullptr, t->m_format, nullptr, source.m_bits + levelOffset, nullptr, source.m_format,
                     nullptr, d, n, flags, &passes);
        if (n < t->m_levels)
            t->m_levels = CompleteLevels(t->m_bits, t->m_format, d, n, t->m_levels);
    } else {
        ImgBltRect(t->m_bits, nullptr, t->m_format, {x, y}, d, nullptr, source.m_bits + levelOffset, nullptr,
                   source.m_format, {x0, y0, x1, y1}, sd, nullptr, Min(t->m_levels, n), flags, &passes);
        // Levels the source does not have come from the level above.
        if (n < t->m_levels)
            t->m_levels = CompleteLevels(t->m_bits, t->m_format, d, n, t->m_levels);
    }
    ReportSlow(u"ProcessBlt()", passes, t->m_format, source.m_format, flags);
    // New bits need a full remake. A blit from level 0 reports its target rectangle, such as 48 to
    // 64 in x for 16 pixels at 48; one from a deeper level reports the whole texture.
    if (newBits)
        t->MarkDeviceStale();
    else if (!levelOffset)
        t->AddDirtyRect(x, y, x + x1 - x0, y + y1 - y0);
    else
        t->AddDirtyAll();
    // Blends alone are charged, by the full source size and not the level used: 1 up to 64 x 64,
    // else 10. Six large blends thus use up a budget of 60.
    if (flags & GR_BLT_BLEND)
        s_modCount += (source.m_dims.x <= 64 && source.m_dims.y <= 64) ? 1 : 10;
}

void ProcessRemoveLevel(CIGrTexture2dData *t, u32 notify) {
    ImgDims block;
    ImgFmtGetBlockDims(block, t->m_format);
    // One side at the block size is enough to refuse: a 4 x 16 texture in a format of 4 x 4 blocks
    // cannot be halved, however many levels it has.
    if (t->m_levels > 1 && t->m_dims.x != block.x && t->m_dims.y != block.y) {
        ImgDims dims = {t->m_dims.x > 1 ? t->m_dims.x / 2 : 1, t->m_dims.y > 1 ? t->m_dims.y / 2 : 1};
        --t->m_levels;
        t->m_dims = dims;
        if (t->m_bits)
            t->m_bits = ImgMemResize(t->m_bits, t->m_format, dims, t->m_levels);
        // Without notify the device copy stays as it was, but only for a change run at once; Queue
        // has already marked a queued one stale.
        if (notify)
            t->MarkDeviceStale();
    } else {
        LogMsg(2, "ProcessRemoveLevel(): Attempted to remove last level");
    }
}

void ProcessUnpack(CIGrTexture2dData *t, u32 flag) {
    if (!t->m_bits)
        return;
    if (!ImgUnpackIsSupported(t->m_format, flag)) {
        LogMsg(2, "ProcessUnpack(): Format %u has no alpha to unpack", t->m_format);
        return;
    }
    ImgUnpack(t->m_bits, t->m_format, t->m_dims, t->m_levels, flag);
    t->AddDirtyAll();
    s_modCount += 1;
}

// Does the work of a record (linked or not) on its target.
void Process(CIGrTextureMod *m) {
    CIGrTexture2dData *t = m->m_linkTarget.data;
    // The change is dropped without an error, and the caller still frees or discards the record.
    if (!t->m_valid)
        return;
    ASSERT(t->m_flags & GR_TEXTURE_ENABLE_MODIFICATION);
    ASSERT(!(t->m_flags & DDI_TEXTURE_RENDER_TARGET));
    switch (m->m_modType) {
    case TEXMOD_ADJUST_COLORS:
        ProcessAdjust(t, m->adjust);
        break;
    case TEXMOD_BLT:
        ProcessBlt(t, m->source, m->blt.x, m->blt.y, m->blt.x0, m->blt.y0, m->blt.x1, m->blt.y1, m->blt.levelOffset,
                   m->blt.flags);
        break;
    case TEXMOD_COPY:
        IGrTextureModProcessCopy(t, m->source);
        break;
    case TEXMOD_REMOVE_LEVEL:
        ProcessRemoveLevel(t, m->notify);
        break;
    case TEXMOD_UNPACK_ALPHA:
        ProcessUnpack(t, m->unpackFlag);
        break;
    default:
        ASSERT_NO_VALID_CASE(m_modType);
    }
}

void Execute(CIGrTextureMod *m) {
    // A record may run only when it is first in both queues, which keeps the order of changes for
    // the source as well as for the target.
    if (!(m->m_linkTarget.data->m_modHead == m))
        AssertFail("m_linkTarget.data->m_modHead == this", __FILE__, __LINE__);
    if (!(!m->m_linkSource.data || (m->m_linkSource.data->m_modHead == m)))
        AssertFail("!m_linkSource.data || (m_linkSource.data->m_modHead == this)", __FILE__, __LINE__);
    Process(m);
    DiscardRecord(m);
}

bool BudgetLeft() {
    // Tested before a change runs, so the last one may overshoot: a blend of cost 10 started at 59
    // ends at 69. An immediate limit of 0 makes this false during the frame, while the end of
    // frame still has the full budget.
    return s_modCount < s_modBudget && (s_endOfFrame || s_modCount < s_immediateLimit);
}

// Runs a record at once when it may, else queues it.
void RunOrQueue(CIGrTextureMod *m, bool runNow) {
    if (runNow) {
        Process(m);
        MEM_FREE(m);
        return;
    }
    Queue(m);
}

CIGrTexture2dData *WritableData(CIGrTextureRef *texturePtr) {
    // Must come before m_data is read, as making the reference writable may give it other data.
    IGrTextureMakeWritable(texturePtr);
    CIGrTextureData &data = *texturePtr->m_data;
    ASSERT(data.GetFlags() & GR_TEXTURE_ENABLE_MODIFICATION);
    return static_cast<CIGrTexture2dData *>(&data);
}

} // namespace

void IGrTextureModQueueCopy(CIGrTexture2dData *target, CIGrTexture2dData *source) {
    Queue(NewRecord(TEXMOD_COPY, target, source));
}

void IGrTextureModProcessCopy(CIGrTexture2dData *t, CIGrTexture2dData *s) {
    ASSERT(t->m_flags & GR_TEXTURE_ENABLE_MODIFICATION);
    ASSERT(!(t->m_flags & DDI_TEXTURE_RENDER_TARGET));
    if (t->m_bits)
        GrImageFree(t->m_bits);
    t->m_bits = nullptr;
    // The source's level count is merely a request; the target's own flags decide. A one-level
    // source can therefore yield a full chain, which CompleteLevels fills in below.
    t->SetDims(s->m_format, s->m_dims, s->m_levels);
    t->m_valid = s->m_valid;
    // A source without bits passes on its format, size and validity, and the target then shows the
    // placeholder as well.
    if (s->m_bits && t->m_levels) {
        t->AllocBits();
        u32 n = Min(s->m_levels, t->m_levels);
        ImgBltLevels(t->m_bits, nullptr, t->m_format, nullptr, s->m_bits, nullptr, s->m_format, nullptr, t->m_dims, n,
                     0, nullptr);
        t->m_levels = CompleteLevels(t->m_bits, t->m_format, t->m_dims, n, t->m_levels);
    }
    t->m_ready = 1;
    t->MarkDeviceStale();
}

void IGrTextureModRun(CIGrTexture2dData *t, bool force) {
    CIGrTextureMod *head = t->m_modHead;
    if (!head)
        return;
    // A copy into this texture supplies format, size, bits and m_ready, so it alone can start on a
    // texture that is not ready.
    if (!t->m_ready && !(head->m_modType == TEXMOD_COPY && head->m_linkTarget.data == t))
        return;
    if (!force && !BudgetLeft())
        return;
    // Running a record drops its source reference, which may be the last one on `t` or on `other`;
    // both are held while their queues are still read.
    IGrRefAdd(t);
    while (CIGrTextureMod *m = t->m_modHead) {
        if (!force && !BudgetLeft())
            break;
        CIGrTexture2dData *other = m->m_linkTarget.data == t ? m->m_linkSource.data : m->m_linkTarget.data;
        // The other texture must have reached this record too, and be ready unless it receives a
        // copy. Otherwise an earlier change of that texture would be overtaken.
        bool mayRun = !other || (other->m_modHead == m &&
                                 (other->m_ready || (m->m_modType == TEXMOD_COPY && m->m_linkTarget.data == other)));
        if (!mayRun) {
            if (force && other->m_file && other->m_file->m_file && !other->m_ready) {
                // The head is read anew after the load rather than reusing m, since SetBits runs
                // queued changes of the texture it fills and may have finished this one.
                IGrTextureFileLoad(other->m_file, true, nullptr);
                continue;
            }
            break;
        }
        if (other)
            IGrRefAdd(other);
        Execute(m);
        if (other) {
            // The record just run may have been what blocked the other texture's queue, so that
            // queue continues now, under the same force.
            IGrTextureModRun(other, force);
            IGrRefRelease(other);
        }
    }
    if (!t->m_modHead)
        t->m_modLink.Unlink();
    IGrRefRelease(t);
}

void IGrTextureModDiscardAll(CIGrTexture2dData *texture) {
    while (CIGrTextureMod *m = texture->m_modHead)
        DiscardRecord(m);
}

void IGrTextureModDiscardForLastOwner(CIGrTexture2dData *texture) {
    // Works back from the newest change. Changes to this texture go, as nobody will see them, and
    // so do copies into textures without owners. It stops at the first change that another texture
    // needs, and older ones stay because that change reads their result.
    while (CIGrTextureMod *m = texture->m_modTail) {
        CIGrTexture2dData *target = m->m_linkTarget.data;
        if (target != texture && !(target->m_ownerCount == 0 && target->m_modTail == m))
            break;
        DiscardRecord(m);
    }
}

void IGrTextureModResetFrame() {
    s_modCount = 0;
}

u32 IGrTextureModGetFrameCost() {
    return s_modCount;
}

void IGrTextureModEndFrame() {
    CListDecl<CIGrTexture2dData, &CIGrTexture2dData::m_modLink> aside;
    s_endOfFrame = true;
    while (CIGrTexture2dData *t = s_modList.Tail()) {
        IGrTextureModRun(t, false);
        const bool stop = !BudgetLeft();
        // Still at the tail means blocked or out of budget. It is set aside so that the loop
        // reaches the next texture instead of trying this one forever.
        if (s_modList.Tail() == t)
            aside.ListAddHead(t);
        if (stop)
            break;
    }
    s_endOfFrame = false;
    // Adding a texture moves its one link, which empties `aside`. Textures were put at its head
    // from last to first, so the old order returns: with B and C blocked in A, B, C, the list is
    // A, B, C again.
    while (CIGrTexture2dData *t = aside.Head())
        s_modList.ListAddTail(t);
}

void GrTextureLimitModifications(bool limited) {
    // Affects the budget alone; the limit for changes run at the call still applies when this one
    // is lifted.
    s_modBudget = limited ? GR_TEXTURE_MOD_BUDGET : 0xFFFFFFFFu;
}

void GrTextureSetImmediateModLimit(u32 limit) {
    s_immediateLimit = limit;
}

void GrTextureAdjustColors(HGrTexture texture, float brightness, float contrast, float hue, float saturation,
                           float luma) {
    CIGrTextureRef *texturePtr = IGrTextureFromHandle(texture);
    ASSERT(IGrTextureGetType(texturePtr) == DDI_TEXTURE_2D);
    CIGrTexture2dData *data = WritableData(texturePtr);
    CIGrTextureMod *m = NewRecord(TEXMOD_ADJUST_COLORS, data, nullptr);
    const float p[5] = {brightness, contrast, hue, saturation, luma};
    memcpy(m->adjust, p, sizeof(p));
    // An empty queue is required, for running ahead of queued changes would break their order.
    RunOrQueue(m, !data->m_modHead && data->m_ready && BudgetLeft());
}

void GrTextureBlt(HGrTexture dest, const ImgDims &destPos, HGrTexture source, const ImgRect &sourceRect,
                  u32 levelOffset, u32 bltFlags) {
    CIGrTextureRef *destPtr = IGrTextureFromHandle(dest);
    CIGrTextureRef *sourcePtr = IGrTextureFromHandle(source);
    ASSERT(IGrTextureGetType(destPtr) == DDI_TEXTURE_2D);
    ASSERT(IGrTextureGetType(sourcePtr) == DDI_TEXTURE_2D);
    IGrTextureMakeWritable(destPtr);
    CIGrTextureData &destData = *destPtr->m_data;
    ASSERT(destData.GetFlags() & GR_TEXTURE_ENABLE_MODIFICATION);
    CIGrTexture2dData *t = static_cast<CIGrTexture2dData *>(&destData);
    // Read after the target was made writable: if both handles shared data, the target must have
    // its own by now, as a blit within one texture is asserted against.
    CIGrTexture2dData *s = static_cast<CIGrTexture2dData *>(sourcePtr->m_data);
    CIGrTextureMod *m = NewRecord(TEXMOD_BLT, t, s);
    m->blt = {destPos.x, destPos.y, sourceRect.x0, sourceRect.y0, sourceRect.x1, sourceRect.y1, levelOffset, bltFlags};
    // Both queues must be empty and both textures ready, since the blit reads the source as it is
    // now. If not, it waits in both queues, and later changes to the source cannot overtake it.
    if (!t->m_modHead && !s->m_modHead && t->m_ready && s->m_ready && BudgetLeft()) {
        ASSERT(t != s);
        Process(m);
        MEM_FREE(m);
        return;
    }
    Queue(m);
}

void GrTextureCopy(HGrTexture dest, const ImgDims &destPos, HGrTexture source, u32 bltFlags) {
    // The open rectangle is cut to the source and to the room at destPos by ProcessBlt, so the
    // source size need not be known here, even if it is still loading.
    GrTextureBlt(dest, destPos, source, {0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu}, 0, bltFlags);
}

void GrTextureRemoveLevel(HGrTexture texture, bool notify) {
    CIGrTextureRef *texturePtr = IGrTextureFromHandle(texture);
    ASSERT(IGrTextureGetType(texturePtr) == DDI_TEXTURE_2D);
    CIGrTexture2dData *data = WritableData(texturePtr);
    CIGrTextureMod *m = NewRecord(TEXMOD_REMOVE_LEVEL, data, nullptr);
    m->notify = notify ? 1 : 0;
    // No budget test, as removing a level is not charged to the frame's cost; it waits only for
    // order or for a load.
    RunOrQueue(m, !data->m_modHead && data->m_ready);
}

void GrTextureUnpackAlpha(HGrTexture texture, u32 flag) {
    CIGrTextureRef *texturePtr = IGrTextureFromHandle(texture);
    ASSERT(IGrTextureGetType(texturePtr) == DDI_TEXTURE_2D);
    CIGrTexture2dData *data = WritableData(texturePtr);
    CIGrTextureMod *m = NewRecord(TEXMOD_UNPACK_ALPHA, data, nullptr);
    m->unpackFlag = flag ? 1 : 0;
    RunOrQueue(m, !data->m_modHead && data->m_ready && BudgetLeft());
}
