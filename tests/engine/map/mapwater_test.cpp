// The water chunk: reflect quality and the 32 noise-layer names from its
// dependency list; fewer names are refused. The water's technique, chosen
// by its settings and the device's capabilities, its reflection target, its
// textures and its per-frame state, on the recording back end.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/rtl/handle.h"
#include "engine/gr/grdev.h"
#include "engine/map/mapdata.h"
#include "engine/map/mapwater.h"
#include "tests/support/gr_recording_backend.h"
#include "tools/mapwrite/mapwrite.h"

namespace {

// The multi-string of `count` names noise0, noise1, ...
std::u16string Names(u32 count) {
    // Each name carries its own terminator and one more closes the list, so 32 names take 10 x 7 +
    // 22 x 8 + 1 = 247 units. The embedded terminators mean the length has to come from size(),
    // not from a scan for the first zero.
    std::u16string out;
    for (u32 i = 0; i < count; ++i) {
        out += u"noise";
        // The digits are plain ASCII and are widened one at a time, since a u16string can't take a
        // narrow string.
        for (char c : std::to_string(i))
            out += (char16_t)c;
        out += u'\0';
    }
    out += u'\0';
    return out;
}

TEST(MapWater, ChunksLoadWithTheirNamesOrAreRefused) {
    // `bytes` separates a chunk passed as null from one that is merely too short: null with size 0
    // ends at quality 1, while three bytes leave quality 0. A `names` count of 0 passes a null
    // list instead of an empty one.
    struct Case {
        const char *what;
        std::vector<uint8_t> chunk;
        bool bytes;
        u32 names;
        int quality; // -1: refused
    } const cases[] = {
        {"32 names, reflect 1", MapwWaterChunk(1), true, 32, 1},
        {"reflect byte 7 means 1", MapwWaterChunk(7), true, 32, 1},
        {"reflect 0", MapwWaterChunk(0), true, 32, 0},
        {"40 names: the first 32", MapwWaterChunk(0), true, 40, 0},
        {"version 2 keeps quality 0", MapwWaterChunk(1, 2), true, 32, 0},
        {"short chunk keeps quality 0", {1, 0, 0}, true, 32, 0},
        {"only the dependency list: quality 1", {}, false, 32, 1},
        {"31 names", MapwWaterChunk(1), true, 31, -1},
        {"no names", MapwWaterChunk(1), true, 0, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::u16string names = Names(c.names);
        MapWater *water = MapWaterLoad((u32)c.chunk.size(), c.bytes ? c.chunk.data() : nullptr,
                                       c.names ? names.c_str() : nullptr);
        // A mismatch leaves the test here, so the `continue` below is reached only for a refusal
        // that was expected.
        ASSERT_EQ(water != nullptr, c.quality >= 0);
        if (!water)
            continue;
        EXPECT_EQ(water->m_reflectQuality, (u32)c.quality);
        EXPECT_EQ(std::u16string(MapWaterGetNoiseName(water, 0)), u"noise0");
        EXPECT_EQ(std::u16string(MapWaterGetNoiseName(water, 31)), u"noise31");
        // The kept list includes its closing terminator and is cut to 32 names, so the case with
        // 40 names must also count 247 units.
        EXPECT_EQ(water->noiseNames.Count(), (u32)Names(32).size());
        // Loading picks no technique, which is why this test can run without a device; the choice
        // is made in MapWaterUpdate.
        EXPECT_EQ(water->m_technique, MAP_WATER_NO_TECHNIQUE);
        MapWaterDestroy(water);
    }
    // A water made without any chunk starts at quality 0, unlike one loaded from a dependency list
    // alone, which gets 1. Tests that need the larger reflection target must therefore raise the
    // quality themselves.
    MapWater *empty = MapWaterCreate();
    EXPECT_EQ(empty->m_reflectQuality, 0u);
    EXPECT_EQ(std::u16string(MapWaterGetNoiseName(empty, 5)), u"");
    EXPECT_EQ(empty->discRadius, 28072.0f);
    MapWaterDestroy(empty);
    // Null must be accepted here, so callers may destroy a water that was never loaded.
    MapWaterDestroy(nullptr);
}

// Through the map: 32 names load; 31 fail the map.
TEST(MapWater, TheMapRefusesAWaterChunkOfTooFewNames) {
    // The two counts sit on either side of the limit: 32 is the smallest list that loads, 31 the
    // largest that is refused.
    for (u32 count : {32u, 31u}) {
        SCOPED_TRACE(count);
        MapwMap map;
        map.chunks.push_back(MapwWaterEntry(1, count));
        const std::vector<uint8_t> bloated = MapwWriteBloated(map);
        MsProgress progress;
        MapData *data = MapDataLoad(MAP_TYPE_CLIENT, u"map", 0, (u32)bloated.size(), bloated.data(), &progress);
        // Refusing the water has to fail the whole load with a null result, not return map data
        // that merely lacks its water.
        ASSERT_EQ(data != nullptr, count == 32);
        if (data) {
            ASSERT_NE(data->water, nullptr);
            EXPECT_EQ(((MapWater *)data->water)->m_reflectQuality, 1u);
            EXPECT_EQ(std::u16string(MapWaterGetNoiseName((MapWater *)data->water, 0)), u"water/noisea0.dds");
            MapDataDestroy(data);
        }
    }
}

constexpr u32 ALL_CAPS = MAP_WATER_CAP_RENDER_TARGET | MAP_WATER_CAP_PIXEL_PROGRAMS | MAP_WATER_CAP_VERTEX_PROGRAMS;

// Settings of an opaque-enough water with the given wave, Fresnel and sun
// parameters.
MapWaterSettings Settings(float p2, float p6, float p7) {
    // p2, p6 and p7 land at indices 2, 6 and 7 and steer the choice of technique: p2 above 0 asks
    // for 2, p6 for 3, and p6 together with p7 for 4. With all three at 0 the choice is 1.
    MapWaterSettings s = {};
    s.farDistance = 33941.0f;
    const float params[MAP_WATER_PARAMS] = {1, 1, p2, 1, 1, 1, p6, p7, 0.5f};
    for (u32 i = 0; i < MAP_WATER_PARAMS; ++i)
        s.params[i] = params[i];
    s.windX = 1;
    // The alphas, 192 and 96, lie strictly between 0 and 255, so by default the water is drawn and
    // wants its reflection. Tests of the alpha rules overwrite index 3.
    const u8 color0[4] = {0xD0, 0xB0, 0x80, 0xC0}, color1[4] = {0x80, 0x80, 0x80, 0x60};
    for (u32 i = 0; i < 4; ++i)
        s.color0[i] = color0[i], s.color1[i] = color1[i];
    return s;
}

// Gives each test a current device over the recording back end, with screen metrics the test can
// change between updates. The back end is a member, so it exists before SetUp creates the device
// and outlives the release in TearDown.
class MapWaterDevice : public testing::Test {
protected:
    void SetUp() override {
        m_device = GrDeviceCreate(GR_INTERFACE_DEFAULT, 0, nullptr);
        ASSERT_NE(m_device, nullptr);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        GrDeviceValidate(m_device);
        // The water functions take no device argument, so the device must be current before a
        // test's first update.
        GrDeviceSetCurrent(m_device);
        SetScreen(ALL_CAPS, 1280, 1024, 256u << 20);
        // The call names no water, so the state it resets lies outside any MapWater and would
        // otherwise carry over from one test to the next.
        MapWaterResetWaves();
    }
    void TearDown() override {
        GrDeviceFlush(m_device);
        HandleRelease(m_device);
    }
    // The metrics are written for windowed mode, the mode SetUp selects. A change shows in the
    // water at its next Update, which is how the tests imitate a resize or a weaker device.
    void SetScreen(u32 caps, u32 width, u32 height, u32 memory) {
        GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, width);
        GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, height);
        GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_VIDEO_MEMORY, memory);
        GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_CAPS, caps);
    }
    u32 Update(MapWater *water, const MapWaterSettings &settings, float dt = 0.1f) {
        // 7 is neither of the valid answers 0 and 1, so an update that fails to write the flag
        // can't pass by accident.
        u32 reflect = 7;
        const u8 light[3] = {255, 255, 255};
        MapWaterUpdate(water, dt, {0, 0, -100}, {0, 0.6f, 0.8f}, light, settings, &reflect);
        return reflect;
    }

    GrRecordingBackend m_backend;
    HGrDevice m_device = nullptr;
};

