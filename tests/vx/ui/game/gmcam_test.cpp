// The camera: the mode requests and the controller kind they choose, when the
// controller is rebuilt, the field of view setting, the near fade, the view
// kept when none can be made, and the tension's easing.
#include "tests/vx/ui/game/gmcam_fixture.h"

#include <cmath>
#include <initializer_list>

#include "vx/agentview/avmanager.h"

namespace gmcam_test {
namespace {

// The rows with two modes compare neighbours in the priority order, which together gives free,
// automatic observer, observer, cinematic, orbit, pair, mouse walk, follow lock, follow. Mouse
// held and outpost choose no kind of their own and leave the result to the other modes.
TEST(GmCamModes, TheFirstRequestedModeByPriorityChoosesTheKind) {
    const struct {
        std::initializer_list<u32> modes;
        u32 kind;
    } cases[] = {
        {{}, GMCAM_KIND_FOLLOW},
        {{GMCAM_MODE_CINEMATIC}, GMCAM_KIND_CINEMATIC},
        {{GMCAM_MODE_ORBIT}, GMCAM_KIND_ORBIT},
        {{GMCAM_MODE_FREE}, GMCAM_KIND_FREE},
        {{GMCAM_MODE_FOLLOW_LOCK}, GMCAM_KIND_FOLLOW_LOCK},
        {{GMCAM_MODE_FOLLOW}, GMCAM_KIND_FOLLOW_GOAL},
        {{GMCAM_MODE_MOUSE_HELD}, GMCAM_KIND_FOLLOW},
        {{GMCAM_MODE_MOUSE_WALK}, GMCAM_KIND_MOUSE_WALK},
        {{GMCAM_MODE_OBSERVER}, GMCAM_KIND_OBSERVER},
        {{GMCAM_MODE_OBSERVER_AUTO}, GMCAM_KIND_OBSERVER_AUTO},
        {{GMCAM_MODE_OUTPOST}, GMCAM_KIND_FOLLOW},
        {{GMCAM_MODE_PAIR}, GMCAM_KIND_PAIR},
        {{GMCAM_MODE_FREE, GMCAM_MODE_OBSERVER_AUTO}, GMCAM_KIND_FREE},
        {{GMCAM_MODE_OBSERVER, GMCAM_MODE_OBSERVER_AUTO}, GMCAM_KIND_OBSERVER_AUTO},
        {{GMCAM_MODE_CINEMATIC, GMCAM_MODE_OBSERVER}, GMCAM_KIND_OBSERVER},
        {{GMCAM_MODE_ORBIT, GMCAM_MODE_CINEMATIC}, GMCAM_KIND_CINEMATIC},
        {{GMCAM_MODE_PAIR, GMCAM_MODE_ORBIT}, GMCAM_KIND_ORBIT},
        {{GMCAM_MODE_MOUSE_WALK, GMCAM_MODE_PAIR}, GMCAM_KIND_PAIR},
        {{GMCAM_MODE_FOLLOW_LOCK, GMCAM_MODE_MOUSE_WALK}, GMCAM_KIND_MOUSE_WALK},
        {{GMCAM_MODE_FOLLOW, GMCAM_MODE_FOLLOW_LOCK}, GMCAM_KIND_FOLLOW_LOCK},
        {{GMCAM_MODE_FOLLOW, GMCAM_MODE_MOUSE_HELD, GMCAM_MODE_OUTPOST}, GMCAM_KIND_FOLLOW_GOAL},
    };
    for (const auto &c : cases) {
        u32 modes[GMCAM_MODES] = {};
        // The value 2 shows that a request need not be exactly 1 to count.
        for (u32 m : c.modes)
            modes[m] = 2;
        // An empty list has no first element to read, so the message prints 99 for it.
        EXPECT_EQ(GmCamChooseKind(modes), c.kind) << "first mode " << (c.modes.size() ? *c.modes.begin() : 99);
    }
}

class GmCamRebuild : public GmCamFixture {};

TEST_F(GmCamRebuild, OnlyAChangeOfKindAgentMarkerOrLockRebuilds) {
    Place(AGENT, {0, 0, -100});
    Place(OTHER, {300, 0, -100});
    // Only MODE reads the second operand; the other operations leave it 0.
    enum Op { MODE, AGENT_SET, MARKER, GONE, LOCK };
    // All steps act on one camera, so each expectation depends on the rows before it, and a row
    // moved or inserted changes what the later ones must say.
    const struct {
        Op op;
        // Locking the agent that is already locked clears the lock. The four LOCK rows that
        // rebuild therefore set, clear, set and clear it, and when OTHER goes afterwards no lock
        // is left to cause a rebuild.
        u32 a, b;
        u32 rebuilds; // rebuilds the step causes
        // A rebuild may end without a controller: the observer needs an agent or a marker, while
        // the follow kind gets a controller even with neither.
        bool controller;
        u32 kind;
    } steps[] = {
        {MODE, GMCAM_MODE_MOUSE_HELD, 1, 0, false, GMCAM_KIND_FOLLOW},
        {MODE, GMCAM_MODE_OUTPOST, 1, 0, false, GMCAM_KIND_FOLLOW},
        {MODE, GMCAM_MODE_OBSERVER, 1, 1, false, GMCAM_KIND_OBSERVER}, // no agent, no marker: none
        {MODE, GMCAM_MODE_OBSERVER, 2, 0, false, GMCAM_KIND_OBSERVER}, // same kind
        {AGENT_SET, AGENT, 0, 1, true, GMCAM_KIND_OBSERVER},
        {MODE, GMCAM_MODE_OBSERVER, 0, 1, true, GMCAM_KIND_FOLLOW},
        {MODE, GMCAM_MODE_OUTPOST, 0, 0, true, GMCAM_KIND_FOLLOW},
        {LOCK, AGENT, 0, 0, true, GMCAM_KIND_FOLLOW}, // the followed agent, no lock set
        {LOCK, 0, 0, 0, true, GMCAM_KIND_FOLLOW},
        {LOCK, OTHER, 0, 1, true, GMCAM_KIND_FOLLOW},
        {LOCK, OTHER, 0, 1, true, GMCAM_KIND_FOLLOW}, // the same lock clears it
        {LOCK, OTHER, 0, 1, true, GMCAM_KIND_FOLLOW},
        {LOCK, 0, 0, 1, true, GMCAM_KIND_FOLLOW},
        {GONE, OTHER, 0, 0, true, GMCAM_KIND_FOLLOW},
        {MODE, GMCAM_MODE_CINEMATIC, 1, 1, true, GMCAM_KIND_CINEMATIC},
        {GONE, AGENT, 0, 0, true, GMCAM_KIND_CINEMATIC}, // the cinematic keeps going
        {MODE, GMCAM_MODE_CINEMATIC, 0, 1, true, GMCAM_KIND_FOLLOW},
        {MARKER, 5, 0, 1, true, GMCAM_KIND_FOLLOW},
        {AGENT_SET, AGENT, 0, 1, true, GMCAM_KIND_FOLLOW},
        {GONE, AGENT, 0, 1, true, GMCAM_KIND_FOLLOW},
    };
    for (u32 i = 0; i < sizeof(steps) / sizeof(steps[0]); ++i) {
        const auto &s = steps[i];
        SCOPED_TRACE(testing::Message() << "step " << i);
        // The counter is compared as a difference because it runs on from step to step.
        const u32 before = GmCamGetRebuildCount();
        switch (s.op) {
        case MODE:
            GmCamSetMode(s.a, s.b);
            // The value itself is kept and not just whether it is set: observer 2 reads back as 2
            // although it causes no rebuild.
            EXPECT_EQ(GmCamGetModeValue(s.a), s.b);
            break;
        case AGENT_SET:
            GmCamSetAgent(s.a);
            break;
        case MARKER:
            GmCamSetMarker(s.a);
            break;
        case GONE:
            GmCamOnAgentGone(s.a);
            break;
        case LOCK:
            GmCamSetLockAgent(s.a);
            break;
        }
        EXPECT_EQ(GmCamGetRebuildCount() - before, s.rebuilds);
        EXPECT_EQ(GmCamHasController() != 0, s.controller);
        EXPECT_EQ(GmCamGetKind(), s.kind);
    }
}

TEST_F(GmCamRebuild, WithoutAControllerOrItsAgentNoViewIsWritten) {
    Place(AGENT, {0, 0, -100});
    EXPECT_EQ(Frame(0.1f), "-") << "after a reset: no controller";
    GmCamSetMode(GMCAM_MODE_OBSERVER, 1);
    EXPECT_EQ(Frame(0.1f), "-") << "an observer with neither agent nor marker";
    GmCamSetMode(GMCAM_MODE_OBSERVER, 0);
    // This tells the next missing view from the two above: there is a controller now, and only the
    // agent is lacking.
    ASSERT_TRUE(GmCamHasController());
    EXPECT_EQ(Frame(0.1f), "-") << "the follow controller without an agent";
    GmCamSetAgent(AGENT);
    EXPECT_NE(Frame(0.1f), "-");
    Remove(AGENT);
    EXPECT_EQ(Frame(0.1f), "-") << "the agent is gone";
    // The view asked for afterwards is the last one made.
    MathVec3 eye, look;
    float fov;
    // The agent faces along x, so a view that was really made has its eye and look-at point apart
    // in x; two zeroed points would be equal.
    GmCamGetPosition(&eye, &look, &fov);
    EXPECT_NE(eye.x, look.x);
}

TEST_F(GmCamRebuild, TheFieldOfViewSettingIsClampedAndZeroMeansTheDefault) {
    const struct {
        float degrees, want;
    } cases[] = {{90, 90}, {75, 75}, {0, 75}, {NAN, 75}, {-5, 1}, {0.5f, 1}, {179, 179}, {500, 179}};
    // Zero and NaN choose the default of 75, while any other value is clamped to 1 to 179, so -5
    // becomes 1 and not 75. The rig holds radians, hence the factor in the check.
    for (const auto &c : cases) {
        GmCamSetFov(c.degrees);
        GmCamClear();
        EXPECT_NEAR(GmCamGetRig().m_fov * 57.29578f, c.want, 1e-3) << c.degrees;
    }
    // Zero is raised to the lowest speed, 0.001, and does not stop the rotation.
    GmCamSetRotateSpeed(0);
    EXPECT_FLOAT_EQ(GmCamGetRotateSpeed(), 0.001f);
    GmCamSetRotateSpeed(1.5f);
    EXPECT_FLOAT_EQ(GmCamGetRotateSpeed(), 1.5f);
}

TEST_F(GmCamRebuild, TheFocusAgentFadesAsTheEyeComesNear) {
    Place(AGENT, {0, 0, -100});
    ASSERT_TRUE(AvIsStarted());
    AvFocusAgent(AGENT);
    ASSERT_EQ(AvGetFocusAgent(), AGENT);
    // The opacity falls linearly from 255 at 65 units to 0 at 55: 62.5 gives 255 * 7.5 / 10, about
    // 191, and 60 gives about 128. At 65 there is no candidate yet, and the last row shows the
    // agent coming back after it was hidden.
    const struct {
        float distance;
        u32 candidate;
        u32 opacity;
    } cases[] = {{80, 0, 255}, {65, 0, 255}, {60, AGENT, 128}, {62.5f, AGENT, 191}, {55, AGENT, 0}, {30, AGENT, 0},
                 {70, 0, 255}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.distance);
        GmCamRig *rig = GmCamEditRig();
        rig->m_persistentDistance = c.distance;
        rig->m_style = 1;
        rig->m_pitch = rig->m_targetPitch = 0;
        GmCamSetAgent(AGENT); // the follow controller takes the distance
        // The distance is written after GmCamSetAgent, the springs are unset and the frame lasts 1
        // ms, so the eye stands at the tested distance instead of easing towards it.
        rig->m_distance = c.distance;
        rig->m_eye = rig->m_eyeBehind = rig->m_lookAt = {GmCamUnset(), GmCamUnset()}; // placed at once
        ASSERT_NE(Frame(0.001f), "-");
        EXPECT_EQ(GmCamGetFadeAgent(), c.candidate);
        // One unit of distance is worth 25.5 steps of opacity, so the tolerance of 4 allows an
        // error of about 0.16 units.
        EXPECT_NEAR(GmCamGetFadeOpacity(), c.opacity, 4) << "the fast square root";
        // A partly faded character does not count as hidden; that takes a candidate at opacity 0.
        EXPECT_EQ(CharCliIsHiddenByCamera(), c.opacity == 0 && c.candidate ? 1u : 0u);
        EXPECT_EQ(ManagerFindAgent(AGENT)->m_baseOpacity, c.candidate ? GmCamGetFadeOpacity() : 255u);
    }
    // The large view's effect stops the fade.
    GmCamEffectAdd({GMCAM_EFFECT_LARGE_VIEW, 0, 77});
    EXPECT_EQ(GmCamGetRig().m_minDistance, 25.0f) << "set at the next frame";
    Frame(0.001f);
    EXPECT_EQ(GmCamGetRig().m_minDistance, 400.0f);
    // An effect is removed by the third value it was added with.
    GmCamEffectRemove(77);
    Frame(0.001f);
    EXPECT_EQ(GmCamGetRig().m_minDistance, 25.0f);
}

TEST_F(GmCamRebuild, EffectsAreReplayedIntoANewController) {
    Place(AGENT, {0, 0, -100});
    GmCamSetAgent(AGENT);
    GmCamEffectAdd({GMCAM_EFFECT_LARGE_VIEW, 0, 1});
    GmCamEffectAdd({GMCAM_EFFECT_LOW_VIEW, 0, 2});
    GmCamSetMode(GMCAM_MODE_FOLLOW, 1); // a new controller of kind 5
    Frame(0.01f);
    // The limit of 550 comes with effect 1: once that is removed the limit reads 900, although
    // effect 2 is still held.
    EXPECT_EQ(GmCamGetRig().m_maxDistance, 550.0f);
    GmCamEffectRemove(1);
    // Removing an unknown id must leave the held effects alone; the look-at check below still
    // needs effect 2.
    GmCamEffectRemove(99); // none such
    Frame(0.1f); // the springs arrive at once
    EXPECT_EQ(GmCamGetRig().m_maxDistance, 900.0f);
    // The low view looks at 80 over the feet (the look-at base, no height).
    MathVec3 eye, look;
    float fov;
    GmCamGetPosition(&eye, &look, &fov);
    // Up is negative z, so 80 over feet at -100 is -180.
    EXPECT_NEAR(look.z, -180.0f, 1.0f);
}

TEST_F(GmCamRebuild, TensionEasesTowardsSixAndLookBehindWaitsForTheFreeCamera) {
    GmCamRig rig;
    rig.m_tension = 0.2f;
    GmCamRigUpdate(&rig, 0.1f, 6.0f, {0, 0, -100}, {1, 0}, 1.0f);
    // One step adds dt * (6 - tension): 0.2 + 0.1 * 5.8 = 0.78.
    EXPECT_NEAR(rig.m_tension, 0.2f + 0.1f * 5.8f, 1e-5);
    GmCamRigUpdate(&rig, 0.1f, 0.7f, {0, 0, -100}, {1, 0}, 1.0f);
    // With 0.7 as the third argument the tension drops from 0.78 to exactly 0.7 in one step,
    // without easing.
    EXPECT_EQ(rig.m_tension, 0.7f);
    // Both eyes stay above the zero level, and so the look-at base.
    GmCamRigUpdate(&rig, 0.1f, 0.7f, {0, 0, 500}, {1, 0}, 1.0f);
    // World z points down, so at most -20 means at least 20 units above the zero level, even for a
    // character placed at 500, far below it.
    EXPECT_LE(rig.m_lookAt.target.z, -20.0f);
    EXPECT_LE(rig.m_eye.target.z, -20.0f);
    EXPECT_LE(rig.m_eyeBehind.target.z, -20.0f);

    Place(AGENT, {0, 0, -100});
    GmCamSetAgent(AGENT);
    Frame(0.1f);
    MathVec3 front, behind;
    GmCamGetViewVector(&front, 1);
    GmCamSetMode(GMCAM_MODE_FREE, 1);
    GmCamSetLookBehind(1);
    GmCamSetMode(GMCAM_MODE_FREE, 0);
    GmCamGetViewVector(&behind, 1);
    // No frame runs between the two reads, so they can be compared exactly. The request made
    // during the free camera is dropped and not kept for later, since the view is unchanged after
    // that mode ends.
    EXPECT_EQ(behind.x, front.x) << "not turned on while the free camera was requested";
    GmCamSetLookBehind(1);
    Frame(0.1f);
    GmCamGetViewVector(&behind, 1);
    // The product is negative only when the two vectors point to opposite sides along x.
    EXPECT_LT(behind.x * front.x, 0.0f) << "now from the far side";
    GmCamGetViewVector(&behind, 0);
    EXPECT_GT(behind.x * front.x, 0.0f) << "unless the caller asks for the front";
    GmCamSetLookBehind(0);
    GmCamGetViewVector(&behind, 1);
    EXPECT_GT(behind.x * front.x, 0.0f);
}

// The walking state the controllers read: the move goal belongs to the
// controlled character, and without one it is the character's facing.
TEST_F(GmCamRebuild, TheMoveGoalBelongsToTheControlledCharacter) {
    // Facing along y keeps the facing apart from the plain x direction that is given when there is
    // no view.
    Place(AGENT, {0, 0, -100}, {0, 1});
    MathVec2 goal;
    CharCliGetMoveGoal(&goal);
    EXPECT_EQ(goal.y, 1.0f) << "the facing";
    // Falling back to the facing does not count as a goal that was set.
    EXPECT_EQ(CharCliMoveGoalIsRecent(), 0u);
    CharCliSetMoveGoal({-1, 0});
    CharCliGetMoveGoal(&goal);
    EXPECT_EQ(goal.x, -1.0f);
    EXPECT_EQ(CharCliMoveGoalIsRecent(), 1u);
    // Another character becomes the controlled one: its goal is its own.
    CharCliOnPlayer(PLAYER, OTHER, NO_LOOK, u"Ada");
    EXPECT_EQ(CharCliMoveGoalIsRecent(), 0u);
    CharCliGetMoveGoal(&goal);
    // OTHER was never placed in this test, so there is no facing to fall back on.
    EXPECT_EQ(goal.x, 1.0f) << "no view: straight along x";
    CharCliSetHiddenByCamera(1);
    EXPECT_EQ(CharCliIsHiddenByCamera(), 1u);
    // The move reset clears the hidden flag as well, so the fixture's TearDown keeps it from
    // reaching the next test.
    CharCliMoveReset();
    EXPECT_EQ(CharCliIsHiddenByCamera(), 0u);
}

} // namespace
} // namespace gmcam_test
