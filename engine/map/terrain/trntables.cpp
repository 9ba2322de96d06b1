// The chunk tables (see trntables.h), built by a static initialiser.
#include "engine/map/terrain/trntables.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"

namespace {

// Precomputes the geometry that terrain chunks share: boxes in a quadtree, right triangles in a
// binary tree below two roots, and one numbering of the grid's vertices. A single constant object
// fills its tables in its constructor, triangles first because the boxes look up their root
// triangles by corner points, and the child order last. The functions at the end only index these
// tables, so they give valid results only once this static object has been constructed.
constexpr u32 SIDE = TERRAIN_CHUNK_SIZE;
// Number of the first box on each level, with the total at the end: each entry is 4 times the one
// before plus 1. The children of box i are 4i + 1 to 4i + 4.
constexpr u32 LEVEL_START[] = {0, 1, 5, 21, 85, 341, 1365};
constexpr u32 BOX_LEVELS = 6;

struct Point {
    u32 x, y;
};

// The corners of a box as (column, row) in {0, 1}.
struct Corner {
    u32 x, y;
};

class ChunkTables {
public:
    ChunkTables();

    TerrainBoxInfo boxes[TERRAIN_BOXES];
    u32 childOrder[TERRAIN_SPLIT_BOXES][4];
    TerrainTriangleInfo triangles[TERRAIN_TRIANGLES];
    TerrainCoord vertices[TERRAIN_CHUNK_VERTICES];
    u16 vertexIndex[TERRAIN_CHUNK_VERTICES]; // by 33 y + x

private:
    void BuildTriangles();
    void BuildBoxes();
    void OrderChildren(u32 box, Corner entry, Corner exit);

