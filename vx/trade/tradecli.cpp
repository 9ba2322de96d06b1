// The trade client's session, its requests and the server's trade messages.
#include "vx/trade/tradecli.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/calltrace.h"
#include "base/rtl/initorder.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "engine/frame/framedispatch.h"
#include "net/msg/msgconn.h"
#include "vx/net/cli/gcgame.h"
#include "vx/net/cli/gcgamedrop.h"

#include <cstring>

namespace {

// Keeps the client's side of a trade: a session record in a property slot, the requests made for
// the player, and the handlers for the server's messages. A request goes out only when none is
// outstanding; it leaves its kind in `pending` and, where needed, its item or gold in the argument
// fields, and OnResult later applies or undoes it. An own item or gold amount therefore enters the
// record only once the server has agreed, while the offered and accepted flags are set as soon as
// the request is sent. Handlers report changes through frame broadcasts.
constexpr u32 TRADE_OFFER_CHUNK = 32;

// One trade session. The argument fields belong to the request named by `pending` and mean nothing
// without it. `partnerName` is an owned copy that outlives the session: neither EndSession nor
// TradeCliReset touches it.
struct TradeCliContext {
    u32 flags = 0;
    u32 pending = TRADE_PENDING_NONE;
    u32 argument1 = 0; // the outstanding request's item or gold
    u32 argument2 = 0; // and quantity
    u32 ownGold = 0;
    CArray<TradeItem> ownItems{TRADE_OFFER_CHUNK};
    u32 partnerGold = 0;
    CArray<TradeItem> partnerItems{TRADE_OFFER_CHUNK};
    char16_t *partnerName = nullptr;
};

void *TradeCliContextCreate() {
    return new TradeCliContext();
}

// The partner name is a separate allocation that the record's destructor does not free, so it has
// to go first.
void TradeCliContextDestroy(void *record) {
    TradeCliContext *context = static_cast<TradeCliContext *>(record);
    if (!context)
        return;
    MemFree(context->partnerName);
    delete context;
}

// Its constructor does the work: defining one static object hands the create and destroy
// procedures to the property system.
class CTradeCliRegister {
public:
    CTradeCliRegister() {
        PropRegisterCreate(PROP_SLOT_TRADE, TradeCliContextCreate);
        PropRegisterDestroy(PROP_SLOT_TRADE, TradeCliContextDestroy);
    }
};

// Callers use the result without a check, so a trade record must exist in the current property
// context before any function here runs.
TradeCliContext *TradeGetContext() {
    TradeCliContext *context = static_cast<TradeCliContext *>(PropContextGetSlot(PROP_SLOT_TRADE));
    if (!context)
        AssertFail("context", __FILE__, __LINE__);
    return context;
}

// Definitions.
const u32 TRADE_CLI_0[] = {TRADE_MSG_CLI_ANSWER, MSG_U32};
const u32 TRADE_CLI_1[] = {TRADE_MSG_CLI_CANCEL};
// A definition is the message id followed by its field types in order, here the item and then the
// quantity.
const u32 TRADE_CLI_2[] = {TRADE_MSG_CLI_ADD_ITEM, MSG_U32, MSG_U8};
const u32 TRADE_CLI_3[] = {TRADE_MSG_CLI_SUBMIT_OFFER, MSG_U32};
const u32 TRADE_CLI_4[] = {TRADE_MSG_CLI_RETRACT_ACCEPT};
const u32 TRADE_CLI_5[] = {TRADE_MSG_CLI_REMOVE_ITEM, MSG_U32, MSG_U8};
const u32 TRADE_CLI_6[] = {TRADE_MSG_CLI_RETRACT_OFFER};
const u32 TRADE_CLI_7[] = {TRADE_MSG_CLI_ACCEPT};

const u32 TRADE_SRV_0[] = {TRADE_MSG_SRV_INCOMING, MSG_U32};
const u32 TRADE_SRV_1[] = {TRADE_MSG_SRV_RESULT, MSG_U8};
const u32 TRADE_SRV_2[] = {TRADE_MSG_SRV_STATUS, MSG_U8, MSG_U32};
const u32 TRADE_SRV_3[] = {TRADE_MSG_SRV_PARTNER_OFFER, MSG_U32};
const u32 TRADE_SRV_4[] = {TRADE_MSG_SRV_PARTNER_ITEM, MSG_U32, MSG_U8};
const u32 TRADE_SRV_5[] = {TRADE_MSG_SRV_OUTGOING, MSG_U32};
const u32 TRADE_SRV_6[] = {TRADE_MSG_SRV_DECLINED};
const u32 TRADE_SRV_7[] = {TRADE_MSG_SRV_PARTNER_RETRACT};
const u32 TRADE_SRV_8[] = {TRADE_MSG_SRV_PARTNER_CLEAR};
const u32 TRADE_SRV_9[] = {TRADE_MSG_SRV_COMPLETED};

// Expands to two initialisers, the array and its length. `def` must be a real array, since sizeof
// on a pointer would give a wrong length.
#define TRADE_ROW(def) def, (u32)(sizeof(def) / sizeof(def[0]))

const MsgSendEntry s_tradeSendRows[] = {
    {TRADE_ROW(TRADE_CLI_0)}, {TRADE_ROW(TRADE_CLI_1)}, {TRADE_ROW(TRADE_CLI_2)}, {TRADE_ROW(TRADE_CLI_3)},
    {TRADE_ROW(TRADE_CLI_4)}, {TRADE_ROW(TRADE_CLI_5)}, {TRADE_ROW(TRADE_CLI_6)}, {TRADE_ROW(TRADE_CLI_7)},
};
// Ties the table to the count that TradeCliRegister passes on. It checks the number of rows, not
// their order.
static_assert(sizeof(s_tradeSendRows) / sizeof(s_tradeSendRows[0]) == TRADE_MSG_CLI_COUNT, "every row");

// The decoded forms.
struct TradeMsgValue {
    // Handlers copy the decoded record into this form. Every field fills a whole 32-bit word,
    // including those declared as MSG_U8.
    u32 id, value;
};
struct TradeMsgPair {
    u32 id, first, second;
};

// The payload is the address of the parameter, so a receiver must copy the value before the
// broadcast returns.
void Broadcast(u32 msgId, u32 value) {
    FrameBroadcast(msgId, &value, nullptr);
}

// Sends {id, fields}; false (nothing sent) without a game connection.
bool Send(u32 id, u32 fieldCount, u32 first = 0, u32 second = 0) {
    MsgConn *conn = GcGetGameConn();
    if (!conn)
        return false;
    // Room for the id and two fields, so `fieldCount` may be at most 2. Unused fields stay 0 and
    // are left out of the size: adding an item passes 12 bytes, a bare cancel 4.
    const u32 record[3] = {id, first, second};
    MsgConnSend(conn, (1 + fieldCount) * sizeof(u32), record);
    return true;
}

// Sends a request when none is outstanding and marks it outstanding.
u32 Request(TradeCliContext *context, u32 pending, u32 id, u32 fieldCount, u32 first = 0, u32 second = 0) {
    // The test order matters: with a request outstanding, nothing is sent. It also relies on
    // TRADE_PENDING_NONE being 0. A failed send leaves `pending` clear, so the caller can try
    // again.
    if (context->pending || !Send(id, fieldCount, first, second))
        return 0;
    context->pending = pending;
    return 1;
}

void AddToOffer(CArray<TradeItem> &offer, u32 item, u32 quantity) {
    ArrayAdd(offer, TradeItem{item, quantity});
}

// The session ended (message 9) or was closed (result 2): every own item
// leaves the offer, the window hears `endMsg`, then nothing is left.
void EndSession(TradeCliContext *context, u32 endMsg) {
    // Runs before the arrays are cleared, because the item ids to announce are read from them.
    for (u32 i = 0; i < context->ownItems.Count(); ++i)
        Broadcast(UI_MSG_TRADE_ITEM_WITHDRAWN, context->ownItems[i].item);
    // Goes out while the flags, gold and items are still in place, so a receiver can still read
    // the final offers during this broadcast.
    FrameBroadcast(endMsg, nullptr, nullptr);
    context->flags = 0;
    context->pending = TRADE_PENDING_NONE;
    context->ownGold = 0;
    context->partnerGold = 0;
    ArrayClear(context->ownItems);
    ArrayClear(context->partnerItems);
}

u32 OnIncoming(const void *msg, void *) {
    TradeMsgValue m;
    memcpy(&m, msg, sizeof(m));
    TradeGetContext()->flags |= TRADE_FLAG_OPEN;
    // An incoming trade is answered at once with the value it came with. This bypasses Request, so
    // it neither waits for nor becomes the outstanding request.
    Send(TRADE_MSG_CLI_ANSWER, 1, m.value);
    // The first word tells the two directions apart: 1 for an incoming trade, 0 in OnOutgoing.
    const u32 payload[2] = {1, m.value};
    FrameBroadcast(UI_MSG_TRADE_START, (void *)payload, nullptr);
    return 1;
}

u32 OnOutgoing(const void *msg, void *) {
    TradeMsgValue m;
    memcpy(&m, msg, sizeof(m));
    TradeGetContext()->flags |= TRADE_FLAG_OPEN;
    const u32 payload[2] = {0, m.value};
    FrameBroadcast(UI_MSG_TRADE_START, (void *)payload, nullptr);
    return 1;
}

// Applies the outstanding request after the server agreed. Accept and cancel fall to the default:
// the accepted flag was set on sending, and a cancelled session ends through its own result.
void SettleAccepted(TradeCliContext *context) {
    switch (context->pending) {
    case TRADE_PENDING_ADD_ITEM:
        AddToOffer(context->ownItems, context->argument1, context->argument2);
        // `pending` is still set here, so a receiver that tries another request from this
        // broadcast gets 0. It has to wait for the request-done message.
        Broadcast(UI_MSG_TRADE_ITEM_OFFERED, context->argument1);
        context->argument2 = 0;
        break;
    case TRADE_PENDING_RETRACT_ACCEPT:
        // Taking back the acceptance also reopens the offer, so TradeCliOfferGold works again
        // afterwards.
        context->flags &= ~(TRADE_FLAG_OFFERED | TRADE_FLAG_ACCEPTED);
        break;
    case TRADE_PENDING_REMOVE_ITEM:
        for (u32 i = 0; i < context->ownItems.Count(); ++i) {
            const TradeItem &entry = context->ownItems[i];
            // Matches the quantity too, since the same item may stand in the offer more than once.
            // With {7, 3} and {7, 1}, a request for 7 and 1 removes the second entry.
            if (entry.item == context->argument1 && entry.quantity == context->argument2) {
                ArrayRemoveOrdered(context->ownItems, i);
                break;
            }
        }
        Broadcast(UI_MSG_TRADE_ITEM_WITHDRAWN, context->argument1);
        context->argument2 = 0;
        break;
    case TRADE_PENDING_RETRACT_OFFER:
        context->flags &= ~TRADE_FLAG_OFFERED;
        break;
    case TRADE_PENDING_SUBMIT_OFFER:
        context->ownGold = context->argument1;
        break;
    default:
        break;
    }
    context->argument1 = 0;
    // Cleared before the broadcast so that a receiver can start the next request right away.
    context->pending = TRADE_PENDING_NONE;
    FrameBroadcast(UI_MSG_TRADE_REQUEST_DONE, nullptr, nullptr);
}

// Undoes what was set on sending. The two retract requests need nothing here, because their flags
// change only when the server agrees.
void SettleRefused(TradeCliContext *context) {
    switch (context->pending) {
    case TRADE_PENDING_ACCEPT:
        // TradeCliSubmitOffer set this flag when it sent the request.
        context->flags &= ~TRADE_FLAG_ACCEPTED;
        break;
    case TRADE_PENDING_SUBMIT_OFFER:
        // TradeCliOfferGold set this flag early; clearing it lets the player offer gold again.
        // `ownGold` was not yet changed.
        context->flags &= ~TRADE_FLAG_OFFERED;
        context->argument1 = 0;
        break;
    case TRADE_PENDING_ADD_ITEM:
    case TRADE_PENDING_REMOVE_ITEM:
        context->argument1 = 0;
        context->argument2 = 0;
        break;
    default:
        break;
    }
    context->pending = TRADE_PENDING_NONE;
    FrameBroadcast(UI_MSG_TRADE_REQUEST_FAILED, nullptr, nullptr);
}

u32 OnResult(const void *msg, void *) {
    TradeMsgValue m;
    memcpy(&m, msg, sizeof(m));
    TradeCliContext *context = TradeGetContext();
    // A result can arrive after the session has closed here. It is noted and dropped, and the
    // handler still returns 1, as for a handled message.
    if (!(context->flags & TRADE_FLAG_OPEN)) {
        GcGameDrop(TRADE_MSG_SRV_RESULT, "TradeCliOnResult (result %u): No trade session; ignored", m.value);
        return 1;
    }
    switch (m.value) {
    case TRADE_RESULT_ACCEPTED:
    case TRADE_RESULT_REFUSED:
        // Only these two results answer a request. Without this check, a stray one would announce
        // a request as done or failed that was never made.
        if (!context->pending) {
            GcGameDrop(TRADE_MSG_SRV_RESULT, "TradeCliOnResult (result %u): No request outstanding; ignored",
                       m.value);
            return 1;
        }
        if (m.value == TRADE_RESULT_ACCEPTED)
            SettleAccepted(context);
        else
            SettleRefused(context);
        return 1;
    // Needs no outstanding request, so the session can be closed without the player having asked
    // for it.
    case TRADE_RESULT_CANCELLED:
        EndSession(context, UI_MSG_TRADE_CANCELLED);
        return 1;
    // Only passed on: the session stays open and `pending` is unchanged.
    case TRADE_RESULT_FINALIZING:
        FrameBroadcast(UI_MSG_TRADE_FINALIZING, nullptr, nullptr);
        return 1;
    default:
        GcGameDrop(TRADE_MSG_SRV_RESULT, "TradeCliOnResult (result %u): Result above 3; ignored", m.value);
        return 1;
    }
}

u32 OnStatus(const void *msg, void *) {
    TradeMsgPair m;
    memcpy(&m, msg, sizeof(m));
    if (m.first != TRADE_STATUS_OFFER_COUNT) {
        GcGameDrop(TRADE_MSG_SRV_STATUS, "TradeCliOnStatus (status %u, %u): Status other than 0; ignored", m.first,
                   m.second);
        return 1;
    }
    Broadcast(UI_MSG_TRADE_OFFER_COUNT, m.second);
    return 1;
}

u32 OnPartnerOffer(const void *msg, void *) {
    TradeMsgValue m;
    memcpy(&m, msg, sizeof(m));
    // Stored before the broadcast, so a receiver that calls TradeCliGetPartnerOffer already finds
    // the new amount.
    TradeGetContext()->partnerGold = m.value;
    Broadcast(UI_MSG_TRADE_PARTNER_OFFERED, m.value);
    return 1;
}

u32 OnPartnerItem(const void *msg, void *) {
    TradeMsgPair m;
    memcpy(&m, msg, sizeof(m));
    TradeCliContext *context = TradeGetContext();
    // Caps the list at the same size as the own offer. An item beyond the cap is dropped and the
    // earlier ones stay.
    if (context->partnerItems.Count() >= TRADE_OFFER_MAX_ITEMS) {
        GcGameDrop(TRADE_MSG_SRV_PARTNER_ITEM, "TradeCliOnPartnerItem (item %u, %u): The offer holds %u items; ignored",
                   m.first, m.second, TRADE_OFFER_MAX_ITEMS);
        return 1;
    }
    // No broadcast follows a single item, so receivers are not told of it here.
    AddToOffer(context->partnerItems, m.first, m.second);
    return 1;
}

u32 OnDeclined(const void *, void *) {
    FrameBroadcast(UI_MSG_TRADE_DECLINED, nullptr, nullptr);
    return 1;
}

u32 OnPartnerRetract(const void *, void *) {
    TradeCliContext *context = TradeGetContext();
    ArrayClear(context->partnerItems);
    // The player's acceptance applied to an offer that is now gone. OnPartnerClear sends the same
    // broadcast but leaves this flag alone.
    context->flags &= ~TRADE_FLAG_ACCEPTED;
    FrameBroadcast(UI_MSG_TRADE_PARTNER_RETRACTED, nullptr, nullptr);
    return 1;
}

u32 OnPartnerClear(const void *, void *) {
    ArrayClear(TradeGetContext()->partnerItems);
    FrameBroadcast(UI_MSG_TRADE_PARTNER_RETRACTED, nullptr, nullptr);
    return 1;
}

u32 OnCompleted(const void *, void *) {
    EndSession(TradeGetContext(), UI_MSG_TRADE_COMPLETED);
    return 1;
}

// Pairs each server message definition with its handler. The table lives as long as the program,
// so TradeCliGetRecvRows can hand out a pointer to it.
const MsgRecvEntry s_tradeRecvRows[] = {
    {TRADE_ROW(TRADE_SRV_0), OnIncoming},     {TRADE_ROW(TRADE_SRV_1), OnResult},
    {TRADE_ROW(TRADE_SRV_2), OnStatus},       {TRADE_ROW(TRADE_SRV_3), OnPartnerOffer},
    {TRADE_ROW(TRADE_SRV_4), OnPartnerItem},  {TRADE_ROW(TRADE_SRV_5), OnOutgoing},
    {TRADE_ROW(TRADE_SRV_6), OnDeclined}, {TRADE_ROW(TRADE_SRV_7), OnPartnerRetract},
    {TRADE_ROW(TRADE_SRV_8), OnPartnerClear}, {TRADE_ROW(TRADE_SRV_9), OnCompleted},
};
static_assert(sizeof(s_tradeRecvRows) / sizeof(s_tradeRecvRows[0]) == TRADE_MSG_SRV_COUNT, "every row");

#undef TRADE_ROW

} // namespace

