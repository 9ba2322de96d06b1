// Cube textures: six square faces, read-only, from bits or DDS cube files.
#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/log.h"
#include "engine/gr/grimage/grimage.h"
#include "engine/gr/grperf.h"
#include "engine/gr/grtex.h"
#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgmem.h"
#include "engine/gr/img/imgmip.h"

namespace {

// Holds the face bits of cube textures and hands them out level by level. SetBits adopts the
// caller's bits or copies them, then calls MarkDeviceStale so that device objects built from older
// data are dropped. GetDesc, GetFormat and Blt describe and deliver the bits; render targets
// aside, they fall back to a 4 by 4 DXT1 placeholder while there are none. Textures made from a
// file share one data object per cache entry and reuse its read-only reference.
u32 s_textureCubeCount;

} // namespace

u32 IGrTextureCubeGetLiveCount() {
    return s_textureCubeCount;
}

CIGrTextureCubeData::CIGrTextureCubeData(u32 flags) : m_flags(IGrTextureNormalizeFlags(flags)) {
    ++s_textureCubeCount;
}

CIGrTextureCubeData::~CIGrTextureCubeData() {
    // Adopted bits and bits from ImgMemAllocCube are both freed this way, so a caller may only
    // transfer bits that GrImageFree can release.
    if (m_bits)
        GrImageFree(m_bits);
    m_bits = nullptr;
    delete m_file;
    m_file = nullptr;
    ASSERT(s_textureCubeCount);
    --s_textureCubeCount;
}

// Each owner holds one reference on the data. Without GR_TEXTURE_ENABLE_MODIFICATION a second
// owner asserts, and only one read-only owner is allowed at a time.
void CIGrTextureCubeData::AddOwner(CIGrTextureRef *ref, bool readOnly) {
    if (!(m_flags & GR_TEXTURE_ENABLE_MODIFICATION))
        ASSERT(!m_ownerCount);
    IGrRefAdd(this);
    ++m_ownerCount;
    if (readOnly) {
        ASSERT(!m_readOnlyTexture);
        m_readOnlyTexture = ref;
    }
}

void CIGrTextureCubeData::RemoveOwner(CIGrTextureRef *ref) {
    if (m_readOnlyTexture == ref)
        m_readOnlyTexture = nullptr;
    ASSERT(m_ownerCount);
    --m_ownerCount;
    // Comes last, because dropping the final reference may destroy this object.
    IGrRefRelease(this);
}

CIGrTextureData *CIGrTextureCubeData::Clone(u32) {
    AssertFail("0", __FILE__, __LINE__);
}

void CIGrTextureCubeData::GetDesc(ImgDims *dims, u32 *levels, u32 *flags) {
    if (!m_ready && m_file && m_file->m_file)
        IGrTextureFileLoad(m_file, true, nullptr);
    // Cleared after the load, since a SetBits run by the load sets it again through
    // MarkDeviceStale.
    m_deviceStale = 0;
    if (!m_bits && !(m_flags & DDI_TEXTURE_RENDER_TARGET)) {
        *dims = {4, 4};
        *levels = 1;
    } else {
        *dims = m_dims;
        *levels = m_levels;
    }
    *flags = m_flags;
}

u32 CIGrTextureCubeData::GetFormat() {
    if (m_bits || (m_flags & DDI_TEXTURE_RENDER_TARGET))
        return m_format;
    return GR_FORMAT_DXT1;
}

void CIGrTextureCubeData::MarkDeviceStale() {
    m_deviceStale = 1;
    IGrIdReleaseDevices(DDI_ID_TEXTURE, (u32)m_id);
}

// Transferred faces no longer belong to the caller in either case: valid ones are adopted, others
// are copied if needed and then freed. m_bits must still be null, so an object takes its bits
// once.
void CIGrTextureCubeData::SetBits(void ***faces, u32 format, const ImgDims &dims, u32 levelsProvided,
                                  u32 levelsRequested, bool transfer, bool *transferRejected) {
    ASSERT(!m_bits);
    u32 levels = IGrTextureLevelRule(m_flags, dims, levelsRequested);
    const bool accepted = faces && transfer && ImgMemIsValidCube(faces, format, dims, levels);
    *transferRejected = transfer && !accepted;
    m_format = format;
    m_dims = dims;
    if (accepted) {
        m_bits = faces;
    } else if (faces && !(m_flags & DDI_TEXTURE_RENDER_TARGET)) {
        m_bits = ImgMemAllocCube(format, dims, levels);
        // A levelsProvided of 0 means the source has all levels. With 3 provided and 7 needed, n
        // is 3 and levels 3 to 6 are left for ImgMipGenerate.
        u32 n = levelsProvided && levelsProvided < levels ? levelsProvided : levels;
        for (u32 face = 0; face < IMG_MEM_CUBE_FACES; ++face)
            ImgBltLevels(m_bits[face], nullptr, format, nullptr, faces[face], nullptr, format, nullptr, dims, n, 0,
                         nullptr);
    }
    if (transfer && !accepted && faces)
        GrImageFree(faces);
    if (m_bits && faces && levelsProvided && levelsProvided < levels) {
        // A format without a mip filter keeps the levels it was given.
        if (ImgMipFindFilter(format)) {
            for (u32 face = 0; face < IMG_MEM_CUBE_FACES; ++face)
                ImgMipGenerate(m_bits[face], format, dims, nullptr, levelsProvided, levels);
        } else {
            // Blt asserts level < m_levels, so the lower count keeps the unfilled levels from
            // being read.
            levels = levelsProvided;
        }
    }
    m_levels = levels;
    m_ready = 1;
    MarkDeviceStale();
}

