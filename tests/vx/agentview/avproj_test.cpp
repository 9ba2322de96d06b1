// Projectiles and streaks over a written map whose ground is flat but for a
// ridge along x = 0 that rises 300 units: the reach of a projectile, the
// arc raised over the ridge (or capped and passing through it), the end on
// the higher of target and ground, the landing with and without its impact
// sound; the segments a streak adds each frame, their fading and the reuse
// of faded slots, the end of a streak with and without a handle; and the
// picture of a projectile over the ridge trailing its streak, drawn on the
// software device.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "base/rtl/calltrace.h"
#include "base/rtl/prop.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grdraw.h"
#include "engine/gr/grdynaset.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtex.h"
#include "engine/gr/grtrans.h"
#include "engine/map/map.h"
#include "engine/map/mapdata.h"
#include "engine/map/mapwater.h"
#include "engine/map/terrain/trnupdate.h"
#include "engine/model/mdlint.h"
#include "engine/model/mdlpreload.h"
#include "tests/engine/map/terrain_fixture.h"
#include "tests/platform/d3d9/conformance/golden_device.h"
#include "tests/support/model_archive_fixture.h"
#include "tests/vx/agentview/av_sounds.h"
#include "tools/mp3write/mp3write.h"
#include "tools/mapwrite/mapwrite.h"
#include "vx/agentview/avproj.h"
#include "vx/agentview/avsound.h"
#include "vx/agentview/avstreak.h"
#include "vx/const/const.h"

