/*
 * Runs BTree and BTreeIter through inserts, removals, lookups and walks, checking the node
 * structure as well as the results. The tests go through the Tree wrapper, which numbers the
 * inserted records so that equal keys can be told apart. Its Check walks the nodes in order,
 * verifies their shape and returns the records, which a test then compares with a literal list or
 * with a std::multiset given the same operations. An open iterator bars changes to the tree until
 * BTreeIterEnd, so the tests end a walk before they insert or remove again.
 */
#include "base/rtl/btree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

namespace {

struct Record {
    u32 key;
    u32 seq; // insertion number: shows the order among equal keys
};

// Orders by key alone, so records that differ in seq count as equal. The keys are compared rather
// than subtracted, because an unsigned difference turned into an int has the wrong sign for keys
// far apart.
int CompareKeys(const void *a, const void *b, void *) {
    u32 ka = ((const Record *)a)->key, kb = ((const Record *)b)->key;
    return ka < kb ? -1 : ka > kb ? 1 : 0;
}

class Tree {
public:
    Tree() { tree.BTreeInit(CompareKeys, sizeof(Record)); }

    void Insert(u32 key) {
        Record r{key, ++seq};
        // r is gone when Insert returns, yet Check reads the record later, so the tree has to keep
        // its own copy. BTreeInsert returns a pointer to the stored record.
        const Record *copy = (const Record *)tree.BTreeInsert(&r);
        EXPECT_EQ(copy->key, key);
    }
    bool Remove(u32 key) {
        // The comparison ignores seq, so 0 will do here. With equal keys the caller learns that
        // one record went, not which one.
        Record r{key, 0};
        return tree.BTreeRemove(&r);
    }

    // Checks the shape (fill, equal leaf depth, child pointers) and returns
    // the records in order.
    std::vector<Record> Check() const {
        std::vector<Record> out;
        if (tree.m_root) {
            // -1 means that no leaf has been reached yet. The first leaf sets the depth that the
            // later ones must share.
            int leafDepth = -1;
            CheckNode(tree.m_root, true, 0, &leafDepth, &out);
        }
        for (size_t i = 1; i < out.size(); ++i) {
            EXPECT_LE(out[i - 1].key, out[i].key);
            if (out[i - 1].key == out[i].key) {
                EXPECT_LT(out[i - 1].seq, out[i].seq) << "equal keys keep insertion order";
            }
        }
        return out;
    }

    static std::vector<u32> Keys(const std::vector<Record> &records) {
        std::vector<u32> keys;
        for (const Record &r : records)
            keys.push_back(r.key);
        return keys;
    }

