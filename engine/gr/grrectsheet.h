// Rectangle allocator of texture sheets: a binary tree over one texture's
// texels. Leaves are free or used rectangles; allocating splits a free leaf
// until a leaf fits exactly, and freeing merges free siblings back into their
// parent, so freed space becomes one rectangle again.
#pragma once

#include "base/rtl/pool.h"
#include "base/rtl/types.h"

class CIGrRectangleSheet {
public:
    struct Node {
        static constexpr u32 GUARD_VALUE = 0xC4EE1C4E;

        u32 guardValue;
        Node *parent;
        Node *child[2];
        u32 used;
        u32 x0, y0, x1, y1; // x1 and y1 exclusive
    };

    CIGrRectangleSheet(u32 width, u32 height);
    ~CIGrRectangleSheet();
    CIGrRectangleSheet(const CIGrRectangleSheet &) = delete;
    CIGrRectangleSheet &operator=(const CIGrRectangleSheet &) = delete;

    // A used leaf of w x h, or null when none fits.
    Node *Allocate(u32 w, u32 h);
    // Returns a leaf (used or a probe's free leaf) and merges free siblings.
    void Free(Node *node);
    // Whether w x h would fit now; the tree is left as it was. Requests of a
    // quarter of the area or more are answered from the free count alone.
    bool CanFit(u32 w, u32 h);
    bool IsFull() const { return !m_freeTexels; }

    u32 m_totalArea;
    u32 m_freeTexels;
    Node *m_root;
    CPool m_nodePool;

private:
    Node *NewNode(Node *parent, u32 x0, u32 y0, u32 x1, u32 y1);
    Node *Find(u32 w, u32 h, Node *node, bool probe);
    void FreeTree(Node *node);
};
