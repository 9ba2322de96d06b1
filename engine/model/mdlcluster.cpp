// Cluster models (see mdlcluster.h).
#include "engine/model/mdlcluster.h"

#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/model/mdlint.h"
#include "engine/model/mdlload.h"

namespace {

// The only material flag a cluster model's material may carry (its culling
// is off), and the only texture flag and the operation of its texture.
constexpr u32 CLUSTER_MTL_FLAGS = 0x80;
constexpr u32 CLUSTER_TEX_FLAGS = 0x40000;
constexpr u32 CLUSTER_TEX_OPERATION = 7;
constexpr u32 GEOMETRY_FLAG_CLUSTER_BIT0 = 0x20;

// A distinct texture: its folder (the characters before the file name) and
// its file name, both inside `path`.
struct ClusterTexture {
    char16_t path[MODEL_FILE_NAME_CHARS];
    u32 dirChars;
};

// Keeps moving the result past each separator it meets, so it ends just after the last one:
// "a/b\c" gives "c". A path with no separator comes back whole, and one that ends in a separator
// gives the empty string.
const char16_t *FileNamePart(const char16_t *path) {
    const char16_t *name = path;
    for (const char16_t *c = path; *c; ++c)
        if (*c == '/' || *c == '\\')
            name = c + 1;
    return name;
}

// A geometry for which this is false holds none of these kinds of content, and ModelGetClusterInfo
// then treats its file like one that could not be loaded.
bool Parts(const CModelGeom *g) {
    return g->m_geoCount || g->m_cloudCount || Count(g->m_cloths) || g->m_lightningCount || g->m_streakCount;
}

// Whether a loaded geometry is a cluster model. A standard material without
// the culling flag is reported and still used.
bool IsClusterModel(const CModelGeom *g, const char16_t *printable) {
    // One material in total and no binary one means that the single material is in m_mtls, so
    // index 0 below is valid. The single submodel likewise lets the caller read entry 0 of
    // m_submodels.
    if (g->m_geoCount != 1 || g->m_mtlCount + g->m_binaryMtlCount != 1 || g->m_texVariant || g->m_binaryMtlCount)
        return false;
    const ModelMaterial &mtl = g->m_mtls[0];
    // Any bit other than the culling one rejects the model: flags 0 and 0x80 pass, while 0x81
    // leaves 1 after the mask and fails.
    if (mtl.flags & ~CLUSTER_MTL_FLAGS || !mtl.textureCount)
        return false;
    // The index comes from the material, so it is checked against both arrays before either is
    // read.
    const u32 t = mtl.firstTexture;
    if (t >= g->m_texArrays[MODEL_TEX_FLAGS].m_count || t >= g->m_texArrays[MODEL_TEX_OPERATION].m_count)
        return false;
    if (g->m_texArrays[MODEL_TEX_FLAGS][t] & ~CLUSTER_TEX_FLAGS ||
        g->m_texArrays[MODEL_TEX_OPERATION][t] != CLUSTER_TEX_OPERATION)
        return false;
    // The caller reads names[0] as soon as this function returns true, so an empty name list has
    // to fail here.
    if (!g->m_textureNames.names.m_count)
        return false;
    if (!(mtl.flags & CLUSTER_MTL_FLAGS))
        LogMsg(1, "ClusterModel '%S' doesn't use GR_MATERIAL_DISABLE_CULLING", printable);
    return true;
}

} // namespace

