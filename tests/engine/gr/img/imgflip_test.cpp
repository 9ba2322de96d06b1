#include "engine/gr/img/imgflip.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "base/os/win32/exe/exeheap.h"
#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgcalc.h"
#include "engine/gr/img/imgdxt.h"
#include "engine/gr/img/imgmem.h"

namespace {

const u32 s_flipDirs[][2] = {{1, 0}, {0, 1}, {1, 1}};

const u32 s_dxtFormats[] = {GR_FORMAT_DXT1, GR_FORMAT_DXT2, GR_FORMAT_DXT3, GR_FORMAT_DXT4,
                            GR_FORMAT_DXT5, GR_FORMAT_DXTA, GR_FORMAT_DXTL};

ImgDims LevelDims(const ImgDims &dims, u32 level) {
    return {dims.x >> level ? dims.x >> level : 1, dims.y >> level ? dims.y >> level : 1};
}

// An image block of random bytes; every DXT bit pattern is a valid block.
class Image {
public:
    Image(u32 format, ImgDims dims, u32 levels, u32 seed) : m_format(format), m_dims(dims), m_levels(levels) {
        m_bits = ImgMemAlloc(format, dims, levels, nullptr);
        std::mt19937 rng(seed);
        for (u32 l = 0; l < levels; ++l) {
            u8 *p = (u8 *)m_bits[l];
            for (u32 i = 0; i < Size(l); ++i)
                p[i] = (u8)rng();
        }
    }
    ~Image() { MemFree(m_bits); }

    u32 Size(u32 level) const { return ImgCalcFormatLevelSize(m_format, m_dims, level); }
    std::vector<u8> Bytes(u32 level) const {
        const u8 *p = (const u8 *)m_bits[level];
        return std::vector<u8>(p, p + Size(level));
    }
    u8 *Level(u32 level) const { return (u8 *)m_bits[level]; }
    void Flip(u32 flipX, u32 flipY) { ImgFlip(m_bits, m_format, m_dims.x, m_dims.y, m_levels, flipX, flipY); }

