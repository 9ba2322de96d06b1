/*
 * Checks TGA writing, probing and decoding on images of a few pixels, with files put together byte
 * by byte or produced by the writer itself. A hand-made file comes from TgaFile and goes into a
 * Loaded, which calls ImgTgaLoad and owns what it returns; the test then compares the decoded
 * bytes with values written out by hand. Round trips start from an ImgMemAlloc image, write it to
 * a CArray and load that again. Random data comes from a local Rng with a fixed seed, so a failure
 * repeats. A refused file leaves Loaded::bits null, so bits has to be tested before Pixels is
 * called.
 */
#include "engine/gr/img/imgtga.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/os/win32/exe/exeheap.h"
#include "engine/gr/img/imgcalc.h"
#include "engine/gr/img/imgmem.h"

namespace {

// An xorshift generator: each call changes state and returns it. The seed must not be 0, because
// shifts and xors of 0 stay 0. An extra Next call shifts every later value of a test.
struct Rng {
    u32 state;
    u32 Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

// The first eight bytes are two little-endian 32-bit offsets, extension then developer, where 0
// means there is no such area; the 18 signature bytes follow. Tests patch the offsets counting
// from the end of the file, at size - 26 and size - 22.
const u8 FOOTER[26] = {0, 0, 0, 0, 0, 0, 0, 0, 'T', 'R', 'U', 'E', 'V', 'I', 'S', 'I', 'O',
                       'N', '-', 'X', 'F', 'I', 'L', 'E', '.', 0};

// A file from a header and byte lists.
std::vector<u8> TgaFile(u32 type, u32 depth, u32 width, u32 height, u32 descriptor, const std::vector<u8> &pixels,
                        bool footer = false) {
    // The 18-byte header has no ID field and no colour map; tests that need a map patch bytes 1
    // and 3 to 7 afterwards. Width and height are stored low byte first, so a width of 16385
    // (0x4001) becomes 0x01, 0x40.
    std::vector<u8> file = {0, 0, (u8)type, 0, 0, 0, 0, 0, 0, 0, 0, 0, (u8)width, (u8)(width >> 8), (u8)height,
                            (u8)(height >> 8), (u8)depth, (u8)descriptor};
    file.reserve(file.size() + pixels.size() + sizeof(FOOTER));
    file.insert(file.end(), pixels.begin(), pixels.end());
    if (footer)
        file.insert(file.end(), FOOTER, FOOTER + 26);
    return file;
}

// Holds the result of one load for the length of a scope. The destructor frees bits alone, and
// palette is never freed by itself, so neither pointer may be used after the Loaded is gone. Do
// not copy a Loaded: both copies would free the same block.
struct Loaded {
    void **bits = nullptr;
    u32 *palette = nullptr;
    u32 format = GR_FORMATS;
    ImgDims dims = {0, 0};
    Loaded(const void *data, u32 bytes) { bits = ImgTgaLoad(data, bytes, &format, &dims, nullptr, &palette); }
    explicit Loaded(const std::vector<u8> &file) : Loaded(file.data(), (u32)file.size()) {}
    explicit Loaded(const CArray<u8> &file) : Loaded(file.m_data, file.m_count) {}
    ~Loaded() {
        if (bits)
            MemFree(bits);
    }
    const u8 *Pixels() const { return (const u8 *)bits[0]; }
};

// Every writable format, with distinct pixels (written raw) and with long
// runs (written run-length encoded), reads back exactly.
TEST(ImgTga, RoundTripRawAndRle) {
    const u32 formats[] = {GR_FORMAT_ARGB8888, GR_FORMAT_ARGB1555, GR_FORMAT_RGB888, GR_FORMAT_RGB555,
                           GR_FORMAT_L8,       GR_FORMAT_A8,       GR_FORMAT_P8};
    Rng rng{5};
    for (u32 format : formats) {
        for (bool runs : {false, true}) {
            // 13 is not a multiple of 9, so the blocks of equal pixels start in changing columns
            // and some span a row end. The odd width also matters for the memcmp below, which
            // expects rows without padding for every pixel size.
            const ImgDims dims = {13, 7};
            u32 *palette = nullptr;
            void **bits = ImgMemAlloc(format, dims, 1, &palette);
            u32 bpp = ImgFmtGetBitsPerPixel(format) / 8;
            u8 *p = (u8 *)bits[0];
            for (u32 i = 0; i < dims.x * dims.y; ++i) {
                // Distinct: the pixel index spread over the bytes; runs: blocks of 9 equal pixels
                u32 v = runs ? (i / 9) * 0x01030507u : i * 0x01010101u + 0x00804020u;
                // Stores the low bpp bytes of v, lowest first. In the distinct case neighbours
                // differ in every format, since the lowest byte goes up by 1 per pixel. For 16-bit
                // formats the top bit is set from pixel 64 on (0x4020 + 64 * 0x0101 = 0x8060), so
                // RGB555 has to bring that bit back as well.
                for (u32 b = 0; b < bpp; ++b)
                    p[i * bpp + b] = (u8)(v >> (8 * b));
            }
            // Forcing alpha to 255 in the runs case lets the entries be stored in 24 bits without
            // loss, while the purely random entries need their alpha byte. One loop thus covers
            // both entry sizes.
            if (palette)
                for (u32 e = 0; e < 256; ++e)
                    palette[e] = rng.Next() | (runs ? 0xFF000000 : 0);
            CArray<u8> file;
            ASSERT_EQ(ImgTgaWrite(bits, palette, format, dims, 1, &file), 1u) << format;
            // Bit 3 of the type byte marks run-length encoding: types 9, 10 and 11 are the encoded
            // forms of 1, 2 and 3.
            bool rle = (file.m_data[2] & 8) != 0;
            EXPECT_EQ(rle, runs) << format;
            EXPECT_EQ(memcmp(file.m_data + file.m_count - 26, FOOTER, 26), 0);
            Loaded loaded(file);
            ASSERT_TRUE(loaded.bits) << format;
            EXPECT_EQ(loaded.format, format);
            EXPECT_EQ(loaded.dims.x, dims.x);
            EXPECT_EQ(loaded.dims.y, dims.y);
            EXPECT_EQ(memcmp(loaded.Pixels(), p, dims.x * dims.y * bpp), 0) << format << " runs " << runs;
            if (palette) {
                // 24-bit entries when every entry is opaque, else 32-bit.
                EXPECT_EQ(file.m_data[7], runs ? 24 : 32);
                EXPECT_EQ(memcmp(loaded.palette, palette, 1024), 0);
            }
            MemFree(bits);
        }
    }
}

// The stream starts at the last image row and runs cross rows.
TEST(ImgTga, RunsCrossRowsWhenWriting) {
    void **bits = ImgMemAlloc(GR_FORMAT_L8, {4, 2}, 1, nullptr);
    // Written last row first, the pixels are 1, 1, 1, 1, 1, 1, 2, 3: the four of the last row join
    // the two that start the first row in one run of six.
    const u8 rows[8] = {1, 1, 2, 3, /* last row */ 1, 1, 1, 1};
    memcpy(bits[0], rows, 8);
    CArray<u8> file;
    ASSERT_EQ(ImgTgaWrite(bits, nullptr, GR_FORMAT_L8, {4, 2}, 1, &file), 1u);
    MemFree(bits);
    const u8 header[18] = {0, 0, 3 | 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 2, 0, 8, 0};
    ASSERT_EQ(file.m_count, 18u + 5u + 26u);
    EXPECT_EQ(memcmp(file.m_data, header, 18), 0);
    // The top bit of a packet byte selects a run and the low seven bits hold the count minus 1.
    // 0x85 is therefore a run of 6 with the value 1, and 0x01 announces 2 literal pixels, 2 and 3.
    const u8 packets[5] = {0x85, 1, 0x01, 2, 3};
    EXPECT_EQ(memcmp(file.m_data + 18, packets, 5), 0);
}

TEST(ImgTga, RunsCrossRowsWhenReading) {
    // 3 x 2 ARGB 1555, top-down: a run of 4 ends in the second row, then 2 literals.
    std::vector<u8> file = TgaFile(10, 16, 3, 2, 0x21, {0x83, 0x34, 0x92, 0x01, 0x11, 0x11, 0x22, 0x22});
    // Descriptor 0x21 combines the top-down bit 0x20 with one alpha bit, which makes the 16-bit
    // pixels ARGB1555 here. Pixels are stored low byte first, so 0x34, 0x92 reads as 0x9234.
    Loaded loaded(file);
    ASSERT_TRUE(loaded.bits);
    EXPECT_EQ(loaded.format, (u32)GR_FORMAT_ARGB1555);
    const u16 expected[6] = {0x9234, 0x9234, 0x9234, 0x9234, 0x1111, 0x2222};
    EXPECT_EQ(memcmp(loaded.Pixels(), expected, 12), 0);
}

// Row order and direction from the descriptor.
TEST(ImgTga, Orientation) {
    // Four stored pixels of four bytes, told apart by their first byte alone, which is why the
    // check below looks at every fourth byte.
    const std::vector<u8> pixels = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0};
    struct Case {
        u32 descriptor;
        u8 expected[4];
    } cases[] = {
        {0x08, {3, 4, 1, 2}}, // bottom-up: the first stored row is the bottom row
        {0x28, {1, 2, 3, 4}},
        {0x18, {4, 3, 2, 1}},
        {0x38, {2, 1, 4, 3}},
    };
    // Bit 0x20 makes the rows run top-down and bit 0x10 makes the pixels run right to left; the 8
    // is the number of alpha bits. For 0x18 the stored row 1, 2 becomes the bottom row, reversed
    // to 2, 1, and 3, 4 becomes 4, 3 above it.
    for (const Case &c : cases) {
        Loaded loaded(TgaFile(2, 32, 2, 2, c.descriptor, pixels));
        ASSERT_TRUE(loaded.bits);
        for (u32 i = 0; i < 4; ++i)
            EXPECT_EQ(loaded.Pixels()[4 * i], c.expected[i]) << c.descriptor << " " << i;
    }
}

TEST(ImgTga, ColorMapEntries) {
    const u8 map16[] = {0x1F, 0x80, 0xE0, 0x7F};   // blue with the top bit, red + green without it
    const u8 map24[] = {0x10, 0x20, 0x30};
    const u8 map32[] = {0x10, 0x20, 0x30, 0x40};
    u32 palette[256];
    // The arguments after the map are the first entry, the entry count and the bits per entry.
    // Here two entries land at 3 and 4, and the entries around them must come out as opaque black
    // although the array starts uninitialised.
    ImgTgaReadColorMap(palette, map16, 3, 2, 16);
    EXPECT_EQ(palette[2], 0xFF000000u);
    EXPECT_EQ(palette[3], 0xFF0000FFu);
    EXPECT_EQ(palette[4], 0x00FFFF00u);
    EXPECT_EQ(palette[5], 0xFF000000u);
    EXPECT_EQ(palette[255], 0xFF000000u);
    // With 15 bits the top bit carries no alpha: 0x7FE0, which gave alpha 0 at 16 bits, is now
    // opaque.
    ImgTgaReadColorMap(palette, map16, 0, 2, 15);
    EXPECT_EQ(palette[1], 0xFFFFFF00u);
    // First entry 255 with a count of 1 is the highest position that still fits into the 256
    // entries.
    ImgTgaReadColorMap(palette, map24, 255, 1, 24);
    EXPECT_EQ(palette[255], 0xFF302010u);
    ImgTgaReadColorMap(palette, map32, 0, 1, 32);
    EXPECT_EQ(palette[0], 0x40302010u);
    // 5-bit expansion: 0x0A -> 0x52
    const u8 mid[] = {0x0A, 0x00};
    ImgTgaReadColorMap(palette, mid, 0, 1, 15);
    // The top bits are repeated at the bottom: 10 << 3 is 80, plus 10 >> 2 = 2, gives 82 = 0x52.
    // In this way 31 reaches the full 255.
    EXPECT_EQ(palette[0], 0xFF000052u);
}

TEST(ImgTgaDeathTest, Preconditions) {
    u32 palette[256];
    const u8 map[4] = {};
    // EXPECT_EXIT runs the call in a child process and searches its stderr for the text, so the
    // test itself goes on and still has to free bits at the end.
    EXPECT_EXIT(ImgTgaReadColorMap(palette, map, 0, 1, 8), testing::ExitedWithCode(1),
                "No valid case for switch variable 'depth'");
    std::vector<u8> file = TgaFile(3, 8, 1, 1, 0, {7});
    void **bits = ImgMemAlloc(GR_FORMAT_L8, {1, 1}, 0, nullptr);
    EXPECT_EXIT(ImgTgaDecode(file.data(), (u32)file.size(), GR_FORMAT_L8, {1, 1}, 2, bits, nullptr),
                testing::ExitedWithCode(1), "levels == 1");
    MemFree(bits);
}

TEST(ImgTga, Footer) {
    // Without a footer an RLE image is read to the last byte of the file.
    Loaded plain(TgaFile(11, 8, 3, 1, 0, {0x82, 9}));
    ASSERT_TRUE(plain.bits);
    EXPECT_EQ(plain.Pixels()[2], 9);
    // With the footer the pixel data ends before it; cut packets read zeros.
    Loaded cut(TgaFile(11, 8, 3, 1, 0, {0x02, 5}, true));
    ASSERT_TRUE(cut.bits);
    EXPECT_EQ(cut.Pixels()[0], 5);
    EXPECT_EQ(cut.Pixels()[1], 0);
    EXPECT_EQ(cut.Pixels()[2], 0);
    // An extension offset ends the pixel data early.
    std::vector<u8> file = TgaFile(11, 8, 3, 1, 0, {0x02, 5, 6, 7}, true);
    // Sets the low byte of the extension offset. The header takes bytes 0 to 17, the packet byte
    // is 18 and the value 5 is 19, so the values 6 and 7 fall outside the pixel data.
    file[file.size() - 26] = 20; // offset 20: just after the first data byte
    Loaded early(file);
    ASSERT_TRUE(early.bits);
    EXPECT_EQ(early.Pixels()[0], 5);
    EXPECT_EQ(early.Pixels()[1], 0);
}

TEST(ImgTga, MalformedHeadersAreRefused) {
    const std::vector<u8> rgb4 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // Builds a colour-mapped 1 x 1 image: the map entries, each rounded up to whole bytes, then
    // one index byte of 0. All are zeros, so a single insert covers both.
    auto mapped = [](u32 mapFirst, u32 mapLength, u32 mapDepth) {
        std::vector<u8> file = TgaFile(1, 8, 1, 1, 0, {});
        file[1] = 1;
        file[3] = (u8)mapFirst;
        file[4] = (u8)(mapFirst >> 8);
        file[5] = (u8)mapLength;
        file[6] = (u8)(mapLength >> 8);
        file[7] = (u8)mapDepth;
        file.insert(file.end(), (size_t)mapLength * ((mapDepth + 7) / 8) + 1, 0);
        return file;
    };
    std::vector<u8> footerOutside = TgaFile(2, 24, 2, 2, 0, rgb4, true);
    // The file is 18 + 12 + 26 = 56 bytes long, so an offset of 200 points outside it.
    footerOutside[footerOutside.size() - 22] = 200; // developer offset past the end
    std::vector<u8> footerInside = TgaFile(2, 24, 2, 2, 0, rgb4, true);
    // The raw pixels take bytes 18 to 29, so an area that starts at 20 would cut into them.
    footerInside[footerInside.size() - 26] = 20; // extension offset inside the pixels
    // Nine pixel bytes where 12 are needed. The 26 footer bytes would make up the difference if
    // they were counted as pixels.
    std::vector<u8> footerShort = TgaFile(2, 24, 2, 2, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9}, true);
    std::vector<u8> seventeen = TgaFile(3, 8, 1, 1, 0, {});
    seventeen.pop_back();

