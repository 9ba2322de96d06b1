// Rectangle allocator of texture sheets.
#include "engine/gr/grrectsheet.h"

#include "base/os/win32/exe/errdump/ederror.h"

// Hands out rectangles of one texture by splitting a tree of free areas. Allocate and CanFit share
// one search, Find, which cuts a free leaf down until a piece has the exact size; Free clears a
// leaf and joins free siblings upward. m_freeTexels follows used leaves alone, so the splits of a
// probe do not change it.
CIGrRectangleSheet::CIGrRectangleSheet(u32 width, u32 height)
    : m_totalArea(width * height), m_freeTexels(width * height), m_root(nullptr) {
    m_root = NewNode(nullptr, 0, 0, width, height);
}

CIGrRectangleSheet::~CIGrRectangleSheet() {
    ASSERT(m_root->guardValue == Node::GUARD_VALUE);
    FreeTree(m_root);
    m_root = nullptr;
    m_nodePool.PoolDestroy();
}

CIGrRectangleSheet::Node *CIGrRectangleSheet::NewNode(Node *parent, u32 x0, u32 y0, u32 x1, u32 y1) {
    Node *node = (Node *)m_nodePool.PoolAlloc(sizeof(Node), "CIGrRectangleSheet::Node");
    node->guardValue = Node::GUARD_VALUE;
    node->parent = parent;
    node->child[0] = nullptr;
    node->child[1] = nullptr;
    node->used = 0;
    node->x0 = x0;
    node->y0 = y0;
    node->x1 = x1;
    node->y1 = y1;
    return node;
}

void CIGrRectangleSheet::FreeTree(Node *node) {
    if (node->child[0]) {
        FreeTree(node->child[0]);
        FreeTree(node->child[1]);
    }
    ASSERT(node->guardValue == Node::GUARD_VALUE);
    // Clearing the guard lets the assertions here and in Free catch a node that is freed twice, as
    // long as its memory has not been reused.
    node->guardValue = 0;
    m_nodePool.PoolFree(node);
}

CIGrRectangleSheet::Node *CIGrRectangleSheet::Find(u32 w, u32 h, Node *node, bool probe) {
    ASSERT(node);
    for (;;) {
        // Inner node: try the side whose height matches first.
        while (node->child[0]) {
            ASSERT(node->child[1]);
            Node *first = node->child[1], *second = node->child[0];
            if (h == node->child[0]->y1 - node->child[0]->y0) {
                first = node->child[0];
                second = node->child[1];
            }
            // One side is searched by recursion, the other by going round this loop. A failed
            // search has split nothing, since a leaf is cut only once it is known to hold the
            // request.
            if (Node *found = Find(w, h, first, probe))
                return found;
            node = second;
        }
        const u32 width = node->x1 - node->x0, height = node->y1 - node->y0;
        if (node->used || width < w || height < h)
            return nullptr;
        if (width == w && height == h) {
            if (!probe)
                node->used = 1;
            return node;
        }
        const bool isFirstChild = node->parent && node->parent->child[0] == node;
        // At most two cuts give an exact fit. In an empty 256x256 sheet, a 64x32 request first
        // cuts a 256x32 strip off the root, then 64x32 off that strip, leaving 192x32 beside it
        // and 256x224 below.
        if (h == height || (isFirstChild && w != width)) {
            node->child[0] = NewNode(node, node->x0, node->y0, node->x0 + w, node->y1);
            node->child[1] = NewNode(node, node->x0 + w, node->y0, node->x1, node->y1);
        } else {
            node->child[0] = NewNode(node, node->x0, node->y0, node->x1, node->y0 + h);
            node->child[1] = NewNode(node, node->x0, node->y0 + h, node->x1, node->y1);
        }
        node = node->child[0];
    }
}

CIGrRectangleSheet::Node *CIGrRectangleSheet::Allocate(u32 w, u32 h) {
    // The product is taken in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and pass this
    // test.
    if ((u64)w * h > m_freeTexels)
        return nullptr;
    Node *node = Find(w, h, m_root, false);
    if (node)
        m_freeTexels -= w * h;
    return node;
}

void CIGrRectangleSheet::Free(Node *node) {
    const u32 rootWidth = m_root->x1 - m_root->x0, rootHeight = m_root->y1 - m_root->y0;
    for (;;) {
        ASSERT(node->guardValue == Node::GUARD_VALUE);
        ASSERT(!node->child[0] && !node->child[1]);
        if (node->used) {
            m_freeTexels += (node->x1 - node->x0) * (node->y1 - node->y0);
            ASSERT(m_freeTexels <= rootWidth * rootHeight);
        }
        node->used = 0;
        Node *parent = node->parent;
        if (!parent)
            return;
        Node *sibling = parent->child[0] == node ? parent->child[1] : parent->child[0];
        // A used or split sibling ends the merging. Otherwise both children go and the parent,
        // again a free leaf, is tried the same way, so the node passed in may no longer exist on
        // return.
        if (sibling->used || sibling->child[0])
            return;
        FreeTree(parent->child[0]);
        FreeTree(parent->child[1]);
        parent->child[0] = nullptr;
        parent->child[1] = nullptr;
        node = parent;
    }
}

bool CIGrRectangleSheet::CanFit(u32 w, u32 h) {
    const u64 area = (u64)w * h;
    if (area > m_freeTexels)
        return false;
    if (area >= m_totalArea / 4)
        return true;
    Node *node = Find(w, h, m_root, true);
    if (!node)
        return false;
    // The probe's leaf was never marked used, so this adds no texels and just undoes the splits.
    Free(node);
    return true;
}