// Takes effect during static initialisation, whereas the message tables are hooked up only when
// TradeCliRegister is called.
static CTradeCliRegister s_tradeCliRegister VX_INIT_PRIORITY(VX_INIT_ENGINE);

void TradeCliRegister() {
    MsgChannelRegister(0, nullptr, s_tradeSendRows, TRADE_MSG_CLI_COUNT, s_tradeRecvRows, TRADE_MSG_SRV_COUNT);
}

const MsgRecvEntry *TradeCliGetRecvRows(u32 *count) {
    ASSERT(count);
    *count = TRADE_MSG_SRV_COUNT;
    return s_tradeRecvRows;
}

const MsgSendEntry *TradeCliGetSendRows(u32 *count) {
    ASSERT(count);
    *count = TRADE_MSG_CLI_COUNT;
    return s_tradeSendRows;
}

// Returns 1 without sending when no session is open, as there is nothing to cancel. A return of 0
// means another request is outstanding or there is no connection. The session itself stays until
// the server's cancelled result.
u32 TradeCliCancel() {
    TradeCliContext *context = TradeGetContext();
    if (!(context->flags & TRADE_FLAG_OPEN))
        return 1;
    return Request(context, TRADE_PENDING_CANCEL, TRADE_MSG_CLI_CANCEL, 0);
}

