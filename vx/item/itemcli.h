// The item client: the client's copy of every item the game server has told
// it of (the player's own, other players' equipment, items in the world and
// traders' wares). One context per property context holds the item records
// by id, their code lists and cached texts, and the table of data files that
// the items need from the archive. Client event thread only.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/hash.h"
#include "base/rtl/pool.h"
#include "base/rtl/types.h"
#include "vx/item/itemassign.h"
#include "vx/item/itemname.h"

// The fixed part of an item record, as the summary delivers it.
struct ItemData {
    u32 fileId; // model or icon file in the archive
    u8 type;
    u8 variant;
    u16 dyeColor;
    u32 value; // unit value in gold
    u32 dataFlags;
};
static_assert(sizeof(ItemData) == 16, "the item data record");

// Item types the item client itself tells apart; 46 and above are no type.
enum : u32 {
    ITEM_TYPE_BAG = 3,
    ITEM_TYPE_HELD = 6,      // shown in the main hand while it is held
    ITEM_TYPE_UPGRADE = 8,   // an upgrade component
    ITEM_TYPE_UNDESCRIBED = 17,
    ITEM_TYPE_COUNTED = 20,  // a stack whose value stands for its count
    ITEM_TYPE_BOOK = 43,
    ITEM_TYPES = 46,
};

// Data flags the item client reads.
enum : u32 {
    ITEM_DATA_FLAG_VALUE_SHOWN = 0x1,
    ITEM_DATA_FLAG_DETAIL_VALUE = 0x40,
    ITEM_DATA_FLAG_NOT_CUSTOMIZABLE = 0x80,
    ITEM_DATA_FLAG_TAKEN_CLEARS = 0x2000,
    ITEM_DATA_FLAG_TWO_HANDED = 0x200000,
    ITEM_DATA_FLAG_PVP = 0x10000000,
    ITEM_DATA_FLAG_MARKER_TEXT = 0x40000000,
};

// Internal flags of a record.
enum : u32 {
    ITEM_INTERNAL_ASSIGNED = 0x1,
    ITEM_INTERNAL_DETAILS = 0x2,
    ITEM_FLAG_INTERNAL_INVENTORY = 0x4, // the item lies in an inventory
};

// Item code words: one property each. Both top bits set is the terminator,
// and any word with both set is skipped by every reader.
constexpr u32 ITEM_CODE_TERMINATOR = 0xC0000000;
constexpr u32 ITEM_CODE_KIND_SHIFT = 20;
constexpr u32 ITEM_CODE_KIND_MASK = 0x3FF;
constexpr u32 ITEM_CODE_GROUP_END = 0x80000;
constexpr u32 ITEM_CODE_HIDDEN = 0x40000;
inline u32 ItemCodeKind(u32 code) {
    return (code >> ITEM_CODE_KIND_SHIFT) & ITEM_CODE_KIND_MASK;
}
inline u32 ItemCodeValue8(u32 code) {
    return code & 0xFF;
}
inline u32 ItemCodeValue10(u32 code) {
    return (code >> 8) & 0x3FF;
}
// value10 read as a 10-bit two's complement number.
inline i32 ItemCodeValue10Signed(u32 code) {
    const u32 v = ItemCodeValue10(code);
    return v & 0x200 ? (i32)v - 0x400 : (i32)v;
}
inline u32 ItemCodeValue18(u32 code) {
    return code & 0x3FFFF;
}
inline bool ItemCodeIsSkipped(u32 code) {
    return (code & ITEM_CODE_TERMINATOR) == ITEM_CODE_TERMINATOR;
}

// Code kinds the item client reads by kind, with their "none" values.
enum : u32 {
    ITEM_KIND_DAMAGE_TYPE = 587,
    ITEM_KIND_DYE = 590,
    ITEM_KIND_ELEMENT = 592,
    ITEM_KIND_598 = 598,
    ITEM_KIND_UPGRADE_TYPE = 603,
    ITEM_KIND_TOOL = 606,
    ITEM_KIND_614 = 614,
    ITEM_KIND_PVP_ITEM = 630,
    // An attribute and the level of it the wearer needs (value10, value8).
    ITEM_KIND_REQUIREMENT = 633,
    // An attribute at a level that a property of the item depends on; a
    // requirement word wins over it.
    ITEM_KIND_ATTRIBUTE_CONDITION = 1,
    ITEM_KIND_BOOK = 647,
    ITEM_KIND_BOOK_PAGE = 648,
};
constexpr u32 ITEM_DAMAGE_TYPE_NONE = 14;
constexpr u32 ITEM_TOOL_NONE = 10;
// The profession of a record without a profession restriction.
constexpr u32 ITEM_PROFESSION_NONE = 11;

