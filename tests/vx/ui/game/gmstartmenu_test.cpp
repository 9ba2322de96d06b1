// The start menu in the game view, driven as the player drives it (the mouse
// over the window, the key commands): what the menu lists in outposts and
// game maps and for observers, which item a shared key command reaches, the
// items refused where they do not apply, pinning an item's icon by dragging
// it out of the menu, moving and unpinning icons, where the menu opens and
// how far the mouse goes before a press turns into a drag.
#include <gtest/gtest.h>

#include <vector>

#include "engine/controls/ctltext.h"
#include "engine/event/event.h"
#include "engine/frame/framekey.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framemouse.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/text/text.h"
#include "tests/support/game_channel.h"
#include "tests/support/mission_state.h"
#include "tests/support/party_state.h"
#include "tests/vx/ui/screens/ui_screen_fixture.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/const/const.h"
#include "vx/mission/missionmap.h"
#include "vx/param/param.h"
#include "vx/party/partycli.h"
#include "vx/pref/pref.h"
#include "vx/ui/game/gmfloatingdlg.h"
#include "vx/ui/game/gmstartmenu.h"
#include "vx/ui/game/gmstartmenubase.h"
#include "vx/ui/game/gmstartmenuicon.h"
#include "vx/ui/game/gmview.h"

namespace gmstartmenu_test {

constexpr u32 SCREEN_W = 800, SCREEN_H = 600;
constexpr u32 MAP_ID = 7;
constexpr u32 PLAYER = 4, AGENT = 10;
constexpr u32 NONE = START_MENU_ITEMS;
constexpr i32 SEP_A = -16, SEP_B = -15, SEP_C = -14;

// The first map of the table whose row passes the test.
template <class Test>
u32 FindMap(Test test) {
    for (u32 map = 0; map < MISSIONS; ++map)
        if (test(*ConstMissionGetClientData(map)))
            return map;
    return MISSIONS;
}

class StartMenuHud : public ui_screen::ScreenFixture {
protected:
    StartMenuHud() : ScreenFixture(SCREEN_W, SCREEN_H) {}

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
        if (FrameIsDragging())
            FrameDragCancel();
        if (m_view)
            FrameDestroy(m_view);
        m_view = 0;
        CharCliGetContext()->scoreHistory.Clear();
        CharCliLeaveGame();
        m_server.Close();
        ScreenFixture::TearDown();
        MissionStateReset();
        PrefTestReset();
        ParamReset();
    }

