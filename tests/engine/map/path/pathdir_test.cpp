// The direction trace on written path data: straight moves that stop at a
// wall, slides that follow the boundary around corners, through a neighbour
// and away from a wall that turns aside, portals onto another plane (and a
// closed plane that acts as a wall), the map margin, and the loop guard on
// damaged links.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/engine/map/path/path_fixture.h"

namespace path_test {
namespace {

std::vector<PathPoint> Trace(const PathData &path, PathPoint start, MathVec2 direction, float distance, u32 mode,
                             u32 maxCount = 8) {
    std::vector<PathPoint> points(maxCount);
    u32 count = 99;
    PathTraceDirection(path.get(), start, direction, distance, mode, maxCount, &count, points.data());
    EXPECT_LE(count, maxCount);
    points.resize(count <= maxCount ? count : 0);
    return points;
}

MathVec2 Unit(float x, float y) {
    const float length = std::sqrt(x * x + y * y);
    return {x / length, y / length};
}

// Straight moves: a direction along an axis is tilted by 0.001; a stop at
// the first wall writes the point on it; a start off the walkable area
// traces nothing.
TEST(PathTrace, StraightMovesAndTheFirstWall) {
    PathData path(Load(Rectangle()));
    ASSERT_NE(path.get(), nullptr);
    std::vector<PathPoint> points = Trace(path, At(100, 500), {1, 0}, 200, PATH_TRACE_STOP);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].x, 100 + 0.999999f * 200);
    EXPECT_EQ(points[0].y, 500 + 0.001f * 200);
    ExpectPoints(Trace(path, At(970, 500), {1, 0}, 100, PATH_TRACE_STOP), {{1000, 500.03f, 0}}, 0.05f);
    ExpectPoints(Trace(path, At(970, 500), {1, 0}, 100, PATH_TRACE_SLIDE), {{1000, 500.03f, 0}, {1000, 570, 0}}, 0.05f);
    EXPECT_TRUE(Trace(path, At(5000, 500), {1, 0}, 100, PATH_TRACE_STOP).empty());
}

