// The item client's context: its life cycle, the item records and their
// code lookups.
#include "vx/item/itemcli.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/initorder.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "engine/frame/framedispatch.h"
#include "vx/agentview/agentview.h"
#include "vx/composite/composite.h"
#include "vx/const/const.h"
#include "vx/item/itemtype.h"

using ItemClient::CItem;

namespace {

// Keeps the item records in a table indexed directly by item id, together with the code list,
// customization and cached texts that each record owns. A record starts from a summary, gains
// codes and texts from the details, and falls back to the bare summary state when a new summary
// arrives. Data files are queued on the way, by the summary for a plain model and by the details
// for a book. Teardown goes from inventories to items to files, because bags and weapon sets hold
// plain pointers to the records.
struct ItemSlotRegistration {
    ItemSlotRegistration() {
        PropRegisterCreate(PROP_SLOT_ITEM, ItemCliContextCreate);
        PropRegisterDestroy(PROP_SLOT_ITEM, ItemCliContextDestroy);
    }
};
// Constructing this object during start-up is what hooks the create and destroy functions to the
// property slot.
ItemSlotRegistration s_slotRegistration VX_INIT_PRIORITY(VX_INIT_ENGINE);

void TextFree(char16_t **text) {
    if (*text)
        MEM_FREE(*text);
    *text = nullptr;
}

// Back to the summary state: codes, customization and every text go.
void DropDetails(CItem *item) {
    if (item->codes)
        MEM_FREE(item->codes);
    item->codes = nullptr;
    item->codeCount = 0;
    TextFree(&item->customization);
    TextFree(&item->description);
    TextFree(&item->baseName);
    TextFree(&item->fullName);
    TextFree(&item->singleName);
    item->internalFlags &= ~ITEM_INTERNAL_DETAILS;
    // SetSummary has to save the price before calling this, since a price outlives a repeated
    // summary.
    item->price = 0;
}

// The first word of a kind in the item's code list, null when none.
const u32 *FindCode(const CItem *item, u32 kind) {
    if (!item->codes)
        return nullptr;
    // Only the exact terminator ends the list; another word with both top bits set is stepped
    // over. For example, 0x28700005 has kind 0x287, which is 647 (a book), and value18 5.
    for (const u32 *code = item->codes; *code != ITEM_CODE_TERMINATOR; ++code) {
        if (!ItemCodeIsSkipped(*code) && ItemCodeKind(*code) == kind)
            return code;
    }
    return nullptr;
}

// A book's files: its pages' files, then its own.
void AddBookFiles(ItemCliContext *context, CItem *item) {
    const u32 *code = FindCode(item, ITEM_KIND_BOOK);
    if (!code)
        return;
    const u32 book = ItemCodeValue18(*code);
    // The number comes from the server's code word, so it is checked before it indexes the
    // constant table.
    if (book >= ITEM_BOOKS)
        return;
    const ConstItemBook *row = ConstItemGetBook(book);
    CArray<u32> files;
    // A book row may have no page range (null first) or zero entries inside it; both add nothing.
    for (const u32 *entry = row->first; entry && entry < row->last; ++entry) {
        if (*entry)
            ArrayAdd(files, *entry);
    }
    if (row->value1)
        ArrayAdd(files, row->value1);
    if (files.Count())
        context->fileTable.Add(item->id, files.Count(), files.begin());
}

} // namespace

// --- Life cycle ----------------------------------------------------------------------

ItemCliContext *ItemCliGetContext() {
    ItemCliContext *context = (ItemCliContext *)PropContextGetSlot(PROP_SLOT_ITEM);
    if (!context)
        AssertFail("context", __FILE__, __LINE__);
    return context;
}

void *ItemCliContextCreate() {
    ItemTypeTableFill();
    ItemCliContext *context = new ItemCliContext();
    ItemAgentRegister();
    ItemCliContextReset(context);
    return context;
}

void ItemCliContextDestroy(void *record) {
    ItemCliContext *context = (ItemCliContext *)record;
    if (!context)
        return;
    // The reset destroys the items, and destroying an assigned item calls
    // ItemAssignmentRemoveFrom, so the assignments have to outlive it.
    ItemCliContextReset(context);
    ItemAssignmentDestroyAll(context);
    ItemBookClear(context);
    delete context;
}

void ItemCliReset() {
    // A context without item records (a tool's, a test's) has nothing to
    // forget.
    if (ItemCliContext *context = (ItemCliContext *)PropContextGetSlot(PROP_SLOT_ITEM))
        ItemCliContextReset(context);
}

void ItemCliContextReset(ItemCliContext *context) {
    // Inventories go first: emptying a bag writes to the items it holds, and releasing one writes
    // to the item that opens it. With the items already freed, those writes would hit dead memory.
    ItemInventoryDestroyAll(context);
    context->itemTable.Clear(context);
    context->fileTable.Clear();
    for (CArray<u32> &scratch : context->scratch)
        ArrayClear(scratch);
    context->resetDone = 1;
    ItemMarketClear(context);
}

