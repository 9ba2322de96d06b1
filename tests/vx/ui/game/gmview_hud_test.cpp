// The game view's entry and its heads-up display: which HUD frames a
// player and an observer get, in an outpost and on a game map; the
// customisation answer of each group; the hide reasons that keep a frame
// the player closed hidden through a cinematic while the cinematic's own
// hiding comes and goes; a map opened into a cinematic; the view's size;
// the HUD and world map stand-ins noting what they are sent; the floating
// windows and the chat's completion names coming and going with the view.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "base/rtl/calltrace.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framenc.h"
#include "tests/support/mission_state.h"
#include "tests/vx/ui/screens/ui_screen_fixture.h"
#include "vx/cinematic/cli/cinecli.h"
#include "vx/param/param.h"
#include "vx/pref/pref.h"
#include "vx/ui/controls/uictlplace.h"
#include "vx/chat/chatedit.h"
#include "vx/ui/game/gmfloatingdlg.h"
#include "vx/ui/game/gmview.h"
#include "vx/ui/game/map/worldmap_standin.h"

namespace {

constexpr u32 SCREEN_W = 800, SCREEN_H = 600;
constexpr u32 MAP_ID = 7;
constexpr u32 OUTPOST = 0, GAME_MAP = 1;

class GameViewHud : public ui_screen::ScreenFixture {
protected:
    GameViewHud() : ScreenFixture(SCREEN_W, SCREEN_H) {}

    void SetUp() override {
        ParamReset();
        PrefTestReset();
        ParamParseArguments(u"-prefresetlocal");
        PrefInitialize();
        MissionStateReset();
        ScreenFixture::SetUp();
        MissionStateReset();
    }
    void TearDown() override {
        if (m_view)
            FrameDestroy(m_view);
        ScreenFixture::TearDown();
        MissionStateReset();
        PrefTestReset();
        ParamReset();
    }

