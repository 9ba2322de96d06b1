// Texture file contents as the texture file cache decodes them: any bytes
// give a ready texture, either the image or the transparent placeholder, whose
// descriptor, upload formats and every level can be read by the back end.
// Byte 0 selects a 2D (even) or cube (odd) texture and, in bit 1, no mip-maps.
//
// Seeds: a few images written by the image library.
#include <cstdint>
#include <vector>

#include "engine/gr/grimage/grimage.h"
#include "engine/gr/grtex.h"
#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgcalc.h"
#include "fuzz/fuzz_support.h"

namespace {

// Textures larger than this are decoded but their levels are not uploaded.
constexpr uint64_t MAX_UPLOAD_BYTES = 4u << 20;

void WriteSeeds(const std::string &dir) {
    struct Seed {
        const char *name;
        const char16_t *extension;
        u32 format;
        ImgDims dims;
        uint8_t selector;
    } seeds[] = {
        {"dds_argb", u"x.dds", GR_FORMAT_ARGB8888, {8, 8}, 0},
        {"dds_dxt1", u"x.dds", GR_FORMAT_DXT1, {16, 8}, 2},
        {"qtex_dxt5", u"x.qtex", GR_FORMAT_DXT5, {16, 16}, 0},
        {"bmp_odd", u"x.bmp", GR_FORMAT_RGB888, {12, 8}, 0},
    };
    for (const Seed &seed : seeds) {
        void **bits = GrImageAlloc(seed.format, seed.dims, 1, nullptr);
        memset(bits[0], 0x3C, (size_t)ImgCalcFormatLevelSize64(seed.format, seed.dims, 0));
        CArray<u8> data;
        GrImageSaveToMemory(&data, seed.extension, bits, nullptr, seed.format, seed.dims, 1);
        GrImageFree(bits);
        fuzz::Bytes bytes(1, seed.selector);
        bytes.insert(bytes.end(), data.m_data, data.m_data + data.m_count);
        fuzz::WriteSeed(dir, seed.name, bytes);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::SeedModeRun(WriteSeeds);
    fuzz::Reader in(data, size);
    const uint32_t selector = in.Byte();
    fuzz::Bytes file = in.Rest();

    const bool cube = selector & 1;
    const u32 flags = (selector & 2) ? (u32)GR_TEXTURE_NO_MIPMAPS : 0u;
    CIGrTextureData *texture = cube ? (CIGrTextureData *)new CIGrTextureCubeData(flags)
                                    : (CIGrTextureData *)new CIGrTexture2dData(flags);
    CIGrTextureRef *ref = IGrTextureRefCreate(texture, true);
    IGrRefAdd(ref);
    IGrTextureFileDecode(texture, u"fuzz.dds", (u32)file.size(), file.data());
    FUZZ_CHECK(texture->IsReady());

    const u32 id = (u32)texture->m_id;
    u32 dims[2], levels, textureFlags;
    IGrTextureGetDesc(id, dims, &levels, &textureFlags);
    FUZZ_CHECK(dims[0] >= 4 && dims[1] >= 4 && MathIsPow2(dims[0]) && MathIsPow2(dims[1]));
    FUZZ_CHECK(levels >= 1 && levels <= ImgCalcLevelCount({dims[0], dims[1]}));
    u32 format, bits;
    FUZZ_CHECK(IGrTextureEnumFormats(id, 0, &format, &bits));
    if ((uint64_t)dims[0] * dims[1] * 4 <= MAX_UPLOAD_BYTES) {
        std::vector<uint8_t> level;
        // A long thin texture (8192x128) has more levels than the blitter's
        // own tables hold.
        std::vector<i32> pitches(levels);
        ImgBltCalcPitches(GR_FORMAT_ARGB8888, dims[0], levels, pitches.data());
        for (u32 n = 0; n < levels; ++n) {
            level.assign((size_t)ImgCalcFormatLevelSize64(GR_FORMAT_ARGB8888, {dims[0], dims[1]}, n), 0);
            if (cube)
                DdiTextureCubeBlt(id, 5, level.data(), GR_FORMAT_ARGB8888, pitches[n], n);
            else
                DdiTextureBlt(id, level.data(), GR_FORMAT_ARGB8888, pitches[n], n);
        }
    }
    IGrRefRelease(ref);
    return 0;
}
