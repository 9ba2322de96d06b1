// The skill bar on the game view's heads-up display, driven as the player
// drives it (the mouse over the window, the key bindings) and fed by the
// character client through the in-memory game channel: its layouts, the
// drags that rearrange it and bring skills in, clicks in game maps and
// outposts, the flip of its tooltips with the screen half, and a bar out of
// step with the client. What it asks of the server is read off the wire.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/os/win32/osinput.h"
#include "base/rtl/log.h"
#include "engine/agent/agent.h"
#include "engine/agent/agentlocal.h"
#include "engine/event/event.h"
#include "engine/event/eventcontext.h"
#include "engine/frame/framecache.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/frameint.h"
#include "engine/frame/framekey.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framemouse.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/frame/frametip.h"
#include "engine/map/map.h"
#include "engine/map/mapdata.h"
#include "engine/text/text.h"
#include "tests/support/chat_posts.h"
#include "tests/support/game_channel.h"
#include "tests/support/mission_state.h"
#include "tests/vx/ui/screens/ui_screen_fixture.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/char/cli/chcliskillbar.h"
#include "vx/chat/chatlog.h"
#include "vx/const/const.h"
#include "vx/mission/missionmap.h"
#include "vx/param/param.h"
#include "vx/pref/pref.h"
#include "vx/ui/game/controls/skillimage.h"
#include "vx/ui/game/controls/skillimageeffects.h"
#include "vx/ui/game/gmskbar.h"
#include "vx/ui/game/gmview.h"
#include "vx/ui/game/gmviewmsg.h"

