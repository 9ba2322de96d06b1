// Draw batches on the software device with fake geosets: item order by
// vertex format inside groups, the constant caches, and the 4x4 inverse the
// clip planes go through.
#include "engine/gr/dx9/dx9batch.h"

#include "dx9res_fixture.h"
#include "engine/gr/dx9/dx9geo.h"
#include "engine/gr/dx9/dx9state.h"
#include "engine/gr/grfvf.h"
#include "base/rtl/log.h"

#include <array>
#include <cstring>
#include <map>

namespace {

struct FakeGeoset {
    u32 fvf;
    std::vector<u8> vertices;
    std::vector<u16> indices;
};
std::map<u32, FakeGeoset> s_geosets;

// A triangle in the source format `fvf` (zeros past the position).
FakeGeoset Triangle(u32 fvf) {
    FakeGeoset g;
    g.fvf = fvf;
    u32 stride = GrFvfGetVertexSize(fvf);
    g.vertices.assign(stride * 3, 0);
    g.indices = {0, 1, 2};
    return g;
}

// A batch record with its nested records.
struct Batch {
    std::vector<u32> words;
    Batch() { words = {DDI_CMD_DRAW_BATCH, 16, 0, 16}; }
    template <class T>
    void Add(const T &record) {
        static_assert(sizeof(T) % 4 == 0, "records are whole words");
        const size_t at = words.size();
        words.resize(at + sizeof(T) / 4);
        memcpy(words.data() + at, &record, sizeof(T));
        words[3] = static_cast<u32>(words.size() * 4);
    }
    void Shader(u32 flags) {
        DdiCmdSetShader s{};
        s.type = DDI_CMD_SET_SHADER;
        s.size = sizeof(s);
        s.shaderId = -1;
        s.shaderFlags = flags;
        Add(s);
    }
    void Draw(u32 geoset, u32 group) {
        DdiCmdDrawGeometry d{};
        d.type = DDI_CMD_DRAW_GEOSET;
        d.size = sizeof(d);
        d.geometryId = static_cast<i32>(geoset);
        d.modelId = -1;
        d.group = group;
        Add(d);
    }
    const DdiCmdDrawBatch &Header() const { return *reinterpret_cast<const DdiCmdDrawBatch *>(words.data()); }
};

class Dx9Batch : public Dx9ResDevice {
protected:
    void SetUp() override {
        Dx9ResDevice::SetUp();
        s_geosets.clear();
        g_dx9Callbacks.geosetGetIndexData = [](u32 id, u32 *count, const u16 **indices, u32 *vertexCount) {
            const FakeGeoset &g = s_geosets[id];
            *count = static_cast<u32>(g.indices.size());
            *indices = g.indices.data();
            *vertexCount = 3;
        };
        g_dx9Callbacks.geosetGetVertexData = [](u32 id, u32 *total, const void **vertices, u32 *fvf) {
            const FakeGeoset &g = s_geosets[id];
            *total = 3;
            *vertices = g.vertices.data();
            *fvf = g.fvf;
        };
    }
    // Geosets of the formats, with ids from 1 up.
    void MakeGeosets(const std::vector<u32> &formats) {
        for (u32 i = 0; i < formats.size(); ++i)
            s_geosets[i + 1] = Triangle(formats[i]);
    }
    // The geoset ids of the items in drawing order.
    std::vector<i32> Order(const Batch &batch) {
        std::vector<i32> order;
        for (i32 at = Dx9BuildDrawItems(m_context, batch.Header()); at >= 0;) {
            const Dx9DrawItem &item = Dx9GetDrawItems()[static_cast<u32>(at)];
            order.push_back(item.draw->geometryId);
            at = item.next;
        }
        return order;
    }
};

TEST_F(Dx9Batch, ItemsRunByVertexFormatInsideEachGroupAndAFifthFormatJoinsTheLastRun) {
    const u32 a = GR_FVF_POSITION, b = a | GR_FVF_NORMAL, c = a | GR_FVF_DIFFUSE, d = a | GR_FVF_TEXCOORD0,
              e = b | GR_FVF_TEXCOORD0;
    MakeGeosets({a, b, a, c, d, a, e, a, b});
    Batch batch;
    batch.Shader(0);
    for (u32 id = 1; id <= 7; ++id)
        batch.Draw(id, 0);
    // A later group keeps its place after the first, whatever its formats.
    batch.Draw(8, 1);
    batch.Draw(9, 1);
    batch.Draw(1, 1);
    EXPECT_EQ(Order(batch), (std::vector<i32>{1, 3, 6, 2, 4, 5, 7, 8, 1, 9}));

    // The five formats were uploaded as five distinct vertex formats.
    std::vector<u32> uploaded;
    for (const Dx9DrawItem &item : Dx9GetDrawItems())
        uploaded.push_back(item.vertexAlloc ? item.vertexAlloc->fvf : 0xFFFFFFFF);
    EXPECT_NE(uploaded[0], uploaded[1]);
    EXPECT_NE(uploaded[3], uploaded[4]);
    EXPECT_NE(uploaded[4], uploaded[6]);
    EXPECT_NE(uploaded[0], uploaded[6]);
}

TEST_F(Dx9Batch, ABatchWhoseGeometryFailsDrawsNothingAndSucceeds) {
    // Geosets without indices have nothing to draw.
    s_geosets[1] = Triangle(GR_FVF_POSITION);
    s_geosets[1].indices.clear();
    Batch batch;
    batch.Shader(0);
    batch.Draw(1, 0);
    batch.Draw(1, 0);
    EXPECT_EQ(Dx9DrawBatch(m_context, batch.Header()), static_cast<u32>(DDI_RESULT_OK));
    for (const Dx9DrawItem &item : Dx9GetDrawItems())
        EXPECT_EQ(item.vertexAlloc, nullptr);
    for (auto &counter : s_counters) {
        if (counter.first == 2) {
            EXPECT_EQ(counter.second, 0u);
        }
    }
    EXPECT_EQ(m_context->drawInBatch, 0u);
}

TEST_F(Dx9Batch, VertexConstantsAreWrittenOnlyWhenChangedAndRangesAboveTheCacheAlways) {
    DxShaderState *state = IDxShaderState(m_context);
    const float one[4] = {1, 2, 3, 4};
    Dx9SetVertexConstant(m_context, 10, one);
    EXPECT_EQ(std::memcmp(state->vsShadow[10], one, 16), 0);
    // A write behind the cache's back shows whether the next call reaches the device.
    const float other[4] = {9, 9, 9, 9};
    m_context->device->SetVertexShaderConstantF(10, other, 1);
    Dx9SetVertexConstant(m_context, 10, one);
    float read[4];
    m_context->device->GetVertexShaderConstantF(10, read, 1);
    EXPECT_EQ(std::memcmp(read, other, 16), 0);

    // A range over changed registers is written whole; registers past the
    // cache are written every time.
    const float range[8] = {5, 6, 7, 8, 1, 2, 3, 4};
    Dx9SetVertexConstants(m_context, 9 | 2u << 16, range);
    m_context->device->GetVertexShaderConstantF(9, read, 1);
    EXPECT_EQ(std::memcmp(read, range, 16), 0);
    m_context->device->SetVertexShaderConstantF(60, other, 1);
    Dx9SetVertexConstants(m_context, 60 | 2u << 16, range);
    m_context->device->GetVertexShaderConstantF(60, read, 1);
    EXPECT_EQ(std::memcmp(read, range, 16), 0);

    // A range from the cached registers past c52 reaches the device whole,
    // even when its cached part is unchanged.
    float across[4 * 8];
    for (u32 i = 0; i < 32; ++i)
        across[i] = (float)(100 + i);
    for (int pass = 0; pass < 2; ++pass) {
        for (u32 r = 50; r < 58; ++r)
            m_context->device->SetVertexShaderConstantF(r, other, 1);
        Dx9SetVertexConstants(m_context, 50 | 8u << 16, across);
        float back[4 * 8];
        m_context->device->GetVertexShaderConstantF(53, back, 5);
        EXPECT_EQ(std::memcmp(back, across + 12, 4 * 5 * sizeof(float)), 0) << pass;
    }

    // Registers the adapter lacks are refused with a log line, never reach
    // the device's refusal.
    const u32 limit = Dx9VertexConstantLimit(m_context);
    ASSERT_GE(limit, 96u);
    LogQueue *log = LogQueueCreate(0);
    Dx9SetVertexConstants(m_context, (limit - 1) | 2u << 16, range);
    Dx9SetVertexConstant(m_context, limit, one);
    std::u16string logged;
    int severity;
    while (const char16_t *line = LogQueueNext(log, &severity)) {
        if (severity == LOG_QUEUE_END)
            break;
        logged += line;
    }
    LogQueueDestroy(log);
    EXPECT_NE(logged.find(u"lie past the adapter's"), std::u16string::npos);
    Dx9SetVertexConstant(m_context, limit - 1, one);
    m_context->device->GetVertexShaderConstantF(limit - 1, read, 1);
    EXPECT_EQ(std::memcmp(read, one, 16), 0);

    // Pixel constants likewise.
    Dx9SetPixelConstant(m_context, 2, one);
    EXPECT_EQ(std::memcmp(state->psShadow[2], one, 16), 0);
}

TEST(Dx9BatchMatrix, MirroredAndSmallViewsInvertWhileSingularOnesGiveZero) {
    struct Case {
        const char *what;
        float m[16];
        bool invertible;
    };
    const Case cases[] = {
        {"mirror", {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 4, 5, 1}, true},
        // A determinant far below 1e-8 that is still well conditioned.
        {"small scale", {1e-3f, 0, 0, 0, 0, 1e-3f, 0, 0, 0, 0, 1e-3f, 0, 0, 0, 0, 1}, true},
        {"mirrored projection", {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1.001f, 1, 0, 0, -0.1f, 0}, true},
        {"dependent rows", {1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1}, false},
    };
    for (const Case &c : cases) {
        float inverse[16];
        EXPECT_EQ(Dx9MatrixInvert4x4(inverse, c.m), c.invertible) << c.what;
        if (!c.invertible) {
            for (float v : inverse)
                EXPECT_EQ(v, 0.0f) << c.what;
            continue;
        }
        // m x inverse is the identity.
        for (u32 r = 0; r < 4; ++r)
            for (u32 col = 0; col < 4; ++col) {
                float sum = 0;
                for (u32 k = 0; k < 4; ++k)
                    sum += c.m[4 * r + k] * inverse[4 * k + col];
                EXPECT_NEAR(sum, r == col ? 1.0f : 0.0f, 1e-4f) << c.what << " " << r << "," << col;
            }
    }
}

} // namespace

