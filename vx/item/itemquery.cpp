// The item client's queries.
#include "vx/item/itemquery.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/prop.h"
#include "engine/text/text.h"
#include "vx/const/const.h"
#include "vx/item/itemname.h"
#include "vx/item/itemtype.h"

using ItemClient::CBag;
using ItemClient::CInventory;
using ItemClient::CItem;

namespace {

// Common entry of the queries that read type, flags or code words: the id has to name an item
// whose high detail has been received, otherwise the assertion fires. Queries that may be asked
// earlier, such as DetailValue, test for this themselves and return a failure value.
CItem *Detailed(u32 itemId) {
    CItem *item = ItemCliGetItem(itemId);
    if (!item->IsDetailHigh())
        AssertFail("item->IsDetailHigh()", __FILE__, __LINE__);
    return item;
}

// Needs the player's inventory to be present and asserts otherwise. ItemCliHasInventory is the
// query that can be asked beforehand without that condition.
CInventory *PlayerInventory() {
    CInventory *inventory = ItemCliGetContext()->playerInventory;
    if (!inventory)
        AssertFail("inventory", __FILE__, __LINE__);
    return inventory;
}

// The result may be null for an unknown id. Callers decide whether that is an error
// (ItemCliGetCarriedItems) or a plain "no" (ItemCliHasEquipSnapshot, which does its own lookup).
CInventory *FindInventory(u32 inventoryId) {
    return ItemCliGetContext()->inventoryTable.HashFindDword(inventoryId, &CInventory::id);
}

// The range test runs before PlayerInventory, so an out-of-range slot gives null even with no
// inventory. A slot in range still requires the inventory, and its bag may be null.
const CBag *PlayerBag(u32 bagSlot) {
    return bagSlot < ITEM_BAG_SLOTS ? PlayerInventory()->GetBag(bagSlot) : nullptr;
}

// A cached text, null when empty.
const char16_t *Cached(const char16_t *text) {
    // Turning an empty text into null matters to AppendSteps: it puts a line break before an added
    // text whenever the description is not null, so an empty one would start with a blank line.
    return text && *text ? text : nullptr;
}

// The customization and marker texts appended to a description.
const char16_t *AppendSteps(const CItem *item, u32 request, const char16_t *description) {
    // Captures description by reference, so successive calls build one text. The first piece of an
    // empty description starts from a blank coded text without a line break; later pieces each get
    // a break in front.
    auto append = [&](const char16_t *coded) {
        description = description ? TextConcatCoded(TextConcatId(description, ITEM_NAME_TEXT_LINE_BREAK), coded)
                                  : TextConcatCoded(u"", coded);
    };
    // Both the request bit and a non-empty text are needed. The customization goes in before the
    // marker, so the marker is the last line when both apply.
    if ((request & ITEM_NAME_REQ_CUSTOMIZATION) && item->customization && *item->customization)
        append(TextEncodeIdParams(ITEM_NAME_TEXT_CUSTOMIZATION, TEXT_PARAM_STR1, item->customization, 0));
    if ((request & ITEM_NAME_REQ_MARKER) && (item->data.dataFlags & ITEM_DATA_FLAG_MARKER_TEXT))
        append(TextEncodeId(ITEM_NAME_TEXT_MARKER));
    return description;
}

// Composes an item's texts for a count and level.
void Compose(const CItem *item, u32 request, u32 count, u32 level, const char16_t **full, const char16_t **single,
             const char16_t **description) {
    ItemCliGetNameComposer()->Compose(item->baseName, count, item->data.type, level, request, item->data.dataFlags,
                                      item->data.value, item->price, item->codeCount, item->codes, full, single,
                                      description);
}

// Translates the target group number found in an upgrade's code word into the matching bit of a
// type row's upgrade mask. Numbers that are not groups, such as plain item types, give false.
bool HasGroupBit(u32 mask, u32 group) {
    switch (group) {
    case ITEM_UPGRADE_TARGET_GROUP_0: return mask & ITEM_UPGRADE_GROUP_0;
    case ITEM_UPGRADE_TARGET_GROUP_37: return mask & ITEM_UPGRADE_GROUP_37;
    case ITEM_UPGRADE_TARGET_GROUP_38: return mask & ITEM_UPGRADE_GROUP_38;
    case ITEM_UPGRADE_TARGET_GROUP_39: return mask & ITEM_UPGRADE_GROUP_39;
    case ITEM_UPGRADE_TARGET_GROUP_40: return mask & ITEM_UPGRADE_GROUP_40;
    case ITEM_UPGRADE_TARGET_GROUP_41: return mask & ITEM_UPGRADE_GROUP_41;
    default: return false;
    }
}

} // namespace

