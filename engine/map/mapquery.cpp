// The map API: queries and preferences (see map.h).
#include "engine/map/map.h"

#include <cmath>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/calltrace.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "engine/model/modelswitch.h"

namespace {

constexpr float SAME_POINT_DISTANCE_SQ = 1.1920929e-7f; // 2^-23
constexpr float PATH_LENGTH_SEARCH_MARGIN = 500.0f;
constexpr u32 PATH_LENGTH_POINTS = 20;

u32 s_prefVisDebug;
u32 s_prefReflections = 1;
u32 s_prefHighDetail;
u32 s_prefsApplied;

MapData *Current() {
    MapData *map = (MapData *)PropContextGetSlot(PROP_SLOT_MAP);
    ASSERT(map);
    return map;
}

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
    if (!(element < MAP_ELEMENTS)) {
        AssertFail("element < MAP_ELEMENTS", __FILE__, __LINE__);
        *size = {0, 0};
        return;
    }
    *size = TerrainGetElementSize(element);
}

void MapSetTerrainBudget(u32 budget) {
    TerrainSetBudget(Current()->terrain, budget);
}

void MapSetTerrainAutoUpdate(u32 on) {
    TerrainSetAutoUpdate(Current()->terrain, on);
}

u32 MapQueryAltitude(const MapPoint &point, float radius, float *altitude, MathVec3 *normal) {
    ASSERT(altitude);
    const MapData *map = Current();
    const MathRect &r = map->params.rect;
    float x = point.x;
    float y = point.y;
    if (!(x >= r.x0 && y >= r.y0 && x <= r.x1 && y <= r.y1)) {
        LogMsg(2, "MapQueryAltitude() invalid params point=(%f,%f,%u) mapRect=(%f,%f,%f,%f)", (double)x, (double)y,
               point.plane, (double)r.x0, (double)r.y0, (double)r.x1, (double)r.y1);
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
    if (!found)
        *altitude = 0;
    if (!point.plane)
        return found;
    // A prop surface: the higher of the ground and the surface. Without props
    // no surface is found.
    if (normal)
        *normal = {0, 0, -1.0f};
    return 0;
}

float MapGetAltitude(const MapPoint &point, float radius) {
    float altitude = 0;
    if (!MapQueryAltitude(point, radius, &altitude, nullptr))
        return 0;
    return altitude;
}

float MapQueryTerrainAltitude(const MathVec2 &point, float radius) {
    float altitude = 0;
    const u32 found = TerrainQueryAltitude(Current()->terrain, {point.x, point.y, radius}, &altitude, nullptr);
    if (!found)
        AssertFail("found", __FILE__, __LINE__);
    return altitude;
}

void MapQueryGroundNormal(const MapPoint &point, float radius, MathVec3 *normal) {
    ASSERT(normal);
    if (point.plane) {
        *normal = {0, 0, -1.0f};
        return;
    }
    TerrainQueryNormal(Current()->terrain, {point.x, point.y, radius}, normal);
}

void MapFindPath(const MapPoint &start, const MathVec2 &move, u32 flags, u32 maxCount, u32 *count,
                 MapPoint *points) {
    if (!maxCount)
        AssertFail("maxCount", __FILE__, __LINE__);
    if (!count)
        AssertFail("pathCount", __FILE__, __LINE__);
    if (!points)
        AssertFail("pathArray", __FILE__, __LINE__);
    const MapData *map = Current();
    float length = move.x * move.x + move.y * move.y;
    MathFastSqrt(&length);
    if (length == 0) {
        *count = 1;
        points[0] = start;
        return;
    }
    const MathVec2 direction = {move.x / length, move.y / length};
    PathTraceDirection(map->path, start, direction, length + 0.5f, flags, maxCount, count, points);
    if (!(*count <= maxCount))
        AssertFail("*pathCount <= maxCount", __FILE__, __LINE__);
}

void MapFindPathEx(const MapPoint &start, const MapPoint &goal, float limit, u32 maxCount, u32 *count,
                   MapPoint *points) {
    ASSERT(maxCount);
    ASSERT(count);
    ASSERT(points);
    const MapData *map = Current();
    const float dx = goal.x - start.x;
    const float dy = goal.y - start.y;
    if (dx * dx + dy * dy <= SAME_POINT_DISTANCE_SQ) {
        *count = 1;
        points[0] = goal;
        return;
    }
    // A straight walk first.
    const float length = Distance2d(goal.x, goal.y, start.x, start.y);
    PathTraceDirection(map->path, start, {dx / length, dy / length}, length + 0.5f, 1, maxCount, count, points);
    if (*count) {
        MapPoint &last = points[*count - 1];
        if (Distance2d(last.x, last.y, start.x, start.y) >= length && last.plane == goal.plane &&
            PathIsPointWalkable(map->path, map->params, goal)) {
            last = goal;
            // Earlier points on the goal merge into it.
            while (*count > 1 && points[*count - 2].x == goal.x && points[*count - 2].y == goal.y) {
                points[*count - 2] = goal;
                --*count;
            }
            return;
        }
    }
    PathFindPath(map->path, start, goal, limit, maxCount, count, points);
}

float MapFindPathLength(const MapPoint &a, const MapPoint &b, float limit, u32 straight) {
    const MapData *map = Current();
    const MapPoint *first = &a;
    const MapPoint *second = &b;
    if (a.plane < b.plane || (a.plane == b.plane && b.y > a.y)) {
        first = &b;
        second = &a;
    }
    const float dx = first->x - second->x;
    const float dy = first->y - second->y;
    const float d2 = dx * dx + dy * dy;
    float length;
    if ((first->plane == second->plane && d2 <= 1.0f) || straight) {
        length = std::sqrt(d2);
    } else {
        MapPoint path[PATH_LENGTH_POINTS];
        u32 count = 0;
        PathFindPath(map->path, *first, *second, limit + PATH_LENGTH_SEARCH_MARGIN, PATH_LENGTH_POINTS, &count,
                     path);
        if (!count) {
            length = limit + 1.0f;
        } else {
            length = Distance2d(first->x, first->y, path[0].x, path[0].y);
            for (u32 i = 1; i < count; ++i)
                length += Distance2d(path[i - 1].x, path[i - 1].y, path[i].x, path[i].y);
            length += Distance2d(path[count - 1].x, path[count - 1].y, second->x, second->y);
        }
    }
    return std::fmin(length, limit + 1.0f);
}

u32 MapIsPointWalkable(const MapPoint &point) {
    const MapData *map = Current();
    return PathIsPointWalkable(map->path, map->params, point);
}

u32 MapIsPointOnPathMap(const MapPoint &point) {
    return PathIsPointOnMap(Current()->path, point);
}

const MapMissionStart *MapGetMissionStart(u32 type, u32 index) {
    if (!(type < MAP_MISSION_START_TYPES))
        AssertFail("type < MAP_MISSION_START_TYPES", __FILE__, __LINE__);
    const CArray<MapMissionStart> &starts = Current()->mission.starts[type];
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
        s_prefReflections = value;
        TerrainPrefsSet(pref, value);
        break;
    case MAP_PREF_TERRAIN_QUALITY:
        TerrainPrefsSet(pref, value);
        break;
    case MAP_PREF_HIGH_DETAIL: {
        const u32 on = value != 0;
        if (on == s_prefHighDetail)
            break;
        s_prefHighDetail = on;
        MapData *map = (MapData *)PropContextGetSlot(PROP_SLOT_MAP);
        TerrainSetLodFactor(map ? map->terrain : nullptr, on ? 10.0f : 1.0f);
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
        TerrainPrefsApply();
}

void IMapResetPrefs() {
    s_prefVisDebug = 0;
    MapSetPref(MAP_PREF_REFLECTIONS, 1);
    MapSetPref(MAP_PREF_TERRAIN_QUALITY, 2);
    MapSetPref(MAP_PREF_HIGH_DETAIL, 0);
    s_prefsApplied = 0;
}

u32 IMapGetPrefsApplyCount() {
    return s_prefsApplied;
}