// --- Item table ----------------------------------------------------------------------

CItem *ItemClient::CItemTable::Create(u32 itemId) {
    if (itemId >= ITEM_ID_LIMIT)
        AssertFail("itemId < ITEM_ID_LIMIT", __FILE__, __LINE__);
    if (itemId >= m_itemArray.Count()) {
        const u32 old = m_itemArray.Count();
        // With 10 entries and item 25, the table grows to 26 and entries 10 to 25 become null, so
        // Get reports the ids in between as unknown.
        ArraySetCount(m_itemArray, itemId + 1);
        for (u32 i = old; i <= itemId; ++i)
            m_itemArray[i] = nullptr;
    }
    if (m_itemArray[itemId])
        AssertFail("!m_itemArray[itemId]", __FILE__, __LINE__);
    CItem *item = (CItem *)m_pool.PoolAlloc(sizeof(CItem), "ItemClient::CItem");
    MemZero(item, sizeof(CItem));
    item->id = itemId;
    // Zero is a valid formula, so "none" needs a value of its own; the same goes for the
    // profession below.
    item->formula = ITEM_FORMULAS;
    item->profession = ITEM_PROFESSION_NONE;
    m_itemArray[itemId] = item;
    return item;
}

CItem *ItemClient::CItemTable::SetSummary(ItemCliContext *context, u32 itemId, u32 rawFileId, u8 type, u8 variant,
                                          u16 dyeColor, u16 formulaPlusOne, u8 formulaLevel, u32 dataFlags,
                                          u32 value, u32 *existed) {
    *existed = 0;
    if (!ItemCliIdAccepted("ItemSummary", itemId))
        return nullptr;
    CItem *item = Get(itemId);
    u32 price = 0;
    u32 kept = 0;
    if (item) {
        // The assignment has to go while the flag still marks it; the flags are overwritten
        // further down.
        if (item->IsAssigned())
            ItemAssignmentRemoveFrom(context, itemId);
        *existed = 1;
        price = item->price;
        kept = item->internalFlags & ITEM_FLAG_INTERNAL_INVENTORY;
        DropDetails(item);
    } else {
        *existed = 0;
        item = Create(itemId);
    }
    item->data.fileId = rawFileId & 0x7FFFFFFF;
    item->data.type = type;
    item->data.variant = variant;
    item->data.dyeColor = dyeColor;
    item->price = price;
    item->data.value = value;
    item->quantity = 1;
    // The message sends the formula plus one, so 0 means none and 5 means formula 4. The level
    // counts only with a formula.
    item->formula = formulaPlusOne ? (u16)(formulaPlusOne - 1) : (u16)ITEM_FORMULAS;
    item->formulaLevel = formulaPlusOne ? formulaLevel : 0;
    item->data.dataFlags = dataFlags;
    item->internalFlags = kept;
    item->profession = ITEM_PROFESSION_NONE;
    // An item in a bag keeps its container, slot and set mask, because the bag and the weapon sets
    // still point to this same record.
    if (!(kept & ITEM_FLAG_INTERNAL_INVENTORY)) {
        item->container = nullptr;
        item->slot = 0;
        item->equipSetMask = 0;
    }
    // The top bit of the raw id asks for the file to be fetched: 0x80000123 stores file 0x123 and
    // queues it. Composite items are left out here.
    if ((rawFileId & 0x80000000) && !(dataFlags & ITEM_FLAG_COMPOSITE)) {
        const u32 fileId = item->data.fileId;
        context->fileTable.Add(itemId, 1, &fileId);
    }
    return item;
}

void ItemClient::CItemTable::SetDetail(ItemCliContext *context, u32 itemId, u32 detailValue, u32 quantity,
                                       const char16_t *baseName, u32 codeCount, const u32 *codes) {
    CItem *item = Get(itemId);
    if (!item)
        AssertFail("item", __FILE__, __LINE__);
    if (codeCount && codes[codeCount - 1] == ITEM_CODE_TERMINATOR)
        AssertFail("!count || code[count - 1] != ITEM_CODE_TERMINATOR", __FILE__, __LINE__);
    item->detailValue = detailValue;
    item->quantity = (u16)quantity;
    // One word more than was sent, for the terminator: three codes give a codeCount of 4, and no
    // codes still give a list of 1. That differs from the null list and count 0 of a record
    // without details.
    item->codes = (u32 *)MEM_REALLOC(item->codes, (codeCount + 1) * sizeof(u32), 0);
    if (codeCount)
        MemCopy(item->codes, codes, codeCount * sizeof(u32));
    item->codes[codeCount] = ITEM_CODE_TERMINATOR;
    item->codeCount = codeCount + 1;
    TextFree(&item->baseName);
    item->baseName = StrDup(baseName ? baseName : u"");
    // The composer is handed only the context and the record, so codes, quantity and base name
    // must be stored by now.
    ItemComposeTexts(context, item);
    item->internalFlags |= ITEM_INTERNAL_DETAILS;
    if (item->data.type == ITEM_TYPE_BOOK)
        AddBookFiles(context, item);
}

