// Target selection: the automatic pick by score (its stickiness, its
// 1,250-unit bound and its cone) and of the nearest interactable thing, the
// views' selected and secondary marks, the target announcements, the manual
// target that comes back with its view, the selection kept while the views
// are hidden, and server ids without a view.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/frame/framedispatch.h"
#include "engine/frame/framelife.h"
#include "engine/text/text.h"
#include "tests/vx/agentview/av_fixture.h"
#include "vx/agentview/avselect.h"
#include "vx/agentview/avutil.h"
#include "tests/support/mission_state.h"

namespace avselect_test {

using av_test::AvFixture;

constexpr float PI_F = 3.14159265f;

class Select : public AvFixture {
protected:
    void SetUp() override {
        AvFixture::SetUp();
        m_announcements.clear();
        m_listener = FrameCreate(0, 0, 1, Listen, nullptr, nullptr);
        FrameSubscribe(m_listener, UI_MSG_TARGET_CHANGED);
    }
    void TearDown() override {
        FrameDestroy(m_listener);
        AvFixture::TearDown();
    }
    // The views on a map of the kind, and the class every monster here has.
    void Start(u32 mapKind = AV_MAP_GAME, u32 classFlags = 0) {
        MissionStateSetMap(20, mapKind);
        WithWorld();
        MapGetRect(&m_rect);
        m_focus = {m_rect.x0 + 1000, m_rect.y0 + 1500, 0};
        ManagerSetFocusPoint(m_focus);
        // The camera looks along +x.
        AvSetCamera({m_focus.x - 100, m_focus.y, -100}, {m_focus.x, m_focus.y, 0});
        u32 look[CHAR_APPEARANCE_WORDS] = {};
        look[4] = classFlags;
        m_name = TextEncodeId(555);
        CharCliOnMonsterClass(0, look, m_name.c_str());
    }
    // A monster of the allegiance at distance and angle (degrees, from the
    // camera's direction) from the focus point.
    CCharView *Monster(u32 agent, float distance, float degrees, u8 allegiance = 3) {
        const float a = degrees * PI_F / 180;
        const float x = m_focus.x + distance * std::cos(a), y = m_focus.y + distance * std::sin(a);
        if (Create(agent, CHAR_CLASS_MONSTER_BASE, x, y) != 1)
            return nullptr;
        CCharView *view = View(agent);
        view->m_allegiance = allegiance;
        view->m_position = {x, y, 0};
        return view;
    }
    // The same at an exact offset.
    CCharView *MonsterAt(u32 agent, float dx, float dy, u8 allegiance = 3) {
        if (Create(agent, CHAR_CLASS_MONSTER_BASE, m_focus.x + dx, m_focus.y + dy) != 1)
            return nullptr;
        CCharView *view = View(agent);
        view->m_allegiance = allegiance;
        view->m_position = {m_focus.x + dx, m_focus.y + dy, 0};
        return view;
    }

    static int Listen(const FrameMsgHdr &hdr, void *msg, void *) {
        if (hdr.msgId == UI_MSG_TARGET_CHANGED)
            m_announcements.push_back(*(const AvTargetChangedMsg *)msg);
        return 0;
    }
    static std::vector<u32> Words(const AvTargetChangedMsg &m) {
        return {m.target, m.targetChanged, m.autoTarget, m.autoChanged, m.manualTarget, m.manualChanged};
    }

    static inline std::vector<AvTargetChangedMsg> m_announcements;
    FrameId m_listener = 0;
    MathRect m_rect = {};
    MathVec3 m_focus = {};
    std::u16string m_name;
};

// Ahead at 500 units a candidate scores t / 1.2; one turned so that
// ((c - 0.5) x 2)^3 = 0.95 scores 0.95 of that. The automatic target keeps
// its place against the better one while it is favoured, by up to a tenth
// of its score, fading over 0.2 s.
TEST_F(Select, TheAutomaticTargetIsFavouredForAFifthOfASecond) {
    Start();
    AvSelectSetScoredMode(true);
    const float c = 0.5f + std::cbrt(0.95f) / 2;
    const float degrees = std::acos(c) * 180 / PI_F;
    struct Row {
        float elapsed;
        u32 pick;
    };
    // favour 1.1, 1.075, 1.05: 0.95 x favour against 1.0.
    const Row rows[] = {{0, 11}, {0.05f, 11}, {0.1f, 12}, {0.2f, 12}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.elapsed);
        ASSERT_NE(Monster(11, 500, degrees), nullptr);
        AvSelectUpdateAutoTarget();
        ASSERT_EQ(AvSelectGetAuto(), 11u) << "alone, the turned one is the pick";
        ASSERT_NE(Monster(12, 500, 0), nullptr);
        if (row.elapsed > 0) {
            // The frame's step counts the favour down, then picks.
            AvSelectUpdate(row.elapsed);
        }
        AvSelectUpdateAutoTarget();
        EXPECT_EQ(AvSelectGetAuto(), row.pick);
        Remove(11);
        Remove(12);
        EXPECT_EQ(AvSelectGetAuto(), 0u) << "a removed view is no target";
        AvSelectUpdate(1.0f);
    }
}

