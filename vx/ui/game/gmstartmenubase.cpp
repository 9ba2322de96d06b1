// The start menu's items (see gmstartmenubase.h).
#include "vx/ui/game/gmstartmenubase.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/array.h"
#include "engine/frame/framekey.h"
#include "engine/text/text.h"
#include "vx/char/cli/chcliscore.h"
#include "vx/mission/missioncli.h"
#include "vx/mission/missionmap.h"
#include "vx/party/partycli.h"
#include "vx/pref/pref.h"

const u32 START_MENU_FLAGS[START_MENU_ITEMS] = {
    0x48, 0x48, 0x40, 0, 0, 0, 0, 0x48, 0, 0x4, 0x480, 0x100, 0, 0x10, 0x1200, 0x40, 0x2000,
};

namespace {
namespace start_menu_base {

// The key command of each item; 194 and 191 serve two items each, whose
// rules let at most one of each pair be shown at a time.
constexpr u32 START_MENU_KEYS[START_MENU_ITEMS] = {
    184, 138, 143, 135, 185, 186, 228, 139, 140, 182, 194, 194, 141, 191, 191, 142, 189,
};
constexpr u32 START_MENU_TEXTS[START_MENU_ITEMS] = {
    843, 844, 35893, 846, 847, 848, 69098, 849, 850, 851, 852, 853, 854, 855, 47732, 856, 1151,
};
// Icon blocks of four images; items 13 and 14 share one.
constexpr u32 START_MENU_ICON_BLOCKS[START_MENU_ITEMS] = {
    2, 0, 3, 9, 8, 7, 17, 1, 6, 12, 14, 15, 11, 13, 13, 5, 10,
};
// Window preferences 35..50, items 10 and 11 sharing 45, 13 and 14 sharing
// 47; 48 belongs to no item.
constexpr u32 START_MENU_WINDOW_PREFS[START_MENU_ITEMS] = {
    35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 45, 46, 47, 47, 49, 50,
};

// Item 2's name on chapter-5 maps.
constexpr u32 TEXT_DECK_BUILDER_CHAPTER_5 = 78943;
constexpr u32 ITEM_DECK_BUILDER = 2;
// Map flags and the map type the usable rules look at.
constexpr u32 MAP_FLAG_SCORES = 0x40000;
constexpr u32 MAP_FLAG_NO_PARTY_SEARCH = 0x80000;
constexpr u32 MAP_TYPE_NO_MAP_WINDOW = 4;

void AssertItem(u32 item) {
    if (!(item < START_MENU_ITEMS))
        AssertFail("item < START_MENU_ITEMS", __FILE__, __LINE__);
}

bool OnGameMap() {
    return MissionCliGetMap() == MISSION_MAP_GAME;
}

bool OnScoreMap() {
    return OnGameMap() && (MissionCliGetMapFlags() & MAP_FLAG_SCORES);
}

// Whether the score history has a first entry. The cursor moves past the
// first column that holds scores, or to the end of a history without one,
// so the column before it holds scores exactly when there is an entry.
bool HasScoreHistory() {
    u32 cursor = 0;
    CharCliGetScoreEntry(&cursor);
    if (!cursor)
        return false;
    CArray<u32> values;
    CharCliGetScoreColumnValues(cursor - 1, 0, &values);
    return values.Count() != 0;
}

} // namespace start_menu_base
} // namespace


const char16_t *GmStartMenuItemGetName(u32 item) {
    start_menu_base::AssertItem(item);
    if (item == start_menu_base::ITEM_DECK_BUILDER && MissionCliMapIsChapter5())
        return TextEncodeId(start_menu_base::TEXT_DECK_BUILDER_CHAPTER_5);
    return TextEncodeId(start_menu_base::START_MENU_TEXTS[item]);
}

