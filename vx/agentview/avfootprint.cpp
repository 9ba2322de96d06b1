// Footprints (see avfootprint.h).
#include "vx/agentview/avfootprint.h"

#include <cmath>
#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/hash.h"
#include "base/rtl/list.h"
#include "base/rtl/random.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grdynaset.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grtex.h"
#include "engine/gr/grtrans.h"
#include "engine/map/map.h"
#include "vx/agentview/agentview.h"
#include "vx/agentview/avfootprintmtl.h"

namespace {

// FootprintInit picks one of these two textures, and the same choice fixes the vertex format and
// the material, so the three belong together.
constexpr u32 FILE_PRINTS_BUMP = 142271;
constexpr u32 FILE_PRINTS_PLAIN = 87548;
constexpr u32 PRINT_TEXTURE_FLAGS = 0x10;
// The device's capability word: bump-mapped prints need vertex and pixel
// programs (0x800000, 0x8000) on a device that does not ask for the plain
// look (0x200).
constexpr u32 CAPS_BUMP_NEEDED = 0x800000 | 0x8000;
constexpr u32 CAPS_BUMP_REFUSED = 0x200;
// WriteVertex packs vertices by hand in this field order: position, normal, tangent, bitangent and
// coordinates make 3 + 9 + 2 = 14 floats, the plain format 3 + 2 = 5. A change here needs the same
// change there.
constexpr u32 FVF_BUMP = GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT | GR_FVF_TEXCOORDS(1);
constexpr u32 FVF_PLAIN = GR_FVF_POSITION | GR_FVF_TEXCOORDS(1);
// The plain material: one layer, texture operation 14, layer value 0x180,
// material flags 0x40, sort order 4.
constexpr u32 PLAIN_TEXOP = 14;
constexpr u32 PLAIN_LAYER_FLAGS = 0x180;
constexpr u32 PLAIN_MATERIAL_FLAGS = 0x40;
constexpr u32 PLAIN_SORT_ORDER = 4;
constexpr u32 RENDER_LAYER = 2;

// Half extents at scale 1, so a print measures 7 by 14 units. FootprintAdd multiplies both by the
// foot's scale.
constexpr float HALF_WIDTH = 3.5f;
constexpr float HALF_LENGTH = 7.0f;
// No new print this close (squared) to the last one.
constexpr float MIN_SPACING_SQ = 9.0f;
// Prints lie this far above the ground (z grows downwards).
constexpr float ABOVE_GROUND = 1.0f;
constexpr float SPLIT_EPSILON = 1e-8f;
// One over the square root of two. It gives the diagonal planes normals of unit length, so that
// SPLIT_EPSILON means the same distance for them as for the axis planes.
constexpr float DIAGONAL = 0.70710677f;
constexpr u32 WORK_RESERVE = 16;

// The print's vertex while it is cut.
struct WorkVertex {
    float x, y, z, u, v;
};
// A polygon: a range of the working index pool.
struct Polygon {
    // `first` counts into s_state.pool, whose entries are in turn numbers into s_state.vertices.
    // Pieces can therefore share a vertex without copying it.
    u32 first, count;
};
struct Plane {
    float nx, ny, nz, d;
};
struct PrintSize {
    // What one print takes up in its chunk's buffers. WriteToChunk needs both counts to know how
    // much room comes free when the print is dropped.
    u32 indexCount, vertexCount;
};

// One terrain square's prints in one vertex and index buffer. A chunk is in the hash table and in
// the draw-order list from its creation until DestroyChunk.
struct Chunk {
    i32 x, y;
    u64 key;
    HGrDynaset dynaset;
    // Oldest first; the prints before `fifoHead` are gone.
    CArray<PrintSize> fifo;
    u32 fifoHead;
    // Vertices of dropped prints that no newer print has used yet. The vertex counts of the prints
    // still in the FIFO plus this slack add up to vertexCount, both after an append and after a
    // ring write.
    u32 slack;
    // The height range of the chunk's bounding box. FootprintAdd only widens it, so dropping old
    // prints does not shrink it.
    float minZ, maxZ;
    u32 indexCount;
    HGrModel model;
    u32 vertexCount;
    u32 ringPosition;
    CLink lruLink;
    CHashLink hashLink;
};

// The ground kinds: bump depth and texture row by surface type / 4.
struct Ground {
    // The scale is multiplied into the tangent and bitangent, so 0 leaves just the normal to catch
    // the light. The row is used by the bump-mapped look alone; FootprintAdd works out the plain
    // look's row itself.
    float bumpScale;
    u32 row;
};
const Ground GROUNDS[] = {
    {0.0f, 0}, {1.0f, 0}, {1.0f, 0}, {4.0f, 0}, {4.0f, 0}, {1.0f, 0},  {0.1f, 0},
    {4.0f, 0}, {1.0f, 0}, {1.0f, 0}, {2.0f, 0}, {0.15f, 0}, {4.0f, 1},
};
const Ground GROUND_OTHER = {1.0f, 0};

// The arrays are scratch space for the one print being built. They live here so that their storage
// can be reused from print to print, which also means that two prints cannot be built at once.
struct State {
    // Must not change while chunks exist: their buffers were created in the format it chose, and
    // WriteVertex asks it again for each vertex.
    bool bump = false;
    HGrMaterial material = nullptr;
    bool hasLast = false;
    MathVec3 last = {};
    CHashDecl<Chunk, &Chunk::hashLink> chunks;
    // Least recently drawn first.
    CListDecl<Chunk, &Chunk::lruLink> lru;
    u32 chunkCount = 0;
    CArray<WorkVertex> vertices;
    CArray<u16> pool;
    CArray<Polygon> polygons;
    CArray<Plane> planes;
    CArray<u16> indices;
    // For a ring write, the buffer slot given to each working vertex. It turns working indices
    // into buffer indices.
    CArray<u16> ringMap;
    CArray<float> distances;
};
State s_state;

u64 ChunkKey(i32 x, i32 y) {
    // The inner casts to u32 stop a negative coordinate from spreading its sign into the other
    // half. Chunk (-1, 2) gets 0x00000002FFFFFFFF.
    return (u64)(u32)x | (u64)(u32)y << 32;
}

Chunk *FindChunk(i32 x, i32 y) {
    return s_state.chunks.HashFindQword(ChunkKey(x, y), &Chunk::key);
}

// Unlinks the chunk from the table and the draw-order list before the delete, so neither keeps a
// pointer to freed memory. Loops over Head() count on this to advance.
void DestroyChunk(Chunk *chunk) {
    HandleRelease(chunk->model);
    HandleRelease(chunk->dynaset);
    chunk->hashLink.Unlink();
    chunk->lruLink.Unlink();
    ASSERT(s_state.chunkCount);
    --s_state.chunkCount;
    delete chunk;
}

Chunk *CreateChunk(i32 x, i32 y, float z) {
    // The parentheses matter: they zero the counts, the slack and the ring position, which have no
    // initialisers of their own.
    Chunk *chunk = new Chunk();
    chunk->x = x;
    chunk->y = y;
    chunk->key = ChunkKey(x, y);
    // The box starts flat at the first print's height; FootprintAdd widens it before anything is
    // written.
    chunk->minZ = chunk->maxZ = z;
    chunk->dynaset = GrDynasetCreate(s_state.bump ? FVF_BUMP : FVF_PLAIN, 0);
    const void *geometries[1] = {chunk->dynaset};
    chunk->model = GrModelCreate(1, geometries, &s_state.material, nullptr, nullptr);
    GrModelSetLayer(chunk->model, RENDER_LAYER);
    // Print vertices are already in world coordinates, so the model takes an identity world
    // transform. The push and pop keep the caller's transform intact.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrModelSetWorldTransform(chunk->model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    s_state.chunks.HashAdd(chunk, HashQword(chunk->key));
    ++s_state.chunkCount;
    // Tested before the new chunk joins the draw-order list, so the head cannot be the chunk just
    // made. With 256 chunks present the count reaches 257 here, and the least recently drawn one
    // goes.
    if (s_state.chunkCount > FOOTPRINT_MAX_CHUNKS)
        DestroyChunk(s_state.lru.Head());
    s_state.lru.ListAddTail(chunk);
    return chunk;
}

// Gives the height for the quad's corners and for each vertex made by a cut, so all of them keep
// the same distance from the terrain. An altitude of -50 gives -51.
float GroundZ(float x, float y) {
    return MapQueryTerrainAltitude({x, y}, 0) - ABOVE_GROUND;
}

MathVec3 Cross(const MathVec3 &a, const MathVec3 &b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Splits polygon `index` by the plane: it keeps its front part, the back
// part is appended. Vertices within SPLIT_EPSILON of the plane go to both.
void SplitPolygon(u32 index, const Plane &plane) {
    const Polygon polygon = s_state.polygons[index];
    ArraySetCount(s_state.distances, polygon.count);
    bool front = false, back = false;
    for (u32 i = 0; i < polygon.count; ++i) {
        const WorkVertex &p = s_state.vertices[s_state.pool[polygon.first + i]];
        const float d = plane.nx * p.x + plane.ny * p.y + plane.nz * p.z + plane.d;
        s_state.distances[i] = d;
        front |= d > SPLIT_EPSILON;
        back |= d < -SPLIT_EPSILON;
    }
    // A polygon that lies on one side, or merely touches the plane, stays as it is. This also
    // keeps empty pieces out of the list.
    if (!front || !back)
        return;
    // The parts are written after the pool's end: first the front, then the
    // back, each at most count + 2 vertices.
    const u32 frontFirst = s_state.pool.Count();
    // Room for the worst case of both parts. For the first cut of a quad the pool grows from 4 to
    // 16 entries, with the front part at 4 and the back part at 10. The old range and unused
    // entries stay as gaps until the next print clears the pool.
    ArraySetCount(s_state.pool, frontFirst + 2 * (polygon.count + 2));
    const u32 backFirst = frontFirst + polygon.count + 2;
    u32 frontCount = 0, backCount = 0;
    for (u32 i = 0; i < polygon.count; ++i) {
        const u32 next = (i + 1) % polygon.count;
        const u16 vi = s_state.pool[polygon.first + i];
        const float di = s_state.distances[i], dn = s_state.distances[next];
        const bool onPlane = di <= SPLIT_EPSILON && di >= -SPLIT_EPSILON;
        if (onPlane || di > SPLIT_EPSILON)
            s_state.pool[frontFirst + frontCount++] = vi;
        if (onPlane || di < -SPLIT_EPSILON)
            s_state.pool[backFirst + backCount++] = vi;
        // A new vertex is needed only when the edge's ends lie strictly on opposite sides. An end
        // on the plane has already gone to both parts, and cutting there again would double it.
        if ((di > SPLIT_EPSILON && dn < -SPLIT_EPSILON) || (di < -SPLIT_EPSILON && dn > SPLIT_EPSILON)) {
            const WorkVertex a = s_state.vertices[vi];
            const WorkVertex b = s_state.vertices[s_state.pool[polygon.first + next]];
            // The signs differ, so the divisor cannot be zero. Distances 3 and -1 give t = 0.75,
            // three quarters of the way from a to b.
            const float t = di / (di - dn);
            WorkVertex m;
            m.x = a.x + (b.x - a.x) * t;
            m.y = a.y + (b.y - a.y) * t;
            // The height is asked of the terrain, not interpolated, so that the cut edge follows
            // the ground even where the quad would pass above or below it.
            m.z = GroundZ(m.x, m.y);
            m.u = a.u + (b.u - a.u) * t;
            m.v = a.v + (b.v - a.v) * t;
            // Both parts refer to the same new vertex, so no gap can open along the cut.
            const u16 vm = (u16)ArrayAdd(s_state.vertices, m);
            s_state.pool[frontFirst + frontCount++] = vm;
            s_state.pool[backFirst + backCount++] = vm;
        }
    }
    s_state.polygons[index] = {frontFirst, frontCount};
    ArrayAdd(s_state.polygons, Polygon{backFirst, backCount});
}

// Cuts the quad in the working arrays along the terrain's cell edges and
// diagonals (x - y constant) so that every piece lies on one triangle.
void CutAlongTerrain() {
    // Expects the quad's four corners as the first four vertices and one polygon over them, as
    // FootprintAdd sets them up.
    float minX = s_state.vertices[0].x, maxX = minX, minY = s_state.vertices[0].y, maxY = minY;
    for (u32 i = 1; i < 4; ++i) {
        minX = MathMin(minX, s_state.vertices[i].x);
        maxX = MathMax(maxX, s_state.vertices[i].x);
        minY = MathMin(minY, s_state.vertices[i].y);
        maxY = MathMax(maxY, s_state.vertices[i].y);
    }
    // Rounded outwards to whole cells. A print from x = 90 to x = 100 gives x0 = 0 and x1 = 2,
    // which shows that it crosses the edge at 96.
    const i32 x0 = (i32)std::floor(minX / FOOTPRINT_CELL_SIZE), x1 = (i32)std::ceil(maxX / FOOTPRINT_CELL_SIZE);
    const i32 y0 = (i32)std::floor(minY / FOOTPRINT_CELL_SIZE), y1 = (i32)std::ceil(maxY / FOOTPRINT_CELL_SIZE);
    ArrayClear(s_state.planes);
    // More than one cell in either direction means an edge may cross the print, so edges and
    // diagonals are all tried. Planes at the rounded ends do not pass through the box's inside,
    // and SplitPolygon leaves the pieces alone there.
    if (x1 - x0 > 1 || y1 - y0 > 1) {
        for (i32 k = x0; k <= x1; ++k)
            ArrayAdd(s_state.planes, Plane{1, 0, 0, -(float)k * FOOTPRINT_CELL_SIZE});
        for (i32 k = y0; k <= y1; ++k)
            ArrayAdd(s_state.planes, Plane{0, 1, 0, -(float)k * FOOTPRINT_CELL_SIZE});
        // Diagonals x - y = m x 96 through the box.
        const i32 m0 = (i32)std::floor((minX - maxY) / FOOTPRINT_CELL_SIZE);
        // Over the box, x - y runs from minX - maxY to maxX - minY, so m0 to m1 covers each
        // diagonal that can touch it.
        const i32 m1 = (i32)std::ceil((maxX - minY) / FOOTPRINT_CELL_SIZE);
        for (i32 m = m0; m <= m1; ++m)
            ArrayAdd(s_state.planes, Plane{-DIAGONAL, DIAGONAL, 0, (float)m * FOOTPRINT_CELL_SIZE * DIAGONAL});
    } else {
        // Within a single cell its own diagonal is the one possible cut. Cell (3, 1) has its
        // corner at (288, 96), so the line is x - y = 192, which is (3 - 1) x 96.
        ArrayAdd(s_state.planes, Plane{-DIAGONAL, DIAGONAL, 0, (float)(x0 - y0) * FOOTPRINT_CELL_SIZE * DIAGONAL});
    }
    for (u32 p = 0; p < s_state.planes.Count(); ++p) {
        // The count is taken before the loop because SplitPolygon appends. Back parts made by this
        // plane already lie behind it; the next plane picks them up.
        const u32 count = s_state.polygons.Count();
        for (u32 i = 0; i < count; ++i)
            SplitPolygon(i, s_state.planes[p]);
    }
}

// Fans of the pieces, from each piece's first vertex, into s_state.indices
// (working vertex numbers).
void Triangulate() {
    // A fan is enough because cutting a convex quad by planes leaves convex pieces. A piece of 5
    // vertices gives 3 triangles, or 9 indices, and one of fewer than 3 gives none.
    ArrayClear(s_state.indices);
    for (u32 i = 0; i < s_state.polygons.Count(); ++i) {
        const Polygon &polygon = s_state.polygons[i];
        for (u32 k = 2; k < polygon.count; ++k) {
            ArrayAdd(s_state.indices, s_state.pool[polygon.first]);
            ArrayAdd(s_state.indices, s_state.pool[polygon.first + k - 1]);
            ArrayAdd(s_state.indices, s_state.pool[polygon.first + k]);
        }
    }
}

// Writes one vertex in the format chosen at the start; `out` must have room for the whole vertex.
// The frame is the same for all vertices of a print, so a print is lit as one flat surface apart
// from its texture.
void WriteVertex(u8 *out, const WorkVertex &w, const MathVec3 &normal, const MathVec3 &tangent,
                 const MathVec3 &bitangent) {
    const float position[3] = {w.x, w.y, w.z};
    const float uv[2] = {w.u, w.v};
    memcpy(out, position, sizeof(position));
    out += sizeof(position);
    if (s_state.bump) {
        const float frame[9] = {normal.x, normal.y, normal.z, tangent.x, tangent.y, tangent.z,
                                bitangent.x, bitangent.y, bitangent.z};
        memcpy(out, frame, sizeof(frame));
        out += sizeof(frame);
    }
    memcpy(out, uv, sizeof(uv));
}

// Writes the cut print into its chunk: appended while the chunk has room,
// else over its oldest prints.
void WriteToChunk(Chunk *chunk, const MathVec3 &normal, const MathVec3 &tangent, const MathVec3 &bitangent) {
    const u32 newVertices = s_state.vertices.Count();
    const u32 newIndices = s_state.indices.Count();
    const u32 vertexSize = GrFvfGetVertexSize(s_state.bump ? FVF_BUMP : FVF_PLAIN);
    const MathVec3 boxMin = {(float)chunk->x * FOOTPRINT_CHUNK_SIZE, (float)chunk->y * FOOTPRINT_CHUNK_SIZE,
                             chunk->minZ};
    const MathVec3 boxMax = {boxMin.x + FOOTPRINT_CHUNK_SIZE, boxMin.y + FOOTPRINT_CHUNK_SIZE, chunk->maxZ};
    // The limit is inclusive: 500 vertices and a print of 12 still append, while a print of 13
    // goes into the ring.
    if (chunk->vertexCount + newVertices <= FOOTPRINT_CHUNK_VERTICES) {
        const u32 base = chunk->vertexCount;
        // Locks the full new count but writes only the vertices from `base` on. This relies on the
        // lock keeping what was there before.
        u8 *vertices = (u8 *)GrDynasetLockVertices(chunk->dynaset, base + newVertices);
        for (u32 i = 0; i < newVertices; ++i)
            WriteVertex(vertices + (base + i) * vertexSize, s_state.vertices[i], normal, tangent, bitangent);
        GrDynasetUnlockVertices(chunk->dynaset, boxMin, boxMax);
        u16 *indices = GrDynasetLockIndices(chunk->dynaset, chunk->indexCount + newIndices);
        // Working indices start at 0 for each print, so they are moved up by the print's first
        // slot in the chunk.
        for (u32 i = 0; i < newIndices; ++i)
            indices[chunk->indexCount + i] = (u16)(base + s_state.indices[i]);
        GrDynasetUnlockIndices(chunk->dynaset);
        chunk->vertexCount += newVertices;
        chunk->indexCount += newIndices;
    } else {
        if (!(chunk->ringPosition < chunk->vertexCount))
            AssertFail("chunk->vertexIndex < chunk->vertexCount", __FILE__, __LINE__);
        // Keeps the loop below finite. The FIFO's prints and the slack together make up
        // vertexCount, so a smaller print finds enough room before the FIFO runs out.
        if (!(newVertices < chunk->vertexCount))
            AssertFail("s_bufferVertex.Count() < chunk->vertexCount", __FILE__, __LINE__);
        // The oldest prints go until their vertices and the slack hold the
        // new print; their indices lead the index buffer.
        u32 droppedIndices = 0;
        // With a slack of 2 and a print of 9 vertices, oldest prints of 6 and 5 both go: the slack
        // rises to 8, then to 13, and 4 remain after the new print is taken off.
        while (chunk->slack < newVertices) {
            ASSERT(chunk->fifoHead < chunk->fifo.Count());
            const PrintSize oldest = chunk->fifo[chunk->fifoHead++];
            chunk->slack += oldest.vertexCount;
            droppedIndices += oldest.indexCount;
        }
        ArraySetCount(s_state.ringMap, newVertices);
        u8 *vertices = (u8 *)GrDynasetLockVertices(chunk->dynaset, chunk->vertexCount);
        for (u32 i = 0; i < newVertices; ++i) {
            // A print may wrap round the end of the buffer. With 508 vertices and the ring at 505,
            // a print of 6 takes slots 505, 506, 507, 0, 1 and 2, and the ring moves on to 3.
            const u32 slot = (chunk->ringPosition + i) % chunk->vertexCount;
            s_state.ringMap[i] = (u16)slot;
            WriteVertex(vertices + slot * vertexSize, s_state.vertices[i], normal, tangent, bitangent);
        }
        GrDynasetUnlockVertices(chunk->dynaset, boxMin, boxMax);
        chunk->ringPosition = (chunk->ringPosition + newVertices) % chunk->vertexCount;
        chunk->slack -= newVertices;
        ASSERT(droppedIndices <= chunk->indexCount);
        const u32 kept = chunk->indexCount - droppedIndices;
        const u32 total = kept + newIndices;
        // The lock must cover the old contents too, since the kept indices are read from beyond
        // the dropped ones. With 600 indices, 30 dropped and 12 new, 570 are kept and the total is
        // 582, but 600 are locked.
        const u32 locked = total > chunk->indexCount ? total : chunk->indexCount;
        u16 *indices = GrDynasetLockIndices(chunk->dynaset, locked);
        // Source and destination overlap whenever more is kept than dropped, hence memmove rather
        // than memcpy.
        memmove(indices, indices + droppedIndices, kept * sizeof(u16));
        for (u32 i = 0; i < newIndices; ++i)
            indices[kept + i] = s_state.ringMap[s_state.indices[i]];
        GrDynasetUnlockIndices(chunk->dynaset);
        // When the buffer was locked longer than its new contents, an empty lock at the exact
        // total follows, so the last count given to the dynaset matches chunk->indexCount.
        if (locked != total) {
            GrDynasetLockIndices(chunk->dynaset, total);
            GrDynasetUnlockIndices(chunk->dynaset);
        }
        chunk->indexCount = total;
        // The FIFO's gone entries are dropped once they are half of it.
        if (chunk->fifoHead && chunk->fifoHead * 2 >= chunk->fifo.Count()) {
            // Waiting until half the entries are gone keeps the moves rare. With 3 of 6 entries
            // gone, the last 3 move to the front and the head returns to 0.
            const u32 rest = chunk->fifo.Count() - chunk->fifoHead;
            memmove(chunk->fifo.m_data, chunk->fifo.m_data + chunk->fifoHead, rest * sizeof(PrintSize));
            ArraySetCount(chunk->fifo, rest);
            chunk->fifoHead = 0;
        }
    }
    // Reached by both branches. The order of these entries decides which print is dropped next.
    ArrayAdd(chunk->fifo, PrintSize{newIndices, newVertices});
}

} // namespace

// Must run before prints are added, since FootprintAdd does nothing without a material. It settles
// the look once for texture, material and vertex format.
void FootprintInit() {
    // Without a device the capabilities count as 0, which selects the plain look.
    const u32 caps = GrDeviceIsCreated() ? GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) : 0;
    // Both needed bits must be set and the refusing bit clear: 0x808000 gives bump-mapped prints,
    // 0x808200 and 0x8000 give plain ones.
    s_state.bump = (caps & CAPS_BUMP_NEEDED) == CAPS_BUMP_NEEDED && !(caps & CAPS_BUMP_REFUSED);
    char16_t name[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(s_state.bump ? FILE_PRINTS_BUMP : FILE_PRINTS_PLAIN, name);
    HGrTexture texture = GrTextureCreateFromFile(name, PRINT_TEXTURE_FLAGS);
    if (s_state.bump) {
        u32 bytes = 0;
        const u8 *data = FootprintMaterialData(&bytes);
        s_state.material = GrMaterialCreateFromData(bytes, data, 1, &texture, 0, nullptr, 0);
    } else {
        const u32 op = PLAIN_TEXOP, flags = PLAIN_LAYER_FLAGS;
        s_state.material =
            GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, PLAIN_MATERIAL_FLAGS, PLAIN_SORT_ORDER);
    }
    HandleReleaseSafe(texture);
    s_state.hasLast = false;
    ArrayReserve(s_state.planes, s_state.planes.Count() + WORK_RESERVE);
    ArrayReserve(s_state.polygons, s_state.polygons.Count() + WORK_RESERVE);
}

