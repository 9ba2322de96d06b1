// Chunk geometry: the vertices of a chunk being built, its error field and
// its peak field (see trngeom.h).
#include "engine/map/terrain/trngeom.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/services/space.h"
#include "engine/gr/grmatrix.h"
#include "engine/map/terrain/terrain.h"

using namespace ITerrain;

namespace {

constexpr u32 GEOM_SIDE = TERRAIN_CHUNK_SIZE;
constexpr u32 GEOM_ROW = TERRAIN_CHUNK_SIZE + 1; // vertices a chunk row
// The split boxes form a tree with four children a node, stored level by level: 1 + 4 + 16 + 64 =
// 85 nodes of sizes 32, 16, 8 and 4 come first.
constexpr u32 GEOM_FIRST_SMALL_NODE = 85;       // the first node of size 2
// TerrainComputeNormal divides a height difference across two steps by one step, so its x and y
// are twice the slope. A z of 2 keeps the proportion, and it is negative because up is towards
// smaller z.
constexpr float GEOM_NORMAL_Z = -2.0f;
constexpr float GEOM_MAX_ERROR = 255.0f;

// The texture coordinates of the 33 vertices along a chunk side: 1/2048
// inside both edges of the texture.
class GeomTexCoords {
public:
    GeomTexCoords() {
        const float first = 0.00048828125f, last = 0.99951171875f;
        for (u32 i = 0; i <= GEOM_SIDE; ++i)
            m_value[i] = first + (last - first) * (float)i / (float)GEOM_SIDE;
        // The ends are set outright so that rounding in the interpolation cannot shift them.
        m_value[0] = first;
        m_value[GEOM_SIDE] = last;
    }
    float m_value[GEOM_SIDE + 1];
};

const GeomTexCoords s_texCoords;

// The heights of the chunk's 33 x 33 vertices, row by row.
void GeomReadHeights(const TerrainData *terrain, const TerrainCoord &coord, float heights[GEOM_ROW * GEOM_ROW]) {
    // Column and row 32 are also the first of the next chunk, so neighbouring chunks read the same
    // heights along their common edge.
    const u32 x0 = GEOM_SIDE * coord.x, y0 = GEOM_SIDE * coord.y;
    for (u32 j = 0; j <= GEOM_SIDE; ++j)
        for (u32 i = 0; i <= GEOM_SIDE; ++i)
            heights[GEOM_ROW * j + i] = TerrainMapGetHeight(&terrain->mapMgr, x0 + i, y0 + j);
}

Chunk *GeomChunk(TerrainData *terrain, const TerrainCoord &coord) {
    Chunk *chunk = TerrainChunkMgrGet(&terrain->chunkMgr, coord);
    if (!chunk)
        AssertFail("chunk", __FILE__, __LINE__);
    return chunk;
}

} // namespace

float TerrainTexCoordGet(u32 index) {
    // Index 32 is valid, since a side has one more vertex than it has quads.
    ASSERT(index <= GEOM_SIDE);
    return s_texCoords.m_value[index];
}

void TerrainComputeNormal(const TerrainData *terrain, const TerrainCoord &vertexCoord, MathVec3 *normal) {
    const u32 x = vertexCoord.x, y = vertexCoord.y;
    ASSERT(x <= terrain->dims.x && y <= terrain->dims.y);
    const MapMgr *map = &terrain->mapMgr;
    const float h = TerrainMapGetHeight(map, x, y);
    // A neighbour off the grid gives the vertex's own height.
    const float left = x > 0 ? TerrainMapGetHeight(map, x - 1, y) : h;
    // The far edge, x equal to dims.x, is a valid vertex. With a missing neighbour the difference
    // spans one step only, so the slope there counts half. The result is not of unit length.
    const float right = x < terrain->dims.x ? TerrainMapGetHeight(map, x + 1, y) : h;
    const float up = y > 0 ? TerrainMapGetHeight(map, x, y - 1) : h;
    const float down = y < terrain->dims.y ? TerrainMapGetHeight(map, x, y + 1) : h;
    *normal = {(right - left) / TERRAIN_XY_DIST, (up - down) / TERRAIN_XY_DIST, GEOM_NORMAL_Z};
}

