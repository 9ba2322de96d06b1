// The trade cart: the items of one side of a player trade, a header that
// names them and one row of seven item slots. The player fills the editable
// cart by dragging items from the carried bags onto its slots and empties a
// slot by double-clicking it or dragging the item out; the owner (the trade
// window) hears of every change and mirrors it to the trade client. A
// disabled cart only shows what its owner puts into it (the partner's
// offer) and is drawn dimmed.
//
// Slots stay packed: items occupy the first slots in the order in which
// they were added. A stack of more than one asks for the amount through the
// item split dialog (child GM_TRADE_CART_CHILD_SPLIT) before it is added.
//
// Client thread only (frame messages).
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"

constexpr u32 GM_TRADE_CART_SLOTS = 7;

// Frame style of a read-only cart.
constexpr u32 GM_TRADE_CART_STYLE_DISABLED = 0x1000;

// Children of the cart; the slots are the list's items 0 to 6.
enum : i32 {
    GM_TRADE_CART_CHILD_HEADER = 0,
    GM_TRADE_CART_CHILD_LIST = 1,
    GM_TRADE_CART_CHILD_SPLIT = 2,
};

// Cart messages.
enum : u32 {
    GM_TRADE_CART_MSG_SHOW_ITEM = 70,    // const GmTradeCartEntry *: added without telling the owner
    GM_TRADE_CART_MSG_CONFIRM = 71,      // the owner took the player's last addition
    GM_TRADE_CART_MSG_EMPTY = 72,        // every slot emptied, each told to the owner
    GM_TRADE_CART_MSG_UNDO = 73,         // the player's unconfirmed addition emptied without telling (refused)
    GM_TRADE_CART_MSG_SET_DISABLED = 74, // value: nonzero read-only
    GM_TRADE_CART_MSG_FREEZE = 75,       // value: nonzero keeps every slot filled
};

// Notifications to the owner; the first parameter points to a
// GmTradeCartEntry.
enum : u32 {
    GM_TRADE_CART_NOTIFY_ADDED = 6,   // the player put an item into the cart
    GM_TRADE_CART_NOTIFY_REMOVED = 7, // an occupied slot was emptied
};

// What a slot asks of its cart (through the frame list's item
// notification); the answer is the notification's result.
enum : u32 {
    GM_TRADE_SLOT_ASK_DISABLED = 6, // 1 when the cart is read-only
    GM_TRADE_SLOT_ASK_IS_NEW = 7,   // parameter item: 1 when it is not in the cart yet
    GM_TRADE_SLOT_ASK_SET = 8,      // parameter item: added (asking the amount); 0: the slot emptied and packed
};

// Flags of the cart record.
enum : u32 {
    GM_TRADE_CART_FLAG_UNCONFIRMED = 0x1, // the last item was added by the player; the owner has not taken it yet
    GM_TRADE_CART_FLAG_FROZEN = 0x2,      // no slot may be emptied
};

// A slot's image styles: the stack count always, the accepting outline
// while a drag hovers, dimmed while its own item is dragged away.
enum : u32 {
    GM_TRADE_SLOT_IMAGE_STYLES = 0x20,
    GM_TRADE_SLOT_IMAGE_HOVER = 0x800,
    GM_TRADE_SLOT_IMAGE_DRAGGED = 0x1000,
};

// The slots' drags carry a pointer to the item id, as the bags' drags of
// items (GMVIEW_DRAG_ITEM) and bags (GMVIEW_DRAG_BAG) do. A drop effect of
// 3 accepts, 5 tells the source that a target took the item.
constexpr u32 GM_TRADE_DRAG_CART_ITEM = 7;
constexpr unsigned_ptr GM_TRADE_DROP_ACCEPTED = 3;
constexpr unsigned_ptr GM_TRADE_DROP_TAKEN = 5;

// Art and texts.
enum : u32 {
    GM_TRADE_FILE_CURSOR_ACCEPT = 9075,
    GM_TRADE_FILE_CURSOR_REFUSE = 8957,
    GM_TRADE_FILE_CURSOR_REFUSE_FILE = 89820,
    GM_TRADE_TEXT_HEADER = 1,       // the empty start of the header
    GM_TRADE_TEXT_JOIN = 8,         // "%str1%": joins two names with ". "
    GM_TRADE_TEXT_SINGLE = 75295,   // one item: its name as the parameter
    GM_TRADE_TEXT_SPLIT_OK = 1097,  // the split dialog's confirm button
    GM_TRADE_TEXT_SPLIT_ASK = 1098, // its prompt
};

// The dimming of a read-only cart: a white veil at half alpha on content
// layer 8.
constexpr u32 GM_TRADE_CART_DIM_COLOUR = 0x80FFFFFF;
constexpr u32 GM_TRADE_CART_DIM_MATERIAL_FLAGS = 992;
constexpr u32 GM_TRADE_CART_DIM_LAYER = 8;
constexpr i32 GM_TRADE_CART_HEADER_LAYER = 21;

// A slot's measured size, and the drag image's size and hot spot.
constexpr float GM_TRADE_SLOT_WIDTH = 52, GM_TRADE_SLOT_HEIGHT = 64;
constexpr float GM_TRADE_DRAG_IMAGE_WIDTH = 39, GM_TRADE_DRAG_IMAGE_HEIGHT = 48;
constexpr float GM_TRADE_DRAG_HOT_X = 19.5f, GM_TRADE_DRAG_HOT_Y = 24;
// Squared distance the pointer moves from the press before a drag starts.
constexpr float GM_TRADE_DRAG_START_DISTANCE_SQ = 9;

struct GmTradeCartEntry {
    u32 item;
    u32 quantity;
};

int GmTradeCartProc(const FrameMsgHdr &hdr, void *msg, void *out);
// A slot: pushed on an item image control (the frame list's item).
int GmTradeSlotProc(const FrameMsgHdr &hdr, void *msg, void *out);
