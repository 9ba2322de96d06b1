/*
 * Exercises an intrusive priority queue, a binary heap whose elements carry their own link with
 * priority, queue pointer and index. The tests insert, pop and remove elements, then compare the
 * result with a known order or with a plain vector used as a model. CheckHeap inspects the heap
 * array directly, so a broken link shows up at the step that caused it. The queue holds bare
 * pointers, so the tests own the elements and must keep them at fixed addresses while they are
 * queued.
 */
#include "base/rtl/priq.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <type_traits>
#include <vector>

namespace {

struct Item {
    int id = 0;
    CPriQLink m_priority{};
};

struct KeyedItem {
    CPriQLinkKey m_priority{};
};

using Queue = CPriQDecl<Item, &Item::m_priority>;

// Heap order, and every element's link naming this queue and its index.
template <class Q>
void CheckHeap(const Q &q) {
    // In this array layout the parent of index i is (i - 1) / 2, so indices 1 and 2 both have
    // parent 0. The check asks that no child comes before its parent, which lets equal priorities
    // stand in either order.
    for (u32 i = 0; i < q.Count(); ++i) {
        auto *link = q.LinkOf(q.m_data[i]);
        EXPECT_EQ(link->m_queue, &q);
        EXPECT_EQ(link->m_index, i);
        if (i > 0) {
            auto *parent = q.LinkOf(q.m_data[(i - 1) / 2]);
            EXPECT_FALSE(std::remove_reference_t<decltype(*link)>::Before(*link, *parent)) << "index " << i;
        }
    }
}

// Each item is allocated on its own because the queue keeps the pointer. Growing the vector moves
// the unique_ptrs but not the items, so queued pointers stay valid. The callers declare the vector
// before the queue, so the queue is destroyed first.
Item *MakeItem(std::vector<std::unique_ptr<Item>> &items, u32 priority) {
    items.push_back(std::make_unique<Item>());
    items.back()->id = (int)items.size();
    items.back()->m_priority.m_priority = (i32)priority;
    return items.back().get();
}

TEST(PriQTest, WrappedClockOrder) {
    // The later time of each pair is 32 ms after the earlier one, across the
    // unsigned and the signed wrap of a millisecond clock.
    const u32 pairs[][2] = {{0xFFFFFFF0, 0x00000010}, {0x7FFFFFF0, 0x80000010}};
    for (const auto &pair : pairs) {
        // Both insertion orders are tried, so that a correct result cannot come from arrival order
        // alone.
        for (bool lateFirst : {false, true}) {
            std::vector<std::unique_ptr<Item>> items;
            Queue q;
            Item *early = MakeItem(items, pair[0]);
            Item *late = MakeItem(items, pair[1]);
            q.PriQInsert(lateFirst ? late : early);
            q.PriQInsert(lateFirst ? early : late);
            EXPECT_EQ(q.Root(), early);
            EXPECT_EQ(q.PriQPop(), early);
            EXPECT_EQ(q.PriQPop(), late);
            EXPECT_EQ(q.PriQPop(), nullptr);
        }
    }
}

TEST(PriQTest, RandomAgainstModel) {
    // Priorities straddle a wrap; the model orders them by their distance
    // from a base below it.
    std::mt19937 rng(777);
    for (const u32 base : {0xFFFF0000u, 0x7FFF0000u}) {
        std::vector<std::unique_ptr<Item>> items;
        std::vector<Item *> queued;
        Queue q;
        auto modelOrder = [&](const Item *a, const Item *b) {
            // The unsigned subtraction removes the wrap: with base 0xFFFF0000, priority 0xFFFF0005
            // lies at distance 5 and priority 0x00000005 at 0x10005, so the second counts as
            // later.
            return (u32)a->m_priority.m_priority - base < (u32)b->m_priority.m_priority - base;
        };
        for (u32 step = 0; step < 4000; ++step) {
            // Half of the steps insert, two in ten pop, two remove at a random index and one
            // re-queues. Insertions outweigh removals, so the heap tends to grow during the run.
            u32 op = rng() % 10;
            if (op < 5 || queued.empty()) {
                Item *it = MakeItem(items, base + rng() % 0x20000);
                q.PriQInsert(it);
                queued.push_back(it);
            } else if (op < 7) {
                Item *root = q.PriQPop();
                auto first = std::min_element(queued.begin(), queued.end(), modelOrder);
                // Priorities are compared instead of pointers, because among equal priorities the
                // queue may return a different element than min_element finds.
                ASSERT_EQ(root->m_priority.m_priority, (*first)->m_priority.m_priority);
                EXPECT_FALSE(root->m_priority.IsLinked());
                queued.erase(std::find(queued.begin(), queued.end(), root));
            } else if (op < 9) {
                u32 index = rng() % q.Count();
                // The pointer is fetched before the removal, since afterwards this index may hold
                // another element or lie past the end.
                Item *gone = q.m_data[index];
                q.PriQRemoveAt(index);
                EXPECT_FALSE(gone->m_priority.IsLinked());
                EXPECT_EQ(gone->m_priority.m_index, 0u);
                queued.erase(std::find(queued.begin(), queued.end(), gone));
            } else {
                // Re-queue an element with a new priority.
                Item *it = queued[rng() % queued.size()];
                // The element leaves the heap before its priority changes. Changing it in place
                // would leave it at a position chosen for the old value and break the heap order.
                q.PriQRemove(it);
                it->m_priority.m_priority = (i32)(base + rng() % 0x20000);
                q.PriQInsert(it);
            }
            ASSERT_EQ(q.Count(), queued.size());
            CheckHeap(q);
        }
        // Draining yields the model's order.
        std::sort(queued.begin(), queued.end(), modelOrder);
        for (Item *expect : queued)
            EXPECT_EQ(q.PriQPop()->m_priority.m_priority, expect->m_priority.m_priority);
        EXPECT_EQ(q.Count(), 0u);
    }
}

// Equal priorities are ordered by the smaller second key. Priority 1 gives 100, priority 3 gives 4
// and 8, and priority 5 gives 2, 7 and 9, although the keys went in as 9, 2 and 7.
TEST(PriQTest, SecondKeyBreaksTies) {
    KeyedItem items[6];
    const u32 priorities[6] = {5, 3, 5, 3, 5, 1};
    const u32 keys[6] = {9, 4, 2, 8, 7, 100};
    CPriQDecl<KeyedItem, &KeyedItem::m_priority> q;
    for (int i = 0; i < 6; ++i) {
        items[i].m_priority.m_priority = (i32)priorities[i];
        items[i].m_priority.m_key2 = keys[i];
        q.PriQInsert(&items[i]);
    }
    CheckHeap(q);
    std::vector<u32> order;
    while (KeyedItem *it = q.PriQPop())
        order.push_back(it->m_priority.m_key2);
    EXPECT_EQ(order, (std::vector<u32>{100, 4, 8, 2, 7, 9}));
}

TEST(PriQTest, RemoveLastAndClear) {
    std::vector<std::unique_ptr<Item>> items;
    Queue q;
    Item *only = MakeItem(items, 10);
    q.PriQInsert(only);
    q.PriQRemoveAt(0);
    EXPECT_EQ(q.Count(), 0u);
    EXPECT_EQ(q.Root(), nullptr);
    EXPECT_FALSE(only->m_priority.IsLinked());

    // The priorities run through 0, 3, 6, 2, 5, 1, 4 and repeat, so the cleared heap holds
    // duplicates and is several levels deep.
    for (u32 p = 0; p < 20; ++p)
        q.PriQInsert(MakeItem(items, p * 3 % 7));
    // The user word belongs to the owner and survives queueing.
    items[5]->m_priority.m_user = 0xABCD;
    q.PriQClear();
    EXPECT_EQ(q.Count(), 0u);
    EXPECT_EQ(q.m_data, nullptr);
    for (auto &it : items) {
        EXPECT_FALSE(it->m_priority.IsLinked());
        EXPECT_EQ(it->m_priority.m_index, 0u);
    }
    EXPECT_EQ(items[5]->m_priority.m_user, 0xABCDu);
    // Cleared elements can be queued again.
    q.PriQInsert(items[3].get());
    EXPECT_EQ(q.Root(), items[3].get());
}

using PriQDeathTest = testing::Test;

// EXPECT_EXIT runs its statement in a child process, so a failing call leaves the queue here as it
// was. That is why q still holds one element for the later checks, which makes index 1 the first
// one out of range. An element linked to one queue is refused by that queue and by another.
TEST(PriQDeathTest, Misuse) {
    std::vector<std::unique_ptr<Item>> items;
    Queue q;
    Item *it = MakeItem(items, 1);
    q.PriQInsert(it);
    EXPECT_EXIT(q.PriQInsert(it), testing::ExitedWithCode(1), "!priority->IsLinked\\(\\)");
    Queue other;
    EXPECT_EXIT(other.PriQInsert(it), testing::ExitedWithCode(1), "!priority->IsLinked\\(\\)");
    EXPECT_EXIT(q.PriQRemoveAt(1), testing::ExitedWithCode(1), "index < m_count");
    EXPECT_EXIT(q.PriQSetLinkOffset(0), testing::ExitedWithCode(1), "m_linkOffset == LINK_OFFSET_UNINIT");

    // A plain CPriQ does not know where the link lies inside its element until an offset is set,
    // whereas the CPriQDecl queue above already has one and rejects a second.
    CPriQ<Item> unset;
    EXPECT_EXIT(unset.PriQInsert(MakeItem(items, 2)), testing::ExitedWithCode(1),
                "m_linkOffset != LINK_OFFSET_UNINIT");
}

} // namespace
