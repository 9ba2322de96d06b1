// The item module's definitions of the game channel and its start-up
// registration.
#include "vx/item/itemmsg.h"

#include <cstring>
#include <initializer_list>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/mem.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "engine/frame/framedispatch.h"
#include "vx/agentview/agentview.h"
#include "vx/const/const.h"
#include "vx/item/itemcli.h"
#include "vx/net/cli/gcgamedrop.h"

using ItemClient::CBag;
using ItemClient::CInventory;
using ItemClient::CItem;

namespace {

// These short names serve the definitions and row tables below and are undefined again after them,
// so that they do not reach any later code.
#define U8 MSG_U8
#define U16 MSG_U16
#define U32 MSG_U32
#define S(chars) MSG_STRING(chars)
#define B(bytes) MSG_BLOB(bytes)
// Counts the words of a definition, the leading id included: ITEM_SRV_312 gives 4. It needs the
// array itself, since sizeof on a pointer would not give the array's length.
#define WORDS(def) (u32)(sizeof(def) / sizeof(def[0]))

// 320 carries nothing the client uses.
u32 ItemMsgOnIgnored(const void *, void *) {
    // Every handler here returns 1, for a dropped message as well as for an applied one.
    return 1;
}

// What the server sends.
const u32 ITEM_SRV_312[] = {312, U32, U16, U32};
// Each definition starts with the message id and lists the fields in wire order. The struct that
// the handler decodes into must have the same fields in the same order, or everything after the
// first difference is read from the wrong place.
const u32 ITEM_SRV_313[] = {313, U32};
const u32 ITEM_SRV_314[] = {314, U32, U32};
// The four strings land in MsgBookPage::texts, so ITEM_BOOK_PAGE_TEXTS and
// ITEM_MSG_BOOK_TEXT_CHARS have to agree with the four fields and the 8 given here.
const u32 ITEM_SRV_315[] = {315, U32, U8, S(8), S(8), S(8), S(8)};
const u32 ITEM_SRV_316[] = {316, U32, U32};
const u32 ITEM_SRV_317[] = {317, U32, S(32)};
const u32 ITEM_SRV_318[] = {318, U32, U32};
const u32 ITEM_SRV_319[] = {319, U8, U32};
const u32 ITEM_SRV_320[] = {320, U32, U16, U8};
const u32 ITEM_SRV_321[] = {321, U16, U32, U16, U8};
// Six fields, one more than MsgWords5 holds: OnBag reads the last one, the item id, by itself.
const u32 ITEM_SRV_322[] = {322, U16, U8, U8, U16, U8, U32};
const u32 ITEM_SRV_323[] = {323, U16, U32};
const u32 ITEM_SRV_324[] = {324, U16, U32};
const u32 ITEM_SRV_325[] = {325, U16};
const u32 ITEM_SRV_326[] = {326, U16, U16};
const u32 ITEM_SRV_327[] = {327, U16, U8};
const u32 ITEM_SRV_328[] = {328, U16};
const u32 ITEM_SRV_329[] = {329, U16, U8, U16, U8, U32};
const u32 ITEM_SRV_330[] = {330, U16, U8, U32, U32};
const u32 ITEM_SRV_331[] = {331, U16, U8};
const u32 ITEM_SRV_332[] = {332, U16, U16, U8};
const u32 ITEM_SRV_334[] = {334, U16, U32, U16, U8};
const u32 ITEM_SRV_335[] = {335, U16, U8, U8};
const u32 ITEM_SRV_336[] = {336, U16, U32};
const u32 ITEM_SRV_337[] = {337, U16, U16};
const u32 ITEM_SRV_338[] = {338, U16, U32};
const u32 ITEM_SRV_339[] = {339, U16, U32};
const u32 ITEM_SRV_340[] = {340, U16, U32};
const u32 ITEM_SRV_341[] = {341, U16, U32, U32};
const u32 ITEM_SRV_343[] = {343, U16, U32, U16, U8};
const u32 ITEM_SRV_344[] = {344, U32, U8, U8};
const u32 ITEM_SRV_345[] = {345, U32, U32};
const u32 ITEM_SRV_346[] = {346, U32};
const u32 ITEM_SRV_347[] = {347, U32, U32, U32, U32};
const u32 ITEM_SRV_348[] = {348, U8, U8};
const u32 ITEM_SRV_349[] = {349, U32, U16};
const u32 ITEM_SRV_350[] = {350, U32, U8};
const u32 ITEM_SRV_351[] = {351, U32, U32};
const u32 ITEM_SRV_353[] = {353, U32, U32};
// Decoded as MsgEquipSpec: the inventory, the count of the repeat group, then the group's fields
// as ItemEquipSnapshotEntry records.
const u32 ITEM_SRV_352[] = {352, U16, MSG_STRUCT(7), U8, U16, U8, U16, U16, U16, U16};
// The nine fields are those of MsgSummary. 355 has the same layout and differs in its id alone, by
// which OnSummary decides whether a held item is destroyed first.
const u32 ITEM_SRV_354[] = {354, U32, U32, U8, U8, U16, U16, U8, U32, U32};
const u32 ITEM_SRV_355[] = {355, U32, U32, U8, U8, U16, U16, U8, U32, U32};
// The item id, then the fields of MsgDetail: detailValue, quantity, baseName, and the codes as a
// repeat group with its count.
const u32 ITEM_SRV_356[] = {356, U32, U32, U32, S(64), MSG_STRUCT(64), U32};
// The nine summary fields of 354 followed by the detail fields of 356 without its item id, which
// the summary has given already.
const u32 ITEM_SRV_357[] = {357, U32, U32, U8, U8, U16, U16, U8, U32, U32, U32, U32, S(64), MSG_STRUCT(64), U32};
const u32 ITEM_SRV_358[] = {358, U32, U32, U8, U8, U16, U16, U8, U32, U32, U32, U32, S(64), MSG_STRUCT(64), U32};
// Decoded as MsgCounted: two plain fields, then the count and its values. 366 shares the layout
// and the handler.
const u32 ITEM_SRV_359[] = {359, U16, U32, MSG_VAR_COUNT(2, 3), MSG_VAR_BLOB};
const u32 ITEM_SRV_360[] = {360};
const u32 ITEM_SRV_361[] = {361};
const u32 ITEM_SRV_362[] = {362};
const u32 ITEM_SRV_363[] = {363, U8};
const u32 ITEM_SRV_364[] = {364, U16, U16};
const u32 ITEM_SRV_365[] = {365, U8, U32};
const u32 ITEM_SRV_366[] = {366, U16, U32, MSG_VAR_COUNT(2, 3), MSG_VAR_BLOB};
const u32 ITEM_SRV_367[] = {367};
const u32 ITEM_SRV_368[] = {368};
const u32 ITEM_SRV_369[] = {369, U8};

// What the client sends.
const u32 ITEM_CLI_108[] = {108, U32};
// Nothing in this module's handlers builds these messages. The definitions describe them to the
// channel, which gets them through s_itemSendRows.
const u32 ITEM_CLI_109[] = {109, U32, U32, U8};
const u32 ITEM_CLI_110[] = {110, U32, U8, U16, U8};
const u32 ITEM_CLI_111[] = {111, U16};
const u32 ITEM_CLI_112[] = {112, U32};
const u32 ITEM_CLI_113[] = {113, U32, MSG_VAR_COUNT(2, 4), MSG_VAR_BLOB};
const u32 ITEM_CLI_114[] = {114, U32, U8};
const u32 ITEM_CLI_115[] = {115, U32, U32};
const u32 ITEM_CLI_116[] = {116, U32, U32};
const u32 ITEM_CLI_117[] = {117, U32, U32};
const u32 ITEM_CLI_118[] = {118, U32, U32};
const u32 ITEM_CLI_119[] = {119, U32};
const u32 ITEM_CLI_120[] = {120, U8, MSG_STRUCT(6), U8, U32};
const u32 ITEM_CLI_121[] = {121, U32, U16, U8};
const u32 ITEM_CLI_122[] = {122, U16};
const u32 ITEM_CLI_123[] = {123, U8, U8};
const u32 ITEM_CLI_124[] = {124, U32, U32, U16, U8};
const u32 ITEM_CLI_126[] = {126, U16, U32, U32};
const u32 ITEM_CLI_127[] = {127};
const u32 ITEM_CLI_128[] = {128};
const u32 ITEM_CLI_129[] = {129};
const u32 ITEM_CLI_130[] = {130, U8};
const u32 ITEM_CLI_131[] = {131, U32, U32};
const u32 ITEM_CLI_134[] = {134, U8, U32};
const u32 ITEM_CLI_135[] = {135, U16, U32};
const u32 ITEM_CLI_136[] = {136};
const u32 ITEM_CLI_137[] = {137};
const u32 ITEM_CLI_138[] = {138, U8};
const u32 ITEM_CLI_132[] = {132, U32, U16, U8};
const u32 ITEM_CLI_133[] = {133, U32};
const u32 ITEM_CLI_139[] = {139, U8, U8};
const u32 ITEM_CLI_140[] = {140, U16};
const u32 ITEM_CLI_141[] = {141, U16, U16, MSG_VAR_COUNT(1, 4), MSG_VAR_BLOB, U8, U8, U8};
const u32 ITEM_CLI_142[] = {142, U8, U8, U8};

// --- Handlers -------------------------------------------------------------------------
//
// A consistent server never names an inventory, bag or item the client does
// not hold, a slot that is taken or out of range, or a message out of order.
// Each handler checks what it relies on before it changes anything: a
// message that breaks it is logged (once per id) and dropped, and the
// client's records stay as they were.

// The decoded forms: the id, then every field widened to 32 bits, strings
// in place with their terminator, a repeat group as its count and the
// groups' fields.
struct MsgWords1 {
    // The numbered forms serve the messages whose fields are all integers, whatever their width on
    // the wire: the U16 of 325 arrives here as the 32-bit a. What a letter stands for depends on
    // the message, so the handler gives it its meaning.
    u32 id, a;
};
struct MsgWords2 {
    u32 id, a, b;
};
struct MsgWords3 {
    u32 id, a, b, c;
};
struct MsgWords4 {
    u32 id, a, b, c, d;
};
struct MsgWords5 {
    u32 id, a, b, c, d, e;
};
// The texts lie in the message itself, one fixed array after another, so a short text still takes
// its full array and the next one starts at a fixed place.
struct MsgBookPage {
    u32 id, book, page;
    char16_t texts[ITEM_BOOK_PAGE_TEXTS][ITEM_MSG_BOOK_TEXT_CHARS];
};
struct MsgCustomize {
    u32 id, item;
    char16_t name[ITEM_MSG_CUSTOM_NAME_CHARS];
};
// The values start right after count, and those past the count are zero, so a handler can read a
// fixed number of them.
struct MsgCounted {
    u32 id, a, b, count;
    u32 values[ITEM_MSG_RELAY_VALUES];
};
// The entries use the same type as the stored snapshot. A field added to ItemEquipSnapshotEntry
// would therefore also change how message 352 is read.
struct MsgEquipSpec {
    u32 id, inventory, count;
    ItemEquipSnapshotEntry entries[ITEM_EQUIP_SPEC_ENTRIES];
};
// Holds no message id, so that it can follow the id in MsgSummaryOnly and in MsgSummaryDetail
// alike.
struct MsgSummary {
    u32 item, fileId, type, variant, dyeColor, formulaPlusOne, formulaLevel, dataFlags, value;
};
// Names no item either: MsgDetailOnly puts the item id before it, while in MsgSummaryDetail the
// item is the summary's.
struct MsgDetail {
    u32 detailValue, quantity;
    char16_t baseName[ITEM_MSG_BASE_NAME_CHARS];
    u32 codeCount;
    u32 codes[ITEM_MSG_CODES];
};
struct MsgSummaryOnly {
    u32 id;
    MsgSummary summary;
};
struct MsgDetailOnly {
    u32 id, item;
    MsgDetail detail;
};
struct MsgSummaryDetail {
    u32 id;
    MsgSummary summary;
    MsgDetail detail;
};

// Copies the message into a struct of the handler's own instead of casting the pointer. The copy
// is properly aligned, and a handler may write to it, as those that call Terminate do, without
// touching the received message.
template <class T>
T Decode(const void *msg) {
    T m;
    memcpy(&m, msg, sizeof(m));
    return m;
}

// T is deduced as the array type, so sizeof covers the whole array; with a pointer the index would
// be wrong. The last element is overwritten whatever it held: an array of 8 keeps at most 7
// characters, while a shorter text still ends at its own terminator.
template <class T>
void Terminate(T &text) {
    text[sizeof(text) / sizeof(text[0]) - 1] = 0;
}

void Broadcast(u32 msgId, std::initializer_list<u32> words) {
    // Room for eight words, which the loop below does not check; the longest list passed here has
    // five, from OnRelayValues. The array lives on the stack, so listeners can read the payload
    // during the broadcast but must not keep the pointer.
    u32 payload[8] = {};
    u32 n = 0;
    for (u32 word : words)
        payload[n++] = word;
    // An empty list is sent as a null payload, not as a pointer to zeros.
    FrameBroadcast(msgId, n ? payload : nullptr, nullptr);
}

// The inventory a message names, or null (logged).
CInventory *HeldInventory(ItemCliContext *context, u32 msgId, u32 inventoryId) {
    CInventory *inventory = context->inventoryTable.HashFindDword(inventoryId, &CInventory::id);
    // The null goes back to the handler, which has to stop there; the log entry is already
    // written, so it adds none of its own.
    if (!inventory)
        GcGameDrop(msgId, "ItemCli message %u (inventory %u): Inventory not held; ignored", msgId, inventoryId);
    return inventory;
}

// The item a message names, or null (logged): ids from ITEM_ID_LIMIT up are
// refused before any lookup.
CItem *HeldItem(ItemCliContext *context, u32 msgId, u32 itemId) {
    if (!ItemCliIdAccepted("ItemCli message", itemId)) {
        GcGameDrop(msgId, "ItemCli message %u (item %u): Item id out of range; ignored", msgId, itemId);
        return nullptr;
    }
    CItem *item = context->itemTable.Get(itemId);
    // Logged apart from the range failure above, so that the log tells an unknown item from an
    // impossible id.
    if (!item)
        GcGameDrop(msgId, "ItemCli message %u (item %u): Item not held; ignored", msgId, itemId);
    return item;
}

// The item of an id that may mean none (0, unknown or out of range).
CItem *OptionalItem(ItemCliContext *context, u32 itemId) {
    // Unlike HeldItem this logs nothing, because its callers accept null as an answer: an empty
    // equipment set place, a bag that no item opens, an item that has already gone. The range is
    // checked before the lookup here too.
    return itemId && itemId < ITEM_ID_LIMIT ? context->itemTable.Get(itemId) : nullptr;
}

// Whether the bag is one of the inventory's own: in its equipment or in the
// bag slot it names.
bool BagIsIn(const CBag *bag, const CInventory *inventory) {
    // The bag's own pointer is not enough: OnPlace, OnMove and others rely on the inventory
    // pointing back at the bag, so both directions are compared.
    if (bag->inventory != inventory)
        return false;
    if (bag->type == ITEM_BAG_EQUIPMENT)
        return inventory->m_bagEquip == bag;
    // A bag outside the numbered slots has no entry to compare, so its inventory pointer decides.
    // The same test keeps m_bag from being indexed out of range, which is why it stands first.
    return bag->bagSlot >= ITEM_BAG_SLOTS || inventory->m_bag[bag->bagSlot] == bag;
}

// A bag of the inventory, or null (logged).
CBag *HeldBag(ItemCliContext *context, u32 msgId, const CInventory *inventory, u32 bagId) {
    CBag *bag = context->bagTable.Find(bagId);
    // Find searches the bags of all inventories, so a bag that exists but belongs to another
    // inventory is refused like an unknown one.
    if (!bag || !BagIsIn(bag, inventory)) {
        GcGameDrop(msgId, "ItemCli message %u (inventory %u, bag %u): Bag not held; ignored", msgId, inventory->id,
                   bagId);
        return nullptr;
    }
    return bag;
}

// Whether `item` may go into `slot` of `bag`: the slot exists and is free
// (or holds the item itself when `moving`); logged when not.
bool SlotFree(u32 msgId, const CBag *bag, u32 slot, const CItem *item, bool moving) {
    // The range comes first, so that GetItem is not asked for a slot the bag does not have. With a
    // slot count of 20 the last slot accepted is 19.
    if (slot >= bag->SlotCount()) {
        GcGameDrop(msgId, "ItemCli message %u (bag %u, slot %u): Slot out of range; ignored", msgId, bag->bagId, slot);
        return false;
    }
    const CItem *held = bag->GetItem(slot);
    // An item moved to the slot it already lies in passes when moving is set. Without it even the
    // item itself counts as an obstacle.
    if (held && !(moving && held == item)) {
        GcGameDrop(msgId, "ItemCli message %u (bag %u, slot %u): Slot taken; ignored", msgId, bag->bagId, slot);
        return false;
    }
    return true;
}

// A bag that a new one of the same id replaces: it leaves the inventory that
// holds it, its items leave it, and it is released.
void ReleaseBag(ItemCliContext *context, CBag *bag) {
    // May be null: OnBagRemove leaves a bag in the table without an inventory, and a later message
    // with the same bag id brings it here.
    const CInventory *inventory = bag->inventory;
    // Asks whether the inventory still points at this very bag. The slot number is compared with
    // ITEM_BAG_SLOTS before it is used as an index.
    const bool inSlot = inventory && (bag->type == ITEM_BAG_EQUIPMENT ? inventory->m_bagEquip == bag
                                                                      : bag->bagSlot < ITEM_BAG_SLOTS &&
                                                                            inventory->m_bag[bag->bagSlot] == bag);
    // RemoveBag is left out when the inventory's slot holds nothing or another bag, since that
    // entry is not this bag's to clear.
    if (inSlot)
        bag->inventory->RemoveBag(bag);
    // The items have to leave while the bag record is still valid; after Release nothing may point
    // at it as a container.
    bag->ClearItems();
    context->bagTable.Release(bag);
}

// The bag slot a bag of `type` takes when the server says `sent`.
u32 BagSlotOf(u32 type, u32 sent) {
    // The slot number sent counts for carried and storage bags alone. It is passed on unchecked,
    // and BagPlaceFree has to judge the result before it is used.
    switch (type) {
    case ITEM_BAG_CARRIED:
    case ITEM_BAG_STORAGE:
        return sent;
    case ITEM_BAG_AUXILIARY:
        return ITEM_BAG_SLOT_AUXILIARY;
    case ITEM_BAG_SPECIAL:
        return ITEM_BAG_SLOT_SPECIAL;
    // Other types, equipment among them, get no numbered slot. For equipment the place is
    // m_bagEquip, which BagPlaceFree looks at by type.
    default:
        return ITEM_BAG_SLOT_NONE;
    }
}

// Whether a new bag of `type` fits at `bagSlot` of the inventory, once the
// bag of the same id (`replaced`, may be null) is gone; logged when not.
bool BagPlaceFree(u32 msgId, const CInventory *inventory, u32 type, u32 bagSlot, const CBag *replaced) {
    // Stays null when the place is empty, and also for a bag type that legitimately has no
    // numbered slot. Carried and storage bags do need one: a carried bag sent with slot
    // ITEM_BAG_SLOTS fails the index test, reaches the last branch and is refused.
    const CBag *taken = nullptr;
    if (type == ITEM_BAG_EQUIPMENT)
        taken = inventory->m_bagEquip;
    else if (bagSlot < ITEM_BAG_SLOTS)
        taken = inventory->m_bag[bagSlot];
    else if (bagSlot != ITEM_BAG_SLOT_NONE || type == ITEM_BAG_CARRIED || type == ITEM_BAG_STORAGE) {
        GcGameDrop(msgId, "ItemCli message %u (bag slot %u): Bag slot out of range; ignored", msgId, bagSlot);
        return false;
    }
    // The bag being replaced does not count as an obstacle, because the caller releases it before
    // the new one goes in.
    if (taken && taken != replaced) {
        GcGameDrop(msgId, "ItemCli message %u (inventory %u, bag slot %u): Bag slot taken; ignored", msgId,
                   inventory->id, bagSlot);
        return false;
    }
    return true;
}

// The third field holds the bits of a float, the seconds, although the definition lists it as a
// U32. The second is handed to ItemAssignmentStart as it came.
u32 OnAssign(const void *msg, void *) {
    const MsgWords3 m = Decode<MsgWords3>(msg);
    ItemCliContext *context = ItemCliGetContext();
    CItem *item = HeldItem(context, m.id, m.a);
    if (!item)
        return 1;
    // A held item may have had its summary alone so far; this message and the quantity one need
    // the detail as well.
    if (!item->IsDetailHigh()) {
        GcGameDrop(m.id, "ItemCli message %u (item %u): Item details not arrived; ignored", m.id, m.a);
        return 1;
    }
    float seconds;
    // Copies the bits instead of converting the number: a cast of m.c to float would turn the bit
    // pattern itself into a huge value.
    memcpy(&seconds, &m.c, sizeof(seconds));
    // The server's seconds become a timer delay: anything not a number, below
    // zero or past the limit is clamped so that the conversion stays defined.
    u32 ms = 0;
    // The comparison is false for a NaN as well as for zero and negative numbers, which leaves ms
    // at 0. Otherwise the value is rounded to the nearest millisecond: 0.0126 seconds gives 12.6,
    // plus 0.5 is 13.1, cut to 13. Infinity meets the limit and becomes ITEM_MSG_ASSIGN_MAX_MS.
    if (seconds > 0.0f)
        ms = seconds * 1000.0f >= (float)ITEM_MSG_ASSIGN_MAX_MS ? ITEM_MSG_ASSIGN_MAX_MS
                                                                 : (u32)(seconds * 1000.0f + 0.5f);
    // An earlier assignment is taken off before the new one starts. The flag is set after that, so
    // the removal cannot affect it.
    if (item->IsAssigned())
        ItemAssignmentRemoveFrom(context, item->id);
    item->internalFlags |= ITEM_INTERNAL_ASSIGNED;
    ItemAssignmentStart(item->id, m.b, ms);
    return 1;
}

// Serves 313, 363 and 369, told apart by the id; an id that is neither 313 nor 363 goes out as
// 369. A further message routed here needs a case of its own.
u32 OnRelayValue(const void *msg, void *) {
    const MsgWords1 m = Decode<MsgWords1>(msg);
    const u32 ui = m.id == 313 ? UI_MSG_ITEM_RELAY_313 : m.id == 363 ? UI_MSG_ITEM_RELAY_363 : UI_MSG_ITEM_RELAY_369;
    Broadcast(ui, {m.a});
    return 1;
}

u32 OnOpenBook(const void *msg, void *) {
    const MsgWords2 m = Decode<MsgWords2>(msg);
    Broadcast(UI_MSG_OPEN_BOOK, {m.a, m.b});
    return 1;
}

// The decoded copy is not const because each text gets its terminator written into it.
u32 OnBookPage(const void *msg, void *) {
    MsgBookPage m = Decode<MsgBookPage>(msg);
    const char16_t *texts[ITEM_BOOK_PAGE_TEXTS];
    for (u32 i = 0; i < ITEM_BOOK_PAGE_TEXTS; ++i) {
        Terminate(m.texts[i]);
        // The pointers lead into m, which is gone when the handler returns, so they are good for
        // the call below and no longer.
        texts[i] = m.texts[i];
    }
    ItemBookSetPage(m.book, m.page, texts);
    return 1;
}

// Changes the count and composes the texts again, since the full name and the description are made
// from the quantity.
u32 OnQuantity(const void *msg, void *) {
    const MsgWords2 m = Decode<MsgWords2>(msg);
    ItemCliContext *context = ItemCliGetContext();
    CItem *item = HeldItem(context, m.id, m.a);
    if (!item)
        return 1;
    if (!item->IsDetailHigh()) {
        GcGameDrop(m.id, "ItemCli message %u (item %u): Item details not arrived; ignored", m.id, m.a);
        return 1;
    }
    item->quantity = (u16)m.b;
    // The name for one does not depend on the quantity: the cached one stays.
    char16_t *single = item->singleName;
    // ItemComposeTexts frees whatever text it finds in a slot. Emptying this one first keeps the
    // saved name alive while the other two are replaced.
    item->singleName = nullptr;
    ItemComposeTexts(context, item);
    // The composer has put a newly allocated name here, an empty one at the least. It is freed
    // before the saved pointer goes back, or it would leak.
    if (item->singleName)
        MEM_FREE(item->singleName);
    item->singleName = single;
    ItemNotifyChanged(item);
    return 1;
}

// Does not ask for the item's details, unlike OnQuantity: the custom text is stored apart from the
// composed ones.
u32 OnCustomize(const void *msg, void *) {
    MsgCustomize m = Decode<MsgCustomize>(msg);
    Terminate(m.name);
    CItem *item = HeldItem(ItemCliGetContext(), m.id, m.item);
    if (!item)
        return 1;
    // Counts the terminator, so an empty name still allocates one character and the item ends up
    // with an empty text, not a null one.
    const u32 chars = StrLen(m.name) + 1;
    char16_t *copy = (char16_t *)MEM_ALLOC(chars * sizeof(char16_t), 0);
    MemCopy(copy, m.name, chars * sizeof(char16_t));
    if (item->customization)
        MEM_FREE(item->customization);
    // The item owns this copy. It comes from MEM_ALLOC because the next message of this kind frees
    // it with MEM_FREE.
    item->customization = copy;
    ItemNotifyChanged(item);
    return 1;
}

u32 OnFile(const void *msg, void *) {
    const MsgWords2 m = Decode<MsgWords2>(msg);
    ItemCliContext *context = ItemCliGetContext();
    // The item itself is not needed, just the proof that it is held; the file table keeps its id
    // for the later announcement.
    if (!HeldItem(context, m.id, m.a))
        return 1;
    const u32 fileId = m.b;
    context->fileTable.Add(m.a, 1, &fileId);
    return 1;
}

// Kinds other than ITEM_MSG_RESULT_KIND pass without a log entry. The first word of the broadcast
// is a constant 0, so the value sent is the second one.
u32 OnResult(const void *msg, void *) {
    const MsgWords2 m = Decode<MsgWords2>(msg);
    if (m.a == ITEM_MSG_RESULT_KIND)
        Broadcast(UI_MSG_ITEM_RESULT, {0, m.b});
    return 1;
}

// Puts an item that lies in no bag into a free slot. An item that already lies in one is refused
// here; changing its place is the work of message 334, handled by OnMove.
u32 OnPlace(const void *msg, void *) {
    const MsgWords4 m = Decode<MsgWords4>(msg);
    ItemCliContext *context = ItemCliGetContext();
    CInventory *inventory = HeldInventory(context, m.id, m.a);
    if (!inventory)
        return 1;
    CItem *item = HeldItem(context, m.id, m.b);
    // With no item the bag is not looked up, so a message is logged for the first thing wrong with
    // it and not again for the next.
    CBag *bag = item ? HeldBag(context, m.id, inventory, m.c) : nullptr;
    if (!bag || !SlotFree(m.id, bag, m.d, item, false))
        return 1;
    if (item->container) {
        GcGameDrop(m.id, "ItemCli message %u (item %u): Item already in a bag; ignored", m.id, m.b);
        return 1;
    }
    inventory->PlaceItem(item, bag, m.d);
    // A composite item is made of several files, named by the manifest of its file id; they are
    // requested once the item has its place.
    if (item->data.dataFlags & ITEM_FLAG_COMPOSITE)
        context->fileTable.RequestComposite(item->data.fileId);
    return 1;
}

// Creates a bag, or replaces the one that has the same id, and optionally links the item that
// opens it. OnBagFromItem is the stricter counterpart, which requires that item.
u32 OnBag(const void *msg, void *) {
    const MsgWords5 m5 = Decode<MsgWords5>(msg);
    u32 itemId;
    // The sixth field follows the five of MsgWords5 and the id: six 32-bit words, so it starts at
    // byte 24.
    memcpy(&itemId, (const u8 *)msg + sizeof(MsgWords5), sizeof(itemId));
    const u32 inventoryId = m5.a, type = m5.b, sentSlot = m5.c, bagId = m5.d, slotCount = m5.e;
    ItemCliContext *context = ItemCliGetContext();
    CInventory *inventory = HeldInventory(context, m5.id, inventoryId);
    if (!inventory)
        return 1;
    const u32 bagSlot = BagSlotOf(type, sentSlot);
    // Just looked up here. The old bag must stay untouched until BagPlaceFree has agreed, or a
    // refused message would already have destroyed it.
    CBag *old = context->bagTable.Find(bagId);
    if (!BagPlaceFree(m5.id, inventory, type, bagSlot, old))
        return 1;
    // Id 0, or an item the client does not know, gives a bag without an opening item instead of a
    // refusal.
    CItem *item = OptionalItem(context, itemId);
    if (item && item->bag)
        item->bag->item = nullptr; // the item opens the new bag, no other
    // Done before the new bag takes its place: BagPlaceFree let that place count as free on the
    // condition that this bag goes.
    if (old)
        ReleaseBag(context, old);
    CBag *bag = context->bagTable.Create();
    bag->Init(type, bagSlot, bagId, slotCount, item);
    if (item)
        item->internalFlags |= ITEM_FLAG_INTERNAL_INVENTORY;
    inventory->AddBag(bag);
    return 1;
}

// Whether a gold message's amount can be applied to what is held: more
// taken than held, or more added than the count holds, is a damaged
// message (logged) that changes nothing.
bool GoldChangeFits(u32 msgId, u32 held, bool added, u32 amount) {
    // Compares with the room left instead of adding, because held + amount could wrap round to a
    // small number and pass. With 4294967290 held the room is 5: adding 5 fits and adding 6 does
    // not. With 100 held, taking 100 fits and taking 101 does not.
    const bool fits = added ? amount <= 0xFFFFFFFFu - held : amount <= held;
    if (!fits)
        GcGameDrop(msgId, "ItemCli message %u (gold %u of %u held): Amount out of range; ignored", msgId, amount,
                   held);
    return fits;
}

// Message 323 adds and 338 takes away. Both carry a positive amount, so the sign comes from the id
// alone.
u32 OnGold(const void *msg, void *) {
    const MsgWords2 m = Decode<MsgWords2>(msg);
    CInventory *inventory = HeldInventory(ItemCliGetContext(), m.id, m.a);
    if (!inventory)
        return 1;
    if (!GoldChangeFits(m.id, inventory->gold, m.id == 323, m.b))
        return 1;
    // For 338 with an amount of 50 this is -50, which AddGold applies to the gold held.
    const i32 delta = m.id == 323 ? (i32)m.b : -(i32)m.b;
    inventory->AddGold(delta);
    return 1;
}

// The same as OnGold for the gold in storage, with 324 adding and 339 taking away.
u32 OnStorageGold(const void *msg, void *) {
    const MsgWords2 m = Decode<MsgWords2>(msg);
    CInventory *inventory = HeldInventory(ItemCliGetContext(), m.id, m.a);
    if (!inventory)
        return 1;
    if (!GoldChangeFits(m.id, inventory->storageGold, m.id == 324, m.b))
        return 1;
    const i32 delta = m.id == 324 ? (i32)m.b : -(i32)m.b;
    inventory->AddStorageGold(delta);
    return 1;
}

// Also does the work of message 328, through OnInventoryDestroy. The lookup just makes sure that
// the id is held; Destroy takes the id itself.
u32 OnInventoryGone(const void *msg, void *) {
    const MsgWords1 m = Decode<MsgWords1>(msg);
    ItemCliContext *context = ItemCliGetContext();
    if (HeldInventory(context, m.id, m.a))
        CInventory::Destroy(context, m.a);
    return 1;
}

u32 OnCompact(const void *msg, void *) {
    const MsgWords2 m = Decode<MsgWords2>(msg);
    ItemCliContext *context = ItemCliGetContext();
    CInventory *inventory = HeldInventory(context, m.id, m.a);
    // HeldBag reads the inventory it is given, so it must not be called with the null of a failed
    // lookup.
    CBag *bag = inventory ? HeldBag(context, m.id, inventory, m.b) : nullptr;
    if (bag)
        inventory->CompactBag(bag);
    return 1;
}

u32 OnInventoryCreate(const void *msg, void *) {
    const MsgWords2 m = Decode<MsgWords2>(msg);
    ItemCliContext *context = ItemCliGetContext();
    // Here the check is the other way round: an id already in the table is refused, as a second
    // inventory under it would make later lookups ambiguous.
    if (context->inventoryTable.HashFindDword(m.a, &CInventory::id)) {
        GcGameDrop(m.id, "ItemCli message %u (inventory %u): Inventory held already; ignored", m.id, m.a);
        return 1;
    }
    CInventory::Create(context, m.a, m.b);
    return 1;
}

u32 OnInventoryDestroy(const void *msg, void *param) {
    return OnInventoryGone(msg, param);
}

// Turns a held item into a carried bag at a numbered slot. The checks come first and the changes
// after them, in an order that cuts the old links before the new ones are made.
u32 OnBagFromItem(const void *msg, void *) {
    const MsgWords5 m = Decode<MsgWords5>(msg);
    const u32 inventoryId = m.a, bagSlot = m.b, bagId = m.c, slotCount = m.d, itemId = m.e;
    ItemCliContext *context = ItemCliGetContext();
    CInventory *inventory = HeldInventory(context, m.id, inventoryId);
    if (!inventory)
        return 1;
    CItem *item = HeldItem(context, m.id, itemId);
    if (!item)
        return 1;
    // The slot is used as a plain index into m_bag further down, so it has to be in range whatever
    // else is true.
    if (bagSlot >= ITEM_BAG_SLOTS) {
        GcGameDrop(m.id, "ItemCli message %u (bag slot %u): Bag slot out of range; ignored", m.id, bagSlot);
        return 1;
    }
    CBag *old = context->bagTable.Find(bagId);
    // Replacing the old bag would clear out its items, and this item is one of them.
    if (old && old == item->container) {
        GcGameDrop(m.id, "ItemCli message %u (item %u): Item lies in the bag it would open; ignored", m.id, itemId);
        return 1;
    }
    if (!BagPlaceFree(m.id, inventory, ITEM_BAG_CARRIED, bagSlot, old))
        return 1;
    // The item may lie in another inventory than the one named, so it is removed from whichever
    // holds it.
    if (CInventory *holder = item->GetInventory())
        holder->RemoveItem(item);
    // If the item opened a bag before, that bag must forget it, or two bags would name the same
    // item.
    if (item->bag)
        item->bag->item = nullptr;
    if (old)
        ReleaseBag(context, old);
    CBag *bag = context->bagTable.Create();
    bag->Init(ITEM_BAG_CARRIED, bagSlot, bagId, slotCount, item);
    item->internalFlags |= ITEM_FLAG_INTERNAL_INVENTORY;
    // An item that opens a bag lies in no bag itself. OnBagToSlot depends on this when it refuses
    // items that have a container.
    item->container = nullptr;
    item->slot = 0;
    // Slot entry and back pointer are set by hand here, where OnBag leaves it to AddBag. BagIsIn
    // needs both, and BagAdded runs when both are in place.
    inventory->m_bag[bagSlot] = bag;
    bag->inventory = inventory;
    inventory->BagAdded(bag);
    return 1;
}

u32 OnEquipSet(const void *msg, void *) {
    const MsgWords4 m = Decode<MsgWords4>(msg);
    ItemCliContext *context = ItemCliGetContext();
    CInventory *inventory = HeldInventory(context, m.id, m.a);
    if (!inventory)
        return 1;
    // The number comes from a U8 field and could be up to 255, so it is checked before the
    // inventory sees it.
    if (m.b >= ITEM_PLAYER_EQUIP_SETS) {
        GcGameDrop(m.id, "ItemCli message %u (set %u): Equipment set out of range; ignored", m.id, m.b);
        return 1;
    }
    // Either place may be sent as 0 to leave it empty. An id the client does not know has the same
    // effect and is not logged.
    inventory->SetEquipSet(m.b, OptionalItem(context, m.c), OptionalItem(context, m.d));
    return 1;
}

u32 OnEquipSetSelect(const void *msg, void *) {
    const MsgWords2 m = Decode<MsgWords2>(msg);
    CInventory *inventory = HeldInventory(ItemCliGetContext(), m.id, m.a);
    if (!inventory)
        return 1;
    if (m.b >= ITEM_PLAYER_EQUIP_SETS) {
        GcGameDrop(m.id, "ItemCli message %u (set %u): Equipment set out of range; ignored", m.id, m.b);
        return 1;
    }
    inventory->SelectEquipSet(m.b);
    return 1;
}

// The bag has to be one of the inventory's own; the third field, at most 255 on the wire, is the
// new number of slots.
u32 OnResize(const void *msg, void *) {
    const MsgWords3 m = Decode<MsgWords3>(msg);
    ItemCliContext *context = ItemCliGetContext();
    CInventory *inventory = HeldInventory(context, m.id, m.a);
    CBag *bag = inventory ? HeldBag(context, m.id, inventory, m.b) : nullptr;
    if (bag)
        inventory->ResizeBag(bag, m.c);
    return 1;
}

// Unlike OnPlace this passes moving to SlotFree, so a move to the item's present slot is no error.
u32 OnMove(const void *msg, void *) {
    const MsgWords4 m = Decode<MsgWords4>(msg);
    ItemCliContext *context = ItemCliGetContext();
    CInventory *inventory = HeldInventory(context, m.id, m.a);
    if (!inventory)
        return 1;
    CItem *item = HeldItem(context, m.id, m.b);
    CBag *bag = item ? HeldBag(context, m.id, inventory, m.c) : nullptr;
    if (!bag || !SlotFree(m.id, bag, m.d, item, true))
        return 1;
    // An item that opens a bag cannot be put inside it: the bag would then contain the item it
    // hangs on.
    if (item->bag == bag) {
        GcGameDrop(m.id, "ItemCli message %u (item %u): Item would go into its own bag; ignored", m.id, m.b);
        return 1;
    }
    // An item without a container passes this test, so it can be moved into a bag from outside any
    // bag.
    if (item->container && item->GetInventory() != inventory) {
        GcGameDrop(m.id, "ItemCli message %u (item %u): Item in another inventory; ignored", m.id, m.b);
        return 1;
    }
    inventory->MoveItem(item, bag, m.d);
    return 1;
}

// Swapping a slot with itself changes nothing and is dropped without a log entry.
u32 OnSwapBags(const void *msg, void *) {
    const MsgWords3 m = Decode<MsgWords3>(msg);
    CInventory *inventory = HeldInventory(ItemCliGetContext(), m.id, m.a);
    if (!inventory || m.b == m.c)
        return 1;
    // The first slot must hold a bag but the second may be empty. Both numbers are checked before
    // the first is used as an index.
    if (m.b > ITEM_BAG_SLOT_BASIC_LAST || m.c > ITEM_BAG_SLOT_BASIC_LAST || !inventory->m_bag[m.b]) {
        GcGameDrop(m.id, "ItemCli message %u (slots %u, %u): No bag to swap; ignored", m.id, m.b, m.c);
        return 1;
    }
    inventory->SwapBasicBags(m.b, m.c);
    return 1;
}

u32 OnRemove(const void *msg, void *) {
    const MsgWords2 m = Decode<MsgWords2>(msg);
    ItemCliContext *context = ItemCliGetContext();
    CInventory *inventory = HeldInventory(context, m.id, m.a);
    if (!inventory)
        return 1;
    CItem *item = OptionalItem(context, m.b);
    if (!item)
        return 1; // an item already gone
    // An item can belong to an inventory without lying in a bag, as one that opens a bag does. It
    // is refused just when it is in no inventory at all, or when it has a container and that
    // belongs to another inventory.
    if (!item->IsInInventory() || (item->container && item->GetInventory() != inventory)) {
        GcGameDrop(m.id, "ItemCli message %u (item %u): Item not in the inventory; ignored", m.id, m.b);
        return 1;
    }
    inventory->RemoveItem(item);
    return 1;
}

// Takes the bag out of its inventory but does not release it. The record stays in the bag table
// without an inventory, where OnBag and OnBagFromItem can find it by id and replace it.
u32 OnBagRemove(const void *msg, void *) {
    const MsgWords2 m = Decode<MsgWords2>(msg);
    ItemCliContext *context = ItemCliGetContext();
    CInventory *inventory = HeldInventory(context, m.id, m.a);
    CBag *bag = inventory ? HeldBag(context, m.id, inventory, m.b) : nullptr;
    if (!bag)
        return 1;
    // HeldBag also accepts a bag that has no numbered slot, but such a bag has no entry to be
    // removed from, unless it is the equipment.
    if (bag->bagSlot >= ITEM_BAG_SLOTS && bag->type != ITEM_BAG_EQUIPMENT) {
        GcGameDrop(m.id, "ItemCli message %u (bag %u): Bag in no bag slot; ignored", m.id, m.b);
        return 1;
    }
    // The item is unlinked if it still points here; when it has opened another bag since, that
    // link is left alone.
    if (bag->item && bag->item->bag == bag)
        bag->item->bag = nullptr;
    inventory->RemoveBag(bag);
    // Cleared after RemoveBag. From now on BagIsIn fails for this bag, so messages that name it
    // are refused.
    bag->inventory = nullptr;
    return 1;
}

u32 OnHeld(const void *msg, void *) {
    const MsgWords2 m = Decode<MsgWords2>(msg);
    ItemCliContext *context = ItemCliGetContext();
    CInventory *inventory = HeldInventory(context, m.id, m.a);
    if (inventory)
        inventory->SetHeldItem(OptionalItem(context, m.b));
    return 1;
}

u32 OnSwapItems(const void *msg, void *) {
    const MsgWords3 m = Decode<MsgWords3>(msg);
    ItemCliContext *context = ItemCliGetContext();
    CInventory *inventory = HeldInventory(context, m.id, m.a);
    if (!inventory)
        return 1;
    CItem *item1 = HeldItem(context, m.id, m.b);
    CItem *item2 = item1 ? HeldItem(context, m.id, m.c) : nullptr;
    if (!item2)
        return 1;
    // The containers are tested before the last two comparisons, so an item without a bag, whose
    // bag pointer is null, cannot match a missing container. Those two comparisons refuse a swap
    // that would put an item into the bag it opens.
    if (item1 == item2 || !item1->container || !item2->container || item1->GetInventory() != inventory ||
        item2->GetInventory() != inventory || item1->bag == item2->container || item2->bag == item1->container) {
        GcGameDrop(m.id, "ItemCli message %u (items %u, %u): Items not in bags of the inventory; ignored", m.id, m.b,
                   m.c);
        return 1;
    }
    inventory->SwapItems(item1, item2);
    return 1;
}

// Puts an item that lies in no bag into a slot, and if it is an opened carried bag, takes that bag
// out of its slot first.
u32 OnBagToSlot(const void *msg, void *) {
    const MsgWords4 m = Decode<MsgWords4>(msg);
    ItemCliContext *context = ItemCliGetContext();
    CInventory *inventory = HeldInventory(context, m.id, m.a);
    if (!inventory)
        return 1;
    CItem *item = HeldItem(context, m.id, m.b);
    CBag *target = item ? HeldBag(context, m.id, inventory, m.c) : nullptr;
    if (!target || !SlotFree(m.id, target, m.d, item, false))
        return 1;
    CBag *own = item->bag;
    // The target is not null here, so it can equal own just when the item really has a bag. An
    // opened bag must sit in one of the basic slots of this inventory, because RemoveBasicBag is
    // what takes it out.
    if (item->container || target == own ||
        (own && (own->bagSlot > ITEM_BAG_SLOT_BASIC_LAST || !BagIsIn(own, inventory)))) {
        GcGameDrop(m.id, "ItemCli message %u (item %u): Item is no carried bag of the inventory; ignored", m.id, m.b);
        return 1;
    }
    if (own) {
        // The bag leaves the inventory while its pointers are still whole. Then the links are cut
        // on both sides, and the item is free to be placed like any other.
        inventory->RemoveBasicBag(own);
        own->inventory = nullptr;
        own->item = nullptr;
        item->bag = nullptr;
    }
    inventory->PlaceItem(item, target, m.d);
    return 1;
}

u32 OnOpenSkillTome(const void *msg, void *) {
    const MsgWords3 m = Decode<MsgWords3>(msg);
    Broadcast(UI_MSG_OPEN_SKILL_TOME, {m.a, m.b, m.c});
    return 1;
}

u32 OnPrice(const void *msg, void *) {
    const MsgWords2 m = Decode<MsgWords2>(msg);
    ItemCliContext *context = ItemCliGetContext();
    CItem *item = HeldItem(context, m.id, m.a);
    if (!item)
        return 1;
    // Sets the price by id; the item found above serves as the check and for the change notice.
    context->itemTable.SetPrice(context, m.a, m.b);
    ItemNotifyChanged(item);
    return 1;
}

u32 OnPriceCleared(const void *msg, void *) {
    const MsgWords1 m = Decode<MsgWords1>(msg);
    ItemCliContext *context = ItemCliGetContext();
    // Clearing the price of an item that is gone already is not an error, so nothing is logged. A
    // price of 0 stands for none.
    if (CItem *item = OptionalItem(context, m.a)) {
        context->itemTable.SetPrice(context, m.a, 0);
        ItemNotifyChanged(item);
    }
    return 1;
}

u32 OnMarketRow(const void *msg, void *) {
    const MsgWords4 m = Decode<MsgWords4>(msg);
    // The item of a market row need not be held by the client, so the id is checked for its range
    // and not looked up.
    if (!ItemCliIdAccepted("ItemCli market row", m.a)) {
        GcGameDrop(m.id, "ItemCli message %u (item %u): Item id out of range; ignored", m.id, m.a);
        return 1;
    }
    ItemMarketAddRow(m.a, m.b, m.c, m.d);
    return 1;
}

u32 OnMarketCommit(const void *msg, void *) {
    const MsgWords2 m = Decode<MsgWords2>(msg);
    ItemMarketCommit(m.a, m.b);
    return 1;
}

u32 OnTaken(const void *msg, void *) {
    const MsgWords2 m = Decode<MsgWords2>(msg);
    ItemCliContext *context = ItemCliGetContext();
    CItem *item = HeldItem(context, m.id, m.a);
    if (!item)
        return 1;
    ItemAssignmentRemoveFrom(context, item->id);
    item->data.dataFlags &= ~ITEM_DATA_FLAG_TAKEN_CLEARS;
    // An agent id of 0 means that the item has no agent in the world, and there is then nothing to
    // pick up.
    if (item->agentId)
        AvItemPickUp(item->agentId, m.b);
    return 1;
}

u32 OnProfession(const void *msg, void *) {
    const MsgWords2 m = Decode<MsgWords2>(msg);
    // The profession is kept in 8 bits, which is also the width of the field in definition 350, so
    // nothing is cut off.
    if (CItem *item = HeldItem(ItemCliGetContext(), m.id, m.a))
        item->profession = (u8)m.b;
    return 1;
}

u32 OnRelayMatch(const void *msg, void *) {
    const MsgWords2 m = Decode<MsgWords2>(msg);
    // Passed on when both ids agree and are not 0: (7, 7) is broadcast as 7, while (7, 8) and (0,
    // 0) are dropped without a log entry.
    if (m.a && m.a == m.b)
        Broadcast(UI_MSG_ITEM_RELAY_351, {m.a});
    return 1;
}

u32 OnEquipSpec(const void *msg, void *) {
    const MsgEquipSpec m = Decode<MsgEquipSpec>(msg);
    ItemCliContext *context = ItemCliGetContext();
    // Looked up directly instead of through HeldInventory, so an answer for an inventory that is
    // gone, or that has no record to fill, is not logged.
    CInventory *inventory = context->inventoryTable.HashFindDword(m.inventory, &CInventory::id);
    if (!inventory || !inventory->m_equipSpec)
        return 1;
    ItemEquipSnapshot *equip = &inventory->m_equipSpec->snapshot;
    // A description replaces the one before it whole: nothing of an earlier
    // answer shows through a shorter one.
    *equip = {};
    // The count is the server's: never more entries than the record holds.
    equip->entryCount = m.count < ITEM_EQUIP_SPEC_ENTRIES ? m.count : ITEM_EQUIP_SPEC_ENTRIES;
    for (u32 i = 0; i < equip->entryCount; ++i) {
        const ItemEquipSnapshotEntry &in = m.entries[i];
        ItemEquipSnapshotEntry &out = equip->entries[i];
        out.slot = in.slot;
        out.pvpItem = in.pvpItem;
        out.unlockCount = in.unlockCount;
        // Copies no more ids than the array holds. Places that are not filled stay zero from the
        // reset above.
        const u32 copied = in.unlockCount < ITEM_EQUIP_SPEC_UNLOCKS ? in.unlockCount : ITEM_EQUIP_SPEC_UNLOCKS;
        for (u32 v = 0; v < copied; ++v)
            out.unlockIds[v] = in.unlockIds[v];
        out.color = in.color;
    }
    // Comes last, when every entry is in place.
    inventory->SetEquipSpecValid();
    return 1;
}

// Either id may be 0. With both the old item is destroyed and the new one announced, with one
// alone just that half happens, with two zeros nothing does, and two equal ids mean that the item
// was kept.
u32 OnReplace(const void *msg, void *) {
    const MsgWords2 m = Decode<MsgWords2>(msg);
    const u32 newId = m.a, oldId = m.b;
    if (newId && newId == oldId) {
        Broadcast(UI_MSG_ITEM_KEPT, {newId});
        return 1;
    }
    ItemCliContext *context = ItemCliGetContext();
    if (oldId) {
        // An old item that is not held ends the message here, so the replacement is not announced
        // either.
        CItem *old = HeldItem(context, m.id, oldId);
        if (!old)
            return 1;
        // The item leaves its inventory while the record still exists, so that no slot is left
        // pointing at a destroyed item.
        if (CInventory *holder = old->GetInventory())
            holder->RemoveItem(old);
        ItemMarketRemoveItem(oldId);
        context->itemTable.Destroy(context, oldId);
        // Sent after the record is gone: listeners get the id to drop what they keep, but can no
        // longer look the item up.
        Broadcast(UI_MSG_ITEM_DESTROYED, {oldId});
    }
    if (newId)
        Broadcast(UI_MSG_ITEM_REPLACEMENT, {newId});
    return 1;
}

// The summary's record; null (logged) for an id out of range. `existed`
// tells whether the item was held before; with `fresh` a held item is
// destroyed first, with its market rows.
CItem *ApplySummary(ItemCliContext *context, u32 msgId, const MsgSummary &s, bool fresh, u32 *existed) {
    *existed = 0;
    if (!ItemCliIdAccepted("ItemCli summary", s.item)) {
        GcGameDrop(msgId, "ItemCli message %u (item %u): Item id out of range; ignored", msgId, s.item);
        return nullptr;
    }
    // Id 0 means "no item" in every message that names one.
    if (!s.item) {
        GcGameDrop(msgId, "ItemCli message %u: Item id 0 names no item; ignored", msgId);
        return nullptr;
    }
    // Without fresh a held item keeps its record and is updated in place. With it the record goes
    // first and SetSummary starts a new one.
    if (fresh && context->itemTable.Get(s.item)) {
        context->itemTable.Destroy(context, s.item);
        ItemMarketRemoveItem(s.item);
    }
    // The fields were widened to 32 bits when decoded, and the casts return them to their widths
    // in definition 354, so no value is lost.
    return context->itemTable.SetSummary(context, s.item, s.fileId, (u8)s.type, (u8)s.variant, (u16)s.dyeColor,
                                         (u16)s.formulaPlusOne, (u8)s.formulaLevel, s.dataFlags, s.value, existed);
}

// Takes the detail by reference and not const, because the base name is terminated in place.
void ApplyDetail(ItemCliContext *context, u32 itemId, MsgDetail &d) {
    Terminate(d.baseName);
    // The record's code list ends with one terminator of its own: terminators
    // the server put at the end carry nothing and are left off.
    u32 count = d.codeCount < ITEM_MSG_CODES ? d.codeCount : ITEM_MSG_CODES;
    // Cuts terminators from the end alone: of the codes x, terminator, y, terminator, terminator
    // the first three remain, inner terminator included. A list of nothing but terminators becomes
    // empty, and the test of count keeps the index from going below zero.
    while (count && d.codes[count - 1] == ITEM_CODE_TERMINATOR)
        --count;
    context->itemTable.SetDetail(context, itemId, d.detailValue, d.quantity, d.baseName, count, d.codes);
}

// 354 updates a held item, and 355 destroys it first and builds it anew. The change notice goes
// out if SetSummary reports that the item existed.
u32 OnSummary(const void *msg, void *) {
    const MsgSummaryOnly m = Decode<MsgSummaryOnly>(msg);
    ItemCliContext *context = ItemCliGetContext();
    u32 existed;
    CItem *item = ApplySummary(context, m.id, m.summary, m.id == 355, &existed);
    if (item && existed)
        ItemNotifyChanged(item);
    return 1;
}

// The detail of an item whose summary has not arrived is refused, since HeldItem finds no record
// to add it to.
u32 OnDetail(const void *msg, void *) {
    MsgDetailOnly m = Decode<MsgDetailOnly>(msg);
    ItemCliContext *context = ItemCliGetContext();
    if (HeldItem(context, m.id, m.item))
        ApplyDetail(context, m.item, m.detail);
    return 1;
}

// 357 and 358 differ as 354 and 355 do: the second destroys a held item first.
u32 OnSummaryDetail(const void *msg, void *) {
    MsgSummaryDetail m = Decode<MsgSummaryDetail>(msg);
    ItemCliContext *context = ItemCliGetContext();
    u32 existed;
    CItem *item = ApplySummary(context, m.id, m.summary, m.id == 358, &existed);
    if (!item)
        return 1;
    ApplyDetail(context, m.summary.item, m.detail);
    // One notice for both parts, sent after the detail, so that listeners do not see the new
    // summary beside the old detail.
    if (existed)
        ItemNotifyChanged(item);
    return 1;
}

// The count itself is not passed on: listeners get a fixed five words and cannot tell a value of 0
// from one that was not sent.
u32 OnRelayValues(const void *msg, void *) {
    const MsgCounted m = Decode<MsgCounted>(msg);
    // Values the server did not send read as zero (the decoder clears them).
    Broadcast(m.id == 359 ? UI_MSG_ITEM_RELAY_359 : UI_MSG_ITEM_RELAY_366,
              {m.a, m.b, m.values[0], m.values[1], m.values[2]});
    return 1;
}

u32 OnRelayEmpty(const void *msg, void *) {
    const u32 id = Decode<MsgWords1>(msg).id;
    u32 ui = 0;
    switch (id) {
    case 360:
        ui = UI_MSG_ITEM_RELAY_360;
        break;
    case 361:
        ui = UI_MSG_ITEM_RELAY_361;
        break;
    case 362:
        ui = UI_MSG_ITEM_RELAY_362;
        break;
    case 367:
        ui = UI_MSG_ITEM_RELAY_367;
        break;
    // Catches 368, the one id left of the five registered for this handler. A new message routed
    // here without its own case would go out as 368.
    default:
        ui = UI_MSG_ITEM_RELAY_368;
        break;
    }
    FrameBroadcast(ui, nullptr, nullptr);
    return 1;
}

u32 OnEvent(const void *msg, void *) {
    const MsgWords2 m = Decode<MsgWords2>(msg);
    AvItemEvent(m.a, m.b);
    return 1;
}

u32 OnOpenUpgrade(const void *msg, void *) {
    const MsgWords2 m = Decode<MsgWords2>(msg);
    Broadcast(UI_MSG_OPEN_ITEM_UPGRADE, {m.a, m.b});
    return 1;
}

// A context without item records (a tool's, a test's) keeps none of what
// the server tells: the message is logged and dropped.
template <MsgDispatchProc handler>
u32 WithContext(const void *msg, void *param) {
    // The wrapped handlers use the result of ItemCliGetContext without a test of their own, so
    // this check is what keeps them from running without records.
    if (!PropContextGetSlot(PROP_SLOT_ITEM)) {
        const u32 id = Decode<MsgWords1>(msg).id;
        GcGameDrop(id, "ItemCli message %u: No item records here; dropped", id);
        return 1;
    }
    // The handler is a template argument, not stored data, so each wrapped handler becomes a plain
    // function that fits a table row.
    return handler(msg, param);
}

// A handler that calls ItemCliGetContext has to be wrapped in WithContext. The bare ones touch no
// item records and work without them. Handlers that serve several messages branch on the id, so a
// row should not be given to one of them without a look at its cases.
const MsgRecvEntry s_itemRecvRows[] = {
    {ITEM_SRV_312, WORDS(ITEM_SRV_312), WithContext<OnAssign>},
    {ITEM_SRV_313, WORDS(ITEM_SRV_313), OnRelayValue},
    {ITEM_SRV_314, WORDS(ITEM_SRV_314), OnOpenBook},
    {ITEM_SRV_315, WORDS(ITEM_SRV_315), WithContext<OnBookPage>},
    {ITEM_SRV_316, WORDS(ITEM_SRV_316), WithContext<OnQuantity>},
    {ITEM_SRV_317, WORDS(ITEM_SRV_317), WithContext<OnCustomize>},
    {ITEM_SRV_318, WORDS(ITEM_SRV_318), WithContext<OnFile>},
    {ITEM_SRV_319, WORDS(ITEM_SRV_319), OnResult},
    {ITEM_SRV_320, WORDS(ITEM_SRV_320), ItemMsgOnIgnored},
    {ITEM_SRV_321, WORDS(ITEM_SRV_321), WithContext<OnPlace>},
    {ITEM_SRV_322, WORDS(ITEM_SRV_322), WithContext<OnBag>},
    {ITEM_SRV_323, WORDS(ITEM_SRV_323), WithContext<OnGold>},
    {ITEM_SRV_324, WORDS(ITEM_SRV_324), WithContext<OnStorageGold>},
    {ITEM_SRV_325, WORDS(ITEM_SRV_325), WithContext<OnInventoryGone>},
    {ITEM_SRV_326, WORDS(ITEM_SRV_326), WithContext<OnCompact>},
    {ITEM_SRV_327, WORDS(ITEM_SRV_327), WithContext<OnInventoryCreate>},
    {ITEM_SRV_328, WORDS(ITEM_SRV_328), WithContext<OnInventoryDestroy>},
    {ITEM_SRV_329, WORDS(ITEM_SRV_329), WithContext<OnBagFromItem>},
    {ITEM_SRV_330, WORDS(ITEM_SRV_330), WithContext<OnEquipSet>},
    {ITEM_SRV_331, WORDS(ITEM_SRV_331), WithContext<OnEquipSetSelect>},
    {ITEM_SRV_332, WORDS(ITEM_SRV_332), WithContext<OnResize>},
    {ITEM_SRV_334, WORDS(ITEM_SRV_334), WithContext<OnMove>},
    {ITEM_SRV_335, WORDS(ITEM_SRV_335), WithContext<OnSwapBags>},
    {ITEM_SRV_336, WORDS(ITEM_SRV_336), WithContext<OnRemove>},
    {ITEM_SRV_337, WORDS(ITEM_SRV_337), WithContext<OnBagRemove>},
    {ITEM_SRV_338, WORDS(ITEM_SRV_338), WithContext<OnGold>},
    {ITEM_SRV_339, WORDS(ITEM_SRV_339), WithContext<OnStorageGold>},
    {ITEM_SRV_340, WORDS(ITEM_SRV_340), WithContext<OnHeld>},
    {ITEM_SRV_341, WORDS(ITEM_SRV_341), WithContext<OnSwapItems>},
    {ITEM_SRV_343, WORDS(ITEM_SRV_343), WithContext<OnBagToSlot>},
    {ITEM_SRV_344, WORDS(ITEM_SRV_344), OnOpenSkillTome},
    {ITEM_SRV_345, WORDS(ITEM_SRV_345), WithContext<OnPrice>},
    {ITEM_SRV_346, WORDS(ITEM_SRV_346), WithContext<OnPriceCleared>},
    {ITEM_SRV_347, WORDS(ITEM_SRV_347), WithContext<OnMarketRow>},
    {ITEM_SRV_348, WORDS(ITEM_SRV_348), WithContext<OnMarketCommit>},
    {ITEM_SRV_349, WORDS(ITEM_SRV_349), WithContext<OnTaken>},
    {ITEM_SRV_350, WORDS(ITEM_SRV_350), WithContext<OnProfession>},
    {ITEM_SRV_351, WORDS(ITEM_SRV_351), OnRelayMatch},
    {ITEM_SRV_353, WORDS(ITEM_SRV_353), WithContext<OnReplace>},
    {ITEM_SRV_352, WORDS(ITEM_SRV_352), WithContext<OnEquipSpec>},
    {ITEM_SRV_354, WORDS(ITEM_SRV_354), WithContext<OnSummary>},
    {ITEM_SRV_355, WORDS(ITEM_SRV_355), WithContext<OnSummary>},
    {ITEM_SRV_356, WORDS(ITEM_SRV_356), WithContext<OnDetail>},
    {ITEM_SRV_357, WORDS(ITEM_SRV_357), WithContext<OnSummaryDetail>},
    {ITEM_SRV_358, WORDS(ITEM_SRV_358), WithContext<OnSummaryDetail>},
    {ITEM_SRV_359, WORDS(ITEM_SRV_359), OnRelayValues},
    {ITEM_SRV_360, WORDS(ITEM_SRV_360), OnRelayEmpty},
    {ITEM_SRV_361, WORDS(ITEM_SRV_361), OnRelayEmpty},
    {ITEM_SRV_362, WORDS(ITEM_SRV_362), OnRelayEmpty},
    {ITEM_SRV_363, WORDS(ITEM_SRV_363), OnRelayValue},
    {ITEM_SRV_364, WORDS(ITEM_SRV_364), OnEvent},
    {ITEM_SRV_365, WORDS(ITEM_SRV_365), OnOpenUpgrade},
    {ITEM_SRV_366, WORDS(ITEM_SRV_366), OnRelayValues},
    {ITEM_SRV_367, WORDS(ITEM_SRV_367), OnRelayEmpty},
    {ITEM_SRV_368, WORDS(ITEM_SRV_368), OnRelayEmpty},
    {ITEM_SRV_369, WORDS(ITEM_SRV_369), OnRelayValue},
};
// Fails the build when a row is added or dropped without changing the count that ItemMsgRegister
// passes on. It compares the number of rows, not which messages they describe.
static_assert(sizeof(s_itemRecvRows) / sizeof(s_itemRecvRows[0]) == ITEM_MSG_RECV_COUNT, "every row");

// Outgoing messages need a definition and its length but no handler.
const MsgSendEntry s_itemSendRows[] = {
    {ITEM_CLI_108, WORDS(ITEM_CLI_108)},
    {ITEM_CLI_109, WORDS(ITEM_CLI_109)},
    {ITEM_CLI_110, WORDS(ITEM_CLI_110)},
    {ITEM_CLI_111, WORDS(ITEM_CLI_111)},
    {ITEM_CLI_112, WORDS(ITEM_CLI_112)},
    {ITEM_CLI_113, WORDS(ITEM_CLI_113)},
    {ITEM_CLI_114, WORDS(ITEM_CLI_114)},
    {ITEM_CLI_115, WORDS(ITEM_CLI_115)},
    {ITEM_CLI_116, WORDS(ITEM_CLI_116)},
    {ITEM_CLI_117, WORDS(ITEM_CLI_117)},
    {ITEM_CLI_118, WORDS(ITEM_CLI_118)},
    {ITEM_CLI_119, WORDS(ITEM_CLI_119)},
    {ITEM_CLI_120, WORDS(ITEM_CLI_120)},
    {ITEM_CLI_121, WORDS(ITEM_CLI_121)},
    {ITEM_CLI_122, WORDS(ITEM_CLI_122)},
    {ITEM_CLI_123, WORDS(ITEM_CLI_123)},
    {ITEM_CLI_124, WORDS(ITEM_CLI_124)},
    {ITEM_CLI_126, WORDS(ITEM_CLI_126)},
    {ITEM_CLI_127, WORDS(ITEM_CLI_127)},
    {ITEM_CLI_128, WORDS(ITEM_CLI_128)},
    {ITEM_CLI_129, WORDS(ITEM_CLI_129)},
    {ITEM_CLI_130, WORDS(ITEM_CLI_130)},
    {ITEM_CLI_131, WORDS(ITEM_CLI_131)},
    {ITEM_CLI_134, WORDS(ITEM_CLI_134)},
    {ITEM_CLI_135, WORDS(ITEM_CLI_135)},
    {ITEM_CLI_136, WORDS(ITEM_CLI_136)},
    {ITEM_CLI_137, WORDS(ITEM_CLI_137)},
    {ITEM_CLI_138, WORDS(ITEM_CLI_138)},
    {ITEM_CLI_132, WORDS(ITEM_CLI_132)},
    {ITEM_CLI_133, WORDS(ITEM_CLI_133)},
    {ITEM_CLI_139, WORDS(ITEM_CLI_139)},
    {ITEM_CLI_140, WORDS(ITEM_CLI_140)},
    {ITEM_CLI_141, WORDS(ITEM_CLI_141)},
    {ITEM_CLI_142, WORDS(ITEM_CLI_142)},
};
static_assert(sizeof(s_itemSendRows) / sizeof(s_itemSendRows[0]) == ITEM_MSG_SEND_COUNT, "every row");

#undef U8
#undef U16
#undef U32
#undef S
#undef B
#undef WORDS

} // namespace

// Hands over pointers to constant tables that last as long as the program, so they need no copy
// and no release.
void ItemMsgRegister() {
    MsgChannelRegister(0, nullptr, s_itemSendRows, ITEM_MSG_SEND_COUNT, s_itemRecvRows, ITEM_MSG_RECV_COUNT);
}

// Gives out the same rows that are registered. The caller must pass a place for the count and must
// not free the result.
const MsgRecvEntry *ItemMsgGetRecvRows(u32 *count) {
    ASSERT(count);
    *count = ITEM_MSG_RECV_COUNT;
    return s_itemRecvRows;
}

const MsgSendEntry *ItemMsgGetSendRows(u32 *count) {
    ASSERT(count);
    *count = ITEM_MSG_SEND_COUNT;
    return s_itemSendRows;
}