namespace gmskbar_test {

constexpr u32 SCREEN_W = 800, SCREEN_H = 600;
constexpr u32 MAP_ID = 7;
constexpr u32 PLAYER = 4, AGENT = 10, OTHER_AGENT = 11;
// Skills of the table: 1 plain, 2 and 3 elite, 4 allowed twice, 5 to 8
// limited to three on a bar.
constexpr u32 PLAIN = 1, ELITE_A = 2, ELITE_B = 3, TWICE = 4, LIMITED[] = {5, 6, 7, 8};
constexpr u32 DRAG_SKILL = MOUSE_OP_DRAG_SKILL, FROM_OUTSIDE = MOUSE_OP_DRAG_SKILL_NO_SLOT;

struct SkillDrag {
    u32 skillId, agentId, hotKeyIndex;
};

// Requests on the wire.
std::vector<u8> SetHotKey(u32 hotKey, u32 skill, u32 copy) {
    return GameWire().U16(99).U32(AGENT).U32(hotKey).U32(skill).U32(copy).bytes;
}
std::vector<u8> Concat(std::initializer_list<std::vector<u8>> parts) {
    std::vector<u8> out;
    for (const std::vector<u8> &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

class SkillBarHud : public ui_screen::ScreenFixture {
protected:
    SkillBarHud() : ScreenFixture(SCREEN_W, SCREEN_H) {}

    void SetUp() override {
        ParamReset();
        PrefTestReset();
        ParamParseArguments(u"-prefresetlocal");
        PrefInitialize();
        MissionStateReset();
        ScreenFixture::SetUp();
        MissionStateReset();
        m_server.Open(false);
        LogHandlerAdd(Collect);
        s_logged.clear();
    }
    void TearDown() override {
        LogHandlerRemove(Collect);
        if (m_view)
            FrameDestroy(m_view);
        m_view = 0;
        if (MapIsCreated()) {
            AgentClearAll(1);
            MapDestroy();
        }
        CharCliLeaveGame();
        if (FrameIsDragging())
            FrameDragCancel();
        m_server.Close();
        ScreenFixture::TearDown();
        MissionStateReset();
        PrefTestReset();
        ParamReset();
    }

    // The game view of a map of the kind, with the player's character
    // controlled and its bar sent by the server.
    void Enter(u32 mapKind, std::vector<u32> skills, std::vector<u32> copies = {}) {
        MissionStateSetMap(MAP_ID, mapKind);
        MissionStateSetPlayerId(PLAYER);
        CharCliLeaveGame();
        const u32 noLook[CHAR_APPEARANCE_WORDS] = {};
        CharCliOnPlayer(PLAYER, AGENT, noLook, u"Ada");
        // The character's attributes (its skills' tooltips read them).
        ASSERT_EQ(m_server.Receive(GameWire().U16(56).U32(AGENT).U8(0).U8(0)), 1u);
        SendBar(AGENT, skills, copies);
        m_view = FrameCreate(0, 0, 6, GmViewProc, nullptr, u"GmView");
        ASSERT_NE(m_view, 0u);
        FrameSetRectEx(m_view, {0, 0}, {(float)SCREEN_W, (float)SCREEN_H}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        Frame(0);
        m_server.Sent();
    }
    // The player's character standing in a world of its own, controlled as
    // the server's agent value makes it: a skill use needs it alive.
    static void StandInTheWorld() {
        ASSERT_EQ(MapCreate(MAP_NULL_FILE_NAME, 0, nullptr, 0), 1u);
        AgentSetWorldBounds(MapGetCurrent()->params.rect);
        IAgent::AgentCreateParams p = {};
        p.agent = AGENT;
        p.classValue = CHAR_CLASS_PLAYER_BASE + PLAYER;
        p.agentDef = VX_AGENTDEF_CHAR;
        p.point = {{0, 0}, 0, 0};
        p.facing = {1, 0};
        p.facingMode = 1;
        p.baseSpeed = 100;
        p.moveSpeed = 1.0f;
        p.boundingRadius = 20;
        p.targetPoint = {AGENT_INVALID_POSITION, 0, 0};
        p.segmentPoint = {AGENT_INVALID_POSITION, 0, 0};
        ASSERT_NE(IAgent::IAgentCreateInWorlds(p), 0u);
        IAgent::IAgentGetContext()->notifyQueue.Dispatch();
        IAgent::IAgentGetContext()->notifyQueue.Queue(NOTIFY_VALUE, IAgent::IAgentFind(WORLD_SYNC, AGENT), nullptr, 1);
        IAgent::IAgentGetContext()->notifyQueue.Dispatch();
    }
    // The server's message 219: the whole bar, made.
    void SendBar(u32 agent, std::vector<u32> skills, std::vector<u32> copies = {}) {
        skills.resize(CHAR_SKILL_HOTKEYS);
        copies.resize(CHAR_SKILL_HOTKEYS);
        GameWire wire;
        wire.U16(219).U32(agent).U16(CHAR_SKILL_HOTKEYS);
        for (u32 s : skills)
            wire.U32(s);
        wire.U16(CHAR_SKILL_HOTKEYS);
        for (u32 c : copies)
            wire.U32(c);
        wire.U8(1);
        ASSERT_EQ(m_server.Receive(wire), 1u);
    }
    // The server's message 221: the player holds copies of a skill.
    void SendHeld(u32 skill, u32 copies) {
        ASSERT_EQ(m_server.Receive(GameWire().U16(221).U16(skill).U32(copies)), 1u);
    }

    FrameId Bar() const { return FrameGetChild(m_view, CONTROL_GMVIEW_SKILL_BAR); }
    FrameId Slot(u32 hotKey) const { return FrameGetChild(Bar(), (i32)hotKey); }
    static std::vector<u32> Skills() {
        std::vector<u32> out;
        for (u32 i = 0; i < CHAR_SKILL_HOTKEYS; ++i) {
            u32 skill, copy;
            CharCliGetSkillBarSkill(AGENT, i, &skill, &copy);
            out.push_back(skill);
        }
        return out;
    }

    // The middle of a frame as a fraction of the screen (y upward), in the
    // frame system's units.
    static MathVec2 Middle(FrameId f) {
        MathRect r;
        FrameGetFrameRect(&r, f);
        MathVec2 screen;
        FrameGetScreenSize(&screen);
        return {(r.x0 + r.x1) / 2 / screen.x, (r.y0 + r.y1) / 2 / screen.y};
    }
    static void Move(MathVec2 at, u32 buttons) { FrameTestRaiseMouse(EVENT_MOUSE_MOVE, 0, at.x, at.y, buttons); }
    static void Press(MathVec2 at) {
        Move(at, 0);
        FrameTestRaiseMouse(EVENT_MOUSE_DOWN, 0, at.x, at.y, 1);
    }
    static void Release(MathVec2 at) { FrameTestRaiseMouse(EVENT_MOUSE_UP, 0, at.x, at.y, 0); }
    // A press on one place, the mouse carried to another with the button
    // held, and let go there.
    void DragFromTo(MathVec2 from, MathVec2 to) {
        Press(from);
        Move({(from.x + to.x) / 2, (from.y + to.y) / 2}, 1);
        Move(to, 1);
        Release(to);
        Frame(0);
    }
    // A skill dragged in from outside any bar (a skill list's drag) and
    // let go over the slot; the drop effect the source was told.
    int DropFromOutside(u32 hotKey, SkillDrag payload, u32 kind = DRAG_SKILL) {
        const FrameId source = FrameCreate(0, 0, 50, DragSourceProc, nullptr, nullptr);
        const MathVec2 at = Middle(Slot(hotKey));
        Move({0.05f, 0.95f}, 1);
        s_dropEffect = -1;
        FrameDragStart(source, 0, 0, kind, &payload, sizeof(payload));
        Move(at, 1);
        Release(at);
        FrameDestroy(source);
        Frame(0);
        return s_dropEffect;
    }
    static int DragSourceProc(const FrameMsgHdr &hdr, void *msg, void *out) {
        if (hdr.msgId == FRAME_MSG_DRAG_END)
            s_dropEffect = (int)((const FrameMsgDrag *)msg)->accept;
        return FrameDefProc(hdr, msg, out);
    }

    static void Collect(int severity, const char16_t *text) {
        if (severity >= 2)
            s_logged.push_back(std::u16string(text));
    }
    static size_t LoggedWith(const char16_t *part) {
        size_t n = 0;
        for (const std::u16string &line : s_logged)
            n += line.find(part) != std::u16string::npos;
        return n;
    }

    FrameId m_view = 0;
    GameChannelDouble m_server;
    static inline std::vector<std::u16string> s_logged;
    static inline int s_dropEffect = -1;
};

// The grid follows the bar's shape: eight across a wide bar, 4 x 2 or 2 x 4
// for squarer ones (the fewer columns on a tie), one row whatever the shape
// with the one-row style; slot 0 at the top left, rows filled left to right.
TEST_F(SkillBarHud, LayoutsFollowTheBarsShape) {
    MissionStateSetMap(MAP_ID, MISSION_MAP_OUTPOST);
    const struct {
        const char *what;
        u32 styles;
        float w, h;
        u32 columns;
        float cell;
    } cases[] = {
        {"eight times wider than high", 0, 240, 30, 8, 30},
        {"aspect 1.6: 4 x 2", 0, 160, 100, 4, 40},
        {"aspect 1.25, a tie: 2 x 4", 0, 100, 80, 2, 20},
        {"taller than wide: 2 x 4", 0, 60, 160, 2, 30},
        {"one row whatever the shape", GM_SKILL_BAR_STYLE_ONE_ROW, 100, 50, 8, 12.5f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const FrameId bar = FrameCreate(0, c.styles, 60, GmSkillBarProc, nullptr, nullptr);
        FrameSetRectEx(bar, {100, 100}, {c.w, c.h}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        Frame(0);
        for (u32 i = 0; i < CHAR_SKILL_HOTKEYS; ++i) {
            MathVec2 pos, size, parent;
            u32 anchors;
            FrameGetRects(FrameGetChild(bar, (i32)i), &pos, &size, &parent, &anchors);
            EXPECT_FLOAT_EQ(size.x, c.cell) << i;
            EXPECT_FLOAT_EQ(pos.x, (float)(i % c.columns) * c.cell) << i;
            EXPECT_FLOAT_EQ(pos.y, c.h - (float)(i / c.columns + 1) * c.cell) << i;
        }
        MathVec2 measured;
        FrameMeasure(&measured, bar, {c.w, c.h});
        EXPECT_FLOAT_EQ(measured.x, (float)c.columns * c.cell);
        EXPECT_FLOAT_EQ(measured.y, (float)(CHAR_SKILL_HOTKEYS / c.columns) * c.cell);
        float icon[2] = {};
        FrameSendMessage(bar, GM_SKILL_BAR_MSG_GET_ICON_DIMS, nullptr, icon);
        EXPECT_FLOAT_EQ(icon[0], c.cell);
        FrameDestroy(bar);
    }
}

// In an outpost a slot dropped on another swaps the two; one dropped on the
// world leaves the bar; one let go where it was picked up changes nothing.
TEST_F(SkillBarHud, DraggingRearrangesTheBarInAnOutpost) {
    Enter(MISSION_MAP_OUTPOST, {PLAIN, ELITE_A, 0, TWICE});
    ASSERT_NE(Bar(), 0u);

    DragFromTo(Middle(Slot(0)), Middle(Slot(2)));
    EXPECT_EQ(m_server.Sent(), GameWire().U16(102).U32(AGENT).U32(PLAIN).U32(0).U32(2).bytes)
        << "slot 0 to the empty slot 2";
    EXPECT_EQ(Skills(), (std::vector<u32>{0, ELITE_A, PLAIN, TWICE, 0, 0, 0, 0}));

    DragFromTo(Middle(Slot(1)), Middle(Slot(3)));
    EXPECT_EQ(m_server.Sent(), GameWire().U16(101).U32(AGENT).U32(ELITE_A).U32(0).U32(TWICE).U32(0).bytes);
    EXPECT_EQ(Skills(), (std::vector<u32>{0, TWICE, PLAIN, ELITE_A, 0, 0, 0, 0}));

    DragFromTo(Middle(Slot(2)), {0.5f, 0.6f});
    EXPECT_EQ(m_server.Sent(), SetHotKey(2, 0, 0)) << "dropped on the world";
    EXPECT_EQ(Skills(), (std::vector<u32>{0, TWICE, 0, ELITE_A, 0, 0, 0, 0}));

    DragFromTo(Middle(Slot(3)), Middle(Slot(3)));
    EXPECT_TRUE(m_server.Sent().empty()) << "back on its own slot";
    EXPECT_FALSE(FrameIsDragging());
    EXPECT_EQ(Skills(), (std::vector<u32>{0, TWICE, 0, ELITE_A, 0, 0, 0, 0}));
}

// Skills brought in from outside make room as the bar's rules say: a
// second elite skill takes the first one's place, a fourth limited skill
// removes one of the others and says so in the chat, and with every held
// copy of a skill on the bar the drop moves copy 0.
TEST_F(SkillBarHud, SkillsFromOutsideMakeRoom) {
    ChatPosts chat;
    chat.Start();
    Enter(MISSION_MAP_OUTPOST, {ELITE_A, LIMITED[0], LIMITED[1], LIMITED[2], TWICE, TWICE}, {0, 0, 0, 0, 0, 1});
    for (u32 skill : {ELITE_B, LIMITED[3], TWICE, PLAIN})
        SendHeld(skill, skill == TWICE ? 2 : 1);

    EXPECT_EQ(DropFromOutside(7, {ELITE_B, AGENT, FROM_OUTSIDE}), 3);
    EXPECT_EQ(m_server.Sent(), Concat({SetHotKey(0, 0, 0), SetHotKey(7, ELITE_B, 0)})) << "the first elite goes";

    // The third limited skill counted from slot 7 down (slot 1) goes.
    EXPECT_EQ(DropFromOutside(6, {LIMITED[3], AGENT, FROM_OUTSIDE}), 3);
    EXPECT_EQ(m_server.Sent(), Concat({SetHotKey(1, 0, 0), SetHotKey(6, LIMITED[3], 0)}));
    ASSERT_EQ(ChatPosts::Count(), 1u);
    EXPECT_EQ(ChatPosts::Last().channel, CHAT_CHANNEL_INFO);
    const char16_t *notice = TextEncodeIdParams(GM_SKILL_BAR_TEXT_LIMITED_REMOVED, TEXT_PARAM_NUM1, 3,
                                                TEXT_PARAM_CODED1 + 1,
                                                TextEncodeId(ConstSkillGetData(LIMITED[0])->nameText), 0);
    EXPECT_EQ(ChatPosts::Last().text, std::u16string(notice));

    // Both held copies are on the bar (slots 4 and 5): copy 0 moves to 2.
    const std::vector<u32> before = Skills();
    ASSERT_EQ(before[4], TWICE);
    ASSERT_EQ(before[5], TWICE);
    EXPECT_EQ(DropFromOutside(2, {TWICE, AGENT, FROM_OUTSIDE}), 3);
    EXPECT_EQ(m_server.Sent(), Concat({SetHotKey(4, 0, 0), SetHotKey(2, TWICE, 0)}));
    EXPECT_EQ(Skills()[4], 0u);
    EXPECT_EQ(Skills()[2], TWICE);
    chat.Stop();
}

// A click on a slot: in a game map it uses the skill on the wire and never
// starts a drag; in an outpost it starts a drag and sends nothing. An empty
// slot does neither.
TEST_F(SkillBarHud, ClickUsesTheSkillInAGameMapAndDragsInAnOutpost) {
    Enter(MISSION_MAP_GAME, {PLAIN, ELITE_A});
    StandInTheWorld();
    Press(Middle(Slot(1)));
    EXPECT_FALSE(FrameIsDragging());
    Release(Middle(Slot(1)));
    const std::vector<u8> sent = m_server.Sent();
    ASSERT_GE(sent.size(), 10u);
    EXPECT_EQ(std::vector<u8>(sent.begin(), sent.begin() + 10),
              (std::vector<u8>(GameWire().U16(77).U32(ELITE_A).U32(0).bytes)))
        << "skill use: skill, copy, then the target";
    Press(Middle(Slot(5)));
    Release(Middle(Slot(5)));
    EXPECT_TRUE(m_server.Sent().empty()) << "an empty slot";
    // The key "1" (engine key 49), bound to the first hot key by default,
    // uses the first slot's skill.
    EventKey one = {49, 0, 0};
    int stop = 0;
    EventHdr keyHdr = {0, EVENT_KEY_DOWN, sizeof(one), &stop, nullptr};
    FrameOnKeyDown(&keyHdr, &one);
    keyHdr.id = EVENT_KEY_UP;
    FrameOnKeyUp(&keyHdr, &one);
    const std::vector<u8> byKey = m_server.Sent();
    ASSERT_GE(byKey.size(), 10u);
    EXPECT_EQ(std::vector<u8>(byKey.begin(), byKey.begin() + 10),
              (std::vector<u8>(GameWire().U16(77).U32(PLAIN).U32(0).bytes)));
    FrameDestroy(m_view);
    m_view = 0;
    AgentClearAll(1);
    MapDestroy();

    Enter(MISSION_MAP_OUTPOST, {PLAIN, ELITE_A});
    Press(Middle(Slot(1)));
    EXPECT_TRUE(FrameIsDragging());
    FrameDragCancel();
    Release(Middle(Slot(1)));
    EXPECT_TRUE(m_server.Sent().empty());
}

// Drops the slot refuses, with no outline and no request: from outside a
// bar in a game map, another agent's skill, the skill the slot holds, a
// drag of another kind and a record naming a hot key beyond the bar.
TEST_F(SkillBarHud, DropsTheSlotRefuses) {
    Enter(MISSION_MAP_GAME, {PLAIN, ELITE_A});
    SendHeld(ELITE_B, 1);
    const struct {
        const char *what;
        SkillDrag payload;
        u32 kind;
    } cases[] = {
        {"from outside in a game map", {ELITE_B, AGENT, FROM_OUTSIDE}, DRAG_SKILL},
        {"another agent's skill", {ELITE_B, OTHER_AGENT, 1}, DRAG_SKILL},
        {"the skill it holds", {PLAIN, AGENT, 1}, DRAG_SKILL},
        {"another kind of drag", {ELITE_B, AGENT, 1}, 5},
        {"a hot key beyond the bar", {ELITE_B, AGENT, 9}, DRAG_SKILL},
        {"a skill beyond the skill table", {CONST_SKILLS, AGENT, 1}, DRAG_SKILL},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DropFromOutside(0, c.payload, c.kind), 0);
        EXPECT_TRUE(m_server.Sent().empty());
        EXPECT_EQ(Skills(), (std::vector<u32>{PLAIN, ELITE_A, 0, 0, 0, 0, 0, 0}));
    }
}

// The slots' tooltips open away from the screen's edge the bar is nearest
// to: above the slots at the bottom, below them at the top.
TEST_F(SkillBarHud, MovingTheBarToTheTopFlipsItsTooltips) {
    Enter(MISSION_MAP_OUTPOST, {PLAIN});
    auto tip = [&](u32 hotKey) { return IFrameFromId(Slot(hotKey))->tip.m_tip; };
    ASSERT_NE(tip(0), nullptr);
    EXPECT_EQ(tip(0)->ownerEdges, FRAME_TIP_EDGE_X0 | FRAME_TIP_EDGE_Y1) << "at the bottom";
    EXPECT_FLOAT_EQ(tip(0)->offset[1], 18);

    FrameSetRectEx(Bar(), {280, 480}, {240, 44}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    Frame(0);
    for (u32 i = 0; i < CHAR_SKILL_HOTKEYS; ++i) {
        EXPECT_EQ(tip(i)->ownerEdges, FRAME_TIP_EDGE_Y0 | FRAME_TIP_EDGE_X0) << i;
        EXPECT_EQ(tip(i)->tipEdges, FRAME_TIP_EDGE_X0 | FRAME_TIP_EDGE_Y1) << i;
        EXPECT_FLOAT_EQ(tip(i)->offset[1], -18) << i;
    }
    FrameSetRectEx(Bar(), {280, 76}, {240, 44}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    Frame(0);
    EXPECT_EQ(tip(3)->ownerEdges, FRAME_TIP_EDGE_X0 | FRAME_TIP_EDGE_Y1) << "back at the bottom";
}

// A slot that missed a change of the bar takes the client's skill before
// it acts, logged once; a skill beyond the skill table stands as an empty
// slot, logged.
TEST_F(SkillBarHud, ASlotOutOfStepWithTheClientTakesTheClientsSkill) {
    Enter(MISSION_MAP_OUTPOST, {PLAIN, ELITE_A});
    // The client's bar changes behind the slots' backs (no UI message).
    FrameUnsubscribe(Slot(0), UI_MSG_SKILL_BAR);
    SendBar(AGENT, {TWICE, ELITE_A});
    m_server.Sent();
    Press(Middle(Slot(0)));
    EXPECT_TRUE(FrameIsDragging());
    Move(Middle(Slot(2)), 1);
    Release(Middle(Slot(2)));
    Frame(0);
    EXPECT_EQ(LoggedWith(u"Skill bar: hot key 0"), 1u);
    EXPECT_EQ(m_server.Sent(), GameWire().U16(102).U32(AGENT).U32(TWICE).U32(0).U32(2).bytes)
        << "the client's skill was dragged";

    FrameSubscribe(Slot(0), UI_MSG_SKILL_BAR);
    SendBar(AGENT, {CONST_SKILLS + 5, ELITE_A});
    EXPECT_EQ(LoggedWith(u"beyond the skill table"), 1u);
    Press(Middle(Slot(0)));
    EXPECT_FALSE(FrameIsDragging()) << "shown empty: nothing to drag";
    Release(Middle(Slot(0)));
}

// The server's recharge of a skill on the bar starts the clock sweep over
// that slot's icon alone, in a game map as in an outpost; the sweep runs
// out with the recharge's time.
TEST_F(SkillBarHud, ARechargeFromTheServerSweepsOverItsSlot) {
    for (u32 mapKind : {MISSION_MAP_GAME, MISSION_MAP_OUTPOST}) {
        SCOPED_TRACE(mapKind);
        Enter(mapKind, {PLAIN, ELITE_A});
        auto sweep = [&](u32 hotKey) {
            return FrameGetChild(FrameGetChild(Slot(hotKey), GM_SKILL_SLOT_CHILD_IMAGE), SKILL_IMAGE_CHILD_RECHARGE) !=
                   0;
        };
        ASSERT_EQ(m_server.Receive(GameWire().U16(233).U32(AGENT).U16(ELITE_A).U32(0).U32(4).F32(4)), 1u);
        EXPECT_FALSE(sweep(0));
        EXPECT_TRUE(sweep(1));
        Frame(2000);
        EXPECT_TRUE(sweep(1)) << "half way";
        Frame(2500);
        Frame(100);
        EXPECT_FALSE(sweep(1)) << "run out";
        FrameDestroy(m_view);
        m_view = 0;
    }
}

// With the call-out key held a click on a slot in an outpost tells the
// party about the slot (call-out kind 9) and picks nothing up.
TEST_F(SkillBarHud, TheCalloutKeyAnnouncesASlotInAnOutpost) {
    Enter(MISSION_MAP_OUTPOST, {PLAIN, ELITE_A});
    constexpr u32 KEY_COMMAND_CALLOUT = 148, ENGINE_KEY_F = 70;
    u32 table[KEYS];
    FrameGetKeyRemapTable(KEYS, table);
    auto key = [this](u32 type) {
        OsMsg record = {type, 0, 0, ENGINE_KEY_F, 0, nullptr};
        EventTranslateOsInput(&record, &m_context->m_queue);
        Pass(1);
    };
    const std::vector<u32> saved(table, table + KEYS);
    table[ENGINE_KEY_F] = KEY_COMMAND_CALLOUT;
    FrameSetKeyRemapTable(KEYS, table);
    key(OS_MSG_KEY_DOWN);
    Press(Middle(Slot(1)));
    EXPECT_FALSE(FrameIsDragging());
    Release(Middle(Slot(1)));
    key(OS_MSG_KEY_UP);
    EXPECT_EQ(m_server.Sent(), GameWire().U16(38).U8(9).U32(AGENT).bytes);
    Press(Middle(Slot(1)));
    EXPECT_TRUE(FrameIsDragging()) << "the key let go";
    FrameDragCancel();
    Release(Middle(Slot(1)));
    FrameSetKeyRemapTable(KEYS, saved.data());
}

// A bar of deck builder buttons (the deck builder's own bar style): a click
// asks for the deck builder with the bar's agent; while the deck builder
// shows an agent every slot is greyed under a dark veil, which goes with
// the agent (the deck builder closing).
TEST_F(SkillBarHud, DeckBuilderButtonsToggleItAndDarkenWhileItShowsAnAgent) {
    MissionStateSetMap(MAP_ID, MISSION_MAP_OUTPOST);
    MissionStateSetPlayerId(PLAYER);
    CharCliLeaveGame();
    const u32 noLook[CHAR_APPEARANCE_WORDS] = {};
    CharCliOnPlayer(PLAYER, AGENT, noLook, u"Ada");
    ASSERT_EQ(m_server.Receive(GameWire().U16(56).U32(AGENT).U8(0).U8(0)), 1u);
    SendBar(AGENT, {PLAIN, ELITE_A});
    static std::vector<u32> s_toggled;
    s_toggled.clear();
    const FrameId listener = FrameCreate(0, 0, 61,
                                         [](const FrameMsgHdr &hdr, void *msg, void *out) {
                                             if (hdr.msgId == UI_MSG_TOGGLE_DECK_BUILDER)
                                                 s_toggled.push_back((u32)(unsigned_ptr)msg);
                                             return FrameDefProc(hdr, msg, out);
                                         },
                                         nullptr, nullptr);
    FrameSubscribe(listener, UI_MSG_TOGGLE_DECK_BUILDER);
    const FrameId bar = FrameCreate(0, SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON | GM_SKILL_BAR_STYLE_TIPS_ALWAYS, 60,
                                    GmSkillBarProc, nullptr, nullptr);
    FrameSetRectEx(bar, {100, 300}, {240, 30}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    FrameSendMessage(bar, GM_SKILL_BAR_MSG_SET_AGENT, (void *)(unsigned_ptr)AGENT, nullptr);
    Frame(0);

    Press(Middle(FrameGetChild(bar, 1)));
    Release(Middle(FrameGetChild(bar, 1)));
    EXPECT_FALSE(FrameIsDragging());
    EXPECT_EQ(s_toggled, (std::vector<u32>{AGENT}));
    EXPECT_TRUE(m_server.Sent().empty());

    auto darkened = [&](u32 hotKey) { return FrameGetChild(FrameGetChild(bar, (i32)hotKey), 0) != 0; };
    u32 shown = AGENT;
    FrameBroadcast(UI_MSG_DECK_BUILDER_AGENT_CHANGED, &shown, nullptr);
    for (u32 i = 0; i < CHAR_SKILL_HOTKEYS; ++i)
        EXPECT_TRUE(darkened(i)) << i;
    FrameBroadcast(UI_MSG_DECK_BUILDER_AGENT_CHANGED, nullptr, nullptr);
    for (u32 i = 0; i < CHAR_SKILL_HOTKEYS; ++i)
        EXPECT_FALSE(darkened(i)) << i;
    FrameDestroy(bar);
    FrameDestroy(listener);
}

// A skill new on the bar flashes in a game map (not in an outpost, where
// the player puts it there), and a hint about a hot key of the controlled
// character flashes that slot.
TEST_F(SkillBarHud, NewSkillsAndHintsFlashTheirSlots) {
    for (u32 mapKind : {MISSION_MAP_GAME, MISSION_MAP_OUTPOST}) {
        SCOPED_TRACE(mapKind);
        Enter(mapKind, {PLAIN, ELITE_A});
        auto flashing = [&](u32 hotKey) {
            return FrameGetChild(FrameGetChild(Slot(hotKey), GM_SKILL_SLOT_CHILD_IMAGE), SKILL_IMAGE_CHILD_CAPTURE) !=
                   0;
        };
        SendBar(AGENT, {PLAIN, ELITE_A, TWICE});
        EXPECT_FALSE(flashing(0)) << "the same skill";
        EXPECT_EQ(flashing(2), mapKind == MISSION_MAP_GAME);
        u32 kind = GM_SKILL_BAR_HINT_KIND_FIRST + 5;
        FrameBroadcast(UI_MSG_HINT_SHOWN, &kind, nullptr);
        EXPECT_TRUE(flashing(5));
        EXPECT_FALSE(flashing(4));
        FrameDestroy(m_view);
        m_view = 0;
    }
}

// The hot key glyphs follow the key bindings at once: a key command
// 164..171 bound shows its key on the HUD slot, one bound to no key shows
// none; a bar not on the HUD shows none at all.
TEST_F(SkillBarHud, RebindingTheHotKeysChangesTheGlyphsAtOnce) {
    Enter(MISSION_MAP_OUTPOST, {PLAIN, ELITE_A, TWICE});
    auto glyph = [&](FrameId slot) {
        return FrameGetChild(FrameGetChild(slot, GM_SKILL_SLOT_CHILD_IMAGE), SKILL_IMAGE_CHILD_HOT_KEY) != 0;
    };
    u32 table[KEYS];
    FrameGetKeyRemapTable(KEYS, table);
    const std::vector<u32> saved(table, table + KEYS);
    for (u32 &bound : table)
        bound = bound >= 164 && bound <= 171 ? 0 : bound;
    FrameSetKeyRemapTable(KEYS, table);
    for (u32 i = 0; i < CHAR_SKILL_HOTKEYS; ++i)
        EXPECT_FALSE(glyph(Slot(i))) << "unbound " << i;

    constexpr u32 KEY_A = 30, KEY_B = 41;
    table[KEY_A] = 164;
    table[KEY_B] = 170;
    FrameSetKeyRemapTable(KEYS, table);
    for (u32 i = 0; i < CHAR_SKILL_HOTKEYS; ++i)
        EXPECT_EQ(glyph(Slot(i)), i == 0 || i == 6) << i;
    table[KEY_B] = 0;
    FrameSetKeyRemapTable(KEYS, table);
    EXPECT_FALSE(glyph(Slot(6))) << "its key went to another command";
    EXPECT_TRUE(glyph(Slot(0)));

    // A bar that is not the HUD's (the deck builder's) shows no glyph.
    const FrameId other = FrameCreate(0, GM_SKILL_BAR_STYLE_TIPS_ALWAYS | GM_SKILL_BAR_STYLE_ONE_ROW, 60,
                                      GmSkillBarProc, nullptr, nullptr);
    FrameSendMessage(other, GM_SKILL_BAR_MSG_SET_AGENT, (void *)(unsigned_ptr)AGENT, nullptr);
    EXPECT_FALSE(glyph(FrameGetChild(other, 0)));
    FrameDestroy(other);
    FrameSetKeyRemapTable(KEYS, saved.data());
}

// A slot's art reaches a pixel into its neighbour's where the slots do not
// start on whole pixels, and frames of one depth are drawn in the order of
// their materials' ids, which follow what the process made before: so no
// two slots share a depth, and each slot is drawn over the one before it,
// with a sweep over one slot and none over its neighbours.
TEST_F(SkillBarHud, EachSlotIsDrawnAfterTheOneBeforeIt) {
    Enter(MISSION_MAP_OUTPOST, {PLAIN, ELITE_A, TWICE});
    ASSERT_EQ(m_server.Receive(GameWire().U16(233).U32(AGENT).U16(ELITE_A).U32(0).U32(4).F32(4)), 1u);
    Frame(0);
    u32 count = 0;
    ::Frame *const *drawn = FrameCacheGetDrawList(&count);
    // The depths of each slot's drawn frames, the slot's own among them.
    u32 lowest[CHAR_SKILL_HOTKEYS], highest[CHAR_SKILL_HOTKEYS];
    for (u32 i = 0; i < CHAR_SKILL_HOTKEYS; ++i) {
        lowest[i] = ~0u;
        highest[i] = 0;
        for (u32 k = 0; k < count; ++k) {
            const FrameId f = IFrameGetId(drawn[k]);
            if (!FrameIsDescendant(Slot(i), f))
                continue;
            const u32 depth = FrameCacheGetDepth(drawn[k]);
            lowest[i] = depth < lowest[i] ? depth : lowest[i];
            highest[i] = depth > highest[i] ? depth : highest[i];
        }
        ASSERT_NE(lowest[i], ~0u) << i;
    }
    EXPECT_GT(highest[1], lowest[1]) << "the sweep and the glyph lie deeper than the slot";
    for (u32 i = 1; i < CHAR_SKILL_HOTKEYS; ++i)
        EXPECT_GT(lowest[i], highest[i - 1]) << i;
}

// The HUD's bar as the demo's character has it in an outpost: the eight
// skills' icons in the unlocked bar's art, the keys' glyphs, and the second
// skill's recharge sweep half way through. The same picture whatever ran
// before it in the process.
class SkillBarGolden : public SkillBarHud {};

TEST_F(SkillBarGolden, ThePictureOfTheBarInTheGameView) {
    Enter(MISSION_MAP_OUTPOST, {301, 302, 303, 304, 305, 306, 307, 308});
    // The mouse away from the bar, wherever earlier tests left it.
    Move({0.98f, 0.98f}, 0);
    ASSERT_EQ(m_server.Receive(GameWire().U16(233).U32(AGENT).U16(302).U32(0).U32(8).F32(6)), 1u);
    FrameUntilTexturesArrive();
    Frame(2000);
    golden::Image picture;
    Frame(0, &picture);
    // The bar with its art (16 units beyond its sides, 11 below, 7 above)
    // and a few pixels around it, in the picture's pixels.
    MathRect r;
    FrameGetFrameRect(&r, Bar());
    MathVec2 screen;
    FrameGetScreenSize(&screen);
    const float sx = (float)picture.width / screen.x, sy = (float)picture.height / screen.y;
    const u32 x0 = (u32)((r.x0 - 20) * sx), x1 = (u32)((r.x1 + 20) * sx);
    const u32 top = (u32)((screen.y - (r.y1 + 10)) * sy), bottom = (u32)((screen.y - (r.y0 - 14)) * sy);
    ASSERT_LT(x1, picture.width);
    ASSERT_LT(bottom, picture.height);
    golden::Image bar;
    bar.width = x1 - x0;
    bar.height = bottom - top;
    for (u32 y = top; y < bottom; ++y)
        for (u32 x = x0; x < x1; ++x)
            bar.argb.push_back(picture.argb[y * picture.width + x]);
    EXPECT_TRUE(golden::Match("skill_bar_hud", bar));
}

} // namespace gmskbar_test