TEST_F(Select, ScoredCandidatesLieWithinTheBoundAndTheCone) {
    Start();
    AvSelectSetScoredMode(true);
    struct Row {
        const char *what;
        float dx, dy;
        bool picked;
    };
    const float off = 200 * std::cos(61 * PI_F / 180), side = 200 * std::sin(61 * PI_F / 180);
    const Row rows[] = {
        {"ahead at exactly 1250 units", 1250, 0, true},
        {"ahead at 1250.01 units", 1250.01f, 0, false},
        {"behind, within 168 units: by nearness", -100, 0, true},
        {"61 degrees off at 200 units: no score", off, side, false},
        {"ahead at 200 units", 200, 0, true},
        {"on the focus point itself", 0, 0, true},
    };
    u32 agent = 20;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_NE(MonsterAt(agent, row.dx, row.dy), nullptr);
        EXPECT_EQ(AvSelectPickScored(), row.picked ? agent : 0u);
        Remove(agent);
        ++agent;
    }
    // Of a hostile, an ally and one of allegiance 6 nearby, the scored pick
    // takes only the hostile.
    ASSERT_NE(MonsterAt(40, 300, 0, 1), nullptr);
    ASSERT_NE(MonsterAt(41, 300, 10, 6), nullptr);
    EXPECT_EQ(AvSelectPickScored(), 0u);
    ASSERT_NE(MonsterAt(42, 900, 0, 3), nullptr);
    EXPECT_EQ(AvSelectPickScored(), 42u);
}

TEST_F(Select, EqualScoresKeepTheFirstInTableOrder) {
    Start();
    // Mirror images about the view direction score alike.
    for (const float sign : {1.0f, -1.0f}) {
        ASSERT_NE(Monster(31, 400, 20 * sign), nullptr);
        ASSERT_NE(Monster(30, 400, -20 * sign), nullptr);
        EXPECT_EQ(AvSelectPickScored(), 30u);
        Remove(30);
        Remove(31);
    }
}

TEST_F(Select, TheNearestInteractableThingWhenNoHostileScores) {
    Start();
    AvSelectSetNearestMode(true);
    ASSERT_NE(MonsterAt(50, 150, 0, 6), nullptr);
    ASSERT_NE(MonsterAt(51, 0, 120, 6), nullptr);
    AvSelectUpdateAutoTarget();
    EXPECT_EQ(AvSelectGetAuto(), 51u);
    Remove(51);
    EXPECT_EQ(AvSelectGetAuto(), 0u);
    AvSelectUpdateAutoTarget();
    EXPECT_EQ(AvSelectGetAuto(), 50u);
    ASSERT_NE(MonsterAt(52, 0, 200.5f, 6), nullptr);
    Remove(50);
    AvSelectUpdateAutoTarget();
    EXPECT_EQ(AvSelectGetAuto(), 0u) << "beyond 200 units";
    // A scored hostile comes first once the scored mode is on.
    ASSERT_NE(MonsterAt(53, 150, 0, 6), nullptr);
    ASSERT_NE(MonsterAt(54, 600, 0, 3), nullptr);
    AvSelectUpdateAutoTarget();
    EXPECT_EQ(AvSelectGetAuto(), 53u);
    AvSelectSetScoredMode(true);
    EXPECT_EQ(AvSelectGetAuto(), 54u) << "the pick runs when the mode changes";
}

