// The sky: dome and billboard geometry, the selection and its key, the
// fixed-function materials, the blend of two records, the sun and the
// overlay scroll.
#include <cmath>
#include <cstring>

#include "engine/gr/grgeo.h"
#include "engine/gr/grmodel.h"
#include "engine/map/environment/sky.h"
#include "engine/map/environment/skyprograms.h"
#include "tests/engine/map/environment/env_fixture.h"

namespace sky_test {

namespace {

// Checks the sky from its raw geometry up to the models handed to the renderer. The geometry tests
// read vertices straight out of built geosets. The others drive one CEnvSky: Select fills its
// weighted record list, Update turns that list into textures, materials, sun and rotations, and
// the test reads the result from m_sky. Settings reach an update by two routes that tests change
// separately, the global record passed as an argument and the Current() settings. Tests of the
// fixed-function path switch the shader caps off before building anything; one test leaves them on
// to check the program materials.
constexpr float PI = 3.14159265358979f;

// Laid over the geoset's raw vertex bytes by a cast, so the order and size of these fields must
// match what the sky builders write.
struct Vertex {
    MathVec3 p;
    u32 color;
    float u, v;
};

// The result points into the geoset itself, so read it before the geoset's handle is released.
const CIGrGeosetData *GeosetData(const void *geoset) {
    return IGrGeosetFromHandle((HGrGeoset)geoset)->m_data;
}

TEST(SkyGeometry, TheDomeIsAWallUpToItsRadiusUnderAFlatCap) {
    HGrGeoset dome = EnvSkyBuildDome(1000.0f);
    const CIGrGeosetData *data = GeosetData(dome);
    // 11 rings of 24 vertices make 264; the 10 bands between them hold 23 quads of 6 indices each,
    // 10 x 23 x 6 = 1380.
    ASSERT_EQ(data->m_vertexCount, 264u);
    ASSERT_EQ(data->m_index.Count(), 1380u);
    const Vertex *v = (const Vertex *)data->m_vertex.m_data;
    // One ring's expected values: height and horizontal distance as fractions of the dome radius,
    // then the texture v. Up is negative z, hence the minus sign in the height check below.
    struct Row {
        u32 ring;
        float h, q, tv;
        u32 grey; // max(1, 255 (1 - v)^2), truncated
    };
    // Rings 0 to 5 keep the full radius while they rise, and from ring 5 on the height stays at 1
    // while the radius shrinks to 0. The grey for v = 0.75 is 255 x 0.0625 = 15.9, truncated to
    // 15; at v = 1 the formula gives 0 and the floor of 1 applies.
    const Row rows[] = {
        {0, 0, 1, 1, 1},           {1, 0.03125f, 1, 0.96875f, 1}, {3, 0.125f, 1, 0.875f, 3},
        {4, 0.25f, 1, 0.75f, 15},  {5, 1, 1, 0.25f, 143},        {6, 1, 0.5f, 0.125f, 195},
        {10, 1, 0, 0.001953f, 254},
    };
    for (const Row &row : rows)
        for (u32 i : {0u, 6u, 23u}) {
            const Vertex &x = v[24 * row.ring + i];
            // 24 columns span 23 steps, so column 23 lands on column 0 again. The duplicate is
            // needed for the texture seam: the two share a position but have u = 1 and u = 0.
            const float theta = 2 * PI * i / 23;
            EXPECT_NEAR(x.p.x, cosf(theta) * row.q * 1000, 0.01f) << row.ring << "/" << i;
            EXPECT_NEAR(x.p.y, sinf(theta) * row.q * 1000, 0.01f) << row.ring << "/" << i;
            EXPECT_FLOAT_EQ(x.p.z, -row.h * 1000) << row.ring;
            EXPECT_EQ(x.color, 0xFF000000u | row.grey * 0x010101u) << row.ring;
            EXPECT_FLOAT_EQ(x.u, 1.0f - i / 23.0f);
            EXPECT_FLOAT_EQ(x.v, row.tv);
        }
    // The first two quads of the lowest band. Vertex 24 lies directly above vertex 0, so quad 0 is
    // the triangles (0, 25, 1) and (0, 24, 25), and quad 1 is the same pattern moved one column
    // on.
    const u16 first[12] = {0, 25, 1, 0, 24, 25, 1, 26, 2, 1, 25, 26};
    EXPECT_EQ(memcmp(data->m_index.m_data, first, sizeof(first)), 0);
    // The last index is the last vertex, 263, which shows that the bands run to the top ring and
    // do not read past it.
    EXPECT_EQ(data->m_index[1379], 24 * 10 + 23);
    HandleRelease(dome);
}

TEST(SkyGeometry, TheBillboardFacesTheCentreWithAHorizontalEdge) {
    CEnvSky sky;
    EnvSkyInit(&sky);
    sky.m_domeRadius = 100.0f;
    // d = (0.6, 0, -0.8): across (0, -1, 0), up (-0.8, 0, -0.6).
    HGrGeoset quad = EnvSkyBuildBillboard(&sky, 10.0f, 5.0f, {0.6f, 0, -0.8f});
    const CIGrGeosetData *data = GeosetData(quad);
    ASSERT_EQ(data->m_vertexCount, 4u);
    const Vertex *v = (const Vertex *)data->m_vertex.m_data;
    // The centre is d x 100 = (60, 0, -80). The arguments 10 and 5 are half sizes: across x 10
    // moves a corner by 10 in y, and up x 5 is (-4, 0, -3). Vertex 0 is the centre - across x 10 +
    // up x 5, so u grows along across and v grows downward.
    const MathVec3 expect[4] = {{60 - 4, 10, -80 - 3}, {60 - 4, -10, -80 - 3}, {60 + 4, 10, -80 + 3},
                                {60 + 4, -10, -80 + 3}};
    const float uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (u32 k = 0; k < 4; ++k) {
        EXPECT_NEAR(v[k].p.x, expect[k].x, 1e-3f) << k;
        EXPECT_NEAR(v[k].p.y, expect[k].y, 1e-3f) << k;
        EXPECT_NEAR(v[k].p.z, expect[k].z, 1e-3f) << k;
        EXPECT_EQ(v[k].color, 0xFFFFFFFFu);
        EXPECT_EQ(v[k].u, uv[k][0]);
        EXPECT_EQ(v[k].v, uv[k][1]);
    }
    const u16 indices[6] = {0, 1, 2, 2, 1, 3};
    EXPECT_EQ(memcmp(data->m_index.m_data, indices, sizeof(indices)), 0);
    HandleRelease(quad);
    // Straight up the quad is still a square, not a collapsed one.
    quad = EnvSkyBuildBillboard(&sky, 10.0f, 10.0f, {0, 0, -1});
    v = (const Vertex *)GeosetData(quad)->m_vertex.m_data;
    // With d vertical its horizontal part has length 0, and dividing by that length to find the
    // across direction would leave NaN or infinity in the corners.
    for (u32 k = 0; k < 4; ++k)
        EXPECT_TRUE(std::isfinite(v[k].p.x) && std::isfinite(v[k].p.y));
    // Vertices 0 and 3 are opposite corners. A square of side 20 with its edges along x and y
    // gives 20 + 20 = 40; a collapsed quad gives less, and so does one turned about the vertical.
    EXPECT_NEAR(fabsf(v[0].p.x - v[3].p.x) + fabsf(v[0].p.y - v[3].p.y), 40.0f, 1e-3f);
    HandleRelease(quad);
    EnvSkyDestroy(&sky);
}

// Holds a sky wired by hand to the fixture's environment, with four small textures stored for it.
// Only the global record gets a sky texture here; a test that blends in another record sets that
// record's textures itself.
class SkyTest : public EnvFixture {
protected:
    void SetUp() override {
        EnvFixture::SetUp();
        EnvSkyInit(&m_sky);
        m_sky.m_env = m_env;
        // The sun test relies on this value: it expects the sun's centre at exactly this distance
        // from the origin.
        m_sky.m_farDist = ENV_FAR_DIST;
        // y x 30 reaches 210 at the last row, so the gradient stays within the green byte; m_ramp2
        // has its gradient in blue. The overlay varies in alpha alone, by column.
        m_ramp = StoreTexture(100, 4, 8, [](u32, u32 y) { return 0xFF000000u | (y * 30) << 8 | 0xC0; });
        m_overlay = StoreTexture(101, 8, 8, [](u32 x, u32) { return (x & 1) ? 0x80FFFFFFu : 0x00FFFFFFu; });
        m_ramp2 = StoreTexture(102, 4, 8, [](u32, u32 y) { return 0xFFC00000u | y * 30; });
        m_sun = StoreTexture(103, 8, 8, [](u32, u32) { return 0xFFFFFF80u; });
        Record(ENV_RECORD_GLOBAL)->skyTexture[0] = m_ramp;
    }
    void TearDown() override {
        // The sky goes first, while the environment it points to and the device still exist.
        EnvSkyDestroy(&m_sky);
        EnvFixture::TearDown();
    }
    // Replaces the whole selection. The order of the pairs matters when weights are equal, and
    // nothing is normalized here, so callers pass weights that add up to 1.
    void Select(std::vector<std::pair<i32, float>> weights) {
        ArrayClear(m_sky.m_selectArray);
        for (auto [index, weight] : weights)
            EnvSkyAddWeight(&m_sky, index, weight);
    }
    // The default dt of 0 advances no rotation, so tests can update repeatedly and see only the
    // effect of changed settings.
    void Update(float dt = 0.0f) {
        EnvSkyUpdate(&m_sky, dt, m_env, *Record(ENV_RECORD_GLOBAL));
    }
    CIGrMaterial *Material(HGrMaterial material) { return IGrMaterialFromHandle(Keep(material)); }
    const CIGrModel *Model(HGrModel model) { return IGrModelFromHandle(model); }

