// The trade client: the client's side of one trade session between the
// player and another player. The trade window calls the requests below;
// each sends one message and stays outstanding until the server's result
// (message 1) settles it, and while one is outstanding every other request
// is refused. The server opens and ends the session, tells the partner's
// offer and the offer count, and the client tells the window through the UI
// messages below.
//
// Context in property slot PROP_SLOT_TRADE. Client thread only.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "net/msg/msgdef.h"

// Game channel ids; the trade messages have their own small ids.
enum : u32 {
    TRADE_MSG_CLI_ANSWER = 0,         // i32 partner: the client takes part in the incoming trade
    TRADE_MSG_CLI_CANCEL = 1,         // none: cancels or declines the trade
    TRADE_MSG_CLI_ADD_ITEM = 2,       // i32 item, i8 quantity
    TRADE_MSG_CLI_SUBMIT_OFFER = 3,   // i32 gold: the own offer is complete, with that gold
    TRADE_MSG_CLI_RETRACT_ACCEPT = 4, // none: takes back the acceptance and the offer
    TRADE_MSG_CLI_REMOVE_ITEM = 5,    // i32 item, i8 quantity
    TRADE_MSG_CLI_RETRACT_OFFER = 6,  // none: takes back the submitted offer
    TRADE_MSG_CLI_ACCEPT = 7,         // none: accepts the exchange
    TRADE_MSG_CLI_COUNT = 8,
};
enum : u32 {
    TRADE_MSG_SRV_INCOMING = 0,        // i32 partner
    TRADE_MSG_SRV_RESULT = 1,          // i8 result (TRADE_RESULT_*)
    TRADE_MSG_SRV_STATUS = 2,          // i8 status (TRADE_STATUS_OFFER_COUNT), i32 count
    TRADE_MSG_SRV_PARTNER_OFFER = 3,   // i32 gold: the partner submitted the offer (items sent before)
    TRADE_MSG_SRV_PARTNER_ITEM = 4,    // i32 item, i8 quantity
    TRADE_MSG_SRV_OUTGOING = 5,        // i32 partner
    TRADE_MSG_SRV_DECLINED = 6,        // none: the partner declined the request
    TRADE_MSG_SRV_PARTNER_RETRACT = 7, // none: the partner took the offer back; the own acceptance is void
    TRADE_MSG_SRV_PARTNER_CLEAR = 8,   // none
    TRADE_MSG_SRV_COMPLETED = 9,       // none: the goods changed hands
    TRADE_MSG_SRV_COUNT = 10,
};

// Results of message 1.
enum : u32 {
    TRADE_RESULT_ACCEPTED = 0,
    TRADE_RESULT_REFUSED = 1,
    TRADE_RESULT_CANCELLED = 2,
    TRADE_RESULT_FINALIZING = 3,
};
// The one status of message 2.
constexpr u32 TRADE_STATUS_OFFER_COUNT = 0;

// Session flags.
enum : u32 {
    TRADE_FLAG_OPEN = 0x1,
    TRADE_FLAG_OFFERED = 0x2,  // the own offer is submitted
    TRADE_FLAG_ACCEPTED = 0x4, // the player accepted the exchange
};

// The outstanding request (0 none).
enum : u32 {
    TRADE_PENDING_NONE = 0,
    TRADE_PENDING_CANCEL = 1,
    TRADE_PENDING_ACCEPT = 2,
    TRADE_PENDING_ADD_ITEM = 3,
    TRADE_PENDING_RETRACT_ACCEPT = 4,
    TRADE_PENDING_REMOVE_ITEM = 5,
    TRADE_PENDING_RETRACT_OFFER = 6,
    TRADE_PENDING_SUBMIT_OFFER = 7,
};

// Entries an offer holds at most: the partner's offer grows with the
// server's messages, and a server that never closes the list is cut off.
constexpr u32 TRADE_OFFER_MAX_ITEMS = 4096;

// UI messages; payloads are u32 records in the order given.
enum : u32 {
    UI_MSG_TRADE_ITEM_OFFERED = 0x10000102,      // item: the server took an own item into the offer
    UI_MSG_TRADE_ITEM_WITHDRAWN = 0x10000103,    // item: an own item left the offer
    UI_MSG_TRADE_CANCELLED = 0x1000015D,         // none: the trade was cancelled; the offered items are free
    UI_MSG_TRADE_PARTNER_OFFERED = 0x1000015E,   // gold: the partner submitted the offer
    UI_MSG_TRADE_COMPLETED = 0x1000015F,         // none: the goods changed hands (both offers still readable)
    UI_MSG_TRADE_START = 0x10000160,             // incoming (1) or started by the player (0), partner player
    UI_MSG_TRADE_DECLINED = 0x10000161,          // none
    UI_MSG_TRADE_PARTNER_RETRACTED = 0x10000162, // none: the partner's offer was emptied
    UI_MSG_TRADE_FINALIZING = 0x10000163,        // none: the server is completing the exchange
    UI_MSG_TRADE_OFFER_COUNT = 0x10000164,       // count
    UI_MSG_TRADE_REQUEST_FAILED = 0x10000165,    // none: the outstanding request was refused
    UI_MSG_TRADE_REQUEST_DONE = 0x10000166,      // none: the outstanding request was accepted
};

struct TradeItem {
    u32 item;
    u32 quantity;
};

// Registers the trade rows on the game channel; once, in the start-up
// registration of every module's rows.
void TradeCliRegister();
// The rows, for the tests and the test peer's mirror.
const MsgRecvEntry *TradeCliGetRecvRows(u32 *count);
const MsgSendEntry *TradeCliGetSendRows(u32 *count);

// Requests: 1 when sent, 0 when refused (nothing sent). None is sent while
// another is outstanding or without a game connection.
// Cancels or declines the session; 1 without sending when no session is open.
u32 TradeCliCancel();
// Offers `quantity` of an item; the server's acceptance adds it to the own offer.
u32 TradeCliAddItem(u32 item, u32 quantity);
// Takes an item of the own offer back (with the quantity offered); 0 when
// the item is not offered.
u32 TradeCliRemoveItem(u32 item);
// The steps of an exchange, by the trade client's own names: the player
// offers gold (which submits the offer) or withdraws it, then submits the
// exchange as it stands (accepts it) and takes that back with
// TradeCliAccept, which the trade window calls taking back the acceptance.
// Submits the own offer with `gold` (flag TRADE_FLAG_OFFERED); refused while
// an offer is submitted.
u32 TradeCliOfferGold(u32 gold);
// Takes the submitted offer back; only while it is submitted.
u32 TradeCliWithdrawGold();
// Accepts the exchange as the offers stand (flag TRADE_FLAG_ACCEPTED).
u32 TradeCliSubmitOffer();
// Takes the acceptance and the offer back; only after TradeCliSubmitOffer.
u32 TradeCliAccept();

// Accessors: the offers' entries (valid until the next change), their count
// and gold.
const TradeItem *TradeCliGetOwnOffer(u32 *count, u32 *gold);
const TradeItem *TradeCliGetPartnerOffer(u32 *count, u32 *gold);
// Whether a request awaits the server's answer.
bool TradeCliIsPending();
u32 TradeCliGetFlags();
// Whether the partner's account name is set and equal to `name`.
bool TradeCliIsPartner(const char16_t *name);
// Sets the partner's account name (copied), or forgets it with null.
void TradeCliSetPartnerName(const char16_t *name);
// Frees both offers and clears the flags and the outstanding request. Part
// of leaving a game.
void TradeCliReset();