// Slides: a shallow hit slides along the wall for the rest of the
// distance; a head-on hit (side 1) slides towards the wall's start until
// the next wall turns against the move; a slide follows the wall into the
// trapezoid above and turns a corner with a point; a wall that turns away
// lets the move go on straight.
TEST(PathTrace, SlidesFollowTheBoundary) {
    PathData rectangle(Load(Rectangle()));
    PathData stacked(Load(Stacked()));
    PathData corridor(Load(UCorridor()));
    MapwPathPlane widening;
    widening.trapezoids = {Trap(0, 0, 500, 500, 0, 500), Trap(500, 0, 1000, 1000, 0, 1000)};
    Stack(&widening, 0, 1);
    PathData widens(Load(Planes({widening})));
    const float r = std::sqrt(0.5f);
    const struct {
        const char *what;
        const PathData &path;
        PathPoint start;
        MathVec2 direction;
        float distance;
        std::vector<Expected> points;
    } cases[] = {
        {"shallow hit, full distance along the wall", rectangle, At(990, 100), Unit(1, 4), 200,
         {{1000, 140, 0}, {1000, 140 + 200 - std::sqrt(1700.0f), 0}}},
        {"head-on hit slides to the wall's start and stops", stacked, At(850, 850), {r, r}, 1000,
         {{900, 900, 0}, {800, 1000, 0}}},
        {"a corner into the slanted edge above", stacked, At(950, 600), Unit(0.3f, 1), 2000,
         {{1000, 766.67f, 0}, {1000, 800, 0}, {800, 1000, 0}}},
        {"the distance runs out on the slant", stacked, At(950, 600), Unit(0.3f, 1), 300,
         {{1000, 766.67f, 0}, {1000, 800, 0}, {934.48f, 865.52f, 0}}},
        {"along a straight wall through the trapezoid above", corridor, At(950, 50), Unit(1, 0.2f), 2000,
         {{1000, 60, 0}, {1000, 1000, 0}}},
        {"a wall that turns away", widens, At(400, 100), Unit(0.3f, 1), 600,
         {{500, 433.33f, 0}, {500, 500, 0}, {553.25f, 677.51f, 0}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.path.get(), nullptr);
        ExpectPoints(Trace(c.path, c.start, c.direction, c.distance, PATH_TRACE_SLIDE), c.points, 0.05f);
    }
}

// A move across a portal writes the point on the portal edge with the new
// plane; a closed plane, or a portal without its far side, is a wall.
TEST(PathTrace, PortalsLeadOntoTheirPlane) {
    PathData path(Load(Bridge()));
    ASSERT_NE(path.get(), nullptr);
    const std::vector<Expected> across = {{1000, 500.5f, 1}, {1300, 500.8f, 1}};
    std::vector<PathPoint> points = Trace(path, At(500, 500), {1, 0}, 800, PATH_TRACE_STOP);
    ExpectPoints(points, across, 0.05f);
    EXPECT_EQ(points[0].trapezoid, &path->staticData->map[1].trapezoids[0]);
    // Off the bridge onto the east bank: its closed face matters only to
    // the search.
    ExpectPoints(Trace(path, At(1800, 500, 1), {1, 0}, 400, PATH_TRACE_STOP), {{2000, 500.2f, 0}, {2200, 500.4f, 0}}, 0.05f);

    PathDisableNode(path.get(), 1);
    ExpectPoints(Trace(path, At(500, 500), {1, 0}, 800, PATH_TRACE_STOP), {{1000, 500.5f, 0}}, 0.05f);
    PathEnableNode(path.get(), 1);
    ExpectPoints(Trace(path, At(500, 500), {1, 0}, 800, PATH_TRACE_STOP), across, 0.05f);

    MapwPath unpaired = Bridge();
    unpaired.planes[1].portals[0].portalId = 50;
    PathData lonely(Load(unpaired));
    ASSERT_NE(lonely.get(), nullptr);
    EXPECT_EQ(lonely->staticData->map[0].portals[0].pair, nullptr);
    ExpectPoints(Trace(lonely, At(500, 500), {1, 0}, 800, PATH_TRACE_STOP), {{1000, 500.5f, 0}}, 0.05f);
}

// A move ending more than 1024 units outside the map rect writes no last
// point.
TEST(PathTrace, NoLastPointFarOutsideTheMap) {
    MapwPathPlane wide;
    wide.trapezoids = {Trap(0, 0, 4000, 1000, 0, 4000)};
    PathData path(Load(Planes({wide}), {0, 0, 1000, 1000}));
    ASSERT_NE(path.get(), nullptr);
    EXPECT_EQ(Trace(path, At(100, 500), {1, 0}, 1500, PATH_TRACE_STOP).size(), 1u);
    EXPECT_TRUE(Trace(path, At(100, 500), {1, 0}, 2500, PATH_TRACE_STOP).empty());
}

// A trapezoid linked above to itself: the move crosses its top edge for
// ever, and the guard ends it with no points and one log line a process.
TEST(PathTrace, LoopGuardEndsADamagedTrace) {
    MapwPath looped = Rectangle();
    looped.planes[0].trapezoids[0].above[0] = 0;
    PathData path(Load(looped));
    ASSERT_NE(path.get(), nullptr);
    IPath::PathDirResetGuardLog();
    LogCapture log;
    EXPECT_TRUE(Trace(path, At(500, 500), {0, 1}, 2000, PATH_TRACE_STOP).empty());
    EXPECT_EQ(log.Count("PathDir: map=0 (0x43fa0000,0x43fa0000,0) (0x3a83126f,0x3f7fffef)  value < 500"), 1u);
    EXPECT_TRUE(Trace(path, At(500, 500), {0, 1}, 2000, PATH_TRACE_STOP).empty());
    EXPECT_EQ(log.Count("value < 500"), 1u) << "once a process";
    IPath::PathDirResetGuardLog();
}

} // namespace
} // namespace path_test
