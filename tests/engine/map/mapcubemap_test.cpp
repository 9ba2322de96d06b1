/*
 * Tests cube map samples: which one a point gets, when the composite sample is handed out, and
 * what happens to damaged input. Sample builds a small cube picture, Load reads the chunk made
 * from such samples, and CubeColor reads texels back from the resulting texture. Damage is handled
 * at two levels: a broken chunk structure refuses the whole cube map, while a broken picture
 * inside a sound chunk is replaced by a white cube and logged.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/map/cubemap/cubemap.h"
#include "tools/mapwrite/mapwrite.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The colour of the first texel of a face of a cube texture.
u32 CubeColor(HGrTexture texture, u32 face) {
    // Room for one 4 x 4 face at 4 bytes a texel, hence the row pitch of 16 bytes in the call. A
    // larger face would not fit.
    u32 texels[16] = {};
    DdiTextureCubeBlt((u32)IGrTextureGetId(IGrTextureFromHandle(texture)), face, texels, GR_FORMAT_ARGB8888, 16, 0);
    return texels[0];
}

// Whether two colours differ by at most 4 in every channel (the solid cube
// textures are block-compressed).
bool Near(u32 a, u32 b) {
    for (u32 shift = 0; shift < 32; shift += 8) {
        // The channels are subtracted as signed values. As unsigned ones, 0x7F - 0x80 would wrap
        // to a huge number instead of -1.
        const int d = (int)((a >> shift) & 0xFF) - (int)((b >> shift) & 0xFF);
        if (d < -4 || d > 4)
            return false;
    }
    return true;
}

MapwCubeSample Sample(float x, float y, float z, u32 colour, u32 flags = 0) {
    // Face 5 gets the inverted colour so that a mix-up of faces shows: 0xFF00FF00 on faces 0 to 4
    // goes with 0xFFFF00FF on face 5.
    const uint32_t colours[6] = {colour, colour, colour, colour, colour, 0xFF000000 | (colour ^ 0xFFFFFF)};
    return {x, y, z, flags, MapwDdsCube(4, colours)};
}

CCubeMap *Load(const Bytes &chunk) {
    return CubeMapLoad((u32)chunk.size(), chunk.data(), nullptr);
}

// The lookup takes the sample at the smallest distance, and the earlier one wins a tie. Sample 3
// repeats the position of sample 0 to check this.
TEST(CubeMap, NearestSampleAndTheGreyDefault) {
    const Bytes chunk = MapwCubeMapChunk({Sample(0, 0, 0, 0xFFFF0000), Sample(100, 0, 0, 0xFF00FF00),
                                          Sample(0, 100, 0, 0xFF0000FF), Sample(0, 0, 0, 0xFF123456)});
    CCubeMap *cubeMap = Load(chunk);
    ASSERT_NE(cubeMap, nullptr);
    ASSERT_EQ(cubeMap->m_samples.Count(), 4u);
    // Squared distances decide. For {70, 10, 0} they are 5000 to sample 0 and 1000 to sample 1.
    // For {50, 0, 0} both are 2500, so sample 0 is kept. For {100, 0, 500} they are 260000 and
    // 250000, which shows that a large z shared by both does not hide the difference in x.
    struct Case {
        const char *name;
        float point[3];
        u32 sample;
    } cases[] = {
        {"at the origin: the earlier of two equal samples", {0, 0, 0}, 0},
        {"near x", {70, 10, 0}, 1},
        {"near y", {0, 60, -20}, 2},
        {"halfway between samples 0 and 1: the earlier", {50, 0, 0}, 0},
        {"below, by z", {100, 0, 500}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CubeMapGetTexture(cubeMap, c.point), cubeMap->m_samples[c.sample].texture);
    }
    // The samples' own pictures, face by face.
    EXPECT_EQ(CubeColor(cubeMap->m_samples[1].texture, 0), 0xFF00FF00u);
    EXPECT_EQ(CubeColor(cubeMap->m_samples[1].texture, 5), 0xFFFF00FFu);
    CubeMapDestroy(cubeMap);

    // No samples: every point gets the one grey cube.
    CCubeMap *empty = Load(MapwCubeMapChunk({}));
    ASSERT_NE(empty, nullptr);
    // Two points far apart must get the same handle, not just the same colour.
    const float a[3] = {0, 0, 0}, b[3] = {1e6f, -1e6f, 3};
    HGrTexture grey = CubeMapGetTexture(empty, a);
    ASSERT_NE(grey, nullptr);
    EXPECT_EQ(CubeMapGetTexture(empty, b), grey);
    for (u32 face = 0; face < 6; ++face)
        EXPECT_TRUE(Near(CubeColor(grey, face), CUBE_MAP_DEFAULT_COLOR)) << face;
    CubeMapDestroy(empty);
    CCubeMap *created = CubeMapCreate();
    EXPECT_TRUE(Near(CubeColor(CubeMapGetTexture(created, a), 2), CUBE_MAP_DEFAULT_COLOR));
    CubeMapDestroy(created);
}

// A texture comes back only for which = 1 and a marked sample 0. The argument is not an index: in
// the first case sample 1 is marked too, yet the colour is that of sample 0.
TEST(CubeMap, CompositeSampleIsSampleZeroWhenMarked) {
    struct Case {
        const char *name;
        std::vector<MapwCubeSample> samples;
        u32 which;
        bool given;
    } cases[] = {
        {"marked sample 0, which 1", {Sample(0, 0, 0, 0xFF102030, 1), Sample(9, 9, 9, 0xFF405060, 1)}, 1, true},
        {"marked sample 0, which 0", {Sample(0, 0, 0, 0xFF102030, 1)}, 0, false},
        {"marked sample 0, which 2", {Sample(0, 0, 0, 0xFF102030, 1)}, 2, false},
        {"only sample 1 marked", {Sample(0, 0, 0, 0xFF102030, 0), Sample(9, 9, 9, 0xFF405060, 1)}, 1, false},
        {"no samples", {}, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CCubeMap *cubeMap = Load(MapwCubeMapChunk(c.samples));
        ASSERT_NE(cubeMap, nullptr);
        HGrTexture texture = CubeMapGetSample(cubeMap, c.which);
        EXPECT_EQ(texture != nullptr, c.given);
        if (texture) {
            // The caller owns this reference and has to release it. The texel read afterwards
            // shows that the cube map still holds its own.
            EXPECT_EQ(CubeColor(texture, 0), 0xFF102030u);
            // A reference of the caller's own: the map's stays valid.
            HandleRelease(texture);
            EXPECT_EQ(CubeColor(cubeMap->m_samples[0].texture, 0), 0xFF102030u);
        }
        CubeMapDestroy(cubeMap);
    }
    EXPECT_EQ(CubeMapGetSample(nullptr, 1), nullptr);
}

TEST(CubeMap, MalformedChunksAreRefusedAndBadPicturesTurnWhite) {
    const Bytes good = MapwCubeMapChunk({Sample(1, 2, 3, 0xFF00FF00)});
    Bytes magic = good;
    magic[0] = 'X';
    Bytes noTag0 = good;
    // Offset 8 holds the tag in front of the samples. A 2-byte count follows, so the first sample
    // starts at offset 11 with its data size. Its header takes 20 bytes, and the case with 11 + 19
    // stops one byte short of that.
    noTag0[8] = 1;
    Bytes sizeBeyond = good;
    sizeBeyond[11] += 1; // the sample's data size one more than there is
    struct Case {
        const char *name;
        Bytes bytes;
    } refused[] = {
        {"magic", magic},
        {"version 1", MapwCubeMapChunk({Sample(1, 2, 3, 0xFF00FF00)}, 1)},
        {"version 3", MapwCubeMapChunk({}, 3)},
        {"no tag 0", noTag0},
        {"no tag 255", Bytes(good.begin(), good.end() - 1)},
        {"sample header cut short", Bytes(good.begin(), good.begin() + 11 + 19)},
        {"data beyond the chunk", sizeBeyond},
        {"7 bytes", Bytes(good.begin(), good.begin() + 7)},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Load(c.bytes), nullptr);
    }

    // Data that do not decode, or decode into a picture the renderer cannot
    // take (a plain texture, a cube 6 texels wide), give a white cube.
    MapwCubeSample plain = Sample(0, 0, 0, 0xFF00FF00);
    // Keeps the 128-byte DDS header and a single 4 x 4 face of 64 bytes. Clearing bytes 112 and
    // 113 removes the cube map flags, so the data decode as a plain texture.
    plain.dds.resize(128 + 64);
    plain.dds[112] = 0;
    plain.dds[113] = 0;
    MapwCubeSample garbage = {5, 5, 5, 0, {1, 2, 3}};
    const uint32_t colours[6] = {0xFF010203, 0xFF010203, 0xFF010203, 0xFF010203, 0xFF010203, 0xFF010203};
    MapwCubeSample odd = {7, 7, 7, 0, MapwDdsCube(6, colours)};
    // Makes sure that the writer did produce a 6-texel cube. Otherwise this case would merely
    // repeat the empty one below.
    ASSERT_FALSE(odd.dds.empty());
    MapwCubeSample empty = {8, 8, 8, 0, {}};
    // Created before the load so that the messages of the load end up in it.
    LogQueue *log = LogQueueCreate(0);
    CCubeMap *cubeMap = Load(MapwCubeMapChunk({plain, garbage, odd, empty, Sample(9, 9, 9, 0xFF00FF00)}));
    ASSERT_NE(cubeMap, nullptr);
    ASSERT_EQ(cubeMap->m_samples.Count(), 5u);
    for (u32 i = 0; i < 4; ++i)
        EXPECT_TRUE(Near(CubeColor(cubeMap->m_samples[i].texture, 3), CUBE_MAP_BAD_SAMPLE_COLOR)) << i;
    // The good sample behind the four bad ones keeps its own picture, and a bad sample keeps its
    // position, as the next check shows.
    EXPECT_EQ(CubeColor(cubeMap->m_samples[4].texture, 3), 0xFF00FF00u);
    EXPECT_EQ(cubeMap->m_samples[1].x, 5.0f);
    u32 lines = 0;
    int severity;
    while (const char16_t *line = LogQueueNext(log, &severity)) {
        if (severity == LOG_QUEUE_END)
            break;
        EXPECT_EQ(std::u16string(line), u"Failed to load cubeMap sample cube texture data.");
        ++lines;
    }
    // One line for each of the four bad pictures and none for the good one.
    EXPECT_EQ(lines, 4u);
    LogQueueDestroy(log);
    CubeMapDestroy(cubeMap);
}

} // namespace
