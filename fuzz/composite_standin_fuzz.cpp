// The composite texture cache's stand-in on arbitrary image file bytes: a
// half-size file that loads is doubled into a full-size texture with one
// level more, or refused with a log line; nothing else may happen.
//
// Seeds: small images of the formats composite textures come in (TGA and
// DDS, uncompressed and compressed, with and without levels) and a few that
// must be refused (too small, not a power of two, too many levels claimed).
#include <cstdint>
#include <string>

#include "engine/gr/grimage/grimage.h"
#include "engine/gr/grtex.h"
#include "fuzz/fuzz_support.h"
#include "vx/composite/compositetexture.h"

namespace {

// Doubled images whose top level would be larger than this are not built:
// the fuzzer's memory limit, not the client's.
constexpr uint64_t MAX_LEVEL_BYTES = 4u << 20;

fuzz::Bytes Image(const char16_t *kind, u32 format, ImgDims dims, u32 levels, uint32_t seed) {
    void **argb = GrImageAlloc(GR_FORMAT_ARGB8888, dims, levels, nullptr);
    const fuzz::Bytes noise = fuzz::SeedNoise(size_t(dims.x) * dims.y * 4, seed);
    memcpy(argb[0], noise.data(), noise.size());
    if (levels > 1)
        GrImageGenerateMips(argb, nullptr, GR_FORMAT_ARGB8888, dims, 1, levels, 0.0f);
    void **bits = argb;
    if (format != GR_FORMAT_ARGB8888) {
        bits = GrImageAlloc(format, dims, levels, nullptr);
        GrImageBlt(bits, nullptr, format, argb, nullptr, GR_FORMAT_ARGB8888, dims, levels, 0);
        GrImageFree(argb);
    }
    CArray<u8> data;
    GrImageSaveToMemory(&data, kind, bits, nullptr, format, dims, levels);
    GrImageFree(bits);
    return fuzz::Bytes(data.begin(), data.end());
}

void WriteSeeds(const std::string &dir) {
    fuzz::WriteSeed(dir, "tga_16x8", Image(u"s.tga", GR_FORMAT_ARGB8888, {16, 8}, 1, 1));
    fuzz::WriteSeed(dir, "dds_argb_levels", Image(u"s.dds", GR_FORMAT_ARGB8888, {16, 16}, 5, 2));
    fuzz::WriteSeed(dir, "dds_dxt1", Image(u"s.dds", GR_FORMAT_DXT1, {16, 8}, 3, 3));
    fuzz::WriteSeed(dir, "dds_dxt5_levels", Image(u"s.dds", GR_FORMAT_DXT5, {32, 16}, 6, 4));
    fuzz::WriteSeed(dir, "tga_2x2", Image(u"s.tga", GR_FORMAT_ARGB8888, {2, 2}, 1, 5));
    fuzz::WriteSeed(dir, "tga_12x8", Image(u"s.tga", GR_FORMAT_ARGB8888, {12, 8}, 1, 6));
    fuzz::WriteSeed(dir, "bmp_rgb565", Image(u"s.bmp", GR_FORMAT_RGB565, {8, 8}, 1, 7));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::SeedModeRun(WriteSeeds);
    fuzz::Reader in(data, size);
    const fuzz::Bytes file = in.Rest();

    u32 format = GR_FORMATS, levels = 0;
    ImgDims dims = {0, 0};
    if (!GrImageLoadFromMemory((u32)file.size(), file.data(), nullptr, nullptr, &format, &dims, &levels))
        return 0;
    if ((uint64_t)dims.x * dims.y * 16 > MAX_LEVEL_BYTES)
        return 0;
    void **bits = nullptr;
    if (!GrImageLoadFromMemory((u32)file.size(), file.data(), &bits, nullptr, &format, &dims, &levels))
        return 0; // a conversion too large to allocate is refused
    FUZZ_CHECK(bits);
    HGrTexture texture = ICompositeTextureDouble(bits, format, dims, levels, 1);
    GrImageFree(bits);
    if (!texture)
        return 0;
    const CIGrTexture2dData *result = static_cast<const CIGrTexture2dData *>(IGrTextureFromHandle(texture)->m_data);
    FUZZ_CHECK(result->m_dims.x == dims.x * 2 && result->m_dims.y == dims.y * 2);
    FUZZ_CHECK(result->m_format == format);
    GrTextureRelease(texture);
    return 0;
}
