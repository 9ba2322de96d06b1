// The outside path-finding library "PathEngine.dll" as its adapter sees it:
// the entry point at ordinal 1 and the few operations of its engine, mesh,
// collision and path interfaces the adapter calls, in the order of their
// virtual slots. The library is not part of this system and no copy of it
// ships; a process gets one only when its module table holds a module of
// that name (tests register a stand-in with a small mesh of their own).
//
// What any library behind this interface must honour: positions are
// integers with a probe height of 50000, a position off the mesh has cell
// -1, a height's negation is the altitude, a blocking edge is four integers
// and a path is an array of integer positions. Objects the library hands
// out (collision records, paths) are deleted by the adapter.
#pragma once

#include <cstdint>

namespace pe {

// A position on the mesh; cell -1 is off the mesh.
struct Position {
    int32_t x, y, cell;
};
// A point asked about: z is the probe height.
struct Point {
    int32_t x, y, z;
};

// Receives the library's errors: the error type and its description.
class IErrorHandler {
public:
    virtual ~IErrorHandler() = default;
    virtual int32_t Handle(const char *type, const char *description, const void *attributes) = 0;
};

// An agent shape; the adapter only passes it back.
class IShape {
public:
    virtual ~IShape() = default;
};

// The first collision along a move.
class ICollision {
public:
    virtual ~ICollision() = default;
    // The edge that blocks the move: x0, y0, x1, y1.
    virtual void GetBlockingEdge(int32_t edge[4]) = 0;
};

// A path as positions.
class IPath {
public:
    virtual ~IPath() = default;
    virtual uint32_t Size() const = 0;
    virtual const Position *Points() const = 0;
};

class IMesh {
public:
    virtual ~IMesh() = default;
    virtual void PositionFor(Position *out, const Point &point) = 0;
    virtual float HeightAt(const Position &position) = 0;
    virtual void PrepareCollision(IShape *shape, const void *options) = 0;
    virtual void PreparePathfinding(IShape *shape, const void *options) = 0;
    // The first collision of the shape moving from `start` to the target;
    // `cell` receives the target's cell. Null when nothing is met.
    virtual ICollision *FirstCollision(IShape *shape, const void *context, const Position &start, int32_t targetX,
                                       int32_t targetY, int32_t *cell) = 0;
    virtual IPath *ShortestPath(IShape *shape, const void *context, const Position &start,
                                const Position &goal) = 0;
    virtual IPath *SmoothedPath(IShape *shape, IPath *path, int32_t a, int32_t b, int32_t c, int32_t d, float e,
                                float f) = 0;
};

class IEngine {
public:
    virtual ~IEngine() = default;
    // A shape from `count` vertices, x and y each.
    virtual IShape *CreateShape(uint32_t count, const int32_t *coordinates) = 0;
    // A mesh from its stored form in `format`, or null.
    virtual IMesh *LoadMesh(const char *format, uint32_t bytes, const void *data, const void *attributes) = 0;
    // Lets go of the engine with every shape and mesh it made; called once,
    // last.
    virtual void Release() = 0;
};

// The entry point, ordinal 1.
using EntryProc = IEngine *(*)(IErrorHandler *handler);
constexpr uint16_t ENTRY_ORDINAL = 1;
constexpr char LIBRARY_NAME[] = "PathEngine.dll";
constexpr char MESH_FORMAT[] = "tok";
constexpr int32_t PROBE_HEIGHT = 50000;
constexpr int32_t CELL_NONE = -1;

} // namespace pe
