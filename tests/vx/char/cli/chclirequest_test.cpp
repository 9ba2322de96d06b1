// The character client's requests, sent through a keyed game connection:
// each precondition refuses with nothing on the wire, each accepted request
// puts its one message there, and the walking and skill requests move the
// controlled character's record as they report it.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "tests/vx/char/cli/char_fixture.h"
#include "vx/char/cli/chclistats.h"
#include "vx/char/cli/chclihero.h"
#include "vx/char/cli/chclirequest.h"
#include "vx/char/cli/chcliskillbar.h"
#include "tests/support/composite_data.h"
#include "vx/composite/composite.h"
#include "vx/const/const.h"
#include "tests/support/item_records.h"
#include "tests/support/mission_state.h"

namespace request_test {

using char_test::CharFixture;
using char_test::CodedName;

constexpr u32 PLAYER = 4;
constexpr u32 AGENT = 10;
constexpr i32 GAME_MAP_ID = 100;
const u32 NO_LOOK[CHAR_APPEARANCE_WORDS] = {};

// Agent 10 is player 4's controlled character, standing in the corridor's
// left arm at (50, 500), on a game map.
class CharRequest : public CharFixture {
protected:
    // The order matters: the mission state has to name player 4 and the game map first, because
    // the player announcement ties agent 10 to player 4 and the agent is then created under the
    // class CHAR_CLASS_PLAYER_BASE + 4. The assertion on playerControlledChar stops a test early
    // when that chain did not make agent 10 the controlled character.
    void SetUp() override {
        CharFixture::SetUp();
        MissionStateSetPlayerId(PLAYER);
        MissionStateSetMap(GAME_MAP_ID, MISSION_MAP_GAME);
        CharCliOnPlayer(PLAYER, AGENT, NO_LOOK, u"Ada");
        ASSERT_EQ(Create(AGENT, CHAR_CLASS_PLAYER_BASE + PLAYER, 50, 500), 1u);
        Value(AGENT, 0x3);
        m_char = Char(AGENT);
        ASSERT_EQ(CharCliGetContext()->playerControlledChar, m_char);
        // Sent() hands over the bytes written since the last call and forgets them. Calling it
        // here drops what the setup itself caused, so a test compares just its own messages.
        m_server.Sent();
    }
    // Item records and composites are set up outside the character fixture, so they are put back
    // here, before the base class takes the character state down.
    void TearDown() override {
        item_test::Reset();
        CompositeReleaseAll();
        CharFixture::TearDown();
    }
    AgentPoint Here() const {
        AgentPoint point;
        AgentGetPosition(&point, AGENT);
        return point;
    }
    // The character walks toward the corridor's bottom.
    void StartWalking() { ASSERT_EQ(m_char->MoveToPoint({{50, 50}, 0, 0}), 1u); }

