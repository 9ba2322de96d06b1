#include "engine/services/partition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <random>
#include <set>
#include <vector>

namespace {

struct Object {
    int name;
    IPartition::Entry entry;
};

class PartitionTest : public testing::Test {
protected:
    void SetUp() override {
        m_partition.m_entryOffset = (u32)offsetof(Object, entry);
        m_partition.m_queryStamp = 0;
        // 4 x 2 tiles of 2 vertex steps (192 units).
        m_partition.Create({0, 0, 768, 384}, 2);
    }

    // Names of the objects a query of the world rectangle collects, sorted;
    // each must be collected once.
    std::vector<int> Query(const MathRect &rect) {
        m_partition.QueryRect(m_partition.GetTileRange(rect));
        CArray<Object *> objects;
        m_partition.CollectObjects(&objects);
        std::vector<int> names;
        for (Object *o : objects)
            names.push_back(o->name);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(std::set<int>(names.begin(), names.end()).size(), names.size());
        return names;
    }
    // The tiles the object is filed under, as (x, y) pairs in list order.
    static std::vector<std::pair<int, int>> Tiles(Object &o) {
        std::vector<std::pair<int, int>> tiles;
        for (IPartition::Tag *tag = o.entry.m_tags.Head(); tag; tag = o.entry.m_tags.Next(tag))
            tiles.push_back({tag->m_x, tag->m_y});
        return tiles;
    }

