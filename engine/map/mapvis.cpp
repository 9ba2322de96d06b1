// Map visibility: the height window, the sweep of sight lines and the bit
// map levels.
#include "engine/map/mapvis.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/calltrace.h"
#include "base/rtl/mathutil.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grdynaset.h"
#include "engine/gr/grfootprint.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grstage.h"
#include "engine/gr/grtrans.h"
#include "engine/map/map.h"
#include "engine/map/mapvisdata.h"

namespace {

// World units between neighbouring vertices. A block spans two of these steps, and the window's 25
// chunks of 32 vertices make 800 vertices, or 400 blocks, a side.
constexpr float VERTEX_STEP = 96.0f;
constexpr float BLOCK_STEP = 192.0f;
constexpr u32 WINDOW_CHUNKS = 25;
// The 400 blocks of a row rounded up to whole 32-bit words: 13 * 32 = 416.
constexpr u32 ROW_ENTRIES = 416;
// The most negative finite float. It has to differ from the outer ring's -INF, because TestBlock
// recognises the area outside the terrain by comparing with it.
constexpr float WALL = -3.4028235e38f;
constexpr float INF = INFINITY;
// A sight line never takes more steps than this across the window; a bound
// that holds even for heights that are not numbers.
constexpr u32 MAX_RAY_STEPS = 2 * MAP_CX + 8;

// Smaller z is higher, so top is the smaller number: top decides whether a block can be seen,
// bottom how far it lifts the sight line behind it.
struct BlockHeight {
    float top, bottom;
};

// One slot of a direct-mapped cache. Chunks whose coordinates leave the same remainders share a
// slot, so x and y tell which one it holds. The stored tops depend on the occluder offset and on
// s_useVisData, which is why MapVisReset clears valid.
struct ChunkCacheEntry {
    BlockHeight blocks[BLOCKS_PER_CHUNK_Y][BLOCKS_PER_CHUNK_X];
    float chunkTop;
    u32 valid;
    u32 x, y;
};

struct Point {
    i32 x, y;
};

// Word offsets of the levels inside one kind's words: 5200, 1400, 400, 100
// and 25 words (rows of 400 >> L blocks, each padded to whole words).
constexpr u32 LEVEL_START[MAP_VIS_LEVELS + 1] = {0, 5200, 6600, 7000, 7100, 7125};
// Checks the offset table at compile time. Level 1 has 200 blocks a side, so 7 words a row and 200
// * 7 = 1400 words, which is 6600 - 5200. The row count is taken from the column count, so the
// window has to be square.
constexpr bool LevelsFit() {
    for (u32 level = 0; level < MAP_VIS_LEVELS; ++level) {
        const u32 side = MAP_CX >> level;
        if (side << level != MAP_CX || (MAP_CY >> level) << level != MAP_CY ||
            LEVEL_START[level + 1] - LEVEL_START[level] != side * ((side + 31) >> 5))
            return false;
    }
    return true;
}
static_assert(LevelsFit(), "cols << level == MAP_CX, rows << level == MAP_CY, and the words of each level");

// No real window starts here, so the first update is bound to build the heights.
Point s_origin = {INT32_MIN, INT32_MIN};
// The part of the window that lies on the terrain, in terrain vertices, with exclusive ends.
struct {
    i32 x0, y0, x1, y1;
} s_intersection;
// World position of the window's top-left corner; world y falls as the row number rises.
MathVec2 s_worldOrigin;
BlockHeight s_blockHeights[MAP_CY][ROW_ENTRIES];
ChunkCacheEntry s_chunkCache[MAP_VIS_CACHE_DIM * MAP_VIS_CACHE_DIM];
// The sweep's raw result, kept between updates. The levels are cut from it anew in each update, so
// a turning view needs no new sweep.
u32 s_visible[2][MAP_CY][MAP_CX_DWORDS];
u32 s_level[2][LEVEL_START[MAP_VIS_LEVELS]];
// The camera's block is clamped to 1 or more, so -1 never matches and the first update sweeps.
Point s_cameraBlock = {-1, -1};
// INF is below any finite eye height and so forces a sweep.
float s_sweepEyeZ = INF;
// INF means that the block heights have to be built again.
float s_highestTop = INF;
float s_occluderOffset = MAP_VIS_DEFAULT_OCCLUDER_OFFSET;
u32 s_useVisData = 1;
float s_waterZ;
float s_stopZ;
struct {
    i32 x0, x1;
} s_windowCells;
// Row spans in world grid cells, ordered by rising y and so opposite to the window's rows.
GrGridSpan s_footprint[MAP_CY];

// Bit k of entry v: bit 2k or 2k + 1 of v.
struct PairTable {
    // Halves a row of bits by joining neighbours: v = 0x0006 has bits 1 and 2 set, which belong to
    // pairs 0 and 1, so the entry is 0x03.
    u8 bits[65536];
    PairTable() {
        for (u32 v = 0; v < 65536; ++v) {
            u8 out = 0;
            for (u32 k = 0; k < 8; ++k)
                if (v >> (2 * k) & 3)
                    out |= (u8)(1u << k);
            bits[v] = out;
        }
    }
};
const PairTable s_pairs;

u32 LevelRowWords(u32 level) {
    return ((MAP_CX >> level) + 31) >> 5;
}

// --- Heights ------------------------------------------------------------------------------

void ComputeChunk(ChunkCacheEntry *entry, u32 cx, u32 cy) {
    entry->chunkTop = INF;
    entry->valid = 1;
    entry->x = cx;
    entry->y = cy;
    static float heights[MAP_CHUNK_SIZE + 1][MAP_CHUNK_SIZE + 1];
    MapGridIterator it;
    // 33 vertices a side, because neighbouring blocks share their edge: the last block, 15, uses
    // vertices 30 to 32.
    const MapVertexRect rect = {MAP_CHUNK_SIZE * cx, MAP_CHUNK_SIZE * cy, MAP_CHUNK_SIZE * cx + 33,
                                MAP_CHUNK_SIZE * cy + 33};
    MapGetTerrainRect(&it, rect);
    do {
        float h;
        memcpy(&h, it.cell, 4);
        // Ground below the zero level counts as at it.
        heights[it.y - rect.y0][it.x - rect.x0] = h < 0 ? h : 0;
    } while (MapGridIteratorNext(&it));
    for (u32 j = 0; j < BLOCKS_PER_CHUNK_Y; ++j) {
        for (u32 i = 0; i < BLOCKS_PER_CHUNK_X; ++i) {
            float lowest = INF, highest = -INF;
            for (u32 b = 0; b < 3; ++b) {
                for (u32 a = 0; a < 3; ++a) {
                    const float h = heights[2 * j + b][2 * i + a];
                    lowest = h < lowest ? h : lowest;
                    highest = h > highest ? h : highest;
                }
            }
            BlockHeight &block = entry->blocks[j][i];
            // The highest ground has the smallest z, so a positive offset raises the top further.
            // The bottom takes no offset.
            block.top = lowest - s_occluderOffset;
            block.bottom = highest;
            entry->chunkTop = block.top < entry->chunkTop ? block.top : entry->chunkTop;
        }
    }
    const MapVisData *vis = MapGetVisData();
    if (vis && s_useVisData) {
        // The terrain's tops go in and whatever the call leaves in the array becomes the new tops,
        // row by row: entry 17 is block 1 of row 1. The bottoms stay the terrain's.
        float tops[MAP_VISDATA_HEIGHTS];
        for (u32 k = 0; k < MAP_VISDATA_HEIGHTS; ++k)
            tops[k] = entry->blocks[k / BLOCKS_PER_CHUNK_X][k % BLOCKS_PER_CHUNK_X].top;
        MapVisDataGetHeights(vis, cx, cy, tops);
        for (u32 k = 0; k < MAP_VISDATA_HEIGHTS; ++k)
            entry->blocks[k / BLOCKS_PER_CHUNK_X][k % BLOCKS_PER_CHUNK_X].top = tops[k];
    }
}

void BuildBlockHeights() {
    // The loops below copy whole chunks, so an edge inside a chunk would be lost in the division
    // by 32.
    if (s_intersection.x0 % (i32)MAP_CHUNK_SIZE)
        AssertFail("!(s_intersection.x0 % MAP_CHUNK_SIZE)", __FILE__, __LINE__);
    if (s_intersection.y0 % (i32)MAP_CHUNK_SIZE)
        AssertFail("!(s_intersection.y0 % MAP_CHUNK_SIZE)", __FILE__, __LINE__);
    if (s_intersection.x1 % (i32)MAP_CHUNK_SIZE)
        AssertFail("!(s_intersection.x1 % MAP_CHUNK_SIZE)", __FILE__, __LINE__);
    if (s_intersection.y1 % (i32)MAP_CHUNK_SIZE)
        AssertFail("!(s_intersection.y1 % MAP_CHUNK_SIZE)", __FILE__, __LINE__);
    s_highestTop = INF;
    for (i32 cy = s_intersection.y0 / 32; cy < s_intersection.y1 / 32; ++cy) {
        for (i32 cx = s_intersection.x0 / 32; cx < s_intersection.x1 / 32; ++cx) {
            // The intersection starts at 0 or later, so the remainders are not negative. A chunk
            // still held in its slot is not computed again when the window moves.
            ChunkCacheEntry &entry = s_chunkCache[(cy % MAP_VIS_CACHE_DIM) * MAP_VIS_CACHE_DIM + cx % MAP_VIS_CACHE_DIM];
            if (!entry.valid || entry.x != (u32)cx || entry.y != (u32)cy)
                ComputeChunk(&entry, (u32)cx, (u32)cy);
            // From terrain vertices to window blocks: with the window starting at vertex -64,
            // chunk 0 begins at column (0 + 64) >> 1 = 32.
            const u32 row = (u32)(32 * cy - s_origin.y) >> 1, column = (u32)(32 * cx - s_origin.x) >> 1;
            for (u32 j = 0; j < BLOCKS_PER_CHUNK_Y; ++j)
                memcpy(&s_blockHeights[row + j][column], entry.blocks[j], sizeof(entry.blocks[j]));
            s_highestTop = entry.chunkTop < s_highestTop ? entry.chunkTop : s_highestTop;
        }
    }
    // Blocks outside the terrain are walls as high as a float can say; the
    // window's outer ring is higher still, so every sight line ends there.
    const i32 bx0 = (s_intersection.x0 - s_origin.x) >> 1, bx1 = (s_intersection.x1 - s_origin.x) >> 1;
    const i32 by0 = (s_intersection.y0 - s_origin.y) >> 1, by1 = (s_intersection.y1 - s_origin.y) >> 1;
    // Runs after the chunks are copied, because the outer ring has to replace terrain blocks as
    // well.
    for (i32 y = 0; y < (i32)MAP_CY; ++y) {
        for (i32 x = 0; x < (i32)MAP_CX; ++x) {
            BlockHeight &b = s_blockHeights[y][x];
            if (y == 0 || x == 0 || y == (i32)MAP_CY - 1 || x == (i32)MAP_CX - 1)
                b = {-INF, -INF};
            else if (x < bx0 || x >= bx1 || y < by0 || y >= by1)
                b = {WALL, WALL};
        }
    }
}

// --- Sweep --------------------------------------------------------------------------------

void Mark(u32 kind, i32 x, i32 y) {
    s_visible[kind][y][x >> 5] |= 1u << (x & 31);
}

// State of one sight line. v is the height at which the line passes the current block: what lies
// above it (smaller z) can be seen, what lies below is hidden. k is positive while the line falls.
struct Ray {
    float eye;
    float v;     // line height
    float k;     // its slope per step
    u32 u;       // steps
    u32 reflect; // the line has reached the water plane
    float hiddenStep;
    bool ended;
};

// Tests block (x, y) against the line; true when the ray ends there.
bool TestBlock(Ray *ray, i32 x, i32 y) {
    // The unsigned compare catches negative indices too. Both cases land in the last column, where
    // the outer ring ends the ray.
    if ((u32)x >= MAP_CX)
        x = MAP_CX - 1;
    if ((u32)y >= MAP_CY)
        y = MAP_CY - 1;
    // The line is now above the highest top counted and no lower than the eye, so the ray ends
    // without marking the block.
    if (ray->v <= s_stopZ)
        return true;
    const BlockHeight &b = s_blockHeights[y][x];
    // A block shows when its top is above the line, but lifts the line only when its lowest ground
    // is above it too. Ground partly below the line therefore hides nothing behind it.
    if (b.top < ray->v) {
        bool end = false;
        // Kept from before the block changes the slope, for the reflection test below.
        const float slope = ray->k;
        if (b.bottom < ray->v) {
            // The new slope divides by the step count, so a test before the first step is an
            // error.
            if (!ray->u)
                AssertFail("steps", __FILE__, __LINE__);
            ray->v = b.bottom;
            if (ray->v <= s_stopZ)
                end = true;
            else
                ray->k = (ray->v - ray->eye) / (float)ray->u;
        }
        Mark(MAP_VIS_NORMAL, x, y);
        // Tested after the block has lifted the line, and it stays set: once the line gets down to
        // the water, each later visible block on this ray counts for the reflection too.
        if (ray->v >= s_waterZ)
            ray->reflect = 1;
        // A line still falling where the terrain ends could have met the water farther out, so
        // that wall block counts as well.
        if (ray->reflect || (end && ray->v == WALL && slope > 0))
            Mark(MAP_VIS_REFLECT, x, y);
        return end;
    }
    if ((float)ray->u < ray->hiddenStep)
        ray->hiddenStep = (float)ray->u;
    return false;
}

// Traces a sight line between block corners; the smallest step at which a
// block was hidden (+infinity for none).
float TraceRay(Point from, Point to) {
    // Walks from corner to corner in whole steps along the longer axis, stepping sideways whenever
    // the error sum reaches the longer length. The target gives only the direction: the ray goes
    // on until TestBlock ends it or the step bound is reached.
    const i32 dx = to.x - from.x, dy = to.y - from.y;
    const i32 sx = (dx > 0) - (dx < 0), sy = (dy > 0) - (dy < 0);
    const i32 ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
    const bool xMajor = ax >= ay;
    Point o1, o2;
    // The offsets turn the corner just reached into the block just crossed, o1 after a step along
    // the longer axis and o2 after a sideways one. Going right and down from corner (5, 5) to (6,
    // 5), o1 = (-1, 0) gives block (5, 5).
    if (sx > 0 && sy >= 0) {
        o1 = xMajor ? Point{-1, 0} : Point{0, -1};
        o2 = {-1, 0};
    } else if (sy > 0 && sx <= 0) {
        o1 = xMajor ? Point{0, 0} : Point{-1, -1};
        o2 = {-1, -1};
    } else if (sx < 0 && sy <= 0) {
        o1 = xMajor ? Point{0, -1} : Point{-1, 0};
        o2 = {0, -1};
    } else {
        if (!(sy < 0))
            AssertFail("dirSign.y < 0", __FILE__, __LINE__);
        if (!(sx >= 0))
            AssertFail("dirSign.x >= 0", __FILE__, __LINE__);
        o1 = xMajor ? Point{-1, -1} : Point{0, 0};
        o2 = {0, 0};
    }
    const i32 major = xMajor ? ax : ay, minor = xMajor ? ay : ax;
    // The infinite slope makes the line point straight down, so the first block sets it. With the
    // eye at -500 and a first bottom of -450 the slope becomes 50; at step 2 the line is at -400,
    // and a block with its top at -100 is hidden.
    Ray ray = {s_sweepEyeZ, s_sweepEyeZ, INF, 0, 0, INF, false};
    Point p = from;
    i32 e = 0;
    while (ray.u < MAX_RAY_STEPS) {
        if (xMajor)
            p.x += sx;
        else
            p.y += sy;
        // Counts steps along the longer axis; a sideways step tests another block at the same line
        // height.
        ++ray.u;
        ray.v += ray.k;
        if (TestBlock(&ray, p.x + o1.x, p.y + o1.y))
            break;
        // With lengths 5 and 2 the sum runs 2, 4, 6: the first sideways step comes at step 3 and
        // leaves 1.
        e += minor;
        if (e >= major && major) {
            e -= major;
            if (xMajor)
                p.y += sy;
            else
                p.x += sx;
            if (TestBlock(&ray, p.x + o2.x, p.y + o2.y))
                break;
        }
    }
    return ray.hiddenStep;
}

void Sweep() {
    memset(s_visible, 0, sizeof(s_visible));
    // The higher of the eye and a point one unit above the highest top; lines that reach it are
    // given up.
    s_stopZ = s_sweepEyeZ < s_highestTop - 1 ? s_sweepEyeZ : s_highestTop - 1;
    const Point c = s_cameraBlock;
    const i32 last = (i32)MAP_CX - 1;
    float previous = INF;
    auto visit = [&](i32 bx, i32 by) {
        // The flags choose opposite corners of the two blocks, so that the two rays cross between
        // them. For camera (200, 200) and block (399, 200) they are 1 and 0: the first ray runs
        // from (201, 200) to (399, 201), the second from (200, 201) to (400, 200).
        const i32 fA = bx > c.x || (bx == c.x && by < c.y);
        const i32 fB = by < c.y || (by == c.y && bx < c.x);
        const float step = TraceRay({c.x - fB + 1, c.y - fA + 1}, {bx + fB, by + fA});
        // The second ray is traced only where this block's first ray, or that of the block visited
        // before, met a hidden block within 10 steps. The visiting order therefore matters.
        if (step < 10 || previous < 10)
            TraceRay({c.x + fB, c.y + fA}, {bx - fB + 1, by - fA + 1});
        previous = step;
    };
    // Goes once round the window's edge, starting and ending beside the camera's row in the last
    // column, so each edge block is visited once and follows its neighbour.
    for (i32 y = c.y; y <= last; ++y)
        visit(last, y);
    for (i32 x = last - 1; x >= 0; --x)
        visit(x, last);
    for (i32 y = last - 1; y >= 0; --y)
        visit(0, y);
    for (i32 x = 1; x <= last; ++x)
        visit(x, 0);
    for (i32 y = 1; y < c.y; ++y)
        visit(last, y);
}

// --- Levels -------------------------------------------------------------------------------

void BuildLevel0(u32 kind) {
    u32 *dest = s_level[kind];
    for (u32 y = 0; y < MAP_CY; ++y) {
        if ((u32)(dest - s_level[kind]) != y * MAP_CX_DWORDS)
            AssertFail("(unsigned)(dest - s_level[visType][0].Ptr()) == y * MAP_CX_DWORDS", __FILE__, __LINE__);
        // Window row 0 has the largest y, while the spans start at the smallest.
        const GrGridSpan &span = s_footprint[MAP_CY - 1 - y];
        const i32 lo = span.first < s_windowCells.x0 ? 0 : span.first - s_windowCells.x0;
        const i32 hi = span.end > s_windowCells.x1 ? (i32)ROW_ENTRIES : span.end - s_windowCells.x0;
        for (u32 w = 0; w < MAP_CX_DWORDS; ++w) {
            u32 word = 0;
            if (lo < hi) {
                word = s_visible[kind][y][w];
                const i32 first = 32 * (i32)w;
                for (i32 bit = 0; bit < 32; ++bit)
                    if (first + bit < lo || first + bit >= hi)
                        word &= ~(1u << bit);
            }
            *dest++ = word;
        }
    }
    if (dest != s_level[kind] + LEVEL_START[1])
        AssertFail("dest == s_level[visType][0].Term()", __FILE__, __LINE__);
}

// Sets a bit when any of the four blocks under it in the level before is set, so the levels have
// to be built in rising order.
void BuildLevel(u32 kind, u32 level) {
    const u32 *source = s_level[kind] + LEVEL_START[level - 1];
    const u32 sourceWords = LevelRowWords(level - 1), rows = MAP_CY >> level;
    // Each pair of source words shrinks to 16 bits. Writing halves in sequence puts the first into
    // the low bits, which relies on little-endian words.
    u16 *target = (u16 *)(s_level[kind] + LEVEL_START[level]);
    for (u32 r = 0; r < rows; ++r) {
        const u32 *upper = source + 2 * r * sourceWords, *lower = upper + sourceWords;
        for (u32 w = 0; w < sourceWords; ++w) {
            const u32 w1 = upper[w], w2 = lower[w];
            *target++ = (u16)((u32)(s_pairs.bits[w1 >> 16] | s_pairs.bits[w2 >> 16]) << 8 |
                              s_pairs.bits[w1 & 0xFFFF] | s_pairs.bits[w2 & 0xFFFF]);
        }
        // An odd number of source words ends in half a word; the zero fills it up. Level 0's 13
        // words give 13 halves, padded to the 7 words of level 1.
        if (sourceWords & 1)
            *target++ = 0;
    }
    if (target != (u16 *)(s_level[kind] + LEVEL_START[level + 1]))
        AssertFail("target == (word *)s_level[visType][level].Term()", __FILE__, __LINE__);
}

// --- Developer view --------------------------------------------------------------------------

constexpr u16 DEBUG_NO_TERRAIN = 0x5555;
constexpr u16 DEBUG_UNDER_WATER = 0x3391;
// Limit for the drawn box heights, as the outer ring is infinite and the walls are close to the
// float limit.
constexpr float DEBUG_BOUND = 90000.0f;
// A marked block of the developer boxes.
constexpr i32 DEBUG_MARK_X = 136, DEBUG_MARK_Y = 129;

struct DebugView {
    u16 image[DEBUG_CY][DEBUG_CX];
    bool built = false;
    HGrTexture texture = nullptr;
    HGrModel quad = nullptr;
    HGrDynaset boxes[2] = {};
    HGrModel boxModel = nullptr;
};
DebugView s_debug;

bool LevelBit(u32 kind, u32 level, u32 x, u32 y) {
    const u32 *row = s_level[kind] + LEVEL_START[level] + y * LevelRowWords(level);
    return (row[x >> 5] >> (x & 31)) & 1;
}

void BuildDebugImage() {
    for (u32 y = 0; y < DEBUG_CY; ++y)
        for (u32 x = 0; x < DEBUG_CX; ++x)
            s_debug.image[y][x] = DEBUG_NO_TERRAIN;
    // The part of the window's top-left 512 x 512 vertices on the terrain.
    const i32 x0 = s_intersection.x0, y0 = s_intersection.y0;
    const i32 x1 = s_origin.x + 2 * (i32)DEBUG_CX < s_intersection.x1 ? s_origin.x + 2 * (i32)DEBUG_CX : s_intersection.x1;
    const i32 y1 = s_origin.y + 2 * (i32)DEBUG_CY < s_intersection.y1 ? s_origin.y + 2 * (i32)DEBUG_CY : s_intersection.y1;
    if (x0 < x1 && y0 < y1) {
        const MapVertexRect rect = {(u32)x0, (u32)y0, (u32)x1, (u32)y1};
        u32 colorCount = 0;
        const u16 *colors = MapGetTerrainShadowData(&colorCount);
        MapGridIterator heights, tiles;
        MapGetTerrainRect(&heights, rect);
        static float z[2 * DEBUG_CY][2 * DEBUG_CX];
        // The heights are copied out first, so the tile loop can look them up by vertex.
        do {
            memcpy(&z[heights.y - rect.y0][heights.x - rect.x0], heights.cell, 4);
        } while (MapGridIteratorNext(&heights));
        MapGetTerrainTileRect(&tiles, rect);
        do {
            // Four vertices share a pixel, as columns 6 and 7 both halve to 3, and the last one
            // visited sets its colour.
            const u32 xImage = (u32)((i32)tiles.x - s_origin.x) >> 1, yImage = (u32)((i32)tiles.y - s_origin.y) >> 1;
            if (!(xImage < DEBUG_CX))
                AssertFail("xImage < DEBUG_CX", __FILE__, __LINE__);
            if (!(yImage < DEBUG_CY))
                AssertFail("yImage < DEBUG_CY", __FILE__, __LINE__);
            const u8 type = *tiles.cell;
            const bool above = z[tiles.y - rect.y0][tiles.x - rect.x0] < s_waterZ;
            s_debug.image[yImage][xImage] = above ? (type < colorCount ? colors[type] : DEBUG_NO_TERRAIN) : DEBUG_UNDER_WATER;
        } while (MapGridIteratorNext(&tiles));
    }
    for (u32 y = 0; y < DEBUG_CY; ++y)
        for (u32 x = 0; x < DEBUG_CX; ++x) {
            u16 &pixel = s_debug.image[y][x];
            // A block outside the visible set is darkened once, and a second time when its whole
            // 16 x 16 group is unseen. The levels must be up to date by now.
            if (!LevelBit(MAP_VIS_NORMAL, 0, x, y))
                pixel = MapVisDebugDarken(pixel);
            if (!LevelBit(MAP_VIS_NORMAL, 4, x >> 4, y >> 4))
                pixel = MapVisDebugDarken(pixel);
        }
    s_debug.built = true;
}

// The picture onto the quad's texture: a new texture whose contents replace
// the kept one's, so that the quad's material stays.
void UpdateDebugQuad() {
    const void *bits = s_debug.image;
    // The first texture is kept and has to allow modification; later ones serve as a copy source
    // and are released.
    HGrTexture made = GrTextureCreate(&bits, GR_FORMAT_RGB565, {DEBUG_CX, DEBUG_CY}, 1,
                                      s_debug.texture ? 0u : (u32)GR_TEXTURE_ENABLE_MODIFICATION);
    if (s_debug.texture) {
        GrTextureCopy(s_debug.texture, {0, 0}, made, 0);
        GrTextureRelease(made);
    } else {
        s_debug.texture = made;
    }
    const MathRect rect = {s_worldOrigin.x, s_worldOrigin.y - 2 * DEBUG_CY * VERTEX_STEP,
                           s_worldOrigin.x + 2 * DEBUG_CX * VERTEX_STEP, s_worldOrigin.y};
    // Rebuilt on each call, because the window's position and the water height are part of its
    // vertices.
    if (s_debug.quad)
        GrModelRelease(s_debug.quad);
    const u32 op = GR_TEXOP_LOAD;
    HGrMaterial material = GrMaterialCreate(1, &s_debug.texture, &op, nullptr, nullptr, nullptr,
                                            GR_MATERIAL_DISABLE_CULLING, GR_SORT_DEFAULT);
    s_debug.quad = GrBuildQuad(rect, s_waterZ, 0, material);
    GrMaterialRelease(material);
    if (s_debug.quad) {
        // The vertices are already in world coordinates, so the model gets the identity; the push
        // and pop keep the caller's transform.
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrModelSetWorldTransform(s_debug.quad, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
    }
}

float DebugClampZ(float z) {
    return z < -DEBUG_BOUND ? -DEBUG_BOUND : z > DEBUG_BOUND ? DEBUG_BOUND : z;
}

// Boxes of the blocks within reach of the camera's, the rows up to the
// camera's in the first vertex set and the others in the second.
void UpdateDebugBoxes() {
    struct Vertex {
        float x, y, z;
        u32 color;
    };
    static const u16 BOX_INDICES[36] = {0, 1, 2, 0, 2, 3, 4, 6, 5, 4, 7, 6, 0, 4, 5, 0, 5, 1,
                                        1, 5, 6, 1, 6, 2, 2, 6, 7, 2, 7, 3, 3, 7, 4, 3, 4, 0};
    // The vertex sets and the model are made once; later calls refill the same sets.
    if (!s_debug.boxModel) {
        for (HGrDynaset &set : s_debug.boxes)
            set = GrDynasetCreate(GR_FVF_POSITION | GR_FVF_DIFFUSE, 0);
        // White multiplied by the vertex colour leaves the vertex colour.
        HGrTexture white = GrBuildColorTexture(0xFFFFFFFF);
        const u32 op = GR_TEXOP_LOAD;
        const u32 flags = GR_TEXFLAG_MODULATE_ARG | GR_TEXFLAG_ARG_COLOR_DIFFUSE | GR_TEXFLAG_ARG_ALPHA_DIFFUSE;
        HGrMaterial material = GrMaterialCreate(1, &white, &op, &flags, nullptr, nullptr, GR_MATERIAL_DISABLE_CULLING,
                                                GR_SORT_DEFAULT);
        GrTextureRelease(white);
        const void *geometries[2] = {s_debug.boxes[0], s_debug.boxes[1]};
        const HGrMaterial materials[2] = {material, material};
        s_debug.boxModel = GrModelCreate(2, geometries, materials, nullptr, nullptr);
        GrMaterialRelease(material);
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrModelSetWorldTransform(s_debug.boxModel, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
    }
    const i32 reach = (i32)MAP_VIS_DEBUG_BOX_REACH;
    const i32 bx0 = s_cameraBlock.x - reach < 0 ? 0 : s_cameraBlock.x - reach;
    const i32 bx1 = s_cameraBlock.x + reach > (i32)MAP_CX - 1 ? (i32)MAP_CX - 1 : s_cameraBlock.x + reach;
    const i32 by0 = s_cameraBlock.y - reach < 0 ? 0 : s_cameraBlock.y - reach;
    const i32 by1 = s_cameraBlock.y + reach > (i32)MAP_CY - 1 ? (i32)MAP_CY - 1 : s_cameraBlock.y + reach;
    for (u32 set = 0; set < 2; ++set) {
        // Each set numbers its vertices from 0 with 16-bit indices, so it can hold at most 65536 /
        // 8 = 8192 boxes.
        const i32 rowFrom = set == 0 ? by0 : s_cameraBlock.y + 1, rowTo = set == 0 ? s_cameraBlock.y : by1;
        const u32 boxes = rowTo >= rowFrom ? (u32)((rowTo - rowFrom + 1) * (bx1 - bx0 + 1)) : 0;
        Vertex *v = (Vertex *)GrDynasetLockVertices(s_debug.boxes[set], 8 * boxes);
        u16 *indices = GrDynasetLockIndices(s_debug.boxes[set], 36 * boxes);
        u32 n = 0;
        for (i32 y = rowFrom; y <= rowTo; ++y)
            for (i32 x = bx0; x <= bx1; ++x, ++n) {
                const BlockHeight &h = s_blockHeights[y][x];
                // Takes the raw sweep, so blocks outside the view's footprint still show as seen.
                u32 color = (s_visible[MAP_VIS_NORMAL][y][x >> 5] >> (x & 31)) & 1 ? 0xFF00FF00 : 0xFFFF0000;
                if (x == s_cameraBlock.x && y == s_cameraBlock.y)
                    color = 0xFF0000FF;
                else if (x == DEBUG_MARK_X && y == DEBUG_MARK_Y)
                    color = 0xFF00FFFF;
                const float wx0 = s_worldOrigin.x + BLOCK_STEP * (float)x, wx1 = wx0 + BLOCK_STEP;
                const float wy1 = s_worldOrigin.y - BLOCK_STEP * (float)y, wy0 = wy1 - BLOCK_STEP;
                const float top = DebugClampZ(h.top), bottom = DebugClampZ(h.bottom);
                const float corners[8][3] = {{wx0, wy0, top},    {wx1, wy0, top},    {wx1, wy1, top},
                                             {wx0, wy1, top},    {wx0, wy0, bottom}, {wx1, wy0, bottom},
                                             {wx1, wy1, bottom}, {wx0, wy1, bottom}};
                for (u32 c = 0; c < 8; ++c)
                    v[8 * n + c] = {corners[c][0], corners[c][1], corners[c][2], color};
                for (u32 i = 0; i < 36; ++i)
                    indices[36 * n + i] = (u16)(8 * n + BOX_INDICES[i]);
            }
        GrDynasetUnlockIndices(s_debug.boxes[set]);
        GrDynasetUnlockVertices(s_debug.boxes[set], {-DEBUG_BOUND, -DEBUG_BOUND, -DEBUG_BOUND},
                                {DEBUG_BOUND, DEBUG_BOUND, DEBUG_BOUND});
    }
}

} // namespace

// Roughly halves a 5-6-5 colour and mixes its channels towards grey: white (31, 63, 31) becomes
// (15, 31, 15), and full red (31, 0, 0) becomes (7, 7, 3).
u16 MapVisDebugDarken(u16 color) {
    const u32 r = (u32)color >> 11, g = ((u32)color >> 5) & 63, b = (u32)color & 31;
    const u32 r2 = (g + 4 * r + 2 * b) >> 4, g2 = (2 * (g + r + b)) >> 3, b2 = (g + 2 * r + 4 * b) >> 4;
    return (u16)(r2 << 11 | g2 << 5 | b2);
}

// The quad uploads the picture, so the picture is built first.
void MapVisDebugUpdate() {
    CallTraceNote("MapVisDebugUpdate");
    BuildDebugImage();
    UpdateDebugQuad();
    UpdateDebugBoxes();
}

// No reference is added here, so the list must not be used after MapVisDebugRelease.
void MapVisDebugQueueModels(CArray<HGrModel> *models) {
    CallTraceNote("MapVisDebugQueueModels");
    if (s_debug.quad)
        ArrayAdd(*models, s_debug.quad);
    if (s_debug.boxModel)
        ArrayAdd(*models, s_debug.boxModel);
}

// Clears each handle after its release, so a second call does nothing and the next debug update
// creates the objects afresh.
void MapVisDebugRelease() {
    if (s_debug.quad)
        GrModelRelease(s_debug.quad);
    if (s_debug.boxModel)
        GrModelRelease(s_debug.boxModel);
    for (HGrDynaset &set : s_debug.boxes)
        if (set)
            HandleRelease(set);
    if (s_debug.texture)
        GrTextureRelease(s_debug.texture);
    s_debug.quad = s_debug.boxModel = nullptr;
    s_debug.boxes[0] = s_debug.boxes[1] = nullptr;
    s_debug.texture = nullptr;
    s_debug.built = false;
}

const u16 *MapVisDebugGetImage() {
    return s_debug.built ? &s_debug.image[0][0] : nullptr;
}

// Runs in stages: place the window, build block heights if it moved, sweep if the camera or water
// calls for it, then cut the levels to the current view. The last stage runs on each call, and
// changed does not report a difference in the view alone.
void MapVisUpdate(float x, float y, float z, float waterZ, u32 *changed, u32 *reflectVisible) {
    MathRect rect;
    MapGetRect(&rect);
    x = x < rect.x0 ? rect.x0 : x > rect.x1 ? rect.x1 : x;
    y = y < rect.y0 ? rect.y0 : y > rect.y1 ? rect.y1 : y;
    const i32 vx = (i32)std::floor((x - rect.x0) / VERTEX_STEP);
    const i32 vy = (i32)std::floor((rect.y1 - y) / VERTEX_STEP);
    // Snapped to whole chunks, so the window moves 32 vertices at a time; near the map's edge the
    // origin can be negative.
    const Point origin = {((vx >> 5) - (i32)CAMERA_CHUNK_X) << 5, ((vy >> 5) - (i32)CAMERA_CHUNK_Y) << 5};
    s_worldOrigin = {rect.x0 + VERTEX_STEP * (float)origin.x, rect.y1 - VERTEX_STEP * (float)origin.y};
    const i32 width = MathRoundToInt((rect.x1 - rect.x0) / VERTEX_STEP);
    const i32 height = MathRoundToInt((rect.y1 - rect.y0) / VERTEX_STEP);
    const i32 windowVertices = (i32)(WINDOW_CHUNKS * MAP_CHUNK_SIZE);
    s_intersection = {origin.x > 0 ? origin.x : 0, origin.y > 0 ? origin.y : 0,
                      width < origin.x + windowVertices ? width : origin.x + windowVertices,
                      height < origin.y + windowVertices ? height : origin.y + windowVertices};
    *changed = 0;
    if (origin.x != s_origin.x || origin.y != s_origin.y || s_highestTop == INF) {
        s_origin = origin;
        *changed = 1;
        BuildBlockHeights();
        // The old sweep belongs to the old heights; INF makes the test below sweep again.
        s_sweepEyeZ = INF;
    }
    // Keeps the camera off the outer ring, whose blocks have infinite heights.
    auto clampBlock = [](i32 v) { return v < 1 ? 1 : v > 398 ? 398 : v; };
    const Point camera = {clampBlock((vx - origin.x) >> 1), clampBlock((vy - origin.y) >> 1)};
    if (camera.x != s_cameraBlock.x || camera.y != s_cameraBlock.y || s_sweepEyeZ > z || waterZ != s_waterZ) {
        s_cameraBlock = camera;
        s_waterZ = waterZ;
        // Sweeping from 50 units above the eye leaves room to rise: swept at -550 for z = -500,
        // the result still serves z = -540, while z = -560 sweeps again. Sinking alone does not.
        s_sweepEyeZ = z - 50;
        *changed = 1;
        Sweep();
    }
    s_windowCells.x0 = MathRoundToInt(s_worldOrigin.x / BLOCK_STEP);
    s_windowCells.x1 = s_windowCells.x0 + (i32)MAP_CX;
    const i32 t = MathRoundToInt(s_worldOrigin.y / BLOCK_STEP);
    // The spans need grid rows counted upwards, so the range ends at the window's top edge.
    GrCullGridLines({BLOCK_STEP, BLOCK_STEP}, {t - (i32)MAP_CY, t}, s_footprint, nullptr);
    for (u32 kind = 0; kind < 2; ++kind) {
        BuildLevel0(kind);
        for (u32 level = 1; level < MAP_VIS_LEVELS; ++level)
            BuildLevel(kind, level);
    }
    *reflectVisible = 0;
    // The coarsest level has one word a row, so 25 words tell whether any reflected block is left.
    for (u32 i = LEVEL_START[4]; i < LEVEL_START[5]; ++i)
        if (s_level[MAP_VIS_REFLECT][i])
            *reflectVisible = 1;
    if (MapGetPref(MAP_PREF_VIS_DEBUG) == 1)
        MapVisDebugUpdate();
}

// The pointer leads into static storage that the next update rewrites; term is one past the
// level's last word.
u32 *MapVisGetLevel(u32 visType, u32 level, u32 **term) {
    ASSERT(visType < 2 && level < MAP_VIS_LEVELS);
    if (term)
        *term = s_level[visType] + LEVEL_START[level + 1];
    return s_level[visType] + LEVEL_START[level];
}

// Also puts the occluder offset back to its default, so a caller who wants another has to set it
// after the reset.
void MapVisReset() {
    for (ChunkCacheEntry &entry : s_chunkCache)
        entry.valid = 0;
    s_sweepEyeZ = INF;
    s_highestTop = INF;
    s_occluderOffset = MAP_VIS_DEFAULT_OCCLUDER_OFFSET;
}

// Affects chunks computed from now on; those already in the cache keep tops made with the former
// offset.
void MapVisSetOccluderOffset(float offset) {
    s_occluderOffset = offset;
}

// Fills the levels, padding bits included, and leaves the sweep alone, so the next MapVisUpdate
// overwrites this.
void MapVisSetAllVisible() {
    for (u32 kind = 0; kind < 2; ++kind)
        for (u32 &word : s_level[kind])
            word = 0xFFFFFFFF;
}

// Switches the vis data on or off; the cached tops were made under the other setting and have to
// go.
void MapDebugVisReset() {
    s_useVisData = !s_useVisData;
    MapVisReset();
}

// Reads the sweep before the footprint is applied, so it can differ from level 0.
bool MapVisGetSwept(u32 visType, u32 x, u32 y) {
    ASSERT(visType < 2 && x < MAP_CX && y < MAP_CY);
    return (s_visible[visType][y][x >> 5] >> (x & 31)) & 1;
}

void MapVisGetBlockHeights(u32 x, u32 y, float *top, float *bottom) {
    ASSERT(x < MAP_CX && y < MAP_CY);
    *top = s_blockHeights[y][x].top;
    *bottom = s_blockHeights[y][x].bottom;
}

void MapVisGetWindow(u32 *cameraX, u32 *cameraY, i32 *originX, i32 *originY, float *sweepEyeZ) {
    *cameraX = (u32)s_cameraBlock.x;
    *cameraY = (u32)s_cameraBlock.y;
    *originX = s_origin.x;
    *originY = s_origin.y;
    *sweepEyeZ = s_sweepEyeZ;
}
