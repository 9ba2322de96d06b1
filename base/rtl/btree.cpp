// In-memory B-tree of fixed-size records.
#include "base/rtl/btree.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"

// The zero fill matters: null children are what mark a node as a leaf.
static BTreeNode *BTreeNodeAlloc() {
    return (BTreeNode *)MEM_ALLOC(sizeof(BTreeNode), MEM_FLAG_ZERO);
}

// Leaves all lie at the same depth, so a node has either all its children or none, and child 0
// speaks for the rest.
static bool BTreeIsLeaf(const BTreeNode *node) {
    return !node->m_child[0];
}

BTree::BTree()
    : m_root(nullptr), m_compare(nullptr), m_userValue(nullptr), m_recordSize(0),
      m_iterators(0) {}

void BTree::BTreeInit(BTreeCompareProc compare, u32 recordSize, void *userValue) {
    // The tree must be empty, because records placed by another comparison would not be in the
    // order that searches rely on.
    ASSERT(!m_root);
    m_compare = compare;
    m_userValue = userValue;
    m_recordSize = recordSize;
}

// Position of the key in a node: 0 when it is below record 1, otherwise the
// last record it is not below; `hit` when that record compares equal.
u32 BTree::NodeSearch(const BTreeNode *node, const void *key, BTreeCompareProc compare,
                      void *userValue, bool *hit) const {
    // The result for record 1 is kept, so the loop below can stop at record 2 and the last return
    // still knows whether record 1 was a hit.
    int first = compare(key, node->m_record[1], userValue);
    if (first < 0) {
        *hit = false;
        return 0;
    }
    // Going from the top down finds the last of several equal records. With records 10, 20, 20,
    // 30, key 20 gives 3 with a hit, key 25 gives 3 without one, and key 5 gives 0. Without a hit,
    // the result is also the number of the child to search next.
    for (u32 i = node->m_count; i > 1; --i) {
        int c = compare(key, node->m_record[i], userValue);
        if (c >= 0) {
            *hit = c == 0;
            return i;
        }
    }
    *hit = first == 0;
    return 1;
}

// Inserts the record below `node`. When the node splits, returns true with the
// middle record and the new right node to be inserted into the parent.
bool BTree::InsertInto(BTreeNode *node, void *record, void **upRecord, BTreeNode **upChild) {
    bool hit;
    // The hit is ignored: an equal record goes into the child to the right of the one found, and
    // so after it.
    u32 pos = NodeSearch(node, record, m_compare, m_userValue, &hit);
    BTreeNode *right = nullptr;
    if (!BTreeIsLeaf(node)) {
        // If the child splits, `record` and `right` are overwritten with its middle record and new
        // right node, and these are what this node then inserts. In a leaf, `right` stays null.
        if (!InsertInto(node->m_child[pos], record, &record, &right))
            return false;
    }

    u32 n = node->m_count;
    if (n < BTREE_MAX_RECORDS) {
        // Moves from the top down so that no slot is overwritten before it has been copied.
        for (u32 i = n; i > pos; --i) {
            node->m_record[i + 1] = node->m_record[i];
            node->m_child[i + 1] = node->m_child[i];
        }
        node->m_record[pos + 1] = record;
        node->m_child[pos + 1] = right;
        node->m_count = n + 1;
        return false;
    }

    // Full: 17 records with the new one; this node keeps the 8 smallest, a
    // new node takes the 8 largest and the 9th goes up.
    void *records[BTREE_MAX_RECORDS + 2];
    BTreeNode *children[BTREE_MAX_RECORDS + 2];
    // Child 0 stays first in every case, since a new child goes in at position pos + 1, which is
    // at least 1.
    children[0] = node->m_child[0];
    // `i` runs over the 17 merged positions and `j` over the 16 old records; `j` stands still at
    // the position the new record takes.
    for (u32 i = 1, j = 1; i <= BTREE_MAX_RECORDS + 1; ++i) {
        if (i == pos + 1) {
            records[i] = record;
            children[i] = right;
        } else {
            records[i] = node->m_record[j];
            children[i] = node->m_child[j];
            ++j;
        }
    }
    BTreeNode *sibling = BTreeNodeAlloc();
    const u32 keep = BTREE_MIN_RECORDS;
    for (u32 i = 1; i <= keep; ++i) {
        node->m_record[i] = records[i];
        node->m_child[i] = children[i];
        sibling->m_record[i] = records[keep + 1 + i];
        sibling->m_child[i] = children[keep + 1 + i];
    }
    for (u32 i = keep + 1; i <= BTREE_MAX_RECORDS; ++i) {
        node->m_record[i] = nullptr;
        node->m_child[i] = nullptr;
    }
    // The child that followed the 9th record holds what lies between the 9th and the 10th, so it
    // becomes the leftmost child of the new node.
    sibling->m_child[0] = children[keep + 1];
    node->m_count = keep;
    sibling->m_count = keep;
    *upRecord = records[keep + 1];
    *upChild = sibling;
    return true;
}

