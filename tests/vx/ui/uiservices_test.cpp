// The interface's services: the preferred district, the district rules,
// territory names, anchoring and the UI context.
#include <gtest/gtest.h>

#include "tests/vx/ui/ui_fixture.h"
#include "vx/const/const.h"
#include "vx/const/constdistrict.h"
#include "tests/support/mission_state.h"
#include "vx/mission/missioncli.h"
#include "vx/net/cli/gclogin.h"
#include "vx/ui/ui.h"
#include "vx/ui/game/gmapi.h"

namespace {

// The first map of the client data type, or of any other type.
u32 MapOfType(u32 type, bool same) {
    // Comparing the match with `same` serves both searches: true finds the first map of the type,
    // false the first map of another type. If there is none, the failure is recorded and the
    // caller goes on with map 0.
    for (u32 map = 0; map < CONST_MAPS; ++map)
        if ((ConstMissionGetClientData(map)->mapType == type) == same)
            return map;
    ADD_FAILURE() << "no map for type " << type;
    return 0;
}

using UiDistrict = UiWorld;

TEST_F(UiDistrict, PreferredDistrictTable) {
    // Type 19 is the one these rows treat as international; any other type stands for a plain map.
    const u32 plain = MapOfType(19, false);
    const u32 international = MapOfType(19, true);
    struct Row {
        const char *name;
        u32 map;
        i32 lastTerritory;
        u32 lastLanguage;
        i32 region, home;
        u32 districtLanguage; // of the current map
        i32 territory;
        u32 language;
    };
    // Territory 2 keeps a stored language 3 but not 6, so the current map's language 4 is used. A
    // stored territory 7 gives way to region 3; with 9 and region 8 both out of range, home region
    // 2 is left. On an international map the result is -2 unless the home region may not enter, as
    // with home 5.
    const Row rows[] = {
        {"last visit kept", plain, 2, 3, 0, 0, 0, 2, 3},
        {"language invalid in the territory: the map's", plain, 2, 6, 0, 0, 4, 2, 4},
        {"language 11 or more: the map's", plain, 2, 11, 0, 0, 9, 2, 9},
        {"other territories keep language 0", plain, 1, 3, 0, 0, 3, 1, 0},
        {"territory out of range: the region", plain, 7, 0, 3, 0, 0, 3, 0},
        {"region out of range too: the home region", plain, 9, 6, 8, 2, 5, 2, 5},
        {"international territory is kept (signed)", plain, -2, 0, 0, 0, 0, -2, 0},
        {"international map, home may enter", international, 2, 3, 0, 2, 0, -2, 0},
        {"international map, home 5 may not", international, 5, 0, 0, 5, 0, 5, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Preferences hold unsigned values, so -2 is stored as its 32-bit pattern and cast back to
        // signed in the check below.
        PrefSetValue(PREF_VALUE_DISTRICT_LAST_TERRITORY, (u32)row.lastTerritory);
        PrefSetValue(PREF_VALUE_DISTRICT_LAST_LANGUAGE, row.lastLanguage);
        GcSetRegion(row.region);
        GcTestSetHomeRegion(row.home);
        MissionStateSetDistrictLanguage(row.districtLanguage);
        // No row expects 99, so an output that is never written fails the check.
        u32 territory = 99, language = 99;
        UiGetPreferredDistrict(row.map, &territory, &language);
        EXPECT_EQ((i32)territory, row.territory);
        EXPECT_EQ(language, row.language);
    }
    // These values live outside the fixture's own members, so they are set back to 0 for the tests
    // that follow.
    MissionStateSetDistrictLanguage(0);
    GcTestSetHomeRegion(0);
    GcSetRegion(0);
}

TEST(UiDistrictRules, LanguagesAndRegionsTable) {
    for (u32 language = 0; language < 12; ++language) {
        // Languages 1, 6, 7, 8 and 11 fall back to 0 in territory 2. Territory 0 and the
        // international one give 0 for every language tried.
        const bool kept = language == 0 || (language >= 2 && language <= 5) || language == 9 || language == 10;
        EXPECT_EQ(DistrictLanguageGet(2, language), kept ? language : 0u) << language;
        EXPECT_EQ(DistrictLanguageGet(0, language), 0u);
        EXPECT_EQ(DistrictLanguageGet(TERRITORY_INTERNATIONAL, language), 0u);
    }
    struct Row {
        i32 home, territory;
        bool allowed;
    };
    // Homes 0 and 4 may enter each other's territory, while 5 and 6 may enter their own but not
    // the others tried. International play is open to home 0 and closed to 5 and 6; homes outside
    // the range, 7 and -1, are refused.
    const Row rows[] = {
        {0, 4, true},  {4, 0, true},   {0, 5, false}, {5, 5, true},  {5, 6, false}, {6, 6, true},
        {0, -2, true}, {5, -2, false}, {6, -2, false}, {7, 0, false}, {7, -2, false}, {-1, 0, false},
    };
    for (const Row &row : rows)
        EXPECT_EQ(DistrictRegionIsAllowed(row.home, row.territory), row.allowed) << row.home << " " << row.territory;
}

TEST(UiTerritoryNames, Table) {
    // Territories 5 and 6 share one text. -2 has a name of its own, while -1 and 7 get the same
    // fall-back text.
    const struct {
        i32 territory;
        u32 text;
    } rows[] = {{0, 2576}, {1, 2580}, {2, 2578}, {3, 2581}, {4, 2579}, {5, 2577},
                {6, 2577}, {-2, 2575}, {7, 100298}, {-1, 100298}};
    for (const auto &row : rows)
        EXPECT_EQ(UiTerritoryGetName(row.territory), row.text) << row.territory;
}

// Left 2 or right 8, bottom 4 or top 16, by the nearer edge; 0 on an axis
// where the centre is nearer than both edges, unless centring is off.
TEST(UiAnchor, FlagsTable) {
    const MathVec2 screen = {800, 600};
    struct Row {
        MathVec2 origin, size;
        u32 noCentre;
        u8 flags;
    };
    // A frame at x = 360, 100 wide, is 360 from the left edge and 340 from the right, with its
    // centre at 410, just 10 from the middle. It gets no horizontal flag, or the right one when
    // centring is off. A frame that sticks out past an edge is anchored to that edge.
    const Row rows[] = {
        {{10, 10}, {100, 50}, 0, UI_ANCHOR_LEFT | UI_ANCHOR_BOTTOM},
        {{690, 540}, {100, 50}, 0, UI_ANCHOR_RIGHT | UI_ANCHOR_TOP},
        {{350, 275}, {100, 50}, 0, 0},
        {{350, 275}, {100, 50}, 1, UI_ANCHOR_LEFT | UI_ANCHOR_BOTTOM}, // equal distances go left and down
        {{360, 10}, {100, 50}, 0, UI_ANCHOR_BOTTOM},
        {{360, 10}, {100, 50}, 1, UI_ANCHOR_RIGHT | UI_ANCHOR_BOTTOM},
        {{-20, 580}, {100, 50}, 0, UI_ANCHOR_LEFT | UI_ANCHOR_TOP}, // beyond the edges
    };
    for (const Row &row : rows)
        EXPECT_EQ(UiComputeAnchorFlags(row.origin, row.size, screen, row.noCentre), row.flags)
            << row.origin.x << "," << row.origin.y << " no centre " << row.noCentre;
}

using UiContextTest = UiWorld;

TEST_F(UiContextTest, IdentityChangeRestartsBothTimes) {
    UiContextCreate();
    // The same pointer is read after both UiContextSet calls, so the test relies on the context
    // being updated in place.
    UiContext *context = UiContextGet();
    const u32 start = context->firstMinutes;
    EXPECT_EQ(context->secondMinutes, start);
    PlatformClockAdvance(5 * 60000);
    // The zoom serves as a marker: 2.5 must survive the first set, and a restart must bring it
    // back to 1.
    GmContextGet()->mapZoom = 2.5f;
    UiContext same = *context;
    UiContextSet(&same);
    EXPECT_EQ(context->firstMinutes, start) << "the same identity keeps the times";
    EXPECT_EQ(GmContextGet()->mapZoom, 2.5f) << "and the game windows' settings";
    UiContext other = *context;
    // A single differing element is enough to count as another identity, and both times then move
    // to the clock's present value, five minutes after the start.
    other.identity[2] = 7;
    UiContextSet(&other);
    EXPECT_EQ(context->identity[2], 7u);
    EXPECT_EQ(context->firstMinutes, start + 5);
    EXPECT_EQ(context->secondMinutes, start + 5);
    EXPECT_EQ(GmContextGet()->mapZoom, 1.0f) << "another player's interface starts over";
    UiContextDestroy();
    EXPECT_FALSE(GmContextExists());
    // The statement runs in a child process, which must die with "s_context" in its error output,
    // so this process goes on unharmed.
    EXPECT_DEATH(UiContextGet(), "s_context");
}

} // namespace
