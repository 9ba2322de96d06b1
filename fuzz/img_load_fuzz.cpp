// The image file readers on arbitrary file bytes, each reader alone and the
// DDS cube loader.
//
// Input: a selector byte (modulo the reader count) that picks the reader,
// then the file. The probe and the loader must agree; a loaded image's block
// must have exactly the layout of what was reported (full chain, palette for
// paletted formats). A loaded image is then written with the format's writer
// (every writer variant) and the file read back: same format, dims, level
// count and bytes of every loaded level.
#include <cstdint>
#include <cstring>

#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/array.h"
#include "engine/gr/img/imgbmp.h"
#include "engine/gr/img/imgcalc.h"
#include "engine/gr/img/imgdds.h"
#include "engine/gr/img/imgmem.h"
#include "engine/gr/img/imgpcx.h"
#include "engine/gr/img/imgpsd.h"
#include "engine/gr/img/imgqtex.h"
#include "engine/gr/img/imgtga.h"
#include "fuzz/fuzz_support.h"

namespace {

enum : uint32_t {
    READER_QTEX,
    READER_DDS,
    READER_DDS_CUBE,
    READER_TGA,
    READER_BMP,
    READER_DCX,
    READER_PCX,
    READER_PSD,
    READERS,
};

// Images whose full chain is larger than this are probed only: decoding and
// writing them would go beyond the fuzzer's memory limit without reaching
// other code.
constexpr uint64_t MAX_IMAGE_BYTES = 8u << 20;

typedef void **(*LoadFunc)(const void *data, u32 bytes, u32 *format, ImgDims *dims, u32 *levels, u32 **palette);
typedef u32 (*WriteFunc)(void *const *levelBits, const u32 *palette, u32 format, const ImgDims &dims, u32 levels,
                         CArray<u8> *buffer);

u32 BmpWriteRaw(void *const *levelBits, const u32 *palette, u32 format, const ImgDims &dims, u32 levels,
                CArray<u8> *buffer) {
    return ImgBmpWrite(levelBits, palette, format, dims, levels, 0, buffer);
}
u32 BmpWriteRle(void *const *levelBits, const u32 *palette, u32 format, const ImgDims &dims, u32 levels,
                CArray<u8> *buffer) {
    return ImgBmpWrite(levelBits, palette, format, dims, levels, 1, buffer);
}

struct Reader {
    ImgFileProbeFunc probe;
    LoadFunc load;
    WriteFunc writers[2]; // null when unused
    bool normalising;     // the writers normalise what they write
};

u32 DdsProbeCube(const void *data, u32 bytes, u32 *format, ImgDims *dims, u32 *levels) {
    u32 kind = DDS_KIND_TEXTURE;
    return ImgDdsProbe(data, bytes, format, dims, levels, &kind) && kind == DDS_KIND_CUBE;
}

const Reader s_readers[READERS] = {
    {ImgQtexProbe, ImgQtexLoad, {ImgQtexWrite, ImgQttxWrite}, true},
    {ImgDdsProbeLevels, ImgDdsLoad, {ImgDdsWrite, nullptr}},
    {DdsProbeCube, nullptr, {ImgDdsWrite, nullptr}},
    {ImgTgaProbe, ImgTgaLoad, {ImgTgaWrite, nullptr}},
    {ImgBmpProbe, ImgBmpLoad, {BmpWriteRaw, BmpWriteRle}},
    {ImgDcxProbe, ImgDcxLoad, {ImgDcxWrite, nullptr}},
    {ImgPcxProbe, ImgPcxLoad, {ImgPcxWrite, nullptr}},
    {ImgPsdProbe, ImgPsdLoad, {ImgPsdWrite, nullptr}},
};

bool IsPaletted(u32 format) {
    return (ImgFmtClassify(format) & IMG_FMT_PALETTED) != 0;
}

bool SameDims(const ImgDims &a, const ImgDims &b) {
    return a.x == b.x && a.y == b.y;
}

uint64_t ChainBytes(u32 format, const ImgDims &dims) {
    uint64_t total = 0;
    const u32 levels = ImgCalcLevelCount(dims);
    for (u32 level = 0; level < levels; ++level)
        total += ImgCalcFormatLevelSize64(format, dims, level);
    return total;
}

// Writes an image with `write` and reads the file back with `load`: null when
// the writer does not take the image, else the block read back, which must
// have the written format, dims and level count.
void **WriteAndLoad(WriteFunc write, LoadFunc load, void *const *levelBits, const u32 *palette, u32 format,
                    const ImgDims &dims, u32 levels, u32 **palette2) {
    CArray<u8> file;
    if (!write(levelBits, palette, format, dims, levels, &file))
        return nullptr; // a format or level count this writer does not take
    FUZZ_CHECK(file.Count() > 0);
    u32 format2 = GR_FORMATS, levels2 = 0;
    ImgDims dims2 = {0, 0};
    void **bits2 = load(file.m_data, file.Count(), &format2, &dims2, &levels2, palette2);
    FUZZ_CHECK(bits2 != nullptr);
    FUZZ_CHECK(format2 == format);
    FUZZ_CHECK(SameDims(dims2, dims));
    FUZZ_CHECK(levels2 == levels);
    return bits2;
}

bool SameLevels(void *const *a, void *const *b, u32 format, const ImgDims &dims, u32 levels) {
    for (u32 level = 0; level < levels; ++level) {
        if (memcmp(a[level], b[level], ImgCalcFormatLevelSize(format, dims, level)) != 0)
            return false;
    }
    return true;
}

// A loaded image written with `write` reads back with `load` with the same
// level bytes. The own texture format normalises some blocks (fully
// transparent DXT1 blocks, solid-colour blocks, a terrain tile's border
// blocks), so there the first read back must be a fixed point instead.
void CheckReadsBack(WriteFunc write, LoadFunc load, bool normalising, void *const *levelBits, const u32 *palette,
                    u32 format, const ImgDims &dims, u32 levels) {
    u32 *palette2 = nullptr;
    void **bits2 = WriteAndLoad(write, load, levelBits, palette, format, dims, levels, &palette2);
    if (!bits2)
        return;
    if (normalising) {
        u32 *palette3 = nullptr;
        void **bits3 = WriteAndLoad(write, load, bits2, palette2, format, dims, levels, &palette3);
        FUZZ_CHECK(bits3 != nullptr);
        FUZZ_CHECK(SameLevels(bits3, bits2, format, dims, levels));
        MEM_FREE(bits3);
    } else {
        FUZZ_CHECK(SameLevels(bits2, levelBits, format, dims, levels));
    }
    MEM_FREE(bits2);
}

void CheckImage(const Reader &reader, const fuzz::Bytes &file) {
    const u32 bytes = (u32)file.size();
    u32 format = GR_FORMATS, levels = 0;
    ImgDims dims = {0, 0};
    const bool probed = reader.probe(file.data(), bytes, &format, &dims, &levels) != 0;
    if (!probed) {
        if (reader.load) {
            u32 *palette = nullptr;
            FUZZ_CHECK(reader.load(file.data(), bytes, &format, &dims, &levels, &palette) == nullptr);
        } else {
            FUZZ_CHECK(ImgDdsLoadCube(file.data(), bytes, &format, &dims, &levels) == nullptr);
        }
        return;
    }
    FUZZ_CHECK(format < GR_FORMATS);
    FUZZ_CHECK(dims.x && dims.y && dims.x <= IMG_FILE_MAX_DIM && dims.y <= IMG_FILE_MAX_DIM);
    FUZZ_CHECK(levels >= 1 && levels <= ImgCalcLevelCount(dims));
    if (ChainBytes(format, dims) > MAX_IMAGE_BYTES)
        return;

    u32 format2 = GR_FORMATS, levels2 = 0;
    ImgDims dims2 = {0, 0};
    if (!reader.load) {
        void ***faces = ImgDdsLoadCube(file.data(), bytes, &format2, &dims2, &levels2);
        FUZZ_CHECK(faces != nullptr);
        FUZZ_CHECK(format2 == format && SameDims(dims2, dims) && levels2 == levels);
        FUZZ_CHECK(ImgMemIsValidCube(faces, format, dims, 0));
        for (u32 face = 0; face < IMG_MEM_CUBE_FACES; ++face)
            CheckReadsBack(reader.writers[0], ImgDdsLoad, false, faces[face], nullptr, format, dims, levels);
        MEM_FREE(faces);
        return;
    }

    u32 *palette = nullptr;
    void **bits = reader.load(file.data(), bytes, &format2, &dims2, &levels2, &palette);
    FUZZ_CHECK(bits != nullptr);
    FUZZ_CHECK(format2 == format && SameDims(dims2, dims) && levels2 == levels);
    const bool paletted = IsPaletted(format);
    FUZZ_CHECK(ImgMemIsValid(bits, format, dims, 0, paletted));
    FUZZ_CHECK((palette != nullptr) == paletted);
    for (WriteFunc write : reader.writers) {
        if (write)
            CheckReadsBack(write, reader.load, reader.normalising, bits, palette, format, dims, levels);
    }
    MEM_FREE(bits);
}

// Seeds: small images of every format each reader takes, written by the
// writers, plus a cube map built by hand (the writer makes 2-D files only).

struct SeedImage {
    void **bits;
    u32 *palette;
    u32 format;
    ImgDims dims;
    u32 levels;
};

SeedImage MakeImage(u32 format, ImgDims dims, u32 levels, uint32_t seed) {
    SeedImage image = {nullptr, nullptr, format, dims, levels};
    image.bits = ImgMemAlloc(format, dims, 0, IsPaletted(format) ? &image.palette : nullptr);
    const u32 all = ImgCalcLevelCount(dims);
    for (u32 level = 0; level < all; ++level) {
        const u32 size = ImgCalcFormatLevelSize(format, dims, level);
        // Runs of equal bytes and noise, so that run-length coders take both paths.
        fuzz::Bytes noise = fuzz::SeedNoise(size, seed + level);
        for (u32 i = 0; i < size; ++i)
            if ((i / 16) % 3 == 0)
                noise[i] = 0x40;
        memcpy(image.bits[level], noise.data(), size);
    }
    if (image.palette) {
        fuzz::Bytes noise = fuzz::SeedNoise(1024, seed ^ 0x55);
        memcpy(image.palette, noise.data(), 1024);
        for (u32 i = 0; i < 256; ++i)
            image.palette[i] |= 0xFF000000u;
    }
    return image;
}

// Writes a seed after checking that its reader takes it and that it passes.
void WriteCheckedSeed(const std::string &dir, const char *name, const fuzz::Bytes &seed) {
    const Reader &reader = s_readers[seed[0]];
    const fuzz::Bytes file(seed.begin() + 1, seed.end());
    u32 format, levels;
    ImgDims dims;
    if (!reader.probe(file.data(), (u32)file.size(), &format, &dims, &levels)) {
        fprintf(stderr, "seed %s: its reader refuses it\n", name);
        exit(1);
    }
    CheckImage(reader, file);
    fuzz::WriteSeed(dir, name, seed);
}

void WriteImageSeed(const std::string &dir, const char *name, uint32_t selector, WriteFunc write,
                    const SeedImage &image) {
    CArray<u8> file;
    if (!write(image.bits, image.palette, image.format, image.dims, image.levels, &file)) {
        fprintf(stderr, "seed %s: the writer refused the image\n", name);
        exit(1);
    }
    fuzz::Bytes seed;
    fuzz::PutNumber(&seed, selector, 1);
    seed.insert(seed.end(), file.m_data, file.m_data + file.Count());
    WriteCheckedSeed(dir, name, seed);
}

void WriteSeeds(const std::string &dir) {
    struct Case {
        const char *name;
        uint32_t selector;
        WriteFunc write;
        u32 format;
        ImgDims dims;
        u32 levels;
    };
    static const Case s_cases[] = {
        {"qtex_dxt1", READER_QTEX, ImgQtexWrite, GR_FORMAT_DXT1, {16, 8}, 5},
        {"qtex_dxt3", READER_QTEX, ImgQtexWrite, GR_FORMAT_DXT3, {8, 8}, 4},
        {"qtex_dxt5", READER_QTEX, ImgQtexWrite, GR_FORMAT_DXT5, {12, 4}, 2},
        {"qttx_dxt3", READER_QTEX, ImgQttxWrite, GR_FORMAT_DXT3, {8, 8}, 1},
        {"dds_dxt1", READER_DDS, ImgDdsWrite, GR_FORMAT_DXT1, {16, 16}, 5},
        {"dds_argb8888", READER_DDS, ImgDdsWrite, GR_FORMAT_ARGB8888, {6, 5}, 3},
        {"dds_rgb565", READER_DDS, ImgDdsWrite, GR_FORMAT_RGB565, {8, 4}, 1},
        {"dds_l8", READER_DDS, ImgDdsWrite, GR_FORMAT_L8, {8, 8}, 4},
        {"dds_vu88", READER_DDS, ImgDdsWrite, GR_FORMAT_VU88, {4, 4}, 1},
        {"tga_argb8888", READER_TGA, ImgTgaWrite, GR_FORMAT_ARGB8888, {9, 7}, 1},
        {"tga_rgb555", READER_TGA, ImgTgaWrite, GR_FORMAT_RGB555, {8, 5}, 1},
        {"tga_p8", READER_TGA, ImgTgaWrite, GR_FORMAT_P8, {16, 6}, 1},
        {"tga_l8", READER_TGA, ImgTgaWrite, GR_FORMAT_L8, {20, 4}, 1},
        {"bmp_xrgb8888", READER_BMP, BmpWriteRaw, GR_FORMAT_XRGB8888, {5, 4}, 1},
        {"bmp_rgb888", READER_BMP, BmpWriteRaw, GR_FORMAT_RGB888, {7, 3}, 1},
        {"bmp_rgb565", READER_BMP, BmpWriteRaw, GR_FORMAT_RGB565, {6, 6}, 1},
        {"bmp_p8", READER_BMP, BmpWriteRaw, GR_FORMAT_P8, {9, 5}, 1},
        {"bmp_p8_rle", READER_BMP, BmpWriteRle, GR_FORMAT_P8, {48, 8}, 1},
        {"dcx_p8", READER_DCX, ImgDcxWrite, GR_FORMAT_P8, {8, 8}, 4},
        {"dcx_rgb888", READER_DCX, ImgDcxWrite, GR_FORMAT_RGB888, {6, 3}, 2},
        {"pcx_p8", READER_PCX, ImgPcxWrite, GR_FORMAT_P8, {13, 6}, 1},
        {"pcx_rgb888", READER_PCX, ImgPcxWrite, GR_FORMAT_RGB888, {10, 4}, 1},
        {"pcx_l8", READER_PCX, ImgPcxWrite, GR_FORMAT_L8, {17, 3}, 1},
        {"psd_argb8888", READER_PSD, ImgPsdWrite, GR_FORMAT_ARGB8888, {7, 6}, 1},
        {"psd_rgb888", READER_PSD, ImgPsdWrite, GR_FORMAT_RGB888, {5, 5}, 1},
        {"psd_p8", READER_PSD, ImgPsdWrite, GR_FORMAT_P8, {8, 3}, 1},
        {"psd_l8", READER_PSD, ImgPsdWrite, GR_FORMAT_L8, {6, 2}, 1},
    };
    uint32_t seed = 1;
    for (const Case &c : s_cases) {
        SeedImage image = MakeImage(c.format, c.dims, c.levels, seed++);
        WriteImageSeed(dir, c.name, c.selector, c.write, image);
        MEM_FREE(image.bits);
    }

    // A cube map: a 2-D file whose caps mark all six faces, with five more
    // faces of level data after the first.
    struct CubeCase {
        const char *name;
        u32 format;
        ImgDims dims;
        u32 levels;
    };
    static const CubeCase s_cubes[] = {
        {"cube_dxt1", GR_FORMAT_DXT1, {8, 8}, 4},
        {"cube_argb8888", GR_FORMAT_ARGB8888, {4, 4}, 1},
    };
    for (const CubeCase &c : s_cubes) {
        SeedImage image = MakeImage(c.format, c.dims, c.levels, seed++);
        CArray<u8> file;
        if (!ImgDdsWrite(image.bits, nullptr, c.format, c.dims, c.levels, &file)) {
            fprintf(stderr, "seed %s: the writer refused the image\n", c.name);
            exit(1);
        }
        fuzz::Bytes seedBytes;
        fuzz::PutNumber(&seedBytes, READER_DDS_CUBE, 1);
        seedBytes.insert(seedBytes.end(), file.m_data, file.m_data + file.Count());
        const u32 caps2Offset = 1 + 112; // after the selector byte
        const u32 caps2 = 0x200 | 0xFC00; // cube map, all faces
        for (u32 i = 0; i < 4; ++i)
            seedBytes[caps2Offset + i] = (uint8_t)(caps2 >> (8 * i));
        const fuzz::Bytes face(seedBytes.begin() + 1 + DDS_FILE_HEADER_BYTES, seedBytes.end());
        for (u32 i = 1; i < IMG_MEM_CUBE_FACES; ++i) {
            fuzz::Bytes other = face;
            for (uint8_t &b : other)
                b ^= (uint8_t)(i * 37);
            fuzz::PutBytes(&seedBytes, other);
        }
        WriteCheckedSeed(dir, c.name, seedBytes);
        MEM_FREE(image.bits);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > (1u << 24))
        return 0;
    const Reader &reader = s_readers[data[0] % READERS];
    const fuzz::Bytes file(data + 1, data + size); // its own block: reads past the end are caught
    CheckImage(reader, file);
    return 0;
}
