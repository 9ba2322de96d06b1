// The image interface: reader order, writer dispatch by extension, loading
// (with depalettising and its slow-conversion report), saving, conversion,
// mip completion and scaling.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/rtl/file.h"
#include "engine/gr/grimage/grimage.h"
#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgbmp.h"
#include "engine/gr/img/imgdds.h"
#include "engine/gr/img/imgjpeg.h"
#include "engine/gr/img/imgmip.h"
#include "engine/gr/img/imgpsd.h"
#include "engine/gr/img/imgqtex.h"
#include "engine/gr/img/imgscale.h"
#include "engine/gr/img/imgtga.h"
#include "tests/base/rtl/exe/file_fixture.h"
#include "tests/engine/gr/img/imgfile_test_util.h"

using imgfiletest::TestImage;

namespace {

// Reports seen by the slow-conversion receiver while a Watch is alive.
struct Report {
    std::u16string operation;
    u32 destFormat, sourceFormat, flags;
};
// Shared by Record, which appends, and Watch, whose constructor empties it. The reports stay
// readable until the next Watch is made.
std::vector<Report> s_reports;

// Has the signature of a GrImageSlowConversionProc, with the first two arguments left unused. The
// operation name is copied into the report's own string, so a test can compare it after the call
// that reported it has returned.
void Record(const char *, int, const char16_t *operation, u32 destFormat, u32 sourceFormat, u32 flags) {
    s_reports.push_back({operation, destFormat, sourceFormat, flags});
}

// Installs Record for a scope and puts the earlier receiver back at its end, also when a failed
// ASSERT leaves the test early. Because the constructor clears s_reports, a second Watch made
// inside the first would lose what the first had gathered.
struct Watch {
    GrImageSlowConversionProc previous;
    Watch() {
        s_reports.clear();
        previous = GrImageSetSlowConversionProc(Record);
    }
    ~Watch() { GrImageSetSlowConversionProc(previous); }
};

// Asks the blit engine itself whether a conversion needs a second blitter. The tests use the
// answer as their expectation, so no list of slow format pairs has to be kept here when blitters
// are added.
bool IsTwoPass(u32 destFormat, u32 sourceFormat, u32 flags) {
    const ImgBlitter *one, *two;
    ImgBltFindPasses(destFormat, sourceFormat, flags, false, &one, &two);
    return two != nullptr;
}

// Result of GrImageLoadFromMemory with every output, freed with the object.
struct GrLoaded {
    void **bits = nullptr;
    u32 *palette = nullptr;
    // The starting values 99 and 9 match neither a good load in these tests nor the cleared state
    // of a refused one, so an output that the loader forgets to write makes a check fail.
    u32 format = 99;
    ImgDims dims = {9, 9};
    u32 levels = 99;
    u32 result;
    GrLoaded(const CArray<u8> &file, bool withPalette) {
        // Without withPalette the loader gets a null palette pointer, which for a P 8 file asks
        // for the pixels to be depalettised.
        result = GrImageLoadFromMemory(file.m_count, file.m_data, &bits, withPalette ? &palette : nullptr, &format,
                                       &dims, &levels);
    }
    // Runs after refused loads too, where bits is null. The palette gets no release of its own.
    ~GrLoaded() { GrImageFree(bits); }
};

// The comparison goes position by position, so a reader that is moved, added or dropped fails the
// test even when each file type would still load.
TEST(GrImage, ReadersAreProbedInOrder) {
    u32 count = 0;
    const GrImageReader *readers = GrImageGetReaders(&count);
    struct {
        const char16_t *name;
        ImgFileProbeFunc probe;
        ImgFileDecodeFunc decode;
    } expected[] = {
        {u"QTEX", ImgQtexProbe, ImgQtexDecode}, {u"DDS", ImgDdsProbeLevels, ImgDdsDecode},
        {u"BMP", ImgBmpProbe, ImgBmpDecode},    {u"DCX", ImgDcxProbe, ImgDcxDecode},
        {u"PCX", ImgPcxProbe, ImgPcxDecode},    {u"PSD", ImgPsdProbe, ImgPsdDecode},
        {u"TGA", ImgTgaProbe, ImgTgaDecode},
    };
    // This has to be an ASSERT: the loop below indexes both arrays by count and would run past the
    // shorter one if they differed.
    ASSERT_EQ(count, (u32)arrsize(expected));
    for (u32 i = 0; i < count; ++i) {
        EXPECT_EQ(std::u16string(readers[i].name), std::u16string(expected[i].name)) << i;
        EXPECT_EQ(readers[i].probe, expected[i].probe) << i;
        EXPECT_EQ(readers[i].decode, expected[i].decode) << i;
    }
}

// WriteBmpRle and WriteBmpRaw fix the extra argument of ImgBmpWrite, 1 for run-length coding and 0
// for raw, so that both fit the Writer signature in the table of cases.
u32 WriteBmpRle(void *const *b, const u32 *p, u32 f, const ImgDims &d, u32 l, CArray<u8> *a) {
    return ImgBmpWrite(b, p, f, d, l, 1, a);
}
u32 WriteBmpRaw(void *const *b, const u32 *p, u32 f, const ImgDims &d, u32 l, CArray<u8> *a) {
    return ImgBmpWrite(b, p, f, d, l, 0, a);
}

// Each image is saved through the dispatcher and again by calling the expected writer directly,
// and the bytes must agree. The paths cover mixed case, directories, a bare extension such as
// "tga", and names whose last part has no known extension, which must be refused.
TEST(GrImage, SaveDispatchesByExtension) {
    typedef u32 (*Writer)(void *const *, const u32 *, u32, const ImgDims &, u32, CArray<u8> *);
    TestImage paletted(GR_FORMAT_P8, {16, 16}, 1);
    paletted.Fill(1, 4); // runs, so that RLE8 is smaller than raw
    TestImage xrgb(GR_FORMAT_XRGB8888, {16, 16}, 1);
    xrgb.Fill(2);
    TestImage dxt(GR_FORMAT_DXT1, {16, 16}, 5);
    dxt.Fill(3);
    struct Case {
        const char16_t *path;
        const TestImage *image;
        Writer writer; // null: no writer
    } cases[] = {
        {u"a.qtex", &dxt, ImgQtexWrite},      {u"a.QTTX", &dxt, ImgQttxWrite},
        {u"a.bmp", &paletted, WriteBmpRaw},   {u"a.dcx", &paletted, ImgDcxWrite},
        {u"a.dds", &xrgb, ImgDdsWrite},       {u"shot.JPG", &xrgb, ImgJpegWrite},
        {u"a.pcx", &paletted, ImgPcxWrite},   {u"a.psd", &paletted, ImgPsdWrite},
        {u"a.raw", &xrgb, ImgRawWrite},       {u"a.rle", &paletted, WriteBmpRle},
        {u"d/a.Tga", &paletted, ImgTgaWrite}, {u".tga", &paletted, ImgTgaWrite},
        {u"tga", &paletted, ImgTgaWrite},     {u"x.y/bmp", &paletted, WriteBmpRaw},
        {u"a.tga.bak", &paletted, nullptr},   {u"a.jpeg", &xrgb, nullptr},
        {u"noext", &paletted, nullptr},       {u"x.tga/name", &paletted, nullptr},
        {u"a.", &paletted, nullptr},
    };
    for (const Case &c : cases) {
        const TestImage &im = *c.image;
        CArray<u8> out;
        // One byte is put in beforehand to tell the outcomes apart. A successful save replaces it,
        // so the count equals the writer's own; a refused save leaves it, so the count stays 1.
        ArrayAdd(out, (u8)7);
        u32 result = GrImageSaveToMemory(&out, c.path, im.bits, im.palette, im.format, im.dims, im.levels);
        // Narrows the path one character at a time, which is enough here because the paths are
        // plain ASCII.
        std::string label(c.path, c.path + std::char_traits<char16_t>::length(c.path));
        if (!c.writer) {
            EXPECT_EQ(result, 0u) << label;
            EXPECT_EQ(out.m_count, 1u) << label; // untouched
            continue;
        }
        CArray<u8> expected;
        ASSERT_EQ(c.writer(im.bits, im.palette, im.format, im.dims, im.levels, &expected), 1u) << label;
        EXPECT_EQ(result, 1u) << label;
        // The save sets the growth step of the caller's array, so a caller's own m_chunk does not
        // survive a successful call.
        EXPECT_EQ(out.m_chunk, GR_IMAGE_ENCODE_CHUNK) << label;
        ASSERT_EQ(out.m_count, expected.m_count) << label;
        EXPECT_EQ(memcmp(out.m_data, expected.m_data, out.m_count), 0) << label;
    }
    // A writer's refusal is the result: JPEG takes XRGB 8888 only.
    CArray<u8> out;
    EXPECT_EQ(GrImageSaveToMemory(&out, u"a.jpg", paletted.bits, paletted.palette, GR_FORMAT_P8, paletted.dims, 1),
              0u);
}

// Covers the pairs of format and extension that lose nothing on the way. Each image is written to
// memory, loaded with its palette requested, and compared byte by byte at each level.
TEST(GrImage, SavedFilesLoadBackUnchanged) {
    TestImage p8(GR_FORMAT_P8, {32, 16}, 1);
    p8.Fill(11, 5);
    // Six levels are the full chain of 32 x 16: widths 32, 16, 8, 4, 2 and 1. The other two images
    // have one level.
    TestImage mips(GR_FORMAT_ARGB8888, {32, 16}, 6);
    mips.Fill(12);
    TestImage argb(GR_FORMAT_ARGB8888, {24, 10}, 1);
    argb.Fill(13, 3);
    struct Case {
        const char16_t *path;
        const TestImage *image;
    } cases[] = {
        {u"a.bmp", &p8}, {u"a.rle", &p8},  {u"a.dcx", &p8},   {u"a.pcx", &p8},
        {u"a.psd", &p8}, {u"a.tga", &p8},  {u"a.dds", &mips}, {u"a.tga", &argb},
        {u"a.psd", &argb},
    };
    for (const Case &c : cases) {
        const TestImage &im = *c.image;
        std::string label(c.path, c.path + std::char_traits<char16_t>::length(c.path));
        CArray<u8> file;
        ASSERT_EQ(GrImageSaveToMemory(&file, c.path, im.bits, im.palette, im.format, im.dims, im.levels), 1u)
            << label;
        // Asking for the palette keeps the P 8 images in P 8. With a null palette pointer they
        // would come back in another format and the comparisons below would fail.
        GrLoaded loaded(file, true);
        ASSERT_EQ(loaded.result, 1u) << label;
        EXPECT_EQ(loaded.format, im.format) << label;
        EXPECT_EQ(loaded.dims.x, im.dims.x) << label;
        EXPECT_EQ(loaded.dims.y, im.dims.y) << label;
        // An ASSERT, since the loop below reads loaded.bits for each level of the source image.
        ASSERT_EQ(loaded.levels, im.levels) << label;
        EXPECT_TRUE(ImgMemIsValid(loaded.bits, loaded.format, loaded.dims, 0, im.palette != nullptr)) << label;
        for (u32 n = 0; n < im.levels; ++n)
            EXPECT_EQ(memcmp(loaded.bits[n], im.bits[n], im.LevelBytes(n)), 0) << label << " level " << n;
        if (im.palette) {
            ASSERT_NE(loaded.palette, nullptr) << label;
            // 1024 bytes are the 256 palette entries of 4 bytes each, so the alpha bytes are
            // compared as well.
            EXPECT_EQ(memcmp(loaded.palette, im.palette, 1024), 0) << label;
        } else {
            EXPECT_EQ(loaded.palette, nullptr) << label;
        }
    }
}

TEST(GrImage, OwnFormatLoadsAndReencodesToTheSameFile) {
    TestImage dxt(GR_FORMAT_DXT5, {32, 32}, 6);
    dxt.Fill(21);
    CArray<u8> file;
    // A level count of 0 saves the full chain, which for 32 x 32 is 6 levels (32, 16, 8, 4, 2, 1).
    // The second save below names the 6 explicitly and must give the same bytes.
    ASSERT_EQ(GrImageSaveToMemory(&file, u"t.qtex", dxt.bits, nullptr, GR_FORMAT_DXT5, dxt.dims, 0), 1u);
    GrLoaded loaded(file, false);
    ASSERT_EQ(loaded.result, 1u);
    EXPECT_EQ(loaded.format, (u32)GR_FORMAT_DXT5);
    EXPECT_EQ(loaded.levels, 6u);
    CArray<u8> again;
    ASSERT_EQ(GrImageSaveToMemory(&again, u"t.qtex", loaded.bits, nullptr, loaded.format, loaded.dims, 6), 1u);
    ASSERT_EQ(again.m_count, file.m_count);
    EXPECT_EQ(memcmp(again.m_data, file.m_data, file.m_count), 0);
}

// A P 8 image without its palette comes back as RGB 888 or, when an entry has
// alpha, ARGB 8888 with each pixel its palette entry; a two-pass conversion
// is reported as "Depalettize()".
TEST(GrImage, PalettedImagesAreDepalettised) {
    // 254 is the nearest value to opaque, so the second round shows that one entry only just below
    // 255 is enough to switch the result to ARGB 8888.
    for (u32 alpha : {255u, 254u}) {
        TestImage p8(GR_FORMAT_P8, {16, 8}, 1);
        p8.Fill(31 + alpha);
        // Replaces the top byte of one entry and keeps its colour. The shift binds tighter than
        // the OR, so alpha lands in bits 24 to 31.
        p8.palette[77] = (p8.palette[77] & 0xFFFFFF) | alpha << 24;
        CArray<u8> file;
        ASSERT_EQ(GrImageSaveToMemory(&file, u"a.tga", p8.bits, p8.palette, GR_FORMAT_P8, p8.dims, 1), 1u);
        u32 expectedFormat = alpha == 255 ? GR_FORMAT_RGB888 : GR_FORMAT_ARGB8888;

        // Made after the save, so that the list holds reports from the load alone.
        Watch watch;
        GrLoaded loaded(file, false);
        ASSERT_EQ(loaded.result, 1u);
        EXPECT_EQ(loaded.format, expectedFormat);
        EXPECT_EQ(loaded.palette, nullptr);
        EXPECT_TRUE(ImgMemIsValid(loaded.bits, expectedFormat, p8.dims, 0, false));
        const u8 *out = (const u8 *)loaded.bits[0];
        u32 pixelBytes = expectedFormat == GR_FORMAT_RGB888 ? 3 : 4;
        for (u32 i = 0; i < 16 * 8; ++i) {
            u32 entry = p8.palette[p8.Level(0)[i]], pixel = 0;
            // Copies 3 or 4 bytes into a zeroed u32. On a little-endian machine the bytes fill it
            // from the low end, so an RGB 888 pixel leaves the top byte 0 and can be compared with
            // the entry masked to 24 bits. Pixel 5 of an RGB 888 image is read from byte 15, as
            // there is no padding between rows.
            memcpy(&pixel, out + i * pixelBytes, pixelBytes);
            ASSERT_EQ(pixel, pixelBytes == 3 ? entry & 0xFFFFFF : entry) << i;
        }
        // Whether a report is due depends on the blitters present for this pair, so both outcomes
        // are accepted as long as they agree with IsTwoPass.
        if (IsTwoPass(expectedFormat, GR_FORMAT_P8, 0)) {
            ASSERT_EQ(s_reports.size(), 1u);
            EXPECT_EQ(s_reports[0].operation, u"Depalettize()");
            EXPECT_EQ(s_reports[0].destFormat, expectedFormat);
            EXPECT_EQ(s_reports[0].sourceFormat, (u32)GR_FORMAT_P8);
            EXPECT_EQ(s_reports[0].flags, 0u);
        } else {
            EXPECT_TRUE(s_reports.empty());
        }

        // The format alone is enough to make the choice; nothing is returned.
        u32 format = 0;
        ImgDims dims;
        // With bits null the caller still learns the format a real load would give, not the P 8
        // stored in the file. The alpha in the palette therefore has to be looked at even when no
        // pixels are returned.
        EXPECT_EQ(GrImageLoadFromMemory(file.m_count, file.m_data, nullptr, nullptr, &format, &dims, nullptr), 1u);
        EXPECT_EQ(format, expectedFormat);
        EXPECT_EQ(dims.x, 16u);
    }
}

// A chain longer than the blit engine takes in one call (4096 x 1: 13 levels)
// is depalettised whole.
TEST(GrImage, LongChainsAreDepalettisedWhole) {
    ImgDims dims = {4096, 1};
    u32 count = GrImageCalcLevelCount(dims);
    // Keeps the test meaningful: if MAX_LEVEL_COUNT were raised above 13, the chain would fit in
    // one call and the split would no longer be exercised.
    ASSERT_GE(count, (u32)MAX_LEVEL_COUNT);
    TestImage p8(GR_FORMAT_P8, dims, count);
    p8.Fill(111, 7);
    CArray<u8> file;
    ASSERT_EQ(GrImageSaveToMemory(&file, u"a.dcx", p8.bits, p8.palette, GR_FORMAT_P8, dims, 0), 1u);
    GrLoaded loaded(file, false);
    ASSERT_EQ(loaded.result, 1u);
    EXPECT_EQ(loaded.format, (u32)GR_FORMAT_RGB888);
    ASSERT_EQ(loaded.levels, count);
    for (u32 n = 0; n < count; ++n) {
        const u8 *out = (const u8 *)loaded.bits[n];
        // The height is already 1, so level n has 4096 >> n pixels: 2048 at level 1 and a single
        // one at level 12. Checking each pixel shows that the levels after a split continue from
        // the right source level.
        for (u32 i = 0; i < (4096u >> n); ++i) {
            u32 pixel = out[i * 3] | out[i * 3 + 1] << 8 | out[i * 3 + 2] << 16;
            ASSERT_EQ(pixel, p8.palette[p8.Level(n)[i]] & 0xFFFFFF) << n << " " << i;
        }
    }
}

TEST(GrImage, LoadOutputsAndRefusals) {
    TestImage p8(GR_FORMAT_P8, {8, 4}, 1);
    p8.Fill(41);
    CArray<u8> file;
    ASSERT_EQ(GrImageSaveToMemory(&file, u"a.pcx", p8.bits, p8.palette, GR_FORMAT_P8, p8.dims, 1), 1u);
    // With no output requested at all, the call is simply a test of whether the data can be
    // loaded.
    EXPECT_EQ(GrImageLoadFromMemory(file.m_count, file.m_data, nullptr, nullptr, nullptr, nullptr, nullptr), 1u);
    ImgDims dims = {0, 0};
    u32 levels = 0;
    EXPECT_EQ(GrImageLoadFromMemory(file.m_count, file.m_data, nullptr, nullptr, nullptr, &dims, &levels), 1u);
    EXPECT_EQ(dims.x, 8u);
    EXPECT_EQ(dims.y, 4u);
    EXPECT_EQ(levels, 1u);

    // Unrecognised, empty and truncated data clears every output.
    CArray<u8> junk;
    // Bytes 0, 37, 74, 111 and so on, wrapping at 256. At 300 bytes the buffer is longer than a
    // 128-byte PCX or DDS header, so it is refused for its content and not just for being short.
    for (u32 i = 0; i < 300; ++i)
        ArrayAdd(junk, (u8)(i * 37));
    CArray<u8> truncated;
    // Half of the PCX file keeps the header but loses the palette, which PCX stores at the end.
    // The data can look like a PCX file at first and still has to fail.
    ArrayAddRange(truncated, file.m_data, file.m_count / 2);
    CArray<u8> empty;
    for (const CArray<u8> *data : {&junk, &truncated, &empty}) {
        GrLoaded loaded(*data, true);
        EXPECT_EQ(loaded.result, 0u);
        EXPECT_EQ(loaded.bits, nullptr);
        EXPECT_EQ(loaded.palette, nullptr);
        // GR_FORMATS, the count of formats, serves as the value for no format. A caller must not
        // use it as an index into a table of formats.
        EXPECT_EQ(loaded.format, (u32)GR_FORMATS);
        EXPECT_EQ(loaded.dims.x, 0u);
        EXPECT_EQ(loaded.dims.y, 0u);
        EXPECT_EQ(loaded.levels, 0u);
    }
}

// A palette may be requested only together with the bits. The call must stop with the assertion
// text, before the data is examined, so four zero bytes will do.
TEST(GrImageDeathTest, PaletteWithoutBits) {
    u32 *palette;
    u8 data[4] = {};
    EXPECT_EXIT(GrImageLoadFromMemory(4, data, nullptr, &palette, nullptr, nullptr, nullptr),
                testing::ExitedWithCode(1), "bits \\|\\| !palette");
}

TEST(GrImage, CubeMapsLoadOnlyFromDdsCubes) {
    ImgDims dims = {8, 8};
    // A level count of 0 allocates the full chain, 4 levels for 8 x 8, indexed as
    // faces[face][level]. The loops below rely on those numbers.
    void ***faces = ImgMemAllocCube(GR_FORMAT_ARGB8888, dims, 0);
    // Gives each face and level its own byte value: face 2, level 3 holds 2 * 16 + 3 = 35. A
    // loader that swapped faces or levels would be caught by the memcmp at the end.
    for (u32 f = 0; f < 6; ++f)
        for (u32 n = 0; n < 4; ++n)
            memset(faces[f][n], (int)(f * 16 + n), ImgCalcFormatLevelSize(GR_FORMAT_ARGB8888, dims, n));
    CArray<u8> file;
    ASSERT_EQ(ImgDdsWrite(faces[0], nullptr, GR_FORMAT_ARGB8888, dims, 4, &file), 1u);
    // A plain texture is not a cube map.
    void ***read = (void ***)1;
    u32 format = 0, levels = 0;
    ImgDims readDims = {1, 1};
    EXPECT_EQ(GrImageLoadCubeFromMemory(file.m_count, file.m_data, &read, &format, &readDims, &levels), 0u);
    EXPECT_EQ(read, nullptr);
    EXPECT_EQ(format, (u32)GR_FORMATS);
    EXPECT_EQ(readDims.x, 0u);

    // Turns the plain file into a cube by hand. DDS stores a face with all its mip levels before
    // the next face, so the face loop is the outer one and face 0 is already in the file.
    for (u32 f = 1; f < 6; ++f)
        for (u32 n = 0; n < 4; ++n)
            ArrayAddRange(file, (const u8 *)faces[f][n], ImgCalcFormatLevelSize(GR_FORMAT_ARGB8888, dims, n));
    u32 caps2 = 0x200 | 0xFC00; // cube map with all six faces
    // Byte 112 is the second capabilities field of a DDS file, counted from the start with the
    // 4-byte signature. The write replaces the whole field.
    memcpy(file.m_data + 112, &caps2, 4);
    ASSERT_EQ(GrImageLoadCubeFromMemory(file.m_count, file.m_data, &read, &format, &readDims, &levels), 1u);
    EXPECT_EQ(format, (u32)GR_FORMAT_ARGB8888);
    EXPECT_EQ(levels, 4u);
    EXPECT_TRUE(ImgMemIsValidCube(read, format, dims, 0));
    for (u32 f = 0; f < 6; ++f)
        for (u32 n = 0; n < 4; ++n)
            EXPECT_EQ(memcmp(read[f][n], faces[f][n], ImgCalcFormatLevelSize(format, dims, n)), 0) << f << n;
    GrImageFree(read);
    // The kind alone, without faces.
    EXPECT_EQ(GrImageLoadCubeFromMemory(file.m_count, file.m_data, nullptr, nullptr, nullptr, &levels), 1u);
    // Only one face's data.
    u32 oneFace = 128 + 256 + 64 + 16 + 4;
    EXPECT_EQ(GrImageLoadCubeFromMemory(oneFace, file.m_data, nullptr, nullptr, nullptr, nullptr), 0u);
    // The cube built here came from ImgMemAllocCube and goes with one MEM_FREE, while the loaded
    // one went through GrImageFree.
    MEM_FREE(faces);
}

TEST(GrImage, QtexBuildMipsTakesQtexOnly) {
    TestImage dxt(GR_FORMAT_DXT1, {16, 16}, 1);
    dxt.Fill(51);
    CArray<u8> top;
    ASSERT_EQ(ImgQtexWrite(dxt.bits, nullptr, GR_FORMAT_DXT1, dxt.dims, 1, &top), 1u);
    CArray<u8> built, expected;
    // Three bytes are too few to tell what the file is, so this must be refused without reading
    // further.
    EXPECT_EQ(GrImageQtexBuildMips(3, top.m_data, &built, nullptr), 0u);
    ASSERT_EQ(ImgQtexBuildMips(top.m_count, top.m_data, &expected, nullptr), 1u);
    ASSERT_EQ(GrImageQtexBuildMips(top.m_count, top.m_data, &built, nullptr), 1u);
    ASSERT_EQ(built.m_count, expected.m_count);
    EXPECT_EQ(memcmp(built.m_data, expected.m_data, built.m_count), 0);

    CArray<u8> terrain;
    // The same pixels in the writer's other format. The refusal therefore comes from the kind of
    // file and not from its size or pixel format.
    ASSERT_EQ(ImgQttxWrite(dxt.bits, nullptr, GR_FORMAT_DXT1, dxt.dims, 1, &terrain), 1u);
    EXPECT_EQ(GrImageQtexBuildMips(terrain.m_count, terrain.m_data, &built, nullptr), 0u);
}

// Repeats the round trip through real files in a temporary directory, then checks that a missing
// file clears the outputs just as bad data does.
TEST(GrImage, FilesSaveAndLoad) {
    file_test::TempDir dir;
    std::u16string path = dir.Path("shot.tga");
    TestImage argb(GR_FORMAT_ARGB8888, {16, 8}, 1);
    argb.Fill(61, 2);
    ASSERT_EQ(GrImageSaveToFile(path.c_str(), argb.bits, nullptr, GR_FORMAT_ARGB8888, argb.dims, 1), 1u);
    void **bits = nullptr;
    u32 format = 0, levels = 0;
    ImgDims dims;
    ASSERT_EQ(GrImageLoadFromFile(path.c_str(), &bits, nullptr, &format, &dims, &levels), 1u);
    EXPECT_EQ(format, (u32)GR_FORMAT_ARGB8888);
    EXPECT_EQ(memcmp(bits[0], argb.bits[0], argb.LevelBytes(0)), 0);
    GrImageFree(bits);

    std::u16string missing = dir.Path("missing.tga");
    bits = (void **)1;
    EXPECT_EQ(GrImageLoadFromFile(missing.c_str(), &bits, nullptr, &format, &dims, &levels), 0u);
    EXPECT_EQ(bits, nullptr);
    EXPECT_EQ(format, (u32)GR_FORMATS);
    // No writer for the extension: nothing is written.
    std::u16string other = dir.Path("shot.gif");
    EXPECT_EQ(GrImageSaveToFile(other.c_str(), argb.bits, nullptr, GR_FORMAT_ARGB8888, argb.dims, 1), 0u);
    // A refused save must not leave an empty file behind.
    EXPECT_FALSE(std::filesystem::exists(dir.Host("shot.gif")));
}

// The pairs are searched for and not fixed, since which conversions are direct depends on the
// blitters present. GR_FORMATS marks a pair not found yet, and the two ASSERTs after the loop stop
// the test if either kind is missing.
TEST(GrImage, BltReportsTwoPassConversions) {
    // Find one pair of unpaletted formats with a direct blitter and one without.
    u32 slow[2] = {GR_FORMATS, GR_FORMATS}, fast[2] = {GR_FORMATS, GR_FORMATS};
    for (u32 d = 0; d < GR_FORMAT_DXT1; ++d)
        for (u32 s = 0; s < GR_FORMAT_DXT1; ++s) {
            // Rectangle blits rebuild lower levels with the destination's mip filter.
            if (d == GR_FORMAT_P8 || s == GR_FORMAT_P8 || d == GR_FORMAT_R32F || s == GR_FORMAT_R32F ||
                !ImgMipFindFilter(d))
                continue;
            // Later matches overwrite earlier ones, so each array ends up with the last pair of
            // its kind.
            u32 *pair = IsTwoPass(d, s, 0) ? slow : fast;
            pair[0] = d;
            pair[1] = s;
        }
    ASSERT_NE(slow[0], (u32)GR_FORMATS);
    ASSERT_NE(fast[0], (u32)GR_FORMATS);
    for (u32 *pair : {slow, fast}) {
        TestImage dest(pair[0], {8, 8}, 4), source(pair[1], {8, 8}, 4);
        source.Fill(71);
        Watch watch;
        GrImageBlt(dest.bits, nullptr, pair[0], source.bits, nullptr, pair[1], {8, 8}, 0, 0);
        // The rectangle form copies the left 4 x 8 half of the source into the right half of the
        // destination, so both forms of GrImageBlt are run for each pair.
        GrImageBlt(dest.bits, nullptr, pair[0], {4, 0}, {8, 8}, source.bits, nullptr, pair[1], {0, 0, 4, 8}, {8, 8},
                   0, 0);
        if (pair == slow) {
            // Two calls give two reports: a slow conversion is reported once a call, even though
            // each image has 4 levels.
            ASSERT_EQ(s_reports.size(), 2u);
            for (const Report &r : s_reports) {
                EXPECT_EQ(r.operation, u"GrImageBlt()");
                EXPECT_EQ(r.destFormat, pair[0]);
                EXPECT_EQ(r.sourceFormat, pair[1]);
            }
        } else {
            EXPECT_TRUE(s_reports.empty());
        }
    }
}

TEST(GrImage, BltConvertsLikeTheBlitEngine) {
    TestImage source(GR_FORMAT_ARGB8888, {16, 8}, 5), dest(GR_FORMAT_RGB565, {16, 8}, 5),
        expected(GR_FORMAT_RGB565, {16, 8}, 5);
    source.Fill(81);
    // Levels 0 means the full chain; 2 stops after level 1.
    memset(dest.Level(2), 0xAB, dest.LevelBytes(2));
    GrImageBlt(dest.bits, nullptr, GR_FORMAT_RGB565, source.bits, nullptr, GR_FORMAT_ARGB8888, {16, 8}, 2, 0);
    // The expected chain is made in full, all 5 levels of 16 x 8, so it serves for the partial
    // blit above and the full one below.
    ImgBltLevels(expected.bits, nullptr, GR_FORMAT_RGB565, nullptr, source.bits, nullptr, GR_FORMAT_ARGB8888,
                 nullptr, {16, 8}, 5, 0, nullptr);
    EXPECT_EQ(memcmp(dest.Level(0), expected.Level(0), dest.LevelBytes(0)), 0);
    EXPECT_EQ(memcmp(dest.Level(1), expected.Level(1), dest.LevelBytes(1)), 0);
    // The fill pattern is still there, so the blit with 2 levels did not go on to level 2.
    EXPECT_EQ(dest.Level(2)[0], 0xAB);
    GrImageBlt(dest.bits, nullptr, GR_FORMAT_RGB565, source.bits, nullptr, GR_FORMAT_ARGB8888, {16, 8}, 0, 0);
    for (u32 n = 0; n < 5; ++n)
        EXPECT_EQ(memcmp(dest.Level(n), expected.Level(n), dest.LevelBytes(n)), 0) << n;
}

// Each call breaks one precondition and must end with that assertion's text. DXT1 has 4 x 4
// blocks, so for x = 2 and width 16 the check gives (2 | 16) & 3 = 2, which is not 0. The second
// call has a P 8 source without a palette, and the third a destination width of 12, not a power of
// two.
TEST(GrImageDeathTest, BltAssertions) {
    TestImage dxt(GR_FORMAT_DXT1, {16, 16}, 1), argb(GR_FORMAT_ARGB8888, {16, 16}, 1), p8(GR_FORMAT_P8, {16, 16}, 1);
    EXPECT_EXIT(GrImageBlt(dxt.bits, nullptr, GR_FORMAT_DXT1, {2, 0}, {16, 16}, argb.bits, nullptr,
                           GR_FORMAT_ARGB8888, {0, 0, 4, 4}, {16, 16}, 1, 0),
                testing::ExitedWithCode(1), "!\\(\\(destPos.x \\| destDims.x\\) & \\(destBlock.x - 1\\)\\)");
    EXPECT_EXIT(GrImageBlt(argb.bits, nullptr, GR_FORMAT_ARGB8888, p8.bits, nullptr, GR_FORMAT_P8, {16, 16}, 1, 0),
                testing::ExitedWithCode(1), "sourcePalette \\|\\| !\\(ImgFmtClassify\\(sourceFormat\\)");
    EXPECT_EXIT(GrImageBlt(argb.bits, nullptr, GR_FORMAT_ARGB8888, {0, 0}, {12, 16}, argb.bits, nullptr,
                           GR_FORMAT_ARGB8888, {0, 0, 4, 4}, {16, 16}, 1, 0),
                testing::ExitedWithCode(1), "MathIsPow2\\(destDims.x\\)");
}

// Mip levels are the scaler's chain from level 0, in ARGB 8888 directly and
// through a work image for other formats.
TEST(GrImage, GenerateMipsFillsTheMissingLevels) {
    ImgDims dims = {64, 64};
    TestImage argb(GR_FORMAT_ARGB8888, dims, 7), oracle(GR_FORMAT_ARGB8888, dims, 7);
    argb.Fill(91);
    memcpy(oracle.Level(0), argb.Level(0), argb.LevelBytes(0));
    for (u32 n = 1; n < 7; ++n) {
        // Clearing the level first means that one left unwritten cannot match the oracle.
        memset(argb.Level(n), 0, argb.LevelBytes(n));
        // Each level is scaled from the one above it and not from level 0, so errors of rounding
        // build up in the same way as in the code under test. For n = 1 this is 64 to 32.
        ImgScaleArgb((u32 *)oracle.Level(n), {64u >> n, 64u >> n}, (const u32 *)oracle.Level(n - 1),
                     {128u >> n, 128u >> n}, 0.5f);
    }
    // First level 1 with an end of 0 fills everything down to 1 x 1.
    GrImageGenerateMips(argb.bits, nullptr, GR_FORMAT_ARGB8888, dims, 1, 0, 0.5f);
    for (u32 n = 1; n < 7; ++n)
        EXPECT_EQ(memcmp(argb.Level(n), oracle.Level(n), argb.LevelBytes(n)), 0) << n;

    // RGB 565: levels 2 .. 3 from its own level 1, level 4 left alone.
    TestImage rgb(GR_FORMAT_RGB565, dims, 7), expected(GR_FORMAT_RGB565, dims, 7);
    TestImage work(GR_FORMAT_ARGB8888, dims, 7);
    rgb.Fill(92);
    memset(rgb.Level(4), 0x5A, rgb.LevelBytes(4));
    // Converts levels 0 and 1 only. Level 1 is the source for the scaling below, so the
    // expectation depends on the image's own level 1 and not on one remade from level 0.
    ImgBltLevels(work.bits, nullptr, GR_FORMAT_ARGB8888, nullptr, rgb.bits, nullptr, GR_FORMAT_RGB565, nullptr, dims,
                 2, 0, nullptr);
    for (u32 n = 2; n < 4; ++n)
        ImgScaleArgb((u32 *)work.Level(n), {64u >> n, 64u >> n}, (const u32 *)work.Level(n - 1),
                     {128u >> n, 128u >> n}, 0.5f);
    // Moving both pointer arrays on by 2 makes level 2 the base of the blit, hence the size 16 x
    // 16 and a count of 2 for the 16 and 8 pixel levels.
    ImgBltLevels(expected.bits + 2, nullptr, GR_FORMAT_RGB565, nullptr, work.bits + 2, nullptr, GR_FORMAT_ARGB8888,
                 nullptr, {16, 16}, 2, 0, nullptr);
    // The end is exclusive: 2 and 4 fill levels 2 and 3, and the pattern in level 4 must survive.
    GrImageGenerateMips(rgb.bits, nullptr, GR_FORMAT_RGB565, dims, 2, 4, 0.5f);
    for (u32 n = 2; n < 4; ++n)
        EXPECT_EQ(memcmp(rgb.Level(n), expected.Level(n), rgb.LevelBytes(n)), 0) << n;
    EXPECT_EQ(rgb.Level(4)[0], 0x5A);
    // Nothing to do when the levels are there.
    GrImageGenerateMips(rgb.bits, nullptr, GR_FORMAT_RGB565, dims, 5, 4, 0.5f);
    // The first level, 5, lies past the end, 4, and the call returns with the image as it was.
    EXPECT_EQ(rgb.Level(4)[0], 0x5A);
}

TEST(GrImage, ScaleConvertsAroundTheScaler) {
    // The width shrinks while the height grows, and none of the sides is a power of two except by
    // accident of neither image, so scaling is not bound by the blit's size rule.
    ImgDims from = {12, 6}, to = {5, 9};
    TestImage source(GR_FORMAT_RGB565, from, 1), sourceArgb(GR_FORMAT_ARGB8888, from, 1);
    source.Fill(101);
    ImgBltLevels(sourceArgb.bits, nullptr, GR_FORMAT_ARGB8888, nullptr, source.bits, nullptr, GR_FORMAT_RGB565,
                 nullptr, from, 1, 0, nullptr);
    TestImage scaled(GR_FORMAT_ARGB8888, to, 1), expected(GR_FORMAT_XRGB8888, to, 1), dest(GR_FORMAT_XRGB8888, to, 1);
    // The expected image is built in the three steps that GrImageScale must match: source to ARGB
    // 8888, scaling there, then conversion to the destination format.
    ImgScaleArgb((u32 *)scaled.Level(0), to, (const u32 *)sourceArgb.Level(0), from, 0.75f);
    ImgBltLevels(expected.bits, nullptr, GR_FORMAT_XRGB8888, nullptr, scaled.bits, nullptr, GR_FORMAT_ARGB8888,
                 nullptr, to, 1, 0, nullptr);
    GrImageScale(dest.Level(0), nullptr, GR_FORMAT_XRGB8888, to, source.Level(0), nullptr, GR_FORMAT_RGB565, from,
                 0.75f);
    EXPECT_EQ(memcmp(dest.Level(0), expected.Level(0), dest.LevelBytes(0)), 0);
    // ARGB 8888 on both sides is the scaler alone.
    TestImage direct(GR_FORMAT_ARGB8888, to, 1);
    GrImageScale(direct.Level(0), nullptr, GR_FORMAT_ARGB8888, to, sourceArgb.Level(0), nullptr, GR_FORMAT_ARGB8888,
                 from, 0.75f);
    EXPECT_EQ(memcmp(direct.Level(0), scaled.Level(0), direct.LevelBytes(0)), 0);
}

} // namespace
