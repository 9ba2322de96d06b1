// The map API: queries and preferences (see map.h).
#include "engine/map/map.h"

#include <cmath>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/calltrace.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "engine/gr/grimage/grimage.h"
#include "engine/map/cubemap/cubemap.h"
#include "engine/map/mapwater.h"
#include "engine/map/occluders/occluders.h"
#include "engine/map/path/pathdebug.h"
#include "engine/map/props/props.h"
#include "engine/map/sight/sight.h"
#include "engine/model/model.h"
#include "engine/model/modelswitch.h"

namespace {

// Answers questions about the current map and hands changes to the module that holds the part
// concerned, such as terrain, path, props, sight or environment. The map comes from the calling
// context's property slot, as a rule through Current, which asserts that there is one. When the
// path engine has a mesh, altitude queries and the two path calls go to it; otherwise terrain,
// props and the path planner answer. Props and sight may be absent and are tested before use.
// Preferences live in variables here and in the terrain module, not in the map, so they can be set
// before a map exists.
constexpr float SAME_POINT_DISTANCE_SQ = 1.1920929e-7f; // 2^-23
// Added to the caller's limit for the search in MapFindPathLength; the result is still capped at
// the limit plus 1.
constexpr float PATH_LENGTH_SEARCH_MARGIN = 500.0f;
constexpr u32 PATH_LENGTH_POINTS = 20;
constexpr float RAY_LENGTH = 25000.0f;
// The sight flag that makes the ground block the line too.
constexpr u32 SIGHT_FLAG_TERRAIN = 0x10;
// Model geometry flags and the surface kinds they give.
constexpr u32 GEOMETRY_SURFACE_A = 0x100, GEOMETRY_SURFACE_B = 0x10, GEOMETRY_SURFACE_C = 0x80;
constexpr u32 SURFACE_KIND_A = 28, SURFACE_KIND_B = 40, SURFACE_KIND_C = 12;
// Keeps bits 2 to 5 of a tile type, so the kinds are multiples of 4 from 0 to 60.
constexpr u32 TILE_SURFACE_MASK = 0x3C;
constexpr u32 SURFACE_KIND_GROUND = 4;
// The red levels of the path-tile picture (5-6-5): the top one, 0x7800, for
// fully walkable ground.
constexpr u32 PATH_TILE_RED_LEVELS = 15;
// The smallest texture side the device takes.
constexpr u32 PATH_TILES_MIN_SIDE = 4;
// What the high-detail preference sets: the fog goes further, the ground
// cover, props and terrain show more.
constexpr float HIGH_DETAIL_FOG_SCALE = 1.55f;
constexpr float HIGH_DETAIL_FACTOR = 2.0f;
constexpr float HIGH_DETAIL_LOD_FACTOR = 10.0f;

u32 s_prefVisDebug;
u32 s_prefReflections = 1;
u32 s_prefHighDetail;
// Counts the calls of MapApplyPrefs, those without a map included, since the last IMapResetPrefs.
u32 s_prefsApplied;

// A map point handed to the path planner; the cell is the planner's own
// and not read.
PathPoint ToPathPoint(const MapPoint &point) {
    return {point.x, point.y, point.plane, nullptr};
}

// Room for the points of a path query, handed back to the caller as map
// points.
class CPathPoints {
public:
    // Up to 32 points stay in the inline array; a larger count gets a heap array, and Data then
    // returns that one.
    explicit CPathPoints(u32 count) {
        if (count > INLINE_POINTS)
            ArraySetCountExact(m_heap, count);
    }
    PathPoint *Data() { return m_heap.Count() ? m_heap.m_data : m_inline; }
    // Copies without a check: the count must fit both the room asked for in the constructor and
    // the caller's array.
    void CopyTo(u32 count, MapPoint *points) {
        const PathPoint *from = Data();
        for (u32 i = 0; i < count; ++i)
            points[i] = {from[i].x, from[i].y, from[i].map, PathPointGetCell(from[i])};
    }

private:
    static constexpr u32 INLINE_POINTS = 32;
    PathPoint m_inline[INLINE_POINTS];
    CArrayExact<PathPoint> m_heap;
};

// The slot is untyped, so the cast relies on nothing but a MapData being stored there. Code that
// must also work without a map reads the slot itself instead.
MapData *Current() {
    MapData *map = (MapData *)PropContextGetSlot(PROP_SLOT_MAP);
    ASSERT(map);
    return map;
}

Props *CurrentProps(const MapData *map) {
    return (Props *)map->props;
}

CEnvironment *CurrentEnv() {
    CEnvironment *env = (CEnvironment *)Current()->environment;
    ASSERT(env);
    return env;
}

// The prop index of a prop id, or -1 (also without props).
i32 FindProp(const MapData *map, u32 propId) {
    // The -1 must be tested before the result is cast to u32, or it becomes the index 0xFFFFFFFF.
    return map->props ? PropsFindById(CurrentProps(map), propId) : -1;
}

// The smallest power of two not below n: 5 gives 8, 8 stays 8, and 0 gives 1.
u32 NextPowerOfTwo(u32 n) {
    u32 p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

// The root is the fast table one, so two equal points give a small length rather than exactly 0.
float Distance2d(float ax, float ay, float bx, float by) {
    float d = (ax - bx) * (ax - bx) + (ay - by) * (ay - by);
    MathFastSqrt(&d);
    return d;
}

} // namespace

void MapGetRect(MathRect *rect) {
    ASSERT(rect);
    *rect = Current()->params.rect;
}

u32 MapGetId() {
    return Current()->id;
}

void MapSetId(u32 id) {
    Current()->id = id;
}

void MapGetElementSize(MathVec2 *size, u32 element) {
    ASSERT(size);
    // An element out of range is reported and gives a size of 0 by 0 instead of reaching the
    // terrain.
    if (!(element < MAP_ELEMENTS)) {
        AssertFail("element < MAP_ELEMENTS", __FILE__, __LINE__);
        *size = {0, 0};
        return;
    }
    TerrainGetElementSize(size, element);
}

void MapSetTerrainBudget(u32 budget) {
    TerrainSetBudget(Current()->terrain, budget);
}

void MapSetTerrainAutoUpdate(u32 on) {
    TerrainSetAutoUpdate(Current()->terrain, on);
}

// A path engine mesh, if there is one, answers alone. Otherwise the terrain gives the ground
// altitude, and for a plane other than 0 the prop surface is joined to it. With such a plane the
// prop lookup decides the result: when it fails, the call returns 0 while *altitude still holds
// the ground's value.
u32 MapQueryAltitude(const MapPoint &point, float radius, float *altitude, MathVec3 *normal) {
    ASSERT(altitude);
    const MapData *map = Current();
    if (PeHasMesh(map->pathEngine)) {
        // Negative z is up, so this is a level surface; it is set even when the mesh then finds
        // nothing.
        if (normal)
            *normal = {0, 0, -1.0f};
        return PeQueryAltitude(map->pathEngine, {point.x, point.y}, altitude) ? 1 : 0;
    }
    const MathRect &r = map->params.rect;
    float x = point.x;
    float y = point.y;
    // Negating the whole test lets a coordinate that is not a number in as well, since its
    // comparisons are false.
    if (!(x >= r.x0 && y >= r.y0 && x <= r.x1 && y <= r.y1)) {
        LogMsg(2, "MapQueryAltitude() invalid params point=(%f,%f,%u) mapRect=(%f,%f,%f,%f)", (double)x, (double)y,
               point.plane, (double)r.x0, (double)r.y0, (double)r.x1, (double)r.y1);
        // The clamp keeps one unit inside the edges, less on a narrower rect: with x from 0 to
        // 3072, 5000 becomes 3071 and -10 becomes 1. Once one coordinate is outside, both are
        // clamped, so a valid 0.5 moves to 1 too.
        const float mx = std::fmin(r.x1 - r.x0, 1.0f);
        const float my = std::fmin(r.y1 - r.y0, 1.0f);
        // A point that is not a number lands on the near edge.
        if (!(x > r.x0 + mx))
            x = r.x0 + mx;
        else if (x >= r.x1 - mx)
            x = r.x1 - mx;
        if (!(y > r.y0 + my))
            y = r.y0 + my;
        else if (y >= r.y1 - my)
            y = r.y1 - my;
    }
    u32 found = TerrainQueryAltitude(map->terrain, {x, y, radius}, altitude, normal);
    // Gives the caller and the prop query below a defined altitude when the terrain has none.
    if (!found)
        *altitude = 0;
    if (!point.plane)
        return found;
    // A prop surface: the higher of the ground and the surface (z grows
    // downwards). A plane that names no prop of this map has no surface.
    if (normal)
        *normal = {0, 0, -1.0f};
    const Props *props = CurrentProps(map);
    if (!props)
        return 0;
    u32 prop = 0, layer = 0;
    // Both outputs start at 0, and the prop index is checked against this map's count before use,
    // because the plane comes from the caller.
    PathGetProp(map->path, point.plane, &prop, &layer);
    if (prop >= PropsGetCount(props))
        return 0;
    float surface = 0;
    // The ground altitude found above serves as the height from which the surface is looked up.
    if (!PropsQueryAltitude(props, prop, layer, {x, y, *altitude}, radius, &surface))
        return 0;
    *altitude = std::fmin(*altitude, surface);
    return 1;
}

// A result of 0 can be a real altitude or a failed query, also one whose prop surface was not
// found though the ground was. Use MapQueryAltitude where the difference matters.
float MapGetAltitude(const MapPoint &point, float radius) {
    float altitude = 0;
    if (!MapQueryAltitude(point, radius, &altitude, nullptr))
        return 0;
    return altitude;
}

float MapQueryTerrainAltitude(const MathVec2 &point, float radius) {
    float altitude = 0;
    // Asks the terrain alone, without mesh, props or clamping, so the point must lie where the
    // terrain has an altitude; a miss asserts.
    const u32 found = TerrainQueryAltitude(Current()->terrain, {point.x, point.y, radius}, &altitude, nullptr);
    if (!found)
        AssertFail("found", __FILE__, __LINE__);
    return altitude;
}

void MapQueryGroundNormal(const MapPoint &point, float radius, MathVec3 *normal) {
    ASSERT(normal);
    // Planes other than the ground count as level here, without looking up the prop.
    if (point.plane) {
        *normal = {0, 0, -1.0f};
        return;
    }
    TerrainQueryNormal(Current()->terrain, {point.x, point.y, radius}, normal);
}

// Follows a straight line from the start by the vector `move` and returns the points of that walk;
// it does not search for a way round. MapFindPathEx does that.
void MapFindPath(const MapPoint &start, const MathVec2 &move, u32 flags, u32 maxCount, u32 *count,
                 MapPoint *points) {
    if (!maxCount)
        AssertFail("maxCount", __FILE__, __LINE__);
    if (!count)
        AssertFail("pathCount", __FILE__, __LINE__);
    if (!points)
        AssertFail("pathArray", __FILE__, __LINE__);
    const MapData *map = Current();
    CPathPoints path(maxCount);
    if (PeHasMesh(map->pathEngine)) {
        // The mesh gets the whole vector, a zero move included; the split into direction and
        // length below is for the path planner.
        PeTraceLine(map->pathEngine, ToPathPoint(start), move, flags, maxCount, count, path.Data());
        path.CopyTo(*count, points);
        if (!(*count <= maxCount))
            AssertFail("*pathCount <= maxCount", __FILE__, __LINE__);
        return;
    }
    float length = move.x * move.x + move.y * move.y;
    // The table square root of 0 is not 0: a zero move is told apart first.
    if (length == 0) {
        *count = 1;
        points[0] = start;
        return;
    }
    MathFastSqrt(&length);
    const MathVec2 direction = {move.x / length, move.y / length};
    // The walk is asked to go half a unit beyond the move: (3, 4) has length 5, so the direction
    // is about (0.6, 0.8) and the distance about 5.5.
    PathTraceDirection(map->path, ToPathPoint(start), direction, length + 0.5f, flags, maxCount, count, path.Data());
    path.CopyTo(*count, points);
    if (!(*count <= maxCount))
        AssertFail("*pathCount <= maxCount", __FILE__, __LINE__);
}

// Tries the cheap answers first: a goal at the start, then the mesh if there is one, then a
// straight walk, and last the planner's search. The limit goes to the two searches; a straight
// walk that reaches the goal is not held to it.
void MapFindPathEx(const MapPoint &start, const MapPoint &goal, float limit, u32 maxCount, u32 *count,
                   MapPoint *points) {
    ASSERT(maxCount);
    ASSERT(count);
    ASSERT(points);
    const MapData *map = Current();
    const float dx = goal.x - start.x;
    const float dy = goal.y - start.y;
    // Compares squares, so points within about 0.00035 units count as one. This also keeps the
    // length below from being 0 when dx and dy are divided by it.
    if (dx * dx + dy * dy <= SAME_POINT_DISTANCE_SQ) {
        *count = 1;
        points[0] = goal;
        return;
    }
    CPathPoints path(maxCount);
    if (PeHasMesh(map->pathEngine)) {
        PeFindPath(map->pathEngine, ToPathPoint(start), ToPathPoint(goal), 0, limit, maxCount, count, path.Data());
        path.CopyTo(*count, points);
        return;
    }
    // A straight walk first.
    const float length = Distance2d(goal.x, goal.y, start.x, start.y);
    // The extra half unit lets an unblocked walk end at or past the goal's distance, which the
    // test below requires, in spite of rounding in the length.
    PathTraceDirection(map->path, ToPathPoint(start), {dx / length, dy / length}, length + 0.5f, 1, maxCount, count,
                       path.Data());
    path.CopyTo(*count, points);
    if (*count) {
        MapPoint &last = points[*count - 1];
        // The walk counts if it got at least as far as the goal, ended on the goal's plane, and
        // the goal itself can be stood on.
        if (Distance2d(last.x, last.y, start.x, start.y) >= length && last.plane == goal.plane &&
            PathIsPointWalkable(map->path, map->params.rect, ToPathPoint(goal))) {
            // Pulls the overshoot back: with the goal 10 units away the walk may end at 10.5. The
            // goal's own plane and cell come with it.
            last = goal;
            // Earlier points on the goal merge into it.
            while (*count > 1 && points[*count - 2].x == goal.x && points[*count - 2].y == goal.y) {
                // The points start, goal, goal shrink from 3 to 2. The entry kept takes the goal's
                // plane and cell, which may differ although x and y match.
                points[*count - 2] = goal;
                --*count;
            }
            return;
        }
    }
    // The walk was blocked or ended elsewhere: the search overwrites its count and points.
    PathFindPath(map->path, ToPathPoint(start), ToPathPoint(goal), limit, maxCount, count, path.Data());
    path.CopyTo(*count, points);
}

// Measures the way between two points, as the crow flies or along the planner's path. This call
// uses the planner even when the path engine has a mesh.
float MapFindPathLength(const MapPoint &a, const MapPoint &b, float limit, u32 straight) {
    const MapData *map = Current();
    const MapPoint *first = &a;
    const MapPoint *second = &b;
    // Puts the higher plane first, then the greater y, so that swapping the arguments gives the
    // same search and length. From (0, 0) to (0, 10) on one plane the search starts at (0, 10).
    // With plane and y equal the given order stays.
    if (a.plane < b.plane || (a.plane == b.plane && b.y > a.y)) {
        first = &b;
        second = &a;
    }
    const float dx = first->x - second->x;
    const float dy = first->y - second->y;
    const float d2 = dx * dx + dy * dy;
    float length;
    // Points on one plane and at most a unit apart need no search. With `straight` set the planes
    // are not compared.
    if ((first->plane == second->plane && d2 <= 1.0f) || straight) {
        length = std::sqrt(d2);
    } else {
        PathPoint path[PATH_LENGTH_POINTS];
        u32 count = 0;
        PathFindPath(map->path, ToPathPoint(*first), ToPathPoint(*second), limit + PATH_LENGTH_SEARCH_MARGIN,
                     PATH_LENGTH_POINTS, &count, path);
        // No path reads as just beyond the limit, so a caller need only compare the result with
        // its limit.
        if (!count) {
            length = limit + 1.0f;
        } else {
            // The legs from the first point to the path and from the path to the second point are
            // added, so the sum covers the whole way even if the path leaves out its ends.
            length = Distance2d(first->x, first->y, path[0].x, path[0].y);
            for (u32 i = 1; i < count; ++i)
                length += Distance2d(path[i - 1].x, path[i - 1].y, path[i].x, path[i].y);
            length += Distance2d(path[count - 1].x, path[count - 1].y, second->x, second->y);
        }
    }
    // With a limit of 100 a way of 340 gives 101, while 100.4 stays as it is: a result above the
    // limit means too far, not how far.
    return std::fmin(length, limit + 1.0f);
}

u32 MapIsPointWalkable(const MapPoint &point) {
    const MapData *map = Current();
    return PathIsPointWalkable(map->path, map->params.rect, ToPathPoint(point));
}

u32 MapIsPointOnPathMap(const MapPoint &point) {
    return PathIsPointOnMap(Current()->path, ToPathPoint(point));
}

const MapMissionStart *MapGetMissionStart(u32 type, u32 index) {
    if (!(type < MAP_MISSION_START_TYPES))
        AssertFail("type < MAP_MISSION_START_TYPES", __FILE__, __LINE__);
    const CArray<MapMissionStart> &starts = Current()->mission.starts[type];
    // An index past the end gives null, so a caller can count up until then. The pointer leads
    // into the map's own array and must not outlive it.
    return index < starts.Count() ? &starts[index] : nullptr;
}

u32 MapGetMissionStartCount(u32 type) {
    if (!(type < MAP_MISSION_START_TYPES))
        AssertFail("type < MAP_MISSION_START_TYPES", __FILE__, __LINE__);
    return Current()->mission.starts[type].Count();
}

void MapGetDefaultCamera(MathVec3 *position, MathVec3 *direction) {
    const MapData *map = (const MapData *)PropContextGetSlot(PROP_SLOT_MAP);
    if (!map)
        AssertFail("map", __FILE__, __LINE__);
    ASSERT(position);
    ASSERT(direction);
    *position = map->mission.cameraPosition;
    *direction = map->mission.cameraDirection;
}

const MapLight *MapGetLights() {
    return Current()->light;
}

// --- Preferences ------------------------------------------------------------------------

u32 MapGetPref(u32 pref) {
    switch (pref) {
    case MAP_PREF_VIS_DEBUG:
        return s_prefVisDebug;
    case MAP_PREF_REFLECTIONS:
        return s_prefReflections;
    case MAP_PREF_TERRAIN_QUALITY:
        // The terrain module holds this value; there is no copy here to fall out of step.
        return TerrainPrefsGet(MAP_PREF_TERRAIN_QUALITY);
    case MAP_PREF_HIGH_DETAIL:
        return s_prefHighDetail;
    default:
        ASSERT_NO_VALID_CASE(pref);
        return 0;
    }
}

void MapSetPref(u32 pref, u32 value) {
    switch (pref) {
    case MAP_PREF_VIS_DEBUG:
        s_prefVisDebug = value;
        break;
    case MAP_PREF_REFLECTIONS:
        // Kept here for MapGetPref and handed to the terrain as well, which has its own use of it.
        s_prefReflections = value;
        TerrainPrefsSet(pref, value);
        break;
    case MAP_PREF_TERRAIN_QUALITY:
        TerrainPrefsSet(pref, value);
        break;
    case MAP_PREF_HIGH_DETAIL: {
        // Reduced to 0 or 1 so that the comparison with the stored value holds: 5 while the
        // preference is on is no change.
        const u32 on = value != 0;
        if (on == s_prefHighDetail)
            break;
        s_prefHighDetail = on;
        // The slot is read directly because the preference may be set without a map; the terrain
        // passed on below is then null.
        MapData *map = (MapData *)PropContextGetSlot(PROP_SLOT_MAP);
        EnvSetFogScale(on ? HIGH_DETAIL_FOG_SCALE : 1.0f);
        const float detail = on ? HIGH_DETAIL_FACTOR : 1.0f;
        // Zones and terrain take a whole number: 2.0 and 1.0 convert exactly, but a factor such as
        // 1.5 would be cut to 1 here while the props got 1.5.
        ZonesSetDetailFactor((u32)detail);
        PropsSetDetailFactor(detail);
        TerrainSetDetailFactor((u32)detail);
        TerrainSetLodFactor(map ? map->terrain : nullptr, on ? HIGH_DETAIL_LOD_FACTOR : 1.0f);
        ModelForceFullAnimation(on);
        ModelSuppressImpostors(on);
        break;
    }
    default:
        ASSERT_NO_VALID_CASE(pref);
    }
}

void MapApplyPrefs() {
    CallTraceNote("MapApplyPrefs");
    ++s_prefsApplied;
    if (MapIsCreated())
        TerrainPrefsApply(Current()->terrain);
}

void IMapResetPrefs() {
    // Has no other module to tell, so it is set directly; the rest go through MapSetPref to reach
    // theirs.
    s_prefVisDebug = 0;
    MapSetPref(MAP_PREF_REFLECTIONS, 1);
    MapSetPref(MAP_PREF_TERRAIN_QUALITY, 2);
    MapSetPref(MAP_PREF_HIGH_DETAIL, 0);
    s_prefsApplied = 0;
}

u32 IMapGetPrefsApplyCount() {
    return s_prefsApplied;
}

// --- Terrain ------------------------------------------------------------------------

u32 MapHasTerrain() {
    return Current()->terrain != nullptr;
}

void MapGetWorldRect(MathRect *rect) {
    TerrainGetFullVertexRect(rect, Current()->terrain);
}

u32 MapGetVertexRect(const MathRect &worldRect, u32 alignment, TerrainRect *vertexRect, TerrainCoord *origin,
                     TerrainDims *size) {
    if (!vertexRect)
        AssertFail("vertexRect", __FILE__, __LINE__);
    return TerrainGetVertexRect(Current()->terrain, worldRect, alignment, vertexRect, origin, size);
}

void MapGetTerrainRect(MapGridIterator *it, const MapVertexRect &rect) {
    TerrainGetHeightRect(it, Current()->terrain, rect);
}

void MapGetTerrainTileRect(MapGridIterator *it, const MapVertexRect &rect) {
    TerrainGetTileRect(it, Current()->terrain, rect);
}

const u32 *MapGetTerrainTileDims(u32 *count) {
    return TerrainGetTileDims(Current()->terrain, count);
}

HGrTexture MapGetTerrainLightTexture(const TerrainCoord &vertexCoord) {
    // The call wants a place for the level, which is not passed on to the caller.
    u32 level = 0;
    return TerrainGetLightTexture(Current()->terrain, vertexCoord, &level);
}

const u16 *MapGetTerrainShadowData(u32 *count) {
    return TerrainGetTileColors(Current()->terrain, count);
}

const MapVisData *MapGetVisData() {
    return Current()->visData;
}

u32 MapQueryTerrainLine(const MathVec3 &from, const MathVec3 &to, CArray<MathVec3> *lineVertices) {
    return TerrainQueryLine(Current()->terrain, from, to, lineVertices);
}

u32 MapIntersectTerrain(const MathVec3 &origin, const MathVec3 &direction, float *range) {
    return TerrainIntersectSegment(Current()->terrain, origin, direction, range);
}

void MapDebugTerrain(u32 flag) {
    (void)flag;
    // Switches over whatever the flag says, so a caller cannot ask for a given state.
    TerrainDebugToggle(Current()->terrain);
}

// --- Path ---------------------------------------------------------------------------

float MapQueryObstacle(const MathVec2 &start, const MathVec2 &v, float r, const MathRect &limitRect,
                       MathVec2 *obstacleCenter, float *obstacleRadius) {
    const MapData *map = Current();
    return PathQueryObstacle(map->path, map->params.rect, start, v, r, limitRect, obstacleCenter, obstacleRadius);
}

void MapPathSetPropEnabled(u32 propId, u32 layer, u32 enable) {
    MapData *map = Current();
    const i32 index = FindProp(map, propId);
    if (index == -1)
        return;
    // Node 0 is the ground and here means that the prop has no path surface for this layer;
    // nothing is switched then.
    const u32 node = PathFindPropNode(map->path, (u32)index, layer);
    if (!node)
        return;
    if (enable)
        PathEnableNode(map->path, node);
    else
        PathDisableNode(map->path, node);
}

u32 MapPathIsEmpty() {
    return PathIsEmpty(Current()->path);
}

void MapPathDebugDraw(u32 flag) {
    PathToggleDebugDraw(Current()->path, flag);
}

// Switches a picture of the path tiles on the terrain on or off. The map's pathTilesDebug is set
// last, so a return on the way leaves it clear and the next call tries again.
void MapDebugDrawPathTiles() {
    MapData *map = Current();
    if (map->pathTilesDebug) {
        TerrainSetDisplayMode(map->terrain, 0);
        map->pathTilesDebug = 0;
        return;
    }
    u32 tileDims[2];
    CArray<u8> tiles;
    PathGetTileMap(map->path, tileDims, &tiles);
    const u32 width = tileDims[0], height = tileDims[1];
    if (!width || !height)
        return;
    // The picture is a square with a power of two a side: 100 by 300 tiles give 128 and 512, hence
    // 512 by 512.
    const u32 wide = NextPowerOfTwo(width), high = NextPowerOfTwo(height);
    u32 side = wide > high ? wide : high;
    if (side < PATH_TILES_MIN_SIDE)
        side = PATH_TILES_MIN_SIDE;
    void **bits = GrImageAlloc(GR_FORMAT_RGB565, {side, side}, 1, nullptr);
    u16 *texels = (u16 *)bits[0];
    // Each pixel averages the walkability of the tiles its square covers (a
    // box filter); red grows with it.
    for (u32 py = 0; py < side; ++py) {
        // The start rounds down and the end up, so a pixel covers at least one tile even where
        // pixels outnumber tiles. With 3 tiles on 4 pixels, pixel 1 covers tiles 0 and 1, and the
        // last pixel ends at 3, not past it.
        const u32 ty0 = py * height / side, ty1 = ((py + 1) * height + side - 1) / side;
        for (u32 px = 0; px < side; ++px) {
            const u32 tx0 = px * width / side, tx1 = ((px + 1) * width + side - 1) / side;
            u32 walkable = 0, count = 0;
            for (u32 ty = ty0; ty < ty1; ++ty)
                for (u32 tx = tx0; tx < tx1; ++tx, ++count)
                    walkable += !tiles[ty * width + tx];
            // A tile byte of 0 counts as walkable. One walkable tile of two gives 1 * 15 / 2 = 7,
            // stored as 7 << 11 = 0x3800.
            const u32 level = count ? walkable * PATH_TILE_RED_LEVELS / count : 0;
            texels[py * side + px] = (u16)(level << 11);
        }
    }
    HGrTexture texture = GrTextureCreate(bits, GR_FORMAT_RGB565, {side, side}, 1, GR_TEXTURE_NO_MIPMAPS);
    // Freed before the texture is tested, so a failed creation does not leak the image.
    GrImageFree(bits);
    if (!texture)
        return;
    TerrainSetOverlayTexture(map->terrain, texture);
    // Gives back the reference from GrTextureCreate, which this function owns.
    HandleRelease(texture);
    TerrainSetDisplayMode(map->terrain, 1);
    map->pathTilesDebug = 1;
}

// --- Rays, sight and surfaces -------------------------------------------------------

u32 MapIntersectRay(const MathVec3 &origin, const MathVec3 &direction, MathVec3 *hit, u32 *plane) {
    ASSERT(hit);
    ASSERT(plane);
    const MapData *map = Current();
    // One t runs through both tests, in multiples of the direction: 25000 units if that has length
    // 1. The terrain gets it as the props left it and its hit resets the plane to 0, so the
    // terrain test must report just the hits nearer than the t it is given.
    float t = RAY_LENGTH;
    u32 found = 0;
    if (map->props) {
        const MathVec3 end = {origin.x + direction.x * t, origin.y + direction.y * t, origin.z + direction.z * t};
        u32 index = 0, layer = 0;
        if (PropsIntersectCollision(CurrentProps(map), origin, end, &t, &index, &layer)) {
            // The prop's collision layers count from 1, its surfaces from 0.
            *plane = PathFindPropNode(map->path, index, layer - 1);
            found = 1;
        }
    }
    if (TerrainIntersectSegment(map->terrain, origin, direction, &t)) {
        *plane = 0;
        found = 1;
    }
    if (!found) {
        *hit = {0, 0, 0};
        *plane = 0;
        return 0;
    }
    *hit = {origin.x + direction.x * t, origin.y + direction.y * t, origin.z + direction.z * t};
    return 1;
}

// *distance goes in as the farthest range of interest and is shortened by the hits. The loop
// relies on PropsIntersectModels accepting nothing farther than that, which makes the last prop
// noted the nearest. Index 0 is a real prop as well, so the return value alone tells a miss.
u32 MapIntersectProps(const MathVec3 &origin, const MathVec3 &direction, float *distance, u32 *propIndex) {
    ASSERT(distance);
    ASSERT(propIndex);
    const MapData *map = Current();
    *propIndex = 0;
    if (!map->props)
        return 0;
    const Props *props = CurrentProps(map);
    u32 hit = 0;
    for (u32 i = 0; i < PropsGetCount(props); ++i) {
        // The bounding cylinder first, on a copy: it only rules props out.
        float coarse = *distance;
        if (!PropsIntersectBounds(props, i, origin, direction, &coarse))
            continue;
        if (PropsIntersectModels(props, i, origin, direction, distance)) {
            *propIndex = i;
            hit = 1;
        }
    }
    return hit;
}

u32 MapQuerySight(const MathVec3 &from, const MathVec3 &to, u32 flags, float *fraction, float radius) {
    ASSERT(fraction);
    // A line without length is blocked by nothing; *fraction is left untouched.
    if (from.x == to.x && from.y == to.y && from.z == to.z)
        return 0;
    const MapData *map = Current();
    // A map without sight data has no blockers of this kind, but the ground below can still block.
    const u32 hit = map->sight ? SightQuery((Sight *)map->sight, from, to, flags, fraction, radius) : 0;
    float t = 1.0f;
    // The nearer blocker wins: a sight hit at 0.6 and ground at 0.4 give 0.4. The `!hit` comes
    // first because without a sight hit *fraction is no distance to compare with.
    if ((flags & SIGHT_FLAG_TERRAIN) && TerrainIntersectSegmentSimple(map->terrain, from, to, &t) &&
        (!hit || t < *fraction)) {
        *fraction = t;
        return 1;
    }
    return hit;
}

void MapSightSetPropState(u32 propId, u32 state) {
    const MapData *map = Current();
    if (map->sight)
        SightSetPropState((Sight *)map->sight, propId, state);
}

u32 MapQuerySurfaceType(const MapPoint &point) {
    const MapData *map = Current();
    // The plane is read as signed, so values from 0x80000000 up are treated as ground, like 0.
    if ((i32)point.plane > 0) {
        if (!map->props)
            return 0;
        u32 prop = 0, layer = 0;
        PathGetProp(map->path, point.plane, &prop, &layer);
        const Props *props = CurrentProps(map);
        if (prop >= PropsGetCount(props))
            return 0;
        HModel model = PropsGetModel(props, prop);
        if (!model)
            return 0;
        const u32 flags = ModelGetGeometryFlags(model);
        // The model reference is given back as soon as the flags are read, so the returns below
        // need no release.
        HandleRelease(model);
        // The order decides when several flags are set: 0x110 gives 28, not 40.
        if (flags & GEOMETRY_SURFACE_A)
            return SURFACE_KIND_A;
        if (flags & GEOMETRY_SURFACE_B)
            return SURFACE_KIND_B;
        if (flags & GEOMETRY_SURFACE_C)
            return SURFACE_KIND_C;
        return 0;
    }
    TerrainCoord coord;
    // A point without a terrain tile has kind 0, unlike a tile whose type holds no kind, which
    // counts as ground.
    if (!TerrainGetCoord(map->terrain, {point.x, point.y}, &coord))
        return 0;
    // A tile type of 0x2B gives 0x2B & 0x3C = 0x28, kind 40; 0x43 gives 0 and becomes the ground
    // kind 4.
    const u32 kind = TerrainGetTileType(map->terrain, coord) & TILE_SURFACE_MASK;
    return kind ? kind : SURFACE_KIND_GROUND;
}

// --- Props --------------------------------------------------------------------------

void MapPropsBlitTexture(u32 propId, u32 blitId) {
    const MapData *map = Current();
    // The slot comes with the game's command: one the models do not have is
    // refused here rather than asserted on there.
    if (blitId >= MODEL_NUM_TEX_BLITIDS) {
        LogMsg(2, "MapPropsBlitTexture() invalid texture slot %u for prop %u", blitId, propId);
        return;
    }
    // A prop id that this map does not have is passed over without a message.
    const i32 index = FindProp(map, propId);
    if (index != -1)
        PropsBlitTexture(CurrentProps(map), (u32)index, blitId);
}

void MapPropsPlaySequence(u32 propId, u32 sequenceId, u32 flags) {
    const MapData *map = Current();
    const i32 index = FindProp(map, propId);
    if (index != -1)
        PropsPlaySequence(CurrentProps(map), (u32)index, sequenceId, flags);
}

void MapPropsSetModelEntry(u32 propId, const float values[5]) {
    const MapData *map = Current();
    const i32 index = FindProp(map, propId);
    if (index != -1)
        PropsSetColorAdjust(CurrentProps(map), (u32)index, values);
}

void MapPropsSetEntry2(u32 propId, u32 userValue, PropsPainterProc painter) {
    const MapData *map = Current();
    const i32 index = FindProp(map, propId);
    if (index != -1)
        PropsSetPainter(CurrentProps(map), (u32)index, userValue, painter);
}

void MapPropsCycleVisMode() {
    const MapData *map = Current();
    if (map->props)
        PropsCycleVisMode(CurrentProps(map));
}

// Takes a prop index, as MapIntersectProps returns it, not a prop id like the calls above. Null
// without props or past the last one.
const char16_t *MapGetPropName(u32 propIndex) {
    const MapData *map = Current();
    if (!map->props || propIndex >= PropsGetCount(CurrentProps(map)))
        return nullptr;
    return PropsGetName(CurrentProps(map), propIndex);
}

// --- Environment, water, cube map, sound --------------------------------------------

void MapFadeEnvironment(u32 tagA, u32 tagB, float duration) {
    (void)duration; // the environment fades at its own pace
    EnvFade(CurrentEnv(), tagA, tagB);
}

void MapStartFireworks(const char16_t *texture0, const char16_t *texture1, const char16_t *texture2,
                       const char16_t *texture3, const char16_t *skyTexture, const char16_t *soundName, u32 palette) {
    EnvStartFireworks(CurrentEnv(), texture0, texture1, texture2, texture3, skyTexture, soundName, palette);
}

void MapStopFireworks() {
    EnvStopFireworks(CurrentEnv());
}

void MapGetSunParams(u32 type, EnvLightWords *out) {
    ASSERT(out);
    // Type 0 is the light as it is now, 1 the base light; another value asserts and writes nothing
    // to `out`.
    switch (type) {
    case 0:
        EnvGetCurrentLight(CurrentEnv(), out);
        break;
    case 1:
        EnvGetBaseLight(CurrentEnv(), out);
        break;
    default:
        ASSERT_NO_VALID_CASE(type);
    }
}

void MapSelectLightZone(u32 zone) {
    EnvSelectLightZone(CurrentEnv(), zone);
}

u32 MapGetEnvironmentState() {
    // The state reported is the environment's water type, nothing wider.
    return EnvGetWaterType(CurrentEnv());
}

float MapGetWaterLevel() {
    return MapWaterGetLevel((const MapWater *)Current()->water);
}

HGrTexture MapGetCubeMapTexture(const float point[3]) {
    return CubeMapGetTexture((CCubeMap *)Current()->cubeMap, point);
}

HGrTexture MapGetCubeMapSample(u32 which) {
    const MapData *map = (const MapData *)PropContextGetSlot(PROP_SLOT_MAP);
    // Without a map this returns null, where MapGetCubeMapTexture asserts.
    return map ? CubeMapGetSample((CCubeMap *)map->cubeMap, which) : nullptr;
}

void MapDebugSound() {
    (void)Current();
    // The report takes no map; the call of Current before it serves to assert that there is one.
    OccludersDebugReport();
}