void TerrainBuildNormalGeometry(UpdateState *update, TerrainData *terrain, const TerrainCoord &coord) {
    // The stored coordinate is the only sign of what the buffer holds. If the heights of this
    // chunk change, it must be reset before the call or the old vertices stay.
    if (update->sharedBufferChunk[0] == (i32)coord.x && update->sharedBufferChunk[1] == (i32)coord.y)
        return;
    const float left = terrain->worldRect.x0 + TERRAIN_CHUNK_DIST * (float)coord.x;
    // World y falls as rows go down, so rows are measured from the rect's y1.
    const float top = terrain->worldRect.y1 - TERRAIN_CHUNK_DIST * (float)coord.y;
    for (u32 j = 0; j <= GEOM_SIDE; ++j) {
        for (u32 i = 0; i <= GEOM_SIDE; ++i) {
            const TerrainCoord vertex = {GEOM_SIDE * coord.x + i, GEOM_SIDE * coord.y + j};
            MathVec3 normal;
            TerrainComputeNormal(terrain, vertex, &normal);
            const float values[8] = {left + TERRAIN_XY_DIST * (float)i,
                                     top - TERRAIN_XY_DIST * (float)j,
                                     TerrainMapGetHeight(&terrain->mapMgr, vertex.x, vertex.y),
                                     normal.x,
                                     normal.y,
                                     normal.z,
                                     s_texCoords.m_value[i],
                                     s_texCoords.m_value[j]};
            // The loops go row by row but the buffer is in canonical vertex order, so each vertex
            // is placed by its index and not appended.
            const u32 slot = TerrainVertexIndex(i, j);
            memcpy(update->sharedVertices + TERRAIN_NORMAL_VERTEX_BYTES * slot, values, sizeof(values));
        }
    }
    // Marked only after the buffer is completely filled.
    update->sharedBufferChunk[0] = (i32)coord.x;
    update->sharedBufferChunk[1] = (i32)coord.y;
}

