// The gold display: an amount of money as platinum (thousands) and gold, each
// beside its coin icon. Windows show prices and balances with it; by its
// styles it follows the character's or the account storage's gold itself,
// turns the amount red while the player cannot afford it, and lets the
// player drag gold out of its coins.
//
// Money is counted in unsigned 32-bit gold; a platinum is 1000 gold. A
// character carries at most GM_GOLD_CARRIED_MAX gold and the account
// storage holds at most GM_GOLD_STORAGE_MAX.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/frameimagelist.h"
#include "engine/frame/framemsg.h"

constexpr u32 GM_GOLD_PER_PLATINUM = 1000;
constexpr u32 GM_GOLD_CARRIED_MAX = 100000;
constexpr u32 GM_GOLD_STORAGE_MAX = 1000000;

// Frame styles of the display (given by the creator).
enum : u32 {
    GM_GOLD_STYLE_LEFT = 0x1000,         // the row starts at the left edge (else it ends at the right)
    GM_GOLD_STYLE_ALWAYS_PLATINUM = 0x2000, // the platinum shows even below 1000
    GM_GOLD_STYLE_NO_DRAG = 0x4000,      // the coins are not drag sources
    GM_GOLD_STYLE_CHARACTER = 0x8000,    // shows the character's gold as it changes
    GM_GOLD_STYLE_STORAGE = 0x10000,     // shows the storage's gold (ignored with CHARACTER)
    GM_GOLD_STYLE_AFFORD = 0x20000,      // red while the character's gold is below the amount
    GM_GOLD_STYLE_AFFORD_ACCOUNT = 0x40000, // red while character and storage gold together are below it
    GM_GOLD_STYLE_GOLD_ONLY = 0x80000,   // the whole amount as one number, no platinum, a label after it
};

// Messages.
enum : u32 {
    GM_GOLD_MSG_SET_VALUE = 70, // u32 amount as the value
};
// Notification to the owner: a gold drag out of a coin ended; param1 the
// frame system's drag-end record (const FrameMsgDrag *).
constexpr u32 GM_GOLD_NOTIFY_DRAG_END = 6;

// Children by control code.
enum : i32 {
    GM_GOLD_CHILD_GOLD_ICON = 0,
    GM_GOLD_CHILD_PLATINUM_ICON = 1,
    GM_GOLD_CHILD_GOLD_TEXT = 2,
    GM_GOLD_CHILD_PLATINUM_TEXT = 3,
    GM_GOLD_CHILD_LABEL = 4,
};

// The coin image list: image 0 the platinum coin, image 1 the gold coin.
enum : u32 {
    GM_GOLD_IMAGE_PLATINUM = 0,
    GM_GOLD_IMAGE_GOLD = 1,
};
// Its art: two 32 x 32 coins side by side.
constexpr u32 GM_GOLD_COIN_ART = 122674;
constexpr float GM_GOLD_COIN_SIZE = 32.0f;
// A new reference to the coin images (the caller releases it), or null
// when the art cannot be read.
HFrameImageList GmGoldCreateCoinImages();

// The coins' tooltips.
constexpr u32 GM_GOLD_TEXT_TIP_GOLD = 765;
constexpr u32 GM_GOLD_TEXT_TIP_PLATINUM = 766;

// Text colours of the amounts.
constexpr u32 GM_GOLD_COLOR_AMOUNT = 0xFFFFEAB8;
constexpr u32 GM_GOLD_COLOR_UNAFFORDABLE = 0xFFFC423B;

// Drag kinds of gold out of a coin (no payload).
enum : u32 {
    GM_GOLD_DRAG_CHARACTER = 3,
    GM_GOLD_DRAG_STORAGE = 4,
};

// Frame styles of a coin icon: which gold it lets the player drag; an icon
// with neither is disabled.
enum : u32 {
    GM_GOLD_ICON_STYLE_CHARACTER = 0x1000,
    GM_GOLD_ICON_STYLE_STORAGE = 0x2000,
};
// A coin icon's create record; the icon holds its own reference to the list.
struct GmGoldIconCreate {
    u32 imageIndex;
    HFrameImageList imageList;
};

int GmGoldProc(const FrameMsgHdr &hdr, void *msg, void *out);
int GmGoldIconProc(const FrameMsgHdr &hdr, void *msg, void *out);

// The character's and the storage's gold; 0 while no inventory is held.
u32 GmGoldCarried();
u32 GmGoldStored();
