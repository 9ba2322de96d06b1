// Terrain tile blending, shadows and light maps: the corner order of quads,
// the atlas sizes, the DXT1 and light-map blocks, and the light maps of a
// written terrain textured through its phases, darkened by its shadows and
// blacked out under its quad mask.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "engine/gr/grtex.h"
#include "engine/map/mapvis.h"
#include "engine/map/terrain/terrain.h"
#include "tests/engine/map/terrain_fixture.h"
#include "tests/support/map_test_device.h"
#include "tools/mapwrite/mapwrite.h"

using namespace ITerrain;

namespace trnblend_test {

TEST(TerrainBlend, CornerOrderBytes) {
    struct Case {
        u32 types[4];
        u8 order;
    } cases[] = {
        {{3, 1, 2, 1}, 0x2D}, // corners 1, 3, 2, 0
        {{2, 2, 1, 1}, 0x4E}, // corners 2, 3, 0, 1
        {{5, 5, 5, 5}, 0xE4}, // ties keep the corners in order
        {{0, 1, 2, 3}, 0xE4},
        {{3, 2, 1, 0}, 0x1B}, // corners 3, 2, 1, 0
        {{1, 0, 0, 1}, 0xC9}, // corners 1, 2, 0, 3
    };
    for (const Case &c : cases)
        EXPECT_EQ(TerrainTexOrderByte(c.types), c.order)
            << c.types[0] << c.types[1] << c.types[2] << c.types[3];
}

TEST(TerrainBlend, AtlasTilePlaces) {
    struct Case {
        u32 tiles, across, down;
    } cases[] = {{1, 2, 1}, {3, 2, 2}, {4, 4, 2}, {7, 4, 2}, {8, 4, 4}, {63, 8, 8}};
    for (const Case &c : cases) {
        u32 dims[2];
        TerrainTexAtlasDims(c.tiles, dims);
        EXPECT_EQ(dims[0], c.across) << c.tiles;
        EXPECT_EQ(dims[1], c.down) << c.tiles;
    }
}

// DXT1 blocks of the blend: endpoints from the smallest and the largest key,
// the larger 5-6-5 colour first, texels indexed by where their key lies.
TEST(TerrainBlend, Dxt1Blocks) {
    struct Case {
        const char *what;
        u16 texels[2]; // texels 0..7 take the first, 8..15 the second
        u16 color0, color1;
        u32 indices;
    } cases[] = {
        {"one colour", {0x3C43, 0x3C43}, 0x3C43, 0x3C43, 0},
        {"black and white", {0x0000, 0xFFFF}, 0xFFFF, 0x0000, 0x00005555},
        {"white and black", {0xFFFF, 0x0000}, 0xFFFF, 0x0000, 0x55550000},
    };
    for (const Case &c : cases) {
        u16 texels[16];
        for (u32 i = 0; i < 16; ++i)
            texels[i] = c.texels[i / 8];
        u8 block[8];
        TerrainTexEncodeDxt1(texels, block);
        u16 c0, c1;
        u32 indices;
        memcpy(&c0, block, 2);
        memcpy(&c1, block + 2, 2);
        memcpy(&indices, block + 4, 4);
        EXPECT_EQ(c0, c.color0) << c.what;
        EXPECT_EQ(c1, c.color1) << c.what;
        EXPECT_EQ(indices, c.indices) << c.what;
    }
}

// Light blocks: alpha holds darkness, the endpoints the lightest and the
// darkest value, the colour the terrain colour.
TEST(TerrainLight, LightBlocks) {
    struct Case {
        const char *what;
        u8 values[2]; // texels 0..7 take the first, 8..15 the second
        u8 alpha0, alpha1;
        u8 firstIndex, lastIndex;
    } cases[] = {
        {"flat light", {200, 200}, 55, 55, 0, 0},
        {"dark and full light", {0, 255}, 255, 0, 0, 1},
        {"full light and dark", {255, 0}, 255, 0, 1, 0},
        {"a shadowed texel", {160, 120}, 135, 95, 1, 0},
    };
    for (const Case &c : cases) {
        u8 values[16];
        for (u32 i = 0; i < 16; ++i)
            values[i] = c.values[i / 8];
        u8 block[16];
        TerrainTexLightBlock(values, 0x12341234, block);
        EXPECT_EQ(block[0], c.alpha0) << c.what;
        EXPECT_EQ(block[1], c.alpha1) << c.what;
        u64 indices = 0;
        memcpy(&indices, block + 2, 6);
        EXPECT_EQ(indices & 7, c.firstIndex) << c.what;
        EXPECT_EQ((indices >> 45) & 7, c.lastIndex) << c.what;
        u16 colors[2];
        memcpy(colors, block + 8, 4);
        EXPECT_EQ(colors[0], 0x1234) << c.what;
        EXPECT_EQ(colors[1], 0x1234) << c.what;
    }
}

// A flat terrain of 12 x 12 chunks, textured at full detail around the
// camera: chunk (0, 0) has one shadow bit under texel (100, 60) and its quad
// (5, 5) masked; chunk (1, 0) a shadow disc.
class TerrainLightMaps : public testing::Test {
protected:
    void SetUp() override {
        m_quality = TerrainPrefsGet(TERRAIN_PREF_TEX_QUALITY);
        TerrainPrefsSet(TERRAIN_PREF_TEX_QUALITY, 2);
        MapVisReset();
        MapwTerrain t = terrain_test::Written(12, 12, [](u32, u32) { return -100.0f; });
        t.shadows.resize(144);
        t.quadMasks.resize(144);
        t.shadows[0].assign(272 * 34, 0);
        t.shadows[0][(8 + 60) * 34 + (8 + 100) / 8] = (u8)(0x80 >> ((8 + 100) % 8));
        t.quadMasks[0].assign(128, 0);
        t.quadMasks[0][5 * 4 + 0] = 0x80 >> 5;
        t.shadows[1] = MapwShadowDisc(128, 128, 40);
        m_terrain = terrain_test::Load(t, {0, -3072.0f * 12, 3072.0f * 12, 0});
        ASSERT_NE(m_terrain, nullptr);
        for (u32 frame = 0; frame < 4; ++frame) {
            TerrainUpdate(m_terrain, {1536, -1536, -800}, {1536, -1536, 0}, 1);
            TerrainTasksFlush(m_terrain);
        }
    }
    void TearDown() override {
        if (m_terrain)
            TerrainDestroy(m_terrain);
        TerrainPrefsSet(TERRAIN_PREF_TEX_QUALITY, m_quality);
    }
    // Darkness (255 - light) of texel (x, y) of a chunk's level-0 light map.
    u32 Darkness(const TerrainCoord &chunk, u32 x, u32 y) {
        u32 level = 9;
        HGrTexture light = TerrainGetLightTexture(m_terrain, {32 * chunk.x, 32 * chunk.y}, &level);
        EXPECT_NE(light, nullptr);
        EXPECT_EQ(level, 0u);
        if (!light)
            return 0;
        const u32 alpha = GrTextureSampleAlpha(light, {((float)x + 0.5f) / 256.0f, ((float)y + 0.5f) / 256.0f}, 0);
        HandleRelease(light);
        return alpha;
    }