// Item ids are the server's; the table grows to the highest id, so ids from
// this bound up are refused wherever a message creates or names an item.
constexpr u32 ITEM_ID_LIMIT = 1u << 20;

// Interface messages of the item client; each payload points to the u32
// fields named, in that order.
enum : u32 {
    UI_MSG_ITEM_BAG_ADDED = 0x100000e1,           // inventory, bag slot, bag item (0 none)
    UI_MSG_ITEM_BAG_COMPACTED = 0x100000e2,       // inventory, bag slot
    UI_MSG_ITEM_BAGS_SWAPPED = 0x100000e3,        // inventory, slot 1, slot 2
    UI_MSG_ITEM_BAG_REMOVED = 0x100000e4,         // inventory, bag slot
    UI_MSG_ITEM_BAG_RESIZED = 0x100000e5,         // inventory, bag slot, slot count
    UI_MSG_ITEM_EQUIP_SET_SELECTED = 0x100000e7,  // inventory, set
    UI_MSG_ITEM_EQUIP_SET_CHANGED = 0x100000e9,   // inventory, set
    UI_MSG_ITEM_GOLD_CHANGED = 0x100000ea,        // inventory, gold
    UI_MSG_ITEM_STORAGE_GOLD_CHANGED = 0x100000eb, // inventory, storage gold
    UI_MSG_ITEM_ADDED = 0x100000ec,               // inventory, item, bag slot, slot
    UI_MSG_ITEM_EQUIPPED = 0x100000ed,            // inventory, item, equipment slot, visible
    UI_MSG_ITEM_EQUIP_SET_MASK = 0x100000ee,      // inventory, item, set mask
    UI_MSG_ITEM_REMOVED = 0x100000ef,             // inventory, item, bag slot, slot
    UI_MSG_ITEM_UNEQUIPPED = 0x100000f0,          // inventory, item, equipment slot
    UI_MSG_ITEM_MARKET_LIST = 0x100000f3,         // list
    UI_MSG_ITEM_EQUIP_SPEC = 0x100000f8,          // inventory
    UI_MSG_ITEM_CHANGED = 0x10000104,             // item
    UI_MSG_ITEM_FILES_READY = 0x10000105,         // item
    UI_MSG_ITEM_RESULT = 0x100000e8,              // 0, value
    UI_MSG_OPEN_BOOK = 0x100000f2,                // a, b
    UI_MSG_ITEM_REPLACEMENT = 0x100000f6,         // new item
    UI_MSG_ITEM_DESTROYED = 0x100000f7,           // old item
    UI_MSG_ITEM_KEPT = 0x100000f9,                // item
    UI_MSG_OPEN_SKILL_TOME = 0x10000101,          // item, a, b
    UI_MSG_OPEN_ITEM_UPGRADE = 0x10000107,        // a, b
};
// Server messages the item client only relays to the windows that subscribe
// (named by the server message they relay): one value, five values (a, b
// and three values; those not sent are 0) or none.
enum : u32 {
    UI_MSG_ITEM_RELAY_313 = 0x100000f1, // value
    UI_MSG_ITEM_RELAY_351 = 0x100000f5, // value
    UI_MSG_ITEM_RELAY_359 = 0x100000fb, // a, b, three values
    UI_MSG_ITEM_RELAY_360 = 0x100000fc,
    UI_MSG_ITEM_RELAY_361 = 0x100000fd,
    UI_MSG_ITEM_RELAY_362 = 0x100000fe,
    UI_MSG_ITEM_RELAY_363 = 0x100000ff, // value
    UI_MSG_ITEM_RELAY_366 = 0x10000106, // a, b, three values
    UI_MSG_ITEM_RELAY_367 = 0x10000108,
    UI_MSG_ITEM_RELAY_368 = 0x10000109,
    UI_MSG_ITEM_RELAY_369 = 0x1000010a, // value
};

