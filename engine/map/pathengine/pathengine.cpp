// The adapter to the outside path-finding library (see pathengine.h).
#include "engine/map/pathengine/pathengine.h"

#include <cmath>
#include <cstdlib>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/log.h"
#include "platform/pathengine/pathengine.h"
#include "platform/win32/module.h"

// Logs the library's errors.
class CPeErrorHandler : public pe::IErrorHandler {
public:
    int32_t Handle(const char *type, const char *description, const void *attributes) override {
        (void)attributes;
        // Null strings are replaced by empty ones before they reach the %S conversions.
        LogMsg(2, u"Path error (%S): %S", type ? type : "", description ? description : "");
        return 0;
    }
};

// Starts zeroed, and each pointer is filled as PeCreate or PeLoad gets that far. A null member
// therefore marks the step that was not reached, and PeDestroy can take down an adapter at any
// stage.
struct CPeObject {
    pe::IEngine *engine;
    pe::IMesh *mesh;
    pe::IShape *shape;
    CPeErrorHandler *errorHandler;
    HMODULE module;
    pe::EntryProc entry;
};

namespace {

// The agent shape: a hexagon 20 units long and 20 wide.
const int32_t s_shape[12] = {0, 10, 10, 3, 10, -3, 0, -10, -10, -3, -10, 3};

// The cell is preset to CELL_NONE, which callers take to mean that the point is off the mesh. They
// must test it before using the position in a query.
pe::Position PositionOf(const CPeObject *pe, i32 x, i32 y) {
    pe::Position position = {0, 0, pe::CELL_NONE};
    pe->mesh->PositionFor(&position, {x, y, pe::PROBE_HEIGHT});
    return position;
}

pe::Position PositionOf(const CPeObject *pe, float x, float y) {
    return PositionOf(pe, MathRoundToInt(x), MathRoundToInt(y));
}

// Whether q lies on the far side of the edge A-B from where the move came:
// (q - A) x (B - A) > 0.
bool BeyondEdge(i32 qx, i32 qy, const int32_t edge[4]) {
    // Widened to 64 bits before multiplying. For the edge (0, 0) to (10, 0), q = (5, -1) gives 0 >
    // -10 and is beyond, while (5, 1) gives 0 > 10 and is not. A point exactly on the line
    // compares equal and is not beyond.
    return (i64)(qx - edge[0]) * (edge[3] - edge[1]) > (i64)(qy - edge[1]) * (edge[2] - edge[0]);
}

// The one-unit move back across the edge A-B: along x when the edge is
// steep, else along y.
void Nudge(const int32_t edge[4], i32 *x, i32 *y) {
    // Moves toward the side BeyondEdge calls near: for the edge (0, 0) to (10, 0), y rises by 1
    // and takes (5, -1) to (5, 0); for (0, 0) to (0, 10), x falls by 1.
    const i32 ex = edge[2] - edge[0], ey = edge[3] - edge[1];
    if (std::abs(ex) < std::abs(ey))
        *x += ey < 1 ? 1 : -1;
    else
        *y += ex < 0 ? -1 : 1;
}

} // namespace

// Acquires module, entry, error handler, engine and shape in that order, each needing the one
// before. A failed step ends the work early but still returns an adapter, so callers test its
// engine or mesh, not the pointer.
CPeObject *PeCreate() {
    CPeObject *pe = new CPeObject();
    pe->module = LoadLibraryA(pe::LIBRARY_NAME);
    if (!pe->module)
        return pe;
    // The entry is found by ordinal: Win32 takes a small integer in place of the name pointer.
    pe->entry = reinterpret_cast<pe::EntryProc>(
        reinterpret_cast<void (*)()>(GetProcAddress(pe->module, (LPCSTR)(uintptr_t)pe::ENTRY_ORDINAL)));
    if (!pe->entry) {
        FreeLibrary(pe->module);
        // Cleared so that PeDestroy does not free the module a second time.
        pe->module = nullptr;
        return pe;
    }
    // Made before the engine, because the entry call takes it.
    pe->errorHandler = new CPeErrorHandler();
    pe->engine = pe->entry(pe->errorHandler);
    if (pe->engine)
        pe->shape = pe->engine->CreateShape(6, s_shape);
    return pe;
}

CPeObject *PeLoad(const void *data, u32 bytes) {
    CPeObject *pe = PeCreate();
    if (!data || !pe->engine)
        return pe;
    pe->mesh = pe->engine->LoadMesh(pe::MESH_FORMAT, bytes, data, nullptr);
    if (pe->mesh) {
        // Both preparations use the adapter's one shape, the same one PeFindPath and PeTraceLine
        // pass to their queries.
        pe->mesh->PrepareCollision(pe->shape, nullptr);
        pe->mesh->PreparePathfinding(pe->shape, nullptr);
        return pe;
    }
    // A refused mesh takes the whole adapter with it, so the caller has nothing to release.
    PeDestroy(pe);
    return nullptr;
}

void PeDestroy(CPeObject *pe) {
    if (!pe)
        return;
    // The order matters: the engine goes while the handler it was given still exists, and the
    // module goes last because Release runs code inside it.
    if (pe->engine)
        pe->engine->Release();
    delete pe->errorHandler;
    if (pe->module)
        FreeLibrary(pe->module);
    delete pe;
}

bool PeHasMesh(const CPeObject *pe) {
    return pe && pe->mesh;
}

