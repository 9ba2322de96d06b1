// GrDeviceDrawModels over 100, 1,000 and 10,000 one-quad models against the
// recording back end: models per second and how the cost grows with the
// count. Models spread over sort groups of all three sort kinds, eight
// texture sets and random depths, so that the sort does real work; the
// records are executed and dropped every iteration.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "engine/gr/grbuild.h"
#include "engine/gr/grdraw.h"
#include "engine/gr/grtrans.h"
#include "tests/support/gr_recording_backend.h"

namespace {

void BM_GrDeviceDrawModels(benchmark::State &state) {
    const u32 count = (u32)state.range(0);
    GrRecordingBackend backend;
    HGrDevice device = GrDeviceCreate(GR_INTERFACE_DX9, 0, nullptr);
    GrDeviceSetMode(device, GR_MODE_WINDOWED);
    GrDeviceValidate(device);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.5f, 1000.0f, 1.0f, GR_PERSPECTIVE_HORIZONTAL);

    std::vector<HGrTexture> textures;
    std::vector<HGrMaterial> materials;
    const u32 sortOrders[4] = {2, 5, 12, 11};
    const u32 op = 0;
    for (u32 t = 0; t < 8; ++t) {
        textures.push_back(GrBuildColorTexture(0xFF000000u | (t * 0x1F0F07u)));
        for (u32 sortOrder : sortOrders)
            materials.push_back(
                GrMaterialCreate(1, &textures.back(), &op, nullptr, nullptr, nullptr, 0, sortOrder));
    }
    std::mt19937 random(1);
    std::vector<HGrModel> models;
    for (u32 i = 0; i < count; ++i) {
        const float x = (float)(random() % 200) - 100.0f, y = (float)(random() % 200) - 100.0f;
        const float z = 150.0f + (float)(random() % 800);
        HGrModel model = GrBuildQuad({x, y, x + 2, y + 2}, z, 1, materials[random() % materials.size()]);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrModelSetWorldTransform(model, 0);
        GrModelSetFrustum(model);
        models.push_back(model);
    }

    for (auto _ : state) {
        GrDeviceDrawModels(device, count, models.data(), 0);
        GrDeviceFlush(device);
        backend.Clear();
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.SetComplexityN(count);

    for (HGrModel model : models)
        HandleRelease(model);
    for (HGrMaterial material : materials)
        HandleRelease(material);
    for (HGrTexture texture : textures)
        HandleRelease(texture);
    HandleRelease(device);
}
BENCHMARK(BM_GrDeviceDrawModels)->Arg(100)->Arg(1000)->Arg(10000)->Complexity(benchmark::oNLogN);

} // namespace