// --- Records -----------------------------------------------------------------------

u16 ItemCliGetQuantity(u32 itemId) {
    return ItemCliGetItem(itemId)->quantity;
}

u16 ItemCliGetFormula(u32 itemId) {
    return ItemCliGetItem(itemId)->formula;
}

u8 ItemCliGetFormulaLevel(u32 itemId) {
    const CItem *item = ItemCliGetItem(itemId);
    // The stored level counts only together with a formula; without one the answer is 0 whatever
    // the field holds.
    return item->formula == ITEM_FORMULA_NONE ? 0 : item->formulaLevel;
}

u8 ItemCliGetProfession(u32 itemId) {
    return Detailed(itemId)->profession;
}

u8 ItemCliGetEquipSetMask(u32 itemId) {
    return ItemCliGetItem(itemId)->equipSetMask;
}

u8 ItemCliGetSlot(u32 itemId) {
    return ItemCliGetItem(itemId)->slot;
}

bool ItemCliIsInInventory(u32 itemId) {
    return ItemCliGetItem(itemId)->IsInInventory();
}

bool ItemCliHasDescription(u32 itemId) {
    return Detailed(itemId)->customization != nullptr;
}

bool ItemCliCanCustomize(u32 itemId) {
    const CItem *item = ItemCliGetItem(itemId);
    // Stacks are refused, as is an item that already has a customization. A quantity of 0 passes
    // the test just as 1 does.
    return item->quantity <= 1 && !item->customization && !(item->data.dataFlags & ITEM_DATA_FLAG_NOT_CUSTOMIZABLE);
}

// One stored field serves two public queries, and ITEM_DATA_FLAG_DETAIL_VALUE decides which of
// them may report it; for a given item at most one succeeds. A missing context, unknown id or
// missing detail returns false with the value set to 0, without asserting.
static bool DetailValue(u32 itemId, u32 *value, bool flagged) {
    ASSERT(value);
    *value = 0;
    ItemCliContext *context = (ItemCliContext *)PropContextGetSlot(PROP_SLOT_ITEM);
    const CItem *item = context ? context->itemTable.Get(itemId) : nullptr;
    if (!item || !item->IsDetailHigh())
        return false;
    // Comparing with 0 first reduces the flag to a bool, so that it can be matched against flagged
    // whatever bit it occupies.
    if (((item->data.dataFlags & ITEM_DATA_FLAG_DETAIL_VALUE) != 0) != flagged)
        return false;
    *value = item->detailValue;
    return true;
}

bool ItemCliGetValue(u32 itemId, u32 *value) {
    return DetailValue(itemId, value, false);
}

bool ItemCliGetFlaggedValue(u32 itemId, u32 *value) {
    return DetailValue(itemId, value, true);
}

// --- The code list -------------------------------------------------------------------

u32 ItemCliGetUpgradeItemType(u32 itemId) {
    const CItem *item = Detailed(itemId);
    // A type word on an item that is not an upgrade is ignored, so callers can take any result
    // other than ITEM_UPGRADE_TYPE_NONE as proof of an upgrade item.
    return item->data.type == ITEM_TYPE_UPGRADE
               ? ItemCodeGetValue10(item, ITEM_KIND_UPGRADE_TYPE, ITEM_UPGRADE_TYPE_NONE)
               : ITEM_UPGRADE_TYPE_NONE;
}

// Reads the ten-bit value of one kind of code word and falls back to a NONE constant when the list
// has no such word; the element and tool queries work the same way.
u32 ItemCliGetDamageType(u32 itemId) {
    return ItemCodeGetValue10(Detailed(itemId), ITEM_KIND_DAMAGE_TYPE, ITEM_DAMAGE_TYPE_NONE);
}

u32 ItemCliGetColor(u32 itemId, u32 *components) {
    const CItem *item = Detailed(itemId);
    if (!components)
        AssertFail("components", __FILE__, __LINE__);
    constexpr u32 ABSENT = 0xFFFFFFFF; // no 18-bit value
    // The default lies outside 18 bits so that a real dye value of 0 stays distinct from no dye
    // word. Both cases set components to 0; only the return value tells them apart, being 0 for
    // the first and ITEM_COLOR_NONE for the second.
    const u32 dye = ItemCodeGetValue18(item, ITEM_KIND_DYE, ABSENT);
    *components = dye == ABSENT ? 0 : dye;
    return dye == ABSENT ? ITEM_COLOR_NONE : dye;
}