void TerrainBuildFullGeometry(UpdateState *update, TerrainData *terrain, const TerrainCoord &coord) {
    // A buffer still held here was not taken over by a geoset, so it is released before the
    // pointer is replaced.
    if (update->fullVertices)
        MEM_FREE(update->fullVertices);
    update->fullVertices = (u8 *)MEM_ALLOC(TERRAIN_FULL_VERTICES * TERRAIN_FULL_VERTEX_BYTES, 0);
    TerrainTexBuildOrder(terrain, coord);
    // The shift binds before the xor: chunk (2, 3) gives 0x20003. The seed depends only on the
    // coordinate, so rebuilding a chunk starts from the same one.
    TerrainTexSeedRandom(terrain, coord.x << 16 ^ coord.y);
    const MapMgr *map = &terrain->mapMgr;
    // Worked out once for each of the 1089 vertices, as an inner vertex is a corner of four quads.
    MathVec3 *normals = (MathVec3 *)SpaceAlloc(GEOM_ROW * GEOM_ROW * sizeof(MathVec3), false);
    for (u32 j = 0; j <= GEOM_SIDE; ++j)
        for (u32 i = 0; i <= GEOM_SIDE; ++i)
            TerrainComputeNormal(terrain, {GEOM_SIDE * coord.x + i, GEOM_SIDE * coord.y + j},
                                 &normals[GEOM_ROW * j + i]);
    const u8 *order = TerrainTexGetOrderTable(terrain);
    for (u32 r = 0; r < GEOM_SIDE; ++r) {
        for (u32 c = 0; c < GEOM_SIDE; ++c) {
            const u32 quad = GEOM_SIDE * r + c;
            const u32 x = GEOM_SIDE * coord.x + c, y = GEOM_SIDE * coord.y + r;
            const float wx = terrain->worldRect.x0 + TERRAIN_XY_DIST * (float)x;
            const float wy = terrain->worldRect.y1 - TERRAIN_XY_DIST * (float)y;
            // Four vertices of 56 bytes make 224 a quad, so quad 33, the second of row 1, starts
            // at byte 7392.
            u8 *out = update->fullVertices + 4 * TERRAIN_FULL_VERTEX_BYTES * quad;
            u8 tiles[4];
            // Corners: top-left, top-right, bottom-left, bottom-right.
            for (u32 corner = 0; corner < 4; ++corner) {
                // Bit 0 of the corner is the column step and bit 1 the row step, so corner 2 is
                // bottom-left.
                const u32 dx = corner & 1, dy = corner >> 1;
                const MathVec3 &n = normals[GEOM_ROW * (r + dy) + c + dx];
                const float values[6] = {wx + TERRAIN_XY_DIST * (float)dx, wy - TERRAIN_XY_DIST * (float)dy,
                                         TerrainMapGetHeight(map, x + dx, y + dy), n.x, n.y, n.z};
                u8 *vertex = out + TERRAIN_FULL_VERTEX_BYTES * corner;
                memcpy(vertex, values, sizeof(values));
                // The last coordinate set, bytes 48 to 55, runs from 0 to 1 over the whole chunk
                // without the inset of s_texCoords. This loop leaves bytes 24 to 47 alone.
                const float chunkWide[2] = {(float)(c + dx) / (float)GEOM_SIDE, (float)(r + dy) / (float)GEOM_SIDE};
                memcpy(vertex + TERRAIN_FULL_VERTEX_BYTES - sizeof(chunkWide), chunkWide, sizeof(chunkWide));
                tiles[corner] = *TerrainGridAt(&map->tileIds, x + dx, y + dy);
            }
            // Four quads share a byte and a row takes dims.x / 4 bytes. With dims.x 256, quad (6,
            // 1) is in byte 64 + 1 = 65, bits 4 and 5.
            const u8 twoBit = map->twoBit[y * (terrain->dims.x / 4) + x / 4];
            const u32 variant = (twoBit >> (2 * (x % 4))) & 3;
            TerrainTexQuadLayers(terrain, tiles, order[quad], variant, out);
        }
    }
    SpaceFree(normals);
}

// Rates, for each split box, how far the real heights stray from the two flat triangles that would
// replace the box, and stores it as a byte.
void TerrainComputeErrorField(TerrainData *terrain, const TerrainCoord &coord) {
    Chunk *chunk = GeomChunk(terrain, coord);
    float *heights = (float *)SpaceAlloc(GEOM_ROW * GEOM_ROW * sizeof(float), false);
    GeomReadHeights(terrain, coord, heights);
    for (u32 node = 0; node < TERRAIN_SPLIT_BOXES; ++node) {
        const TerrainBoxInfo &box = TerrainBoxGet(node);
        const u32 n = box.size, ox = box.x, oy = box.y;
        const float s = TERRAIN_XY_DIST * (float)n;
        auto at = [&](u32 i, u32 j) { return heights[GEOM_ROW * (oy + j) + ox + i]; };
        // The corners are relative to the box's top-left, with y going negative down the rows; the
        // points tested below use the same frame.
        const MathVec3 p0 = {0, 0, at(0, 0)}, p1 = {s, 0, at(n, 0)}, p2 = {0, -s, at(0, n)}, p3 = {s, -s, at(n, n)};
        // The quad's diagonal runs from its top-right to its bottom-left corner.
        MathPlane a, b;
        GrPlaneFromPoints(&a, p0, p1, p2);
        GrPlaneFromPoints(&b, p2, p1, p3);
        float sum = 0;
        for (u32 j = 0; j <= n; ++j) {
            for (u32 i = 0; i <= n; ++i) {
                // Vertices up to the diagonal belong to the top-left triangle. Those on the
                // diagonal lie over both planes' shared edge, so either would do.
                const MathPlane &plane = i + j <= n ? a : b;
                const float x = TERRAIN_XY_DIST * (float)i, y = -TERRAIN_XY_DIST * (float)j;
                const float d = plane.a * x + plane.b * y + plane.c * at(i, j) + plane.d;
                sum += d * d;
            }
        }
        float root = sum;
        MathFastSqrt(&root);
        float scale = (float)((n + 1) * (n + 1));
        MathFastRecip(&scale);
        // Four times the root of the squared sum, divided by the vertex count. In a box of size 2
        // a sum of 9 gives 4 * 3 / 9, about 1.33, stored as 1.
        const float error = 4.0f * root * scale;
        // Capped before the conversion, since a larger value would not fit the byte.
        chunk->m_errorField[node] = error >= GEOM_MAX_ERROR ? 255 : (u8)MathRoundToUnsigned(error);
    }
    SpaceFree(heights);
}

