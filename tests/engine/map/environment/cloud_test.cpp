// Cloud layers: the disc, the alpha masks from terrain heights, the layer
// models of the selection, the fade near the sheet and the drift.
#include <cmath>
#include <cstring>

#include "base/rtl/log.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmodel.h"
#include "engine/map/environment/cloud.h"
#include "engine/map/map.h"
#include "engine/map/mapparams.h"
#include "tests/engine/map/terrain_fixture.h"
#include "tests/engine/map/environment/env_fixture.h"

namespace {

struct Vertex {
    MathVec3 p;
    u32 color;
    float u, v;
};

TEST(CloudDisc, OneCentreAndSevenRingsFadingOutward) {
    HGrGeoset disc = EnvCloudsBuildDisc();
    const CIGrGeosetData *data = IGrGeosetFromHandle(disc)->m_data;
    ASSERT_EQ(data->m_vertexCount, 169u);
    ASSERT_EQ(data->m_index.Count(), 936u);
    const Vertex *v = (const Vertex *)data->m_vertex.m_data;
    EXPECT_EQ(v[0].color, 0xFFFFFFFFu);
    struct Ring {
        u32 r;
        u32 alpha; // trunc((1 - f^2) x 255), f = r / 6
    };
    const Ring rings[] = {{0, 255}, {1, 247}, {3, 191}, {5, 77}, {6, 0}};
    for (const Ring &ring : rings)
        for (u32 i : {0u, 5u, 23u}) {
            const Vertex &x = v[1 + 24 * ring.r + i];
            const float f = ring.r / 6.0f, theta = 2 * 3.14159265f * i / 23;
            EXPECT_NEAR(x.p.x, f * 28072 * cosf(theta), 0.05f) << ring.r << "/" << i;
            EXPECT_NEAR(x.p.y, f * 28072 * sinf(theta), 0.05f) << ring.r << "/" << i;
            EXPECT_EQ(x.p.z, 0.0f);
            EXPECT_EQ(x.color, ring.alpha << 24 | 0xFFFFFFu) << ring.r;
            EXPECT_NEAR(x.u, 0.5f * f * cosf(theta), 1e-6f);
            EXPECT_NEAR(x.v, 0.5f * f * sinf(theta), 1e-6f);
        }
    const u16 fan[6] = {0, 1, 2, 0, 2, 3};
    EXPECT_EQ(memcmp(data->m_index.m_data, fan, sizeof(fan)), 0);
    const u16 close[3] = {0, 24, 1};
    EXPECT_EQ(memcmp(data->m_index.m_data + 69, close, sizeof(close)), 0);
    // Ring 0, i = 23 closes on i = 0: a = 24, b = 1, c = 48, d = 25.
    const u16 wrap[6] = {24, 25, 1, 24, 48, 25};
    EXPECT_EQ(memcmp(data->m_index.m_data + 72 + 23 * 6, wrap, sizeof(wrap)), 0);
    HandleRelease(disc);
}

TEST(CloudMask, TexelsThinOutOverTheBandBelowTheSheet) {
    struct Case {
        float altitude, band, z;
        u32 alpha;
    };
    // Altitude 1000 with band fraction 0.25: band 500, bottom 500.
    const Case cases[] = {
        {1000, 500, 0, 255},      // ground far below
        {1000, 500, -500, 255},   // at the bottom of the band
        {1000, 500, -750, 127},   // half-way
        {1000, 500, -999, 0},     // just under the sheet: t 0.998 -> 0.5 of a step
        {1000, 500, -1000, 0},    // at the sheet
        {1000, 500, -3000, 0},    // through it
        {1000, -500, -2000, 255}, // a negative band (bad data) stays a byte
        {NAN, 500, -800, 0},      // so does an altitude that is not a number
    };
    for (const Case &c : cases)
        EXPECT_EQ(EnvCloudsMaskAlpha(c.altitude, c.band, c.z), c.alpha) << c.altitude << " " << c.band << " " << c.z;
}

TEST(CloudLayerAlpha, FullFiveHundredUnitsAwayAndNothingAtTheSheet) {
    struct Case {
        float opacity, weight, cameraZ;
        u32 alpha;
    };
    const Case cases[] = {
        {1.0f, 1.0f, -3000, 0},    // at the altitude
        {1.0f, 1.0f, -3500, 255},  // 500 above
        {1.0f, 1.0f, -2000, 255},  // 1000 below
        {1.0f, 1.0f, -2750, 63},   // 250 below: k^2 = 0.25
        {0.8f, 0.5f, 0, 102},
        {3.0f, 1.0f, 0, 255},      // opacity from a bad file: held at full
        {-1.0f, 1.0f, 0, 0},
    };
    EnvCloudValues values = {};
    values.cloudAltitude = 3000;
    for (const Case &c : cases) {
        values.cloudOpacity = c.opacity;
        EXPECT_EQ(EnvCloudsLayerAlpha(values, c.weight, c.cameraZ), c.alpha) << c.opacity << " " << c.cameraZ;
    }
}

// The default map's terrain, 64 x 64 vertex steps from -3072: a ridge
// rising along x by 20 units a step, from height 0 to 1260 (the far column
// repeats the one before it).
float Ridge(float x, float) {
    return -20.0f * (x + 3072.0f) / 96.0f;
}

class CloudTest : public EnvFixture {
protected:
    void SetUp() override {
        EnvFixture::SetUp();
        EnvCloudsInit(&m_clouds);
        m_clouds.m_env = m_env;
        m_texture = StoreTexture(200, 8, 8, [](u32 x, u32 y) { return ((x ^ y) & 1) ? 0xC0FFFFFFu : 0x40E0E0E0u; });
        const MathRect rect = {-3072, -3072, 3072, 3072};
        m_terrain = terrain_test::Load(terrain_test::WrittenWorld(rect, Ridge), rect);
    }
    void TearDown() override {
        EnvCloudsDestroy(&m_clouds);
        TerrainDestroy(m_terrain);
        EnvFixture::TearDown();
    }
    void SetLayer(i32 index, float altitude, float band, u32 flags = 0x1) {
        Record(index)->flags = index == ENV_RECORD_GLOBAL ? 0xFFFFFFFF : flags;
        EnvSettings *c = Record(index);
        c->cloudTexture = m_texture;
        c->cloudAltitude = altitude;
        c->cloudBand = band;
        c->cloudOpacity = 1.0f;
        c->cloudTiling = 2.0f;
        c->cloudSpeed = 100.0f;
    }
    u32 AlphaTextureCount() const {
        u32 n = 0;
        for (HGrTexture t : m_clouds.m_alphaTextures)
            n += t != nullptr;
        return n;
    }

