// The path data's life cycle and its small queries (see path.h).
#include <cmath>
#include <new>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "engine/event/event.h"
#include "engine/map/map.h"
#include "engine/map/path/pathdata.h"
#include "engine/map/path/pathtiles.h"

namespace IPath {

// The ids the node cache is sized for at load.
constexpr u32 NODE_CACHE_IDS = 512;

CStaticData::CStaticData(const MathRect &r) : rect(r) {}

CStaticData::~CStaticData() {
    // Each plane owns its block, which may be null. The prop nodes are objects constructed in one
    // raw heap block, so their destructors are called by hand before that memory is freed.
    for (PathMap &plane : map)
        if (plane.block)
            MEM_FREE(plane.block);
    for (u32 i = 0; i < propNodeCount; ++i)
        propNodes[i].~PropNode();
    if (propNodes)
        MEM_FREE(propNodes);
}

// Wraps the static data in a fresh query state. The state takes the data over: PathDestroy deletes
// both, so the caller must not free it.
PathState *PathStateCreate(CStaticData *data) {
    ASSERT(data);
    PathState *path = new PathState();
    path->staticData = data;
    // One flag word a plane, zeroed so that every plane starts open; PathDisableNode and
    // PathEnableNode change it later.
    ArraySetCountExact(path->nodeFlags, data->map.Count());
    if (data->map.Count())
        memset(path->nodeFlags.m_data, 0, data->map.Count() * sizeof(u32));
    // One search node pointer for each trapezoid over all planes, null at the start. With no
    // trapezoids the memset is skipped, as there is no storage to clear.
    ArraySetCountExact(path->nodeOfTrapezoid, data->trapezoidTotal);
    if (data->trapezoidTotal)
        memset(path->nodeOfTrapezoid.m_data, 0, data->trapezoidTotal * sizeof(PathNode *));
    path->nodeCache.Reserve(NODE_CACHE_IDS);
    return path;
}

bool PathIsPlayback() {
    // The playback question is put only when a context is active; without one the answer is false.
    return EventContextGetActive() && EventContextIsPlayback();
}

u32 PathGetMapId() {
    return MapIsCreated() ? MapGetId() : 0;
}

namespace {

// Whether p lies inside a circle of the obstacle grid: p strictly inside the
// map rect, in a cell of the grid, closer to a circle's centre of that cell
// than its radius.
bool InObstacle(const ObstacleGrid &grid, const MathRect &rect, const PathPoint &p) {
    // The strict test leaves out points on the border and also keeps the column and row below from
    // being negative.
    if (!(p.x > rect.x0 && p.x < rect.x1 && p.y > rect.y0 && p.y < rect.y1))
        return false;
    const float column = std::floor((p.x - rect.x0) / OBSTACLE_CELL);
    // Rows are counted down from the north edge, columns east from the west edge.
    const float row = std::floor((rect.y1 - p.y) / OBSTACLE_CELL);
    // Compared as floats before the casts, so an index beyond the grid is never formed. With 4
    // columns, a point 4.5 cells east gives column 4 and is turned away; an empty grid turns every
    // point away.
    if (!(column < (float)grid.columns && row < (float)grid.rows))
        return false;
    // Only this one cell's circles are tested, so a circle must be listed under each cell it
    // reaches to be found there.
    const ObstacleCell &cell = grid.cells[(u32)row * grid.columns + (u32)column];
    for (u32 i = 0; i < cell.count; ++i) {
        const ObstacleCircle &c = cell.first[i];
        const float dx = p.x - c.x, dy = p.y - c.y;
        // Squared distances spare the root; a point exactly on the circle counts as outside.
        if (dx * dx + dy * dy < c.radius * c.radius)
            return true;
    }
    return false;
}

// Whole tiles along one side of the map rect, to the nearest.
u32 TileCount(float extent) {
    // A zero or negative side gives 0 tiles. With tiles of 96 units, a side of 144 is 1.5 tiles
    // and rounds up to 2, while one of 47 rounds to 0.
    return extent > 0 ? (u32)std::lround(extent / PATH_TILE) : 0;
}

} // namespace

} // namespace IPath

using namespace IPath;

PathState *PathCreate(const MathRect &mapRect, u32 startCount, const PathPoint2 *startPoints) {
    // A null list is accepted only together with a count of 0.
    if (!(!startCount || startPoints))
        AssertFail("!startCount || startPoints", __FILE__, __LINE__);
    CStaticData *data = new CStaticData(mapRect);
    ArrayAssign(data->startPoints, startPoints, startCount);
    return PathStateCreate(data);
}

void PathDestroy(PathState *path) {
    if (!path)
        AssertFail("path", __FILE__, __LINE__);
    // The state holds the debug model and the static data through plain handles, so each is let go
    // here before the state itself.
    if (path->debugModel)
        GrModelRelease(path->debugModel);
    delete path->staticData;
    delete path;
}

bool PathIsInSync(const PathState *path) {
    ASSERT(path);
    return !path->staticData->outOfSync;
}

bool PathIsEmpty(const PathState *path) {
    ASSERT(path);
    return !path->staticData->map.Count();
}

u32 PathPointGetCell(const PathPoint &point) {
    // The shift by one keeps 0 free for "no trapezoid": the trapezoid with index 0 answers 1.
    return point.trapezoid ? point.trapezoid->index + 1 : 0;
}