void CIGrTextureCubeData::Blt(u32 face, void *dest, u32 destFormat, i32 destPitch, u32 level) {
    ASSERT(!(m_flags & DDI_TEXTURE_RENDER_TARGET));
    const void *source = nullptr;
    u32 format = GR_FORMAT_DXT1;
    // The placeholder shrinks with the level and stops at 1: levels 0, 1, 2 and 5 give 4, 2, 1 and
    // 1.
    ImgDims dims = {4u >> (level < 2 ? level : 2), 4u >> (level < 2 ? level : 2)};
    if (m_bits) {
        ASSERT(level < m_levels);
        ASSERT(face < IMG_MEM_CUBE_FACES);
        source = m_bits[face][level];
        if (source) {
            format = m_format;
            dims = {(m_dims.x >> level) ? m_dims.x >> level : 1, (m_dims.y >> level) ? m_dims.y >> level : 1};
        }
    }
    // A level with a null pointer uses the placeholder too, with the format and size set above.
    if (!source)
        source = GR_TEXTURE_PLACEHOLDER;
    void *destLevels[1] = {dest};
    const void *sourceLevels[1] = {source};
    i32 destPitches[MAX_LEVEL_COUNT] = {destPitch};
    u32 passes = 1;
    ImgBltLevels(destLevels, nullptr, destFormat, destPitches, sourceLevels, nullptr, format, nullptr, dims, 1, 0,
                 &passes);
    if (passes > 1)
        GrPerfReportSlowConversion(__FILE__, __LINE__, u"DdiTextureCubeBlt()", destFormat, format, 0);
}

void DdiTextureCubeBlt(u32 textureId, u32 face, void *dest, u32 destFormat, i32 destPitch, u32 level) {
    CIGrTextureData &data = *static_cast<CIGrTextureData *>(IGrIdGet(DDI_ID_TEXTURE, textureId));
    ASSERT(data.GetType() == DDI_TEXTURE_CUBE);
    static_cast<CIGrTextureCubeData &>(data).Blt(face, dest, destFormat, destPitch, level);
}

HGrTextureCube GrTextureCubeCreate(void *const *const *bits, u32 format, const ImgDims &dims, u32 levels,
                                   u32 flags) {
    ASSERT(bits);
    ASSERT(format < GR_FORMATS);
    ASSERT(!(ImgFmtClassify(format) & IMG_FMT_PALETTED));
    ASSERT(!CIGrTextureCubeData::CheckDimsError(dims));
    ASSERT(levels);
    ASSERT(!(flags & GR_TEXTURE_ENABLE_MODIFICATION));
    CIGrTextureCubeData *data = new CIGrTextureCubeData(flags);
    bool rejected;
    // Without the transfer flag the bits are only read, so the const cast leaves the caller's data
    // unchanged. Nothing has to be done about rejected, because SetBits has already copied and
    // freed such bits.
    data->SetBits((void ***)bits, format, dims, levels, levels, (flags & GR_TEXTURE_TRANSFER_OWNERSHIP) != 0,
                  &rejected);
    return (HGrTextureCube)IGrTextureMakeHandle(IGrTextureRefCreate(data, true));
}

HGrTextureCube GrTextureCubeCreateFromFile(const char16_t *fileName, u32 flags) {
    const char16_t *filename = fileName;
    ASSERT(filename);
    ASSERT(!(flags & GR_TEXTURE_CURSOR));
    ASSERT(!(flags & GR_TEXTURE_TRANSFER_OWNERSHIP));
    ASSERT(!(flags & GR_TEXTURE_ENABLE_MODIFICATION));
    // Part of the cache key, so one file loaded with and without mipmaps gets two entries.
    const u32 mipKey = (flags & GR_TEXTURE_NO_MIPMAPS) ? 0 : 1;
    CIGrTextureCache *cache = IGrTextureGetCache(DDI_TEXTURE_CUBE);
    CIGrTextureFile *entry = IGrTextureFileFind(cache, fileName, mipKey);
    CIGrTextureCubeData *data;
    bool created = false;
    if (!entry) {
        data = new CIGrTextureCubeData(flags);
        entry = IGrTextureFileAdd(cache, fileName, mipKey, data);
        created = true;
    } else {
        data = static_cast<CIGrTextureCubeData *>(entry->m_data);
        data->m_flags |= flags;
    }
    // A second read-only reference would trip the assert in AddOwner, so the existing one is
    // shared.
    CIGrTextureRef *ref = data->m_readOnlyTexture ? data->m_readOnlyTexture : IGrTextureRefCreate(data, true);
    HGrTextureCube handle = (HGrTextureCube)IGrTextureMakeHandle(ref);
    if (created) {
        // Only the call that added the entry loads it here. On success the data owns the entry and
        // deletes it in its destructor; otherwise the entry goes at once, and the handle is still
        // returned.
        if (IGrTextureFileLoad(entry, false, nullptr)) {
            ASSERT(!data->m_file);
            data->m_file = entry;
        } else {
            delete entry;
        }
    }
    return handle;
}
