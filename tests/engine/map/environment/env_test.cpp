// The environment object: zone weights, the blend of a camera walk through
// two zones as the renderer, the lights and the stand-ins see it, tags and
// fades, fireworks, and the accessors.
#include <cmath>

#include "engine/gr/grlight.h"
#include "engine/model/mdlint.h"
#include "tests/engine/map/environment/env_fixture.h"

namespace {

void Circle(EnvRecord *r, float inner, float outer) {
    (EnvSettings &)*r = {};
    r->innerRadiusSq = inner * inner;
    r->outerRadiusSq = outer * outer;
}

TEST_F(EnvTest, ZoneWeights) {
    EnvRecord circle, equal, square, fading;
    Circle(&circle, 500, 1000);
    Circle(&equal, 300, 300);
    Circle(&square, 0, 0);
    Circle(&fading, 0, 0);
    for (MathVec2 p : {MathVec2{0, 0}, MathVec2{400, 0}, MathVec2{400, 400}, MathVec2{0, 400}}) {
        ArrayAdd(square.polygon, p);
        ArrayAdd(fading.polygon, p);
    }
    fading.innerRadiusSq = 100.0f * 100.0f;

    struct Case {
        const EnvRecord *zone;
        MathVec2 point;
        bool inside;
        float weight;
    } cases[] = {
        {&circle, {100, 0}, true, 1.0f},
        {&circle, {800, 0}, true, (1e6f - 640000) / 750000}, // linear in the squared distance
        {&circle, {0, 1000}, true, 0.0f},                    // on the outer circle: found, weight 0
        {&circle, {0, 1001}, false, 0},
        {&equal, {0, 299}, true, 1.0f},
        {&equal, {300, 0}, true, 0.0f}, // equal radii: no division by zero on the circle
        {&equal, {0, 301}, false, 0},
        {&square, {5, 5}, true, 1.0f},
        {&square, {-5, 5}, false, 0},
        {&fading, {50, 200}, true, 0.25f}, // 50 from the nearest edge, fade distance 100
        {&fading, {200, 200}, true, 1.0f},
    };
    for (const Case &c : cases) {
        float w = -1;
        EXPECT_EQ(EnvZoneGetWeight(c.point, *c.zone, &w), c.inside) << c.point.x << "," << c.point.y;
        if (c.inside) {
            EXPECT_FLOAT_EQ(w, c.weight) << c.point.x << "," << c.point.y;
        }
    }
}

// Zone A at the origin and zone B at (1600, 0), both of radii 500 and 1000,
// with fogs of their own; A also brings a light, B takes the global one.
MapwEnv Walk() {
    MapwEnv env;
    env.fogs[0] = {{0, 0, 0}, 1000, 10000, -100, -200};
    env.fogs.push_back({{200, 100, 0}, 2000, 20000, -100, -200});
    env.fogs.push_back({{0, 100, 200}, 3000, 30000, -300, -400});
    env.lights[0] = {{10, 10, 10}, 64, {255, 255, 255}, 128};
    env.lights.push_back({{10, 10, 10}, 64, {0, 0, 255}, 255});
    env.skies.push_back({});
    env.clouds.push_back({});
    env.zones.push_back({{{1, 0, 1, 1, 0, 1, 0, 0}}, 0, 0, 500, 1000});
    env.zones.push_back({{{0, 0, 2, 0, 0, 0, 0, 0}}, 1600, 0, 500, 1000});
    return env;
}

TEST_F(EnvTest, ACameraWalkThroughTwoZonesBlendsFogAndLightSendingOnlyChanges) {
    CEnvironment *env = Load(Walk());
    ASSERT_NE(env, nullptr);
    std::vector<DdiCmdSetFog> fogs = FlushFog();
    ASSERT_EQ(fogs.size(), 1u) << "the global fog goes out at start";
    EXPECT_EQ(fogs[0].color, 0xFF000000u);
    EXPECT_EQ(fogs[0].end, 10000.0f);

    const MathVec3 view = {0, 1, 0};
    CIGrLight *sun = IGrLightFromHandle(env->light.m_sunLight);
    auto at = [&](float x) { EnvUpdate(env, nullptr, 0.1f, {x, 0, -100}, view); };

    // Outside every zone: exactly the global settings, nothing re-sent.
    at(-2500);
    EXPECT_EQ(FlushFog().size(), 0u);
    EXPECT_EQ(env->m_current.fogColor, (EnvColor{0, 0, 0}));
    ASSERT_EQ(env->sky.m_selectArray.Count(), 1u);
    EXPECT_EQ(env->sky.m_selectArray[0].index, -1);
    EXPECT_FLOAT_EQ(env->sky.m_selectArray[0].weight, 1.0f);

    // In A alone: A's fog and light.
    at(0);
    fogs = FlushFog();
    ASSERT_EQ(fogs.size(), 1u);
    EXPECT_EQ(fogs[0].color, 0xFF0064C8u);
    EXPECT_EQ(fogs[0].start, 2000.0f);
    EXPECT_EQ(fogs[0].end, 20000.0f);
    EXPECT_EQ(env->m_current.lightColor, (EnvColor{0, 0, 255}));
    EXPECT_FLOAT_EQ(sun->m_color.z, 255 * (255 / 256.0f) / 255);
    EXPECT_FLOAT_EQ(sun->m_color.x, 0.0f);
    at(0);
    EXPECT_EQ(FlushFog().size(), 0u) << "unchanged fog is not sent again";

    // Half way: each zone weighs 0.48 and the global the remaining 0.04.
    at(800);
    fogs = FlushFog();
    ASSERT_EQ(fogs.size(), 1u);
    EXPECT_EQ(env->m_current.fogColor, (EnvColor{96, 96, 96}));
    EXPECT_NEAR(fogs[0].start, 2440.0f, 0.01f);
    EXPECT_NEAR(fogs[0].end, 24400.0f, 0.1f);
    EXPECT_NEAR(env->m_current.hazeFar, 0.48f * -200 + 0.48f * -400 + 0.04f * -200, 0.01f);
    EXPECT_EQ(env->m_current.lightColor, (EnvColor{133, 133, 255}));
    EXPECT_NEAR(env->m_current.lightIntensity, 0.48f * (255 / 256.0f) + 0.52f * 0.5f, 1e-5f);
    EXPECT_NEAR(sun->m_color.z, env->m_current.lightIntensity, 1e-5f);
    // A defines the sky, B does not: B's weight goes to the global record,
    // which the sky then puts first as the heavier.
    ASSERT_EQ(env->sky.m_selectArray.Count(), 2u);
    EXPECT_EQ(env->sky.m_selectArray[0].index, -1);
    EXPECT_NEAR(env->sky.m_selectArray[0].weight, 0.52f, 1e-5f);
    EXPECT_EQ(env->sky.m_selectArray[1].index, 0);
    EXPECT_NEAR(env->sky.m_selectArray[1].weight, 0.48f, 1e-5f);

    // In B alone: B's fog, the global light back.
    at(1600);
    fogs = FlushFog();
    ASSERT_EQ(fogs.size(), 1u);
    EXPECT_EQ(fogs[0].color, 0xFFC86400u);
    EXPECT_EQ(env->m_current.lightColor, (EnvColor{255, 255, 255}));

    // A new fog scale re-sends the fog with the end scaled.
    EnvSetFogScale(1.55f);
    at(1600);
    fogs = FlushFog();
    ASSERT_EQ(fogs.size(), 1u);
    EXPECT_FLOAT_EQ(fogs[0].end, 30000.0f * 1.55f);

    // The sky was made on the first step and the clouds built their layers.
    EXPECT_EQ(env->sky.m_created, 1u);
    EXPECT_NE(env->sky.m_selectKey, ENV_SKY_KEY_STALE);
    EXPECT_NE(env->clouds.m_layerKey, ENV_CLOUD_KEY_STALE);
    // The walk's environments keep the scene untinted.
    PostProcEffectState post;
    PostProcGetEffectState(&post);
    EXPECT_FLOAT_EQ(post.tint[0], 0.0f);
    EXPECT_NEAR(post.tint[1], 1.0f, 1.0f / 255);
    EnvDestroy(env);
    fogs = FlushFog();
    ASSERT_EQ(fogs.size(), 1u);
    EXPECT_EQ(fogs[0].color, 0u) << "fog off with the environment";
    EXPECT_EQ(fogs[0].end, 0.0f);
}

TEST_F(EnvTest, OverlappingZonesAverageAndTheFirstOwnsTheClouds) {
    MapwEnv walk = Walk();
    walk.zones[1].x = 100; // B over A
    walk.zones[1].ref.rows[0] = 1;
    walk.tags.push_back({5, 1, 0});
    CEnvironment *env = Load(walk);
    ASSERT_NE(env, nullptr);
    EnvUpdate(env, nullptr, 0.1f, {50, 0, 0}, {0, 1, 0});
    EXPECT_EQ(env->m_current.fogColor, (EnvColor{100, 100, 100}));
    ASSERT_EQ(env->clouds.m_select.Count(), 2u);
    EXPECT_FLOAT_EQ(env->clouds.m_select[0].weight, 0.5f);
    EXPECT_FLOAT_EQ(env->clouds.m_select[1].weight, 0.5f);

    // An inactive tag takes its zone out, however close the camera.
    env->envArray[1]->tag->flags = ENV_TAG_INACTIVE;
    EnvUpdate(env, nullptr, 0.1f, {50, 0, 0}, {0, 1, 0});
    EXPECT_EQ(env->m_current.fogColor, (EnvColor{200, 100, 0}));
    EnvDestroy(env);
}

TEST_F(EnvTest, FadeCopiesSettingsBetweenTaggedRecords) {
    MapwEnv walk = Walk();
    walk.names = {u"fog/texture"};
    walk.clouds[1].texture = 0;
    walk.tags = {{1, 0, 0}, {2, 1, 0}, {3, 0xFFFF, 0}};
    CEnvironment *env = Load(walk);
    ASSERT_NE(env, nullptr);
    // Sky and clouds are built for the selection: a fade makes them stale.
    auto fresh = [&] {
        EnvUpdate(env, nullptr, 0.1f, {0, 0, 0}, {0, 1, 0});
        return env->sky.m_selectKey != ENV_SKY_KEY_STALE && env->clouds.m_layerKey != ENV_CLOUD_KEY_STALE;
    };
    auto stale = [&] {
        return env->sky.m_selectKey == ENV_SKY_KEY_STALE && env->clouds.m_layerKey == ENV_CLOUD_KEY_STALE;
    };
    ASSERT_TRUE(fresh());

    // B's settings into A: A's blocks, A's place.
    EnvFade(env, 1, 2);
    EXPECT_EQ(env->envArray[0]->fogColor, (EnvColor{0, 100, 200}));
    EXPECT_FLOAT_EQ(env->envArray[0]->x, 0.0f);
    EXPECT_EQ(env->envArray[0]->flags, ENV_BLOCK_CLOUD | ENV_BLOCK_FOG | ENV_BLOCK_LIGHT | ENV_BLOCK_SKY);
    EXPECT_TRUE(stale());

    // An unknown destination is the global record; the global record as
    // source is its own settings.
    EnvFade(env, 99, 1);
    EXPECT_EQ(env->m_global.fogColor, (EnvColor{0, 100, 200}));
    EnvFade(env, 2, 3);
    EXPECT_EQ(env->envArray[1]->fogColor, (EnvColor{0, 100, 200}));

    // An unknown source changes nothing; the same record only marks stale.
    ASSERT_TRUE(fresh());
    EnvFade(env, 1, 99);
    EXPECT_FALSE(stale());
    EnvFade(env, 1, 1);
    EXPECT_TRUE(stale());
    EnvDestroy(env);
}

TEST_F(EnvTest, FireworksSwitchToNightAndBack) {
    MapwEnv env;
    env.names = {u"sky/ramp", u"sky/overlay"};
    env.skies[0].textures[0] = 0;
    env.skies[0].textures[1] = 1;
    CEnvironment *e = Load(env);
    ASSERT_NE(e, nullptr);
    const EnvSettings before = e->m_global;
    EnvUpdate(e, nullptr, 0.1f, {0, 0, 0}, {0, 1, 0});

    {
        std::u16string night = u"sky/night"; // the caller's string goes away
        EnvStartFireworks(e, u"a", u"b", u"c", u"d", night.c_str(), nullptr, 1);
        const CFireworks *display = e->m_fireworks;
        ASSERT_NE(display, nullptr);
        EnvStartFireworks(e, u"a", u"b", u"c", u"d", night.c_str(), nullptr, 1);
        EXPECT_EQ(e->m_fireworks, display) << "one display at a time";
        const EnvSkyTexture *kept = e->sky.m_textures.HashFindString(night.c_str(), &EnvSkyTexture::name);
        ASSERT_NE(kept, nullptr);
        EXPECT_NE(kept->name, night.c_str()) << "the sky keeps an interned copy";
    }
    EXPECT_EQ(e->m_global.fogColor, (EnvColor{0, 0, 0}));
    EXPECT_FLOAT_EQ(e->m_global.bloom, 0.6f);
    EXPECT_EQ(e->m_global.skyTexture[0], before.skyTexture[0]);
    EXPECT_EQ(e->m_global.skyTexture[1], nullptr);
    EXPECT_EQ(e->sky.m_selectKey, ENV_SKY_KEY_STALE) << "the sky is rebuilt for the night";

    // The display runs in the environment's frame and draws with its sky.
    EnvUpdate(e, nullptr, 0.1f, {0, 0, 0}, {0, 1, 0});
    CArray<HGrModel> list;
    EnvRenderPrepare(e, {0, 0, 0}, &list);
    ASSERT_GE(list.Count(), 2u);
    EXPECT_EQ(list[list.Count() - 1], e->m_fireworks->m_model) << "the display after the sky";
    EXPECT_EQ(list[0], e->sky.m_dome) << "no cloud layer: the dome first";

    EnvStopFireworks(e);
    EXPECT_EQ(e->m_fireworks, nullptr);
    EXPECT_EQ(e->m_global.fogColor, before.fogColor);
    EXPECT_EQ(e->m_global.skyTexture[1], before.skyTexture[1]);

    // Destroyed while a display runs: it ends and the names balance.
    EnvStartFireworks(e, u"a", u"b", u"c", u"d", nullptr, nullptr, 0);
    EnvDestroy(e);

    // A display may start before the environment's first frame, when the
    // sky is not made yet: its night sky is then read when the sky is.
    e = Load(env);
    ASSERT_NE(e, nullptr);
    EnvStartFireworks(e, u"a", u"b", u"c", u"d", u"sky/night", nullptr, 0);
    EXPECT_EQ(e->sky.m_created, 0u);
    EnvUpdate(e, nullptr, 0.1f, {0, 0, 0}, {0, 1, 0});
    EXPECT_NE(e->sky.m_textures.HashFindString(u"sky/night", &EnvSkyTexture::name), nullptr);
    EnvDestroy(e);
}

TEST_F(EnvTest, LightsFollowTheSunAngleAndTheView) {
    MapwEnv env;
    env.sunAngle = 0;
    CEnvironment *e = Load(env);
    ASSERT_NE(e, nullptr);
    MathVec3 dir;
    EnvGetLightDirection(e, &dir);
    EXPECT_FLOAT_EQ(dir.x, 1.0f);
    EXPECT_FLOAT_EQ(dir.z, 0.0f);

    // The fill light: from behind the camera, tilted up by a third of a half turn.
    CIGrLight *fill = IGrLightFromHandle(e->light.m_fillLight);
    EnvUpdate(e, nullptr, 0.1f, {0, 0, 0}, {0, 1, 0});
    // (The renderer normalises directions to about 8 bits.)
    EXPECT_NEAR(fill->m_vector.x, 0.0f, 1e-6f);
    EXPECT_NEAR(std::fabs(fill->m_vector.y), 0.5f, 0.01f);
    EXPECT_NEAR(std::fabs(fill->m_vector.z), 0.8660254f, 0.01f);
    // A vertical view still gives the fill light a direction.
    EnvUpdate(e, nullptr, 0.1f, {0, 0, 0}, {0, 0, 1});
    EXPECT_NEAR(MathVec3LengthSq(fill->m_vector), 1.0f, 0.02f);

    // A quarter turn of the sun, by a fade from a tagged global record.
    e->m_global.sunAngle = 1.5707964f;
    EnvLightUpdate(&e->light, {0, 1, 0}, e->m_current, e->m_global);
    EnvGetLightDirection(e, &dir);
    EXPECT_NEAR(dir.x, 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(dir.z, 1.0f);
    EXPECT_NEAR(IGrLightFromHandle(e->light.m_sunLight)->m_vector.z, 1.0f, 0.01f);

    EnvSelectLightZone(e, 2);
    EXPECT_EQ(IGrLightZoneGetCurrent(), IGrLightZoneFromHandle(e->light.m_sunZone));
    EnvSelectLightZone(e, 1);
    EXPECT_EQ(IGrLightZoneGetCurrent(), IGrLightZoneFromHandle(e->light.m_fillZone));
    EnvSelectLightZone(e, 0);
    EXPECT_EQ(IGrLightZoneGetCurrent(), IGrLightZoneGetGlobal());
    EnvDestroy(e);
}

TEST_F(EnvTest, DefaultEnvironmentAndAccessors) {
    CEnvironment *e = EnvCreate(m_rect);
    EXPECT_EQ(e->m_global.fogColor, (EnvColor{128, 128, 96}));
    EXPECT_FLOAT_EQ(EnvGetVisibleDistance(e), 15000.0f);
    EnvSetFogScale(1.55f);
    EnvUpdate(e, nullptr, 0.1f, {0, 0, 0}, {0, 1, 0});
    EXPECT_FLOAT_EQ(EnvGetVisibleDistance(e), 30750.0f);
    EnvSetFogScale(0.05f);
    EXPECT_FLOAT_EQ(EnvGetFogScale(), 0.1f);
    EXPECT_EQ(EnvGetWaterType(e), 1u);
    EXPECT_EQ(EnvGetWaterFlags(e), 7u);
    EnvLightWords words;
    EnvGetBaseLight(e, &words);
    EXPECT_EQ(words.lightColor, 0x00FFFF80u);
    EXPECT_FLOAT_EQ(words.sunAngle, 0.7853982f);
    PostProcEffectState post;
    PostProcGetEffectState(&post);
    EXPECT_NEAR(post.tint[1], 1.0f, 1.0f / 255);
    EXPECT_NEAR(post.tintColor[2], 1.0f, 1.0f / 255) << "blue at full";
    EnvDestroy(e);
}

TEST_F(EnvTest, WaterAndWindGetTheBlendedSettings) {
    MapwEnv env;
    env.names = {u"water/pattern"};
    env.waters[0].texture0 = 0;
    env.waters[0].level = 12.5f;
    env.winds[0] = {64, 0, 0, 128}; // a quarter turn, level, 500 units
    MapWaterResetWaves();
    MapWater *water = MapWaterCreate();
    CEnvironment *e = Load(env, water);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(std::u16string(water->patternName.m_data), u"water/pattern");
    EnvUpdate(e, water, 0.1f, {0, 0, 0}, {0, 1, 0});
    // The level is the swell (weight 2 x P0 = 2) about the negated level.
    const float swell = 0.75f * std::sin(0.23271058f) + 0.5f * std::sin(0.09336085f) + 0.25f * std::sin(0.02861196f);
    EXPECT_NEAR(MapWaterGetLevel(water), 2 * swell - 12.5f, 1e-4f);
    EXPECT_EQ(water->discRadius, 33941.0f) << "the disc is as wide as the sky";
    ASSERT_NE(water->m_technique, MAP_WATER_NO_TECHNIQUE);
    EXPECT_EQ(EnvGetWaterReflect(e), water->m_technique >= 1 ? 1u : 0u);
    EXPECT_NEAR(IModelGetWind().y, 500.0f, 5.0f);
    EXPECT_FLOAT_EQ(EnvGetWindStrength(e), 500.0f / 800.0f);
    ModelSetWind({0, 0, 0});
    EnvUpdate(e, water, 0.1f, {0, 0, 0}, {0, 1, 0});
    EXPECT_EQ(IModelGetWind().y, 0.0f) << "an unchanged wind without gusts is sent once";
    EnvDestroy(e);
    MapWaterDestroy(water);
}

} // namespace