u32 ItemCliGetElement(u32 itemId) {
    return ItemCodeGetValue10(Detailed(itemId), ITEM_KIND_ELEMENT, ITEM_ELEMENT_NONE);
}

u32 ItemCliGetTool(u32 itemId) {
    return ItemCodeGetValue10(Detailed(itemId), ITEM_KIND_TOOL, ITEM_TOOL_NONE);
}

u32 ItemCliGetBookId(u32 itemId) {
    return ItemCodeGetValue18(Detailed(itemId), ITEM_KIND_BOOK, ITEM_BOOK_NONE);
}

u32 ItemCliGetBookPage(u32 itemId) {
    return ItemCodeGetValue18(Detailed(itemId), ITEM_KIND_BOOK_PAGE, 0);
}

bool ItemCliGetBookText(u32 itemId, u32 page, const char16_t *texts[ITEM_BOOK_PAGE_TEXTS]) {
    return ItemBookGetPage(ItemCliGetBookId(itemId), page, texts);
}

u32 ItemCliGetKind598Value(u32 itemId) {
    return ItemCodeGetValue18(Detailed(itemId), ITEM_KIND_598, 0);
}

u32 ItemCliGetKind614Value(u32 itemId) {
    return ItemCodeGetValue18(Detailed(itemId), ITEM_KIND_614, 0);
}

// Index 0 stands for "no PvP item". It is returned for an item without the PvP flag, a missing
// code word, an index past the table and a row with no model file.
u32 ItemCliGetPvpItemIndex(u32 itemId) {
    const CItem *item = Detailed(itemId);
    if (!(item->data.dataFlags & ITEM_DATA_FLAG_PVP))
        return 0;
    const u32 index = ItemCodeGetValue18(item, ITEM_KIND_PVP_ITEM, 0);
    // Must stay ahead of the table read below, since the index comes from the item's code list and
    // can be any 18-bit number.
    if (index >= ITEM_PVP_ITEM_COUNT)
        return 0;
    return ConstItemPvpGetItem(index)->modelFileId ? index : 0;
}

// --- Types and upgrades ------------------------------------------------------------------

bool ItemCliIsTypeEquippable(u32 itemId) {
    // Judges by type alone; ItemCliIsEquippable also looks at where the item lies.
    return ItemCliTypeGetEquipSlot(Detailed(itemId)->data.type) != ITEM_EQUIP_SLOT_NONE;
}

bool ItemCliIsEquippable(u32 itemId) {
    const CItem *item = Detailed(itemId);
    // The same item can change its answer by being moved: inside the auxiliary bag it is not
    // equippable, whatever its type.
    if (item->container && item->container->bagSlot == ITEM_BAG_SLOT_AUXILIARY)
        return false;
    return item->data.type != 0 && ItemCliTypeGetEquipSlot(item->data.type) != ITEM_EQUIP_SLOT_NONE;
}