namespace avproj_test {

constexpr u32 W = 160, H = 120;
constexpr u32 MAP_FILE = 0x4100;
constexpr u32 ARROW_FILE = 0x4101, ARROW_TEXTURE = 0x4102;
// The arrow's impact sound (the model sound of the impact event).
constexpr u32 IMPACT_SOUND = 0x4103, IMPACT_SOUND_ID = 0x300F0AA8;
// The texture of streak class 1 (the game tables' row).
constexpr u32 STREAK_TEXTURE = 203001;
constexpr float RIDGE = -300, RIDGE_HALF_WIDTH = 384;
constexpr float FRAME = 1.0f / 60;

// Flat ground at z 0 with a ridge whose crest, 300 units high, runs along
// x = 0 from y = -256 to 256, sloping away to y = +-512 (z grows
// downwards).
float Ground(float x, float y) {
    const float d = std::fabs(x) / RIDGE_HALF_WIDTH;
    const float ends = std::min(1.0f, std::max(0.0f, (512 - std::fabs(y)) / 256));
    return d < 1 ? RIDGE * (1 - d) * ends : 0.0f;
}

// An arrow along +y (a model's forward), 60 units long and 10 thick, its
// two streak points at the tail, 40 units apart one above the other.
MwModel Arrow(const std::u16string &texture) {
    MwModel model = MwSquareModel(2);
    model.textureNames = {texture};
    MwSubmodel &s = model.geometry.submodels[0];
    s.positions.clear();
    s.normals.clear();
    s.texCoords = {{}};
    s.indices.clear();
    const float y0 = -30, y1 = 30, h = 5;
    auto quad = [&](MwVec3 a, MwVec3 b, MwVec3 c, MwVec3 d, MwVec3 n) {
        const uint16_t base = (uint16_t)s.positions.size();
        s.positions.insert(s.positions.end(), {a, b, c, d});
        s.normals.insert(s.normals.end(), {n, n, n, n});
        s.texCoords[0].insert(s.texCoords[0].end(), {{0, 1}, {1, 1}, {1, 0}, {0, 0}});
        s.indices.insert(s.indices.end(), {base, (uint16_t)(base + 1), (uint16_t)(base + 2), base,
                                           (uint16_t)(base + 2), (uint16_t)(base + 3)});
    };
    quad({-h, y0, -h}, {-h, y1, -h}, {h, y1, -h}, {h, y0, -h}, {0, 0, -1});
    quad({-h, y0, h}, {-h, y1, h}, {h, y1, h}, {h, y0, h}, {0, 0, 1});
    quad({-h, y0, -h}, {-h, y1, -h}, {-h, y1, h}, {-h, y0, h}, {-1, 0, 0});
    quad({h, y0, -h}, {h, y1, -h}, {h, y1, h}, {h, y0, h}, {1, 0, 0});
    model.geometry.materials[0].flags = 0x01; // culling off
    MwActionPoint a, b;
    a.id = b.id = AV_STREAK_POINT;
    a.offset = {0, y0, -20};
    b.offset = {0, y0, 20};
    model.skeleton.actionPoints = {a, b};
    // The bone carries its two points (the count in bits 8 and up).
    model.skeleton.bones[0].flags = 2u << 8;
    model.skeleton.sequences[0].id = AV_PROJ_SEQUENCE;
    char16_t sound[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(IMPACT_SOUND, sound);
    model.fileNames.push_back(sound);
    model.skeleton.fileRefs.push_back({(uint32_t)model.fileNames.size() - 1, 0, IMPACT_SOUND_ID});
    return model;
}

struct StreakVertex {
    float x, y, z;
    u32 colour;
    float u, v;
};

class Projectiles : public ModelArchiveFixture {
protected:
    void SetUp() override {
        ModelArchiveFixture::SetUp();
        MapWaterResetWaves();
        IModelResetForTests();
        golden::BeginRecording();
        m_prop = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_prop);
        TimeSetLive();
        ASSERT_TRUE(golden::OpenDevice(W, H, &m_device, &m_window));

        StoreStream(ARROW_TEXTURE, 0, golden::DdsFile(4, 4, [](u32, u32) { return 0xFFF0D020u; }));
        // The streak: opaque across the ribbon but for its outer rows.
        StoreStream(STREAK_TEXTURE, 0, golden::DdsFile(8, 32, [](u32, u32 y) {
                        const u32 a = y < 4 || y > 27 ? 96 : 255;
                        return a << 24 | 0x60C0FFu;
                    }));
        StoreModel(ARROW_FILE, Arrow(Name(ARROW_TEXTURE)));
        StoreStream(IMPACT_SOUND, 0, mp3write::ToneStream(2, IMPACT_SOUND));
        MapwMap map;
        map.fileName = Name(MAP_FILE);
        map.rect[0] = -4608;
        map.rect[2] = 1536;
        map.terrain = terrain_test::WrittenWorld({-4608, -3072, 1536, 3072}, Ground);
        StoreStream(MAP_FILE, 0, MapwWriteStripped(map));
        ASSERT_EQ(MapCreate(Name(MAP_FILE).c_str(), 0, nullptr, 0), 1u);
        // The ground near the ridge at its finest, for the profiles.
        TerrainUpdate(MapGetCurrent()->terrain, {0, 0, -3000}, {0, 0, 0}, 1);
        TerrainTasksFlush(MapGetCurrent()->terrain);
        // The arrow's file is in before the first launch.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!ModelPreload(Name(ARROW_FILE).c_str()) && std::chrono::steady_clock::now() < giveUp) {
            ModelSystemUpdate(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(ModelPreload(Name(ARROW_FILE).c_str()), 1u);
        // And its texture, read on the file system's threads: a model is drawn
        // once its textures are in. A model of it kept for the test keeps the
        // texture in for the arrows.
        const MathVec3 aside = {0, 0, 0};
        m_arrowTexture = ModelCreate(Name(ARROW_FILE).c_str(), &aside);
        ASSERT_NE(m_arrowTexture, nullptr);
        CArray<HGrModel> drawn;
        while (!drawn.Count() && std::chrono::steady_clock::now() < giveUp) {
            ModelSystemUpdate(0);
            ModelUpdate(m_arrowTexture, 0, &drawn, 0);
            if (!drawn.Count())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_NE(drawn.Count(), 0u) << "the arrow's texture is in";
        // The models are placed under a camera beside the ridge.
        ModelPushView(60, -750, -150, 0, 1, 0);
        CallTraceEnable(true);
    }
    void TearDown() override {
        CallTraceEnable(false);
        AvProjShutdown();
        AvStreakShutdown();
        if (m_arrowTexture)
            HandleRelease(m_arrowTexture);
        MapDestroy();
        golden::CloseDevice(&m_device);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        IMdlPreloadDestroyAll();
        IModelResetForTests();
        PropContextSet(nullptr);
        PropContextDestroy(m_prop);
        golden::EndRecording();
        ModelArchiveFixture::TearDown();
    }

    AvProjectile *Launch(const MathVec3 &start, const MathVec3 &end, float seconds, u32 flags = 0) {
        return AvProjCreate(Name(ARROW_FILE).c_str(), start, end, seconds, flags);
    }
    // The path's height at time t, relative to the start.
    static float Height(const AvProjectile *p, float t) { return t * (p->gravity * t + p->climb); }
    // One frame of projectiles and streaks; the models they drew.
    // One frame of projectiles and streaks: the models the projectiles
    // drew; s_streaks whether a streak drew.
    static u32 Step(float seconds, CArray<HGrModel> *models = nullptr) {
        CArray<HGrModel> list;
        CArray<HGrModel> *out = models ? models : &list;
        ArraySetCount(*out, 0);
        AvProjUpdateAll(seconds, out);
        const u32 projectiles = out->Count();
        s_streaks = AvStreakUpdateAll(seconds, out);
        s_streakModels = out->Count() - projectiles;
        return projectiles;
    }
    static inline u32 s_streaks = 0, s_streakModels = 0;
    // The streak drawn this frame (the last model of the list) and its
    // vertices.
    static std::vector<StreakVertex> StreakVertices(HGrModel model) {
        const CIGrDynaset *set = static_cast<const CIGrDynaset *>(IGrModelFromHandle(model)->m_submodel[0].dynaset);
        const StreakVertex *v = (const StreakVertex *)set->m_vertices.m_data;
        return std::vector<StreakVertex>(v, v + set->m_vertexCount);
    }
    static std::string Trace() {
        CArray<char> trace;
        CallTraceGet(&trace);
        return trace.m_data ? trace.m_data : "";
    }

    HModel m_arrowTexture = nullptr; // keeps the arrow's texture in
    PropContext *m_prop = nullptr;
    HGrDevice m_device = nullptr;
    HWND m_window = nullptr;
};

// A projectile reaches 12 to 5000 units horizontally; a zero flight time and
// a point at infinity give none.
TEST_F(Projectiles, ReachIsTwelveToFiveThousandUnits) {
    struct Case {
        const char *what;
        float length;
        float seconds;
        bool flies;
    } cases[] = {
        {"11 units", 11, 1, false},       {"12 units", 12, 1, true},
        {"5000 units", 5000, 1, true},    {"5000.01 units", 5000.01f, 1, false},
        {"no flight time", 100, 0, false},
    };
    for (const Case &c : cases) {
        // Across the flat ground west of the ridge.
        AvProjectile *p = Launch({-2500, -2500, -20}, {-2500, -2500 + c.length, -20}, c.seconds);
        EXPECT_EQ(p != nullptr, c.flies) << c.what;
    }
    EXPECT_EQ(Launch({HUGE_VALF, 0, 0}, {-2500, 0, 0}, 1), nullptr) << "start at infinity";
    EXPECT_EQ(Launch({-2500, 0, 0}, {HUGE_VALF, 0, 0}, 1), nullptr) << "end at infinity";
}

// The ground under a line as the map samples it: (horizontal distance
// from the start, height relative to the start's).
std::vector<MathVec2> Profile(const MathVec3 &start, const MathVec3 &end) {
    CArray<MathVec3> samples;
    EXPECT_EQ(MapQueryTerrainLine(start, end, &samples), 1u);
    std::vector<MathVec2> out;
    for (u32 i = 0; i < samples.Count(); ++i)
        out.push_back({std::hypot(samples[i].x - start.x, samples[i].y - start.y), samples[i].z - start.z});
    return out;
}

// Over the ridge the arc is raised through the crest; a flight of a quarter
// second or less keeps the plain arc; an arc that would need more than 7200
// is capped and may pass through the ridge. The path ends at the last
// sample of the map's profile, at the higher of target and ground.
TEST_F(Projectiles, TheArcClearsTheRidge) {
    AvProjectile *plain = Launch({-2500, 0, 0}, {-1500, 0, 0}, 1.0f);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->gravity, AV_PROJ_GRAVITY) << "nothing in the way";
    EXPECT_NEAR(Height(plain, 1.0f), 0, 1e-3f) << "the path meets the end at its time";

    const MathVec3 from = {-1000, 0, 0}, to = {1000, 0, 0};
    const std::vector<MathVec2> ground = Profile(from, to);
    ASSERT_GT(ground.size(), 4u);
    MathVec2 crest = ground[0];
    for (const MathVec2 &g : ground)
        crest = g.y < crest.y ? g : crest;
    ASSERT_LT(crest.y, -290.0f) << "the ridge";
    AvProjectile *over = Launch(from, to, 1.0f);
    ASSERT_NE(over, nullptr);
    const float speed = ground.back().x / 1.0f;
    EXPECT_NEAR(over->velocityX, speed, 0.01f);
    EXPECT_NEAR(over->velocityY, 0, 0.01f);
    EXPECT_GT(over->gravity, AV_PROJ_GRAVITY) << "raised";
    EXPECT_NEAR(Height(over, crest.x / speed), crest.y, 0.5f) << "through the crest";
    for (const MathVec2 &g : ground)
        EXPECT_LE(Height(over, g.x / speed), g.y + 0.5f) << "above the ground at " << g.x;
    EXPECT_NEAR(Height(over, 1.0f), ground.back().y, 1e-2f);

    AvProjectile *quick = Launch(from, to, 0.25f);
    ASSERT_NE(quick, nullptr);
    EXPECT_EQ(quick->gravity, AV_PROJ_GRAVITY) << "a quarter second ignores the ridge";
    EXPECT_GT(Height(quick, crest.x / (speed / 0.25f)), crest.y + 100);

    // 200 units over the crest in 0.3 s would need a pull of over 10000.
    const MathVec3 near = {-100, 0, 0}, far = {100, 0, 0};
    const std::vector<MathVec2> steep = Profile(near, far);
    AvProjectile *capped = Launch(near, far, 0.3f);
    ASSERT_NE(capped, nullptr);
    EXPECT_EQ(capped->gravity, AV_PROJ_MAX_GRAVITY);
    const float steepSpeed = steep.back().x / 0.3f;
    float lowest = 0;
    for (const MathVec2 &g : steep)
        lowest = std::max(lowest, Height(capped, g.x / steepSpeed) - g.y);
    EXPECT_GT(lowest, 50.0f) << "through the ridge";
    EXPECT_NEAR(Height(capped, 0.3f), std::min(steep.back().y, 0.0f), 1e-2f);
}

// A target under the ground's surface is met on the ground above it: the
// end height is the higher of target and ground.
TEST_F(Projectiles, TheEndIsTheHigherOfTargetAndGround) {
    const MathVec3 from = {-1000, 0, 0};
    const std::vector<MathVec2> ground = Profile(from, {-10, 0, 0});
    ASSERT_LT(ground.back().y, -200.0f) << "the profile ends on the ridge's flank";
    AvProjectile *p = Launch(from, {-10, 0, 0}, 1.0f);
    ASSERT_NE(p, nullptr);
    EXPECT_NEAR(Height(p, 1.0f), ground.back().y, 1e-2f) << "on the ground, not inside it";
    AvProjectile *q = Launch(from, {-10, 0, -350}, 1.0f);
    ASSERT_NE(q, nullptr);
    EXPECT_NEAR(Height(q, 1.0f), -350, 1e-2f) << "above the ground: the target itself";
}

// The model flies along its path facing its flight, sounds its impact at
// the landing point in the first frame past its time, and goes; a frame
// that jumps more than a second past the landing removes it silently.
TEST_F(Projectiles, FlightLandingAndImpactSound) {
    av_test::AvSoundRecorder sounds;
    AvProjectile *p = Launch({-1000, 0, 0}, {1000, 0, 0}, 1.0f);
    ASSERT_NE(p, nullptr);
    const HModel model = p->model;
    EXPECT_GT(Step(0.5f), 0u) << "the model is drawn";
    const CModel *object = IModelFind(model);
    EXPECT_NEAR(object->m_position.x, -1000 + p->velocityX * 0.5f, 0.01f);
    EXPECT_NEAR(object->m_position.z, Height(p, 0.5f), 0.01f);
    const float climbing = p->climb + 2 * p->gravity * 0.5f;
    const float length = std::hypot(p->velocityX, climbing);
    EXPECT_NEAR(object->m_forward.x, p->velocityX / length, 1e-3f) << "along the flight";
    EXPECT_NEAR(object->m_forward.z, climbing / length, 1e-3f);
    Step(0.5f);
    EXPECT_EQ(sounds.Count(IMPACT_SOUND), 0u) << "not before its time";
    EXPECT_EQ(Step(0.01f), 0u) << "landed and gone";
    const std::vector<av_test::AvHeard> heard = sounds.Take();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].fileId, IMPACT_SOUND);
    EXPECT_NEAR(heard[0].position.x, -1000 + p->velocityX * 1.0f, 0.01f);
    EXPECT_NEAR(heard[0].position.z, Height(p, 1.0f), 0.01f);

