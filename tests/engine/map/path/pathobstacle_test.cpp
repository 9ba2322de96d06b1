// The obstacle query over a written obstacle grid: which circle a moving
// circle touches first, cell by cell along the move.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/engine/map/path/path_fixture.h"

namespace path_test {
namespace {

// Cells of 1024 units over MAP_RECT, five columns and three rows from the
// north-west corner: cell 6 spans x 0..1024 and y 0..1024, cell 7 the
// next one east.
PathData WithCircles(std::vector<std::vector<MapwPathCircle>> cells) {
    MapwPath path = Rectangle();
    cells.resize(15);
    path.grid = MapwPathGridOf(RECT, cells);
    return PathData(Load(path));
}

TEST(PathObstacle, FirstCircleTouchedAlongTheMove) {
    struct Case {
        const char *what;
        std::vector<std::vector<MapwPathCircle>> cells;
        MathVec2 start, v;
        float r;
        float fraction; // INFINITY: none
        MathVec2 center;
    };
    std::vector<std::vector<MapwPathCircle>> sameCell(7);
    sameCell[6] = {{800, 500, 50}, {400, 500, 50}};
    std::vector<std::vector<MapwPathCircle>> laterOnly(8);
    laterOnly[6] = {{900, 500, 10}};
    laterOnly[7] = {{500, 500, 50}}; // stored only in cell 7
    const Case cases[] = {
        {"the earlier of two in one cell", sameCell, {100, 500}, {1000, 0}, 10, 0.24f, {400, 500}},
        {"already touching while moving towards it", sameCell, {390, 500}, {100, 0}, 10, 0, {400, 500}},
        {"moving away from one it touches", sameCell, {390, 500}, {-100, 0}, 10, INFINITY, {INFINITY, INFINITY}},
        {"a tangent is no contact", sameCell, {100, 560}, {1000, 0}, 10, INFINITY, {INFINITY, INFINITY}},
        {"the earlier cell wins", laterOnly, {100, 500}, {2000, 0}, 10, 0.39f, {900, 500}},
        {"no move", sameCell, {100, 500}, {0, 0}, 10, INFINITY, {INFINITY, INFINITY}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PathData path = WithCircles(c.cells);
        ASSERT_NE(path.get(), nullptr);
        MathVec2 center = {1, 1};
        float radius = 1;
        const float fraction =
            PathQueryObstacle(path.get(), MAP_RECT, c.start, c.v, c.r, MAP_RECT, &center, &radius);
        if (std::isinf(c.fraction)) {
            EXPECT_TRUE(std::isinf(fraction));
            EXPECT_TRUE(std::isinf(center.x) && std::isinf(center.y));
            EXPECT_EQ(radius, 0.0f);
        } else {
            EXPECT_NEAR(fraction, c.fraction, 1e-4f);
            EXPECT_EQ(center.x, c.center.x);
            EXPECT_EQ(center.y, c.center.y);
            EXPECT_GT(radius, 0.0f);
        }
    }
}

// A point is inside an obstacle only strictly within a circle and strictly
// inside the map rect.
TEST(PathObstacle, WalkablePointsAvoidCircles) {
    std::vector<std::vector<MapwPathCircle>> cells(7);
    cells[6] = {{500, 500, 100}};
    PathData path = WithCircles(cells);
    ASSERT_NE(path.get(), nullptr);
    EXPECT_EQ(PathIsPointWalkable(path.get(), MAP_RECT, {500, 450, 0, nullptr}), 0u);
    EXPECT_EQ(PathIsPointWalkable(path.get(), MAP_RECT, {500, 600, 0, nullptr}), 1u) << "on the circle";
    EXPECT_EQ(PathIsPointWalkable(path.get(), MAP_RECT, {700, 500, 0, nullptr}), 1u);
}

} // namespace
} // namespace path_test
