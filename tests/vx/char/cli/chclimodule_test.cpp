// The server's module messages through the character client's receive
// table: each reaches its module (read back through the character client's
// accessors), the follow links, the controlled character's own pending
// uses, the skill inventory's replacement notice, the mannequins and the
// party client; 249 forgets an agent everywhere; fields that would break a
// module's or the views' precondition are logged and dropped; the skill bar
// readers take agent 0 only from a synthetic client.
#include "vx/char/cli/chclimodule.h"

#include "base/rtl/calltrace.h"
#include "tests/support/party_state.h"
#include "tests/vx/char/cli/skill_fixture.h"
#include "vx/agentview/avmannequin.h"
#include "vx/char/chardata.h"
#include "vx/char/cli/chcliattrib.h"
#include "vx/char/cli/chclibuff.h"
#include "vx/char/cli/chclihero.h"
#include "vx/char/cli/chclimorale.h"
#include "vx/char/cli/chclipet.h"
#include "vx/char/cli/chcliprof.h"

#include <string>
#include <vector>

namespace {

using skill_test::AGENT;
using skill_test::PLAYER;

constexpr u32 OTHER = 11; // another player's character
constexpr u32 HERO_AGENT = 20;
constexpr u32 HERO = 1;

GameWire Msg(u32 id) {
    return GameWire().U16(id);
}

// The follow and replacement notices, as (message, payload value).
std::vector<std::pair<u32, u32>> s_notices;

int ListenNotices(const FrameMsgHdr &hdr, void *msg, void *) {
    if (hdr.msgId == UI_MSG_PLAYER_FOLLOW || hdr.msgId == UI_MSG_SKILL_INV_REPLACED)
        s_notices.push_back({hdr.msgId, (u32)(uintptr_t)msg});
    return 0;
}

class CharModule : public skill_test::SkillFixture {
protected:
    void SetUp() override {
        SkillFixture::SetUp();
        AvMannequinShutdown();
        s_notices.clear();
        m_notices = FrameCreate(0, 0, 1, ListenNotices, nullptr, nullptr);
        FrameSubscribe(m_notices, UI_MSG_PLAYER_FOLLOW);
        FrameSubscribe(m_notices, UI_MSG_SKILL_INV_REPLACED);
        CallTraceEnable(true);
    }
    void TearDown() override {
        CallTraceEnable(false);
        FrameDestroy(m_notices);
        AvMannequinShutdown();
        SkillFixture::TearDown();
    }

    void Send(GameWire wire) { ASSERT_EQ(m_server.Receive(wire), 1u); }

    // The bar of message 219 {agent, skills, copies, create}.
    void SendBar(u32 agent, std::vector<u32> skills, u32 create = 1) {
        GameWire w = Msg(219).U32(agent).U16((u32)skills.size());
        for (u32 s : skills)
            w.U32(s);
        w.U16((u32)skills.size());
        for (size_t i = 0; i < skills.size(); ++i)
            w.U32(0);
        Send(w.U8(create));
    }

    // What the agent holds in every module 249 forgets.
    std::vector<bool> Holds(u32 agent) {
        u32 cursor = 0;
        CharPet pet;
        u32 skill = 0, copy = 0;
        CharCliGetSkillBarSkill(agent, 0, &skill, &copy);
        bool attributes = false;
        for (const AttribState &state : CharCliGetContext()->attribStateArray)
            attributes |= state.agent == agent;
        return {attributes,
                CharCliBuffEnumTarget(agent, &(cursor = 0)) != nullptr,
                CharCliFindHero(agent) != nullptr,
                CharCliFindPet(agent, &pet),
                CharCliGetPrimaryProfession(agent) != CHAR_PROFESSIONS, // none
                skill != 0,
                CharCliGetMorale(agent) != 0};
    }