    CallTraceEnable(true);
    AvProjectile *late = Launch({-1000, 0, 0}, {1000, 0, 0}, 1.0f);
    ASSERT_EQ(late, p) << "the record is reused";
    Step(0.5f);
    EXPECT_EQ(Step(1.6f), 0u);
    EXPECT_TRUE(sounds.Take().empty()) << "landed more than a second ago";
}

// Duration 0.5 s with 128 segments: 256 are due each second, so the 1/60 s
// frames add 4 (rounded down from the age), and the frames end on exactly
// 128. Class 1 starts segments at alpha 64 and fades them over 0.25 s, 4
// a frame: faded slots are taken again before the buffer grows, and the
// streak ends with its last visible edge.
TEST_F(Projectiles, AStreakAddsSegmentsByAgeAndFadesThem) {
    const ConstStreakClass *row = ConstStreakGet(1);
    ASSERT_EQ(row->flags, 128u);
    ASSERT_EQ(row->factor, 0.25f);
    ASSERT_EQ(row->packedColor >> 24, 64u);
    MathVec3 at = {-300, 0, -400};
    HModel source = ModelCreate(Name(ARROW_FILE).c_str(), &at);
    CArray<HGrModel> list;
    auto move = [&](float seconds) {
        at.x += 10;
        ModelSetPosition(source, at, {1, 0, 0}, {0, 0, -1});
        ArraySetCount(list, 0);
        ModelUpdate(source, seconds, &list, 0);
    };
    move(0);
    HStreak streak = AvStreakCreate(1, source, 0.5f, 0);
    ASSERT_NE(streak, nullptr);
    u32 created = 0, maxAllocated = 0, toppedUp = 0, finished = 0;
    float age = 0;
    for (u32 frame = 1; frame <= 80 && !finished; ++frame) {
        move(FRAME);
        ArraySetCount(list, 0);
        age += FRAME;
        const u32 due = (u32)std::floor(std::min(age * 256.0f, 128.0f));
        if (!AvStreakUpdateAll(FRAME, &list)) {
            finished = frame;
            break;
        }
        const std::vector<StreakVertex> v = StreakVertices(list[list.Count() - 1]);
        ASSERT_EQ(v.size() % 6, 0u);
        float lastU = 0;
        for (const StreakVertex &p : v)
            lastU = std::max(lastU, p.u);
        const u32 nowCreated = (u32)std::lround(lastU / 0.1f);
        EXPECT_EQ(nowCreated, due) << frame;
        if (frame == 1) {
            EXPECT_EQ(nowCreated, 4u);
        }
        if (nowCreated == 128 && created < 128)
            toppedUp = frame;
        created = nowCreated;
        maxAllocated = std::max(maxAllocated, (u32)v.size() / 6);
        if (frame == 10) {
            // The first segment's new edge lost 4 a frame for 9 frames.
            EXPECT_EQ(v[2].colour >> 24, 64u - 36u);
            EXPECT_EQ(v[0].v, 0.0f) << "B side";
            EXPECT_EQ(v[1].v, 1.0f) << "A side";
        }
    }
    EXPECT_EQ(finished, toppedUp + 16) << "the last edge faded in 16 frames";
    EXPECT_EQ(created, 128u) << "the last frame tops up to the class's count";
    EXPECT_LT(maxAllocated, 128u) << "faded slots were used again";
    EXPECT_NE(HandleFind(streak, AV_STREAK_KEY), nullptr) << "the handle keeps the finished streak";
    HandleRelease(streak);
    HandleRelease(source);
}

