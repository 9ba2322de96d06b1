// Item timers and assignments, market lists and book texts.
#include "vx/item/itemassign.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/clock.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"
#include "engine/frame/framedispatch.h"
#include "vx/agentview/agentview.h"
#include "vx/item/itemcli.h"

using ItemClient::CItem;

namespace {

// The message carries the list's number alone, not its rows.
void ListBroadcast(u32 list) {
    u32 words[1] = {list};
    FrameBroadcast(UI_MSG_ITEM_MARKET_LIST, words, nullptr);
}

} // namespace

// --- Item timers ---------------------------------------------------------------------

void CItemTimer::Reschedule() {
    // The nodes are kept sorted by due time, so the first is the next to fire. With no node left
    // the timer must leave the queue, as OnTimer asserts that there is one.
    if (m_nodes.Count())
        AgentTimerSetTarget(this, m_nodes[0].due);
    else
        Unlink();
}

void CItemTimer::Add(void *obj, u32 delayMs, u32 value) {
    // A delay of 0 fires inside this call and never becomes a node. OnFire may delete the timer,
    // as ItemAssignment's does, so a caller must not touch the timer after such an Add.
    if (!delayMs) {
        OnFire(obj, value);
        return;
    }
    const Node node = {AgentGetTime() + delayMs, obj, value};
    u32 at = 0;
    // The signed difference keeps the order right when the 32-bit clock wraps. A node due at
    // 0xFFFFFFF0 against a new one due at 0x10 gives -32, so the old node counts as earlier and
    // stays in front. This holds while due times lie less than 2^31 ms apart.
    while (at < m_nodes.Count() && (i32)(m_nodes[at].due - node.due) < 0)
        ++at;
    ArraySetCount(m_nodes, m_nodes.Count() + 1);
    // Shifts from the back, so that no node is overwritten before it has been moved.
    for (u32 i = m_nodes.Count() - 1; i > at; --i)
        m_nodes[i] = m_nodes[i - 1];
    m_nodes[at] = node;
    // A node placed further back leaves the earliest due time, and so the agent timer, as it was.
    if (at == 0)
        AgentTimerSetTarget(this, node.due);
}

void CItemTimer::OnTimer() {
    if (!m_nodes.Count())
        AssertFail("node", __FILE__, __LINE__);
    // A copy, because the shift below overwrites the first slot. One node fires per call; others
    // already due get their turn through Reschedule.
    const Node node = m_nodes[0];
    for (u32 i = 1; i < m_nodes.Count(); ++i)
        m_nodes[i - 1] = m_nodes[i];
    ArraySetCount(m_nodes, m_nodes.Count() - 1);
    Reschedule();
    // May delete the timer: nothing of it is touched afterwards.
    OnFire(node.obj, node.value);
}

void CItemTimer::Remove(void *obj) {
    for (u32 at = 0; at < m_nodes.Count(); ++at) {
        if (m_nodes[at].obj != obj)
            continue;
        // Copied before the shift, since OnCancel needs its values after the slot has been reused
        // or cut off.
        const Node node = m_nodes[at];
        for (u32 i = at + 1; i < m_nodes.Count(); ++i)
            m_nodes[i - 1] = m_nodes[i];
        ArraySetCount(m_nodes, m_nodes.Count() - 1);
        // The agent timer follows the first node, so only its removal changes the target.
        if (at == 0)
            Reschedule();
        OnCancel(node.obj, node.value);
        return;
    }
}

// Ends in delete this, so the timer must have been made with new and is gone on return. An
// OnCancel override must not add or remove nodes here, as the loop is still walking them.
void CItemTimer::DestroyAll() {
    for (const Node &node : m_nodes)
        OnCancel(node.obj, node.value);
    ArrayClear(m_nodes);
    delete this;
}

// --- Assignments ---------------------------------------------------------------------