// Passes a component through four gates: it is an upgrade, its profession suits the base, its kind
// is allowed by the base's flags and type row, and one of its type words names the base's type or
// group. Both ids must be known with high detail, or the assertions fire.
bool ItemCliCanApplyUpgrade(u32 baseItemId, u32 componentItemId) {
    const CItem *base = ItemCliGetContext()->itemTable.Get(baseItemId);
    const CItem *component = ItemCliGetContext()->itemTable.Get(componentItemId);
    if (!base)
        AssertFail("baseItem", __FILE__, __LINE__);
    if (!component)
        AssertFail("componentItem", __FILE__, __LINE__);
    if (!base->IsDetailHigh())
        AssertFail("baseItem->IsDetailHigh()", __FILE__, __LINE__);
    if (!component->IsDetailHigh())
        AssertFail("componentItem->IsDetailHigh()", __FILE__, __LINE__);
    if (component->data.type != ITEM_TYPE_UPGRADE)
        return false;
    // A component without a profession fits every base at this gate; one with a profession needs
    // an exact match.
    if (component->profession != ITEM_PROFESSION_NONE && component->profession != base->profession)
        return false;
    const u32 f = component->data.dataFlags;
    const u32 g = base->data.dataFlags;
    const u32 t = base->data.type;
    const u32 mask = ItemTypeGetRow(t)->upgradeMask;
    // Isolating the three kind bits lets the equality tests below demand exactly one of them. A
    // component with none, or with two such as 0x110000, matches no branch and is refused.
    const u32 kinds = f & (0x10000 | 0x100000 | 0x4000000);
    if (kinds == 0x4000000) {
        if (!(g & 0x8000000) || !(mask & ITEM_UPGRADE_KIND_A))
            return false;
    } else if (kinds == 0x10000) {
        // The masked comparison refuses a base that has both 0x40 and 0x2 but lacks 0x400. So
        // flags of 0x42 are refused, while 0x442 and 0x40 get past this part.
        if ((g & 0x4000) || (g & 0x442) == 0x42 || !(mask & ITEM_UPGRADE_KIND_B))
            return false;
    } else if (kinds == 0x100000) {
        // The restricted bit in the type row adds a condition instead of forbidding the kind: such
        // a type accepts it only when the base has 0x400.
        if ((g & 0x8000) || ((mask & ITEM_UPGRADE_KIND_C_RESTRICTED) && !(g & 0x400)) ||
            !(mask & ITEM_UPGRADE_KIND_C))
            return false;
    } else {
        return false;
    }
    // A component may carry several type words and one match is enough. With no usable type word
    // it fits nothing, even after passing the gates above.
    for (u32 i = 0; i < component->codeCount; ++i) {
        const u32 code = component->codes[i];
        if (ItemCodeIsSkipped(code) || ItemCodeKind(code) != ITEM_KIND_UPGRADE_TYPE)
            continue;
        const u32 v = ItemCodeValue10(code);
        // The word holds either an item type, compared directly, or a group number, which
        // HasGroupBit looks up in the mask.
        if (v == t || HasGroupBit(mask, v))
            return true;
    }
    return false;
}

// --- Where an item lies ----------------------------------------------------------------------

u32 ItemCliGetItemInventoryId(u32 itemId) {
    ItemCliContext *context = (ItemCliContext *)PropContextGetSlot(PROP_SLOT_ITEM);
    const CItem *item = context ? context->itemTable.Get(itemId) : nullptr;
    if (!item || !item->IsInInventory())
        return 0;
    // The holding bag comes first; an item with no container may itself be a bag, and then its own
    // bag record leads to the inventory. A bag with no inventory yields 0.
    const CBag *bag = item->container ? item->container : item->bag;
    return bag && bag->inventory ? bag->inventory->id : 0;
}

u32 ItemCliGetContainerBagSlot(u32 itemId) {
    const CItem *item = ItemCliGetItem(itemId);
    return item->container ? item->container->bagSlot : ITEM_BAG_SLOT_NONE;
}

u32 ItemCliGetEquippedSlot(u32 itemId) {
    const CItem *item = ItemCliGetItem(itemId);
    // The item's slot is an equipment slot only inside the equipment bag; in other bags it is just
    // a position, so NONE is returned there.
    return item->container && item->container->type == ITEM_BAG_EQUIPMENT ? (u32)item->slot : (u32)ITEM_EQUIP_SLOT_NONE;
}

void ItemCliGetBagInfo(u32 itemId, u32 *bagSlot, u32 *count) {
    const CItem *item = ItemCliGetItem(itemId);
    ASSERT(bagSlot && count);
    *bagSlot = ITEM_BAG_SLOT_NONE;
    *count = 0;
    // Outputs keep the defaults set above unless the item is a bag with a bag record, so callers
    // may pass any item and test bagSlot.
    if (item->data.type == ITEM_TYPE_BAG && item->bag) {
        *bagSlot = item->bag->bagSlot;
        *count = item->bag->occupied;
    }
}

// --- The player's inventory ------------------------------------------------------------------

bool ItemCliHasInventory() {
    // Reads the context slot directly and accepts a null, so it answers false before an item
    // context exists.
    ItemCliContext *context = (ItemCliContext *)PropContextGetSlot(PROP_SLOT_ITEM);
    return context && context->playerInventory;
}

u32 ItemCliGetInventoryId() {
    return PlayerInventory()->id;
}

u32 ItemCliGetGold() {
    return PlayerInventory()->gold;
}

u32 ItemCliGetGoldStorage() {
    return PlayerInventory()->storageGold;
}

u32 ItemCliGetStorageBagCount() {
    return PlayerInventory()->storageBagCount;
}

u32 ItemCliGetCurrentEquipSet() {
    return PlayerInventory()->currentSet;
}

void ItemCliGetEquipSet(u32 set, u32 *mainId, u32 *offId) {
    PlayerInventory()->GetEquipSet(set, mainId, offId);
}

