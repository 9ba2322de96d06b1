// The start menu's items: the seventeen actions of the game screen that the
// start menu offers (inventory, attributes, friends, guild, map, quest log
// and so on), the rules that decide whether an item is shown and whether it
// can be used now, the key command of each item, and where a pinned item's
// icon sits (its window preference). The menu and its bar are gmstartmenu.h,
// the pinned icons gmstartmenuicon.h; the game view opens the windows.
//
// Item indexes run 0..16; START_MENU_ITEMS means "no item" wherever an item
// is returned. Every operation that takes an item asserts that it is below
// START_MENU_ITEMS: only the client's own code passes items.
#pragma once

#include "base/rtl/types.h"

enum : u32 {
    START_MENU_ITEMS = 17,
};

// The rule bits of an item (START_MENU_FLAGS). Shown rules: the item is
// shown only when each bit it has holds.
constexpr u32 START_MENU_SHOWN_DEVELOPER = 0x1;     // the player is a developer
constexpr u32 START_MENU_SHOWN_GAME_MASTER = 0x2;   // a developer or a game master
constexpr u32 START_MENU_SHOWN_GAME_MAP = 0x10;     // the map is a game map
constexpr u32 START_MENU_SHOWN_NOT_OBSERVING = 0x80;
constexpr u32 START_MENU_SHOWN_OBSERVING = 0x100;
constexpr u32 START_MENU_SHOWN_OUTPOST = 0x200;
// Usable rules: the item is refused when a bit it has refuses it.
constexpr u32 START_MENU_USABLE_NOT_MAP_TYPE_4 = 0x4;        // refused on maps of type 4
constexpr u32 START_MENU_USABLE_NOT_CHAPTER_5 = 0x8;         // refused on chapter-5 game maps
constexpr u32 START_MENU_USABLE_NOT_OBSERVING = 0x40;
constexpr u32 START_MENU_USABLE_OUTPOST = 0x400;             // refused but in an outpost
constexpr u32 START_MENU_USABLE_GAME_MAP_40000 = 0x800;      // refused but on a game map with map flag 0x40000
constexpr u32 START_MENU_USABLE_NOT_MAP_FLAG_80000 = 0x1000; // refused on maps with map flag 0x80000
constexpr u32 START_MENU_USABLE_SCORES = 0x2000;             // a game map with 0x40000, or a score history
extern const u32 START_MENU_FLAGS[START_MENU_ITEMS];

// The item of the party search, which also needs a party to be available.
constexpr u32 START_MENU_ITEM_PARTY_SEARCH = 14;
// The keyboard key GmStartMenuItemGetKey gives when none is bound.
constexpr u32 START_MENU_NO_KEY = 117;

// The item's name: the coded text of its text id (item 2 on chapter-5 maps
// its other name).
const char16_t *GmStartMenuItemGetName(u32 item);
bool GmStartMenuItemIsVisible(u32 item);
bool GmStartMenuItemIsUsable(u32 item);
// Shown and usable, and for the party search also in a party. The game view
// asks it before it opens an item.
bool GmStartMenuItemIsAvailable(u32 item);
// The item's key command and the first keyboard key bound to it
// (START_MENU_NO_KEY when none); either output may be null.
void GmStartMenuItemGetKey(u32 item, u32 *keyCommand, u32 *osKey);
// Whether the item's icon is pinned on the game screen: its window
// preference lacks the default bit.
bool GmStartMenuItemIsPinned(u32 item);
// The next item bound to the key command: items 0..16 are scanned in order
// and those bound to the key counted; the one whose count equals *counter
// is returned and *counter incremented; START_MENU_ITEMS when no further
// item is bound.
u32 GmStartMenuItemFromKey(u32 keyCommand, u32 *counter);
// The window preference that holds the item's icon placement.
u32 GmStartMenuItemGetWindowPref(u32 item);
// The first of the item's four images in the icon image list (normal,
// highlighted, pushed, pushed and highlighted).
u32 GmStartMenuItemGetImageBase(u32 item);
