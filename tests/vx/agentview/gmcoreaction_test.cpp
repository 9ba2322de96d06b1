// Core actions on the agents in sight: the default world action by the
// agent's kind, allegiance and the player's weapon; the core action
// button's menu of the actions that apply, opened and chosen with the
// mouse; a double click in the game view running the default action. What
// the actions ask of the server is read off the wire.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/calltrace.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frameint.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framemouse.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/text/text.h"
#include "tests/support/game_channel.h"
#include "tests/support/item_records.h"
#include "tests/vx/agentview/av_fixture.h"
#include "vx/agentview/avcharapi.h"
#include "vx/agentview/avselect.h"
#include "vx/char/cli/chclibase.h"
#include "vx/item/itemcli.h"
#include "vx/ui/controls/uidropmenu.h"
#include "vx/ui/game/gmcoreaction.h"
#include "vx/ui/game/gmview.h"
#include "vx/ui/game/gmviewmsg.h"

namespace gmcoreaction_test {

using av_test::AvFixture;

constexpr u32 PLAYER = 4, OTHER_PLAYER = 5, FRIEND_PLAYER = 6;
constexpr u32 AGENT = 10, OTHER = 11, FRIEND = 12, GADGET = 40, ITEM_AGENT = 41;
constexpr u32 INVENTORY = 7, WEAPON = 70, BUNDLE = 71, WEAPON_FLAG = 0x2000000;
// The bundle the player may carry, standing in the hands as a weapon would.
constexpr u32 STATUS_DEAD = 0x10, CLASS_FLAG_10 = 0x10;
const u32 NO_LOOK[CHAR_APPEARANCE_WORDS] = {};

// A player's character, another player's (OTHER) of no class flag, one
// whose class has flag 0x10 (FRIEND), a gadget and an item, on a game map.
class CoreActionFixture : public AvFixture {
protected:
    explicit CoreActionFixture(u32 kind = FRAME_FIXTURE_RECORDING, u32 width = 1024, u32 height = 768)
        : AvFixture(kind, width, height) {}

    void SetUp() override {
        AvFixture::SetUp();
        WithWorld();
        MissionStateSetMap(1, MISSION_MAP_GAME);
        MissionStateSetPlayerId(PLAYER);
        CharCliOnPlayer(PLAYER, AGENT, NO_LOOK, u"Ada");
        ASSERT_EQ(Create(AGENT, CHAR_CLASS_PLAYER_BASE + PLAYER, 50, 500, {0, -1}), 1u);
        Value(AGENT, 0x3);
        ASSERT_EQ(CharCliAgentGetControlled(), AGENT);
        CharCliOnPlayer(OTHER_PLAYER, OTHER, NO_LOOK, u"Bo");
        ASSERT_EQ(Create(OTHER, CHAR_CLASS_PLAYER_BASE + OTHER_PLAYER, 50, 470, {0, -1}), 1u);
        u32 look[CHAR_APPEARANCE_WORDS] = {};
        look[4] = CLASS_FLAG_10;
        CharCliOnPlayer(FRIEND_PLAYER, FRIEND, look, u"Cy");
        ASSERT_EQ(Create(FRIEND, CHAR_CLASS_PLAYER_BASE + FRIEND_PLAYER, 300, 500), 1u);
        ASSERT_TRUE(AvHasClassFlag10(FRIEND));
        ASSERT_FALSE(AvHasClassFlag10(OTHER));
        ASSERT_NE(AddTestView(GADGET, 350, 500), nullptr);
        ASSERT_NE(AddItemView(ITEM_AGENT, 400, 500), nullptr);
        ASSERT_EQ(AvGetKind(GADGET), 512u);
        ASSERT_EQ(AvGetKind(ITEM_AGENT), 1024u);
        m_conn.Open(false);
    }
    void TearDown() override {
        item_test::Reset();
        m_conn.Close();
        MissionStateSetObserver(false);
        AvFixture::TearDown();
    }

