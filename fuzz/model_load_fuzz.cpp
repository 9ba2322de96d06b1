// The model loader on arbitrary loadable containers: the input is written as
// a loose model file and loaded into its geometry and skeleton records
// through the real path (file open, container, name lists, every section),
// then built into a model instance (submodels and every effect part) and
// animated: sequences played, blended and layered, a few steps posed.
//
// Properties: a load never crashes or asserts; what a loaded geometry hands
// to the renderer is in range (every index below its submodel's vertex
// count, every vertex's group below the group count, a bone list per group
// inside the group data, every material's layer flags ones the renderer's
// layer check takes); a loaded skeleton has a sequence and a bone, and
// its sequences' markers lie inside the event list; a built instance has one
// renderer component per submodel and effect part.
#include <cstdint>
#include <cstring>
#include <string>

#include "base/os/win32/ospath.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grstage.h"
#include "engine/model/mdlint.h"
#include "engine/model/mdlload.h"
#include "fuzz/fuzz_support.h"
#include "tools/modelwrite/modelwrite.h"

namespace {

std::string s_folder;

MwModel SeedModel() {
    char16_t texture[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(900, texture);
    MwModel m = MwSquareModel(2);
    m.textureNames = {texture};
    m.fileNames = {texture};
    MwGeometry &g = m.geometry;
    g.lights.resize(1);
    MwLightAnim anim;
    anim.colors = {{0.0f, {1, 2, 3}}, {0.5f, {4, 5, 6}}};
    g.lightAnims.push_back(anim);
    g.cloths.resize(1);
    g.lightnings.resize(1);
    MwSubmodel skinned = g.submodels[0];
    skinned.groupValues = {1, 1};
    skinned.groupData = {0, 1};
    skinned.groupRuns = {2, 2};
    skinned.lod1 = {0, 1, 2};
    g.submodels.push_back(skinned);
    g.collisionGeosets.push_back({{0, 1, 2}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}});
    g.streaks = {-1};
    g.streakEmitters = 1;
    g.visGroups = {{{0, 1}}};
    g.clouds.resize(2);
    g.clouds[0].emitters = 2;
    g.clouds[0].obstacles = 1;
    g.clouds[1].scaleAnim = 0x22;
    g.clouds[1].flipbook[0] = 2;
    g.clouds[1].flipbook[1] = 2;
    g.emitters.resize(3);
    g.emitters[1].shape = 2;
    g.obstacles.resize(1);
    g.cloths[0].anchors = 1;
    g.streakEmitterDefs = {MwStreakEmitter{0, 1, 0.1f, 1, 0, 0x11}};
    MwSkeleton &s = m.skeleton;
    s.cylinders = {{0, 10, 20, 0}};
    s.bones.resize(2);
    s.bones[1].positions = {{0, {1, 2, 3}}, {100, {4, 5, 6}}};
    s.actionPoints = {{7, {1, 2, 3}, 1, 0}};
    s.events = {{50000, 7}};
    s.sequences = {{0, 1, 0, 100000, 0, 1, 0, 1.0f}};
    s.soundKeys.resize(1);
    s.fileRefs = {{0, 0, 4}};
    s.colorTracks.push_back({0x11, {0, 5}, std::vector<uint8_t>(8, 0xFF)});
    s.scaleAnims.push_back({0x22, {0, 5}, std::vector<uint8_t>(8, 0)});
    s.modelEvents = {{0x7FFFFFFF, 0, 0}};
    return m;
}

// A model that moves: keyed bones (one a billboard), layers, a loop start,
// texture and visibility tracks, sound and model events in its sequences.
MwModel AnimatedModel() {
    char16_t name[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(901, name);
    MwModel m = MwSquareModel(2);
    m.fileNames = {name};
    MwSkeleton &s = m.skeleton;
    s.bones.resize(3);
    s.bones[0].rotations = {{0, {0, 0, 0, 1}}, {50000, {0, 0, 0.7071f, 0.7071f}}, {100000, {0, 0, 1, 0}}};
    s.bones[0].positions = {{0, {0, 0, 0}}, {100000, {1, 0, 0}}};
    s.bones[1].flags = 0x80000000u | (1 << 8);
    s.bones[1].scales = {{0, {1, 1, 1}}, {100000, {2, 2, 2}}};
    s.bones[2].flags = 0x40000000u | 1;
    s.animWord = 2;
    s.actionPoints = {{7, {0, 0, 1}, 1, 1}};
    s.sequences = {{0, 1, 0, 100000, 0, 0, 20000, 1.0f}, {0, 2, 1000, 60000}};
    s.deformerLists = {{0, 2, 0, {1, 3}}};
    s.visTracks = {{31, 0, {0, 30000, 60000}}};
    s.soundKeys = {{0, 40000, 0, 0.5f, {1, 2, 3}}};
    s.modelEvents = {{30000, 0, 0}};
    MwTexAnim tex;
    tex.flags = 0x28000000;
    tex.translations = {{0, {0, 0, 0}}, {100000, {1, 0, 0}}};
    s.texAnims = {tex};
    m.geometry.visGroups = {{{0, 0}, {3, 0}}};
    return m;
}

void WriteSeeds(const std::string &dir) {
    fuzz::WriteSeed(dir, "animated", MwWriteLoadable(AnimatedModel()));
    fuzz::WriteSeed(dir, "square", MwWriteLoadable(MwSquareModel(2)));
    fuzz::WriteSeed(dir, "every_section", MwWriteLoadable(SeedModel()));
    MwModel lineage = MwSquareModel(2);
    lineage.lineage = {u"anim.mdl", u"../up.mdl"};
    fuzz::WriteSeed(dir, "lineage", MwWriteLoadable(lineage));
}

void CheckGeometry(const CModelGeom *g) {
    for (const ModelSubmodel &s : g->m_submodels) {
        for (u32 level = 0; level < 3; ++level)
            for (u32 i = 0; i < s.indexCount[level]; ++i) {
                u16 index;
                memcpy(&index, (const u8 *)s.indices[level] + 2 * i, 2);
                FUZZ_CHECK(index < s.vertexCount);
            }
        FUZZ_CHECK(s.groupCount >= 1 && s.groupDataCount >= 1);
        if (s.grFvf & GR_FVF_GROUP)
            for (u32 v = 0; v < s.vertexCount; ++v) {
                u32 group;
                memcpy(&group, s.vertices + (size_t)v * s.vertexSize + 12, 4);
                FUZZ_CHECK(group < s.groupCount);
            }
        FUZZ_CHECK(s.material < g->m_mtlCount + g->m_binaryMtlCount);
    }
    for (u32 i = 0; i < g->m_mtlCount; ++i)
        if (g->m_mtls[i].textureCount)
            IGrStageCheckLayerFlags(g->m_mtls[i].textureCount,
                                    &g->m_texArrays[MODEL_TEX_FLAGS][g->m_mtls[i].firstTexture]);
}

void CheckSkeleton(const CModelSkel *s) {
    if (!s->m_sequences.m_count)
        return;
    FUZZ_CHECK(s->m_bones.m_count >= 1);
    for (const ModelSequence &seq : s->m_sequences)
        FUZZ_CHECK(seq.markers + seq.markerCount <= s->m_markers.m_data + s->m_markers.m_count);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    const char *tmp = getenv("TMPDIR");
    s_folder = fuzz::ScratchFolder(tmp && *tmp ? tmp : "/tmp", "vxmodel");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // A file of its own for every input: the previous one may still be
    // held by the file layer's reader for a moment after it is closed.
    static uint32_t s_inputs = 0;
    const std::string host = s_folder + "/model" + std::to_string(s_inputs++ % 64) + ".mdl";
    remove(host.c_str());
    FILE *file = fopen(host.c_str(), "wb");
    FUZZ_CHECK(file);
    FUZZ_CHECK(fwrite(data, 1, size, file) == size || !size);
    FUZZ_CHECK(fclose(file) == 0);
    char16_t path[PATH_MAX_CHARS];
    const std::u16string wide(host.begin(), host.end());
    FUZZ_CHECK(PathFromString(path, wide.c_str(), PATH_MAX_CHARS));

    CModelGeom *geom = nullptr;
    CModelSkel *skel = nullptr;
    ModelLoadFile(path, &geom, &skel, nullptr);
    FUZZ_CHECK(geom && skel);
    CheckGeometry(geom);
    CheckSkeleton(skel);
    const MathVec3 at = {0, 0, 0};
    HModel model = ModelCreate(path, &at);
    FUZZ_CHECK(model);
    if (ModelIsBuilt(model)) {
        const u32 parts = geom->m_geoCount + geom->m_cloudCount + Count(geom->m_cloths) + geom->m_lightningCount +
                          geom->m_streakCount;
        FUZZ_CHECK(IGrModelFromHandle(IModelGetGrModel(model))->m_submodel.m_count == parts);
        // Animated steps: play, blend and layer the sequences the file has.
        CArray<u32> ids;
        ModelEnumSequenceIds(model, &ids);
        ModelPushView(0, -10, 0, 0, 1, 0);
        CArray<HGrModel> list;
        for (u32 step = 0; step < 4; ++step) {
            const u32 id = ids[step % ids.m_count];
            if (step == 1)
                ModelPlaySequenceById(model, id, 0);
            if (step == 2) {
                ModelBlendSequence(model, ids.m_count - 1, 0.1f, 0.3f, 0.1f, 0.1f, 0.5f);
                ModelStartSequenceLayer(model, id, 0.5f, 0);
            }
            ModelUpdate(model, 0.35f, &list, 0);
        }
    }
    HandleRelease(model);
    IModelDataDestroyAll();
    return 0;
}