// Works in two passes: the first loads the geometries and the second fills the outputs, with entry
// i of the per-file arrays belonging to file i. A file listed twice gets its own geoset handle
// each time but the same texture index.
void ModelGetClusterInfo(u32 fileNameCount, const char16_t *const *fileNames, HGrGeoset *geosets,
                         u32 *textureCount, u32 *textureIndices, HGrTexture *textures, u32 *clusterFlags) {
    if (!fileNameCount)
        AssertFail("fileNameCount", __FILE__, __LINE__);
    if (!fileNames)
        AssertFail("fileNames", __FILE__, __LINE__);
    if (!geosets)
        AssertFail("geosets", __FILE__, __LINE__);
    if (!textureIndices)
        AssertFail("textureIndices", __FILE__, __LINE__);
    if (!textures)
        AssertFail("textures", __FILE__, __LINE__);
    if (!clusterFlags)
        AssertFail("clusterFlags", __FILE__, __LINE__);
    if (!textureCount)
        AssertFail("textureCount", __FILE__, __LINE__);

    // Load every file's geometry, holding one instance of it for the call.
    CArray<CModelGeom *> geoms;
    ArraySetCountExact(geoms, fileNameCount);
    for (u32 i = 0; i < fileNameCount; ++i) {
        // Null marks a file as skipped. It is set before anything can fail, so every early
        // continue leaves an entry that the later loops recognise.
        geoms[i] = nullptr;
        u32 error = 0;
        HFile file = ModelOpenLoadable(fileNames[i], 1, &error);
        if (!file)
            continue;
        CModelGeom *geom = nullptr;
        ModelLoadFile(fileNames[i], &geom, nullptr, nullptr);
        FileClose(file);
        if (!geom)
            continue;
        // The instance is added before the content test, so both the rejection below and the final
        // loop give back exactly one instance.
        IModelDataAddInstance(geom);
        if (!Parts(geom)) {
            IModelDataReleaseInstance(geom, true);
            continue;
        }
        geoms[i] = geom;
    }

    CArray<ClusterTexture> distinct;
    for (u32 i = 0; i < fileNameCount; ++i) {
        clusterFlags[i] = 0;
        CModelGeom *g = geoms[i];
        if (!g) {
            geosets[i] = nullptr;
            textureIndices[i] = 0;
            continue;
        }
        char16_t printable[MODEL_FILE_NAME_CHARS];
        ModelPrintableName(fileNames[i], printable, MODEL_FILE_NAME_CHARS);
        // The texture path resolves against the model's folder as every
        // texture of a model does: a model names nothing outside it.
        char16_t resolved[MODEL_FILE_NAME_CHARS];
        // The order matters: names[0] may be read only once IsClusterModel has found that a name
        // exists.
        if (!IsClusterModel(g, printable) ||
            !ModelResolveName(fileNames[i], g->m_textureNames.names[0], resolved, MODEL_FILE_NAME_CHARS)) {
            LogMsg(2, "Model: GetClusterInfo failed on '%S' %s", printable, "(undefined)");
            textureIndices[i] = 0;
            continue;
        }
        // The geosets have to be made before entry 0 is duplicated. The duplicate gives the caller
        // a handle of its own, apart from the instance released at the end.
        IModelMakeGeosets(g);
        if (g->m_geoCount != 1)
            AssertFail("m_geoCount == 1", __FILE__, __LINE__);
        geosets[i] = (HGrGeoset)HandleDuplicate(g->m_geosets[0]);

        // Counts the folder with its separator: "art/rock.dds" gives 4, and a bare file name gives
        // 0.
        const u32 dirChars = (u32)(FileNamePart(resolved) - resolved);
        u32 index = 0;
        while (index < distinct.m_count) {
            const ClusterTexture &t = distinct[index];
            // Folder lengths are compared first, so the file names start at the same offset in
            // both paths. Case is ignored, and the folder comparison is skipped when there is no
            // folder.
            if (t.dirChars == dirChars && !StrCmpI(t.path + t.dirChars, resolved + dirChars) &&
                (!dirChars || !StrCmpI(t.path, resolved, dirChars)))
                break;
            ++index;
        }
        // The search ran off the end, so this texture is new. The added entry lands at this same
        // index, which keeps textures[] parallel to the distinct list; at most one entry per file
        // is added, so fileNameCount slots are enough.
        if (index == distinct.m_count) {
            ClusterTexture entry;
            StrCopy(entry.path, resolved, MODEL_FILE_NAME_CHARS);
            entry.dirChars = dirChars;
            ArrayAdd(distinct, entry);
            textures[index] = GrTextureCreateFromFile(resolved, 2);
        }
        textureIndices[i] = index;
        if (g->m_geometryFlags & GEOMETRY_FLAG_CLUSTER_BIT0)
            clusterFlags[i] |= MODEL_CLUSTER_FLAG_GEOMETRY_20;
        // Either of the two adjacent format bits is enough to set the flag.
        if (g->m_submodels[0].grFvf & (GR_FVF_TEXCOORD0 | GR_FVF_TEXCOORD0 << 1))
            clusterFlags[i] |= MODEL_CLUSTER_FLAG_TEXCOORDS;
    }
    *textureCount = distinct.m_count;
    // With five files that share two textures, entries 2 to 4 become null.
    for (u32 i = distinct.m_count; i < fileNameCount; ++i)
        textures[i] = nullptr;

    // Released only now because the second pass still reads the geometries.
    for (CModelGeom *g : geoms)
        if (g)
            IModelDataReleaseInstance(g, true);
}
