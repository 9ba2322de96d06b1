// The sky dome with its overlay, the sun and a cloud layer under fog, drawn
// on the software device and compared with reviewed golden frames: once
// through the sky's vertex and pixel programs (which also haze the lower sky
// and draw the upper layer) and once with shaders switched off, through the
// fixed-function materials.
#include <cmath>

#include "engine/map/environment/cloud.h"
#include "engine/map/environment/sky.h"
#include "tests/engine/map/environment/env_fixture.h"

namespace {

class EnvGolden : public EnvFixture {
protected:
    void SetUp() override {
        EnvFixture::SetUp();
        EnvSkyInit(&m_sky);
        EnvCloudsInit(&m_clouds);
        m_sky.m_env = m_clouds.m_env = m_env;
        m_sky.m_farDist = ENV_FAR_DIST;

        // The ramp: deep blue at the zenith (v 0) to pale at the horizon.
        const char16_t *ramp = StoreTexture(300, 4, 32, [](u32, u32 y) {
            const u32 r = 0x10 + y * 5, g = 0x30 + y * 5, b = 0xA0 + y * 2;
            return 0xFF000000u | r << 16 | g << 8 | b;
        });
        // The overlay: soft white bands across the sky.
        const char16_t *overlay = StoreTexture(301, 32, 32, [](u32 x, u32 y) {
            const float a = 0.5f + 0.5f * sinf((float)x * 0.785398f + (float)y * 0.4f);
            return (u32)(a * a * 200.0f) << 24 | 0xFFFFFF;
        });
        const char16_t *sun = StoreTexture(302, 16, 16, [](u32 x, u32 y) {
            const float dx = (float)x - 7.5f, dy = (float)y - 7.5f;
            return dx * dx + dy * dy < 36.0f ? 0xFFFFF0A0u : 0x00FFF0A0u;
        });
        // Clouds: one soft round puff per tile.
        const char16_t *cloud = StoreTexture(303, 16, 16, [](u32 x, u32 y) {
            const float dx = (float)x - 7.5f, dy = (float)y - 7.5f;
            const float a = 1.0f - (dx * dx + dy * dy) / 50.0f;
            return (u32)(a > 0 ? a * 230.0f : 0.0f) << 24 | 0xF8F8F8;
        });
        // The upper layer: thin diagonal wisps.
        const char16_t *wisps = StoreTexture(304, 16, 16, [](u32 x, u32 y) {
            const u32 d = (x + 2 * y) % 8;
            return (d < 2 ? 0xB0u : d < 3 ? 0x50u : 0u) << 24 | 0xFFFFFF;
        });
        EnvSettings *sky = Record(ENV_RECORD_GLOBAL);
        sky->skyTexture[2] = wisps;
        // The programs haze the lower sky toward the fog colour: the fog
        // factor is 4 x the dome's grey.
        sky->skyHazeHeight = 0.5f;
        sky->skyTexture[0] = ramp;
        sky->skyTexture[1] = overlay;
        sky->sunTexture = sun;
        sky->sunSize = 0.1f;
        sky->skyLayerScale = 1.0f;
        *Current() = *sky;
        EnvSettings *clouds = Record(ENV_RECORD_GLOBAL);
        clouds->cloudTexture = cloud;
        clouds->cloudAltitude = 2000.0f;
        clouds->cloudOpacity = 0.9f;
        clouds->cloudTiling = 6.0f;
        clouds->cloudSpeed = 10.0f;
        // Sunlight from the upper right, ahead.
        MathVec3 toSun = {0.45f, 0.8f, -0.4f};
        MathNormalizeInPlace(&toSun);
        m_env->light.m_sunDir = {-toSun.x, -toSun.y, -toSun.z};
        m_textures = {ramp, overlay, sun, cloud, wisps};

        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.6f, 60000.0f, (float)W / (float)H,
                               GR_PERSPECTIVE_HORIZONTAL);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, {0, 0, 0}, {0, 1, -0.35f}, {0, 0, -1});
        const u32 fog = 0xFFA0A8B8;
        GrDeviceSetFog(m_device, &fog, 3000.0f, 20000.0f);
    }
    void TearDown() override {
        EnvSkyDestroy(&m_sky);
        EnvCloudsDestroy(&m_clouds);
        EnvFixture::TearDown();
    }

    // One frame of the environment's sky and clouds, drawn once the
    // textures are in.
    golden::Image Frame() {
        EnvSkyAddWeight(&m_sky, ENV_RECORD_GLOBAL, 1.0f);
        EnvCloudsAddWeight(&m_clouds, ENV_RECORD_GLOBAL, 1.0f);
        EnvSkyUpdate(&m_sky, 1.0f, m_env, *Record(ENV_RECORD_GLOBAL));
        EnvCloudsUpdate(&m_clouds, 1.0f, {1, 0, 0});
        const EnvSettings &sky = *Record(ENV_RECORD_GLOBAL);
        CArray<HGrModel> list;
        EnvCloudsRenderPrepare(&m_clouds, {0, 0, 0}, &list);
        EnvSkyRenderPrepare(&m_sky, sky.skyLayerScale, sky.skyHazeOffset, sky.skyHazeHeight, &list);
        m_appended = list.Count();
        WaitForTextures(m_textures);
        return Draw(list, 0xFF000000);
    }

    CEnvSky m_sky;
    CEnvClouds m_clouds;
    std::vector<const char16_t *> m_textures;
    u32 m_appended = 0;
};