namespace {

// p x m for a row vector.
std::array<float, 4> Times(const float p[4], const float m[16]) {
    std::array<float, 4> out{};
    for (u32 c = 0; c < 4; ++c)
        out[c] = p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + p[3] * m[12 + c];
    return out;
}

void Product(float out[16], const float a[16], const float b[16]) {
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c) {
            float sum = 0;
            for (u32 k = 0; k < 4; ++k)
                sum += a[4 * r + k] * b[4 * k + c];
            out[4 * r + c] = sum;
        }
}

} // namespace

TEST(Dx9BatchMatrix, AFoldedClipPlaneBecomesTheDepthOfEveryPointInPlainAndMirroredViews) {
    // A perspective projection (near 1, far 1000) and views: plain, moved,
    // mirrored in y like a reflection below a water level, and one that
    // flattens the world.
    const float projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.001f, 1, 0, 0, -1.001f, 0};
    struct Case {
        const char *what;
        float view[16];
        float plane[4];
        bool folds;
    };
    const Case cases[] = {
        {"plain", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {0, 1, 0, 0.5f}, true},
        {"moved", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, -3, 5, 1}, {0.6f, 0, 0.8f, -2}, true},
        {"mirrored", {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 4, 0, 1}, {0, 1, 0, -2}, true},
        {"flattened", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {0, 1, 0, 0}, false},
    };
    const float points[][4] = {{0, 0, 5, 1}, {1, 3, 9, 1}, {-2, -1, 4, 1}, {0.5f, 2, 30, 1}};
    for (const Case &c : cases) {
        float viewProjection[16];
        Product(viewProjection, c.view, projection);
        float folded[16];
        std::memcpy(folded, projection, sizeof(folded));
        EXPECT_EQ(Dx9FoldClipPlane(folded, viewProjection, c.plane), c.folds) << c.what;
        if (!c.folds) {
            EXPECT_EQ(std::memcmp(folded, projection, sizeof(folded)), 0) << c.what;
            continue;
        }
        float foldedViewProjection[16];
        Product(foldedViewProjection, c.view, folded);
        for (const auto &point : points) {
            std::array<float, 4> before = Times(point, viewProjection);
            std::array<float, 4> after = Times(point, foldedViewProjection);
            float distance = c.plane[0] * point[0] + c.plane[1] * point[1] + c.plane[2] * point[2] + c.plane[3];
            // x, y and w stay; depth is the point's side of the plane.
            EXPECT_NEAR(after[0], before[0], 1e-4f) << c.what;
            EXPECT_NEAR(after[1], before[1], 1e-4f) << c.what;
            EXPECT_NEAR(after[3], before[3], 1e-4f) << c.what;
            EXPECT_NEAR(after[2], distance, 1e-3f) << c.what << " at " << point[0] << "," << point[1] << "," << point[2];
        }
    }
}