// A streak needs its model with both emitter points and a positive
// duration; one without a handle goes by itself; a duration of a minute or
// more is held below it and logged.
TEST_F(Projectiles, StreakCreation) {
    MathVec3 at = {-300, 0, -400};
    HModel source = ModelCreate(Name(ARROW_FILE).c_str(), &at);
    CArray<HGrModel> list;
    ModelUpdate(source, 0, &list, 0);
    EXPECT_EQ(AvStreakCreate(1, nullptr, 1, 0), nullptr);
    EXPECT_EQ(AvStreakCreate(1, source, 0, 0), nullptr);
    EXPECT_EQ(AvStreakCreate(1, source, -1, 0), nullptr);
    Step(FRAME);
    EXPECT_EQ(s_streaks, 0u) << "none was made";
    EXPECT_EQ(AvStreakCreate(1, source, 0.2f, AV_STREAK_NO_HANDLE), nullptr) << "lives on its own";
    Step(FRAME);
    EXPECT_EQ(s_streaks, 1u);
    for (u32 i = 0; i < 60 && s_streaks; ++i)
        Step(FRAME);
    EXPECT_EQ(s_streaks, 0u) << "gone by itself";

    HStreak long_ = AvStreakCreate(1, source, 90, 0);
    ASSERT_NE(long_, nullptr);
    EXPECT_EQ(LogCount(u"AvStreakCreate (class 1): duration 90 s held at 59 s"), 1u);
    HandleRelease(long_);
    HandleRelease(source);
    Step(FRAME);
    EXPECT_EQ(s_streaks, 1u) << "the list still holds it";
    AvStreakShutdown();
    Step(FRAME);
    EXPECT_EQ(s_streaks, 0u);
}

