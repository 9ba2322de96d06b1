// The small stores beside the item records: item timers on the agent
// world's clock and the assignments built on them (an item reserved for a
// while, with a server value shown on its agent view), the market lists the
// server sends in batches, and the texts of book pages.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/hash.h"
#include "base/rtl/types.h"
#include "engine/agent/agent.h"

struct ItemCliContext;

// A timer of pending nodes, each due at an agent-world time; the earliest
// sets the agent timer. A node added with a due time equal to others goes
// before them.
class CItemTimer : public CAgentTimer {
public:
    struct Node {
        u32 due;
        void *obj;
        u32 value;
    };

    CItemTimer() : CAgentTimer(0), m_nodes(16) {}
    ~CItemTimer() override = default;

    // Delay 0 fires at once.
    void Add(void *obj, u32 delayMs, u32 value);
    void OnTimer() override;
    // Drops the first node of `obj` unfired.
    void Remove(void *obj);
    // Cancels every node and deletes the timer.
    void DestroyAll();

    virtual void OnFire(void *obj, u32 value) = 0;
    virtual void OnCancel(void *, u32) {}

    CArray<Node> m_nodes;

private:
    // The agent timer follows the first node, or leaves its queue.
    void Reschedule();
};

// An item reserved until its timer fires; at most one per item.
class ItemAssignment : public CItemTimer {
public:
    void OnFire(void *obj, u32 value) override;

    u32 itemId = 0;
    CHashLink hashLink;
    u32 value = 0;
};

constexpr u32 ITEM_MARKET_LISTS = 6;

struct ItemMarketRow {
    u32 itemId;
    u32 a;
    u32 b;
    u32 time; // seconds since 2001-01-01
};
struct ItemMarketList {
    CArray<ItemMarketRow> rows{16};
    u32 value = 0;
};
struct ItemMarket {
    CArray<ItemMarketRow> pending{16};
    ItemMarketList *lists[ITEM_MARKET_LISTS] = {};
};

// Book numbers the table takes: the table grows to the book number, so
// higher ones are refused.
constexpr u32 ITEM_BOOK_LIMIT = 4096;
constexpr u32 ITEM_BOOK_PAGE_TEXTS = 4;
struct ItemBookPage {
    char16_t *texts[ITEM_BOOK_PAGE_TEXTS];
};
struct ItemBook {
    CArray<ItemBookPage> pages{16};
};

// The item's assignment starts (again, when it has one) with `value`, ending
// after `ms`; the caller has set the item's assigned flag.
void ItemAssignmentStart(u32 itemId, u32 value, u32 ms);
// Ends the item's assignment unfired; nothing when it has none.
void ItemAssignmentRemove(u32 itemId);
// The same in a given context (the item table's own calls).
void ItemAssignmentRemoveFrom(ItemCliContext *context, u32 itemId);
ItemAssignment *ItemAssignmentFind(u32 itemId);
// Deletes every assignment (the context goes).
void ItemAssignmentDestroyAll(ItemCliContext *context);

// A row for the next committed list; `age` seconds old.
void ItemMarketAddRow(u32 itemId, u32 a, u32 b, u32 age);
// The pending rows become list `list`; a list of ITEM_MARKET_LISTS or more
// is logged and ignored (the rows stay pending).
void ItemMarketCommit(u32 list, u32 value);
void ItemMarketRemoveItem(u32 itemId);
void ItemMarketClear(ItemCliContext *context);
// The list, null when it was never committed.
const ItemMarketList *ItemMarketGetList(u32 list);

// Stores a page's four texts (null: none); a book of ITEM_BOOK_LIMIT or more
// is logged and ignored.
void ItemBookSetPage(u32 book, u32 page, const char16_t *const texts[ITEM_BOOK_PAGE_TEXTS]);
// The page's four texts and true; four nulls and false without the page.
bool ItemBookGetPage(u32 book, u32 page, const char16_t *texts[ITEM_BOOK_PAGE_TEXTS]);
void ItemBookClear(ItemCliContext *context);