// Bag slots of an inventory; ITEM_BAG_SLOT_NONE for a bag in no slot.
enum : u32 {
    ITEM_BAG_SLOT_BASIC_FIRST = 0,
    ITEM_BAG_SLOT_BASIC_LAST = 4,
    ITEM_BAG_SLOT_SPECIAL = 5,
    ITEM_BAG_SLOT_AUXILIARY = 6,
    ITEM_BAG_SLOT_STORAGE_FIRST = 7,
    ITEM_BAG_SLOT_STORAGE_LAST = 20,
    ITEM_BAG_SLOTS = 21,
    ITEM_BAG_SLOT_NONE = 21,
};
// Bag types.
enum : u32 {
    ITEM_BAG_CARRIED = 1,
    ITEM_BAG_EQUIPMENT = 2,
    ITEM_BAG_AUXILIARY = 3,
    ITEM_BAG_STORAGE = 4,
    ITEM_BAG_SPECIAL = 5,
    ITEM_BAG_UNPLACED = 6,
    ITEM_BAG_UNINITIALISED = 7,
};
// Equipment slots: 0 main hand, 1 off hand, 2-8 the further pieces.
constexpr u32 ITEM_EQUIP_SLOTS = 9;
constexpr u32 ITEM_PLAYER_EQUIP_SETS = 4;
constexpr u32 ITEM_EQUIP_SET_MASK = 0xF;
// The equipment description the server fills: up to seven entries.
constexpr u32 ITEM_EQUIP_SPEC_ENTRIES = 7;
constexpr u32 ITEM_EQUIP_SPEC_UNLOCKS = 3;

// The equipment description of an inventory, as the server tells it when
// asked: the PvP items it wears, each with its equipment slot, its PvP item
// index (0 none), the unlocks applied to it and its dye colour.
struct ItemEquipSnapshotEntry {
    u32 slot;
    u32 pvpItem;
    u32 unlockCount;
    u32 unlockIds[ITEM_EQUIP_SPEC_UNLOCKS];
    u32 color;
};
struct ItemEquipSnapshot {
    u32 entryCount;
    ItemEquipSnapshotEntry entries[ITEM_EQUIP_SPEC_ENTRIES];
};
static_assert(sizeof(ItemEquipSnapshot) == 200, "the description is 200 bytes");

struct ItemCliContext;

namespace ItemClient {

class CBag;
class CInventory;

// One item record; fresh records are zero except formula and profession.
struct CItem {
    u32 id;
    u32 agentId; // while the item lies in the world
    CBag *bag;       // the bag this item opens
    CBag *container; // the bag that holds it
    u32 *codes;      // ends with ITEM_CODE_TERMINATOR; null without details
    u32 codeCount;   // terminator included; 0 without details
    char16_t *customization;
    ItemData data;
    u32 detailValue;
    char16_t *description; // cached coded texts
    char16_t *baseName;
    char16_t *fullName;
    char16_t *singleName;
    u32 internalFlags;
    u32 price;
    u16 formula; // ITEM_FORMULAS for none
    u8 formulaLevel;
    u16 quantity;
    u8 equipSetMask; // bit n: a weapon of equipment set n
    u8 profession;
    u8 slot; // inside its container

    bool IsInInventory() const { return internalFlags & ITEM_FLAG_INTERNAL_INVENTORY; }
    CInventory *GetInventory() const;
    bool IsAssigned() const { return internalFlags & ITEM_INTERNAL_ASSIGNED; }
    bool IsDetailHigh() const { return internalFlags & ITEM_INTERNAL_DETAILS; }
    CBag *GetBag() const { return bag; }
};

class CBag {
public:
    u32 type;
    u32 bagSlot;
    u32 bagId;
    CItem *item; // the item that is this bag; null for built-in bags
    u32 occupied;
    CInventory *inventory;
    CArray<CItem *> slots;

    void Init(u32 bagType, u32 slot, u32 id, u32 slotCount, CItem *bagItem);
    CItem *GetItem(u32 slot) const;
    CInventory *GetInventory() const { return inventory; }
    u32 SlotCount() const { return slots.Count(); }
    void SetItem(u32 slot, CItem *item);
    // Every held item leaves the inventory; the slots stay, empty.
    void ClearItems();
    void Resize(u32 count);
    void Compact();
};

// Every bag by bag index, with the indices freed for re-use.
class CBagTable {
public:
    CBagTable() : m_bagArray(64), m_freeIndices(64) {}
    CBagTable(const CBagTable &) = delete;
    CBagTable &operator=(const CBagTable &) = delete;