TEST_F(EnvGolden, SkySunAndCloudsWithoutShaders) {
    GrDeviceDisableCaps(m_device, ENV_TEST_SHADER_CAPS);
    golden::Image frame = Frame();
    EXPECT_EQ(m_sky.m_useShaders, 0u);
    EXPECT_EQ(m_appended, 3u) << "cloud layer, dome and sun";
    EXPECT_TRUE(golden::Match("env_sky_fixed_function", frame));
}

TEST_F(EnvGolden, SkySunAndCloudsThroughTheSkyPrograms) {
    golden::Image frame = Frame();
    EXPECT_EQ(m_sky.m_useShaders, 1u);
    EXPECT_EQ(m_appended, 4u) << "cloud layer, dome, upper dome and sun";
    EXPECT_TRUE(golden::Match("env_sky_programs", frame));
}

} // namespace

namespace {

// Two records of solid ramps without overlays, weighted 0.75 and 0.25: the
// dome shows their mix, through the programs and through the layers.
class EnvSkyBlend : public EnvFixture {
protected:
    u32 Mix(bool shaders) {
        if (!shaders)
            GrDeviceDisableCaps(m_device, ENV_TEST_SHADER_CAPS);
        CEnvSky sky;
        EnvSkyInit(&sky);
        sky.m_env = m_env;
        sky.m_farDist = ENV_FAR_DIST;
        const char16_t *red = StoreTexture(310, 4, 4, [](u32, u32) { return 0xFFC00000u; });
        const char16_t *blue = StoreTexture(311, 4, 4, [](u32, u32) { return 0xFF0000C0u; });
        Record(ENV_RECORD_GLOBAL)->skyTexture[0] = red;
        Record(1)->flags = 0x40;
        Record(1)->skyTexture[0] = blue;
        EnvSkyAddWeight(&sky, ENV_RECORD_GLOBAL, 0.25f);
        EnvSkyAddWeight(&sky, 1, 0.75f);
        EnvSkyUpdate(&sky, 0, m_env, *Record(ENV_RECORD_GLOBAL));
        EXPECT_EQ(sky.m_useShaders, shaders ? 1u : 0u);
        CArray<HGrModel> list;
        EnvSkyRenderPrepare(&sky, 1, 0, 0, &list);
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.6f, 60000.0f, (float)W / (float)H,
                               GR_PERSPECTIVE_HORIZONTAL);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, {0, 0, 0}, {0, 1, -0.5f}, {0, 0, -1});
        WaitForTextures({red, blue});
        const u32 pixel = Pixel(Draw(list), W / 2, H / 4);
        EnvSkyDestroy(&sky);
        return pixel;
    }
};

void ExpectMix(u32 pixel) {
    // 0.25 x 0xC0 red, 0.75 x 0xC0 blue, within a step of the blend.
    EXPECT_NEAR((int)(pixel >> 16 & 0xFF), 0x30, 3) << std::hex << pixel;
    EXPECT_NEAR((int)(pixel >> 8 & 0xFF), 0, 1) << std::hex << pixel;
    EXPECT_NEAR((int)(pixel & 0xFF), 0x90, 3) << std::hex << pixel;
}

TEST_F(EnvSkyBlend, TwoRecordsMixByWeightThroughThePrograms) {
    ExpectMix(Mix(true));
}

TEST_F(EnvSkyBlend, TwoRecordsMixByWeightThroughTheLayers) {
    ExpectMix(Mix(false));
}

} // namespace