u32 ItemCliGetBagId(u32 bagSlot) {
    if (bagSlot == (u32)-1)
        return 0;
    // An out-of-range slot gives 0 before the inventory is touched, as in PlayerBag.
    return bagSlot < ITEM_BAG_SLOTS ? PlayerInventory()->GetBagId(bagSlot) : 0;
}

u32 ItemCliGetBagItemId(u32 bagSlot) {
    const CBag *bag = PlayerBag(bagSlot);
    // A bag may have no item of its own; 0 covers that case as well as a missing bag.
    return bag && bag->item ? bag->item->id : 0;
}

u32 ItemCliGetBagItemCount(u32 bagSlot) {
    const CBag *bag = PlayerBag(bagSlot);
    return bag ? bag->occupied : 0;
}

u32 ItemCliGetBagSlotCount(u32 bagSlot) {
    const CBag *bag = PlayerBag(bagSlot);
    return bag ? bag->SlotCount() : 0;
}

// Fills ids with one entry per slot, 0 for an empty one, so the index equals the slot: three slots
// with item 7 in the middle give 0, 7, 0. With no bag the array is left as it was, not emptied.
void ItemCliGetBagBySlot(u32 bagSlot, CArray<u32> *ids) {
    ASSERT(ids);
    const CBag *bag = PlayerBag(bagSlot);
    if (!bag)
        return;
    ArrayTruncate(*ids, 0);
    for (u32 slot = 0; slot < bag->SlotCount(); ++slot) {
        const CItem *held = bag->GetItem(slot);
        ArrayAdd(*ids, held ? held->id : 0u);
    }
}

bool ItemCliIsCarriedBagSlot(u32 bagSlot) {
    return bagSlot <= ITEM_BAG_SLOT_BASIC_LAST;
}

// Used as an iteration: pass 0 to start, then the id last returned, until 0 comes back. The
// previous item must still be in the item table, or the assertion fires.
u32 ItemCliFindNextByDetailValue(u32 value, u32 prevItemId) {
    CInventory *inventory = PlayerInventory();
    const CItem *previous = nullptr;
    if (prevItemId) {
        previous = ItemCliGetContext()->itemTable.Get(prevItemId);
        if (!previous)
            AssertFail("prevItem", __FILE__, __LINE__);
    }
    const CItem *next = inventory->FindNextByDetailValue(ITEM_BAG_CARRIED, value, previous);
    return next ? next->id : 0;
}

// --- Any inventory -------------------------------------------------------------------------------

void ItemCliGetCarriedItems(u32 inventoryId, u32 max, u32 *ids, u32 *count) {
    const CInventory *inventory = FindInventory(inventoryId);
    if (!inventory)
        AssertFail("inventory", __FILE__, __LINE__);
    // A null ids is accepted only together with a max of 0.
    ASSERT(count && (ids || !max));
    *count = 0;
    // Both calls are given the same list, limit and count, which is why count is cleared
    // beforehand; carried bags are enumerated before equipment.
    inventory->EnumItems(ITEM_BAG_CARRIED, max, ids, count);
    inventory->EnumItems(ITEM_BAG_EQUIPMENT, max, ids, count);
}

// Lenient about the inventory: callers pass the inventories of heroes and
// other players that the server names, which the client may not hold yet.
u32 ItemCliGetEquippedItem(u32 inventoryId, u32 slot, u32 *visible) {
    // Only the slot is checked strictly, as it comes from the caller; an unknown inventory simply
    // gives 0.
    if (!(slot < ITEM_EQUIP_SLOTS))
        AssertFail("slot < ITEM_EQUIP_SLOTS", __FILE__, __LINE__);
    // Cleared before the lookups so that it is defined on each early return.
    if (visible)
        *visible = 0;
    ItemCliContext *context = (ItemCliContext *)PropContextGetSlot(PROP_SLOT_ITEM);
    const CInventory *inventory =
        context ? context->inventoryTable.HashFindDword(inventoryId, &CInventory::id) : nullptr;
    const CItem *item = inventory ? inventory->GetEquippedItem(slot) : nullptr;
    if (!item)
        return 0;
    if (visible)
        *visible = inventory->IsEquipVisible(item) ? 1 : 0;
    return item->id;
}

// Answers false for an unknown inventory, whereas ItemCliGetEquipSnapshot asserts on one; asking
// here first avoids that.
bool ItemCliHasEquipSnapshot(u32 inventoryId) {
    ItemCliContext *context = (ItemCliContext *)PropContextGetSlot(PROP_SLOT_ITEM);
    const CInventory *inventory =
        context ? context->inventoryTable.HashFindDword(inventoryId, &CInventory::id) : nullptr;
    return inventory && inventory->m_equipSpec && inventory->m_equipSpec->valid;
}

