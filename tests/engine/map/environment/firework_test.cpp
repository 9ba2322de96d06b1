// Fireworks: launches and the live-object cap, particle quads and their fade,
// the light taken by the first candidate, and a whole show replayed from a
// fixed random seed.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/prop.h"
#include "base/rtl/rand.h"
#include "base/rtl/random.h"
#include "engine/gr/grdynaset.h"
#include "engine/gr/grlight.h"
#include "engine/map/environment/firework.h"
#include "tests/platform/d3d9/conformance/golden.h"
#include "tests/support/snd_files.h"
#include "tests/support/snd_test_device.h"
#include "tools/mp3write/mp3write.h"

namespace firework_test {

namespace {

struct Vertex {
    MathVec3 p;
    u32 color;
    float u, v;
};

class Fireworks : public testing::Test {
protected:
    void SetUp() override {
        m_prop = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_prop);
        RandomSeed(11, 12);
        RandSeed(5);
    }
    void TearDown() override {
        if (m_display)
            FireworksDestroy(m_display);
        EXPECT_EQ(FireworksGetLiveObjectCount(), 0u);
        PropContextSet(nullptr);
        PropContextDestroy(m_prop);
    }
    void Create(const char16_t *sound = nullptr, u32 palette = 0) {
        const char16_t *names[FIREWORKS_GROUPS] = {u"flash.dds", u"sphere.dds", u"trail.dds", u"unused.dds"};
        m_display = FireworksCreate(names, sound, palette);
        ASSERT_NE(m_display, nullptr);
    }
    // No launches for a long while.
    void Quiet() {
        for (float &t : m_display->m_launchTimers)
            t = 1e9f;
    }
    u32 ObjectCount() const {
        u32 n = 0;
        for (CFireworkObject *o = m_display->m_objects.Head(); o; o = m_display->m_objects.Next(o))
            ++n;
        return n;
    }
    const Vertex *Vertices(u32 group) {
        auto *set = (CIGrDynaset *)IGrDynasetFromHandle(m_display->m_sets[group]);
        return (const Vertex *)set->m_vertices.m_data;
    }
    const CIGrDynaset *Set(u32 group) { return (const CIGrDynaset *)IGrDynasetFromHandle(m_display->m_sets[group]); }
    const CIGrLight *Light() { return IGrLightFromHandle(m_display->m_light); }