    // The apex comes first, then the two ends of the hypotenuse. The splitting and the base search
    // both rely on this order.
    Point m_points[TERRAIN_TRIANGLES][3];
    u32 m_boxAt[TERRAIN_BOXES]; // by level start + row x 2^level + column
};

// Level L starts at 2^(L+1) - 2, so t + 2 has its top bit at L + 1: triangle 5 gives 7 and level
// 1, triangle 6 gives 8 and level 2.
u32 TriangleLevel(u32 t) {
    return 31 - (u32)__builtin_clz(t + 2) - 1;
}

bool OnEdge(const Point &a, const Point &b) {
    return (a.x == b.x && (a.x == 0 || a.x == SIDE)) || (a.y == b.y && (a.y == 0 || a.y == SIDE));
}

// Derives each triangle's corners from its parent's, numbers the vertices, and then finds for each
// triangle the one on the other side of its hypotenuse.
void ChunkTables::BuildTriangles() {
    m_points[0][0] = {0, 0};
    m_points[0][1] = {SIDE, 0};
    m_points[0][2] = {0, SIDE};
    m_points[1][0] = {SIDE, SIDE};
    m_points[1][1] = {0, SIDE};
    m_points[1][2] = {SIDE, 0};
    for (u32 t = 0; 2 * t + 3 < TERRAIN_TRIANGLES; ++t) {
        const Point a = m_points[t][0], b = m_points[t][1], c = m_points[t][2];
        if ((b.x + c.x) & 1 || (b.y + c.y) & 1)
            AssertFail("hypotenuse midpoint on the grid", __FILE__, __LINE__);
        const Point m = {(b.x + c.x) / 2, (b.y + c.y) / 2};
        const Point first[3] = {m, c, a}, second[3] = {m, a, b};
        // The order of the two children alternates by level. Code that picks a child by the edge
        // it touches depends on it: below root 0, triangle 2 has its hypotenuse on the left edge
        // and triangle 3 on the top edge.
        const bool even = !(TriangleLevel(t) & 1);
        memcpy(m_points[2 * t + 2], even ? first : second, sizeof(first));
        memcpy(m_points[2 * t + 3], even ? second : first, sizeof(first));
    }

    // Canonical vertex order.
    u32 count = 0;
    for (u16 &v : vertexIndex)
        v = 0xFFFF;
    const Point corners[4] = {{0, SIDE}, {0, 0}, {SIDE, 0}, {SIDE, SIDE}};
    for (const Point &p : corners) {
        vertexIndex[(SIDE + 1) * p.y + p.x] = (u16)count;
        vertices[count++] = {p.x, p.y};
    }
    // Apexes are taken level by level, so coarser triangles use lower vertex numbers. After
    // corners 0 to 3, the centre (16, 16) from triangle 2 becomes vertex 4 and (0, 16) from
    // triangle 6 becomes vertex 5.
    for (u32 t = 2; t < TERRAIN_TRIANGLES; ++t) {
        const Point &a = m_points[t][0];
        u16 &v = vertexIndex[(SIDE + 1) * a.y + a.x];
        if (v != 0xFFFF)
            continue;
        v = (u16)count;
        vertices[count++] = {a.x, a.y};
    }
    if (count != TERRAIN_CHUNK_VERTICES)
        AssertFail("count == TERRAIN_CHUNK_VERTICES", __FILE__, __LINE__);

    // Vertices, sizes and edge flags; the base neighbours by the midpoint of
    // the hypotenuse, which names one segment of a level.
    static u16 owner[2][TERRAIN_CHUNK_VERTICES];
    for (u32 level = 0; level < TERRAIN_TRIANGLE_LEVELS; ++level) {
        const u32 first = (2u << level) - 2, last = (4u << level) - 3;
        // Fills both slots with 0xFFFF, the mark for empty. They start afresh on each level
        // because a base has to be of the same level.
        memset(owner, 0xFF, sizeof(owner));
        for (u32 t = first; t <= last; ++t) {
            const Point *p = m_points[t];
            TerrainTriangleInfo &info = triangles[t];
            for (u32 k = 0; k < 3; ++k)
                info.vertex[k] = vertexIndex[(SIDE + 1) * p[k].y + p[k].x];
            // A box side halves once in two triangle levels, so levels 2 and 3 both have size 16.
            info.size = SIDE >> (level / 2);
            info.edge = OnEdge(p[0], p[1]) || OnEdge(p[1], p[2]) || OnEdge(p[2], p[0]);
            // On the last level the midpoint falls between grid points and rounds down to the
            // top-left corner of its cell. It stays unique, since each cell has one diagonal.
            const u32 mid = (SIDE + 1) * ((p[1].y + p[2].y) / 2) + (p[1].x + p[2].x) / 2;
            // The first triangle with this hypotenuse goes into slot 0 and the second into slot 1.
            owner[owner[0][mid] != 0xFFFF][mid] = (u16)t;
        }
        for (u32 t = first; t <= last; ++t) {
            const Point *p = m_points[t];
            u32 mx = (p[1].x + p[2].x) / 2, my = (p[1].y + p[2].y) / 2;
            const u32 mid = (SIDE + 1) * my + mx;
            u32 base = owner[0][mid] == t ? owner[1][mid] : owner[0][mid];
            if (base == 0xFFFF) {
                // The hypotenuse lies on the chunk's edge: its match on the
                // opposite edge.
                if (!OnEdge(p[1], p[2]))
                    AssertFail("No hypotenuse found\n", __FILE__, __LINE__);
                if (p[1].x == p[2].x)
                    mx = SIDE - mx;
                else
                    my = SIDE - my;
                const u32 opposite = (SIDE + 1) * my + mx;
                // Two triangles at the mirrored point would mean it is not on an edge, so that
                // case is made to fail below. Triangle 2 has its midpoint at (0, 16), which
                // mirrors to (32, 16) and gives triangle 4.
                base = owner[1][opposite] != 0xFFFF ? 0xFFFF : owner[0][opposite];
            }
            if (base == 0xFFFF)
                AssertFail("No hypotenuse found\n", __FILE__, __LINE__);
            triangles[t].base = base;
        }
    }
}

// The first pass places the boxes and the second links them, since neighbours can only be looked
// up once the whole level is in m_boxAt.
void ChunkTables::BuildBoxes() {
    for (u32 level = 0; level < BOX_LEVELS; ++level) {
        const u32 size = SIDE >> level, perSide = 1u << level;
        for (u32 i = LEVEL_START[level]; i < LEVEL_START[level + 1]; ++i) {
            TerrainBoxInfo &box = boxes[i];
            box.size = size;
            if (!i) {
                box.x = box.y = 0;
                box.triangleOffset = 0;
            } else {
                const TerrainBoxInfo &parent = boxes[(i - 1) >> 2];
                const u32 c = (i - 1) & 3;
                box.x = parent.x + (c & 1) * size;
                box.y = parent.y + (c >> 1) * size;
                // A child gets a quarter of its parent's bit range, so boxes that do not contain
                // each other never share bits. Box 2 has size 16 and c = 1, so it starts at 4 x
                // 256 = 1024.
                box.triangleOffset = parent.triangleOffset + 4 * c * size * size;
            }
            m_boxAt[LEVEL_START[level] + (box.y / size) * perSide + box.x / size] = i;
        }
    }
    for (u32 level = 0; level < BOX_LEVELS; ++level) {
        const u32 size = SIDE >> level, perSide = 1u << level;
        auto at = [&](u32 x, u32 y) { return m_boxAt[LEVEL_START[level] + (y / size) * perSide + x / size]; };
        for (u32 i = LEVEL_START[level]; i < LEVEL_START[level + 1]; ++i) {
            TerrainBoxInfo &box = boxes[i];
            // Neighbours wrap round to the opposite side, where the number is that of the matching
            // box in the next chunk: left of box 1 is box 2. SIDE is added first so that the
            // unsigned subtraction cannot go below zero.
            box.neighbour[TERRAIN_DIR_LEFT] = at((box.x + SIDE - size) % SIDE, box.y);
            box.neighbour[TERRAIN_DIR_RIGHT] = at((box.x + size) % SIDE, box.y);
            box.neighbour[TERRAIN_DIR_UP] = at(box.x, (box.y + SIDE - size) % SIDE);
            box.neighbour[TERRAIN_DIR_DOWN] = at(box.x, (box.y + size) % SIDE);
            box.border[TERRAIN_DIR_LEFT] = box.x == 0;
            box.border[TERRAIN_DIR_RIGHT] = box.x + size == SIDE;
            box.border[TERRAIN_DIR_UP] = box.y == 0;
            box.border[TERRAIN_DIR_DOWN] = box.y + size == SIDE;
            box.borderMask = box.border[0] * TERRAIN_BORDER_LEFT | box.border[1] * TERRAIN_BORDER_RIGHT |
                             box.border[2] * TERRAIN_BORDER_TOP | box.border[3] * TERRAIN_BORDER_BOTTOM;
            // Its two triangles of level 2 x box level.
            const u32 triLevel = 2 * level, first = (2u << triLevel) - 2, last = (4u << triLevel) - 3;
            u32 found = 0;
            u32 inside[2] = {};
            // Counts up to three so that a surplus triangle is caught by the check below instead
            // of being ignored.
            for (u32 t = first; t <= last && found < 3; ++t) {
                bool in = true;
                for (const Point &p : m_points[t])
                    in = in && p.x >= box.x && p.x <= box.x + size && p.y >= box.y && p.y <= box.y + size;
                if (in && found < 2)
                    inside[found] = t;
                found += in;
            }
            if (found != 2)
                AssertFail("found == 2", __FILE__, __LINE__);
            // Puts the triangle with its apex on the box's left side first, an order
            // TerrainChunkForceSplit relies on. Box 3 gets 6, with its apex at (0, 16), and then
            // 13.
            const bool firstOnLeft = m_points[inside[0]][0].x == box.x;
            box.rootTriangle[0] = firstOnLeft ? inside[0] : inside[1];
            box.rootTriangle[1] = firstOnLeft ? inside[1] : inside[0];
            if (m_points[box.rootTriangle[0]][0].x != box.x)
                AssertFail("apex on the box's left edge", __FILE__, __LINE__);
        }
    }
}

// A Hilbert curve through the box from the cell at corner `entry` to the
// cell at the adjacent corner `exit`: the quadrant at the entry, the one
// beside it away from the exit, the one beside the exit, the exit's own.
void ChunkTables::OrderChildren(u32 box, Corner entry, Corner exit) {
    // Entry and exit differ in one coordinate, and "across" flips the other one. For box 1 from
    // (0, 1) to (1, 1), the quadrants are bottom-left, top-left, top-right, bottom-right, which
    // gives children 7, 5, 6, 8.
    const bool vertical = entry.x == exit.x;
    const Corner entryAcross = vertical ? Corner{1 - entry.x, entry.y} : Corner{entry.x, 1 - entry.y};
    const Corner exitAcross = vertical ? Corner{1 - exit.x, exit.y} : Corner{exit.x, 1 - exit.y};
    const Corner quadrant[4] = {entry, entryAcross, exitAcross, exit};
    for (u32 i = 0; i < 4; ++i)
        childOrder[box][i] = 4 * box + 1 + quadrant[i].x + 2 * quadrant[i].y;
    const u32 first = childOrder[box][0];
    // The four children are on one level, so testing the first settles it for its siblings.
    if (first >= TERRAIN_SPLIT_BOXES)
        return;
    // The first and last quadrants are turned so that each leaves or enters beside the next one,
    // which keeps consecutive cells adjacent.
    OrderChildren(first, entry, entryAcross);
    OrderChildren(childOrder[box][1], entry, exit);
    OrderChildren(childOrder[box][2], entry, exit);
    OrderChildren(childOrder[box][3], exitAcross, exit);
}

ChunkTables::ChunkTables() {
    BuildTriangles();
    BuildBoxes();
    // The root goes round its quadrants (top-left, top-right, bottom-right,
    // bottom-left), each a Hilbert curve between its two cells beside the
    // chunk's horizontal midline.
    const u32 root[4] = {1, 2, 4, 3};
    memcpy(childOrder[0], root, sizeof(root));
    // The top boxes run left to right along the midline and the bottom ones right to left. The
    // last cell of box 3 therefore lies directly below the first cell of box 1, and the path
    // closes into a loop.
    OrderChildren(1, {0, 1}, {1, 1});
    OrderChildren(2, {0, 1}, {1, 1});
    OrderChildren(4, {1, 0}, {0, 0});
    OrderChildren(3, {1, 0}, {0, 0});
}

const ChunkTables s_tables;

} // namespace

const TerrainBoxInfo &TerrainBoxGet(u32 box) {
    ASSERT(box < TERRAIN_BOXES);
    return s_tables.boxes[box];
}

const u32 *TerrainBoxChildOrder(u32 box) {
    ASSERT(box < TERRAIN_SPLIT_BOXES);
    return s_tables.childOrder[box];
}

const TerrainTriangleInfo &TerrainTriangleGet(u32 triangle) {
    ASSERT(triangle < TERRAIN_TRIANGLES);
    return s_tables.triangles[triangle];
}

TerrainCoord TerrainVertexGet(u32 index) {
    ASSERT(index < TERRAIN_CHUNK_VERTICES);
    return s_tables.vertices[index];
}

// Inverse of TerrainVertexGet. Both coordinates may equal SIDE, since a side of 32 cells has 33
// vertices.
u32 TerrainVertexIndex(u32 x, u32 y) {
    ASSERT(x <= SIDE && y <= SIDE);
    return s_tables.vertexIndex[(SIDE + 1) * y + x];
}
