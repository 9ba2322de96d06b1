// The skill bars through the server's messages, the player's requests and
// the readers: each case compares what the interface heard with a golden
// list, each request's bytes with a hand-built record, and each message
// that breaks the server's promises logs and leaves the bar as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tests/vx/char/cli/skill_fixture.h"
#include "vx/const/const.h"
#include "tests/support/mission_state.h"

namespace skillbar_test {

using skill_test::Active;
using skill_test::Adrenaline;
using skill_test::AdrenalineGained;
using skill_test::AGENT;
using skill_test::Bar;
using skill_test::Disabled;
using skill_test::InvAdded;
using skill_test::InvRemoved;
using skill_test::Msg;
using skill_test::Pending;
using skill_test::Recharge;

// Skill 11 needs 200 adrenaline; the other skills used here need none.
constexpr u32 RAGE = 11;
// The reordering case brings this skill in as one the old bar lacked, so its key has no earlier
// state to take over.
constexpr u32 OTHER = 20;

class SkillBar : public skill_test::SkillFixture {
protected:
    // Static because the lambdas in the tables capture nothing and so have no object to call it
    // on. The hot key comes first, the reverse of the reader it calls, so that the agent can
    // default to AGENT.
    static u32 Shown(u32 hotKey, u32 agent = AGENT) { return CharSkillGetAdrenalineShown(agent, hotKey); }
};

// Pins the data the cases below count on: the need of 200 is where RAGE's gains stop, and a skill
// with a need of 0 takes nothing from a gain. If the skill data changes, this fails first and
// explains the failures further down.
TEST(SkillBarData, TheRageSkillNeedsAdrenalineAndTheOthersNone) {
    ASSERT_EQ(ConstSkillGetData(RAGE)->adrenaline, 200u);
    for (u32 skill : {1u, 2u, 3u, 5u, 7u})
        ASSERT_EQ(ConstSkillGetData(skill)->adrenaline, 0u) << skill;
}

// The edge cases of the bars: the steps, what the interface hears and what
// the readers answer afterwards.
TEST_F(SkillBar, EdgeCasesAnnounceWhatTheyChange) {
    // In each row heard holds everything announced during steps, including the Bar that MakeBar
    // itself causes, which is why most lists begin with one. The check lambda then reads the state
    // that steps left behind.
    const struct {
        const char *name;
        std::function<void()> steps;
        std::vector<Msg> heard;
        std::function<void()> check;
    } rows[] = {
        {"a skill at its need still gains and catches up",
         [] {
             // The set already brings RAGE to its need of 200, so the gain of 10 cannot raise the
             // value shown. Both AdrenalineGained and a following Adrenaline are expected all the
             // same.
             MakeBar(AGENT, {RAGE, 1});
             CharSkillOnAdrenalineSet(AGENT, RAGE, 0, 200);
             CharSkillOnAdrenalineGain(AGENT, 10);
         },
         {Bar(AGENT), Adrenaline(AGENT), AdrenalineGained(AGENT), Adrenaline(AGENT)},
         [] { EXPECT_EQ(Shown(0), 200u); }},
        {"a gain fills to the need and shows once caught up",
         [] {
             // 150 and 150 make 300, but the value stops at the need of 200. Each gain is heard as
             // a pair, AdrenalineGained first and Adrenaline second, and the order is part of the
             // comparison.
             MakeBar(AGENT, {RAGE, 1});
             CharSkillOnAdrenalineGain(AGENT, 150);
             CharSkillOnAdrenalineGain(AGENT, 150);
         },
         {Bar(AGENT), AdrenalineGained(AGENT), Adrenaline(AGENT), AdrenalineGained(AGENT), Adrenaline(AGENT)},
         [] {
             EXPECT_EQ(Shown(0), 200u);
             EXPECT_EQ(Shown(1), 0u) << "needs none";
         }},
        {"a gain without a ready adrenaline skill says nothing",
         [] {
             MakeBar(AGENT, {RAGE, 1});
             // RAGE is the one skill on this bar with a need, so while it recharges the gain of 50
             // has no taker. Nothing is stored for later either: the value shown stays 0.
             CharSkillOnRecharge(AGENT, RAGE, 0, 5);
             CharSkillOnAdrenalineGain(AGENT, 50);
         },
         {Bar(AGENT), Recharge(AGENT, RAGE, 0, 5, 5)},
         [] { EXPECT_EQ(Shown(0), 0u); }},
        {"using a skill takes 25 from the others, not below 0",
         [] {
             // The use costs 25 on the other keys: 30 becomes 5, and 20 stops at 0 instead of
             // wrapping below it, while the used skill loses all of its 50. Three of the four
             // Adrenaline entries come from the sets and one from the use, so the use is announced
             // once and not once per key.
             MakeBar(AGENT, {1, 2, 3, 0});
             // A set stores its value even for a skill that needs no adrenaline, unlike a gain, so
             // skills 1 to 3 can serve here.
             CharSkillOnAdrenalineSet(AGENT, 1, 0, 30);
             CharSkillOnAdrenalineSet(AGENT, 2, 0, 20);
             CharSkillOnAdrenalineSet(AGENT, 3, 0, 50);
             CharSkillOnSkillUsed(AGENT, 3, 0);
         },
         {Bar(AGENT), Adrenaline(AGENT), Adrenaline(AGENT), Adrenaline(AGENT), Adrenaline(AGENT)},
         [] {
             EXPECT_EQ(Shown(0), 5u);
             EXPECT_EQ(Shown(1), 0u);
             EXPECT_EQ(Shown(2), 0u) << "the used one empties";
         }},
        {"a recharge past its end reads 1 ms until the server ends it",
         [] {
             MakeBar(AGENT, {1});
             // The message gives seconds and the reader answers in milliseconds, so 2 reads as
             // 2000.
             CharSkillOnRecharge(AGENT, 1, 0, 2);
             EXPECT_EQ(CharSkillGetRecharge(AGENT, 0), 2000u);
             TimeAdvance(1500);
             EXPECT_EQ(CharSkillGetRecharge(AGENT, 0), 500u);
             // 2500 ms have now passed, 500 more than the recharge lasts. The reader answers 1
             // because 0 is kept for a skill that is ready, and running out of time alone does not
             // make it ready.
             TimeAdvance(1000);
             EXPECT_EQ(CharSkillGetRecharge(AGENT, 0), 1u);
             // This is the step that brings the reading to 0. The list expects no message for it.
             CharSkillOnRechargeClear(AGENT, 1, 0);
         },
         {Bar(AGENT), Recharge(AGENT, 1, 0, 2, 2)},
         [] { EXPECT_EQ(CharSkillGetRecharge(AGENT, 0), 0u); }},
        {"a new recharge replaces one that has run out",
         [] {
             MakeBar(AGENT, {1});
             CharSkillOnRecharge(AGENT, 1, 0, 1);
             // The first recharge is now 2 s past its end but was not cleared, so the next message
             // meets an old recharge still in place.
             TimeAdvance(3000);
             // The total comes first and the remaining time last, while the announcement names
             // them the other way round: 2.5 left of 8. The reader follows the remaining time and
             // gives 2500 ms.
             CharSkillOnRechargeEx(AGENT, 1, 0, 8, 2.5f);
         },
         {Bar(AGENT), Recharge(AGENT, 1, 0, 1, 1), Recharge(AGENT, 1, 0, 2.5f, 8)},
         [] { EXPECT_EQ(CharSkillGetRecharge(AGENT, 0), 2500u); }},
        {"a recharge takes the adrenaline shown, announced for the controlled character",
         [] {
             // The bar belongs to agent 30, so a mix-up of the two agents shows in the list: the
             // set is announced for 30, but the Adrenaline that goes with the recharge names
             // AGENT, and it comes before the Recharge for 30.
             MakeBar(30, {RAGE});
             CharSkillOnAdrenalineSet(30, RAGE, 0, 100);
             // A recharge of 0 s still empties the 100 adrenaline, yet leaves the skill ready at
             // once.
             CharSkillOnRecharge(30, RAGE, 0, 0);
         },
         {Bar(30), Adrenaline(30), Adrenaline(AGENT), Recharge(30, RAGE, 0, 0, 0)},
         [] {
             EXPECT_EQ(Shown(0, 30), 0u);
             EXPECT_EQ(CharSkillGetRecharge(30, 0), 0u) << "0 s: ready";
         }},
        {"a disabled recharge lasts until further notice",
         [] {
             MakeBar(AGENT, {RAGE});
             CharSkillOnAdrenalineSet(AGENT, RAGE, 0, 100);
             // No time is given, so both times are announced as infinite. The adrenaline goes as
             // with a timed recharge, which accounts for the second Adrenaline.
             CharSkillOnRechargeDisable(AGENT, RAGE, 0);
             // 100 s later the reader must still give the disabled value and not count down.
             TimeAdvance(100000);
         },
         {Bar(AGENT), Adrenaline(AGENT), Adrenaline(AGENT), Recharge(AGENT, RAGE, 0, INFINITY, INFINITY)},
         [] { EXPECT_EQ(CharSkillGetRecharge(AGENT, 0), CHAR_SKILL_RECHARGE_DISABLED); }},
        {"reordering the bar keeps each skill's adrenaline and recharge",
         [] {
             // RAGE moves from key 0 to 3 with its 150, and skill 1 from key 1 to 2 with its 5 s.
             // State is therefore matched by skill and copy and not by key position.
             MakeBar(AGENT, {RAGE, 1, 2}, {0, 0, 0});
             CharSkillOnAdrenalineSet(AGENT, RAGE, 0, 150);
             CharSkillOnRecharge(AGENT, 1, 0, 5);
             // Key 0 is disabled while it holds RAGE. After the new bar neither key 0 nor the
             // moved skill is meant to inherit the bit through the key, and the check on key 0
             // covers the first half.
             CharSkillOnDisabled(AGENT, 0, 1);
             const u32 skills[] = {2, OTHER, 1, RAGE}, copies[] = {0, 0, 0, 0};
             // The final 0 leaves the create flag off, which is enough because AGENT already has a
             // bar. The whole change is heard as a single Bar, without repeating the adrenaline or
             // the recharge.
             CharSkillOnBar(AGENT, 4, skills, 4, copies, 0);
         },
         {Bar(AGENT), Adrenaline(AGENT), Recharge(AGENT, 1, 0, 5, 5), Disabled(AGENT, 0, 1), Bar(AGENT)},
         [] {
             EXPECT_EQ(Skills(AGENT), (std::vector<u32>{2, OTHER, 1, RAGE, 0, 0, 0, 0}));
             EXPECT_EQ(Shown(3), 150u);
             EXPECT_EQ(CharSkillGetRecharge(AGENT, 2), 5000u);
             EXPECT_EQ(CharSkillGetRecharge(AGENT, 0), 0u);
             EXPECT_FALSE(CharSkillIsDisabled(AGENT, 0)) << "the disabled bits start afresh";
         }},
        {"a bar without the create flag needs one already",
         [] {
             const u32 skills[] = {1}, copies[] = {0};
             // Agent 31 has no bar, so the message is dropped without an announcement or a log
             // line. Skills then reads eight zeros, the same as for an empty bar.
             CharSkillOnBar(31, 1, skills, 1, copies, 0);
         },
         {},
         [] { EXPECT_EQ(Skills(31), std::vector<u32>(8, 0)); }},
        {"two keys of one skill are copies 0 and 1; replacing copy 0 moves copy 1 down",
         [] {
             // The third argument gives the copy on each key. Both keys name skill 5, and the copy
             // number alone tells them apart.
             MakeBar(AGENT, {5, 5}, {0, 1});
             CharSkillInvAdd(5, 2);
             // The arguments are target, source and copy. Key 0 held copy 0 of skill 5 and becomes
             // skill 7; key 1 held copy 1, and as one copy is left it is renumbered to 0, so both
             // keys end with copy 0.
             CharSkillInvReplace(7, 5, 0);
         },
         {Bar(AGENT), InvAdded(5, 1), InvAdded(7, 0), InvRemoved(5, 0), Bar(AGENT)},
         [] {
             EXPECT_EQ(Skills(AGENT), (std::vector<u32>{7, 5, 0, 0, 0, 0, 0, 0}));
             EXPECT_EQ(Copies(AGENT), (std::vector<u32>(8, 0)));
         }},
        {"the disabled bits announce the keys that changed, in order",
         [] {
             MakeBar(AGENT, {1});
             // 0x05 sets bits 0 and 2, which disables keys 0 and 2.
             CharSkillOnDisabledBits(AGENT, 0x05);
             // 0x84 sets bits 2 and 7. Against 0x05 the difference is 0x81, so key 0 is announced
             // enabled and key 7 disabled, while key 2 stays disabled and is not mentioned.
             CharSkillOnDisabledBits(AGENT, 0x84);
         },
         {Bar(AGENT), Disabled(AGENT, 0, 1), Disabled(AGENT, 2, 1), Disabled(AGENT, 0, 0), Disabled(AGENT, 7, 1)},
         [] {
             EXPECT_TRUE(CharSkillIsDisabled(AGENT, 7));
             EXPECT_FALSE(CharSkillIsDisabled(AGENT, 0));
         }},
        {"the active skill moves, and the old one is announced inactive first",
         [] {
             MakeBar(AGENT, {1, 2});
             CharSkillOnActive(AGENT, 1, 0);
             // The same skill and copy again changes nothing and is not heard.
             CharSkillOnActive(AGENT, 1, 0);
             // One skill is active at a time, so this is heard twice: skill 1 going inactive, then
             // skill 2 going active.
             CharSkillOnActive(AGENT, 2, 0);
             CharSkillOnActiveClear(AGENT);
             // With nothing active the second clear is silent.
             CharSkillOnActiveClear(AGENT);
             // After a clear the same skill counts as new and is announced again.
             CharSkillOnActive(AGENT, 2, 0);
         },
         {Bar(AGENT), Active(AGENT, 1, 0, 1), Active(AGENT, 1, 0, 0), Active(AGENT, 2, 0, 1), Active(AGENT, 2, 0, 0),
          Active(AGENT, 2, 0, 1)},
         [] {
             EXPECT_TRUE(CharSkillIsActive(AGENT, 1));
             EXPECT_FALSE(CharSkillIsActive(AGENT, 0));
         }},
        {"uses in flight are counted and announced at the first and the last",
         [] {
             MakeBar(AGENT, {1, 2});
             CharSkillOnPendingAdd(AGENT, 2, 0);
             // The second use of skill 2 raises its count to two without a message, so two ends
             // are needed before it is announced as done.
             CharSkillOnPendingAdd(AGENT, 2, 0);
             CharSkillOnPendingAdd(AGENT, 1, 0);
             CharSkillOnPendingDone(AGENT, 2, 0);
             // The argument is a hot key and not a skill: key 1 holds skill 2, which still has one
             // use in flight.
             EXPECT_TRUE(CharSkillIsPending(AGENT, 1));
             CharSkillOnPendingDone(AGENT, 2, 0);
         },
         {Bar(AGENT), Pending(AGENT, 2, 0, 1), Pending(AGENT, 1, 0, 1), Pending(AGENT, 2, 0, 0)},
         [] {
             EXPECT_FALSE(CharSkillIsPending(AGENT, 1));
             EXPECT_TRUE(CharSkillIsPending(AGENT, 0));
         }},
        {"one hot key from the server keeps its disabled bit",
         [] {
             MakeBar(AGENT, {1});
             CharSkillOnDisabled(AGENT, 3, 1);
             // Key 3 gets skill 2, copy 1. The disabled bit set before survives, whereas a whole
             // bar from the server starts the bits afresh.
             CharSkillOnHotKey(AGENT, 3, 2, 1);
         },
         {Bar(AGENT), Disabled(AGENT, 3, 1), Bar(AGENT)},
         [] {
             u32 skill, copy;
             CharSkillGetHotKey(AGENT, 3, &skill, &copy);
             EXPECT_EQ(skill, 2u);
             EXPECT_EQ(copy, 1u);
             EXPECT_TRUE(CharSkillIsDisabled(AGENT, 3));
         }},
        {"messages for an agent without a bar or a skill not on it do nothing",
         [] {
             MakeBar(AGENT, {1});
             // Agent 32 has no bar, while AGENT's bar holds copy 0 of skill 1 and nothing else.
             // These mismatches are passed over in silence: the loop below also requires an empty
             // log.
             CharSkillOnAdrenalineGain(32, 10);
             CharSkillOnRecharge(32, 1, 0, 5);
             CharSkillOnRecharge(AGENT, 1, 1, 5);
             CharSkillOnAdrenalineSet(AGENT, 2, 0, 5);
             CharSkillOnDisabled(32, 0, 1);
             CharSkillOnPendingAdd(32, 1, 0);
             CharSkillOnActive(32, 1, 0);
         },
         {Bar(AGENT)},
         [] {
             EXPECT_EQ(CharSkillGetRecharge(AGENT, 0), 0u);
             EXPECT_FALSE(CharSkillIsPending(32, 0));
         }},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Reset();
        // The result is thrown away on purpose. Taking the list empties it, so what the reset may
        // have caused does not count against the row.
        Heard();
        Logged().clear();
        row.steps();
        EXPECT_EQ(Heard(), row.heard);
        row.check();
        // Reading front() is sound here because the streamed part is evaluated only when the check
        // fails, and then the log has an entry.
        EXPECT_TRUE(Logged().empty()) << Logged().front();
    }
}

// Message 249 from the server and the reset of the character context
// forget the bars.
TEST_F(SkillBar, AnAgentsBarGoesWithTheAgentAndTheGame) {
    // Three bars exist so that removing the one of agent 30 can be seen to leave both others
    // readable with their own skills.
    MakeBar(AGENT, {1, 2});
    MakeBar(30, {3});
    MakeBar(20, {4});
    // Gives the removed agent a use in flight, so the test also sees that it goes with the bar.
    CharSkillOnPendingAdd(30, 3, 0);
    EXPECT_EQ(m_server.Receive(GameWire().U16(249).U32(30)), 1u);
    EXPECT_EQ(m_server.Receive(GameWire().U16(249).U32(31)), 1u) << "an agent without a bar";
    EXPECT_EQ(Skills(30), std::vector<u32>(8, 0));
    EXPECT_FALSE(CharSkillIsPending(30, 0));
    EXPECT_EQ(Skills(20)[0], 4u);
    EXPECT_EQ(Skills(AGENT)[1], 2u);
    CharCliLeaveGame();
    EXPECT_EQ(Skills(AGENT), std::vector<u32>(8, 0));
    EXPECT_EQ(CharCliGetContext()->skillAdrenalineUpdateArray.Count(), 0u);
}

// The player's requests: the map kind and the client flags decide, the
// record on the wire carries the bar's skill and copy, and the edits
// change the bar at once.
TEST_F(SkillBar, RequestsSendTheirRecordsWhereTheMapAllows) {
    // The skills column is the bar after the request, and a default GameWire stands for nothing
    // sent. Records name skill and copy, not the key: key 2 holds copy 1 of skill 2, so using it
    // sends 2, 1 and the 77 passed in.
    const struct {
        const char *name;
        u32 map;
        u32 flags;
        std::function<void()> request;
        GameWire sent;
        std::vector<Msg> heard;
        std::vector<u32> skills;
    } rows[] = {
        {"use on a game map", MISSION_MAP_GAME, 0, [] { CharSkillUse(AGENT, 2, 77); },
         GameWire().U16(31).U32(AGENT).U32(2).U32(1).U32(77), {}, {1, 2, 2, 0, 0, 0, 0, 0}},
        {"no use in an outpost", MISSION_MAP_OUTPOST, 0, [] { CharSkillUse(AGENT, 1, 77); }, GameWire(), {},
         {1, 2, 2, 0, 0, 0, 0, 0}},
        {"cancel on a game map", MISSION_MAP_GAME, 0, [] { CharSkillCancel(AGENT, 0); },
         GameWire().U16(32).U32(AGENT).U32(1).U32(0), {}, {1, 2, 2, 0, 0, 0, 0, 0}},
        {"no use for an agent without a bar", MISSION_MAP_GAME, 0, [] { CharSkillUse(31, 0, 77); }, GameWire(), {},
         {1, 2, 2, 0, 0, 0, 0, 0}},
        {"a hot key in an outpost", MISSION_MAP_OUTPOST, 0, [] { CharSkillSetHotKey(AGENT, 4, 9, 0); },
         GameWire().U16(99).U32(AGENT).U32(4).U32(9).U32(0), {Bar(AGENT)}, {1, 2, 2, 0, 9, 0, 0, 0}},
        {"no hot key on a game map", MISSION_MAP_GAME, 0, [] { CharSkillSetHotKey(AGENT, 4, 9, 0); }, GameWire(), {},
         {1, 2, 2, 0, 0, 0, 0, 0}},
        {"a synthetic client edits anywhere", MISSION_MAP_GAME, CHAR_CLIENT_FLAG_SYNTH,
         [] { CharSkillSetHotKey(AGENT, 0, 9, 0); }, GameWire().U16(99).U32(AGENT).U32(0).U32(9).U32(0), {Bar(AGENT)},
         {9, 2, 2, 0, 0, 0, 0, 0}},
        {"a whole bar counts the copies", MISSION_MAP_OUTPOST, 0,
         [] {
             const u32 skills[] = {4, 6, 4, 4};
             // The caller gives no copies, so they are counted from the left: skill 4 on keys 0, 2
             // and 3 becomes copies 0, 1 and 2, and skill 6 is copy 0. The keys beyond the four
             // given end up empty.
             CharSkillSetBar(AGENT, 4, skills);
             // Checked inside the request because the loop compares the skills and not the copies.
             EXPECT_EQ(Copies(AGENT), (std::vector<u32>{0, 0, 1, 2, 0, 0, 0, 0}));
         },
         GameWire().U16(100).U32(AGENT).U16(4).U32(4).U32(6).U32(4).U32(4), {Bar(AGENT)}, {4, 6, 4, 4, 0, 0, 0, 0}},
        {"swapping two full keys", MISSION_MAP_GAME, 0, [] { CharSkillSwapHotKeys(AGENT, 0, 2); },
         GameWire().U16(101).U32(AGENT).U32(1).U32(0).U32(2).U32(1), {Bar(AGENT)}, {2, 2, 1, 0, 0, 0, 0, 0}},
        {"swapping an empty key with a full one names the empty one", MISSION_MAP_GAME, 0,
         [] { CharSkillSwapHotKeys(AGENT, 5, 1); }, GameWire().U16(102).U32(AGENT).U32(2).U32(0).U32(5), {Bar(AGENT)},
         {1, 0, 2, 0, 0, 2, 0, 0}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Reset();
        CharCliOnClientFlags(row.flags);
        MissionStateSetMap(100, row.map);
        // Swapping keys 0 and 2 of this bar sends skill 1 copy 0 and skill 2 copy 1. Swapping
        // empty key 5 with key 1 sends skill 2 copy 0 and the number 5, whichever key the caller
        // names first.
        MakeBar(AGENT, {1, 2, 2}, {0, 0, 1});
        // Key 0 is disabled in every row, which shows that the bit holds back neither a cancel, an
        // edit nor a swap of that key.
        CharSkillOnDisabled(AGENT, 0, 1);
        // Empties what was sent and heard during the setup, so that the row compares the request
        // alone.
        m_server.Sent();
        Heard();
        row.request();
        EXPECT_EQ(m_server.Sent(), row.sent.bytes);
        EXPECT_EQ(Heard(), row.heard);
        EXPECT_EQ(Skills(AGENT), row.skills);
    }
    // A swap takes the disabled bits along.
    Reset();
    MakeBar(AGENT, {1, 2});
    CharSkillOnDisabled(AGENT, 0, 1);
    // Key 6 is empty, so skill 1 moves there, and its disabled bit must leave key 0 and arrive at
    // key 6.
    CharSkillSwapHotKeys(AGENT, 0, 6);
    EXPECT_FALSE(CharSkillIsDisabled(AGENT, 0));
    EXPECT_TRUE(CharSkillIsDisabled(AGENT, 6));
}

// What the server promises and breaks: each message is logged and leaves
// the bar and the interface as they were.
TEST_F(SkillBar, MessagesThatBreakTheServersPromisesLogAndChangeNothing) {
    // The agent 10 in the texts is AGENT. The NaN row needs its own case because NaN compares
    // false with every number, so a plain test for less than 0 would let it through.
    const struct {
        const char *name;
        std::function<void()> message;
        const char *logged;
    } rows[] = {
        {"a disabled hot key of 8", [] { CharSkillOnDisabled(AGENT, 8, 1); },
         "CharSkillOnDisabled (agent 10, hot key 8): Hot key out of range"},
        {"a server hot key of 9", [] { CharSkillOnHotKey(AGENT, 9, 3, 0); },
         "CharSkillOnHotKey (agent 10, hot key 9): Hot key out of range"},
        {"an active skill not on the bar", [] { CharSkillOnActive(AGENT, 3, 0); },
         "CharSkillOnActive (agent 10, skill 3, copy 0): Skill not on the bar"},
        {"an active copy not on the bar", [] { CharSkillOnActive(AGENT, 1, 1); },
         "CharSkillOnActive (agent 10, skill 1, copy 1): Skill not on the bar"},
        {"more uses ended than started", [] { CharSkillOnPendingDone(AGENT, 2, 0); }, "Pending skill 2 copy 0 not found"},
        {"adrenaline set for skill 0", [] { CharSkillOnAdrenalineSet(AGENT, 0, 0, 50); },
         "CharSkillOnAdrenalineSet (agent 10, copy 0): Skill 0"},
        {"skill 0 used", [] { CharSkillOnSkillUsed(AGENT, 0, 0); }, "CharSkillOnSkillUsed (agent 10, copy 0): Skill 0"},
        {"a remaining time that is no number", [] { CharSkillOnRechargeEx(AGENT, 1, 0, 5, NAN); },
         "CharSkillOnRechargeEx (agent 10, skill 1, copy 0): Remaining time out of range"},
        {"a negative remaining time", [] { CharSkillOnRechargeEx(AGENT, 1, 0, 5, -1.0f); },
         "CharSkillOnRechargeEx (agent 10, skill 1, copy 0): Remaining time out of range"},
        {"more skills than hot keys",
         [] {
             // All nine skills are 0 and the create flag is set, so the count above the eight hot
             // keys is what the message gets wrong.
             const u32 skills[9] = {}, copies[9] = {};
             CharSkillOnBar(AGENT, 9, skills, 9, copies, 1);
         },
         "CharSkillOnBar (agent 10, count 9): More skills than hot keys"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Reset();
        // Fills the bar with adrenaline, a recharge and an active skill, so that a message which
        // wrongly cleared or changed something would leave a difference to find.
        MakeBar(AGENT, {1, 2, RAGE});
        CharSkillOnAdrenalineSet(AGENT, RAGE, 0, 40);
        CharSkillOnRecharge(AGENT, 1, 0, 3);
        CharSkillOnPendingAdd(AGENT, 2, 0);
        // Ends the one use just started. The row that ends skill 2 once more then names a skill
        // that is on the bar but has no use left.
        CharSkillOnPendingDone(AGENT, 2, 0);
        CharSkillOnActive(AGENT, 2, 0);
        const HotKeyState &bar = CharCliGetContext()->hotKeySortArray[0];
        // The keys are copied out because the reference shows the live bar and would follow any
        // change made by the message.
        CharHotKey keys[CHAR_SKILL_HOTKEYS];
        memcpy(keys, bar.hotKey, sizeof(keys));
        const u32 disabled = bar.disabledBits, active = bar.activeHotKey, pending = bar.pending.Count();
        Heard();
        Logged().clear();
        row.message();
        // Compares the whole log, so a second line fails as much as a wrong text.
        EXPECT_EQ(Logged(), std::vector<std::string>{row.logged});
        EXPECT_TRUE(Heard().empty());
        // Stops the test before the index below if the bar is gone, and also catches a message
        // that created a second one.
        ASSERT_EQ(CharCliGetContext()->hotKeySortArray.Count(), 1u);
        // Fetched anew, as a reference taken before the message would dangle if the array had
        // moved its storage.
        const HotKeyState &after = CharCliGetContext()->hotKeySortArray[0];
        // Comparing raw bytes covers each field of the hot keys without naming them.
        EXPECT_EQ(memcmp(keys, after.hotKey, sizeof(keys)), 0);
        EXPECT_EQ(after.disabledBits, disabled);
        EXPECT_EQ(after.activeHotKey, active);
        EXPECT_EQ(after.pending.Count(), pending);
    }
}

} // namespace skillbar_test
