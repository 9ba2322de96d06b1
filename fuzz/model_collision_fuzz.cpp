// The model collision readers on arbitrary collision containers, opened as a
// loose model file through ModelOpenCollisionData.
//
// Properties: reading never crashes or asserts; the plane sets read give one
// set flag of the five kinds and one plane count each, and the planes add up
// to the counts; the shapes and cylinders read are whole records.
#include <cstdint>
#include <string>

#include "base/os/win32/ospath.h"
#include "engine/model/mdlcollision.h"
#include "engine/model/mdlload.h"
#include "fuzz/fuzz_support.h"
#include "tools/modelwrite/modelwrite.h"

namespace {

std::string s_folder;

void WriteSeeds(const std::string &dir) {
    MwModel m = MwSquareModel(2);
    fuzz::WriteSeed(dir, "flags_only", MwWriteCollision(m));
    m.skeleton.cylinders = {{0, 1, 2, 3}, {2, 4, 5, 6}};
    MwShape shape;
    shape.polygon = 1;
    m.shapes = {shape, shape, shape};
    for (u32 kind = 0; kind < 5; ++kind)
        m.planeSets.push_back({kind, std::vector<std::array<float, 4>>(kind + 1, {0, 0, -1, (float)kind})});
    fuzz::WriteSeed(dir, "every_chunk", MwWriteCollision(m));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    const char *tmp = getenv("TMPDIR");
    s_folder = fuzz::ScratchFolder(tmp && *tmp ? tmp : "/tmp", "vxcollision");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string host = s_folder + "/model.mdl";
    FILE *out = fopen(host.c_str(), "wb");
    FUZZ_CHECK(out);
    FUZZ_CHECK(fwrite(data, 1, size, out) == size || !size);
    FUZZ_CHECK(fclose(out) == 0);
    char16_t path[PATH_MAX_CHARS];
    const std::u16string wide(host.begin(), host.end());
    FUZZ_CHECK(PathFromString(path, wide.c_str(), PATH_MAX_CHARS));

    HFile file = ModelOpenCollisionData(path, nullptr);
    FUZZ_CHECK(file);
    u32 skeletonFlags = 0, geometryFlags = 0;
    CArray<ModelFileRecord> shapes, cylinders;
    ModelReadFileLists(file, &skeletonFlags, &geometryFlags, &shapes, &cylinders);
    FUZZ_CHECK((u64)shapes.m_count * sizeof(ModelFileRecord) <= size);
    FUZZ_CHECK((u64)cylinders.m_count * sizeof(ModelFileRecord) <= size);
    CArray<u32> flags, counts;
    CArray<MathPlane> planes;
    FUZZ_CHECK(ModelReadCollisionPlanes(file, &flags, &counts, &planes) == 0);
    FUZZ_CHECK(flags.m_count == counts.m_count);
    u64 total = 0;
    for (u32 i = 0; i < flags.m_count; ++i) {
        FUZZ_CHECK(flags[i] == 12 || flags[i] == 13 || flags[i] == 14 || flags[i] == 4 || flags[i] == 8);
        total += counts[i];
    }
    FUZZ_CHECK(total == planes.m_count);
    FileClose(file);
    return 0;
}
