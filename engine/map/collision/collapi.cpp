// Collision polygons: the chunk reader and the export to the path builder.
#include "engine/map/collision/collapi.h"

#include <cstring>
#include <new>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"

namespace {

// Built byte by byte because the chunk is packed: the polygon count starts at the odd offset 5.
u32 ReadU16(const u8 *p) {
    return (u32)p[0] | (u32)p[1] << 8;
}

i32 ReadI32(const u8 *p) {
    return (i32)((u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24);
}

} // namespace

CollisionData *CollisionCreate() {
    // Placement new runs the array constructors on raw memory, so CollisionDestroy has to call the
    // destructor itself before MEM_FREE.
    return new (MEM_ALLOC(sizeof(CollisionData), 0)) CollisionData;
}

CollisionData *CollisionRead(u32 bytes, const void *data, u32 parse) {
    CollisionData *collision = CollisionCreate();
    if (!parse)
        return collision;
    const u8 *p = (const u8 *)data;
    // The length and null tests come first, as the signature and version are read through p.
    if (bytes < COLLISION_HEADER_BYTES || !p || ReadI32(p) != (i32)COLLISION_SIGNATURE ||
        p[4] != COLLISION_VERSION) {
        CollisionDestroy(collision);
        return nullptr;
    }
    const u32 polygonCount = ReadU16(p + 5);
    const u32 vertexCount = ReadU16(p + 7);
    ArrayReserve(collision->polygons, polygonCount);
    // Sized once, so that the polygons' pointers into it stay valid.
    ArraySetCount(collision->vertices, vertexCount);
    if (vertexCount)
        memset((void *)collision->vertices.m_data, 0, vertexCount * sizeof(CollisionVertex));
    const u8 *cursor = p + COLLISION_HEADER_BYTES;
    const u8 *end = p + bytes;
    // Vertices handed out so far. The header's count is an upper limit: polygons may use fewer,
    // and the rest stay zero.
    u32 used = 0;
    for (u32 i = 0; i < polygonCount; ++i) {
        if (cursor >= end) {
            CollisionDestroy(collision);
            return nullptr;
        }
        const u32 n = *cursor++;
        // Dividing avoids a product that could overflow: 20 bytes left hold 20 / 9 = 2 vertices.
        // used never exceeds vertexCount, so the subtraction cannot wrap.
        if ((u32)(end - cursor) / COLLISION_VERTEX_BYTES < n || vertexCount - used < n) {
            CollisionDestroy(collision);
            return nullptr;
        }
        // Once added to the array, the polygon is freed by CollisionDestroy if a later one is
        // refused.
        auto *polygon = (CollisionPolygon *)MEM_ALLOC(sizeof(CollisionPolygon), 0);
        *polygon = {i, n, collision->vertices.m_data + used, 1};
        ArrayAdd(collision->polygons, polygon);
        // Coordinates are whole numbers in the chunk; beyond 2^24 the conversion to float rounds
        // them.
        for (u32 k = 0; k < n; ++k, cursor += COLLISION_VERTEX_BYTES)
            collision->vertices[used++] = {(float)ReadI32(cursor), (float)ReadI32(cursor + 4), cursor[8]};
    }
    return collision;
}

void CollisionDestroy(CollisionData *collision) {
    if (!collision)
        return;
    // Each polygon is its own allocation, but its vertices belong to the shared array and are not
    // freed one by one.
    for (CollisionPolygon *polygon : collision->polygons)
        MEM_FREE(polygon);
    collision->~CollisionData();
    MEM_FREE(collision);
}

void CollisionExportSegments(const CollisionData *collision, CArray<CollisionSegment> *segments,
                             CArray<MathVec2> *portals) {
    ASSERT(segments);
    ASSERT(portals);
    if (!collision)
        return;
    u32 portal = COLLISION_FIRST_PORTAL;
    bool pending = false;
    for (const CollisionPolygon *polygon : collision->polygons) {
        for (u32 k = 0; k < polygon->vertexCount; ++k) {
            const CollisionVertex &v = polygon->vertices[k];
            CollisionSegment segment = {v.x, v.y, 0.0f, 0, 0, 0};
            // Tested before the vertex's own flags, so a vertex can end one portal and start the
            // next. For A and B flagged, then C plain, the points are A, B, B, C.
            if (pending) {
                ArrayAdd(*portals, MathVec2{v.x, v.y});
                pending = false;
            }
            if (v.flags & 3) {
                // The two kinds share bit 0x04; a vertex with both flags gets 0x0C | 0x14 = 0x1C.
                if (v.flags & 1)
                    segment.flags |= COLLISION_SEGMENT_PORTAL0;
                if (v.flags & 2)
                    segment.flags |= COLLISION_SEGMENT_PORTAL1;
                // The first portal gets 0x8000, the next 0x8001; an unflagged vertex keeps 0 and
                // uses up no id.
                segment.portal = portal++ & 0xFFFF;
                ArrayAdd(*portals, MathVec2{v.x, v.y});
                pending = true;
            }
            ArrayAdd(*segments, segment);
        }
        // A polygon without vertices added no segment, so Top() would be an earlier polygon's or
        // one the caller already had.
        if (polygon->vertexCount && segments->Count())
            segments->Top().flags |= COLLISION_SEGMENT_LAST;
    }
}
