// The effects monitor, its entries and the upkeep tooltip with characters in
// the world, fed by the server's channel-0 messages through the in-memory
// game channel: one entry per skill however many buffs, the sort groups,
// the grid from the nearest screen corner, the measured size, the counter
// and morale entries, the blinking of a running effect and its second
// instances, the shown rank, clicks on upkeeps, and the refusals of buffs
// that cannot be entries. Time moves only by the stepped clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/controls/ctlimage.h"
#include "engine/controls/ctltext.h"
#include "engine/event/event.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/frameint.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framemouse.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/frame/frametip.h"
#include "engine/text/text.h"
#include "tests/support/game_channel.h"
#include "tests/support/mission_state.h"
#include "tests/vx/agentview/av_fixture.h"
#include "tests/vx/ui/coded_dump.h"
#include "vx/agentview/agentview.h"
#include "vx/agentview/avselect.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/const/const.h"
#include "vx/mission/missionmap.h"
#include "vx/ui/game/gmeffect.h"
#include "vx/ui/game/gmeffectfloater.h"
#include "vx/ui/game/gmtipskill.h"
#include "vx/ui/game/gmupkeepinfo.h"
#include "vx/ui/game/help/helpguide.h"
#include "vx/ui/uiicon.h"

namespace gmeffect_test {

using av_test::AvFixture;

constexpr u32 PLAYER = 4;
constexpr u32 AGENT = 10, WOLF = 20, GADGET = 30;
constexpr u32 WOLF_NAME_TEXT = 4242;
const u32 NO_LOOK[CHAR_APPEARANCE_WORDS] = {};
// Skills of the table by type: 3410 and 3411 of type 4 (group 5), 1 and
// 302-308 of type 3 (group 9), 9 of type 7 (any other type, group 13);
// 1500 is a placeholder row of type 0.
constexpr u32 TYPE4_A = 3410, TYPE4_B = 3411, TYPE3 = 1, TYPE7 = 9, NO_TYPE = 1500;
constexpr u32 TYPE3_MORE[] = {302, 303, 304, 305};

class Effects : public AvFixture {
protected:
    void SetUp() override {
        AvFixture::SetUp();
        WithWorld();
        MissionStateSetPlayerId(PLAYER);
        MissionStateSetMap(1, MISSION_MAP_GAME);
        m_server.Open(false);
        // The game's context holds the help guide the effects note skills in.
        m_ownGuide = !HelpGuideExists();
        if (m_ownGuide)
            HelpGuideCreate();
        CharCliOnPlayer(PLAYER, AGENT, NO_LOOK, u"Ada");
        ASSERT_EQ(Create(AGENT, CHAR_CLASS_PLAYER_BASE + PLAYER, 50, 500), 1u);
        Value(AGENT, 1);
        m_server.Sent();
    }
    void TearDown() override {
        AvSelectSetManualTarget(0);
        for (FrameId f : m_frames)
            FrameDestroy(f);
        // The entries' images made the icon overlays, which the game view
        // would release when it goes.
        UiIconShutdown();
        if (m_ownGuide)
            HelpGuideDestroy();
        m_server.Close();
        AvFixture::TearDown();
    }

