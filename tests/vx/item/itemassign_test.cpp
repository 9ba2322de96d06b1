// Item timers and assignments on the agent world's clock, market lists and
// book texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/clock.h"
#include "tests/engine/agent/agent_fixture.h"
#include "vx/const/const.h"
#include "vx/item/itemassign.h"
#include "vx/item/itemcli.h"

using ItemClient::CItem;

namespace {

class ItemStores : public agent_test::AgentFixture {
protected:
    void SetUp() override {
        AgentFixture::SetUp();
        // The context's own clock: market rows are stamped with its seconds.
        TimeSetRealTime(TimeFromSeconds(500000000), 0);
        m_context = ItemCliGetContext();
    }
    CItem *Item(u32 itemId) {
        u32 existed;
        return m_context->itemTable.SetSummary(m_context, itemId, 77, 2, 0, 0, 0, 0, 0, 0, &existed);
    }
    // As the assignment message does: the old assignment ends, then the
    // flag and the new timer.
    void Assign(CItem *item, u32 value, u32 ms) {
        ItemAssignmentRemove(item->id);
        item->internalFlags |= ITEM_INTERNAL_ASSIGNED;
        ItemAssignmentStart(item->id, value, ms);
    }
    static void Advance(u32 ms) { IAgent::IAgentAdvanceSync(ms); }

    ItemCliContext *m_context = nullptr;
};

// A timer that notes what fires and what is cancelled.
struct Recorder : CItemTimer {
    void OnFire(void *obj, u32 value) override { fired.push_back({(u32)(uintptr_t)obj, value}); }
    void OnCancel(void *obj, u32 value) override { cancelled.push_back({(u32)(uintptr_t)obj, value}); }
    std::vector<std::pair<u32, u32>> fired, cancelled;
};

// Nodes fire in due order; of equal due times the later added first; a
// removed node is cancelled unfired; the agent timer follows the first node.
TEST_F(ItemStores, TimerNodesFireInDueOrder) {
    Recorder timer;
    timer.Add((void *)1, 300, 10);
    timer.Add((void *)2, 100, 20);
    timer.Add((void *)3, 300, 30);
    timer.Add((void *)4, 200, 40);
    timer.Add((void *)5, 0, 50);
    EXPECT_EQ(timer.fired, (std::vector<std::pair<u32, u32>>{{5, 50}})) << "no delay: at once";
    timer.Remove((void *)4);
    EXPECT_EQ(timer.cancelled, (std::vector<std::pair<u32, u32>>{{4, 40}}));
    Advance(99);
    EXPECT_EQ(timer.fired.size(), 1u);
    Advance(1);
    EXPECT_EQ(timer.fired.back(), (std::pair<u32, u32>{2, 20}));
    Advance(200);
    EXPECT_EQ(timer.fired, (std::vector<std::pair<u32, u32>>{{5, 50}, {2, 20}, {3, 30}, {1, 10}}));
    EXPECT_FALSE(timer.IsLinked()) << "nothing left to wait for";
}

// An assignment ends when its time comes; a second one for the same item
// replaces the first (its value, its time); one of no time ends at once.
TEST_F(ItemStores, AssignmentsEndOnTime) {
    CItem *item = Item(5);
    Assign(item, 31, 1000);
    ASSERT_NE(ItemAssignmentFind(5), nullptr);
    EXPECT_EQ(ItemAssignmentFind(5)->value, 31u);
    Advance(500);
    Assign(item, 32, 1000);
    EXPECT_EQ(ItemAssignmentFind(5)->value, 32u);
    EXPECT_EQ(ItemAssignmentFind(5)->m_nodes.Count(), 1u) << "the old time was dropped";
    Advance(600);
    EXPECT_TRUE(item->IsAssigned()) << "the first time has passed, the second has not";
    Advance(400);
    EXPECT_FALSE(item->IsAssigned());
    EXPECT_EQ(ItemAssignmentFind(5), nullptr);

    Assign(item, 33, 0);
    EXPECT_FALSE(item->IsAssigned());
    EXPECT_EQ(ItemAssignmentFind(5), nullptr);
}

// A new summary, the item's end and the reset each end the assignment
// unfired, with its timer.
TEST_F(ItemStores, AssignmentsGoWithTheirItems) {
    struct Row {
        const char *what;
        void (*end)(ItemCliContext *context, u32 itemId);
    };
    const Row rows[] = {
        {"new summary",
         [](ItemCliContext *context, u32 itemId) {
             u32 existed;
             context->itemTable.SetSummary(context, itemId, 77, 2, 0, 0, 0, 0, 0, 0, &existed);
         }},
        {"destroyed", [](ItemCliContext *context, u32 itemId) { context->itemTable.Destroy(context, itemId); }},
        {"reset", [](ItemCliContext *, u32) { ItemCliReset(); }},
        {"removed", [](ItemCliContext *, u32 itemId) { ItemAssignmentRemove(itemId); }},
    };
    for (const Row &row : rows) {
        CItem *item = Item(6);
        Assign(item, 40, 1000);
        row.end(m_context, 6);
        EXPECT_EQ(m_context->assignTable.Head(), nullptr) << row.what;
        if (CItem *still = m_context->itemTable.Get(6)) {
            EXPECT_FALSE(still->IsAssigned()) << row.what;
        }
        Advance(2000); // nothing may fire for it
    }
}

// Committed lists take the pending rows; removing an item takes at most one
// row of it from each list, the last row filling its place.
TEST_F(ItemStores, MarketLists) {
    ItemMarketAddRow(1, 10, 11, 0);
    ItemMarketAddRow(2, 20, 21, 5);
    ItemMarketAddRow(1, 30, 31, 0);
    ItemMarketAddRow(3, 40, 41, 0);
    ItemMarketCommit(4, 99);
    const ItemMarketList *list = ItemMarketGetList(4);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->value, 99u);
    ASSERT_EQ(list->rows.Count(), 4u);
    EXPECT_EQ(list->rows[1].time + 5, list->rows[0].time) << "the age is taken off";
    EXPECT_EQ(m_context->market.pending.Count(), 0u);

