// Chunk triangulation without cracks: the triangulation of hand-made box
// maps (leaf boxes beside finer ones, splits recorded for a neighbour and
// dropped again), then camera flights over written ridge, cliff and bowl
// maps at texture qualities 0, 1 and 2, after which both sides of every
// shared chunk edge must have the same vertices and no triangle edge may
// pass a vertex of another; and the same flights drawn through the software
// device over a red clear colour, where no red may show through the ground.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/rtl/clock.h"
#include "base/rtl/prop.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grdraw.h"
#include "engine/gr/grmatrix.h"
#include "engine/gr/grtrans.h"
#include "engine/map/mapvis.h"
#include "engine/map/terrain/terrain.h"
#include "engine/map/terrain/trnsplit.h"
#include "platform/control/d3d9_control.h"
#include "platform/control/window_control.h"
#include "tests/engine/map/terrain_fixture.h"
#include "tests/support/map_test_device.h"

using namespace ITerrain;

namespace trnsplit_test {

// --- Triangles as drawn ------------------------------------------------------------------

using Point = std::pair<u32, u32>; // terrain vertex (x, y)
using Triangle = std::array<Point, 3>;

// The triangles of a chunk's box map, in terrain vertex coordinates: every
// leaf box's bintree down to its leaf triangles; a full-detail chunk's are
// its cells.
std::vector<Triangle> Triangles(const Chunk *chunk, const BoxMap *map, bool cells = false) {
    std::vector<Triangle> out;
    const u32 bx = TERRAIN_CHUNK_SIZE * chunk->coord.x, by = TERRAIN_CHUNK_SIZE * chunk->coord.y;
    if (cells) {
        for (u32 y = 0; y < 32; ++y)
            for (u32 x = 0; x < 32; ++x) {
                out.push_back({Point{bx + x, by + y}, Point{bx + x + 1, by + y}, Point{bx + x, by + y + 1}});
                out.push_back({Point{bx + x + 1, by + y}, Point{bx + x + 1, by + y + 1}, Point{bx + x, by + y + 1}});
            }
        return out;
    }
    std::vector<u32> boxes = {0};
    while (!boxes.empty()) {
        const u32 b = boxes.back();
        boxes.pop_back();
        if (b < TERRAIN_SPLIT_BOXES && BoxMapExists(map, 4 * b + 1)) {
            for (u32 c = 1; c <= 4; ++c)
                boxes.push_back(4 * b + c);
            continue;
        }
        const TerrainBoxInfo &info = TerrainBoxGet(b);
        const u32 k = 5 - MathHighBitPos(info.size);
        auto has = [&](u32 t) { return (map->triMap[(info.triangleOffset + t) / 8] >> ((info.triangleOffset + t) % 8)) & 1; };
        std::vector<u32> stack = {0, 1};
        while (!stack.empty()) {
            const u32 t = stack.back();
            stack.pop_back();
            if (t < 2 * info.size * info.size - 2 && has(2 * t + 2) && has(2 * t + 3)) {
                stack.push_back(2 * t + 2);
                stack.push_back(2 * t + 3);
                continue;
            }
            Triangle tri;
            for (u32 i = 0; i < 3; ++i) {
                const TerrainCoord v = TerrainVertexGet(TerrainTriangleGet(t).vertex[i]);
                tri[i] = {bx + info.x + (v.x >> k), by + info.y + (v.y >> k)};
            }
            out.push_back(tri);
        }
    }
    return out;
}

std::vector<Triangle> Drawn(const Chunk *chunk) {
    return Triangles(chunk, chunk->currentBoxMap, chunk->FlagTest(CHUNK_FLAG_FULL));
}

// The vertices of the triangles that lie on the segment from a to b (an
// axis-parallel chunk edge).
std::set<Point> OnSegment(const std::vector<Triangle> &triangles, Point a, Point b) {
    std::set<Point> out;
    for (const Triangle &t : triangles)
        for (const Point &p : t)
            if (p.first >= a.first && p.first <= b.first && p.second >= a.second && p.second <= b.second)
                out.insert(p);
    return out;
}

u32 Gcd(u32 a, u32 b) {
    return b ? Gcd(b, a % b) : a;
}

// Triangle edges that pass a vertex of the set between their ends: cracks.
std::vector<std::string> TJunctions(const std::vector<Triangle> &triangles) {
    std::set<Point> vertices;
    for (const Triangle &t : triangles)
        vertices.insert(t.begin(), t.end());
    std::vector<std::string> found;
    for (const Triangle &t : triangles) {
        for (u32 e = 0; e < 3; ++e) {
            const Point a = t[e], b = t[(e + 1) % 3];
            const i32 dx = (i32)b.first - (i32)a.first, dy = (i32)b.second - (i32)a.second;
            const u32 steps = Gcd((u32)std::abs(dx), (u32)std::abs(dy));
            for (u32 s = 1; s < steps; ++s) {
                const Point p = {(u32)((i32)a.first + dx / (i32)steps * (i32)s),
                                 (u32)((i32)a.second + dy / (i32)steps * (i32)s)};
                if (vertices.count(p) && found.size() < 8)
                    found.push_back("(" + std::to_string(a.first) + "," + std::to_string(a.second) + ")-(" +
                                    std::to_string(b.first) + "," + std::to_string(b.second) + ") passes (" +
                                    std::to_string(p.first) + "," + std::to_string(p.second) + ")");
            }
        }
    }
    return found;
}

// --- Hand-made box maps ------------------------------------------------------------------

class Triangulation : public testing::Test {
protected:
    void SetUp() override { TerrainChunkMgrInit(&m_mgr, {64, 64}); }
    void TearDown() override { TerrainChunkMgrDestroy(&m_mgr); }
    // A built chunk, linked with its built neighbours.
    Chunk *Built(u32 x, u32 y) {
        Chunk *chunk = TerrainChunkAcquire(&m_mgr, {x, y});
        chunk->FlagSet(CHUNK_FLAG_BUILT);
        TerrainLinkNeighbours(&m_mgr, chunk);
        return chunk;
    }
    void Split(Chunk *chunk, std::initializer_list<u32> boxes) {
        for (u32 box : boxes)
            BoxMapSplit(&chunk->boxMaps[0], box);
    }
    void Triangulate(Chunk *chunk) {
        chunk->FlagSet(CHUNK_FLAG_AWAITING_TRIANGULATION);
        TerrainChunkTriangulate(chunk, m_mgr.m_gridDims, &m_decimate, &m_messages);
    }
    std::vector<u32> List(const Chunk *chunk, u32 direction) {
        std::vector<u32> values;
        for (const SplitNode *n = chunk->splitLists[direction].head; n; n = n->next)
            values.push_back(n->value);
        return values;
    }