    struct Case {
        const char *name;
        std::vector<u8> file;
    } cases[] = {
        {"17 bytes", seventeen},
        {"type 0", TgaFile(0, 8, 2, 2, 0, rgb4)},
        {"type 4", TgaFile(4, 8, 2, 2, 0, rgb4)},
        {"colour-mapped without a map", TgaFile(1, 8, 2, 2, 0, rgb4)},
        {"colour-mapped of 16 bits", [&] { auto f = mapped(0, 2, 24); f[16] = 16; return f; }()},
        {"true-colour of 12 bits", TgaFile(2, 12, 2, 2, 0, rgb4)},
        {"grey of 16 bits", TgaFile(3, 16, 2, 2, 0, rgb4)},
        {"9 alpha bits", TgaFile(2, 32, 1, 1, 9, rgb4)},
        {"2 alpha bits at 16", TgaFile(2, 16, 2, 1, 2, rgb4)},
        {"alpha bits above the depth", TgaFile(3, 8, 2, 1, 0xF, rgb4)},
        {"map length 0", mapped(0, 0, 24)},
        {"map past 256 entries", mapped(200, 57, 24)},
        {"map depth 8", mapped(0, 4, 8)},
        {"width 0", TgaFile(3, 8, 0, 4, 0, rgb4)},
        {"height 0", TgaFile(3, 8, 4, 0, 0, rgb4)},
        {"width above the cap (RLE)", TgaFile(11, 8, 16385, 1, 0, rgb4)},
        {"65535 x 65535 (RLE)", TgaFile(10, 32, 65535, 65535, 0, rgb4)},
        {"raw data one byte short", TgaFile(2, 24, 2, 2, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11})},
        {"footer offset past the end", footerOutside},
        {"footer offset inside the pixels", footerInside},
        {"no room for pixels and footer", footerShort},
    };
    // The probe and the loader must agree on each refusal. The oversized cases use run-length
    // types because a raw file of that size would already fail for lack of data, and the limit on
    // the dims would go untested.
    for (const Case &c : cases) {
        u32 format, levels;
        ImgDims dims;
        EXPECT_EQ(ImgTgaProbe(c.file.data(), (u32)c.file.size(), &format, &dims, &levels), 0u) << c.name;
        Loaded loaded(c.file);
        EXPECT_EQ(loaded.bits, nullptr) << c.name;
    }
    // The mapped fixture itself is fine.
    std::vector<u8> ok = mapped(10, 4, 24);
    u32 format, levels;
    ImgDims dims;
    EXPECT_EQ(ImgTgaProbe(ok.data(), (u32)ok.size(), &format, &dims, &levels), 1u);
    EXPECT_EQ(format, (u32)GR_FORMAT_P8);
}

