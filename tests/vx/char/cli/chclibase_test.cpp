// The character record: views and flags from the agent's life, the
// controlled character's walking along map paths, turning, automatic
// facing and the two timers, all on the agents' stepped clocks.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/vx/char/cli/char_fixture.h"
#include "vx/agentview/agentview.h"
#include "vx/agentview/avcharapi.h"
#include "vx/char/cli/chclimove.h"
#include "tests/support/item_records.h"

namespace {

using char_test::CharFixture;
using char_test::CodedName;

constexpr u32 PLAYER = 4;
constexpr u32 AGENT = 10;
const u32 NO_LOOK[CHAR_APPEARANCE_WORDS] = {};

// Agent 10 is player 4's character, made the controlled one, auto-facing,
// standing in the corridor's left arm at (50, 500).
class CharRecord : public CharFixture {
protected:
    void SetUp() override {
        CharFixture::SetUp();
        MissionStateSetPlayerId(PLAYER);
        CharCliOnPlayer(PLAYER, AGENT, NO_LOOK, u"Ada");
        ASSERT_EQ(Create(AGENT, CHAR_CLASS_PLAYER_BASE + PLAYER, 50, 500), 1u);
        Value(AGENT, 0x3);
        m_char = Char(AGENT);
        m_char->SetAutoFace(1);
    }
    AgentPoint Here() const {
        AgentPoint point;
        AgentGetPosition(&point, AGENT);
        return point;
    }
    u32 PathCount() const {
        u32 n = 0;
        while (n < CHAR_PATH_POINTS && !AgentPositionIsInvalid(m_char->m_path[n].position))
            ++n;
        return n;
    }
    CCharBase *m_char = nullptr;
};

TEST_F(CharRecord, TheServersValueMakesTheControlledCharacter) {
    const CharCliContext *context = CharCliGetContext();
    EXPECT_EQ(context->playerControlledChar, m_char);
    EXPECT_EQ(context->controlledPlayerId, PLAYER);
    EXPECT_TRUE(m_char->IsControlled());
    const std::string trace = Trace();
    EXPECT_NE(trace.find("AvCreatePlayerView 10 0x30000004 4"), std::string::npos) << trace;
    EXPECT_NE(trace.find("AvFocusAgent 10"), std::string::npos) << trace;
    EXPECT_TRUE(Logged().empty()) << "the team tokens agree";

    // A later character of the same player is controlled from its creation.
    Remove(AGENT);
    EXPECT_EQ(context->playerControlledChar, nullptr);
    EXPECT_NE(Trace().find("AvRemoveCharView 10"), std::string::npos);
    ASSERT_EQ(Create(12, CHAR_CLASS_PLAYER_BASE + PLAYER, 50, 500), 1u);
    EXPECT_EQ(context->playerControlledChar, Char(12));
}

TEST_F(CharRecord, AForeignTeamTokenIsLoggedNotAsserted) {
    CharCliOnPlayer(5, 11, NO_LOOK, u"Bo");
    ASSERT_EQ(Create(11, CHAR_CLASS_PLAYER_BASE + 5, 50, 600, 0x6E6F6E63), 1u);
    Value(11, 0x1);
    ASSERT_EQ(Logged().size(), 1u);
    EXPECT_NE(Logged()[0].find("Team token"), std::string::npos) << Logged()[0];
    EXPECT_EQ(CharCliGetContext()->playerControlledChar, Char(11));
}

TEST_F(CharRecord, MonsterClassFlagsReachTheRecord) {
    struct Case {
        u32 classFlags;
        u32 recordFlags;
    };
    const Case cases[] = {{0, 0}, {0x10, 0x8}, {0x20, 0x10}, {0x1000, 0x20}, {0x1030, 0x38}};
    u32 agent = 20;
    for (const Case &c : cases) {
        u32 appearance[CHAR_APPEARANCE_WORDS] = {};
        appearance[4] = c.classFlags;
        CharCliOnMonsterClass(agent, appearance, CodedName(u"M").c_str());
        ASSERT_EQ(Create(agent, CHAR_CLASS_MONSTER_BASE + agent, 50, 500), 1u);
        EXPECT_EQ(Char(agent)->m_flags, c.recordFlags) << "class flags " << c.classFlags;
        ++agent;
    }
    // An undescribed class is logged and reads as a class without flags.
    ASSERT_EQ(Create(40, CHAR_CLASS_MONSTER_BASE + 999, 50, 500), 1u);
    EXPECT_EQ(Char(40)->m_flags, 0u);
    ASSERT_EQ(Logged().size(), 1u);
    EXPECT_NE(Logged()[0].find("not described"), std::string::npos);
}

// Walking ahead, back and sideways: the speed factor of the code times the
// direction factor toward the first path point.
TEST_F(CharRecord, DirectionWalkingSpeedFollowsTheFacingCode) {
    struct Case {
        MathVec2 direction;
        u32 code;
        float speed;
    };
    const Case cases[] = {
        {{0, -1}, FACING_CODE_AHEAD, 1.0f},
        {{0, -1}, FACING_CODE_BACK, 0.66f},
        {{0, -1}, FACING_CODE_SIDE_NEG, 0.75f},
        // The point lies straight behind the direction: the 0.33 minimum.
        {{0, 1}, FACING_CODE_AHEAD, 0.33f},
    };
    for (const Case &c : cases) {
        const u32 cookie = m_char->m_moveCookie;
        ASSERT_EQ(m_char->MoveInDirection(Here(), c.direction, {0, -100}, c.code), 1u);
        EXPECT_EQ(m_char->m_moveCookie, cookie + 1);
        EXPECT_NEAR(Shown(AGENT)->m_moveSpeed, c.speed, 1e-4f) << "code " << c.code;
        EXPECT_EQ(m_char->m_pathFacing, 0u);
        EXPECT_EQ(PathCount(), 0u) << "a path of one point keeps nothing";
        m_char->StopMoving();
    }
}

TEST_F(CharRecord, TheSameDirectionIsNotRequestedAgainButMovesAgain) {
    ASSERT_EQ(m_char->MoveInDirection(Here(), {0, -1}, {0, -100}, FACING_CODE_AHEAD), 1u);
    const u32 cookie = m_char->m_moveCookie;
    ASSERT_EQ(m_char->MoveInDirection(Here(), {0.01f, -0.99995f}, {0, -100}, FACING_CODE_AHEAD), 1u);
    EXPECT_EQ(m_char->m_requestedDirection.x, 0.0f) << "a difference below 0.0003 keeps the request";
    EXPECT_EQ(m_char->m_moveCookie, cookie + 1);
    ASSERT_EQ(m_char->MoveInDirection(Here(), {0.1f, -0.995f}, {0, -100}, FACING_CODE_AHEAD), 1u);
    EXPECT_EQ(m_char->m_requestedDirection.x, 0.1f);
}

TEST_F(CharRecord, WalkingIsRefusedOffThePathsAndBlockedWhileDead) {
    // Into the wall of the arm: no point to walk to.
    EXPECT_EQ(m_char->MoveInDirection(Here(), {1, 0}, {0, 0}, FACING_CODE_AHEAD), 0u);
    m_char->SetStateFlags(CHAR_STATUS_DEAD);
    const u32 cookie = m_char->m_moveCookie;
    EXPECT_EQ(m_char->MoveInDirection(Here(), {0, -1}, {0, -100}, FACING_CODE_AHEAD), 1u) << "blocked counts as done";
    EXPECT_EQ(m_char->m_moveCookie, cookie) << "no order while dead";
}

// A click into the right arm walks down the left arm, along the bottom and
// up: the record keeps the later corners and orders each in turn.
TEST_F(CharRecord, ClickWalkingFollowsThePathToItsEnd) {
    EXPECT_EQ(CharCliIsMoving(), 0u);
    ASSERT_EQ(m_char->MoveToPoint({{950, 500}, 0, 0}), 1u);
    EXPECT_EQ(CharCliIsMoving(), 1u);
    EXPECT_GE(PathCount(), 1u) << "corners remain after the first point";
    EXPECT_EQ(m_char->m_pathFacing, 1u);
    EXPECT_EQ(m_char->m_desiredFacing.x, 1.0f) << "facing the destination";
    u32 moving = 0;
    for (u32 ms = 0; ms < 30000 && (Shown(AGENT)->IsMoving() || PathCount()); ms += 100) {
        moving += CharCliIsMoving();
        Step(100);
    }
    EXPECT_GT(moving, 10u) << "the walk counts as moving all along";
    const AgentPoint end = Here();
    EXPECT_NEAR(end.position.x, 950.0f, 1.0f);
    EXPECT_NEAR(end.position.y, 500.0f, 1.0f);
    EXPECT_EQ(PathCount(), 0u);
    EXPECT_EQ(CharCliIsMoving(), 0u) << "arrived";
}

TEST_F(CharRecord, AStaleMoveDoneEmptiesThePath) {
    ASSERT_EQ(m_char->MoveToPoint({{950, 500}, 0, 0}), 1u);
    ASSERT_GE(PathCount(), 1u);
    m_char->OnMoveDone(m_char->m_moveCookie + 5);
    EXPECT_EQ(PathCount(), 0u);
    EXPECT_EQ(m_char->m_moveCookie, 0u);
}

TEST_F(CharRecord, AReleasedTurningKeyRequestsTheCurrentFacingOnce) {
    m_char->Turn(0.5f);
    auto turns = Turns();
    ASSERT_EQ(turns.size(), 1u);
    EXPECT_TRUE(std::isinf(turns[0].first) && turns[0].first > 0) << "turning without end";
    EXPECT_EQ(turns[0].second, 0.5f);
    m_char->Turn(0);
    m_char->Turn(0);
    turns = Turns();
    ASSERT_EQ(turns.size(), 1u) << "the same request is not sent twice";
    MathVec2 facing;
    AgentGetFacing(&facing, AGENT);
    EXPECT_FLOAT_EQ(turns[0].first, std::atan2(facing.y, facing.x));
    EXPECT_EQ(turns[0].second, 1.0f);
}

TEST_F(CharRecord, AMonsterThatDoesNotTurnNeverTurns) {
    u32 appearance[CHAR_APPEARANCE_WORDS] = {};
    appearance[4] = 0x1000;
    CharCliOnMonsterClass(3, appearance, CodedName(u"Post").c_str());
    ASSERT_EQ(Create(30, CHAR_CLASS_MONSTER_BASE + 3, 50, 600), 1u);
    CCharBase *post = Char(30);
    post->m_flags |= CCharBase::FLAG_CONTROLLED | CCharBase::FLAG_AUTO_FACE;
    post->Turn(1.0f);
    post->m_desiredFacing = {0, 1};
    post->AutoFace();
    EXPECT_TRUE(Turns().empty());
}

// The facing timer fires 250 ms after it is armed and turns the standing
// character toward the desired facing; small turns are skipped, and a
// moving character waits.
TEST_F(CharRecord, AutomaticFacingRunsOnTheFacingTimer) {
    struct Case {
        float angle; // of the desired facing; the agent faces 0
        u32 sends;
        float rate;
    };
    const Case cases[] = {
        {0.05f, 0, 0},                             // under a rate of 0.1
        {0.5f, 1, 2 * 0.5f / CHAR_TURN_RATE},      // slower below pi / 3
        {2.5f, 1, 1.0f},                           // at full rate beyond
    };
    for (const Case &c : cases) {
        AgentRotateTo(AGENT, 0, 60, 0);
        Step(200);
        Turns();
        m_char->SetFacingDirection({std::cos(c.angle), std::sin(c.angle)});
        Step(249);
        EXPECT_TRUE(Turns().empty()) << "not before 250 ms";
        Step(1);
        const auto turns = Turns();
        ASSERT_EQ(turns.size(), c.sends) << "angle " << c.angle;
        if (c.sends) {
            EXPECT_NEAR(turns[0].first, c.angle, 1e-5f);
            EXPECT_NEAR(turns[0].second, c.rate, 1e-5f);
        }
        Step(1000);
    }

    // While the character walks, the check repeats every 250 ms.
    Turns();
    ASSERT_EQ(m_char->MoveInDirection(Here(), {0, -1}, {0, -300}, FACING_CODE_AHEAD), 1u);
    m_char->SetFacingDirection({-1, 0});
    Step(250);
    EXPECT_TRUE(Turns().empty());
    EXPECT_TRUE(m_char->m_timerBits & CCharBase::TIMER_FACING) << "armed again";
    size_t sent = 0;
    for (u32 ms = 0; ms < 5000 && !sent; ms += 50) {
        Step(50);
        sent = Turns().size();
    }
    EXPECT_EQ(sent, 1u) << "faces once it stands";
    EXPECT_FALSE(Shown(AGENT)->IsMoving());
}

// During a click walk the move-vector timer (100 ms) faces the way the
// character goes; it stops 2 s after the last movement.
TEST_F(CharRecord, TheMoveVectorTimerFacesAClickWalksDirection) {
    ASSERT_EQ(m_char->MoveToPoint({{50, 50}, 0, 0}), 1u);
    EXPECT_TRUE(m_char->m_timerBits & CCharBase::TIMER_MOVE_VECTOR);
    EXPECT_EQ(m_char->m_timerDue[1], AgentGetTime() + CHAR_MOVE_VECTOR_DELAY_MS);
    Step(100);
    EXPECT_NEAR(m_char->m_desiredFacing.y, -1.0f, 1e-4f);
    EXPECT_TRUE(m_char->m_timerBits & CCharBase::TIMER_MOVE_VECTOR) << "re-armed while moving";
    for (u32 ms = 0; ms < 20000 && m_char->m_timerBits; ms += 100)
        Step(100);
    EXPECT_EQ(m_char->m_timerBits, 0u) << "both timers end once the character stands";
    EXPECT_FALSE(m_char->IsLinked());
}

TEST_F(CharRecord, EquipmentAndValuesAreKept) {
    ItemData carried = {};
    carried.type = 6;
    item_test::Set(900, carried);
    m_char->SetEquippedItem(0, 900);
    EXPECT_EQ(CharCliAgentGetCarried(AGENT), 900u);
    m_char->SetEquippedItem(0, 0);
    EXPECT_EQ(m_char->m_weaponItemType, CHAR_WEAPON_TYPE_NONE);
    m_char->SetEquippedItem(0, 901);
    EXPECT_EQ(m_char->m_weaponItemType, CHAR_WEAPON_TYPE_NONE) << "an unknown item is logged";
    m_char->SetEquippedItem(9, 900);
    EXPECT_EQ(Logged().size(), 2u);
    item_test::Reset();

    m_char->OnAgentValue(8, 0, 1);
    EXPECT_TRUE(m_char->m_flags & CCharBase::FLAG_HELD);
    const u32 cookie = m_char->m_moveCookie;
    EXPECT_EQ(m_char->MoveToPoint({{50, 50}, 0, 0}), 1u);
    EXPECT_EQ(m_char->m_moveCookie, cookie) << "held: no walking";
    m_char->OnAgentValue(8, 0, 0);
    EXPECT_FALSE(m_char->m_flags & CCharBase::FLAG_HELD);
}

} // namespace
