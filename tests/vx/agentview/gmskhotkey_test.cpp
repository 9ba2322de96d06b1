// Skills used from the controlled character's hot keys through the game
// view's key commands: the target each use goes to (the manual target when
// it fits the skill, else the character itself, else the automatic target,
// which then becomes the manual one, else the manual target anyway or none),
// the call-out flag, and what goes on the wire. And the level the character
// uses a skill at, from its attribute or its title, which a skill tooltip
// follows while shown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/controls/ctltextml.h"
#include "base/os/win32/osinput.h"
#include "engine/event/eventcontext.h"
#include "engine/frame/framekey.h"
#include "tests/support/game_channel.h"
#include "tests/support/mission_state.h"
#include "tests/vx/ui/coded_dump.h"
#include "tests/vx/agentview/av_fixture.h"
#include "vx/agentview/avselect.h"
#include "vx/char/cli/chcliattrib.h"
#include "vx/char/cli/chcliskillbar.h"
#include "vx/char/cli/chclistats.h"
#include "vx/ui/game/gmskhelpers.h"
#include "vx/ui/game/gmtipskill.h"
#include "vx/ui/game/gmview.h"

namespace gm_skhotkey_test {

using av_test::AvFixture;

constexpr u32 PLAYER = 4, ALLY_PLAYER = 5, FOE_PLAYER = 6;
constexpr u32 AGENT = 10, ALLY = 11, FOE = 12;
constexpr u32 TEAM = 0x74656131, FOES = 0x666F6573;
// The skill rows of the game data (vx/const/data/skill.inc).
constexpr u32 ON_FOES = 3410;   // target kind 5: living foes
constexpr u32 NO_TARGET = 3411; // no target kind
constexpr u32 ON_FRIENDS = 3414; // target kind 3: living friends, the character too
constexpr u32 TITLED = 3412;     // a skill of title 1
constexpr u32 TITLE = 1;
// The key commands of hot keys 0 to 7.
constexpr u32 HOTKEY_FIRST = 164;
// The character client's use of a skill that is no attack.
constexpr u32 MSG_USE_SKILL = 77;
const u32 NO_LOOK[CHAR_APPEARANCE_WORDS] = {};

class SkillHotKeys : public AvFixture {
protected:
    void SetUp() override {
        AvFixture::SetUp();
        WithWorld();
        MissionStateSetMap(1, MISSION_MAP_GAME);
        MissionStateSetPlayerId(PLAYER);
        MissionStateSetChapters(0x3F, 0x3F);
        CharCliOnTeamToken(TEAM);
        m_view = FrameCreate(0, 0, 6, GmViewProc, nullptr, u"GmView");
        ASSERT_NE(m_view, 0u);
        FrameSetRect(m_view, {0, 0}, {1024, 768});
        AddPlayer(PLAYER, AGENT, 50, 500, TEAM);
        Value(AGENT, 0x3);
        ASSERT_EQ(CharCliAgentGetControlled(), AGENT);
        AddPlayer(ALLY_PLAYER, ALLY, 50, 450, TEAM);
        AddPlayer(FOE_PLAYER, FOE, 100, 450, FOES);
        m_conn.Open(false);
        const u32 skills[] = {ON_FOES, NO_TARGET, ON_FRIENDS}, copies[] = {0, 0, 0};
        CharSkillOnBar(AGENT, 3, skills, 3, copies, 1);
        m_conn.Sent();
    }
    void TearDown() override {
        HoldCalloutKey(false);
        m_conn.Close();
        FrameDestroy(m_view);
        AvFixture::TearDown();
    }
    // The call-out key (command 148, bound to F here) held or let go, as the
    // event context translates the window system's key.
    void HoldCalloutKey(bool held) {
        constexpr u32 KEY_COMMAND_CALLOUT = 148, ENGINE_KEY_F = 70;
        u32 table[KEYS];
        FrameGetKeyRemapTable(KEYS, table);
        table[ENGINE_KEY_F] = KEY_COMMAND_CALLOUT;
        FrameSetKeyRemapTable(KEYS, table);
        OsMsg record = {held ? OS_MSG_KEY_DOWN : OS_MSG_KEY_UP, 0, 0, ENGINE_KEY_F, 0, nullptr};
        EventTranslateOsInput(&record, &m_context->m_queue);
        Pass(1);
    }
    // A player's character of a team standing at (x, y).
    static void AddPlayer(u32 player, u32 agent, float x, float y, u32 team) {
        CharCliOnPlayer(player, agent, NO_LOOK, u"P");
        IAgent::AgentCreateParams p = {};
        p.agent = agent;
        p.classValue = CHAR_CLASS_PLAYER_BASE + player;
        p.agentDef = VX_AGENTDEF_CHAR;
        p.point = {{x, y}, 0, 0};
        p.facing = {1, 0};
        p.facingMode = 1;
        p.baseSpeed = 100;
        p.moveSpeed = 1.0f;
        p.boundingRadius = 20;
        p.targetPoint = {AGENT_INVALID_POSITION, 0, 0};
        p.segmentPoint = {AGENT_INVALID_POSITION, 0, 0};
        p.teamToken = team;
        ASSERT_EQ(IAgent::IAgentCreateInWorlds(p), 1u);
        Dispatch();
        ASSERT_NE(View(agent), nullptr);
    }
    // The hot key's command pressed and released through the frame system.
    static void Press(u32 hotKey) {
        for (u32 eventId : {EVENT_KEY_DOWN, EVENT_KEY_UP}) {
            EventKey ev = {HOTKEY_FIRST + hotKey, 0, 0};
            int stop = 0;
            EventHdr hdr = {0, eventId, sizeof(ev), &stop, nullptr};
            if (eventId == EVENT_KEY_DOWN)
                FrameOnKeyDown(&hdr, &ev);
            else
                FrameOnKeyUp(&hdr, &ev);
        }
    }
    static std::vector<u8> Used(u32 skill, u32 target, u32 callout = 0) {
        return GameWire().U16(MSG_USE_SKILL).U32(skill).U32(0).U32(target).U8(callout).bytes;
    }

