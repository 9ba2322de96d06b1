// Relations and target rules over real character agents: their team tokens
// come with the agents' create messages, their class flags with the player
// and monster class messages, their status with message 241, pets and the
// player's team token with their own messages; the party's members are set
// through the party client's own messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/vx/char/cli/char_frame_fixture.h"
#include "vx/char/charagentpools.h"
#include "vx/char/cli/chclipet.h"
#include "vx/char/cli/chclirelation.h"
#include "vx/char/cli/chclistats.h"
#include "vx/char/cli/chcliupdate.h"
#include "vx/const/const.h"
#include "tests/support/party_state.h"
#include "vx/party/partycli.h"

namespace chclirelation_test {

using char_test::CharFrameFixture;
using char_test::CodedName;

constexpr u32 TEAM = 0x74656131;     // the local player's team
constexpr u32 FOES = 0x666F6573;     // another team
constexpr u32 ANIM = 0x616E696D;     // 'anim'
constexpr u32 NONC = 0x6E6F6E63;     // 'nonc'
constexpr u32 NONN = 0x6E6F6E6E;     // 'nonn'
constexpr u32 PLAYER = 4;            // the local player
constexpr u32 SELF = 10;             // its character, the controlled one
constexpr u32 DEAD = CHAR_STATUS_DEAD;
constexpr u32 PARTY = 3;             // the local player's party

// The local player's character on its team, controlled.
class Relations : public CharFrameFixture {
protected:
    void SetUp() override {
        CharFrameFixture::SetUp();
        PartyCliReset();
        WithWorld();
        MissionStateSetPlayerId(PLAYER);
        CharCliOnTeamToken(TEAM);
        Player(PLAYER, SELF, TEAM);
        Value(SELF, 0x1);
        ASSERT_EQ(CharCliAgentGetControlled(), SELF);
    }
    void TearDown() override {
        PartyCliReset();
        CharFrameFixture::TearDown();
    }

    // A player's character; the player message adds class flag 0x8.
    static void Player(u32 playerId, u32 agent, u32 team, u32 flags = 0) {
        u32 look[CHAR_APPEARANCE_WORDS] = {};
        look[4] = flags;
        CharCliOnPlayer(playerId, agent, look, u"Player");
        ASSERT_EQ(Create(agent, CHAR_CLASS_PLAYER_BASE + playerId, 50, 400 + 10.0f * (float)agent, team), 1u);
    }
    // A monster of its own class n with the class flags.
    static void Monster(u32 n, u32 agent, u32 team, u32 flags) {
        u32 look[CHAR_APPEARANCE_WORDS] = {};
        look[4] = flags;
        CharCliOnMonsterClass(n, look, CodedName(u"Beast").c_str());
        ASSERT_EQ(Create(agent, CHAR_CLASS_MONSTER_BASE + n, 50, 400 + 10.0f * (float)agent, team), 1u);
    }
};

TEST_F(Relations, TheRelationFollowsTheTeamTokenAndTheClassFlags) {
    const struct {
        const char *name;
        bool player;
        u32 team, flags, relation;
    } rows[] = {
        {"a player of the own team", true, TEAM, 0, 1},
        {"a player of the own team: its flags do not count", true, TEAM, 0x300, 1},
        {"a monster of the own team", false, TEAM, 0, 4},
        {"... with 0x100", false, TEAM, 0x100, 5},
        {"... with 0x200", false, TEAM, 0x200, 6},
        {"... with 0x300: 0x200 first", false, TEAM, 0x300, 6},
        {"... with 0x310: 0x10 makes it a team mate", false, TEAM, 0x310, 1},
        {"... with 0x20", false, TEAM, 0x20, 1},
        {"a monster of team 'anim'", false, ANIM, 0x10, 2},
        {"a monster of team 'nonc'", false, NONC, 0, 6},
        {"a monster of team 'nonn'", false, NONN, 0x100, 6},
        {"a monster of another team: its flags do not count", false, FOES, 0x310, 3},
        {"a monster of no team", false, 0, 0, 3},
        {"a player of another team", true, FOES, 0, 3},
        {"a player of team 'nonn'", true, NONN, 0, 6},
    };
    u32 agent = 20;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ++agent;
        if (row.player)
            Player(agent, agent, row.team, row.flags);
        else
            Monster(agent, agent, row.team, row.flags);
        const u32 relation = CharCliAgentGetRelation(agent);
        EXPECT_EQ(relation, row.relation);
        EXPECT_EQ(CharCliRelationIsFriendly(relation), row.relation != 3);
    }
    EXPECT_EQ(CharCliAgentGetRelation(SELF), 1u);
    EXPECT_EQ(Logged(), std::vector<std::string>{});
}