bool PeQueryAltitude(const CPeObject *pe, const MathVec2 &point, float *altitude) {
    ASSERT(pe && pe->mesh && altitude);
    const pe::Position position = PositionOf(pe, point.x, point.y);
    if (position.cell == pe::CELL_NONE) {
        *altitude = 0;
        return false;
    }
    *altitude = -pe->mesh->HeightAt(position);
    return true;
}

void PeFindPath(const CPeObject *pe, const PathPoint &start, const PathPoint &goal, u32 smooth, float maxLength,
                u32 maxCount, u32 *pathCount, PathPoint *pathArray) {
    (void)maxLength;
    ASSERT(pe && pe->mesh && pathCount && pathArray);
    *pathCount = 0;
    const pe::Position from = PositionOf(pe, start.x, start.y);
    const pe::Position to = PositionOf(pe, goal.x, goal.y);
    if (from.cell == pe::CELL_NONE || to.cell == pe::CELL_NONE)
        return;
    pe::IPath *path = pe->mesh->ShortestPath(pe->shape, nullptr, from, to);
    if (!path)
        return;
    if (smooth) {
        // Smoothing is optional: when it yields nothing, the unsmoothed path is kept. Each path
        // belongs to this function, so the replaced one is deleted here and the final one at the
        // end.
        if (pe::IPath *smoothed = pe->mesh->SmoothedPath(pe->shape, path, 0, 0, 0, 20, 0.3f, 0.4f)) {
            delete path;
            path = smoothed;
        }
    }
    // Surplus points are cut from the end, so a truncated result may stop short of the goal.
    const u32 count = path->Size() < maxCount ? path->Size() : maxCount;
    const pe::Position *points = path->Points();
    for (u32 i = 0; i < count; ++i)
        pathArray[i] = {(float)points[i].x, (float)points[i].y, 0, nullptr};
    *pathCount = count;
    delete path;
}

void PeTraceLine(const CPeObject *pe, const PathPoint &start, const MathVec2 &move, u32 mode, u32 maxCount,
                 u32 *pathCount, PathPoint *pathArray) {
    ASSERT(pe && pe->mesh && pathCount && pathArray);
    *pathCount = 0;
    pe::Position p = PositionOf(pe, start.x, start.y);
    if (p.cell == pe::CELL_NONE)
        return;
    u32 count = 0;
    MathVec2 v = move;
    // The first pass is the move itself, the second the slide along the edge it met. This bounds
    // the result to two points.
    for (u32 pass = 0; pass < 2; ++pass) {
        // The library works in whole units, so the target is rounded before the collision test.
        const i32 tx = MathRoundToInt((float)p.x + v.x), ty = MathRoundToInt((float)p.y + v.y);
        int32_t cell = -1;
        pe::ICollision *collision = pe->mesh->FirstCollision(pe->shape, nullptr, p, tx, ty, &cell);
        if (!collision) {
            if (count < maxCount)
                pathArray[count++] = {(float)tx, (float)ty, 0, nullptr};
            break;
        }
        int32_t edge[4];
        // The edge is copied out before the collision object is deleted.
        collision->GetBlockingEdge(edge);
        delete collision;
        // Where the move meets the edge's line, in double precision.
        const double d1x = edge[2] - edge[0], d1y = edge[3] - edge[1];
        // Solves for the crossing as a fraction u of the edge. A move from (20, 30) to (60, -30)
        // against the edge (0, 0) to (100, 0) gives h = -6000 and u = -2400 / -6000 = 0.4, so the
        // contact is (40, 0).
        const double d2x = tx - p.x, d2y = ty - p.y;
        const double h = d1x * d2y - d1y * d2x;
        i32 qx = p.x, qy = p.y;
        // A move parallel to the edge has no single crossing; the contact then stays at the
        // current position.
        if (h != 0) {
            const double u = (d2x * (edge[1] - p.y) - d2y * (edge[0] - p.x)) / h;
            qx = (i32)(edge[0] + d1x * u);
            qy = (i32)(edge[1] + d1y * u);
        }
        // The casts above drop the fraction, which can put the contact on the far side of the
        // edge, so it is pulled back one unit.
        if (BeyondEdge(qx, qy, edge))
            Nudge(edge, &qx, &qy);
        // With room for one point only the contact is kept, though the slide is still traced.
        if (count < maxCount)
            pathArray[count++] = {(float)qx, (float)qy, 0, nullptr};
        // A stop at the first collision, or an edge of no length to slide
        // along, ends the move here.
        if (mode || (d1x == 0 && d1y == 0))
            break;
        // Slide: the rest of the move along the edge.
        p = PositionOf(pe, qx, qy);
        const float ex = (float)d1x, ey = (float)d1y;
        // Projects v onto the edge. The divisor is non-zero because an edge of no length has
        // already ended the loop. In the example above, v = (40, -60) gives along = 0.4 and v =
        // (40, 0), so an unobstructed slide ends at (80, 0).
        const float along = (ex * v.x + ey * v.y) / (ex * ex + ey * ey);
        v = {ex * along, ey * along};
        // Rounding can also put the slide's end beyond the edge. Shifting v by one unit keeps the
        // second pass from running into the same edge for that reason.
        if (BeyondEdge(MathRoundToInt(v.x) + p.x, MathRoundToInt(v.y) + p.y, edge)) {
            i32 nx = 0, ny = 0;
            Nudge(edge, &nx, &ny);
            v.x += (float)nx;
            v.y += (float)ny;
        }
    }
    *pathCount = count;
}