    FrameId m_view = 0;
    GameChannelDouble m_conn;
};

// Each skill goes to the target that fits it, with the order of choice the
// targets give; a skill without a target kind goes without one.
TEST_F(SkillHotKeys, TheTargetThatFitsTheSkill) {
    struct Case {
        const char *what;
        u32 hotKey;
        u32 manual, automatic;
        u32 target;        // on the wire
        u32 manualAfter;   // the manual target afterwards
    } cases[] = {
        {"no valid target at all: used without one", 0, 0, 0, 0, 0},
        {"a manual target that does not fit, nothing else fits: used on it", 0, ALLY, 0, ALLY, ALLY},
        {"a manual target that fits", 0, FOE, 0, FOE, FOE},
        {"the automatic target fits: used on it, and it becomes the manual one", 0, 0, FOE, FOE, FOE},
        {"the manual target before the automatic one", 0, FOE, ALLY, FOE, FOE},
        {"a foe for a skill on friends: the character itself", 2, FOE, 0, AGENT, FOE},
        {"a skill without a target kind", 1, FOE, 0, 0, FOE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        AvSelectSetTargets(c.manual, c.automatic);
        ASSERT_EQ(AvSelectGetManualTarget(), c.manual);
        ASSERT_EQ(AvSelectGetAutoTarget(), c.automatic);
        Press(c.hotKey);
        const u32 skill = c.hotKey == 0 ? ON_FOES : c.hotKey == 1 ? NO_TARGET : ON_FRIENDS;
        EXPECT_EQ(m_conn.Sent(), Used(skill, c.target));
        EXPECT_EQ(AvSelectGetManualTarget(), c.manualAfter);
        CharSkillOnPendingDone(AGENT, skill, 0);
    }
}

// With the call-out key held the use tells the party; an empty hot key
// sends nothing.
TEST_F(SkillHotKeys, CalloutFlagAndEmptyHotKeys) {
    AvSelectSetTargets(FOE, 0);
    HoldCalloutKey(true);
    Press(0);
    EXPECT_EQ(m_conn.Sent(), Used(ON_FOES, FOE, 1));
    HoldCalloutKey(false);
    Press(5);
    EXPECT_TRUE(m_conn.Sent().empty());
    // A skill id beyond the table on the bar (the server's): refused, logged.
    CharSkillOnHotKey(AGENT, 6, CONST_SKILLS, 0);
    Logged().clear();
    Press(6);
    EXPECT_TRUE(m_conn.Sent().empty());
    EXPECT_EQ(Logged().size(), 1u);
}

// The level of a skill is the character's rank in its attribute (0 until
// the server describes the attributes), and a tooltip at the character's
// level follows a change of it; a title skill's level is the held tier's
// value x 30 over the title's seventh word, at most 15, and 0 (logged) when
// the server's title names a tier it has not sent, a tier with a decimal
// value or no divisor, and for an agent other than the character.
TEST_F(SkillHotKeys, LevelsFromAttributesAndTitles) {
    EXPECT_EQ(GmSkillGetLevel(ON_FOES, AGENT), 0u) << "no attributes yet";
    CharAttribOnCreate(AGENT, 0, 0);
    CharAttribOnSet(AGENT, 0, 9, 11);
    EXPECT_EQ(GmSkillGetLevel(ON_FOES, AGENT), 11u);

    const TipSkillMsgCreate create = {ON_FOES, 0, GM_TIP_SKILL_POWER_AGENT, AGENT, 0};
    const FrameId tip = FrameCreate(0, 0, 1, GmTipSkillProc, (void *)&create, nullptr);
    ASSERT_NE(tip, 0u);
    const auto description = [tip] {
        CArray<char16_t> coded;
        CtlTextMlGetCodedText(FrameGetChild(tip, GM_TIP_SKILL_CHILD_DESCRIPTION), &coded);
        return coded_dump::Dump(coded.m_data);
    };
    EXPECT_EQ(description(), coded_dump::Dump(GmSkillGetDescriptionAt(ON_FOES, 11)));
    CharAttribOnSet(AGENT, 0, 10, 12);
    EXPECT_EQ(description(), coded_dump::Dump(GmSkillGetDescriptionAt(ON_FOES, 12))) << "the new rank";
    FrameDestroy(tip);

    EXPECT_EQ(GmSkillGetLevel(TITLED, AGENT), 0u) << "the title is not held";
    const std::u16string tierText = TextEncodeId(6000);
    CharCliOnTitleTier(5, 0, 3, tierText.c_str());
    CharCliOnTitleTier(6, 1, 3, tierText.c_str());
    struct Case {
        const char *what;
        u32 tier, divisor;
        u32 level;
        size_t logged;
    } cases[] = {
        {"3 x 30 / 8", 5, 8, 11, 0},
        {"at most 15", 5, 2, 15, 0},
        {"a tier the server has not sent", 40, 8, 0, 1},
        {"a decimal tier", 6, 8, 0, 1},
        {"no divisor", 5, 0, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const u32 words[CHAR_TITLE_WORDS] = {0, 10, c.tier, 0, 0, 0, c.divisor, 0};
        CharCliOnTitle(TITLE, words, u"Title", u"Described");
        Logged().clear();
        EXPECT_EQ(GmSkillGetLevel(TITLED, AGENT), c.level);
        EXPECT_EQ(Logged().size(), c.logged);
    }
    // Another agent showing the title skill has no title rank.
    Logged().clear();
    EXPECT_EQ(GmSkillGetLevel(TITLED, FOE), 0u);
    EXPECT_EQ(Logged().size(), 1u);
    // A tooltip of the title skill follows the title.
    const TipSkillMsgCreate titled = {TITLED, 0, GM_TIP_SKILL_POWER_AGENT, AGENT, 0};
    const FrameId titleTip = FrameCreate(0, 0, 1, GmTipSkillProc, (void *)&titled, nullptr);
    CArray<char16_t> coded;
    CtlTextMlGetCodedText(FrameGetChild(titleTip, GM_TIP_SKILL_CHILD_DESCRIPTION), &coded);
    EXPECT_EQ(coded_dump::Dump(coded.m_data), coded_dump::Dump(GmSkillGetDescriptionAt(TITLED, 0)));
    const u32 words[CHAR_TITLE_WORDS] = {0, 10, 5, 0, 0, 0, 8, 0};
    CharCliOnTitle(TITLE, words, u"Title", u"Described");
    CtlTextMlGetCodedText(FrameGetChild(titleTip, GM_TIP_SKILL_CHILD_DESCRIPTION), &coded);
    EXPECT_EQ(coded_dump::Dump(coded.m_data), coded_dump::Dump(GmSkillGetDescriptionAt(TITLED, 11)));
    FrameDestroy(titleTip);
}

} // namespace gm_skhotkey_test
