// The character client's context: the player and class tables, names and
// their overrides, displays, leaving a game, and server ids out of range.
#include <gtest/gtest.h>

#include "base/rtl/str.h"
#include "engine/text/text.h"
#include "vx/agentview/avcharapi.h"
#include "tests/vx/char/cli/char_fixture.h"
#include "tests/support/mission_state.h"
#include "vx/party/partycli.h"

namespace {

using char_test::CharFixture;
using char_test::CodedName;

// The tests send server messages to the character client and then read its context and query
// functions to see which record, name or class wins. Player and class records sit in arrays
// indexed by id, while a character points back to them through a class id: CHAR_CLASS_PLAYER_BASE
// or CHAR_CLASS_MONSTER_BASE plus that id. Names are resolved at each query, so an override, a
// transformation or a removed name shows at once. Most tests need the same order: the mission's
// player id and the records first, then Create for the characters. Refused messages are checked
// through Logged().
const u32 NO_APPEARANCE[CHAR_APPEARANCE_WORDS] = {};

// Makes a returned name comparable by content; comparing the raw pointers would compare addresses.
// A null pointer becomes "(null)", which keeps "no name" apart from an empty name.
std::u16string Text(const char16_t *text) {
    return text ? std::u16string(text) : std::u16string(u"(null)");
}

class CharContext : public CharFixture {};

// The controlled agent is looked up each time: the mission's player id selects a record in
// playerArray, and that record's agent is the answer. Id 0 returns before the array is touched. Id
// 7 grows it to 8 entries, indexes 0 to 7, whose agent is 0 until CharCliOnPlayer fills the record
// in.
TEST_F(CharContext, TheControlledAgentComesFromThePlayersRecord) {
    EXPECT_EQ(CharCliAgentGetControlled(), 0u);
    EXPECT_EQ(CharCliGetContext()->playerArray.Count(), 0u) << "no player id: the table stays untouched";
    MissionStateSetPlayerId(7);
    EXPECT_EQ(CharCliAgentGetControlled(), 0u);
    ASSERT_EQ(CharCliGetContext()->playerArray.Count(), 8u) << "grown to the id, zero records";
    EXPECT_EQ(CharCliGetContext()->playerArray[7].agent, 0u);
    CharCliOnPlayer(7, 120, NO_APPEARANCE, u"Ada");
    EXPECT_EQ(CharCliAgentGetControlled(), 120u);
}

TEST_F(CharContext, PlayersArriveByNameThenWithTheirAgentAndLeaveTheirNamesBehind) {
    CharCliOnPlayerName(3, u"First");
    EXPECT_EQ(CharCliPlayerGetAgent(3), 0u);
    // Word 4 is sent as 0x800 and read back as 0x808, since the client adds 0x8 to what the server
    // sent. Words 5 and 6 are the professions asked for below.
    u32 appearance[CHAR_APPEARANCE_WORDS] = {0, 0, 0, 0x12345, 0x800, 5, 6, 0};
    // The name in this message replaces "First", which had come alone earlier.
    CharCliOnPlayer(3, 120, appearance, u"Second");
    EXPECT_EQ(CharCliPlayerGetAgent(3), 120u);
    EXPECT_EQ(Text(CharCliPlayerGetAccount(3)), u"Second");
    EXPECT_EQ(CharCliPlayerGetRecord(3)[4], 0x808u) << "players always carry class flag 0x8";
    u32 primary = 0, secondary = 0;
    // Agent 120 was never created here, so the professions must have been stored under the agent
    // id when the player message came.
    AvGetProfessions(120, &primary, &secondary);
    EXPECT_EQ(primary, 5u) << "the professions of the record reach the agent's cached data";
    EXPECT_EQ(secondary, 6u);
    // Kept before the player leaves, so that the display name afterwards can be compared with the
    // one that was in use.
    const std::u16string display = Text(CharCliPlayerGetName(3));

    // Leaving clears the agent and the appearance words but keeps both names. The record stays in
    // its place in the array, so the search by name below still finds id 3.
    CharCliOnPlayerLeft(3);
    EXPECT_EQ(CharCliPlayerGetAgent(3), 0u);
    EXPECT_EQ(CharCliPlayerGetRecord(3)[4], 0u);
    EXPECT_EQ(Text(CharCliPlayerGetAccount(3)), u"Second") << "texts naming a departed player still resolve";
    EXPECT_EQ(Text(CharCliPlayerGetName(3)), display);

    EXPECT_EQ(CharCliPlayerFindByName(u"Second"), 3u);
    EXPECT_EQ(CharCliPlayerFindByName(u"second"), 0u) << "names compare exactly";
    EXPECT_EQ(CharCliPlayerFindByName(nullptr), 0u);
}

// The search returns 0 for "not found", so a player stored under id 0 could not be told from a
// miss and is skipped. With the same name under ids 0 and 2 the answer is 2, although 0 comes
// first in the array.
TEST_F(CharContext, PlayerIdZeroIsNeverFound) {
    CharCliOnPlayerName(0, u"Zero");
    EXPECT_EQ(CharCliPlayerFindByName(u"Zero"), 0u);
    CharCliOnPlayerName(2, u"Zero");
    EXPECT_EQ(CharCliPlayerFindByName(u"Zero"), 2u);
}

TEST_F(CharContext, NamesPreferTheOverrides) {
    MissionStateSetPlayerId(4);
    CharCliOnPlayer(4, 10, NO_APPEARANCE, u"Own");
    // The class id ties agent 10 to player 4, and later agent 11 to monster class 9.
    // CharCliGetName follows that link to find a name.
    ASSERT_EQ(Create(10, CHAR_CLASS_PLAYER_BASE + 4, 50, 500), 1u);
    const u32 monster[CHAR_APPEARANCE_WORDS] = {};
    const std::u16string wolf = CodedName(u"Wolf");
    CharCliOnMonsterClass(9, monster, wolf.c_str());
    ASSERT_EQ(Create(11, CHAR_CLASS_MONSTER_BASE + 9, 50, 600), 1u);

    EXPECT_EQ(Text(CharCliGetName(10)), Text(CharCliPlayerGetName(4))) << "the player's display name";
    EXPECT_EQ(Text(CharCliGetName(11)), wolf);
    // An agent that does not exist gets the text for an unknown agent and not a null pointer.
    EXPECT_EQ(Text(CharCliGetName(999)), Text(TextEncodeId(CHAR_TEXT_UNKNOWN_AGENT))) << "no such agent";

    const std::u16string masked = CodedName(u"Masked");
    // The message carries no id; it applies to the mission's player, here 4. Both the agent's name
    // and the player's display name change, while the account name does not.
    CharCliOnControlledName(masked.c_str());
    EXPECT_EQ(Text(CharCliGetName(10)), masked);
    EXPECT_EQ(Text(CharCliPlayerGetName(4)), masked);
    EXPECT_EQ(Text(CharCliPlayerGetAccount(4)), u"Own") << "the name as received stays";

    // What counts is that an override was sent, not whether it has any characters. A test for
    // emptiness would wrongly bring "Wolf" back.
    CharCliOnAgentName(11, u"");
    EXPECT_EQ(Text(CharCliGetName(11)), u"") << "an empty override counts";
}

// Monster names and the overrides are put into texts as coded text: a name
// that is not coded text is logged and leaves no name, as if none came.
TEST_F(CharContext, NamesThatAreNotCodedTextAreLoggedAndLeaveNone) {
    MissionStateSetPlayerId(4);
    CharCliOnPlayer(4, 10, NO_APPEARANCE, u"Own");
    ASSERT_EQ(Create(10, CHAR_CLASS_PLAYER_BASE + 4, 50, 500), 1u);
    // Taken before the "Masked" override arrives, because it is the name expected again once that
    // override is gone.
    const std::u16string ownName = Text(CharCliPlayerGetName(4));
    CharCliOnMonsterClass(9, NO_APPEARANCE, CodedName(u"Wolf").c_str());
    ASSERT_EQ(Create(11, CHAR_CLASS_MONSTER_BASE + 9, 50, 600), 1u);
    CharCliOnAgentName(11, CodedName(u"Alias").c_str());
    CharCliOnControlledName(CodedName(u"Masked").c_str());
    // All valid names must pass silently first, or the exact log compared below would hold extra
    // lines.
    ASSERT_TRUE(Logged().empty());

    // Each of these calls meets a valid name already stored. A refused name still removes the old
    // one, so the client never goes on showing a name the server meant to replace.
    CharCliOnMonsterClass(9, NO_APPEARANCE, u"Wolf");
    CharCliOnAgentName(11, u"Alias");
    CharCliOnControlledName(u"Masked");
    // A literal run without its end.
    CharCliOnMonsterClass(8, NO_APPEARANCE, u"\x02f4\x0107Wolf");
    const std::vector<std::string> expected = {
        "CharCliOnMonsterClass (class 9): Name is not coded text",
        "CharCliOnAgentName (agent 11): Name is not coded text",
        "CharCliOnControlledName: Name is not coded text",
        "CharCliOnMonsterClass (class 8): Name is not coded text",
    };
    // The whole log is compared, which fixes one line for each refused name, in the order they
    // were sent, with the class or agent it concerned.
    EXPECT_EQ(Logged(), expected);
    EXPECT_EQ(CharCliGetContext()->monsterClassArray[9].name, nullptr);
    EXPECT_EQ(CharCliGetContext()->monsterClassArray[8].name, nullptr);
    // Agent 11 exists but has no name from any source, so the result is null. This differs from a
    // missing agent, which gets the unknown text.
    EXPECT_EQ(CharCliGetName(11), nullptr) << "no override left, and the class has no name";
    EXPECT_EQ(CharCliGetControlledNameOverride(), nullptr);
    EXPECT_EQ(Text(CharCliGetName(10)), ownName) << "the player's own display name again";
    EXPECT_EQ(Text(CharCliPlayerGetName(4)), ownName);
}

// A display is stored by agent in sorted order, and each party of its team hears of it when it is
// new. The second message for 40 changes nothing. Agent 20 arrives last and sorts first, while the
// parties keep the order of arrival, 40 then 20.
TEST_F(CharContext, ADisplayIsKeptOnceAndItsPartiesAreToldOnce) {
    MissionStateSetMap(5, MISSION_MAP_GAME);
    // Parties 31 and 32 both belong to team 2, the team named in the display messages, so both
    // must be told.
    MissionStateAddTeamParty(2, 31, 1);
    MissionStateAddTeamParty(2, 32, 1);
    CharCliOnDisplay(40, 2, CHAR_CLASS_MONSTER_BASE + 1);
    CharCliOnDisplay(40, 2, CHAR_CLASS_MONSTER_BASE + 1);
    CharCliOnDisplay(20, 2, CHAR_CLASS_MONSTER_BASE + 1);
    ASSERT_EQ(CharCliGetContext()->displaySortArray.Count(), 2u);
    EXPECT_EQ(CharCliGetContext()->displaySortArray[0].agent, 20u) << "sorted by agent";
    for (u32 party : {31u, 32u}) {
        SCOPED_TRACE(party);
        ASSERT_EQ(PartyCliGetMinionCount(party), 2u) << "40 told once, then 20";
        EXPECT_EQ(*PartyCliGetMinion(party, 0), 40u);
        EXPECT_EQ(*PartyCliGetMinion(party, 1), 20u);
    }
    // The minions were stored by the party client and not in the character context, so they are
    // cleared here and do not reach a later test.
    PartyCliReset();
}

// Leaving the game goes further than CharCliOnPlayerLeft, which keeps the names: here the names,
// the overrides and the per-agent data all go.
TEST_F(CharContext, LeavingTheGameForgetsPlayersAndNames) {
    CharCliOnPlayer(5, 77, NO_APPEARANCE, u"Gone");
    CharCliOnAgentName(77, CodedName(u"Alias").c_str());
    CharCliOnControlledName(CodedName(u"Masked").c_str());
    // Proves that an override was in place; otherwise the null expected after leaving would show
    // nothing.
    ASSERT_NE(CharCliGetControlledNameOverride(), nullptr);
    CharCliLeaveGame();
    EXPECT_EQ(CharCliPlayerGetAgent(5), 0u);
    EXPECT_EQ(CharCliPlayerGetName(5), nullptr);
    EXPECT_EQ(CharCliPlayerGetAccount(5), nullptr);
    EXPECT_EQ(CharCliGetControlledNameOverride(), nullptr);
    EXPECT_EQ(CharCliGetContext()->perAgentArray.Count(), 0u);
}

// Ids beyond the bounds and messages about characters that do not exist are
// logged and change nothing.
TEST_F(CharContext, ServerIdsOutOfRangeAreLoggedAndIgnored) {
    struct Case {
        const char *name;
        void (*send)();
        const char *logged;
    };
    // Ids equal to the limit are the first ones outside it. The composite count case uses a valid
    // class with 9 entries, so there the count alone is refused.
    const Case cases[] = {
        {"monster class", [] { CharCliOnMonsterClass(CHAR_ID_LIMIT, NO_APPEARANCE, u"X"); }, "CharCliOnMonsterClass"},
        {"composites", [] { CharCliOnMonsterComposites(CHAR_ID_LIMIT, 1, NO_APPEARANCE); },
         "CharCliOnMonsterComposites"},
        {"composite count", [] { CharCliOnMonsterComposites(1, 9, NO_APPEARANCE); }, "CharCliOnMonsterComposites"},
        {"player name", [] { CharCliOnPlayerName(0x0FFFFFFF, u"X"); }, "CharCliOnPlayerName"},
        {"player", [] { CharCliOnPlayer(CHAR_ID_LIMIT, 1, NO_APPEARANCE, u"X"); }, "CharCliOnPlayer"},
        {"player agent", [] { CharCliOnPlayer(1, AGENT_ID_LIMIT, NO_APPEARANCE, u"X"); }, "CharCliOnPlayer"},
        {"player left", [] { CharCliOnPlayerLeft(CHAR_ID_LIMIT); }, "CharCliOnPlayerLeft"},
        {"agent colour", [] { CharCliOnAgentColor(AGENT_ID_LIMIT, 1); }, "CharCliOnAgentColor"},
        {"agent name", [] { CharCliOnAgentName(AGENT_ID_LIMIT, u"X"); }, "CharCliOnAgentName"},
        {"transform of no agent", [] { CharCliOnTransform(55, 3); }, "CharCliOnTransform (agent 55)"},
    };
    for (const Case &c : cases) {
        Logged().clear();
        c.send();
        const CharCliContext *context = CharCliGetContext();
        // Records are made by growing an array up to the id, so a bad id must be refused before
        // that happens. The sum is 0 only when none of the three arrays grew.
        EXPECT_EQ(context->playerArray.Count() + context->monsterClassArray.Count() + context->perAgentArray.Count(),
                  0u)
            << c.name;
        // Exactly one line for each case: the refusal is logged, and nothing else complains after
        // it.
        ASSERT_EQ(Logged().size(), 1u) << c.name;
        EXPECT_NE(Logged()[0].find(c.logged), std::string::npos) << c.name << ": " << Logged()[0];
    }
    EXPECT_EQ(CharCliAgentGetCarried(55), 0u) << "no agent carries nothing";
}

TEST_F(CharContext, TransformationAndColourChooseTheClassThatIsShown) {
    // Word 2 is the colour word and word 7 the level. The two classes differ in both, so the
    // queries show which class is in use.
    u32 wolf[CHAR_APPEARANCE_WORDS] = {0, 0, 0x64000000, 0, 0, 0, 0, 12};
    u32 bear[CHAR_APPEARANCE_WORDS] = {0, 0, 0x78000000, 0, 0, 0, 0, 20};
    CharCliOnMonsterClass(1, wolf, CodedName(u"Wolf").c_str());
    CharCliOnMonsterClass(2, bear, CodedName(u"Bear").c_str());
    const u32 ids[3] = {101, 102, 103};
    CharCliOnMonsterComposites(1, 3, ids);
    ASSERT_EQ(Create(30, CHAR_CLASS_MONSTER_BASE + 1, 50, 500), 1u);
    EXPECT_EQ(CharCliAgentGetLevel(30), 12u);
    EXPECT_EQ(CharCliAgentGetColor(30), 0x64000000u);
    // Has nothing in its top byte, where 0x64000000 and 0x50000005 carry the scale, so the class's
    // colour stays in effect.
    CharCliOnAgentColor(30, 0x00000005);
    EXPECT_EQ(CharCliAgentGetColor(30), 0x64000000u) << "a per-agent word without a scale is ignored";
    CharCliOnAgentColor(30, 0x50000005);
    EXPECT_EQ(CharCliAgentGetColor(30), 0x50000005u);

    // Composite 102 hidden by the mask.
    Char(30)->OnAgentValue(13, 0, 0x2);
    std::vector<u32> shown;
    u32 index = 0, id = 0;
    // index is the enumeration's own position and has to be kept between calls. Mask 0x2 is bit 1,
    // which hides the entry at index 1, so 102 is skipped and the loop still reaches 103.
    while (CharCliCharacterEnumCompositeData(30, &index, &id))
        shown.push_back(id);
    EXPECT_EQ(shown, (std::vector<u32>{101, 103}));

    // Shows class 2, so the level becomes 20. The base appearance still reads class 1, level 12,
    // because the character's own class is not overwritten; that is why transform 0 can restore
    // it.
    CharCliOnTransform(30, 2);
    EXPECT_EQ(CharCliAgentGetLevel(30), 20u);
    EXPECT_EQ(CharCliAgentGetBaseAppearance(30)[7], 12u);
    CharCliOnTransform(30, 0);
    EXPECT_EQ(CharCliAgentGetLevel(30), 12u);
}

} // namespace