void ItemClient::CItemTable::Destroy(ItemCliContext *context, u32 itemId) {
    CItem *item = Get(itemId);
    if (!item)
        AssertFail("item", __FILE__, __LINE__);
    // Must come first: it finds the item's places through its container, slot and bag fields and
    // clears the pointers to it before the record is freed.
    ItemInventoryForgetItem(context, item);
    if (item->IsAssigned())
        ItemAssignmentRemoveFrom(context, itemId);
    DropDetails(item);
    if (m_itemArray[itemId] != item)
        AssertFail("m_itemArray[itemId] == item", __FILE__, __LINE__);
    // The entry is cleared before the record returns to the pool, so that Get cannot hand out
    // freed memory.
    m_itemArray[itemId] = nullptr;
    m_pool.PoolFree(item);
}

void ItemClient::CItemTable::SetPrice(ItemCliContext *context, u32 itemId, u32 price) {
    CItem *item = Get(itemId);
    if (!item)
        AssertFail("item", __FILE__, __LINE__);
    item->price = price;
    // Without details the price is just stored; SetDetail composes the texts later and finds it in
    // the record.
    if (item->IsDetailHigh())
        ItemComposeTexts(context, item);
}

void ItemClient::CItemTable::Clear(ItemCliContext *context) {
    for (u32 id = 0; id < m_itemArray.Count(); ++id) {
        // Each record is destroyed singly, not just dropped with the pool, because its codes and
        // texts are separate allocations and its assignment must be removed.
        if (m_itemArray[id])
            Destroy(context, id);
    }
    ArrayClear(m_itemArray);
    m_pool.PoolDestroy();
}

// --- Readers -------------------------------------------------------------------------

u32 ItemCliValidate(u32 itemId) {
    ItemCliContext *context = (ItemCliContext *)PropContextGetSlot(PROP_SLOT_ITEM);
    // Without a context the answer is 0, where ItemCliGetData would assert.
    return context && context->itemTable.Get(itemId) ? 1 : 0;
}

CItem *ItemCliGetItem(u32 itemId) {
    CItem *item = ItemCliGetContext()->itemTable.Get(itemId);
    if (!item)
        AssertFail("item", __FILE__, __LINE__);
    return item;
}

const ItemData *ItemCliGetData(u32 itemId) {
    CItem *ptr = ItemCliGetContext()->itemTable.Get(itemId);
    if (!ptr)
        AssertFail("ptr", __FILE__, __LINE__);
    // Points into the live record: a new summary changes the data in place, and the pointer ends
    // with the item.
    return &ptr->data;
}

void ItemCliEnableFileNotify() {
    ItemCliGetContext()->fileTable.notifyEnabled = 1;
}

const u32 *ItemPvpItemCodes(u32 pvpItemIndex, u32 *codeCount) {
    // Static, so that the returned pointer stays valid after the call.
    static const u32 s_none[] = {ITEM_CODE_TERMINATOR};
    const u32 *codes = ConstItemPvpGetItem(pvpItemIndex)->codes;
    if (!codes)
        codes = s_none;
    // Counting starts at 1 to include the terminator: two codes give 3. The row has to end with
    // the exact terminator, as nothing else stops the loop.
    u32 count = 1;
    while (codes[count - 1] != ITEM_CODE_TERMINATOR)
        ++count;
    *codeCount = count;
    return codes;
}

u32 ItemCodeGetValue10(const CItem *item, u32 kind, u32 defaultValue) {
    const u32 *code = FindCode(item, kind);
    return code ? ItemCodeValue10(*code) : defaultValue;
}

u32 ItemCodeGetValue18(const CItem *item, u32 kind, u32 defaultValue) {
    const u32 *code = FindCode(item, kind);
    return code ? ItemCodeValue18(*code) : defaultValue;
}

void ItemNotifyChanged(CItem *item) {
    if (item->agentId)
        AvItemReloadModel(item->agentId);
    u32 words[1] = {item->id};
    FrameBroadcast(UI_MSG_ITEM_CHANGED, words, nullptr);
    CompositeItemChanged(item->id);
}

bool ItemCliIdAccepted(const char *operation, u32 itemId) {
    if (itemId < ITEM_ID_LIMIT)
        return true;
    // Refusing here keeps a server's id away from the assertion in Create and from growing the
    // table without bound.
    LOG_MSG_ONCE(2, "%s: item id %u refused (ids stay below %u)", operation, itemId, ITEM_ID_LIMIT);
    return false;
}