    ChunkMgr m_mgr;
    CArray<TerrainCoord> m_decimate;
    CArray<SplitMessage> m_messages;
};

TEST_F(Triangulation, LeafBoxesFacingCoarserBoxesKeepTwoTriangles) {
    Chunk *chunk = Built(0, 0);
    Split(chunk, {0, 1, 2, 3, 4});
    Triangulate(chunk);
    EXPECT_EQ(Drawn(chunk).size(), 2u * 16) << "sixteen leaves of size 8, two triangles each";
    for (u32 d = 0; d < TERRAIN_DIRS; ++d)
        EXPECT_EQ(chunk->splitLists[d].count, 0u);
    EXPECT_FALSE(chunk->FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION | CHUNK_FLAG_UNTRIANGULATED));
    EXPECT_EQ(chunk->currentBoxMap, &chunk->boxMaps[0]);
    EXPECT_TRUE(TJunctions(Drawn(chunk)).empty());
}

// Box 5 (size 8 at (0, 0)) beside box 6 (split into size 4), whose
// bottom-left child 27 is split again: box 5's right edge gets the vertices
// of the finer side at y = 4 and y = 6.
TEST_F(Triangulation, ALeafBoxMeetsTheVerticesOfAFinerNeighbour) {
    Chunk *chunk = Built(0, 0);
    Split(chunk, {0, 1, 2, 3, 4, 6, 27});
    EXPECT_FALSE(TJunctions(Triangles(chunk, &chunk->boxMaps[0])).empty()) << "two triangles a leaf leave cracks";
    Triangulate(chunk);
    const std::vector<Triangle> drawn = Drawn(chunk);
    std::vector<Triangle> box5;
    for (const Triangle &t : drawn)
        if (std::all_of(t.begin(), t.end(), [](const Point &p) { return p.first <= 8 && p.second <= 8; }))
            box5.push_back(t);
    const std::set<Point> edge = OnSegment(box5, {8, 0}, {8, 8});
    EXPECT_EQ(edge, (std::set<Point>{{8, 0}, {8, 4}, {8, 6}, {8, 8}}));
    EXPECT_TRUE(TJunctions(drawn).empty());
}

