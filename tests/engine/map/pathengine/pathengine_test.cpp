// The adapter to the outside path-finding library, against the fake library
// of pathengine_fake.h (a triangle mesh): found only in the module table,
// altitudes as negated heights, paths cut to the room given and smoothed on
// request, and straight moves with the one-unit nudge off a blocking edge
// and at most one slide.
#include "engine/map/pathengine/pathengine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "tests/engine/map/pathengine/pathengine_fake.h"

namespace {

using pe_fake::FakePathEngine;
using pe_fake::State;

// A right triangle below and left of the origin: (-1000, -1000), (0,
// -1000), (-1000, 0), its hypotenuse on x + y = -1000, at height 25.
std::vector<uint8_t> Triangle() {
    return pe_fake::MeshBytes({{-1000, -1000}, {0, -1000}, {-1000, 0}}, 25.0f);
}

PathPoint At(float x, float y) {
    return {x, y, 0, nullptr};
}

struct Point {
    float x, y;
};

void ExpectPoints(const PathPoint *points, u32 count, const std::vector<Point> &expected) {
    ASSERT_EQ(count, expected.size());
    for (u32 i = 0; i < count; ++i) {
        EXPECT_EQ(points[i].x, expected[i].x) << i;
        EXPECT_EQ(points[i].y, expected[i].y) << i;
        EXPECT_EQ(points[i].map, 0u);
        EXPECT_EQ(points[i].trapezoid, nullptr);
    }
}

// Without the library in the module table an adapter has no engine and no
// mesh, whatever data it is given; with it, the adapter holds the library
// for its life and a mesh the library takes.
TEST(PathEngineAdapter, LibraryOnlyFromTheModuleTable) {
    CPeObject *none = PeLoad(Triangle().data(), (u32)Triangle().size());
    ASSERT_NE(none, nullptr);
    EXPECT_FALSE(PeHasMesh(none));
    PeDestroy(none);
    EXPECT_FALSE(PeHasMesh(nullptr));
    PeDestroy(nullptr);

    FakePathEngine library;
    CPeObject *empty = PeCreate();
    EXPECT_FALSE(PeHasMesh(empty));
    EXPECT_EQ(library.Loads(), 1u);
    EXPECT_EQ(State().shapes, 1);
    EXPECT_EQ(State().shape, (std::vector<int32_t>{0, 10, 10, 3, 10, -3, 0, -10, -10, -3, -10, 3}));
    PeDestroy(empty);
    EXPECT_EQ(library.Loads(), 0u);
    EXPECT_EQ(State().releases, 1);

    const std::vector<uint8_t> mesh = Triangle();
    CPeObject *pe = PeLoad(mesh.data(), (u32)mesh.size());
    ASSERT_NE(pe, nullptr);
    EXPECT_TRUE(PeHasMesh(pe));
    EXPECT_EQ(State().prepared, 2) << "both preparations for the shape";
    PeDestroy(pe);

    // A mesh the library refuses fails the load; its error is logged.
    static std::vector<std::u16string> s_lines;
    s_lines.clear();
    auto collect = [](int, const char16_t *text) { s_lines.push_back(text); };
    LogHandlerAdd(collect);
    const uint8_t junk[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(PeLoad(junk, sizeof(junk)), nullptr);
    LogHandlerRemove(collect);
    ASSERT_EQ(s_lines.size(), 1u);
    EXPECT_EQ(s_lines[0], u"Path error (LoadMesh): the mesh is not one of mine");
    EXPECT_EQ(library.Loads(), 0u) << "the refused adapter let go of the library";
}

// The altitude is the negated height at the rounded point; off the mesh it
// is 0 and not found.
TEST(PathEngineAdapter, AltitudeIsTheNegatedHeight) {
    FakePathEngine library;
    const std::vector<uint8_t> mesh = Triangle();
    CPeObject *pe = PeLoad(mesh.data(), (u32)mesh.size());
    ASSERT_NE(pe, nullptr);
    float altitude = 1;
    EXPECT_TRUE(PeQueryAltitude(pe, {-500, -600}, &altitude));
    EXPECT_EQ(altitude, -25.0f);
    EXPECT_TRUE(PeQueryAltitude(pe, {-0.4f, -999.6f}, &altitude)) << "rounded onto the corner";
    EXPECT_FALSE(PeQueryAltitude(pe, {0.6f, -999.6f}, &altitude)) << "rounded off the mesh";
    EXPECT_EQ(altitude, 0.0f);
    PeDestroy(pe);
}

// Paths: the library's points as far as the room goes; smoothing replaces
// the path with the library's smoothed one; an end off the mesh gives none.
TEST(PathEngineAdapter, PathsAreCutAndSmoothed) {
    FakePathEngine library;
    const std::vector<uint8_t> mesh = Triangle();
    CPeObject *pe = PeLoad(mesh.data(), (u32)mesh.size());
    ASSERT_NE(pe, nullptr);
    PathPoint points[4];
    u32 count = 0;
    PeFindPath(pe, At(-900, -900), At(-500.4f, -799.6f), 0, 0, 4, &count, points);
    ExpectPoints(points, count, {{-900, -900}, {-500, -900}, {-500, -800}});
    PeFindPath(pe, At(-900, -900), At(-500, -800), 0, 0, 2, &count, points);
    ExpectPoints(points, count, {{-900, -900}, {-500, -900}});
    EXPECT_EQ(State().smoothed, 0);
    PeFindPath(pe, At(-900, -900), At(-500, -800), 1, 0, 4, &count, points);
    ExpectPoints(points, count, {{-900, -900}, {-500, -800}});
    EXPECT_EQ(State().smoothed, 1);
    const float args[6] = {0, 0, 0, 20, 0.3f, 0.4f};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(State().smoothArgs[i], args[i]) << i;
    count = 9;
    PeFindPath(pe, At(-900, -900), At(100, 100), 0, 0, 4, &count, points);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(State().liveObjects, 0) << "every path the library gave was deleted";
    PeDestroy(pe);
}

// Straight moves: one that meets nothing ends at its rounded target; one
// that meets the hypotenuse stops where it meets it, truncated and moved a
// unit back onto the edge; sliding follows the edge until the bottom edge
// blocks the slide, which ends the move with two points.
TEST(PathEngineAdapter, TracesNudgeOffTheEdgeAndSlideOnce) {
    FakePathEngine library;
    const std::vector<uint8_t> mesh = Triangle();
    CPeObject *pe = PeLoad(mesh.data(), (u32)mesh.size());
    ASSERT_NE(pe, nullptr);
    PathPoint points[4];
    u32 count = 0;
    PeTraceLine(pe, At(-900, -900), {100.4f, 50}, 1, 4, &count, points);
    ExpectPoints(points, count, {{-800, -850}});
    // The meeting point (-284.6, -715.4) truncates to (-284, -715), a unit
    // beyond the hypotenuse: back to (-284, -716).
    PeTraceLine(pe, At(-900, -900), {1000, 300}, 1, 4, &count, points);
    ExpectPoints(points, count, {{-284, -716}});
    PeTraceLine(pe, At(-900, -900), {1000, 300}, 0, 4, &count, points);
    ExpectPoints(points, count, {{-284, -716}, {0, -1000}});
    PeTraceLine(pe, At(-900, -900), {1000, 300}, 0, 1, &count, points);
    ExpectPoints(points, count, {{-284, -716}});
    count = 9;
    PeTraceLine(pe, At(500, 500), {10, 10}, 0, 4, &count, points);
    EXPECT_EQ(count, 0u) << "a start off the mesh";
    EXPECT_EQ(State().liveObjects, 0) << "every collision record was deleted";
    PeDestroy(pe);
}

} // namespace
