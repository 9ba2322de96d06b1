// The walls the path debug view draws: every trapezoid edge, or the part of
// one, that no portal and no neighbouring trapezoid covers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "engine/map/path/pathdebug.h"
#include "tests/engine/map/path/path_fixture.h"

namespace path_test {
namespace {

using Wall = std::array<float, 4>; // x0, y0, x1, y1

// Each case loads a written path, collects the walls of its first plane and compares them with a
// list worked out by hand.
TEST(PathDebug, WallsAreTheUncoveredEdges) {
    struct Case {
        const char *what;
        MapwPath path;
        // Only the order of the walls is free: the ends are compared as given, upper end first for
        // sides and slants, left to right for level edges.
        std::vector<Wall> walls; // in any order
    };
    MapwPath bridge = Bridge();
    // In the U, the arms cover x 0 to 100 and 900 to 1000 of the edge at y = 100, which leaves the
    // wall from 100 to 900. In the bridge case the sides at x = 1000 and x = 2000 have no wall
    // between y = 400 and 600.
    const Case cases[] = {
        {"a rectangle", Rectangle(), {{0, 1000, 0, 0}, {1000, 1000, 1000, 0}, {0, 0, 1000, 0}, {0, 1000, 1000, 1000}}},
        {"a stack: inner tops and bottoms are covered",
         Stacked(),
         {{0, 500, 0, 0},
          {1000, 500, 1000, 0},
          {0, 800, 0, 500},
          {1000, 800, 1000, 500},
          {0, 1000, 0, 800},
          {800, 1000, 1000, 800},
          {0, 0, 1000, 0},
          {0, 1000, 800, 1000}}},
        {"a U: the gap between the arms is a wall",
         UCorridor(),
         {{0, 100, 0, 0},
          {1000, 100, 1000, 0},
          {0, 1000, 0, 100},
          {100, 1000, 100, 100},
          {900, 1000, 900, 100},
          {1000, 1000, 1000, 100},
          {0, 0, 1000, 0},
          {0, 1000, 100, 1000},
          {900, 1000, 1000, 1000},
          {100, 100, 900, 100}}},
        {"a portal edge is open",
         bridge,
         {
             {0, 400, 0, 0},           {1000, 400, 1000, 0},     {0, 600, 0, 400},         {0, 1000, 0, 600},
             {1000, 1000, 1000, 600},  {2000, 400, 2000, 0},     {3000, 400, 3000, 0},     {3000, 600, 3000, 400},
             {2000, 1000, 2000, 600},  {3000, 1000, 3000, 600},  {0, 0, 1000, 0},          {2000, 0, 3000, 0},
             {0, 1000, 1000, 1000},    {2000, 1000, 3000, 1000},
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PathData path(Load(c.path));
        // A failed load ends the whole test here, before the null path is dereferenced below.
        ASSERT_NE(path.get(), nullptr);
        CArray<PathDebugWall> walls;
        PathDebugWalls(path->staticData->map[0], &walls);
        std::vector<Wall> got;
        for (const PathDebugWall &w : walls)
            got.push_back({w.p0.x, w.p0.y, w.p1.x, w.p1.y});
        std::vector<Wall> expected = c.walls;
        // Sorting keeps duplicates, so a wall reported twice still fails the comparison.
        std::sort(got.begin(), got.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(got, expected);
    }
}

} // namespace
} // namespace path_test