// Chunk A = (0, 1) is one leaf; the chunk above it has its bottom-right
// quarter split. Meeting it, A splits its top-right quarter's triangle,
// whose base neighbour's parent must split too: that makes a vertex at
// (32, 16) on A's right edge, recorded for the right neighbour as its box 1
// and sent as a message. Dropping the finer boxes above drops the split,
// and the right neighbour must be triangulated again.
TEST_F(Triangulation, SplitsRecordedForANeighbourAndDroppedAgain) {
    Chunk *upper = Built(0, 0);
    Chunk *a = Built(0, 1);
    Chunk *right = Built(1, 1);
    Split(upper, {0, 4});
    Triangulate(a);
    EXPECT_EQ(List(a, TERRAIN_DIR_RIGHT), std::vector<u32>{1});
    EXPECT_EQ(List(a, TERRAIN_DIR_LEFT), std::vector<u32>{}) << "the grid's left column records nothing";
    EXPECT_EQ(right->incomingSplits, 0x1);
    ASSERT_EQ(m_messages.Count(), 1u);
    EXPECT_EQ(m_messages[0].x, 0u);
    EXPECT_EQ(m_messages[0].y, 1u);
    EXPECT_EQ(m_messages[0].direction, TERRAIN_DIR_RIGHT);
    EXPECT_EQ(a->m_splitsToBeSent, 1u << TERRAIN_DIR_RIGHT);
    EXPECT_TRUE(OnSegment(Drawn(a), {32, 32}, {32, 64}).count({32, 48}));

    // Delivered, the right neighbour gets the vertex on its left edge.
    Triangulate(right);
    ArraySetCount(m_messages, 0);
    TerrainChunkDeliverSplits(a, m_mgr.m_gridDims, TERRAIN_DIR_RIGHT, right, &m_messages);
    EXPECT_EQ(a->m_splitsToBeSent, 0u);
    EXPECT_EQ(OnSegment(Drawn(right), {32, 32}, {32, 64}), (std::set<Point>{{32, 32}, {32, 48}, {32, 64}}));
    std::vector<Triangle> both = Drawn(a);
    const std::vector<Triangle> rightDrawn = Drawn(right);
    both.insert(both.end(), rightDrawn.begin(), rightDrawn.end());
    EXPECT_TRUE(TJunctions(both).empty());
    // A box the receiver has already needs nothing.
    const std::vector<u8> before(right->boxMaps[0].triMap, right->boxMaps[0].triMap + 512);
    TerrainChunkForceSplit(right, 0, TERRAIN_EDGE_LEFT, m_mgr.m_gridDims, &m_messages);
    EXPECT_EQ(std::vector<u8>(right->boxMaps[0].triMap, right->boxMaps[0].triMap + 512), before);

    // The same map again: the same list, nobody queued.
    ArraySetCount(m_messages, 0);
    a->m_splitsToBeSent = 0;
    Triangulate(a);
    EXPECT_EQ(List(a, TERRAIN_DIR_RIGHT), std::vector<u32>{1});
    EXPECT_EQ(m_decimate.Count(), 0u);

    // Without the finer boxes above, the split goes and the right neighbour
    // is queued.
    a->m_splitsToBeSent = 0;
    BoxMapReset(&upper->boxMaps[0]);
    Triangulate(a);
    EXPECT_EQ(List(a, TERRAIN_DIR_RIGHT), std::vector<u32>{});
    ASSERT_EQ(m_decimate.Count(), 1u);
    EXPECT_EQ(m_decimate[0].x, 1u);
    EXPECT_TRUE(right->FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION));
}

// A chunk at level 0 has every triangle: its lists empty, and a neighbour
// that had received its splits is queued.
TEST_F(Triangulation, ANearestChunkSendsNoSplits) {
    Chunk *upper = Built(0, 0);
    Chunk *a = Built(0, 1);
    Chunk *right = Built(1, 1);
    Split(upper, {0, 4});
    Triangulate(a);
    ASSERT_EQ(a->splitLists[TERRAIN_DIR_RIGHT].count, 1u);
    a->m_splitsToBeSent = 0;
    a->FlagSet(CHUNK_FLAG_NEAREST);
    BoxMapFill(&a->boxMaps[0]);
    Triangulate(a);
    for (u32 d = 0; d < TERRAIN_DIRS; ++d)
        EXPECT_EQ(a->splitLists[d].count, 0u);
    ASSERT_EQ(m_decimate.Count(), 1u);
    EXPECT_TRUE(right->FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION));
    EXPECT_EQ(Drawn(a).size(), 2048u);
}

