/*
 * Exercises the PSD reader, probe and writer, plus the raw level writer, on images made in memory.
 * Files for the reader come from two sources: ImgPsdWrite itself, and BuildPsd, which assembles a
 * document from a PsdLayout so that channel counts, section sizes and compression can be chosen
 * freely. The planes stored in the layout then serve as the expected pixels after loading. The
 * refusal tests patch fixed byte offsets of such files, so those offsets depend on the order in
 * which BuildPsd emits its fields and on the optional sections being empty.
 */
#include "engine/gr/img/imgpsd.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "tests/engine/gr/img/imgfile_test_util.h"

namespace {

using namespace imgfiletest;
typedef std::vector<u8> Bytes;

// Appends the low 16 bits of v with the high byte first, since PSD numbers are big-endian; higher
// bits are dropped.
void Put16(Bytes &b, u32 v) {
    b.push_back((u8)(v >> 8));
    b.push_back((u8)v);
}

void Put32(Bytes &b, u32 v) {
    Put16(b, v >> 16);
    Put16(b, v);
}

// Overwrites four existing bytes in big-endian order and does not grow the array, so at + 4 must
// not exceed its size.
void Set32(Bytes &b, size_t at, u32 v) {
    for (u32 i = 0; i < 4; ++i)
        b[at + i] = (u8)(v >> (24 - 8 * i));
}

// One row as packed bits: runs of 2..129 as (257 - n, value), other bytes as
// literal groups of up to 128.
Bytes PackRow(const u8 *row, u32 width) {
    Bytes out;
    u32 x = 0;
    while (x < width) {
        u32 run = 1;
        while (run < 129 && x + run < width && row[x + run] == row[x])
            ++run;
        // A run of 3 gives the header 254, which a reader turns back into 257 - 254 = 3 copies.
        if (run >= 2) {
            out.push_back((u8)(257 - run));
            out.push_back(row[x]);
            x += run;
            continue;
        }
        // A literal group stops before a byte that equals its successor, leaving that pair to the
        // run branch. The row 5 6 6 7 becomes 0 5, then 255 6, then 0 7; the literal header is the
        // length minus one.
        u32 start = x;
        while (x < width && x - start < 128 && (x + 1 >= width || row[x + 1] != row[x]))
            ++x;
        if (x == start)
            ++x;
        out.push_back((u8)(x - start - 1));
        out.insert(out.end(), row + start, row + x);
    }
    return out;
}

// Describes one document for BuildPsd. Nothing is checked against anything else, so a test can
// describe inconsistent files too; each plane must still hold width x height bytes when rows are
// packed, because PackRow reads that far.
struct PsdLayout {
    u32 mode;
    u32 width;
    u32 height;
    std::vector<Bytes> planes; // one plane of width x height bytes per channel
    u32 compression = PSD_COMP_RAW;
    // Stays empty except for indexed documents, whose palette takes 768 bytes here.
    Bytes colorMode;
    u32 resourceBytes = 0;
    u32 layerBytes = 0;
};

// Emits the document front to back. With empty sections the fields land at fixed offsets: version
// 4, channels 12, height 14, width 18, depth 22, mode 24, the three section lengths at 26, 30 and
// 34, compression 38 and pixel data 40.
Bytes BuildPsd(const PsdLayout &s) {
    Bytes b = {'8', 'B', 'P', 'S'};
    Put16(b, 1);
    b.insert(b.end(), 6, 0);
    Put16(b, (u32)s.planes.size());
    // Height comes before width in the header, the reverse of the struct's order.
    Put32(b, s.height);
    Put32(b, s.width);
    Put16(b, 8);
    Put16(b, s.mode);
    Put32(b, (u32)s.colorMode.size());
    b.insert(b.end(), s.colorMode.begin(), s.colorMode.end());
    Put32(b, s.resourceBytes);
    // The section contents are filler; a reader has to step over them by their length.
    b.insert(b.end(), s.resourceBytes, 0xAB);
    Put32(b, s.layerBytes);
    b.insert(b.end(), s.layerBytes, 0xCD);
    Put16(b, s.compression);
    if (s.compression == PSD_COMP_RAW) {
        for (const Bytes &p : s.planes)
            b.insert(b.end(), p.begin(), p.end());
        return b;
    }
    // The packed format stores the byte counts of all rows of all channels first and the packets
    // afterwards, so the packets are gathered here while the counts go straight into the file.
    Bytes rows;
    for (const Bytes &p : s.planes) {
        for (u32 y = 0; y < s.height; ++y) {
            Bytes packed = PackRow(p.data() + y * s.width, s.width);
            Put16(b, (u32)packed.size());
            rows.insert(rows.end(), packed.begin(), packed.end());
        }
    }
    b.insert(b.end(), rows.begin(), rows.end());
    return b;
}

// Fills the planes with stretches of equal bytes so that packed rows contain both runs and
// literals. One generator serves all planes, so they differ from each other, while the same seed
// gives the same data again. The last stretch is cut at count.
std::vector<Bytes> RandomPlanes(u32 channels, u32 count, u32 seed, u32 maxRun) {
    Rng rng(seed);
    std::vector<Bytes> planes(channels);
    for (Bytes &p : planes) {
        while (p.size() < count) {
            u32 run = 1 + rng.Below(maxRun);
            u8 v = (u8)rng.Next();
            for (u32 i = 0; i < run && p.size() < count; ++i)
                p.push_back(v);
        }
    }
    return planes;
}

TEST(ImgPsd, WriterRoundTrips) {
    struct Case {
        u32 format;
        u32 channels;
        u32 mode;
    } cases[] = {
        {GR_FORMAT_ARGB8888, 4, 3},
        {GR_FORMAT_RGB888, 3, 3},
        {GR_FORMAT_L8, 1, 1},
        {GR_FORMAT_P8, 1, 2},
    };
    ImgDims sizes[] = {{1, 1}, {3, 2}, {17, 9}};
    for (const Case &c : cases) {
        for (ImgDims dims : sizes) {
            SCOPED_TRACE(testing::Message() << c.format << " " << dims.x << "x" << dims.y);
            TestImage image(c.format, dims, 1);
            image.Fill(c.format * 13 + dims.x);
            CArray<u8> file;
            ASSERT_EQ(ImgPsdWrite(image.bits, image.palette, c.format, dims, 1, &file), 1u);
            // The fixed header and three length fields take 26 + 3 * 4 = 38 bytes; a palette adds
            // 768, which gives 806. Two bytes of compression follow, then one byte per pixel and
            // channel, so 17x9 ARGB makes 40 + 4 * 153 = 652 bytes.
            u32 header = c.format == GR_FORMAT_P8 ? 806 : 38;
            ASSERT_EQ(file.m_count, header + 2 + c.channels * dims.x * dims.y);
            EXPECT_EQ(memcmp(file.m_data, "8BPS\0\1", 6), 0);
            // Offsets 13 and 25 are the low bytes of the big-endian channel count and colour mode.
            EXPECT_EQ(file.m_data[13], c.channels);
            EXPECT_EQ(file.m_data[25], c.mode);
            EXPECT_EQ(file.m_data[header], 0); // raw
            EXPECT_EQ(file.m_data[header + 1], 0);
            Loaded loaded(ImgPsdLoad, file);
            ExpectLevelsEqual(image, loaded, 1); // alpha included
            if (c.format == GR_FORMAT_P8)
                ExpectPaletteEqual(image.palette, loaded.palette);
        }
    }
    // Channel planes: red, green, blue, then alpha.
    TestImage pixel(GR_FORMAT_ARGB8888, {1, 1}, 1);
    memcpy(pixel.Level(0), "\x01\x02\x03\x04", 4); // blue, green, red, alpha
    CArray<u8> file;
    ASSERT_EQ(ImgPsdWrite(pixel.bits, nullptr, GR_FORMAT_ARGB8888, {1, 1}, 1, &file), 1u);
    // Pixel data starts at 38 + 2 = 40, and with a single pixel each plane is one byte, so the
    // plane order can be read directly.
    EXPECT_EQ(memcmp(file.m_data + 40, "\x03\x02\x01\x04", 4), 0);

    // Block-compressed formats and images with more than one level cannot be written, and the
    // result is then 0.
    TestImage dxt(GR_FORMAT_DXT1, {4, 4}, 1);
    EXPECT_EQ(ImgPsdWrite(dxt.bits, nullptr, GR_FORMAT_DXT1, {4, 4}, 1, &file), 0u);
    TestImage two(GR_FORMAT_L8, {4, 4}, 2);
    EXPECT_EQ(ImgPsdWrite(two.bits, nullptr, GR_FORMAT_L8, {4, 4}, 2, &file), 0u);
}

// Reading crafted documents: both compressions, extra channels, sections.
TEST(ImgPsd, ReadsChannelsAndSections) {
    // The format column is what the loader must choose. The second channel of a grey document is
    // dropped, and a fifth channel after RGB and alpha is ignored.
    struct Case {
        const char *name;
        u32 mode;
        u32 channels;
        u32 format;
    } cases[] = {
        {"grey and alpha", 1, 2, GR_FORMAT_L8},
        {"grey", 1, 1, GR_FORMAT_L8},
        {"RGB", 3, 3, GR_FORMAT_RGB888},
        {"RGBA", 3, 4, GR_FORMAT_ARGB8888},
        {"RGB with five channels", 3, 5, GR_FORMAT_ARGB8888},
        {"indexed", 2, 1, GR_FORMAT_P8},
    };
    const u32 w = 131, h = 3; // rows longer than one packet
    for (const Case &c : cases) {
        for (u32 compression : {PSD_COMP_RAW, PSD_COMP_RLE}) {
            SCOPED_TRACE(testing::Message() << c.name << " compression " << compression);
            PsdLayout layout{c.mode, w, h, RandomPlanes(c.channels, w * h, c.channels * 7 + compression, 6)};
            layout.compression = compression;
            layout.resourceBytes = 10;
            layout.layerBytes = 7;
            // The palette is stored as 256 reds, then 256 greens, then 256 blues; the values wrap
            // at 256.
            if (c.mode == 2)
                for (u32 i = 0; i < 768; ++i)
                    layout.colorMode.push_back((u8)(i * 3));
            Bytes file = BuildPsd(layout);
            Loaded loaded(ImgPsdLoad, file.data(), (u32)file.size());
            ASSERT_TRUE(loaded);
            ASSERT_EQ(loaded.format, c.format);
            EXPECT_EQ(loaded.dims.x, w);
            EXPECT_EQ(loaded.dims.y, h);
            u32 pixelBytes = ImgFmtGetBitsPerPixel(c.format) / 8;
            const u8 *p = (const u8 *)loaded.bits[0];
            // Maps a file channel to its byte within a loaded pixel: red goes to byte 2, green to
            // 1, blue to 0 and alpha to 3.
            static const u32 place[] = {2, 1, 0, 3};
            // Counts the bytes of the loaded pixel, not the file's channels, so channels the
            // loader drops are not compared.
            for (u32 ch = 0; ch < pixelBytes; ++ch) {
                u32 at = pixelBytes == 1 ? 0 : place[ch];
                for (u32 i = 0; i < w * h; ++i)
                    ASSERT_EQ(p[i * pixelBytes + at], layout.planes[ch][i]) << "channel " << ch << " pixel " << i;
            }
            if (c.mode == 2) {
                // Entry 1 takes its parts from table bytes 1, 257 and 513. Their values 3, 771 and
                // 1539 all wrap to 3, so the entry is opaque 0xFF030303.
                EXPECT_EQ(loaded.palette[1], 0xFF000000u | 3u << 16 | (u32)(u8)(257 * 3) << 8 | (u8)(513 * 3));
            }
        }
    }
}

// Header byte 128 is the no-op packet, which writers pad rows with: it is
// skipped within a row and after the row's last pixel.
TEST(ImgPsd, PackedRowHeader128IsANoOp) {
    PsdLayout layout{1, 4, 1, {Bytes(4, 0)}};
    layout.compression = PSD_COMP_RLE;
    Bytes file = BuildPsd(layout);
    // Cuts off the generated packets and the two-byte row count, which leaves the file ending
    // right after the compression field, ready for a handmade row.
    file.resize(file.size() - PackRow(layout.planes[0].data(), 4).size() - 2);
    // Read in order: skip, two copies of 5 (257 - 255), skip, two literals 6 and 7, then two skips
    // once the four pixels are done. The row count of 9 includes the skipped bytes.
    const Bytes row = {128, 255, 5, 128, 1, 6, 7, 128, 128};
    Put16(file, (u32)row.size());
    file.insert(file.end(), row.begin(), row.end());
    Loaded loaded(ImgPsdLoad, file.data(), (u32)file.size());
    ASSERT_TRUE(loaded);
    const u8 *p = (const u8 *)loaded.bits[0];
    EXPECT_EQ(Bytes(p, p + 4), (Bytes{5, 5, 6, 7}));
}

TEST(ImgPsd, MalformedFilesAreRefused) {
    PsdLayout rle{3, 6, 4, RandomPlanes(3, 24, 5, 3)};
    rle.compression = PSD_COMP_RLE;
    const Bytes rleFile = BuildPsd(rle);
    // Evaluates to 40, and the 3 * 4 two-byte counts put the first packet header at 64. Both hold
    // only while the optional sections are empty.
    const u32 rleTable = 26 + 4 + 4 + 4 + 2; // first row count
    const u32 rleRows = rleTable + 3 * 4 * 2;
    PsdLayout raw{1, 5, 5, RandomPlanes(1, 25, 6, 1)};
    const Bytes rawFile = BuildPsd(raw);
    PsdLayout indexed{2, 2, 2, RandomPlanes(1, 4, 7, 1)};
    indexed.colorMode = Bytes(768, 1);
    const Bytes indexedFile = BuildPsd(indexed);
    // Each case damages one thing in a file that is otherwise accepted. For the packet cases, 0x81
    // asks for 257 - 129 = 128 copies and 0x7F for 128 literals, both far beyond a row of 6
    // pixels.
    struct Case {
        const char *name;
        const Bytes *base;
        std::function<void(Bytes &)> edit;
    } cases[] = {
        {"signature", &rawFile, [](Bytes &f) { f[3] = 'T'; }},
        {"version 2", &rawFile, [](Bytes &f) { f[5] = 2; }},
        {"16-bit depth", &rawFile, [](Bytes &f) { f[23] = 16; }},
        {"colour mode 4 (CMYK)", &rawFile, [](Bytes &f) { f[25] = 4; }},
        {"no channels", &rawFile, [](Bytes &f) { f[13] = 0; }},
        {"indexed with two channels", &indexedFile, [](Bytes &f) { f[13] = 2; }},
        {"RGB with two channels", &rleFile, [](Bytes &f) { f[13] = 2; }},
        {"zero height", &rawFile, [](Bytes &f) { Set32(f, 14, 0); }},
        {"width above the cap", &rawFile, [](Bytes &f) { Set32(f, 18, IMG_FILE_MAX_DIM + 1); }},
        {"huge dims, tiny data", &rawFile, [](Bytes &f) { Set32(f, 14, 16384), Set32(f, 18, 16384); }},
        {"indexed without 768 colour bytes", &indexedFile, [](Bytes &f) { Set32(f, 26, 0x2FF); }},
        {"colour mode data past the end", &rawFile, [](Bytes &f) { Set32(f, 26, 0x7FFFFFF0); }},
        {"resources past the end", &rawFile, [](Bytes &f) { Set32(f, 30, 0xFFFFFFFF); }},
        {"layer section past the end", &rawFile, [](Bytes &f) { Set32(f, 34, 1000); }},
        {"compression 2", &rawFile, [](Bytes &f) { f[39] = 2; }},
        {"no compression field", &rawFile, [](Bytes &f) { f.resize(39); }},
        {"raw data short", &rawFile, [](Bytes &f) { f.pop_back(); }},
        {"row table short", &rleFile, [=](Bytes &f) { f.resize(rleRows - 1); }},
        {"row count above its packets", &rleFile, [=](Bytes &f) { f[rleTable + 1] += 1; }},
        {"row count below its packets", &rleFile, [=](Bytes &f) { f[rleTable + 1] -= 1; }},
        {"packets past the end", &rleFile, [](Bytes &f) { f.pop_back(); }},
        {"run past the row", &rleFile, [=](Bytes &f) { f[rleRows] = 0x81; }},
        {"literal past the row", &rleFile, [=](Bytes &f) { f[rleRows] = 0x7F; }},
    };
    for (const Case &c : cases) {
        // Works on a copy, because several cases share the same base file.
        Bytes file = *c.base;
        c.edit(file);
        u32 format, levels;
        ImgDims dims;
        // The probe alone has to refuse these files, including those whose fault lies in the
        // packed rows, so it must look further than the header.
        EXPECT_EQ(ImgPsdProbe(file.data(), (u32)file.size(), &format, &dims, &levels), 0u) << c.name;
    }
    // The unedited files must pass; otherwise the refusals above would prove nothing about the
    // edits.
    for (const Bytes *base : {&rleFile, &rawFile, &indexedFile}) {
        u32 format, levels;
        ImgDims dims;
        EXPECT_EQ(ImgPsdProbe(base->data(), (u32)base->size(), &format, &dims, &levels), 1u);
        EXPECT_EQ(levels, 1u);
    }
}

TEST(ImgPsd, MutatedFilesNeverCrash) {
    // Four planes of 9 * 5 = 45 bytes in an RGB document, so the damaged files also go through the
    // alpha path.
    PsdLayout rle{3, 9, 5, RandomPlanes(4, 45, 8, 4)};
    rle.compression = PSD_COMP_RLE;
    rle.resourceBytes = 3;
    const Bytes rleFile = BuildPsd(rle);
    CArray<u8> file;
    ArrayAssign(file, rleFile.data(), (u32)rleFile.size());
    EXPECT_GT(MutateAndLoad(ImgPsdLoad, file, 140, 3000, 41), 0u);
    TestImage p8(GR_FORMAT_P8, {4, 3}, 1);
    p8.Fill(3);
    ASSERT_EQ(ImgPsdWrite(p8.bits, p8.palette, GR_FORMAT_P8, {4, 3}, 1, &file), 1u);
    EXPECT_GT(MutateAndLoad(ImgPsdLoad, file, 40, 3000, 42), 0u);
    TestImage argb(GR_FORMAT_ARGB8888, {6, 5}, 1);
    argb.Fill(4);
    ASSERT_EQ(ImgPsdWrite(argb.bits, nullptr, GR_FORMAT_ARGB8888, {6, 5}, 1, &file), 1u);
    EXPECT_GT(MutateAndLoad(ImgPsdLoad, file, 40, 3000, 43), 0u);
}

TEST(ImgRaw, WritesTheLevelBytes) {
    TestImage image(GR_FORMAT_RGB565, {3, 5}, 1);
    image.Fill(8);
    CArray<u8> file;
    // Starts with 7 elements in the array: the writer must replace what is there, as the count of
    // 3 * 5 * 2 = 30 shows.
    ArraySetCount(file, 7);
    ASSERT_EQ(ImgRawWrite(image.bits, nullptr, GR_FORMAT_RGB565, {3, 5}, 1, &file), 1u);
    ASSERT_EQ(file.m_count, 30u);
    EXPECT_EQ(memcmp(file.m_data, image.Level(0), 30), 0);
    TestImage dxt(GR_FORMAT_DXT1, {8, 4}, 1);
    dxt.Fill(9);
    ASSERT_EQ(ImgRawWrite(dxt.bits, nullptr, GR_FORMAT_DXT1, {8, 4}, 1, &file), 1u);
    // 8x4 texels are two blocks of 8 bytes.
    EXPECT_EQ(file.m_count, 16u);
    TestImage p8(GR_FORMAT_P8, {2, 2}, 1);
    // A raw file has no place for a palette or for further levels, so both are refused.
    EXPECT_EQ(ImgRawWrite(p8.bits, p8.palette, GR_FORMAT_P8, {2, 2}, 1, &file), 0u);
    TestImage two(GR_FORMAT_L8, {2, 2}, 2);
    EXPECT_EQ(ImgRawWrite(two.bits, nullptr, GR_FORMAT_L8, {2, 2}, 2, &file), 0u);
}

} // namespace
