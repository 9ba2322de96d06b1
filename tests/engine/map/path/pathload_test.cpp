// The path data's stored form: conversion of a stripped chunk, loading of
// bloated chunks written by the path writer (planes, portals, props,
// obstacles), and the refusal, with a log line, of every kind of damage the
// queries would otherwise trip over.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "engine/map/path/pathchunk.h"
#include "tests/engine/map/path/pathbuild_fixture.h"

namespace path_test {
namespace {

using IPath::PathState;

// A stripped chunk converts into a bloated one that carries its header and
// start points; the stored checksum decides the out-of-sync mark.
TEST(PathChunk, ConversionCarriesStartPointsAndComparesTheChecksum) {
    BuildMap map(1, 1, [](float, float) { return 0.0f; });
    const std::vector<std::pair<float, float>> starts = {{1000, 1000}, {100.5f, 2000}};
    // This first conversion passes no stored checksum. It is there to learn what the builder
    // computes for this map, because the cases below need that value before they can store a
    // matching or a differing one.
    const std::vector<uint8_t> first = Convert(map, starts);
    ASSERT_FALSE(first.empty());
    const uint32_t built = BuiltChecksum(first);
    struct Case {
        const char *what;
        uint32_t stored;
        bool inSync;
    };
    // Flipping the lowest bit makes the second stored value certain to differ from the built one.
    // The data itself stays sound, so that case must still load and merely be reported as out of
    // sync.
    for (const Case &c : {Case{"the built data's checksum", built, true}, Case{"another checksum", built ^ 1, false}}) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> bloated = Convert(map, starts, 0, nullptr, nullptr, &c.stored);
        ASSERT_FALSE(bloated.empty());
        // The stored checksum is input to the comparison, not to the build, so the built value
        // must come out the same in both cases.
        EXPECT_EQ(BuiltChecksum(bloated), built) << "the same build every time";
        PathData loaded(LoadBytes(bloated, map.rect));
        ASSERT_NE(loaded.get(), nullptr);
        EXPECT_EQ(PathIsInSync(loaded.get()), c.inSync);
        const IPath::CStaticData &data = *loaded->staticData;
        ASSERT_EQ(data.map.Count(), 1u);
        ASSERT_EQ(data.map[0].pointCount, 2u) << "the start points seed the ground";
        // The start at x 100.5 lies between 100 and 104 and comes back as 100, or 25 steps of 4.
        // Its y of 2000 is already a multiple of 4 and stays as it was.
        EXPECT_EQ(data.map[0].points[1].x, 100.0f) << "on a multiple of 4 units";
        EXPECT_EQ(data.map[0].points[1].y, 2000.0f);
        EXPECT_FALSE(PathIsEmpty(loaded.get()));
    }
}

// Starts from one well-formed stripped chunk and damages copies of it: a different version, a
// different signature and each shorter length. PathStripData must return false for each copy and
// leave the output array as it found it.
TEST(PathChunk, ConversionRefusesADamagedStrippedChunk) {
    MapwPath path;
    path.present = true;
    const std::vector<uint8_t> good = MapwPathChunk(path, RECT);
    std::vector<std::vector<uint8_t>> damaged;
    std::vector<uint8_t> version = good;
    // The version follows the four signature bytes, so byte 4 is its lowest byte.
    version[4] = 11;
    damaged.push_back(version);
    std::vector<uint8_t> signature = good;
    signature[0] ^= 1;
    damaged.push_back(signature);
    // The lengths run from 0 to one byte short of the whole. The full length is left out because
    // it would be the undamaged chunk again.
    for (size_t length = 0; length < good.size(); ++length)
        damaged.push_back(std::vector<uint8_t>(good.begin(), good.begin() + (long)length));
    for (const std::vector<uint8_t> &bytes : damaged) {
        SCOPED_TRACE(bytes.size());
        MsProgress progress;
        CArray<u8> out;
        // The byte put in beforehand lets the count check below catch both mistakes: a count above
        // 1 means a partial result was appended, and 0 means the caller's earlier content was
        // cleared.
        ArrayAdd(out, (u8)1);
        EXPECT_FALSE(PathStripData(3, MAP_RECT, 0, (u32)bytes.size(), bytes.empty() ? nullptr : bytes.data(),
                                   nullptr, nullptr, nullptr, nullptr, &progress, &out));
        EXPECT_EQ(out.Count(), 1u) << "nothing appended";
    }
}

// The bridge: two planes joined by two portals, plane 1 of prop 7.
TEST(PathChunk, PlanesPortalsAndPropsLoad) {
    PathData path(Load(Bridge()));
    ASSERT_NE(path.get(), nullptr);
    const IPath::CStaticData &data = *path->staticData;
    ASSERT_EQ(data.map.Count(), 2u);
    EXPECT_EQ(data.trapezoidTotal, 7u);
    // Seven trapezoids in all, with plane 1 starting at index 6, means the ground holds 0 to 5.
    // The index therefore does not restart per plane and cannot be used to subscript a plane's own
    // trapezoid array.
    EXPECT_EQ(data.map[1].trapezoids[0].index, 6u) << "numbered over all planes in load order";
    const IPath::Portal &west = data.map[0].portals[0];
    const IPath::Portal &bridgeWest = data.map[1].portals[0];
    // Pairs are compared by address: each portal must point at the very element in the other
    // plane's array, in both directions, and not at an equal copy.
    EXPECT_EQ(west.pair, &bridgeWest);
    EXPECT_EQ(bridgeWest.pair, &west);
    EXPECT_EQ(data.map[0].portals[1].pair, &data.map[1].portals[1]);
    EXPECT_EQ(bridgeWest.trapezoids[0], &data.map[1].trapezoids[0]);
    EXPECT_EQ(west.map, 0u);
    EXPECT_EQ(west.pairMap, 1u);
    EXPECT_EQ(data.map[0].portals[1].sides, IPath::SIDE_LEFT | IPath::SIDE_CLOSED);
    const IPath::Trapezoid &low = data.map[0].trapezoids[WEST_LOW];
    EXPECT_EQ(low.above[0], &data.map[0].trapezoids[WEST_MID]);
    // A side without a neighbour is a null pointer, so code that walks from trapezoid to trapezoid
    // has to test for it.
    EXPECT_EQ(low.below[0], nullptr);

    EXPECT_EQ(PathFindPropNode(path.get(), 7, 0), 1u);
    // Prop 7 has a single layer, so layer 1 is not found. The answer for that is 0, which is also
    // the ground's plane number, so a caller cannot tell the two apart from the result alone.
    EXPECT_EQ(PathFindPropNode(path.get(), 7, 1), 0u);
    u32 prop = 0, layer = 0;
    PathGetProp(path.get(), 1, &prop, &layer);
    EXPECT_EQ(prop, 7u);
    EXPECT_EQ(layer, 0u);
    PathGetProp(path.get(), 0, &prop, &layer);
    EXPECT_EQ(prop, 0xFFFFFFFFu) << "the ground";
    EXPECT_EQ(layer, 0xFFFFFFFFu);

    // A plane the data does not have is logged and names no prop.
    LogCapture log;
    // The planes are numbered 0 and 1, so 2 is the first number out of range.
    PathGetProp(path.get(), 2, &prop, &layer);
    EXPECT_EQ(prop, 0xFFFFFFFFu);
    EXPECT_EQ(layer, 0xFFFFFFFFu);
    // The guid is the map rect printed as the raw bits of its four floats: c4800000 is -1024,
    // 45800000 is 4096 and 45000000 is 2048. Changing the fixture's rect changes this text.
    EXPECT_EQ(log.Count("PathGetProp: Map=2 (guid=c4800000-c4800000-45800000-45000000)"), 1u);
    EXPECT_EQ(log.Count("PathGetProp: mission=0 map=2"), 1u);
}

// A prop's layers count up while the same prop repeats; planes the prop
// list does not reach have prop 0, layer 0 and no entry.
TEST(PathChunk, PropLayersCountWithinAProp) {
    MapwPath path = Planes(std::vector<MapwPathPlane>(5, Rectangle().planes[0]));
    // Entry i belongs to plane i. The second 7 follows the first, so plane 2 becomes layer 1 of
    // prop 7, and the 9 starts again at layer 0. The list ends at plane 3, leaving plane 4 without
    // an entry.
    path.props = {3, 7, 7, 9};
    PathData data(Load(path));
    ASSERT_NE(data.get(), nullptr);
    const struct {
        u32 plane, prop, layer;
    } expected[] = {{1, 7, 0}, {2, 7, 1}, {3, 9, 0}, {4, 0, 0}};
    for (const auto &e : expected) {
        u32 prop = 1, layer = 1;
        PathGetProp(data.get(), e.plane, &prop, &layer);
        EXPECT_EQ(prop, e.prop) << e.plane;
        EXPECT_EQ(layer, e.layer) << e.plane;
        // Plane 4 reports prop 0, layer 0, but looking up that pair does not lead back to it, so
        // the round trip is checked just for planes with an entry. The lookup after the loop shows
        // that it yields 0, not 4.
        if (e.plane < 4) {
            EXPECT_EQ(PathFindPropNode(data.get(), e.prop, e.layer), e.plane);
        }
    }
    EXPECT_EQ(PathFindPropNode(data.get(), 0, 0), 0u);
    EXPECT_EQ(PathFindPropNode(data.get(), 9, 1), 0u);
}

// Tag 11 declares 16 bytes a point and holds 8; the reader takes 8 and goes
// on with tag 1 right after them. The sub-chunk after the header is skipped
// whatever its tag.
TEST(PathChunk, PointsSizeFieldAndTheSkippedBlock) {
    MapwPath path = Rectangle();
    path.planes[0].points = {{1, 2}, {3, 4}, {5, 6}};
    std::vector<uint8_t> bytes = MapwPathBloated(path, RECT);
    // Header 12, tag 7 with one start point 15, tag 8's header and plane
    // count 9, tag 0 37: tag 11 at 73.
    ASSERT_EQ(bytes[73], PATH_TAG_POINTS);
    // The size field starts right after the one-byte tag, at offset 74, which is not aligned for a
    // u32, so it is copied out instead of being read through a cast pointer.
    u32 size = 0;
    memcpy(&size, &bytes[74], 4);
    EXPECT_EQ(size, 48u);
    // Three points declare 3 * 16 = 48 bytes but occupy 3 * 8 = 24, so the next tag stands at 78 +
    // 24 = 102. A reader that trusted the size would go on at 126, past that tag.
    EXPECT_EQ(bytes[78 + 24], PATH_TAG_VERTICES);
    bytes[12] = 99; // the start points' tag
    PathData data(LoadBytes(bytes));
    ASSERT_NE(data.get(), nullptr);
    const IPath::PathMap &plane = data->staticData->map[0];
    ASSERT_EQ(plane.pointCount, 3u);
    EXPECT_EQ(plane.points[2].x, 5.0f);
    EXPECT_EQ(plane.points[2].y, 6.0f);
}

// Every check of the loader: the damaged chunk fails its load with a log
// line naming the damage.
TEST(PathChunk, DamagedChunksAreRefusedWithALogLine) {
    using Edit = std::function<void(MapwPath *)>;
    // Gives the first plane a node structure of its own and then lets the case damage one entry of
    // it. The edit has to run last, since the assignment replaces the whole structure.
    auto nodes = [](MapwPath *p, const std::function<void(MapwPathNodes *)> &edit) {
        MapwPathPlane &plane = p->planes[0];
        plane.nodes = MapwPathSlabNodes(plane);
        plane.ownNodes = true;
        edit(&plane.nodes);
    };
    struct Case {
        const char *what;
        MapwPath (*fixture)();
        // A std::function rather than a plain function pointer, because the node cases capture the
        // helper above and a capturing lambda does not convert to a pointer.
        Edit edit;
        const char *logged;
    };
    // Each row makes one change to a fixture that otherwise loads and gives a fragment of the
    // expected log line. Several indices are just one too high: the rectangle has a single
    // trapezoid, so neighbour 1 is already out of range.
    const Case cases[] = {
        {"fast-save sequence", Rectangle, [](MapwPath *p) { p->sequence = 0xFFFFFFFF; }, "sequence 0xffffffff"},
        {"root kind above 2", Rectangle,
         [&](MapwPath *p) { nodes(p, [](MapwPathNodes *n) { n->rootKind = 3; }); }, "root kind 3"},
        {"neighbour beyond the plane", Rectangle, [](MapwPath *p) { p->planes[0].trapezoids[0].below[1] = 1; },
         "trapezoid 0 neighbour 1 of 1"},
        {"portal paired twice", Bridge,
         [](MapwPath *p) { p->planes[1].portals.push_back({{0}, 0, 5, 0}); }, "already paired"},
        {"portal of 1024 trapezoids", Rectangle,
         [](MapwPath *p) { p->planes[0].portals.push_back({std::vector<uint32_t>(1024, 0), 0, 1, 0}); },
         "portal 0 touches 1024 trapezoids"},
        {"more props than planes", Rectangle, [](MapwPath *p) { p->props = {0, 4}; }, "2 prop entries for 1 planes"},
        {"X node child out of range", Rectangle,
         [&](MapwPath *p) { nodes(p, [](MapwPathNodes *n) { n->xNodes[0][3] = 0x40000009; }); },
         "node reference 0x40000009"},
        {"sink reference out of range", Rectangle,
         [&](MapwPath *p) { nodes(p, [](MapwPathNodes *n) { n->yNodes[0][1] = 0x80000001; }); },
         "node reference 0x80000001"},
        {"sink of a missing trapezoid", Rectangle,
         [&](MapwPath *p) { nodes(p, [](MapwPathNodes *n) { n->sinkNodes[0] = 4; }); }, "sink node 0 names"},
        {"vertex out of range", Rectangle,
         [&](MapwPath *p) { nodes(p, [](MapwPathNodes *n) { n->xNodes[1][1] = 99; }); }, "X node 1 vertices"},
        {"Y vertex out of range", Rectangle,
         [&](MapwPath *p) { nodes(p, [](MapwPathNodes *n) { n->yNodes[1][0] = 99; }); }, "Y node 1 vertex 99"},
        {"trapezoid's portal beyond the portals", Rectangle,
         [](MapwPath *p) { p->planes[0].trapezoids[0].portalRight = 3; }, "trapezoid 0 portal 3 of 0"},
        {"list entry beyond the trapezoids", Rectangle, [](MapwPath *p) { p->planes[0].extraListEntries = {7}; },
         "list entry 0 names trapezoid 7"},
        {"portal run beyond the list", Rectangle,
         [](MapwPath *p) {
             MapwPathPortal portal = {{0}, 0, 1, 0};
             // The portal touches one trapezoid, so its run is one entry long. Starting at entry 1
             // it ends at 2, while the list has one entry. Its target, plane 0, exists, which
             // keeps the missing-plane check out of this case.
             portal.extraFirst = 1;
             p->planes[0].portals.push_back(portal);
         },
         "runs to list entry 2 of 1"},
        {"portal into a missing plane", Rectangle,
         [](MapwPath *p) { p->planes[0].portals.push_back({{0}, 3, 1, 0}); }, "leads to plane 3 of 1"},
        {"trapezoid inside out", Rectangle, [](MapwPath *p) { p->planes[0].trapezoids[0].topRightX = -5; },
         "inside out"},
        {"coordinate not a number", Rectangle, [](MapwPath *p) { p->planes[0].trapezoids[0].topY = NAN; },
         "not a number"},
        {"counts beyond the data", Rectangle, [](MapwPath *p) { p->planes[0].extraTrapezoidCount = 1000; },
         "plane 0 counts for"},
        {"obstacle cell beyond the circles", Rectangle,
         [](MapwPath *p) {
             // A single cell keeps the rest of the grid consistent: its run ends at circle 2, and
             // one circle is stored.
             p->grid.columns = p->grid.rows = 1;
             p->grid.cells = {{2, 0}};
             p->grid.circles = {{0, 0, 5}};
         },
         "obstacle cell 0 runs to circle 2 of 1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture is built anew for each case, so that edits do not add up and hide which
        // damage was refused.
        MapwPath path = c.fixture();
        c.edit(&path);
        LogCapture log;
        IPath::PathState *loaded = Load(path);
        EXPECT_EQ(loaded, nullptr);
        if (loaded)
            PathDestroy(loaded);
        // Exactly one refusal line is expected, so the loader must give up at the first damage it
        // reports. The next check ties that line to the intended damage, as a refusal for another
        // reason would also return null.
        EXPECT_EQ(log.Count("Path data refused: "), 1u);
        EXPECT_EQ(log.Count(c.logged), 1u);
    }
    // The undamaged fixtures load.
    for (MapwPath (*fixture)() : {Rectangle, Bridge}) {
        // Without this control the cases above could pass merely because the fixtures themselves
        // were refused.
        PathData good(Load(fixture()));
        EXPECT_NE(good.get(), nullptr);
    }
}

// Every cut of a chunk, and a wrong version, fails without a read past its
// end.
TEST(PathChunk, ShortOrForeignChunksFail) {
    const std::vector<uint8_t> bytes = MapwPathBloated(Bridge(), RECT);
    for (size_t length = 0; length < bytes.size(); ++length) {
        // The cut is copied into a vector of exactly that length, so a read past the end leaves
        // the buffer instead of quietly landing on the rest of the full chunk.
        IPath::PathState *loaded = LoadBytes(std::vector<uint8_t>(bytes.begin(), bytes.begin() + (long)length));
        EXPECT_EQ(loaded, nullptr) << length;
        if (loaded)
            PathDestroy(loaded);
    }
    std::vector<uint8_t> version = bytes;
    version[4] = 11;
    // Capturing starts after the loop, so the many refusals of short chunks do not enter the count
    // below.
    LogCapture log;
    EXPECT_EQ(LoadBytes(version), nullptr);
    EXPECT_EQ(log.Count("signature 0xeefe704c, version 11"), 1u);
}

// Path data of an empty map: no planes, and every query finds nothing.
TEST(PathChunk, CreatedPathDataHasNoPlanes) {
    const PathPoint2 start = {0, 0};
    PathData path(PathCreate(MAP_RECT, 1, &start));
    // A start point alone does not make the data non-empty; it is kept, as the count below shows,
    // but there is no plane for it to lie on.
    EXPECT_TRUE(PathIsEmpty(path.get()));
    EXPECT_TRUE(PathIsInSync(path.get()));
    ASSERT_EQ(path->staticData->startPoints.Count(), 1u);
    PathPoint points[4];
    // Preset to a value the query could not return with room for 4 points, so the 0 below proves
    // the query wrote it. It is set again before the trace for the same reason.
    u32 count = 9;
    PathFindPath(path.get(), At(0, 0), At(10, 10), 1000, 4, &count, points);
    EXPECT_EQ(count, 0u);
    count = 9;
    PathTraceDirection(path.get(), At(0, 0), {1, 0}, 100, PATH_TRACE_STOP, 4, &count, points);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(PathIsPointOnMap(path.get(), At(0, 0)), 0u);
    EXPECT_EQ(PathIsPointWalkable(path.get(), MAP_RECT, At(0, 0)), 0u);
    EXPECT_EQ(PathFindPropNode(path.get(), 0, 0), 0u);
}

} // namespace
} // namespace path_test