// The game view's display switches from the player's preferences turn the
// two automatic targetings on and off: the hostile ahead while the combat
// switch is on, the nearest interactable thing while the other one is.
TEST_F(Select, TheDisplaySwitchesTurnTheAutomaticTargetingsOnAndOff) {
    Start();
    ASSERT_NE(MonsterAt(70, 150, 0, 6), nullptr);
    ASSERT_NE(MonsterAt(71, 600, 0, 3), nullptr);
    AvSelectUpdateAutoTarget();
    EXPECT_EQ(AvSelectGetAuto(), 0u) << "both off";
    AvSetDisplayOptions2(1);
    EXPECT_EQ(AvSelectGetAuto(), 70u) << "the nearest interactable thing";
    AvSetDisplayOptions(1);
    EXPECT_EQ(AvSelectGetAuto(), 71u) << "the hostile ahead first";
    AvSetDisplayOptions(0);
    EXPECT_EQ(AvSelectGetAuto(), 70u);
    AvSetDisplayOptions2(0);
    EXPECT_EQ(AvSelectGetAuto(), 0u);
}

TEST_F(Select, ThePickRunsEverySecondFrame) {
    Start();
    AvSelectSetScoredMode(true);
    AvSelectUpdate(0.01f); // picks nothing, then waits a frame
    ASSERT_NE(Monster(60, 300, 0), nullptr);
    AvSelectUpdate(0.01f);
    EXPECT_EQ(AvSelectGetAuto(), 0u);
    AvSelectUpdate(0.01f);
    EXPECT_EQ(AvSelectGetAuto(), 60u);
}

