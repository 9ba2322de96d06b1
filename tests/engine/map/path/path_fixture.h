// Path data for the planner's tests: small planes written by the map
// writer's path writer and loaded through the planner's own loader, and the
// log lines the planner writes meanwhile.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "engine/map/mapdata.h"
#include "engine/map/path/pathdata.h"
#include "engine/map/services/msprogress.h"
#include "tools/mapwrite/mapwrite.h"

namespace path_test {

// A map rect wider than every fixture.
constexpr float RECT[4] = {-1024.0f, -1024.0f, 4096.0f, 2048.0f};
constexpr MathRect MAP_RECT = {RECT[0], RECT[1], RECT[2], RECT[3]};

// A trapezoid from its bottom and top lines: y, left x and right x each.
inline MapwPathTrapezoid Trap(float bottomY, float bottomLeftX, float bottomRightX, float topY, float topLeftX,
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

// Links b above a.
inline void Stack(MapwPathPlane *plane, uint32_t a, uint32_t b, uint32_t slotA = 0, uint32_t slotB = 0) {
    plane->trapezoids[a].above[slotA] = b;
    plane->trapezoids[b].below[slotB] = a;
}

inline MapwPath Planes(std::vector<MapwPathPlane> planes) {
    MapwPath path;
    path.present = true;
    path.planes = std::move(planes);
    return path;
}

// One rectangle, x 0..1000, y 0..1000.
inline MapwPath Rectangle() {
    MapwPathPlane plane;
    plane.trapezoids = {Trap(0, 0, 1000, 1000, 0, 1000)};
    return Planes({plane});
}

// Three stacked trapezoids: 0 (y 0..500) and 1 (y 500..800), both x
// 0..1000, and 2 (y 800..1000) narrowing to x 0..800 at its top, its right
// edge at 45 degrees.
inline MapwPath Stacked() {
    MapwPathPlane plane;
    plane.trapezoids = {Trap(0, 0, 1000, 500, 0, 1000), Trap(500, 0, 1000, 800, 0, 1000),
                        Trap(800, 0, 1000, 1000, 0, 800)};
    Stack(&plane, 0, 1);
    Stack(&plane, 1, 2);
    return Planes({plane});
}

// A U-shaped corridor: 0 the bottom (y 0..100, x 0..1000), with the arms 1
// (x 0..100) and 2 (x 900..1000) above it up to y 1000.
inline MapwPath UCorridor() {
    MapwPathPlane plane;
    plane.trapezoids = {Trap(0, 0, 1000, 100, 0, 1000), Trap(100, 0, 100, 1000, 0, 100),
                        Trap(100, 900, 1000, 1000, 900, 1000)};
    Stack(&plane, 0, 1, 0, 0);
    Stack(&plane, 0, 2, 1, 0);
    return Planes({plane});
}

// A river (x 1000..2000) between the west bank (x 0..1000) and the east
// bank (x 2000..3000), each three trapezoids (y 0..400, 400..600,
// 600..1000), crossed by a bridge (plane 1, y 400..600) joined to the banks'
// middle trapezoids by two portals. The east bank's face of the east portal
// is closed: the bridge leads onto the east bank but not back.
enum : uint32_t { WEST_LOW, WEST_MID, WEST_HIGH, EAST_LOW, EAST_MID, EAST_HIGH };
inline MapwPath Bridge() {
    MapwPathPlane ground;
    for (float x : {0.0f, 2000.0f}) {
        ground.trapezoids.push_back(Trap(0, x, x + 1000, 400, x, x + 1000));
        ground.trapezoids.push_back(Trap(400, x, x + 1000, 600, x, x + 1000));
        ground.trapezoids.push_back(Trap(600, x, x + 1000, 1000, x, x + 1000));
    }
    Stack(&ground, WEST_LOW, WEST_MID);
    Stack(&ground, WEST_MID, WEST_HIGH);
    Stack(&ground, EAST_LOW, EAST_MID);
    Stack(&ground, EAST_MID, EAST_HIGH);
    ground.trapezoids[WEST_MID].portalRight = 0;
    ground.trapezoids[EAST_MID].portalLeft = 1;
    ground.portals = {{{WEST_MID}, 1, 5, IPath::SIDE_RIGHT},
                      {{EAST_MID}, 1, 6, IPath::SIDE_LEFT | IPath::SIDE_CLOSED}};
    MapwPathPlane bridge;
    bridge.trapezoids = {Trap(400, 1000, 2000, 600, 1000, 2000)};
    bridge.trapezoids[0].portalLeft = 0;
    bridge.trapezoids[0].portalRight = 1;
    bridge.portals = {{{0}, 0, 5, IPath::SIDE_LEFT}, {{0}, 0, 6, IPath::SIDE_RIGHT}};
    MapwPath path = Planes({ground, bridge});
    path.props = {0, 7};
    return path;
}

// Ground (x 0..3000, y 0..1000) under a deck (plane 1, x 1000..2000, y
// 400..600) that no portal joins to it.
inline MapwPath Overpass() {
    MapwPathPlane ground, deck;
    ground.trapezoids = {Trap(0, 0, 3000, 1000, 0, 3000)};
    deck.trapezoids = {Trap(400, 1000, 2000, 600, 1000, 2000)};
    return Planes({ground, deck});
}

// The ground as one open trapezoid over `rect` and, after it, one plane
// without walkable area for each further entry of `props` (a prop index;
// a prop repeated has its next layer).
inline MapwPath PropPlanes(const MathRect &rect, std::vector<uint16_t> props) {
    MapwPathPlane ground;
    ground.trapezoids = {Trap(rect.y0, rect.x0, rect.x1, rect.y1, rect.x0, rect.x1)};
    std::vector<MapwPathPlane> planes(props.size() < 1 ? 1 : props.size());
    planes[0] = ground;
    MapwPath path = Planes(planes);
    path.props = std::move(props);
    return path;
}

inline IPath::PathState *LoadBytes(const std::vector<uint8_t> &bytes, const MathRect &rect = MAP_RECT) {
    MsProgress progress;
    return PathBloatData(rect, (u32)bytes.size(), bytes.empty() ? nullptr : bytes.data(), &progress);
}

inline IPath::PathState *Load(const MapwPath &path, const MathRect &rect = MAP_RECT) {
    return LoadBytes(MapwPathBloated(path, RECT), rect);
}

inline PathPoint At(float x, float y, u32 map = 0) {
    return {x, y, map, nullptr};
}

// An expected path point.
struct Expected {
    float x, y;
    u32 map;
};

// The points match the expected ones within `tolerance`, each with its
// trapezoid.
inline void ExpectPoints(const std::vector<PathPoint> &points, const std::vector<Expected> &expected,
                         float tolerance) {
    ASSERT_EQ(points.size(), expected.size());
    for (size_t i = 0; i < points.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(points[i].x, expected[i].x, tolerance);
        EXPECT_NEAR(points[i].y, expected[i].y, tolerance);
        EXPECT_EQ(points[i].map, expected[i].map);
        EXPECT_NE(points[i].trapezoid, nullptr);
    }
}

// Gives the map the path data loaded from `path`'s bloated chunk over
// `pathRect` in place of its own.
inline void GiveMapPath(MapData *map, const MapwPath &path, const MathRect &pathRect) {
    const float rect[4] = {pathRect.x0, pathRect.y0, pathRect.x1, pathRect.y1};
    const std::vector<uint8_t> bytes = MapwPathBloated(path, rect);
    MsProgress progress;
    IPath::PathState *loaded = PathBloatData(pathRect, (u32)bytes.size(), bytes.data(), &progress);
    ASSERT_NE(loaded, nullptr);
    PathDestroy(map->path);
    map->path = loaded;
}

// The same over the map's own rect.
inline void GiveMapPath(MapData *map, const MapwPath &path) {
    GiveMapPath(map, path, map->params.rect);
}

// Collects the log lines written while it lives.
class LogCapture {
public:
    LogCapture() {
        Lines().clear();
        LogHandlerAdd(Collect);
    }
    ~LogCapture() { LogHandlerRemove(Collect); }
    // The lines that contain `text`.
    size_t Count(const std::string &text) const {
        size_t n = 0;
        for (const std::u16string &line : Lines())
            n += std::string(line.begin(), line.end()).find(text) != std::string::npos;
        return n;
    }
    size_t Total() const { return Lines().size(); }

private:
    static std::vector<std::u16string> &Lines() {
        static std::vector<std::u16string> s_lines;
        return s_lines;
    }
    static void Collect(int, const char16_t *text) { Lines().push_back(text); }
};

// Path data that is destroyed with the test.
class PathData {
public:
    explicit PathData(IPath::PathState *path) : m_path(path) {}
    ~PathData() {
        if (m_path)
            PathDestroy(m_path);
    }
    PathData(const PathData &) = delete;
    PathData &operator=(const PathData &) = delete;
    IPath::PathState *operator->() const { return m_path; }
    IPath::PathState *get() const { return m_path; }

private:
    IPath::PathState *m_path;
};

} // namespace path_test