// --- Flights over written maps ----------------------------------------------------------

struct Shape {
    const char *name;
    u32 shape;
};
const Shape SHAPES[] = {{"ridge", MAPW_SHAPE_RIDGE}, {"cliffs", MAPW_SHAPE_CLIFFS}, {"bowl", MAPW_SHAPE_BOWL}};
constexpr u32 CHUNKS = 6;
constexpr float SIDE = 3072.0f * CHUNKS;

// A 6 x 6 chunk map from (0, 0) to (18432, -18432) and a camera path over
// it: in from the north-west corner, across the ridge, low over the cliffs,
// into the bowl and out high. The map is smaller than the window, so every
// chunk is loaded throughout.
class FlightBase : public testing::Test {
protected:
    void SetUp() override {
        m_quality = TerrainPrefsGet(TERRAIN_PREF_TEX_QUALITY);
        TerrainSetDetailFactor(1);
        MapVisReset();
    }
    void TearDown() override {
        if (m_terrain)
            TerrainDestroy(m_terrain);
        TerrainPrefsSet(TERRAIN_PREF_TEX_QUALITY, m_quality);
    }
    void Load(u32 shape, u32 quality) {
        if (m_terrain)
            TerrainDestroy(m_terrain);
        TerrainPrefsSet(TERRAIN_PREF_TEX_QUALITY, quality);
        MapwTerrain t;
        t.present = true;
        t.chunksX = t.chunksY = CHUNKS;
        MapwTerrainSetShape(&t, shape);
        m_terrain = terrain_test::Load(t, {0, -SIDE, SIDE, 0});
        TerrainSetBudget(m_terrain, 2);
    }
    // The camera at (x, y), `clearance` above the highest ground within
    // 16 vertex steps.
    MathVec3 Above(float x, float y, float clearance) const {
        const i32 cx = (i32)(x / 96.0f), cy = (i32)(-y / 96.0f);
        float top = 1e9f;
        for (i32 j = std::max(cy - 16, 0); j <= std::min(cy + 16, (i32)(32 * CHUNKS)); ++j)
            for (i32 i = std::max(cx - 16, 0); i <= std::min(cx + 16, (i32)(32 * CHUNKS)); ++i)
                top = std::min(top, TerrainMapGetHeight(&m_terrain->mapMgr, (u32)i, (u32)j));
        return {x, y, top - clearance};
    }
    std::vector<MathVec3> Path() const {
        std::vector<MathVec3> eyes;
        for (u32 i = 0; i <= 8; ++i) {
            const float f = (float)i / 8.0f;
            eyes.push_back(Above(500.0f + f * (SIDE - 1000.0f), -500.0f - f * (SIDE - 1000.0f), 800.0f + 1500.0f * f));
        }
        eyes.push_back(Above(SIDE * 0.5f, -SIDE * 0.5f, 500.0f));
        eyes.push_back(Above(SIDE * 0.2f, -SIDE * 0.8f, 3000.0f));
        return eyes;
    }
    void Fly(const MathVec3 &eye) {
        TerrainUpdate(m_terrain, eye, {eye.x, eye.y + 1000.0f, 0}, 1);
        TerrainTasksFlush(m_terrain);
        ASSERT_EQ(m_terrain->taskMgr.total, 0u);
    }

    TerrainData *m_terrain = nullptr;
    u32 m_quality = 2;
};

class TerrainFlight : public FlightBase {
protected:
    MapTestDevice m_device;
};

