// The item image control: one item as the game windows show it, its icon
// on a plate inside a frame, the plate tinted by the item's rarity, with an
// optional key-hint glyph, status marks and a stack count, and the item
// tooltip attached. While the icon's file has not arrived a waiting image
// covers the control; it fades out when the file is there.
//
// The control draws in icon units: the icon spans (0, 0)-(0.8125, 1), y
// downwards from the top, scaled by the painted height x 10/9.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"

// What an item image shows.
enum : u32 {
    GM_CTL_ITEM_TYPE_ITEM = 0,   // an item of the item client
    GM_CTL_ITEM_TYPE_PVP = 1,    // a row of the PvP item table
    GM_CTL_ITEM_TYPE_UNLOCK = 2, // a row of the PvP unlock table
    GM_CTL_ITEM_TYPES = 3,       // unset
};

// Style flags (the create parameter's and message 73's).
enum : u32 {
    GM_CTL_ITEM_STYLE_NO_PLATE = 0x3,        // either bit
    GM_CTL_ITEM_STYLE_PLATE3 = 0x4,          // background and frame image 3
    GM_CTL_ITEM_STYLE_DIM = 0x8,             // frame image 2, icon at alpha 192, no tooltip
    GM_CTL_ITEM_STYLE_STACK = 0x20,          // show the stack count
    GM_CTL_ITEM_STYLE_MARK_A = 0x40,         // status mark A
    GM_CTL_ITEM_STYLE_MARK_B = 0x80,         // status mark B (wins over A)
    GM_CTL_ITEM_STYLE_TIP_OTHER_SIDE = 0x100,
    GM_CTL_ITEM_STYLE_PLACEHOLDER = 0x200,   // the placeholder icon instead of the item's
    GM_CTL_ITEM_STYLE_NO_TIP = 0x400,
    GM_CTL_ITEM_STYLE_FRAME1 = 0x800,
    GM_CTL_ITEM_STYLE_PLATE2 = 0x1000,
};

// Control messages.
enum : u32 {
    GM_CTL_ITEM_MSG_GET_ITEM = 70,    // out u32
    GM_CTL_ITEM_MSG_GET_COUNT = 71,   // out u32: override, else quantity, else 0
    GM_CTL_ITEM_MSG_SET_COUNT = 72,   // value: count override (at most ITEM_STACK_SIZE_MAX) or -1
    GM_CTL_ITEM_MSG_SET_STYLES = 73,  // value
    GM_CTL_ITEM_MSG_SET_KEY = 74,     // value: key-hint character, 0 none
    GM_CTL_ITEM_MSG_SET_ITEM = 75,    // GmCtlItemImageItem *
    GM_CTL_ITEM_MSG_SET_SIZE = 76,    // float[2] measured size
};

constexpr u32 ITEM_STACK_SIZE_MAX = 250;
constexpr u32 GM_CTL_ITEM_COUNT_NONE = 0xFFFFFFFF;
// The most a stack count shows; larger quantities show this.
constexpr u32 GM_CTL_ITEM_COUNT_SHOWN_MAX = 9999;
// Notification of the waiting image to its control once it starts fading.
constexpr u32 GM_CTL_ITEM_NOTIFY_FILE_READY = 6;
// The flag preference that tints plates by rarity.
constexpr u32 GM_CTL_ITEM_PREF_RARITY = 88;

// Art (archive file ids).
enum : u32 {
    GM_CTL_ITEM_FILE_PLATE = 108152,
    GM_CTL_ITEM_FILE_GLYPHS = 143031,
    GM_CTL_ITEM_FILE_FRAME = 108154,
    GM_CTL_ITEM_FILE_DIGITS = 107278,
    GM_CTL_ITEM_FILE_MARK_B = 337391,
    GM_CTL_ITEM_FILE_PLACEHOLDER = 197730,
    GM_CTL_ITEM_FILE_WAITING = 257172,
};

// Content layers of the parts.
enum : u32 {
    GM_CTL_ITEM_LAYER_PLATE = 1,
    GM_CTL_ITEM_LAYER_ICON = 2,
    GM_CTL_ITEM_LAYER_FRAME = 4,
    GM_CTL_ITEM_LAYER_MARKS = 5, // status marks and the key glyph
    GM_CTL_ITEM_LAYER_DIGITS = 6,
};

// Seconds between the waiting image's checks for the file, and of its fade.
constexpr float GM_CTL_ITEM_WAIT_CHECK_SECONDS = 0.1f;
constexpr float GM_CTL_ITEM_WAIT_FADE_SECONDS = 0.75f;

// Create parameter (optional) and message 75's argument.
struct GmCtlItemImageCreate {
    u32 styles;
    u32 extra; // a PvP item's second word for its icon
    u32 item;  // item id, PvP item index or unlock index; 0 none
    u32 type;  // GM_CTL_ITEM_TYPE_*
};
struct GmCtlItemImageItem {
    u32 extra;
    u32 item;
    u32 type;
};

int GmCtlItemImageProc(const FrameMsgHdr &hdr, void *msg, void *out);
// The waiting image (child code 0 of the control).
int GmCtlItemImageWaitProc(const FrameMsgHdr &hdr, void *msg, void *out);

// The digits the stack count shows, left to right (at most four; the
// count is shown as at most GM_CTL_ITEM_COUNT_SHOWN_MAX); returns how many.
// A count of 1 or 0 shows none.
u32 GmCtlItemImageStackDigits(u32 count, u32 digits[4]);
// The glyph of a key-hint character, or -1 for one without a glyph.
i32 GmCtlItemImageKeyGlyph(u32 character);
// The plate's tint for an item's flags (rarity), white for none.
u32 GmCtlItemImagePlateColor(u32 itemFlags);
