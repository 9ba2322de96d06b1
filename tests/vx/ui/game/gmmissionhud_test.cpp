// The heads-up display's weapon bar, bundle button and level progress bar
// in the game view, fed by the server's channel-0 messages through the in-memory game
// channel and clicked and keyed through the frame system's mouse and key
// paths: the weapon bar's layouts, its switches by click, key and cycle,
// the server's refusal and the carried object dropped by choosing the
// active set again, and its key glyphs; the bundle
// button's fades as bundles are taken up and dropped, and the request its
// click sends; the level bar's fill between the experience bounds, its
// label, and the reminder button that comes with a level and goes with the
// last attribute point or a click. Time moves only by the stepped clock.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/os/win32/osinput.h"
#include "base/rtl/log.h"
#include "engine/agent/agent.h"
#include "engine/agent/agentlocal.h"
#include "engine/controls/ctlslider.h"
#include "engine/event/event.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framekey.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framemouse.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/map/map.h"
#include "engine/map/mapdata.h"
#include "engine/text/text.h"
#include "tests/platform/d3d9/conformance/golden.h"
#include "tests/support/game_channel.h"
#include "tests/support/item_messages.h"
#include "tests/support/mission_state.h"
#include "tests/support/party_state.h"
#include "tests/vx/ui/screens/ui_screen_fixture.h"
#include "vx/agentview/agentview.h"
#include "vx/char/cli/chcliattrib.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/char/cli/chclimodule.h"
#include "vx/char/cli/chclistats.h"
#include "vx/mission/missiondisplay.h"
#include "vx/mission/missionmap.h"
#include "vx/mission/missiontourn.h"
#include "vx/party/partycli.h"
#include "vx/param/param.h"
#include "vx/pref/pref.h"
#include "vx/ui/controls/uictlbtn.h"
#include "vx/ui/game/gmbundle.h"
#include "vx/ui/game/gmlevelprogress.h"
#include "vx/ui/game/gmmissionprogress.h"
#include "vx/ui/game/gmmissionstatus.h"
#include "vx/ui/game/gmview.h"
#include "vx/ui/game/gmweaponbar.h"

namespace gmmissionhud_test {

constexpr u32 SCREEN_W = 800, SCREEN_H = 600;
constexpr u32 MAP_ID = 7;
constexpr u32 PLAYER = 4, AGENT = 10, OTHER_AGENT = 11;
constexpr u32 BUNDLE = 71, SECOND_BUNDLE = 72;
constexpr u32 ITEM_TYPE_CARRIED = 6;
// The character client's message of one equipment prop (prop 0: the hands).
constexpr u32 EQUIP_PROP = 111;
// The server's stats baseline, and a stat's increment.
constexpr u32 STATS = 234, STAT_GAIN = 239;
// The client's drop request.
constexpr u32 DROP_CARRIED = 53;

class MissionHud : public ui_screen::ScreenFixture {
protected:
    MissionHud() : ScreenFixture(SCREEN_W, SCREEN_H) {}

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
        m_server.Close();
        ScreenFixture::TearDown();
        MissionStateReset();
        PrefTestReset();
        ParamReset();
    }

