// Ghosts: their lives by duration, the one-frame wait before a record is
// reused, following and facing agents, the water-effect table, the destroy
// callback, and the target cursor the selection places with one.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/map/map.h"
#include "tests/vx/agentview/av_model_fixture.h"
#include "vx/agentview/avghost.h"
#include "vx/agentview/avselect.h"

namespace avghost_test {

using av_test::AvModelFixture;

// An effect model with a 0.5 s sequence of id 0 and a 2 s one of id 7; a
// square whose emitter, on its one action point, sends out particles living
// a second.
constexpr u32 EFFECT_FILE = 302500;
constexpr u32 PARTICLE_FILE = 302501;
constexpr u32 CURSOR_FILE = 9097;
constexpr u32 SEQ_LONG = 7;

class Ghost : public AvModelFixture {
protected:
    void SetUp() override {
        AvModelFixture::SetUp();
        const MwModel model = MwCharacterModel(Figure({Raw(0, 0.5f), Raw(SEQ_LONG, 2.0f)}));
        for (const u32 file : {EFFECT_FILE, CURSOR_FILE}) {
            Store(file, MDL_STREAM_LOADABLE, MwWriteLoadable(model));
            Store(file, MDL_STREAM_COLLISION, MwWriteCollision(model));
        }
        MwModel particles = MwSquareModel(2);
        particles.geometry.materials[0].textures.clear();
        MwCloud cloud;
        cloud.lifetime[0] = cloud.lifetime[1] = 1.0f;
        particles.geometry.clouds = {cloud};
        particles.geometry.emitters = {MwEmitter()};
        particles.skeleton.actionPoints = {MwActionPoint()};
        Store(PARTICLE_FILE, MDL_STREAM_LOADABLE, MwWriteLoadable(particles));
        WithWorld();
        MapGetRect(&m_rect);
        char16_t name[ARCHIVE_FILE_NAME_CHARS];
        FormatArchiveFileId(EFFECT_FILE, name);
        const MathVec3 origin = {0, 0, 0};
        m_model = ModelCreateEx(name, &origin, MODEL_CREATE_NO_SOUNDS, nullptr);
        ASSERT_NE(m_model, nullptr);
        s_callbacks = 0;
    }
    void TearDown() override {
        HandleReleaseSafe(m_model);
        AvModelFixture::TearDown();
    }
    // One frame: the models' clock, the triggers, then the ghosts' pass.
    static void Frame(float seconds) {
        ModelSystemUpdate(seconds);
        AvTriggerUpdate(seconds);
        CArray<HGrModel> list;
        AvGhostUpdateAll(seconds, &list);
        ArrayClear(list);
    }
    static void Count(AvGhost *) { ++s_callbacks; }

