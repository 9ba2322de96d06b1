// Geometry upload on the software device with fake geosets and dynasets: the
// geoset cache (upload once, release, rebuild after a buffer reset), the
// uploaded format, CPU skinning decided by the geoset's group count, sorted
// transparency and dynaset output.
#include "engine/gr/dx9/dx9geo.h"

#include "dx9res_fixture.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grmatrix.h"
#include "engine/gr/grperf.h"

#include <cstring>
#include <map>

namespace {

// Feeds the geometry upload with geosets held in plain vectors and checks what lands in the device
// buffers. SetUp swaps the renderer callbacks for fakes that read the statics below, so a test
// stores a geoset under an id, calls Geoset with that id and then reads the returned allocations
// back. The fakes also count vertex reads and conversions, which is how a test tells a cache hit
// from a new upload. Results depend on earlier calls within a test, because the context keeps its
// caches between them.
struct FakeGeoset {
    u32 fvf = GR_FVF_POSITION;
    std::vector<u8> vertices;
    std::vector<u16> indices;
    u32 vertexCount = 0;
};

// Keyed by geoset id. The callbacks hand out pointers into these vectors, so an entry must not be
// resized while an upload may still read it. An id that was not stored yields an empty geoset,
// since the lookup inserts one.
std::map<u32, FakeGeoset> s_geosets;
u32 s_vertexFetches = 0;
u32 s_converts = 0;
// Matrices given to the latest conversion: null when the vertices are only reformatted, the world
// array when they are skinned on the CPU.
const GrMatrix *s_convertMatrices = nullptr;
GrMatrix s_world[64];
std::vector<float> s_distances;
// Kept at file scope because the callbacks are plain function pointers, so the lambdas that fill
// them cannot capture anything.
void (*s_realConvert)(void *, u32, const void *, u32, u32, const GrMatrix *) = nullptr;

// Vertices of POSITION (+ GROUP): x = index, y = 1, z = 2.
FakeGeoset Quad(const std::vector<u32> &groups) {
    FakeGeoset g;
    // Without groups a vertex takes 12 bytes. With them the group index follows at offset 12, and
    // the list must then hold at least four entries, one for each vertex.
    g.fvf = groups.empty() ? GR_FVF_POSITION : GR_FVF_POSITION | GR_FVF_GROUP;
    g.vertexCount = 4;
    u32 stride = GrFvfGetVertexSize(g.fvf);
    g.vertices.resize(stride * 4);
    for (u32 i = 0; i < 4; ++i) {
        float p[3] = {static_cast<float>(i), 1, 2};
        memcpy(&g.vertices[i * stride], p, 12);
        if (!groups.empty())
            memcpy(&g.vertices[i * stride + 12], &groups[i], 4);
    }
    g.indices = {0, 1, 2, 2, 1, 3};
    return g;
}

class Dx9Geo : public Dx9ResDevice {
protected:
    void SetUp() override {
        Dx9ResDevice::SetUp();
        s_geosets.clear();
        s_vertexFetches = s_converts = 0;
        s_convertMatrices = nullptr;
        // Taken from the callbacks saved by the base fixture, so the counting wrapper installed
        // below forwards to the real conversion and not to itself.
        s_realConvert = m_saved.convertFvf;
        ASSERT_NE(s_realConvert, nullptr);
        // Group g moves x by g.
        for (u32 g = 0; g < 64; ++g) {
            GrMatrixSetIdentity(&s_world[g]);
            // Element [0][3] is the x translation, so a skinned vertex shows in its x which matrix
            // was applied: vertex 1 in group 40 ends at 41.
            s_world[g].m[0][3] = static_cast<float>(g);
        }
        DdiCallbacks &c = g_dx9Callbacks;
        c.geosetGetIndexData = [](u32 id, u32 *count, const u16 **indices, u32 *vertexCount) {
            const FakeGeoset &g = s_geosets[id];
            *count = static_cast<u32>(g.indices.size());
            *indices = g.indices.data();
            *vertexCount = g.vertexCount;
        };
        c.geosetGetVertexData = [](u32 id, u32 *total, const void **vertices, u32 *fvf) {
            ++s_vertexFetches;
            const FakeGeoset &g = s_geosets[id];
            *total = g.vertexCount;
            *vertices = g.vertices.data();
            *fvf = g.fvf;
        };
        // Counts the call and still performs the real conversion, so the tests can check actual
        // vertex bytes as well as the number of conversions.
        c.convertFvf = [](void *dest, u32 destFvf, const void *source, u32 sourceFvf, u32 count,
                          const GrMatrix *matrices) {
            ++s_converts;
            s_convertMatrices = matrices;
            s_realConvert(dest, destFvf, source, sourceFvf, count, matrices);
        };
        c.modelGetWorldTransforms = [](u32, u32, const GrMatrix **transforms) { *transforms = s_world; };
        c.modelGetDepthPlanes = [](u32, u32, u32, const float **planes) {
            static const float s_plane[4] = {0, 0, 1, 0};
            *planes = s_plane;
        };
        // Ignores both the vertices and the plane: a test sets the distances it wants in
        // s_distances, and vertices past the end of that list get 0.
        c.fvfPlaneDistances = [](float *distances, const void *, u32, u32 count, const float *) {
            for (u32 i = 0; i < count; ++i)
                distances[i] = i < s_distances.size() ? s_distances[i] : 0;
        };
        m_context->maxLights = 14; // bone palette of this device
    }