    PropContext *m_prop = nullptr;
    CFireworks *m_display = nullptr;
};

FireworksParticle Spark(const MathVec3 &at, float fadeIn, float hold, u32 color = 0xFF204080) {
    FireworksParticle p = {};
    p.position = at;
    p.lifetime = 1.0f;
    p.startSize = 100.0f;
    p.endSize = 300.0f;
    p.color = color;
    p.fadeIn = fadeIn;
    p.hold = hold;
    return p;
}

TEST_F(Fireworks, TheFirstUpdateLaunchesOneObjectOfEachKindAndTheFlashTakesTheLight) {
    // The show's sound: a 2-D one-shot of type 1, on the mute device.
    SndMuteSession session;
    ScratchDir dir("vx-firework");
    const std::u16string show = SndWriteFile(dir, "show.mp3", mp3write::ToneStream(8, 1));
    Create(show.c_str());
    const std::vector<SoundTestSound> sounds = SndLiveSounds();
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(std::u16string(sounds[0].fileName), show);
    EXPECT_EQ(sounds[0].flags & (SND_FLAG_TYPE | SND_FLAG_LOOPING | SND_FLAG_3D), 1u);
    EXPECT_EQ(SoundIsPlaying(m_display->m_sound), 1);

    FireworksUpdate(m_display, 0.01f, {0, 0, 0}, {0, 1, 0});
    // The flash lives for one update: its particle stays, the two shells fly.
    EXPECT_EQ(ObjectCount(), 2u);
    EXPECT_EQ(FireworksGetLiveObjectCount(), 2u);
    ASSERT_EQ(m_display->m_groups[FIREWORKS_GROUP_FLASH].Count(), 1u);
    const FireworksParticle &flash = m_display->m_groups[FIREWORKS_GROUP_FLASH][0];
    EXPECT_EQ(flash.light, 1u);
    EXPECT_EQ(m_display->m_lightTaken, 1u);
    // On the sky's half cylinder, above the ground.
    EXPECT_NEAR(hypotf(flash.position.x, flash.position.y), FIREWORKS_SKY_RADIUS, 0.05f);
    EXPECT_LE(flash.position.y, 0.0f);
    EXPECT_LE(flash.position.z, -FIREWORKS_SKY_RADIUS * sinf(3.14159265f / 16) + 0.05f);
    EXPECT_GE(flash.position.z, -FIREWORKS_SKY_RADIUS * sinf(2 * 3.14159265f / 5) - 0.05f);
    for (float t : m_display->m_launchTimers)
        EXPECT_GE(t, 0.0f);
    // The flash lights the scene white as it fades in over 0.06 s: dark in
    // its first frame, at intensity 2 x 0.5 half-way.
    EXPECT_EQ(Light()->m_color.x, 0.0f);
    Quiet();
    FireworksUpdate(m_display, 0.03f, {0, 0, 0}, {0, 1, 0});
    EXPECT_NEAR(Light()->m_color.x, 1.0f, 1e-4f);
    EXPECT_FLOAT_EQ(Light()->m_color.x, Light()->m_color.z);
}

TEST_F(Fireworks, WithNineteenObjectsAliveANewOneIsDestroyedAtOnce) {
    Create();
    m_display->m_launchTimers[FIREWORKS_KIND_FLASH] = 1e9f;
    // Two shells a step for ten steps of a millisecond: none bursts yet.
    for (u32 i = 0; i < 10; ++i) {
        m_display->m_launchTimers[FIREWORKS_KIND_RING] = 0;
        m_display->m_launchTimers[FIREWORKS_KIND_SPHERE] = 0;
        FireworksUpdate(m_display, 0.001f, {0, 0, 0}, {0, 1, 0});
    }
    EXPECT_EQ(ObjectCount(), FIREWORKS_OBJECT_LIMIT - 1);
    EXPECT_EQ(FireworksGetLiveObjectCount(), FIREWORKS_OBJECT_LIMIT - 1);
}

TEST_F(Fireworks, QuadsFaceTheCameraGrowAndFade) {
    Create();
    Quiet();
    FireworksAddParticle(m_display, 3, Spark({10, 20, -30}, 0.2f, 0.3f), 0);
    struct Case {
        float dt;   // step before the frame
        float size; // quad size N = 100 + J x 200
        u32 alpha;  // floor(f x 255)
    };
    // J = age: fade in to 0.2, hold to 0.5, fade out to 1.
    const Case cases[] = {
        {0.1f, 120.0f, 127},  // J 0.1: f = 0.1 / 0.2
        {0.2f, 160.0f, 255},  // J 0.3: held
        {0.45f, 250.0f, 127}, // J 0.75: f = 1 - 0.25 / 0.5
    };
    for (u32 i = 0; i < 3; ++i) {
        FireworksUpdate(m_display, cases[i].dt, {0, 0, 0}, {0, 1, 0});
        ASSERT_EQ(Set(3)->m_vertexCount, 4u);
        const Vertex *v = Vertices(3);
        const float n = cases[i].size;
        // View along +y: right (0.5, 0, 0), up (0, 0, -0.5).
        const MathVec3 expect[4] = {{10 - n / 2, 20, -30 - n / 2},
                                    {10 + n / 2, 20, -30 - n / 2},
                                    {10 + n / 2, 20, -30 + n / 2},
                                    {10 - n / 2, 20, -30 + n / 2}};
        const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (u32 k = 0; k < 4; ++k) {
            EXPECT_NEAR(v[k].p.x, expect[k].x, 0.01f) << i << "," << k;
            EXPECT_NEAR(v[k].p.y, expect[k].y, 0.01f) << i << "," << k;
            EXPECT_NEAR(v[k].p.z, expect[k].z, 0.01f) << i << "," << k;
            EXPECT_EQ(v[k].color, (cases[i].alpha << 24) | 0x204080u) << i;
            EXPECT_EQ(v[k].u, uv[k][0]);
            EXPECT_EQ(v[k].v, uv[k][1]);
        }
        const u16 quad[6] = {0, 1, 3, 3, 1, 2};
        ASSERT_EQ(Set(3)->m_index.Count(), 6u);
        EXPECT_EQ(memcmp(Set(3)->m_index.m_data, quad, sizeof(quad)), 0);
        // The set's bound holds the quad.
        EXPECT_NEAR(2 * Set(3)->m_bound.m_boxExtent.x, n, 0.01f);
    }
    // Past its lifetime the particle goes.
    FireworksUpdate(m_display, 0.3f, {0, 0, 0}, {0, 1, 0});
    EXPECT_EQ(m_display->m_groups[3].Count(), 0u);
    EXPECT_EQ(Set(3)->m_vertexCount, 0u);
}

TEST_F(Fireworks, AParticleWithoutFadeInIsOpaqueFromItsFirstFrameAndAVerticalViewStillGivesQuads) {
    Create();
    Quiet();
    FireworksAddParticle(m_display, 0, Spark({0, 0, -100}, 0.0f, 0.4f, 0x80FFFFFF), 0);
    FireworksUpdate(m_display, 0.0f, {0, 0, 0}, {0, 0, -1});
    const Vertex *v = Vertices(0);
    EXPECT_EQ(v[0].color >> 24, 0x80u) << "alpha = floor(255) x 0x80 / 255";
    for (u32 k = 0; k < 4; ++k) {
        EXPECT_TRUE(std::isfinite(v[k].p.x) && std::isfinite(v[k].p.y) && std::isfinite(v[k].p.z));
        EXPECT_NEAR(fabsf(v[k].p.x), 50.0f, 0.01f);
        EXPECT_NEAR(fabsf(v[k].p.y), 50.0f, 0.01f);
    }
}

TEST_F(Fireworks, OnlyTheFirstLightCandidateTakesTheLightUntilItExpires) {
    Create();
    Quiet();
    FireworksParticle first = Spark({0, -1000, -1000}, 0.0f, 1.0f, 0xFF0000FF);
    first.lifetime = 0.5f;
    FireworksAddParticle(m_display, 0, first, 1);
    FireworksAddParticle(m_display, 1, Spark({500, 0, 0}, 0.0f, 1.0f), 1);
    EXPECT_EQ(m_display->m_groups[0][0].light, 1u);
    EXPECT_EQ(m_display->m_groups[1][0].light, 0u);
    FireworksUpdate(m_display, 0.1f, {0, 0, 0}, {0, 1, 0});
    // Blue at intensity 2: the stored colour is byte x intensity / 255.
    EXPECT_FLOAT_EQ(Light()->m_color.x, 2.0f);
    EXPECT_FLOAT_EQ(Light()->m_color.z, 0.0f);
    EXPECT_NEAR(Light()->m_vector.y, sqrtf(0.5f), 1e-5f);
    EXPECT_NEAR(Light()->m_vector.z, sqrtf(0.5f), 1e-5f);

    FireworksUpdate(m_display, 0.5f, {0, 0, 0}, {0, 1, 0});
    EXPECT_EQ(m_display->m_lightTaken, 0u);
    EXPECT_EQ(Light()->m_color.x, 0.0f) << "black until the next candidate";
    FireworksAddParticle(m_display, 0, Spark({0, 0, -1}, 0.0f, 1.0f), 1);
    EXPECT_EQ(m_display->m_lightTaken, 1u);
}

// A three-second show from a fixed seed, stepped at 30 frames a second: the
// shells burst on schedule into sparks that keep their speeds, and the same
// seed replays the same show.
TEST_F(Fireworks, AShowFromAFixedSeedReplaysExactly) {
    auto run = [&](std::vector<float> *trace) {
        RandomSeed(11, 12);
        RandSeed(5);
        Create(nullptr, 1);
        u32 bursts = 0;
        for (u32 frame = 0; frame < 90; ++frame) {
            u32 before = m_display->m_groups[FIREWORKS_GROUP_SPHERE].Count();
            FireworksUpdate(m_display, 1.0f / 30.0f, {0, 0, 0}, {0, 1, 0});
            if (m_display->m_groups[FIREWORKS_GROUP_SPHERE].Count() >= before + FIREWORKS_SPHERE_SPARKS)
                ++bursts;
            for (u32 g = 0; g < FIREWORKS_GROUPS; ++g)
                trace->push_back((float)m_display->m_groups[g].Count());
        }
        for (u32 g = 0; g < FIREWORKS_GROUPS; ++g)
            for (const FireworksParticle &p : m_display->m_groups[g]) {
                trace->push_back(p.position.x);
                trace->push_back(p.position.y);
                trace->push_back(p.position.z);
            }
        FireworksDestroy(m_display);
        m_display = nullptr;
        return bursts;
    };
    std::vector<float> a, b;
    u32 bursts = run(&a);
    EXPECT_GE(bursts, 1u);
    EXPECT_EQ(run(&b), bursts);
    EXPECT_EQ(a, b);

    // Sphere sparks fly at 2000 units a second, the last one (the light) not
    // at all; palette 1 colours them.
    RandomSeed(11, 12);
    RandSeed(5);
    Create(nullptr, 1);
    for (u32 frame = 0; frame < 90 && !m_display->m_groups[FIREWORKS_GROUP_SPHERE].Count(); ++frame)
        FireworksUpdate(m_display, 1.0f / 30.0f, {0, 0, 0}, {0, 1, 0});
    const CArray<FireworksParticle> &sphere = m_display->m_groups[FIREWORKS_GROUP_SPHERE];
    ASSERT_EQ(sphere.Count(), FIREWORKS_SPHERE_SPARKS);
    const u32 cool[] = {0xFF21875A, 0xFF07FFE6, 0xFF4CC83F, 0xFF298906, 0xFF2CB983, 0xFFA36990};
    for (u32 i = 0; i < sphere.Count(); ++i) {
        const FireworksParticle &p = sphere[i];
        float speed = sqrtf(MathVec3LengthSq(p.velocity));
        EXPECT_NEAR(speed, i + 1 < sphere.Count() ? 2000.0f : 0.0f, 0.05f) << i;
        EXPECT_EQ(p.light, i + 1 < sphere.Count() ? 0u : (p.light));
        EXPECT_NE(std::find(std::begin(cool), std::end(cool), p.color), std::end(cool));
        EXPECT_EQ(p.color, sphere[0].color);
    }
    EXPECT_EQ(sphere[sphere.Count() - 1].startSize, 0.0f);
    // Trails rise under the shells, white at alpha 0x30.
    ASSERT_GT(m_display->m_groups[FIREWORKS_GROUP_TRAIL].Count(), 0u);
    EXPECT_EQ(m_display->m_groups[FIREWORKS_GROUP_TRAIL][0].color, 0x30FFFFFFu);
}

// The show of the fixed seed as a reviewed trace: every half second the
// live objects, the particles of each group and the first particle of each
// group (position to a tenth of a unit, colour), then whether the light is
// taken.
TEST_F(Fireworks, TheShowOfTheFixedSeedMatchesTheReviewedTrace) {
    RandomSeed(11, 12);
    RandSeed(5);
    Create(nullptr, 0);
    std::string trace;
    char line[160];
    for (u32 frame = 1; frame <= 120; ++frame) {
        FireworksUpdate(m_display, 1.0f / 30.0f, {0, 0, 0}, {0, 1, 0});
        if (frame % 15)
            continue;
        snprintf(line, sizeof(line), "t %.1f objects %u light %u\n", frame / 30.0f, ObjectCount(),
                 m_display->m_lightTaken);
        trace += line;
        for (u32 g = 0; g < FIREWORKS_GROUPS; ++g) {
            const CArray<FireworksParticle> &group = m_display->m_groups[g];
            snprintf(line, sizeof(line), "  group %u: %u", g, group.Count());
            trace += line;
            if (group.Count()) {
                const FireworksParticle &p = group[0];
                snprintf(line, sizeof(line), " first (%.1f, %.1f, %.1f) %08X", p.position.x, p.position.y,
                         p.position.z, p.color);
                trace += line;
            }
            trace += "\n";
        }
    }
    EXPECT_TRUE(golden::MatchText("fireworks_seed_trace", trace));
}

} // namespace

} // namespace firework_test
