// The environment chunk: what a written chunk loads into, and the chunks
// that are refused (with nothing left allocated).
#include <cmath>
#include <cstring>
#include <functional>

#include "tests/engine/map/environment/env_fixture.h"

namespace {

// A chunk of two zones, a tag of each kind and a polygon zone, its tables
// holding two rows each.
MapwEnv TwoZones() {
    MapwEnv env;
    env.names = {u"sky/ramp", u"clouds/wisp", u"water/pattern"};
    env.clouds.push_back({128, 64, 2400, 255, 255, 1});
    env.postProcs.push_back({});
    env.fogs.push_back({{200, 100, 0}, 2000, 20000, -50, -60});
    env.lights.push_back({});
    env.auxNames.push_back(0);
    env.skies[0].textures[0] = 0;
    env.skies.push_back({});
    env.waters[0].texture0 = 2;
    env.waters.push_back({});
    env.winds.push_back({10, 64, 0, 255});
    env.zones.push_back({{{1, 0, 1, 0, 0, 0, 0, 1}}, 100, -200, 500, 1000});
    env.zones.push_back({{}, 0, 0, 0, 0});
    env.tags.push_back({7, 0, 0});
    env.tags.push_back({8, 0xFFFF, 3});
    env.polygons.push_back({1, {{0, 0}, {400, 0}, {400, 200}, {0, 200}}});
    return env;
}

TEST_F(EnvTest, ImportFillsTheGlobalRecordZonesTagsAndPolygons) {
    CEnvironment *env = Import(TwoZones());
    ASSERT_NE(env, nullptr);

    const EnvRecord &g = env->m_global;
    EXPECT_EQ(g.flags, ENV_BLOCK_ALL);
    EXPECT_EQ(g.index, -1);
    EXPECT_FLOAT_EQ(g.sunAngle, 32 * 0.024543693f);
    EXPECT_FLOAT_EQ(g.cloudOpacity, 255 / 256.0f) << "a fraction byte of 255 is not 1";
    EXPECT_FLOAT_EQ(g.cloudTiling, 1.0f);
    EXPECT_FLOAT_EQ(g.fogEnd, 15000.0f);
    EXPECT_FLOAT_EQ(g.hazeNear, -1000.0f);
    ASSERT_NE(g.skyTexture[0], nullptr);
    EXPECT_EQ(std::u16string(g.skyTexture[0]), u"sky/ramp");
    EXPECT_EQ(g.skyTexture[1], nullptr);
    EXPECT_EQ(std::u16string(g.waterTexture0), u"water/pattern");
    EXPECT_FLOAT_EQ(g.skyHazeOffset, 0.0f) << "15-byte sky rows carry no haze offset";
    EXPECT_FLOAT_EQ(g.skyRotation1, 0.0f);

    ASSERT_EQ(env->envArray.Count(), 2u);
    const EnvRecord &a = *env->envArray[0];
    EXPECT_EQ(a.flags, ENV_BLOCK_CLOUD | ENV_BLOCK_FOG | ENV_BLOCK_WIND);
    EXPECT_FLOAT_EQ(a.x, 100.0f);
    EXPECT_FLOAT_EQ(a.y, -200.0f);
    EXPECT_FLOAT_EQ(a.innerRadiusSq, 250000.0f);
    EXPECT_FLOAT_EQ(a.outerRadiusSq, 1000000.0f);
    EXPECT_FLOAT_EQ(a.cloudAltitude, 2400.0f);
    EXPECT_FLOAT_EQ(a.cloudTiling, 1.0f + 255 * 15.0f / 256.0f);
    EXPECT_EQ(std::u16string(a.cloudTexture), u"clouds/wisp");
    EXPECT_EQ(a.fogColor, (EnvColor{200, 100, 0}));
    EXPECT_FLOAT_EQ(a.hazeFar, -60.0f);
    EXPECT_FLOAT_EQ(a.windElevation, 1.5707964f) << "byte 64 is a quarter turn exactly";
    EXPECT_FLOAT_EQ(a.windSpeed, 255 * 3.90625f);
    EXPECT_EQ(a.waterTexture0, g.waterTexture0) << "row 0 read even where the zone takes the global block";
    ASSERT_NE(a.tag, nullptr);
    EXPECT_EQ(a.tag->key, 7u);

    // A zone of all indices 0 defines no block but holds row 0 of every table.
    const EnvRecord &b = *env->envArray[1];
    EXPECT_EQ(b.flags, 0u);
    EXPECT_EQ(b.skyTexture[0], g.skyTexture[0]);
    // Its polygon sets the centre (the mean) and the farthest vertex.
    ASSERT_EQ(b.polygon.Count(), 4u);
    EXPECT_FLOAT_EQ(b.x, 200.0f);
    EXPECT_FLOAT_EQ(b.y, 100.0f);
    EXPECT_FLOAT_EQ(b.outerRadiusSq, 200.0f * 200 + 100.0f * 100);

    // The global tag keeps only the inactive bit.
    ASSERT_NE(g.tag, nullptr);
    EXPECT_EQ(g.tag->key, 8u);
    EXPECT_EQ(g.tag->index, -1);
    EXPECT_EQ(g.tag->flags, ENV_TAG_INACTIVE);

    u32 references = 0;
    EXPECT_EQ(EnvNamesCount(&references), 3u) << "names are interned once";
    EXPECT_GT(references, 3u);
    EnvFree(env);
}

TEST_F(EnvTest, ImportReadsTheRowFormsOfTheVersion) {
    MapwEnv env;
    env.version = 16 | 0x10000;
    env.skies[0].hazeOffset = 128;
    env.winds[0].elevation = 65;
    CEnvironment *e = Import(env);
    ASSERT_NE(e, nullptr);
    EXPECT_FLOAT_EQ(e->m_global.skyHazeOffset, 0.5f);
    EXPECT_FLOAT_EQ(e->m_global.windElevation, (65 - 256) * 6.2831855f / 256) << "beyond a quarter turn: negative";
    EnvFree(e);
}

// Every way a chunk is refused: the import answers null and keeps nothing
// (the sanitizer sees a leak, the fixture a name still interned).
TEST_F(EnvTest, RefusedChunksLeaveNothingAllocated) {
    struct Case {
        const char *what;
        std::function<void(MapwEnv &)> edit;
        std::function<void(std::vector<uint8_t> &)> bytes;
    };
    const std::vector<Case> cases = {
        {"wrong magic", nullptr, [](std::vector<uint8_t> &c) { c[0] ^= 1; }},
        {"version low half 15", [](MapwEnv &e) { e.version = 15; }, nullptr},
        {"tag 10 for tag 11", [](MapwEnv &e) { e.polygons.clear(); },
         [](std::vector<uint8_t> &c) {
             // The tag list is empty: its tag is the fourth byte from the end.
             ASSERT_EQ(c[c.size() - 4], 11);
             c[c.size() - 4] = 10;
         }},
        {"no end tag", nullptr, [](std::vector<uint8_t> &c) { c.pop_back(); }},
        {"row index out of its table", [](MapwEnv &e) { e.zones[0].ref.rows[3] = 2; }, nullptr},
        {"global index out of its table", [](MapwEnv &e) { e.global.rows[6] = 2; }, nullptr},
        {"water type 4", [](MapwEnv &e) {
             e.waters[1].type = 4;
             e.zones[0].ref.rows[6] = 1;
         }, nullptr},
        {"name index beyond the list", [](MapwEnv &e) { e.clouds[1].texture = 3; }, nullptr},
        {"name without a list", [](MapwEnv &e) { e.names.clear(); }, nullptr},
        {"tag naming no zone", [](MapwEnv &e) { e.tags.push_back({9, 2, 0}); }, nullptr},
        {"polygon naming no zone", [](MapwEnv &e) { e.polygons[0].zone = 2; }, nullptr},
        {"polygon of two vertices", [](MapwEnv &e) { e.polygons[0].points.resize(2); }, nullptr},
        {"polygon of no vertex", [](MapwEnv &e) { e.polygons[0].points.clear(); }, nullptr},
        {"polygon not finite", [](MapwEnv &e) { e.polygons[0].points[1].first = INFINITY; }, nullptr},
        {"polygon centre beyond floats",
         [](MapwEnv &e) { e.polygons[0].points = {{3e38f, 0}, {3e38f, 1}, {3e38f, 2}}; }, nullptr},
    };
    for (const Case &c : cases) {
        MapwEnv env = TwoZones();
        env.tags.clear();
        if (c.edit)
            c.edit(env);
        std::vector<uint8_t> chunk = MapwEnvChunk(env);
        if (c.bytes)
            c.bytes(chunk);
        const std::u16string names = EnvTestNames(env.names);
        EXPECT_EQ(EnvDataImport((u32)chunk.size(), chunk.data(), env.names.empty() ? nullptr : names.c_str()),
                  nullptr)
            << c.what;
        EXPECT_EQ(EnvNamesCount(nullptr), 0u) << c.what;
    }

    // Every cut of a valid chunk is refused, wherever it falls.
    const MapwEnv env = TwoZones();
    const std::vector<uint8_t> chunk = MapwEnvChunk(env);
    const std::u16string names = EnvTestNames(env.names);
    for (size_t cut = 0; cut < chunk.size(); ++cut)
        EXPECT_EQ(EnvDataImport((u32)cut, chunk.data(), names.c_str()), nullptr) << "cut at " << cut;
    EXPECT_EQ(EnvNamesCount(nullptr), 0u);
}

TEST_F(EnvTest, AChunkWithoutPolygonsOrZonesLoads) {
    MapwEnv env; // one row per table, no zones, tags or polygons
    CEnvironment *e = Import(env);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->envArray.Count(), 0u);
    EXPECT_EQ(e->m_tags.Head(), nullptr);
    EXPECT_FLOAT_EQ(e->m_global.lightIntensity, 204 / 256.0f);
    EnvFree(e);
}

} // namespace