    static inline u32 s_callbacks = 0;
    HModel m_model = nullptr;
    MathRect m_rect = {};
};

TEST_F(Ghost, AGhostLivesForItsDurationOrItsSequence) {
    struct Row {
        const char *what;
        u32 sequence;
        float duration;
        float lives; // +infinity: until destroyed
    };
    const Row rows[] = {
        {"duration 0: the sequence's own length", 0, 0, 0.5f},
        {"duration 0 of the long sequence", SEQ_LONG, 0, 2.0f},
        {"an unknown sequence plays the first", 99, 0, 0.5f},
        {"a duration of its own", 0, 1.25f, 1.25f},
        {"an infinite duration", 0, INFINITY, INFINITY},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        AvGhost *ghost = AvGhostCreateFromModel(m_model, row.sequence, row.duration, {100, 100, 0}, 0);
        ASSERT_NE(ghost, nullptr);
        AvGhostSetDestroyCallback(ghost, Count);
        s_callbacks = 0;
        // Frames of a quarter second up to 4 s.
        float lived = 0;
        while (AvGhostCountActive() && lived < 4) {
            Frame(0.25f);
            lived += 0.25f;
        }
        if (std::isinf(row.lives)) {
            EXPECT_EQ(AvGhostCountActive(), 1u);
            EXPECT_EQ(s_callbacks, 0u);
            AvGhostDestroy(ghost);
            EXPECT_EQ(s_callbacks, 0u) << "destroying it is no end of its sequence";
        } else {
            // Without particles it goes in the delivery that ends it.
            EXPECT_EQ(lived, std::ceil(row.lives / 0.25f) * 0.25f);
            EXPECT_EQ(s_callbacks, 1u);
        }
        EXPECT_EQ(AvGhostCountActive(), 0u);
        Frame(0.25f);
    }
}

// Once its time is up a ghost with particles stops emitting and stays,
// finishing, until the last of them has died.
TEST_F(Ghost, AGhostWithParticlesFinishesWhenItsTimeIsUp) {
    char16_t name[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(PARTICLE_FILE, name);
    AvGhost *ghost = AvGhostCreateFromFile(name, 0, 0.5f, {m_rect.x0 + 100, m_rect.y0 + 100, 0}, GHOST_FLAG_NO_PRELOAD);
    ASSERT_NE(ghost, nullptr);
    for (u32 i = 0; i < 4; ++i)
        Frame(0.1f);
    EXPECT_EQ(ghost->flags & GHOST_FLAG_FINISHING, 0u);
    EXPECT_GT(ModelGetEffectsTimeLeft(ghost->model, 0), 0.0f) << "the emitter has sent particles out";
    Frame(0.1f);
    ASSERT_EQ(AvGhostCountActive(), 1u);
    EXPECT_NE(ghost->flags & GHOST_FLAG_FINISHING, 0u);
    const float left = ModelGetEffectsTimeLeft(ghost->model, 0);
    EXPECT_GT(left, 0.0f);
    EXPECT_LE(left, 1.0f);
    // They die out within a second, and the ghost with them.
    u32 frames = 0;
    while (AvGhostCountActive() && frames < 20) {
        Frame(0.1f);
        ++frames;
    }
    EXPECT_EQ(AvGhostCountActive(), 0u);
    EXPECT_LE(frames, 11u);
}

TEST_F(Ghost, ARecordDestroyedThisFrameIsReusedOnlyInTheNext) {
    AvGhost *first = AvGhostCreateFromModel(m_model, 0, INFINITY, {100, 100, 0}, 0);
    AvGhostDestroy(first);
    AvGhost *second = AvGhostCreateFromModel(m_model, 0, INFINITY, {100, 100, 0}, 0);
    EXPECT_NE(second, first);
    Frame(0.1f);
    AvGhost *third = AvGhostCreateFromModel(m_model, 0, INFINITY, {100, 100, 0}, 0);
    EXPECT_EQ(third, first) << "after a frame the record comes back";
    EXPECT_EQ(third->flags, 0u);
    EXPECT_EQ(third->direction.x, 1.0f);
    EXPECT_EQ(AvGhostCountActive(), 2u);
    // A ghost ending by its trigger waits as well.
    AvGhostDestroyAfter(second, 0.05f);
    AvTriggerUpdate(0.1f);
    EXPECT_EQ(AvGhostCountActive(), 1u);
    AvGhost *fourth = AvGhostCreateFromModel(m_model, 0, INFINITY, {100, 100, 0}, 0);
    EXPECT_NE(fourth, second);
}

TEST_F(Ghost, FollowingAndFacingAgents) {
    const float x = m_rect.x0 + 300, y = m_rect.y0 + 300;
    av_test::TestView *source = AddTestView(5, x, y, {0, 1});
    av_test::TestView *target = AddTestView(6, x + 100, y, {1, 0});
    ASSERT_TRUE(source && target);
    source->m_position = {x, y, 0};
    source->m_facing = {0, 1};
    target->m_position = {x + 100, y, 0};

    // Centred on the body: half the view's height (80) above its feet.
    AvGhost *body = AvGhostCreateAtAgent(m_model, 0, INFINITY, 5, GHOST_FLAG_CENTER_ON_BODY);
    EXPECT_EQ(body->position.z, -40.0f);
    AvGhostFollowAgent(body, 5);
    source->m_position = {x + 10, y + 20, 0};
    Frame(0.1f);
    EXPECT_EQ(body->position.x, x + 10);
    EXPECT_EQ(body->position.y, y + 20);
    EXPECT_EQ(body->position.z, -40.0f);
    EXPECT_EQ(body->direction.y, 1.0f) << "a follower turns with its agent";

    // Facing: towards the target; on the target itself, (1, 0).
    AvGhost *facing = AvGhostCreateFromModel(m_model, 0, INFINITY, {x, y, 0}, 0);
    AvGhostFaceAgent(facing, 6);
    Frame(0.1f);
    EXPECT_EQ(facing->direction.x, 1.0f);
    EXPECT_EQ(facing->direction.y, 0.0f);
    target->m_position = {x, y + 50, 0};
    Frame(0.1f);
    EXPECT_EQ(facing->direction.x, 0.0f);
    EXPECT_EQ(facing->direction.y, 1.0f);
    target->m_position = {x, y, 0};
    Frame(0.1f);
    EXPECT_EQ(facing->direction.x, 1.0f);
    EXPECT_EQ(facing->direction.y, 0.0f);
    EXPECT_FALSE(std::isnan(facing->direction.x));
    // A set direction stops the facing.
    AvGhostSetDirection(facing, 0, -1);
    target->m_position = {x + 100, y, 0};
    Frame(0.1f);
    EXPECT_EQ(facing->direction.y, -1.0f);

    // An agent without a view is skipped; the ghost stays where it was.
    AvGhost *lost = AvGhostCreateFromModel(m_model, 0, INFINITY, {x, y, -7}, 0);
    AvGhostFollowAgent(lost, 77);
    Frame(0.1f);
    EXPECT_EQ(lost->position.z, -7.0f);
}

TEST_F(Ghost, AWaterEffectLeavesItsTableAsSoonAsItFades) {
    const float x = m_rect.x0 + 300, y = m_rect.y0 + 300;
    ASSERT_NE(AddTestView(5, x, y), nullptr);
    AvGhost *ripple = AvGhostCreateAtAgent(m_model, 0, INFINITY, 5, GHOST_FLAG_WATER_EFFECT);
    AvGhostFollowAgent(ripple, 5);
    EXPECT_EQ(AvGhostFindWaterEffect(5), ripple);
    EXPECT_EQ(AvGhostFindWaterEffect(6), nullptr);
    Frame(0.1f);
    EXPECT_EQ(ripple->position.z, MapGetWaterLevel() - 0.5f);
    AvGhostDestroyAfter(ripple, 1.0f);
    EXPECT_EQ(AvGhostFindWaterEffect(5), nullptr);
    Frame(0.9f);
    EXPECT_EQ(AvGhostCountActive(), 1u) << "still fading";
    Frame(0.2f);
    EXPECT_EQ(AvGhostCountActive(), 0u);

    // Destroyed at once, it leaves the table too.
    AvGhost *other = AvGhostCreateAtAgent(m_model, 0, INFINITY, 5, GHOST_FLAG_WATER_EFFECT);
    AvGhostFollowAgent(other, 5);
    AvGhostDestroy(other);
    EXPECT_EQ(AvGhostFindWaterEffect(5), nullptr);
}

TEST_F(Ghost, TheTargetCursorStandsUntilItsSequenceEnds) {
    const MathVec2 point = {m_rect.x0 + 300, m_rect.y0 + 300};
    AvPlaceTargetCursor(point, 0);
    AvGhost *cursor = AvSelectGetTargetCursor();
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->position.x, point.x);
    EXPECT_EQ(cursor->position.y, point.y);
    // A second click replaces it.
    AvPlaceTargetCursor({point.x + 50, point.y}, 0);
    ASSERT_NE(AvSelectGetTargetCursor(), nullptr);
    EXPECT_EQ(AvSelectGetTargetCursor()->position.x, point.x + 50);
    EXPECT_EQ(AvGhostCountActive(), 1u);
    Frame(0.25f);
    EXPECT_NE(AvSelectGetTargetCursor(), nullptr);
    Frame(0.25f);
    EXPECT_EQ(AvSelectGetTargetCursor(), nullptr) << "its half-second sequence is over";
    EXPECT_EQ(AvGhostCountActive(), 0u);
    // While the views are hidden a click places none.
    AvPlaceTargetCursor(point, 0);
    AvHideViews();
    AvPlaceTargetCursor(point, 0);
    EXPECT_EQ(AvSelectGetTargetCursor(), nullptr);
    EXPECT_EQ(AvGhostCountActive(), 0u);
    AvShowViews();
}

} // namespace avghost_test