    FrameId m_notices = 0;
};

TEST_F(CharModule, EachMessageReachesItsModule) {
    // Attributes: a state, its points, a list of three runs, one rank.
    Send(Msg(56).U32(AGENT).U8(30).U8(200));
    Send(Msg(57).U32(AGENT).U8(25));
    Send(Msg(59).U32(AGENT).U16(7).U32(1).U32(2).U32(3).U32(4).U32(5).U32(6).U32(99));
    EXPECT_EQ(CharCliGetAttribPointsAvail(AGENT), 25u);
    EXPECT_EQ(CharCliGetAttribPointsTotal(AGENT), 200u);
    EXPECT_EQ(CharCliGetAttribute(AGENT, 1)->baseValue, 3);
    EXPECT_EQ(CharCliGetAttribute(AGENT, 2)->value, 6);
    Send(Msg(60).U32(AGENT).U8(2).U8(7).U8(9));
    EXPECT_EQ(CharCliGetAttribute(AGENT, 2)->baseValue, 7);

    // A buff another agent keeps up on this one, and a timed one.
    Send(Msg(63).U32(AGENT).U32(OTHER).U16(40).U32(1).U32(500));
    Send(Msg(66).U32(AGENT).U16(41).U32(2).U32(501).F32(10.0f));
    u32 cursor = 0;
    const BuffSource *source = CharCliBuffEnumSource(OTHER, &cursor);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->targetAgent, AGENT);
    cursor = 0;
    const BuffTarget *target = CharCliBuffEnumTarget(AGENT, &cursor);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->buffId, 501u);
    Send(Msg(68).U32(AGENT).U32(501));
    EXPECT_EQ(CharCliBuffEnumTarget(AGENT, &(cursor = 0)), nullptr);

    // A hero joins the pool, enters the world; a pet of the same agent id
    // space: 98 and 99 reach both.
    Send(Msg(115).U16(HERO).U8(5).U8(1).U8(2).U32(101).U32(201).U8(9).U8(0));
    Send(Msg(114).U16(HERO).U32(HERO_AGENT).U32(3).U32(1));
    Send(Msg(179).U32(30).U32(AGENT).Text(u"Rex").U32(1).U32(2).U32(0));
    Send(Msg(98).U32(HERO_AGENT).U32(2));
    Send(Msg(98).U32(30).U32(2));
    Send(Msg(99).U32(30).U32(OTHER));
    ASSERT_NE(CharCliFindHero(HERO_AGENT), nullptr);
    EXPECT_EQ(CharCliFindHero(HERO_AGENT)->aiMode, 2u);
    CharPet pet;
    ASSERT_TRUE(CharCliFindPet(30, &pet));
    EXPECT_EQ(pet.aiMode, 2u);
    EXPECT_EQ(pet.target, OTHER);
    Send(Msg(102).U32(HERO_AGENT).F32(5.5f).F32(6.5f).U16(1));
    EXPECT_EQ(CharCliFindHero(HERO_AGENT)->commandPoint.x, 5.5f);
    Send(Msg(118).U16(HERO));
    EXPECT_EQ(CharCliIsHeroDisabled(HERO), 1u);

    // Professions, then morale (a negative one too).
    Send(Msg(184).U32(AGENT).U8(3).U8(4).U8(0));
    Send(Msg(183).U32(AGENT).U32(0x18));
    EXPECT_EQ(CharCliGetPrimaryProfession(AGENT), 3u);
    EXPECT_EQ(CharCliGetSecondaryProfession(AGENT), 4u);
    EXPECT_EQ(CharCliGetProfessionMask(AGENT), 0x18u);
    Send(Msg(157).U32(OTHER).U32((u32)-20));
    EXPECT_EQ(CharCliGetMorale(OTHER), -20);

    // A bar, a recharge, the skill used, adrenaline set on a key.
    SendBar(AGENT, {7, 8, 9});
    u32 skill = 0, copy = 0;
    CharCliGetSkillBarSkill(AGENT, 1, &skill, &copy);
    EXPECT_EQ(skill, 8u);
    Send(Msg(232).U32(AGENT).U16(9).U32(0));
    EXPECT_EQ(CharCliGetSkillRecharge(AGENT, 2), CHAR_SKILL_RECHARGE_DISABLED);
    Send(Msg(100).U32(AGENT).U8(0).U8(1));
    EXPECT_TRUE(CharCliIsSkillDisabled(AGENT, 0));
    Send(Msg(104).U32(AGENT).U16(8).U32(0));
    EXPECT_TRUE(CharCliIsSkillActive(AGENT, 1));

    // The skill inventory: a set, one more copy, one gone.
    Send(Msg(220).U16(1).U32(0x180));
    Send(Msg(221).U16(8).U32(2));
    Send(Msg(223).U16(7));
    EXPECT_EQ(CharCliIsSkillUnlocked(7), 0u);
    EXPECT_EQ(CharCliIsSkillUnlocked(8), 2u);

    // The party client learns the agent a player of the own party calls.
    PartyStateOwnParty(2, {6});
    Send(Msg(53).U16(6).U32(OTHER));
    const PartyPlayer *called = PartyCliGetCalledPlayer(0);
    ASSERT_NE(called, nullptr);
    EXPECT_EQ(called->playerId, 6u);
    EXPECT_EQ(called->callValue, OTHER);
    PartyCliReset();
    EXPECT_TRUE(Logged().empty()) << Logged()[0];
}

