/*
 * Checks a BMP writer, probe and loader, their RLE8 coder, and a DCX container that holds one PCX
 * page per mip level. Round-trip tests fill a TestImage, write it into a byte array, assert header
 * fields at fixed byte offsets, then load the array and compare pixels and, for paletted images,
 * colours. Refusal tests start from a file that the probe accepts, change a few bytes and expect
 * the probe to return 0. The RLE8 encoder and decoder are also called directly on small
 * hand-written streams, so their exact bytes are pinned down. Each test builds its own images and
 * files, so order between tests does not matter.
 */
#include "engine/gr/img/imgbmp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "tests/engine/gr/img/imgfile_test_util.h"

namespace imgbmp_test {

namespace {

using namespace imgfiletest;

// Writes level 0 only. The check is an EXPECT because gtest's ASSERT macros need a void function,
// so after a failed write the caller still gets the array and carries on.
CArray<u8> WriteBmp(const TestImage &image, u32 rle) {
    CArray<u8> file;
    EXPECT_EQ(ImgBmpWrite(image.bits, image.palette, image.format, image.dims, 1, rle, &file), 1u);
    return file;
}

// Gives each malformed case its own bytes to edit, so that one case's damage cannot leak into the
// next one.
CArray<u8> Copy(const CArray<u8> &file) {
    CArray<u8> copy;
    ArrayAssign(copy, file.m_data, file.m_count);
    return copy;
}

TEST(ImgBmp, RawAndBitFieldRoundTrips) {
    struct Case {
        u32 format;
        u32 bitsPerPixel;
        u32 compression;
    } cases[] = {
        {GR_FORMAT_XRGB8888, 32, BMP_COMPRESSION_BITFIELDS},
        {GR_FORMAT_RGB888, 24, BMP_COMPRESSION_RAW},
        {GR_FORMAT_RGB565, 16, BMP_COMPRESSION_BITFIELDS},
        {GR_FORMAT_RGB555, 16, BMP_COMPRESSION_RAW},
        {GR_FORMAT_P8, 8, BMP_COMPRESSION_RAW},
    };
    // Odd widths make the row padding matter: 5 pixels of 24 bits are 15 bytes, stored as 16. The
    // 64-wide rows need no padding in any of the formats.
    ImgDims sizes[] = {{1, 1}, {3, 1}, {5, 7}, {17, 3}, {64, 2}};
    for (const Case &c : cases) {
        for (ImgDims dims : sizes) {
            SCOPED_TRACE(testing::Message() << ImgFmtGetBitsPerPixel(c.format) << " bits " << dims.x << "x" << dims.y);
            TestImage image(c.format, dims, 1);
            // The seed depends on size and format, so the cases do not all share one seed.
            image.Fill(dims.x * 31 + dims.y + c.format);
            CArray<u8> file = WriteBmp(image, 0);
            // Bytes 2 to 5 hold the total file size. The probe refuses a file whose field
            // disagrees with the real length, as the malformed header test shows.
            EXPECT_EQ(file.m_count, GetU32(file, 2));
            EXPECT_EQ(file.m_data[28], c.bitsPerPixel);
            EXPECT_EQ(GetU32(file, 30), c.compression);
            // The writer rounds the pixel offset up to a multiple of 4, which is why the 54 header
            // bytes alone lead to an offset of 56.
            EXPECT_EQ(GetU32(file, 10) % 4, 0u);
            Loaded loaded(ImgBmpLoad, file);
            ExpectLevelsEqual(image, loaded, 1);
            if (c.format == GR_FORMAT_P8)
                ExpectPaletteEqual(image.palette, loaded.palette);
        }
    }
}

// A 24-bit 3 x 1 image: rows of 12 bytes with 3 zero pad bytes.
TEST(ImgBmp, RowStrideAndHeader) {
    TestImage image(GR_FORMAT_RGB888, {3, 1}, 1);
    image.Fill(5);
    CArray<u8> file = WriteBmp(image, 0);
    // 14 + 40 header bytes round up from 54 to 56, and one row of 3 * 3 = 9 bytes is padded to 12,
    // giving 68 bytes in total.
    ASSERT_EQ(file.m_count, 56u + 12u);
    EXPECT_EQ(file.m_data[0], 'B');
    EXPECT_EQ(file.m_data[1], 'M');
    EXPECT_EQ(GetU32(file, 10), 56u);
    EXPECT_EQ(GetU32(file, 14), 40u);
    EXPECT_EQ(GetU32(file, 34), 12u);
    EXPECT_EQ(GetU32(file, 46), 0u);
    EXPECT_EQ(memcmp(file.m_data + 56, image.Level(0), 9), 0);
    // Pixels occupy bytes 56 to 64, so bytes 65 to 67 are the row padding, which must be written
    // as zeros and not left unset.
    for (u32 i = 65; i < 68; ++i)
        EXPECT_EQ(file.m_data[i], 0);

    // Rows are stored bottom-up.
    TestImage tall(GR_FORMAT_P8, {1, 2}, 1);
    tall.Level(0)[0] = 7;
    tall.Level(0)[1] = 9;
    for (u32 i = 0; i < 256; ++i)
        tall.palette[i] = i;
    CArray<u8> two = WriteBmp(tall, 0);
    ASSERT_EQ(GetU32(two, 10), 1080u); // 54 + 1024 rounded up to 4
    // The second row comes first in the file. Each one-byte row takes 4 bytes with padding, so the
    // top row's 7 follows at 1084.
    EXPECT_EQ(two.m_data[1080], 9);
    EXPECT_EQ(two.m_data[1084], 7);
    EXPECT_EQ(GetU32(two, 46), 256u);
    EXPECT_EQ(GetU32(two, 54 + 4 * 3), 3u); // blue, green, red, 0
}

TEST(ImgBmp, WriterRefusesFormatsAndLevels) {
    TestImage argb(GR_FORMAT_ARGB8888, {4, 4}, 1);
    CArray<u8> file;
    // ARGB8888 has the same pixel size as the accepted XRGB8888, but it is refused and not written
    // with its alpha lost.
    EXPECT_EQ(ImgBmpWrite(argb.bits, nullptr, argb.format, argb.dims, 1, 0, &file), 0u);
    u32 refused[] = {GR_FORMAT_ARGB4444, GR_FORMAT_ARGB1555, GR_FORMAT_A8, GR_FORMAT_L8, GR_FORMAT_DXT1};
    for (u32 format : refused) {
        TestImage image(format, {4, 4}, 1);
        EXPECT_EQ(ImgBmpWrite(image.bits, nullptr, format, image.dims, 1, 0, &file), 0u) << format;
    }
    // A BMP holds a single image, so asking for two levels fails even though the format itself is
    // supported.
    TestImage two(GR_FORMAT_RGB888, {4, 4}, 2);
    EXPECT_EQ(ImgBmpWrite(two.bits, nullptr, two.format, two.dims, 2, 0, &file), 0u);
}

// A 32-bit file without bit fields reads as RGB 888 from the first three
// bytes of each pixel.
TEST(ImgBmp, ThirtyTwoBitRawReadsAsRgb888) {
    TestImage image(GR_FORMAT_XRGB8888, {3, 2}, 1);
    image.Fill(77);
    CArray<u8> file = WriteBmp(image, 0);
    // Only the compression field changes. The mask bytes stay in the file, and the pixel offset
    // still leads past them to the unchanged 4-byte pixels.
    PutU32(file, 30, BMP_COMPRESSION_RAW);
    Loaded loaded(ImgBmpLoad, file);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded.format, (u32)GR_FORMAT_RGB888);
    // Source pixels are 4 bytes apart and loaded ones 3. The index runs straight across both rows,
    // so this also requires loaded rows to be packed without padding: pixel 3, the first of row 1,
    // sits at byte 9.
    for (u32 i = 0; i < 6; ++i)
        EXPECT_EQ(memcmp((u8 *)loaded.bits[0] + 3 * i, image.Level(0) + 4 * i, 3), 0) << i;
}

TEST(ImgBmp, Rle8RoundTripsAndFallsBackToRaw) {
    // Widths of 255, 300 and 600 sit at or above the largest run that a one-byte count can hold,
    // so long runs have to be split.
    ImgDims sizes[] = {{1, 1}, {4, 1}, {7, 5}, {300, 3}, {255, 2}, {600, 4}};
    u32 maxRuns[] = {1, 3, 6, 40, 300};
    for (ImgDims dims : sizes) {
        for (u32 maxRun : maxRuns) {
            SCOPED_TRACE(testing::Message() << dims.x << "x" << dims.y << " runs " << maxRun);
            TestImage image(GR_FORMAT_P8, dims, 1);
            image.Fill(dims.x + maxRun, maxRun);
            CArray<u8> raw = WriteBmp(image, 0);
            CArray<u8> file = WriteBmp(image, 1);
            // Whether encoding pays off depends on the filled pixels, so both outcomes are
            // accepted, but each must have the matching header and size. An RLE8 file has to be
            // strictly smaller than the raw one.
            u32 compression = GetU32(file, 30);
            if (compression == BMP_COMPRESSION_RLE8) {
                EXPECT_LT(file.m_count, raw.m_count);
                EXPECT_EQ(GetU32(file, 10), 54u + 1024u); // right at the header end
            } else {
                EXPECT_EQ(compression, BMP_COMPRESSION_RAW);
                EXPECT_EQ(file.m_count, raw.m_count);
            }
            Loaded loaded(ImgBmpLoad, file);
            ExpectLevelsEqual(image, loaded, 1);
        }
    }

    // Long runs compress; rows of distinct bytes do not.
    TestImage flat(GR_FORMAT_P8, {64, 64}, 1);
    // Each row becomes one run plus an end marker, 4 bytes in place of 64.
    memset(flat.Level(0), 3, 64 * 64);
    EXPECT_EQ(GetU32(WriteBmp(flat, 1), 30), BMP_COMPRESSION_RLE8);
    // Each row holds 64 distinct values, so it would encode as 2 + 64 + 2 = 68 bytes against 64
    // raw bytes, and the writer falls back to raw.
    TestImage ramp(GR_FORMAT_P8, {64, 4}, 1);
    for (u32 i = 0; i < 256; ++i)
        ramp.Level(0)[i] = (u8)i;
    EXPECT_EQ(GetU32(WriteBmp(ramp, 1), 30), BMP_COMPRESSION_RAW);
    // "rle" applies to 8-bit images only.
    TestImage rgb(GR_FORMAT_RGB888, {16, 16}, 1);
    memset(rgb.Level(0), 0, 16 * 16 * 3);
    EXPECT_EQ(GetU32(WriteBmp(rgb, 1), 30), BMP_COMPRESSION_RAW);
}

// One or two literals cannot be stored as a literal group, because a 0 followed by 1 or 2 means
// end of bitmap or delta. That is why 7, 8 in the top row become 1, 7, 1, 8.
TEST(ImgBmp, Rle8Encoding) {
    // Runs of 4 or more, literals of 3 or more padded to even length, 1 or 2
    // literals as runs of 1; end of line after each row, end of bitmap last.
    const u8 bottom[] = {5, 5, 5, 5, 5, 1, 2, 3, 9};
    const u8 top[] = {7, 8, 4, 4, 4, 4, 4, 4, 4};
    u8 pixels[18];
    // The image in memory is top-down while the encoded stream starts with the bottom row, so the
    // two arrays appear in swapped order in the expected bytes.
    memcpy(pixels, top, 9);
    memcpy(pixels + 9, bottom, 9);
    const u8 expected[] = {5, 5, 0, 4, 1, 2, 3, 9, 0, 0, 1, 7, 1, 8, 7, 4, 0, 1};
    u8 out[64];
    // The last row ends with 0, 1 alone, without a 0, 0 before it, which makes 18 bytes in all.
    ASSERT_EQ(ImgBmpEncodeRle8(out, sizeof(out), pixels, {9, 2}), sizeof(expected));
    EXPECT_EQ(memcmp(out, expected, sizeof(expected)), 0);
    // With room for one byte less than needed, the encoder reports 0 and not a truncated length.
    EXPECT_EQ(ImgBmpEncodeRle8(out, sizeof(expected) - 1, pixels, {9, 2}), 0u);

    // 600 equal bytes: runs of 255, 255 and 90.
    std::vector<u8> row(600, 2);
    ASSERT_EQ(ImgBmpEncodeRle8(out, sizeof(out), row.data(), {600, 1}), 8u);
    const u8 runs[] = {255, 2, 255, 2, 90, 2, 0, 1};
    EXPECT_EQ(memcmp(out, runs, 8), 0);

    // 300 distinct neighbours: literal groups of 254 and 46.
    std::vector<u8> ramp(300);
    // Neighbours differ by 7 modulo 256, so no two adjacent bytes are equal and the encoder finds
    // no run to use.
    for (u32 i = 0; i < 300; ++i)
        ramp[i] = (u8)(i * 7 + 1);
    std::vector<u8> big(400);
    // Groups stop at 254, the largest even count that fits in a byte, so a full group needs no pad
    // byte. The second group's header then lies at 2 + 254 = 256.
    ASSERT_EQ(ImgBmpEncodeRle8(big.data(), 400, ramp.data(), {300, 1}), 2u + 254 + 2 + 46 + 2);
    EXPECT_EQ(big[0], 0);
    EXPECT_EQ(big[1], 254);
    EXPECT_EQ(big[256], 0);
    EXPECT_EQ(big[257], 46);
}

TEST(ImgBmp, Rle8DecoderCommands) {
    // 4 x 3 image; expected rows listed top to bottom (the data starts with
    // the bottom row).
    struct Case {
        const char *name;
        // The stream is read as commands: a nonzero count and a value draw a run, while a leading
        // 0 introduces end of line (0), end of bitmap (1), delta (2) or a literal group (3 and up)
        // that is padded to even length.
        std::vector<u8> data;
        // Two fill values are told apart. Pixels left undrawn by an end of line, an end of bitmap
        // or the end of the data become 255, while pixels skipped by a delta become 0. In the
        // delta case, 1, 4 draws x = 0 and the delta of 2 right and 1 up lands on x = 3 of the
        // next row, so the six pixels between are 0.
        u8 rows[3][4];
    } cases[] = {
        {"rows with end of line", {4, 1, 0, 0, 4, 2, 0, 0, 4, 3, 0, 1}, {{3, 3, 3, 3}, {2, 2, 2, 2}, {1, 1, 1, 1}}},
        {"short row filled by end of line",
         {2, 7, 0, 0, 0, 1},
         {{255, 255, 255, 255}, {255, 255, 255, 255}, {7, 7, 255, 255}}},
        {"empty first line", {0, 0, 4, 5, 0, 1}, {{255, 255, 255, 255}, {5, 5, 5, 5}, {255, 255, 255, 255}}},
        {"end of line after a full row, then an empty line",
         {4, 1, 0, 0, 0, 0, 4, 3},
         {{3, 3, 3, 3}, {255, 255, 255, 255}, {1, 1, 1, 1}}},
        // Pixels past the row's end are dropped, never carried into the next
        // row: writers pad odd widths so before the end-of-line marker.
        {"run past the row's end", {6, 9, 0, 1}, {{255, 255, 255, 255}, {255, 255, 255, 255}, {9, 9, 9, 9}}},
        {"padded run before end of line",
         {5, 7, 0, 0, 4, 1, 0, 0, 0, 1},
         {{255, 255, 255, 255}, {1, 1, 1, 1}, {7, 7, 7, 7}}},
        {"padded literal before end of line",
         {0, 6, 1, 2, 3, 4, 5, 6, 0, 0, 4, 2, 0, 1},
         {{255, 255, 255, 255}, {2, 2, 2, 2}, {1, 2, 3, 4}}},
        {"pixels after a full row before end of line",
         {4, 1, 2, 8, 0, 3, 5, 5, 5, 0, 0, 0, 1, 3, 0, 1},
         {{255, 255, 255, 255}, {3, 255, 255, 255}, {1, 1, 1, 1}}},
        {"delta", {1, 4, 0, 2, 2, 1, 1, 6, 0, 1}, {{255, 255, 255, 255}, {0, 0, 0, 6}, {4, 0, 0, 0}}},
        {"odd literal with pad",
         {0, 3, 1, 2, 3, 0, 1, 8, 0, 1},
         {{255, 255, 255, 255}, {255, 255, 255, 255}, {1, 2, 3, 8}}},
        {"data ends early", {3, 1}, {{255, 255, 255, 255}, {255, 255, 255, 255}, {1, 1, 1, 255}}},
        {"data after the last row",
         {4, 4, 0, 0, 4, 4, 0, 0, 4, 4, 0, 0, 7, 7, 0, 5, 1, 1, 1, 1, 1},
         {{4, 4, 4, 4}, {4, 4, 4, 4}, {4, 4, 4, 4}}},
        {"delta past the image end", {2, 3, 0, 2, 255, 255}, {{0, 0, 0, 0}, {0, 0, 0, 0}, {3, 3, 0, 0}}},
        {"empty data", {}, {{255, 255, 255, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}}},
    };
    for (const Case &c : cases) {
        u8 image[12];
        // 0xCD appears in none of the expected rows, so any pixel that the decoder leaves
        // unwritten makes the comparison fail.
        memset(image, 0xCD, sizeof(image));
        ImgBmpDecodeRle8(image, 1, {4, 3}, c.data.data(), (u32)c.data.size(), 1);
        EXPECT_EQ(memcmp(image, c.rows, 12), 0) << c.name;
    }
}

TEST(ImgBmp, MalformedHeadersAreRefused) {
    TestImage p8(GR_FORMAT_P8, {5, 3}, 1);
    p8.Fill(1);
    TestImage rgb(GR_FORMAT_RGB888, {5, 3}, 1);
    rgb.Fill(2);
    TestImage r565(GR_FORMAT_RGB565, {5, 3}, 1);
    r565.Fill(3);
    TestImage xrgb(GR_FORMAT_XRGB8888, {5, 3}, 1);
    xrgb.Fill(4);
    const CArray<u8> p8File = WriteBmp(p8, 0); // palette at 54, pixels at 1080, 1104 bytes
    const CArray<u8> rgbFile = WriteBmp(rgb, 0);
    const CArray<u8> r565File = WriteBmp(r565, 0);
    const CArray<u8> xrgbFile = WriteBmp(xrgb, 0);
    // Cuts bytes off the end and rewrites the size field to match. Without that the file size
    // check would already refuse the file, and the check for missing pixel data would go untested.
    auto shorten = [](CArray<u8> &f, u32 by) {
        ArrayTruncate(f, f.m_count - by);
        PutU32(f, 2, f.m_count);
    };
    // The limits follow from the base files. The P8 rows take 8 * 3 = 24 bytes, so image sizes of
    // 10 and 100 are too small and too large. Its palette room is 1080 - 54 = 1026 bytes, less
    // than the 1200 that 300 colours need. Cutting one byte from the RGB file removes only the
    // last row's padding, yet that is refused too.
    struct Case {
        const char *name;
        // Points at one of the const files above, which must outlive the table. The loop edits a
        // copy, so several cases can share a base.
        const CArray<u8> *base;
        // Holds the damage to apply. std::function is used because some of the lambdas capture the
        // shorten helper and so cannot be plain function pointers.
        std::function<void(CArray<u8> &)> edit;
    } cases[] = {
        {"signature", &p8File, [](CArray<u8> &f) { f.m_data[1] = 'N'; }},
        {"file size field", &p8File, [](CArray<u8> &f) { PutU32(f, 2, f.m_count - 1); }},
        {"reserved", &p8File, [](CArray<u8> &f) { PutU32(f, 6, 1); }},
        {"info header of 15 bytes", &p8File, [](CArray<u8> &f) { PutU32(f, 14, 15); }},
        {"info header past the end", &p8File, [](CArray<u8> &f) { PutU32(f, 14, 5000); }},
        {"16-byte header with a palette", &p8File, [](CArray<u8> &f) { PutU32(f, 14, 16); }},
        {"offset inside the headers", &p8File, [](CArray<u8> &f) { PutU32(f, 10, 40); }},
        {"offset past the end", &p8File, [](CArray<u8> &f) { PutU32(f, 10, 2000); }},
        {"planes", &p8File, [](CArray<u8> &f) { PutU16(f, 26, 2); }},
        {"4 bits per pixel", &p8File, [](CArray<u8> &f) { PutU16(f, 28, 4); }},
        {"RLE4", &p8File, [](CArray<u8> &f) { PutU32(f, 30, 2); }},
        {"negative height", &p8File, [](CArray<u8> &f) { PutU32(f, 22, (u32)-3); }},
        {"zero width", &p8File, [](CArray<u8> &f) { PutU32(f, 18, 0); }},
        {"width above the cap", &p8File, [](CArray<u8> &f) { PutU32(f, 18, IMG_FILE_MAX_DIM + 1); }},
        {"huge dims, tiny data", &p8File, [](CArray<u8> &f) { PutU32(f, 18, 16384), PutU32(f, 22, 16384); }},
        {"image size 0 with short data", &p8File, [&](CArray<u8> &f) { PutU32(f, 34, 0), shorten(f, 4); }},
        {"image size below the rows", &p8File, [](CArray<u8> &f) { PutU32(f, 34, 10); }},
        {"image size past the end", &p8File, [](CArray<u8> &f) { PutU32(f, 34, 100); }},
        {"colours used beyond the palette room", &p8File, [](CArray<u8> &f) { PutU32(f, 46, 300); }},
        {"RLE8 with 24 bits", &rgbFile, [](CArray<u8> &f) { PutU32(f, 30, 1); }},
        {"RGB data cut short", &rgbFile, [&](CArray<u8> &f) { PutU32(f, 34, 0), shorten(f, 1); }},
        {"unknown bit fields", &r565File, [](CArray<u8> &f) { PutU32(f, 54, 0x1234); }},
        {"bit fields wider than the pixels", &xrgbFile, [](CArray<u8> &f) { PutU16(f, 28, 24); }},
        {"bit fields with a short header", &r565File, [](CArray<u8> &f) { PutU32(f, 14, 36); }},
    };
    for (const Case &c : cases) {
        CArray<u8> file = Copy(*c.base);
        c.edit(file);
        u32 format = 99, levels = 99;
        ImgDims dims = {0, 0};
        EXPECT_EQ(ImgBmpProbe(file.m_data, file.m_count, &format, &dims, &levels), 0u) << c.name;
    }
    // The unedited files are fine.
    for (const CArray<u8> *base : {&p8File, &rgbFile, &r565File, &xrgbFile}) {
        u32 format, levels;
        ImgDims dims;
        // Control for the cases above: since the bases pass the probe, each refusal must come from
        // its edit.
        EXPECT_EQ(ImgBmpProbe(base->m_data, base->m_count, &format, &dims, &levels), 1u);
        EXPECT_EQ(levels, 1u);
    }
}

// An 8-bit bit-field file whose masks are all zero is paletted when it
// names its colours.
TEST(ImgBmp, ZeroMaskEightBitFileIsPaletted) {
    TestImage image(GR_FORMAT_P8, {4, 2}, 1);
    image.Fill(9);
    CArray<u8> file = WriteBmp(image, 0);
    PutU32(file, 30, BMP_COMPRESSION_BITFIELDS);
    // The 12 mask bytes (all zero here) come first: the palette starts 12
    // bytes later and holds 253 entries.
    memset(file.m_data + 54, 0, 12);
    // The masks cover the first three palette entries, so the palette now runs from byte 66 to
    // 1078, and 1012 / 4 = 253 entries remain.
    PutU32(file, 46, 253);
    u32 format, levels;
    ImgDims dims;
    ASSERT_EQ(ImgBmpProbe(file.m_data, file.m_count, &format, &dims, &levels), 1u);
    EXPECT_EQ(format, (u32)GR_FORMAT_P8);
    Loaded loaded(ImgBmpLoad, file);
    ASSERT_TRUE(loaded);
    // Loaded entry 0 is the written entry 3, because the start moved by 12 bytes, or three
    // entries. The loader sets the top byte to 0xFF whatever the file holds there.
    EXPECT_EQ(loaded.palette[0], 0xFF000000u | (image.palette[3] & 0xFFFFFF));
    EXPECT_EQ(loaded.palette[252], 0xFF000000u | (image.palette[255] & 0xFFFFFF));
    // Entries beyond the 253 named colours read as opaque black, not as whatever bytes follow the
    // palette.
    EXPECT_EQ(loaded.palette[253], 0xFF000000u);
    // With zero masks and a colour count of 0, nothing marks the file as paletted any more, so the
    // same bytes are refused.
    PutU32(file, 46, 0);
    EXPECT_EQ(ImgBmpProbe(file.m_data, file.m_count, &format, &dims, &levels), 0u);
}

TEST(ImgBmp, MutatedFilesNeverCrash) {
    TestImage p8(GR_FORMAT_P8, {9, 5}, 1);
    p8.Fill(11, 5);
    TestImage r565(GR_FORMAT_RGB565, {6, 3}, 1);
    r565.Fill(12);
    TestImage rgb(GR_FORMAT_RGB888, {7, 2}, 1);
    rgb.Fill(13);
    const CArray<u8> files[] = {WriteBmp(p8, 0), WriteBmp(p8, 1), WriteBmp(r565, 0), WriteBmp(rgb, 0)};
    // Makes sure that the second file really is RLE8. Had the writer fallen back to raw, the
    // mutations would not reach the run decoder.
    ASSERT_EQ(GetU32(files[1], 30), BMP_COMPRESSION_RLE8);
    u32 seed = 1;
    for (const CArray<u8> &file : files) {
        // Each file gets its own fixed seed, 1 to 4. The accepted count must be above zero, so a
        // loader that refused everything would not pass.
        u32 accepted = MutateAndLoad(ImgBmpLoad, file, 70, 3000, seed++);
        EXPECT_GT(accepted, 0u);
    }
}

// ---------------------------------------------------------------------------
// DCX

struct Chain {
    // Wraps an image that has a complete mip chain, for the DCX tests.
    TestImage image;
    Chain(u32 format, ImgDims dims, u32 seed) : image(format, dims, 0) {
        // The level count has to be set before Fill, so that filling sees the full chain and not
        // the 0 given to the constructor.
        image.levels = ImgCalcLevelCount(dims);
        image.Fill(seed, 3);
    }
};

TEST(ImgDcx, MipChainRoundTrips) {
    u32 formats[] = {GR_FORMAT_P8, GR_FORMAT_L8, GR_FORMAT_RGB888};
    ImgDims sizes[] = {{1, 1}, {8, 4}, {5, 13}, {64, 64}};
    for (u32 format : formats) {
        for (ImgDims dims : sizes) {
            SCOPED_TRACE(testing::Message() << format << " " << dims.x << "x" << dims.y);
            Chain chain(format, dims, format * 100 + dims.x);
            const TestImage &image = chain.image;
            CArray<u8> file;
            ASSERT_EQ(ImgDcxWrite(image.bits, image.palette, format, dims, image.levels, &file), 1u);
            EXPECT_EQ(GetU32(file, 0), DCX_SIGNATURE);
            // The first page follows the 4-byte signature, one 4-byte offset per level and a
            // 4-byte zero terminator. For 8 x 4 with four levels the terminator is at 20 and the
            // first page at 24.
            EXPECT_EQ(GetU32(file, 4), 4u + 4 * image.levels + 4);
            EXPECT_EQ(GetU32(file, 4 + 4 * image.levels), 0u);
            Loaded loaded(ImgDcxLoad, file);
            ExpectLevelsEqual(image, loaded, image.levels);
            if (format == GR_FORMAT_P8)
                ExpectPaletteEqual(image.palette, loaded.palette);

            // Fewer pages than the chain: only those levels.
            CArray<u8> two;
            ASSERT_EQ(ImgDcxWrite(image.bits, image.palette, format, dims, 1, &two), 1u);
            Loaded one(ImgDcxLoad, two);
            ExpectLevelsEqual(image, one, 1);
        }
    }
}

// 1024 pages leave no room for the 0 after the offsets; 1023 pages have it.
// Pages beyond the image's own chain are checked but have no level.
TEST(ImgDcx, PageListTerminator) {
    TestImage pixel(GR_FORMAT_L8, {1, 1}, 1);
    pixel.Level(0)[0] = 77;
    // All entries share the same one-pixel buffer, which is enough because the pages are only
    // read. The table has 1025 entries so that the refused 1025-page call below still has an entry
    // for each page it names.
    std::vector<void *> table(1025, pixel.bits[0]);
    table[1024] = nullptr;
    for (u32 pages : {1023u, 1024u}) {
        CArray<u8> file;
        ASSERT_EQ(ImgDcxWrite(table.data(), nullptr, GR_FORMAT_L8, {1, 1}, pages, &file), 1u);
        // For 1023 pages the list ends at 4096 and the terminator moves the first page to 4100.
        // For 1024 pages the list itself ends at 4100, so the first page starts at the same byte
        // in both files.
        u32 listEnd = 4 + 4 * pages;
        if (pages == 1023) {
            EXPECT_EQ(GetU32(file, listEnd), 0u);
            EXPECT_EQ(GetU32(file, 4), listEnd + 4);
        } else {
            EXPECT_EQ(GetU32(file, 4), listEnd);
        }
        u32 format, levels;
        ImgDims dims;
        ASSERT_EQ(ImgDcxProbe(file.m_data, file.m_count, &format, &dims, &levels), 1u) << pages;
        // A 1 x 1 image has a chain of one level, so the count comes out as 1 however many pages
        // the file holds.
        EXPECT_EQ(levels, 1u);
        Loaded loaded(ImgDcxLoad, file);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(((u8 *)loaded.bits[0])[0], 77);
    }
    CArray<u8> file;
    // Both ends of the page range are refused: an empty list, and one more than the 1024 pages
    // allowed.
    EXPECT_EQ(ImgDcxWrite(table.data(), nullptr, GR_FORMAT_L8, {1, 1}, 0, &file), 0u);
    EXPECT_EQ(ImgDcxWrite(table.data(), nullptr, GR_FORMAT_L8, {1, 1}, 1025, &file), 0u);
    TestImage argb(GR_FORMAT_ARGB8888, {2, 2}, 1);
    EXPECT_EQ(ImgDcxWrite(argb.bits, nullptr, GR_FORMAT_ARGB8888, {2, 2}, 1, &file), 0u);
}

TEST(ImgDcx, MalformedFilesAreRefused) {
    Chain chain(GR_FORMAT_RGB888, {8, 8}, 5);
    CArray<u8> good;
    // The good file has four pages with offsets at bytes 4, 8, 12 and 16. The edits below rely on
    // this: byte 8 leads to the second page and byte 16 to the last.
    ASSERT_EQ(ImgDcxWrite(chain.image.bits, nullptr, GR_FORMAT_RGB888, {8, 8}, 4, &good), 1u);
    // A second page as large as the first.
    CArray<u8> sameSize;
    {
        CArray<u8> page;
        ASSERT_EQ(ImgPcxWrite(chain.image.bits, nullptr, GR_FORMAT_RGB888, {8, 8}, 1, &page), 1u);
        // Builds the 16-byte head by hand, since the file is deliberately invalid: signature, two
        // offsets and a terminator that stays 0 from the memset. The pages follow at 16 and at 16
        // plus the first page's length.
        ArraySetCount(sameSize, 16);
        memset(sameSize.m_data, 0, 16);
        PutU32(sameSize, 0, DCX_SIGNATURE);
        PutU32(sameSize, 4, 16);
        PutU32(sameSize, 8, 16 + page.m_count);
        ArrayAddRange(sameSize, page.m_data, page.m_count);
        ArrayAddRange(sameSize, page.m_data, page.m_count);
    }
    struct Case {
        const char *name;
        // Most edits change the offset list, but two reach into the second page's PCX header. Byte
        // 0 must be 10 in a PCX file, and changing bytes 65 and 68 turns the three-plane page into
        // a single-plane grey one that no longer matches the first page.
        std::function<void(CArray<u8> &)> edit;
    } cases[] = {
        {"signature", [](CArray<u8> &f) { f.m_data[0] ^= 1; }},
        {"no pages", [](CArray<u8> &f) { PutU32(f, 4, 0); }},
        {"offsets not ascending", [](CArray<u8> &f) { PutU32(f, 8, GetU32(f, 4)); }},
        {"page inside the offset list", [](CArray<u8> &f) { PutU32(f, 4, 8); }},
        {"page past the end", [](CArray<u8> &f) { PutU32(f, 16, f.m_count + 10); }},
        {"broken page", [](CArray<u8> &f) { f.m_data[GetU32(f, 8)] = 11; }},
        {"page of another format",
         [](CArray<u8> &f) { f.m_data[GetU32(f, 8) + 65] = 1, f.m_data[GetU32(f, 8) + 68] = 2; }},
        {"short file", [](CArray<u8> &f) { ArrayTruncate(f, 11); }},
    };
    for (const Case &c : cases) {
        CArray<u8> file = Copy(good);
        c.edit(file);
        u32 format, levels;
        ImgDims dims;
        EXPECT_EQ(ImgDcxProbe(file.m_data, file.m_count, &format, &dims, &levels), 0u) << c.name;
    }
    u32 format, levels;
    ImgDims dims;
    // Each page is valid by itself, but the second must be the next mip level, 4 x 4, and not
    // another 8 x 8 image.
    EXPECT_EQ(ImgDcxProbe(sameSize.m_data, sameSize.m_count, &format, &dims, &levels), 0u);
    EXPECT_EQ(ImgDcxProbe(good.m_data, good.m_count, &format, &dims, &levels), 1u);
    EXPECT_EQ(levels, 4u);
}

TEST(ImgDcx, MutatedFilesNeverCrash) {
    Chain p8(GR_FORMAT_P8, {8, 4}, 21);
    CArray<u8> file;
    ASSERT_EQ(ImgDcxWrite(p8.image.bits, p8.image.palette, GR_FORMAT_P8, {8, 4}, 4, &file), 1u);
    // The palette and RGB chains are mutated separately, and at least one mutated file of each
    // must still load.
    EXPECT_GT(MutateAndLoad(ImgDcxLoad, file, 200, 3000, 99), 0u);
    Chain rgb(GR_FORMAT_RGB888, {6, 6}, 22);
    ASSERT_EQ(ImgDcxWrite(rgb.image.bits, nullptr, GR_FORMAT_RGB888, {6, 6}, 4, &file), 1u);
    EXPECT_GT(MutateAndLoad(ImgDcxLoad, file, 200, 3000, 98), 0u);
}

TEST(ImgCalc, LevelsSizeSumsLevels) {
    // At 4 bytes per pixel, the levels of 4 x 4, 2 x 2 and 1 x 1 pixels take 64, 16 and 4 bytes.
    EXPECT_EQ(ImgCalcLevelsSize(32, {1, 1}, {4, 4}, 3), 64u + 16u + 4u);
    // A 4 x 4 block at 4 bits per pixel is 8 bytes. The 8 x 8 level has four blocks, and the 2 x 2
    // and 1 x 1 levels still cost a whole block each.
    EXPECT_EQ(ImgCalcLevelsSize(4, {4, 4}, {8, 8}, 4), 32u + 8u + 8u + 8u);
    // Level 0 alone needs nearly 2^66 bytes, which does not fit in 64 bits. The result saturates
    // at the maximum and does not wrap to a small size that would pass a length check.
    EXPECT_EQ(ImgCalcLevelsSize(32, {1, 1}, {0xFFFFFFFF, 0xFFFFFFFF}, 2), UINT64_MAX);
    // 65535 rounds up to 65536 in both directions, giving exactly 2^32 bytes, a value that 32-bit
    // arithmetic would wrap to 0.
    EXPECT_EQ(ImgCalcLevelsSize(8, {4, 4}, {65535, 65535}, 1), 0x100000000ull);
}

} // namespace

} // namespace imgbmp_test