// Chunks go before the material, which their models were created with. DestroyChunk takes each
// chunk out of the table, so asking for the head again ends the loop.
void FootprintShutdown() {
    ArrayClear(s_state.vertices);
    ArrayClear(s_state.pool);
    ArrayClear(s_state.polygons);
    ArrayClear(s_state.planes);
    ArrayClear(s_state.indices);
    ArrayClear(s_state.ringMap);
    ArrayClear(s_state.distances);
    while (Chunk *chunk = s_state.chunks.Head())
        DestroyChunk(chunk);
    ASSERT(!s_state.chunkCount);
    s_state.material = (HGrMaterial)HandleReleaseSafe(s_state.material);
    // Otherwise the first print after a new start could be refused for lying close to one from
    // before.
    s_state.hasLast = false;
}

// Filters the step, finds or creates its chunk, and lays a quad in the ground's frame.
// CutAlongTerrain and Triangulate then shape it in the working arrays, and WriteToChunk copies the
// result into the chunk's buffers.
void FootprintAdd(const AgentPoint &agentPosition, const MathVec3 &position, const MathVec2 &direction, float scale,
                  u32 kind) {
    ASSERT(kind < 4);
    if (!s_state.material)
        return;
    MathRect rect;
    MapGetRect(&rect);
    const float reach = HALF_LENGTH * scale;
    // The foot's full reach must lie within the map, so later terrain queries stay inside it.
    // Written as a negated test, it also turns away positions that are not numbers.
    if (!(position.x - reach >= rect.x0 && position.x + reach <= rect.x1 && position.y - reach >= rect.y0 &&
          position.y + reach <= rect.y1))
        return;
    if (s_state.hasLast) {
        MathVec3 d;
        MathVec3Sub(&d, position, s_state.last);
        // A step of (2, 2, 0) has a squared length of 8 and is dropped; (3, 0, 0) gives 9 and
        // passes. There is one last position for all callers, not one per agent.
        if (MathVec3LengthSq(d) < MIN_SPACING_SQ)
            return;
    }
    // Recorded before the plane and surface tests, so a step that leaves no print still counts for
    // the spacing.
    s_state.last = position;
    s_state.hasLast = true;

    // Only on the terrain, and not on the hard grounds.
    if (agentPosition.plane != 0)
        return;
    // Surface and normal are taken where the agent stands, while the print itself lies at the
    // foot's position.
    const MapPoint at = {agentPosition.position.x, agentPosition.position.y, agentPosition.plane, 0};
    const u32 surface = MapQuerySurfaceType(at);
    if (surface == 8 || surface == 12 || surface == 28 || surface == 40)
        return;
    // Surface 48 gives entry 12, the last one, with depth 4 and row 1; 52 and above fall back to
    // GROUND_OTHER.
    const Ground ground = surface / 4 < arrsize(GROUNDS) ? GROUNDS[surface / 4] : GROUND_OTHER;
    const u32 row = s_state.bump ? ground.row : (surface == 24 || surface == 44 || surface == 48 ? 0 : 1);

    // The floor matters west and north of the origin: x = -10 belongs to chunk -1, whereas a plain
    // cast would give 0.
    const i32 cx = (i32)std::floor(position.x / FOOTPRINT_CHUNK_SIZE);
    const i32 cy = (i32)std::floor(position.y / FOOTPRINT_CHUNK_SIZE);
    Chunk *chunk = FindChunk(cx, cy);
    if (!chunk)
        chunk = CreateChunk(cx, cy, position.z);

    // The ground's frame: the facing laid on the ground, the side axis and
    // the length axis of the print.
    MathVec3 normal = {0, 0, -1};
    MapQueryGroundNormal(at, 0, &normal);
    const MathVec3 facing = {direction.x, direction.y, 0};
    // The double cross product removes the part of the facing that points along the normal. On
    // flat ground, with normal (0, 0, -1), a facing of (1, 0, 0) comes out unchanged; on a slope
    // it tilts with the ground and is normalised again.
    MathVec3 forward = Cross(normal, Cross(facing, normal));
    MathNormalizeInPlace(&forward);
    MathVec3 side = Cross(normal, forward);
    const float halfWidth = HALF_WIDTH * scale;
    side = {side.x * halfWidth, side.y * halfWidth, side.z * halfWidth};
    const MathVec3 length = {forward.x * reach, forward.y * reach, forward.z * reach};

    // The print's column (of its look, either at random, mirrored for the
    // right foot) and row (by the ground).
    const u32 column = (kind < 2 ? 2 : 0) + RandomGet() % 2;
    // The texture has four columns. Kinds 0 and 1 use columns 2 and 3, the other kinds 0 and 1;
    // column 3 spans u from 0.75 to 1. Swapping the ends mirrors the print.
    float ua = (float)column * 0.25f, ub = ua + 0.25f;
    const bool mirrored = kind == 1 || kind == 3;
    if (mirrored) {
        const float t = ua;
        ua = ub;
        ub = t;
    }
    const float v0 = row ? 0.5f : 0.0f, v1 = v0 + 0.5f;

    ArrayClear(s_state.vertices);
    ArrayClear(s_state.pool);
    ArrayClear(s_state.polygons);
    // The corners run round the quad's edge, front pair first. SplitPolygon and the fans need
    // neighbours to follow one another; crossing the order would fold the print.
    const float corner[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
    const float us[4] = {ua, ub, ub, ua}, vs[4] = {v0, v0, v1, v1};
    for (u32 i = 0; i < 4; ++i) {
        WorkVertex w;
        w.x = position.x + side.x * corner[i][0] + length.x * corner[i][1];
        w.y = position.y + side.y * corner[i][0] + length.y * corner[i][1];
        w.z = GroundZ(w.x, w.y);
        w.u = us[i];
        w.v = vs[i];
        ArrayAdd(s_state.vertices, w);
        ArrayAdd(s_state.pool, (u16)i);
    }
    ArrayAdd(s_state.polygons, Polygon{0, 4});
    CutAlongTerrain();
    Triangulate();

    const float bump = ground.bumpScale;
    // A mirrored print has its u axis reversed, so its tangent turns round too; otherwise its
    // relief would be lit from the wrong side. The bitangent is negative because v grows from the
    // front of the print to its back.
    const float sideSign = mirrored ? -bump : bump;
    const MathVec3 tangent = {side.x * sideSign, side.y * sideSign, side.z * sideSign};
    const MathVec3 bitangent = {-length.x * bump, -length.y * bump, -length.z * bump};
    // Must come before WriteToChunk, which hands this range to the dynaset as part of the bounding
    // box.
    chunk->minZ = MathMin(chunk->minZ, position.z - HALF_LENGTH);
    chunk->maxZ = MathMax(chunk->maxZ, position.z + HALF_LENGTH);
    WriteToChunk(chunk, normal, tangent, bitangent);
}

// Besides collecting models, this keeps the eviction order: a chunk moved to the tail counts as
// the most recently drawn, and CreateChunk evicts from the head.
void FootprintCollectModels(CArray<HGrModel> *drawList) {
    const MathVec3 &eye = AvGetEye();
    const i32 cx = (i32)std::floor(eye.x / FOOTPRINT_CHUNK_SIZE);
    const i32 cy = (i32)std::floor(eye.y / FOOTPRINT_CHUNK_SIZE);
    for (i32 dy = -1; dy <= 1; ++dy)
        for (i32 dx = -1; dx <= 1; ++dx) {
            Chunk *chunk = FindChunk(cx + dx, cy + dy);
            if (!chunk)
                continue;
            GrModelSetFrustum(chunk->model);
            ArrayAdd(*drawList, chunk->model);
            s_state.lru.ListUnlink(chunk);
            s_state.lru.ListAddTail(chunk);
        }
}

bool FootprintIsBumpMapped() {
    return s_state.bump;
}

u32 FootprintGetChunkCount() {
    return s_state.chunkCount;
}

// Leaves `out` untouched when there is no such chunk. The print count leaves out FIFO entries that
// are already dropped but not yet removed.
bool FootprintGetChunk(i32 chunkX, i32 chunkY, FootprintChunkInfo *out) {
    const Chunk *chunk = FindChunk(chunkX, chunkY);
    if (!chunk)
        return false;
    *out = {chunk->vertexCount, chunk->indexCount, chunk->fifo.Count() - chunk->fifoHead, chunk->dynaset,
            chunk->model};
    return true;
}