    // The player's inventory anew, with the weapon in equipment slot 0 or
    // nothing there.
    static void HoldWeapon(bool on) {
        item_test::Reset();
        item_test::Inventory(INVENTORY);
        item_test::Set(WEAPON, ItemData{1000, 11, 0, 0, 1, WEAPON_FLAG});
        if (on)
            item_test::Equip(INVENTORY, 0, WEAPON);
    }
    static void Carry(bool on) {
        CCharBase *character = CharCliAgentGetChar(AGENT);
        character->m_weaponItemType = on ? 6 : CHAR_WEAPON_TYPE_NONE;
        character->m_equipped[0] = on ? BUNDLE : 0;
    }
    // Dead as the view shows it and, for a character the client keeps, as
    // the client has it.
    static void SetDead(u32 agent, bool dead) {
        u32 &status = View(agent)->m_dataVisible.status;
        status = dead ? status | STATUS_DEAD : status & ~STATUS_DEAD;
        if (agent == AGENT)
            CharCliAgentGetChar(agent)->SetStateFlags(dead ? STATUS_DEAD : 0);
    }
    static void SetMap(u32 kind) { MissionStateSetMap(1, kind); }

    // The world actions and callouts sent since the last call, "id words;"
    // each (45, 64, 70, 88: agent and flag byte; 58: agent; 38: kind byte
    // and agent).
    std::string Sent() {
        const std::vector<u8> sent = m_conn.Sent();
        std::string out;
        auto word = [&](size_t at) {
            return (u32)sent[at] | (u32)sent[at + 1] << 8 | (u32)sent[at + 2] << 16 | (u32)sent[at + 3] << 24;
        };
        for (size_t at = 0; at + 2 <= sent.size();) {
            const u32 id = sent[at] | sent[at + 1] << 8;
            at += 2;
            out += std::to_string(id);
            if (id == 45 || id == 64 || id == 70 || id == 88) {
                out += " " + std::to_string(word(at)) + " " + std::to_string(sent[at + 4]);
                at += 5;
            } else if (id == 58) {
                out += " " + std::to_string(word(at));
                at += 4;
            } else if (id == 38) {
                out += " " + std::to_string(sent[at]) + " " + std::to_string(word(at + 1));
                at += 5;
            } else {
                return out + " (unknown)";
            }
            out += ";";
        }
        return out;
    }