// Sends the accept message; the gold offer goes through TradeCliOfferGold. The flag is set only
// after the send succeeded, and a refusal clears it again.
u32 TradeCliSubmitOffer() {
    TradeCliContext *context = TradeGetContext();
    if (!Request(context, TRADE_PENDING_ACCEPT, TRADE_MSG_CLI_ACCEPT, 0))
        return 0;
    context->flags |= TRADE_FLAG_ACCEPTED;
    return 1;
}

u32 TradeCliAddItem(u32 item, u32 quantity) {
    TradeCliContext *context = TradeGetContext();
    // Counts confirmed items only. That is enough, because a single add can be outstanding at a
    // time, so the list cannot pass the limit.
    if (context->ownItems.Count() >= TRADE_OFFER_MAX_ITEMS)
        return 0;
    if (!Request(context, TRADE_PENDING_ADD_ITEM, TRADE_MSG_CLI_ADD_ITEM, 2, item, quantity))
        return 0;
    // Written only after Request succeeds, so a rejected call does not overwrite the arguments of
    // the request still waiting for its result.
    context->argument1 = item;
    context->argument2 = quantity;
    return 1;
}

// Sends the message that takes an acceptance back, hence the need for the accepted flag. The flag
// stays set until the server agrees.
u32 TradeCliAccept() {
    TradeCliContext *context = TradeGetContext();
    if (!(context->flags & TRADE_FLAG_ACCEPTED))
        return 0;
    return Request(context, TRADE_PENDING_RETRACT_ACCEPT, TRADE_MSG_CLI_RETRACT_ACCEPT, 0);
}

