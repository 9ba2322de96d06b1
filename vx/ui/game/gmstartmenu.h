// The start menu bar: the button of the heads-up display that opens the
// start menu, a popup list of the start menu items shown now
// (gmstartmenubase.h), grouped by separators, each entry with the item's
// icon, name and key. Choosing an entry asks the game view to open the
// item; dragging an entry out of the menu pins the item's icon on the game
// screen (gmstartmenuicon.h). The game view creates the bar as its child
// "StartMenuBar" and toggles the menu on a key command.
//
// A press on the bar opens the menu; moving on with the button held (4
// units or more) highlights the entry under the mouse and the release
// chooses it, so a press, a drag and a release choose in one gesture.
#pragma once

#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/frame/frame.h"

// Notifications of the bar to its parent. PIN: param1 the item, param2
// points to the drop point (a MathVec2 in the parent's client units, valid
// during the call). CHOSEN: param1 the item.
enum : u32 {
    GM_START_MENU_BAR_NOTIFY_PIN = 9,
    GM_START_MENU_BAR_NOTIFY_CHOSEN = 10,
};
// Messages: the bar's toggle; the menu's choose and highlight (a MathVec2
// in the menu's client units); an entry's highlight (the flag as the
// value).
enum : u32 {
    GM_START_MENU_BAR_MSG_TOGGLE = 81,
    GM_START_MENU_MSG_CHOOSE = 70,
    GM_START_MENU_MSG_HIGHLIGHT = 71,
    GM_START_MENU_ENTRY_MSG_HIGHLIGHT = 70,
};
// The menu is the bar's child of this code while it is open; its entries
// are its children of the item's code, the separators codes -16 to -14.
constexpr i32 GM_START_MENU_CODE = 0;
// An entry's children.
enum : i32 {
    GM_START_MENU_ENTRY_ICON = 0,
    GM_START_MENU_ENTRY_SELECTION = 1,
    GM_START_MENU_ENTRY_LABEL = 2,
    GM_START_MENU_ENTRY_KEY = 3,
};
// The menu's rows top to bottom; START_MENU_ITEMS stands for a separator.
constexpr u32 START_MENU_ORDER_ROWS = 20;
extern const u32 START_MENU_ORDER[START_MENU_ORDER_ROWS];
// Geometry: the bar's measured size, the menu's least width, an entry's
// height, the press-and-move distance (squared) that starts the tracked
// selection on the bar and the pin drag on an entry.
constexpr float GM_START_MENU_BAR_WIDTH = 84, GM_START_MENU_BAR_HEIGHT = 21;
constexpr float GM_START_MENU_MIN_WIDTH = 180;
constexpr float GM_START_MENU_ENTRY_HEIGHT = 24;
constexpr float GM_START_MENU_TRACK_START = 16;
// Label colours of an entry: usable, and not usable (also its key).
constexpr u32 GM_START_MENU_COLOR_USABLE = 0xFFFFEAB8;
constexpr u32 GM_START_MENU_COLOR_REFUSED = 0xFFA0A0A0;

int GmStartMenuBarProc(const FrameMsgHdr &hdr, void *msg, void *out);
int GmStartMenuProc(const FrameMsgHdr &hdr, void *msg, void *out);
int GmStartMenuEntryProc(const FrameMsgHdr &hdr, void *msg, void *out);
// Opens the bar's menu, or closes the open one.
void GmStartMenuToggle(FrameId bar);
// The item of the entry under the point (menu client units): the first
// child in child order whose rectangle holds it; START_MENU_ITEMS for a
// separator or no child.
u32 GmStartMenuHitTest(FrameId menu, const MathVec2 &point);
