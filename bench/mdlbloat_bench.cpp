// Model conversion: compressed model files bloated per second, levels of
// detail included (the reducer runs twice on every submodel), and the mesh
// reducer's input triangles per second, on generated curved grids of about
// 1k, 10k and 100k triangles. The grids keep one cell size and one waviness
// at every size, so that a larger model is more of the same surface rather
// than a denser one: the rows then differ in size alone (a denser grid would
// fall below the bloater's weld tolerance and change the work done).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "base/rtl/handle.h"
#include "base/services/riff.h"
#include "engine/gr/grfvf.h"
#include "engine/model/mdlbloat.h"
#include "engine/services/meshreduce.h"
#include "tools/modelwrite/modelwrite.h"

namespace {

// The side of a grid cell.
const float kCell = 0.45f;

// A curved grid of `cells` x `cells` squares (two triangles each), textured
// as one picture per ten units, offset by `shift` along x.
MwSubmodel Grid(uint32_t cells, float shift) {
    MwSubmodel s;
    s.texCoords = {{}};
    for (uint32_t y = 0; y <= cells; ++y)
        for (uint32_t x = 0; x <= cells; ++x) {
            const float px = x * kCell, py = y * kCell, fx = px / 10, fy = py / 10;
            s.positions.push_back({shift + px, py, 0.5f * std::sin(px * 0.7f) * std::cos(py * 0.5f)});
            s.normals.push_back({0, 0, -1});
            s.texCoords[0].push_back({fx, fy});
        }
    for (uint32_t y = 0; y < cells; ++y)
        for (uint32_t x = 0; x < cells; ++x) {
            const uint16_t a = (uint16_t)(y * (cells + 1) + x), b = (uint16_t)(a + 1),
                           c = (uint16_t)(a + cells + 1), d = (uint16_t)(c + 1);
            s.indices.insert(s.indices.end(), {a, b, c, c, b, d});
        }
    return s;
}

// Cells a side for about `triangles` triangles in `parts` grids.
uint32_t Cells(uint32_t triangles, uint32_t parts) {
    return (uint32_t)std::lround(std::sqrt(triangles / (2.0 * parts)));
}

// A compressed model file of about `triangles` triangles in grids of at
// most 30,000 triangles, asking for both reduced levels of detail.
std::vector<uint8_t> CompressedModel(uint32_t triangles, uint32_t *actual) {
    MwModel m = MwSquareModel(2);
    const uint32_t parts = (triangles + 29999) / 30000;
    const uint32_t cells = Cells(triangles, parts);
    m.geometry.submodels.clear();
    for (uint32_t i = 0; i < parts; ++i)
        m.geometry.submodels.push_back(Grid(cells, (cells + 2) * kCell * i));
    *actual = parts * 2 * cells * cells;
    m = MwQuantise(m);
    m.geometry.lodErrors[0] = 0.1f;
    m.geometry.lodErrors[1] = 0.3f;
    return MwWriteCompressed(m);
}

void BM_MdlBloatConvert(benchmark::State &state) {
    uint32_t triangles = 0;
    const std::vector<uint8_t> file = CompressedModel((uint32_t)state.range(0), &triangles);
    for (auto _ : state) {
        HRiff source = RiffOpen(RIFF_CREATE_NO_COPY, (u32)file.size(), file.data());
        HRiff bloated = RiffCreate(2);
        HRiff collision = RiffCreate(2);
        if (!MdlBloatConvert(u"bench", source, bloated, collision))
            state.SkipWithError("the conversion failed");
        HandleRelease(collision);
        HandleRelease(bloated);
        HandleRelease(source);
    }
    state.counters["models/s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    state.counters["triangles"] = triangles;
}
BENCHMARK(BM_MdlBloatConvert)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The reduction of one grid to the bloater's first error target, its
// adjacency built once beforehand.
void BM_MeshReduceToError(benchmark::State &state) {
    const MwSubmodel grid = Grid(Cells((uint32_t)state.range(0), 1), 0);
    std::vector<float> vertices;
    for (size_t v = 0; v < grid.positions.size(); ++v)
        vertices.insert(vertices.end(), {grid.positions[v].x, grid.positions[v].y, grid.positions[v].z,
                                         grid.texCoords[0][v][0], grid.texCoords[0][v][1]});
    const u32 fvf = GR_FVF_POSITION | GR_FVF_TEXCOORDS(1);
    const u32 vertexCount = (u32)grid.positions.size(), indexCount = (u32)grid.indices.size();
    MeshReduceAdjacency adjacency;
    MeshReduceBuildAdjacency(GrFvfGetVertexSize(fvf), vertexCount, vertices.data(), indexCount,
                             grid.indices.data(), 0.1f, &adjacency);
    u64 kept = 0;
    for (auto _ : state) {
        CArray<u16> out;
        MeshReduceToError(fvf, vertexCount, vertices.data(), indexCount, grid.indices.data(), 0, nullptr,
                          adjacency, 0.1f, 100.0f, 100.0f, &out);
        kept = out.m_count / 3;
    }
    state.counters["triangles/s"] =
        benchmark::Counter((double)state.iterations() * (indexCount / 3), benchmark::Counter::kIsRate);
    state.counters["triangles"] = indexCount / 3;
    state.counters["kept"] = (double)kept;
}
BENCHMARK(BM_MeshReduceToError)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
