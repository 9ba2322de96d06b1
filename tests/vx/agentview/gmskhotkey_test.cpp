// Skills used from the controlled character's hot keys through the game
// view's key commands: the target each use goes to (the manual target when
// it fits the skill, else the character itself, else the automatic target,
// which then becomes the manual one, else the manual target anyway or none),
// the call-out flag, and what goes on the wire.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/frame/framekey.h"
#include "tests/support/game_channel.h"
#include "tests/support/mission_state.h"
#include "tests/vx/agentview/av_fixture.h"
#include "vx/agentview/avselect.h"
#include "vx/char/cli/chcliskillbar.h"
#include "vx/char/cli/chclistats.h"
#include "vx/ui/game/gmview.h"
#include "vx/ui/game/hud/gmwalk_standin.h"

namespace gm_skhotkey_test {

using av_test::AvFixture;

constexpr u32 PLAYER = 4, ALLY_PLAYER = 5, FOE_PLAYER = 6;
constexpr u32 AGENT = 10, ALLY = 11, FOE = 12;
constexpr u32 TEAM = 0x74656131, FOES = 0x666F6573;
// The skill rows of the game data (vx/const/data/skill.inc).
constexpr u32 ON_FOES = 3410;   // target kind 5: living foes
constexpr u32 NO_TARGET = 3411; // no target kind
constexpr u32 ON_FRIENDS = 3414; // target kind 3: living friends, the character too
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
        GmWalkTestSetCalloutKeyHeld(false);
        m_conn.Close();
        FrameDestroy(m_view);
        AvFixture::TearDown();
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
    GmWalkTestSetCalloutKeyHeld(true);
    Press(0);
    EXPECT_EQ(m_conn.Sent(), Used(ON_FOES, FOE, 1));
    GmWalkTestSetCalloutKeyHeld(false);
    Press(5);
    EXPECT_TRUE(m_conn.Sent().empty());
    // A skill id beyond the table on the bar (the server's): refused, logged.
    CharSkillOnHotKey(AGENT, 6, CONST_SKILLS, 0);
    Logged().clear();
    Press(6);
    EXPECT_TRUE(m_conn.Sent().empty());
    EXPECT_EQ(Logged().size(), 1u);
}

} // namespace gm_skhotkey_test