void *BTree::BTreeInsert(const void *record) {
    ASSERT(!m_iterators);
    // Nodes hold pointers to the copies, so splits and merges move only pointers, and the returned
    // address stays good until the record is removed or the tree is cleared.
    void *copy = m_pool.PoolAlloc(m_recordSize, "BTreeSpare");
    memcpy(copy, record, m_recordSize);

    if (!m_root) {
        m_root = BTreeNodeAlloc();
        m_root->m_count = 1;
        m_root->m_record[1] = copy;
        return copy;
    }
    void *upRecord;
    BTreeNode *upChild;
    // The tree gains a level only here, above the old root, which keeps all leaves at one depth.
    // The new root starts with a single record, as only a root may.
    if (InsertInto(m_root, copy, &upRecord, &upChild)) {
        BTreeNode *root = BTreeNodeAlloc();
        root->m_count = 1;
        root->m_child[0] = m_root;
        root->m_record[1] = upRecord;
        root->m_child[1] = upChild;
        m_root = root;
    }
    return copy;
}

// Child `index` of `parent` holds fewer than 8 records: borrow one from a
// sibling that can spare it (left first), else merge with a sibling.
void BTree::Repair(BTreeNode *parent, u32 index) {
    BTreeNode *child = parent->m_child[index];
    BTreeNode *left = index > 0 ? parent->m_child[index - 1] : nullptr;
    BTreeNode *right = index < parent->m_count ? parent->m_child[index + 1] : nullptr;

    // Records rotate through the parent to keep the order: the separating record comes down to the
    // front of the child and the left sibling's last record replaces it. The sibling's last child
    // moves along as the new child 0.
    if (left && left->m_count > BTREE_MIN_RECORDS) {
        for (u32 i = child->m_count; i >= 1; --i) {
            child->m_record[i + 1] = child->m_record[i];
            child->m_child[i + 1] = child->m_child[i];
        }
        child->m_child[1] = child->m_child[0];
        child->m_record[1] = parent->m_record[index];
        child->m_child[0] = left->m_child[left->m_count];
        ++child->m_count;
        parent->m_record[index] = left->m_record[left->m_count];
        left->m_record[left->m_count] = nullptr;
        left->m_child[left->m_count] = nullptr;
        --left->m_count;
        return;
    }
    // The mirror case: the separator goes to the end of the child, the right sibling's first
    // record goes up, and its child 0 becomes the child's last.
    if (right && right->m_count > BTREE_MIN_RECORDS) {
        u32 n = child->m_count + 1;
        child->m_record[n] = parent->m_record[index + 1];
        child->m_child[n] = right->m_child[0];
        child->m_count = n;
        parent->m_record[index + 1] = right->m_record[1];
        right->m_child[0] = right->m_child[1];
        for (u32 i = 1; i < right->m_count; ++i) {
            right->m_record[i] = right->m_record[i + 1];
            right->m_child[i] = right->m_child[i + 1];
        }
        right->m_record[right->m_count] = nullptr;
        right->m_child[right->m_count] = nullptr;
        --right->m_count;
        return;
    }

    // Merge child `sep - 1`, separating record `sep` and child `sep`.
    u32 sep = left ? index : index + 1;
    BTreeNode *into = parent->m_child[sep - 1];
    BTreeNode *from = parent->m_child[sep];
    // Neither sibling could spare a record, so the one merged has 8; with the child's 7 and the
    // separator that makes 16, exactly a full node.
    u32 n = into->m_count + 1;
    into->m_record[n] = parent->m_record[sep];
    into->m_child[n] = from->m_child[0];
    for (u32 i = 1; i <= from->m_count; ++i) {
        into->m_record[n + i] = from->m_record[i];
        into->m_child[n + i] = from->m_child[i];
    }
    into->m_count = n + from->m_count;
    // Only the node is freed; its records and children now belong to `into`.
    MEM_FREE(from);
    // Closes the gap in the parent. The parent may now be one record short itself, which its own
    // caller checks on the way back up.
    for (u32 i = sep; i < parent->m_count; ++i) {
        parent->m_record[i] = parent->m_record[i + 1];
        parent->m_child[i] = parent->m_child[i + 1];
    }
    parent->m_record[parent->m_count] = nullptr;
    parent->m_child[parent->m_count] = nullptr;
    --parent->m_count;
}

