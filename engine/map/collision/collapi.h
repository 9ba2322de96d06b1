// Collision polygons: outlines of blocked ground that the path builder turns
// into walls and portals when a map is converted to the bloated stage. The
// map file carries them in the Collision chunk (kind 14), the same in every
// stage; only the conversion reads it, so a loaded bloated map keeps an
// empty record.
//
// Chunk (little-endian, packed):
//   u32 signature 0xFA9A8550, u8 version 0, u16 polygon count P,
//   u16 vertex count V (all polygons together),
//   P x {u8 n, n x {i32 x, i32 y, u8 flags}}.
// Vertex flags bit 0 and bit 1 mark the edge that starts at the vertex as a
// portal of one of two kinds; the other bits are carried.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"

constexpr u32 COLLISION_SIGNATURE = 0xFA9A8550;
constexpr u8 COLLISION_VERSION = 0;
constexpr u32 COLLISION_HEADER_BYTES = 9;
constexpr u32 COLLISION_VERTEX_BYTES = 9;

// Segment flags given to the path builder.
enum : u32 {
    COLLISION_SEGMENT_LAST = 0x02,    // the last vertex of its polygon
    COLLISION_SEGMENT_PORTAL0 = 0x0C, // the edge is a portal of the first kind
    COLLISION_SEGMENT_PORTAL1 = 0x14, // ... of the second kind
};
constexpr u32 COLLISION_FIRST_PORTAL = 0x8000;

struct CollisionVertex {
    float x, y;
    u32 flags;
};

struct CollisionPolygon {
    u32 index;
    u32 vertexCount;
    CollisionVertex *vertices; // the polygon's first vertex in the record's array
    u32 one;                   // always 1
};

struct CollisionData {
    CArray<CollisionPolygon *> polygons{64};
    CArray<CollisionVertex> vertices{21};
};

// One vertex as the path builder takes it: {x, y, 0.0, 0, flags, portal
// word}, the low 16 bits of the portal word being the portal's id.
struct CollisionSegment {
    float x, y, z;
    u32 zero;
    u32 flags;
    u32 portal;
};

// An empty record.
CollisionData *CollisionCreate();
// With `parse` 0 an empty record (the chunk is not looked at); with `parse`
// 1 the record read from the chunk, or null when the chunk is refused (short,
// wrong signature or version, polygons that run past the chunk or hold more
// vertices than its vertex count).
CollisionData *CollisionRead(u32 bytes, const void *data, u32 parse);
// Frees the polygons, the arrays and the record; null is allowed.
void CollisionDestroy(CollisionData *collision);
// Appends one segment per vertex, polygons and vertices in order, and the
// portal points: a flagged vertex gives its own point and that of the vertex
// exported after it. Portal ids count up from COLLISION_FIRST_PORTAL. Does
// nothing for a null record.
void CollisionExportSegments(const CollisionData *collision, CArray<CollisionSegment> *segments,
                             CArray<MathVec2> *portals);