    CBag *Create();
    void Release(CBag *bag);
    CBag *Find(u32 bagId) const;
    void Clear();

    CArray<CBag *> m_bagArray;
    CPool m_pool;
    CArray<u32> m_freeIndices;
};

// An inventory's equipment description and whether the server has sent it
// since it was last asked for.
struct ItemEquipSpec {
    ItemEquipSnapshot snapshot;
    u32 valid;
};

class CInventory {
public:
    struct EquipSet {
        CItem *main;
        CItem *off;
    };

    u32 id;
    CBag *m_bag[ITEM_BAG_SLOTS];
    CBag *m_bagEquip;
    CItem *heldItem;
    u32 storageBagCount;
    EquipSet equipSets[ITEM_PLAYER_EQUIP_SETS];
    u32 currentSet;
    ItemEquipSpec *m_equipSpec;
    u8 foreign;
    u32 gold;
    u32 storageGold;
    CHashLink hashLink;

    static CInventory *Create(ItemCliContext *context, u32 inventoryId, u32 other);
    static void Destroy(ItemCliContext *context, u32 inventoryId);

    void AddBag(CBag *bag);
    void BagAdded(CBag *bag);
    void RemoveBag(CBag *bag);
    void BagRemoved(CBag *bag);
    void RemoveBasicBag(CBag *bag);
    void SwapBasicBags(u32 slot1, u32 slot2);
    void ResizeBag(CBag *bag, u32 count);
    void CompactBag(CBag *bag);
    void PlaceItem(CItem *item, CBag *bag, u32 slot);
    void TakeItem(CItem *item, CBag *bag, u32 slot);
    void MoveItem(CItem *item, CBag *bag, u32 slot);
    void RemoveItem(CItem *item);
    void SwapItems(CItem *item1, CItem *item2);
    void SetHeldItem(CItem *item);
    void RefreshHand(u32 slot);
    bool IsEquipVisible(const CItem *item) const;
    void SetEquipSet(u32 set, CItem *main, CItem *off);
    void SelectEquipSet(u32 set);
    void GetEquipSet(u32 set, u32 *mainId, u32 *offId) const;
    void UpdateCurrentSet();
    void LeaveEquipSets(CItem *item);
    void AddGold(i32 delta);
    void AddStorageGold(i32 delta);
    CBag *GetBag(u32 bagSlot) const;
    u32 GetBagId(u32 bagSlot) const;
    CItem *GetEquippedItem(u32 slot) const;
    u32 FindFirstBasicBagWithRoom() const;
    void EnumItems(u32 bagType, u32 max, u32 *out, u32 *count) const;
    CItem *FindNextByDetailValue(u32 bagType, u32 value, const CItem *previous) const;
    // The equipment description, made on first use.
    ItemEquipSpec *GetEquipSpec();
    void SetEquipSpecValid();

private:
    void Broadcast(u32 msgId, u32 a = 0, u32 b = 0, u32 c = 0) const;
    void SetEntry(CItem **entry, CItem *item, u32 set);
};


// Every item by id: a direct index, records from a pool.
class CItemTable {
public:
    CItemTable() : m_itemArray(64) {}
    CItemTable(const CItemTable &) = delete;
    CItemTable &operator=(const CItemTable &) = delete;

    CItem *Get(u32 itemId) const {
        return itemId < m_itemArray.Count() ? m_itemArray[itemId] : nullptr;
    }
    u32 Count() const { return m_itemArray.Count(); }

    CItem *Create(u32 itemId);
    // A summary; `existed` receives whether the item was known before. An id
    // of ITEM_ID_LIMIT or more is logged and refused (null).
    CItem *SetSummary(ItemCliContext *context, u32 itemId, u32 rawFileId, u8 type, u8 variant, u16 dyeColor,
                      u16 formulaPlusOne, u8 formulaLevel, u32 dataFlags, u32 value, u32 *existed);
    // The details of a known item: the code list as sent, without its
    // terminator.
    void SetDetail(ItemCliContext *context, u32 itemId, u32 detailValue, u32 quantity,
                   const char16_t *baseName, u32 codeCount, const u32 *codes);
    void Destroy(ItemCliContext *context, u32 itemId);
    void SetPrice(ItemCliContext *context, u32 itemId, u32 price);
    // Destroys every record in index order and frees the storage.
    void Clear(ItemCliContext *context);

