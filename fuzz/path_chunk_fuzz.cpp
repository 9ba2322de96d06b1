// The bloated Path chunk's load on arbitrary bytes, then point location,
// path searches and direction traces on the path data it accepted, whatever
// its query structures (cycles included) and links.
//
// Input: 8 bytes of query (four 16-bit coordinates: the start and the goal
// within the map rect, and of a direction), then the bloated chunk.
// Properties: nothing crashes, asserts or runs away; a query writes at most
// the room it was given, each point on a plane of the data and in a
// trapezoid of that plane.
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/map/path/pathdata.h"
#include "fuzz/fuzz_support.h"
#include "tools/mapwrite/mapwrite.h"

namespace {

const float s_rect[4] = {-1024, -1024, 4096, 2048};
const MathRect s_mapRect = {s_rect[0], s_rect[1], s_rect[2], s_rect[3]};
constexpr u32 MAX_POINTS = 8;

MapwPathTrapezoid Trap(float bottomY, float bottomLeftX, float bottomRightX, float topY, float topLeftX,
                       float topRightX) {
    MapwPathTrapezoid t;
    t.bottomY = bottomY;
    t.bottomLeftX = bottomLeftX;
    t.bottomRightX = bottomRightX;
    t.topY = topY;
    t.topLeftX = topLeftX;
    t.topRightX = topRightX;
    return t;
}

fuzz::Bytes Seed(const MapwPath &path) {
    fuzz::Bytes out;
    for (uint32_t v : {0x4000u, 0x8000u, 0xA000u, 0x9000u})
        fuzz::PutNumber(&out, v, 2);
    fuzz::PutBytes(&out, MapwPathBloated(path, s_rect));
    return out;
}

void WriteSeeds(const std::string &dir) {
    MapwPath path;
    path.present = true;
    fuzz::WriteSeed(dir, "open", Seed(path));

    // A U-shaped corridor.
    MapwPathPlane u;
    u.trapezoids = {Trap(0, 0, 1000, 100, 0, 1000), Trap(100, 0, 100, 1000, 0, 100),
                    Trap(100, 900, 1000, 1000, 900, 1000)};
    u.trapezoids[0].above[0] = 1;
    u.trapezoids[0].above[1] = 2;
    u.trapezoids[1].below[0] = 0;
    u.trapezoids[2].below[0] = 0;
    path.planes = {u};
    fuzz::WriteSeed(dir, "corridor", Seed(path));

    // Two banks and a bridge plane joined by portals, one face closed, with
    // obstacle circles.
    MapwPathPlane ground, bridge;
    for (float x : {0.0f, 2000.0f}) {
        const uint32_t base = (uint32_t)ground.trapezoids.size();
        ground.trapezoids.push_back(Trap(0, x, x + 1000, 400, x, x + 1000));
        ground.trapezoids.push_back(Trap(400, x, x + 1000, 600, x, x + 1000));
        ground.trapezoids.push_back(Trap(600, x, x + 1000, 1000, x, x + 1000));
        ground.trapezoids[base].above[0] = base + 1;
        ground.trapezoids[base + 1].below[0] = base;
        ground.trapezoids[base + 1].above[0] = base + 2;
        ground.trapezoids[base + 2].below[0] = base + 1;
    }
    ground.trapezoids[1].portalRight = 0;
    ground.trapezoids[4].portalLeft = 1;
    ground.portals = {{{1}, 1, 5, 2}, {{4}, 1, 6, 1 | 4}};
    bridge.trapezoids = {Trap(400, 1000, 2000, 600, 1000, 2000)};
    bridge.trapezoids[0].portalLeft = 0;
    bridge.trapezoids[0].portalRight = 1;
    bridge.portals = {{{0}, 0, 5, 1}, {{0}, 0, 6, 2}};
    path.planes = {ground, bridge};
    path.props = {0, 7};
    std::vector<std::vector<MapwPathCircle>> cells(15);
    cells[6] = {{500, 500, 50}, {1000, 300, 100}};
    cells[7] = {{1000, 300, 100}};
    path.grid = MapwPathGridOf(s_rect, cells);
    fuzz::WriteSeed(dir, "bridge", Seed(path));

    // A structure with a cycle and a trapezoid linked to itself.
    MapwPath looped;
    looped.present = true;
    MapwPathPlane plane;
    plane.trapezoids = {Trap(0, 0, 1000, 1000, 0, 1000)};
    plane.trapezoids[0].above[0] = 0;
    plane.nodes = MapwPathSlabNodes(plane);
    plane.nodes.xNodes[1][2] = 0x40000000;
    plane.ownNodes = true;
    looped.planes = {plane};
    fuzz::WriteSeed(dir, "looped", Seed(looped));
}

// Every point names a plane of the data and a trapezoid of that plane.
void CheckPoints(const IPath::PathState *path, u32 count, const PathPoint *points) {
    FUZZ_CHECK(count <= MAX_POINTS);
    const IPath::CStaticData &data = *path->staticData;
    for (u32 i = 0; i < count; ++i) {
        FUZZ_CHECK(points[i].map < data.map.Count());
        const IPath::PathMap &plane = data.map[points[i].map];
        FUZZ_CHECK(points[i].trapezoid >= plane.trapezoids &&
                   points[i].trapezoid < plane.trapezoids + plane.trapezoidCount);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Reader in(data, size);
    float q[4];
    for (float &v : q)
        v = (float)in.Number(2) / 65535.0f;
    const fuzz::Bytes body = in.Rest();
    MsProgress progress;
    IPath::PathState *path =
        PathBloatData(s_mapRect, (u32)body.size(), body.empty() ? nullptr : body.data(), &progress);
    if (!path)
        return 0;
    const u32 planes = path->staticData->map.Count();
    const float w = s_rect[2] - s_rect[0], h = s_rect[3] - s_rect[1];
    PathPoint start = {s_rect[0] + q[0] * w, s_rect[1] + q[1] * h, 0, nullptr};
    PathPoint goal = {s_rect[0] + q[2] * w, s_rect[1] + q[3] * h, planes > 1 ? 1u : 0u, nullptr};
    const MathVec2 direction = {q[2] - 0.5f, q[3] - 0.5f};
    const float length = std::sqrt(direction.x * direction.x + direction.y * direction.y);
    const MathVec2 unit = length > 0 ? MathVec2{direction.x / length, direction.y / length} : MathVec2{1, 0};
    PathPoint points[MAX_POINTS];
    for (u32 map = 0; map < planes && map < 3; ++map) {
        start.map = map;
        PathPoint located;
        const IPath::Trapezoid *t = IPath::PathLocatePoint(path, start, &located);
        FUZZ_CHECK(located.trapezoid == t);
        if (t)
            CheckPoints(path, 1, &located);
        u32 count = 0;
        PathFindPath(path, start, goal, 20000, MAX_POINTS, &count, points);
        CheckPoints(path, count, points);
        for (u32 mode : {PATH_TRACE_SLIDE, PATH_TRACE_STOP}) {
            PathTraceDirection(path, start, unit, 3000, mode, MAX_POINTS, &count, points);
            CheckPoints(path, count, points);
        }
        PathIsPointWalkable(path, s_mapRect, start);
        PathDisableNode(path, planes - 1);
        PathFindPath(path, start, goal, 20000, MAX_POINTS, &count, points);
        CheckPoints(path, count, points);
        PathEnableNode(path, planes - 1);
    }
    // Nothing of a query stays behind.
    for (const IPath::PathNode *node : path->nodeOfTrapezoid)
        FUZZ_CHECK(!node);
    FUZZ_CHECK(path->nodeCache.IsEmpty() && !path->nodeList.Count() && !path->openSet.Count());
    PathDestroy(path);
    return 0;
}
