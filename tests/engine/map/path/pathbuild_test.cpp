// The path map build: the segment tree, the decomposition with its pruning,
// portals and writers, the terrain flood and the whole conversion of a
// map's Path chunk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <vector>

#include "engine/map/collision/collapi.h"
#include "engine/map/path/pathbuild.h"
#include "engine/map/path/pathflood.h"
#include "tests/engine/map/path/pathbuild_fixture.h"
#include "tests/support/model_archive_fixture.h"
#include "tools/pathcrc/flat_tag8.inc"
#include "tools/pathcrc/pathcrc.h"

namespace path_test {
namespace {

using IPath::IBuild::Segment;
using IPath::IBuild::SplitEntry;

Segment Seg(double ax, double ay, double bx, double by, i16 portal = -1) {
    Segment s = PathBuildSegment(ax, ay, bx, by, 0);
    s.portal = portal;
    return s;
}

// The segment tree cuts each new segment where it meets earlier ones and
// leaves out what earlier collinear segments cover.
TEST(PathBsp, SplitListsOfNewSegments) {
    struct Case {
        const char *what;
        std::vector<Segment> earlier;
        Segment segment;
        std::vector<SplitEntry> splits;
        double trimmedY0, trimmedY1;
    };
    const std::vector<Case> cases = {
        {"the first segment", {}, Seg(0, 0, 0, 100), {{0, 1}, {1, 1}}, 100, 0},
        {"starting where an earlier one ends", {Seg(0, 100, 100, 200)}, Seg(0, 0, 0, 100), {{0, 0}, {1, 1}}, 100, 0},
        {"crossing an earlier one", {Seg(-50, 50, 50, 50)}, Seg(0, 0, 0, 100), {{0, 1}, {0.5, 1}, {1, 1}}, 100, 0},
        {"through an earlier end", {Seg(0, 50, 50, 80)}, Seg(0, 0, 0, 100), {{0, 1}, {0.5, 0}, {1, 1}}, 100, 0},
        {"repeating an earlier one", {Seg(0, 0, 0, 100)}, Seg(0, 0, 0, 100), {}, 0, 0},
        {"within a chain of earlier ones", {Seg(0, -10, 0, 60), Seg(0, 60, 0, 120)}, Seg(0, 0, 0, 100), {}, 0, 0},
        {"half covered", {Seg(0, 50, 0, 150)}, Seg(0, 0, 0, 100), {{0.5, 0}, {1, 1}}, 50, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        IPath::IBuild::SegmentBsp *bsp = PathBspCreate(0);
        CArray<SplitEntry> splits;
        Segment trimmed;
        for (const Segment &e : c.earlier) {
            ArrayClear(splits);
            PathBspSplit(bsp, e, &trimmed, &splits);
        }
        ArrayClear(splits);
        PathBspSplit(bsp, c.segment, &trimmed, &splits);
        ASSERT_EQ(splits.Count(), c.splits.size());
        for (u32 i = 0; i < splits.Count(); ++i) {
            EXPECT_EQ(splits[i].t, c.splits[i].t) << i;
            EXPECT_EQ(splits[i].newVertex, c.splits[i].newVertex) << i;
        }
        if (splits.Count()) {
            EXPECT_EQ(trimmed.y0, c.trimmedY0);
            EXPECT_EQ(trimmed.y1, c.trimmedY1);
        }
        PathBspDestroy(bsp);
    }
}

// The trapezoids of a built map in list order, with their seeds.
struct Built {
    IPath::IBuild::CBuilder builder{0};
    CArray<IPath::IBuild::PortalSpan> spans;
    MsProgress progress;
    bool ok = false;
    Built(const std::vector<Segment> &segments, const std::vector<IPath::IBuild::SeedPoint> &seeds,
          const std::vector<IPath::IBuild::PortalSource> &portals = {}, u32 mapIndex = 0)
        : builder(mapIndex) {
        ok = builder.Build((u32)segments.size(), segments.data(), (u32)portals.size(), portals.data(),
                           (u32)seeds.size(), seeds.data(), &progress, &spans);
    }
    std::vector<const IPath::IBuild::BuildTrapezoid *> Trapezoids() const {
        std::vector<const IPath::IBuild::BuildTrapezoid *> out;
        for (const IPath::IBuild::BuildTrapezoid *t = builder.FirstTrapezoid(); t; t = t->next)
            out.push_back(t);
        return out;
    }
};

std::vector<Segment> Polygon(const std::vector<std::pair<double, double>> &corners) {
    std::vector<Segment> out;
    for (size_t i = 0; i < corners.size(); ++i) {
        const auto &a = corners[i], &b = corners[(i + 1) % corners.size()];
        out.push_back(Seg(a.first, a.second, b.first, b.second));
    }
    return out;
}

// A square keeps one trapezoid, the region of its seed; a seed outside
// every outline keeps the unbounded outside, which cannot be written.
TEST(PathDecomposition, SeedsChooseTheRegionsKept) {
    const std::vector<Segment> square = Polygon({{0, 0}, {0, 100}, {100, 100}, {100, 0}});
    Built inside(square, {{50, 50, 0}});
    ASSERT_TRUE(inside.ok);
    const auto kept = inside.Trapezoids();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0]->top.y, 100);
    EXPECT_EQ(kept[0]->bottom.y, 0);
    EXPECT_EQ(kept[0]->topLeftX, 0);
    EXPECT_EQ(kept[0]->topRightX, 100);
    EXPECT_EQ(inside.builder.Locate(50, 50), kept[0]);