// Takes the smallest record out of the subtree.
void *BTree::RemoveFirst(BTreeNode *node) {
    if (BTreeIsLeaf(node)) {
        void *first = node->m_record[1];
        // Only records shift, since a leaf's child slots are all null.
        for (u32 i = 1; i < node->m_count; ++i)
            node->m_record[i] = node->m_record[i + 1];
        node->m_record[node->m_count--] = nullptr;
        return first;
    }
    void *first = RemoveFirst(node->m_child[0]);
    // Each level checks the child it went into, so a shortage is repaired from the bottom up.
    if (node->m_child[0]->m_count < BTREE_MIN_RECORDS)
        Repair(node, 0);
    return first;
}

bool BTree::RemoveFrom(BTreeNode *node, const void *key, void **removed) {
    bool hit;
    u32 pos = NodeSearch(node, key, m_compare, m_userValue, &hit);
    if (hit) {
        *removed = node->m_record[pos];
        if (BTreeIsLeaf(node)) {
            for (u32 i = pos; i < node->m_count; ++i)
                node->m_record[i] = node->m_record[i + 1];
            node->m_record[node->m_count--] = nullptr;
            return true;
        }
        // The successor takes the record's place.
        node->m_record[pos] = RemoveFirst(node->m_child[pos]);
    } else {
        if (BTreeIsLeaf(node))
            return false;
        if (!RemoveFrom(node->m_child[pos], key, removed))
            return false;
    }
    // Both paths took a record out of child `pos`: the search for the key, or the removal of the
    // successor. One check therefore serves both.
    if (node->m_child[pos]->m_count < BTREE_MIN_RECORDS)
        Repair(node, pos);
    return true;
}

bool BTree::BTreeRemove(const void *key) {
    ASSERT(!m_iterators);
    if (!m_root)
        return false;
    void *removed;
    if (!RemoveFrom(m_root, key, &removed))
        return false;
    // Freed only after the search is over, so the key may point into the tree's own copy of the
    // record.
    m_pool.PoolFree(removed);
    // An inner root left empty by a merge gives way to its one remaining child, and the tree loses
    // a level. An empty leaf root has a null child 0, so the tree becomes empty.
    if (!m_root->m_count) {
        BTreeNode *empty = m_root;
        m_root = empty->m_child[0];
        MEM_FREE(empty);
    }
    return true;
}

// `search` may differ from the tree's own comparison, but its signs must agree with the stored
// order or the descent takes the wrong child.
void *BTree::BTreeFind(const void *key, BTreeCompareProc search, void *userValue) const {
    for (const BTreeNode *node = m_root; node;) {
        bool hit;
        u32 pos = NodeSearch(node, key, search, userValue, &hit);
        if (hit)
            return node->m_record[pos];
        // Below a leaf this is null, which ends the loop.
        node = node->m_child[pos];
    }
    return nullptr;
}