    // A monitor of the styles at {x, y} (from the screen's lower left) of
    // the size, showing the player's character.
    FrameId Monitor(u32 styles, MathVec2 pos, MathVec2 size, u32 agent = AGENT) {
        const FrameId f = FrameCreate(0, styles, 40, GmEffectProc, nullptr, u"Effects");
        EXPECT_NE(f, 0u);
        m_frames.push_back(f);
        FrameSetRectEx(f, pos, size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        FrameSendMessage(f, GM_EFFECT_MSG_SET_AGENT, (void *)(unsigned_ptr)agent, nullptr);
        Settle();
        return f;
    }

    // A pass of the scheduler and the layout the frame system runs when it
    // draws (the window of the fixture draws nothing).
    void Settle() {
        Pass(16);
        IFrameLayoutPass();
        IFrameMouseRenderUpdate();
    }

    // The server's buff messages.
    void Timed(u32 agent, u32 skill, u32 rank, u32 buffId, float seconds) {
        ASSERT_EQ(m_server.Receive(GameWire().U16(66).U32(agent).U16(skill).U32(rank).U32(buffId).F32(seconds)), 1u);
    }
    void Maintained(u32 target, u32 source, u32 skill, u32 rank, u32 buffId) {
        ASSERT_EQ(m_server.Receive(GameWire().U16(65).U32(target).U32(source).U16(skill).U32(rank).U32(buffId)), 1u);
    }
    void RemoveBuff(u32 agent, u32 buffId) {
        ASSERT_EQ(m_server.Receive(GameWire().U16(68).U32(agent).U32(buffId)), 1u);
    }
    void Upkeep(u32 target, u32 source, u32 skill, u32 buffId) {
        ASSERT_EQ(m_server.Receive(GameWire().U16(63).U32(target).U32(source).U16(skill).U32(0).U32(buffId)), 1u);
    }
    void EndUpkeep(u32 source, u32 buffId) {
        ASSERT_EQ(m_server.Receive(GameWire().U16(64).U32(source).U32(buffId)), 1u);
    }
    void Counter(u32 agent, u32 value) {
        ASSERT_EQ(m_server.Receive(GameWire().U16(148).U32(agent).U32(value)), 1u);
    }
    void Morale(u32 agent, u32 morale) {
        ASSERT_EQ(m_server.Receive(GameWire().U16(157).U32(agent).U32(morale)), 1u);
    }

    // The entries' codes in the monitor's order.
    static std::vector<i32> Codes(FrameId monitor) {
        std::vector<i32> codes;
        for (FrameId c = FrameGetRelative(monitor, FRAME_RELATION_FIRST_CHILD, 0); c;
             c = FrameGetRelative(monitor, FRAME_RELATION_NEXT_SIBLING, c))
            codes.push_back(FrameGetControlCode(c));
        return codes;
    }
    static i32 SkillCode(u32 skill) { return CTL_EFFECT_SKILL_FIRST + (i32)skill; }
    static FrameId SkillIcon(FrameId monitor, u32 skill) {
        return FrameGetChild(FrameGetChild(monitor, SkillCode(skill)), GM_EFFECT_SKILL_CHILD_IMAGE);
    }
    static MathVec2 Position(FrameId f) {
        MathVec2 pos, size, parent;
        u32 anchors;
        FrameGetRects(f, &pos, &size, &parent, &anchors);
        return pos;
    }
    // The middle of a frame as a fraction of the screen (y upward).
    static MathVec2 Middle(FrameId f) {
        MathRect r;
        FrameGetFrameRect(&r, f);
        MathVec2 screen;
        FrameGetScreenSize(&screen);
        return {(r.x0 + r.x1) / 2 / screen.x, (r.y0 + r.y1) / 2 / screen.y};
    }
    void Click(FrameId f, bool doubleClick = false) {
        // The frame in its place, the mouse carried over it, then pressed.
        Settle();
        const MathVec2 at = Middle(f);
        FrameTestRaiseMouse(EVENT_MOUSE_MOVE, 0, at.x, at.y, 0);
        Settle();
        FrameTestRaiseMouse(EVENT_MOUSE_DOWN, 0, at.x, at.y, 1, doubleClick ? EVENT_MOUSE_FLAG_DOUBLE_CLICK : 0);
        FrameTestRaiseMouse(EVENT_MOUSE_UP, 0, at.x, at.y, 0);
        Settle();
    }
    static std::string Text(FrameId text) {
        CArray<char16_t> coded;
        FrameSendMessage(text, CTLTEXT_MSG_GET_CODED_TEXT, nullptr, &coded);
        return coded.Count() && coded[0] ? coded_dump::Dump(coded.m_data) : "";
    }
    static std::string Plain(FrameId text) {
        CArray<char16_t> decoded;
        CtlTextGetDecodedText(text, &decoded);
        std::string out;
        for (u32 i = 0; i < decoded.Count() && decoded[i]; ++i)
            out.push_back((char)decoded[i]);
        return out;
    }
    // The create record of an entry's tooltip as the frame system keeps it.
    template <class T>
    static const T *TipRecord(FrameId entry) {
        const FrameTip *tip = IFrameFromId(entry)->tip.m_tip;
        return tip && tip->createParam ? (const T *)tip->createParam : nullptr;
    }

    GameChannelDouble m_server;
    std::vector<FrameId> m_frames;
    bool m_ownGuide = false;
};

// Two buffs of one skill make one entry; the entry goes with the last of
// them. A skill id beyond the table or one that cannot be a child code
// makes none and is logged.
TEST_F(Effects, OneEntryPerSkillWhateverTheBuffs) {
    const FrameId monitor = Monitor(GM_EFFECT_STYLE_FILL, {100, 600}, {300, 60});
    Timed(AGENT, TYPE3, 1, 11, 10);
    Maintained(AGENT, WOLF, TYPE3, 2, 12);
    EXPECT_EQ(Codes(monitor), std::vector<i32>{SkillCode(TYPE3)});
    u32 recent[4] = {};
    ASSERT_EQ(HelpGuideGetRecentSkills(recent, 4), 1u);
    EXPECT_EQ(recent[0], TYPE3) << "the skill goes to the help guide's recent skills";
    Timed(WOLF, TYPE4_A, 1, 13, 10);
    EXPECT_EQ(Codes(monitor), std::vector<i32>{SkillCode(TYPE3)}) << "another agent's buff";

    RemoveBuff(AGENT, 11);
    EXPECT_EQ(Codes(monitor), std::vector<i32>{SkillCode(TYPE3)}) << "one buff of the skill is left";
    RemoveBuff(AGENT, 12);
    EXPECT_TRUE(Codes(monitor).empty());

    Logged().clear();
    ASSERT_EQ(m_server.Receive(GameWire().U16(66).U32(AGENT).U16(CONST_SKILLS).U32(1).U32(14).F32(5)), 1u);
    EXPECT_TRUE(Codes(monitor).empty());
    EXPECT_TRUE(LoggedLine("refused")) << "a skill beyond the table";

    // The agent's buffs as the server gave them show when the monitor is
    // pointed at it later.
    const FrameId later = Monitor(GM_EFFECT_STYLE_FILL, {100, 500}, {300, 60});
    EXPECT_TRUE(Codes(later).empty());
    FrameSendMessage(later, GM_EFFECT_MSG_SET_AGENT, (void *)(unsigned_ptr)WOLF, nullptr);
    EXPECT_EQ(Codes(later), std::vector<i32>{SkillCode(TYPE4_A)});
}

// Entries sort by group: morale before skills; a new type-4 skill goes
// after the one already there and before the type-3 skill; a skill of a
// type without a group is logged and goes last.
TEST_F(Effects, EntriesSortByGroup) {
    const FrameId monitor = Monitor(GM_EFFECT_STYLE_FILL, {100, 600}, {400, 60});
    Timed(AGENT, TYPE3, 1, 1, 30);
    Timed(AGENT, TYPE4_A, 1, 2, 30);
    Timed(AGENT, TYPE7, 1, 3, 30);
    Morale(AGENT, 90);
    EXPECT_EQ(Codes(monitor), (std::vector<i32>{CTL_EFFECT_MORALE, SkillCode(TYPE4_A), SkillCode(TYPE3),
                                                SkillCode(TYPE7)}));
    Timed(AGENT, TYPE4_B, 1, 4, 30);
    EXPECT_EQ(Codes(monitor), (std::vector<i32>{CTL_EFFECT_MORALE, SkillCode(TYPE4_A), SkillCode(TYPE4_B),
                                                SkillCode(TYPE3), SkillCode(TYPE7)}));
    Counter(AGENT, 2);
    Logged().clear();
    Timed(AGENT, NO_TYPE, 1, 5, 30);
    EXPECT_TRUE(LoggedLine("could not be assigned to a sort group"));
    EXPECT_EQ(Codes(monitor),
              (std::vector<i32>{CTL_EFFECT_MORALE, CTL_EFFECT_COUNTER, SkillCode(TYPE4_A), SkillCode(TYPE4_B),
                                SkillCode(TYPE3), SkillCode(TYPE7), SkillCode(NO_TYPE)}));
    EXPECT_EQ(GmEffectGroupOf(CTL_EFFECT_UPKEEP_FIRST + 9), (u32)GM_EFFECT_GROUP_UPKEEP);
}

// The grid fills from the screen corner nearest the monitor: in the lower
// right quarter leftwards, then upwards; a strip one cell high never wraps.
// Measured, five entries in 200 x 104 take three columns of two.
TEST_F(Effects, GridGrowsFromTheNearestCorner) {
    const FrameId corner = Monitor(0, {800, 20}, {200, 104});
    for (u32 i = 0; i < 4; ++i)
        Timed(AGENT, TYPE3_MORE[i], 1, 20 + i, 30);
    Timed(AGENT, TYPE3, 1, 30, 30);
    Settle();
    const std::vector<i32> order = Codes(corner);
    ASSERT_EQ(order.size(), 5u);
    const MathVec2 cornerCells[] = {{148, 0}, {96, 0}, {44, 0}, {148, 52}, {96, 52}};
    for (u32 i = 0; i < 5; ++i) {
        const MathVec2 at = Position(FrameGetChild(corner, order[i]));
        EXPECT_FLOAT_EQ(at.x, cornerCells[i].x) << i;
        EXPECT_FLOAT_EQ(at.y, cornerCells[i].y) << i;
    }
    MathVec2 measured;
    FrameMeasure(&measured, corner, {200, 104});
    EXPECT_FLOAT_EQ(measured.x, 156);
    EXPECT_FLOAT_EQ(measured.y, 104);

    const FrameId strip = Monitor(0, {10, 700}, {100, 52});
    Settle();
    const std::vector<i32> stripOrder = Codes(strip);
    ASSERT_EQ(stripOrder.size(), 5u);
    for (u32 i = 0; i < 5; ++i) {
        const MathVec2 at = Position(FrameGetChild(strip, stripOrder[i]));
        EXPECT_FLOAT_EQ(at.x, 52.0f * (float)i) << "past the right edge, on one line";
        EXPECT_FLOAT_EQ(at.y, 0) << i;
    }
}

// A new entry plays its pop-in over its hidden icon, half a second (the first tick comes with the next frame), then
// shows the icon again; a further buff of a skill whose entry keeps its
// place plays none.
TEST_F(Effects, NewEntriesPopIn) {
    const FrameId monitor = Monitor(GM_EFFECT_STYLE_FILL, {100, 600}, {300, 60});
    Timed(AGENT, TYPE3, 1, 1, 30);
    Morale(AGENT, 90);
    const FrameId skill = FrameGetChild(monitor, SkillCode(TYPE3));
    const FrameId morale = FrameGetChild(monitor, CTL_EFFECT_MORALE);
    struct Entry {
        FrameId entry;
        i32 icon, popIn;
    } entries[] = {{skill, GM_EFFECT_SKILL_CHILD_IMAGE, GM_EFFECT_SKILL_CHILD_POP_IN},
                   {morale, GM_EFFECT_ICON_CHILD_IMAGE, GM_EFFECT_ICON_CHILD_POP_IN}};
    for (const Entry &e : entries) {
        const FrameId popIn = FrameGetChild(e.entry, e.popIn);
        ASSERT_NE(popIn, 0u) << e.popIn;
        EXPECT_TRUE(FrameHasClass(popIn, GmEffectPopInProc));
        EXPECT_FALSE(FrameIsShown(FrameGetChild(e.entry, e.icon)));
    }
    Timed(AGENT, TYPE3, 1, 2, 30);
    for (u32 i = 0; i < 8; ++i)
        Pass(100);
    for (const Entry &e : entries) {
        EXPECT_EQ(FrameGetChild(e.entry, e.popIn), 0u) << "ended after half a second";
        EXPECT_TRUE(FrameIsShown(FrameGetChild(e.entry, e.icon)));
    }
    Timed(AGENT, TYPE3, 1, 3, 30);
    EXPECT_EQ(FrameGetChild(skill, GM_EFFECT_SKILL_CHILD_POP_IN), 0u) << "an entry that keeps its place plays none";
    // A new entry pops in wherever it is sorted.
    Timed(AGENT, TYPE4_A, 1, 4, 30);
    EXPECT_NE(FrameGetChild(FrameGetChild(monitor, SkillCode(TYPE4_A)), GM_EFFECT_SKILL_CHILD_POP_IN), 0u);
}

// Morale 100 and a counter of 0 make no entry; morale 85 shows the lower
// image and -15%, 110 the upper one and +10%, 100 again removes it. A
// counter shows its number until it is 0.
TEST_F(Effects, MoraleAndCounterEntries) {
    Morale(AGENT, 100);
    Counter(AGENT, 0);
    const FrameId monitor = Monitor(GM_EFFECT_STYLE_FILL, {100, 600}, {300, 60});
    EXPECT_TRUE(Codes(monitor).empty());
    struct Case {
        u32 morale;
        u32 image;
        const char *text;
    } cases[] = {{85, 1, "-15%"}, {110, 0, "+10%"}, {105, 0, "+5%"}};
    for (const Case &c : cases) {
        Morale(AGENT, c.morale);
        const FrameId entry = FrameGetChild(monitor, CTL_EFFECT_MORALE);
        ASSERT_NE(entry, 0u) << c.morale;
        u32 image = CTLIMAGELIST_NO_INDEX;
        CtlImageListGetImage(FrameGetChild(entry, GM_EFFECT_ICON_CHILD_IMAGE), nullptr, &image);
        EXPECT_EQ(image, c.image) << c.morale;
        EXPECT_EQ(Plain(FrameGetChild(entry, GM_EFFECT_ICON_CHILD_TEXT)), c.text);
    }
    Morale(AGENT, 100);
    EXPECT_EQ(FrameGetChild(monitor, CTL_EFFECT_MORALE), 0u);

    Counter(AGENT, 3);
    const FrameId counter = FrameGetChild(monitor, CTL_EFFECT_COUNTER);
    ASSERT_NE(counter, 0u);
    EXPECT_EQ(Text(FrameGetChild(counter, GM_EFFECT_ICON_CHILD_TEXT)), "4{n1:3}");
    Counter(AGENT, 7);
    EXPECT_EQ(Text(FrameGetChild(counter, GM_EFFECT_ICON_CHILD_TEXT)), "4{n1:7}");
    Counter(AGENT, 0);
    EXPECT_EQ(FrameGetChild(monitor, CTL_EFFECT_COUNTER), 0u);
}

// A running effect starts blinking a fifth of its time before its end,
// within 2 to 4 seconds: a 30-second one at 26 s, a 5-second one at 3 s, a
// 1-second one at once. At its end the icon stays dimmed.
TEST_F(Effects, BlinkingBeforeTheEnd) {
    const FrameId monitor = Monitor(GM_EFFECT_STYLE_FILL, {100, 600}, {300, 60});
    struct Case {
        u32 skill;
        float seconds;
        float blinkAt;
    } cases[] = {{TYPE3_MORE[0], 30, 26}, {TYPE3_MORE[1], 5, 3}, {TYPE3_MORE[2], 1, 0}};
    u32 buffId = 40;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.seconds);
        Timed(AGENT, c.skill, 1, ++buffId, c.seconds);
        const FrameId icon = SkillIcon(monitor, c.skill);
        ASSERT_NE(icon, 0u);
        float firstBlink = -1, t = 0;
        while (t < c.seconds - 0.05f) {
            Pass(50);
            t += 0.05f;
            if (firstBlink < 0 && FrameGetOpacity(icon) != GM_EFFECT_OPAQUE)
                firstBlink = t;
        }
        EXPECT_GE(firstBlink, c.blinkAt);
        EXPECT_LE(firstBlink, c.blinkAt + 0.1f);
        for (u32 i = 0; i < 20; ++i)
            Pass(50);
        EXPECT_FLOAT_EQ(FrameGetOpacity(icon), GM_EFFECT_DIMMED) << "dimmed after its end";
        RemoveBuff(AGENT, buffId);
    }
}

