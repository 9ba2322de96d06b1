/*
 * Tests the QTEX codec for DXT images: encoding, probing, loading, terrain tiles and the stepwise
 * mip rebuild. Most tests fill an Image word by word, encode it into a byte array, then either
 * check bytes of the file or read it back through Loaded and compare block words. Raw blocks must
 * return bit for bit, while blocks a predictor covers return in one normalised form, so expected
 * values depend on how each block was made. Random content comes from a small seeded generator,
 * which keeps every run the same. Files start with 12 header bytes, and each level adds 8 more
 * before its data.
 */
#include "engine/gr/img/imgqtex.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/os/win32/exe/exeheap.h"
#include "engine/gr/img/imgcalc.h"
#include "engine/gr/img/imgdxt.h"
#include "engine/gr/img/imgmem.h"

namespace {

constexpr u32 DXT_FORMATS[] = {GR_FORMAT_DXT1, GR_FORMAT_DXT2, GR_FORMAT_DXT3, GR_FORMAT_DXT4,
                               GR_FORMAT_DXT5, GR_FORMAT_DXTA, GR_FORMAT_DXTL, GR_FORMAT_DXTN};

// A 32-bit xorshift generator. The state must start non-zero, because zero maps to itself and
// would yield zeros for ever.
struct Rng {
    u32 state;
    u32 Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

// A block covers 16 texels, so 4 bits per texel make 64 bits or 2 words, and 8 bits per texel make
// 4 words.
u32 BlockWords(u32 format) {
    return ImgFmtGetBitsPerPixel(format) == 4 ? 2 : 4;
}

// Colour part offset (words) inside a block.
u32 ColorWord(u32 format) {
    // DXT1 blocks begin with their colour part; in the others two alpha words come first. DXTA has
    // no colour part, so callers leave it out before using this offset.
    return format == GR_FORMAT_DXT1 ? 0 : 2;
}

// Halves the dims per level with a minimum of 1, then rounds up to whole 4x4 blocks. 5x3 takes 2
// blocks at level 0, and at level 2 its 1x1 texels still take one.
u32 BlockCount(const ImgDims &dims, u32 level) {
    u32 x = dims.x >> level ? dims.x >> level : 1;
    u32 y = dims.y >> level ? dims.y >> level : 1;
    return ((x + 3) / 4) * ((y + 3) / 4);
}

// Reads one word of a block; block 3, word 2 of a DXT3 level lies at byte (3 * 4 + 2) * 4 = 56.
// The copy through memcpy needs no alignment, and nothing checks the indices.
u32 GetWord(void *const *bits, u32 level, u32 format, u32 block, u32 word) {
    u32 v;
    memcpy(&v, (u8 *)bits[level] + (block * BlockWords(format) + word) * 4, 4);
    return v;
}

void SetWord(void *const *bits, u32 level, u32 format, u32 block, u32 word, u32 v) {
    memcpy((u8 *)bits[level] + (block * BlockWords(format) + word) * 4, &v, 4);
}

// Owns an image block from ImgMemAlloc and frees it with a single MemFree. Copying is deleted
// because two owners would free the same block twice. The level count is not passed to the
// allocation; here it only limits what Randomise fills.
struct Image {
    void **bits = nullptr;
    u32 format = GR_FORMATS;
    ImgDims dims = {0, 0};
    u32 levels = 0;
    Image() = default;
    Image(u32 f, ImgDims d, u32 l) : bits(ImgMemAlloc(f, d, 0, nullptr)), format(f), dims(d), levels(l) {}
    Image(const Image &) = delete;
    ~Image() {
        if (bits)
            MemFree(bits);
    }
    u32 Blocks(u32 level) const { return BlockCount(dims, level); }
    u32 Word(u32 level, u32 block, u32 word) const { return GetWord(bits, level, format, block, word); }
    void Set(u32 level, u32 block, u32 word, u32 v) { SetWord(bits, level, format, block, word, v); }
    // Draws words level by level and block by block, so the content depends on how much the
    // generator has already been used.
    void Randomise(Rng &rng) {
        for (u32 level = 0; level < levels; ++level)
            for (u32 block = 0; block < Blocks(level); ++block)
                for (u32 word = 0; word < BlockWords(format); ++word)
                    Set(level, block, word, rng.Next());
    }
};

// Loads a file and checks the probe's view of it.
struct Loaded {
    void **bits = nullptr;
    u32 format = GR_FORMATS;
    ImgDims dims = {0, 0};
    u32 levels = 0;
    // The loader fills in the fields, and a refused file leaves bits null. Tests have to check
    // bits before they call Word, which reads through it directly.
    explicit Loaded(const CArray<u8> &file) { bits = ImgQtexLoad(file.m_data, file.m_count, &format, &dims, &levels, nullptr); }
    ~Loaded() {
        if (bits)
            MemFree(bits);
    }
    u32 Word(u32 level, u32 block, u32 word) const { return GetWord(bits, level, format, block, word); }
};

// Builds the value from single bytes, so the result does not depend on host byte order. The casts
// come before the shifts because a byte promoted to int could overflow when shifted by 24.
u32 Le32(const CArray<u8> &file, u32 offset) {
    return (u32)file.m_data[offset] | (u32)file.m_data[offset + 1] << 8 | (u32)file.m_data[offset + 2] << 16 |
           (u32)file.m_data[offset + 3] << 24;
}

void PutLe32(CArray<u8> &file, u32 offset, u32 value) {
    for (u32 i = 0; i < 4; ++i)
        file.m_data[offset + i] = (u8)(value >> (8 * i));
}

// Random DXT data of every format and several shapes comes back bit for bit
// (random blocks never match a predictor).
TEST(ImgQtex, RandomImagesRoundTripExactly) {
    // Covers the smallest image, sides that are not multiples of four, a long chain, and an image
    // taller than it is wide, where the width reaches 1 first.
    const ImgDims shapes[] = {{1, 1}, {5, 3}, {256, 64}, {8, 32}};
    Rng rng{12345};
    for (u32 format : DXT_FORMATS) {
        for (const ImgDims &dims : shapes) {
            u32 chain = 0;
            // Counts levels until both sides have shifted down to zero: 5x3 gives 3, and 256x64
            // gives 9.
            while ((dims.x >> chain) | (dims.y >> chain))
                ++chain;
            Image image(format, dims, chain);
            image.Randomise(rng);
            CArray<u8> file;
            ASSERT_EQ(ImgQtexEncode(image.bits, format, dims, chain, QTEX_MAGIC, &file), 1u);
            Loaded loaded(file);
            ASSERT_TRUE(loaded.bits) << format;
            EXPECT_EQ(loaded.format, format);
            EXPECT_EQ(loaded.dims.x, dims.x);
            EXPECT_EQ(loaded.dims.y, dims.y);
            EXPECT_EQ(loaded.levels, chain);
            for (u32 level = 0; level < chain; ++level)
                EXPECT_EQ(memcmp(loaded.bits[level], image.bits[level], ImgCalcFormatLevelSize(format, dims, level)),
                          0)
                    << "format " << format << " " << dims.x << "x" << dims.y << " level " << level;
        }
    }
    EXPECT_EQ(shapes[2].x, 256u); // 256 x 64 holds 9 levels
}

// Without predictors a level is stored as planes: all alpha parts, then all
// colour words 0, then all colour words 1.
TEST(ImgQtex, RawLevelIsPlanar) {
    Image image(GR_FORMAT_DXT3, {8, 4}, 1);
    const u32 words[2][4] = {{0x01234567, 0x89abcdef, 0x11112222, 0x33334444},
                             {0x76543210, 0xfedcba98, 0x55556666, 0x77778888}};
    for (u32 b = 0; b < 2; ++b)
        for (u32 w = 0; w < 4; ++w)
            image.Set(0, b, w, words[b][w]);
    CArray<u8> file;
    ASSERT_EQ(ImgQtexWrite(image.bits, nullptr, GR_FORMAT_DXT3, image.dims, 1, &file), 1u);
    // 12 bytes of file header, 8 of level header and two 16-byte blocks.
    ASSERT_EQ(file.m_count, 12u + 8u + 32u);
    EXPECT_EQ(Le32(file, 0), QTEX_MAGIC);
    EXPECT_EQ(memcmp(file.m_data + 4, "DXT3", 4), 0);
    // Width sits in the low 16 bits and height in the high 16.
    EXPECT_EQ(Le32(file, 8), 8u | 4u << 16);
    // The stored level size includes its own 8-byte header: 8 + 32 = 40.
    EXPECT_EQ(Le32(file, 12), 40u);
    EXPECT_EQ(Le32(file, 16), 0u);
    const u32 expected[] = {words[0][0], words[0][1], words[1][0], words[1][1],
                            words[0][2], words[1][2], words[0][3], words[1][3]};
    for (u32 i = 0; i < 8; ++i)
        EXPECT_EQ(Le32(file, 20 + 4 * i), expected[i]) << i;
}

// 20 transparent DXT1 blocks: one section coded as a run of 18 (01, mode 1)
// and a run of 2 (00 1111, mode 1), nothing raw.
TEST(ImgQtex, TransparentRunsOfEighteenAndTwo) {
    Image image(GR_FORMAT_DXT1, {80, 4}, 1);
    // The first colour changes from block to block, yet all count as transparent: colour0 is not
    // above colour1 and each index is 3, which DXT1 shows as transparent whatever the endpoints
    // are.
    for (u32 b = 0; b < 20; ++b) {
        image.Set(0, b, 0, (b & 1) ? 0x00200010 : 0x00100010); // colour1 >= colour0
        image.Set(0, b, 1, 0xFFFFFFFF);
    }
    CArray<u8> file;
    ASSERT_EQ(ImgQtexWrite(image.bits, nullptr, GR_FORMAT_DXT1, image.dims, 1, &file), 1u);
    ASSERT_EQ(file.m_count, 24u);
    // 8 bytes of level header plus a single word of bit stream stand for all 20 blocks.
    EXPECT_EQ(Le32(file, 12), 12u);
    EXPECT_EQ(Le32(file, 16), (u32)QTEX_LEVEL_TRANSPARENT);
    // Bits are packed from the top of the word down: 0110 0111 11 followed by zeros is 0x67C00000.
    EXPECT_EQ(Le32(file, 20), 0x67C00000u); // 011 0011111, then padding
    Loaded loaded(file);
    ASSERT_TRUE(loaded.bits);
    for (u32 b = 0; b < 20; ++b) {
        // The original endpoints are lost. The decoder writes colour0 0xFFFE below colour1 0xFFFF,
        // which keeps the block in the mode where index 3 is transparent.
        EXPECT_EQ(loaded.Word(0, b, 0), 0xFFFFFFFEu);
        EXPECT_EQ(loaded.Word(0, b, 1), 0xFFFFFFFFu);
    }
}

// A mix of raw, constant-alpha and solid-colour blocks: raw blocks come back
// exactly, predicted ones in their normalised form, and the level flags show
// which predictors were used.
TEST(ImgQtex, PredictorsNormaliseOnlyTheirBlocks) {
    // The flags column is the exact set expected in the level header, so a predictor that is
    // missing and one used needlessly both fail.
    struct Case {
        u32 format;
        u32 flags;
    } cases[] = {
        {GR_FORMAT_DXT1, QTEX_LEVEL_TRANSPARENT | QTEX_LEVEL_SOLID_COLOR},
        {GR_FORMAT_DXT3, QTEX_LEVEL_EXPLICIT_ALPHA | QTEX_LEVEL_SOLID_COLOR},
        {GR_FORMAT_DXT5, QTEX_LEVEL_INTERP_ALPHA | QTEX_LEVEL_SOLID_COLOR},
        {GR_FORMAT_DXTA, QTEX_LEVEL_INTERP_ALPHA},
        {GR_FORMAT_DXTL, QTEX_LEVEL_INTERP_ALPHA | QTEX_LEVEL_SOLID_COLOR},
        {GR_FORMAT_DXTN, QTEX_LEVEL_SOLID_COLOR},
    };
    const u16 red = 0xF800; // solid pure red: a fixed point in both modes
    for (const Case &c : cases) {
        Image image(c.format, {64, 16}, 1); // 64 blocks
        Rng rng{77 + c.format};
        image.Randomise(rng);
        u32 cw = ColorWord(c.format);
        bool hasColor = c.format != GR_FORMAT_DXTA;
        bool hasAlpha = c.format != GR_FORMAT_DXT1;
        for (u32 b = 0; b < 64; ++b) {
            u32 kind = b % 4; // 0 raw, 1 alpha zero / transparent, 2 alpha value, 3 solid red
            if (c.format == GR_FORMAT_DXT1 && kind == 1) {
                // colour0 0x0010 is below colour1 0x1234 and all indices are 3, so the block is
                // fully transparent.
                image.Set(0, b, 0, 0x12340010);
                image.Set(0, b, 1, 0xFFFFFFFF);
            }
            // DXTN is left out, so its first two words stay random and have to come back
            // unchanged.
            if (hasAlpha && c.format != GR_FORMAT_DXTN && (kind == 1 || kind == 2)) {
                if (c.format == GR_FORMAT_DXT3) {
                    // DXT3 holds 4 bits of alpha per texel, so the repeated digit 9 gives all 16
                    // texels the same alpha.
                    u32 word = kind == 1 ? 0 : 0x99999999;
                    image.Set(0, b, 0, word);
                    image.Set(0, b, 1, word);
                } else {
                    // alpha0 200, alpha1 100, all codes 0 (alpha 200) or code 6 with alpha0 <= alpha1 (alpha 0)
                    if (kind == 2) {
                        image.Set(0, b, 0, 200 | 100 << 8);
                        image.Set(0, b, 1, 0);
                    } else {
                        // The constant has a 1 in each of sixteen 3-bit groups, so multiplying by
                        // 6 puts code 6 in all of them. The first word holds both endpoints and
                        // the low 16 code bits, 0x6DB6140A, and the second the other 32 bits,
                        // 0xDB6DB6DB.
                        u64 codes = 6 * 0x249249249249ull;
                        image.Set(0, b, 0, 10 | 20 << 8 | (u32)(codes << 16));
                        image.Set(0, b, 1, (u32)(codes >> 16));
                    }
                }
            }
            if (hasColor && kind == 3) {
                // With all indices 0 each texel takes colour0, so the black second endpoint does
                // not show.
                image.Set(0, b, cw, red | 0x0000u << 16);
                image.Set(0, b, cw + 1, 0);
            }
        }
        CArray<u8> file;
        ASSERT_EQ(ImgQtexWrite(image.bits, nullptr, c.format, image.dims, 1, &file), 1u);
        EXPECT_EQ(Le32(file, 16), c.flags) << "format " << c.format;
        EXPECT_LT(file.m_count, 12u + 8u + ImgCalcFormatLevelSize(c.format, image.dims, 0));
        Loaded loaded(file);
        ASSERT_TRUE(loaded.bits);

        ImgDxtColorBlock solid;
        // The expected colour block comes from the same helper library the codec builds on; the
        // last argument selects the DXT1 variant.
        ImgDxtSolidColorBlock(&solid, 0xFF0000, c.format == GR_FORMAT_DXT1);
        for (u32 b = 0; b < 64; ++b) {
            u32 kind = b % 4;
            for (u32 w = 0; w < BlockWords(c.format); ++w) {
                // The input word is the default expectation, so raw blocks, random alpha beside a
                // solid colour, and DXT3 alpha must match exactly. The branches below replace it
                // where a predictor changes the encoding; alpha 200, for example, turns from
                // endpoints 200 and 100 into 0xC8C8 with zero codes.
                u32 expected = image.Word(0, b, w);
                bool alphaWord = hasAlpha && w < 2;
                if (c.format == GR_FORMAT_DXT1 && kind == 1)
                    expected = w == 0 ? 0xFFFFFFFE : 0xFFFFFFFF;
                else if (alphaWord && c.format != GR_FORMAT_DXT3 && c.format != GR_FORMAT_DXTN && kind == 1)
                    expected = 0; // uniform alpha 0
                else if (alphaWord && c.format != GR_FORMAT_DXT3 && c.format != GR_FORMAT_DXTN && kind == 2)
                    expected = w == 0 ? (200 | 200 << 8) : 0; // {a, a, codes 0}
                else if (!alphaWord && hasColor && kind == 3)
                    expected = w == cw ? ((u32)solid.color0 | (u32)solid.color1 << 16) : solid.indices;
                EXPECT_EQ(loaded.Word(0, b, w), expected) << "format " << c.format << " block " << b << " word " << w;
            }
        }
    }
}

// Equal counts of two solid colours: the smaller 24-bit value is predicted,
// the other stays raw.
TEST(ImgQtex, SolidColourTieGoesToSmallerValue) {
    Image image(GR_FORMAT_DXT5, {32, 4}, 1); // 8 blocks
    for (u32 b = 0; b < 8; ++b) {
        // Alpha endpoints and codes differ between blocks and are not uniform within one, so no
        // alpha predictor applies and the flags show the colour choice alone.
        image.Set(0, b, 0, 0x12345678 + b);
        image.Set(0, b, 1, 0x9abcdef0 + b);
        // Four blocks of each colour. Index 0 throughout selects colour0, so each block is solid.
        image.Set(0, b, 2, (b & 1) ? 0x001F : 0x07E0); // blue (0x0000FF) or green (0x00FF00)
        image.Set(0, b, 3, 0);
    }
    CArray<u8> file;
    ASSERT_EQ(ImgQtexWrite(image.bits, nullptr, GR_FORMAT_DXT5, image.dims, 1, &file), 1u);
    EXPECT_EQ(Le32(file, 16), (u32)QTEX_LEVEL_SOLID_COLOR);
    // The colour value leads the bit stream.
    EXPECT_EQ(Le32(file, 20) >> 8, 0x0000FFu);
    Loaded loaded(file);
    ImgDxtColorBlock blue;
    ImgDxtSolidColorBlock(&blue, 0x0000FF, false);
    for (u32 b = 0; b < 8; ++b) {
        // Odd blocks are blue and take the normalised encoding; even ones are green and keep the
        // words they were given.
        if (b & 1) {
            EXPECT_EQ(loaded.Word(0, b, 2), (u32)blue.color0 | (u32)blue.color1 << 16);
            EXPECT_EQ(loaded.Word(0, b, 3), blue.indices);
        } else {
            EXPECT_EQ(loaded.Word(0, b, 2), 0x07E0u);
            EXPECT_EQ(loaded.Word(0, b, 3), 0u);
        }
    }
}

// The texels of a decoded block, mirrored as asked.
void BlockTexels(u32 texels[16], const Loaded &image, u32 block, bool mirrorX, bool mirrorY) {
    u32 raw[16];
    // Blocks are 16 bytes apart, so this suits DXT3 images only. Decoding to texels first lets a
    // mirrored block be compared without rearranging packed alpha and index bits by hand.
    ImgDxtDecodeBlock(raw, (u8 *)image.bits[0] + block * 16, DXT_ALPHA_EXPLICIT, DXT_COLOR_PLAIN);
    for (u32 y = 0; y < 4; ++y)
        for (u32 x = 0; x < 4; ++x)
            texels[y * 4 + x] = raw[(mirrorY ? 3 - y : y) * 4 + (mirrorX ? 3 - x : x)];
}

// A terrain tile leaves out its 960 border blocks and rebuilds them by
// mirroring the inner neighbours; inner blocks are exact.
TEST(ImgQtex, TerrainBordersAreLeftOutAndMirrored) {
    Image image(GR_FORMAT_DXT3, {256, 256}, 2);
    Rng rng{4242};
    image.Randomise(rng);
    CArray<u8> plain, terrain;
    ASSERT_EQ(ImgQtexWrite(image.bits, nullptr, GR_FORMAT_DXT3, image.dims, 2, &plain), 1u);
    ASSERT_EQ(ImgQttxWrite(image.bits, nullptr, GR_FORMAT_DXT3, image.dims, 2, &terrain), 1u);
    // Each 32x32 group of blocks keeps 28 * 28 = 784 and drops 240. Level 0 has 64x64 blocks, so
    // four groups drop 960 blocks of 16 bytes.
    EXPECT_EQ(plain.m_count - terrain.m_count, 960u * 16u);
    EXPECT_EQ(Le32(terrain, 0), QTTX_MAGIC);
    // Read from the first level header; the other level is stored whole.
    EXPECT_EQ(Le32(terrain, 16), (u32)QTEX_LEVEL_TERRAIN_BORDERS);

    Loaded loaded(terrain);
    ASSERT_TRUE(loaded.bits);
    EXPECT_EQ(loaded.levels, 2u);
    // Within each group of 32 blocks the two outermost on either side are border, along both axes.
    auto border = [](u32 n) { return n % 32 <= 1 || n % 32 >= 30; };
    for (u32 y = 0; y < 64; ++y) {
        for (u32 x = 0; x < 64; ++x) {
            if (!border(x) && !border(y)) {
                ASSERT_EQ(memcmp((u8 *)loaded.bits[0] + (y * 64 + x) * 16, (u8 *)image.bits[0] + (y * 64 + x) * 16,
                                 16),
                          0);
            }
        }
    }
    // Level 1 (128 x 128) keeps its borders.
    EXPECT_EQ(memcmp(loaded.bits[1], image.bits[1], ImgCalcFormatLevelSize(GR_FORMAT_DXT3, image.dims, 1)), 0);

    // Pairs a border block x, y with the inner block sx, sy it is rebuilt from, and the axes to
    // flip. Within a group, 0 takes from 3, 1 from 2, 30 from 29 and 31 from 28, so column 63
    // reads column 60. A coordinate that is not in a border stays as it is and is not flipped.
    struct Mirror {
        u32 x, y, sx, sy;
        bool mx, my;
    } mirrors[] = {
        {0, 0, 3, 3, true, true},       {1, 5, 2, 5, true, false},   {5, 1, 5, 2, false, true},
        {31, 40, 28, 40, true, false},  {32, 63, 35, 60, true, true}, {62, 33, 61, 34, true, true},
    };
    for (const Mirror &m : mirrors) {
        u32 got[16], want[16];
        BlockTexels(got, loaded, m.y * 64 + m.x, false, false);
        BlockTexels(want, loaded, m.sy * 64 + m.sx, m.mx, m.my);
        EXPECT_EQ(memcmp(got, want, sizeof(got)), 0) << m.x << "," << m.y;
        // The colour endpoints are copied unchanged.
        EXPECT_EQ(loaded.Word(0, m.y * 64 + m.x, 2), loaded.Word(0, m.sy * 64 + m.sx, 2));
    }
}

// A record whose data ends inside the raw words decodes the missing words as
// 0; a trailing part word is ignored.
TEST(ImgQtex, ShortRecordReadsZeros) {
    // The level size 14 covers 8 header bytes and 6 data bytes. That is one whole word and half of
    // another, while the 4x4 DXT1 block needs two words.
    u8 data[] = {'Q', 'T', 'E', 'X', 'D', 'X', 'T', '1', 4, 0, 4, 0, 14, 0, 0, 0, 0, 0, 0, 0,
                 0x44, 0x33, 0x22, 0x11, 0xAA, 0xBB};
    u32 format, levels;
    ImgDims dims;
    void **bits = ImgQtexLoad(data, sizeof(data), &format, &dims, &levels, nullptr);
    ASSERT_TRUE(bits);
    EXPECT_EQ(levels, 1u);
    EXPECT_EQ(GetWord(bits, 0, format, 0, 0), 0x11223344u);
    EXPECT_EQ(GetWord(bits, 0, format, 0, 1), 0u);
    MemFree(bits);
}

// Makes a file with both raw and predicted blocks for the tests that damage or rebuild it. The
// same arguments give the same bytes. Passing QTTX_MAGIC makes a terrain file instead.
CArray<u8> ValidFile(u32 format, ImgDims dims, u32 levels, u32 magic, u32 seed) {
    Image image(format, dims, levels);
    Rng rng{seed};
    image.Randomise(rng);
    // Some predictable blocks so that bit streams appear in the files.
    for (u32 b = 0; b < image.Blocks(0); b += 3) {
        // Every third block of level 0 becomes solid blue where there is a colour part, and fully
        // zero alpha where the format is not DXT1. The lower levels stay random.
        u32 cw = ColorWord(format);
        if (format != GR_FORMAT_DXTA) {
            image.Set(0, b, cw, 0x001F);
            image.Set(0, b, cw + 1, 0);
        }
        if (format != GR_FORMAT_DXT1) {
            image.Set(0, b, 0, 0);
            image.Set(0, b, 1, 0);
        }
    }
    CArray<u8> file;
    ImgQtexEncode(image.bits, format, dims, levels, magic, &file);
    return file;
}

// Headers the probe must refuse, each a small change to a valid file.
TEST(ImgQtex, MalformedHeadersAreRefused) {
    CArray<u8> valid = ValidFile(GR_FORMAT_DXT1, {8, 8}, 4, QTEX_MAGIC, 1);
    u32 format, levels;
    ImgDims dims;
    ASSERT_EQ(ImgQtexProbe(valid.m_data, valid.m_count, &format, &dims, &levels), 1u);
    EXPECT_EQ(levels, 4u);

    // Each case changes one field or the length. 19 bytes is one short of the file header plus one
    // level header, and a level size of 0xFFFFFFF8 added to offset 12 would wrap to 4 in 32 bits,
    // so a plain end-of-data comparison could miss it.
    struct Case {
        const char *name;
        u32 offset; // where to write `value` (u32), or ~0u to cut the file to `value` bytes
        u32 value;
    } cases[] = {
        {"19 bytes", ~0u, 19},
        {"magic", 0, 0x58455452},
        {"FourCC DXT6", 4, 0x36545844},
        {"FourCC lower case", 4, 0x31747864},
        {"level bytes 8", 12, 8},
        {"level bytes past the end", 12, 0x1000},
        {"level bytes wrap", 12, 0xFFFFFFF8},
        {"level flags 32", 16, 32},
        {"width 0", 8, 0u | 8u << 16},
        {"height 0", 8, 8u},
        {"width above the cap", 8, 16385u | 8u << 16},
        {"65535 x 65535", 8, 0xFFFFFFFF},
        {"cut inside a level header", ~0u, 0}, // filled below
    };
    u32 firstLevel = Le32(valid, 12);
    // Ends the file 4 bytes into the second level's 8-byte header. The length depends on the
    // encoded first level, so it is filled in here, and this case has to remain the last in the
    // table.
    cases[arrsize(cases) - 1].value = 12 + firstLevel + 4;
    for (const Case &c : cases) {
        CArray<u8> file;
        ArrayAssign(file, valid.m_data, valid.m_count);
        if (c.offset == ~0u)
            ArrayTruncate(file, c.value);
        else
            PutLe32(file, c.offset, c.value);
        EXPECT_EQ(ImgQtexProbe(file.m_data, file.m_count, &format, &dims, &levels), 0u) << c.name;
        // The loader must refuse the same files as the probe, not rely on a caller having probed
        // first.
        EXPECT_EQ(ImgQtexLoad(file.m_data, file.m_count, &format, &dims, &levels, nullptr), nullptr) << c.name;
    }

    // Data after the last level that the dims allow is not counted.
    CArray<u8> longer;
    ArrayAssign(longer, valid.m_data, valid.m_count);
    // Appends the four levels a second time. 8x8 allows just 8, 4, 2 and 1, so the count stays 4.
    ArrayAddRange(longer, valid.m_data + 12, valid.m_count - 12);
    EXPECT_EQ(ImgQtexProbe(longer.m_data, longer.m_count, &format, &dims, &levels), 1u);
    EXPECT_EQ(levels, 4u);
    // The cap itself is accepted.
    CArray<u8> big = ValidFile(GR_FORMAT_DXT1, {16384, 4}, 1, QTEX_MAGIC, 2);
    EXPECT_EQ(ImgQtexProbe(big.m_data, big.m_count, &format, &dims, &levels), 1u);
}

TEST(ImgQtex, EncoderRefusals) {
    Image dxt(GR_FORMAT_DXT1, {4, 4}, 1);
    // A block the encoder stores raw (its encoded size depends on the texels).
    for (u32 word = 0; word < BlockWords(GR_FORMAT_DXT1); ++word)
        dxt.Set(0, 0, word, 0xBEBEBEBE);
    Image argb(GR_FORMAT_ARGB8888, {4, 4}, 1);
    CArray<u8> file;
    EXPECT_EQ(ImgQtexWrite(argb.bits, nullptr, GR_FORMAT_ARGB8888, argb.dims, 1, &file), 0u);
    // A side of 65536 does not fit the 16-bit header field. The image behind the pointer is only
    // 4x4, so the encoder has to refuse before it reads any texels.
    EXPECT_EQ(ImgQtexWrite(dxt.bits, nullptr, GR_FORMAT_DXT1, {65536, 4}, 1, &file), 0u);
    EXPECT_EQ(ImgQtexWrite(dxt.bits, nullptr, GR_FORMAT_DXT1, {4, 65536}, 1, &file), 0u);
    EXPECT_EQ(ImgQtexWrite(dxt.bits, nullptr, GR_FORMAT_DXT1, dxt.dims, 0, &file), 0u);
    // Earlier contents of the array are overwritten from the start.
    ArraySetCount(file, 1000);
    // The filler would show up in the magic or the length if the encoder appended or left old
    // bytes in place.
    memset(file.m_data, 0xEE, 1000);
    EXPECT_EQ(ImgQtexWrite(dxt.bits, nullptr, GR_FORMAT_DXT1, dxt.dims, 1, &file), 1u);
    EXPECT_EQ(file.m_count, 12u + 8u + 8u);
    EXPECT_EQ(Le32(file, 0), QTEX_MAGIC);
}

TEST(ImgQtexDeathTest, DecodeWithPalette) {
    CArray<u8> file = ValidFile(GR_FORMAT_DXT1, {4, 4}, 1, QTEX_MAGIC, 3);
    Image image(GR_FORMAT_DXT1, {4, 4}, 1);
    // Left unset on purpose, since a non-null pointer is enough to trigger the assertion. The
    // expected exit happens in the child process of the death test.
    u32 palette[256];
    EXPECT_EXIT(ImgQtexDecode(file.m_data, file.m_count, GR_FORMAT_DXT1, image.dims, 1, image.bits, palette),
                testing::ExitedWithCode(1), "!palette");
}

// The mip rebuild: stepped calls give the same file as one call, the file
// holds the whole chain and its top level is the original's.
TEST(ImgQtex, BuildMipsStepwiseEqualsOneShot) {
    for (u32 format : {GR_FORMAT_DXT1, GR_FORMAT_DXT5}) {
        CArray<u8> source = ValidFile(format, {32, 16}, 1, QTEX_MAGIC, 9);
        CArray<u8> oneShot, stepped;
        ASSERT_EQ(ImgQtexBuildMips(source.m_count, source.m_data, &oneShot, nullptr), 1u);

        // Must be null before the first step. The builder keeps its progress here between calls
        // and sets it back to null once finished, which ends the loop; a result other than 1 ends
        // it too.
        ImgQtexBuildState *state = nullptr;
        u32 calls = 0;
        u32 result;
        do {
            result = ImgQtexBuildMips(source.m_count, source.m_data, &stepped, &state);
            ++calls;
        } while (state && result == 1);
        EXPECT_EQ(result, 1u);
        EXPECT_EQ(state, nullptr);
        // Decode, 5 scalings, 5 conversions, encode.
        EXPECT_EQ(calls, 12u);
        ASSERT_EQ(stepped.m_count, oneShot.m_count);
        EXPECT_EQ(memcmp(stepped.m_data, oneShot.m_data, oneShot.m_count), 0);

        Loaded built(oneShot);
        Loaded original(source);
        ASSERT_TRUE(built.bits);
        // 32x16 goes through 32, 16, 8, 4, 2 and 1 on its longer side: the given level and five
        // new ones, each scaled and converted in a step of its own.
        EXPECT_EQ(built.levels, 6u);
        EXPECT_EQ(memcmp(built.bits[0], original.bits[0], ImgCalcFormatLevelSize(format, {32, 16}, 0)), 0);
    }
}

TEST(ImgQtex, BuildMipsRefusesBadFiles) {
    CArray<u8> out;
    // A file that already has a second level is refused as a source for the rebuild.
    CArray<u8> twoLevels = ValidFile(GR_FORMAT_DXT1, {8, 8}, 2, QTEX_MAGIC, 5);
    EXPECT_EQ(ImgQtexBuildMips(twoLevels.m_count, twoLevels.m_data, &out, nullptr), 0u);
    ImgQtexBuildState *state = nullptr;
    EXPECT_EQ(ImgQtexBuildMips(twoLevels.m_count, twoLevels.m_data, &out, &state), 0u);
    // A refusal in stepped mode leaves no state behind, so the caller has nothing to abort.
    EXPECT_EQ(state, nullptr);
    // The magic is right but the format code is not, so the refusal comes from a later check than
    // the magic.
    const u8 junk[] = "QTEXjunkjunkjunkjunkjunk";
    EXPECT_EQ(ImgQtexBuildMips(sizeof(junk), junk, &out, nullptr), 0u);

    // An abandoned stepped build releases its record.
    CArray<u8> one = ValidFile(GR_FORMAT_DXT3, {16, 16}, 1, QTEX_MAGIC, 6);
    // One successful step leaves a live state that the caller must either run to the end or abort.
    ASSERT_EQ(ImgQtexBuildMips(one.m_count, one.m_data, &out, &state), 1u);
    ASSERT_NE(state, nullptr);
    ImgQtexBuildAbort(&state);
    EXPECT_EQ(state, nullptr);
}

// Random damage to valid files of every format: loading never reads or
// writes outside its buffers (the address sanitizer watches) and an accepted
// file always yields a complete image block.
TEST(ImgQtex, MutatedFilesNeverCrash) {
    Rng rng{2024};
    u32 accepted = 0;
    for (u32 format : DXT_FORMATS) {
        CArray<u8> valid = ValidFile(format, {16, 8}, 5, QTEX_MAGIC, format);
        // Stays empty for formats other than DXT3, and the loop below skips an empty base.
        CArray<u8> terrain;
        if (format == GR_FORMAT_DXT3)
            terrain = ValidFile(format, {256, 256}, 1, QTTX_MAGIC, 11);
        for (const CArray<u8> *base : {&valid, &terrain}) {
            if (!base->m_count)
                continue;
            for (u32 round = 0; round < 300; ++round) {
                CArray<u8> file;
                ArrayAssign(file, base->m_data, base->m_count);
                // One to four edits per round, which may build on each other: after a cut, later
                // positions fall in the shorter file.
                u32 edits = 1 + rng.Next() % 4;
                for (u32 e = 0; e < edits; ++e) {
                    u32 pos = rng.Next() % file.m_count;
                    switch (rng.Next() % 4) {
                        case 0: file.m_data[pos] ^= (u8)(1 << (rng.Next() % 8)); break;
                        case 1: file.m_data[pos] = (u8)rng.Next(); break;
                        // Keeps at least one byte, because the next edit takes a remainder by the
                        // file's length.
                        case 2: ArrayTruncate(file, pos > 0 ? pos : 1); break;
                        default: // a level header field
                            // Writes a value below 64 into the size or flags of the first level.
                            // Such small values get past the range checks more often than random
                            // words would; the length test is needed because an earlier edit may
                            // have cut the header.
                            if (file.m_count >= 20)
                                PutLe32(file, 12 + 4 * (rng.Next() % 2), rng.Next() % 64);
                            break;
                    }
                }
                u32 f, levels;
                ImgDims dims;
                void **bits = ImgQtexLoad(file.m_data, file.m_count, &f, &dims, &levels, nullptr);
                // A refused file returns null and leaves nothing to free. An accepted one must
                // hold a valid image block and no more levels than its dims allow.
                if (bits) {
                    ++accepted;
                    EXPECT_TRUE(ImgMemIsValid(bits, f, dims, 0, false));
                    EXPECT_LE(levels, ImgCalcLevelCount(dims));
                    MemFree(bits);
                }
            }
        }
    }
    EXPECT_GT(accepted, 0u); // the loop reaches the decoder
}

} // namespace