    Built outside(square, {{500, 50, 0}});
    ASSERT_TRUE(outside.ok);
    CArray<u8> out;
    path_test::LogCapture log;
    outside.builder.Write(2, &out);
    EXPECT_TRUE(outside.builder.Failed());
    EXPECT_EQ(log.Count("Failure: Infinite trapezoid bounds"), 1u);

    Built none(square, {});
    EXPECT_EQ(none.builder.Root(), nullptr) << "no seed: the whole graph goes";
    EXPECT_EQ(none.builder.TrapezoidCount(), 0u);
}

// Crossing segments: the later one is cut at the crossing, the earlier one
// stays whole; the four arms' regions all stay reachable from one seed in
// an enclosing square.
TEST(PathDecomposition, CrossingAndRepeatedSegments) {
    std::vector<Segment> segments = Polygon({{0, 0}, {0, 100}, {100, 100}, {100, 0}});
    segments.push_back(Seg(20, 50, 80, 50));
    segments.push_back(Seg(50, 20, 50, 80));
    segments.push_back(Seg(20, 50, 80, 50)); // repeated: not inserted again
    Built built(segments, {{10, 10, 0}});
    ASSERT_TRUE(built.ok);
    for (double y = 5; y < 100; y += 10)
        for (double x = 5; x < 100; x += 10) {
            const IPath::IBuild::BuildTrapezoid *t = built.builder.Locate(x, y);
            ASSERT_NE(t, nullptr) << x << ", " << y;
            EXPECT_LE(t->bottom.y, y);
            EXPECT_GE(t->top.y, y);
        }
}

// A hole inside an outline holds no seed: its region goes.
TEST(PathDecomposition, HolesWithoutSeedsGo) {
    std::vector<Segment> outer = Polygon({{0, 0}, {0, 3000}, {3000, 3000}, {3000, 0}});
    for (u32 rotate = 0; rotate < 4; ++rotate) {
        std::vector<Segment> segments;
        for (u32 k = 0; k < 4; ++k)
            segments.push_back(outer[(k + rotate) % 4]);
        for (const Segment &s : Polygon({{1000, 1000}, {1000, 2000}, {2000, 2000}, {2000, 1000}}))
            segments.push_back(s);
        Built built(segments, {{500, 500, 0}});
        ASSERT_TRUE(built.ok);
        EXPECT_EQ(built.builder.Locate(1500, 1500), nullptr) << rotate;
        EXPECT_NE(built.builder.Locate(2500, 1500), nullptr) << rotate;
    }
}

// Two vertices closer than the quantum on the same side of a multiple of
// 0.01 are one vertex.
TEST(PathDecomposition, NearVerticesShareOneEntry) {
    std::vector<Segment> segments = Polygon({{0, 0}, {0, 100}, {100.004, 100}, {100, 0}});
    Built built(segments, {{50, 50, 0}});
    ASSERT_TRUE(built.ok);
    CArray<u8> out;
    built.builder.Write(2, &out);
    u32 vertices;
    memcpy(&vertices, out.m_data + 5 + 4, 4);
    EXPECT_EQ(vertices, 4u);
}

// A portal with trapezoids on both sides (a seed in each) into its own map
// becomes two portals, the closed face marked; into another map it fails the build.
TEST(PathDecomposition, DualSidedPortals) {
    std::vector<Segment> segments = Polygon({{0, 0}, {0, 100}, {200, 100}, {200, 0}});
    segments.push_back(Seg(100, 0, 100, 100, 0));
    {
        Built built(segments, {{50, 50, 0}, {150, 50, 0}}, {{0, 0, 7, IPath::SIDE_LEFT}});
        ASSERT_TRUE(built.ok);
        CArray<u8> out;
        built.builder.Write(2, &out);
        u32 portals;
        memcpy(&portals, out.m_data + 5 + 24, 4);
        ASSERT_EQ(portals, 2u);
        // The portals are the last 18 bytes: the first keeps its side, the
        // copy is the closed face.
        const u8 *p = out.m_data + out.Count() - 18;
        EXPECT_EQ(p[8], IPath::SIDE_LEFT);
        EXPECT_EQ(p[17], IPath::SIDE_CLOSED);
    }
    path_test::LogCapture log;
    Built other(segments, {{50, 50, 0}, {150, 50, 0}}, {{0, 1, 7, IPath::SIDE_LEFT}});
    EXPECT_FALSE(other.ok);
    EXPECT_EQ(log.Count("Failure: Dual-sided portal singleton at ("), 1u);
}

// The flood over a synthetic height grid of w x h samples whose sample
// (0, 0) lies at (0, 96 h): its segments and their extent.
struct Flood {
    std::vector<Segment> segments;
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    Flood(u32 w, u32 h, const std::function<float(u32 c, u32 r)> &height, std::vector<PathPoint2> starts,
          u32 mapClass = 3, u32 groundRule = 0, std::vector<MathVec2> portals = {}) {
        std::vector<float> heights;
        for (u32 r = 0; r < h; ++r)
            for (u32 c = 0; c < w; ++c)
                heights.push_back(height(c, r));
        CArray<Segment> out;
        PathFloodTerrain(mapClass, {w, h}, heights.data(), {0, 96.0f * (float)h}, groundRule, (u32)starts.size(),
                         starts.data(), (u32)portals.size(), portals.data(), &out);
        for (const Segment &s : out) {
            segments.push_back(s);
            x0 = std::min({x0, s.x0, s.x1});
            x1 = std::max({x1, s.x0, s.x1});
            y0 = std::min({y0, s.y0, s.y1});
            y1 = std::max({y1, s.y0, s.y1});
        }
    }
};

TEST(PathFlood, FlatGroundOutlinesTheTerrainExtent) {
    const Flood flat(16, 12, [](u32, u32) { return 0.0f; }, {{500, 500}});
    ASSERT_GE(flat.segments.size(), 4u);
    EXPECT_EQ(flat.x0, 0);
    EXPECT_EQ(flat.x1, 96.0 * 16);
    EXPECT_EQ(flat.y0, 0);
    EXPECT_EQ(flat.y1, 96.0 * 12);
    for (const Segment &s : flat.segments) {
        EXPECT_TRUE(s.y0 > s.y1 || (s.y0 == s.y1 && s.x0 > s.x1)) << "upper end first";
        EXPECT_EQ(s.vector.x, s.x1 - s.x0);
        EXPECT_EQ(s.portal, -1);
    }
    const Flood twice(16, 12, [](u32, u32) { return 0.0f; }, {{500, 500}, {900, 700}});
    EXPECT_EQ(twice.segments.size(), 2 * flat.segments.size()) << "each start point traces its region again";
    const Flood again(16, 12, [](u32, u32) { return 0.0f; }, {{500, 500}});
    for (size_t i = 0; i < flat.segments.size(); ++i) {
        const Segment &a = flat.segments[i], &b = again.segments[i];
        EXPECT_TRUE(a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1) << "the same shuffle";
    }
}

// Heights and slopes decide where the flood goes.
TEST(PathFlood, HeightsAndSlopesBoundTheFlood) {
    // High ground (every corner above 40) is blocked unless the ground rule
    // opens it; the start cell stays open either way.
    const auto high = [](u32 c, u32) { return c < 8 ? 0.0f : 100.0f; };
    const Flood blocked(16, 8, high, {{200, 400}});
    EXPECT_LE(blocked.x1, 96.0 * 8) << "the flood stops where the high ground starts";
    const Flood opened(16, 8, high, {{200, 400}}, 3, 1);
    EXPECT_EQ(opened.x1, 96.0 * 16);

    // A band falling at 37 degrees between flat ground: blocked for map
    // class 0 (above 35 degrees), walkable for class 3 (steep only above 40).
    const float fall = -96.0f * std::tan(37.0f * 3.14159265f / 180.0f);
    const auto band = [&](u32 c, u32) { return c < 6 ? 0.0f : (c < 10 ? fall * (float)(c - 6) : fall * 4); };
    const Flood lowClass(16, 8, band, {{200, 400}}, 0);
    EXPECT_LE(lowClass.x1, 96.0 * 7) << "too steep for class 0";
    const Flood highClass(16, 8, band, {{200, 400}}, 3);
    EXPECT_EQ(highClass.x1, 96.0 * 16) << "walkable for class 3";
}

// A flat map converts into one sound plane, the same bytes every time; its
// checksum is a reviewed golden value that every build (compiler,
// optimisation, sanitizer) must reproduce.
TEST(PathBuild, FlatTerrainBuildsOneSoundPlane) {
    BuildMap map(1, 1, [](float, float) { return 0.0f; });
    const std::vector<uint8_t> bloated = Convert(map, {{1500, 1500}});
    ASSERT_FALSE(bloated.empty());
    EXPECT_EQ(Convert(map, {{1500, 1500}}), bloated);
    EXPECT_EQ(BuiltChecksum(bloated), 0x04DB91BCu);
    PathData path(LoadBytes(bloated, map.rect));
    ASSERT_NE(path.get(), nullptr);
    ASSERT_EQ(path->staticData->map.Count(), 1u) << "no props, no collision: the ground alone";
    ExpectSound(path.get(), map.rect);
    PathPoint located;
    EXPECT_NE(IPath::PathLocatePoint(path.get(), {1500, 1500, 0, nullptr}, &located), nullptr);
    EXPECT_NE(IPath::PathLocatePoint(path.get(), {3000, 100, 0, nullptr}, &located), nullptr);
    // The tile raster covers the flooded ground: all but the few tiles of
    // the simplified outline's cut corner.
    u32 dims[2] = {}, open = 0;
    CArray<u8> tiles;
    PathGetTileMap(path.get(), dims, &tiles);
    ASSERT_EQ(dims[0], 32u);
    ASSERT_EQ(dims[1], 32u);
    for (u8 tile : tiles)
        open += tile == 0;
    EXPECT_GE(open, 32u * 32u - 8);
}

// The flat map's path maps byte for byte as worked out by hand from the
// flood, shuffle and decomposition rules (tools/pathcrc/flat-tag8-gen): the
// outline with its north-west corner cut leaves two trapezoids, the seed
// point's size field counts 16 a point, the nodes are numbered depth first.
TEST(PathBuild, FlatTerrainGivesTheHandDerivedBytes) {
    BuildMap map(1, 1, [](float, float) { return 0.0f; });
    const std::vector<uint8_t> maps = SubChunkData(Convert(map, {{1500, 1500}}), PATH_TAG_MAPS);
    const std::vector<uint8_t> expected(std::begin(kFlatMapTag8), std::end(kFlatMapTag8));
    ASSERT_EQ(maps.size(), expected.size());
    for (size_t i = 0; i < maps.size(); ++i)
        ASSERT_EQ(maps[i], expected[i]) << "first difference at byte " << i;
}

// Hills with a band too steep to walk: the flood stops at the band, so a
// point beyond it is not on the ground plane; the band's angle counts by
// the map's slope class.
TEST(PathBuild, SteepBandsDependOnTheSlopeClass) {
    const float fall = -std::tan(37.0f * 3.14159265f / 180.0f);
    BuildMap map(2, 1, [&](float x, float) {
        return x < 2000 ? 0.0f : (x < 2600 ? fall * (x - 2000) : fall * 600);
    });
    for (const u32 mapClass : {0u, 3u}) {
        SCOPED_TRACE(mapClass);
        const std::vector<uint8_t> bloated = Convert(map, {{1000, 1500}}, mapClass << 24);
        ASSERT_FALSE(bloated.empty());
        PathData path(LoadBytes(bloated, map.rect));
        ASSERT_NE(path.get(), nullptr);
        ExpectSound(path.get(), map.rect);
        PathPoint located;
        const bool beyond = IPath::FindTrapezoid(path.get(), {5000, 1500, 0, nullptr}) != nullptr;
        EXPECT_EQ(beyond, mapClass == 3) << "37 degrees: blocked in class 0, walkable in class 3";
        EXPECT_NE(IPath::PathLocatePoint(path.get(), {1000, 1500, 0, nullptr}, &located), nullptr);
    }
}

// A collision box (a polyline closed by repeating its first vertex) is cut
// out of the ground: its inside holds no seed and goes, and its portal
// edge lists the ground's trapezoids beside it.
TEST(PathBuild, CollisionBoxWithAPortal) {
    BuildMap map(1, 1, [](float, float) { return 0.0f; });
    const std::vector<uint8_t> chunk = MapwCollisionChunk(
        {{{1000, 1000, 1}, {1000, 2000, 0}, {2000, 2000, 0}, {2000, 1000, 0}, {1000, 1000, 0}}});
    CollisionData *collision = CollisionRead((u32)chunk.size(), chunk.data(), 1);
    ASSERT_NE(collision, nullptr);
    const std::vector<uint8_t> bloated = Convert(map, {{500, 500}}, 0, nullptr, collision);
    CollisionDestroy(collision);
    ASSERT_FALSE(bloated.empty());
    PathData path(LoadBytes(bloated, map.rect));
    ASSERT_NE(path.get(), nullptr);
    ExpectSound(path.get(), map.rect);
    EXPECT_NE(IPath::FindTrapezoid(path.get(), {500, 500, 0, nullptr}), nullptr);
    EXPECT_NE(IPath::FindTrapezoid(path.get(), {2500, 1500, 0, nullptr}), nullptr) << "beside the box";
    EXPECT_EQ(IPath::FindTrapezoid(path.get(), {1500, 1500, 0, nullptr}), nullptr) << "inside the box";
    const IPath::PathMap &ground = path->staticData->map[0];
    ASSERT_EQ(ground.portalCount, 1u);
    ASSERT_GE(ground.portals[0].trapezoidCount, 1u);
    for (u32 i = 0; i < ground.portals[0].trapezoidCount; ++i)
        EXPECT_EQ(ground.portals[0].trapezoids[i]->portalRight, 0u) << "west of the portal edge x = 1000";
}

// The bridge map converted as a whole (terrain, props, path): the ground
// keeps both banks and not the ditch, the bridge's halves are path maps 1
// and 2 joined by their portal, every plane passes the structural checks,
// the tile raster covers the banks, and a search from the west half
// crosses onto the east one.
class PathBridge : public ModelArchiveFixture {};

TEST_F(PathBridge, TwoPlanesOverTheDitch) {
    StoreModel(PATH_CRC_BRIDGE_ID, MapwBridgeModel());
    const MapwMap written = PathCrcBridgeMap();
    const std::vector<uint8_t> chunk = PathCrcConvertPath(written);
    ASSERT_FALSE(chunk.empty());
    EXPECT_EQ(PathCrcConvertPath(written), chunk) << "the same bytes every time";
    const MathRect rect = {written.rect[0], written.rect[1], written.rect[2], written.rect[3]};
    PathData path(LoadBytes(chunk, rect));
    ASSERT_NE(path.get(), nullptr);
    const IPath::CStaticData &data = *path->staticData;
    ASSERT_EQ(data.map.Count(), 3u) << "the ground and the bridge's two planes";
    ExpectSound(path.get(), rect);

    const struct {
        PathPoint at;
        bool walkable;
    } points[] = {
        {At(-2000, 0), true}, {At(2000, 0), true},     {At(0, 0), false},   {At(-500, 0, 1), true},
        {At(-100, 150, 1), true}, {At(100, 0, 1), false}, {At(500, 0, 2), true}, {At(100, -150, 2), true},
        {At(-100, 0, 2), false}, {At(0, 300, 1), false},
    };
    for (const auto &p : points)
        EXPECT_EQ(IPath::FindTrapezoid(path.get(), p.at) != nullptr, p.walkable)
            << p.at.x << ", " << p.at.y << " on plane " << p.at.map;

    // The halves' portals name each other; each lists its own side.
    const IPath::PathMap &west = data.map[1], &east = data.map[2];
    ASSERT_EQ(west.portalCount, 1u);
    ASSERT_EQ(east.portalCount, 1u);
    EXPECT_EQ(west.portals[0].pair, &east.portals[0]);
    EXPECT_EQ(west.portals[0].sides, IPath::SIDE_LEFT);
    EXPECT_EQ(east.portals[0].sides, IPath::SIDE_RIGHT);
    ASSERT_GE(west.portals[0].trapezoidCount, 1u);
    ASSERT_GE(east.portals[0].trapezoidCount, 1u);

    // Every tile that lies on the ground, its corners and centre, is open
    // (the raster samples one line a tile row, so tiles cut by a slanted
    // edge may stay closed); the ditch's bed is not.
    u32 dims[2] = {}, open = 0;
    CArray<u8> tiles;
    PathGetTileMap(path.get(), dims, &tiles);
    ASSERT_EQ(dims[0], 64u);
    ASSERT_EQ(dims[1], 64u);
    const u32 width = dims[0], height = dims[1];
    for (u32 row = 0; row < height; ++row)
        for (u32 column = 0; column < width; ++column) {
            const float x = rect.x0 + 96.0f * (float)column, y = rect.y1 - 96.0f * (float)row;
            const PathPoint samples[5] = {At(x, y), At(x + 96, y), At(x, y - 96), At(x + 96, y - 96),
                                          At(x + 48, y - 48)};
            bool ground = true;
            for (const PathPoint &p : samples)
                ground = ground && IPath::FindTrapezoid(path.get(), p);
            if (ground) {
                ++open;
                ASSERT_EQ(tiles[row * width + column], 0) << x << ", " << y;
            }
        }
    EXPECT_GE(open, 50u * 60u) << "both banks";
    EXPECT_EQ(tiles[32 * width + 32], 1) << "the ditch";

    // From the west half onto the east one: the path crosses the portal
    // with a point on it that leads to plane 2.
    PathPoint found[8];
    u32 count = 0;
    PathFindPath(path.get(), At(-600, 100, 1), At(600, -100, 2), 100000, 8, &count, found);
    ASSERT_GE(count, 2u);
    EXPECT_NEAR(found[0].x, 0, 0.01f);
    EXPECT_EQ(found[0].map, 2u);
    EXPECT_EQ(found[count - 1].x, 600);
    EXPECT_EQ(found[count - 1].y, -100);
    EXPECT_EQ(found[count - 1].map, 2u);
}

// Start points seed on multiples of 4 units; one outside the map's range
// fails the conversion with a log line.
TEST(PathBuild, StartPointsSeedOnMultiplesOfFour) {
    BuildMap map(1, 1, [](float, float) { return 0.0f; });
    const std::vector<uint8_t> bloated = Convert(map, {{1505.6f, 1494.4f}, {1001.6f, 998.4f}});
    ASSERT_FALSE(bloated.empty());
    PathData path(LoadBytes(bloated, map.rect));
    ASSERT_NE(path.get(), nullptr);
    const IPath::PathMap &plane = path->staticData->map[0];
    ASSERT_EQ(plane.pointCount, 2u);
    EXPECT_EQ(plane.points[0].x, 1504.0f);
    EXPECT_EQ(plane.points[0].y, 1492.0f);
    EXPECT_EQ(plane.points[1].x, 1000.0f);
    EXPECT_EQ(plane.points[1].y, 996.0f);

    LogCapture log;
    EXPECT_TRUE(Convert(map, {{1500, 1500}, {200000.0f, 0}}).empty());
    EXPECT_EQ(log.Count("lies outside the map's range"), 1u);
}

// The path maps are built one map index after the other: a gap in the
// segments' map indices fails the build with a log line, and a path map
// whose outline holds no seed point is written empty and logged.
TEST(PathBuild, MapIndexGapsFailAndSeedlessMapsAreEmpty) {
    const auto square = [](i16 map, double at) {
        std::vector<Segment> s = Polygon({{at, at}, {at, at + 100}, {at + 100, at + 100}, {at + 100, at}});
        for (Segment &seg : s)
            seg.map = map;
        return s;
    };
    struct Case {
        const char *what;
        std::vector<i16> maps; // one square per entry, of that map index
        std::vector<i16> seeded;
        bool ok;
        const char *logged;
        u32 built;
    };
    const Case cases[] = {
        {"maps 0 and 1", {0, 1}, {0, 1}, true, nullptr, 2},
        {"map 2 after map 0", {0, 2}, {0, 2}, false, "after path map 0 the segments go on with map 2", 1},
        {"map 1 without a seed", {0, 1}, {0}, true, "Path map 1 holds no seed point's region and is written empty", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CArray<Segment> segments;
        CArray<IPath::IBuild::PortalSource> portals;
        CArray<IPath::IBuild::SeedPoint> seeds;
        for (size_t i = 0; i < c.maps.size(); ++i)
            for (const Segment &s : square(c.maps[i], 200.0 * (double)i))
                ArrayAdd(segments, s);
        for (size_t i = 0; i < c.seeded.size(); ++i)
            ArrayAdd(seeds, IPath::IBuild::SeedPoint{200.0 * (double)i + 50, 200.0 * (double)i + 50, c.seeded[i]});
        LogCapture log;
        MsProgress progress;
        CArray<u8> out;
        EXPECT_EQ(PathBuildMaps(2, 0, segments, portals, seeds, &progress, &out), c.ok);
        u32 built = 0;
        ASSERT_GE(out.Count(), 4u);
        memcpy(&built, out.m_data, 4);
        EXPECT_EQ(built, c.built) << "the count of path maps written";
        if (c.logged) {
            EXPECT_EQ(log.Count(c.logged), 1u);
        } else {
            EXPECT_EQ(log.Total(), 0u);
        }
    }
}

// Ground too steep to stand on anywhere floods nothing: the conversion
// fails with a log line.
TEST(PathBuild, NoWalkableGroundFailsTheConversion) {
    BuildMap map(1, 1, [](float x, float) { return ((int)(x / 96.0f) % 2) ? -300.0f : 0.0f; });
    LogCapture log;
    EXPECT_TRUE(Convert(map, {{1500, 1500}}).empty());
    EXPECT_EQ(log.Count("the terrain flood found no walkable ground"), 1u);
}

} // namespace
} // namespace path_test