void BTree::FreeNodes(BTreeNode *node) {
    if (!BTreeIsLeaf(node)) {
        // A node with n records has n + 1 children. The records are not freed here; they go with
        // the pool.
        for (u32 i = 0; i <= node->m_count; ++i)
            FreeNodes(node->m_child[i]);
    }
    MEM_FREE(node);
}

void BTree::BTreeClear() {
    ASSERT(!m_iterators);
    if (m_root)
        FreeNodes(m_root);
    m_root = nullptr;
    m_pool.PoolDestroy();
}

void BTree::BTreeDestroy() {
    BTreeClear();
    m_compare = nullptr;
    m_userValue = nullptr;
    m_recordSize = 0;
}

// --- Iteration ---------------------------------------------------------------

void BTreeIter::BTreeIterInit(BTree *tree, bool forward) {
    ASSERT(!m_tree);
    m_forward = forward;
    m_tree = tree;
    m_depth = 0;
    // Counted rather than flagged, so several iterators can walk the tree at once; inserting,
    // removing and clearing assert that none is left.
    ++tree->m_iterators;
}

void BTreeIter::BTreeIterEnd() {
    ASSERT(m_tree);
    --m_tree->m_iterators;
    m_tree = nullptr;
    m_depth = 0;
}

void *BTreeIter::Current() const {
    // An empty stack means an empty tree, a walk that has ended or one not yet started.
    if (!m_depth)
        return nullptr;
    const BTreeIterPos &top = m_stack[m_depth - 1];
    return top.m_node->m_record[top.m_index];
}

void BTreeIter::Push(BTreeNode *node, u32 index) {
    ASSERT(m_depth < BTREE_MAX_DEPTH);
    m_stack[m_depth].m_node = node;
    m_stack[m_depth].m_index = index;
    ++m_depth;
}

// Every node on the path is pushed at record 1, the record that follows its child 0 in order. A
// null node pushes nothing, so an empty tree yields null.
void BTreeIter::DescendFirst(BTreeNode *node) {
    for (; node; node = node->m_child[0])
        Push(node, 1);
}

// Every node is pushed at its last record, the one visited once its last child is used up.
void BTreeIter::DescendLast(BTreeNode *node) {
    for (; node; node = node->m_child[node->m_count])
        Push(node, node->m_count);
}

void *BTreeIter::BTreeIterFirst() {
    ASSERT(m_forward);
    m_depth = 0;
    DescendFirst(m_tree->m_root);
    return Current();
}

void *BTreeIter::BTreeIterNext() {
    ASSERT(m_forward);
    if (!m_depth)
        return nullptr;
    BTreeIterPos &top = m_stack[m_depth - 1];
    // The records just after the current one are in the child to its right. The index advances
    // before the descent, so the node already points at its next record when the walk returns to
    // it.
    BTreeNode *child = top.m_node->m_child[top.m_index];
    ++top.m_index;
    if (child) {
        DescendFirst(child);
    } else {
        // Drops the nodes whose records are all used up; the first one left has its next record
        // ready.
        while (m_stack[m_depth - 1].m_index > m_stack[m_depth - 1].m_node->m_count) {
            if (!--m_depth)
                return nullptr;
        }
    }
    return Current();
}

void *BTreeIter::BTreeIterLast() {
    ASSERT(!m_forward);
    m_depth = 0;
    DescendLast(m_tree->m_root);
    return Current();
}

void *BTreeIter::BTreeIterPrev() {
    ASSERT(!m_forward);
    if (!m_depth)
        return nullptr;
    BTreeIterPos &top = m_stack[m_depth - 1];
    // Child i - 1 lies just below record i, so after the decrement the index names both the child
    // to visit now and the record to visit after it.
    --top.m_index;
    BTreeNode *child = top.m_node->m_child[top.m_index];
    if (child) {
        DescendLast(child);
    } else {
        // Index 0 means that no record is left in the node, as records start at 1.
        while (!m_stack[m_depth - 1].m_index) {
            if (!--m_depth)
                return nullptr;
        }
    }
    return Current();
}