TEST_F(Relations, ATransformedMonsterKeepsTheRelationOfItsOwnClass) {
    Monster(1, 20, TEAM, 0x200);
    u32 look[CHAR_APPEARANCE_WORDS] = {};
    look[4] = 0x10;
    CharCliOnMonsterClass(2, look, CodedName(u"Mask").c_str());
    CharCliOnTransform(20, 2);
    EXPECT_EQ(CharCliAgentGetRelation(20), 6u);
}

// The characters every target row may name.
class Targets : public Relations {
protected:
    static constexpr u32 ALLY = 11;       // player 5, own team, a party member
    static constexpr u32 RIVAL = 12;      // player 6, another team
    static constexpr u32 FOE = 20;        // monster, another team, no flags
    static constexpr u32 MINION = 21;     // own team, 0x100, a party member by agent
    static constexpr u32 FOE_200 = 22;    // another team, 0x200
    static constexpr u32 OWN_4000 = 23;   // own team, 0x4000
    static constexpr u32 FOE_4000 = 24;   // another team, 0x4000
    static constexpr u32 PET = 25;        // own team, the controlled character's pet
    static constexpr u32 OTHERS_PET = 26; // own team, the ally's pet
    static constexpr u32 ANIMAL = 27;     // team 'anim'
    static constexpr u32 NEUTRAL = 28;    // team 'nonn'
    static constexpr u32 FOE_100 = 29;    // another team, 0x100
    static constexpr u32 NOBODY = 99;     // no agent

    void SetUp() override {
        Relations::SetUp();
        Player(5, ALLY, TEAM);
        Player(6, RIVAL, FOES);
        Monster(1, FOE, FOES, 0);
        Monster(2, MINION, TEAM, 0x100);
        Monster(3, FOE_200, FOES, 0x200);
        Monster(4, OWN_4000, TEAM, 0x4000);
        Monster(5, FOE_4000, FOES, 0x4000);
        Monster(6, PET, TEAM, 0);
        Monster(7, OTHERS_PET, TEAM, 0);
        Monster(8, ANIMAL, ANIM, 0);
        Monster(9, NEUTRAL, NONN, 0);
        Monster(10, FOE_100, FOES, 0x100);
        PetAdd(PET, SELF, u"Rex", 0, 0, 0);
        PetAdd(OTHERS_PET, ALLY, u"Tib", 0, 0, 0);
        PartyStateOwnParty(PARTY, {5});
        PartyCliAddMinion(0, MINION);
    }
};