TEST_F(Select, MarksAndAnnouncementsFollowTheTargets) {
    Start();
    CCharView *hostile = Monster(70, 300, 0, 3);
    CCharView *ally = Monster(71, 100, 90, 1);
    CCharView *other = Monster(72, 150, 90, 3);
    ASSERT_TRUE(hostile && ally && other);
    m_announcements.clear();

    AvSelectSetTargets(0, 70);
    EXPECT_NE(hostile->m_flags & AV_FLAG_SELECTED, 0u);
    EXPECT_NE(hostile->m_selectMarker, nullptr);
    EXPECT_EQ(hostile->m_flags & AV_FLAG_AUTO_MARK, 0u);

    // Clicking the ally: its ring, and the hostile's secondary mark.
    AvSelectSetManualTarget(71);
    EXPECT_NE(ally->m_flags & AV_FLAG_SELECTED, 0u);
    EXPECT_EQ(hostile->m_flags & AV_FLAG_SELECTED, 0u);
    EXPECT_NE(hostile->m_flags & AV_FLAG_AUTO_MARK, 0u);
    EXPECT_EQ(AvSelectGetTarget(), 71u);

    // Clicking another hostile takes the secondary mark away.
    AvSelectSetManualTarget(72);
    EXPECT_EQ(ally->m_flags & AV_FLAG_SELECTED, 0u);
    EXPECT_NE(other->m_flags & AV_FLAG_SELECTED, 0u);
    EXPECT_EQ(hostile->m_flags & AV_FLAG_AUTO_MARK, 0u);

    // The same targets again announce nothing.
    AvSelectSetTargets(72, 70);
    AvSelectSetManualTarget(0);
    EXPECT_NE(hostile->m_flags & AV_FLAG_SELECTED, 0u) << "the automatic target is shown again";

    const std::vector<std::vector<u32>> expected = {
        {70, 1, 70, 1, 0, 0},
        {71, 1, 70, 0, 71, 1},
        {72, 1, 70, 0, 72, 1},
        {70, 1, 70, 0, 0, 1},
    };
    ASSERT_EQ(m_announcements.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(Words(m_announcements[i]), expected[i]) << i;
}

// The server names a manual target by agent id: one without a view counts
// as none, with a logged line, where it would otherwise end the client.
TEST_F(Select, AnIdWithoutAViewIsNoTarget) {
    Start();
    ASSERT_NE(Monster(80, 300, 0), nullptr);
    AvSelectSetManualTarget(80);
    m_announcements.clear();
    AvSelectSetManualTarget(999);
    EXPECT_EQ(AvSelectGetManualTarget(), 0u);
    EXPECT_EQ(View(80)->m_flags & AV_FLAG_SELECTED, 0u);
    ASSERT_EQ(m_announcements.size(), 1u);
    EXPECT_EQ(Words(m_announcements[0]), (std::vector<u32>{0, 1, 0, 0, 0, 1}));
    EXPECT_TRUE(LoggedLine("manual target 999 has no view"));
    AvSelectSetTargets(0, 12345);
    EXPECT_EQ(AvSelectGetAuto(), 0u);
    EXPECT_EQ(m_announcements.size(), 1u) << "nothing changed";
}

TEST_F(Select, AManualTargetComesBackWithItsViewOutsideOutposts) {
    for (const u32 kind : {AV_MAP_GAME, AV_MAP_OUTPOST}) {
        SCOPED_TRACE(kind);
        Start(kind);
        ASSERT_NE(Monster(90, 300, 0), nullptr);
        AvSelectSetManualTarget(90);
        Remove(90);
        EXPECT_EQ(AvSelectGetManualTarget(), 0u);
        ASSERT_NE(Monster(90, 300, 0), nullptr);
        EXPECT_EQ(AvSelectGetManualTarget(), kind == AV_MAP_GAME ? 90u : 0u);
        TearDown();
        SetUp();
    }
}

TEST_F(Select, ANeverSelectedClassIsNotChosenAgainByItself) {
    Start(AV_MAP_GAME, 0x10000);
    ASSERT_NE(Monster(91, 300, 0), nullptr);
    AvSelectSetManualTarget(91);
    EXPECT_EQ(AvSelectGetManualTarget(), 91u) << "the player may still choose it";
    Remove(91);
    ASSERT_NE(Monster(91, 300, 0), nullptr);
    EXPECT_EQ(AvSelectGetManualTarget(), 0u);
}

TEST_F(Select, HidingTheViewsKeepsTheManualTargetAndTheHighlight) {
    Start();
    CCharView *a = Monster(100, 300, 0);
    CCharView *b = Monster(101, 200, 90);
    ASSERT_TRUE(a && b);
    AvSelectSetTargets(100, 101);
    AvSetHighlight(101);
    AvHideViews();
    EXPECT_EQ(AvSelectGetManualTarget(), 0u);
    EXPECT_EQ(AvSelectGetAutoTarget(), 0u);
    EXPECT_EQ(AvSelectGetHighlight(), 0u);
    EXPECT_EQ(a->m_flags & AV_FLAG_SELECTED, 0u);
    EXPECT_EQ(b->m_flags & AV_FLAG_HIGHLIGHT, 0u);
    AvSelectSetManualTarget(101);
    AvSetHighlight(100);
    EXPECT_EQ(AvSelectGetManualTarget(), 0u) << "no change while hidden";
    AvShowViews();
    EXPECT_EQ(AvSelectGetManualTarget(), 100u);
    EXPECT_EQ(AvSelectGetAutoTarget(), 0u) << "the next pick finds it again";
    EXPECT_EQ(AvSelectGetHighlight(), 101u);
    EXPECT_NE(a->m_flags & AV_FLAG_SELECTED, 0u);
    EXPECT_NE(b->m_flags & AV_FLAG_HIGHLIGHT, 0u);
}

TEST_F(Select, ARebuiltTargetGetsItsMarkerAgain) {
    Start();
    CCharView *a = Monster(110, 300, 0);
    ASSERT_NE(a, nullptr);
    AvSelectSetManualTarget(110);
    const HMapOverlay before = a->m_selectMarker;
    ASSERT_NE(before, nullptr);
    m_announcements.clear();
    AvSelectRefreshAgent(110);
    EXPECT_NE(a->m_flags & AV_FLAG_SELECTED, 0u);
    EXPECT_NE(a->m_selectMarker, nullptr);
    EXPECT_EQ(m_announcements.size(), 2u) << "off and on again";
    EXPECT_EQ(AvSelectGetManualTarget(), 110u);
}

} // namespace avselect_test

namespace avselect_test {

// The views of gadgets are torn down with the manager, after the selection
// has stopped: the targets they held must not come back to life then.
TEST_F(Select, StoppingWithGadgetTargetsMakesNoMarkers) {
    Start();
    // The manual target goes first (table order): the automatic one would
    // be shown in its place.
    av_test::TestView *far = AddTestView(3, m_focus.x + 150, m_focus.y);
    av_test::TestView *near = AddTestView(4, m_focus.x + 50, m_focus.y);
    ASSERT_TRUE(near && far);
    near->m_position = {m_focus.x + 50, m_focus.y, 0};
    far->m_position = {m_focus.x + 150, m_focus.y, 0};
    AvSelectSetNearestMode(true);
    ASSERT_EQ(AvSelectGetAuto(), 4u);
    AvSelectSetManualTarget(3);
    ASSERT_NE(far->m_flags & AV_FLAG_SELECTED, 0u);
    m_announcements.clear();
    AvShutdown();
    EXPECT_TRUE(m_announcements.empty());
    AvInit();
    EXPECT_EQ(AvSelectGetManual(), 0u);
    EXPECT_EQ(AvSelectGetAuto(), 0u);
}

} // namespace avselect_test