bool ItemCliGetEquipSnapshot(u32 inventoryId, ItemEquipSnapshot *snapshot) {
    const CInventory *inventory = FindInventory(inventoryId);
    if (!inventory)
        AssertFail("inventory", __FILE__, __LINE__);
    // A failed query still clears the caller's snapshot, so no old contents can be mistaken for a
    // result.
    if (!inventory->m_equipSpec || !inventory->m_equipSpec->valid) {
        *snapshot = {};
        return false;
    }
    *snapshot = inventory->m_equipSpec->snapshot;
    return true;
}

// Scans for a requirement word, which ends the search with true. An attribute condition fills the
// outputs too but lets the scan go on, so a later word may replace it. False can therefore come
// with an attribute and level taken from a condition; with neither kind found they stay
// CHAR_ATTRIBS and 0.
bool ItemCliGetPvpItemRequirement(u32 pvpItemIndex, u32 *attribute, u32 *level) {
    *attribute = CHAR_ATTRIBS;
    *level = 0;
    u32 codeCount;
    const u32 *codes = ItemPvpItemCodes(pvpItemIndex, &codeCount);
    for (u32 i = 0; i + 1 < codeCount; ++i) {
        const u32 code = codes[i];
        if (ItemCodeIsSkipped(code))
            continue;
        const u32 kind = ItemCodeKind(code);
        if (kind != ITEM_KIND_REQUIREMENT && kind != ITEM_KIND_ATTRIBUTE_CONDITION)
            continue;
        *attribute = ItemCodeValue10(code);
        *level = ItemCodeValue8(code);
        if (kind == ITEM_KIND_REQUIREMENT)
            return true;
    }
    return false;
}

// --- Names and descriptions --------------------------------------------------------------------

const char16_t *ItemCliGetName(u32 itemId, u32 request, u32 count) {
    const CItem *item = Detailed(itemId);
    // A count of 0 means the item's own quantity, for which the counted, coloured name is already
    // cached. The result may be null if the cached name is empty.
    if ((request & ITEM_NAME_REQ_COLOR) && (request & ITEM_NAME_REQ_COUNT) && !count)
        return Cached(item->fullName);
    const char16_t *full = nullptr, *single = nullptr;
    Compose(item, request, count ? count : item->quantity, 0, &full, &single, nullptr);
    // Both forms are composed and the count bit only picks one, so a count passed without that bit
    // still returns the single form.
    return request & ITEM_NAME_REQ_COUNT ? full : single;
}

void ItemCliGetTexts(u32 itemId, u32 request, u32 count, u32 level, const char16_t **name,
                     const char16_t **description) {
    const CItem *item = Detailed(itemId);
    const char16_t *full = nullptr, *single = nullptr, *text = nullptr;
    // 0xFD is ITEM_NAME_REQ_ALL_CACHED without the count bit, which only chooses between the two
    // names: 0xFD returns the cached single name and 0xFF the full one.
    if ((request & 0xFD) == 0xFD && !count) {
        full = Cached(item->fullName);
        single = Cached(item->singleName);
        text = Cached(item->description);
    } else {
        Compose(item, request, count ? count : item->quantity, level, &full, &single, &text);
    }
    if (name)
        *name = request & ITEM_NAME_REQ_COUNT ? full : single;
    // Cached and freshly composed descriptions both pass through here, so the customization and
    // marker are added at this one point. A null text is fine and yields just the added lines, or
    // null if there are none.
    if (description)
        *description = AppendSteps(item, request, text);
}

void ItemCliGetTextsPlain(u32 itemId, u32 request, u32 count, const char16_t **name, const char16_t **description) {
    ItemCliGetTexts(itemId, request, count, 0, name, description);
}

const char16_t *ItemCliGetDescription(u32 itemId, u32 request, u32 level) {
    const CItem *item = Detailed(itemId);
    const char16_t *text = nullptr;
    // 0xE5 combines the colour, customization, usage, header and value bits. With level 0, a
    // request of 0xE5 reads the cache, while 0x65 lacks the value line and is composed anew. A
    // nonzero level is composed too.
    if (!level && (request & 0xE5) == 0xE5)
        text = Cached(item->description);
    else
        Compose(item, request, item->quantity, level, nullptr, nullptr, &text);
    return AppendSteps(item, request, text);
}