TEST_F(CharModule, MannequinsAreDressedPlacedAndUndressed) {
    Send(Msg(135).U8(63).U32(0x77).U32(2).U32(11).U32(12).U32(0).U32(0).U32(0).U16(3).U16(4).U16(0).U16(0).U16(0)
             .U8(5).U8(6).U8(0).U8(0).U8(0));
    Send(Msg(137).U8(63).F32(1.0f).F32(2.0f).F32(3.0f).F32(0.0f).F32(1.0f));
    const AvMannequin *m = AvMannequinGet(63);
    EXPECT_NE(m->composite, nullptr);
    EXPECT_EQ(m->position.x, 1.0f);
    EXPECT_EQ(m->position.y, 2.0f);
    EXPECT_EQ(m->position.z, 3.0f);
    EXPECT_EQ(m->facing.y, 1.0f);
    Send(Msg(136).U8(63));
    EXPECT_EQ(m->composite, nullptr);
}

// 178 {player, followed}: a player's followed player moves between follow
// records, and each change, but not a repeat, is broadcast.
TEST_F(CharModule, FollowLinksMoveAndARepeatBroadcastsNothing) {
    const u32 noLook[CHAR_APPEARANCE_WORDS] = {};
    CharCliOnPlayer(5, OTHER, noLook, u"Bea");
    CharCliOnPlayer(6, 12, noLook, u"Cid");
    Send(Msg(178).U16(PLAYER).U16(5));
    Send(Msg(178).U16(PLAYER).U16(5));
    EXPECT_EQ(s_notices, (std::vector<std::pair<u32, u32>>{{UI_MSG_PLAYER_FOLLOW, PLAYER}}));
    EXPECT_EQ(CharCliPlayerGetFollowed(PLAYER), &CharCliGetContext()->playerArray[5].follow);

    // The followed player's state reaches each follower.
    s_notices.clear();
    Send(Msg(178).U16(6).U16(5));
    Send(Msg(177).U16(5).U8(1));
    EXPECT_EQ(s_notices, (std::vector<std::pair<u32, u32>>{
                             {UI_MSG_PLAYER_FOLLOW, 6}, {UI_MSG_PLAYER_FOLLOW, PLAYER}, {UI_MSG_PLAYER_FOLLOW, 6}}));

    // Following another player, then nobody: the old record lets go.
    Send(Msg(178).U16(PLAYER).U16(6));
    EXPECT_EQ(CharCliGetContext()->playerArray[5].follow.followers.Count(), 1u);
    EXPECT_EQ(CharCliGetContext()->playerArray[6].follow.followers.Count(), 1u);
    Send(Msg(178).U16(PLAYER).U16(0));
    EXPECT_EQ(CharCliGetContext()->playerArray[6].follow.followers.Count(), 0u);
    EXPECT_EQ(CharCliPlayerGetFollowed(PLAYER), nullptr);

    // A player who leaves (90) leaves its followed player's list; back and
    // following again, it is listed once.
    Send(Msg(90).U32(6));
    EXPECT_EQ(CharCliGetContext()->playerArray[5].follow.followers.Count(), 0u);
    Send(Msg(178).U16(6).U16(5));
    EXPECT_EQ(std::vector<u32>(CharCliGetContext()->playerArray[5].follow.followers.begin(),
                               CharCliGetContext()->playerArray[5].follow.followers.end()),
              std::vector<u32>{6});
    EXPECT_TRUE(Logged().empty());
}