    BTree tree;
    u32 seq = 0;

private:
    // Records are numbered from 1 and children from 0: child i sorts before record i + 1, and
    // child m_count comes after the last record. Visiting child i and then record i + 1 therefore
    // yields sorted order. The function returns void because the ASSERT macros leave it with a
    // plain return, so results go out through pointers.
    static void CheckNode(const BTreeNode *node, bool root, int depth, int *leafDepth,
                          std::vector<Record> *out) {
        // The root is exempt from the minimum fill, since a small tree has too few records to
        // reach it.
        ASSERT_GE(node->m_count, root ? 1u : BTREE_MIN_RECORDS);
        ASSERT_LE(node->m_count, BTREE_MAX_RECORDS);
        // A null first child marks a leaf. The loop below then requires the other children to
        // agree, so a node has either no children or m_count + 1 of them.
        bool leaf = !node->m_child[0];
        if (leaf) {
            if (*leafDepth < 0)
                *leafDepth = depth;
            EXPECT_EQ(depth, *leafDepth) << "leaves at equal depth";
        }
        for (u32 i = 0; i <= node->m_count; ++i) {
            EXPECT_EQ(!node->m_child[i], leaf);
            if (!leaf)
                CheckNode(node->m_child[i], false, depth + 1, leafDepth, out);
            if (i < node->m_count)
                out->push_back(*(const Record *)node->m_record[i + 1]);
        }
    }
};

TEST(BTreeTest, SplitAndMergeAtSeventeen) {
    // Removing the root record, or one from either child, merges the two
    // halves back into one node of 16.
    for (u32 removed : {3u, 9u, 15u}) {
        Tree t;
        for (u32 k = 1; k <= 17; ++k)
            t.Insert(k);
        t.Check();
        // The 17th insert overflows the single node of 16, which splits around its middle record:
        // 1 to 8 on the left, 9 in the root, 10 to 17 on the right.
        const BTreeNode *root = t.tree.Root();
        ASSERT_EQ(root->m_count, 1u);
        EXPECT_EQ(((const Record *)root->m_record[1])->key, 9u);
        EXPECT_EQ(root->m_child[0]->m_count, 8u);
        EXPECT_EQ(root->m_child[1]->m_count, 8u);

        EXPECT_TRUE(t.Remove(removed));
        // The root is fetched again because the merge can put another node in its place. Whichever
        // key went, 16 records remain, exactly one full node.
        root = t.tree.Root();
        EXPECT_EQ(root->m_count, 16u);
        EXPECT_EQ(root->m_child[0], nullptr);
        std::vector<u32> keys = Tree::Keys(t.Check());
        EXPECT_EQ(std::count(keys.begin(), keys.end(), removed), 0);
    }
}

TEST(BTreeTest, RotationsBorrowFromSiblings) {
    // Leaves [1..8] 9 [10..17] 18 [19..28]: the middle leaf borrows from the
    // right one, the only neighbour holding more than 8.
    Tree t;
    for (u32 k = 1; k <= 28; ++k)
        t.Insert(k);
    const BTreeNode *root = t.tree.Root();
    ASSERT_EQ(root->m_count, 2u);
    ASSERT_EQ(root->m_child[2]->m_count, 10u);
    // This leaves 7 records in the middle leaf, one below the minimum. Key 18 comes down from the
    // root to fill it and 19 goes up from the right leaf, so that leaf drops from 10 to 9.
    EXPECT_TRUE(t.Remove(12));
    root = t.tree.Root();
    EXPECT_EQ(root->m_count, 2u);
    EXPECT_EQ(((const Record *)root->m_record[2])->key, 19u);
    EXPECT_EQ(root->m_child[1]->m_count, 8u);
    EXPECT_EQ(root->m_child[2]->m_count, 9u);
    t.Check();
    // Leaves [1..3, 10..80] 90 [100..170] 180 [190..270]: both neighbours of
    // the middle leaf could lend; the left one does.
    Tree u;
    for (u32 k = 10; k <= 270; k += 10)
        u.Insert(k);
    for (u32 k = 1; k <= 3; ++k)
        u.Insert(k); // the first leaf now holds 11
    const BTreeNode *r = u.tree.Root();
    ASSERT_EQ(r->m_count, 2u);
    // Both values are read before the removal, which changes these nodes. The separator is 90, so
    // the key removed below is 100. Then 90 moves down into the middle leaf and 80 takes its place
    // in the root.
    u32 leftCount = r->m_child[0]->m_count;
    u32 separator = ((const Record *)r->m_record[1])->key;
    EXPECT_TRUE(u.Remove(separator + 10)); // from the middle leaf
    r = u.tree.Root();
    EXPECT_EQ(r->m_child[0]->m_count, leftCount - 1);
    EXPECT_LT(((const Record *)r->m_record[1])->key, separator);
    u.Check();
}

TEST(BTreeTest, EqualKeysCoexist) {
    Tree t;
    t.Insert(5);
    t.Insert(7);
    t.Insert(7);
    t.Insert(3);
    t.Insert(7);
    std::vector<Record> records = t.Check();
    EXPECT_EQ(Tree::Keys(records), (std::vector<u32>{3, 5, 7, 7, 7}));
    EXPECT_TRUE(t.Remove(7));
    EXPECT_EQ(Tree::Keys(t.Check()), (std::vector<u32>{3, 5, 7, 7}));
    EXPECT_FALSE(t.Remove(6));
    EXPECT_EQ(Tree::Keys(t.Check()), (std::vector<u32>{3, 5, 7, 7}));
}

TEST(BTreeTest, RandomAgainstModel) {
    struct Case {
        u32 keyRange, steps, insertPercent;
    } cases[] = {
        {50, 4000, 60},      // many duplicates
        {100000, 6000, 65},  // mostly distinct, deep tree
        {5000, 6000, 45},    // shrinking: merges down to empty
    };
    // The fixed seed gives the same keys and steps on each run, so a reported step number can be
    // reproduced.
    std::mt19937 rng(12345);
    for (const Case &c : cases) {
        Tree t;
        std::multiset<u32> model;
        for (u32 step = 0; step < c.steps; ++step) {
            u32 key = rng() % c.keyRange;
            if (rng() % 100 < c.insertPercent) {
                t.Insert(key);
                model.insert(key);
            } else {
                auto it = model.find(key);
                EXPECT_EQ(t.Remove(key), it != model.end());
                // Erasing through the iterator takes out one copy, as BTreeRemove does. Erasing by
                // key would drop every equal key from the model.
                if (it != model.end())
                    model.erase(it);
            }
            // The shape is checked after each step, so a failure points at the operation that
            // broke the tree and not at a later one.
            std::vector<u32> keys = Tree::Keys(t.Check());
            ASSERT_EQ(keys, std::vector<u32>(model.begin(), model.end())) << "step " << step;
        }
        // Lookups through a search function.
        for (u32 probe = 0; probe < 200; ++probe) {
            // The cast is needed because the generator's result type may be wider than u32, and
            // braces reject a narrowing conversion.
            Record key{(u32)(rng() % c.keyRange), 0};
            const Record *found = (const Record *)t.tree.BTreeFind(&key, CompareKeys, nullptr);
            if (model.count(key.key))
                EXPECT_TRUE(found && found->key == key.key);
            else
                EXPECT_EQ(found, nullptr);
        }
        // Drain in random order.
        std::vector<u32> rest(model.begin(), model.end());
        std::shuffle(rest.begin(), rest.end(), rng);
        for (u32 k : rest) {
            ASSERT_TRUE(t.Remove(k));
            t.Check();
        }
        EXPECT_EQ(t.tree.Root(), nullptr);
    }
}

TEST(BTreeTest, FindUsesTheSearchFunction) {
    Tree t;
    for (u32 k = 0; k < 500; k += 5)
        t.Insert(k);
    // Ranges: a record "matches" when the key lies in [record, record + 5).
    auto inRange = [](const void *key, const void *record, void *user) {
        u32 k = ((const Record *)key)->key, r = ((const Record *)record)->key;
        *(int *)user += 1;
        return k < r ? -1 : k >= r + 5 ? 1 : 0;
    };
    int calls = 0;
    Record key{123, 0};
    const Record *found = (const Record *)t.tree.BTreeFind(&key, inRange, &calls);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->key, 120u);
    EXPECT_GT(calls, 0);
    key.key = 600;
    EXPECT_EQ(t.tree.BTreeFind(&key, inRange, &calls), nullptr);
}

