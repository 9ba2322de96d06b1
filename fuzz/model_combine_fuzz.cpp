// The model combination on arbitrary files: the input holds a skeleton
// file and one to five part files ({u8 part count; then per file a u32
// length and its bytes, the last file taking the rest}), written as loose
// model files. A model is made from the skeleton and given the parts
// through the real path (load, combination, build), then posed.
//
// Properties: nothing crashes or asserts; the combined geometry hands the
// renderer indices below its submodels' vertex counts, vertex groups below
// the group counts and bones inside the trimmed skeleton's world transform
// slots; the trimmed skeleton's pop counts never unwind more levels than
// the pose has opened.
#include <cstdint>
#include <cstring>
#include <string>

#include "base/os/win32/ospath.h"
#include "engine/gr/grfvf.h"
#include "engine/model/mdlcombine.h"
#include "engine/model/mdlint.h"
#include "fuzz/fuzz_support.h"
#include "tools/modelwrite/modelwrite.h"

namespace {

std::string s_folder;

void Put(fuzz::Bytes *out, const std::vector<uint8_t> &file) {
    fuzz::PutNumber(out, (uint32_t)file.size(), 4);
    fuzz::PutBytes(out, file);
}

// The legs drawn with a material from a material file, with a constant and
// a texture transform.
void FileMaterial(MwModel *part) {
    part->binaryMaterialNames = {u"legs.qmat"};
    MwBinaryMaterial binary;
    binary.layers = {{0x4, 1, 0}};
    binary.constants = {{0x3, 0x51, "c"}};
    binary.transforms = {{0, 0x1111}};
    part->geometry.binaryMaterials = {binary};
    part->geometry.submodels[0].material = 2;
}

fuzz::Bytes Character(bool effects, bool fileMaterial = false) {
    const std::vector<MwCompositeBone> bones = {{0, {}}, {1, {0, 2, 0}}, {2, {0, 16, 0}}, {2, {-8, 14, 0}},
                                                {2, {8, 14, 0}}, {1, {}}, {1, {}}};
    const MwCompositePartDesc parts[5] = {
        {-8, 0, 8, 16, 2, 1, 1, 2, 0, false, false},   {-8, 16, 8, 24, 2, 2, 2, 0, 1, false, false},
        {-16, 4, -8, 14, 1, 3, 0, 0, 0, false, false}, {8, 4, 16, 14, 1, 4, 0, 0, 0, false, false},
        {-8, -16, 8, 0, 2, 5, 0, 1, 0, effects, effects},
    };
    fuzz::Bytes out = {4}; // five parts
    MwModel skeleton = MwCompositeSkeleton(bones, 0x5157, 0x77);
    skeleton.skeleton.actionPoints = {{77, {1, 2, 3}, 2, 1}};
    skeleton.skeleton.visTracks.resize(1);
    Put(&out, MwWriteLoadable(skeleton));
    for (const MwCompositePartDesc &d : parts) {
        MwModel part = MwCompositePart(d, 0x5157, 0x77, {u"a.dds", u"b.dds"});
        if (fileMaterial && &d == &parts[4])
            FileMaterial(&part);
        Put(&out, MwWriteLoadable(part));
    }
    return out;
}

void WriteSeeds(const std::string &dir) {
    fuzz::WriteSeed(dir, "character", Character(false));
    fuzz::WriteSeed(dir, "character_effects", Character(true));
    fuzz::WriteSeed(dir, "character_file_material", Character(false, true));
}

void CheckGeometry(const CModelGeom *g, const CModelSkel *skel) {
    u32 slots = 0;
    for (const ModelBoneHeader &bone : skel->m_bones)
        slots += !(bone.flags & MDL_COMBINE_NO_TRANSFORM);
    for (const ModelSubmodel &s : g->m_submodels) {
        for (u32 level = 0; level < 3; ++level)
            for (u32 i = 0; i < s.indexCount[level]; ++i) {
                u16 index;
                memcpy(&index, (const u8 *)s.indices[level] + 2 * i, 2);
                FUZZ_CHECK(index < s.vertexCount);
            }
        for (u32 v = 0; v < s.vertexCount; ++v) {
            u32 group;
            memcpy(&group, s.vertices + (size_t)v * s.vertexSize + 12, 4);
            FUZZ_CHECK(group < s.groupCount);
        }
        for (u32 d = 0; d < s.groupDataCount; ++d)
            FUZZ_CHECK(ModelSubmodelGroupData(s, d) < slots);
        FUZZ_CHECK(s.material < g->m_mtlCount + g->m_binaryMtlCount);
    }
    // Material-file materials name their file and textures in the result.
    for (u32 j = 0; j < g->m_binaryMtlCount; ++j) {
        ModelBinaryMaterial b;
        IModelBinaryMaterial(g, j, &b);
        FUZZ_CHECK(b.nameIndex < g->m_binaryNames.names.m_count);
        for (u32 l = 0; l < b.layerCount; ++l) {
            u32 pathWord, slotWord;
            IModelBinaryLayer(g, b.firstLayer + l, &pathWord, &slotWord);
            FUZZ_CHECK((pathWord & 0x7F) < g->m_textureNames.names.m_count);
        }
    }
    // The skeleton is rewritten when the parts were combined.
    if (!g->m_geoCount && !g->m_cloudCount && !Count(g->m_cloths))
        return;
    u32 depth = 0;
    for (const ModelBoneHeader &bone : skel->m_bones) {
        FUZZ_CHECK((bone.flags & MDL_COMBINE_POP_MASK) <= depth);
        depth = depth + 1 - (bone.flags & MDL_COMBINE_POP_MASK);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    const char *tmp = getenv("TMPDIR");
    s_folder = fuzz::ScratchFolder(tmp && *tmp ? tmp : "/tmp", "vxcombine");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static uint32_t s_inputs = 0;
    fuzz::Reader in(data, size);
    const u32 parts = 1 + in.Byte() % 5;
    // Files of their own for every input: the file layer's reader may hold
    // the previous ones for a moment after they are closed.
    std::u16string names[6];
    for (u32 f = 0; f <= parts; ++f) {
        const fuzz::Bytes bytes = f == parts ? in.Rest() : in.Take(in.Number(4));
        const std::string host = s_folder + "/f" + std::to_string(s_inputs++ % 256) + ".mdl";
        remove(host.c_str());
        FILE *file = fopen(host.c_str(), "wb");
        FUZZ_CHECK(file);
        FUZZ_CHECK(fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() || bytes.empty());
        FUZZ_CHECK(fclose(file) == 0);
        char16_t path[PATH_MAX_CHARS];
        const std::u16string wide(host.begin(), host.end());
        FUZZ_CHECK(PathFromString(path, wide.c_str(), PATH_MAX_CHARS));
        names[f] = path;
    }
    const MathVec3 at = {0, 0, 0};
    HModel model = ModelCreateFromSkeleton(names[0].c_str(), &at, 0, nullptr);
    FUZZ_CHECK(model);
    const CModelSkel *skel = IModelFind(model)->m_skel;
    if ((skel->m_skeletonFlags & MODEL_SKELETON_FLAG_COMPOSITED) || !skel->m_sequences.m_count) {
        const char16_t *list[5];
        for (u32 i = 0; i < parts; ++i)
            list[i] = names[1 + i].c_str();
        u32 words[5];
        ModelSetGeometry(model, parts, list, words);
        CheckGeometry(IModelFind(model)->m_geom, skel);
        if (ModelIsBuilt(model)) {
            ModelPushView(0, -10, 0, 0, 1, 0);
            CArray<HGrModel> drawn;
            for (u32 step = 0; step < 3; ++step)
                ModelUpdate(model, 0.35f, &drawn, 0);
        }
    }
    HandleRelease(model);
    IModelDataDestroyAll();
    return 0;
}