// 229 is how the server reports other characters' uses; the client counts
// the controlled character's own.
TEST_F(CharModule, PendingUseOfTheControlledCharacterChangesNothing) {
    SendBar(AGENT, {7, 8});
    SendBar(OTHER, {7, 8});
    Heard();
    Send(Msg(229).U32(AGENT).U16(8).U32(0));
    EXPECT_FALSE(CharCliIsSkillPending(AGENT, 1));
    EXPECT_TRUE(Heard().empty());
    Send(Msg(229).U32(OTHER).U16(8).U32(0));
    EXPECT_TRUE(CharCliIsSkillPending(OTHER, 1));
    Send(Msg(228).U32(OTHER).U16(8).U32(0));
    EXPECT_FALSE(CharCliIsSkillPending(OTHER, 1));
}

TEST_F(CharModule, ReplacementOnTheInventoryIsBroadcastWithTheTargetSkill) {
    SendBar(AGENT, {7, 0});
    Send(Msg(220).U16(1).U32(0x80));
    Send(Msg(215).U16(9).U16(7).U32(0));
    EXPECT_EQ(s_notices, (std::vector<std::pair<u32, u32>>{{UI_MSG_SKILL_INV_REPLACED, 9}}));
    EXPECT_EQ(CharCliIsSkillUnlocked(9), 1u);
    u32 skill = 0, copy = 0;
    CharCliGetSkillBarSkill(AGENT, 0, &skill, &copy);
    EXPECT_EQ(skill, 9u);
}

TEST_F(CharModule, CharacterGoneIsForgottenByEveryModule) {
    Send(Msg(56).U32(HERO_AGENT).U8(1).U8(2));
    Send(Msg(65).U32(HERO_AGENT).U32(AGENT).U16(40).U32(1).U32(500));
    Send(Msg(115).U16(HERO).U8(5).U8(1).U8(2).U32(101).U32(201).U8(9).U8(0));
    Send(Msg(114).U16(HERO).U32(HERO_AGENT).U32(3).U32(1));
    Send(Msg(179).U32(HERO_AGENT).U32(AGENT).Text(u"Rex").U32(1).U32(2).U32(0));
    Send(Msg(184).U32(HERO_AGENT).U8(3).U8(4).U8(0));
    SendBar(HERO_AGENT, {7});
    Send(Msg(157).U32(HERO_AGENT).U32(10));
    EXPECT_EQ(Holds(HERO_AGENT), std::vector<bool>(7, true));
    Send(Msg(249).U32(HERO_AGENT));
    EXPECT_EQ(Holds(HERO_AGENT), std::vector<bool>(7, false));
}

