// Stand-in of the path-mesh adapter (see pathengine_standin.h).
#include "engine/map/pathengine_standin.h"

#include <new>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"

// Answers altitude, path and trace queries from a flat rectangle that PeStandinSetMesh supplies,
// and counts each query in the adapter itself. A new adapter is zeroed and so has no mesh; until
// one is set, every query is counted but finds nothing. Queries take a const adapter, so the
// counters are written through Mutable.
struct CPeObject {
    u32 hasMesh;
    MathRect rect;
    float altitude;
    PeStandinCalls calls;
};

namespace {

// Points on the rectangle's edges are on the mesh; without a mesh the rectangle is not looked at.
bool OnMesh(const CPeObject *pe, float x, float y) {
    return pe->hasMesh && x >= pe->rect.x0 && x <= pe->rect.x1 && y >= pe->rect.y0 && y <= pe->rect.y1;
}

// Adapters are created non-const by PeCreate, so writing the counters through this cast is
// allowed.
CPeObject *Mutable(const CPeObject *pe) {
    return const_cast<CPeObject *>(pe);
}

} // namespace

CPeObject *PeCreate() {
    return new (MEM_ALLOC(sizeof(CPeObject), 2)) CPeObject();
}

CPeObject *PeLoad(const void *data, u32 bytes) {
    (void)data, (void)bytes;
    // Without the library a load succeeds without a mesh.
    return PeCreate();
}

void PeDestroy(CPeObject *pe) {
    // The object was built in place by PeCreate, so its destructor is called by hand before the
    // memory is freed.
    if (pe)
        pe->~CPeObject();
    MEM_FREE(pe);
}

u32 PeHasMesh(const CPeObject *pe) {
    return pe && pe->hasMesh;
}

u32 PeQueryAltitude(const CPeObject *pe, const MathVec2 &point, float *altitude) {
    ASSERT(pe && altitude);
    // Counted before the mesh test, so a miss is recorded too.
    ++Mutable(pe)->calls.altitudes;
    *altitude = 0;
    if (!OnMesh(pe, point.x, point.y))
        return 0;
    *altitude = pe->altitude;
    return 1;
}

void PeFindPath(const CPeObject *pe, const MapPoint &start, const MapPoint &goal, u32 smooth, float limit,
                u32 maxCount, u32 *count, MapPoint *points) {
    (void)limit;
    ASSERT(pe && count && points);
    ++Mutable(pe)->calls.paths;
    // Remembered even when no path results.
    Mutable(pe)->calls.lastSmooth = smooth;
    *count = 0;
    if (!maxCount || !OnMesh(pe, start.x, start.y) || !OnMesh(pe, goal.x, goal.y))
        return;
    points[0] = {goal.x, goal.y, 0, 0};
    *count = 1;
}

void PeTraceLine(const CPeObject *pe, const MapPoint &start, const MathVec2 &move, u32 mode, u32 maxCount,
                 u32 *count, MapPoint *points) {
    (void)mode;
    ASSERT(pe && count && points);
    ++Mutable(pe)->calls.traces;
    *count = 0;
    if (!maxCount || !OnMesh(pe, start.x, start.y))
        return;
    // Only the start has to be on the mesh; the end is not clipped to the rectangle and may lie
    // outside it.
    points[0] = {start.x + move.x, start.y + move.y, 0, 0};
    *count = 1;
}

void PeStandinSetMesh(CPeObject *pe, const MathRect &rect, float altitude) {
    ASSERT(pe);
    // Calling this again replaces the rectangle and altitude but keeps the counters.
    pe->hasMesh = 1;
    pe->rect = rect;
    pe->altitude = altitude;
}

PeStandinCalls PeStandinGetCalls(const CPeObject *pe) {
    ASSERT(pe);
    return pe->calls;
}