    // The player's character, controlled, in a map of the kind; the view is
    // made by Open.
    void Join(u32 mapKind = MISSION_MAP_OUTPOST) {
        MissionStateSetMap(MAP_ID, mapKind);
        MissionStateSetPlayerId(PLAYER);
        CharCliLeaveGame();
        const u32 noLook[CHAR_APPEARANCE_WORDS] = {};
        CharCliOnPlayer(PLAYER, AGENT, noLook, u"Ada");
        if (!MapIsCreated()) {
            ASSERT_EQ(MapCreate(MAP_NULL_FILE_NAME, 0, nullptr, 0), 1u);
            AgentSetWorldBounds(MapGetCurrent()->params.rect);
        }
        StandInTheWorld(AGENT, CHAR_CLASS_PLAYER_BASE + PLAYER);
        StandInTheWorld(OTHER_AGENT, CHAR_CLASS_PLAYER_BASE + PLAYER + 1);
        // Controlled, as the server's agent value makes it.
        IAgent::IAgentGetContext()->notifyQueue.Queue(NOTIFY_VALUE, IAgent::IAgentFind(WORLD_SYNC, AGENT), nullptr, 1);
        IAgent::IAgentGetContext()->notifyQueue.Dispatch();
    }
    // A character agent in the world, as the server's agent messages make it.
    static void StandInTheWorld(u32 agent, u32 classValue) {
        if (IAgent::IAgentFind(WORLD_SYNC, agent))
            return;
        IAgent::AgentCreateParams p = {};
        p.agent = agent;
        p.classValue = classValue;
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
    }
    void Open() {
        m_view = FrameCreate(0, 0, 6, GmViewProc, nullptr, u"GmView");
        ASSERT_NE(m_view, 0u);
        FrameSetRectEx(m_view, {0, 0}, {(float)SCREEN_W, (float)SCREEN_H}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        Frame(0);
        m_server.Sent();
    }
    void Receive(const GameWire &wire) { ASSERT_EQ(m_server.Receive(wire), 1u); }
    // A bundle the server made, taken into the agent's hands (0: emptied).
    void Hold(u32 agent, u32 item) {
        if (item)
            Receive(item_msg::SummaryMsg({item, 0, ITEM_TYPE_CARRIED}));
        Receive(GameWire().U16(EQUIP_PROP).U32(agent).U32(0).U32(item));
    }
    void SendStats(u32 experience, u32 level) {
        GameWire wire;
        wire.U16(STATS);
        for (u32 stat = 0; stat < CHAR_STATS; ++stat)
            wire.U32(stat == GM_LEVEL_PROGRESS_STAT_EXPERIENCE ? experience
                     : stat == GM_LEVEL_PROGRESS_STAT_LEVEL  ? level
                                                             : 0);
        Receive(wire);
    }
    void Gain(u32 stat, u32 delta) {
        Receive(GameWire().U16(STAT_GAIN).U32(stat).U32(delta));
        Frame(0);
    }

    FrameId Child(i32 code) const { return FrameGetChild(m_view, code); }
    FrameId BundleButton() const { return FrameGetChild(Child(CONTROL_GMVIEW_BUNDLE), GM_BUNDLE_CHILD_BUTTON); }
    FrameId LevelBar() const {
        return FrameGetChild(Child(CONTROL_GMVIEW_LEVEL_PROGRESS), GM_LEVEL_PROGRESS_CHILD_BAR);
    }
    FrameId Reminder() const {
        return FrameGetChild(Child(CONTROL_GMVIEW_LEVEL_PROGRESS), GM_LEVEL_PROGRESS_CHILD_BUTTON);
    }
    static u32 Get(FrameId f, u32 msgId) {
        u32 value = 0;
        FrameSendMessage(f, msgId, nullptr, &value);
        return value;
    }

    // The middle of a frame as a fraction of the screen (y upward).
    static MathVec2 Middle(FrameId f) {
        MathRect r;
        FrameGetFrameRect(&r, f);
        MathVec2 screen;
        FrameGetScreenSize(&screen);
        return {(r.x0 + r.x1) / 2 / screen.x, (r.y0 + r.y1) / 2 / screen.y};
    }
    void Click(FrameId f) {
        const MathVec2 at = Middle(f);
        FrameTestRaiseMouse(EVENT_MOUSE_MOVE, 0, at.x, at.y, 0);
        FrameTestRaiseMouse(EVENT_MOUSE_DOWN, 0, at.x, at.y, 1);
        FrameTestRaiseMouse(EVENT_MOUSE_UP, 0, at.x, at.y, 0);
        Frame(0);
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
};

// Taking a bundle up fades the drop button in over 0.15 s and enables it;
// a second bundle taken while carrying only changes the carried id; a
// click asks the server to drop it; dropping it disables the button and
// fades it out. Another agent's bundles change nothing.
TEST_F(MissionHud, BundleButtonFollowsTheCarriedBundle) {
    Join();
    Open();
    const FrameId button = BundleButton();
    ASSERT_NE(button, 0u);
    EXPECT_FALSE(FrameIsEnabled(button));
    EXPECT_EQ(FrameGetOpacity(button), 0.0f);

    Hold(OTHER_AGENT, BUNDLE);
    EXPECT_EQ(Get(Child(CONTROL_GMVIEW_BUNDLE), GM_BUNDLE_MSG_GET_CARRIED), 0u) << "not the controlled character";

    Hold(AGENT, BUNDLE);
    EXPECT_EQ(Get(Child(CONTROL_GMVIEW_BUNDLE), GM_BUNDLE_MSG_GET_CARRIED), BUNDLE);
    EXPECT_TRUE(FrameIsEnabled(button));
    Frame(100);
    const float midway = FrameGetOpacity(button);
    EXPECT_GT(midway, 0.0f);
    EXPECT_LT(midway, 1.0f);
    Frame(100);
    EXPECT_EQ(FrameGetOpacity(button), 1.0f);

    // A second bundle: stored, no fade replayed.
    Hold(AGENT, SECOND_BUNDLE);
    EXPECT_EQ(Get(Child(CONTROL_GMVIEW_BUNDLE), GM_BUNDLE_MSG_GET_CARRIED), SECOND_BUNDLE);
    Frame(16);
    EXPECT_EQ(FrameGetOpacity(button), 1.0f);

    Click(button);
    EXPECT_EQ(m_server.Sent(), GameWire().U16(DROP_CARRIED).bytes);

    Hold(AGENT, 0);
    EXPECT_EQ(Get(Child(CONTROL_GMVIEW_BUNDLE), GM_BUNDLE_MSG_GET_CARRIED), 0u);
    EXPECT_FALSE(FrameIsEnabled(button));
    Frame(200);
    EXPECT_EQ(FrameGetOpacity(button), 0.0f);
}

// Entering a map while carrying shows the button at once, fading in.
TEST_F(MissionHud, BundleButtonShowsWhenEnteringWhileCarrying) {
    Join();
    Hold(AGENT, BUNDLE);
    Open();
    const FrameId button = BundleButton();
    EXPECT_TRUE(FrameIsEnabled(button));
    EXPECT_EQ(Get(Child(CONTROL_GMVIEW_BUNDLE), GM_BUNDLE_MSG_GET_CARRIED), BUNDLE);
    Frame(200);
    EXPECT_EQ(FrameGetOpacity(button), 1.0f);
}

// The bar's range is the distance between the experience bounds around the
// experience and its value the experience past the lower one; at the top of
// the table there is no upper bound and the bar is full. Experience gained
// moves it; the label names the level.
TEST_F(MissionHud, LevelBarFillsBetweenTheExperienceBounds) {
    const struct {
        const char *what;
        u32 experience;
        bool full;
    } cases[] = {
        {"no experience", 0, false},
        {"inside the first step", 1200, false},
        {"far into the linear steps", 2000000, false},
        {"no further bound", 0xFFFFFFF0u, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Join();
        SendStats(c.experience, 3);
        Open();
        u32 lower = 0, upper = 0;
        CharCliExperienceGetSkillBounds(c.experience, &lower, &upper);
        EXPECT_EQ(upper == 0xFFFFFFFFu, c.full);
        const GmLevelProgressFill fill = GmLevelProgressComputeFill(c.experience, lower, upper);
        EXPECT_EQ(Get(LevelBar(), CTL_PROGRESS_MSG_GET_MAX), c.full ? 1u : upper - lower);
        EXPECT_EQ(Get(LevelBar(), CTL_PROGRESS_MSG_GET_CURRENT), c.full ? 1u : c.experience - lower);
        EXPECT_EQ(fill.range, Get(LevelBar(), CTL_PROGRESS_MSG_GET_MAX));
        FrameDestroy(m_view);
        m_view = 0;
    }

    Join();
    SendStats(100, 2);
    Open();
    Gain(GM_LEVEL_PROGRESS_STAT_EXPERIENCE, 250);
    u32 lower = 0, upper = 0;
    CharCliExperienceGetSkillBounds(350, &lower, &upper);
    EXPECT_EQ(Get(LevelBar(), CTL_PROGRESS_MSG_GET_CURRENT), 350 - lower);
    EXPECT_EQ(Get(LevelBar(), CTL_PROGRESS_MSG_GET_MAX), upper - lower);
}

// A level gained brings the reminder button; spending the last attribute
// point removes it, and so does a click on it, which tells the game view.
TEST_F(MissionHud, ReminderButtonComesWithALevelAndGoesWithThePoints) {
    Join();
    SendStats(100, 2);
    Open();
    EXPECT_EQ(Reminder(), 0u);

    Gain(GM_LEVEL_PROGRESS_STAT_LEVEL, 1);
    ASSERT_NE(Reminder(), 0u);
    EXPECT_EQ(PrefGetFlag(GM_LEVEL_PROGRESS_PREF_REMINDER), 1u);

    // The character client hears the points left: none.
    CharAttribOnCreate(AGENT, 1, 1);
    CharAttribOnPointsAvail(AGENT, 0);
    EXPECT_EQ(Reminder(), 0u);
    EXPECT_EQ(PrefGetFlag(GM_LEVEL_PROGRESS_PREF_REMINDER), 0u);

    Gain(GM_LEVEL_PROGRESS_STAT_LEVEL, 1);
    ASSERT_NE(Reminder(), 0u);
    Frame(16);
    Click(Reminder());
    EXPECT_EQ(Reminder(), 0u);
    EXPECT_EQ(PrefGetFlag(GM_LEVEL_PROGRESS_PREF_REMINDER), 0u);

    // The preference alone brings it back (another window set it).
    PrefSetFlag(GM_LEVEL_PROGRESS_PREF_REMINDER, 1);
    EXPECT_NE(Reminder(), 0u);
}

// --- Weapon bar -------------------------------------------------------------------------

constexpr u32 INVENTORY = 3;
constexpr u32 SWORD = 81, SHIELD = 82, BOW = 83, STAFF = 84;
// The items' icon: the pack's sheet of weapon shapes.
constexpr u32 WEAPON_ART = 158160;
// The item client's messages: an inventory, a set's items, the set chosen
// and an answer of kind 3 (a refused request).
constexpr u32 INVENTORY_CREATE = 327, SET_ITEMS = 330, SET_SELECT = 331, ITEM_RESULT = 319;
// The client's request of a set.
constexpr u32 REQUEST_SET = 57;
// Engine keys.
constexpr u32 ENGINE_KEY_F5 = 36, ENGINE_KEY_F6 = 37, ENGINE_KEY_F7 = 38;
constexpr u32 KEY_COMMAND_CYCLE = 134;

class WeaponBarHud : public MissionHud {
protected:
    void SetUp() override {
        MissionHud::SetUp();
        FrameGetKeyRemapTable(KEYS, m_savedKeys);
    }
    void TearDown() override {
        FrameSetKeyRemapTable(KEYS, m_savedKeys);
        MissionHud::TearDown();
    }
    // The player's inventory with a sword and shield in set 0, a bow in set
    // 1 and a staff in set 2; set 0 in hand.
    void Arm() {
        Receive(item_msg::Ints(INVENTORY_CREATE, {2, 1}, {INVENTORY, 0}));
        for (u32 item : {SWORD, SHIELD, BOW, STAFF})
            Receive(item_msg::SummaryMsg({item, WEAPON_ART, 2}));
        Receive(item_msg::Ints(SET_ITEMS, {2, 1, 4, 4}, {INVENTORY, 0, SWORD, SHIELD}));
        Receive(item_msg::Ints(SET_ITEMS, {2, 1, 4, 4}, {INVENTORY, 1, BOW, 0}));
        Receive(item_msg::Ints(SET_ITEMS, {2, 1, 4, 4}, {INVENTORY, 2, STAFF, 0}));
    }
    void Confirm(u32 set) { Receive(item_msg::Ints(SET_SELECT, {2, 1}, {INVENTORY, set})); }
    void Refuse() { Receive(item_msg::Ints(ITEM_RESULT, {1, 4}, {3, 11})); }
    static std::vector<u8> Request(u32 set) { return GameWire().U16(REQUEST_SET).U8(set).bytes; }

    // An engine key bound to a key command, pressed and let go.
    void Bind(u32 engineKey, u32 command) {
        u32 table[KEYS];
        FrameGetKeyRemapTable(KEYS, table);
        table[engineKey] = command;
        FrameSetKeyRemapTable(KEYS, table);
    }
    void PressKey(u32 engineKey) {
        EventKey key = {engineKey, 0, 0};
        int stop = 0;
        EventHdr hdr = {0, EVENT_KEY_DOWN, sizeof(key), &stop, nullptr};
        FrameOnKeyDown(&hdr, &key);
        hdr.id = EVENT_KEY_UP;
        FrameOnKeyUp(&hdr, &key);
        Frame(0);
    }

    FrameId Bar() const { return Child(CONTROL_GMVIEW_WEAPON_BAR); }
    FrameId Slot(u32 set) const { return FrameGetChild(Bar(), GM_WEAPON_BAR_SLOT_FIRST + (i32)set); }
    GmWeaponBarState BarState() const {
        GmWeaponBarState state = {};
        FrameSendMessage(Bar(), GM_WEAPON_BAR_MSG_GET_STATE, nullptr, &state);
        return state;
    }
    static GmWeaponSlotState SlotState(FrameId slot) {
        GmWeaponSlotState state = {};
        FrameSendMessage(slot, GM_WEAPON_SLOT_MSG_GET_STATE, nullptr, &state);
        return state;
    }
    // Which slots show themselves active.
    std::vector<u32> ShownActive() const {
        std::vector<u32> out;
        for (u32 set = 0; set < 4; ++set) {
            if (Slot(set) && SlotState(Slot(set)).active)
                out.push_back(set);
        }
        return out;
    }

    u32 m_savedKeys[KEYS] = {};
};

// The slots fill the bar's shape: one row of four in a wide bar, two rows
// of two in a square one, one column in a tall one; each overlaps its
// neighbour by a quarter and places fill from the top, left to right.
TEST_F(WeaponBarHud, LayoutsFollowTheBarsShape) {
    const struct {
        float w, h;
        u32 columns;
        float size;
    } cases[] = {
        {200, 52, 4, 52},
        {100, 100, 2, 100 / 1.75f},
        {52, 200, 1, 52},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        const GmWeaponBarGrid grid = GmWeaponBarGridOf(c.w, c.h);
        EXPECT_EQ(grid.columns, c.columns);
        EXPECT_EQ(grid.rows, 4 / c.columns);
        EXPECT_NEAR(grid.size, c.size, 0.01f);
        const FrameId bar = FrameCreate(0, 0, 60, GmWeaponBarProc, nullptr, nullptr);
        FrameSetRectEx(bar, {100, 100}, {c.w, c.h}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        Frame(0);
        MathRect barRect;
        FrameGetFrameRect(&barRect, bar);
        for (u32 i = 0; i < 4; ++i) {
            const FrameId slot = FrameGetChild(bar, GM_WEAPON_BAR_SLOT_FIRST + (i32)i);
            ASSERT_NE(slot, 0u);
            MathRect r;
            FrameGetFrameRect(&r, slot);
            EXPECT_NEAR(r.x0 - barRect.x0, 0.75f * c.size * (float)(i % c.columns), 0.01f) << i;
            EXPECT_NEAR(r.y1 - barRect.y0, c.h - 0.75f * c.size * (float)(i / c.columns), 0.01f) << i;
            EXPECT_NEAR(r.x1 - r.x0, c.size, 0.01f) << i;
        }
        FrameDestroy(bar);
    }
    // A hidden set leaves its place empty.
    PrefSetFlag(GM_WEAPON_BAR_PREF_FIRST + 1, 0);
    const FrameId bar = FrameCreate(0, 0, 60, GmWeaponBarProc, nullptr, nullptr);
    FrameSetRectEx(bar, {100, 100}, {200, 52}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    Frame(0);
    EXPECT_EQ(FrameGetChild(bar, GM_WEAPON_BAR_SLOT_FIRST + 1), 0u);
    MathRect barRect, third;
    FrameGetFrameRect(&barRect, bar);
    FrameGetFrameRect(&third, FrameGetChild(bar, GM_WEAPON_BAR_SLOT_FIRST + 2));
    EXPECT_NEAR(third.x0 - barRect.x0, 0.75f * 52 * 2, 0.01f);
    PrefSetFlag(GM_WEAPON_BAR_PREF_FIRST + 1, 1);
    EXPECT_NE(FrameGetChild(bar, GM_WEAPON_BAR_SLOT_FIRST + 1), 0u) << "the preference brings it back";
    FrameDestroy(bar);
}

// A click on a slot shows its set at once and asks the server; further
// choices wait for the answer. A confirmation makes it the bar's set; a
// refusal shows the previous set again, after which a new switch goes out.
// The set's key does as the click does.
TEST_F(WeaponBarHud, ClickAndKeySwitchTheSetAndARefusalShowsThePreviousOne) {
    Join();
    Arm();
    Confirm(0);
    Open();
    ASSERT_NE(Slot(1), 0u);
    EXPECT_EQ(BarState().active, 0u);
    EXPECT_EQ(SlotState(Slot(0)).items[0], SWORD);
    EXPECT_EQ(SlotState(Slot(0)).items[1], SHIELD);
    EXPECT_EQ(SlotState(Slot(1)).items[0], BOW);

    Click(Slot(1));
    EXPECT_EQ(m_server.Sent(), Request(1));
    EXPECT_EQ(ShownActive(), std::vector<u32>{1}) << "shown at once";
    EXPECT_EQ(BarState().pending, 1);
    Click(Slot(2));
    EXPECT_TRUE(m_server.Sent().empty()) << "a request is pending";

    // The chosen slot grows to full size in 0.125 s, the old one shrinks.
    Frame(16);
    Frame(16);
    const float growing = SlotState(Slot(1)).fade;
    EXPECT_GT(growing, GM_WEAPON_SLOT_FADE_REST);
    EXPECT_LT(growing, GM_WEAPON_SLOT_FADE_ACTIVE);
    for (int i = 0; i < 8; ++i)
        Frame(16);
    EXPECT_EQ(SlotState(Slot(1)).fade, GM_WEAPON_SLOT_FADE_ACTIVE);
    EXPECT_EQ(SlotState(Slot(0)).fade, GM_WEAPON_SLOT_FADE_REST);

    Confirm(1);
    EXPECT_EQ(BarState().active, 1u);
    EXPECT_EQ(BarState().pending, GM_WEAPON_BAR_NO_PENDING);

    // The key of set 0 asks for it; the server refuses.
    Bind(ENGINE_KEY_F6, GM_WEAPON_BAR_KEY_FIRST + 0);
    PressKey(ENGINE_KEY_F6);
    EXPECT_EQ(m_server.Sent(), Request(0));
    EXPECT_EQ(ShownActive(), std::vector<u32>{0});
    Refuse();
    EXPECT_EQ(ShownActive(), std::vector<u32>{1}) << "the previous set again";
    EXPECT_EQ(BarState().active, 1u);
    EXPECT_EQ(BarState().pending, GM_WEAPON_BAR_NO_PENDING);
    PressKey(ENGINE_KEY_F6);
    EXPECT_EQ(m_server.Sent(), Request(0)) << "a second switch after the refusal";
}

// With sets 0 and 2 shown only, cycling forward goes from 0 to 2 and from
// 2 back to 0; with Shift it goes backward.
TEST_F(WeaponBarHud, CyclingSkipsHiddenSets) {
    PrefSetFlag(GM_WEAPON_BAR_PREF_FIRST + 1, 0);
    PrefSetFlag(GM_WEAPON_BAR_PREF_FIRST + 3, 0);
    Join();
    Arm();
    Confirm(0);
    Open();
    EXPECT_EQ(Slot(1), 0u);
    Bind(ENGINE_KEY_F7, KEY_COMMAND_CYCLE);
    PressKey(ENGINE_KEY_F7);
    EXPECT_EQ(m_server.Sent(), Request(2));
    Confirm(2);
    PressKey(ENGINE_KEY_F7);
    EXPECT_EQ(m_server.Sent(), Request(0));
    Confirm(0);
    FrameSendMessage(Bar(), GM_WEAPON_BAR_MSG_CYCLE, (void *)(unsigned_ptr)0, nullptr);
    EXPECT_EQ(m_server.Sent(), Request(2)) << "backward from 0";
}

// Choosing the set in hand while carrying puts the bundle down and asks for
// no switch; without a bundle it sends nothing.
TEST_F(WeaponBarHud, TheActiveSetsKeyWhileCarryingDropsTheBundle) {
    Join();
    Arm();
    Confirm(0);
    Open();
    Bind(ENGINE_KEY_F6, GM_WEAPON_BAR_KEY_FIRST + 0);
    PressKey(ENGINE_KEY_F6);
    EXPECT_TRUE(m_server.Sent().empty()) << "nothing carried";
    Hold(AGENT, BUNDLE);
    m_server.Sent();
    PressKey(ENGINE_KEY_F6);
    EXPECT_EQ(m_server.Sent(), GameWire().U16(DROP_CARRIED).bytes);
    EXPECT_EQ(BarState().pending, GM_WEAPON_BAR_NO_PENDING);
}

// Each slot shows the glyph of the first key bound to its set's command:
// F5 cell 14, the digits and the number pad's cells 0..9, none 24; a
// change of the bindings reaches the slots.
TEST_F(WeaponBarHud, KeyGlyphsFollowTheBindings) {
    const struct {
        u32 key, cell;
    } cells[] = {{36, 14}, {32, 10}, {43, 21}, {49, 0}, {57, 8}, {48, 9}, {95, 9}, {96, 0}, {104, 8}, {70, 24}, {117, 24}};
    for (const auto &c : cells)
        EXPECT_EQ(GmWeaponSlotKeyCell(c.key), c.cell) << c.key;

    Join();
    Open();
    u32 table[KEYS];
    FrameGetKeyRemapTable(KEYS, table);
    for (u32 k = 0; k < KEYS; ++k) {
        if (table[k] >= GM_WEAPON_BAR_KEY_FIRST && table[k] < GM_WEAPON_BAR_KEY_FIRST + 4)
            table[k] = 0;
    }
    FrameSetKeyRemapTable(KEYS, table);
    EXPECT_EQ(SlotState(Slot(2)).cell, GM_WEAPON_SLOT_CELL_NONE);
    Bind(ENGINE_KEY_F5, GM_WEAPON_BAR_KEY_FIRST + 2);
    EXPECT_EQ(SlotState(Slot(2)).key, ENGINE_KEY_F5);
    EXPECT_EQ(SlotState(Slot(2)).cell, 14u);
    EXPECT_EQ(SlotState(Slot(1)).cell, GM_WEAPON_SLOT_CELL_NONE);
}

// --- Mission progress -------------------------------------------------------------------

// The mission client's meter messages: added, removed, updated.
constexpr u32 METER_ADD = 422, METER_REMOVE = 423, METER_UPDATE = 424;
constexpr u32 METER = 4;
constexpr u32 METER_NAME = 91500, METER_TIP = 91501;
constexpr u32 FILL = 0xFF3080E0, BORDER = 0xFFE0E0E0;

u32 Bits(float f) {
    u32 bits;
    memcpy(&bits, &f, sizeof(bits));
    return bits;
}
std::u16string Coded(u32 textId) {
    return std::u16string(TextEncodeId(textId));
}

class MissionProgressHud : public MissionHud {
protected:
    void Add(u32 id, float rate, float position, const std::u16string &name = Coded(METER_NAME)) {
        Receive(GameWire().U16(METER_ADD).U8(id).Text(name).Text(Coded(METER_TIP)).U8(0).U32(FILL).U32(BORDER)
                    .U32(Bits(rate)).U32(Bits(position)));
    }
    void Update(u32 id, float rate, float position) {
        Receive(GameWire().U16(METER_UPDATE).U8(id).U8(0).U32(Bits(rate)).U32(Bits(position)).U32(FILL).U32(BORDER));
    }
    void Remove(u32 id) { Receive(GameWire().U16(METER_REMOVE).U8(id)); }

    FrameId Display() const { return Child(CONTROL_GMVIEW_MISSION_PROGRESS); }
    FrameId Entry(u32 id) const { return FrameGetChild(Display(), (i32)id); }
    static FrameId Control(FrameId entry) {
        return FrameGetChild(FrameGetChild(entry, GM_MISSION_PROGRESS_ENTRY_BAR), GM_MISSION_PROGRESS_BAR_CONTROL);
    }
};

// Between the server's updates a bar moves on by the meter's rate; an
// update sets it where the server has it.
TEST_F(MissionProgressHud, ARateMovesTheBarBetweenUpdates) {
    Join(MISSION_MAP_GAME);
    Open();
    Add(METER, 0.5f, 0.25f);
    Frame(0);
    ASSERT_NE(Entry(METER), 0u);
    const FrameId control = Control(Entry(METER));
    EXPECT_EQ(Get(control, CTL_PROGRESS_MSG_GET_CURRENT), 512u);
    EXPECT_EQ(Get(control, CTL_PROGRESS_MSG_GET_MAX), MISSION_PROGRESS_RANGE);
    for (int i = 0; i < 10; ++i)
        Frame(20);
    const u32 moved = Get(control, CTL_PROGRESS_MSG_GET_CURRENT);
    EXPECT_GT(moved, 512u + 100u) << "0.2 s at half the bar a second";
    EXPECT_LT(moved, 512u + 310u);
    Update(METER, 0, 0.75f);
    EXPECT_EQ(Get(control, CTL_PROGRESS_MSG_GET_CURRENT), 1536u);
    for (int i = 0; i < 40; ++i)
        Frame(20);
    EXPECT_EQ(Get(control, CTL_PROGRESS_MSG_GET_CURRENT), 1536u) << "no rate, no motion";
}

// On the eased map a new value is not jumped to: the bar eases towards it
// and settles there.
TEST_F(MissionProgressHud, OnTheEasedMapTheBarEasesTowardsEachValue) {
    MissionStateSetMap(MISSION_PROGRESS_EASED_MAP, MISSION_MAP_GAME);
    Join(MISSION_MAP_GAME);
    MissionStateSetMap(MISSION_PROGRESS_EASED_MAP, MISSION_MAP_GAME);
    Open();
    Add(METER, 1.0f, 0.2f);
    Frame(0);
    const FrameId bar = FrameGetChild(Entry(METER), GM_MISSION_PROGRESS_ENTRY_BAR);
    const FrameId control = Control(Entry(METER));
    EXPECT_EQ(Get(control, CTL_PROGRESS_MSG_GET_CURRENT), 410u);
    Update(METER, 1.0f, 0.8f);
    float last = 0.2f;
    for (int i = 0; i < 10; ++i) {
        Frame(20);
        GmMissionProgressBarState state = {};
        FrameSendMessage(bar, GM_MISSION_PROGRESS_MSG_GET_BAR, nullptr, &state);
        EXPECT_FLOAT_EQ(state.target, 0.8f);
        EXPECT_GT(state.value, last) << i;
        last = state.value;
    }
    EXPECT_LT(last, 0.8f) << "still on its way";
    for (int i = 0; i < 150; ++i)
        Frame(20);
    EXPECT_NEAR((float)Get(control, CTL_PROGRESS_MSG_GET_CURRENT), 0.8f * 2048, 2.0f);
}

// A meter that goes fades for 0.4 s before its entry is destroyed; one that
// comes back during the fade turns the fade round and stays. A meter
// without a name shows nothing.
TEST_F(MissionProgressHud, HidingFadesAndAReturnTurnsTheFadeRound) {
    Join(MISSION_MAP_GAME);
    Open();
    Add(METER, 0, 0.5f);
    for (int i = 0; i < 15; ++i)
        Frame(20);
    const FrameId entry = Entry(METER);
    ASSERT_NE(entry, 0u);
    EXPECT_EQ(FrameGetOpacity(entry), 1.0f);

    Remove(METER);
    for (int i = 0; i < 10; ++i)
        Frame(20);
    const float fading = FrameGetOpacity(entry);
    EXPECT_GT(fading, 0.0f);
    EXPECT_LT(fading, 1.0f);
    Add(METER, 0, 0.5f);
    for (int i = 0; i < 30; ++i)
        Frame(20);
    EXPECT_EQ(Entry(METER), entry) << "the same entry, not destroyed";
    EXPECT_EQ(FrameGetOpacity(entry), 1.0f);

    Remove(METER);
    for (int i = 0; i < 18; ++i)
        Frame(20);
    EXPECT_NE(Entry(METER), 0u) << "0.36 s: still fading";
    for (int i = 0; i < 5; ++i)
        Frame(20);
    EXPECT_EQ(Entry(METER), 0u);

    Add(METER + 1, 0, 0.5f, u"");
    Frame(0);
    EXPECT_EQ(Entry(METER + 1), 0u);
    EXPECT_GE(LoggedWith(u"without a name"), 1u);
}

// A container taller than wide shows its bars upright, side by side from
// the edge away from the screen's nearer side, without their texts; a wide
// one stacks them with their texts.
TEST_F(MissionProgressHud, ATallContainerShowsUprightBarsWithoutTexts) {
    Join(MISSION_MAP_GAME);
    Add(METER, 0, 0.5f);
    Add(METER + 1, 0, 0.3f);
    const FrameId tall = FrameCreate(0, 0, 61, GmMissionProgressProc, nullptr, nullptr);
    FrameSetRectEx(tall, {700, 200}, {60, 300}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    // The entries come with the meters' next announcement.
    FrameBroadcast(UI_MSG_METER_ADDED, (void *)&METER, nullptr);
    const u32 second = METER + 1;
    FrameBroadcast(UI_MSG_METER_ADDED, (void *)&second, nullptr);
    Frame(0);
    Frame(0);
    for (u32 id : {METER, METER + 1}) {
        SCOPED_TRACE(id);
        const FrameId entry = FrameGetChild(tall, (i32)id);
        ASSERT_NE(entry, 0u);
        EXPECT_FALSE(FrameIsShown(FrameGetChild(entry, GM_MISSION_PROGRESS_ENTRY_TEXT)));
        MathRect r;
        FrameGetFrameRect(&r, entry);
        EXPECT_NEAR(r.x1 - r.x0, MISSION_PROGRESS_BAR_THICKNESS, 0.01f);
        EXPECT_NEAR(r.y1 - r.y0, 300, 0.01f);
    }
    // Right half of the screen: from the right edge leftwards, 2 apart.
    MathRect first, next, box;
    FrameGetFrameRect(&box, tall);
    FrameGetFrameRect(&first, FrameGetChild(tall, (i32)METER));
    FrameGetFrameRect(&next, FrameGetChild(tall, (i32)METER + 1));
    EXPECT_NEAR(first.x1, box.x1, 0.01f);
    EXPECT_NEAR(next.x1, first.x0 - 2, 0.01f);

    FrameSetRectEx(tall, {500, 400}, {300, 60}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    Frame(0);
    Frame(0);
    const FrameId entry = FrameGetChild(tall, (i32)METER);
    EXPECT_TRUE(FrameIsShown(FrameGetChild(entry, GM_MISSION_PROGRESS_ENTRY_TEXT)));
    MathRect wide;
    FrameGetFrameRect(&wide, entry);
    EXPECT_NEAR(wide.x1 - wide.x0, 300, 0.01f);
    FrameDestroy(tall);
}

// --- Mission status ---------------------------------------------------------------------

// The party's notice (449) and the mission clock's start (391).
constexpr u32 PARTY_NOTICE = 449, CLOCK_START = 391;
constexpr u32 CLOCK_FLAG_NO_TIME = 0x2;
// Texts of the pack the lines show.
constexpr u32 NOTICE_TEXT = 91500, CLOCK_CAPTION = 91501;

class MissionStatusHud : public MissionHud {
protected:
    FrameId Panel() const { return FrameGetChild(Child(CONTROL_GMVIEW_MISSION_STATUS), 0); }
    FrameId Line(i32 code) const { return FrameGetChild(Panel(), code); }
    static GmMissionLineState StateOf(FrameId line) {
        GmMissionLineState state = {};
        FrameSendMessage(line, GM_MISSION_LINE_MSG_GET_STATE, nullptr, &state);
        return state;
    }
    bool ScoreShown() const { return FrameIsShown(Line(GM_MISSION_STATUS_SCORE)); }
    void Notice(const std::u16string &text, u32 button, u32 seconds) {
        Receive(GameWire().U16(PARTY_NOTICE).U16(seconds).U8(button).Text(text));
    }
    // The mission client's tournament notice, as it derives it from the
    // tournament table: the text, the line's flags, the tournament and the
    // seconds left.
    static void Waiting(const char16_t *text, u32 flags, u32 tournament, u32 seconds) {
        MissionTournNotice notice = {text, flags, tournament, seconds};
        FrameBroadcast(UI_MSG_TOURN_NOTICE, &notice, nullptr);
    }
    void Seconds(u32 n) {
        for (u32 i = 0; i < n * 4; ++i)
            Frame(250);
    }
};

// A countdown from 45 shows 0:45, runs down and stops at 0:00; a waiting
// line's choose button starts flashing at 30 seconds.
TEST_F(MissionStatusHud, ACountdownRunsDownAndItsButtonFlashesAtThirtySeconds) {
    Join();
    Open();
    ASSERT_NE(Panel(), 0u);
    Notice(Coded(NOTICE_TEXT), 1, 45);
    const FrameId redirect = Line(GM_MISSION_STATUS_REDIRECT);
    ASSERT_NE(redirect, 0u);
    EXPECT_EQ(StateOf(redirect).timerType, (u32)TIMER_TYPE_COUNTDOWN);
    EXPECT_EQ(StateOf(redirect).seconds, 45u);
    EXPECT_NE(FrameGetChild(redirect, GM_MISSION_LINE_BUTTON_LEAVE), 0u) << "the button flag";
    EXPECT_NE(FrameGetChild(redirect, GM_MISSION_LINE_CLOCK), 0u);
    Seconds(10);
    EXPECT_EQ(StateOf(redirect).seconds, 35u);
    Seconds(40);
    EXPECT_EQ(StateOf(redirect).seconds, 0u) << "stops at 0:00";

    Waiting(TextEncodeId(NOTICE_TEXT), 0x1, 7, 45);
    const FrameId wait = Line(GM_MISSION_STATUS_WAIT);
    ASSERT_NE(wait, 0u);
    EXPECT_NE(FrameGetChild(wait, GM_MISSION_LINE_BUTTON_CHOOSE), 0u);
    EXPECT_EQ(StateOf(wait).flags & GM_MISSION_LINE_FLASH, 0u);
    EXPECT_EQ(StateOf(wait).extra, 7u);
    Seconds(14);
    EXPECT_EQ(StateOf(wait).flags & GM_MISSION_LINE_FLASH, 0u) << "31 s left";
    Seconds(1);
    EXPECT_NE(StateOf(wait).flags & GM_MISSION_LINE_FLASH, 0u) << "30 s left";
}

// The game clock's line shows the mission clock; with flag B it shows the
// caption without a time.
TEST_F(MissionStatusHud, TheGameClockLineAndFlagBWithoutATime) {
    Join();
    Open();
    Receive(GameWire().U16(CLOCK_START).Text(Coded(CLOCK_CAPTION)).U8(0).U32(65000).U32(0));
    FrameId clock = Line(GM_MISSION_STATUS_CLOCK);
    ASSERT_NE(clock, 0u);
    EXPECT_EQ(StateOf(clock).timerType, (u32)TIMER_TYPE_GAME_CLOCK);
    EXPECT_EQ(StateOf(clock).seconds, 65u);
    EXPECT_NE(FrameGetChild(clock, GM_MISSION_LINE_CLOCK), 0u);
    EXPECT_NE(FrameGetChild(clock, GM_MISSION_LINE_TEXT), 0u);
    EXPECT_TRUE(ScoreShown()) << "the clock leaves the score box";

    Receive(GameWire().U16(CLOCK_START).Text(Coded(CLOCK_CAPTION)).U8(CLOCK_FLAG_NO_TIME).U32(0).U32(0));
    clock = Line(GM_MISSION_STATUS_CLOCK);
    ASSERT_NE(clock, 0u);
    EXPECT_EQ(StateOf(clock).timerType, (u32)TIMER_TYPE_NONE);
    EXPECT_EQ(FrameGetChild(clock, GM_MISSION_LINE_CLOCK), 0u);
    EXPECT_NE(FrameGetChild(clock, GM_MISSION_LINE_TEXT), 0u);

    // A line record with seconds but no timer is refused.
    const GmMissionLineRecord broken = {30, 0, GM_MISSION_LINE_TIP, TextEncodeId(NOTICE_TEXT), TIMER_TYPE_NONE, 0};
    FrameSendMessage(clock, GM_MISSION_LINE_MSG_SET, (void *)&broken, nullptr);
    EXPECT_EQ(StateOf(clock).seconds, 0u);
    EXPECT_GE(LoggedWith(u"timer type 0"), 1u);
}

// The redirect and waiting lines hide the score box; with both gone it
// shows again.
TEST_F(MissionStatusHud, RedirectAndWaitingLinesHideTheScores) {
    Join();
    Open();
    EXPECT_TRUE(ScoreShown());
    Notice(Coded(NOTICE_TEXT), 0, 0);
    ASSERT_NE(Line(GM_MISSION_STATUS_REDIRECT), 0u);
    EXPECT_EQ(StateOf(Line(GM_MISSION_STATUS_REDIRECT)).timerType, (u32)TIMER_TYPE_NONE);
    EXPECT_FALSE(ScoreShown());
    Waiting(TextEncodeId(NOTICE_TEXT), 0x4, 3, 0);
    EXPECT_FALSE(ScoreShown());
    Notice(u"", 0, 0);
    EXPECT_EQ(Line(GM_MISSION_STATUS_REDIRECT), 0u);
    EXPECT_FALSE(ScoreShown()) << "the waiting line remains";
    Waiting(nullptr, 0, 0, 0);
    EXPECT_EQ(Line(GM_MISSION_STATUS_WAIT), 0u);
    EXPECT_TRUE(ScoreShown());
}

// A member of a locked party who does not lead it sees the leader's line;
// the leader never does.
TEST_F(MissionStatusHud, TheLeaderLineShowsToMembersOnly) {
    for (bool leader : {false, true}) {
        SCOPED_TRACE(leader ? "leader" : "member");
        Join();
        PartyStateOwnParty(9, {PLAYER + 1, PLAYER}, leader);
        Open();
        u32 on = 1;
        FrameBroadcast(UI_MSG_PARTY_LOCK_CHANGED, &on, nullptr);
        const FrameId line = Line(GM_MISSION_STATUS_REDIRECT);
        EXPECT_EQ(line != 0, !leader);
        if (line)
            EXPECT_NE(StateOf(line).flags & GM_MISSION_LINE_LEADER, 0u);
        on = 0;
        FrameBroadcast(UI_MSG_PARTY_LOCK_CHANGED, &on, nullptr);
        EXPECT_EQ(Line(GM_MISSION_STATUS_REDIRECT), 0u);
        FrameDestroy(m_view);
        m_view = 0;
    }
}

// --- The picture ----------------------------------------------------------------------

// The game view's HUD with the weapon bar (two sets filled, set 1 in hand),
// the game clock, the level bar with its reminder and a mission meter. The
// texts sample the font's glyph pages: the picture runs in a process of
// its own.
class MissionHudGolden : public WeaponBarHud {};

TEST_F(MissionHudGolden, TheWeaponBarClockLevelAndProgressInTheGameView) {
    Join(MISSION_MAP_GAME);
    Arm();
    Confirm(1);
    SendStats(1200, 4);
    PrefSetFlag(GM_LEVEL_PROGRESS_PREF_REMINDER, 1);
    Open();
    Receive(GameWire().U16(CLOCK_START).Text(Coded(CLOCK_CAPTION)).U8(0).U32(754000).U32(0));
    Receive(GameWire().U16(METER_ADD).U8(METER).Text(Coded(METER_NAME)).Text(u"").U8(0).U32(FILL).U32(BORDER)
                .U32(0).U32(Bits(0.6f)));
    FrameTestRaiseMouse(EVENT_MOUSE_MOVE, 0, 0.98f, 0.98f, 0);
    FrameUntilTexturesArrive();
    for (int i = 0; i < 100; ++i)
        Frame(50);
    golden::Image picture;
    Frame(0, &picture);
    EXPECT_TRUE(golden::Match("mission_hud", picture));
}

} // namespace gmmissionhud_test