void PathFindPath(PathState *path, const PathPoint &start, const PathPoint &goal, float maxLength, u32 maxCount,
                  u32 *pathCount, PathPoint *pathArray) {
    ASSERT(path);
    if (!pathCount)
        AssertFail("pathCount", __FILE__, __LINE__);
    if (!pathArray)
        AssertFail("pathArray", __FILE__, __LINE__);
    PathSearch(path, start, goal, maxLength, maxCount, pathCount, pathArray);
}

void PathTraceDirection(PathState *path, const PathPoint &start, const MathVec2 &direction, float distance,
                        u32 mode, u32 maxCount, u32 *pathCount, PathPoint *pathArray) {
    ASSERT(path);
    if (!pathCount)
        AssertFail("pathCount", __FILE__, __LINE__);
    if (!pathArray)
        AssertFail("pathArray", __FILE__, __LINE__);
    PathDirTrace(path, start, direction, distance, mode, maxCount, pathCount, pathArray);
}

u32 PathFindPropNode(const PathState *path, u32 propIndex, u32 layer) {
    ASSERT(path);
    // Prop index in the upper 16 bits, layer in the lower: prop 3, layer 2 gives 0x00030002. A
    // layer of 65536 or more would spill into the prop's bits, and a prop index that large would
    // lose its top bits.
    const u32 key = propIndex << 16 | layer;
    const PropNode *node = path->staticData->propHash.HashFindDword(key, &PropNode::key);
    // 0 is the ground plane's number, which no prop layer has, so it can stand for "not found".
    return node ? node->map : 0;
}

void PathGetProp(const PathState *path, u32 map, u32 *propIndex, u32 *propLayer) {
    ASSERT(path);
    if (!(propIndex && propLayer))
        AssertFail("propIndex && propLayer", __FILE__, __LINE__);
    const CStaticData &data = *path->staticData;
    if (map >= data.map.Count()) {
        // A plane the data does not have: the caller's plane came from
        // elsewhere (another map's data); it gets no prop.
        u32 words[4];
        // The "guid" of the message is just the bits of the map rect, copied out as four words to
        // tell which map's data was asked.
        memcpy(words, &data.rect, sizeof(words));
        LogMsg(2, "PathGetProp: Map=%d (guid=%08x-%08x-%08x-%08x)", map, words[0], words[1], words[2], words[3]);
        LogMsg(2, "PathGetProp: mission=%d map=%d", PathGetMapId(), map);
        *propIndex = 0xFFFFFFFF;
        *propLayer = 0xFFFFFFFF;
        return;
    }
    *propIndex = data.map[map].propIndex;
    *propLayer = data.map[map].propLayer;
}

void PathDisableNode(PathState *path, u32 map) {
    ASSERT(path);
    ASSERT(map < path->nodeFlags.Count());
    // Only this bit changes; other flags of the plane stay. Closing a plane twice is the same as
    // once, as there is no count of closings.
    path->nodeFlags[map] |= NODE_FLAG_DISABLED;
}

void PathEnableNode(PathState *path, u32 map) {
    ASSERT(path);
    ASSERT(map < path->nodeFlags.Count());
    path->nodeFlags[map] &= ~NODE_FLAG_DISABLED;
}

u32 PathIsPointWalkable(PathState *path, const MathRect &mapRect, const PathPoint &point) {
    ASSERT(path);
    PathPoint located;
    // PathLocatePoint may move the point onto the walkable area, so the exact comparison is what
    // tells a point that was already on it from one that was only near. `located` is read only
    // after a successful lookup.
    if (!PathLocatePoint(path, point, &located) || located.x != point.x || located.y != point.y)
        return 0;
    // The obstacle cells are laid out from the caller's rect, not the one in the path data, so the
    // two must agree for the right cell to be picked.
    return !InObstacle(path->staticData->obstacles, mapRect, point);
}

u32 PathIsPointOnMap(PathState *path, const PathPoint &point) {
    ASSERT(path);
    PathPoint located;
    // Unlike PathIsPointWalkable, a point that had to be moved still counts, and obstacle circles
    // are not looked at.
    return PathLocatePoint(path, point, &located) != nullptr;
}

void PathGetTileMap(const PathState *path, u32 tileDims[2], CArray<u8> *tileMap) {
    ASSERT(path);
    if (!tileDims)
        AssertFail("tileDims", __FILE__, __LINE__);
    if (!tileMap)
        AssertFail("tileMap", __FILE__, __LINE__);
    const MathRect &rect = path->staticData->rect;
    tileDims[0] = TileCount(rect.x1 - rect.x0);
    tileDims[1] = TileCount(rect.y1 - rect.y0);
    const u32 count = tileDims[0] * tileDims[1];
    // The sizes are already written when the count is 0, so one of them may be non-zero: a rect of
    // 960 by 40 units gives 10 columns, 0 rows and an empty array.
    ArraySetCountExact(*tileMap, count);
    if (!count)
        return;
    // Every tile starts as not walkable; the raster then clears the ones the ground covers,
    // starting from the northwest corner.
    memset(tileMap->m_data, 1, count);
    // Without planes nothing is walkable.
    if (path->staticData->map.Count())
        PathRasterTileMap(path, {rect.x0, rect.y1}, tileDims, tileMap->m_data);
}