    ItemMarketAddRow(1, 50, 51, 0);
    ItemMarketCommit(0, 7);
    ItemMarketRemoveItem(1);
    std::vector<u32> a;
    for (const ItemMarketRow &row : list->rows)
        a.push_back(row.a);
    EXPECT_EQ(a, (std::vector<u32>{40, 20, 30}));
    EXPECT_EQ(ItemMarketGetList(0)->rows.Count(), 0u);

    ItemMarketCommit(4, 1);
    EXPECT_EQ(ItemMarketGetList(4)->rows.Count(), 0u) << "nothing pending: an empty list";
    // There are six lists: another is ignored, its rows stay pending.
    ItemMarketAddRow(8, 1, 1, 0);
    ItemMarketCommit(ITEM_MARKET_LISTS, 1);
    ItemMarketCommit(0xFFFFFFFFu, 1);
    EXPECT_EQ(m_context->market.pending.Count(), 1u);
    EXPECT_EQ(ItemMarketGetList(0)->rows.Count(), 0u);
    ItemCliReset();
    EXPECT_EQ(ItemMarketGetList(4), nullptr);
    EXPECT_EQ(ItemMarketGetList(6), nullptr);
}

// Pages are kept by book and page; a book never sent has none.
TEST_F(ItemStores, BookPages) {
    const char16_t *texts[ITEM_BOOK_PAGE_TEXTS];
    EXPECT_FALSE(ItemBookGetPage(ITEM_BOOKS, 0, texts));
    EXPECT_EQ(texts[0], nullptr);
    const char16_t *page[ITEM_BOOK_PAGE_TEXTS] = {u"\x0108\x0101", nullptr, u"\x0109", u"\x010a"};
    ItemBookSetPage(ITEM_BOOKS, 2, page);
    ASSERT_TRUE(ItemBookGetPage(ITEM_BOOKS, 2, texts));
    EXPECT_EQ(std::u16string(texts[0]), page[0]);
    EXPECT_NE(texts[0], page[0]) << "a copy";
    EXPECT_EQ(texts[1], nullptr);
    EXPECT_TRUE(ItemBookGetPage(ITEM_BOOKS, 0, texts)) << "pages below a sent one exist, empty";
    EXPECT_EQ(texts[0], nullptr);
    EXPECT_FALSE(ItemBookGetPage(ITEM_BOOKS, 3, texts));
    EXPECT_FALSE(ItemBookGetPage(ITEM_BOOK_LIMIT - 1, 0, texts));
    // The table grows to the book number: books from the bound up are refused.
    const u32 books = m_context->bookTable.Count();
    ItemBookSetPage(ITEM_BOOK_LIMIT, 0, page);
    ItemBookSetPage(0xFFFFFFFFu, 0, page);
    EXPECT_EQ(m_context->bookTable.Count(), books);
    EXPECT_FALSE(ItemBookGetPage(ITEM_BOOK_LIMIT, 0, texts));
    page[0] = u"\x010b";
    ItemBookSetPage(ITEM_BOOKS, 2, page);
    ItemBookGetPage(ITEM_BOOKS, 2, texts);
    EXPECT_EQ(std::u16string(texts[0]), u"\x010b");
}

} // namespace