    CEnvClouds m_clouds;
    const char16_t *m_texture = nullptr;
    TerrainData *m_terrain = nullptr;
};

TEST_F(CloudTest, MasksAreBuiltFromHalfTheTerrainVerticesOncePerAltitude) {
    SetLayer(ENV_RECORD_GLOBAL, 1000, 0.25f);
    SetLayer(0, 1000, 0.5f); // the same altitude shares the global record's mask
    SetLayer(1, 2000, 0.0f); // band 0: no mask
    SetLayer(2, 3000, 0.1f, 0x40); // no cloud bit: no mask
    EnvCloudsBuildMasks(&m_clouds, m_terrain);
    ASSERT_EQ(AlphaTextureCount(), 1u);
    EXPECT_EQ(m_clouds.m_alphaKeys[0], 1000.0f);
    const CIGrTexture2dData *data = (const CIGrTexture2dData *)IGrTextureDataFromHandle(m_clouds.m_alphaTextures[0]);
    EXPECT_EQ(data->m_format, (u32)GR_FORMAT_DXT5);
    EXPECT_EQ(data->m_dims.x, 32u) << "65 vertices / 2";
    EXPECT_EQ(data->m_dims.y, 32u);
    EXPECT_EQ(data->m_levels, 6u);
    // Band 500 from 500 to 1000: vertex 2i stands 40 i high. Texel columns
    // 0..12 are below the band, 25 and beyond inside the sheet; the DXT5
    // alpha keeps the ramp to within a step.
    struct Texel {
        u32 i;
        u32 alpha;
    };
    const Texel texels[] = {{0, 255}, {12, 255}, {14, 223}, {18, 143}, {22, 63}, {25, 0}, {31, 0}};
    for (const Texel &t : texels) {
        const MathVec2 uv = {t.i / 31.0f, 0.5f}; // the sampler reads texel floor(u x 31)
        EXPECT_NEAR(GrTextureSampleAlpha(m_clouds.m_alphaTextures[0], uv, 0), t.alpha, 6) << t.i;
    }
}

TEST_F(CloudTest, MoreThanFiveAltitudesAreLoggedAndDrawWithoutAMask) {
    GrLogLines log;
    SetLayer(ENV_RECORD_GLOBAL, 1000, 0.25f);
    for (i32 z = 0; z < 4; ++z)
        SetLayer(z, 1100.0f + 100.0f * z, 0.25f);
    EnvCloudsBuildMasks(&m_clouds, m_terrain);
    EXPECT_EQ(AlphaTextureCount(), 5u);
    EXPECT_EQ(log.Count(u"Maps can have a maximum of 5 cloud alpha textures."), 0u);
    EnvCloudsDestroy(&m_clouds);
    EnvCloudsInit(&m_clouds);
    m_clouds.m_env = m_env;
    FreeEnvironment(m_env);
    m_env = MakeEnvironment(5);
    m_clouds.m_env = m_env;
    SetLayer(ENV_RECORD_GLOBAL, 1000, 0.25f);
    for (i32 z = 0; z < 5; ++z)
        SetLayer(z, 1100.0f + 100.0f * z, 0.25f);
    EnvCloudsBuildMasks(&m_clouds, m_terrain);
    EXPECT_EQ(AlphaTextureCount(), 5u);
    EXPECT_EQ(log.Count(u"Maps can have a maximum of 5 cloud alpha textures."), 1u);
    // The sixth altitude's layer has no mask: the plain material.
    EnvCloudsAddWeight(&m_clouds, 4, 1.0f);
    EnvCloudsUpdate(&m_clouds, 0, {1, 0, 0});
    ASSERT_NE(m_clouds.m_layers[0], nullptr);
    EXPECT_EQ(m_clouds.m_layerAlpha[0], 0u);
}

TEST_F(CloudTest, TheGlobalRecordAloneGivesOneLayerAtItsAltitude) {
    SetLayer(ENV_RECORD_GLOBAL, 1000, 0.25f);
    EnvCloudsBuildMasks(&m_clouds, m_terrain);
    EnvCloudsAddWeight(&m_clouds, ENV_RECORD_GLOBAL, 1.0f);
    EnvCloudsUpdate(&m_clouds, 0, {1, 0, 0});
    ASSERT_NE(m_clouds.m_layers[0], nullptr);
    EXPECT_EQ(m_clouds.m_layers[1], nullptr);
    EXPECT_EQ(m_clouds.m_layerAlpha[0], 1u);
    EXPECT_EQ(m_clouds.m_layerKey, 0xFFFFFFFFu);

    // The mask covers the current map's rect: the default map's.
    ASSERT_EQ(MapCreate(MAP_NULL_FILE_NAME, 0, nullptr, 0), 1u);
    CArray<HGrModel> list;
    EnvCloudsRenderPrepare(&m_clouds, {1536, -1536, -100}, &list);
    ASSERT_EQ(list.Count(), 1u);
    const CIGrModel *model = IGrModelFromHandle(list[0]);
    EXPECT_EQ(model->m_submodel[0].color, 0xFFFFFFFFu);
    EXPECT_EQ(IGrModelGetWorldMatrix((CIGrModel *)model, 0)->m[2][3], -1000.0f);
    u32 count;
    const GrMatrix *tex;
    IGrModelGetTextureTransformArray(model, &count, &tex);
    ASSERT_EQ(count, 2u);
    // Cloud texture: scale 2 about (u t, v t) with u = 1536 / 56144.
    EXPECT_FLOAT_EQ(tex[0].m[0][0], 2.0f);
    EXPECT_FLOAT_EQ(tex[0].m[0][3], 2.0f * 1536 / 56144);
    EXPECT_FLOAT_EQ(tex[0].m[1][3], -2.0f * 1536 / 56144);
    // Mask: the map rect once; the camera at (0.75, 1 - 0.25) of it.
    EXPECT_FLOAT_EQ(tex[1].m[0][0], 56144.0f / 6144);
    EXPECT_FLOAT_EQ(tex[1].m[1][1], -56144.0f / 6144);
    EXPECT_FLOAT_EQ(tex[1].m[0][3], 0.75f);
    EXPECT_FLOAT_EQ(tex[1].m[1][3], 0.75f);

    // At the altitude the layer is skipped.
    ArrayClear(list);
    EnvCloudsRenderPrepare(&m_clouds, {0, 0, -1000}, &list);
    EXPECT_EQ(list.Count(), 0u);
    MapDestroy();
}

TEST_F(CloudTest, TwoRecordsGetTwoLayersAndDriftWithTheWind) {
    SetLayer(ENV_RECORD_GLOBAL, 1000, 0.0f);
    SetLayer(1, 2000, 0.0f);
    Record(1)->cloudSpeed = 300.0f;
    Record(2); // zone 2 names no cloud texture
    EnvCloudsAddWeight(&m_clouds, ENV_RECORD_GLOBAL, 0.25f);
    EnvCloudsAddWeight(&m_clouds, 1, 0.75f);
    EnvCloudsUpdate(&m_clouds, 2.0f, {0.6f, 0.8f, 0});
    EXPECT_EQ(m_clouds.m_select[0].index, 1);
    EXPECT_EQ(m_clouds.m_layerKey, 0xFFFFFFFFu); // [1, global]
    ASSERT_NE(m_clouds.m_layers[0], nullptr);
    ASSERT_NE(m_clouds.m_layers[1], nullptr);
    EXPECT_EQ(m_clouds.m_layerAlpha[0] + m_clouds.m_layerAlpha[1], 0u);
    // speed = 0.75 x 300 + 0.25 x 100 = 250; drift = 250 x 2 x wind x 0.01.
    EXPECT_FLOAT_EQ(m_clouds.m_scrollU, 3.0f);
    EXPECT_FLOAT_EQ(m_clouds.m_scrollV, 4.0f);
    HGrModel first = m_clouds.m_layers[0];
    EnvCloudsUpdate(&m_clouds, 0, {1, 0, 0});
    EXPECT_EQ(m_clouds.m_layers[0], first) << "same selection: no rebuild";
    EnvCloudsInvalidate(&m_clouds);
    EnvCloudsUpdate(&m_clouds, 0, {1, 0, 0});
    EXPECT_NE(m_clouds.m_layers[0], nullptr);

    // A selection of a record without a texture draws nothing for it.
    ArrayClear(m_clouds.m_select);
    EnvCloudsAddWeight(&m_clouds, 2, 1.0f);
    EnvCloudsUpdate(&m_clouds, 0, {1, 0, 0});
    EXPECT_EQ(m_clouds.m_layers[0], nullptr);
    CArray<HGrModel> list;
    EnvCloudsRenderPrepare(&m_clouds, {0, 0, 0}, &list);
    EXPECT_EQ(list.Count(), 0u);
}

} // namespace