// Fields no module or view could take: logged once each, nothing changes,
// the connection stays.
TEST_F(CharModule, FieldsOutsideWhatTheModulesTakeAreLoggedAndDropped) {
    const u32 noLook[CHAR_APPEARANCE_WORDS] = {};
    CharCliOnPlayer(5, OTHER, noLook, u"Bea");
    struct Case {
        const char *what;
        GameWire wire;
    };
    const Case cases[] = {
        {"mannequin 64",
         Msg(135).U8(64).U32(1).U32(1).U32(1).U32(0).U32(0).U32(0).U32(0).U16(0).U16(0).U16(0).U16(0).U16(0).U8(0)
             .U8(0).U8(0).U8(0).U8(0)},
        {"six items of five",
         Msg(135).U8(1).U32(1).U32(6).U32(1).U32(0).U32(0).U32(0).U32(0).U16(0).U16(0).U16(0).U16(0).U16(0).U8(0)
             .U8(0).U8(0).U8(0).U8(0)},
        {"an item 0 among the two worn",
         Msg(135).U8(1).U32(1).U32(2).U32(11).U32(0).U32(0).U32(0).U32(0).U16(0).U16(0).U16(0).U16(0).U16(0).U8(0)
             .U8(0).U8(0).U8(0).U8(0)},
        {"mannequin 255 placed", Msg(137).U8(255).F32(1).F32(2).F32(3).F32(1).F32(0)},
        {"a followed player without a record", Msg(178).U16(5).U16(900)},
        {"hot key 8", Msg(100).U32(AGENT).U8(8).U8(1)},
        {"skill 0 used", Msg(211).U32(AGENT).U16(0).U32(0)},
        {"replacing a skill by itself", Msg(215).U16(7).U16(7).U32(0)},
    };
    SendBar(AGENT, {7});
    for (const Case &c : cases) {
        Logged().clear();
        s_notices.clear();
        Send(c.wire);
        EXPECT_EQ(Logged().size(), 1u) << c.what;
    }
    EXPECT_EQ(AvMannequinGet(1)->composite, nullptr);
    EXPECT_EQ(CharCliPlayerGetFollowed(5), nullptr);
    EXPECT_EQ(CharCliGetContext()->playerArray.Count(), 6u);
    // An empty preference blob is no data, the mannequin undressed that
    // never was, nothing.
    Logged().clear();
    Send(Msg(182).U16(0));
    Send(Msg(136).U8(200));
    EXPECT_TRUE(Logged().empty());
}

TEST_F(CharModule, AccessorsOfTheDataTablesForward) {
    EXPECT_EQ(CharCliAppearanceUnpack(CHAR_APPEARANCE_SLOT_PROFESSION,
                                      CharCliAppearancePack(CHAR_APPEARANCE_SLOT_PROFESSION, 5)),
              5u);
    u32 lower = 0, upper = 0;
    CharCliExperienceGetSkillBounds(0, &lower, &upper);
    EXPECT_EQ(lower, 0u);
    EXPECT_GT(upper, 0u);
    EXPECT_EQ(CharCliGetSkillPrice(1000), CharDataGetSkillPrice(1000));
}

using CharModuleDeathTest = CharModule;

// The skill bar readers with agent 0: only a synthetic client (client flags
// of message 91) asks without a character.
TEST_F(CharModuleDeathTest, SkillBarReadersTakeAgentZeroOnlyFromASyntheticClient) {
    u32 skill = 1, copy = 1;
    EXPECT_DEATH(CharCliGetSkillBarSkill(0, 0, &skill, &copy),
                 "agent \\|\\| \\(context->clientFlags & CHAR_CLIENT_FLAG_SYNTH\\)");
    EXPECT_DEATH(CharCliGetSkillRecharge(0, 0), "CHAR_CLIENT_FLAG_SYNTH");
    Send(Msg(91).U32(CHAR_CLIENT_FLAG_SYNTH));
    CharCliGetSkillBarSkill(0, 0, &skill, &copy);
    EXPECT_EQ(skill, 0u);
    EXPECT_EQ(copy, 0u);
    EXPECT_FALSE(CharCliIsSkillPending(0, 0));
}

} // namespace