    // The return value and outputs of one prepare call. Geoset clears it first, so an output that
    // the call does not write reads as 0 or null.
    struct Prepared {
        bool ok;
        u32 dynamic, fvf, vertexCount;
        DxBufferAlloc *vertices, *indices;
    };
    // Only prepares the buffers and draws nothing. Each call builds a new record, so whatever two
    // calls share comes from the context's caches.
    Prepared Geoset(u32 id, u32 shaderFlags = 0, u32 materialFlags = 0) {
        DdiCmdDrawGeometry record{};
        record.type = DDI_CMD_DRAW_GEOSET;
        record.size = sizeof(record);
        record.geometryId = id;
        record.materialFlags = materialFlags;
        Prepared p{};
        p.ok = Dx9PrepareGeoset(m_context, shaderFlags, record, &p.dynamic, &p.fvf, &p.vertices, &p.indices,
                                &p.vertexCount);
        return p;
    }
    // Reads an allocation's bytes back from its buffer.
    std::vector<u8> Contents(DxBufferAlloc *alloc) {
        // Sized by the bytes in use. If the lock fails the bytes stay zero, so a check for a
        // nonzero value fails instead of reading through a null pointer.
        std::vector<u8> bytes(alloc->used);
        void *data = Dx9BufferLock(m_context, alloc);
        if (data)
            memcpy(bytes.data(), data, alloc->used);
        Dx9BufferUnlock(alloc);
        return bytes;
    }
    // Relies on the position being the first element of a vertex. The copy avoids reading a float
    // through a byte pointer.
    static float X(const std::vector<u8> &bytes, u32 stride, u32 vertex) {
        float x;
        memcpy(&x, &bytes[vertex * stride], 4);
        return x;
    }
    bool Temporary(DxBufferAlloc *alloc) {
        auto &list = m_context->bufferAllocator->temporaries;
        // Compares addresses, so it answers for this very allocation and not for one with equal
        // contents.
        for (DxBufferAlloc *at = list.Head(); at; at = list.Next(at))
            if (at == alloc)
                return true;
        return false;
    }
};

TEST_F(Dx9Geo, AStaticGeosetUploadsOnceUntilReleasedOrItsBufferIsReset) {
    s_geosets[7] = Quad({});
    Prepared first = Geoset(7);
    ASSERT_TRUE(first.ok);
    EXPECT_EQ(first.fvf, 0x2u);
    EXPECT_EQ(first.dynamic, 0u);
    EXPECT_EQ(first.vertexCount, 4u);
    EXPECT_EQ(first.vertices->fvf, 0x2u);
    EXPECT_EQ(first.indices->fvf, 0u);
    EXPECT_EQ(X(Contents(first.vertices), 12, 3), 3.0f);
    std::vector<u8> indexBytes = Contents(first.indices);
    EXPECT_EQ(std::vector<u16>(reinterpret_cast<u16 *>(indexBytes.data()),
                               reinterpret_cast<u16 *>(indexBytes.data()) + 6),
              s_geosets[7].indices);
    // The upload recorded one mark for this geoset. The count is still 1 after the second draw, so
    // a cache hit adds none.
    EXPECT_EQ(s_marks, (std::vector<Dx9Mark>{{DDI_ID_GEOSET, 7}}));

    Dx9BufferEndFrame(m_context);
    Prepared second = Geoset(7);
    // The same allocations come back after a frame end, so static storage outlives the frame in
    // which it was filled.
    EXPECT_EQ(second.vertices, first.vertices);
    EXPECT_EQ(second.indices, first.indices);
    EXPECT_EQ(second.vertexCount, 4u);
    EXPECT_EQ(s_vertexFetches, 1u);
    EXPECT_EQ(s_marks.size(), 1u);
    EXPECT_EQ(Counter(GR_COUNTER_VERTICES_HARDWARE_TRANSFORM), 8u); // counted on every draw

    // The renderer releases the geoset: the next draw uploads it again.
    DdiCmdReleaseId release{};
    release.type = DDI_CMD_RELEASE_ID;
    release.idType = DDI_ID_GEOSET;
    release.id = 7;
    EXPECT_EQ(Run(release), DDI_RESULT_OK);
    release.id = 900; // never drawn: nothing to do
    EXPECT_EQ(Run(release), DDI_RESULT_OK);
    Dx9BufferEndFrame(m_context);
    Prepared third = Geoset(7);
    ASSERT_TRUE(third.ok);
    EXPECT_EQ(s_vertexFetches, 2u);

    // Fill the rest of its shared buffer with kept storage that dies: the
    // fragmented buffer is reset at the frame end and the geoset rebuilt.
    std::vector<DxBufferAlloc *> fillers;
    for (u32 i = 0; i < 20; ++i) {
        fillers.push_back(Dx9BufferAllocate(m_context, DX9_BUFFER_VERTEX, 4, 2500, false));
        // The geoset has to share its buffer with the fillers; otherwise releasing them would
        // fragment some other buffer and the reset checked below would not reach it.
        ASSERT_EQ(fillers.back()->buffer, third.vertices->buffer);
    }
    for (DxBufferAlloc *filler : fillers)
        Dx9BufferRelease(m_context, filler);
    Dx9BufferEndFrame(m_context);
    // The allocation record outlives the reset and only loses its buffer, which is why the old
    // pointer can still be read here. The next draw has to notice the null buffer and fill the
    // storage again, not return the cached record as it is.
    EXPECT_EQ(third.vertices->buffer, nullptr);
    Prepared fourth = Geoset(7);
    ASSERT_TRUE(fourth.ok);
    EXPECT_EQ(s_vertexFetches, 3u);
    EXPECT_NE(fourth.vertices->buffer, nullptr);
    EXPECT_EQ(X(Contents(fourth.vertices), 12, 2), 2.0f);
}

struct FormatCase {
    const char *what;
    u32 sourceFvf;
    u32 shaderFlags;
    u32 wantFvf; // renderer format of the uploaded vertices
    // The format code returned for the device, numbered differently from the renderer's own flags
    // in wantFvf.
    u32 wantCode;
};

TEST_F(Dx9Geo, ShaderNeedsWidenTheUploadedFormat) {
    const u32 p = GR_FVF_POSITION;
    // A lit shader adds normals only where the source has no vertex colour: 0x102 becomes 0x112,
    // while 0x42 stays. A shader that asks for normals gets them either way, so the same coloured
    // source becomes 0x52. The last case goes the other way and replaces three separate vectors
    // with one packed element.
    const FormatCase cases[] = {
        {"plain", p | GR_FVF_TEXCOORD0, 0, p | GR_FVF_TEXCOORD0, 0x102},
        {"lit adds normals", p | GR_FVF_TEXCOORD0, DX9_SHADER_LIT, p | GR_FVF_NORMAL | GR_FVF_TEXCOORD0, 0x112},
        {"lit with colours", p | GR_FVF_DIFFUSE, DX9_SHADER_LIT, p | GR_FVF_DIFFUSE, 0x42},
        {"normals wanted", p | GR_FVF_DIFFUSE, DX9_SHADER_NORMALS, p | GR_FVF_NORMAL | GR_FVF_DIFFUSE, 0x52},
        {"tangent frame packed", p | GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT, DX9_SHADER_TANGENT_FRAME,
         p | GR_FVF_TANGENT_FRAME, 0x40002},
    };
    u32 id = 20;
    for (const FormatCase &c : cases) {
        FakeGeoset g = Quad({});
        g.fvf = c.sourceFvf;
        // The quad's own bytes hold positions only and would be too short for the wider source
        // formats, so they are replaced with zeros of the right size.
        g.vertices.assign(GrFvfGetVertexSize(c.sourceFvf) * 4, 0);
        s_geosets[id] = g;
        // A new id for each case, so the cache cannot answer with the format uploaded for the case
        // before.
        Prepared prepared = Geoset(id++, c.shaderFlags);
        ASSERT_TRUE(prepared.ok) << c.what;
        EXPECT_EQ(prepared.fvf, c.wantCode) << c.what;
        // The stride shows that the stored vertices really have the wanted width, which the
        // returned code alone would not prove.
        EXPECT_EQ(prepared.vertices->stride, GrFvfGetVertexSize(c.wantFvf)) << c.what;
    }
}

struct SkinCase {
    const char *what;
    std::vector<u32> groups;
    u32 compat;
    bool cpu;
};

TEST_F(Dx9Geo, GroupsBeyondThePaletteAreSkinnedOnTheCpuWhateverTheirOrder) {
    // The palette holds 14, so a highest group of 13 stays on the device and 14 goes to the CPU.
    // In the second case the highest group, 40, sits in the middle, so looking at the last vertex
    // alone would choose wrongly. The last case has small groups and is sent to the CPU by the
    // compatibility flag.
    const SkinCase cases[] = {
        {"within the palette", {1, 13, 2, 0}, 0, false},
        {"highest group not last", {5, 40, 2, 0}, 0, true},
        {"palette exactly full", {0, 14, 1, 1}, 0, true},
        {"driver needs CPU skinning", {1, 2, 2, 0}, 0x20000, true},
    };
    u32 id = 40;
    for (const SkinCase &c : cases) {
        m_context->adapter.compatFlags = c.compat;
        s_geosets[id] = Quad(c.groups);
        Prepared p = Geoset(id, 0);
        ASSERT_TRUE(p.ok) << c.what;
        EXPECT_EQ(p.dynamic, c.cpu ? 1u : 0u) << c.what;
        // CPU skinning has already used up the group index, so the uploaded format is position
        // only. On the device path the index stays in the vertex for the shader.
        EXPECT_EQ(p.fvf, c.cpu ? 0x2u : 0x8006u) << c.what;
        EXPECT_EQ(s_convertMatrices, c.cpu ? s_world : nullptr) << c.what;
        EXPECT_EQ(Temporary(p.vertices), c.cpu) << c.what; // only static vertices are cached
        // Skinned vertices carry their group's offset, so vertex 1 of the second case reads 1 + 40
        // = 41. On the device path x is still the plain vertex number, since the shader has yet to
        // move it.
        std::vector<u8> bytes = Contents(p.vertices);
        for (u32 v = 0; v < 4; ++v)
            EXPECT_EQ(X(bytes, p.vertices->stride, v), v + (c.cpu ? c.groups[v] : 0.0f)) << c.what << " " << v;
        ++id;
    }
    m_context->adapter.compatFlags = 0;
    // Three CPU cases and one device case, of four vertices each.
    EXPECT_EQ(Counter(GR_COUNTER_VERTICES_SOFTWARE_TRANSFORM), 12u);
    EXPECT_EQ(Counter(GR_COUNTER_VERTICES_HARDWARE_TRANSFORM), 4u);
}

struct SortCase {
    const char *what;
    u32 flags;
    std::vector<u16> indices;
    // Indexed by vertex number, not by position in the index list.
    std::vector<float> distances;
    std::vector<u16> want;
};

TEST_F(Dx9Geo, SortedTransparencyOrdersTrianglesFarthestFirstAndKeepsOnlyTheVerticesCached) {
    // In the first case both triangles sum to 6, so the one with the lower first index leads. The
    // next three share their distances: the sums are 3 and 5, the nearest 1 and 0, the farthest 1
    // and 5, so only the nearest rule keeps the order. In the last case vertex 9 has no distance,
    // giving 0 + 1 + 1 = 2 against 3.
    const SortCase cases[] = {
        {"sum, equal sums by first index", DX9_MATERIAL_SORT_SUM, {3, 4, 5, 0, 1, 2}, {1, 2, 3, 3, 2, 1},
         {0, 1, 2, 3, 4, 5}},
        {"sum, farther first", DX9_MATERIAL_SORT_SUM, {0, 1, 2, 3, 4, 5}, {1, 1, 1, 5, 0, 0}, {3, 4, 5, 0, 1, 2}},
        {"nearest vertex", DX9_MATERIAL_SORT_NEAREST, {0, 1, 2, 3, 4, 5}, {1, 1, 1, 5, 0, 0}, {0, 1, 2, 3, 4, 5}},
        {"farthest vertex", DX9_MATERIAL_SORT_FARTHEST, {0, 1, 2, 3, 4, 5}, {1, 1, 1, 5, 0, 0}, {3, 4, 5, 0, 1, 2}},
        {"five indices stay", DX9_MATERIAL_SORT_SUM, {0, 1, 2, 3, 4}, {0, 0, 0, 9, 9}, {0, 1, 2, 3, 4}},
        {"index beyond the vertices counts as 0", DX9_MATERIAL_SORT_SUM, {0, 1, 2, 9, 1, 2}, {1, 1, 1},
         {0, 1, 2, 9, 1, 2}},
    };
    for (const SortCase &c : cases) {
        // The sort works in place, so it gets a copy and the case table stays intact.
        std::vector<u16> indices = c.indices;
        Dx9SortTriangles(indices.data(), static_cast<u32>(indices.size()), c.distances.data(),
                         static_cast<u32>(c.distances.size()), c.flags);
        EXPECT_EQ(indices, c.want) << c.what;
    }

    // Through a draw: quad triangles (0 1 2) and (2 1 3); vertex 3 is far.
    s_geosets[8] = Quad({});
    s_distances = {0, 0, 0, 10};
    Prepared sorted = Geoset(8, 0, DX9_MATERIAL_SORT_FARTHEST);
    ASSERT_TRUE(sorted.ok);
    std::vector<u8> bytes = Contents(sorted.indices);
    const u16 *got = reinterpret_cast<const u16 *>(bytes.data());
    // The farthest distances are 10 for (2 1 3) and 0 for (0 1 2). Whole triangles move and the
    // order inside each is kept, which preserves their winding.
    EXPECT_EQ(std::vector<u16>(got, got + 6), (std::vector<u16>{2, 1, 3, 0, 1, 2}));
    EXPECT_TRUE(Temporary(sorted.indices));
    Dx9BufferAllocator *allocator = m_context->bufferAllocator;
    // The sorted order holds for one draw only, so the cache has no index entry, while the
    // vertices do not depend on the order and stay cached.
    EXPECT_EQ(allocator->geosetIb[8].index, nullptr);
    EXPECT_EQ(allocator->geosetVb[8].vertex, sorted.vertices);
    // A plain draw of the same geoset caches its indices; a sorted one drops them again.
    Prepared plain = Geoset(8);
    EXPECT_EQ(allocator->geosetIb[8].index, plain.indices);
    Prepared again = Geoset(8, 0, DX9_MATERIAL_SORT_SUM);
    EXPECT_EQ(allocator->geosetIb[8].index, nullptr);
    EXPECT_EQ(again.vertices, sorted.vertices);
    // Two reads fit one for each sorted draw, with the first also serving the upload, and none for
    // the plain draw, which finds its vertices cached.
    EXPECT_EQ(s_vertexFetches, 2u); // sorting reads the vertices, the upload happened once
    EXPECT_EQ(s_converts, 1u);
}

struct FakeDynaset {
    u32 fvf = GR_FVF_POSITION | GR_FVF_DIFFUSE;
    u32 vertices = 3;
    u32 indices = 3;
};
// At file scope so that the callbacks can read it. SetUp does not reset it, so the test restores
// the defaults at its end.
FakeDynaset s_dynaset;
u32 s_outputs = 0;

TEST_F(Dx9Geo, DynasetsWriteFreshTemporaryStorageOnEveryDraw) {
    s_outputs = 0;
    DdiCallbacks &c = g_dx9Callbacks;
    c.dynasetGetVertexFvf = [](u32) { return s_dynaset.fvf; };
    c.dynasetGetVertexCount = [](u32) { return s_dynaset.vertices; };
    c.dynasetGetIndexCount = [](u32) { return s_dynaset.indices; };
    c.dynasetOutput = [](u32 vertexCount, void *vertexDest, u32 fvf, u32 indexCount, u16 *indexDest, u32 dynasetId,
                         u32, const GrMatrix *world, u32 *transformed, u32) {
        ++s_outputs;
        // The world matrices must be the array that the fake model callback returned, passed on
        // unchanged.
        EXPECT_EQ(world, s_world);
        u32 stride = GrFvfGetVertexSize(fvf);
        for (u32 i = 0; i < vertexCount; ++i) {
            // The dynaset id goes into x, so the contents read back later prove that the right id
            // reached this callback.
            float p[3] = {static_cast<float>(dynasetId), static_cast<float>(i), 0};
            memcpy(static_cast<u8 *>(vertexDest) + i * stride, p, 12);
            u32 color = 0xFF00FF00;
            memcpy(static_cast<u8 *>(vertexDest) + i * stride + 12, &color, 4);
        }
        // Written in reverse, 2 1 0 for three indices, so the first index read back is 2 and
        // cannot be mistaken for untouched zero storage.
        for (u32 i = 0; i < indexCount; ++i)
            indexDest[i] = static_cast<u16>(indexCount - 1 - i);
        *transformed = 1;
    };
    DdiCmdDrawGeometry record{};
    record.type = DDI_CMD_DRAW_DYNASET;
    record.geometryId = 5;
    u32 dynamic = 0, fvf = 0, vertexCount = 0;
    DxBufferAlloc *vb = nullptr, *ib = nullptr;
    ASSERT_TRUE(Dx9PrepareDynaset(m_context, record, &dynamic, &fvf, &vb, &ib, &vertexCount));
    EXPECT_EQ(dynamic, 1u);
    EXPECT_EQ(fvf, 0x42u);
    EXPECT_EQ(vb->fvf, 0x42u);
    EXPECT_EQ(vertexCount, 3u);
    EXPECT_TRUE(Temporary(vb) && Temporary(ib));
    std::vector<u8> bytes = Contents(vb);
    EXPECT_EQ(X(bytes, 16, 0), 5.0f);
    std::vector<u8> indexBytes = Contents(ib);
    EXPECT_EQ(reinterpret_cast<u16 *>(indexBytes.data())[0], 2u);

    // Without indices the draw is not indexed.
    s_dynaset.indices = 0;
    ASSERT_TRUE(Dx9PrepareDynaset(m_context, record, &dynamic, &fvf, &vb, &ib, &vertexCount));
    // The pointer still held the first draw's allocation, so null here means that the call cleared
    // it.
    EXPECT_EQ(ib, nullptr);
    EXPECT_EQ(s_outputs, 2u);

    // No storage: the draw is skipped, the dynaset is not asked, the
    // application hears of it.
    Dx9BufferDestroyAll(m_context);
    m_context->resetRequest = 0;
    D3d9ControlFailCall("CreateVertexBuffer", E_OUTOFMEMORY, 3);
    EXPECT_FALSE(Dx9PrepareDynaset(m_context, record, &dynamic, &fvf, &vb, &ib, &vertexCount));
    // Cleared on failure too, so the caller is not left with the allocation of the previous draw.
    EXPECT_EQ(vb, nullptr);
    EXPECT_EQ(s_outputs, 2u);
    EXPECT_EQ(m_context->resetRequest, 1u);
    s_dynaset = FakeDynaset();
}

} // namespace