    void Enter(u32 mapKind, bool observer, u32 district = 0, u32 createParam = 0) {
        MissionStateSetMap(MAP_ID, mapKind);
        MissionStateSetObserver(observer);
        MissionStateSetDistrictNumber(district);
        m_view = FrameCreate(0, 0, 6, GmViewProc, (void *)(unsigned_ptr)createParam, u"GmView");
        ASSERT_NE(m_view, 0u);
        FrameSetRectEx(m_view, {0, 0}, {(float)SCREEN_W, (float)SCREEN_H}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        Frame(0);
    }
    FrameId Child(i32 code) const { return FrameGetChild(m_view, code); }
    bool Shown(i32 code) const {
        const FrameId child = Child(code);
        return child && FrameIsShown(child);
    }
    UiCustomizeQuery Customize() const {
        UiCustomizeQuery query = {};
        FrameBroadcast(UI_MSG_CUSTOMIZE_QUERY, nullptr, &query);
        return query;
    }

    FrameId m_view = 0;
};

// Entry as a player or an observer, in an outpost with or without
// districts and on a game map: the HUD frames of the group are there,
// titled, and the other group's are not; the customisation answer lists
// the group's rows.
TEST_F(GameViewHud, EntryBuildsTheGroupsHudAndItsCustomisationTable) {
    const std::initializer_list<i32> playerOnly = {CONTROL_GMVIEW_BUNDLE,     CONTROL_GMVIEW_COMPASS,
                                                   CONTROL_GMVIEW_SKILL_BAR,  CONTROL_GMVIEW_WEAPON_BAR,
                                                   CONTROL_GMVIEW_STAT_HEALTH, CONTROL_GMVIEW_TRADE_BUTTON};
    const std::initializer_list<i32> observerOnly = {CONTROL_GMVIEW_OBSERVE_AUTO, CONTROL_GMVIEW_OBSERVED_PARTIES};
    const std::initializer_list<i32> everyone = {CONTROL_GMVIEW_CHAT, CONTROL_GMVIEW_TARGET,
                                                 CONTROL_GMVIEW_START_MENU_BAR, CONTROL_GMVIEW_MISSION_STATUS};
    struct Case {
        const char *what;
        u32 mapKind;
        bool observer;
        u32 district;
        bool districtPicker;
        u32 rows;
    } cases[] = {
        {"player, outpost with districts", OUTPOST, false, 2, true, GMVIEW_HUD_CUSTOMIZE_PLAYER},
        {"player, outpost without districts", OUTPOST, false, 0, false, GMVIEW_HUD_CUSTOMIZE_PLAYER},
        {"player, game map", GAME_MAP, false, 2, false, GMVIEW_HUD_CUSTOMIZE_PLAYER},
        {"observer, outpost", OUTPOST, true, 2, true, GMVIEW_HUD_CUSTOMIZE_OBSERVER},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Enter(c.mapKind, c.observer, c.district);
        for (i32 code : playerOnly)
            EXPECT_EQ(Child(code) != 0, !c.observer) << code;
        for (i32 code : observerOnly)
            EXPECT_EQ(Child(code) != 0, c.observer) << code;
        for (i32 code : everyone)
            ASSERT_NE(Child(code), 0u) << code;
        // Titled for the customisation page, from the pack's texts.
        SettleUntil([&] {
            for (i32 code : everyone) {
                if (!*FrameGetTitle(Child(code)))
                    return false;
            }
            return true;
        });
        EXPECT_EQ(std::u16string(FrameGetTitle(Child(CONTROL_GMVIEW_CHAT))), u"Chat");
        EXPECT_EQ(std::u16string(FrameGetTitle(Child(CONTROL_GMVIEW_MISSION_STATUS))), u"Mission Status");
        EXPECT_EQ(Child(CONTROL_GMVIEW_DISTRICT) != 0, c.districtPicker);
        EXPECT_NE(Child(CONTROL_GMVIEW_LETTERBOX), 0u);

        const UiCustomizeQuery query = Customize();
        EXPECT_EQ(query.container, m_view);
        ASSERT_EQ(query.count, c.rows);
        EXPECT_EQ(query.firstPlaceCode, CONTROL_GMVIEW_CUSTOMIZE_FIRST);
        for (u32 i = 0; i < query.count; ++i)
            EXPECT_TRUE(Child(query.codes[i]) || query.codes[i] == CONTROL_GMVIEW_DISTRICT) << query.codes[i];
        FrameDestroy(m_view);
        m_view = 0;
    }
}

// The rows that matter at both ends of each table: code, preference slot,
// always shown.
TEST_F(GameViewHud, CustomisationRowsCarryTheirSlotsAndAlwaysShownMarks) {
    struct Row {
        bool observer;
        u32 index;
        i32 code;
        u32 pref;
        bool always;
    } rows[] = {
        {false, 0, CONTROL_GMVIEW_BUNDLE, 3, true},          {false, 1, CONTROL_GMVIEW_CHAT, 4, false},
        {false, 8, CONTROL_GMVIEW_LEVEL_PROGRESS, 29, false}, {false, 10, CONTROL_GMVIEW_MISSION_STATUS, 15, true},
        {false, 20, CONTROL_GMVIEW_START_MENU_BAR, 26, true}, {false, 25, CONTROL_GMVIEW_WEAPON_BAR, 34, false},
        {true, 0, CONTROL_GMVIEW_CHAT, 5, false},              {true, 2, CONTROL_GMVIEW_MISSION_STATUS, 16, false},
        {true, 7, CONTROL_GMVIEW_START_MENU_BAR, 27, true},   {true, 8, CONTROL_GMVIEW_TARGET, 32, false},
    };
    for (bool observer : {false, true}) {
        Enter(OUTPOST, observer);
        const UiCustomizeQuery query = Customize();
        for (const Row &row : rows) {
            if (row.observer != observer)
                continue;
            SCOPED_TRACE(testing::Message() << (observer ? "observer " : "player ") << row.index);
            ASSERT_LT(row.index, query.count);
            EXPECT_EQ(query.codes[row.index], row.code);
            EXPECT_EQ(query.prefs[row.index], row.pref);
            EXPECT_EQ((query.flags[row.index] & UI_CUSTOMIZE_NO_CHECKBOX) != 0, row.always);
        }
        FrameDestroy(m_view);
        m_view = 0;
    }
}

// A frame the player closed stays hidden through a cinematic; one hidden
// only by the cinematic comes back at its end; an always-shown frame
// ignores its closed preference. The trade button waits for the game state.
TEST_F(GameViewHud, HideReasonsStackAndAPlayersChoiceOutlivesACinematic) {
    PrefSetWindowOpen(3, 0); // Bundle: always shown
    Enter(OUTPOST, false);
    EXPECT_TRUE(Shown(CONTROL_GMVIEW_BUNDLE)) << "always shown";
    EXPECT_FALSE(Shown(CONTROL_GMVIEW_TRADE_BUTTON)) << "no trade offered";
    EXPECT_EQ(GmViewGetHideBits(CONTROL_GMVIEW_TRADE_BUTTON), 1u << GMVIEW_SHOW_GAME_STATE);

    ASSERT_TRUE(Shown(CONTROL_GMVIEW_COMPASS));
    PrefSetWindowOpen(7, 0); // Compass
    EXPECT_FALSE(Shown(CONTROL_GMVIEW_COMPASS)) << "closed by the player";

    CineUiStart start = {1}; // a script plays
    FrameBroadcast(UI_MSG_CINEMATIC_START, &start, nullptr);
    EXPECT_FALSE(Shown(CONTROL_GMVIEW_CHAT));
    EXPECT_FALSE(Shown(CONTROL_GMVIEW_BUNDLE));
    EXPECT_EQ(GmViewGetHideBits(CONTROL_GMVIEW_COMPASS),
              (1u << GMVIEW_SHOW_CINEMATIC) | (1u << GMVIEW_SHOW_PREFERENCE));
    FrameBroadcast(UI_MSG_CINEMATIC_END, nullptr, nullptr);
    EXPECT_TRUE(Shown(CONTROL_GMVIEW_CHAT));
    EXPECT_TRUE(Shown(CONTROL_GMVIEW_BUNDLE));
    EXPECT_FALSE(Shown(CONTROL_GMVIEW_COMPASS)) << "the player's choice outlives the cinematic";

    PrefSetWindowOpen(7, 1);
    EXPECT_TRUE(Shown(CONTROL_GMVIEW_COMPASS));
    GmViewSetHidden(m_view, CONTROL_GMVIEW_TRADE_BUTTON, true, GMVIEW_SHOW_GAME_STATE);
    EXPECT_TRUE(Shown(CONTROL_GMVIEW_TRADE_BUTTON));

    // The world map's range leaves the codes outside 11..131 alone.
    GmViewSetHiddenRange(m_view, GMVIEW_SHOW_WORLD_MAP, false);
    EXPECT_FALSE(Shown(CONTROL_GMVIEW_CHAT));
    EXPECT_EQ(GmViewGetHideBits(10), 0u);
    EXPECT_EQ(GmViewGetHideBits(132), 0u);
    GmViewSetHiddenRange(m_view, GMVIEW_SHOW_WORLD_MAP, true);
    EXPECT_TRUE(Shown(CONTROL_GMVIEW_CHAT));
}

// A map opened into a cinematic keeps the HUD hidden until the cinematic
// has started and ended.
TEST_F(GameViewHud, AMapOpenedIntoACinematicShowsTheHudAfterIt) {
    Enter(OUTPOST, false, 0, 1);
    EXPECT_TRUE(GmViewGetFlags() & GMVIEW_FLAG_INTRO);
    EXPECT_TRUE(GmViewGetFlags() & GMVIEW_FLAG_NAME_AFTER_CINEMATIC);
    EXPECT_FALSE(Shown(CONTROL_GMVIEW_CHAT));
    CineUiStart start = {1}; // a script plays
    FrameBroadcast(UI_MSG_CINEMATIC_START, &start, nullptr);
    EXPECT_FALSE(GmViewGetFlags() & GMVIEW_FLAG_INTRO);
    EXPECT_FALSE(Shown(CONTROL_GMVIEW_CHAT));
    FrameBroadcast(UI_MSG_CINEMATIC_END, nullptr, nullptr);
    EXPECT_TRUE(Shown(CONTROL_GMVIEW_CHAT));
    EXPECT_FALSE(GmViewGetFlags() & GMVIEW_FLAG_NAME_AFTER_CINEMATIC);
}

// The size the texts over agents place themselves with: the view's at its
// last layout, nothing once it is gone.
TEST_F(GameViewHud, TheViewSizeIsTheLastLayoutsAndNoneAfterDestruction) {
    Enter(GAME_MAP, false);
    MathVec2 size = {-1, -1};
    GmViewGetSize(&size);
    EXPECT_FLOAT_EQ(size.x, (float)SCREEN_W);
    EXPECT_FLOAT_EQ(size.y, (float)SCREEN_H);
    FrameDestroy(m_view);
    m_view = 0;
    GmViewGetSize(&size);
    EXPECT_EQ(size.x, 0.0f);
    EXPECT_EQ(size.y, 0.0f);
}

// The HUD frames and the full-screen world map stand in as labelled boxes
// that note what they are sent; the map opens and closes by its message
// and tells the view when it closed.
TEST_F(GameViewHud, StandInsNoteTheirMessagesAndTheWorldMapOpensAndCloses) {
    Enter(OUTPOST, false);
    CallTraceEnable(true);
    FrameSendMessage(Child(CONTROL_GMVIEW_COMPASS), 70, (void *)(unsigned_ptr)12, nullptr);
    const FrameId map =
        FrameCreate(m_view, 160, CONTROL_GMVIEW_WORLD_MAP, GmMapWorldProc, (void *)(unsigned_ptr)3, nullptr);
    ASSERT_NE(map, 0u);
    EXPECT_EQ(GmMapWorldGetWorld(), 3u);
    FrameSendMessage(map, GM_MAP_WORLD_MSG_OPEN, (void *)(unsigned_ptr)1, nullptr);
    EXPECT_TRUE(FrameIsShown(map));
    FrameSendMessage(map, GM_MAP_WORLD_MSG_OPEN, (void *)(unsigned_ptr)0, nullptr);
    EXPECT_FALSE(FrameIsShown(map));
    CArray<char> trace;
    CallTraceGet(&trace);
    CallTraceEnable(false);
    const std::string told(trace.m_data, trace.Count());
    EXPECT_NE(told.find("Compass 46"), std::string::npos) << told;
    EXPECT_NE(told.find("GmMapWorld create GmMapWorld 46 GmMapWorld 46"), std::string::npos) << told;
    FrameDestroy(map);
}

} // namespace

// A window left open on the last map opens again at entry and its closing
// goes through the view; whisper names join the chat's completion names
// only while the view exists.
TEST_F(GameViewHud, EntryReopensRememberedWindowsAndKeepsChatNamesWhileItLives) {
    const u32 pref = GmViewGetFloatingDialogs()[DLG_PARTY_MINIONS].windowPref;
    PrefSetWindowOpen(pref, 1);
    ChatEditReset();
    Enter(GAME_MAP, false);
    const FrameId window = DialogGetFrame(m_view, DLG_PARTY_MINIONS);
    ASSERT_NE(window, 0u);
    FrameClose(window);
    EXPECT_EQ(DialogGetFrame(m_view, DLG_PARTY_MINIONS), 0u);
    EXPECT_EQ(PrefIsWindowOpen(pref), 0u);

    CArray<char16_t> names;
    ChatEditAddWhisperName(u"Ann Vale");
    ChatEditGetNameSet(&names);
    EXPECT_GT(names.Count(), 0u) << "a whisper name joins the names while the view lives";
    FrameDestroy(m_view);
    m_view = 0;
    const size_t before = names.Count();
    ChatEditAddWhisperName(u"Bo Reed");
    ChatEditGetNameSet(&names);
    EXPECT_EQ(names.Count(), before) << "without a view no name joins";
    ChatEditClear();
}