TEST_F(Targets, EachTargetTypeTestsTheTargetsTeamClassAndStatus) {
    const struct {
        u32 type, agent, status;
        bool valid;
    } rows[] = {
        // 0: the controlled character itself, alive.
        {0, SELF, 0, true}, {0, SELF, DEAD, false}, {0, ALLY, 0, false},
        // 1: anyone alive; 2: anyone alive but the controlled character.
        {1, FOE, 0, true}, {1, FOE, DEAD, false}, {1, NOBODY, 0, false},
        {2, SELF, 0, false}, {2, ALLY, 0, true}, {2, ALLY, DEAD, false},
        // 3 and 4: friends alive; 4 not the controlled character.
        {3, SELF, 0, true}, {3, ALLY, 0, true}, {3, MINION, 0, true}, {3, ALLY, DEAD, false}, {3, FOE, 0, false},
        {4, SELF, 0, false}, {4, ALLY, 0, true}, {4, FOE, 0, false},
        // 5 and 16: foes alive; 'anim' and 'nonn' are no foes.
        {5, FOE, 0, true}, {5, FOE, DEAD, false}, {5, ALLY, 0, false}, {5, ANIMAL, 0, false},
        {5, NEUTRAL, 0, false}, {5, RIVAL, 0, true}, {16, FOE, 0, true}, {16, MINION, 0, false},
        // 6: dead party members but the controlled character, by player id
        // or by agent.
        {6, ALLY, DEAD, true}, {6, ALLY, 0, false}, {6, MINION, DEAD, true}, {6, FOE, DEAD, false},
        // 7: the controlled character's dead pet.
        {7, PET, DEAD, true}, {7, PET, 0, false}, {7, OTHERS_PET, DEAD, false}, {7, FOE, DEAD, false},
        // 8 and 10: never.
        {8, SELF, 0, false}, {8, FOE, 0, false}, {10, ALLY, DEAD, false}, {10, FOE, 0, false},
        // 9: alive with class flag 0x200, on any team.
        {9, FOE_200, 0, true}, {9, FOE_200, DEAD, false}, {9, FOE, 0, false},
        // 11: dead without status 0x4, of a class with 0x8 (every player).
        {11, ALLY, DEAD, true}, {11, RIVAL, DEAD, true}, {11, ALLY, DEAD | 0x4, false}, {11, ALLY, 0, false},
        {11, FOE, DEAD, false},
        // 12 and 13: players alive; 13 not the controlled character.
        {12, SELF, 0, true}, {12, RIVAL, 0, true}, {12, ALLY, DEAD, false}, {12, FOE, 0, false},
        {13, SELF, 0, false}, {13, RIVAL, 0, true},
        // 14: friends alive with 0x100.
        {14, MINION, 0, true}, {14, MINION, DEAD, false}, {14, FOE_100, 0, false}, {14, ALLY, 0, false},
        // 15: dead friends but the controlled character.
        {15, ALLY, DEAD, true}, {15, SELF, DEAD, false}, {15, FOE, DEAD, false}, {15, ALLY, 0, false},
        // 18: friends alive with 0x4000; 19: anyone alive with 0x4000.
        {18, OWN_4000, 0, true}, {18, OWN_4000, DEAD, false}, {18, FOE_4000, 0, false},
        {19, FOE_4000, 0, true}, {19, FOE_4000, DEAD, false}, {19, FOE, 0, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE("type " + std::to_string(row.type) + ", agent " + std::to_string(row.agent) + ", status " +
                     std::to_string(row.status));
        if (row.status)
            CharCliOnMsg241(row.agent, row.status);
        EXPECT_EQ(CharCliAgentIsValidTarget(row.type, row.agent), row.valid);
        if (row.status)
            CharCliOnMsg241(row.agent, 0);
    }
}

TEST_F(Targets, TheControlledCharacterIsNoDeadPartyMember) {
    PartyStateReceive(PARTY_MSG_PLAYER, {PARTY, PLAYER, 0});
    CharCliOnMsg241(SELF, DEAD);
    EXPECT_FALSE(CharCliAgentIsValidTarget(6, SELF));
    CharCliOnMsg241(ALLY, DEAD);
    EXPECT_TRUE(CharCliAgentIsValidTarget(6, ALLY));
}

TEST_F(Targets, APetThatGoesIsNoPetTarget) {
    CharCliOnMsg241(PET, DEAD);
    ASSERT_TRUE(CharCliAgentIsValidTarget(7, PET));
    PetRemove(PET);
    EXPECT_FALSE(CharCliAgentIsValidTarget(7, PET));
}

using TargetsDeathTest = Targets;

TEST_F(TargetsDeathTest, TargetTypesTheSkillDataCannotHoldEndTheProgram) {
    EXPECT_DEATH(CharCliAgentIsValidTarget(17, FOE), "No valid case for switch variable 'targetType'");
    EXPECT_DEATH(CharCliAgentIsValidTarget(CHAR_TARGET_TYPES, FOE), "No valid case for switch variable 'targetType'");
    EXPECT_DEATH(CharCliAgentIsValidTarget(1, 0), "targetAgent");
}

// Skill ids from 3400: 3400 and 3401 are of chapter 2 and profession 10,
// and templates may hold only 3401; the placeholder rows after them are of
// chapter 0 and profession 0.
TEST(RelationSkills, TheSkillsOfAChapterAndAProfession) {
    const struct {
        const char *name;
        u32 chapter, profession, cursor;
        std::vector<u32> found;
        u32 end;
    } rows[] = {
        {"the first of chapter 2 that templates may hold", 2, 10, 3390, {3401}, CONST_SKILLS},
        {"from 3420 only 3421 is looked at", 0, 0, 3420, {3421}, CONST_SKILLS},
        {"from 3421 nothing is left", 0, 0, 3421, {}, CONST_SKILLS},
        {"a cursor at the end stays", 0, 0, CONST_SKILLS, {}, CONST_SKILLS},
        {"chapter 1, profession 1", 1, 1, 0, {13}, CONST_SKILLS},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        u32 cursor = row.cursor, skill = 0;
        std::vector<u32> found;
        while (CharCliEnumSkillsByChapter(row.chapter, row.profession, &cursor, &skill)) {
            EXPECT_EQ(skill, cursor);
            found.push_back(skill);
        }
        EXPECT_EQ(found, row.found);
        EXPECT_EQ(cursor, row.end);
    }
}

TEST_F(Relations, ADisplayAnswersItsMonsterClass) {
    u32 look[CHAR_APPEARANCE_WORDS] = {};
    look[7] = 12;
    CharCliOnMonsterClass(3, look, CodedName(u"Keeper").c_str());
    CharCliOnDisplay(40, 1, CHAR_CLASS_MONSTER_BASE + 3);
    CharCliOnDisplay(41, 1, CHAR_CLASS_MONSTER_BASE + 8);
    EXPECT_TRUE(CharCliAgentHasDisplay(40));
    EXPECT_FALSE(CharCliAgentHasDisplay(SELF));
    EXPECT_EQ(CharCliGetDisplayClass(40), &CharCliGetContext()->monsterClassArray[3]);
    EXPECT_EQ(CharCliGetDisplayClass(40)->appearance[7], 12u);
    // A class the server never described reads as an empty one.
    EXPECT_EQ(CharCliGetDisplayClass(41)->appearance[7], 0u);
    EXPECT_EQ(CharCliGetDisplayClass(41)->name, nullptr);
}

} // namespace chclirelation_test
