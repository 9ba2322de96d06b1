/*
 * Checks PCX writing, probing and loading, both against each other and against bytes worked out by
 * hand. Test images are written to an in-memory array, which is then loaded back and compared,
 * inspected at fixed offsets, or altered before it goes to the probe or loader. The byte-level
 * tests rest on one layout: 128 header bytes, run-coded plane lines and, for the P 8 and L 8
 * formats, a 769-byte footer. Tests share no state, since each builds its own images.
 */
#include "engine/gr/img/imgpcx.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "tests/engine/gr/img/imgfile_test_util.h"

namespace {

using namespace imgfiletest;

// A refused write is recorded as a failure but does not stop the test, because the fatal ASSERT
// macros cannot be used in a function that returns a value. Callers may then get an array without
// the expected bytes.
CArray<u8> WritePcx(const TestImage &image) {
    CArray<u8> file;
    EXPECT_EQ(ImgPcxWrite(image.bits, image.palette, image.format, image.dims, 1, &file), 1u);
    return file;
}

// Reads the low byte first, so bytes 2, 1 give 258. There is no bounds check: offset + 1 must lie
// inside the array.
u32 GetU16(const CArray<u8> &a, u32 offset) {
    return a.m_data[offset] | a.m_data[offset + 1] << 8;
}

TEST(ImgPcx, RoundTrips) {
    u32 formats[] = {GR_FORMAT_P8, GR_FORMAT_L8, GR_FORMAT_RGB888};
    // A run holds at most 63 pixels, so widths 63, 64 and 130 sit at and beyond the point where a
    // line of equal pixels needs a second run.
    ImgDims sizes[] = {{1, 1}, {2, 3}, {63, 2}, {64, 1}, {130, 5}, {7, 40}};
    u32 maxRuns[] = {1, 5, 100};
    for (u32 format : formats) {
        for (ImgDims dims : sizes) {
            for (u32 maxRun : maxRuns) {
                SCOPED_TRACE(testing::Message() << format << " " << dims.x << "x" << dims.y << " runs " << maxRun);
                TestImage image(format, dims, 1);
                image.Fill(format + dims.x * 7 + maxRun, maxRun);
                CArray<u8> file = WritePcx(image);
                Loaded loaded(ImgPcxLoad, file);
                ExpectLevelsEqual(image, loaded, 1);
                if (format == GR_FORMAT_P8)
                    ExpectPaletteEqual(image.palette, loaded.palette);
            }
        }
    }
}

TEST(ImgPcx, HeaderAndFooter) {
    TestImage image(GR_FORMAT_P8, {3, 2}, 1);
    image.Fill(4);
    CArray<u8> file = WritePcx(image);
    const u8 *h = file.m_data;
    EXPECT_EQ(h[0], 10);
    EXPECT_EQ(h[1], 5);
    EXPECT_EQ(h[2], 1);
    EXPECT_EQ(h[3], 8);
    EXPECT_EQ(GetU16(file, 4), 0u);
    // The header stores the last coordinate, not the size: width 3 gives 2 and height 2 gives 1.
    EXPECT_EQ(GetU16(file, 8), 2u);
    EXPECT_EQ(GetU16(file, 10), 1u);
    EXPECT_EQ(GetU16(file, 12), 72u);
    EXPECT_EQ(GetU16(file, 14), 72u);
    EXPECT_EQ(h[65], 1);
    // Bytes per line equals the width even when that is odd; no padding byte is added.
    EXPECT_EQ(GetU16(file, 66), 3u);
    EXPECT_EQ(GetU16(file, 68), 1u);
    for (u32 i = 70; i < 128; ++i)
        EXPECT_EQ(h[i], 0) << i;
    // 769 is one marker byte plus 256 entries of 3 bytes.
    const u8 *footer = h + file.m_count - 769;
    EXPECT_EQ(footer[0], 12);
    for (u32 i = 0; i < 256; ++i) {
        // The footer holds red, green, blue and no alpha, so the palette's top byte is masked off
        // before comparing.
        u32 rgb = (u32)footer[1 + 3 * i] << 16 | (u32)footer[2 + 3 * i] << 8 | footer[3 + 3 * i];
        ASSERT_EQ(rgb, image.palette[i] & 0xFFFFFF) << i;
    }
    // The 16-colour header palette repeats entries 240..255.
    EXPECT_EQ(memcmp(h + 16, footer + 1 + 240 * 3, 48), 0);

    // L 8: palette info 2 and a grey ramp; RGB 888: three planes, no footer.
    TestImage grey(GR_FORMAT_L8, {2, 2}, 1);
    grey.Fill(5);
    CArray<u8> greyFile = WritePcx(grey);
    EXPECT_EQ(GetU16(greyFile, 68), 2u);
    EXPECT_EQ(greyFile.m_data[greyFile.m_count - 769], 12);
    EXPECT_EQ(greyFile.m_data[greyFile.m_count - 3], 255);
    EXPECT_EQ(greyFile.m_data[16], 240);
    TestImage rgb(GR_FORMAT_RGB888, {2, 1}, 1);
    memcpy(rgb.Level(0), "\x01\x02\x03\x04\x05\x06", 6); // blue, green, red per pixel
    CArray<u8> rgbFile = WritePcx(rgb);
    EXPECT_EQ(rgbFile.m_data[65], 3);
    // The neighbouring values within each plane line differ and are below 192, so each of the 6
    // samples takes exactly one byte.
    ASSERT_EQ(rgbFile.m_count, 128u + 6u);
    const u8 planes[] = {3, 6, 2, 5, 1, 4}; // red, green and blue lines
    EXPECT_EQ(memcmp(rgbFile.m_data + 128, planes, 6), 0);
}

TEST(ImgPcx, RunEncoding) {
    // A byte of 192 or more announces a run, its low six bits being the length. A lone 200
    // therefore needs the prefix 0xC1, while a lone 7 stands for itself. For 64 equal bytes, 0xFF
    // covers 63 and the last one is coded on its own.
    struct Case {
        const char *name;
        std::vector<u8> line;
        std::vector<u8> encoded;
    } cases[] = {
        {"single byte below 192", {7}, {7}},
        {"single byte of 200", {200}, {0xC1, 200}},
        {"pair", {9, 9}, {0xC2, 9}},
        {"64 equal bytes", std::vector<u8>(64, 5), {0xFF, 5, 5}},
        {"64 equal high bytes", std::vector<u8>(64, 250), {0xFF, 250, 0xC1, 250}},
        {"mixed", {1, 2, 2, 192, 3}, {1, 0xC2, 2, 0xC1, 192, 3}},
    };
    for (const Case &c : cases) {
        TestImage image(GR_FORMAT_L8, {(u32)c.line.size(), 1}, 1);
        memcpy(image.Level(0), c.line.data(), c.line.size());
        CArray<u8> file = WritePcx(image);
        // The count must match before the memcmp, which would otherwise read past a short file.
        ASSERT_EQ(file.m_count, 128 + c.encoded.size() + 769) << c.name;
        EXPECT_EQ(memcmp(file.m_data + 128, c.encoded.data(), c.encoded.size()), 0) << c.name;
    }
    // A 1 x 1 P 8 file is 128 + 1 or 2 + 769 bytes.
    TestImage one(GR_FORMAT_P8, {1, 1}, 1);
    one.Fill(1);
    one.Level(0)[0] = 100;
    EXPECT_EQ(WritePcx(one).m_count, 128u + 1 + 769);
    // 220 is at least 192, so the single pixel becomes 0xC1, 220.
    one.Level(0)[0] = 220;
    EXPECT_EQ(WritePcx(one).m_count, 128u + 2 + 769);
}

// Runs are cut at the end of their plane line; data that ends early reads as 0.
TEST(ImgPcx, DecoderCutsRunsAtLineEnds) {
    TestImage image(GR_FORMAT_RGB888, {4, 2}, 1);
    memset(image.Level(0), 0, 24);
    CArray<u8> file = WritePcx(image);
    // Row 0: red run of 10 (cut to 4), green literal 1, 2, 3, 4, blue run
    // of 63 of 9; row 1: red 200 x 4, then the data ends.
    const u8 data[] = {0xCA, 50, 1, 2, 3, 4, 0xFF, 9, 0xC4, 200, 0xC0, 7};
    // Keeps the valid header and drops the encoded pixels, to be replaced by the handmade stream.
    ArraySetCount(file, 128);
    ArrayAddRange(file, data, sizeof(data));
    Loaded loaded(ImgPcxLoad, file);
    ASSERT_TRUE(loaded);
    const u8 *p = (const u8 *)loaded.bits[0];
    // Pixels in memory are blue, green, red, the reverse of the plane order in the file.
    const u8 row0[] = {9, 1, 50, 9, 2, 50, 9, 3, 50, 9, 4, 50};
    const u8 row1[] = {0, 0, 200, 0, 0, 200, 0, 0, 200, 0, 0, 200};
    EXPECT_EQ(memcmp(p, row0, 12), 0);
    EXPECT_EQ(memcmp(p + 12, row1, 12), 0);
}

TEST(ImgPcx, MalformedHeadersAreRefused) {
    TestImage p8(GR_FORMAT_P8, {6, 4}, 1);
    p8.Fill(3);
    TestImage rgb(GR_FORMAT_RGB888, {6, 4}, 1);
    rgb.Fill(4);
    const CArray<u8> p8File = WritePcx(p8);
    const CArray<u8> rgbFile = WritePcx(rgb);
    // Each case damages a copy of a file that is otherwise valid, so the refusal can be put down
    // to that edit. In "padded lines", for instance, only bytes per line changes, from 6 to 8.
    struct Case {
        const char *name;
        const CArray<u8> *base;
        std::function<void(CArray<u8> &)> edit;
    } cases[] = {
        {"manufacturer", &p8File, [](CArray<u8> &f) { f.m_data[0] = 11; }},
        {"version 4", &p8File, [](CArray<u8> &f) { f.m_data[1] = 4; }},
        {"encoding", &p8File, [](CArray<u8> &f) { f.m_data[2] = 0; }},
        {"bits per plane", &p8File, [](CArray<u8> &f) { f.m_data[3] = 4; }},
        {"xMax below xMin", &p8File, [](CArray<u8> &f) { PutU16(f, 4, 9); }},
        {"yMax below yMin", &p8File, [](CArray<u8> &f) { PutU16(f, 6, 9); }},
        {"reserved byte", &p8File, [](CArray<u8> &f) { f.m_data[64] = 1; }},
        {"two planes", &p8File, [](CArray<u8> &f) { f.m_data[65] = 2; }},
        {"palette info 3", &p8File, [](CArray<u8> &f) { PutU16(f, 68, 3); }},
        {"padded lines", &p8File, [](CArray<u8> &f) { PutU16(f, 66, 8); }},
        {"no byte 12 before the palette", &p8File, [](CArray<u8> &f) { f.m_data[f.m_count - 769] = 13; }},
        {"P 8 shorter than header and footer", &p8File, [](CArray<u8> &f) { ArrayTruncate(f, 897); }},
        {"width above the cap",
         &rgbFile,
         [](CArray<u8> &f) { PutU16(f, 8, IMG_FILE_MAX_DIM), PutU16(f, 66, IMG_FILE_MAX_DIM + 1); }},
        // planes x height bytes are there, but far too few for the pixels.
        {"huge image from a tiny file",
         &rgbFile,
         [](CArray<u8> &f) {
             // Describes 16384 x 100 pixels in three planes, 4915200 samples. The 600 data bytes
             // hold at most 300 runs of 63, or 18900 samples.
             PutU16(f, 8, 16383), PutU16(f, 66, 16384), PutU16(f, 10, 99);
             ArraySetCount(f, 128 + 3 * 100 * 2);
         }},
        {"header only", &rgbFile, [](CArray<u8> &f) { ArrayTruncate(f, 127); }},
    };
    for (const Case &c : cases) {
        CArray<u8> file;
        ArrayAssign(file, c.base->m_data, c.base->m_count);
        c.edit(file);
        u32 format = 99, levels = 99;
        ImgDims dims = {0, 0};
        EXPECT_EQ(ImgPcxProbe(file.m_data, file.m_count, &format, &dims, &levels), 0u) << c.name;
    }
    // The unedited files must pass, or the refusals above would prove nothing.
    for (const CArray<u8> *base : {&p8File, &rgbFile}) {
        u32 format, levels;
        ImgDims dims;
        EXPECT_EQ(ImgPcxProbe(base->m_data, base->m_count, &format, &dims, &levels), 1u);
    }
}

TEST(ImgPcx, WriterRefusals) {
    CArray<u8> file;
    TestImage argb(GR_FORMAT_ARGB8888, {2, 2}, 1);
    EXPECT_EQ(ImgPcxWrite(argb.bits, nullptr, GR_FORMAT_ARGB8888, {2, 2}, 1, &file), 0u);
    TestImage two(GR_FORMAT_L8, {2, 2}, 2);
    EXPECT_EQ(ImgPcxWrite(two.bits, nullptr, GR_FORMAT_L8, {2, 2}, 2, &file), 0u);
    // Too wide for the 16-bit header fields.
    u8 pixel = 0;
    // Only one pixel backs this level, so the writer has to refuse from the dimensions before
    // reading a row. The last column, 0x10000, would be cut to 0 in a 16-bit field.
    void *wide[] = {&pixel, nullptr};
    EXPECT_EQ(ImgPcxWrite(wide, nullptr, GR_FORMAT_L8, {0x10001, 1}, 1, &file), 0u);
}

TEST(ImgPcx, MutatedFilesNeverCrash) {
    TestImage p8(GR_FORMAT_P8, {9, 5}, 1);
    p8.Fill(31, 4);
    TestImage rgb(GR_FORMAT_RGB888, {7, 6}, 1);
    rgb.Fill(32, 3);
    TestImage grey(GR_FORMAT_L8, {5, 5}, 1);
    grey.Fill(33);
    const CArray<u8> files[] = {WritePcx(p8), WritePcx(rgb), WritePcx(grey)};
    u32 seed = 7;
    // The files get the fixed seeds 7, 8 and 9, and for each the helper must return more than
    // zero.
    for (const CArray<u8> &file : files)
        EXPECT_GT(MutateAndLoad(ImgPcxLoad, file, 130, 3000, seed++), 0u);
}

} // namespace
