// The trade window: the floating dialog in which the player and another
// player exchange items and gold. The game view opens it when the trade
// client broadcasts UI_MSG_TRADE_START: a request from the partner first
// shows as a prompt (view or decline), a trade the player started opens
// straight to the offers. It shows the partner's offer (a gold display and
// a read-only cart) and the player's own (a gold and platinum entry and an
// editable cart), sends the player's requests to the trade client one at a
// time and keeps its own state while the server answers.
//
// A refused request restores the controls for the unchanged state. A
// request that the trade client itself refuses (its state disagrees with
// the window's) makes the window read the client's state again and go on.
//
// Client thread only (frame messages).
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"

// Trade states (m_tradeState).
enum : u32 {
    TRADE_STATE_NONE = 0,       // the partner's request is shown as a prompt
    TRADE_STATE_EDIT = 1,       // the player composes an offer
    TRADE_STATE_OFFERED = 2,    // the offer is submitted to the partner
    TRADE_STATE_ACCEPTED = 3,   // the player accepted the exchange
    TRADE_STATE_FINALIZING = 4, // the server completes the exchange
    TRADE_STATE_CLOSING = 5,    // the cancel was confirmed
};

// The request in flight (m_tradeTransaction).
enum : u32 {
    TRADE_TRANSACT_NONE = 0,
    TRADE_TRANSACT_CANCEL = 1,
    TRADE_TRANSACT_ACCEPT = 2,
    TRADE_TRANSACT_UNACCEPT = 3,
    TRADE_TRANSACT_ADD_ITEM = 4,
    TRADE_TRANSACT_REMOVE_ITEM = 5,
    TRADE_TRANSACT_OFFER = 6,
    TRADE_TRANSACT_RETRACT = 7,
};

// Bits of m_partnerFlags.
enum : u32 {
    TRADE_PARTNER_RETRACTED_ONCE = 0x1, // the partner took an offer back during this trade
    TRADE_PARTNER_SUBMITTED = 0x2,      // the partner's offer is submitted
};

// Children by control code.
enum : i32 {
    GM_TRADE_CHILD_BTN_MODIFY = 0,
    GM_TRADE_CHILD_BTN_CANCEL = 1,
    GM_TRADE_CHILD_BTN_ACCEPT = 2,
    GM_TRADE_CHILD_TXT_PARTNER_OFFER = 3,
    GM_TRADE_CHILD_TXT_PARTNER_MODIFYING = 4,
    GM_TRADE_CHILD_TXT_WARN_MODIFIED = 5,
    GM_TRADE_CHILD_TXT_PLAYER_OFFER = 6,
    GM_TRADE_CHILD_CART_PARTNER = 7,
    GM_TRADE_CHILD_CART_PLAYER = 8,
    GM_TRADE_CHILD_GOLD_PARTNER = 9,
    GM_TRADE_CHILD_GOLD_EDIT_PLAYER = 10,
    GM_TRADE_CHILD_CONFIRM_BOX = 11,
    GM_TRADE_CHILD_TXT_PROMPT = 12,
    GM_TRADE_CHILD_BTN_DECLINE = 13,
    GM_TRADE_CHILD_BTN_VIEW = 14,
};

// Window messages (from the game view).
enum : u32 {
    GM_TRADE_MSG_VIEW = 70,        // presses "BtnView"
    GM_TRADE_MSG_IS_PAST_PROMPT = 71, // -; int 1 past the prompt, else 0
    GM_TRADE_MSG_GET_PARTNER = 72, // -; int the partner's player id
};

// Notifications to the owner.
enum : u32 {
    GM_TRADE_NOTIFY_ENDED = 6,  // a trade past the prompt ended (cancelled, completed or closed)
    GM_TRADE_NOTIFY_OPENED = 7, // the player opened the trade from the prompt
};

// The create record: the payload of UI_MSG_TRADE_START.
struct GmTradeCreate {
    u32 incoming; // nonzero: the partner's request, shown as a prompt
    u32 partnerPlayerId;
};

// Texts, sounds and the chat channel of the trade's lines.
enum : u32 {
    GM_TRADE_TEXT_EMPTY = 1,
    GM_TRADE_TEXT_SEPARATOR = 2,
    GM_TRADE_TEXT_LIST_SEPARATOR = 9,
    GM_TRADE_TEXT_CANCEL = 24,
    GM_TRADE_TEXT_YES = 25,
    GM_TRADE_TEXT_NO = 26,
    GM_TRADE_TEXT_ACCEPT = 35,
    GM_TRADE_TEXT_DECLINE = 19,
    GM_TRADE_TEXT_TITLE = 1099,            // the partner's name
    GM_TRADE_TEXT_PARTNER_GAVE = 1100,     // the partner's name, the list
    GM_TRADE_TEXT_PLAYER_GAVE = 1101,      // the partner's name, the list
    GM_TRADE_TEXT_RETRACT = 1102,
    GM_TRADE_TEXT_DECLINED = 1103,         // the partner's name
    GM_TRADE_TEXT_PARTNER_OFFER = 1104,    // the partner's name
    GM_TRADE_TEXT_PARTNER_CHANGING = 1105, // the partner's name, the offer count
    GM_TRADE_TEXT_PLAYER_OFFER = 1106,
    GM_TRADE_TEXT_SUBMIT = 1107,
    GM_TRADE_TEXT_PROMPT = 1108,           // the partner's name
    GM_TRADE_TEXT_VIEW = 1109,
    GM_TRADE_TEXT_CONFIRM_DESCRIBED = 1110, // the names of items with descriptions
    GM_TRADE_TEXT_CANCELLED = 1113,
    GM_TRADE_TEXT_WARN_MODIFIED = 40466,
    GM_TRADE_TEXT_PARTNER_COMPOSING = 73528, // the partner's name, the offer count
    GM_TRADE_TEXT_CONFIRM_SPECIAL = 77619,   // the names of the items listed apart
    GM_TRADE_TEXT_CONFIRM_QUESTION = 77620,
    GM_TRADE_TEXT_NONE = 100298,
    GM_TRADE_SOUND_CANCELLED = 134907,
    GM_TRADE_SOUND_COMPLETED = 134909,
    GM_TRADE_CHAT_CHANNEL = 10,
};

// Item-data flags the window reads: listed apart in the acceptance's
// confirmation; named with the quantity in the summary.
constexpr u32 GM_TRADE_ITEM_FLAG_LIST_APART = 0x40000000;
constexpr u32 GM_TRADE_ITEM_FLAG_NAME_COUNT = 0x80000;

// The shortest width of the window's buttons, and the height of the
// partner's offer row.
constexpr float GM_TRADE_BUTTON_MIN_WIDTH = 100;
constexpr float GM_TRADE_PARTNER_ROW_HEIGHT = 14;

// The window's procedure (the game view's row DLG_TRADE).
int GmTradeProc(const FrameMsgHdr &hdr, void *msg, void *out);
