// The game view frame's entry over the kinds of map and player, the hide
// reasons a child made later picks up, the full-screen world map's
// opening and closing on the frame clock, the error text's life, the trade
// window's start and notifications and the observer's spawned party frames.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "base/os/win32/osinput.h"
#include "base/rtl/calltrace.h"
#include "base/rtl/clock.h"
#include "base/rtl/str.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framekey.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framenc.h"
#include "engine/frame/framerect.h"
#include "engine/services/postproc/postproc.h"
#include "engine/frame/framerelation.h"
#include "engine/text/text.h"
#include "tests/support/game_channel.h"
#include "tests/support/mission_state.h"
#include "tests/vx/ui/screens/ui_screen_fixture.h"
#include "vx/char/cli/chclichat.h"
#include "vx/char/cli/chclidialog.h"
#include "vx/const/const.h"
#include "vx/cinematic/cli/cinecli.h"
#include "vx/guild/guildcli.h"
#include "vx/param/param.h"
#include "vx/pref/pref.h"
#include "vx/trade/tradecli.h"
#include "vx/ui/game/gmfloatingdlg.h"
#include "vx/ui/game/gmlabel.h"
#include "vx/ui/game/gmview.h"
#include "vx/ui/game/window/gmtrade.h"
#include "vx/ui/game/gmwalk.h"
#include "vx/ui/game/help/helpguide.h"
#include "vx/ui/game/hud/hud_standin.h"
#include "vx/ui/ui.h"

namespace gmview_frame_test {

constexpr u32 SCREEN_W = 800, SCREEN_H = 600;
constexpr u32 OUTPOST = 0, GAME_MAP = 1;
// Maps of the map table: a plain map outside it, a guild hall and one of
// the last chapter.
constexpr u32 PLAIN_MAP = 7, GUILD_HALL_MAP = 4, LAST_CHAPTER_MAP = 39;

class GameViewFrame : public ui_screen::ScreenFixture {
protected:
    GameViewFrame() : ScreenFixture(SCREEN_W, SCREEN_H) {}

    void SetUp() override {
        ParamReset();
        PrefTestReset();
        ParamParseArguments(u"-prefresetlocal");
        PrefInitialize();
        MissionStateReset();
        ScreenFixture::SetUp();
        MissionStateReset();
        m_server.Open(false);
    }
    void TearDown() override {
        Leave();
        m_server.Close();
        ScreenFixture::TearDown();
        MissionStateReset();
        PrefTestReset();
        ParamReset();
    }