    CPartition m_partition;
};

TEST_F(PartitionTest, GridShapeAndTileRanges) {
    EXPECT_EQ(m_partition.m_dims.x, 4u);
    EXPECT_EQ(m_partition.m_dims.y, 2u);
    const IPartition::Cell *topLeft = m_partition.GetCell(0, 0);
    EXPECT_EQ(topLeft->m_rect.y1, 384);
    EXPECT_EQ(topLeft->m_rect.y0, 192);
    EXPECT_EQ(m_partition.GetCell(3, 1)->m_rect.x0, 576);
    struct Case {
        MathRect rect;
        u32 x0, y0, x1, y1;
    } cases[] = {
        {{10, 10, 20, 20}, 0, 1, 1, 2},
        {{100, 100, 300, 200}, 0, 0, 2, 2},
        {{-1000, -1000, 5000, 5000}, 0, 0, 4, 2}, // clamped
        {{700, 300, 900, 900}, 3, 0, 4, 1},
        {{800, 0, 900, 10}, 0, 0, 0, 0}, // outside
        {{NAN, 0, 10, 10}, 0, 0, 0, 0},  // not a rectangle
        {{10, 10, 10, 20}, 0, 0, 0, 0},  // no width
    };
    for (const Case &c : cases) {
        const IPartition::TileRange r = m_partition.GetTileRange(c.rect);
        EXPECT_EQ(r.x0, c.x0);
        EXPECT_EQ(r.y0, c.y0);
        EXPECT_EQ(r.x1, c.x1);
        EXPECT_EQ(r.y1, c.y1);
    }
}

TEST_F(PartitionTest, FilesMovesAndRemovesObjectsCollectingEachOnce) {
    Object a{1, {}}, b{2, {}};
    m_partition.UpdateCircle(&a, {192, 192}, 10); // on the corner of four tiles
    m_partition.UpdateCircle(&b, {700, 50}, 5);
    EXPECT_EQ(Tiles(a).size(), 4u);
    EXPECT_EQ(Tiles(b), (std::vector<std::pair<int, int>>{{3, 1}}));
    EXPECT_EQ(Query({0, 0, 768, 384}), (std::vector<int>{1, 2}));
    EXPECT_EQ(Query({0, 0, 768, 384}), (std::vector<int>{1, 2})) << "a new collection takes them again";
    EXPECT_EQ(Query({600, 0, 700, 100}), (std::vector<int>{2}));
    EXPECT_EQ(Query({800, 0, 900, 100}), (std::vector<int>{})) << "a rect that misses right after a hit";

    // Moving drops the old tiles.
    m_partition.UpdateCircle(&a, {650, 300}, 1);
    EXPECT_EQ(Tiles(a), (std::vector<std::pair<int, int>>{{3, 0}}));
    EXPECT_EQ(Query({0, 0, 300, 300}), (std::vector<int>{}));
    EXPECT_EQ(Query({600, 200, 700, 384}), (std::vector<int>{1}));

    // A circle of radius 0 unfiles; so does a rect wholly outside.
    m_partition.UpdateCircle(&a, {650, 300}, 0);
    EXPECT_TRUE(a.entry.m_tags.IsEmpty());
    EXPECT_EQ(a.entry.m_queryStamp, (u32)-1);
    m_partition.Update(&b, {2000, 0, 2100, 100});
    EXPECT_TRUE(b.entry.m_tags.IsEmpty());

    m_partition.UpdateCircle(&b, {100, 100}, 10);
    m_partition.Remove(&b);
    EXPECT_TRUE(b.entry.m_tags.IsEmpty());
    EXPECT_EQ(Query({0, 0, 768, 384}), (std::vector<int>{}));

    // Destroy forgets every filing; the grid stays and can be built again.
    m_partition.UpdateCircle(&a, {100, 100}, 10);
    m_partition.Destroy();
    EXPECT_TRUE(a.entry.m_tags.IsEmpty());
    EXPECT_TRUE(m_partition.IsCreated());
    EXPECT_EQ(Query({0, 0, 768, 384}), (std::vector<int>{}));
    m_partition.Create({0, 0, 384, 384}, 4);
    EXPECT_EQ(m_partition.m_dims.x, 1u);
    EXPECT_EQ(Query({0, 0, 384, 384}), (std::vector<int>{}));
}

TEST_F(PartitionTest, UpdateTouchesOnlyTheTilesThatChange) {
    m_partition.Create({0, 0, 192 * 8, 192 * 8}, 2); // 8 x 8
    Object o{1, {}};
    auto tile = [](float x, float y) { return MathRect{x * 192 + 1, (8 - y - 1) * 192 + 1, 0, 0}; };
    const MathRect start = tile(2, 2);
    m_partition.Update(&o, {start.x0, start.y0 - 192 * 2, start.x0 + 192 * 2, start.y0 + 150}); // 3 x 3 tiles
    std::vector<IPartition::Tag *> before;
    for (IPartition::Tag *t = o.entry.m_tags.Head(); t; t = o.entry.m_tags.Next(t))
        before.push_back(t);
    ASSERT_EQ(before.size(), 9u);
    EXPECT_EQ(o.entry.m_tileRect[0], 2);
    EXPECT_EQ(o.entry.m_tileRect[2], 5);

    // One tile east: the westmost column goes, a new eastmost one comes, the
    // six others are the same tags.
    m_partition.Update(&o, {start.x0 + 192, start.y0 - 192 * 2, start.x0 + 192 * 3, start.y0 + 150});
    std::vector<IPartition::Tag *> after;
    for (IPartition::Tag *t = o.entry.m_tags.Head(); t; t = o.entry.m_tags.Next(t))
        after.push_back(t);
    ASSERT_EQ(after.size(), 9u);
    // Tags of the kept columns 3 and 4 are the very same; the pool may hand
    // the freed column's tags out again for column 5.
    u32 kept = 0;
    for (IPartition::Tag *t : after) {
        EXPECT_GE(t->m_x, 3);
        EXPECT_LE(t->m_x, 5);
        for (IPartition::Tag *b : before)
            if (b == t && t->m_x <= 4)
                ++kept;
    }
    EXPECT_EQ(kept, 6u);
    const u32 stamp = o.entry.m_queryStamp;
    // Unchanged rect: nothing changes.
    m_partition.Update(&o, {start.x0 + 192, start.y0 - 192 * 2, start.x0 + 192 * 3, start.y0 + 150});
    EXPECT_EQ(o.entry.m_tags.Head(), after[0]);
    EXPECT_EQ(o.entry.m_queryStamp, stamp);
    // Growing on all sides re-files it whole; shrinking leaves tags only
    // inside the new range.
    m_partition.Update(&o, {0, 0, 192 * 8, 192 * 8});
    EXPECT_EQ(Tiles(o).size(), 64u);
    m_partition.Update(&o, {192 * 3 + 1, 192 * 3 + 1, 192 * 4 - 1, 192 * 4 - 1});
    EXPECT_EQ(Tiles(o), (std::vector<std::pair<int, int>>{{3, 4}}));
    m_partition.Destroy();
}

// Brute force: after any sequence of updates every object is filed under
// exactly the tiles its rect covers, and a query collects exactly the objects
// filed under its tiles, each once.
TEST_F(PartitionTest, RandomUpdatesMatchBruteForce) {
    m_partition.Create({-960, -960, 960, 960}, 2); // 10 x 10 tiles of 192
    std::mt19937 rng(145);
    std::uniform_real_distribution<float> at(-1200.0f, 1200.0f);
    std::uniform_real_distribution<float> size(0.0f, 700.0f);
    std::vector<Object> objects(30);
    std::vector<MathRect> rects(objects.size(), MathRect{0, 0, 0, 0});
    for (size_t i = 0; i < objects.size(); ++i)
        objects[i].name = (int)i;
    auto covered = [&](const MathRect &r, u32 x, u32 y) {
        const IPartition::Cell *cell = m_partition.GetCell(x, y);
        return std::max(r.x0, cell->m_rect.x0) < std::min(r.x1, cell->m_rect.x1) &&
               std::max(r.y0, cell->m_rect.y0) < std::min(r.y1, cell->m_rect.y1);
    };
    for (int step = 0; step < 3000; ++step) {
        const size_t i = rng() % objects.size();
        const float x = at(rng), y = at(rng);
        rects[i] = {x, y, x + size(rng), y + size(rng)};
        if (rng() % 10 == 0) {
            m_partition.Remove(&objects[i]);
            rects[i] = {0, 0, 0, 0};
        } else {
            m_partition.Update(&objects[i], rects[i]);
        }
        if (step % 100)
            continue;
        for (size_t k = 0; k < objects.size(); ++k) {
            std::set<std::pair<int, int>> want;
            for (u32 ty = 0; ty < 10; ++ty)
                for (u32 tx = 0; tx < 10; ++tx)
                    if (covered(rects[k], tx, ty))
                        want.insert({(int)tx, (int)ty});
            const auto tiles = Tiles(objects[k]);
            const std::set<std::pair<int, int>> filed(tiles.begin(), tiles.end());
            EXPECT_EQ(filed, want) << "object " << k;
            EXPECT_EQ(tiles.size(), want.size());
        }
        const float qx = at(rng), qy = at(rng);
        const MathRect q = {qx, qy, qx + size(rng), qy + size(rng)};
        const IPartition::TileRange range = m_partition.GetTileRange(q);
        std::vector<int> want;
        for (size_t k = 0; k < objects.size(); ++k) {
            bool hit = false;
            for (u32 ty = range.y0; ty < range.y1; ++ty)
                for (u32 tx = range.x0; tx < range.x1; ++tx)
                    hit |= covered(rects[k], tx, ty);
            if (hit)
                want.push_back((int)k);
        }
        EXPECT_EQ(Query(q), want);
    }
    m_partition.Destroy();
}

TEST_F(PartitionTest, QueryNearKeepsTilesSetInAWindow) {
    // 16 x 16 tiles of 8 steps over 16 terrain chunks of 32 steps... the grid
    // is 4 x 4 chunks; one tile is one bit at mip level 2.
    m_partition.Create({0, 0, 4 * 3072, 4 * 3072}, 8);
    m_partition.m_viewRange = 2;
    m_partition.m_visMipShift = 2;
    ASSERT_EQ(m_partition.m_dims.x, 16u);
    Object a{1, {}}, b{2, {}};
    // The point in tile (5, 5); a in tile (4, 5), b in tile (6, 6).
    const auto centre = [](u32 tx, u32 ty) { return MathVec2{tx * 768.0f + 384, 4 * 3072.0f - ty * 768.0f - 384}; };
    m_partition.UpdateCircle(&a, centre(4, 5), 10);
    m_partition.UpdateCircle(&b, centre(6, 6), 10);
    const u32 bits = 100, words = 4;
    std::vector<u32> w0(bits * words), w1(bits * words);
    // The point's chunk is (1, 1): window bit of tile t is t - 4 + 48.
    auto set = [&](std::vector<u32> &w, u32 tx, u32 ty) {
        const u32 x = tx - 4 + 48, y = ty - 4 + 48;
        w[y * words + x / 32] |= 1u << (x % 32);
    };
    set(w0, 4, 5);
    set(w1, 4, 5);
    set(w1, 6, 6);
    m_partition.QueryNear(centre(5, 5), w0.data(), w1.data());
    ASSERT_EQ(m_partition.m_results.Count(), 2u);
    EXPECT_EQ(m_partition.m_results[0], m_partition.GetCell(4, 5));
    EXPECT_EQ(m_partition.m_results[0]->m_visFlags, 3u);
    EXPECT_EQ(m_partition.m_results[1]->m_visFlags, 2u);
    // Bits in neither window: not returned although they hold objects.
    std::vector<u32> none(bits * words);
    m_partition.QueryNear(centre(5, 5), none.data(), none.data());
    EXPECT_EQ(m_partition.m_results.Count(), 0u);
    // A point outside the grid is clamped into it: the top-left tiles.
    Object c{3, {}};
    m_partition.UpdateCircle(&c, centre(0, 0), 10);
    std::vector<u32> corner(bits * words);
    corner[48 * words + 1] |= 1u << 16; // tile (0, 0) of chunk (0, 0): bit 48
    m_partition.QueryNear({-5000, 99999}, corner.data(), nullptr);
    ASSERT_EQ(m_partition.m_results.Count(), 1u);
    EXPECT_EQ(m_partition.m_results[0], m_partition.GetCell(0, 0));
    m_partition.Destroy();
}

TEST_F(PartitionTest, RectNotAWholeNumberOfTilesStaysInsideTheGrid) {
    // 650 units over 192-unit tiles: 3 columns (to 576); the last 74 units
    // lie past the grid and a range over them is clamped to it.
    m_partition.Create({0, 0, 650, 384}, 2);
    ASSERT_EQ(m_partition.m_dims.x, 3u);
    Object edge{1, {}}, wide{2, {}};
    m_partition.Update(&edge, {600, 10, 640, 20});
    EXPECT_TRUE(edge.entry.m_tags.IsEmpty());
    EXPECT_EQ(edge.entry.m_tileRect[2], 0) << "filed nowhere";
    m_partition.Update(&wide, {500, 10, 640, 20});
    EXPECT_EQ(Tiles(wide), (std::vector<std::pair<int, int>>{{2, 1}}));
    EXPECT_EQ(Query({0, 0, 650, 384}), (std::vector<int>{2}));
    m_partition.Destroy();
}

TEST_F(PartitionTest, PreconditionsAssert) {
    CPartition p;
    EXPECT_DEATH(p.Create({0, 0, 768, 768}, 3), "MathIsPow2");
    EXPECT_DEATH(p.Create({0, 0, 768, 768}, 1), "MAP_VIS_TILES_PER_BIT_XY");
    EXPECT_DEATH(p.Create({0, 0, 768, 768}, 64), "MAP_VIS_MIP_LEVELS");
    EXPECT_DEATH(p.Create({0, 0, 256 * 192.0f, 192}, 2), "m_dims.x < 256");
    EXPECT_DEATH(p.QueryRect({0, 0, 0, 0}), "m_created");
    Object o{1, {}};
    EXPECT_DEATH(p.Update(&o, {0, 0, 1, 1}), "m_created");
    EXPECT_DEATH(p.QueryNear({0, 0}, nullptr, nullptr), "IsCreated");
}

} // namespace