// A run packet that claims more pixels than are left stops at the last one.
TEST(ImgTga, RunsStopAtTheImageEnd) {
    // 0xFF is a run of 128 pixels, of which the image takes 4; the second packet is never applied,
    // so no pixel becomes 8.
    Loaded loaded(TgaFile(11, 8, 2, 2, 0, {0xFF, 7, 0xFF, 8}));
    ASSERT_TRUE(loaded.bits);
    for (u32 i = 0; i < 4; ++i)
        EXPECT_EQ(loaded.Pixels()[i], 7);
    // 0x7F announces 128 literals with only five bytes behind it, and the two-pixel image takes
    // the first two.
    Loaded literal(TgaFile(11, 8, 2, 1, 0, {0x7F, 1, 2, 3, 4, 5}));
    ASSERT_TRUE(literal.bits);
    EXPECT_EQ(literal.Pixels()[0], 1);
    EXPECT_EQ(literal.Pixels()[1], 2);
}

// Run-length data that ends early leaves the rest of the image 0, in every
// row order and direction, starting mid-row.
TEST(ImgTga, RunsPastTheDataLeaveZeros) {
    const u32 descriptors[] = {0x00, 0x20, 0x10, 0x30};
    // 3 x 3 grey: a run of 4 pixels of 9, then nothing.
    const u8 expected[4][9] = {
        {0, 0, 0, 9, 0, 0, 9, 9, 9}, // bottom-up
        {9, 9, 9, 9, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, 9, 9, 9, 9}, // bottom-up, right to left
        {9, 9, 9, 0, 0, 9, 0, 0, 0},
    };
    for (u32 i = 0; i < 4; ++i) {
        std::vector<u8> file = TgaFile(11, 8, 3, 3, descriptors[i], {0x83, 9});
        Loaded loaded(file);
        ASSERT_TRUE(loaded.bits);
        EXPECT_EQ(memcmp(loaded.Pixels(), expected[i], 9), 0) << descriptors[i];
    }
    // A tiny file claiming a large image is read at once.
    Loaded large(TgaFile(11, 8, 4096, 4096, 0, {0x81, 5}));
    ASSERT_TRUE(large.bits);
    // Rows are stored bottom-up, so the run of two fills the first two pixels of the last row, and
    // the third one there is already past the data.
    EXPECT_EQ(large.Pixels()[(u64)4095 * 4096], 5);
    EXPECT_EQ(large.Pixels()[(u64)4095 * 4096 + 2], 0);
    EXPECT_EQ(large.Pixels()[0], 0);
}