    void Enter(u32 mapId, u32 mapKind, bool observer = false, u32 district = 0, u32 createParam = 0) {
        MissionStateSetMap(mapId, mapKind);
        MissionStateSetObserver(observer);
        MissionStateSetDistrictNumber(district);
        m_view = FrameCreate(0, 0, 6, GmViewProc, (void *)(unsigned_ptr)createParam, u"GmView");
        ASSERT_NE(m_view, 0u);
        FrameSetRectEx(m_view, {0, 0}, {(float)SCREEN_W, (float)SCREEN_H}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        Frame(0);
    }
    void Leave() {
        if (m_view)
            FrameDestroy(m_view);
        m_view = 0;
    }
    FrameId Child(i32 code) const { return FrameGetChild(m_view, code); }
    bool Shown(i32 code) const {
        const FrameId child = Child(code);
        return child && FrameIsShown(child);
    }
    u32 CountChildren(i32 code) const {
        u32 count = 0;
        for (FrameId c = FrameGetRelative(m_view, FRAME_RELATION_FIRST_CHILD, 0); c;
             c = FrameGetRelative(m_view, FRAME_RELATION_NEXT_SIBLING, c))
            count += FrameGetControlCode(c) == code;
        return count;
    }
    // Frames of `ms` each until `total` ms of the frame clock went by.
    void Run(u32 total, u32 ms = 50) {
        for (u32 t = 0; t < total; t += ms)
            Frame(ms);
    }
    static std::string Trace() {
        CArray<char> trace;
        CallTraceGet(&trace);
        return std::string(trace.m_data, trace.Count());
    }

    FrameId m_view = 0;
    GameChannelDouble m_server;
};

// The observer's request that the server stop moving its view.
constexpr u32 OBSERVER_FOLLOW_PREF = 24;
std::vector<u8> StopFollowing() {
    return GameWire().U16(35).U8(0).bytes;
}

// Entry over the kinds of map and player: which children exist and which
// show, whether the map-name label shows at once (in an outpost: the game
// maps here are of a display type that names only outposts) and the match
// display is made, that the skill lists take the characters' attributes, and that an
// observer without the automatic camera tells the server to stop moving
// its view.
TEST_F(GameViewFrame, EntryTableCreatesAndHidesTheChildrenOfEachKindOfMap) {
    struct Case {
        const char *what;
        u32 mapId, mapKind;
        bool observer;
        u32 district, createParam;
        bool weaponBar, districtPicker, observeAuto, hudShown, label, match;
        bool perf = false;
        bool autoCamera = false;
    } cases[] = {
        {"outpost", PLAIN_MAP, OUTPOST, false, 0, 0, true, false, false, true, true, true},
        {"outpost with -perf", PLAIN_MAP, OUTPOST, false, 0, 0, true, false, false, true, true, true, true},
        {"game map", PLAIN_MAP, GAME_MAP, false, 0, 0, true, false, false, true, false, true},
        {"game map, automatic camera switch on", PLAIN_MAP, GAME_MAP, false, 0, 0, true, false, false, true, false,
         true, false, true},
        {"observer", PLAIN_MAP, OUTPOST, true, 0, 0, false, false, true, true, true, true},
        {"observer with the automatic camera", PLAIN_MAP, OUTPOST, true, 0, 0, false, false, true, true, true, true,
         false, true},
        {"opening cinematic", PLAIN_MAP, GAME_MAP, false, 0, 1, true, false, false, false, false, false},
        {"last chapter's game map", LAST_CHAPTER_MAP, GAME_MAP, false, 0, 0, false, false, false, true, false, true},
        {"last chapter's outpost", LAST_CHAPTER_MAP, OUTPOST, false, 0, 0, true, false, false, true, true, true},
        {"outpost with districts", PLAIN_MAP, OUTPOST, false, 3, 0, true, true, false, true, true, true},
        {"guild hall", GUILD_HALL_MAP, OUTPOST, false, 0, 0, true, false, false, true, false, true},
    };
    HelpGuideCreate(); // as the interface's services make it with the game context
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CallTraceEnable(true);
        ParamSetFlag(PARAM_FLAG_PERF, c.perf);
        PrefSetFlag(OBSERVER_FOLLOW_PREF, c.autoCamera);
        m_server.Sent();
        Enter(c.mapId, c.mapKind, c.observer, c.district, c.createParam);
        ParamSetFlag(PARAM_FLAG_PERF, 0);
        EXPECT_EQ(Child(CONTROL_GMVIEW_PERF) != 0, c.perf);
        const std::string trace = Trace();
        CallTraceEnable(false);
        EXPECT_EQ(m_server.Sent(), c.observer && !c.autoCamera ? StopFollowing() : std::vector<u8>());
        EXPECT_NE(trace.find("SkillListContextSyncAgents"), std::string::npos) << trace;
        EXPECT_EQ(Child(CONTROL_GMVIEW_WEAPON_BAR) != 0, c.weaponBar);
        EXPECT_EQ(Child(CONTROL_GMVIEW_DISTRICT) != 0, c.districtPicker);
        EXPECT_EQ(Child(CONTROL_GMVIEW_OBSERVE_AUTO) != 0, c.observeAuto);
        ASSERT_NE(Child(CONTROL_GMVIEW_CHAT), 0u);
        EXPECT_EQ(Shown(CONTROL_GMVIEW_CHAT), c.hudShown);
        EXPECT_EQ(Shown(CONTROL_GMVIEW_TARGET), c.hudShown);
        EXPECT_FALSE(Shown(CONTROL_GMVIEW_TRADE_BUTTON)) << "no trade offered at entry";
        EXPECT_EQ(GmLabelTestCount(), c.label ? 1u : 0u) << "the map-name label";
        EXPECT_EQ(trace.find("GmMatchCreate") != std::string::npos, c.match) << trace;
        HelpGuideMap entered = {};
        ASSERT_GE(HelpGuideGetRecentMaps(&entered, 1), 1u) << "the help guide notes the map entered";
        EXPECT_EQ(entered.mapId, c.mapId);
        EXPECT_EQ(entered.mapKind, c.mapKind);
        EXPECT_EQ((GmViewGetFlags() & GMVIEW_FLAG_NAME_AFTER_GUILD) != 0, c.mapId == GUILD_HALL_MAP);
        Leave();
    }
    HelpGuideDestroy();
}

// The label of a guild hall opened into a cinematic waits for both the
// cinematic's end and the own guild; the match display comes with the
// cinematic's end, once.
TEST_F(GameViewFrame, TheMapNameWaitsForTheCinematicAndTheGuildInTurn) {
    for (bool guildFirst : {false, true}) {
        SCOPED_TRACE(guildFirst ? "guild known first" : "cinematic ends first");
        Enter(GUILD_HALL_MAP, OUTPOST, false, 0, 1);
        CineUiStart start = {1}; // a script plays
        FrameBroadcast(UI_MSG_CINEMATIC_START, &start, nullptr);
        if (guildFirst) {
            FrameBroadcast(UI_MSG_GUILD_OWN_CHANGED, nullptr, nullptr);
            EXPECT_EQ(GmLabelTestCount(), 0u) << "the cinematic still runs";
            CallTraceEnable(true);
            FrameBroadcast(UI_MSG_CINEMATIC_END, nullptr, nullptr);
        } else {
            CallTraceEnable(true);
            FrameBroadcast(UI_MSG_CINEMATIC_END, nullptr, nullptr);
            EXPECT_EQ(GmLabelTestCount(), 0u) << "the guild is not known yet";
            FrameBroadcast(UI_MSG_GUILD_OWN_CLEARED, nullptr, nullptr);
        }
        const std::string trace = Trace();
        CallTraceEnable(false);
        ASSERT_EQ(GmLabelTestCount(), 1u);
        const FrameId label = GmLabelTestGet(0);
        EXPECT_EQ(trace.find("GmMatchCreate"), trace.rfind("GmMatchCreate")) << trace;
        EXPECT_NE(trace.find("GmMatchCreate"), std::string::npos) << trace;
        // A second guild message shows nothing more.
        FrameBroadcast(UI_MSG_GUILD_OWN_CHANGED, nullptr, nullptr);
        ASSERT_EQ(GmLabelTestCount(), 1u);
        EXPECT_EQ(GmLabelTestGet(0), label);
        Leave();
    }
}

// A child made while its hide reasons are set starts hidden: a floating
// window opened during a cinematic, a HUD frame the player closed made
// anew; the cinematic's end shows the first and leaves the second hidden.
TEST_F(GameViewFrame, AChildMadeLaterTakesItsStoredHideReasons) {
    PrefSetWindowOpen(7, 0); // the compass, closed by the player
    Enter(PLAIN_MAP, GAME_MAP);
    ASSERT_FALSE(Shown(CONTROL_GMVIEW_COMPASS));
    CineUiStart start = {1}; // a script plays
    FrameBroadcast(UI_MSG_CINEMATIC_START, &start, nullptr);
    const FrameId window = DialogOpen(m_view, DLG_PARTY_MINIONS, true, nullptr);
    ASSERT_NE(window, 0u);
    EXPECT_FALSE(FrameIsShown(window)) << "opened during the cinematic";
    FrameDestroy(Child(CONTROL_GMVIEW_COMPASS));
    const FrameId compass = FrameCreate(m_view, 0, CONTROL_GMVIEW_COMPASS, GmHudCompassProc, nullptr, u"Compass");
    ASSERT_NE(compass, 0u);
    EXPECT_FALSE(FrameIsShown(compass));
    FrameBroadcast(UI_MSG_CINEMATIC_END, nullptr, nullptr);
    EXPECT_TRUE(FrameIsShown(window));
    EXPECT_FALSE(FrameIsShown(compass)) << "the player's choice outlives the cinematic";
    // Children outside the directly mapped codes are left as made.
    const FrameId name = FrameCreate(m_view, 256, CONTROL_GMVIEW_NAME_BASE + 5, GmHudCompassProc, nullptr, nullptr);
    EXPECT_TRUE(FrameIsShown(name));
}

// The world map fades in; only when its opening ends (timer 1 on the frame
// clock) the HUD under it goes and the flag is set; closing brings the HUD
// back. Toggled again while opening, it closes and the HUD never went.
TEST_F(GameViewFrame, TheWorldMapHidesTheHudOnlyOnceFullyOpen) {
    Enter(PLAIN_MAP, GAME_MAP);
    GmViewToggleWorldMap(m_view);
    const FrameId map = Child(CONTROL_GMVIEW_WORLD_MAP);
    ASSERT_NE(map, 0u);
    EXPECT_EQ(FrameGetUserData(map), (unsigned_ptr)GMVIEW_WORLD_MAP_OPENING);
    EXPECT_TRUE(Shown(CONTROL_GMVIEW_CHAT));
    EXPECT_FALSE(GmViewIsWorldMapFull());
    Run(400);
    EXPECT_EQ(FrameGetUserData(map), (unsigned_ptr)GMVIEW_WORLD_MAP_OPEN);
    EXPECT_TRUE(GmViewIsWorldMapFull());
    EXPECT_TRUE(GmViewGetFlags() & GMVIEW_FLAG_WORLD_MAP_FULL);
    EXPECT_FALSE(Shown(CONTROL_GMVIEW_CHAT));
    EXPECT_FALSE(Shown(CONTROL_GMVIEW_WEAPON_BAR));
    EXPECT_TRUE(Shown(CONTROL_GMVIEW_LETTERBOX)) << "outside the world map's range";
    EXPECT_EQ(GmViewGetHideBits(CONTROL_GMVIEW_WORLD_MAP), 0u);

    // The start menu's item closes it again; the map tells the view it
    // closed while closing, which changes nothing more.
    GmViewOpenStartMenuItem(m_view, START_MENU_ITEM_WORLD_MAP);
    EXPECT_FALSE(GmViewIsWorldMapFull());
    EXPECT_TRUE(Shown(CONTROL_GMVIEW_CHAT));
    EXPECT_EQ(FrameGetUserData(map), (unsigned_ptr)GMVIEW_WORLD_MAP_CLOSING);
    Run(400);
    EXPECT_EQ(Child(CONTROL_GMVIEW_WORLD_MAP), 0u) << "gone once faded";

    GmViewToggleWorldMap(m_view);
    Run(100);
    GmViewToggleWorldMap(m_view);
    Run(600);
    EXPECT_FALSE(GmViewIsWorldMapFull());
    EXPECT_TRUE(Shown(CONTROL_GMVIEW_CHAT)) << "the opening was cancelled with its timer";
    EXPECT_EQ(GmViewGetHideBits(CONTROL_GMVIEW_CHAT), 0u);

    // Opened again while it closes: the same frame opens anew.
    GmViewToggleWorldMap(m_view);
    Run(400);
    GmViewToggleWorldMap(m_view);
    const FrameId closing = Child(CONTROL_GMVIEW_WORLD_MAP);
    ASSERT_NE(closing, 0u);
    GmViewToggleWorldMap(m_view);
    EXPECT_EQ(Child(CONTROL_GMVIEW_WORLD_MAP), closing);
    Run(400);
    EXPECT_TRUE(GmViewIsWorldMapFull());
    EXPECT_FALSE(Shown(CONTROL_GMVIEW_CHAT));
}

// A line on the error channel shows as "TxtError"; a second replaces the
// first; after 1.5 s it fades out and goes. Other channels show nothing.
TEST_F(GameViewFrame, ErrorLinesShowOneAtATimeAndFadeOut) {
    Enter(PLAIN_MAP, GAME_MAP);
    CharUiChatMessage other = {3, TextEncodeId(845)};
    FrameBroadcast(UI_MSG_CHAT_MESSAGE, &other, nullptr);
    EXPECT_EQ(Child(CONTROL_GMVIEW_ERROR_TEXT), 0u);
    CharUiChatMessage error = {GMVIEW_ERROR_CHANNEL, TextEncodeId(845)};
    FrameBroadcast(UI_MSG_CHAT_MESSAGE, &error, nullptr);
    ASSERT_NE(Child(CONTROL_GMVIEW_ERROR_TEXT), 0u);
    EXPECT_EQ(IFrameFindByName(IFrameFromId(m_view), StrHashI(u"TxtError")), IFrameFromId(Child(CONTROL_GMVIEW_ERROR_TEXT)));
    Run(1000);
    error.text = TextEncodeId(845);
    FrameBroadcast(UI_MSG_CHAT_MESSAGE, &error, nullptr);
    EXPECT_EQ(CountChildren(CONTROL_GMVIEW_ERROR_TEXT), 1u);
    Run(1000);
    ASSERT_NE(Child(CONTROL_GMVIEW_ERROR_TEXT), 0u) << "the second line's own 1.5 s";
    EXPECT_EQ(FrameGetOpacity(Child(CONTROL_GMVIEW_ERROR_TEXT)), 1.0f);
    Run(2500);
    EXPECT_EQ(Child(CONTROL_GMVIEW_ERROR_TEXT), 0u);
}

// The character client's post-processing request: a preset at an
// intensity (squared for every preset but the first) sets the motion blur,
// the distortion and the tint and fades them in; intensity 0 fades them
// out; a preset outside the table changes nothing.
TEST_F(GameViewFrame, PostProcessingPresetsScaleWithTheIntensity) {
    Enter(PLAIN_MAP, GAME_MAP);
    PostProcInitialize();
    ASSERT_TRUE(PostProcIsInitialized());
    auto state = [] {
        PostProcEffectState s;
        PostProcGetEffectState(&s);
        return s;
    };
    auto settle = [] {
        for (u32 i = 0; i < 400; ++i)
            PostProcUpdate(0.02f);
    };
    CharUiValue107 request = {2, 0.5f};
    FrameBroadcast(UI_MSG_VALUE107, &request, nullptr);
    EXPECT_EQ(state().levelTarget, 1.0f);
    settle();
    PostProcEffectState s = state();
    EXPECT_NE(s.overrideFlags & POSTPROC_EFFECT_TINT, 0u);
    EXPECT_NEAR(s.motionBlur[0], 0.25f * 0.6f, 1e-3f);
    EXPECT_NEAR(s.motionBlur[1], 1 + 0.25f * 0.01f, 1e-4f);
    EXPECT_NEAR(s.distort[0], 0.25f * 0.01f, 1e-4f);
    EXPECT_NEAR(s.distort[1], 2.576f, 1e-3f);
    EXPECT_NEAR(s.distort[2], 0.5f, 1e-3f);
    // The first preset takes the intensity as it is.
    request = {0, 0.5f};
    FrameBroadcast(UI_MSG_VALUE107, &request, nullptr);
    settle();
    EXPECT_NEAR(state().motionBlur[0], 0.5f * 0.6f, 1e-3f);
    request = {GMVIEW_POSTPROC_PRESETS, 1.0f};
    FrameBroadcast(UI_MSG_VALUE107, &request, nullptr);
    settle();
    EXPECT_NEAR(state().motionBlur[0], 0.5f * 0.6f, 1e-3f) << "no such preset";
    request = {2, 0.0f};
    FrameBroadcast(UI_MSG_VALUE107, &request, nullptr);
    EXPECT_EQ(state().levelTarget, 0.0f);
    PostProcShutdown();
}

// The score summary stands centred on the base line 95 above the view's
// bottom, 100 higher while the map waits for its opening cinematic.
TEST_F(GameViewFrame, TheScoreSummarySitsOnTheBaseLine) {
    float tops[2] = {};
    for (u32 intro : {0u, 1u}) {
        SCOPED_TRACE(intro ? "waiting for the cinematic" : "playing");
        Enter(PLAIN_MAP, GAME_MAP, false, 0, intro);
        // A 32 x 32 child in the summary's place.
        const FrameId summary =
            FrameCreate(m_view, 256, CONTROL_GMVIEW_SCORE_SUMMARY, GmAgentDollProc, nullptr, nullptr);
        ASSERT_NE(summary, 0u);
        FrameInvalidateLayout(m_view);
        Frame(0);
        MathRect rect;
        FrameGetFrameRect(&rect, summary);
        EXPECT_FLOAT_EQ(rect.x0, (SCREEN_W - 32) / 2.0f);
        EXPECT_FLOAT_EQ(rect.x1 - rect.x0, 32.0f);
        EXPECT_FLOAT_EQ(std::fabs(rect.y1 - rect.y0), 32.0f);
        tops[intro] = rect.y0;
        Leave();
    }
    EXPECT_FLOAT_EQ(std::fabs(tops[1] - tops[0]), 100.0f);
}

// Trade: a partner without an agent in view opens nothing; the trade
// window's completion is recorded, its inventory request opens the
// inventory and hides the trade button, and its going re-evaluates the
// button.
TEST_F(GameViewFrame, TradeStartAndTheTradeWindowsNotifications) {
    Enter(PLAIN_MAP, OUTPOST);
    const u32 before = GmViewGetLastTradeCompletion();
    EXPECT_EQ(TimeGetMs() - before, 7500u) << "a completion long ago at entry";
    const u32 request[2] = {1, 77};
    FrameBroadcast(UI_MSG_TRADE_START, (void *)request, nullptr);
    EXPECT_EQ(DialogGetFrame(m_view, DLG_TRADE), 0u) << "no agent for the partner";

    GmViewSetHidden(m_view, CONTROL_GMVIEW_TRADE_BUTTON, true, GMVIEW_SHOW_GAME_STATE);
    ASSERT_TRUE(Shown(CONTROL_GMVIEW_TRADE_BUTTON));
    GmTradeCreate prompt = {1, 77};
    const FrameId trade = DialogOpen(m_view, DLG_TRADE, true, &prompt);
    ASSERT_NE(trade, 0u);
    FrameNotifyParent(trade, 6, 0, 0);
    EXPECT_EQ(GmViewGetLastTradeCompletion(), TimeGetMs());
    FrameNotifyParent(trade, 7, 0, 0);
    EXPECT_NE(DialogGetFrame(m_view, DLG_INVENTORY), 0u);
    EXPECT_FALSE(Shown(CONTROL_GMVIEW_TRADE_BUTTON));
    // The window going asks for the button again: with no target it stays
    // hidden.
    GmViewSetHidden(m_view, CONTROL_GMVIEW_TRADE_BUTTON, true, GMVIEW_SHOW_GAME_STATE);
    FrameDestroy(trade);
    EXPECT_FALSE(Shown(CONTROL_GMVIEW_TRADE_BUTTON));
}

// An observer drags teams out of the party window: a frame each while
// fewer are shown than the game has teams; closing one makes room again.
TEST_F(GameViewFrame, AnObserverSpawnsAPartyFrameForEachTeamAtMost) {
    Enter(PLAIN_MAP, GAME_MAP, true);
    MissionStateAddTeamParty(1, 11, 0xff0000ff);
    MissionStateAddTeamParty(2, 12, 0xffff0000);
    ASSERT_EQ(MissionCliGetTeamTableCount(), 2u);
    const FrameId source = Child(CONTROL_GMVIEW_OBSERVED_PARTIES);
    ASSERT_NE(source, 0u);
    // The party window's stand-in: notifications come from a child of its
    // code.
    const FrameId party = FrameCreate(m_view, 32, CONTROL_PARTY_MAIN, GmHudCompassProc, nullptr, nullptr);
    ASSERT_NE(party, 0u);
    u32 team = 1;
    FrameNotifyParent(party, 7, (unsigned_ptr)&team, 0);
    EXPECT_EQ(GmViewGetSpawnedPartyFrames(), 1u);
    const FrameId spawned = Child(CONTROL_PARTY_SPAWNED);
    ASSERT_NE(spawned, 0u);
    FrameNotifyParent(spawned, 7, (unsigned_ptr)&team, 0);
    EXPECT_EQ(GmViewGetSpawnedPartyFrames(), 1u) << "two shown for two teams";
    EXPECT_EQ(CountChildren(CONTROL_PARTY_SPAWNED), 1u);
    FrameNotifyParent(spawned, 6, 0, 0);
    EXPECT_EQ(GmViewGetSpawnedPartyFrames(), 0u);
    FrameDestroy(spawned);
    FrameNotifyParent(party, 7, (unsigned_ptr)&team, 0);
    EXPECT_EQ(GmViewGetSpawnedPartyFrames(), 1u);
}

// Binding the inventory's key command to another key renames the key in
// the open inventory window (a letter key is named by its letter).
TEST_F(GameViewFrame, RebindingAKeyRenamesItInTheOpenDialogs) {
    Enter(PLAIN_MAP, GAME_MAP);
    const FrameId inventory = DialogOpen(m_view, DLG_INVENTORY, true, nullptr);
    ASSERT_NE(inventory, 0u);
    constexpr u32 INVENTORY_KEY = 139;
    u32 saved[KEYS];
    FrameGetKeyRemapTable(KEYS, saved);
    for (const char16_t *letter : {u"G", u"K"}) {
        SCOPED_TRACE((char)letter[0]);
        u32 table[KEYS];
        for (u32 key = 0; key < KEYS; ++key)
            table[key] = saved[key] == INVENTORY_KEY ? CONST_KEY_UNBOUND : saved[key];
        table[(u32)letter[0]] = INVENTORY_KEY;
        FrameSetKeyRemapTable(KEYS, table);
        SettleUntil([&] { return std::u16string(FrameGetHotkeyText(inventory)) == letter; });
        EXPECT_EQ(std::u16string(FrameGetHotkeyText(inventory)), letter);
    }
    FrameSetKeyRemapTable(KEYS, saved);
}

// The root's record of the leave broadcast the view makes when it goes.
std::vector<std::pair<u32, u32>> s_leaves;
int LeaveListener(const FrameMsgHdr &hdr, void *msg, void *) {
    if (hdr.msgId == UI_MSG_LEAVE_REQUESTED && msg)
        s_leaves.push_back({((const u32 *)msg)[0], ((const u32 *)msg)[1]});
    return 0;
}

// The view going shuts the walking down and tells the interface the map
// was left without asking to leave the game ({0, 0}).
TEST_F(GameViewFrame, LeavingTheMapShutsTheWalkingDownAndTellsTheInterface) {
    Enter(PLAIN_MAP, GAME_MAP);
    s_leaves.clear();
    const FrameId listener = FrameCreate(0, 0, 1, LeaveListener, nullptr, nullptr);
    FrameSubscribe(listener, UI_MSG_LEAVE_REQUESTED);
    GmWalkSetAgent(9);
    Leave();
    GmWalkTestState walk;
    GmWalkTestGetState(&walk);
    EXPECT_EQ(walk.playerId, 0u) << "nobody walks";
    const std::vector<std::pair<u32, u32>> expected = {{0, 0}};
    EXPECT_EQ(s_leaves, expected);
    FrameDestroy(listener);
}

} // namespace gmview_frame_test
