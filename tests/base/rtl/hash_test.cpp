/*
 * Tests a hash table that links nodes through a member of their own and doubles its slots as they
 * fill. The caller computes the hash; the table stores it in the node's link, picks a slot with
 * its low bits and compares it before looking at the key. Each node is also on a full list, which
 * gives the iteration order and is walked to rebuild the slots when their number changes. The
 * table doesn't own its nodes, so a node leaves it through HashDestroy, Unlink or the destruction
 * of its link.
 */
#include "base/rtl/hash.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

namespace hash_test {

namespace {

struct Node {
    u32 m_id = 0;
    CHashLink m_link;
    u64 m_qkey = 0;
    // Points at the caller's text, which must stay alive while the node can be found by name.
    const char16_t *m_name = nullptr;
};

using Table = CHashDecl<Node, &Node::m_link>;

std::vector<u32> Ids(const Table &table) {
    std::vector<u32> ids;
    for (Node *n = table.Head(); n; n = table.Next(n))
        ids.push_back(n->m_id);
    return ids;
}

// Every node sits in the slot its stored hash selects, in full-list order.
void CheckSlots(const Table &table) {
    std::vector<Node *> seen;
    for (u32 slot = 0; slot < table.SlotCount(); ++slot) {
        const CListBase &list = table.m_slotListArray[slot];
        std::vector<Node *> inSlot;
        for (void *n = list.Head(); n; n = list.Next(n)) {
            // The slot count is a power of two and the mask is one less: with 8 slots, hash 0x55 &
            // 7 gives slot 5.
            EXPECT_EQ(table.HashLinkOf(n)->m_hashValue & table.m_slotMask, slot);
            inSlot.push_back((Node *)n);
        }
        // Filtering the full list gives both the members and their order, so a node missing from
        // its slot shows up too. After HashMoveNode the orders can differ until the slots are
        // rebuilt.
        std::vector<Node *> expect;
        for (Node *n = table.Head(); n; n = table.Next(n))
            if ((n->m_link.m_hashValue & table.m_slotMask) == slot)
                expect.push_back(n);
        EXPECT_EQ(inSlot, expect) << "slot " << slot;
    }
}

TEST(HashTest, ByteHash) {
    // Null is accepted with length 0, and the fixed result would reveal a change in the hash.
    EXPECT_EQ(HashBytes(nullptr, 0), 0x325D1EAEu);
    const u32 dword = 0x12345678;
    // The fixed-size versions have to agree with hashing the same bytes in memory.
    EXPECT_EQ(HashDword(dword), HashBytes(&dword, 4));
    const u64 qword = 0x0123456789ABCDEFull;
    EXPECT_EQ(HashQword(qword), HashBytes(&qword, 8));
    // Sequential keys spread: nearly all hashes distinct, every one of 1024
    // slots used.
    std::set<u32> hashes;
    std::set<u32> slots;
    for (u32 k = 0; k < 20000; ++k) {
        hashes.insert(HashDword(k));
        slots.insert(HashDword(k) & 1023);
    }
    // At most 9 of the 20000 keys may share a hash with an earlier one.
    EXPECT_GT(hashes.size(), 19990u);
    EXPECT_EQ(slots.size(), 1024u);
}

TEST(HashTest, AddFindIterate) {
    Table table;
    EXPECT_EQ(table.SlotCount(), 8u);
    const u32 count = 3000;
    // Nodes are allocated one by one, since a vector of nodes would move them, links and all, when
    // it grew.
    std::vector<std::unique_ptr<Node>> nodes;
    for (u32 i = 0; i < count; ++i) {
        nodes.push_back(std::make_unique<Node>());
        nodes.back()->m_id = i * 7919;
        table.HashAdd(nodes.back().get(), HashDword(i * 7919));
    }
    // 3000 nodes average about three to a slot here.
    EXPECT_EQ(table.SlotCount(), 1024u);
    for (u32 i = 0; i < count; ++i)
        EXPECT_EQ(table.HashFindDword(i * 7919, &Node::m_id), nodes[i].get());
    // 5 is not a multiple of 7919, so no node has it.
    EXPECT_EQ(table.HashFindDword(5, &Node::m_id), nullptr);
    std::vector<u32> ids = Ids(table);
    ASSERT_EQ(ids.size(), count);
    for (u32 i = 0; i < count; ++i)
        EXPECT_EQ(ids[i], i * 7919);
    CheckSlots(table);
    table.HashDestroy();
}

TEST(HashTest, SameHashDoublesUpToMaximum) {
    Table table;
    Node nodes[14];
    // All nodes share a slot. The fifth triggers the first doubling and each later one another,
    // until the eleventh reaches 1024. Doubling can't separate equal hashes, so the maximum is
    // what stops the growth.
    const u32 expect[14] = {8, 8, 8, 8, 16, 32, 64, 128, 256, 512, 1024, 1024, 1024, 1024};
    for (u32 i = 0; i < 14; ++i) {
        nodes[i].m_id = i;
        table.HashAdd(&nodes[i], 0x55);
        EXPECT_EQ(table.SlotCount(), expect[i]) << "after node " << i + 1;
    }
    for (u32 i = 0; i < 14; ++i)
        EXPECT_EQ(table.HashFind(0x55, [&](const Node *n) { return n->m_id == i; }), &nodes[i]);
    CheckSlots(table);
}

TEST(HashTest, RemovalKeepsInsertionOrder) {
    Table table;
    std::vector<std::unique_ptr<Node>> nodes;
    for (u32 i = 0; i < 200; ++i) {
        nodes.push_back(std::make_unique<Node>());
        nodes.back()->m_id = i;
        // A few hashes only, so slots fill and the table doubles.
        table.HashAdd(nodes.back().get(), HashDword(i % 40));
    }
    std::vector<u32> expect;
    for (u32 i = 0; i < 200; ++i) {
        // One third is destroyed, one third is unlinked but stays alive, and the 66 nodes 2, 5,
        // ... 197 remain.
        if (i % 3 == 0)
            nodes[i].reset(); // the destroyed link leaves the table
        else if (i % 3 == 1)
            nodes[i]->m_link.Unlink();
        else
            expect.push_back(i);
    }
    EXPECT_EQ(Ids(table), expect);
    // Shrinking to 2 merges the chains and growing to 256 splits them again; neither may disturb
    // the full list.
    table.HashSetSlotCount(2);
    table.HashSetSlotCount(256);
    EXPECT_EQ(Ids(table), expect);
    CheckSlots(table);
    // Node 4 was unlinked, but nodes 44 and 164 remain with the same hash (44 % 40 is 4), so the
    // search does visit candidates and has to reject them.
    EXPECT_EQ(table.HashFind(HashDword(4), [](const Node *n) { return n->m_id == 4; }), nullptr);
    EXPECT_EQ(table.HashFind(HashDword(5), [](const Node *n) { return n->m_id == 5; }),
              nodes[5].get());
}

TEST(HashTest, FindComparesTheStoredHashFirst) {
    Table table;
    Node node;
    node.m_id = 77;
    // Same slot as the key's hash (bit 3 is above the 8-slot mask), other hash.
    table.HashAdd(&node, HashDword(77) ^ 8);
    EXPECT_EQ(table.HashFindDword(77, &Node::m_id), nullptr);
    int compared = 0;
    // The predicate would accept any node, so a count of 0 shows that the stored hash ruled this
    // one out first.
    table.HashFind(HashDword(77), [&](const Node *) {
        ++compared;
        return true;
    });
    EXPECT_EQ(compared, 0);
}

TEST(HashTest, EqualKeysFindTheEarliestAcrossRehash) {
    Table table;
    Node a, b;
    a.m_id = b.m_id = 9;
    table.HashAdd(&a, HashDword(9));
    table.HashAdd(&b, HashDword(9));
    // Moving a to the end of the full list changes the slot order after a
    // rebuild, which walks the full list.
    table.HashMoveNode(&a, LIST_LINK_BEFORE, nullptr);
    // The move touched the full list only; the slot still holds a before b.
    EXPECT_EQ(table.HashFindDword(9, &Node::m_id), &a);
    // The rebuild walks b, then a, so b now comes first in the slot.
    table.HashSetSlotCount(16);
    EXPECT_EQ(table.HashFindDword(9, &Node::m_id), &b);
    EXPECT_EQ(Ids(table), (std::vector<u32>{9, 9}));
    EXPECT_EQ(table.Head(), &b);
}

// The same three nodes go through three tables in turn. A node has a single link, so each table is
// destroyed before the next one takes them.
TEST(HashTest, KeyKinds) {
    Table qwords, names, ids;
    Node n[3];
    const char16_t *nameText[3] = {u"Alpha", u"beta", u"Gamma"};
    for (u32 i = 0; i < 3; ++i) {
        n[i].m_id = 0x1000 + i;
        n[i].m_qkey = 0x100000000ull * (i + 1) + i;
        n[i].m_name = nameText[i];
    }
    for (Node &node : n)
        qwords.HashAdd(&node, HashQword(node.m_qkey));
    EXPECT_EQ(qwords.HashFindQword(0x200000001ull, &Node::m_qkey), &n[1]);
    // Differs from the second node's key 0x200000001 in the lowest bit only.
    EXPECT_EQ(qwords.HashFindQword(0x200000000ull, &Node::m_qkey), nullptr);
    qwords.HashDestroy();

    for (Node &node : n)
        names.HashAdd(&node, StrHashI(node.m_name));
    // The hash has to ignore case as well as the comparison, or the stored hash would reject the
    // node before its name was compared.
    EXPECT_EQ(names.HashFindStringI(u"BETA", &Node::m_name), &n[1]);
    EXPECT_EQ(names.HashFindStringI(u"gamma", &Node::m_name), &n[2]);
    // A prefix of "Gamma" is not a match.
    EXPECT_EQ(names.HashFindStringI(u"gam", &Node::m_name), nullptr);
    names.HashDestroy();

    // Here the id itself serves as the hash, so 0x1002 goes to slot 2 of 8.
    for (Node &node : n)
        ids.HashAdd(&node, node.m_id);
    EXPECT_EQ(ids.HashFindById(0x1002, &Node::m_id), &n[2]);
    EXPECT_EQ(ids.HashFindById(0x1003, &Node::m_id), nullptr);
}

TEST(HashTest, StringKeyArrayField) {
    struct Named {
        CHashLink m_link;
        // An array inside the node, where the other tests keep a pointer; the lookup takes either
        // kind of member.
        char16_t m_name[8];
    };
    CHashDecl<Named, &Named::m_link> table;
    Named a{{}, u"Wolf"}, b{{}, u"wolves"};
    table.HashAdd(&a, StrHash(a.m_name));
    table.HashAdd(&b, StrHash(b.m_name));
    EXPECT_EQ(table.HashFindString(u"Wolf", &Named::m_name), &a);
    EXPECT_EQ(table.HashFindString(u"wolf", &Named::m_name), nullptr);
    EXPECT_EQ(table.HashFindString(u"wolves", &Named::m_name), &b);
}

TEST(HashTest, SetSlotCountAndDestroy) {
    Table table;
    Node n[5];
    for (u32 i = 0; i < 5; ++i) {
        n[i].m_id = i;
        table.HashAdd(&n[i], HashDword(i));
    }
    // Remembered so that an array reallocated for no reason would show.
    const CListBase *slots = table.m_slotListArray.m_data;
    table.HashSetSlotCount(8); // unchanged count: nothing happens
    EXPECT_EQ(table.m_slotListArray.m_data, slots);
    table.HashSetSlotCount(2);
    // Two slots for five nodes: a count set by hand isn't raised to fit the nodes already there.
    EXPECT_EQ(table.m_slotMask, 1u);
    for (u32 i = 0; i < 5; ++i)
        EXPECT_EQ(table.HashFindDword(i, &Node::m_id), &n[i]);
    CheckSlots(table);

    table.HashDestroy();
    EXPECT_EQ(table.SlotCount(), 0u);
    EXPECT_EQ(table.m_slotListArray.m_alloc, 0u);
    EXPECT_EQ(table.m_slotListArray.m_data, nullptr);
    EXPECT_EQ(table.Head(), nullptr);
    for (const Node &node : n) {
        EXPECT_FALSE(node.m_link.m_linkToFull.IsLinked());
        EXPECT_FALSE(node.m_link.m_linkToSlot.IsLinked());
    }
    // With no slots left there is nothing to mask into, and the lookup still returns null.
    EXPECT_EQ(table.HashFindDword(1, &Node::m_id), nullptr);
}

TEST(HashTest, LateOffset) {
    CHash<Node> table;
    // Slots are made only once the link's offset is known.
    EXPECT_EQ(table.SlotCount(), 0u);
    table.HashSetOffset(&Node::m_link);
    EXPECT_EQ(table.SlotCount(), 8u);
    Node n;
    n.m_id = 3;
    table.HashAdd(&n, HashDword(3));
    EXPECT_EQ(table.HashFindDword(3, &Node::m_id), &n);
}

using HashDeathTest = testing::Test;

TEST(HashDeathTest, Misuse) {
    Table table;
    // 6 & 5 is 4, so 6 is no power of two. 1 passes that test, as 1 & 0 is 0, and is stopped by
    // the minimum of 2.
    EXPECT_EXIT(table.HashSetSlotCount(6), testing::ExitedWithCode(1), "!\\(count & \\(count - 1\\)\\)");
    EXPECT_EXIT(table.HashSetSlotCount(1), testing::ExitedWithCode(1), "count >= 2");
    Node n;
    EXPECT_EXIT(table.HashMoveNode(&n, LIST_LINK_AFTER, nullptr), testing::ExitedWithCode(1),
                "link.m_linkToFull.IsLinked\\(\\)");
    table.HashAdd(&n, 1);
    // The nodes already in the table are linked at the old offset, so it can't change until the
    // table is empty.
    EXPECT_EXIT(table.HashSetOffset(&Node::m_link), testing::ExitedWithCode(1), "!m_fullList.Head\\(\\)");

    CHash<Node> unset;
    EXPECT_EXIT(unset.HashAdd(&n, 1), testing::ExitedWithCode(1), "m_linkOffset != LINK_OFFSET_UNINIT");
}

} // namespace

} // namespace hash_test