TEST(BTreeTest, Iteration) {
    // The sizes cover an empty tree, a single record, one full node, the first split and a larger
    // tree.
    for (u32 count : {0u, 1u, 16u, 17u, 300u}) {
        Tree t;
        std::vector<u32> expect;
        for (u32 i = 0; i < count; ++i) {
            // 37 and 101 share no factor, so the first 101 keys are distinct and arrive out of
            // order. With 300 inserts each key occurs two or three times, which puts duplicates
            // into the walk.
            u32 key = (i * 37) % 101;
            t.Insert(key);
            expect.push_back(key);
        }
        std::sort(expect.begin(), expect.end());

        std::vector<u32> forward;
        BTreeIter it;
        it.BTreeIterInit(&t.tree, true);
        EXPECT_EQ(t.tree.m_iterators, 1u);
        for (Record *r = (Record *)it.BTreeIterFirst(); r; r = (Record *)it.BTreeIterNext())
            forward.push_back(r->key);
        EXPECT_EQ(it.BTreeIterNext(), nullptr);
        it.BTreeIterEnd();
        EXPECT_EQ(t.tree.m_iterators, 0u);
        EXPECT_EQ(forward, expect);

        std::vector<u32> backward;
        BTreeIter back;
        back.BTreeIterInit(&t.tree, false);
        // Keys arrive from largest to smallest and are put in front, so the result compares
        // directly with the ascending list.
        for (Record *r = (Record *)back.BTreeIterLast(); r; r = (Record *)back.BTreeIterPrev())
            backward.insert(backward.begin(), r->key);
        back.BTreeIterEnd();
        EXPECT_EQ(backward, expect) << "count " << count;
    }
}

TEST(BTreeTest, IterLastOnTinyTrees) {
    Tree t;
    BTreeIter it;
    it.BTreeIterInit(&t.tree, false);
    EXPECT_EQ(it.BTreeIterLast(), nullptr);
    it.BTreeIterEnd();
    t.Insert(42);
    it.BTreeIterInit(&t.tree, false);
    Record *r = (Record *)it.BTreeIterLast();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->key, 42u);
    EXPECT_EQ(it.BTreeIterPrev(), nullptr);
    it.BTreeIterEnd();
    // Changes are allowed again once the iterator has ended.
    t.Insert(43);
    EXPECT_TRUE(t.Remove(42));
}

TEST(BTreeTest, ClearKeepsTheTreeUsable) {
    Tree t;
    for (u32 k = 0; k < 100; ++k)
        t.Insert(k);
    // Clearing keeps the comparison function and record size, so the insert below works without
    // another BTreeInit.
    t.tree.BTreeClear();
    EXPECT_EQ(t.tree.Root(), nullptr);
    t.Insert(1);
    EXPECT_EQ(Tree::Keys(t.Check()), (std::vector<u32>{1}));
}

using BTreeDeathTest = testing::Test;

TEST(BTreeDeathTest, ChangesDuringIteration) {
    Tree t;
    t.Insert(1);
    BTreeIter it;
    // The iterator stays open for the three change attempts. Each EXPECT_EXIT statement runs in a
    // child process, so its exit leaves this tree and iterator as they were.
    it.BTreeIterInit(&t.tree, false);
    Record r{2, 0};
    EXPECT_EXIT(t.tree.BTreeInsert(&r), testing::ExitedWithCode(1), "!m_iterators");
    EXPECT_EXIT(t.tree.BTreeRemove(&r), testing::ExitedWithCode(1), "!m_iterators");
    EXPECT_EXIT(t.tree.BTreeClear(), testing::ExitedWithCode(1), "!m_iterators");
    BTreeIter forward;
    forward.BTreeIterInit(&t.tree, true);
    EXPECT_EXIT(forward.BTreeIterLast(), testing::ExitedWithCode(1), "!m_forward");
    EXPECT_EXIT(it.BTreeIterFirst(), testing::ExitedWithCode(1), "m_forward");
}

} // namespace