// A second instance with less time left leaves the running time alone; a
// longer one takes over.
TEST_F(Effects, SecondInstanceOnlyExtends) {
    const FrameId monitor = Monitor(GM_EFFECT_STYLE_FILL, {100, 600}, {300, 60});
    Timed(AGENT, TYPE3, 1, 1, 10);
    for (u32 i = 0; i < 20; ++i)
        Pass(100);
    Timed(AGENT, TYPE3, 1, 2, 5); // would end at 7 s and blink from 5 s
    for (u32 i = 0; i < 55; ++i)
        Pass(100);
    EXPECT_FLOAT_EQ(FrameGetOpacity(SkillIcon(monitor, TYPE3)), GM_EFFECT_OPAQUE) << "at 7.5 s";

    Timed(AGENT, TYPE3, 1, 3, 20); // ends at 27.5 s, blinks from 23.5 s
    for (u32 i = 0; i < 120; ++i)
        Pass(100);
    EXPECT_FLOAT_EQ(FrameGetOpacity(SkillIcon(monitor, TYPE3)), GM_EFFECT_OPAQUE) << "at 19.5 s, past the first end";
    for (u32 i = 0; i < 90; ++i)
        Pass(100);
    EXPECT_FLOAT_EQ(FrameGetOpacity(SkillIcon(monitor, TYPE3)), GM_EFFECT_DIMMED) << "after 27.5 s";
}