// A projectile with a streak class trails one streak from its first frame,
// however many frames of no time come first; the streak outlives the
// landing by its fading.
TEST_F(Projectiles, AProjectileTrailsItsStreak) {
    AvProjectile *p = Launch({-1000, 0, 0}, {1000, 0, 0}, 0.5f);
    ASSERT_NE(p, nullptr);
    AvProjSetStreak(p, 1);
    Step(0);
    Step(0);
    EXPECT_GT(Step(FRAME), 0u);
    EXPECT_EQ(s_streakModels, 1u) << "the arrow's one streak";
    for (u32 i = 0; i < 30; ++i)
        Step(FRAME);
    EXPECT_EQ(Step(FRAME), 0u) << "the arrow landed";
    EXPECT_EQ(s_streaks, 1u) << "its streak fades";
}

// The picture: seen from the side, an arrow 0.6 s into its one-second flight
// over the ridge, its streak behind it along the arc.
TEST_F(Projectiles, AProjectileOverTheRidgeWithItsStreak) {
    AvProjectile *p = Launch({-900, 0, -10}, {900, 0, -10}, 1.0f);
    ASSERT_NE(p, nullptr);
    AvProjSetStreak(p, 1);
    const MathVec3 target = {60, 0, -300}, eye = {60, -750, -150}, up = {0, 0, -1};
    auto frame = [&](float seconds) {
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.2f, 40000.0f, (float)W / (float)H,
                               GR_PERSPECTIVE_HORIZONTAL);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, up);
        ModelSystemUpdate(seconds);
        MathVec3 direction;
        MapUpdate(0, eye, target, up, &direction);
        ModelPushView(eye.x, eye.y, eye.z, direction.x, direction.y, direction.z);
        CArray<HGrModel> effects;
        Step(seconds, &effects);
        // As the game view does with the models the views collect.
        GrModelsSetFrustum(effects.Count(), effects.m_data);
        CArray<HGrModel> models;
        u32 clear = 0, colour = 0;
        MapRenderDraw(0, &models, nullptr, &clear, &colour);
        ArrayAddRange(models, effects.m_data, effects.Count());
        const u32 background = 0xFF203040;
        GrDeviceClear(m_device, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, &background);
        GrDeviceDrawModels(m_device, models.Count(), models.m_data, 0);
        GrDeviceEndFrame(m_device);
        golden::Image image;
        golden::LastFrame(m_window, &image);
        return image;
    };
    for (u32 i = 0; i < 36; ++i)
        frame(FRAME);
    // Still frames until the ground and the textures are in: no texture file
    // waits any more and two frames alike (a loader thread starved on a busy
    // machine can leave two frames alike while a texture is still on its way).
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    golden::Image last, still;
    for (u32 n = 0; std::chrono::steady_clock::now() < giveUp; ++n) {
        const bool settled = IGrTextureFileGetPendingCount() == 0;
        still = frame(0);
        if (n > 10 && settled && still.argb == last.argb)
            break;
        last = still;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(golden::Match("projectile_over_ridge", still));
}

} // namespace avproj_test