    u32 m_format;
    ImgDims m_dims;
    u32 m_levels;
    void **m_bits;
};

// Texels of a level inside its dims, decoded to ARGB 8888 for DXT formats and
// as raw texel bytes (packed into a u32) for the others.
std::vector<u32> Texels(const Image &image, u32 level) {
    ImgDims dims = LevelDims(image.m_dims, level);
    std::vector<u32> texels((size_t)dims.x * dims.y);
    if (ImgFmtClassify(image.m_format) & IMG_FMT_COMPRESSED) {
        u32 alphaEnc, colorMode;
        ImgDxtGetFormatParams(image.m_format, &alphaEnc, &colorMode);
        u32 blockBytes = alphaEnc == DXT_ALPHA_NONE || colorMode == DXT_COLOR_NONE ? 8 : 16;
        u32 across = (dims.x + 3) / 4;
        for (u32 by = 0; by < (dims.y + 3) / 4; ++by) {
            for (u32 bx = 0; bx < across; ++bx) {
                u32 block[16];
                ImgDxtDecodeBlock(block, image.Level(level) + (by * across + bx) * blockBytes, alphaEnc, colorMode);
                for (u32 i = 0; i < 16; ++i) {
                    u32 x = 4 * bx + i % 4, y = 4 * by + i / 4;
                    if (x < dims.x && y < dims.y)
                        texels[(size_t)y * dims.x + x] = block[i];
                }
            }
        }
    } else {
        u32 bytes = ImgFmtGetBitsPerPixel(image.m_format) / 8;
        for (size_t i = 0; i < texels.size(); ++i) {
            u32 v = 0;
            memcpy(&v, image.Level(level) + i * bytes, bytes);
            texels[i] = v;
        }
    }
    return texels;
}

std::vector<u32> Mirror(const std::vector<u32> &texels, const ImgDims &dims, u32 flipX, u32 flipY) {
    std::vector<u32> out(texels.size());
    for (u32 y = 0; y < dims.y; ++y)
        for (u32 x = 0; x < dims.x; ++x)
            out[(size_t)(flipY ? dims.y - 1 - y : y) * dims.x + (flipX ? dims.x - 1 - x : x)] =
                texels[(size_t)y * dims.x + x];
    return out;
}

TEST(ImgFlip, RegistryHoldsTheTwentyFourFlippers) {
    for (u32 kind : {8u, 16u, 24u, 32u, 0u, 1u, 2u, 3u}) {
        for (const auto &dir : s_flipDirs) {
            const CImgFlipper *f = ImgFlipFindFlipper(kind, dir[0], dir[1]);
            ASSERT_NE(f, nullptr) << kind;
            EXPECT_EQ(f->m_flipKind, kind);
            EXPECT_EQ(f->m_flipX, dir[0]);
            EXPECT_EQ(f->m_flipY, dir[1]);
            EXPECT_EQ(f->m_link.m_hashValue, CImgFlipper::HashKey(kind, dir[0], dir[1]));
        }
        EXPECT_EQ(ImgFlipFindFlipper(kind, 0, 0), nullptr);
        EXPECT_EQ(ImgFlipFindFlipper(kind, 2, 0), nullptr);
    }
    EXPECT_EQ(ImgFlipFindFlipper(4, 1, 0), nullptr);
    // (flipX + flipY) ^ (kind << 2) ^ highBit(kind) for kinds of 8 and more.
    EXPECT_EQ(CImgFlipper::HashKey(32, 1, 1), 2u ^ 128u ^ 5u);
    EXPECT_EQ(CImgFlipper::HashKey(2, 1, 0), 1u ^ 8u);
}

TEST(ImgFlip, NoDirectionChangesNothing) {
    Image image(GR_FORMAT_DXT5, {8, 2}, 0, 1);
    std::vector<u8> before = image.Bytes(0);
    image.Flip(0, 0);
    EXPECT_EQ(image.Bytes(0), before);
}

// Packed formats of every texel size: each level's texels move to their
// mirrored places, and flipping again restores every byte.
TEST(ImgFlip, PackedLevelsMirrorExactly) {
    const u32 formats[] = {GR_FORMAT_L8, GR_FORMAT_RGB565, GR_FORMAT_RGB888, GR_FORMAT_ARGB8888, GR_FORMAT_P8,
                           GR_FORMAT_R32F};
    const ImgDims shapes[] = {{1, 1}, {4, 1}, {1, 5}, {3, 3}, {7, 6}, {16, 8}};
    for (u32 format : formats) {
        for (const ImgDims &dims : shapes) {
            for (const auto &dir : s_flipDirs) {
                SCOPED_TRACE(testing::Message() << "format " << format << " " << dims.x << "x" << dims.y << " flip "
                                                << dir[0] << dir[1]);
                Image image(format, dims, 0, dims.x * 7 + dims.y + format);
                std::vector<std::vector<u8>> bytes;
                std::vector<std::vector<u32>> expect;
                for (u32 l = 0; l < image.m_levels; ++l) {
                    bytes.push_back(image.Bytes(l));
                    expect.push_back(Mirror(Texels(image, l), LevelDims(dims, l), dir[0], dir[1]));
                }
                image.Flip(dir[0], dir[1]);
                for (u32 l = 0; l < image.m_levels; ++l)
                    EXPECT_EQ(Texels(image, l), expect[l]) << "level " << l;
                image.Flip(dir[0], dir[1]);
                for (u32 l = 0; l < image.m_levels; ++l)
                    EXPECT_EQ(image.Bytes(l), bytes[l]) << "level " << l;
            }
        }
    }
}

TEST(ImgFlip, PackedWorkedCases) {
    // 4x1 both ways is reversed; 3x3 both ways is a half turn.
    u8 row[4] = {1, 2, 3, 4};
    void *rowLevel[1] = {row};
    ImgFlip(rowLevel, GR_FORMAT_L8, 4, 1, 1, 1, 1);
    EXPECT_EQ(std::vector<u8>(row, row + 4), (std::vector<u8>{4, 3, 2, 1}));

    u16 square[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    void *squareLevel[1] = {square};
    ImgFlip(squareLevel, GR_FORMAT_RGB565, 3, 3, 1, 1, 1);
    EXPECT_EQ(std::vector<u16>(square, square + 9), (std::vector<u16>{9, 8, 7, 6, 5, 4, 3, 2, 1}));

    // A P 8 image's palette does not move.
    u32 *palette = nullptr;
    void **bits = ImgMemAlloc(GR_FORMAT_P8, {2, 2}, 1, &palette);
    ASSERT_NE(palette, nullptr);
    for (u32 i = 0; i < 256; ++i)
        palette[i] = i * 0x01010101u;
    memcpy(bits[0], "\x01\x02\x03\x04", 4);
    ImgFlip(bits, GR_FORMAT_P8, 2, 2, 1, 1, 0);
    EXPECT_EQ(memcmp(bits[0], "\x02\x01\x04\x03", 4), 0);
    for (u32 i = 0; i < 256; ++i)
        EXPECT_EQ(palette[i], i * 0x01010101u);
    MemFree(bits);
}

TEST(ImgFlip, Dxt1BlockFields) {
    // Endpoints stay; top to bottom reverses the bytes of the index word, left
    // to right exchanges 2-bit fields 0 and 3, 1 and 2 of every byte.
    const u8 block[8] = {0x34, 0x12, 0x78, 0x56, 0x1B, 0xE4, 0x00, 0xC3};
    u8 data[8];
    void *level[1] = {data};

    memcpy(data, block, 8);
    ImgFlip(level, GR_FORMAT_DXT1, 4, 4, 1, 0, 1);
    const u8 flippedY[8] = {0x34, 0x12, 0x78, 0x56, 0xC3, 0x00, 0xE4, 0x1B};
    EXPECT_EQ(memcmp(data, flippedY, 8), 0);

    memcpy(data, block, 8);
    ImgFlip(level, GR_FORMAT_DXT1, 4, 4, 1, 1, 0);
    // 0x1B = fields 3,2,1,0 -> 0,1,2,3 = 0xE4; 0xC3 = fields 3,0,0,3 -> same.
    const u8 flippedX[8] = {0x34, 0x12, 0x78, 0x56, 0xE4, 0x1B, 0x00, 0xC3};
    EXPECT_EQ(memcmp(data, flippedX, 8), 0);
}

TEST(ImgFlip, DxtBlocksChangePlaces) {
    // DXT5 12x4 left to right: blocks 0 and 2 exchange and are mirrored, block
    // 1 is mirrored in place. Endpoints travel with their blocks.
    Image image(GR_FORMAT_DXT5, {12, 4}, 1, 5);
    std::vector<u8> before = image.Bytes(0);
    image.Flip(1, 0);
    std::vector<u8> after = image.Bytes(0);
    EXPECT_EQ(memcmp(&after[0], &before[32], 2), 0);  // alpha endpoints
    EXPECT_EQ(memcmp(&after[8], &before[40], 4), 0);  // colour endpoints
    EXPECT_EQ(memcmp(&after[32], &before[0], 2), 0);
    EXPECT_EQ(memcmp(&after[16], &before[16], 2), 0);
    EXPECT_EQ(memcmp(&after[24], &before[24], 4), 0);
}

// Whole-block and in-block DXT flips: the decoded texels are exactly the
// mirrored ones, no block is encoded again, and a second flip restores every
// byte.
TEST(ImgFlip, DxtLevelsMirrorExactlyAndInvolutively) {
    // Chains that stop before a level of 6 or 2 texels in one direction and 4
    // or more in the other (those take the buffered route).
    const struct {
        ImgDims dims;
        u32 levels;
    } shapes[] = {{{4, 4}, 0}, {{8, 8}, 0}, {{12, 4}, 1}, {{16, 8}, 2}, {{8, 16}, 2}, {{2, 2}, 0}, {{3, 1}, 0}};
    for (u32 format : s_dxtFormats) {
        for (const auto &shape : shapes) {
            const ImgDims &dims = shape.dims;
            for (const auto &dir : s_flipDirs) {
                SCOPED_TRACE(testing::Message() << "format " << format << " " << dims.x << "x" << dims.y << " flip "
                                                << dir[0] << dir[1]);
                Image image(format, dims, shape.levels, dims.x * 13 + dims.y * 3 + format);
                std::vector<std::vector<u8>> bytes;
                std::vector<std::vector<u32>> expect;
                for (u32 l = 0; l < image.m_levels; ++l) {
                    bytes.push_back(image.Bytes(l));
                    expect.push_back(Mirror(Texels(image, l), LevelDims(dims, l), dir[0], dir[1]));
                }
                image.Flip(dir[0], dir[1]);
                for (u32 l = 0; l < image.m_levels; ++l)
                    EXPECT_EQ(Texels(image, l), expect[l]) << "level " << l;
                image.Flip(dir[0], dir[1]);
                for (u32 l = 0; l < image.m_levels; ++l)
                    EXPECT_EQ(image.Bytes(l), bytes[l]) << "level " << l;
            }
        }
    }
}

// Per-texel field of a block: `bits` bits at bit first + bits * k of the
// little-endian bytes starting at `offset`.
u32 Field(const u8 *block, u32 offset, u32 bits, u32 first, u32 k) {
    u64 v;
    memcpy(&v, block + offset, 8);
    return (u32)((v >> (first + bits * k)) & ((1u << bits) - 1));
}

TEST(ImgFlip, InBlockFlipsTouchOnlyTheLevelsTexels) {
    std::mt19937 rng(3);
    // DXT1 2x2 left to right: texels (0,0)/(1,0) and (0,1)/(1,1) exchange
    // their indices, the other 12 keep theirs.
    u8 block[16], before[16];
    for (u8 &b : block)
        b = (u8)rng();
    memcpy(before, block, 16);
    ImgFlipBlockDxt1(block, {2, 2}, 1, 0);
    EXPECT_EQ(memcmp(block, before, 4), 0);
    const u32 moved[16] = {1, 0, 2, 3, 5, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    for (u32 k = 0; k < 16; ++k)
        EXPECT_EQ(Field(block, 0, 2, 32, k), Field(before, 0, 2, 32, moved[k])) << k;

    // DXT3 2x2 both ways: (0,0)/(1,1) and (1,0)/(0,1) exchange colour indices
    // and 4-bit alphas; every other bit stays.
    for (u8 &b : block)
        b = (u8)rng();
    memcpy(before, block, 16);
    ImgFlipBlockDxt3(block, {2, 2}, 1, 1);
    const u32 turned[16] = {5, 4, 2, 3, 1, 0, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    EXPECT_EQ(memcmp(block + 8, before + 8, 4), 0);
    for (u32 k = 0; k < 16; ++k) {
        EXPECT_EQ(Field(block, 0, 4, 0, k), Field(before, 0, 4, 0, turned[k])) << k;
        EXPECT_EQ(Field(block, 8, 2, 32, k), Field(before, 8, 2, 32, turned[k])) << k;
    }

    // DXT5 3x1 both ways (one row, so only left to right): texels 0 and 2
    // exchange alpha codes and colour indices; both endpoint pairs stay.
    for (u8 &b : block)
        b = (u8)rng();
    memcpy(before, block, 16);
    ImgFlipBlockDxt5(block, {3, 1}, 1, 1);
    EXPECT_EQ(memcmp(block, before, 2), 0);
    EXPECT_EQ(memcmp(block + 8, before + 8, 4), 0);
    const u32 swapped[16] = {2, 1, 0, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    for (u32 k = 0; k < 16; ++k) {
        EXPECT_EQ(Field(block, 0, 3, 16, k), Field(before, 0, 3, 16, swapped[k])) << k;
        EXPECT_EQ(Field(block, 8, 2, 32, k), Field(before, 8, 2, 32, swapped[k])) << k;
    }

    // DXTA: a 1x1 level has nothing to move; a 1x3 level top to bottom
    // exchanges the codes of rows 0 and 2.
    memcpy(before, block, 16);
    ImgFlipBlockDxta(block, {1, 1}, 1, 1);
    EXPECT_EQ(memcmp(block, before, 16), 0);
    ImgFlipBlockDxta(block, {1, 3}, 0, 1);
    const u32 rows[16] = {8, 1, 2, 3, 4, 5, 6, 7, 0, 9, 10, 11, 12, 13, 14, 15};
    for (u32 k = 0; k < 16; ++k)
        EXPECT_EQ(Field(block, 0, 3, 16, k), Field(before, 0, 3, 16, rows[k])) << k;
    EXPECT_EQ(memcmp(block + 8, before + 8, 8), 0);
}

TEST(ImgFlip, EightByEightDxt1IsNeverEncodedAgain) {
    // Levels 8x8 and 4x4 are flipped block-wise, 2x2 and 1x1 in their blocks:
    // every endpoint keeps its bits.
    Image image(GR_FORMAT_DXT1, {8, 8}, 4, 9);
    ASSERT_EQ(image.m_levels, 4u);
    std::vector<std::vector<u8>> before;
    for (u32 l = 0; l < 4; ++l)
        before.push_back(image.Bytes(l));
    image.Flip(1, 1);
    EXPECT_EQ(memcmp(image.Level(0), &before[0][24], 4), 0); // block (1,1) is now block (0,0)
    for (u32 l = 1; l < 4; ++l)
        EXPECT_EQ(memcmp(image.Level(l), before[l].data(), 4), 0) << l;
}

// A DXT level with one side below a block and the other not goes through
// ARGB 8888: decoded, flipped, encoded again; so do all levels after it.
TEST(ImgFlip, BufferedLevelsAreDecodedFlippedAndEncoded) {
    struct Case {
        u32 format;
        ImgDims dims;
        u32 flipX, flipY;
    } cases[] = {{GR_FORMAT_DXT5, {8, 2}, 0, 1}, {GR_FORMAT_DXT1, {2, 8}, 0, 1}, {GR_FORMAT_DXT3, {2, 8}, 1, 0},
                 {GR_FORMAT_DXTL, {6, 12}, 1, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " " << c.dims.x << "x" << c.dims.y);
        Image image(c.format, c.dims, 0, c.format + 77);
        Image expect(c.format, c.dims, 0, c.format + 77);
        for (u32 l = 0; l < expect.m_levels; ++l) {
            ImgDims d = LevelDims(c.dims, l);
            std::vector<u32> argb((size_t)d.x * d.y);
            void *argbLevel[1] = {argb.data()};
            void *dxtLevel[1] = {expect.Level(l)};
            ImgBltLevels(argbLevel, nullptr, GR_FORMAT_ARGB8888, nullptr, dxtLevel, nullptr, c.format, nullptr, d, 1,
                         0, nullptr);
            argb = Mirror(argb, d, c.flipX, c.flipY);
            argbLevel[0] = argb.data();
            ImgBltLevels(dxtLevel, nullptr, c.format, nullptr, argbLevel, nullptr, GR_FORMAT_ARGB8888, nullptr, d, 1,
                         0, nullptr);
        }
        image.Flip(c.flipX, c.flipY);
        for (u32 l = 0; l < image.m_levels; ++l)
            EXPECT_EQ(image.Bytes(l), expect.Bytes(l)) << "level " << l;
    }
}

TEST(ImgFlipDeathTest, Preconditions) {
    Image dxtn(GR_FORMAT_DXTN, {4, 4}, 1, 1);
    EXPECT_EXIT(dxtn.Flip(1, 0), testing::ExitedWithCode(1), "No valid case for switch variable 'format'");
    Image packed(GR_FORMAT_ARGB8888, {4, 4}, 1, 1);
    EXPECT_EXIT(packed.Flip(2, 0), testing::ExitedWithCode(1), "fullFlip");

    u8 block[16] = {};
    EXPECT_EXIT(ImgFlipBlockDxt1(block, {4, 1}, 1, 0), testing::ExitedWithCode(1), "dims.x < DXT_BLOCK_CX");
    EXPECT_EXIT(ImgFlipBlockDxt5(block, {1, 4}, 1, 0), testing::ExitedWithCode(1), "dims.y < DXT_BLOCK_CY");
    EXPECT_EXIT(ImgFlipBlockDxta(block, {0, 1}, 1, 0), testing::ExitedWithCode(1), "dims.x");

    // The block-wise top-to-bottom flippers take whole blocks only.
    const CImgFlipper *flipY = ImgFlipFindFlipper(IMG_FLIP_KIND_DXT3, 0, 1);
    ImgDims dims = {4, 2};
    EXPECT_EXIT(flipY->Flip(block, &dims, 16), testing::ExitedWithCode(1), "!\\(dims.y % DXT_BLOCK_CY\\)");
}

} // namespace