// Asks to remove the first entry with this item, in its full quantity. The entry stays in the
// offer until the result arrives; an item that is not offered gives 0.
u32 TradeCliRemoveItem(u32 item) {
    TradeCliContext *context = TradeGetContext();
    for (u32 i = 0; i < context->ownItems.Count(); ++i) {
        const TradeItem entry = context->ownItems[i];
        if (entry.item != item)
            continue;
        if (!Request(context, TRADE_PENDING_REMOVE_ITEM, TRADE_MSG_CLI_REMOVE_ITEM, 2, entry.item, entry.quantity))
            return 0;
        context->argument1 = entry.item;
        context->argument2 = entry.quantity;
        return 1;
    }
    return 0;
}

// Takes back the submitted offer. The offered flag falls only when the server agrees, so until
// then TradeCliOfferGold still returns 0.
u32 TradeCliWithdrawGold() {
    TradeCliContext *context = TradeGetContext();
    if (!(context->flags & TRADE_FLAG_OFFERED))
        return 0;
    return Request(context, TRADE_PENDING_RETRACT_OFFER, TRADE_MSG_CLI_RETRACT_OFFER, 0);
}

// Submits the offer with its gold. While the offered flag is set, a second call returns 0; the
// amount reaches `ownGold` only with the accepted result.
u32 TradeCliOfferGold(u32 gold) {
    TradeCliContext *context = TradeGetContext();
    if (context->flags & TRADE_FLAG_OFFERED)
        return 0;
    if (!Request(context, TRADE_PENDING_SUBMIT_OFFER, TRADE_MSG_CLI_SUBMIT_OFFER, 1, gold))
        return 0;
    context->flags |= TRADE_FLAG_OFFERED;
    context->argument1 = gold;
    return 1;
}