    // The game view of a map of the kind with the player's character.
    void Enter(u32 mapKind, u32 mapId = MAP_ID) {
        if (m_view)
            FrameDestroy(m_view);
        MissionStateSetMap(mapId, mapKind);
        MissionStateSetPlayerId(PLAYER);
        CharCliLeaveGame();
        const u32 noLook[CHAR_APPEARANCE_WORDS] = {};
        CharCliOnPlayer(PLAYER, AGENT, noLook, u"Ada");
        m_view = FrameCreate(0, 0, 6, GmViewProc, nullptr, u"GmView");
        ASSERT_NE(m_view, 0u);
        FrameSetRectEx(m_view, {0, 0}, {(float)SCREEN_W, (float)SCREEN_H}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        Frame(0);
        Move({0.99f, 0.99f}, 0);
    }

    FrameId Bar() const { return FrameGetChild(m_view, CONTROL_GMVIEW_START_MENU_BAR); }
    FrameId Menu() const { return FrameGetChild(Bar(), GM_START_MENU_CODE); }
    FrameId Icon(u32 item) const { return FrameGetChild(m_view, CONTROL_GMVIEW_START_MENU_ICON_FIRST + (i32)item); }
    std::vector<i32> MenuCodes() const {
        std::vector<i32> codes;
        const FrameId menu = Menu();
        for (FrameId c = FrameGetRelative(menu, FRAME_RELATION_FIRST_CHILD, 0); c;
             c = FrameGetRelative(menu, FRAME_RELATION_NEXT_SIBLING, c))
            codes.push_back(FrameGetControlCode(c));
        return codes;
    }
    // Places the bar with its lower left corner at (x, y) of the view.
    void PlaceBar(float x, float y) {
        FrameSetRectEx(Bar(), {x, y}, {GM_START_MENU_BAR_WIDTH, GM_START_MENU_BAR_HEIGHT},
                       FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        Frame(0);
    }

    // Screen points in the frame system's units and as the mouse's
    // fractions of the screen (y upward).
    static MathVec2 Middle(FrameId f) {
        MathRect r;
        FrameGetFrameRect(&r, f);
        return {(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2};
    }
    static MathVec2 Fraction(MathVec2 at) {
        MathVec2 screen;
        FrameGetScreenSize(&screen);
        return {at.x / screen.x, at.y / screen.y};
    }
    static void Move(MathVec2 fraction, u32 buttons) {
        FrameTestRaiseMouse(EVENT_MOUSE_MOVE, 0, fraction.x, fraction.y, buttons);
    }
    void MoveTo(MathVec2 at, u32 buttons) {
        Move(Fraction(at), buttons);
        Frame(0);
    }
    void PressAt(MathVec2 at) {
        MoveTo(at, 0);
        const MathVec2 f = Fraction(at);
        FrameTestRaiseMouse(EVENT_MOUSE_DOWN, 0, f.x, f.y, 1);
        Frame(0);
    }
    void ReleaseAt(MathVec2 at) {
        const MathVec2 f = Fraction(at);
        FrameTestRaiseMouse(EVENT_MOUSE_UP, 0, f.x, f.y, 0);
        Frame(0);
    }
    void Click(FrameId f) {
        PressAt(Middle(f));
        ReleaseAt(Middle(f));
    }
    static void Key(u32 key) {
        EventKey ev = {key, 0, 0};
        int stop = 0;
        EventHdr down = {0, EVENT_KEY_DOWN, sizeof(ev), &stop, nullptr};
        FrameOnKeyDown(&down, &ev);
        EventHdr up = {0, EVENT_KEY_UP, sizeof(ev), &stop, nullptr};
        FrameOnKeyUp(&up, &ev);
    }
    bool Open(u32 dialog) const { return DialogGetFrame(m_view, dialog) != 0; }
    static PrefWindow Pref(u32 item) {
        PrefWindow window;
        PrefGetWindow(GmStartMenuItemGetWindowPref(item), &window);
        return window;
    }

    FrameId m_view = 0;
    GameChannelDouble m_server;
};

// --- Items -----------------------------------------------------------------------------------

// What the menu lists, opened by a click on the bar: an outpost's party
// search, a game map's party window, the observation choice while playing
// and its end while observing; the separators always.
TEST_F(StartMenuHud, TheMenuListsTheItemsOfTheMapAndTheRole) {
    const struct {
        const char *what;
        u32 kind, observer;
        std::vector<i32> codes;
    } cases[] = {
        {"outpost", MISSION_MAP_OUTPOST, 0,
         {3, 12, 6, SEP_A, 16, 14, 5, 4, SEP_B, 10, 9, 8, SEP_C, 15, 2, 0, 7, 1}},
        {"game map", MISSION_MAP_GAME, 0, {3, 12, 6, SEP_A, 16, 13, 5, 4, SEP_B, 10, 9, 8, SEP_C, 15, 2, 0, 7, 1}},
        {"observing a game", MISSION_MAP_GAME, 1,
         {3, 12, 6, SEP_A, 16, 13, 5, 4, SEP_B, 11, 9, 8, SEP_C, 15, 2, 0, 7, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        MissionStateSetObserver(c.observer);
        Enter(c.kind);
        ASSERT_NE(Bar(), 0u);
        Click(Bar());
        ASSERT_NE(Menu(), 0u) << "a click on the bar opens the menu";
        EXPECT_EQ(MenuCodes(), c.codes);
        Click(Bar());
        EXPECT_EQ(Menu(), 0u) << "a second click closes it";
    }
}

// A key command that two items share reaches the one that is available; a
// key whose items are all refused does nothing.
TEST_F(StartMenuHud, SharedKeyCommandsReachTheAvailableItem) {
    u32 counter = 0;
    EXPECT_EQ(GmStartMenuItemFromKey(194, &counter), 10u);
    EXPECT_EQ(GmStartMenuItemFromKey(194, &counter), 11u);
    EXPECT_EQ(GmStartMenuItemFromKey(194, &counter), NONE);
    EXPECT_EQ(counter, 2u);
    counter = 0;
    EXPECT_EQ(GmStartMenuItemFromKey(191, &counter), 13u);
    EXPECT_EQ(GmStartMenuItemFromKey(191, &counter), 14u);
    counter = 0;
    EXPECT_EQ(GmStartMenuItemFromKey(300, &counter), NONE) << "bound to no item";

    const struct {
        const char *what;
        u32 kind, observer, party, mapId, key, dialog;
        bool open;
    } cases[] = {
        {"194 in an outpost: the observation choice", MISSION_MAP_OUTPOST, 0, 0, MAP_ID, 194, DLG_OBSERVE_SELECT, true},
        {"194 on a game map: refused", MISSION_MAP_GAME, 0, 0, MAP_ID, 194, DLG_OBSERVE_SELECT, false},
        {"191 in an outpost with a party: the search", MISSION_MAP_OUTPOST, 0, 1, MAP_ID, 191, DLG_PARTY_SEARCH, true},
        {"191 in an outpost alone: nothing", MISSION_MAP_OUTPOST, 0, 0, MAP_ID, 191, DLG_PARTY_SEARCH, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        MissionStateSetObserver(c.observer);
        PartyCliReset();
        if (c.party)
            PartyStateOwnParty(7, {PLAYER});
        Enter(c.kind, c.mapId);
        Key(c.key);
        EXPECT_EQ(Open(c.dialog), c.open);
    }
    // An observer's 194 asks whether to leave (item 11).
    MissionStateSetObserver(1);
    Enter(MISSION_MAP_GAME);
    Key(194);
    EXPECT_NE(FrameGetChild(m_view, 87), 0u);
    // 191 on a game map is the party window's (item 13), not the search.
    MissionStateSetObserver(0);
    PartyCliReset();
    PartyStateOwnParty(7, {PLAYER});
    Enter(MISSION_MAP_GAME);
    EXPECT_TRUE(GmStartMenuItemIsAvailable(13));
    EXPECT_FALSE(GmStartMenuItemIsAvailable(14));
    PartyCliReset();
}

// The score chart needs a first score entry, but not on a game map with
// the scores' map flag; chapter-5 game maps refuse the bags, the
// attributes and the inventory, and every chapter-5 map names the deck
// differently.
TEST_F(StartMenuHud, ScoresAndChapterFiveRefusals) {
    const u32 scoreMap = FindMap([](const ConstMissionClientData &row) { return (row.mapFlags & 0x40000) != 0; });
    const u32 chapter5 = FindMap([](const ConstMissionClientData &row) { return row.chapter == 5; });
    ASSERT_LT(scoreMap, MISSIONS);
    ASSERT_LT(chapter5, MISSIONS);
    ASSERT_NE(ConstMissionGetClientData(MAP_ID)->chapter, 5u);
    ASSERT_FALSE(ConstMissionGetClientData(MAP_ID)->mapFlags & 0x40000);

    MissionStateSetMap(MAP_ID, MISSION_MAP_GAME);
    EXPECT_FALSE(GmStartMenuItemIsUsable(16)) << "no history";
    const u32 scores[3] = {1, 2, 3};
    ASSERT_TRUE(CharCliGetContext()->scoreHistory.Load(1, 2, 3, scores)) << "column 1 only";
    EXPECT_TRUE(GmStartMenuItemIsUsable(16)) << "a first entry";
    CharCliGetContext()->scoreHistory.Clear();
    MissionStateSetMap(scoreMap, MISSION_MAP_GAME);
    EXPECT_TRUE(GmStartMenuItemIsUsable(16)) << "a game map with the scores' flag";
    MissionStateSetMap(scoreMap, MISSION_MAP_OUTPOST);
    EXPECT_FALSE(GmStartMenuItemIsUsable(16)) << "the flag counts on game maps only";

    for (u32 item = 0; item < START_MENU_ITEMS; ++item) {
        SCOPED_TRACE(item);
        MissionStateSetMap(chapter5, MISSION_MAP_GAME);
        const bool refused = item == 0 || item == 1 || item == 7;
        if (item != 16)
            EXPECT_EQ(GmStartMenuItemIsUsable(item), !refused && item != 10);
        MissionStateSetMap(chapter5, MISSION_MAP_OUTPOST);
        if (refused)
            EXPECT_TRUE(GmStartMenuItemIsUsable(item)) << "an outpost of chapter 5 refuses nothing of these";
    }
    MissionStateSetMap(chapter5, MISSION_MAP_OUTPOST);
    EXPECT_EQ(std::u16string(GmStartMenuItemGetName(2)), std::u16string(TextEncodeId(78943)));
    MissionStateSetMap(MAP_ID, MISSION_MAP_OUTPOST);
    EXPECT_EQ(std::u16string(GmStartMenuItemGetName(2)), std::u16string(TextEncodeId(35893)));
}

// --- Icons -------------------------------------------------------------------------------------

// An icon keeps the nearer edge of each axis (the left or the bottom on a
// tie), none where its middle is nearer the middle than either edge.
TEST_F(StartMenuHud, AnIconIsAnchoredToTheNearerEdges) {
    const MathVec2 parent = {800, 600}, size = {24, 24};
    const struct {
        const char *what;
        MathVec2 point;
        u32 anchors;
    } cases[] = {
        {"lower left corner", {10, 10}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM},
        {"upper right corner", {760, 570}, FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_TOP},
        {"the middle", {388, 288}, 0},
        {"the middle of the width, low", {388, 10}, FRAME_ANCHOR_BOTTOM},
        {"the middle of the height, near the right", {770, 290}, FRAME_ANCHOR_RIGHT},
        {"below a quarter up: the bottom still", {100, 130}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM},
        {"just past a quarter up: the middle", {100, 152}, FRAME_ANCHOR_LEFT},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GmStartMenuIconAnchors(c.point, size, parent), c.anchors) << c.what;
    // As far from the left as from the right (an icon as wide as its
    // parent): the left.
    EXPECT_EQ(GmStartMenuIconAnchors({0, 10}, size, {24, 600}), FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
}

// An entry dragged out of the menu onto the world pins the item's icon
// with its lower left corner at the release point less (12, 12); the icon
// comes back at the next entry; a drag of an icon onto the bar unpins it.
TEST_F(StartMenuHud, DraggingOutPinsAndTheBarUnpins) {
    Enter(MISSION_MAP_OUTPOST);
    EXPECT_FALSE(GmStartMenuItemIsPinned(4));
    Click(Bar());
    const FrameId entry = FrameGetChild(Menu(), 4);
    ASSERT_NE(entry, 0u);
    const MathVec2 from = Middle(entry), to = {300, 300};
    PressAt(from);
    MoveTo({from.x + 5, from.y}, 1);
    MoveTo(to, 1);
    ReleaseAt(to);
    EXPECT_EQ(Menu(), 0u) << "the menu closes";
    ASSERT_NE(Icon(4), 0u);
    EXPECT_TRUE(GmStartMenuItemIsPinned(4));
    MathRect r;
    FrameGetFrameRect(&r, Icon(4));
    EXPECT_NEAR(r.x0, to.x - 12, 0.5f);
    EXPECT_NEAR(r.y0, to.y - 12, 0.5f);
    EXPECT_NEAR(r.x1 - r.x0, GM_START_MENU_ICON_SIZE, 0.5f);
    EXPECT_EQ(Pref(4).flags, 0x1u) << "pinned; its middle nearer the screen's middle than any edge";

    Enter(MISSION_MAP_OUTPOST);
    ASSERT_NE(Icon(4), 0u) << "back at the next entry";
    FrameGetFrameRect(&r, Icon(4));
    EXPECT_NEAR(r.x0, to.x - 12, 0.5f);
    EXPECT_NEAR(r.y0, to.y - 12, 0.5f);

    // A click on the icon opens the item's window.
    Click(Icon(4));
    EXPECT_TRUE(Open(DLG_FRIENDS));

    // Dropped on the bar: unpinned.
    const MathVec2 icon = Middle(Icon(4));
    PressAt(icon);
    MoveTo({icon.x + 10, icon.y}, 1);
    MoveTo(Middle(Bar()), 1);
    ReleaseAt(Middle(Bar()));
    EXPECT_EQ(Icon(4), 0u);
    EXPECT_FALSE(GmStartMenuItemIsPinned(4));
    EXPECT_EQ(Pref(4).flags, 0x3u);
}

// A pinned icon moves once the mouse went 8 units with the button held;
// 7 units and a release is a click that leaves it where it is.
TEST_F(StartMenuHud, AnIconMovesOnlyAfterEightUnits) {
    Enter(MISSION_MAP_OUTPOST);
    GmStartMenuCreateButton(5, m_view, CONTROL_GMVIEW_START_MENU_ICON_FIRST + 5, {100, 100});
    Frame(0);
    ASSERT_NE(Icon(5), 0u);
    const MathVec2 at = Middle(Icon(5));
    PressAt(at);
    MoveTo({at.x + 7, at.y}, 1);
    EXPECT_FALSE(FrameIsDragging());
    ReleaseAt({at.x + 7, at.y});
    EXPECT_TRUE(Open(DLG_GUILD)) << "a click";
    DialogOpen(m_view, DLG_GUILD, false, nullptr);
    MathRect r;
    FrameGetFrameRect(&r, Icon(5));
    EXPECT_NEAR(r.x0, 100, 0.5f);

    PressAt(at);
    // 8 units and a little: the mouse travels as fractions of the screen.
    MoveTo({at.x + 8.05f, at.y}, 1);
    EXPECT_TRUE(FrameIsDragging());
    MoveTo({500, 400}, 1);
    ReleaseAt({500, 400});
    ASSERT_NE(Icon(5), 0u);
    FrameGetFrameRect(&r, Icon(5));
    EXPECT_NEAR(r.x0, 500 - 12, 0.5f);
    EXPECT_NEAR(r.y0, 400 - 12, 0.5f);
    EXPECT_EQ(Pref(5).flags & 0x3u, 0x1u) << "still pinned";
}

// --- The bar and its menu ----------------------------------------------------------------------

// The menu opens towards the middle of the screen, overlapping the bar by
// 15 units, at least 180 wide; its margins put 24 units on the bar's side.
TEST_F(StartMenuHud, TheMenuOpensTowardsTheMiddle) {
    Enter(MISSION_MAP_OUTPOST);
    const struct {
        const char *what;
        MathVec2 bar;
        bool above, rightAligned;
        MathRect margins; // left, bottom, right, top
    } cases[] = {
        {"lower right quarter", {700, 20}, true, true, {10, 24, 4, 10}},
        {"lower left quarter", {20, 20}, true, false, {4, 24, 10, 10}},
        {"upper left quarter", {20, 560}, false, false, {4, 10, 10, 24}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PlaceBar(c.bar.x, c.bar.y);
        GmStartMenuToggle(Bar());
        Frame(0);
        ASSERT_NE(Menu(), 0u);
        MathRect bar, menu, insets;
        FrameGetFrameRect(&bar, Bar());
        FrameGetFrameRect(&menu, Menu());
        FrameGetClientInsets(&insets, Menu());
        if (c.above)
            EXPECT_NEAR(menu.y0, bar.y1 - 15, 0.5f);
        else
            EXPECT_NEAR(menu.y1, bar.y0 + 15, 0.5f);
        if (c.rightAligned)
            EXPECT_NEAR(menu.x1, bar.x1, 0.5f);
        else
            EXPECT_NEAR(menu.x0, bar.x0, 0.5f);
        EXPECT_GE(menu.x1 - menu.x0 - insets.x0 - insets.x1, GM_START_MENU_MIN_WIDTH);
        EXPECT_FLOAT_EQ(insets.x0, c.margins.x0);
        EXPECT_FLOAT_EQ(insets.y0, c.margins.y0);
        EXPECT_FLOAT_EQ(insets.x1, c.margins.x1);
        EXPECT_FLOAT_EQ(insets.y1, c.margins.y1);
        GmStartMenuToggle(Bar());
        Frame(0);
        EXPECT_EQ(Menu(), 0u);
    }
}

// Key command 303 toggles the menu.
TEST_F(StartMenuHud, KeyCommandTogglesTheMenu) {
    Enter(MISSION_MAP_OUTPOST);
    Key(303);
    EXPECT_NE(Menu(), 0u);
    Key(303);
    EXPECT_EQ(Menu(), 0u);
}

// A press on the bar, a move and a release over an entry: 3 units of
// movement choose nothing, 4 start the tracked choice, which opens the
// entry's item and closes the menu. A refused item keeps the menu open.
TEST_F(StartMenuHud, PressMoveAndReleaseChoosesInOneGesture) {
    Enter(MISSION_MAP_OUTPOST);
    PlaceBar(20, 20);
    const MathVec2 press = Middle(Bar());
    for (float units : {3.0f, 4.0f}) {
        SCOPED_TRACE(units);
        PressAt(press);
        ASSERT_NE(Menu(), 0u);
        const MathVec2 over = Middle(FrameGetChild(Menu(), 4));
        MoveTo({press.x, press.y + units}, 1);
        if (units < 4) {
            // Not yet tracking: the release chooses nothing.
            ReleaseAt({press.x, press.y + units});
            EXPECT_NE(Menu(), 0u) << "still open";
            EXPECT_FALSE(Open(DLG_FRIENDS));
            Click(Bar());
            EXPECT_EQ(Menu(), 0u);
            continue;
        }
        MoveTo(over, 1);
        ReleaseAt(over);
        EXPECT_TRUE(Open(DLG_FRIENDS));
        EXPECT_EQ(Menu(), 0u);
    }
    // An observer's refused item: the menu stays open.
    MissionStateSetObserver(1);
    Enter(MISSION_MAP_GAME);
    PlaceBar(20, 20);
    Click(Bar());
    const FrameId quest = FrameGetChild(Menu(), 15);
    ASSERT_NE(quest, 0u);
    Click(quest);
    EXPECT_NE(Menu(), 0u);
    EXPECT_FALSE(Open(DLG_QUEST));
    MissionStateSetObserver(0);
}

} // namespace gmstartmenu_test

namespace gmstartmenu_test {

// The menu open over the game view in an outpost, as the demo's player
// sees it after a click on the bar: the items' icons, names and keys in
// their groups, the mouse over the friends' entry.
class StartMenuGolden : public StartMenuHud {};

TEST_F(StartMenuGolden, ThePictureOfTheOpenMenu) {
    Enter(MISSION_MAP_OUTPOST);
    Click(Bar());
    ASSERT_NE(Menu(), 0u);
    MoveTo(Middle(FrameGetChild(Menu(), 4)), 0);
    const auto named = [this] {
        for (i32 item : {3, 4, 1}) {
            CArray<char16_t> text;
            CtlTextGetDecodedText(FrameGetChild(FrameGetChild(Menu(), item), GM_START_MENU_ENTRY_LABEL), &text);
            if (text.Count() <= 1)
                return false;
        }
        return true;
    };
    SettleUntil(named);
    FrameUntilTexturesArrive();
    golden::Image picture;
    Frame(0, &picture);
    // The menu and the bar with a few pixels around them.
    MathRect menu, bar;
    FrameGetFrameRect(&menu, Menu());
    FrameGetFrameRect(&bar, Bar());
    MathVec2 screen;
    FrameGetScreenSize(&screen);
    const float sx = (float)picture.width / screen.x, sy = (float)picture.height / screen.y;
    const float left = MathMin(menu.x0, bar.x0) - 6, right = MathMax(menu.x1, bar.x1) + 6;
    const float low = MathMin(menu.y0, bar.y0) - 6, high = MathMax(menu.y1, bar.y1) + 6;
    const u32 x0 = (u32)MathMax(left * sx, 0.0f), x1 = (u32)MathMin(right * sx, (float)picture.width);
    const u32 top = (u32)MathMax((screen.y - high) * sy, 0.0f);
    const u32 bottom = (u32)MathMin((screen.y - low) * sy, (float)picture.height);
    golden::Image crop;
    crop.width = x1 - x0;
    crop.height = bottom - top;
    for (u32 y = top; y < bottom; ++y)
        for (u32 x = x0; x < x1; ++x)
            crop.argb.push_back(picture.argb[y * picture.width + x]);
    EXPECT_TRUE(golden::Match("start_menu_hud", crop));
}

} // namespace gmstartmenu_test
