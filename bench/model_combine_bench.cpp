// The model combination: five-part characters combined per second. The
// parts are loose files of the model writer, loaded once; every iteration
// combines them on the skeleton copy (restored from its file outside the
// timed part, as a geometry change does before it combines) into an empty
// geometry record. Strips of 8 and 32 columns a part show how the cost
// grows with the vertices (27 and 99 a part; the counter is the merged body
// submodel's, its torso-legs border welded).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "base/os/win32/ospath.h"
#include "engine/model/mdlcombine.h"
#include "engine/model/mdlint.h"
#include "tools/modelwrite/modelwrite.h"

namespace {

std::u16string WriteLoose(const std::string &folder, const char *name, const std::vector<uint8_t> &bytes) {
    const std::string host = folder + "/" + name;
    FILE *file = fopen(host.c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
    char16_t path[PATH_MAX_CHARS];
    const std::u16string wide(host.begin(), host.end());
    PathFromString(path, wide.c_str(), PATH_MAX_CHARS);
    return path;
}

void BM_ModelCombineCharacter(benchmark::State &state) {
    const u32 columns = (u32)state.range(0);
    char folder[] = "/tmp/vxcombinebenchXXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no scratch folder");
        return;
    }
    const std::vector<MwCompositeBone> bones = {{0, {}}, {1, {0, 2, 0}}, {2, {0, 16, 0}}, {2, {-8, 14, 0}},
                                                {2, {8, 14, 0}}, {1, {}}, {1, {}}};
    MwCompositePartDesc parts[5] = {
        {-8, 0, 8, 16, 1, 1, 1, 2, 0, false, false},   {-8, 16, 8, 24, 1, 2, 2, 0, 1, false, false},
        {-16, 4, -8, 14, 1, 3, 0, 0, 0, false, false}, {8, 4, 16, 14, 1, 4, 0, 0, 0, false, false},
        {-8, -16, 8, 0, 1, 5, 0, 1, 0, true, true},
    };
    const std::u16string skelName =
        WriteLoose(folder, "skeleton.mdl", MwWriteLoadable(MwCompositeSkeleton(bones, 0x5157, 0x77)));
    CModelSkel *loaded = nullptr;
    ModelLoadFile(skelName.c_str(), nullptr, &loaded, nullptr);
    CModelSkel *copy = IModelSkelCopy(loaded);
    std::vector<CModelGeom *> geoms;
    const char *names[5] = {"torso.mdl", "head.mdl", "arml.mdl", "armr.mdl", "legs.mdl"};
    for (u32 i = 0; i < 5; ++i) {
        parts[i].columns = columns;
        const std::u16string name = WriteLoose(
            folder, names[i], MwWriteLoadable(MwCompositePart(parts[i], 0x5157, 0x77, {u"a.dds", u"b.dds"})));
        CModelGeom *geom = nullptr;
        ModelLoadFile(name.c_str(), &geom, nullptr, nullptr);
        IModelDataAddInstance(geom);
        geoms.push_back(geom);
    }
    CModelGeom *target = IModelGeomCreateEmpty();
    u32 words[5];
    for (auto _ : state) {
        state.PauseTiming();
        IModelSkelRestore(copy);
        ModelDataReset(target);
        state.ResumeTiming();
        MdlCombineModels(target, 5, geoms.data(), copy, nullptr, words);
        benchmark::DoNotOptimize(target->m_geoCount);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["vertices"] = (double)(target->m_geoCount ? target->m_submodels[0].vertexCount : 0);
    IModelDataDestroy(target);
    IModelDataDestroy(copy);
    for (CModelGeom *geom : geoms)
        IModelDataReleaseInstance(geom, true);
    IModelDataDestroyAll();
    for (const char *name : names)
        remove((std::string(folder) + "/" + name).c_str());
    remove((std::string(folder) + "/skeleton.mdl").c_str());
    rmdir(folder);
}
BENCHMARK(BM_ModelCombineCharacter)->Arg(8)->Arg(32);

} // namespace
