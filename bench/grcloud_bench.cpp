// Particle clouds: particles simulated per second (GrCloudUpdate at 60 frames
// per second in the steady state) and particles written for drawing per
// second, from 1,000 to 10,000 live particles to show how the cost grows.
// Each emitter keeps about 100 particles alive (one every 0.01 s, living
// 0.8 to 1.2 s) inside a sphere, with drag, gravity and a floor to bounce on.
#include <benchmark/benchmark.h>

#include <vector>

#include "base/rtl/rand.h"
#include "engine/gr/grcloud.h"
#include "engine/gr/grtrans.h"

namespace {

HGrCloud SteadyCloud(u32 emitters) {
    RandSeed(1);
    HGrCloud cloud = GrCloudCreate(0, 0.5f, {0, 0, -2}, {0, 0, 0}, 0.3f, {0.8f, 1.2f}, 0, nullptr,
                                   GR_CLOUD_QUAD_GEOMETRY);
    for (u32 i = 0; i < emitters; ++i) {
        const u32 e = GrCloudAddEmitter(cloud, GR_CLOUD_EMITTER_SPHERE, 0.01f, {0, 1}, {0, 0, 2}, {0, 0}, {0.5f, 1},
                                        {0, 0.5f}, {1, 2});
        GrMatrix m = {{{1, 0, 0, (float)(i % 10)}, {0, 1, 0, (float)(i / 10)}, {0, 0, 1, 1}}, 0};
        GrTransformLoad(GR_TRANSFORM_WORLD, m);
        GrCloudSetEmitterTransform(cloud, e);
    }
    const MathPlane floor = {0, 0, 1, 0};
    const u32 type = GR_CLOUD_OBSTACLE_BOUNCE;
    const float factor = 0.3f;
    GrCloudSetObstacles(cloud, 1, &floor, &type, &factor);
    std::vector<u32> enabled(emitters, 1);
    const MathVec3 wind = {0, 0, 0};
    for (u32 frame = 0; frame < 120; ++frame)
        GrCloudUpdate(cloud, 1.0f / 60.0f, &wind, emitters, enabled.data());
    return cloud;
}

void BM_GrCloudUpdate(benchmark::State &state) {
    const u32 emitters = (u32)state.range(0);
    HGrCloud cloud = SteadyCloud(emitters);
    std::vector<u32> enabled(emitters, 1);
    const MathVec3 wind = {0, 0, 0};
    const CIGrCloud *ptr = IGrCloudFromHandle(cloud);
    u64 particles = 0;
    for (auto _ : state) {
        GrCloudUpdate(cloud, 1.0f / 60.0f, &wind, emitters, enabled.data());
        particles += ptr->m_particleArray.Count();
    }
    state.SetItemsProcessed((i64)particles);
    state.SetComplexityN(ptr->m_particleArray.Count());
    HandleRelease(cloud);
}
BENCHMARK(BM_GrCloudUpdate)->Arg(10)->Arg(30)->Arg(100)->Complexity(benchmark::oN);

void BM_GrCloudOutput(benchmark::State &state) {
    HGrCloud cloud = SteadyCloud((u32)state.range(0));
    CIGrCloud *ptr = IGrCloudFromHandle(cloud);
    std::vector<CloudVertex> vertices(ptr->GetVertexCount());
    std::vector<u16> indices(ptr->GetIndexCount());
    GrMatrix world, view;
    GrMatrixSetIdentity(&world);
    GrMatrixSetIdentity(&view);
    u32 transformed = 0;
    for (auto _ : state) {
        // Sorted back to front, as blended smoke is drawn.
        ptr->OutputVertices((u32)vertices.size(), vertices.data(), CloudVertex::Fvf, (u32)indices.size(),
                            indices.data(), &world, &view, &transformed, 0x40000);
        benchmark::DoNotOptimize(vertices.data());
    }
    state.SetItemsProcessed(state.iterations() * (i64)ptr->m_particleArray.Count());
    state.SetComplexityN(ptr->m_particleArray.Count());
    HandleRelease(cloud);
}
BENCHMARK(BM_GrCloudOutput)->Arg(10)->Arg(30)->Arg(100)->Complexity(benchmark::oNLogN);

} // namespace
