// Point location on written path data: exact location with its ties on
// vertices, lines and shared edges, the 50-unit buffer that moves a position
// onto the nearest boundary, a damaged structure cut by the step limit, and
// walkability with the obstacle circles.
#include <gtest/gtest.h>

#include <vector>

#include "tests/engine/map/path/path_fixture.h"

namespace path_test {
namespace {

using IPath::Trapezoid;

const Trapezoid *TrapezoidOf(const PathData &path, u32 map, u32 index) {
    return &path->staticData->map[map].trapezoids[index];
}

// Positions inside, on a Y node's vertex, on an X node's line and on the
// top corner are found exactly; a plane the data does not have finds
// nothing.
TEST(PathLocate, ExactPositionsAndTheirTies) {
    PathData path(Load(Rectangle()));
    ASSERT_NE(path.get(), nullptr);
    const struct {
        const char *what;
        PathPoint at;
        bool found;
    } cases[] = {
        {"inside", At(500, 500), true},
        {"on the bottom line's vertex", At(0, 0), true},
        {"on the left edge's line", At(0, 500), true},
        {"on the right edge's line", At(1000, 300), true},
        {"on a plane beyond the data", At(500, 500, 1), false},
        {"outside", At(1500, 500), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(IPath::FindTrapezoid(path.get(), c.at), c.found ? TrapezoidOf(path, 0, 0) : nullptr);
    }
}

// A position on the line two stacked trapezoids share is found in one of
// them (the structure puts it above), though it lies inside neither.
TEST(PathLocate, SharedEdgeIsFoundAboveIt) {
    PathData path(Load(Stacked()));
    ASSERT_NE(path.get(), nullptr);
    EXPECT_EQ(IPath::FindTrapezoid(path.get(), At(500, 500)), TrapezoidOf(path, 0, 1));
    EXPECT_FALSE(IPath::PathPointInTrapezoid({500, 500}, *TrapezoidOf(path, 0, 0)));
    EXPECT_FALSE(IPath::PathPointInTrapezoid({500, 500}, *TrapezoidOf(path, 0, 1)));
    EXPECT_TRUE(IPath::PathPointInTrapezoid({0, 600}, *TrapezoidOf(path, 0, 1))) << "side edges are inside";
}

// Within 50 units of the walkable area a position is moved onto the nearest
// boundary (a side edge 0.01 inside its corners); further out it is not
// located.
TEST(PathLocate, BufferMovesNearPositionsOntoTheBoundary) {
    PathData path(Load(Rectangle()));
    ASSERT_NE(path.get(), nullptr);
    const struct {
        const char *what;
        PathPoint at;
        bool found;
        float x, y;
    } cases[] = {
        {"49 right of the right edge", At(1049, 500), true, 999.99f, 500},
        {"49 left of the left edge", At(-49, 700), true, 0.01f, 700},
        {"49 above the top edge", At(500, 1049), true, 500, 1000},
        {"on the top edge", At(500, 1000), true, 500, 1000},
        {"51 right of the right edge", At(1051, 500), false, 1051, 500},
        {"51 below the bottom edge", At(500, -51), false, 500, -51},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PathPoint located = {};
        const Trapezoid *t = IPath::PathLocatePoint(path.get(), c.at, &located);
        EXPECT_EQ(t, c.found ? TrapezoidOf(path, 0, 0) : nullptr);
        EXPECT_EQ(located.trapezoid, t);
        EXPECT_EQ(located.x, c.x);
        EXPECT_EQ(located.y, c.y);
        EXPECT_EQ(located.map, 0u);
        EXPECT_EQ(PathIsPointOnMap(path.get(), c.at), c.found ? 1u : 0u);
        const bool asItIs = c.found && c.at.x == c.x && c.at.y == c.y;
        EXPECT_EQ(PathIsPointWalkable(path.get(), MAP_RECT, c.at), asItIs ? 1u : 0u)
            << "walkable only where it lies as it is";
    }
}

// Equally near two trapezoids, the position goes to the one the walk
// reaches first: the left one.
TEST(PathLocate, EqualDistancesKeepTheFirstReached) {
    MapwPathPlane plane;
    plane.trapezoids = {Trap(0, 0, 110, 100, 0, 110), Trap(0, 190, 300, 100, 190, 300)};
    PathData path(Load(Planes({plane})));
    ASSERT_NE(path.get(), nullptr);
    PathPoint located;
    EXPECT_EQ(IPath::PathLocatePoint(path.get(), At(150, 50), &located), TrapezoidOf(path, 0, 0));
    EXPECT_EQ(located.x, 109.99f) << "onto the right edge, inside its corners";
    EXPECT_EQ(IPath::PathLocatePoint(path.get(), At(151, 50), &located), TrapezoidOf(path, 0, 1));
}

// A structure with a cycle: the exact walk stops at its step limit with a
// log line, the buffered walk visits each node once; nothing is located.
// A plane without trapezoids has no structure at all.
TEST(PathLocate, DamagedOrEmptyStructuresLocateNothing) {
    MapwPath cyclic = Rectangle();
    MapwPathPlane &plane = cyclic.planes[0];
    plane.nodes = MapwPathSlabNodes(plane);
    plane.ownNodes = true;
    plane.nodes.xNodes[1][2] = 0x40000000; // right of the right edge: back to the root
    plane.nodes.yNodes[0][1] = 0x40000000; // above the top: the root again
    PathData path(Load(cyclic));
    ASSERT_NE(path.get(), nullptr);
    LogCapture log;
    EXPECT_EQ(IPath::FindTrapezoid(path.get(), At(500, 500)), TrapezoidOf(path, 0, 0)) << "the way in is sound";
    EXPECT_EQ(IPath::FindTrapezoid(path.get(), At(1500, 500)), nullptr);
    EXPECT_EQ(log.Count("Path: FindTrapezoid loop count exceeded"), 1u);
    EXPECT_EQ(PathIsPointOnMap(path.get(), At(500, 2000)), 0u);
    EXPECT_EQ(log.Count("Path: FindTrapezoid loop count exceeded"), 2u);
    EXPECT_EQ(log.Count("FindBufferTrapezoid"), 0u) << "the buffered walk visits every node once";
    EXPECT_EQ(PathIsPointOnMap(path.get(), At(1020, 500)), 1u) << "found by the buffered walk";

    PathData empty(Load(Planes({Rectangle().planes[0], MapwPathPlane()})));
    ASSERT_NE(empty.get(), nullptr);
    EXPECT_EQ(empty->staticData->map[1].root, nullptr);
    EXPECT_EQ(PathIsPointOnMap(empty.get(), At(500, 500, 1)), 0u);
}

// A walkable point lies inside no obstacle circle of its cell; a circle
// near a cell border is listed in both cells.
TEST(PathLocate, ObstacleCirclesAreNotWalkable) {
    MapwPath path = Overpass();
    // Cells of 1024 over RECT, five columns from x -1024, three rows from y
    // 2048 down: the ground's first kilometre is cell 6, the next cell 7.
    std::vector<std::vector<MapwPathCircle>> cells(15);
    const MapwPathCircle one = {500, 500, 50}, two = {1000, 300, 100};
    cells[6] = {one, two};
    cells[7] = {two};
    path.grid = MapwPathGridOf(RECT, cells);
    PathData data(Load(path));
    ASSERT_NE(data.get(), nullptr);
    ASSERT_EQ(data->staticData->obstacles.circles.Count(), 3u);
    const struct {
        const char *what;
        PathPoint at;
        u32 walkable;
    } cases[] = {
        {"inside the circle of one cell", At(500, 520), 0},
        {"beside it", At(500, 560), 1},
        {"inside the two-cell circle, first cell", At(950, 300), 0},
        {"inside the two-cell circle, second cell", At(1050, 300), 0},
        {"beside the two-cell circle", At(1200, 300), 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PathIsPointWalkable(data.get(), MAP_RECT, c.at), c.walkable) << c.what;
}

} // namespace
} // namespace path_test
