// The post-processing effect state (overrides fading through the master
// level, thresholds of the passes) and the pass chain of a frame on the
// recording back end: which targets are bound and copied for each mix of
// effects, and the fall-back when the targets cannot be drawn into.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/gr/grdev.h"
#include "engine/gr/grtex.h"
#include "engine/services/postproc/postproc.h"
#include "tests/support/gr_model_fixture.h"
#include "tests/support/gr_recording_backend.h"

namespace postprocmanager_test {

namespace {

PostProcEffectState State() {
    PostProcEffectState s;
    PostProcGetEffectState(&s);
    return s;
}

class PostProcEffects : public testing::Test {
protected:
    void SetUp() override { PostProcShutdown(); }
    void TearDown() override { PostProcShutdown(); }
};

// Which passes the base values ask for, at and around the thresholds.
TEST_F(PostProcEffects, BaseValuesDecideThePasses) {
    const u8 white[3] = {255, 255, 255};
    struct Case {
        const char *what;
        float bloom, tintStrength, saturation;
        u32 passes;
    } const cases[] = {
        {"nothing", 0, 0, 1, 0},
        {"bloom of exactly 1/512 is off", 1.0f / 512.0f, 0, 1, 0},
        {"bloom of 0.002 is on", 0.002f, 0, 1, POSTPROC_PASS_BLOOM},
        {"strength 0, saturation 0.5", 0, 0, 0.5f, POSTPROC_PASS_TINT},
        {"strength 0, saturation 0.98", 0, 0, 0.98f, 0},
        {"strength 0.002", 0, 0.002f, 1, POSTPROC_PASS_TINT},
        {"bloom and tint", 0.5f, 0.3f, 1, POSTPROC_PASS_BLOOM | POSTPROC_PASS_TINT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PostProcReset();
        PostProcSetFade(c.bloom, 0);
        PostProcSetBaseTint(c.tintStrength, white, c.saturation);
        PostProcUpdate(0.02f);
        EXPECT_EQ(State().activePasses, c.passes);
        EXPECT_FLOAT_EQ(State().bloomAmount, c.bloom);
    }
}

// Colours come as blue, green, red bytes; byte x (1/255).
TEST_F(PostProcEffects, TintColoursAreBlueGreenRedBytes) {
    const u8 color[3] = {10, 128, 255};
    PostProcSetBaseTint(0.4f, color, 0.7f);
    PostProcUpdate(0.02f);
    PostProcEffectState s = State();
    EXPECT_EQ(s.tintColor[0], 1.0f);
    EXPECT_EQ(s.tintColor[1], (float)(128.0 / 255.0));
    EXPECT_EQ(s.tintColor[2], (float)(10.0 / 255.0));
    EXPECT_EQ(s.tint[0], 0.4f);
    EXPECT_EQ(s.tint[1], 0.7f);
}

// The overrides fade in with the level and replace the base values as it
// reaches 1; the level moves twice a frame while anything shows, so a fade
// of 4 seconds is as far after 2 seconds as one spring after 4.
TEST_F(PostProcEffects, OverridesFadeInThroughTheLevel) {
    PostProcSetFade(0.2f, 0);
    PostProcFadeLevel(0.8f);
    PostProcSetEffect4(0.5f, 1.2f);
    const u8 red[3] = {0, 0, 255};
    PostProcSetTint(0.6f, red, 0.3f);
    EXPECT_EQ(State().overrideFlags, (u32)(POSTPROC_EFFECT_BLOOM | POSTPROC_EFFECT_MOTION_BLUR | POSTPROC_EFFECT_TINT));
    PostProcSetLevel(4.0f);
    for (u32 i = 0; i < 100; ++i)
        PostProcUpdate(0.02f);
    MathSpring3 single = {4.0f, {0, 0, 0}, {1, 0, 0}, {0, 0, 0}};
    for (u32 i = 0; i < 200; ++i)
        MathSmoothDamp3(&single, 0.02f);
    PostProcEffectState s = State();
    EXPECT_NEAR(s.level, single.value.x, 1e-4f);
    EXPECT_GT(s.level, 0.55f);
    // The bloom override starts at the base amount and glides to its target
    // over a second; E lies between the base and it by the level.
    MathSpring3 bloom = {1.0f, {0.2f, 0, 0}, {0.8f, 0, 0}, {0, 0, 0}};
    for (u32 i = 0; i < 100; ++i)
        MathSmoothDamp3(&bloom, 0.02f);
    EXPECT_NEAR(s.bloomAmount, 0.2f + (bloom.value.x - 0.2f) * s.level, 1e-4f);
    EXPECT_NEAR(s.motionBlur[0], 0.5f * s.level, 1e-4f);
    EXPECT_NEAR(s.motionBlur[1], 1.0f + 0.2f * s.level, 1e-4f);
    EXPECT_NEAR(s.tint[0], 0.6f * s.level, 1e-4f);
    EXPECT_NEAR(s.tint[1], 1.0f - 0.7f * s.level, 1e-4f);
    EXPECT_EQ(s.activePasses, (u32)(POSTPROC_PASS_BLOOM | POSTPROC_PASS_MOTION_BLUR | POSTPROC_PASS_TINT));

    for (u32 i = 0; i < 1000; ++i)
        PostProcUpdate(0.02f);
    s = State();
    EXPECT_NEAR(s.bloomAmount, 0.8f, 1e-3f);
    EXPECT_NEAR(s.tintColor[0], 1.0f, 1e-3f);
    EXPECT_NEAR(s.tintColor[1], 0.0f, 1e-3f);
}

// A fade out takes the overrides away; once the level is down the flags
// are dropped and the next override starts afresh. Cutting (0) drops them
// on the next update.
TEST_F(PostProcEffects, FadingOutAndCuttingDropTheOverrides) {
    for (float fadeOut : {2.0f, 0.0f}) {
        SCOPED_TRACE(fadeOut);
        PostProcReset();
        PostProcSetFade(0.1f, 0);
        PostProcFadeLevel(0.9f);
        PostProcSetEffect2(0.05f, 4.0f, 2.0f);
        PostProcSetLevel(0.5f);
        for (u32 i = 0; i < 100; ++i)
            PostProcUpdate(0.02f);
        EXPECT_GT(State().level, 0.99f);
        EXPECT_NEAR(State().distortPhase, 2.0f * 0.02f * 100, 0.05f) << "phase = elapsed x phase rate, summed";
        PostProcSetOrReset(fadeOut);
        PostProcUpdate(0.02f);
        if (fadeOut != 0) {
            EXPECT_NE(State().overrideFlags, 0u) << "still fading";
            for (u32 i = 0; i < 400; ++i)
                PostProcUpdate(0.02f);
        }
        PostProcEffectState s = State();
        EXPECT_EQ(s.overrideFlags, 0u);
        EXPECT_FLOAT_EQ(s.bloomAmount, 0.1f);
    }
    // A new distortion starts at amplitude 0 and phase 0.
    PostProcSetEffect2(0.05f, 4.0f, 2.0f);
    EXPECT_EQ(State().distort[0], 0.0f);
    EXPECT_EQ(State().distortPhase, 0.0f);
}

// Setting an override again only moves its target: the value glides.
TEST_F(PostProcEffects, SettingAgainGlidesToTheNewTarget) {
    PostProcSetEffect4(0.2f, 1.0f);
    PostProcSetLevel(0.01f);
    for (u32 i = 0; i < 50; ++i)
        PostProcUpdate(0.02f);
    EXPECT_NEAR(State().motionBlur[0], 0.2f, 1e-3f);
    PostProcSetEffect4(0.8f, 1.0f);
    PostProcUpdate(0.1f);
    const float after = State().motionBlur[0];
    EXPECT_GT(after, 0.2f);
    EXPECT_LT(after, 0.8f);
}

TEST_F(PostProcEffects, ResetRestoresTheNeutralBase) {
    const u8 color[3] = {1, 2, 3};
    PostProcSetFade(0.7f, 1);
    PostProcSetBaseTint(0.5f, color, 0.2f);
    PostProcSetEffect4(0.4f, 1.5f);
    PostProcSetLevel(1.0f);
    PostProcUpdate(0.5f);
    PostProcReset();
    EXPECT_EQ(State().level, 0.0f);
    EXPECT_EQ(State().levelTarget, 0.0f);
    PostProcUpdate(0.02f);
    PostProcEffectState s = State();
    EXPECT_EQ(s.bloomAmount, 0.0f);
    EXPECT_EQ(s.bloomAddSmooth, 0u);
    EXPECT_EQ(s.overrideFlags, 0u);
    EXPECT_EQ(s.activePasses, 0u);
    EXPECT_EQ(s.motionBlur[1], 1.0f);
    EXPECT_EQ(s.tint[1], 1.0f);
    EXPECT_EQ(s.tintColor[0], 1.0f);
}

// --- The pass chain on the recording back end -------------------------------------

constexpr u32 W = 64, H = 48;
constexpr u32 CAPABLE = 0x8000 | 0x800000 | 0x80000 | 0x4000;

class PostProcChain : public GrModelDeviceTest {
protected:
    void SetUp() override {
        GrModelDeviceTest::SetUp();
        PostProcShutdown();
        SetMetric(GR_METRIC_WIDTH, W);
        SetMetric(GR_METRIC_HEIGHT, H);
        SetMetric(GR_METRIC_CAPS, CAPABLE);
        SetMetric(GR_METRIC_VIDEO_MEMORY, 64u << 20);
        SetMetric(GR_METRIC_QUALITY, 2);
        m_scene = m_objects.Model({m_objects.Quad(-1, -1, 1, 1, 5)}, {m_objects.Material(0xFF808080, 2)});
        GrTestSetWorld(m_scene, 0, {0, 0, 0});
        GrModelSetFrustum(m_scene);
    }
    void TearDown() override {
        PostProcShutdown();
        GrModelDeviceTest::TearDown();
    }
    void SetMetric(u32 metric, u32 value) { GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, metric, value); }
    static i32 Id(HGrTexture texture) { return texture ? IGrTextureGetId(IGrTextureFromHandle(texture)) : -1; }
    // The frame's target binds and back-buffer copies, as names: "B" the back
    // buffer, "1".."4" the targets, "copy3" a copy into target 3.
    std::string Chain(CArray<HGrModel> *after = nullptr) {
        m_backend.Clear();
        CArray<HGrModel> models;
        ArrayAdd(models, m_scene);
        const u32 clear = 0xFF000000;
        PostProcRender(&models, after, 1, &clear);
        GrDeviceEndFrame(m_device);
        GrDeviceFlush(m_device);
        std::string text;
        for (const GrRecordingBackend::Record &r : m_backend.m_records) {
            if (r.type == DDI_CMD_SET_RENDER_TARGET)
                text += Name(r.As<DdiCmdSetRenderTarget>().textureId) + " ";
            else if (r.type == DDI_CMD_COPY_BACKBUFFER)
                text += "copy" + Name(r.Word(sizeof(DdiCmd))) + " ";
        }
        return text;
    }
    std::string Name(i32 id) {
        for (u32 i = 1; i < 5; ++i)
            if (PostProcGetMaterial(i) && Id(PostProcGetMaterial(i)) == id)
                return std::to_string(i);
        return id == -1 ? "B" : "?";
    }

    HGrModel m_scene = nullptr;
};

TEST_F(PostProcChain, EachMixOfEffectsBindsItsTargets) {
    PostProcInitialize();
    ASSERT_EQ(State().allowedPasses, 0xFFFFFFFFu);
    ASSERT_NE(PostProcGetMaterial(3), nullptr);
    EXPECT_EQ(PostProcGetMaterial(4), nullptr) << "target 4 is never asked for";
    const u8 white[3] = {255, 255, 255};
    CArray<HGrModel> after;
    ArrayAdd(after, m_scene);
    struct Case {
        const char *what;
        float bloom, motion;
        bool tint, withAfter;
        const char *chain;
    } const cases[] = {
        {"nothing: straight to the back buffer", 0, 0, false, false, ""},
        {"bloom: scene, downsample, two blurs, combine", 0.5f, 0, false, false, "3 1 2 1 2 1 B "},
        {"tint alone runs the same chain", 0, 0, true, false, "3 1 2 1 2 1 B "},
        {"after models alone: scene copied back", 0, 0, false, true, "3 B "},
        {"motion blur alone: back buffer copied into 3", 0, 0.5f, false, false, "copy3 "},
        {"motion blur and bloom", 0.5f, 0.5f, false, false, "copy3 1 2 1 2 1 B "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PostProcReset();
        PostProcSetFade(c.bloom, 0);
        PostProcSetBaseTint(c.tint ? 0.5f : 0.0f, white, 1.0f);
        if (c.motion > 0) {
            PostProcSetEffect4(c.motion, 1.1f);
            PostProcSetLevel(0.01f);
            for (u32 i = 0; i < 20; ++i)
                PostProcUpdate(0.05f);
        }
        PostProcUpdate(0.02f);
        EXPECT_EQ(Chain(c.withAfter ? &after : nullptr), c.chain);
    }
}

// Debug mode 2, or material quality 0, turns every pass off.
TEST_F(PostProcChain, DebugModeAndQualityZeroTurnThePassesOff) {
    PostProcInitialize();
    PostProcSetFade(0.5f, 0);
    PostProcUpdate(0.02f);
    GrDeviceSetDebugMode(m_device, 2);
    EXPECT_EQ(Chain(), "");
    GrDeviceSetDebugMode(m_device, 0);
    SetMetric(GR_METRIC_QUALITY, 0);
    EXPECT_EQ(Chain(), "");
    SetMetric(GR_METRIC_QUALITY, 2);
    EXPECT_EQ(Chain(), "3 1 2 1 2 1 B ");
}

// A target the device cannot draw into fails the test: the targets are
// released and post-processing stays off until it is initialised again.
TEST_F(PostProcChain, TargetsThatCannotBeDrawnIntoTurnThePassesOffForGood) {
    m_backend.Answer(DDI_CMD_SET_RENDER_TARGET, DDI_RESULT_FAILED);
    GrLogCapture log;
    PostProcInitialize();
    EXPECT_EQ(PostProcGetMaterial(3), nullptr);
    bool logged = false;
    for (const std::u16string &line : log.Lines())
        logged |= line.find(u"cannot be drawn into") != std::u16string::npos;
    EXPECT_TRUE(logged);
    m_backend.Answer(DDI_CMD_SET_RENDER_TARGET, DDI_RESULT_OK);
    PostProcSetFade(0.5f, 0);
    PostProcUpdate(0.02f);
    EXPECT_EQ(Chain(), "");
    PostProcInitialize();
    EXPECT_NE(PostProcGetMaterial(3), nullptr);
    EXPECT_EQ(Chain(), "3 1 2 1 2 1 B ");
}

// A new back-buffer size rebuilds the targets at that size; the handles
// stay, so the pass models keep working.
TEST_F(PostProcChain, ResizingRebuildsTheTargetsInPlace) {
    PostProcInitialize();
    PostProcSetFade(0.5f, 0);
    PostProcUpdate(0.02f);
    EXPECT_EQ(Chain(), "3 1 2 1 2 1 B ");
    HGrTexture scene = PostProcGetMaterial(3);
    SetMetric(GR_METRIC_WIDTH, 128);
    SetMetric(GR_METRIC_HEIGHT, 96);
    // The test binds the remade targets (3, 1, 2) and the back buffer, then
    // the frame runs as before.
    EXPECT_EQ(Chain(), "3 1 2 B 3 1 2 1 2 1 B ");
    EXPECT_EQ(PostProcGetMaterial(3), scene);
    EXPECT_EQ(Chain(), "3 1 2 1 2 1 B ");
}

// The capability rule: pixel and vertex programs, render targets, any
// texture size, bit 0x200 clear, 32 MiB of video memory.
TEST_F(PostProcChain, CapabilitiesDecideWhetherPassesRun) {
    struct Case {
        const char *what;
        u32 caps, memory;
        bool allowed;
    } const cases[] = {
        {"capable", CAPABLE, 32u << 20, true},
        {"no pixel programs", CAPABLE & ~0x8000u, 64u << 20, false},
        {"no vertex programs", CAPABLE & ~0x800000u, 64u << 20, false},
        {"no render targets", CAPABLE & ~0x80000u, 64u << 20, false},
        {"powers of two only", CAPABLE & ~0x4000u, 64u << 20, false},
        {"bit 0x200 set", CAPABLE | 0x200u, 64u << 20, false},
        {"less than 32 MiB", CAPABLE, (32u << 20) - 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetMetric(GR_METRIC_CAPS, c.caps);
        SetMetric(GR_METRIC_VIDEO_MEMORY, c.memory);
        PostProcShutdown();
        PostProcInitialize();
        EXPECT_EQ(PostProcIsInitialized(), 1u);
        EXPECT_EQ(State().allowedPasses, c.allowed ? 0xFFFFFFFFu : 0u);
    }
}

} // namespace

} // namespace postprocmanager_test
