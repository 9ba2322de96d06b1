#include "engine/gr/grrectsheet.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using Node = CIGrRectangleSheet::Node;

u32 CountNodes(const Node *node) {
    return node->child[0] ? 1 + CountNodes(node->child[0]) + CountNodes(node->child[1]) : 1;
}

void ExpectRect(const Node *n, u32 x0, u32 y0, u32 x1, u32 y1) {
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->x0, x0);
    EXPECT_EQ(n->y0, y0);
    EXPECT_EQ(n->x1, x1);
    EXPECT_EQ(n->y1, y1);
}

TEST(GrRectSheet, SplitsAndMerges) {
    CIGrRectangleSheet sheet(256, 256);
    // The root has no parent, so 256 x 64 splits it horizontally.
    Node *band = sheet.Allocate(256, 64);
    ExpectRect(band, 0, 0, 256, 64);
    ExpectRect(sheet.m_root->child[1], 0, 64, 256, 256);
    Node *square = sheet.Allocate(64, 64);
    ExpectRect(square, 0, 64, 64, 128);
    EXPECT_EQ(sheet.m_freeTexels, 65536u - 16384 - 4096);

    // Freeing both merges the whole tree back into the root.
    sheet.Free(square);
    sheet.Free(band);
    EXPECT_EQ(sheet.m_freeTexels, 65536u);
    EXPECT_EQ(CountNodes(sheet.m_root), 1u);

    // The whole sheet.
    Node *all = sheet.Allocate(256, 256);
    EXPECT_EQ(all, sheet.m_root);
    EXPECT_TRUE(sheet.IsFull());
    EXPECT_EQ(sheet.Allocate(4, 4), nullptr);
    sheet.Free(all);
    EXPECT_FALSE(sheet.IsFull());
    EXPECT_EQ(sheet.Allocate(512, 4), nullptr);
}

TEST(GrRectSheet, CanFitLeavesTheTreeAsItWas) {
    CIGrRectangleSheet sheet(256, 256);
    std::vector<Node *> taken;
    // Fill all but a thin strip: free texels 8192, no 64 x 64 hole.
    taken.push_back(sheet.Allocate(256, 224));
    ASSERT_EQ(sheet.m_freeTexels, 8192u);
    u32 nodes = CountNodes(sheet.m_root);
    EXPECT_FALSE(sheet.CanFit(64, 64)); // searched: 4096 < 65536 / 4
    EXPECT_TRUE(sheet.CanFit(32, 32));
    EXPECT_EQ(CountNodes(sheet.m_root), nodes);
    EXPECT_EQ(sheet.m_freeTexels, 8192u);
    sheet.Free(taken[0]);

    // A quarter of the area or more is answered from the count alone, even
    // without a hole of that shape.
    CIGrRectangleSheet big(256, 256);
    Node *a = big.Allocate(128, 128);
    Node *b = big.Allocate(128, 128);
    Node *c = big.Allocate(128, 64);
    (void)a;
    (void)b;
    ASSERT_NE(c, nullptr);
    big.m_freeTexels = 20000; // pretend scattered free space
    EXPECT_TRUE(big.CanFit(128, 128));
    EXPECT_EQ(big.Allocate(128, 128), nullptr);
}

// Random allocations never overlap, and freeing them all restores one root.
TEST(GrRectSheet, RandomAllocationsStayDisjoint) {
    std::mt19937 rng(3);
    CIGrRectangleSheet sheet(128, 128);
    std::vector<Node *> live;
    std::vector<u8> owner(128 * 128, 0);
    for (u32 round = 0; round < 2000; ++round) {
        if (!live.empty() && (rng() % 3 == 0)) {
            u32 i = rng() % live.size();
            Node *n = live[i];
            for (u32 y = n->y0; y < n->y1; ++y)
                for (u32 x = n->x0; x < n->x1; ++x)
                    owner[y * 128 + x] = 0;
            sheet.Free(n);
            live.erase(live.begin() + i);
            continue;
        }
        u32 w = 1u << (rng() % 6), h = 1u << (rng() % 6);
        Node *n = sheet.Allocate(w, h);
        if (!n)
            continue;
        ASSERT_EQ(n->x1 - n->x0, w);
        ASSERT_EQ(n->y1 - n->y0, h);
        for (u32 y = n->y0; y < n->y1; ++y)
            for (u32 x = n->x0; x < n->x1; ++x) {
                ASSERT_EQ(owner[y * 128 + x], 0) << x << "," << y;
                owner[y * 128 + x] = 1;
            }
        live.push_back(n);
    }
    for (Node *n : live)
        sheet.Free(n);
    EXPECT_EQ(sheet.m_freeTexels, 128u * 128);
    EXPECT_EQ(CountNodes(sheet.m_root), 1u);
}

} // namespace