// The wanted technique follows the settings; what the device lacks lowers
// it, and the chosen technique keeps only the resources it draws with.
TEST_F(MapWaterDevice, TheTechniqueFollowsTheSettingsAndTheCapabilityBits) {
    constexpr u32 NO_PIXEL = ALL_CAPS & ~MAP_WATER_CAP_PIXEL_PROGRAMS;
    constexpr u32 NO_VERTEX = ALL_CAPS & ~MAP_WATER_CAP_VERTEX_PROGRAMS;
    constexpr u32 NO_TARGET = ALL_CAPS & ~MAP_WATER_CAP_RENDER_TARGET;
    struct Case {
        const char *what;
        float p2, p6, p7;
        u32 caps;
        // Without pixel or vertex programs, techniques 3 and 4 fall to 2 when p2 is set and to 1
        // when it is 0. Without render targets the result is 0 whatever the settings ask for.
        u32 technique;
    } const cases[] = {
        {"no waves, no Fresnel: the noise layers", 0, 0, 0, ALL_CAPS, 1},
        {"waves: the perturbed reflection", 1, 0, 0, ALL_CAPS, 2},
        {"Fresnel without sun", 1, 0.5f, 0, ALL_CAPS, 3},
        {"Fresnel with sun", 0, 0.5f, 1, ALL_CAPS, 4},
        {"Fresnel, no pixel programs, waves", 1, 0.5f, 0, NO_PIXEL, 2},
        {"Fresnel, no pixel programs, no waves", 0, 0.5f, 0, NO_PIXEL, 1},
        {"sun, no vertex programs", 1, 0.5f, 1, NO_VERTEX, 2},
        {"no render targets", 1, 0.5f, 1, NO_TARGET, 0},
        {"nothing", 0, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetScreen(c.caps, 1280, 1024, 256u << 20);
        // Each case needs a fresh water, because an unsupported technique and a lowered quality
        // both stay with the object.
        MapWater *water = MapWaterCreate();
        const u32 reflect = Update(water, Settings(c.p2, c.p6, c.p7));
        ASSERT_EQ(water->m_technique, c.technique);
        ASSERT_NE(water->m_model, nullptr);
        EXPECT_EQ(reflect, c.technique > 0 ? 1u : 0u);
        EXPECT_EQ(water->reflectionTarget != nullptr, c.technique > 0);
        // Comparing two booleans checks both directions: the resource exists for the techniques
        // listed and is absent for the others.
        EXPECT_EQ(water->colorTexture != nullptr, c.technique == 1 || c.technique == 2);
        // Index 31 is the last of the 32 layers, so this looks at the far end of the array.
        EXPECT_EQ(water->m_textureNoise[31] != nullptr, c.technique == 1);
        EXPECT_EQ(water->m_material[31] != nullptr, c.technique == 1);
        EXPECT_EQ(water->m_texturePerturbation != nullptr, c.technique >= 2);
        EXPECT_EQ(water->m_textureSpecular != nullptr, c.technique == 4);
        EXPECT_EQ(water->m_textureFresnel != nullptr, c.technique < 4);
        EXPECT_NE(water->m_texturePattern, nullptr);
        MapWaterDestroy(water);
    }
}

// A material the device refuses marks its technique unsupported for good:
// the next lower one is taken, now and after a rebuild.
TEST_F(MapWaterDevice, ARefusedMaterialLowersTheTechnique) {
    MapWater *water = MapWaterCreate();
    // The failure is answered once and hits technique 4, which these settings ask for first; the
    // same update then goes on to build technique 3.
    m_backend.AnswerOnce(DDI_CMD_CREATE_SHADER, DDI_RESULT_FAILED);
    Update(water, Settings(1, 0.5f, 1));
    EXPECT_EQ(water->m_technique, 3u);
    EXPECT_EQ(water->techniqueSupported[4], 0u);
    MapWaterSetPatternTexture(water, u"");
    // The back end would accept the shader by now, so staying at 3 depends on the flag kept in
    // techniqueSupported.
    Update(water, Settings(1, 0.5f, 1));
    EXPECT_EQ(water->m_technique, 3u) << "technique 4 stays unsupported";
    MapWaterDestroy(water);
}

TEST(MapWater, ReflectionTargetSizesFollowTheScreenAndTheQuality) {
    // In these cases a side becomes a power of two below it: 1280 gives 1024, but 1024 gives 512.
    // Width stops at 1024 for 4096 and at 8 x 32 = 256 for 2048 x 40; height doesn't exceed width,
    // so 300 x 2000 gives 256 x 256. Quality 0 halves both sides, and an empty screen still gets 2
    // x 2.
    struct Case {
        u32 width, height, quality, targetWidth, targetHeight;
    } const cases[] = {
        {1280, 1024, 1, 1024, 512}, {1280, 1024, 0, 512, 256}, {4096, 300, 1, 1024, 256},
        {640, 480, 1, 512, 256},    {640, 480, 0, 256, 128},   {300, 2000, 1, 256, 256},
        {2048, 40, 1, 256, 32},     {0, 0, 1, 2, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " quality " << c.quality);
        u32 w = 0, h = 0;
        MapWaterReflectionSize(c.width, c.height, c.quality, &w, &h);
        EXPECT_EQ(w, c.targetWidth);
        EXPECT_EQ(h, c.targetHeight);
    }
}

// Too little video memory drops the quality for good; a new screen size
// makes a new target and rebuilds the materials, other frames keep them.
TEST_F(MapWaterDevice, TheReflectionTargetFollowsMemoryAndScreen) {
    MapWater *water = MapWaterCreate();
    // Needed before the first update: a created water has quality 0 and would get a 512 x 256
    // target.
    MapWaterSetReflectQuality(water, 1);
    Update(water, Settings(1, 0, 0));
    EXPECT_EQ(water->reflectionWidth, 1024u);
    EXPECT_EQ(water->reflectionHeight, 512u);
    const HGrModel model = water->m_model;
    const HGrTexture target = water->reflectionTarget;
    Update(water, Settings(1, 0, 0));
    EXPECT_EQ(water->m_model, model) << "an unchanged frame builds nothing";
    EXPECT_EQ(water->reflectionTarget, target);

    // Both changes act in one update: 800 and 600 each give 512, and the quality dropped for lack
    // of memory halves that to 256.
    SetScreen(ALL_CAPS, 800, 600, 32u << 20);
    Update(water, Settings(1, 0, 0));
    EXPECT_EQ(water->m_reflectQuality, 0u);
    EXPECT_EQ(water->reflectionWidth, 256u);
    EXPECT_EQ(water->reflectionHeight, 256u);
    EXPECT_EQ(water->m_technique, 2u);
    SetScreen(ALL_CAPS, 1280, 1024, 256u << 20);
    Update(water, Settings(1, 0, 0));
    EXPECT_EQ(water->m_reflectQuality, 0u) << "the quality stays low";
    // Memory is ample again, yet the width is 512 where quality 1 gave 1024 on this same screen.
    EXPECT_EQ(water->reflectionWidth, 512u);
    MapWaterDestroy(water);
}

// Colour alphas: both 0 hide the water and stop the reflection; a full
// colour0 alpha is written as 254; colour1 at 255 needs no reflection.
TEST_F(MapWaterDevice, ColourAlphasDecideVisibilityAndReflection) {
    MapWater *water = MapWaterCreate();
    MapWaterSettings s = Settings(1, 0, 0);
    s.color0[3] = 0;
    s.color1[3] = 0;
    EXPECT_EQ(Update(water, s), 0u);
    CArray<HGrModel> models;
    MapWaterQueueModels(water, &models);
    EXPECT_EQ(models.Count(), 0u);

    // colour1's alpha is still 0, so one nonzero alpha is enough to show the water and ask for the
    // reflection.
    s.color0[3] = 255;
    EXPECT_EQ(Update(water, s), 1u);
    EXPECT_EQ(water->color[3], 254);
    EXPECT_EQ(water->color[0], 0xD0);
    MapWaterQueueModels(water, &models);
    // The earlier call added nothing to this array, so the single entry comes from the second
    // call.
    ASSERT_EQ(models.Count(), 1u);
    EXPECT_EQ(models[0], water->m_model);

    s.color1[3] = 255;
    EXPECT_EQ(Update(water, s), 0u);
    MapWaterDestroy(water);
}

// Techniques 3 and 4 feed the programs' constants; the colour's alpha is
// kept inside 1..254 there too.
TEST_F(MapWaterDevice, ProgrammedTechniquesSetTheirConstants) {
    MapWater *water = MapWaterCreate();
    MapWaterSettings s = Settings(0, 0.5f, 2);
    // colour1 keeps its alpha of 96, so this isn't the hidden case with both alphas at 0, and the
    // clamp of colour0 can be seen.
    s.color0[3] = 0;
    Update(water, s);
    ASSERT_EQ(water->m_technique, 4u);
    const CArray<GrShaderConstant> &constants = IGrModelFromHandle(water->m_model)->m_submodel[0].constants;
    // Constants are stored by id, so the name is turned into an id and searched for. A null result
    // means the constant was never set, and each use checks for that before reading.
    auto find = [&](const char *name) -> const float * {
        const u32 id = GrMaterialConstantGet(name);
        for (u32 i = 0; i < constants.Count(); ++i)
            if (constants[i].id == id)
                return constants[i].value;
        return nullptr;
    };
    const float *absorption = find("waterAbsorption");
    ASSERT_NE(absorption, nullptr);
    // Byte 2 of the colour, 0x80, arrives in component 0, so the settings hold red third. The
    // alpha of 0 is raised to 1 before the division by 255.
    EXPECT_FLOAT_EQ(absorption[0], 0x80 / 255.0f) << "red first";
    EXPECT_FLOAT_EQ(absorption[3], 1 / 255.0f);
    const float *fresnel = find("waterFresnel");
    ASSERT_NE(fresnel, nullptr);
    EXPECT_FLOAT_EQ(fresnel[3], 0.5f);
    const float *specular = find("waterSpecularColor");
    ASSERT_NE(specular, nullptr);
    // Among the parameters only p7 is 2, so this value shows that the sun parameter reached the
    // constant.
    EXPECT_FLOAT_EQ(specular[0], 2.0f);
    EXPECT_FLOAT_EQ(specular[3], 1.0f);
    MapWaterDestroy(water);
}

// Technique 1 steps through its 32 layer materials, 32 every 3 seconds.
TEST_F(MapWaterDevice, NoiseLayersAnimate) {
    MapWater *water = MapWaterCreate();
    Update(water, Settings(0, 0, 0), 0.1f);
    ASSERT_EQ(water->m_technique, 1u);
    // 0.1 s x 32 / 3 s = 1.07, which truncates to layer 1.
    EXPECT_EQ(water->layer, 1u);
    EXPECT_EQ(IGrModelFromHandle(water->m_model)->m_submodel[0].material, IGrMaterialFromHandle(water->m_material[1]));
    // Time adds up within the same water: 0.1 + 2.9 = 3 s makes 32 steps, one past the last layer.
    Update(water, Settings(0, 0, 0), 2.9f);
    EXPECT_EQ(water->layer, 0u) << "3 seconds wrap to the first layer";
    MapWaterDestroy(water);
}

// The built textures at chosen texels.
TEST(MapWater, TexelsOfTheBuiltTextures) {
    EXPECT_EQ(MapWaterFresnelTexel(0, 256), 255);
    EXPECT_EQ(MapWaterFresnelTexel(128, 256), 9);   // 255 / 1.5^8
    // 255 / (1 + 255 / 256)^8 is about 1.01, so the far edge ends at 1, not 0.
    EXPECT_EQ(MapWaterFresnelTexel(255, 256), 1);
    EXPECT_EQ(MapWaterFresnelTexel(1, 2), 9);       // every level by its own width
    EXPECT_EQ(MapWaterSpecularTexel(128, 128, 256, 256), 255);
    // r is the distance from the centre as a share of the width: (192 - 128) / 256.
    EXPECT_EQ(MapWaterSpecularTexel(192, 128, 256, 256), 3); // r = 0.25
    EXPECT_EQ(MapWaterSpecularTexel(0, 0, 256, 256), 0);
    // Each case takes the middle texel, k = j = w / 2, so only the level changes the strength: 112
    // x 3/4 = 84, and 84 x 3/4 = 63.
    struct Case {
        u32 k, j, w, level;
        int u, v;
    } const cases[] = {
        {128, 128, 256, 0, 112, 0}, // every angle 0
        {64, 64, 128, 1, 84, 0},    // three quarters on level 1
        {32, 32, 64, 2, 63, 0},
    };
    for (const Case &c : cases) {
        i8 u, v;
        MapWaterPerturbationTexel(c.k, c.j, c.w, c.w, c.level, &u, &v);
        EXPECT_EQ(u, c.u);
        EXPECT_EQ(v, c.v);
    }
}

} // namespace