void ItemAssignment::OnFire(void *obj, u32) {
    CItem *item = ItemCliGetContext()->itemTable.Get(itemId);
    if (!item)
        AssertFail("item", __FILE__, __LINE__);
    if (!item->IsAssigned())
        AssertFail("item->IsAssigned()", __FILE__, __LINE__);
    // An agentId of 0 means that the item has no agent in the world, so there is no view to reset.
    if (item->agentId)
        AvItemSetAssignment(item->agentId, 0);
    item->internalFlags &= ~ITEM_INTERNAL_ASSIGNED;
    // Remove drops one node per call, so it is repeated until none with this obj is left. The node
    // that fired is already out of the list.
    for (;;) {
        u32 at = 0;
        while (at < m_nodes.Count() && m_nodes[at].obj != obj)
            ++at;
        if (at == m_nodes.Count())
            break;
        Remove(obj);
    }
    DestroyAll();
}

ItemAssignment *ItemAssignmentFind(u32 itemId) {
    return ItemCliGetContext()->assignTable.HashFindDword(itemId, &ItemAssignment::itemId);
}

void ItemAssignmentStart(u32 itemId, u32 value, u32 ms) {
    ItemCliContext *context = ItemCliGetContext();
    ItemAssignment *assignment = ItemAssignmentFind(itemId);
    if (!assignment) {
        assignment = new ItemAssignment();
        assignment->itemId = itemId;
        // ItemAssignmentFind looks up by item id, so the hash must be made from the same id.
        context->assignTable.HashAdd(assignment, HashDword(itemId));
    }
    // Also set on an assignment that already exists, because an item agent created later shows the
    // value stored here.
    assignment->value = value;
    // Must stay the last step: with ms at 0 this fires at once and deletes the assignment. OnFire
    // then asserts the item's assigned flag, which is why the caller has to set it beforehand.
    assignment->Add(nullptr, ms, 0);
}

void ItemAssignmentRemove(u32 itemId) {
    ItemAssignmentRemoveFrom(ItemCliGetContext(), itemId);
}

// Asserts that the item exists, so call it before the item's record leaves the table.
void ItemAssignmentRemoveFrom(ItemCliContext *context, u32 itemId) {
    CItem *item = context->itemTable.Get(itemId);
    if (!item)
        AssertFail("item", __FILE__, __LINE__);
    if (!item->IsAssigned())
        return;
    // DestroyAll does not run OnFire, so the view and the flag are reset below by hand.
    if (ItemAssignment *assignment = context->assignTable.HashFindDword(itemId, &ItemAssignment::itemId))
        assignment->DestroyAll();
    if (item->agentId)
        AvItemSetAssignment(item->agentId, 0);
    item->internalFlags &= ~ITEM_INTERNAL_ASSIGNED;
}

void ItemAssignmentDestroyAll(ItemCliContext *context) {
    // The loop relies on deletion taking the assignment out of the table; otherwise Head would
    // return the same one again. Item flags and views are left alone.
    while (ItemAssignment *assignment = context->assignTable.Head())
        assignment->DestroyAll();
}

// --- Market lists --------------------------------------------------------------------

void ItemMarketAddRow(u32 itemId, u32 a, u32 b, u32 age) {
    ItemMarket &market = ItemCliGetContext()->market;
    // The age becomes an absolute time, so the row stays right however long it is kept: at second
    // 1000, an age of 60 is stored as 940.
    ArrayAdd(market.pending, ItemMarketRow{itemId, a, b, TimeGetSeconds() - age});
}

void ItemMarketCommit(u32 list, u32 value) {
    // The server names the list; there are six.
    if (list >= ITEM_MARKET_LISTS) {
        LOG_MSG_ONCE(2, "ItemMarketCommit: list %u refused (lists 0-%u); ignored", list, ITEM_MARKET_LISTS - 1);
        return;
    }
    ItemMarket &market = ItemCliGetContext()->market;
    // A reference to the slot, so that the list made on the first commit is stored in the table.
    // Later commits reuse it.
    ItemMarketList *&entry = market.lists[list];
    if (!entry)
        entry = new ItemMarketList();
    // Cleared first, so that a commit without pending rows leaves an empty list and not the
    // previous rows.
    ArrayClear(entry->rows);
    entry->value = 0;
    if (market.pending.Count())
        entry->rows = static_cast<CArray<ItemMarketRow> &&>(market.pending);
    // The pending array may have been moved from; a fresh one lets the next batch start empty.
    market.pending = CArray<ItemMarketRow>(16);
    entry->value = value;
    // Sent last, so that whoever reads the list on this message finds the new rows and value.
    ListBroadcast(list);
}