    CEnvSky m_sky;
    // These are file names, not texture handles: records store the pointers, and tests open the
    // same names to get textures to compare with.
    const char16_t *m_ramp = nullptr, *m_overlay = nullptr, *m_ramp2 = nullptr, *m_sun = nullptr;
};

TEST_F(SkyTest, TheUpdateKeepsTheTwoHeaviestRecordsAndKeysThem) {
    GrDeviceDisableCaps(m_device, ENV_TEST_SHADER_CAPS);
    struct Case {
        std::vector<std::pair<i32, float>> adds;
        u32 key;
        float w0, w1;
    };
    // The keys fit (first index << 8) | second index on 32-bit values: records 2 and 1 give
    // 0x0201, and the global record, index -1, followed by 3 gives 0xFFFFFF00 | 3. In the fourth
    // case record 2 is dropped and the rest rescaled: 0.5 / 0.8 = 0.625 and 0.3 / 0.8 = 0.375. In
    // the fifth, the two additions for record 2 merge into one entry of 0.5.
    const Case cases[] = {
        {{{-1, 1.0f}}, 0xFFFFFFFF, 1.0f, 0},
        {{{-1, 0.6f}, {3, 0.4f}}, 0xFFFFFF03, 0.6f, 0.4f}, // [global, 3]: low byte 3, the rest set
        {{{-1, 0.4f}, {3, 0.6f}}, 0xFFFFFFFF, 0.6f, 0.4f}, // [3, global]: all bits set
        {{{2, 0.2f}, {0, 0.5f}, {1, 0.3f}}, 0x0001, 0.625f, 0.375f},
        {{{2, 0.25f}, {2, 0.25f}, {1, 0.5f}}, 0x0201, 0.5f, 0.5f}, // equal weights keep their order
    };
    for (const Case &c : cases) {
        ArrayClear(m_sky.m_selectArray);
        float total = 0;
        for (auto [index, weight] : c.adds) {
            EnvSkyAddWeight(&m_sky, index, weight);
            total += weight;
        }
        EnvSkyNormalize(&m_sky, total);
        Update();
        EXPECT_EQ(m_sky.m_selectKey, c.key);
        // Computing the key afresh from the trimmed list must give the stored one, as a later
        // update compares the two to detect a change.
        EXPECT_EQ(EnvSkySelectKey(&m_sky), c.key);
        EXPECT_NEAR(m_sky.m_selectArray[0].weight, c.w0, 1e-6f);
        if (m_sky.m_selectArray.Count() > 1) {
            EXPECT_NEAR(m_sky.m_selectArray[1].weight, c.w1, 1e-6f);
        }
    }
}

TEST_F(SkyTest, FixedFunctionMaterialsHaveOneTwoOrFourLayers) {
    GrDeviceDisableCaps(m_device, ENV_TEST_SHADER_CAPS);
    Select({{-1, 1.0f}});
    Update();
    ASSERT_EQ(m_sky.m_useShaders, 0u);
    EXPECT_EQ(m_sky.m_upperDome, nullptr);
    HGrTexture ramp = GrTextureCreateFromFile(m_ramp, 0), overlay = GrTextureCreateFromFile(m_overlay, 0);
    HGrTexture ramp2 = GrTextureCreateFromFile(m_ramp2, 0);
    // A duplicate is handed to Keep so that the sky retains its own placeholder handle for
    // EnvSkyDestroy.
    HGrTexture none = (HGrTexture)HandleDuplicate(m_sky.m_placeHolderTexture);
    Keep(ramp), Keep(overlay), Keep(ramp2), Keep(none);
    struct Case {
        const char *what;
        u32 count;
        std::vector<HGrTexture> ramps, overlays;
        std::vector<HGrTexture> textures;
        std::vector<u32> ops, args;
        std::vector<i32> arrays, transforms;
    };
    // Each record contributes its ramp and then its overlay. Overlay layers are left out only when
    // no record has one: in the last case a single real overlay is enough to give four layers,
    // with the placeholder standing in for the second record's. The transforms column is compared
    // for that four-layer case alone, where the overlays use transform 0 and the ramps none (-1).
    const Case cases[] = {
        {"one record, no overlay", 1, {ramp}, {none}, {ramp}, {0}, {768}, {0}, {0}},
        {"one record", 1, {ramp}, {overlay}, {ramp, overlay}, {0, 7}, {768, 2816}, {0, 0}, {0, 0}},
        {"two records, no overlays", 2, {ramp, ramp2}, {none, none}, {ramp, ramp2}, {0, 7}, {768, 786}, {0, 0},
         {0, 0}},
        {"two records", 2, {ramp, ramp2}, {overlay, none}, {ramp, overlay, ramp2, none}, {0, 7, 7, 7},
         {768, 2816, 786, 2834}, {0, 0, 0, 0}, {-1, 0, -1, 0}},
    };
    for (const Case &c : cases) {
        CIGrMaterial *m = Material(EnvSkyBuildMaterial(&m_sky, c.count, c.ramps.data(), c.overlays.data()));
        ASSERT_NE(m, nullptr) << c.what;
        EXPECT_EQ(m->m_materialFlags, 448u) << c.what;
        EXPECT_EQ(m->m_sortOrder, 3u) << c.what;
        // The counts are asserted, not just expected, because the loops below index by the
        // expected size.
        ASSERT_EQ(m->m_textureSet->Count(), c.textures.size()) << c.what;
        for (u32 i = 0; i < c.textures.size(); ++i)
            EXPECT_EQ(m->m_textureSet->m_texture[i], IGrTextureFromHandle(c.textures[i])) << c.what << " " << i;
        const auto &layers = m->m_shader->m_data->normal;
        ASSERT_EQ(layers.texOp.Count(), c.ops.size()) << c.what;
        for (u32 i = 0; i < c.ops.size(); ++i) {
            EXPECT_EQ(layers.texOp[i], c.ops[i]) << c.what << " " << i;
            // Only the low 16 bits are compared; higher flag bits may differ without failing here.
            EXPECT_EQ(layers.texFlags[i] & 0xFFFF, c.args[i]) << c.what << " " << i;
            EXPECT_EQ(layers.texArray[i], c.arrays[i]) << c.what << " " << i;
        }
        if (c.ops.size() == 4) {
            for (u32 i = 0; i < 4; ++i)
                EXPECT_EQ(layers.texTransform[i], c.transforms[i]) << c.what << " " << i;
        }
    }
}

TEST_F(SkyTest, TwoRecordsMixByTheModelColourAndOneWritesNone) {
    GrDeviceDisableCaps(m_device, ENV_TEST_SHADER_CAPS);
    Record(2)->skyTexture[0] = m_ramp2;
    Select({{-1, 1.0f}});
    Update();
    // Read after the first update, so it is the colour the model has when the sky writes none.
    const u32 initial = Model(m_sky.m_dome)->m_submodel[0].color;
    Update();
    EXPECT_EQ(Model(m_sky.m_dome)->m_submodel[0].color, initial) << "one record: no blend colour";
    // Weights 0.3 and 0.7: the heavier first; c = 255 - floor(0.7 x 255) = 77.
    Select({{-1, 0.3f}, {2, 0.7f}});
    Update();
    EXPECT_EQ(m_sky.m_selectArray[0].index, 2);
    EXPECT_EQ(m_sky.m_selectKey, 0xFFFFFFFFu);
    // 77 is 0x4D, written to all four channels, alpha included. It is the lighter record's share,
    // about 0.3 of 255.
    EXPECT_EQ(Model(m_sky.m_dome)->m_submodel[0].color, 0x4D4D4D4Du);
}

TEST_F(SkyTest, MaterialsAreRebuiltOnlyWhenTheSelectionChanges) {
    GrDeviceDisableCaps(m_device, ENV_TEST_SHADER_CAPS);
    Record(3)->skyTexture[0] = m_ramp2;
    Select({{-1, 0.6f}, {3, 0.4f}});
    Update();
    // The two ids are watched separately: the shader id stands for the layer setup, the texture
    // set id for the textures bound to it.
    const u32 shader = Model(m_sky.m_dome)->m_submodel[0].shaderId;
    const u32 texSet = Model(m_sky.m_dome)->m_submodel[0].textureSetId;
    EXPECT_EQ(m_sky.m_selectKey, 0xFFFFFF03u);
    Record(3)->skyTexture[1] = m_overlay; // seen only when materials are built
    Update();
    EXPECT_EQ(Model(m_sky.m_dome)->m_submodel[0].textureSetId, texSet);
    // [zone 3, global]: all bits set, a different key.
    Select({{-1, 0.4f}, {3, 0.6f}});
    Update();
    EXPECT_EQ(m_sky.m_selectKey, 0xFFFFFFFFu);
    // Record 3's overlay is picked up by this rebuild, which takes the material from two layers to
    // four.
    EXPECT_NE(Model(m_sky.m_dome)->m_submodel[0].shaderId, shader) << "now with the zone's overlay";
    // Invalidation rebuilds for the same key.
    Record(3)->skyTexture[1] = nullptr;
    // The key stays 0xFFFFFFFF, so without this call the next update would keep the four-layer
    // material.
    EnvSkyInvalidate(&m_sky);
    Update();
    // With the overlay gone there are two layers again. The ramps are now in the opposite order
    // from the first build, yet the shader id matches because it does not depend on which textures
    // are bound.
    EXPECT_EQ(Model(m_sky.m_dome)->m_submodel[0].shaderId, shader);
}

TEST_F(SkyTest, WithoutShadersFirstTexturesAreKeptIn16BitsAndMissingOnesArePlaceHolders) {
    GrDeviceDisableCaps(m_device, ENV_TEST_SHADER_CAPS);
    // Flag 0x40 makes a record's sky textures load even though the record is not in the selection;
    // record 2 goes without it.
    Record(1)->flags = 0x40;
    m_names.push_back(Name(999)); // an archive file that does not exist
    // The record holds only the pointer, so the string is kept in m_names to outlive it.
    Record(1)->skyTexture[0] = m_names.back().c_str();
    Record(2)->skyTexture[0] = m_ramp2;          // no sky bit: not loaded
    Select({{-1, 1.0f}});
    Update();
    u32 entries = 0;
    for (EnvSkyTexture *e = m_sky.m_textures.Head(); e; e = m_sky.m_textures.Next(e))
        ++entries;
    // One entry for the global record's ramp and one for the missing name: a failed load still
    // gets an entry.
    EXPECT_EQ(entries, 2u);
    EnvSkyTexture *ramp = m_sky.m_textures.HashFindString(m_ramp, &EnvSkyTexture::name);
    ASSERT_NE(ramp, nullptr);
    // The stored picture has 8 bits per channel, so this format shows that the loader asked for
    // the smaller one.
    EXPECT_EQ(((CIGrTexture2dData *)IGrTextureDataFromHandle(ramp->texture))->m_format, (u32)GR_FORMAT_RGB565);
    EnvSkyTexture *missing = m_sky.m_textures.HashFindString(Record(1)->skyTexture[0], &EnvSkyTexture::name);
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(IGrTextureFromHandle(missing->texture), IGrTextureFromHandle(m_sky.m_placeHolderTexture));
    EXPECT_EQ(m_sky.m_textures.HashFindString(m_ramp2, &EnvSkyTexture::name), nullptr);
}

TEST_F(SkyTest, TheSunFollowsItsSizeTextureAndAngle) {
    GrDeviceDisableCaps(m_device, ENV_TEST_SHADER_CAPS);
    EnvSettings *global = Record(ENV_RECORD_GLOBAL);
    global->sunTexture = m_sun;
    global->sunSize = 0.01f;
    global->sunAngle = 0.5f;
    *Current() = *global;
    m_env->light.m_sunDir = {0, -0.6f, 0.8f};
    Select({{-1, 1.0f}});
    Update();
    ASSERT_NE(m_sky.m_sun, nullptr);
    // Looks the model up on every call because an update may replace it. The midpoint of opposite
    // corners 0 and 3 is the quad's centre.
    auto centre = [&] {
        const Vertex *v = (const Vertex *)static_cast<CIGrGeoset *>(IGrModelGetGeometry(Model(m_sky.m_sun), 0))->m_data->m_vertex.m_data;
        return MathVec3{(v[0].p.x + v[3].p.x) / 2, (v[0].p.y + v[3].p.y) / 2, (v[0].p.z + v[3].p.z) / 2};
    };
    // Valid only until the sun is rebuilt; after the next change of angle it would point into the
    // replaced geometry.
    const Vertex *v = (const Vertex *)static_cast<CIGrGeoset *>(IGrModelGetGeometry(Model(m_sky.m_sun), 0))->m_data->m_vertex.m_data;
    // The sun direction has no x part here, so the quad's horizontal edge runs along x and the x
    // difference is the full width: 0.01 x 25000 = 250 on each side of the centre.
    EXPECT_NEAR(fabsf(v[1].p.x - v[0].p.x), 2 * 250.0f, 0.05f) << "half size sunSize x 25000";
    // m_sunDir points from the sun toward the ground, so the sun stands at its negative: (0, -0.6,
    // 0.8) puts it at (0, 0.6, -0.8) times the far distance.
    EXPECT_NEAR(centre().y, 0.6f * ENV_FAR_DIST, 0.05f);
    EXPECT_NEAR(centre().z, -0.8f * ENV_FAR_DIST, 0.05f);

    // The angle alone changes: rebuilt at the new direction.
    HGrModel before = m_sky.m_sun;
    m_env->light.m_sunDir = {-0.8f, 0, 0.6f};
    EnvSettings next = *global;
    // Current() still holds 0.5 during the next update, so the angle differs between the two sets
    // of settings and the sun must be rebuilt.
    next.sunAngle = 0.7f;
    *global = next;
    Update();
    EXPECT_NE(m_sky.m_sun, before);
    EXPECT_NEAR(centre().x, 0.8f * ENV_FAR_DIST, 0.05f);
    *Current() = next;
    // Current() now equals the record passed to the update, so nothing differs and the same model
    // handle must survive.
    before = m_sky.m_sun;
    Update();
    EXPECT_EQ(m_sky.m_sun, before) << "unchanged settings keep the sun";
    // Size 0 removes it.
    global->sunSize = 0;
    Update();
    EXPECT_EQ(m_sky.m_sun, nullptr);
    CArray<HGrModel> list;
    EnvSkyRenderPrepare(&m_sky, 1, 0, 0, &list);
    // The dome alone: the sun is gone, and without shaders there is no upper dome.
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(list[0], m_sky.m_dome);
}

TEST_F(SkyTest, OverlaysTurnWithTheCurrentRotationAndScrollKeepsTheSign) {
    GrDeviceDisableCaps(m_device, ENV_TEST_SHADER_CAPS);
    Select({{-1, 1.0f}});
    // The rates are set in Current(), not in the global record that Update passes.
    Current()->skyRotation1 = -2.0f * PI;
    Current()->skyRotation2 = PI;
    // 4 s at -2 pi per 32 s: a quarter turn back.
    Update(4.0f);
    // The first rotation starts at 0 and gains -2 pi x 4 / 32 = -pi / 4. The second starts at pi /
    // 2 and gains pi x 4 / 32 = pi / 8.
    EXPECT_NEAR(m_sky.m_rotation1, -PI / 4, 1e-5f);
    EXPECT_NEAR(m_sky.m_rotation2, PI / 2 + PI / 8, 1e-5f);
    CArray<HGrModel> list;
    // The scroll is read from the dome's model only after this call, which turns the rotations
    // into texture transforms.
    EnvSkyRenderPrepare(&m_sky, 1, 0, 0, &list);
    u32 count;
    const GrMatrix *transforms;
    IGrModelGetTextureTransformArray(Model(m_sky.m_dome), &count, &transforms);
    ASSERT_GE(count, 1u);
    // The angle becomes a fraction of a full turn: (-pi / 4) / (2 pi) = -0.125, stored as the u
    // offset. The scale in m[0][0] stays 1.
    EXPECT_NEAR(transforms[0].m[0][3], -0.125f, 1e-6f) << "fmod keeps the sign: in (-1, 0]";
    EXPECT_EQ(transforms[0].m[0][0], 1.0f);
}

} // namespace

namespace {

TEST_F(SkyTest, WithShadersTheDomesTakeTheProgramMaterialsTheDeviceAccepts) {
    // Created before the first update so that lines logged while the sky builds its programs are
    // counted as well.
    GrLogLines log;
    Record(ENV_RECORD_GLOBAL)->skyTexture[1] = m_overlay;
    Record(ENV_RECORD_GLOBAL)->skyTexture[2] = m_overlay;
    Select({{-1, 1.0f}});
    Update();
    ASSERT_EQ(m_sky.m_useShaders, 1u);
    ASSERT_NE(m_sky.m_upperDome, nullptr);
    for (u32 slot = 0; slot < ENV_SKY_PIXEL_PROGRAMS; ++slot) {
        ASSERT_NE(m_sky.m_pixelPrograms[slot], nullptr);
        u32 bytes = 0;
        const void *data = EnvSkyGetMaterialFile(slot, &bytes);
        // The number of textures each material file is given: ramp and overlay for one record,
        // twice that for two, and for the upper dome one per record. The loop below fills them as
        // ramp, overlay, ramp, overlay.
        const u32 count = slot == ENV_SKY_PS_RAMP1 ? 2 : slot == ENV_SKY_PS_RAMP2 ? 4 : slot == ENV_SKY_PS_UPPER1 ? 1 : 2;
        HGrTexture textures[4];
        for (u32 i = 0; i < count; ++i)
            textures[i] = Keep(GrTextureCreateFromFile(i % 2 ? m_overlay : m_ramp, 0));
        HGrMaterial material = Keep(GrMaterialCreateFromData(bytes, data, count, textures, 0, nullptr, 192));
        EXPECT_TRUE(GrDeviceValidateMaterial(m_device, material)) << slot;
        // Being accepted is not enough: the shader must also be the binary kind, made of programs,
        // not fixed-function layers.
        EXPECT_TRUE(IGrMaterialFromHandle(material)->m_shader->IsBinary()) << slot;
    }
    for (HGrMaterialProgram program : m_sky.m_vertexPrograms)
        EXPECT_NE(program, nullptr);
    EXPECT_EQ(log.Count(u""), 0u) << "no shader data refused";

}

// The material files carry no fixed-function layers, so a device without
// programs refuses them and the sky builds its own layers.
TEST_F(SkyTest, ADeviceWithoutProgramsRefusesTheMaterialFiles) {
    GrDeviceDisableCaps(m_device, ENV_TEST_SHADER_CAPS);
    HGrTexture ramp = Keep(GrTextureCreateFromFile(m_ramp, 0)), overlay = Keep(GrTextureCreateFromFile(m_overlay, 0));
    const HGrTexture textures[2] = {ramp, overlay};
    u32 bytes = 0;
    const void *data = EnvSkyGetMaterialFile(ENV_SKY_PS_RAMP1, &bytes);
    // The file gets its full two textures, as in the test above where the same slot is accepted,
    // so the disabled caps are the only reason left for the refusal.
    EXPECT_FALSE(GrDeviceValidateMaterial(m_device, Keep(GrMaterialCreateFromData(bytes, data, 2, textures, 0,
                                                                                 nullptr, 192))));
}

} // namespace

} // namespace sky_test
