// Loading cube maps and completing mip chains of textures from arbitrary
// file bytes, through the image interface.
//
// Input: a selector byte, then the file.
//   even selector: a cube map file. When it is taken, the six faces must be
//     one valid cube block of the reported values; each face's chain is then
//     completed from its loaded levels (the selector's upper bits pick the
//     sharpness), which must leave the loaded levels as they were and give
//     the same bytes when done again.
//   odd selector: an own-format texture whose mip chain is to be completed.
//     Done at once and done in steps, the result must be the same file; it
//     must load with the whole chain the format holds for the texture's dims
//     and format. A
//     build abandoned after a few steps (the selector's upper bits) must let
//     go of everything.
#include <cstdint>
#include <cstring>

#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/array.h"
#include "engine/gr/grimage/grimage.h"
#include "engine/gr/img/imgcalc.h"
#include "engine/gr/img/imgdds.h"
#include "engine/gr/img/imgmem.h"
#include "engine/gr/img/imgqtex.h"
#include "fuzz/fuzz_support.h"

namespace {

// Textures whose full chain is larger than this are probed only.
constexpr uint64_t MAX_CHAIN_BYTES = 2u << 20;

uint64_t ChainBytes(u32 format, const ImgDims &dims) {
    uint64_t total = 0;
    for (u32 level = 0; level < ImgCalcLevelCount(dims); ++level)
        total += ImgCalcFormatLevelSize64(format, dims, level);
    return total;
}

fuzz::Bytes Levels(void *const *bits, u32 format, const ImgDims &dims, u32 first, u32 end) {
    fuzz::Bytes out;
    for (u32 level = first; level < end; ++level) {
        const u8 *p = (const u8 *)bits[level];
        out.insert(out.end(), p, p + ImgCalcFormatLevelSize(format, dims, level));
    }
    return out;
}

void CheckCube(const fuzz::Bytes &file, uint32_t selector) {
    u32 format = GR_FORMATS, levels = 0;
    ImgDims dims = {0, 0};
    u32 kind = 0;
    u32 probeFormat, probeLevels;
    ImgDims probeDims;
    const bool cube = ImgDdsProbe(file.data(), (u32)file.size(), &probeFormat, &probeDims, &probeLevels, &kind) &&
                      kind == DDS_KIND_CUBE;
    if (!cube) {
        FUZZ_CHECK(!GrImageLoadCubeFromMemory((u32)file.size(), file.data(), nullptr, &format, &dims, &levels));
        FUZZ_CHECK(format == GR_FORMATS && levels == 0);
        return;
    }
    if (ChainBytes(probeFormat, probeDims) > MAX_CHAIN_BYTES)
        return;
    void ***faces = nullptr;
    FUZZ_CHECK(GrImageLoadCubeFromMemory((u32)file.size(), file.data(), &faces, &format, &dims, &levels));
    FUZZ_CHECK(faces && format == probeFormat && dims.x == probeDims.x && dims.y == probeDims.y &&
               levels == probeLevels);
    const u32 full = ImgCalcLevelCount(dims);
    FUZZ_CHECK(levels >= 1 && levels <= full);
    FUZZ_CHECK(ImgMemIsValidCube(faces, format, dims, 0));

    const float sharpness = (float)((selector >> 1) % 5) * 0.25f;
    for (u32 face = 0; face < IMG_MEM_CUBE_FACES; ++face) {
        const fuzz::Bytes loaded = Levels(faces[face], format, dims, 0, levels);
        GrImageGenerateMips(faces[face], nullptr, format, dims, levels, 0, sharpness);
        FUZZ_CHECK(Levels(faces[face], format, dims, 0, levels) == loaded);
        const fuzz::Bytes completed = Levels(faces[face], format, dims, levels, full);
        GrImageGenerateMips(faces[face], nullptr, format, dims, levels, 0, sharpness);
        FUZZ_CHECK(Levels(faces[face], format, dims, levels, full) == completed);
    }
    FUZZ_CHECK(ImgMemIsValidCube(faces, format, dims, 0));
    GrImageFree(faces);
}

// The chain the own format holds: halving down to 1 x 1 (for sides of at
// least 1.5 * 2^k one level fewer than the image library's full chain).
u32 FileChainLevels(const ImgDims &dims) {
    u32 levels = 0;
    while (levels < 32 && ((dims.x >> levels) | (dims.y >> levels)))
        ++levels;
    return levels;
}

void CheckQtex(const fuzz::Bytes &file, uint32_t selector) {
    u32 format = GR_FORMATS, levels = 0;
    ImgDims dims = {0, 0};
    const bool probed = file.size() >= 4 && !memcmp(file.data(), "QTEX", 4) &&
                        ImgQtexProbe(file.data(), (u32)file.size(), &format, &dims, &levels);
    if (probed && ChainBytes(format, dims) > MAX_CHAIN_BYTES)
        return;

    CArray<u8> whole;
    const u32 result = GrImageQtexBuildMips((u32)file.size(), file.data(), &whole, nullptr);
    if (!probed)
        FUZZ_CHECK(!result);

    CArray<u8> stepped;
    ImgQtexBuildState *state = nullptr;
    u32 steppedResult = GrImageQtexBuildMips((u32)file.size(), file.data(), &stepped, &state);
    u32 steps = 0;
    while (state) {
        steppedResult = GrImageQtexBuildMips((u32)file.size(), file.data(), &stepped, &state);
        FUZZ_CHECK(++steps < 1000000);
    }
    FUZZ_CHECK(steppedResult == result);
    if (!result)
        return;
    FUZZ_CHECK(stepped.Count() == whole.Count() && !memcmp(stepped.m_data, whole.m_data, whole.Count()));

    u32 format2 = GR_FORMATS, levels2 = 0;
    ImgDims dims2 = {0, 0};
    u32 *palette = nullptr;
    void **bits = ImgQtexLoad(whole.m_data, whole.Count(), &format2, &dims2, &levels2, &palette);
    FUZZ_CHECK(bits != nullptr);
    FUZZ_CHECK(format2 == format && dims2.x == dims.x && dims2.y == dims.y);
    FUZZ_CHECK(levels2 == FileChainLevels(dims));
    MEM_FREE(bits);

    // Abandoned part-way.
    const u32 stopAfter = selector >> 1;
    state = nullptr;
    CArray<u8> abandoned;
    GrImageQtexBuildMips((u32)file.size(), file.data(), &abandoned, &state);
    for (u32 i = 0; i < stopAfter && state; ++i)
        GrImageQtexBuildMips((u32)file.size(), file.data(), &abandoned, &state);
    ImgQtexBuildAbort(&state);
    FUZZ_CHECK(state == nullptr);
}

// Seeds: cube maps as in img_load_fuzz, and own-format files of a top level.
void **NoiseImage(u32 format, const ImgDims &dims, uint32_t seed) {
    void **bits = ImgMemAlloc(format, dims, 0, nullptr);
    for (u32 level = 0; level < ImgCalcLevelCount(dims); ++level) {
        const u32 size = ImgCalcFormatLevelSize(format, dims, level);
        fuzz::Bytes noise = fuzz::SeedNoise(size, seed + level);
        for (u32 i = 0; i < size; ++i)
            if ((i / 16) % 3 == 0)
                noise[i] = 0x40;
        memcpy(bits[level], noise.data(), size);
    }
    return bits;
}

void WriteSeeds(const std::string &dir) {
    struct Case {
        const char *name;
        u32 format;
        ImgDims dims;
        u32 levels;
    };
    static const Case s_cubes[] = {
        {"cube_dxt1", GR_FORMAT_DXT1, {8, 8}, 1},
        {"cube_argb8888", GR_FORMAT_ARGB8888, {8, 4}, 2},
        {"cube_rgb565", GR_FORMAT_RGB565, {4, 4}, 1},
        {"cube_l8_full", GR_FORMAT_L8, {4, 4}, 3},
    };
    uint32_t seed = 1;
    for (const Case &c : s_cubes) {
        void **bits = NoiseImage(c.format, c.dims, seed++);
        CArray<u8> file;
        if (!ImgDdsWrite(bits, nullptr, c.format, c.dims, c.levels, &file)) {
            fprintf(stderr, "seed %s: the writer refused the image\n", c.name);
            exit(1);
        }
        fuzz::Bytes out = {0};
        out.insert(out.end(), file.m_data, file.m_data + file.Count());
        const u32 caps2Offset = 1 + 112; // after the selector byte
        const u32 caps2 = 0x200 | 0xFC00;  // cube map, all faces
        for (u32 i = 0; i < 4; ++i)
            out[caps2Offset + i] = (uint8_t)(caps2 >> (8 * i));
        const fuzz::Bytes face(out.begin() + 1 + DDS_FILE_HEADER_BYTES, out.end());
        for (u32 i = 1; i < IMG_MEM_CUBE_FACES; ++i) {
            fuzz::Bytes other = face;
            for (uint8_t &b : other)
                b ^= (uint8_t)(i * 37);
            fuzz::PutBytes(&out, other);
        }
        fuzz::WriteSeed(dir, c.name, out);
        MEM_FREE(bits);
    }

    static const Case s_qtex[] = {
        {"qtex_dxt1", GR_FORMAT_DXT1, {16, 8}, 1},
        {"qtex_dxt3", GR_FORMAT_DXT3, {8, 8}, 1},
        {"qtex_dxt5", GR_FORMAT_DXT5, {12, 4}, 1},
        {"qtex_dxt1_full", GR_FORMAT_DXT1, {8, 8}, 4},
    };
    for (const Case &c : s_qtex) {
        void **bits = NoiseImage(c.format, c.dims, seed++);
        CArray<u8> file;
        if (!ImgQtexEncode(bits, c.format, c.dims, c.levels, QTEX_MAGIC, &file)) {
            fprintf(stderr, "seed %s: the writer refused the image\n", c.name);
            exit(1);
        }
        fuzz::Bytes out = {3};
        out.insert(out.end(), file.m_data, file.m_data + file.Count());
        fuzz::WriteSeed(dir, c.name, out);
        MEM_FREE(bits);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > (1u << 22))
        return 0;
    const fuzz::Bytes file(data + 1, data + size); // its own block: reads past the end are caught
    if (data[0] & 1)
        CheckQtex(file, data[0]);
    else
        CheckCube(file, data[0]);
    return 0;
}
