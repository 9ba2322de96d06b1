// The path search on written path data: taut paths through corridors with
// their turning points, paths across portals with a point on each portal,
// the fall-backs when the goal cannot be reached (the nearest reached
// trapezoid, then a straight move), the maximum length and count, equal
// estimates, and the funnel's step limit.
#include <gtest/gtest.h>

#include <vector>

#include "tests/engine/map/path/path_fixture.h"

namespace path_test {
namespace {

std::vector<PathPoint> Find(const PathData &path, PathPoint start, PathPoint goal, float maxLength = 100000,
                            u32 maxCount = 8) {
    std::vector<PathPoint> points(maxCount);
    u32 count = 99;
    PathFindPath(path.get(), start, goal, maxLength, maxCount, &count, points.data());
    EXPECT_LE(count, maxCount);
    points.resize(count <= maxCount ? count : 0);
    return points;
}

// Paths on one plane: the goal in the start's trapezoid, a goal outside the
// walkable area moved onto it, the turns of a corridor, and the maximum
// count that keeps the first turns.
TEST(PathSearch, PathsTurnAtTheCorridorsCorners) {
    PathData rectangle(Load(Rectangle()));
    PathData corridor(Load(UCorridor()));
    ASSERT_NE(rectangle.get(), nullptr);
    ASSERT_NE(corridor.get(), nullptr);
    const struct {
        const char *what;
        const PathData &path;
        PathPoint start, goal;
        u32 maxCount;
        std::vector<Expected> points;
    } cases[] = {
        {"one trapezoid", rectangle, At(100, 100), At(900, 900), 8, {{900, 900, 0}}},
        {"goal 30 units outside", rectangle, At(100, 100), At(1030, 500), 8, {{999.99f, 500, 0}}},
        {"start 40 units outside", rectangle, At(-40, 500), At(500, 500), 8, {{500, 500, 0}}},
        {"round two corners", corridor, At(50, 900), At(950, 900), 8, {{100, 100, 0}, {900, 100, 0}, {950, 900, 0}}},
        {"goal 30 units above the far arm", corridor, At(50, 900), At(950, 1030), 8,
         {{100, 100, 0}, {900, 100, 0}, {950, 1000, 0}}},
        {"room for one point", corridor, At(50, 900), At(950, 900), 1, {{100, 100, 0}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ExpectPoints(Find(c.path, c.start, c.goal, 100000, c.maxCount), c.points, 0.01f);
    }
    EXPECT_TRUE(Find(rectangle, At(2000, 2000), At(500, 500)).empty()) << "no start within 50 units";
}

// Across the river: onto the bridge and off it again, a point on each
// portal with the plane it leads to. The east bank's closed face keeps the
// search off the bridge coming back, and a closed bridge plane is crossed
// by no search.
TEST(PathSearch, PortalsAndTheirClosedFaces) {
    PathData path(Load(Bridge()));
    ASSERT_NE(path.get(), nullptr);
    ExpectPoints(Find(path, At(500, 500), At(2500, 500)), {{1000, 500, 1}, {2000, 500, 0}, {2500, 500, 0}}, 0.01f);
    ExpectPoints(Find(path, At(500, 500), At(1500, 550, 1)), {{1000, 525, 1}, {1500, 550, 1}}, 0.01f);

    // Coming back the search stays on the east bank; the straight move it
    // falls back to does not look at faces.
    const PathPoint east = At(2500, 500), west = At(500, 500);
    PathPoint from, to;
    IPath::PathLocatePoint(path.get(), east, &from);
    IPath::PathLocatePoint(path.get(), west, &to);
    EXPECT_FALSE(IPath::PathSearchCorridor(path.get(), from, to, 100000));
    IPath::PathSearchRelease(path.get());
    ExpectPoints(Find(path, east, west, 5000), {{2000, 500.5f, 1}, {1000, 501.5f, 0}, {0, 502.5f, 0}}, 0.01f);

    // With the bridge closed the nearest reached trapezoid does not hold
    // the goal: the straight move stops at the river bank.
    PathDisableNode(path.get(), 1);
    ExpectPoints(Find(path, west, east), {{1000, 500.5f, 0}}, 0.01f);
    PathEnableNode(path.get(), 1);
    ExpectPoints(Find(path, west, east), {{1000, 500, 1}, {2000, 500, 0}, {2500, 500, 0}}, 0.01f);
}

// A goal on a deck no portal reaches, above reached ground: the path ends
// under it, on the ground's plane. A maximum length shorter than the way
// round leaves the straight move towards the goal.
TEST(PathSearch, FallBacksWhenTheGoalIsOutOfReach) {
    PathData overpass(Load(Overpass()));
    ASSERT_NE(overpass.get(), nullptr);
    ExpectPoints(Find(overpass, At(500, 500), At(1500, 500, 1)), {{1500, 500, 0}}, 0.01f);
    PathData corridor(Load(UCorridor()));
    ASSERT_NE(corridor.get(), nullptr);
    ExpectPoints(Find(corridor, At(50, 900), At(950, 900), 500), {{100, 900.05f, 0}}, 0.01f);
}

// Two ways of equal estimate into one trapezoid: the later candidate
// replaces the earlier. The open set gives the left way first, so the goal
// is reached through the right one.
TEST(PathSearch, EqualEstimatesTakeTheLaterCandidate) {
    MapwPathPlane plane;
    plane.trapezoids = {Trap(0, 0, 1000, 100, 0, 1000), Trap(100, 0, 500, 200, 0, 500),
                        Trap(100, 500, 1000, 200, 500, 1000), Trap(200, 0, 1000, 300, 0, 1000)};
    Stack(&plane, 0, 1, 0, 0);
    Stack(&plane, 0, 2, 1, 0);
    Stack(&plane, 1, 3, 0, 0);
    Stack(&plane, 2, 3, 0, 1);
    PathData path(Load(Planes({plane})));
    ASSERT_NE(path.get(), nullptr);
    const IPath::PathMap &map = path->staticData->map[0];
    const PathPoint start = {500, 50, 0, &map.trapezoids[0]}, goal = {500, 250, 0, &map.trapezoids[3]};
    ASSERT_TRUE(IPath::PathSearchCorridor(path.get(), start, goal, 100000));
    const IPath::PathNode *reached = path->nodeOfTrapezoid[map.trapezoids[3].index];
    ASSERT_NE(reached, nullptr);
    ASSERT_NE(reached->parent, nullptr);
    EXPECT_EQ(reached->parent->location.trapezoid, &map.trapezoids[2]);
    IPath::PathSearchRelease(path.get());
    for (const IPath::PathNode *node : path->nodeOfTrapezoid)
        EXPECT_EQ(node, nullptr) << "the search leaves no node behind";
}

// A corridor the funnel needs more than 3000 steps for: it gives up with a
// log line and the points it had (none on a straight corridor); a shorter
// one reaches its goal.
TEST(PathSearch, FunnelStepLimit) {
    for (const u32 storeys : {2000u, 3100u}) {
        SCOPED_TRACE(storeys);
        MapwPathPlane tower;
        for (u32 i = 0; i < storeys; ++i) {
            tower.trapezoids.push_back(Trap((float)i, 0, 10, (float)i + 1, 0, 10));
            if (i)
                Stack(&tower, i - 1, i);
        }
        PathData path(Load(Planes({tower})));
        ASSERT_NE(path.get(), nullptr);
        LogCapture log;
        const std::vector<PathPoint> points = Find(path, At(5, 0.5f), At(5, (float)storeys - 0.5f));
        if (storeys < 3000) {
            ExpectPoints(points, {{5, (float)storeys - 0.5f, 0}}, 0.01f);
            EXPECT_EQ(log.Count("PathFind:"), 0u);
        } else {
            EXPECT_TRUE(points.empty());
            EXPECT_EQ(log.Count("PathFind: map=0 (0x40a00000,0x3f000000,0) (0x40a00000,0x4541b800,0)"), 1u);
        }
    }
}

} // namespace
} // namespace path_test