// The tooltip shows the highest rank, one from 100 on less 100: ranks 5,
// 12 and 112 show 12, and 5 again when the others are gone.
TEST_F(Effects, ShownRankIsTheHighest) {
    const FrameId monitor = Monitor(GM_EFFECT_STYLE_FILL, {100, 600}, {300, 60});
    struct Step {
        bool add;
        u32 rank, buffId, shown;
    } steps[] = {{true, 5, 1, 5}, {true, 12, 2, 12}, {true, 112, 3, 12}, {false, 0, 2, 12}, {false, 0, 3, 5}};
    for (const Step &s : steps) {
        if (s.add)
            Maintained(AGENT, WOLF, TYPE3, s.rank, s.buffId);
        else
            RemoveBuff(AGENT, s.buffId);
        const TipSkillMsgCreate *tip = TipRecord<TipSkillMsgCreate>(FrameGetChild(monitor, SkillCode(TYPE3)));
        ASSERT_NE(tip, nullptr);
        EXPECT_EQ(tip->m_skillId, TYPE3);
        EXPECT_EQ(tip->m_powerType, (u32)GM_TIP_SKILL_POWER_LEVEL);
        EXPECT_EQ(tip->m_level, s.shown) << s.buffId;
    }
}

// An upkeep monitor shows the buffs the character maintains: a click
// targets the agent the buff is on, a double click asks the server to end
// it, and the server's end removes the entry. Its tooltip names the skill,
// the character it lies on or, on a gadget, text 704.
TEST_F(Effects, UpkeepEntries) {
    // The wolf's name is its class's (a coded text).
    const std::u16string wolfName = TextEncodeId(WOLF_NAME_TEXT);
    const u32 wolfLook[CHAR_APPEARANCE_WORDS] = {};
    CharCliOnMonsterClass(0, wolfLook, wolfName.c_str());
    ASSERT_EQ(Create(WOLF, CHAR_CLASS_MONSTER_BASE, 200, 500), 1u);

    ASSERT_NE(AddTestView(GADGET, 300, 500), nullptr);
    const FrameId upkeeps = Monitor(GM_EFFECT_STYLE_FILL | GM_EFFECT_STYLE_UPKEEP, {100, 600}, {300, 60});
    const FrameId effects = Monitor(GM_EFFECT_STYLE_FILL, {100, 500}, {300, 60});
    Upkeep(WOLF, AGENT, TYPE3, 7);
    Upkeep(GADGET, AGENT, TYPE4_A, 8);
    Upkeep(AGENT, WOLF, TYPE7, 9); // the wolf's, not the character's
    EXPECT_EQ(Codes(upkeeps), (std::vector<i32>{CTL_EFFECT_UPKEEP_FIRST + 7, CTL_EFFECT_UPKEEP_FIRST + 8}));
    EXPECT_TRUE(Codes(effects).empty()) << "effects monitors show no upkeeps";

    const FrameId onWolf = FrameGetChild(upkeeps, CTL_EFFECT_UPKEEP_FIRST + 7);
    Click(onWolf);
    EXPECT_EQ(AvSelectGetManualTarget(), WOLF);
    EXPECT_TRUE(m_server.Sent().empty());
    Click(onWolf, true);
    EXPECT_EQ(m_server.Sent(), GameWire().U16(48).U32(7).bytes);

    const struct {
        u32 buffId;
        std::string skill, target;
    } tips[] = {
        {7, std::to_string(ConstSkillGetData(TYPE3)->nameText), std::to_string(WOLF_NAME_TEXT)},
        {8, std::to_string(ConstSkillGetData(TYPE4_A)->nameText), std::to_string(GM_UPKEEP_INFO_TEXT_NO_CHARACTER)},
    };
    for (const auto &c : tips) {
        IFrameSetActiveTip(&IFrameFromId(FrameGetChild(upkeeps, CTL_EFFECT_UPKEEP_FIRST + (i32)c.buffId))->tip);
        const FrameId shown = FrameGetChild(0, FRAME_CODE_TOOLTIP);
        ASSERT_NE(shown, 0u);
        EXPECT_EQ(Text(FrameGetChild(shown, GM_UPKEEP_INFO_CHILD_SKILL)), c.skill);
        EXPECT_EQ(Text(FrameGetChild(shown, GM_UPKEEP_INFO_CHILD_TARGET)), c.target);
        EXPECT_EQ(Text(FrameGetChild(shown, GM_UPKEEP_INFO_CHILD_NOTE)), std::to_string(GM_UPKEEP_INFO_TEXT_NOTE));
        IFrameSetActiveTip(nullptr);
    }

    EndUpkeep(AGENT, 7);
    EXPECT_EQ(Codes(upkeeps), std::vector<i32>{CTL_EFFECT_UPKEEP_FIRST + 8});
}