namespace {

// The whole environment's frame: an environment chunk names the textures,
// the environment is loaded from it, and its own update and render step
// send the fog and queue the cloud layer, the sky domes and the sun, drawn
// through the sky's programs and without them.
class EnvFrameGolden : public EnvFixture {
protected:
    golden::Image Frame() {
        MapwEnv chunk;
        chunk.names = {Name(320), Name(321), Name(322), Name(323), Name(324)};
        // The ramp, blue above and pale at the horizon; the overlay's bands;
        // the sun; a puff of cloud per tile; the upper layer's wisps.
        StoreTexture(320, 4, 32, [](u32, u32 y) {
            const u32 r = 0x18 + y * 5, g = 0x38 + y * 5, b = 0x98 + y * 2;
            return 0xFF000000u | r << 16 | g << 8 | b;
        });
        StoreTexture(321, 32, 32, [](u32 x, u32 y) {
            const float a = 0.5f + 0.5f * sinf((float)x * 0.785398f - (float)y * 0.3f);
            return (u32)(a * a * 180.0f) << 24 | 0xFFFFFF;
        });
        StoreTexture(322, 16, 16, [](u32 x, u32 y) {
            const float dx = (float)x - 7.5f, dy = (float)y - 7.5f;
            return dx * dx + dy * dy < 36.0f ? 0xFFFFF4B0u : 0x00FFF4B0u;
        });
        StoreTexture(323, 16, 16, [](u32 x, u32 y) {
            const float dx = (float)x - 7.5f, dy = (float)y - 7.5f;
            const float a = 1.0f - (dx * dx + dy * dy) / 50.0f;
            return (u32)(a > 0 ? a * 230.0f : 0.0f) << 24 | 0xF8F8F8;
        });
        StoreTexture(324, 16, 16, [](u32 x, u32 y) {
            const u32 d = (x + 2 * y) % 8;
            return (d < 2 ? 0xB0u : d < 3 ? 0x50u : 0u) << 24 | 0xFFFFFF;
        });
        MapwEnvSky &sky = chunk.skies[0];
        sky.textures[0] = 0, sky.textures[1] = 1, sky.textures[2] = 4;
        sky.sunTexture = 2;
        sky.sunSize = 20;     // 0.078: a sun 3900 units across
        sky.hazeHeight = 128; // the programs haze the lower sky toward the fog
        chunk.clouds[0] = {.opacity = 230, .band = 0, .altitude = 1000, .tiling = 255, .speed = 0, .texture = 3};
        chunk.fogs[0] = {.color = {0xB8, 0xA8, 0xA0}, .start = 3000, .end = 20000, .hazeNear = 0, .hazeFar = 0};
        chunk.sunAngle = 20; // the sun 28 degrees above the horizon toward -x

        const std::vector<uint8_t> bytes = MapwEnvChunk(chunk);
        const std::u16string names = EnvTestNames(chunk.names);
        CEnvironment *env = EnvLoad({-3072, -3072, 3072, 3072}, (u32)bytes.size(), bytes.data(), names.c_str(),
                                    nullptr, nullptr);
        EXPECT_NE(env, nullptr);
        if (!env)
            return {};
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.6f, 60000.0f, (float)W / (float)H,
                               GR_PERSPECTIVE_HORIZONTAL);
        MathVec3 view = {-1.0f, 0.7f, -0.3f};
        MathNormalizeInPlace(&view);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, {0, 0, 0}, view, {0, 0, -1});
        EnvUpdate(env, nullptr, 1.0f, {0, 0, 0}, view);
        CArray<HGrModel> list;
        EnvRenderPrepare(env, {0, 0, 0}, &list);
        m_appended = list.Count();
        m_useShaders = env->sky.m_useShaders;
        std::vector<const char16_t *> textures;
        for (const std::u16string &name : m_names)
            textures.push_back(name.c_str());
        WaitForTextures(textures);
        golden::Image frame = Draw(list, 0xFF000000);
        EnvDestroy(env);
        return frame;
    }

    u32 m_appended = 0;
    u32 m_useShaders = 0;
};

TEST_F(EnvFrameGolden, CloudsSkySunAndFogWithoutShaders) {
    GrDeviceDisableCaps(m_device, ENV_TEST_SHADER_CAPS);
    golden::Image frame = Frame();
    EXPECT_EQ(m_useShaders, 0u);
    EXPECT_EQ(m_appended, 3u) << "cloud layer, dome and sun";
    EXPECT_TRUE(golden::Match("env_frame_fixed_function", frame));
}

TEST_F(EnvFrameGolden, CloudsSkySunAndFogThroughTheSkyPrograms) {
    golden::Image frame = Frame();
    EXPECT_EQ(m_useShaders, 1u);
    EXPECT_EQ(m_appended, 4u) << "cloud layer, dome, upper dome and sun";
    EXPECT_TRUE(golden::Match("env_frame_programs", frame));
}

} // namespace
