// In-memory B-tree of fixed-size records.
//
// The tree holds copies of records in the order of a comparison function;
// records that compare equal may coexist, a new one going after those it
// equals. A node holds up to 16 records; every node but the root holds at
// least 8. Record copies come from a pool. While an iterator is active the
// tree must not change.
#pragma once

#include "base/rtl/pool.h"
#include "base/rtl/types.h"

// Negative, zero or positive as `a` orders before, with or after `b`.
typedef int (*BTreeCompareProc)(const void *a, const void *b, void *userValue);

constexpr u32 BTREE_MAX_RECORDS = 16;
constexpr u32 BTREE_MIN_RECORDS = 8;
// Deep enough for any tree that fits in memory: a tree of depth d holds at
// least 2 x 9^(d - 2) records.
constexpr u32 BTREE_MAX_DEPTH = 24;

struct BTreeNode {
    u32 m_count;                                // records, 1..16
    BTreeNode *m_child[BTREE_MAX_RECORDS + 1];  // child i: records between record i and i + 1
    void *m_record[BTREE_MAX_RECORDS + 1];      // records 1..m_count; slot 0 is unused
};

class BTree {
public:
    BTree();
    ~BTree() { BTreeDestroy(); }
    BTree(const BTree &) = delete;
    BTree &operator=(const BTree &) = delete;

    // Makes the (empty) tree hold records of `recordSize` bytes ordered by
    // `compare`, which gets `userValue` as its third argument.
    void BTreeInit(BTreeCompareProc compare, u32 recordSize, void *userValue = nullptr);

    // Inserts a copy of the record; returns the copy.
    void *BTreeInsert(const void *record);
    // Removes one record that compares equal to the key; false when none.
    bool BTreeRemove(const void *key);
    // The first record met on the way down for which `search`(key, record,
    // userValue) is 0; the sign of other results steers the descent.
    void *BTreeFind(const void *key, BTreeCompareProc search, void *userValue) const;

    // Free every node and record; Clear keeps the tree's comparison.
    void BTreeClear();
    void BTreeDestroy();

    const BTreeNode *Root() const { return m_root; }

    BTreeNode *m_root;
    BTreeCompareProc m_compare;
    void *m_userValue;
    CPool m_pool;
    u32 m_recordSize;
    u32 m_iterators; // active iterators

private:
    u32 NodeSearch(const BTreeNode *node, const void *key, BTreeCompareProc compare,
                   void *userValue, bool *hit) const;
    bool InsertInto(BTreeNode *node, void *record, void **upRecord, BTreeNode **upChild);
    bool RemoveFrom(BTreeNode *node, const void *key, void **removed);
    void *RemoveFirst(BTreeNode *node);
    void Repair(BTreeNode *parent, u32 index);
    void FreeNodes(BTreeNode *node);
};

struct BTreeIterPos {
    BTreeNode *m_node;
    u32 m_index; // the current record of the top position; above it, the next one to visit
};

// Walks a tree in order (forward) or in reverse order (backward).
class BTreeIter {
public:
    BTreeIter() : m_forward(false), m_tree(nullptr), m_depth(0) {}
    ~BTreeIter() {
        if (m_tree)
            BTreeIterEnd();
    }
    BTreeIter(const BTreeIter &) = delete;
    BTreeIter &operator=(const BTreeIter &) = delete;

    // Holds the tree unchanged until BTreeIterEnd.
    void BTreeIterInit(BTree *tree, bool forward);
    // Forward: the smallest record, then each next one; null at the end.
    void *BTreeIterFirst();
    void *BTreeIterNext();
    // Backward: the greatest record, then each previous one; null at the end.
    void *BTreeIterLast();
    void *BTreeIterPrev();
    void BTreeIterEnd();

    bool m_forward;
    BTree *m_tree;
    u32 m_depth;
    BTreeIterPos m_stack[BTREE_MAX_DEPTH];

private:
    void *Current() const;
    void Push(BTreeNode *node, u32 index);
    void DescendFirst(BTreeNode *node);
    void DescendLast(BTreeNode *node);
};
