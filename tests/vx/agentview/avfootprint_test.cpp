// Footprints on a written terrain of uneven ground: a print across a cell
// corner is cut into pieces that each lie within one terrain triangle, on
// the ground at every corner, so flat on it; a
// chunk keeps its newest prints in a ring of 512 vertices; prints too close
// to the last one, off the terrain or outside the map are not left; the
// right foot's print is the left one's mirror image.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "base/rtl/prop.h"
#include "base/rtl/random.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grdynaset.h"
#include "engine/gr/grfvf.h"
#include "engine/map/map.h"
#include "tests/engine/map/terrain_fixture.h"
#include "tests/support/gr_recording_backend.h"
#include "tests/support/model_archive_fixture.h"
#include "vx/agentview/avfootprint.h"

namespace avfootprint_test {

constexpr u32 MAP_ID = 7100;
constexpr float CELL = FOOTPRINT_CELL_SIZE;

struct Vertex {
    float x, y, z, u, v;
};

// Ground whose neighbouring triangles are never coplanar.
float Bumpy(u32 vx, u32 vy) {
    return -(float)((vx * 37 + vy * 53) % 7) * 14.0f - (float)(vx % 3) * 9.0f;
}

class Footprints : public ModelArchiveFixture {
protected:
    void SetUp() override {
        ModelArchiveFixture::SetUp();
        m_prop = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_prop);
        RandomSeed(3, 5);
        // A recording device: no programs, so the plain prints.
        m_device = GrDeviceCreate(GR_INTERFACE_DEFAULT, 0, nullptr);
        ASSERT_NE(m_device, nullptr);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
    }
    void TearDown() override {
        FootprintShutdown();
        if (MapGetCurrent())
            MapDestroy();
        HandleRelease(m_device);
        PropContextSet(nullptr);
        PropContextDestroy(m_prop);
        ModelArchiveFixture::TearDown();
    }

    // The default map rect (-3072 .. 3072 both ways) over uneven terrain
    // whose every tile has the surface type; then the prints start.
    void CreateMap(u8 surface = 24) {
        MapwMap map;
        map.fileName = Name(MAP_ID);
        map.terrain = terrain_test::Written(2, 2, Bumpy);
        map.terrain.tileValues = {surface};
        StoreStream(MAP_ID, 0, MapwWriteStripped(map));
        ASSERT_EQ(MapCreate(Name(MAP_ID).c_str(), 0, nullptr, 0), 1u);
        FootprintInit();
    }

    static void Add(float x, float y, u32 kind = 2, MathVec2 direction = {0.8f, 0.6f}, u32 plane = 0) {
        const float z = MapQueryTerrainAltitude({x, y}, 0);
        FootprintAdd({{x, y}, plane, 0}, {x, y, z}, direction, 1.0f, kind);
    }

    static FootprintChunkInfo Chunk(i32 x, i32 y) {
        FootprintChunkInfo info = {};
        EXPECT_TRUE(FootprintGetChunk(x, y, &info));
        return info;
    }

    // The chunk's vertices (plain form) and indices as the renderer has them.
    static void Read(const FootprintChunkInfo &info, std::vector<Vertex> *vertices, std::vector<u16> *indices) {
        const CIGrDynaset *set = static_cast<const CIGrDynaset *>(IGrDynasetFromHandle(info.dynaset));
        ASSERT_EQ(set->m_vertexFvf, (u32)(GR_FVF_POSITION | GR_FVF_TEXCOORDS(1)));
        ASSERT_EQ(set->m_vertexCount, info.vertexCount);
        vertices->assign((const Vertex *)set->m_vertices.m_data, (const Vertex *)set->m_vertices.m_data + info.vertexCount);
        indices->assign(set->m_index.m_data, set->m_index.m_data + set->m_index.Count());
        ASSERT_EQ(indices->size(), info.indexCount);
    }

    PropContext *m_prop = nullptr;
    GrRecordingBackend m_backend;
    HGrDevice m_device = nullptr;
};

// The terrain triangle a point of a piece lies in: its cell and the side of
// the cell's diagonal (x - y constant).
struct Triangle {
    i32 cx, cy, side;
    bool operator<(const Triangle &o) const {
        return cx != o.cx ? cx < o.cx : cy != o.cy ? cy < o.cy : side < o.side;
    }
};