// Either output may be null. The pointer leads into the live array, so it should not be kept
// across a change to the offer, and the count decides how many entries are valid.
const TradeItem *TradeCliGetOwnOffer(u32 *count, u32 *gold) {
    TradeCliContext *context = TradeGetContext();
    if (count)
        *count = context->ownItems.Count();
    if (gold)
        *gold = context->ownGold;
    return context->ownItems.m_data;
}

const TradeItem *TradeCliGetPartnerOffer(u32 *count, u32 *gold) {
    TradeCliContext *context = TradeGetContext();
    if (count)
        *count = context->partnerItems.Count();
    if (gold)
        *gold = context->partnerGold;
    return context->partnerItems.m_data;
}

bool TradeCliIsPending() {
    return TradeGetContext()->pending != TRADE_PENDING_NONE;
}

u32 TradeCliGetFlags() {
    return TradeGetContext()->flags;
}

// False when no partner name is set or `name` is null, so StrCmp only sees two real strings.
bool TradeCliIsPartner(const char16_t *name) {
    const char16_t *partner = TradeGetContext()->partnerName;
    return partner && name && !StrCmp(partner, name);
}

void TradeCliSetPartnerName(const char16_t *name) {
    TradeCliContext *context = TradeGetContext();
    MemFree(context->partnerName);
    // Stores a copy, so the caller keeps ownership of `name`. Null forgets the partner.
    context->partnerName = name ? StrDup(name) : nullptr;
}

// Drops the session silently: unlike EndSession it broadcasts nothing, and no cancel goes to the
// server. The partner name is kept.
void TradeCliReset() {
    CallTraceNote("TradeCliReset");
    TradeCliContext *context = TradeGetContext();
    ArrayClear(context->ownItems);
    ArrayClear(context->partnerItems);
    context->ownGold = 0;
    context->partnerGold = 0;
    context->flags = 0;
    // Without this, a request whose result never came would block every later one.
    context->pending = TRADE_PENDING_NONE;
    context->argument1 = 0;
}