void TerrainComputePeakField(TerrainData *terrain, const TerrainCoord &coord) {
    Chunk *chunk = GeomChunk(terrain, coord);
    float *heights = (float *)SpaceAlloc(GEOM_ROW * GEOM_ROW * sizeof(float), false);
    GeomReadHeights(terrain, coord, heights);
    float peakHeight[TERRAIN_SPLIT_BOXES];
    u16 peaks[TERRAIN_SPLIT_BOXES];
    // The names follow z, not altitude: largest is the lowest ground and smallest the highest.
    float largest = heights[0], smallest = heights[0];
    for (u32 node = GEOM_FIRST_SMALL_NODE; node < TERRAIN_SPLIT_BOXES; ++node) {
        const TerrainBoxInfo &box = TerrainBoxGet(node);
        u32 best = 0;
        float bestHeight = 0;
        for (u32 j = 0; j <= 2; ++j) {
            for (u32 i = 0; i <= 2; ++i) {
                const float h = heights[GEOM_ROW * (box.y + j) + box.x + i];
                largest = h > largest ? h : largest;
                smallest = h < smallest ? h : smallest;
                // The highest ground has the smallest z; the first wins ties.
                if ((i | j) == 0 || h < bestHeight) {
                    // The first vertex is always taken, so the starting value of 0 never competes
                    // with real heights.
                    bestHeight = h;
                    best = TerrainVertexIndex(box.x + i, box.y + j);
                }
            }
        }
        peaks[node] = (u16)best;
        peakHeight[node] = bestHeight;
    }
    // Runs from 84 down to 0, so the children, 4 * node + 1 to 4 * node + 4, are done before their
    // parent. A parent copies the peak of its highest child, and the lowest-numbered child wins
    // ties.
    for (u32 node = GEOM_FIRST_SMALL_NODE; node-- > 0;) {
        u32 best = 4 * node + 1;
        for (u32 child = 4 * node + 2; child <= 4 * node + 4; ++child)
            if (peakHeight[child] < peakHeight[best])
                best = child;
        peaks[node] = peaks[best];
        peakHeight[node] = peakHeight[best];
    }
    memcpy(chunk->m_peakField, peaks, sizeof(peaks));
    chunk->heightRange[0] = largest;
    chunk->heightRange[1] = smallest;
    SpaceFree(heights);
}

u32 TerrainChunkPeak(const ITerrain::Chunk *chunk, u32 node) {
    ASSERT(node < TERRAIN_SPLIT_BOXES);
    u16 peak;
    // The field is addressed in bytes, two for each node, matching the u16 array
    // TerrainComputePeakField copied in. The result is a canonical vertex index.
    memcpy(&peak, chunk->m_peakField + 2 * node, sizeof(peak));
    return peak;
}
