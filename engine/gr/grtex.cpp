// Texture reference objects and handles, the ways to create 2D textures, the
// texture file caches, the callbacks of the back end and the end-of-frame
// work of textures.
#include "engine/gr/grtex.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/initorder.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "engine/gr/grimage/grimage.h"
#include "engine/gr/grperf.h"
#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgmem.h"
#include "engine/gr/img/imgsample.h"

// Both colours 0xFFFF and every index 3: DXT1 decodes it as transparent black.
const u8 GR_TEXTURE_PLACEHOLDER[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

namespace {

// Goes up when IGrTextureMakeWritable points a reference at cloned data. A caller that keeps the
// value can tell from a difference that an m_data pointer it remembers may be out of date.
u32 s_dataChangeCount;
// One cache per texture type, so a file used both as a 2D and as a cube texture has two entries,
// and each type has its own pending list and frame counter.
CIGrTextureCache s_cache2d VX_INIT_PRIORITY(VX_INIT_ENGINE);
CIGrTextureCache s_cacheCube VX_INIT_PRIORITY(VX_INIT_ENGINE);

constexpr u32 DISPLAY_NAME_CHARS = 260;

// Debug trace; does nothing in this build.
void TexTrace(const char *format, ...) {
    (void)format;
}

} // namespace

// ---------------------------------------------------------------------------
// Reference objects and handles

CIGrTextureRef::~CIGrTextureRef() {
    // The callback runs before m_data is detached, so it can still look at the texture's data.
    if (m_releaseProc)
        m_releaseProc(this, m_releaseArg);
    if (m_data)
        m_data->RemoveOwner(this);
    m_data = nullptr;
}

// The tie runs both ways: m_data points at the data, and the data records the reference as an
// owner. Code that swaps m_data must move the ownership too, as IGrTextureMakeWritable does.
CIGrTextureRef *IGrTextureRefCreate(CIGrTextureData *data, bool readOnly) {
    ASSERT(data);
    CIGrTextureRef *ref = new CIGrTextureRef;
    ref->m_data = data;
    data->AddOwner(ref, readOnly);
    return ref;
}

CIGrTextureRef *IGrTextureFromHandle(const void *texture) {
    CIGrTextureRef *texturePtr = static_cast<CIGrTextureRef *>(HandleFind(texture, GR_KEY_TEXTURE));
    ASSERT(texturePtr);
    return texturePtr;
}

CIGrTextureData *IGrTextureDataFromHandle(const void *texture) {
    return IGrTextureFromHandle(texture)->m_data;
}

HGrTexture IGrTextureMakeHandle(CIGrTextureRef *ref) {
    ASSERT(PropIsInteractive());
    const char *typeName = ref->m_data->GetType() == DDI_TEXTURE_CUBE ? "HGrTextureCube" : "HGrTexture";
    return (HGrTexture)HandleCreate(ref, typeName, GR_KEY_TEXTURE, nullptr, nullptr);
}

void GrTextureRelease(HGrTexture texture) {
    HandleRelease(texture);
}

u32 IGrTextureGetType(CIGrTextureRef *ref) {
    return ref->m_data->GetType();
}

i32 IGrTextureGetId(CIGrTextureRef *ref) {
    return ref->m_data->m_id;
}

void IGrTexturePrepare(CIGrTextureRef *ref) {
    ref->m_data->Prepare();
}

bool IGrTextureIsReady(CIGrTextureRef *ref) {
    return ref->m_data->IsReady();
}

u32 IGrTextureGetDataChangeCount() {
    return s_dataChangeCount;
}

void IGrTextureSetReleaseCallback(CIGrTextureRef *ref, GrTextureReleaseProc proc, void *arg) {
    ref->m_releaseProc = proc;
    ref->m_releaseArg = arg;
}

void IGrTextureMakeWritable(CIGrTextureRef *ref) {
    CIGrTextureData *old = ref->m_data;
    // If the data can be made this reference's own, it is kept as it is and the change count does
    // not move.
    if (old->MakeExclusive())
        return;
    // Other owners keep the old content.
    CIGrTextureData *copy = old->Clone(old->GetFlags());
    // The reference joins the copy before it leaves the old data, and old is not touched after
    // RemoveOwner.
    ref->m_data = copy;
    copy->AddOwner(ref, false);
    old->RemoveOwner(ref);
    ++s_dataChangeCount;
}

// ---------------------------------------------------------------------------
// Creation

namespace {

void CheckCreateArgs(u32 format, const ImgDims &dims) {
    ASSERT(format < GR_FORMATS);
    ASSERT(!(ImgFmtClassify(format) & IMG_FMT_PALETTED));
    ASSERT(!CIGrTexture2dData::CheckDimsError(dims));
}

// GR_TEXTURE_TRANSFER_OWNERSHIP offers the caller's arrays to the data; a refusal is traced, but
// the texture is still created. Without GR_TEXTURE_ENABLE_MODIFICATION the reference becomes a
// read-only owner.
CIGrTextureRef *CreateFromBits(const void *const *bits, u32 format, const ImgDims &dims, u32 levels, u32 flags,
                               const char *rejectTrace) {
    ASSERT(bits);
    CheckCreateArgs(format, dims);
    ASSERT(levels);
    CIGrTexture2dData *data = new CIGrTexture2dData(flags);
    bool rejected;
    data->SetBits((void **)bits, format, dims, levels, levels, (flags & GR_TEXTURE_TRANSFER_OWNERSHIP) != 0,
                  &rejected);
    if (rejected)
        TexTrace(rejectTrace, dims.x, dims.y, levels);
    return IGrTextureRefCreate(data, !(flags & GR_TEXTURE_ENABLE_MODIFICATION));
}

// A render target has no bits to load, so it is marked ready at once with a format, a size and one
// level.
HGrTexture CreateRenderTarget(const ImgDims &dims, u32 format, u32 flags) {
    CIGrTexture2dData *data = new CIGrTexture2dData(flags);
    data->SetDims(format, dims, 1);
    data->m_ready = 1;
    data->MarkDeviceStale();
    return IGrTextureMakeHandle(IGrTextureRefCreate(data, true));
}

} // namespace

HGrTexture GrTextureCreate(const void *const *bits, u32 format, const ImgDims &dims, u32 levels, u32 flags) {
    return IGrTextureMakeHandle(CreateFromBits(
        bits, format, dims, levels, flags, "GrTextureCreate(): Transfer of texture ownership rejected (%ux%u, %u levels)"));
}

CIGrTextureRef *IGrTextureCreate(const void *const *bits, u32 format, const ImgDims &dims, u32 levels, u32 flags) {
    CIGrTextureRef *ref = CreateFromBits(bits, format, dims, levels, flags,
                                         "IGrTextureCreate(): Transfer of texture ownership rejected (%ux%u, %u levels)");
    // No handle is made here, so the reference is counted on behalf of the caller.
    IGrRefAdd(ref);
    return ref;
}

HGrTexture GrTextureCreateModifiable(u32 format, const ImgDims &dims, u32 levels, u32 flags) {
    CheckCreateArgs(format, dims);
    ASSERT(!levels || (flags & GR_TEXTURE_FORCE_MIP_LEVELS));
    CIGrTexture2dData *data = new CIGrTexture2dData(flags | GR_TEXTURE_ENABLE_MODIFICATION);
    data->SetDims(format, dims, levels);
    data->m_ready = 1;
    data->MarkDeviceStale();
    IGrTextureModRun(data, false);
    return IGrTextureMakeHandle(IGrTextureRefCreate(data, false));
}

HGrTexture GrTextureCreateRenderTarget(const ImgDims &dims, bool withAlpha) {
    return CreateRenderTarget(dims, withAlpha ? GR_FORMAT_ARGB8888 : GR_FORMAT_XRGB8888,
                              DDI_TEXTURE_RENDER_TARGET | GR_TEXTURE_FORCE_MIP_LEVELS | GR_TEXTURE_FULL_DETAIL);
}

HGrTexture GrTextureCreateRenderTargetEx(const ImgDims &dims, u32 format, bool highPriority) {
    return CreateRenderTarget(dims, format,
                              DDI_TEXTURE_RENDER_TARGET | GR_TEXTURE_FORCE_MIP_LEVELS | GR_TEXTURE_FULL_DETAIL |
                                  (highPriority ? (u32)GR_TEXTURE_HIGH_PRIORITY : 0u));
}

void GrTextureSetRenderTargetDims(HGrTexture texture, const ImgDims &dims, u32 format) {
    CIGrTextureRef *texturePtr = IGrTextureFromHandle(texture);
    ASSERT(IGrTextureGetType(texturePtr) == DDI_TEXTURE_2D);
    CIGrTexture2dData *data = static_cast<CIGrTexture2dData *>(texturePtr->m_data);
    ASSERT(data->GetFlags() & DDI_TEXTURE_RENDER_TARGET);
    data->m_dims = dims;
    data->m_format = format;
    // The new size and format are stored before the device side is released, so whatever a device
    // builds afterwards is described by the new values.
    IGrIdReleaseDevices(DDI_ID_TEXTURE, (u32)data->m_id);
}

void GrTextureResizeRenderTarget(HGrTexture texture, const ImgDims &dims) {
    CIGrTextureRef *texturePtr = IGrTextureFromHandle(texture);
    ASSERT(IGrTextureGetType(texturePtr) == DDI_TEXTURE_2D);
    CIGrTexture2dData *data = static_cast<CIGrTexture2dData *>(texturePtr->m_data);
    ASSERT(data->GetFlags() & DDI_TEXTURE_RENDER_TARGET);
    ASSERT(dims.x && dims.y);
    // An unchanged size returns early and spares the release of the device side;
    // GrTextureSetRenderTargetDims releases it in every case.
    if (data->m_dims.x == dims.x && data->m_dims.y == dims.y)
        return;
    data->m_dims = dims;
    IGrIdReleaseDevices(DDI_ID_TEXTURE, (u32)data->m_id);
}

// Modifiable data gets a further reference as an owner of its own, so IGrTextureMakeWritable can
// part the two later. Otherwise the new handle names the same reference object.
HGrTexture GrTextureShare(HGrTexture texture) {
    CIGrTextureRef *texturePtr = IGrTextureFromHandle(texture);
    CIGrTextureData *data = texturePtr->m_data;
    if (data->GetFlags() & GR_TEXTURE_ENABLE_MODIFICATION)
        return IGrTextureMakeHandle(IGrTextureRefCreate(data, false));
    return IGrTextureMakeHandle(texturePtr);
}

u8 GrTextureSampleAlpha(HGrTexture texture, const MathVec2 &uv, u32 level) {
    CIGrTextureRef *texturePtr = IGrTextureFromHandle(texture);
    ASSERT(IGrTextureGetType(texturePtr) == DDI_TEXTURE_2D);
    CIGrTexture2dData *data = static_cast<CIGrTexture2dData *>(texturePtr->m_data);
    // Bits handed over to a device are no longer in main memory; a texture with a file can get
    // them back by reading it again.
    if (!data->m_bits && data->m_valid && (data->m_flags & DDI_TEXTURE_TRANSFER_DEVICE) && data->m_file)
        data->Reload(true);
    if (data->m_modHead || !data->m_ready) {
        TexTrace("GrTextureSampleAlpha blocking on texture data.");
        // Waits only for a file that is already open; one that is not is left to
        // IGrTextureFilePass.
        if (data->m_file && data->m_file->m_file && !data->m_ready)
            IGrTextureFileLoad(data->m_file, true, nullptr);
        data->Prepare();
    }
    // A level past the end falls back to the last one: with 4 levels, level 9 reads level 3.
    // Without bits the count is taken as 1, which keeps levels - 1 from wrapping.
    u32 levels = data->m_bits ? data->m_levels : 1;
    u32 format;
    ImgDims dims;
    const void *bits = data->GetLevel(level < levels ? level : levels - 1, &format, &dims);
    if (!bits)
        return 0; // the placeholder is transparent
    return ImgSampleDxt5(bits, format, dims, uv);
}

// ---------------------------------------------------------------------------
// Texture file caches

CIGrTextureFile::CIGrTextureFile(const char16_t *name, u32 mipKey, CIGrTextureData *data, u32 lastTry)
    : m_name(StrDup(name)), m_mipKey(mipKey), m_lastTry(lastTry), m_data(data) {}

CIGrTextureFile::~CIGrTextureFile() {
    // An entry may go while its file is still being read. Both links are undone so that neither
    // the hash table nor a pending list keeps a pointer to it.
    if (m_file)
        FileClose(m_file);
    m_file = nullptr;
    m_hashLink.Unlink();
    m_pendingLink.Unlink();
    MEM_FREE(m_name);
}

CIGrTextureCache *IGrTextureGetCache(u32 type) {
    return type == DDI_TEXTURE_CUBE ? &s_cacheCube : &s_cache2d;
}

CIGrTextureFile *IGrTextureFileFind(CIGrTextureCache *cache, const char16_t *name, u32 mipKey) {
    // The hash must be built exactly as in IGrTextureFileAdd. Different names can share a hash, so
    // the key and the name are compared as well, the name without regard to case.
    return cache->m_table.HashFind(StrHash(name) ^ mipKey, [&](const CIGrTextureFile *entry) {
        return entry->m_mipKey == mipKey && !StrCmpI(entry->m_name, name);
    });
}

CIGrTextureFile *IGrTextureFileAdd(CIGrTextureCache *cache, const char16_t *name, u32 mipKey,
                                   CIGrTextureData *data) {
    // m_lastTry starts at the present frame, so the end-of-frame pass leaves a new entry alone
    // until GR_TEXTURE_FILE_RETRY_FRAMES have gone by.
    CIGrTextureFile *entry = new CIGrTextureFile(name, mipKey, data, cache->m_frame);
    cache->m_table.HashAdd(entry, StrHash(name) ^ mipKey);
    cache->m_pending.ListAddTail(entry);
    return entry;
}

void IGrTextureFileAppendPending(CIGrTextureFile *entry) {
    IGrTextureGetCache(entry->m_data->GetType())->m_pending.ListAddTail(entry);
}

u32 IGrTextureFileGetPendingCount() {
    u32 count = 0;
    for (CIGrTextureCache *cache : {&s_cache2d, &s_cacheCube})
        for (CIGrTextureFile *entry = cache->m_pending.Head(); entry; entry = cache->m_pending.Next(entry))
            ++count;
    return count;
}

u32 IGrTextureFileGetReadingCount() {
    u32 count = 0;
    for (CIGrTextureCache *cache : {&s_cache2d, &s_cacheCube})
        for (CIGrTextureFile *entry = cache->m_pending.Head(); entry; entry = cache->m_pending.Next(entry))
            count += entry->m_file != nullptr;
    return count;
}

namespace {

void DisplayName(char16_t *dest, const char16_t *name) {
    if (u32 id = ExtractArchiveFileId(name))
        StrPrintf(dest, DISPLAY_NAME_CHARS, u"%#08x", id);
    else
        StrCopy(dest, name, DISPLAY_NAME_CHARS);
}

// Logs the message and gives the texture the transparent placeholder for good.
void ReportFailure(CIGrTextureData *texture, const char16_t *fileName, const char16_t *cubeMessage,
                   const char16_t *message) {
    char16_t name[DISPLAY_NAME_CHARS];
    DisplayName(name, fileName);
    const bool cube = texture->GetType() == DDI_TEXTURE_CUBE;
    LogMsg(2, cube ? cubeMessage : message, name);
    const void *placeholder[1] = {GR_TEXTURE_PLACEHOLDER};
    bool rejected;
    if (cube) {
        auto *data = static_cast<CIGrTextureCubeData *>(texture);
        // GrTextureSampleAlpha, DdiTextureBltRect and AddFlags ask for m_valid before they have a
        // file read again, so clearing it marks the content as not worth rereading.
        data->m_valid = 0;
        ASSERT(!data->m_bits);
        const void *const *faces[IMG_MEM_CUBE_FACES];
        // The faces share one static block, so the SetBits call below passes false for ownership:
        // the data must not free it.
        for (auto &face : faces)
            face = placeholder;
        data->SetBits((void ***)faces, GR_FORMAT_DXT1, {4, 4}, 1, 0, false, &rejected);
    } else {
        auto *data = static_cast<CIGrTexture2dData *>(texture);
        data->m_valid = 0;
        if (data->m_bits)
            return; // keeps what it has
        data->SetBits((void **)placeholder, GR_FORMAT_DXT1, {4, 4}, 1, 0, false, &rejected);
    }
}

void ReportNotFound(CIGrTextureFile *entry) {
    ReportFailure(entry->m_data, entry->m_name, u"Cube texture '%s' file not found", u"Texture '%s' file not found");
}

} // namespace

// Takes an entry as far as it can go now: open, wait for the contents, decode. 0 means a disk file
// could not be opened and was reported; 1 covers finished, still reading and an archive file that
// is not there yet, so it does not mean that the texture is ready.
u32 IGrTextureFileLoad(CIGrTextureFile *entry, bool wait, u32 *byteCounter) {
    if (!entry->IsPending())
        return 1;
    CIGrTextureCache *cache = IGrTextureGetCache(entry->m_data->GetType());
    if (!entry->m_file) {
        u32 error = 0;
        entry->m_file = FileOpen(entry->m_name, FILE_OPEN_READ, &error);
        if (!entry->m_file) {
            // Archive files may still arrive from the download layer.
            if (ExtractArchiveFileId(entry->m_name))
                return 1;
            // A disk file that is not there (or no longer is) ends loading.
            entry->m_pendingLink.Unlink();
            ReportNotFound(entry);
            return 0;
        }
        cache->m_pending.ListAddTail(entry);
    }
    // Without wait the entry simply stays pending and a later pass asks again.
    if (!wait && !FileIsReady(entry->m_file))
        return 1;

    u32 bytes = 0;
    void *contents = FileLock(entry->m_file, &bytes);
    // The whole file size counts, even when decoding fails afterwards; IGrTextureFilePass weighs
    // it against its limit per frame.
    if (byteCounter)
        *byteCounter += bytes;
    // Off the pending list first: setting the bits may run queued changes.
    entry->m_pendingLink.Unlink();
    HFile file = entry->m_file;
    // The local handle takes over, so the entry no longer counts as reading and its destructor
    // would not close the file a second time.
    entry->m_file = nullptr;
    IGrTextureFileDecode(entry->m_data, entry->m_name, bytes, contents);
    // The contents stay locked until decoding is done; nothing the texture keeps may point into
    // them after this.
    FileUnlock(file, contents);
    FileClose(file);
    return 1;
}

void IGrTextureFileDecode(CIGrTextureData *texture, const char16_t *name, u32 bytes, const void *contents) {
    const bool cube = texture->GetType() == DDI_TEXTURE_CUBE;
    u32 format = GR_FORMATS, levels = 0;
    ImgDims dims = {0, 0};
    void **bits = nullptr;
    void ***faces = nullptr;
    u32 result;
    if (cube) {
        result = GrImageLoadCubeFromMemory(bytes, contents, &faces, &format, &dims, &levels);
        ASSERT(result == (faces != nullptr));
    } else {
        result = GrImageLoadFromMemory(bytes, contents, &bits, nullptr, &format, &dims, &levels);
        ASSERT(result == (bits != nullptr));
    }
    if (!result) {
        ReportFailure(texture, name, u"Cube texture '%s' format unrecognized", u"Texture '%s' format unrecognized");
        return;
    }
    switch (CIGrTexture2dData::CheckDimsError(dims)) {
    case 1:
        // The loaded image belongs to this function until SetBits gets it, so the early ways out
        // after a good load must free it. The final calls pass true to hand it over.
        GrImageFree(cube ? (void *)faces : (void *)bits);
        ReportFailure(texture, name, u"Cube texture '%s' dimensions too small", u"Texture '%s' dimensions too small");
        return;
    case 2:
        GrImageFree(cube ? (void *)faces : (void *)bits);
        ReportFailure(texture, name, u"Cube texture '%s' dimensions not a power of two",
                      u"Texture '%s' dimensions not a power of two");
        return;
    default:
        break;
    }
    bool rejected;
    if (cube)
        static_cast<CIGrTextureCubeData *>(texture)->SetBits(faces, format, dims, levels, levels, true, &rejected);
    else
        static_cast<CIGrTexture2dData *>(texture)->SetBits(bits, format, dims, levels, levels, true, &rejected);
}

// Entries go to the tail when they are added or tried, so the first one tried too recently ends
// the pass. An entry just tried carries this frame's number, which also stops the loop from going
// round the list twice.
void IGrTextureFilePass(u32 type) {
    CIGrTextureCache *cache = IGrTextureGetCache(type);
    ++cache->m_frame;
    u32 bytes = 0;
    while (CIGrTextureFile *entry = cache->m_pending.Head()) {
        // The unsigned difference also holds when the counter wraps: frame 2 minus last try
        // 0xFFFFFFFE is 4.
        if (cache->m_frame - entry->m_lastTry < GR_TEXTURE_FILE_RETRY_FRAMES)
            break;
        entry->m_lastTry = cache->m_frame;
        // Requeued before loading, because the load takes a finished or missing file off the list,
        // and adding it afterwards would bring it back.
        cache->m_pending.ListAddTail(entry);
        IGrTextureFileLoad(entry, false, &bytes);
        // The limit is tested after the load, so the file that crosses it is still finished, and
        // even one larger than the limit gets its turn.
        if (bytes >= GR_TEXTURE_FILE_FRAME_BYTES)
            break;
    }
}

namespace {

// A second request for a cached file: bits that a device took must stay in
// main memory from now on when the new caller blits from or modifies them.
void AddFlags(CIGrTexture2dData *data, u32 flags) {
    if ((data->m_flags & DDI_TEXTURE_TRANSFER_DEVICE) &&
        (flags & (GR_TEXTURE_BLIT_SOURCE | GR_TEXTURE_ENABLE_MODIFICATION))) {
        // The bits have already gone to the device, so the file is queued to be read again.
        // Clearing m_ready tells readers such as GrTextureSampleAlpha that the data is not there
        // yet.
        if (data->m_valid && !data->m_bits && data->m_ready) {
            ASSERT(data->m_file);
            data->m_ready = 0;
            IGrTextureFileAppendPending(data->m_file);
        }
        data->m_flags &= ~(u32)DDI_TEXTURE_TRANSFER_DEVICE;
    }
    data->m_flags |= flags;
}

} // namespace

// Returns a handle even while the file is still loading. A cached file lends its data to the new
// caller; a new one is added to the cache and tried right away, without waiting.
HGrTexture GrTextureCreateFromFile(const char16_t *fileName, u32 flags) {
    const char16_t *filename = fileName;
    ASSERT(filename);
    ASSERT(!(flags & GR_TEXTURE_TRANSFER_OWNERSHIP));
    // The same file with and without mipmaps is cached as two entries, each with its own data.
    const u32 mipKey = (flags & GR_TEXTURE_NO_MIPMAPS) ? 0 : 1;
    CIGrTextureCache *cache = &s_cache2d;
    CIGrTextureFile *entry = IGrTextureFileFind(cache, fileName, mipKey);
    CIGrTexture2dData *data;
    bool created = false;
    if (!entry) {
        data = new CIGrTexture2dData(flags);
        entry = IGrTextureFileAdd(cache, fileName, mipKey, data);
        created = true;
    } else {
        data = static_cast<CIGrTexture2dData *>(entry->m_data);
        AddFlags(data, flags);
    }
    CIGrTextureRef *ref;
    // Read-only callers share m_readOnlyTexture when there is one; a caller that will modify gets
    // its own reference, so that IGrTextureMakeWritable can split it from the others.
    if (!(flags & GR_TEXTURE_ENABLE_MODIFICATION) && data->m_readOnlyTexture)
        ref = data->m_readOnlyTexture;
    else
        ref = IGrTextureRefCreate(data, !(flags & GR_TEXTURE_ENABLE_MODIFICATION));
    HGrTexture handle = IGrTextureMakeHandle(ref);
    if (created) {
        // On failure the entry is deleted, which also takes it out of the hash table, so the next
        // request for this name tries the disk again; the handle stays usable. Otherwise the data
        // learns its entry, which the reload paths need.
        if (IGrTextureFileLoad(entry, false, nullptr)) {
            ASSERT(!data->m_file);
            data->m_file = entry;
        } else {
            delete entry;
        }
    }
    return handle;
}

// ---------------------------------------------------------------------------
// Callbacks of the back end

namespace {

// The id has to be live, because callers use the result without a test; DdiTextureBltRect asks
// IGrTextureIsValid first.
CIGrTextureData *TextureById(u32 textureId) {
    return static_cast<CIGrTextureData *>(IGrIdGet(DDI_ID_TEXTURE, textureId));
}

// Upload chains, index 0 first (GR_FORMATS ends a chain).
constexpr u32 NONE = GR_FORMATS;
// Each row starts with the texture's own format, then lists the others to offer in order: DXT5
// gives DXT5, ARGB4444, ARGB8888. The longest row, L8, fills all ten places, so a longer one needs
// a wider table.
const u32 s_chains[GR_FORMATS][10] = {
    /* ARGB8888 */ {0, 2, NONE},
    /* XRGB8888 */ {1, 5, 6, 3, 2, 4, 0, NONE},
    /* ARGB4444 */ {2, 0, NONE},
    /* ARGB1555 */ {3, 2, 0, NONE},
    /* RGB888 */ {4, 0, 5, 6, 3, 2, NONE},
    /* RGB565 */ {5, 6, 3, 2, 4, 1, 0, NONE},
    /* RGB555 */ {6, 3, 5, 2, 4, 1, 0, NONE},
    /* R32F */ {7, 5, 6, 3, 2, 4, 1, 0, NONE},
    /* AL88 */ {8, 8, 2, 0, NONE},
    /* AL44 */ {9, 8, 2, 0, NONE},
    /* AL8 */ {10, 8, 2, 0, NONE},
    /* L8 */ {11, 8, 5, 6, 3, 2, 4, 1, 0, NONE},
    /* A8 */ {12, 2, 0, NONE},
    /* P8 */ {13, 3, 2, 0, NONE},
    /* VU88 */ {14, NONE},
    /* DXT1 */ {15, 17, 3, 2, 0, NONE},
    /* DXT2 */ {16, 2, 0, NONE},
    /* DXT3 */ {17, 2, 0, NONE},
    /* DXT4 */ {18, 2, 0, NONE},
    /* DXT5 */ {19, 2, 0, NONE},
    /* DXTA */ {20, 19, 2, 0, NONE},
    /* DXTL */ {21, 5, 6, 3, 2, 4, 1, 0, NONE},
    /* DXTN */ {22, 5, 6, 3, 2, 4, 1, 0, NONE},
};

} // namespace

void IGrTextureReleaseBits(u32 textureId) {
    TextureById(textureId)->ReleaseBits();
}

void IGrTextureGetDesc(u32 textureId, u32 *dims, u32 *levels, u32 *flags) {
    ImgDims d;
    TextureById(textureId)->GetDesc(&d, levels, flags);
    dims[0] = d.x;
    dims[1] = d.y;
}

bool IGrTextureEnumFormats(u32 textureId, u32 index, u32 *format, u32 *bits) {
    u32 first = TextureById(textureId)->GetFormat();
    if (first >= GR_FORMATS)
        return false;
    const u32 *chain = s_chains[first];
    // Walks from the start because the places behind NONE are filled with 0, which is a valid
    // format, ARGB8888, and would be offered by mistake. For DXT5, index 2 gives ARGB8888 and
    // index 3 returns false.
    for (u32 i = 0; i <= index; ++i) {
        if (chain[i] == NONE)
            return false;
    }
    *format = chain[index];
    *bits = ImgFmtGetBitsPerPixel(*format);
    return true;
}

u32 IGrTextureGetTypeById(u32 textureId) {
    return TextureById(textureId)->GetType();
}

bool IGrTextureIsValid(u32 textureId) {
    return IdMgrIsValid(IdMgrTable(DDI_ID_TEXTURE), textureId);
}

void DdiTextureBlt(u32 textureId, void *destLevel, u32 destFormat, i32 destPitch, u32 level) {
    CIGrTextureData &data = *TextureById(textureId);
    ASSERT(data.GetType() == DDI_TEXTURE_2D);
    u32 format;
    ImgDims dims;
    const void *source = static_cast<CIGrTexture2dData &>(data).GetLevel(level, &format, &dims);
    if (!source) {
        // The format has to change along with the bits, since the blit reads the source by it.
        source = GR_TEXTURE_PLACEHOLDER;
        format = GR_FORMAT_DXT1;
    }
    void *destLevels[1] = {destLevel};
    const void *sourceLevels[1] = {source};
    i32 destPitches[MAX_LEVEL_COUNT] = {destPitch};
    u32 passes = 1;
    ImgBltLevels(destLevels, nullptr, destFormat, destPitches, sourceLevels, nullptr, format, nullptr, dims, 1, 0,
                 &passes);
    if (passes > 1)
        GrPerfReportSlowConversion(__FILE__, __LINE__, u"DdiTextureBlt()", destFormat, format, 0);
}

void DdiTextureBltRect(u32 textureId, void *const *destLevels, u32 destFormat, const u32 *destPos,
                       const u32 *destDims, const i32 *destPitches, const u32 *sourceRect, u32 levelCount) {
    if (!IGrTextureIsValid(textureId))
        return;
    CIGrTextureData &base = *TextureById(textureId);
    ASSERT(base.GetType() == DDI_TEXTURE_2D);
    CIGrTexture2dData &data = static_cast<CIGrTexture2dData &>(base);
    ASSERT(!(data.m_flags & DDI_TEXTURE_RENDER_TARGET));
    if (!data.m_bits && data.m_valid && (data.m_flags & DDI_TEXTURE_TRANSFER_DEVICE) && data.m_file)
        data.Reload(true);
    if (!data.m_bits)
        return;
    // The smaller count wins, so a request for more levels than the texture has is cut to those
    // that exist.
    u32 levels = levelCount < data.m_levels ? levelCount : data.m_levels;
    if (!levels)
        return;
    u32 passes = 1;
    ImgBltRect(destLevels, nullptr, destFormat, {destPos[0], destPos[1]}, {destDims[0], destDims[1]}, destPitches,
               data.m_bits, nullptr, data.m_format, {sourceRect[0], sourceRect[1], sourceRect[2], sourceRect[3]},
               data.m_dims, nullptr, levels, 0, &passes);
    if (passes > 1)
        GrPerfReportSlowConversion(__FILE__, __LINE__, u"DdiTextureBlt()", destFormat, data.m_format, 0);
}

// ---------------------------------------------------------------------------
// Registration with the devices

namespace {

void TextureEndFrameReset() {
    IGrTextureModResetFrame();
}

void TextureEndFrame() {
    // Files come first, so bits decoded in this pass are in place when the modifications get their
    // end-of-frame step.
    IGrTextureFilePass(DDI_TEXTURE_2D);
    IGrTextureModEndFrame();
}

void TextureCubeEndFrame() {
    IGrTextureFilePass(DDI_TEXTURE_CUBE);
}

void TextureFlushUpdates(u32) {
    IGrTextureFlushUpdates();
}

void TextureComplete(u32 textureId) {
    static_cast<CIGrTextureData *>(IGrIdGet(DDI_ID_TEXTURE, textureId))->Prepare();
}

// Connects textures to the device code through function pointers: end-of-frame steps, hooks and
// the callback table. A new back end callback has to be entered here to be reached.
bool RegisterTextures() {
    IGrDeviceSetEndFrameStep(GR_END_FRAME_TEXMOD_RESET, TextureEndFrameReset);
    IGrDeviceSetEndFrameStep(GR_END_FRAME_TEXTURE, TextureEndFrame);
    IGrDeviceSetEndFrameStep(GR_END_FRAME_TEXTURE_CUBE, TextureCubeEndFrame);
    IGrDeviceSetHook(GR_HOOK_TEXTURE_UPDATES, TextureFlushUpdates);
    IGrDeviceSetHook(GR_HOOK_TEXTURE_COMPLETE, TextureComplete);
    DdiCallbacks *callbacks = IGrCallbacksEdit();
    callbacks->textureReleaseBits = IGrTextureReleaseBits;
    callbacks->textureBlt = DdiTextureBlt;
    callbacks->textureBltRect = DdiTextureBltRect;
    callbacks->textureCubeBlt = DdiTextureCubeBlt;
    callbacks->textureGetDesc = IGrTextureGetDesc;
    callbacks->textureEnumFormats = IGrTextureEnumFormats;
    callbacks->textureGetTypeById = IGrTextureGetTypeById;
    callbacks->textureIsValid = IGrTextureIsValid;
    return true;
}

// The initialiser is there to run the registration during static initialisation; the value itself
// is always true.
const bool s_texturesRegistered = RegisterTextures();

} // namespace

// The end-of-frame work of textures, in the order the devices run it.
void IGrTextureEndFrame() {
    TextureEndFrameReset();
    TextureEndFrame();
    TextureCubeEndFrame();
}