    CArray<CItem *> m_itemArray;
    CPool m_pool;
};

// The data files that items need, and the items waiting to hear that theirs
// are downloaded.
class CFileTable {
public:
    struct FileDef {
        u32 fileId;
        CHashLink hashLink;
        u32 ready;
    };

    CFileTable() : m_hash(&FileDef::hashLink), m_itemsWaiting(64) {}
    ~CFileTable() { Clear(); }
    CFileTable(const CFileTable &) = delete;
    CFileTable &operator=(const CFileTable &) = delete;

    void Add(u32 itemId, u32 count, const u32 *fileIds);
    void RequestComposite(u32 fileId);
    // Forgets every file, stops notifying and drops the waiting items.
    void Clear();
    // The download front end's completion of the queued files.
    static u32 OnDownloadsDone();

    FileDef *Find(u32 fileId) const { return m_hash.HashFindDword(fileId, &FileDef::fileId); }

    CHash<FileDef> m_hash;
    CPool m_pool;
    CArray<u32> m_scratch;
    CArray<u32> m_itemsWaiting;
    u32 m_callbackRegistered = 0;
    u32 notifyEnabled = 0;
};

} // namespace ItemClient

struct ItemCliContext {
    CHash<ItemAssignment> assignTable{&ItemAssignment::hashLink};
    ItemClient::CBagTable bagTable;
    CArray<ItemBook *> bookTable{16};
    ItemClient::CFileTable fileTable;
    ItemClient::CItemTable itemTable;
    CHash<ItemClient::CInventory> inventoryTable{&ItemClient::CInventory::hashLink};
    ItemClient::CInventory *playerInventory = nullptr;
    ItemMarket market;
    CItemName nameComposer;
    CArray<u32> scratch[3]{CArray<u32>(64), CArray<u32>(64), CArray<u32>(64)};
    u32 resetDone = 0;
};

// The calling thread's context; asserts "context" without one.
ItemCliContext *ItemCliGetContext();
void *ItemCliContextCreate();
void ItemCliContextDestroy(void *context);
// Forgets every item, bag, inventory and file (the game changed).
void ItemCliReset();
void ItemCliContextReset(ItemCliContext *context);

// Non-zero for an item the client holds.
u32 ItemCliValidate(u32 itemId);
// The item's record; asserts "item" for an item the client does not hold.
ItemClient::CItem *ItemCliGetItem(u32 itemId);
// The item's data; asserts "ptr" for an item the client does not hold.
const ItemData *ItemCliGetData(u32 itemId);
// From now on items whose files were queued hear when they are ready.
void ItemCliEnableFileNotify();

// A PvP item row's code list and its length with the terminator (1 for a
// row without codes: only the terminator).
const u32 *ItemPvpItemCodes(u32 pvpItemIndex, u32 *codeCount);

// value10 or value18 of the item's first code of a kind, or the default.
u32 ItemCodeGetValue10(const ItemClient::CItem *item, u32 kind, u32 defaultValue);
u32 ItemCodeGetValue18(const ItemClient::CItem *item, u32 kind, u32 defaultValue);

// Composes and caches the item's full name, single name and description.
void ItemComposeTexts(ItemCliContext *context, ItemClient::CItem *item);
// The item changed: its agent view, the interface and the composite models
// hear of it.
void ItemNotifyChanged(ItemClient::CItem *item);

// Items lying in the world are agents of this definition, created with the
// item id as their class value.
constexpr u32 VX_AGENTDEF_ITEM = 4;
// Registers the item agents' factory (with an agent context only).
void ItemAgentRegister();
void ItemAgentFactory(u32 agent, u32 itemId, u32 serverData, AgentNotifyFunc *notifyFunc, void **classData,
                      float *visibilityRadius, u32 *visibilityDefMask);
void ItemAgentProc(const AgentNotification *notification);

// An item about to be destroyed leaves every bag slot, bag, weapon set and
// hand that still names it.
void ItemInventoryForgetItem(ItemCliContext *context, ItemClient::CItem *item);
// Destroys every inventory and releases every bag.
void ItemInventoryDestroyAll(ItemCliContext *context);

// Whether a server's item id fits the table; logs the refusal of `operation`
// when it does not.
bool ItemCliIdAccepted(const char *operation, u32 itemId);