TEST_F(Footprints, APrintIsCutIntoPiecesFlatOnTheTerrainTriangles) {
    CreateMap();
    ASSERT_FALSE(FootprintIsBumpMapped());
    struct Case {
        const char *what;
        float x, y;
        size_t minTriangles, maxTriangles;
    } cases[] = {
        {"across a cell corner: four cells", 5 * CELL, 7 * CELL, 4, 8},
        {"inside one cell, across its diagonal", 10 * CELL + 50, 3 * CELL + 46, 2, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FootprintShutdown();
        FootprintInit();
        Add(c.x, c.y);
        std::vector<Vertex> vertices;
        std::vector<u16> indices;
        Read(Chunk(0, 0), &vertices, &indices);
        ASSERT_FALSE(indices.empty());
        ASSERT_EQ(indices.size() % 3, 0u);
        std::set<Triangle> touched;
        float uvArea = 0;
        for (size_t t = 0; t < indices.size(); t += 3) {
            const Vertex &a = vertices[indices[t]], &b = vertices[indices[t + 1]], &d = vertices[indices[t + 2]];
            const float mx = (a.x + b.x + d.x) / 3, my = (a.y + b.y + d.y) / 3;
            const i32 cx = (i32)std::floor(mx / CELL), cy = (i32)std::floor(my / CELL);
            const float diagonal = (float)(cx - cy) * CELL;
            const i32 side = mx - my > diagonal ? 1 : 0;
            for (const Vertex *p : {&a, &b, &d}) {
                EXPECT_GE(p->x, (float)cx * CELL - 0.01f);
                EXPECT_LE(p->x, (float)(cx + 1) * CELL + 0.01f);
                EXPECT_GE(p->y, (float)cy * CELL - 0.01f);
                EXPECT_LE(p->y, (float)(cy + 1) * CELL + 0.01f);
                EXPECT_TRUE(side ? p->x - p->y >= diagonal - 0.01f : p->x - p->y <= diagonal + 0.01f)
                    << "a piece crosses a diagonal";
                EXPECT_NEAR(p->z, MapQueryTerrainAltitude({p->x, p->y}, 0) - 1, 0.02f) << "on the ground";
            }
            touched.insert({cx, cy, side});
            uvArea += std::fabs((b.u - a.u) * (d.v - a.v) - (d.u - a.u) * (b.v - a.v)) / 2;
        }
        EXPECT_GE(touched.size(), c.minTriangles);
        EXPECT_LE(touched.size(), c.maxTriangles);
        EXPECT_NEAR(uvArea, 0.25f * 0.5f, 1e-4f) << "the whole print, one column of one row";
    }
}

// Prints fill the chunk's 512 vertices, then each new one takes the place of
// the oldest ones: the newest print is always there, the first one is gone.
TEST_F(Footprints, AFullChunkDropsItsOldestPrintsNeverTheNewOne) {
    CreateMap();
    const float firstX = 50, firstY = 50;
    float lastX = 0, lastY = 0;
    bool wrapped = false;
    for (u32 i = 0; i < 200; ++i) {
        lastX = firstX + (float)(i % 40) * 20;
        lastY = firstY + (float)(i / 40) * 40;
        Add(lastX, lastY);
        const FootprintChunkInfo info = Chunk(0, 0);
        ASSERT_LE(info.vertexCount, FOOTPRINT_CHUNK_VERTICES);
        wrapped |= info.printCount < i + 1;
        std::vector<Vertex> vertices;
        std::vector<u16> indices;
        Read(info, &vertices, &indices);
        for (u16 index : indices)
            ASSERT_LT(index, info.vertexCount);
    }
    ASSERT_TRUE(wrapped);
    const FootprintChunkInfo info = Chunk(0, 0);
    EXPECT_GT(info.vertexCount, FOOTPRINT_CHUNK_VERTICES - 40) << "the ring is nearly full";
    std::vector<Vertex> vertices;
    std::vector<u16> indices;
    Read(info, &vertices, &indices);
    auto near = [&](float x, float y) {
        u32 n = 0;
        for (u16 index : indices)
            n += std::hypot(vertices[index].x - x, vertices[index].y - y) < 9 ? 1 : 0;
        return n;
    };
    EXPECT_GE(near(lastX, lastY), 6u) << "the newest print";
    EXPECT_EQ(near(firstX, firstY), 0u) << "the oldest print";
    // The newest print's triangles close the index buffer.
    const Vertex &tail = vertices[indices.back()];
    EXPECT_LT(std::hypot(tail.x - lastX, tail.y - lastY), 9.0f);
}

TEST_F(Footprints, PrintsThatAreNotLeft) {
    CreateMap();
    // Within 3 units of the last print (of any character): nothing.
    Add(300, 300);
    Add(302, 301);
    EXPECT_EQ(Chunk(0, 0).printCount, 1u);
    Add(304, 300);
    EXPECT_EQ(Chunk(0, 0).printCount, 2u);
    // On a prop's surface, or reaching out of the map.
    Add(600, 600, 2, {1, 0}, 1);
    Add(3070, 1000);
    Add(-3068, 1000);
    EXPECT_EQ(Chunk(0, 0).printCount, 2u);
    EXPECT_EQ(FootprintGetChunkCount(), 1u);
}

TEST_F(Footprints, HardGroundsTakeNoPrints) {
    for (const u8 surface : {8, 12, 28, 40}) {
        SCOPED_TRACE(surface);
        CreateMap(surface);
        Add(300, 300);
        EXPECT_EQ(FootprintGetChunkCount(), 0u);
        FootprintShutdown();
        MapDestroy();
    }
}

// The right foot's print (kind 1) swaps the column's edges of the left's
// (kind 0), in the other half of the texture from kinds 2 and 3.
TEST_F(Footprints, TheRightFootIsTheMirrorOfTheLeft) {
    CreateMap();
    const float places[4][2] = {{10 * CELL + 30, 3 * CELL + 60}, {12 * CELL + 30, 3 * CELL + 60},
                                {14 * CELL + 30, 3 * CELL + 60}, {16 * CELL + 30, 3 * CELL + 60}};
    float u[4][2];
    for (u32 kind = 0; kind < 4; ++kind) {
        RandomSeed(9, 9);
        FootprintChunkInfo info = {};
        const u32 before = FootprintGetChunk(0, 0, &info) ? info.vertexCount : 0;
        Add(places[kind][0], places[kind][1], kind, {0, 1});
        std::vector<Vertex> vertices;
        std::vector<u16> indices;
        Read(Chunk(0, 0), &vertices, &indices);
        // The first two corners: the front edge, left then right.
        u[kind][0] = vertices[before].u;
        u[kind][1] = vertices[before + 1].u;
    }
    EXPECT_FLOAT_EQ(u[0][1] - u[0][0], 0.25f);
    EXPECT_FLOAT_EQ(u[1][0], u[0][1]);
    EXPECT_FLOAT_EQ(u[1][1], u[0][0]);
    EXPECT_GE(u[0][0], 0.5f);
    EXPECT_FLOAT_EQ(u[3][0], u[2][1]);
    EXPECT_LE(u[2][1], 0.5f);
}

} // namespace avfootprint_test