bool GmStartMenuItemIsVisible(u32 item) {
    start_menu_base::AssertItem(item);
    const u32 flags = START_MENU_FLAGS[item];
    if ((flags & START_MENU_SHOWN_DEVELOPER) && !MissionCliIsDeveloper())
        return false;
    if ((flags & START_MENU_SHOWN_GAME_MASTER) && !MissionCliIsDeveloper() && !MissionCliIsGameMaster())
        return false;
    if ((flags & START_MENU_SHOWN_GAME_MAP) && MissionCliGetMap() != MISSION_MAP_GAME)
        return false;
    if ((flags & START_MENU_SHOWN_OUTPOST) && MissionCliGetMap() != MISSION_MAP_OUTPOST)
        return false;
    if ((flags & START_MENU_SHOWN_OBSERVING) && !MissionCliIsObserver())
        return false;
    if ((flags & START_MENU_SHOWN_NOT_OBSERVING) && MissionCliIsObserver())
        return false;
    return true;
}

bool GmStartMenuItemIsUsable(u32 item) {
    start_menu_base::AssertItem(item);
    const u32 flags = START_MENU_FLAGS[item];
    if ((flags & START_MENU_USABLE_GAME_MAP_40000) && !start_menu_base::OnScoreMap())
        return false;
    if ((flags & START_MENU_USABLE_OUTPOST) && MissionCliGetMap() != MISSION_MAP_OUTPOST)
        return false;
    if ((flags & START_MENU_USABLE_NOT_OBSERVING) && MissionCliIsObserver())
        return false;
    if ((flags & START_MENU_USABLE_NOT_MAP_TYPE_4) && MissionCliGetMapType() == start_menu_base::MAP_TYPE_NO_MAP_WINDOW)
        return false;
    if ((flags & START_MENU_USABLE_NOT_MAP_FLAG_80000) && (MissionCliGetMapFlags() & start_menu_base::MAP_FLAG_NO_PARTY_SEARCH))
        return false;
    if ((flags & START_MENU_USABLE_SCORES) && !start_menu_base::OnScoreMap() && !start_menu_base::HasScoreHistory())
        return false;
    if ((flags & START_MENU_USABLE_NOT_CHAPTER_5) && start_menu_base::OnGameMap() && MissionCliMapIsChapter5())
        return false;
    return true;
}

bool GmStartMenuItemIsAvailable(u32 item) {
    if (!GmStartMenuItemIsVisible(item) || !GmStartMenuItemIsUsable(item))
        return false;
    return item != START_MENU_ITEM_PARTY_SEARCH || PartyCliGetPartyId() != 0;
}

void GmStartMenuItemGetKey(u32 item, u32 *keyCommand, u32 *osKey) {
    start_menu_base::AssertItem(item);
    if (keyCommand)
        *keyCommand = start_menu_base::START_MENU_KEYS[item];
    if (!osKey)
        return;
    u32 cursor = 0;
    if (!FrameEnumOsKey(start_menu_base::START_MENU_KEYS[item], &cursor, osKey))
        *osKey = START_MENU_NO_KEY;
}

bool GmStartMenuItemIsPinned(u32 item) {
    PrefWindow window;
    PrefGetWindow(GmStartMenuItemGetWindowPref(item), &window);
    return !(window.flags & PREF_WINDOW_DEFAULT);
}

u32 GmStartMenuItemFromKey(u32 keyCommand, u32 *counter) {
    if (!counter)
        AssertFail("counter", __FILE__, __LINE__);
    u32 matches = 0;
    for (u32 item = 0; item < START_MENU_ITEMS; ++item) {
        if (start_menu_base::START_MENU_KEYS[item] != keyCommand)
            continue;
        if (matches++ == *counter) {
            ++*counter;
            return item;
        }
    }
    return START_MENU_ITEMS;
}

u32 GmStartMenuItemGetWindowPref(u32 item) {
    start_menu_base::AssertItem(item);
    return start_menu_base::START_MENU_WINDOW_PREFS[item];
}

u32 GmStartMenuItemGetImageBase(u32 item) {
    start_menu_base::AssertItem(item);
    return start_menu_base::START_MENU_ICON_BLOCKS[item] * 4;
}