// The upkeep tooltip stacks its three lines downwards from the top left and
// measures as its widest line by the sum of their heights.
TEST_F(Effects, UpkeepTooltipStacksItsLines) {
    const GmUpkeepInfoCreate create = {7, TYPE3, GADGET};
    const FrameId tip = FrameCreate(0, 0, 5, GmUpkeepInfoProc, (void *)&create, nullptr);
    ASSERT_NE(tip, 0u);
    m_frames.push_back(tip);
    CtlTextSetText(FrameGetChild(tip, GM_UPKEEP_INFO_CHILD_TARGET), u"A rather longer middle line");
    float widest = 0, heights = 0;
    MathVec2 line[3];
    for (i32 code = 0; code < 3; ++code) {
        FrameMeasure(&line[code], FrameGetChild(tip, code), {0, 0});
        widest = std::max(widest, line[code].x);
        heights += line[code].y;
    }
    ASSERT_GT(line[1].x, line[2].x);
    MathRect insets;
    FrameGetClientInsets(&insets, tip);
    MathVec2 measured;
    FrameMeasure(&measured, tip, {0, 0});
    EXPECT_FLOAT_EQ(measured.x - insets.x0 - insets.x1, widest);
    EXPECT_FLOAT_EQ(measured.y - insets.y0 - insets.y1, heights);

    FrameSetRectEx(tip, {100, 100}, measured, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    Settle();
    const float client = measured.y - insets.y0 - insets.y1;
    float top = client;
    for (i32 code = 0; code < 3; ++code) {
        const MathVec2 at = Position(FrameGetChild(tip, code));
        EXPECT_FLOAT_EQ(at.x, 0) << code;
        EXPECT_FLOAT_EQ(at.y, top - line[code].y) << code;
        top -= line[code].y;
    }
}

} // namespace gmeffect_test
