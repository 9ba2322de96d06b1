/*
 * Exercises a grid that files objects by circle and finds them again by rectangle. Each test
 * starts on a fresh grid from SetUp, and each object embeds the Fields that hold its filing. A tag
 * belongs to two lists at once: cellNext runs through the tags of one cell, objectNext through the
 * tags of one object. A query first stores its result cells in the partition, and the caller then
 * walks their tags.
 */
#include "engine/map/partition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace {

struct Object {
    int name;
    IPartition::Fields fields;
};

class PartitionTest : public testing::Test {
protected:
    void SetUp() override {
        // Filing calls get only the object's address, so the partition needs this byte offset to
        // reach the Fields inside it.
        m_partition.SetFieldsOffset(MemberOffsetOfFields());
        // 4 x 2 cells of 2 tiles (192 units).
        m_partition.Create({0, 0, 768, 384}, 2);
    }
    static i32 MemberOffsetOfFields() { return (i32)offsetof(Object, fields); }

    // Names of the objects a query of the world rectangle meets, each once, sorted.
    std::vector<int> Query(const MathRect &rect) {
        m_partition.QueryRect(m_partition.GetTileRange(rect));
        std::vector<int> names;
        // An object spanning several cells turns up once in each; VisitOnce passes only its first
        // appearance in the current query.
        for (u32 i = 0; i < m_partition.GetResultCount(); ++i)
            for (IPartition::Tag *tag = m_partition.GetResultTags(i); tag; tag = tag->cellNext)
                if (m_partition.VisitOnce(tag->object))
                    names.push_back(((Object *)tag->object)->name);
        std::sort(names.begin(), names.end());
        return names;
    }
    static u32 TagCount(const Object &o) {
        u32 n = 0;
        for (IPartition::Tag *tag = o.fields.tags; tag; tag = tag->objectNext)
            ++n;
        return n;
    }

    CPartition m_partition;
};

TEST_F(PartitionTest, GridShapeAndTileRanges) {
    EXPECT_EQ(m_partition.GetDimX(), 4u);
    EXPECT_EQ(m_partition.GetDimY(), 2u);
    // Cell bounds are inclusive: with 192-unit cells, x 100..300 gives columns 0..1.
    struct Case {
        MathRect rect;
        i32 x0, y0, x1, y1;
    } cases[] = {
        {{10, 10, 20, 20}, 0, 0, 0, 0},
        {{100, 100, 300, 200}, 0, 0, 1, 1},
        {{-1000, -1000, 5000, 5000}, 0, 0, 3, 1}, // clamped
        {{700, 300, 900, 900}, 3, 1, 3, 1},
    };
    for (const Case &c : cases) {
        IPartition::CellRange r = m_partition.GetTileRange(c.rect);
        EXPECT_EQ(r.x0, c.x0);
        EXPECT_EQ(r.y0, c.y0);
        EXPECT_EQ(r.x1, c.x1);
        EXPECT_EQ(r.y1, c.y1);
    }
    // Wholly outside, and not a rectangle at all: empty.
    for (MathRect outside : {MathRect{800, 0, 900, 10}, MathRect{NAN, 0, 10, 10}}) {
        // An empty range has its start beyond its end on at least one axis.
        IPartition::CellRange r = m_partition.GetTileRange(outside);
        EXPECT_TRUE(r.x0 > r.x1 || r.y0 > r.y1);
    }
}

TEST_F(PartitionTest, FilesMovesAndRemovesObjectsMeetingEachOncePerQuery) {
    Object a{1, {}}, b{2, {}};
    m_partition.UpdateCircle(&a, {192, 192}, 10); // on the corner of four cells
    m_partition.UpdateCircle(&b, {700, 50}, 5);
    EXPECT_EQ(TagCount(a), 4u);
    EXPECT_EQ(TagCount(b), 1u);
    EXPECT_EQ(Query({0, 0, 768, 384}), (std::vector<int>{1, 2}));
    EXPECT_EQ(Query({0, 0, 768, 384}), (std::vector<int>{1, 2})) << "a new query meets them again";
    EXPECT_EQ(Query({600, 0, 700, 100}), (std::vector<int>{2}));

    // Moving drops the old cells.
    m_partition.UpdateCircle(&a, {650, 300}, 1);
    // The circle spans x 649..651 and y 299..301, all within column 3, row 1.
    EXPECT_EQ(TagCount(a), 1u);
    EXPECT_EQ(Query({0, 0, 300, 300}), (std::vector<int>{}));
    EXPECT_EQ(Query({600, 200, 700, 384}), (std::vector<int>{1}));

    m_partition.Remove(&a);
    EXPECT_EQ(a.fields.tags, nullptr);
    EXPECT_EQ(Query({0, 0, 768, 384}), (std::vector<int>{2}));

    // Destroy forgets every filing; the grid can be built again.
    m_partition.Destroy();
    // Destroy writes to objects still filed, so b must be alive here.
    EXPECT_EQ(b.fields.tags, nullptr);
    // Four tiles make 384 units, so this grid is a single cell.
    m_partition.Create({0, 0, 384, 384}, 4);
    EXPECT_EQ(Query({0, 0, 384, 384}), (std::vector<int>{}));
}

TEST_F(PartitionTest, CreationChecksCellSizeAndDimensions) {
    CPartition p;
    EXPECT_DEATH(p.Create({0, 0, 768, 768}, 3), "MathIsPow2");
    EXPECT_DEATH(p.Create({0, 0, 768, 768}, 1), "MAP_VIS_TILES_PER_BIT_XY");
    EXPECT_DEATH(p.Create({0, 0, 768, 768}, 64), "MAP_VIS_MIP_LEVELS");
    // This width gives 256 columns, one more than the limit allows.
    EXPECT_DEATH(p.Create({0, 0, 256 * 192.0f, 192}, 2), "m_dims.x < 256");
    // Death statements run in a child process, so p is still uncreated here.
    EXPECT_DEATH(p.QueryRect({0, 0, 0, 0}), "m_created");
}

} // namespace
