/*
 * Tests doubly linked lists that run through a link member inside each node, and rings of records
 * that share an owner. A list knows the byte offset of the link in its nodes; a link points back
 * to the previous link but forward to the next node, and the list's terminator closes the circle
 * with bit 0 of the pointer set as a tag. Most list tests edit nodes kept on the stack and then
 * read the result through Values, which checks the links in both directions. Failing calls run in
 * a child process, so the parent's lists keep their state.
 */
#include "base/rtl/list.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace list_test {

namespace {

// Two links let one node be in two lists at once.
struct Node {
    int value = 0;
    CLink m_link;
    u64 pad = 0; // puts the second link at a different offset
    CLink m_other;
};

using List = CListDecl<Node, &Node::m_link>;
using OtherList = CListDecl<Node, &Node::m_other>;

// Reads the list forwards and backwards, checking that both directions and
// every node's previous pointer agree.
template <class L>
std::vector<int> Values(const L &list) {
    std::vector<int> forward;
    // The first node's previous link is the terminator inside the list, not null.
    const CLink *prevLink = &list.m_terminator;
    for (Node *n = list.Head(); n; n = list.Next(n)) {
        EXPECT_EQ(list.LinkOf(n)->m_prevLink, prevLink);
        EXPECT_TRUE(list.LinkOf(n)->IsLinked());
        // A link can work out its own offset, and it has to agree with the list's.
        EXPECT_EQ(list.LinkOf(n)->CalcLinkOffset(), list.m_linkOffset);
        prevLink = list.LinkOf(n);
        forward.push_back(n->value);
    }
    // The circle closes: the terminator's previous link is the last node's, or the terminator
    // itself in an empty list.
    EXPECT_EQ(list.m_terminator.m_prevLink, prevLink);
    // Each value goes in at the front, so the backward walk ends up in forward order and the two
    // can be compared.
    std::vector<int> backward;
    for (Node *n = list.Tail(); n; n = list.Prev(n))
        backward.insert(backward.begin(), n->value);
    EXPECT_EQ(forward, backward);
    return forward;
}

// Each value is the node's index, so the expected lists read as node numbers.
struct Nodes {
    Node n[8];
    Nodes() {
        for (int i = 0; i < 8; ++i)
            n[i].value = i;
    }
};

TEST(ListTest, EmptyList) {
    List list;
    EXPECT_EQ(list.Head(), nullptr);
    EXPECT_EQ(list.Tail(), nullptr);
    EXPECT_TRUE(list.IsEmpty());
    // The terminator's next pointer is pre-biased and tagged, so following it
    // like any node pointer lands on the terminator itself.
    EXPECT_TRUE(TermCheck(list.m_terminator.m_nextNode));
    // With a link at offset 8, the terminator would store its own address minus 8 with bit 0 set;
    // dropping the tag and adding 8 leads back to it.
    EXPECT_EQ(list.m_terminator.NextLink(list.m_linkOffset), &list.m_terminator);
}

TEST(ListTest, InsertPositions) {
    // One ListInsert call. Without an existing node the position is relative to the terminator:
    // after it is the head, before it is the tail. So 1 and then 2, both inserted after, give 2,
    // 1.
    struct Step {
        int node;
        u32 linkType;
        int existing; // -1: none
    };
    struct Case {
        std::vector<Step> steps;
        std::vector<int> expect;
    } cases[] = {
        {{{1, LIST_LINK_AFTER, -1}, {2, LIST_LINK_AFTER, -1}}, {2, 1}},
        {{{1, LIST_LINK_BEFORE, -1}, {2, LIST_LINK_BEFORE, -1}}, {1, 2}},
        {{{1, LIST_LINK_BEFORE, -1}, {2, LIST_LINK_BEFORE, -1}, {3, LIST_LINK_AFTER, 1}}, {1, 3, 2}},
        {{{1, LIST_LINK_BEFORE, -1}, {2, LIST_LINK_BEFORE, -1}, {3, LIST_LINK_BEFORE, 1}}, {3, 1, 2}},
        {{{1, LIST_LINK_BEFORE, -1}, {2, LIST_LINK_BEFORE, -1}, {3, LIST_LINK_AFTER, 2}}, {1, 2, 3}},
        // Re-inserting a linked node moves it.
        {{{1, LIST_LINK_BEFORE, -1}, {2, LIST_LINK_BEFORE, -1}, {3, LIST_LINK_BEFORE, -1},
          {1, LIST_LINK_BEFORE, -1}},
         {2, 3, 1}},
        {{{1, LIST_LINK_BEFORE, -1}, {2, LIST_LINK_BEFORE, -1}, {3, LIST_LINK_BEFORE, -1},
          {3, LIST_LINK_AFTER, 1}},
         {1, 3, 2}},
        {{{1, LIST_LINK_BEFORE, -1}, {2, LIST_LINK_BEFORE, -1}, {2, LIST_LINK_AFTER, -1}}, {2, 1}},
    };
    for (size_t c = 0; c < std::size(cases); ++c) {
        // Fresh nodes for each case, so no links carry over from the one before.
        Nodes nodes;
        List list;
        for (const Step &s : cases[c].steps)
            list.ListInsert(&nodes.n[s.node], s.linkType,
                            s.existing < 0 ? nullptr : &nodes.n[s.existing]);
        EXPECT_EQ(Values(list), cases[c].expect) << "case " << c;
    }
}

TEST(ListTest, UnlinkAndNeighbours) {
    Nodes nodes;
    List list;
    for (int i = 0; i < 4; ++i)
        list.ListAddTail(&nodes.n[i]);
    // At either end the walk gives null, not the tagged pointer to the terminator.
    EXPECT_EQ(list.Next(&nodes.n[3]), nullptr);
    EXPECT_EQ(list.Prev(&nodes.n[0]), nullptr);
    EXPECT_EQ(ListGetNext(&list, &nodes.n[1]), &nodes.n[2]);
    EXPECT_EQ(ListGetNext(&list, &nodes.n[3]), nullptr);
    EXPECT_DEATH(ListGetNext(&list, nullptr), "node");

    // Removes the head and a middle node, so both the terminator and an ordinary neighbour have to
    // be relinked.
    list.ListUnlink(&nodes.n[0]);
    list.ListUnlink(&nodes.n[2]);
    EXPECT_EQ(Values(list), (std::vector<int>{1, 3}));
    EXPECT_FALSE(nodes.n[0].m_link.IsLinked());
    // Unlinking an unlinked node changes nothing.
    list.ListUnlink(&nodes.n[0]);
    // A link can leave its list without being told which list that is.
    nodes.n[2].m_link.Unlink();
    EXPECT_EQ(Values(list), (std::vector<int>{1, 3}));
    // An unlinked node can go back in.
    list.ListInsert(&nodes.n[0], LIST_LINK_AFTER, &nodes.n[3]);
    EXPECT_EQ(Values(list), (std::vector<int>{1, 3, 0}));

    // The order is now 1, 3, 0, so this empties the list from the head.
    list.ListUnlink(&nodes.n[1]);
    list.ListUnlink(&nodes.n[3]);
    list.ListUnlink(&nodes.n[0]);
    EXPECT_EQ(list.Head(), nullptr);
    EXPECT_TRUE(list.IsEmpty());
}

TEST(ListTest, NodeInTwoListsAndDestroyedLinks) {
    Nodes nodes;
    List list;
    OtherList other;
    for (int i = 0; i < 4; ++i) {
        list.ListAddTail(&nodes.n[i]);
        // Added at the head, so this list runs opposite to the first and the nodes have different
        // neighbours in each.
        other.ListAddHead(&nodes.n[i]);
    }
    EXPECT_EQ(Values(list), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(Values(other), (std::vector<int>{3, 2, 1, 0}));
    {
        // Lives only in this block; its links take themselves out of both lists when they are
        // destroyed.
        Node temp;
        temp.value = 9;
        list.ListInsert(&temp, LIST_LINK_AFTER, &nodes.n[1]);
        other.ListAddTail(&temp);
        EXPECT_EQ(Values(list), (std::vector<int>{0, 1, 9, 2, 3}));
    }
    // The destroyed node left both lists.
    EXPECT_EQ(Values(list), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(Values(other), (std::vector<int>{3, 2, 1, 0}));
}

TEST(ListTest, UnlinkAllLeavesEveryLinkSelfLinked) {
    Nodes nodes;
    List list;
    for (int i = 0; i < 5; ++i)
        list.ListAddTail(&nodes.n[i]);
    list.ListUnlinkAll();
    EXPECT_TRUE(list.IsEmpty());
    for (int i = 0; i < 5; ++i) {
        const CLink &link = nodes.n[i].m_link;
        EXPECT_FALSE(link.IsLinked());
        // An unlinked link stores its own node with the tag set, so following it leads back to
        // itself, just as in an empty list's terminator.
        EXPECT_EQ(link.m_nextNode, (unsigned_ptr)&nodes.n[i] | 1);
    }
    // The links were reset and not just abandoned, so the nodes can be added again in any order.
    list.ListAddTail(&nodes.n[4]);
    list.ListAddTail(&nodes.n[0]);
    EXPECT_EQ(Values(list), (std::vector<int>{4, 0}));
}

TEST(ListTest, LateOffset) {
    Nodes nodes;
    CList<Node> list;
    EXPECT_EQ(list.m_linkOffset, LINK_OFFSET_UNINIT);
    // An empty list can be read before its offset is set; only adding a node needs it.
    EXPECT_EQ(list.Head(), nullptr);
    list.ListSetLinkOffset(MemberOffset(&Node::m_other));
    list.ListAddTail(&nodes.n[1]);
    list.ListAddTail(&nodes.n[2]);
    EXPECT_EQ(Values(list), (std::vector<int>{1, 2}));
    // The offset chosen at run time decides which link is used, and the other one stays untouched.
    EXPECT_TRUE(nodes.n[1].m_other.IsLinked());
    EXPECT_FALSE(nodes.n[1].m_link.IsLinked());
}

TEST(ListTest, Splice) {
    struct Case {
        // Both bounds are left out of the run: after 0 and before 4 moves 1, 2, 3. With -1 the run
        // starts at the head or goes on to the tail.
        int after, before; // bounds in the source 0..4 (-1: none)
        u32 linkType;
        // The node the run is placed next to. Moving 2, 3, 4 before node 7 turns 5, 6, 7 into 5,
        // 6, 2, 3, 4, 7.
        int existing; // in the destination 5..7 (-1: none)
        std::vector<int> source, dest;
    } cases[] = {
        {-1, -1, LIST_LINK_BEFORE, -1, {}, {5, 6, 7, 0, 1, 2, 3, 4}},
        {-1, -1, LIST_LINK_AFTER, -1, {}, {0, 1, 2, 3, 4, 5, 6, 7}},
        {0, 4, LIST_LINK_AFTER, 5, {0, 4}, {5, 1, 2, 3, 6, 7}},
        {0, 4, LIST_LINK_BEFORE, 5, {0, 4}, {1, 2, 3, 5, 6, 7}},
        {1, -1, LIST_LINK_BEFORE, 7, {0, 1}, {5, 6, 2, 3, 4, 7}},
        {-1, 2, LIST_LINK_AFTER, 7, {2, 3, 4}, {5, 6, 7, 0, 1}},
        {2, 4, LIST_LINK_BEFORE, -1, {0, 1, 2, 4}, {5, 6, 7, 3}},
        // Empty runs move nothing.
        {2, 3, LIST_LINK_AFTER, 5, {0, 1, 2, 3, 4}, {5, 6, 7}},
        {4, -1, LIST_LINK_AFTER, 5, {0, 1, 2, 3, 4}, {5, 6, 7}},
        {-1, 0, LIST_LINK_AFTER, 5, {0, 1, 2, 3, 4}, {5, 6, 7}},
    };
    for (size_t c = 0; c < std::size(cases); ++c) {
        const Case &k = cases[c];
        Nodes nodes;
        List source, dest;
        for (int i = 0; i < 5; ++i)
            source.ListAddTail(&nodes.n[i]);
        for (int i = 5; i < 8; ++i)
            dest.ListAddTail(&nodes.n[i]);
        // Turns -1 into the null pointer that stands for "no bound" or "no existing node".
        auto at = [&](int i) { return i < 0 ? nullptr : &nodes.n[i]; };
        dest.ListSplice(&source, at(k.after), at(k.before), k.linkType, at(k.existing));
        // The source is checked as well, because its links have to close over the gap.
        EXPECT_EQ(Values(source), k.source) << "case " << c;
        EXPECT_EQ(Values(dest), k.dest) << "case " << c;
    }
}

TEST(ListTest, SpliceIntoEmptyAndFromEmpty) {
    Nodes nodes;
    List a, b;
    // Both lists are empty, so there is no run to move and both terminators must stay linked to
    // themselves.
    b.ListSplice(&a, nullptr, nullptr, LIST_LINK_BEFORE, nullptr);
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_TRUE(b.IsEmpty());
    for (int i = 0; i < 3; ++i)
        a.ListAddTail(&nodes.n[i]);
    b.ListSplice(&a, nullptr, nullptr, LIST_LINK_BEFORE, nullptr);
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_EQ(Values(b), (std::vector<int>{0, 1, 2}));
    // Unlinking after a splice uses the new neighbours.
    b.ListUnlink(&nodes.n[1]);
    // Had node 1 kept a link to its old list, removing it would have left node 2 wrongly joined
    // here.
    EXPECT_EQ(Values(b), (std::vector<int>{0, 2}));
}

using ListDeathTest = testing::Test;

TEST(ListDeathTest, Misuse) {
    Nodes nodes;
    List list;
    list.ListAddTail(&nodes.n[0]);
    // A node can't be placed relative to itself, since it is unlinked from its old position first.
    EXPECT_EXIT(list.ListInsert(&nodes.n[0], LIST_LINK_AFTER, &nodes.n[0]), testing::ExitedWithCode(1),
                "node != existingNode");
    // 3 is neither of the two positions.
    EXPECT_EXIT(list.ListInsert(&nodes.n[1], 3, nullptr), testing::ExitedWithCode(1),
                "\\(linkType == LIST_LINK_AFTER\\) \\|\\| \\(linkType == LIST_LINK_BEFORE\\)");
    // The node in the list is linked at the old offset, so the offset can only change while the
    // list is empty.
    EXPECT_EXIT(list.ListSetLinkOffset(0), testing::ExitedWithCode(1), "!Head\\(\\)");
    // Unlinking an unlinked node is allowed, but a null node is not.
    EXPECT_EXIT(list.ListUnlink(nullptr), testing::ExitedWithCode(1), "node");

    CList<Node> unset;
    EXPECT_EXIT(unset.ListAddTail(&nodes.n[1]), testing::ExitedWithCode(1),
                "m_linkOffset != LINK_OFFSET_UNINIT");
    // Unlinking through a list that disagrees with the node's list on where
    // the node starts.
    CListBase wrong(list.m_linkOffset - 16);
    // The two shifts of 16 cancel out, so the list reaches the right link from the wrong node
    // address. Only comparing its offset with the one the link works out for itself reveals the
    // mismatch.
    EXPECT_EXIT(wrong.ListUnlink((u8 *)&nodes.n[0] + 16), testing::ExitedWithCode(1),
                "linkOffset == CalcLinkOffset\\(\\)");
}

TEST(ListDeathTest, SpliceMisuse) {
    Nodes nodes;
    List a, b;
    OtherList other;
    for (int i = 0; i < 4; ++i)
        a.ListAddTail(&nodes.n[i]);
    // A list can't be spliced into itself, even with no bounds given.
    EXPECT_EXIT(a.ListSplice(&a, nullptr, nullptr, LIST_LINK_AFTER, nullptr), testing::ExitedWithCode(1),
                "sourceTerminator != &m_terminator");
    // The lists use different links of the same node, so the moved nodes would be followed at the
    // wrong offset.
    EXPECT_EXIT(other.ListSplice(&a, nullptr, nullptr, LIST_LINK_AFTER, nullptr),
                testing::ExitedWithCode(1), "m_linkOffset == list->m_linkOffset");
    EXPECT_EXIT(b.ListSplice(&a, nullptr, nullptr, 0, nullptr), testing::ExitedWithCode(1),
                "No valid case for switch variable 'linkType'");
    // Bounds in the wrong order: the run would pass the source's terminator.
    EXPECT_EXIT(b.ListSplice(&a, &nodes.n[3], &nodes.n[1], LIST_LINK_AFTER, nullptr),
                testing::ExitedWithCode(1), "firstNode");
    // Node 3 does follow the lower bound here, so the check on the first node passes and the one
    // on the end of the run fails.
    EXPECT_EXIT(b.ListSplice(&a, &nodes.n[2], &nodes.n[0], LIST_LINK_AFTER, nullptr),
                testing::ExitedWithCode(1), "lastNextNode");
}

// The terminator has an even address, so taking away an odd offset such as 3 leaves bit 0 set
// before any tag is added, and the tag would no longer tell anything.
TEST(ListDeathTest, OddOffsetWouldTagNodes) {
    // Node pointers must keep bit 0 clear for the terminator tag.
    EXPECT_EXIT(CListBase list(3), testing::ExitedWithCode(1), "!TermCheck\\(ptr\\)");
}

TEST(RingTest, OwnerAndUnlinkAll) {
    CRingLink r[4];
    // Each record starts as a ring of its own, linked to itself.
    for (CRingLink &link : r)
        RingInit(&link);
    int owner = 0;
    r[0].m_owner = &owner;
    // The second argument is the record that moves; it takes on the owner of the ring it joins.
    // Only r[0] was given one by hand, and r[2] gets it through r[1].
    RingInsertAfter(&r[0], &r[1]);
    RingInsertAfter(&r[1], &r[2]);
    EXPECT_EQ(r[2].m_owner, &owner);
    // Ring order 0, 1, 2 both ways.
    EXPECT_EQ(r[0].m_next, &r[1]);
    EXPECT_EQ(r[1].m_next, &r[2]);
    EXPECT_EQ(r[2].m_next, &r[0]);
    EXPECT_EQ(r[0].m_prev, &r[2]);

    int other = 0;
    // The owner can be set through any record of the ring and reaches them all; r[3] is in a ring
    // of its own and keeps null.
    RingSetOwner(&r[1], &other);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(r[i].m_owner, &other);
    EXPECT_EQ(r[3].m_owner, nullptr);

    // Moving a record takes it out of its old ring.
    RingInsertAfter(&r[3], &r[2]);
    // The old ring closes to 0, 1 around the gap.
    EXPECT_EQ(r[1].m_next, &r[0]);
    // r[3] has no owner, so r[2] loses the one it had.
    EXPECT_EQ(r[2].m_owner, nullptr);

    // Takes apart the ring of 0 and 1: each becomes a ring of its own again, without an owner.
    RingUnlinkAll(&r[0]);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(r[i].m_next, &r[i]);
        EXPECT_EQ(r[i].m_prev, &r[i]);
        EXPECT_EQ(r[i].m_owner, nullptr);
    }
    // The ring of 3 and 2 is a separate one and stays whole.
    EXPECT_EQ(r[3].m_next, &r[2]);
}

} // namespace

} // namespace list_test