    // Borrowed from the character state, not owned. Tests that clear playerControlledChar use this
    // pointer to put the character back afterwards.
    CCharBase *m_char = nullptr;
};

// The state a request meets.
enum State : u32 {
    ALIVE,      // the controlled character, alive, on a game map
    DEAD,       // the controlled character is dead
    OUTPOST,    // alive, on an outpost
    NO_CONTROL, // no controlled character
};

// One row of the request table: the state to set up, the call, and the exact result and bytes
// expected. The call is a std::function so that rows can capture the local arrays by reference;
// those arrays live as long as the table.
struct RequestCase {
    const char *what;
    State state;
    std::function<u32()> request;
    u32 result;
    GameWire sent; // empty: nothing
};

// Result 0 normally goes with one message and 1 with silence. The transaction rows show the
// exception: for a dead character the result is 1, without a character it is 0, and neither sends
// anything, so a result of 0 alone does not prove that a message left.
TEST_F(CharRequest, EachRequestSendsItsMessageOrNothingWhenRefused) {
    const u32 items[2] = {31, 32};
    const CharGuildTabard tabard = {1, 2, 3, 4, 5, 0x606, 7};
    const u8 blob[3] = {9, 8, 7};
    // One byte more than the 256 the preference request accepts, so it meets the limit exactly at
    // its edge.
    static const u8 bigBlob[257] = {};
    const RequestCase cases[] = {
        {"a dialog choice", ALIVE, [] { return CharCliSendDialogChoice(6); }, 0, GameWire().U16(66).U32(6)},
        {"no dialog choice of the dead", DEAD, [] { return CharCliSendDialogChoice(6); }, 1, {}},
        {"no dialog choice without a character", NO_CONTROL, [] { return CharCliSendDialogChoice(6); }, 1, {}},
        {"47 without fields", ALIVE, [] { return CharCliSend47(); }, 0, GameWire().U16(47)},
        {"no 47 of the dead", DEAD, [] { return CharCliSend47(); }, 1, {}},
        {"48 of the dead too", DEAD, [] { return CharCliSend48(3); }, 0, GameWire().U16(48).U32(3)},
        {"no 48 without a character", NO_CONTROL, [] { return CharCliSend48(3); }, 1, {}},
        {"45 on a game map", ALIVE, [] { return CharCliSend45(12, 1); }, 0, GameWire().U16(45).U32(12).U8(1)},
        {"no 45 on an outpost", OUTPOST, [] { return CharCliSend45(12, 1); }, 1, {}},
        {"51 with the flag 1 by default", ALIVE, [] { return CharCliSend51(8); }, 0, GameWire().U16(51).U32(8).U8(1)},
        {"no 51 on an outpost", OUTPOST, [] { return CharCliSend51(8, 0); }, 1, {}},
        {"an AI flag on a game map", ALIVE, [] { return CharCliRequestAiFlag(12, {1.5f, 2, 1, 0}); }, 0,
         GameWire().U16(29).U32(12).F32(1.5f).F32(2).U32(1)},
        {"no AI flags on an outpost", OUTPOST, [] { return CharCliRequestAiFlagAll({1.5f, 2, 1, 0}); }, 1, {}},
        {"a hero joins in an outpost", OUTPOST, [] { return CharCliRequestHeroAdd(37); }, 0,
         GameWire().U16(33).U16(37)},
        {"no hero joins on a game map: the map kind", ALIVE, [] { return CharCliRequestHeroAdd(5); }, 1, {}},
        {"hero 38 removes them all", OUTPOST, [] { return CharCliRequestHeroRemove(38); }, 0,
         GameWire().U16(34).U16(38)},
        {"guild registration", ALIVE, [] { return CharCliRequestGuildRegister(4, u"Name", u"Tag"); }, 0,
         GameWire().U16(61).U32(4).Text(u"Name").Text(u"Tag")},
        {"no guild tabard of the dead", DEAD, [&] { return CharCliRequestGuildTabard(9, tabard); }, 1, {}},
        {"a guild tabard", ALIVE, [&] { return CharCliRequestGuildTabard(9, tabard); }, 0,
         GameWire().U16(63).U32(9).U8(1).U8(2).U8(3).U8(4).U8(5).U16(0x606).U8(7)},
        {"a guild service", ALIVE, [&] { return CharCliRequestGuildAddService(2, 3, 2, items); }, 0,
         GameWire().U16(59).U32(2).U8(3).U16(2).U32(31).U32(32)},
        {"the account name", ALIVE, [] { return CharCliRequestAcctNameSet(2, u"Ada"); }, 0,
         GameWire().U16(85).U8(2).Text(u"Ada")},
        {"the preference blob", DEAD, [&] { return CharCliSendPrefBlob(3, blob); }, 0,
         GameWire().U16(76).U16(3).U8(9).U8(8).U8(7)},
        {"no preference blob without a character", NO_CONTROL, [&] { return CharCliSendPrefBlob(3, blob); }, 1, {}},
        {"a transaction of the dead is refused", DEAD,
         [&] { return CharCliRequestTransact(1, 0, 1, items, nullptr, 0, 0, nullptr, nullptr); }, 1, {}},
        {"a transaction without a character is nothing", NO_CONTROL,
         [&] { return CharCliRequestTransact(1, 0, 1, items, nullptr, 0, 0, nullptr, nullptr); }, 0, {}},
        {"a quote", ALIVE, [&] { return CharCliSend83(1, 1, 5, 1, items, 0, 0, nullptr); }, 0,
         GameWire().U16(83).U8(1).U8(1).U32(5).U16(1).U32(31).U32(0).U16(0)},
        {"a hero's skill switched whatever the state", NO_CONTROL,
         [] {
             // The row checks this request by its bytes alone; the 0 is there to fit the u32
             // signature of the table.
             CharCliRequestAiSkill(12, 7);
             return 0u;
         },
         0, GameWire().U16(27).U32(12).U32(7)},
        {"a plain request whatever the state", NO_CONTROL,
         [] {
             CharCliSend94(1, 2);
             return 0u;
         },
         0, GameWire().U16(94).U32(1).U32(2)},
    };
    CharCliContext *context = CharCliGetContext();
    // Every pass sets the controlled pointer, the state flags and the map kind anew, so no row
    // depends on the one before it. NO_CONTROL clears just the context's pointer: the character
    // itself still exists and is alive.
    for (const RequestCase &c : cases) {
        context->playerControlledChar = c.state == NO_CONTROL ? nullptr : m_char;
        m_char->SetStateFlags(c.state == DEAD ? CHAR_STATUS_DEAD : 0);
        MissionStateSetMap(GAME_MAP_ID, c.state == OUTPOST ? MISSION_MAP_OUTPOST : MISSION_MAP_GAME);
        m_server.Sent(); // dying ends the turning, which is requested
        EXPECT_EQ(c.request(), c.result) << c.what;
        EXPECT_EQ(m_server.Sent(), c.sent.bytes) << c.what;
    }
    // The range checks below need a controlled character again, or they could be refused for the
    // lack of one instead of for their values.
    context->playerControlledChar = m_char;
    // A refusal by state is an ordinary event and leaves no log line. The refusals below are about
    // values out of range, and those are logged.
    EXPECT_TRUE(Logged().empty());

    // Values the server handed out that no message holds are logged.
    MissionStateSetMap(GAME_MAP_ID, MISSION_MAP_OUTPOST);
    // HEROES is 38, one past the last hero that can be added. The removal request takes the same
    // number as "all heroes", which is why its own range check is tried with hero 0 instead.
    EXPECT_NE(CharCliRequestHeroAdd(HEROES), 0u);
    EXPECT_NE(CharCliRequestHeroRemove(HERO_UNUSED), 0u);
    EXPECT_NE(CharCliSendPrefBlob(sizeof(bigBlob), bigBlob), 0u);
    EXPECT_TRUE(m_server.Sent().empty());
    const std::vector<std::string> expected = {
        "CharCliRequestHeroAdd (hero 38): Hero id out of range",
        "CharCliRequestHeroRemove (hero 0): Hero id out of range",
        "CharCliSendPrefBlob (257 bytes): More than 256 bytes; not sent",
    };
    EXPECT_EQ(Logged(), expected);
}

// Runs seven requests that name agent 12, each from a fresh walk. A non-zero m_moveCookie means a
// move order is running, and the request must have cleared it by the time it returns.
TEST_F(CharRequest, ActionsOnATargetStopTheWalkFirst) {
    const std::function<u32()> actions[] = {
        [] { return CharCliSend45(12, 1); }, [] { return CharCliSend58(12); },    [] { return CharCliSend64(12, 1); },
        [] { return CharCliSend70(12, 0); }, [] { return CharCliSend80(12); },    [] { return CharCliSend88(12, 1); },
        [] { return CharCliSend89(12, 2); },
    };
    for (const auto &action : actions) {
        StartWalking();
        // An ASSERT inside StartWalking leaves only that helper, not this test. Checking the
        // cookie here keeps a walk that never began from passing as a walk that was stopped.
        ASSERT_NE(m_char->m_moveCookie, 0u);
        EXPECT_EQ(action(), 0u);
        EXPECT_EQ(m_char->m_moveCookie, 0u) << "the walk ended";
        EXPECT_FALSE(m_server.Sent().empty());
    }
}

TEST_F(CharRequest, OnlyACarriedObjectIsDropped) {
    // Nothing is carried yet, so the request is refused. An item of type 6 in equipment slot 0 is
    // what turns the same call into message 53 below.
    EXPECT_NE(CharCliRequestDropCarried(), 0u);
    ItemData carried = {};
    carried.type = 6;
    item_test::Set(900, carried);
    m_char->SetEquippedItem(0, 900);
    EXPECT_EQ(CharCliRequestDropCarried(), 0u);
    EXPECT_EQ(m_server.Sent(), GameWire().U16(53).bytes);
}

// Compares the asked quantities with the stack sizes 5 and 1. With {5, 1} both match and message
// 81 goes out without a quantity list. With {5, 0x101} the second differs, so message 84 carries
// the list, for both items and not just for the differing one.
TEST_F(CharRequest, ATransactionLeavesOutQuantitiesThatMatchTheStacks) {
    const u32 items[2] = {31, 32};
    const u32 whole[2] = {5, 1};
    // 0x101 has the same low byte as the stack size 1, so the difference shows only when all 32
    // bits are compared. On the wire each quantity is one byte, and 0x101 goes out as 1.
    const u32 part[2] = {5, 0x101};
    item_test::Set(31, ItemData{});
    item_test::Set(32, ItemData{});
    item_test::Detail(31, 5);
    item_test::Detail(32, 1);
    EXPECT_EQ(CharCliRequestTransact(3, 10, 2, items, whole, 0, 0, nullptr, nullptr), 0u);
    EXPECT_EQ(m_server.Sent(), GameWire().U16(81).U8(3).U32(10).U16(2).U32(31).U32(32).U32(0).U16(0).bytes);
    EXPECT_EQ(CharCliRequestTransact(3, 10, 2, items, part, 0, 0, nullptr, nullptr), 0u);
    EXPECT_EQ(m_server.Sent(),
              GameWire().U16(84).U8(3).U32(10).U16(2).U32(31).U32(32).U16(2).U8(5).U8(1).U32(0).U16(0).U16(0).bytes);
}

TEST_F(CharRequest, APositionIsReportedOnceUntilTheCharacterMoves) {
    const AgentPoint start = Here();
    EXPECT_EQ(CharCliSendPosition(), 0u);
    // The repeat still returns 0 although it sends nothing: an unchanged position counts as
    // success. The next line therefore expects one message for two calls.
    EXPECT_EQ(CharCliSendPosition(), 0u);
    EXPECT_EQ(m_server.Sent(), GameWire().U16(78).F32(start.position.x).F32(start.position.y).U32(0).bytes);

    StartWalking();
    Step(500);
    const AgentPoint moved = Here();
    ASSERT_GT(std::fabs(moved.position.y - start.position.y), 1.0f);
    EXPECT_EQ(CharCliSendPosition(), 0u);
    EXPECT_EQ(m_server.Sent(), GameWire().U16(78).F32(moved.position.x).F32(moved.position.y).U32(0).bytes);
    m_char->SetStateFlags(CHAR_STATUS_DEAD);
    // Forgetting the last reported position rules out the "unchanged" case, so the silence that
    // follows can come only from the character being dead.
    CharCliResetLastSentPosition();
    m_server.Sent();
    EXPECT_NE(CharCliSendPosition(), 0u);
    EXPECT_TRUE(m_server.Sent().empty());
}

// The rectangle is half open: a point on x0 is accepted, one on x1 or y1 is refused. Each point
// goes through both requests, which share the bounds and differ in the message number, 69 for the
// one and 79 for the other.
TEST_F(CharRequest, AWalkToAPointStaysInsideTheMapRectangle) {
    MathRect rect;
    MapGetRect(&rect);
    const struct {
        const char *what;
        float x, y;
        bool sent;
    } cases[] = {
        {"inside", 950, 500, true},
        {"on the left edge", rect.x0, 500, true},
        {"on the right edge", rect.x1, 500, false},
        {"on the top edge", 950, rect.y1, false},
        {"below", 950, rect.y0 - 1, false},
    };
    for (const auto &c : cases) {
        // Taken before either request so that a refused point can be shown to leave the move order
        // untouched, not merely to send nothing.
        const u32 cookie = m_char->m_moveCookie;
        const CharMapPosition point = {c.x, c.y, 0, 0};
        EXPECT_EQ(CharCliRequestMoveTo(point), c.sent ? 0u : 1u) << c.what;
        EXPECT_EQ(m_server.Sent(), c.sent ? GameWire().U16(69).F32(c.x).F32(c.y).U32(0).bytes : std::vector<u8>())
            << c.what;
        EXPECT_EQ(CharCliRequestMoveToPoint(point), c.sent ? 0u : 1u) << c.what;
        EXPECT_EQ(m_server.Sent(), c.sent ? GameWire().U16(79).F32(c.x).F32(c.y).U32(0).bytes : std::vector<u8>())
            << c.what;
        if (!c.sent) {
            EXPECT_EQ(m_char->m_moveCookie, cookie) << c.what << ": no walk";
        }
        m_char->StopMoving();
    }
    // The click walk reaches the far arm.
    ASSERT_EQ(CharCliRequestMoveTo({950, 500, 0, 0}), 0u);
    // Runs the clock in steps of 100 ms until the agent stands still. The bound of 30000 ms, at
    // most 300 steps, makes a walk that never ends fail at the position check instead of hanging
    // the test.
    for (u32 ms = 0; ms < 30000 && Shown(AGENT)->IsMoving(); ms += 100)
        Step(100);
    EXPECT_NEAR(Here().position.x, 950.0f, 1.0f);
}

// The signs of forward and side choose the facing code: forward 1 with side -1 gives
// FACING_CODE_AHEAD_NEG, forward 0 with side 1 gives FACING_CODE_SIDE_POS. Both at 0 count as
// straight ahead. They do not bend the vector, which stays the same in all nine rows.
TEST_F(CharRequest, WalkingInADirectionReportsPositionVectorAndFacingCode) {
    const struct {
        float forward, side;
        u32 code;
    } cases[] = {
        {1, 0, FACING_CODE_AHEAD},  {1, -1, FACING_CODE_AHEAD_NEG}, {1, 1, FACING_CODE_AHEAD_POS},
        {0, 0, FACING_CODE_AHEAD},  {0, -1, FACING_CODE_SIDE_NEG},  {0, 1, FACING_CODE_SIDE_POS},
        {-1, 0, FACING_CODE_BACK}, {-1, -1, FACING_CODE_BACK_NEG}, {-1, 1, FACING_CODE_BACK_POS},
    };
    for (const auto &c : cases) {
        const AgentPoint here = Here();
        const u32 cookie = m_char->m_moveCookie;
        // The message carries the direction scaled by the distance: {0, -1} times 100 is sent as 0
        // and -100, after the position the character had before the walk.
        EXPECT_EQ(CharCliRequestMoveInDirection({0, -1}, 100, c.forward, c.side, 1), 0u);
        EXPECT_EQ(m_char->m_moveCookie, cookie + 1) << "code " << c.code;
        EXPECT_EQ(m_server.Sent(), GameWire()
                                       .U16(68)
                                       .F32(here.position.x)
                                       .F32(here.position.y)
                                       .U32(0)
                                       .F32(0)
                                       .F32(-100)
                                       .U32(c.code)
                                       .bytes)
            << "code " << c.code;
        m_char->StopMoving();
    }
    // Without the send flag the walk stays the client's; into the wall the
    // walk is refused and the character stands.
    EXPECT_EQ(CharCliRequestMoveInDirection({0, -1}, 100, 1, 0, 0), 0u);
    EXPECT_TRUE(m_server.Sent().empty());
    EXPECT_TRUE(Shown(AGENT)->IsMoving());
    m_char->StopMoving();
    // The result is 0 even though no walk begins: a walk the map refuses is not a refused request.
    // The dead character below gets a non-zero result.
    EXPECT_EQ(CharCliRequestMoveInDirection({1, 0}, 0, 1, 0, 0), 0u);
    EXPECT_EQ(m_char->m_moveCookie, 0u) << "no move order";
    m_char->SetStateFlags(CHAR_STATUS_DEAD);
    m_server.Sent();
    EXPECT_NE(CharCliRequestMoveInDirection({0, -1}, 100, 1, 0, 1), 0u);
    EXPECT_TRUE(m_server.Sent().empty());
}

// A character pushed off the path map cannot walk from there: the refused
// walk gives it back to the server, and it stands where the server has it.
TEST_F(CharRequest, AWalkRefusedOffThePathMapPutsTheCharacterWhereTheServerHasIt) {
    Shown(AGENT)->Teleport({{500, 500}, 0, 0});
    // Guards the premise of the test. If the map had a path at (500, 500), the walk would simply
    // start there and the checks below would be about something else.
    ASSERT_EQ(MapIsPointOnPathMap({500, 500, 0, 0}), 0u);
    EXPECT_EQ(CharCliRequestMoveInDirection({0, -1}, 100, 1, 0, 1), 0u);
    EXPECT_EQ(Here().position.x, 50.0f);
    EXPECT_EQ(Here().position.y, 500.0f);
    EXPECT_FALSE(Shown(AGENT)->IsMoving());
    EXPECT_EQ(m_server.Sent(), GameWire().U16(68).F32(500).F32(500).U32(0).F32(0).F32(-100).U32(FACING_CODE_AHEAD).bytes)
        << "the server hears where the walk was asked from";
    // From there the next walk goes.
    EXPECT_EQ(CharCliRequestMoveInDirection({0, -1}, 100, 1, 0, 0), 0u);
    EXPECT_TRUE(Shown(AGENT)->IsMoving());
}

// The first skill of the table that `match` accepts.
u32 FindSkill(const std::function<bool(const ConstSkill &)> &match) {
    // Starts at 1 because 0 is the answer for "no match"; the test asserts on that before it uses
    // the ids.
    for (u32 skill = 1; skill < CONST_SKILLS; ++skill) {
        if (match(*ConstSkillGetData(skill)))
            return skill;
    }
    return 0;
}

TEST_F(CharRequest, ASkillIsUsedFromItsHotKeyWhenTheBarTheMapAndTheChaptersAllow) {
    const u32 attack = FindSkill([](const ConstSkill &s) { return s.type == 14; });
    // Picks a skill that makes the character stand before use: it has a type, is neither an attack
    // (14) nor of type 17, fails ConstSkillTypeTest and lacks the NO_STOP flag. A skill that
    // passes ConstSkillTypeTest is the counterpart that leaves the walk running.
    const u32 stopping = FindSkill([](const ConstSkill &s) {
        return s.type && s.type != 17 && s.type != 14 && !ConstSkillTypeTest(s.type) &&
               !(s.flags & CHAR_SKILL_FLAG_NO_STOP);
    });
    const u32 walking = FindSkill([](const ConstSkill &s) { return ConstSkillTypeTest(s.type); });
    ASSERT_TRUE(attack && stopping && walking);
    // The chapter number is a bit position in the account's masks: a skill of chapter 2 needs bit
    // 4, and 0x3F without it is 0x3B.
    const u32 chapterBit = 1u << ConstSkillGetData(attack)->chapter;
    // Keys 0 to 3 hold the skills with copies 2 to 5. The same skill sits on keys 1 and 3 as
    // copies 3 and 5, and just copy 5 is put on recharge, so key 1 stays usable while key 3 is
    // refused. Recharge thus belongs to the copy, not to the skill id.
    const u32 skills[] = {attack, stopping, walking, stopping}, copies[] = {2, 3, 4, 5};
    CharSkillOnBar(AGENT, 4, skills, 4, copies, 1);
    CharSkillOnRechargeDisable(AGENT, stopping, 5);
    MissionStateSetChapters(0x3F, 0x3F);

    EXPECT_EQ(CharCliRequestUseSkill(AGENT, 0, 20, 1), 0u);
    EXPECT_EQ(m_server.Sent(), GameWire().U16(46).U32(attack).U32(2).U32(20).U8(1).bytes) << "an attack is 46";
    EXPECT_TRUE(CharSkillIsPending(AGENT, 0)) << "the use is in flight";
    StartWalking();
    EXPECT_EQ(CharCliRequestUseSkill(AGENT, 2, 20, 0), 0u);
    EXPECT_EQ(m_server.Sent(), GameWire().U16(77).U32(walking).U32(4).U32(20).U8(0).bytes);
    EXPECT_NE(m_char->m_moveCookie, 0u) << "used while walking";
    EXPECT_EQ(CharCliRequestUseSkill(AGENT, 1, 20, 0), 0u);
    EXPECT_EQ(m_server.Sent(), GameWire().U16(77).U32(stopping).U32(3).U32(20).U8(0).bytes);
    EXPECT_EQ(m_char->m_moveCookie, 0u) << "the character stood first";

    EXPECT_EQ(CharCliRequestUseSkill(AGENT, 3, 20, 0), CHAR_SKILL_RECHARGE_DISABLED) << "recharging: the time left";
    // An empty key returns 0 like a successful use, but sends nothing, as the check for an empty
    // wire after these refusals shows.
    EXPECT_EQ(CharCliRequestUseSkill(AGENT, 4, 20, 0), 0u) << "an empty key";
    MissionStateSetChapters(0x3F & ~chapterBit, 0);
    // The result is not a plain yes or no: it can be the recharge time left, as for key 3, or the
    // bits of the chapters that are missing, as here.
    EXPECT_EQ(CharCliRequestUseSkill(AGENT, 0, 20, 0), chapterBit) << "a chapter the account lacks";
    m_char->SetStateFlags(CHAR_STATUS_DEAD);
    m_server.Sent();
    EXPECT_NE(CharCliRequestUseSkill(AGENT, 1, 20, 0), 0u) << "dead";
    m_char->SetStateFlags(0);
    MissionStateSetMap(GAME_MAP_ID, MISSION_MAP_OUTPOST);
    EXPECT_NE(CharCliRequestUseSkill(AGENT, 1, 20, 0), 0u) << "an outpost";
    EXPECT_TRUE(m_server.Sent().empty());

    // The test maps allow every chapter.
    MissionStateSetMap(796, MISSION_MAP_GAME);
    // The chapter masks still lack this skill's bit from the step above, so the use can succeed
    // only because map 796 is exempt from the chapter check.
    EXPECT_EQ(CharCliRequestUseSkill(AGENT, 0, 20, 0), 0u);
    EXPECT_EQ(m_server.Sent(), GameWire().U16(46).U32(attack).U32(2).U32(20).U8(0).bytes);
    // A skill id the table lacks is the server's fault.
    CharSkillOnHotKey(AGENT, 5, CONST_SKILLS, 1);
    EXPECT_NE(CharCliRequestUseSkill(AGENT, 5, 20, 0), 0u);
    EXPECT_TRUE(m_server.Sent().empty());
    // The log was not emptied during this test, so a single line also shows that the earlier
    // refusals were silent.
    ASSERT_EQ(Logged().size(), 1u);
    EXPECT_NE(Logged()[0].find("Skill not known"), std::string::npos) << Logged()[0];
}

// A hero's appearance words, then its dye words.
std::vector<u32> HeroLook(const CharHeroPoolEntry *entry) {
    // Gives ten words: 0 to 4 are the appearance slots, 5 to 9 the dyes of the same slots, so slot
    // n has its dye at n + 5.
    std::vector<u32> words(entry->appearance, entry->appearance + CHAR_HERO_APPEARANCE_SLOTS);
    words.insert(words.end(), entry->dye, entry->dye + CHAR_HERO_APPEARANCE_SLOTS);
    return words;
}

TEST_F(CharRequest, AHerosAppearanceIsResetOrTakenFromTheComposite) {
    MissionStateSetMap(GAME_MAP_ID, MISSION_MAP_OUTPOST);
    const u32 words[2 * CHAR_HERO_APPEARANCE_SLOTS] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    HeroDataAdd(5, 10, 1, 2, 100, 200, 0, 0, 1, words, u"Keeper");
    HeroDataAdd(6, 10, 3, 0, 100, 200, 0, 0, 0, nullptr, nullptr);
    CharCliMercenaryReset(5);
    const CharHeroPoolEntry *reset = CharCliFindHeroById(5);
    ASSERT_NE(reset, nullptr);
    EXPECT_EQ(reset->flags, CHAR_HERO_FLAG_DISABLED);
    EXPECT_EQ(reset->custom, 0u);
    EXPECT_EQ(HeroLook(reset), std::vector<u32>(2 * CHAR_HERO_APPEARANCE_SLOTS, 0u)) << "appearance and dye words";
    EXPECT_EQ(std::u16string(reset->name), u"Keeper") << "the name stays";
    // In an outpost the hero is first taken out of the party with message 34, then its appearance
    // goes out with message 93. The last field is 0 for a reset; taking the player's look sends 3
    // for the argument 2 and 1 for the argument 0.
    EXPECT_EQ(m_server.Sent(), GameWire().U16(34).U16(5).U16(93).U16(5).U32(0).bytes);

    // The player wears items in slots 2, 3, 5 and 6, and a costume body and
    // hat in slots 7 and 8.
    item_test::Inventory(3);
    const u32 bodyKey = ConstCostumeGetBodyKey(1, 0, 0), hatKey = ConstCostumeGetHatKey(1, 0);
    // In the packed look an item's first value fills the low 16 bits of the appearance word, its
    // third the bits from 16 up, and its fourth becomes the dye word. The item in slot 2 gives
    // 1002 | 0x12 << 16, which is 0x1203EA, with dye 0x3456.
    const struct {
        u32 slot, item;
        ItemData data;
    } worn[] = {
        {2, 41, {1002, 5, 0x12, 0x3456, 0, 0}}, {3, 42, {1003, 5, 0, 0x1111, 0, 0}},
        {5, 45, {1005, 5, 0xff, 0xffff, 0, 0}}, {6, 46, {1006, 5, 1, 2, 0, 0}},
        {7, 47, {bodyKey, 5, 0x21, 0x4321, 0, 0}}, {8, 48, {hatKey, 5, 0x31, 0x5555, 0, 0}},
    };
    for (const auto &w : worn) {
        item_test::Set(w.item, w.data);
        item_test::Equip(3, w.slot, w.item);
    }
    // Profession 3 is looked up in the costume tables as index 2, so the costume keys expected
    // below are asked for with 2.
    CharProfOnSet(CharCliAgentGetControlled(), 3, 0, 0);
    const auto look = [] { return HeroLook(CharCliFindHeroById(6)); };
    // Costumes hidden: the slots alone, an empty slot 0 and 0.
    CompositeTestSetCurrent(0x1234);
    CharCliMercenarySetAppearance(6, 2);
    EXPECT_EQ(CharCliFindHeroById(6)->custom, 0x1234u);
    EXPECT_EQ(look(), (std::vector<u32>{1002 | 0x12 << 16, 1003, 0, 1005 | 0xff << 16, 1006 | 1 << 16, 0x3456, 0x1111,
                                        0, 0xffff, 2}));
    EXPECT_EQ(std::u16string(CharCliFindHeroById(6)->name), u"Ada") << "the player's account name";
    EXPECT_EQ(m_server.Sent(), GameWire().U16(34).U16(6).U16(93).U16(6).U32(3).bytes);

    // Both costume pieces shown: the body's parts 3, 1, 0 and 2 and the hat
    // for the controlled character's profession, in the costume items'
    // colours.
    CharCliOnStatVisibility(0x10 | 0x40, 0xFF);
    // Equipped costume items hold keys, while the key functions take a costume index. The index is
    // found first, with 0 meaning not found, and is then used to ask for the other parts of the
    // same costume.
    const u32 body = ConstCostumeFindBody(bodyKey, 0), hat = ConstCostumeFindHat(hatKey, 0);
    ASSERT_NE(body, 0u);
    ASSERT_NE(hat, 0u);
    CharCliMercenarySetAppearance(6, 0);
    // The hat takes the middle slot, word 2, and its dye is word 7, hence the lone 0x5555 among
    // the body's 0x4321.
    EXPECT_EQ(look(), (std::vector<u32>{ConstCostumeGetBodyKey(body, 3, 2) | 0x21 << 16,
                                        ConstCostumeGetBodyKey(body, 1, 2) | 0x21 << 16,
                                        ConstCostumeGetHatKey(hat, 2) | 0x31 << 16,
                                        ConstCostumeGetBodyKey(body, 0, 2) | 0x21 << 16,
                                        ConstCostumeGetBodyKey(body, 2, 2) | 0x21 << 16, 0x4321, 0x4321, 0x5555,
                                        0x4321, 0x4321}));
    EXPECT_EQ(m_server.Sent(), GameWire().U16(34).U16(6).U16(93).U16(6).U32(1).bytes);
    // The composite store of the test has no assets and says so; the hero
    // state says nothing.
    const auto heroLines = [] {
        std::vector<std::string> lines;
        for (const std::string &line : Logged())
            if (line.rfind("CharHero", 0) == 0)
                lines.push_back(line);
        return lines;
    };
    EXPECT_TRUE(heroLines().empty());

    // A character without a profession has no costume to copy.
    CharProfOnSet(CharCliAgentGetControlled(), CHAR_PROFESSIONS, CHAR_PROFESSIONS, 0);
    CharCliMercenarySetAppearance(6, 0);
    EXPECT_EQ(look()[0], 1002u | 0x12 << 16);
    EXPECT_EQ(heroLines(), std::vector<std::string>{
                               "CharHeroSetAppearance (hero 6, profession 11): No costume for the profession"});
    m_server.Sent();
    // On a game map the hero stays in the party; the appearance still goes.
    MissionStateSetMap(GAME_MAP_ID, MISSION_MAP_GAME);
    CharCliMercenarySetAppearance(6, 0);
    EXPECT_EQ(m_server.Sent(), GameWire().U16(93).U16(6).U32(1).bytes);
}

TEST_F(CharRequest, FacingRequestsReachTheControlledRecord) {
    EXPECT_EQ(CharCliSetFacingDirection({0, 1}), 0u);
    MathVec2 facing;
    CharCliGetFacingDirection(&facing);
    EXPECT_EQ(facing.y, 1.0f);
    CharCliTurn(-1.0f);
    ASSERT_EQ(Turns().size(), 1u);
    // A turn of 0 ends the turning. Turns() hands over and forgets like Sent(), so the call after
    // it clears the record for the later check on the dead character.
    CharCliTurn(0);
    Turns();

    EXPECT_EQ(CharCliControlledIsHeld(), 0u);
    m_char->OnAgentValue(8, 0, 1);
    EXPECT_EQ(CharCliControlledIsHeld(), 1u);
    m_char->OnAgentValue(8, 0, 0);

    // A value update naming a valid source agent counts for 2500 ms.
    CharCliOnMonsterClass(3, NO_LOOK, CodedName(u"Wolf").c_str());
    ASSERT_EQ(Create(20, CHAR_CLASS_MONSTER_BASE + 3, 50, 600), 1u);
    Step(100);
    EXPECT_EQ(CharCliControlledSourceIsRecent(), 0u);
    m_char->OnAgentValue(4, 20, 0);
    EXPECT_EQ(CharCliControlledSourceIsRecent(), 1u);
    // 2499 ms after the update the source still counts, and at exactly 2500 ms it no longer does:
    // the limit itself is outside the window.
    Step(2499);
    EXPECT_EQ(CharCliControlledSourceIsRecent(), 1u);
    Step(1);
    EXPECT_EQ(CharCliControlledSourceIsRecent(), 0u);

    m_char->SetStateFlags(CHAR_STATUS_DEAD);
    // Dying ends the turning, which can itself be recorded as a turn; it is dropped so that the
    // check below sees only what CharCliTurn does.
    Turns();
    EXPECT_NE(CharCliSetFacingDirection({1, 0}), 0u);
    CharCliTurn(1.0f);
    EXPECT_TRUE(Turns().empty()) << "the dead do not turn";
    CharCliGetContext()->playerControlledChar = nullptr;
    // The variable still holds the facing from above, with y at 1, so reading zeros proves that
    // the getter writes its output even without a controlled character.
    CharCliGetFacingDirection(&facing);
    EXPECT_EQ(facing.x, 0.0f);
    EXPECT_EQ(facing.y, 0.0f);
    EXPECT_EQ(CharCliControlledIsHeld(), 0u);
    CharCliGetContext()->playerControlledChar = m_char;
}

TEST_F(CharRequest, WithoutAGameConnectionARequestIsLoggedAndDropped) {
    GcGameTestAdopt(nullptr);
    // The result is 0 although the message is dropped, so a caller cannot tell a lost connection
    // from the result; the log line is the only sign.
    EXPECT_EQ(CharCliSendDialogChoice(1), 0u);
    CharCliSend96();
    // The connection is put back before the wire is read, which shows that dropped messages are
    // not kept and sent later.
    GcGameTestAdopt(m_server.Conn());
    EXPECT_TRUE(m_server.Sent().empty());
    const std::vector<std::string> expected = {
        "CharProtoSend (message 66): No game connection; dropped",
        "CharProtoSend (message 96): No game connection; dropped",
    };
    EXPECT_EQ(Logged(), expected);
}

} // namespace request_test