void ItemMarketRemoveItem(u32 itemId) {
    ItemMarket &market = ItemCliGetContext()->market;
    for (u32 list = 0; list < ITEM_MARKET_LISTS; ++list) {
        ItemMarketList *entry = market.lists[list];
        if (!entry)
            continue;
        for (u32 i = 0; i < entry->rows.Count(); ++i) {
            if (entry->rows[i].itemId != itemId)
                continue;
            // The last row fills the gap, so the order is not kept: removing A from A, B, C leaves
            // C, B.
            entry->rows[i] = entry->rows.Top();
            ArraySetCount(entry->rows, entry->rows.Count() - 1);
            ListBroadcast(list);
            break;
        }
    }
}

void ItemMarketClear(ItemCliContext *context) {
    ItemMarket &market = context->market;
    for (u32 list = 0; list < ITEM_MARKET_LISTS; ++list) {
        if (!market.lists[list])
            continue;
        delete market.lists[list];
        // Cleared before the broadcast, so that ItemMarketGetList answers null during it and not a
        // deleted list.
        market.lists[list] = nullptr;
        ListBroadcast(list);
    }
    ArrayClear(market.pending);
}

const ItemMarketList *ItemMarketGetList(u32 list) {
    return list < ITEM_MARKET_LISTS ? ItemCliGetContext()->market.lists[list] : nullptr;
}

// --- Book texts ----------------------------------------------------------------------

void ItemBookSetPage(u32 book, u32 page, const char16_t *const texts[ITEM_BOOK_PAGE_TEXTS]) {
    // The table grows to the server's book number: bounded.
    if (book >= ITEM_BOOK_LIMIT) {
        LOG_MSG_ONCE(2, "ItemBookSetPage: book %u refused (books stay below %u); ignored", book, ITEM_BOOK_LIMIT);
        return;
    }
    CArray<ItemBook *> &books = ItemCliGetContext()->bookTable;
    // Numbers skipped on the way get null entries: book 3 in an empty table makes four entries, of
    // which 0 to 2 stay null.
    while (books.Count() <= book)
        ArrayAdd(books, (ItemBook *)nullptr);
    if (!books[book])
        books[book] = new ItemBook();
    CArray<ItemBookPage> &pages = books[book]->pages;
    // Skipped pages are added with null texts, and ItemBookGetPage then returns true for them with
    // four nulls.
    while (pages.Count() <= page)
        ArrayAdd(pages, ItemBookPage{});
    ItemBookPage &entry = pages[page];
    for (u32 i = 0; i < ITEM_BOOK_PAGE_TEXTS; ++i) {
        // The old text is freed before the new one is copied, so the caller must not pass pointers
        // that ItemBookGetPage gave for this same page.
        if (entry.texts[i])
            MEM_FREE(entry.texts[i]);
        entry.texts[i] = texts[i] ? StrDup(texts[i]) : nullptr;
    }
}

// The texts stay owned by the table; the pointers hold until the page is set again or the books
// are cleared.
bool ItemBookGetPage(u32 book, u32 page, const char16_t *texts[ITEM_BOOK_PAGE_TEXTS]) {
    for (u32 i = 0; i < ITEM_BOOK_PAGE_TEXTS; ++i)
        texts[i] = nullptr;
    const CArray<ItemBook *> &books = ItemCliGetContext()->bookTable;
    // The order matters: the book number is checked before it is used as an index, and a null
    // entry is ruled out before its pages are read.
    if (book >= books.Count() || !books[book] || page >= books[book]->pages.Count())
        return false;
    const ItemBookPage &entry = books[book]->pages[page];
    for (u32 i = 0; i < ITEM_BOOK_PAGE_TEXTS; ++i)
        texts[i] = entry.texts[i];
    return true;
}

void ItemBookClear(ItemCliContext *context) {
    for (ItemBook *book : context->bookTable) {
        if (!book)
            continue;
        // A page holds plain pointers that deleting the book would not free, so its texts are
        // freed first.
        for (ItemBookPage &page : book->pages) {
            for (char16_t *text : page.texts) {
                if (text)
                    MEM_FREE(text);
            }
        }
        delete book;
    }
    ArrayClear(context->bookTable);
}