TEST(ImgTga, WriterRefusals) {
    void **bits = ImgMemAlloc(GR_FORMAT_ARGB8888, {4, 4}, 0, nullptr);
    CArray<u8> file;
    // Two levels, then three formats outside the writable set, each return 0. The one ARGB8888
    // image serves for every call.
    EXPECT_EQ(ImgTgaWrite(bits, nullptr, GR_FORMAT_ARGB8888, {4, 4}, 2, &file), 0u);
    EXPECT_EQ(ImgTgaWrite(bits, nullptr, GR_FORMAT_RGB565, {4, 4}, 1, &file), 0u);
    EXPECT_EQ(ImgTgaWrite(bits, nullptr, GR_FORMAT_DXT1, {4, 4}, 1, &file), 0u);
    EXPECT_EQ(ImgTgaWrite(bits, nullptr, GR_FORMAT_XRGB8888, {4, 4}, 1, &file), 0u);
    MemFree(bits);
}

// Random damage to valid raw and RLE files: loading stays inside its buffers.
TEST(ImgTga, MutatedFilesNeverCrash) {
    Rng rng{31337};
    std::vector<std::vector<u8>> bases;
    for (u32 format : {GR_FORMAT_ARGB8888, GR_FORMAT_RGB555, GR_FORMAT_P8}) {
        for (bool runs : {false, true}) {
            const ImgDims dims = {9, 6};
            u32 *palette = nullptr;
            void **bits = ImgMemAlloc(format, dims, 1, &palette);
            u32 bytes = ImgCalcFormatLevelSize(format, dims, 0);
            // Blocks of 16 equal bytes are 4, 8 or 16 equal pixels, depending on the format, so
            // the second file of each pair has runs to encode.
            for (u32 i = 0; i < bytes; ++i)
                ((u8 *)bits[0])[i] = runs ? (u8)(i / 16) : (u8)rng.Next();
            if (palette)
                for (u32 e = 0; e < 256; ++e)
                    palette[e] = rng.Next();
            CArray<u8> file;
            ImgTgaWrite(bits, palette, format, dims, 1, &file);
            bases.emplace_back(file.m_data, file.m_data + file.m_count);
            MemFree(bits);
        }
    }
    u32 accepted = 0;
    for (const std::vector<u8> &base : bases) {
        for (u32 round = 0; round < 400; ++round) {
            std::vector<u8> file = base;
            // One to three damages per round: a flipped bit, a truncation, or, in two of four
            // cases, a new value for a header byte, where the parser decides most.
            for (u32 e = 1 + rng.Next() % 3; e > 0; --e) {
                u32 pos = rng.Next() % (u32)file.size();
                switch (rng.Next() % 4) {
                    case 0: file[pos] ^= (u8)(1 << (rng.Next() % 8)); break;
                    // At least one byte is kept, because the next damage takes a remainder by the
                    // file size.
                    case 1: file.resize(pos ? pos : 1); break;
                    default: file[rng.Next() % 18 % file.size()] = (u8)rng.Next(); break;
                }
            }
            Loaded loaded(file);
            if (loaded.bits) {
                ++accepted;
                EXPECT_TRUE(ImgMemIsValid(loaded.bits, loaded.format, loaded.dims, 0, true));
            }
        }
    }
    // Without this the test would pass even if every damaged file were refused and no decoded
    // image were checked.
    EXPECT_GT(accepted, 0u);
}

} // namespace