// After every step of every flight, both sides of each shared chunk edge
// have the same vertices and no triangle edge passes a vertex: no cracks.
// Chunks at the grid's edges never record splits beyond it.
TEST_F(TerrainFlight, SharedChunkEdgesHaveTheSameVerticesOnBothSides) {
    for (const Shape &shape : SHAPES) {
        for (u32 quality = 0; quality <= 2; ++quality) {
            SCOPED_TRACE(std::string(shape.name) + " at quality " + std::to_string(quality));
            Load(shape.shape, quality);
            u32 splitsSent = 0, levels[4] = {};
            for (const MathVec3 &eye : Path()) {
                Fly(eye);
                std::vector<Triangle> all;
                for (u32 cy = 0; cy < CHUNKS; ++cy) {
                    for (u32 cx = 0; cx < CHUNKS; ++cx) {
                        const Chunk *chunk = TerrainChunkMgrGet(&m_terrain->chunkMgr, {cx, cy});
                        ASSERT_TRUE(ChunkIsBuilt(chunk));
                        ASSERT_FALSE(chunk->FlagTest(CHUNK_FLAG_UNTRIANGULATED));
                        ++levels[chunk->level];
                        const std::vector<Triangle> mine = Drawn(chunk);
                        all.insert(all.end(), mine.begin(), mine.end());
                        const u32 x = 32 * cx, y = 32 * cy;
                        if (cx + 1 < CHUNKS) {
                            const Chunk *right = TerrainChunkMgrGet(&m_terrain->chunkMgr, {cx + 1, cy});
                            EXPECT_EQ(OnSegment(mine, {x + 32, y}, {x + 32, y + 32}),
                                      OnSegment(Drawn(right), {x + 32, y}, {x + 32, y + 32}))
                                << "chunks " << cx << "," << cy << " and the one to the right";
                        }
                        if (cy + 1 < CHUNKS) {
                            const Chunk *lower = TerrainChunkMgrGet(&m_terrain->chunkMgr, {cx, cy + 1});
                            EXPECT_EQ(OnSegment(mine, {x, y + 32}, {x + 32, y + 32}),
                                      OnSegment(Drawn(lower), {x, y + 32}, {x + 32, y + 32}))
                                << "chunks " << cx << "," << cy << " and the one below";
                        }
                        if (!cx) {
                            EXPECT_EQ(chunk->splitLists[TERRAIN_DIR_LEFT].count, 0u);
                        }
                        if (!cy) {
                            EXPECT_EQ(chunk->splitLists[TERRAIN_DIR_UP].count, 0u);
                        }
                        for (u32 d = 0; d < TERRAIN_DIRS; ++d)
                            splitsSent += chunk->splitLists[d].count;
                    }
                }
                const std::vector<std::string> cracks = TJunctions(all);
                EXPECT_TRUE(cracks.empty()) << cracks.front();
            }
            EXPECT_GT(levels[0], 0u);
            EXPECT_GT(levels[1] + levels[2] + levels[3], levels[0]) << "coarser chunks meet finer ones";
            if (shape.shape != MAPW_SHAPE_BOWL) {
                EXPECT_GT(splitsSent, 0u) << "splits crossed chunk edges";
            }
        }
    }
}

// --- Drawn over red -----------------------------------------------------------------------

constexpr u32 W = 160, H = 120;
constexpr u32 RED = 0xFFFF0000;

