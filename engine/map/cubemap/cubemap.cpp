// Cube map samples: the chunk reader and the queries.
#include "engine/map/cubemap/cubemap.h"

#include <cstring>
#include <new>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grimage/grimage.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/map/mapstage.h"
#include "engine/map/services/mschunk.h"

namespace {

// Magic and version; the opening tag follows directly.
constexpr u32 HEADER_BYTES = 8;

u32 ReadU32(const u8 *p) {
    return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24;
}

float ReadF32(const u8 *p) {
    // Copies the bit pattern; a cast of the value would convert the number instead.
    const u32 bits = ReadU32(p);
    float value;
    memcpy(&value, &bits, 4);
    return value;
}

// The cube texture of a sample's DDS data; a white cube when the data do
// not decode or the renderer cannot take the picture (a size that is not a
// power of two of at least 4, a paletted format).
HGrTexture SampleTexture(u32 bytes, const u8 *data) {
    void ***faces = nullptr;
    u32 format = 0, levels = 0;
    ImgDims dims = {0, 0};
    // A decoded picture can still be refused below. The format is range-checked before it is
    // classified.
    if (GrImageLoadCubeFromMemory(bytes, data, &faces, &format, &dims, &levels)) {
        // The texture takes over the faces here, so GrImageFree is reached only by a picture that
        // decoded but was refused.
        if (levels && format < GR_FORMATS && !(ImgFmtClassify(format) & IMG_FMT_PALETTED) &&
            !CIGrTextureCubeData::CheckDimsError(dims))
            return (HGrTexture)GrTextureCubeCreate(faces, format, dims, levels, GR_TEXTURE_TRANSFER_OWNERSHIP);
        GrImageFree(faces);
    }
    LogMsg(2, "Failed to load cubeMap sample cube texture data.");
    return (HGrTexture)GrBuildColorCubeTexture(CUBE_MAP_BAD_SAMPLE_COLOR, 0);
}

// On false the samples read so far stay in the cube map, and the caller destroys it with them.
bool ReadSamples(CCubeMap *cubeMap, const u8 *cursor, const u8 *end) {
    // The tag read comes first, so the two-byte test applies to the cursor after the tag.
    if (!MsChunkReadTag(MAP_STAGE_STRIP, &cursor, end, 0) || end - cursor < 2)
        return false;
    const u32 count = (u32)cursor[0] | (u32)cursor[1] << 8;
    cursor += 2;
    ArrayReserve(cubeMap->m_samples, cubeMap->m_samples.Count() + count);
    for (u32 i = 0; i < count; ++i) {
        if ((u32)(end - cursor) < CUBE_MAP_SAMPLE_HEADER_BYTES)
            return false;
        const u32 size = ReadU32(cursor);
        // The texture starts as null, so that CubeMapDestroy can tell a sample whose picture was
        // never made.
        CubeMapSample sample = {ReadF32(cursor + 4), ReadF32(cursor + 8), ReadF32(cursor + 12), nullptr,
                                ReadU32(cursor + 16)};
        cursor += CUBE_MAP_SAMPLE_HEADER_BYTES;
        // The reference points into the array and holds only because nothing is added before the
        // texture is stored.
        CubeMapSample &added = cubeMap->m_samples[ArrayAdd(cubeMap->m_samples, sample)];
        if ((u32)(end - cursor) < size)
            return false;
        added.texture = SampleTexture(size, cursor);
        // Steps by the declared size whatever the decoder made of the data, so a bad picture does
        // not shift the samples after it.
        cursor += size;
    }
    // The closing tag is required even when every sample was read; bytes after it are not looked
    // at.
    return MsChunkReadTag(MAP_STAGE_STRIP, &cursor, end, 255) != 0;
}

} // namespace

CCubeMap *CubeMapCreate() {
    return new (MEM_ALLOC(sizeof(CCubeMap), 0)) CCubeMap;
}

CCubeMap *CubeMapLoad(u32 bytes, const void *data, const char16_t *names) {
    (void)names;
    CCubeMap *cubeMap = CubeMapCreate();
    const u8 *p = (const u8 *)data;
    // The tests run left to right: nothing is read before the pointer and length are checked, and
    // samples are parsed only when magic and version match.
    if (!p || bytes < HEADER_BYTES || ReadU32(p) != CUBE_MAP_MAGIC || ReadU32(p + 4) != CUBE_MAP_VERSION ||
        !ReadSamples(cubeMap, p + HEADER_BYTES, p + bytes)) {
        CubeMapDestroy(cubeMap);
        return nullptr;
    }
    return cubeMap;
}

void CubeMapDestroy(CCubeMap *cubeMap) {
    if (!cubeMap)
        return;
    // A sample whose data ran past the chunk was added without a texture, so null has to be
    // skipped.
    for (CubeMapSample &sample : cubeMap->m_samples)
        if (sample.texture)
            HandleRelease(sample.texture);
    if (cubeMap->m_defaultTexture)
        HandleRelease(cubeMap->m_defaultTexture);
    cubeMap->~CCubeMap();
    MEM_FREE(cubeMap);
}

HGrTexture CubeMapGetTexture(CCubeMap *cubeMap, const float point[3]) {
    ASSERT(cubeMap);
    ASSERT(point);
    const CubeMapSample *best = nullptr;
    float bestDistance = 0.0f;
    for (const CubeMapSample &sample : cubeMap->m_samples) {
        const float dx = sample.x - point[0], dy = sample.y - point[1], dz = sample.z - point[2];
        // Squared distances order the samples just as distances do, so no root is taken: samples 3
        // and 4 away compare as 9 and 16.
        const float d = dx * dx + dy * dy + dz * dz;
        // The first sample is taken whatever its distance; the strict comparison then keeps the
        // earlier of two equals.
        if (!best || d < bestDistance) {
            best = &sample;
            bestDistance = d;
        }
    }
    if (best)
        return best->texture;
    // Made once and kept in the cube map, which is why the map is not const here; CubeMapDestroy
    // releases it.
    if (!cubeMap->m_defaultTexture)
        cubeMap->m_defaultTexture = (HGrTexture)GrBuildColorCubeTexture(CUBE_MAP_DEFAULT_COLOR, 0);
    return cubeMap->m_defaultTexture;
}

HGrTexture CubeMapGetSample(CCubeMap *cubeMap, u32 which) {
    // The count is tested before sample 0 is touched, so an empty map gives null.
    if (!cubeMap || which != 1 || !cubeMap->m_samples.Count() ||
        !(cubeMap->m_samples[0].flags & CUBE_MAP_SAMPLE_COMPOSITE))
        return nullptr;
    // Unlike the result of CubeMapGetTexture, this reference belongs to the caller, who must
    // release it.
    return (HGrTexture)HandleDuplicate(cubeMap->m_samples[0].texture);
}