    MapTestDevice m_device;
    TerrainData *m_terrain = nullptr;
    u32 m_quality = 2;
};

TEST_F(TerrainLightMaps, ShadowsAndMasksDarkenTheLightMap) {
    const u32 v = *TerrainGridAt(&m_terrain->mapMgr.intensities, 3, 3);
    ASSERT_GT(v, 100u);
    for (const u32 x : {0u, 31u, 32u}) {
        const Chunk *chunk = TerrainChunkMgrGet(&m_terrain->chunkMgr, {x / 31, 0});
        ASSERT_NE(chunk, nullptr);
        EXPECT_TRUE(chunk->FlagTest(CHUNK_FLAG_FULL));
    }
    struct Case {
        const char *what;
        TerrainCoord chunk;
        u32 x, y, darkness;
    } cases[] = {
        {"open ground", {0, 0}, 10, 10, 255 - v},
        {"one shadow bit: weight 4 of 16", {0, 0}, 100, 60, 255 - ((v * 12) >> 4)},
        {"a masked quad", {0, 0}, 43, 42, 255},
        {"the middle of a shadow disc", {1, 0}, 128, 128, 255},
        {"outside the disc", {1, 0}, 10, 200, 255 - v},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Darkness(c.chunk, c.x, c.y), c.darkness) << c.what;
    // Fully dark only under the mask and the disc.
    struct Point {
        float x, y;
        u32 dark;
    } points[] = {{96 * 5.5f, -96 * 5.5f, 1}, {96 * 20.0f, -96 * 20.0f, 0}, {3072 + 1536, -1536, 1}};
    for (const Point &p : points)
        EXPECT_EQ(TerrainIsPointDark(m_terrain, {p.x, p.y}), p.dark) << p.x;
}

TEST_F(TerrainLightMaps, ChunksNotLoadedHaveNoLightTexture) {
    u32 level = 7;
    const TerrainCoord far = {32 * 11, 32 * 11};
    ASSERT_EQ(TerrainChunkMgrGet(&m_terrain->chunkMgr, {11, 11}), nullptr);
    EXPECT_EQ(TerrainGetLightTexture(m_terrain, far, &level), nullptr);
    EXPECT_EQ(level, 0u);
    EXPECT_EQ(TerrainIsPointDark(m_terrain, {3072 * 11.5f, -3072 * 11.5f}), 0u);
    EXPECT_EQ(TerrainIsPointDark(m_terrain, {-5, -5}), 0u) << "off the terrain";
}

} // namespace trnblend_test