class TerrainOverRed : public FlightBase {
protected:
    void SetUp() override {
        FlightBase::SetUp();
        D3d9ControlReset();
        D3d9ControlSetFrameRecord(true);
        WindowControlReset();
        m_prop = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_prop);
        TimeSetLive();
        m_dx9 = GrDeviceCreate(GR_INTERFACE_DX9, 0, nullptr);
        ASSERT_NE(m_dx9, nullptr);
        GrDeviceSetMetric(m_dx9, GR_MODE_WINDOWED, GR_METRIC_WIDTH, W);
        GrDeviceSetMetric(m_dx9, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, H);
        GrDeviceSetMode(m_dx9, GR_MODE_WINDOWED);
        ASSERT_TRUE(GrDeviceValidate(m_dx9));
        m_window = GrDeviceGetWindow(m_dx9);
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, FOV, 100000.0f, (float)W / (float)H,
                               GR_PERSPECTIVE_HORIZONTAL);
    }
    void TearDown() override {
        if (m_terrain)
            TerrainDestroy(m_terrain);
        m_terrain = nullptr;
        if (m_dx9) {
            GrDeviceFlush(m_dx9);
            HandleRelease(m_dx9);
        }
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        PropContextSet(nullptr);
        PropContextDestroy(m_prop);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        D3d9ControlReset();
        WindowControlReset();
        FlightBase::TearDown();
    }

    // The frame of the terrain's models seen from `eye` towards `target`.
    std::vector<u32> Picture(const MathVec3 &eye, const MathVec3 &target) {
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, {0, 0, -1});
        CArray<HGrModel> models;
        MapVisSetAllVisible();
        TerrainQueueModels(m_terrain, 0, &models);
        std::vector<u32> argb;
        UINT w = 0, h = 0;
        // The device's first frame applies its mode and presents nothing.
        for (u32 tries = 0; tries < 2 && !w; ++tries) {
            const u32 clear = RED;
            GrDeviceClear(m_dx9, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, &clear);
            GrModelsSetFrustum(models.Count(), models.m_data);
            GrDeviceDrawModels(m_dx9, models.Count(), models.m_data, 0);
            GrDeviceEndFrame(m_dx9);
            D3d9ControlLastFrame(m_window, &argb, &w, &h);
        }
        EXPECT_EQ(w * h, W * H);
        return argb;
    }

    // Pixels whose view ray, between the planes of the terrain's highest and
    // lowest ground, stays inside the terrain's rect (less a margin): the
    // ray must cross the ground there, whatever its level of detail, for
    // the drawn triangles lie between those planes too.
    std::vector<bool> Footprint(float zTop, float zBottom) {
        const GrMatrix &view = *GrTransformGetMatrix(GR_TRANSFORM_VIEW);
        MathVec3 eye;
        GrMatrixInverseTransformPoint(&eye, view, {0, 0, 0});
        const float half = std::tan(FOV / 2);
        std::vector<bool> inside(W * H);
        const float margin = 200.0f;
        for (u32 py = 0; py < H; ++py) {
            for (u32 px = 0; px < W; ++px) {
                const float vx = ((2.0f * (float)px + 1.0f) / W - 1.0f) * half;
                const float vy = (1.0f - (2.0f * (float)py + 1.0f) / H) * half * H / W;
                MathVec3 d;
                GrMatrixInverseTransformVector(&d, view, {vx, vy, 1.0f});
                bool in = d.z > 0;
                // A camera below the highest ground (but above the ground
                // under it) starts the segment itself.
                for (float z : {zTop, zBottom}) {
                    const float t = z <= eye.z ? 0 : (z - eye.z) / d.z, x = eye.x + t * d.x, y = eye.y + t * d.y;
                    in = in && x > margin && x < SIDE - margin && y < -margin && y > -SIDE + margin;
                }
                inside[py * W + px] = in;
            }
        }
        // Less a pixel all round: at a grazing angle the margin is less than
        // a pixel, and the rasteriser's edge rule decides the edge pixels.
        std::vector<bool> eroded(W * H);
        for (u32 py = 1; py + 1 < H; ++py)
            for (u32 px = 1; px + 1 < W; ++px) {
                const u32 i = py * W + px;
                eroded[i] = inside[i] && inside[i - 1] && inside[i + 1] && inside[i - W] && inside[i + W];
            }
        return eroded;
    }

    static constexpr float FOV = 1.2f;
    PropContext *m_prop = nullptr;
    HGrDevice m_dx9 = nullptr;
    HWND m_window = nullptr;
};

TEST_F(TerrainOverRed, NoRedShowsThroughTheGround) {
    for (const Shape &shape : SHAPES) {
        for (u32 quality = 0; quality <= 2; ++quality) {
            SCOPED_TRACE(std::string(shape.name) + " at quality " + std::to_string(quality));
            Load(shape.shape, quality);
            float zTop = 1e9f, zBottom = -1e9f;
            for (u32 y = 0; y <= 32 * CHUNKS; ++y)
                for (u32 x = 0; x <= 32 * CHUNKS; ++x) {
                    const float h = TerrainMapGetHeight(&m_terrain->mapMgr, x, y);
                    zTop = std::min(zTop, h);
                    zBottom = std::max(zBottom, h);
                }
            u32 frame = 0;
            for (const MathVec3 &eye : Path()) {
                Fly(eye);
                // Towards the map's centre, then 60 degrees to the left of it.
                float ux = SIDE * 0.5f - eye.x, uy = -SIDE * 0.5f - eye.y;
                const float length = std::sqrt(ux * ux + uy * uy);
                ux = length > 1000 ? ux / length : 0.7071f, uy = length > 1000 ? uy / length : -0.7071f;
                const float vx = 0.5f * ux - 0.8660f * uy, vy = 0.8660f * ux + 0.5f * uy;
                for (const MathVec3 &target : {MathVec3{eye.x + 3000 * ux, eye.y + 3000 * uy, zBottom},
                                               MathVec3{eye.x + 3000 * vx, eye.y + 3000 * vy, zBottom}}) {
                    const std::vector<u32> argb = Picture(eye, target);
                    const std::vector<bool> inside = Footprint(zTop, zBottom);
                    u32 covered = 0, red = 0;
                    for (u32 i = 0; i < W * H; ++i) {
                        covered += inside[i];
                        red += inside[i] && argb[i] == RED;
                    }
                    EXPECT_GT(covered, W * H / 8) << "frame " << frame << ": the ground is in view";
                    EXPECT_EQ(red, 0u) << "frame " << frame << ": red shows through the ground";
                    ++frame;
                }
            }
        }
    }
}

} // namespace trnsplit_test