    GameChannelDouble m_conn;
};

using CoreActions = CoreActionFixture;

// The default world action: gadgets are used (5), items picked up (3),
// the dead walked to or talked to (1); foes (2, 3) attacked (0) only with a
// weapon in hand and nothing carried; allegiance 6 followed (2); friends
// (1, 4, 5) talked to, followed only outside game maps when their class has
// flag 0x10; unknown allegiances and agents that left have none.
TEST_F(CoreActions, TheDefaultActionFollowsKindAllegianceAndWeapon) {
    struct Case {
        const char *what;
        u32 agent;
        u32 allegiance;
        bool dead, weapon, carry;
        u32 map;
        u32 action;
    } cases[] = {
        {"gadget", GADGET, 0, false, false, false, MISSION_MAP_GAME, 5},
        {"item", ITEM_AGENT, 0, false, false, false, MISSION_MAP_GAME, 3},
        {"dead foe", OTHER, 3, true, true, false, MISSION_MAP_GAME, 1},
        {"foe, weapon", OTHER, 3, false, true, false, MISSION_MAP_GAME, 0},
        {"foe, no weapon", OTHER, 3, false, false, false, MISSION_MAP_GAME, 1},
        {"foe, weapon, carrying", OTHER, 3, false, true, true, MISSION_MAP_GAME, 1},
        {"allegiance 2, weapon", OTHER, 2, false, true, false, MISSION_MAP_GAME, 0},
        {"allegiance 6", OTHER, 6, false, false, false, MISSION_MAP_GAME, 2},
        {"friend", OTHER, 1, false, true, false, MISSION_MAP_GAME, 1},
        {"friend, outpost, no class flag", OTHER, 1, false, false, false, MISSION_MAP_OUTPOST, 1},
        {"allegiance 4, outpost, class flag", FRIEND, 4, false, false, false, MISSION_MAP_OUTPOST, 2},
        {"allegiance 5, game map, class flag", FRIEND, 5, false, false, false, MISSION_MAP_GAME, 1},
        {"allegiance 0", OTHER, 0, false, true, false, MISSION_MAP_GAME, GM_CORE_ACTION_NONE},
        {"allegiance 7", OTHER, 7, false, true, false, MISSION_MAP_GAME, GM_CORE_ACTION_NONE},
        {"no such agent", 99, 0, false, false, false, MISSION_MAP_GAME, GM_CORE_ACTION_NONE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetMap(c.map);
        HoldWeapon(c.weapon);
        Carry(c.carry);
        if (View(c.agent)) {
            View(c.agent)->m_allegiance = (u8)c.allegiance;
            SetDead(c.agent, c.dead);
        }
        EXPECT_EQ(GmCoreActionGetDefault(c.agent), c.action);
        if (View(c.agent))
            SetDead(c.agent, false);
    }
    // An agent that left has none.
    Remove(OTHER);
    EXPECT_EQ(GmCoreActionGetDefault(OTHER), GM_CORE_ACTION_NONE);
}

// The menu: the default world action first, the others that apply in the
// order 0, 3, 5, 1, 2, 4 (trade only with players who are no enemies),
// then the callout; only the callout for the own character or while the
// player is dead; nothing while observing or for an agent that is gone.
TEST_F(CoreActions, TheMenuListsTheDefaultFirstThenTheOthersAndTheCallout) {
    constexpr u32 CALLOUT = CORE_ACTION_CALLOUT, W = CORE_ACTION_WORLD_FIRST;
    struct Case {
        const char *what;
        u32 agent;
        u32 allegiance;
        bool weapon;
        u32 map;
        bool playerDead, observer;
        std::vector<u32> actions;
    } cases[] = {
        {"enemy player with a weapon", OTHER, 3, true, MISSION_MAP_GAME, false, false, {W + 0, W + 1, CALLOUT}},
        {"enemy player, no weapon", OTHER, 3, false, MISSION_MAP_GAME, false, false, {W + 1, CALLOUT}},
        {"friendly player in an outpost", OTHER, 1, false, MISSION_MAP_OUTPOST, false, false,
         {W + 1, W + 4, CALLOUT}},
        {"friend of class flag 0x10 in an outpost", FRIEND, 1, false, MISSION_MAP_OUTPOST, false, false,
         {W + 2, W + 1, W + 4, CALLOUT}},
        {"allegiance 6", OTHER, 6, false, MISSION_MAP_GAME, false, false, {W + 2, W + 1, W + 4, CALLOUT}},
        {"gadget", GADGET, 0, false, MISSION_MAP_GAME, false, false, {W + 5, W + 1, CALLOUT}},
        {"item", ITEM_AGENT, 0, false, MISSION_MAP_GAME, false, false, {W + 3, W + 1, CALLOUT}},
        {"own character", AGENT, 1, true, MISSION_MAP_GAME, false, false, {CALLOUT}},
        {"enemy while the player is dead", OTHER, 3, true, MISSION_MAP_GAME, true, false, {CALLOUT}},
        {"observing", OTHER, 3, true, MISSION_MAP_GAME, false, true, {}},
        {"no such agent", 99, 0, false, MISSION_MAP_GAME, false, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetMap(c.map);
        HoldWeapon(c.weapon);
        SetDead(AGENT, c.playerDead);
        MissionStateSetObserver(c.observer);
        if (View(c.agent) && c.agent != AGENT)
            View(c.agent)->m_allegiance = (u8)c.allegiance;
        u32 actions[CORE_ACTIONS];
        const u32 count = GmCoreActionListBuild(c.agent, actions);
        EXPECT_EQ(std::vector<u32>(actions, actions + count), c.actions);
        SetDead(AGENT, false);
        MissionStateSetObserver(false);
    }
}

// The world actions on the wire: 45 attacks (and makes the automatic
// target the manual one), only in a game map; 58 talks, 64 follows, 70
// and 88 act on items and gadgets; 4 asks for a trade; a dead character
// is walked to; an agent that left, a dead player and an outpost's attack
// send nothing.
TEST_F(CoreActions, WorldActionsGoOnTheWireOnlyWhenTheyMay) {
    View(OTHER)->m_allegiance = 3;
    u32 trade = 0;
    CallTraceEnable(true);
    struct Case {
        const char *what;
        u32 action, agent, map;
        bool playerDead, targetDead;
        const char *sent;
    } cases[] = {
        {"attack", 0, OTHER, MISSION_MAP_GAME, false, false, "45 11 0;"},
        {"attack in an outpost", 0, OTHER, MISSION_MAP_OUTPOST, false, false, ""},
        {"talk", 1, OTHER, MISSION_MAP_GAME, false, false, "58 11;"},
        {"follow", 2, OTHER, MISSION_MAP_GAME, false, false, "64 11 0;"},
        {"pick up", 3, ITEM_AGENT, MISSION_MAP_GAME, false, false, "70 41 0;"},
        {"use", 5, GADGET, MISSION_MAP_GAME, false, false, "88 40 0;"},
        {"talk while dead", 1, OTHER, MISSION_MAP_GAME, true, false, ""},
        {"follow while dead", 2, OTHER, MISSION_MAP_GAME, true, false, ""},
        {"a dead character is walked to", 1, OTHER, MISSION_MAP_GAME, false, true, ""},
        {"gone agent", 0, 99, MISSION_MAP_GAME, false, false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetMap(c.map);
        SetDead(AGENT, c.playerDead);
        SetDead(OTHER, c.targetDead);
        m_conn.Sent(); // dying ends the turning, which is requested
        GmCoreActionDo(c.action, c.agent, 0);
        EXPECT_EQ(Sent(), c.sent);
        SetDead(AGENT, false);
        SetDead(OTHER, false);
    }
    CArray<char> trace;
    CallTraceGet(&trace);
    CallTraceEnable(false);
    EXPECT_NE(std::string(trace.begin(), trace.Count()).find("GmWalkMoveToPoint 50 470 0"), std::string::npos)
        << "the walk to the dead character's place";

    // The trade request is broadcast with the agent.
    const FrameId listener = FrameCreate(0, 0, 91, [](const FrameMsgHdr &hdr, void *msg, void *out) {
        if (hdr.msgId == UI_MSG_TRADE_REQUEST)
            *(u32 *)FrameGetUserData(hdr.frameId) = *(const u32 *)msg;
        return FrameCallBaseProc(hdr, msg, out);
    }, nullptr, nullptr);
    FrameSetUserData(listener, (unsigned_ptr)&trade);
    FrameSubscribe(listener, UI_MSG_TRADE_REQUEST);
    GmCoreActionDo(4, OTHER, 0);
    EXPECT_EQ(trade, OTHER);
    FrameDestroy(listener);

    // An attack on the automatic target makes it the manual one.
    AvSelectSetManualTarget(0);
    AvSelectSetTargets(0, OTHER);
    ASSERT_EQ(AvSelectGetAutoTarget(), OTHER);
    GmCoreActionDo(0, OTHER, 0);
    EXPECT_EQ(Sent(), "45 11 0;");
    EXPECT_EQ(AvSelectGetManualTarget(), OTHER);
}

// The core action button as an agent status control carries it: opened
// and chosen with the mouse. An agent target lists its actions with their
// texts; choosing attack sends it; a name-only target gets the disabled
// line; a target that left before the choice is left alone.
class CoreActionButton : public CoreActionFixture {
protected:
    void SetUp() override {
        CoreActionFixture::SetUp();
        m_button = FrameCreate(0, 0x100, 92, GmCoreActionButtonProc, nullptr, nullptr);
        ASSERT_NE(m_button, 0u);
        FrameSetRectEx(m_button, {100, 200}, {24, 24}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        Pass(16);
    }
    void TearDown() override {
        FrameDestroy(m_button);
        CoreActionFixture::TearDown();
    }
    FrameId Menu() const { return FrameGetChild(m_button, GM_CORE_ACTION_CHILD_MENU); }
    FrameId List() const { return FrameGetChild(Menu(), UIDROPMENU_CHILD_LIST); }
    void Click(FrameId f) {
        Pass(16);
        IFrameLayoutPass();
        MathRect r;
        FrameGetFrameRect(&r, f);
        const float u = (r.x0 + r.x1) / 2 / 1024, v = (r.y0 + r.y1) / 2 / 768;
        FrameTestRaiseMouse(EVENT_MOUSE_MOVE, 0, u, v, 0);
        FrameTestRaiseMouse(EVENT_MOUSE_DOWN, 0, u, v, 1);
        FrameTestRaiseMouse(EVENT_MOUSE_UP, 0, u, v, 0);
        Pass(16);
        IFrameLayoutPass();
    }
    // An entry of the open list chosen: its own mouse-up (the list's text
    // has no font to lay it out by in this fixture), as the drop menu's
    // test chooses.
    void Choose(FrameId entry) {
        FrameMsgMouse up = {0, 0, 1, 1, 1, 0, 0};
        IFrameSendMessage(IFrameFromId(entry), FRAME_MSG_MOUSE_UP, &up, nullptr);
        Pass(16);
    }
    void Open() {
        FrameId button = 0;
        FrameSendMessage(Menu(), UIDROPMENU_MSG_GET_BUTTON, nullptr, &button);
        ASSERT_NE(button, 0u);
        Click(button);
        ASSERT_NE(List(), 0u) << "the menu opened";
    }
    // The list's entries: value, enabled and coded text each.
    struct Entry {
        u32 value;
        bool enabled;
        std::u16string text;
        bool operator==(const Entry &) const = default;
    };
    std::vector<Entry> Entries(std::vector<FrameId> *frames = nullptr) const {
        std::vector<Entry> entries;
        for (i32 code = 2; const FrameId entry = FrameGetChild(List(), code); ++code) {
            CArray<char16_t> text;
            FrameSendMessage(FrameGetChild(entry, 1), CTLTEXT_MSG_GET_CODED_TEXT, nullptr, &text);
            entries.push_back({(u32)FrameGetUserData(entry), FrameIsEnabled(entry) != 0,
                               std::u16string(text.begin(), text.Count() ? text.Count() - 1 : 0)});
            if (frames)
                frames->push_back(entry);
        }
        return entries;
    }
    static std::u16string Text(u32 id) { return TextEncodeId(id); }

    FrameId m_button = 0;
};

TEST_F(CoreActionButton, TheMenuOffersTheTargetsActionsAndRunsTheChosenOne) {
    HoldWeapon(true);
    View(OTHER)->m_allegiance = 3;
    FrameSendMessage(m_button, GM_CORE_ACTION_MSG_SET_AGENT, (void *)(unsigned_ptr)OTHER, nullptr);
    Open();
    std::vector<FrameId> frames;
    const std::vector<Entry> expected = {{CORE_ACTION_WORLD_FIRST + 0, true, Text(38887)},
                                         {CORE_ACTION_WORLD_FIRST + 1, true, Text(38890)},
                                         {CORE_ACTION_CALLOUT, true, Text(38888)}};
    EXPECT_EQ(Entries(&frames), expected);
    ASSERT_EQ(frames.size(), 3u);
    Sent();
    Choose(frames[0]);
    EXPECT_EQ(List(), 0u) << "closed by the choice";
    EXPECT_EQ(Sent(), "45 11 0;");

    // The callout of a living target (10), then of a dead one (0); the
    // dead character's action 1 reads "walk to" (38891).
    Open();
    frames.clear();
    Entries(&frames);
    Choose(frames.back());
    SetDead(OTHER, true);
    Open();
    frames.clear();
    const std::vector<Entry> dead = Entries(&frames);
    ASSERT_EQ(dead.size(), 2u);
    EXPECT_EQ(dead[0], (Entry{CORE_ACTION_WORLD_FIRST + 1, true, Text(38891)}));
    Choose(frames.back());
    EXPECT_EQ(Sent(), "38 10 11;38 0 11;");

    // The target leaves while the menu is open: the choice does nothing.
    SetDead(OTHER, false);
    Open();
    frames.clear();
    Entries(&frames);
    Remove(OTHER);
    Choose(frames[0]);
    EXPECT_EQ(Sent(), "");
}

TEST_F(CoreActionButton, ANameOnlyTargetGetsTheDisabledLine) {
    FrameSendMessage(m_button, GM_CORE_ACTION_MSG_SET_NAME, (void *)u"Bo", nullptr);
    Open();
    const std::vector<Entry> expected = {{CORE_ACTION_DISABLED, false, Text(38889)}};
    EXPECT_EQ(Entries(), expected);
    // The agent set afterwards replaces the name: its actions.
    FrameSendMessage(m_button, GM_CORE_ACTION_MSG_SET_AGENT, (void *)(unsigned_ptr)FRIEND, nullptr);
    EXPECT_EQ(Entries().size(), 3u) << "talk, trade and the callout: refreshed while open";
}

// The game view on the software device: the character under the mouse is
// picked, and a double click runs its default world action.
class CoreActionWorld : public CoreActionFixture {
protected:
    CoreActionWorld() : CoreActionFixture(FRAME_FIXTURE_SOFTWARE, 320, 240) {}
    void SetUp() override {
        CoreActionFixture::SetUp();
        m_view = FrameCreate(0, 0, 6, GmViewProc, nullptr, u"GmView");
        ASSERT_NE(m_view, 0u);
        FrameSetRectEx(m_view, {0, 0}, {320, 240}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    }
    void TearDown() override {
        FrameDestroy(m_view);
        CoreActionFixture::TearDown();
    }
    // A left click at the point (fractions of the screen), double or not.
    void Click(float u, float v, bool twice) {
        FrameTestRaiseMouse(EVENT_MOUSE_DOWN, 0, u, v, 1, twice ? EVENT_MOUSE_FLAG_DOUBLE_CLICK : 0);
        FrameTestRaiseMouse(EVENT_MOUSE_UP, 0, u, v, 0);
        Pass(16);
    }

    FrameId m_view = 0;
};

// OTHER stands just beyond the player's character, in line with the
// camera: the mouse a little below the middle of the screen is on it.
TEST_F(CoreActionWorld, DoubleClickingAnAgentRunsItsDefaultAction) {
    constexpr float U = 0.5f, V = 0.45f;
    HoldWeapon(true);
    View(OTHER)->m_allegiance = 3;
    FrameTestRaiseMouse(EVENT_MOUSE_MOVE, 0, U, V, 0);
    for (int i = 0; i < 8; ++i)
        Pass(16);
    ASSERT_EQ(GmViewGetPicked(), OTHER);
    Sent();

    // A foe: attacked at the first click, and again at the double click.
    Click(U, V, false);
    EXPECT_EQ(AvSelectGetManualTarget(), OTHER);
    Click(U, V, true);
    EXPECT_EQ(Sent(), "45 11 0;45 11 0;");

    // A friend: the click selects it, the double click talks to it.
    View(OTHER)->m_allegiance = 1;
    Click(U, V, false);
    EXPECT_EQ(Sent(), "");
    Click(U, V, true);
    EXPECT_EQ(Sent(), "58 11;");

    // Without the weapon a foe is talked to, the double click too.
    HoldWeapon(false);
    View(OTHER)->m_allegiance = 3;
    Click(U, V, true);
    EXPECT_EQ(Sent(), "58 11;");
}

} // namespace gmcoreaction_test
