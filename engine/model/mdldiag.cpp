// The model diagnostic display (see mdldiag.h).
#include "engine/model/mdldiag.h"

#include <cmath>
#include <cstring>

#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grimage/grimage.h"
#include "engine/gr/grtrans.h"
#include "engine/model/mdlcollision.h"
#include "engine/model/mdlformat.h"
#include "engine/model/mdlint.h"

namespace {

// The part count from which mode 2 shows red.
constexpr u32 MODE2_MAX_PARTS = 15;
// Layer flag of the mip display materials.
constexpr u32 MIP_LAYER_FLAG = 0x10000;
// Combined with the archive file id of the skeleton's file to tag the finished effect model in
// ModelBuildEffectModel.
constexpr u32 EFFECT_MODEL_TAG = 0xD0000000;

// Drops the fraction and keeps the low eight bits without clamping, so 256 gives 0. Going through
// i32 keeps small negative values defined, which a direct conversion to unsigned would not.
u32 ByteOf(float v) {
    return (u32)(i32)v & 0xFF;
}

u32 Parts(const CModelGeom *g) {
    return g->m_geoCount + g->m_cloudCount + Count(g->m_cloths) + g->m_lightningCount + g->m_streakEmitterCount;
}

// --- Mip display textures ------------------------------------------------------

HGrTexture White() {
    // Returns a reference of its own, so a caller can release it just as it would a texture it
    // created.
    return (HGrTexture)HandleDuplicate(ModelMtlSharedTexture(0xFFFFFFFF));
}

// v & (v - 1) clears the lowest set bit: 64 & 63 is 0, while 96 & 95 leaves 64. Zero has to be
// ruled out separately.
bool PowerOfTwo(u32 v) {
    return v && !(v & (v - 1));
}

// Recolours block level `level` (from 1) of a block-compressed image.
void RecolourLevel(void *bits, u32 format, u32 blocks, u32 level) {
    // Each word holds the two 5:6:5 end colours of a block, the first in the low half: nearly
    // equal reds for level 1, greens for level 2, blues for the rest. In `a` the first colour is
    // the larger, in `b` the smaller. A DXT1 block takes its four-colour or three-colour mode from
    // that order.
    u32 a, b;
    if (level == 1) {
        a = 0xF000F800;
        b = 0xF800F000;
    } else if (level == 2) {
        a = 0x07D007E0;
        b = 0x07E007D0;
    } else {
        a = 0x001E001F;
        b = 0x001F001E;
    }
    u8 *block = (u8 *)bits;
    for (u32 i = 0; i < blocks; ++i) {
        if (format == GR_FORMAT_DXT1) {
            u32 colours;
            memcpy(&colours, block + 8 * i, 4);
            // Keeps the block's mode: a DXT1 block whose first colour is not the larger can have
            // transparent pixels, and swapping the order would make them opaque. The selector bits
            // after the colours are left alone.
            const u32 word = (colours & 0xFFFF) > (colours >> 16) ? a : b;
            memcpy(block + 8 * i, &word, 4);
        } else {
            // These formats have 16-byte blocks with alpha in the first eight bytes, which stays
            // as it is; their colour part has just the four-colour mode, so `a` always fits.
            memcpy(block + 16 * i + 8, &a, 4);
        }
    }
}

// --- Hulls -----------------------------------------------------------------------

float DiagDot(const MathVec3 &a, const MathVec3 &b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

MathVec3 DiagCross(const MathVec3 &a, const MathVec3 &b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The vector must not have length 0, as the length is divided by without a check.
// ModelBuildHullGeoset picks its helper axis to ensure this.
MathVec3 DiagUnit(const MathVec3 &v) {
    const float l = sqrtf(DiagDot(v, v));
    return {v.x / l, v.y / l, v.z / l};
}

MathVec3 Along(const MathVec3 &p, const MathVec3 &d, float s) {
    return {p.x + d.x * s, p.y + d.y * s, p.z + d.z * s};
}

// The hull cache of a geometry, read from the skeleton's model file once.
void ReadHullSets(CModelGeom *geom, const char16_t *fileName) {
    // The count doubles as a state: 0 means not read yet, -1 read without result. Setting -1
    // before opening the file keeps a model without collision data from being opened again on each
    // build.
    geom->m_hullCount = -1;
    u32 error = 0;
    HFile file = ModelOpenCollisionData(fileName, &error);
    if (!file)
        return;
    CArray<u32> flags, counts;
    CArray<MathPlane> planes;
    ModelReadCollisionPlanes(file, &flags, &counts, &planes);
    FileClose(file);
    // The planes of the sets follow one another in one array. With counts 6 and 8 the second set
    // starts at plane 6.
    u32 first = 0;
    for (u32 i = 0; i < flags.m_count; ++i) {
        // A set that yields no geoset still adds its null entry, so that m_hullGeosets and
        // m_hullColors keep the same indices. The builders skip the nulls.
        ArrayAdd(geom->m_hullGeosets, ModelBuildHullGeoset(counts[i], planes.m_data + first));
        ArrayAdd(geom->m_hullColors, ModelHullColor(flags[i]));
        first += counts[i];
    }
    if (flags.m_count)
        geom->m_hullCount = (i32)flags.m_count;
}

// --- Effect models -------------------------------------------------------------------

HGrModel BuildHullModel(CModel *model) {
    CModelGeom *geom = model->m_geom;
    // Hulls are read on first use only; afterwards the count is never 0 until
    // IModelDiagReleaseCaches resets it.
    if (!geom->m_hullCount)
        ReadHullSets(geom, model->m_skel->m_fileName);
    CArray<const void *> geosets;
    CArray<HGrMaterial> materials;
    CArray<u32> colors;
    for (u32 i = 0; i < geom->m_hullGeosets.m_count; ++i)
        if (geom->m_hullGeosets[i]) {
            ArrayAdd(geosets, (const void *)geom->m_hullGeosets[i]);
            ArrayAdd(materials, ModelMtlShared(MODEL_SHARED_MTL_FLAT));
            ArrayAdd(colors, geom->m_hullColors[i]);
        }
    if (!geosets.m_count)
        return nullptr;
    // The geosets stay owned by the geometry's cache and are not released here, unlike those of
    // BuildSoundKeyModel.
    return GrModelCreate(geosets.m_count, geosets.m_data, materials.m_data, nullptr, colors.m_data);
}

HGrModel BuildCollisionModel(CModel *model, bool withHulls) {
    CModelGeom *geom = model->m_geom;
    CArray<const void *> geosets;
    CArray<HGrMaterial> materials;
    CArray<u32> colors;
    for (HGrGeoset geoset : geom->m_collisionGeosets)
        if (geoset) {
            ArrayAdd(geosets, (const void *)geoset);
            ArrayAdd(materials, ModelMtlShared(MODEL_SHARED_MTL_BLUE_CLEAR));
            ArrayAdd(colors, 0xFFFFFFFFu);
        }
    if (!geom->m_pathWallsMade)
        ModelBuildPathWalls(model->m_skel->m_fileName, geom);
    // Slot 0 holds the walls without a portal, drawn red, and slot 1 the portal walls, drawn
    // green, as ModelBuildPathWalls sorts them.
    for (u32 w = 0; w < 2; ++w)
        if (geom->m_pathWalls[w]) {
            ArrayAdd(geosets, (const void *)geom->m_pathWalls[w]);
            ArrayAdd(materials, ModelMtlShared(w ? MODEL_SHARED_MTL_GREEN_CLEAR : MODEL_SHARED_MTL_RED_CLEAR));
            ArrayAdd(colors, 0xFFFFFFFFu);
        }
    if (withHulls) {
        if (!geom->m_hullCount)
            ReadHullSets(geom, model->m_skel->m_fileName);
        for (u32 i = 0; i < geom->m_hullGeosets.m_count; ++i)
            if (geom->m_hullGeosets[i]) {
                ArrayAdd(geosets, (const void *)geom->m_hullGeosets[i]);
                ArrayAdd(materials, ModelMtlShared(MODEL_SHARED_MTL_FLAT));
                ArrayAdd(colors, geom->m_hullColors[i]);
            }
    }
    // The three arrays run in parallel, one entry for each part; a new kind of part has to add to
    // all of them.
    if (geosets.m_count != materials.m_count)
        AssertFail("geosets.Count()==materials.Count()", __FILE__, __LINE__);
    if (geosets.m_count != colors.m_count)
        AssertFail("geosets.Count()==colors.Count()", __FILE__, __LINE__);
    if (!geosets.m_count)
        return nullptr;
    // Colours are passed only with hulls. Without them each entry would be plain white, so the
    // list can be left out.
    return GrModelCreate(geosets.m_count, geosets.m_data, materials.m_data, nullptr,
                         withHulls ? colors.m_data : nullptr);
}

HGrModel BuildLightRing(const CModel *model) {
    if (!model->m_geom->m_lightCount)
        return nullptr;
    // The material is needed only until the ring has been built from it; the local reference is
    // then released.
    HGrMaterial material = GrBuildColorMaterialEx(0xA8FFFF00, 0x100, 0);
    HGrModel ring = GrBuildRingModel({0, 0}, 100.0f, -5000.0f, 5000.0f, 30, material);
    HandleRelease(material);
    return ring;
}

HGrGeoset BoxGeoset(const MathVec3 &lo, const MathVec3 &hi) {
    MathVec3 corners[8];
    // The bits of the corner number pick its coordinates: bit 0 for x, bit 1 for y, bit 2 for z.
    // Corner 5 is (hi.x, lo.y, hi.z). The face table relies on this numbering and lists two
    // triangles for each of the six sides.
    for (u32 i = 0; i < 8; ++i)
        corners[i] = {(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z};
    static const u16 s_faces[36] = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                    2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    return GrGeosetCreate(8, GR_FVF_POSITION, corners, 36, s_faces, 0);
}

HGrModel BuildSoundKeyModel(const CModelSkel *skel) {
    const u32 keys = skel->m_soundKeyCount;
    // The block starts with four bytes for each key, followed by the records. A block too short
    // for both gives no model instead of a read past its end.
    if (!keys || skel->m_soundBlock.m_count < (4 + MDL_SOUND_KEY_BYTES) * keys)
        return nullptr;
    HGrMaterial boxMtl = GrBuildColorMaterialEx(0xA80000FF, 0x180, 0);
    HGrMaterial ringMtl = GrBuildColorMaterialEx(0x7F00FF00, 0x140, 0);
    CArray<const void *> geosets;
    CArray<HGrMaterial> materials;
    const u8 *records = skel->m_soundBlock.m_data + 4 * keys;
    for (u32 i = 0; i < keys; ++i) {
        const u8 *key = records + MDL_SOUND_KEY_BYTES * i;
        float value;
        i16 at[3];
        // Copied with memcpy because the fields are at byte offsets in a raw block, which need not
        // suit the alignment of a float.
        memcpy(&value, key + 8, 4);
        memcpy(at, key + 12, 6);
        const float x = at[0], y = at[1], z = at[2];
        ArrayAdd(geosets, (const void *)BoxGeoset({x - 5, y - 5, z - 5}, {x + 5, y + 5, z + 5}));
        ArrayAdd(materials, boxMtl);
        // The key's float serves as the ring radius, with 1080 in place of 0. World z grows
        // downwards, so the ring reaches from the key to 50 units above it.
        ArrayAdd(geosets, (const void *)GrBuildRingGeoset({x, y}, value != 0 ? value : 1080.0f, z, z - 50, 30));
        ArrayAdd(materials, ringMtl);
    }
    HGrModel model = GrModelCreate(geosets.m_count, geosets.m_data, materials.m_data, nullptr, nullptr);
    // The boxes and rings were made for this model alone and no cache keeps them, so the local
    // references end here, along with those of the two materials.
    for (const void *geoset : geosets)
        if (geoset)
            HandleRelease((HGrGeoset)geoset);
    HandleRelease(boxMtl);
    HandleRelease(ringMtl);
    return model;
}

// The flat shapes: strips without portal red, portal strips green, point
// squares white.
HGrModel BuildPathShapeModel(CModel *model) {
    CModelGeom *geom = model->m_geom;
    // Built once for each geometry. The flag is tested instead of the geosets, because all three
    // can be null for a file without shapes.
    if (!geom->m_pathShapesMade)
        ModelBuildPathShapes(model->m_skel->m_fileName, geom);
    // In the order of m_pathShapes: strips without portal, portal strips, point squares.
    static const u32 s_materials[3] = {MODEL_SHARED_MTL_RED, MODEL_SHARED_MTL_GREEN, MODEL_SHARED_MTL_WHITE};
    CArray<const void *> geosets;
    CArray<HGrMaterial> materials;
    for (u32 i = 0; i < 3; ++i)
        if (geom->m_pathShapes[i]) {
            ArrayAdd(geosets, (const void *)geom->m_pathShapes[i]);
            ArrayAdd(materials, ModelMtlShared(s_materials[i]));
        }
    if (!geosets.m_count)
        return nullptr;
    return GrModelCreate(geosets.m_count, geosets.m_data, materials.m_data, nullptr, nullptr);
}

// The collision shape records of a model file; none when it has no
// collision data.
void ReadShapes(const char16_t *fileName, CArray<ModelShapeRecord> *shapes) {
    u32 error = 0;
    HFile file = ModelOpenCollisionData(fileName, &error);
    if (!file)
        return;
    CArray<ModelFileRecord> records;
    ModelReadFileLists(file, nullptr, nullptr, &records, nullptr);
    FileClose(file);
    // The first word packs four bytes, lowest first. 0x02010403 gives polygon 3, flags 4, portal 1
    // and partner 2. The next three words are the position.
    for (const ModelFileRecord &r : records) {
        ModelShapeRecord shape;
        shape.polygon = (u8)r.words[0];
        shape.flags = (u8)(r.words[0] >> 8);
        shape.portal = (u8)(r.words[0] >> 16);
        shape.partner = (u8)(r.words[0] >> 24);
        memcpy(&shape.position, &r.words[1], 12);
        ArrayAdd(*shapes, shape);
    }
}

// Walks the chain segments of the shape records: calls `segment` with each
// record that starts a segment and the record that follows it, and `point`
// with each point record. A chain that the file leaves open (its last
// record without the end flag) or a segment that starts on an end record is
// logged once and left out.
template <class Segment, class Point>
void WalkShapes(const char16_t *fileName, const CArray<ModelShapeRecord> &shapes, Segment segment, Point point) {
    bool broken = false;
    u32 at = 0;
    // For records A, B, C with the end flag and then a point D, the walk reports A-B and B-C and
    // then goes on at D.
    while (at < shapes.m_count) {
        const ModelShapeRecord &curr = shapes[at];
        if (curr.flags & MODEL_SHAPE_FLAG_POINT) {
            point(curr);
            ++at;
            continue;
        }
        // A segment needs a record after it, and an end record cannot start one. Either case skips
        // a single record, so the shapes that follow are still drawn.
        if (at + 1 >= shapes.m_count || (curr.flags & MODEL_FLAG_COLLISION_END)) {
            broken = true;
            ++at;
            continue;
        }
        const ModelShapeRecord &next = shapes[at + 1];
        segment(curr, next);
        // An end record closes its chain, so both records are passed; otherwise the second one
        // also starts the next segment.
        at += (next.flags & MODEL_FLAG_COLLISION_END) ? 2 : 1;
    }
    if (broken) {
        char16_t printable[MODEL_FILE_NAME_CHARS];
        ModelPrintableName(fileName, printable, MODEL_FILE_NAME_CHARS);
        LogMsg(2, "Model: collision shapes of '%S' leave a chain open", printable);
    }
}

// Vertices and triangles of one diagnostic geoset in position-only format.
struct PositionMesh {
    CArray<MathVec3> vertices;
    CArray<u16> indices;

    // Appends a quad a, b, c, d with the triangles of `order` (six corners
    // 0..3); false when the geoset has no room for four more vertices.
    bool AddQuad(const MathVec3 &a, const MathVec3 &b, const MathVec3 &c, const MathVec3 &d, const u16 *order) {
        // Indices are 16 bits wide, so 65536 vertices are the most a geoset can address. The path
        // builders ignore the result: quads that no longer fit are left out and the rest is still
        // drawn.
        if (vertices.m_count + 4 > 0x10000)
            return false;
        const u32 first = vertices.m_count;
        for (const MathVec3 &p : {a, b, c, d})
            ArrayAdd(vertices, p);
        for (u32 i = 0; i < 6; ++i)
            ArrayAdd(indices, (u16)(first + order[i]));
        return true;
    }
    HGrGeoset Create() const {
        // Null stands for an empty mesh; the code that assembles the effect models tests for it
        // before adding a part.
        if (!vertices.m_count)
            return nullptr;
        return GrGeosetCreate(vertices.m_count, GR_FVF_POSITION, vertices.m_data, indices.m_count, indices.m_data,
                              0);
    }
};

// The renderer's parts of an instance after its submodels (clouds, cloths,
// lightnings, streaks, in the renderer model's order), each with the
// material of the instance's opaque set that the part uses.
void AddInstanceParts(const CModel *model, CArray<const void *> *objects, CArray<HGrMaterial> *materials) {
    // The order has to stay clouds, cloths, lightnings, streaks, because the position in this list
    // is what picks the material below.
    CArray<const void *> parts;
    for (const CModel::Cloud &cloud : model->m_clouds)
        ArrayAdd(parts, (const void *)cloud.cloud);
    for (HGrCloth cloth : model->m_iCloths)
        ArrayAdd(parts, (const void *)cloth);
    for (HGrLightning lightning : model->m_lightnings)
        ArrayAdd(parts, (const void *)lightning);
    for (HGrStreak streak : model->m_streaks)
        ArrayAdd(parts, (const void *)streak);
    const u32 first = model->m_geom->m_geoCount;
    // Part k uses the entry of m_componentMtls that lies k places after the submodels' entries.
    // Parts beyond the end of that list have no material and are left out.
    for (u32 k = 0; k < parts.m_count && first + k < model->m_componentMtls.m_count; ++k) {
        ArrayAdd(*objects, parts[k]);
        ArrayAdd(*materials, model->m_iOpaqueMtls->m_mtls[model->m_componentMtls[first + k]]);
    }
}

// Types 5 and 6: per submodel its own diagnostic geoset with `material`, or
// its level-0 geoset with its material when it has none; then the parts.
HGrModel AssembleSubmodelModel(const CModel *model, const CArray<HGrGeoset> &own, HGrMaterial material) {
    const CModelGeom *geom = model->m_geom;
    // Without a built instance, its opaque material set and a geoset for each submodel there is
    // nothing to fall back on, so no model is made.
    if (!geom->m_geoCount || !(model->m_flags & MODEL_FLAG_BUILT) || !model->m_iOpaqueMtls ||
        geom->m_geosets.m_count < geom->m_geoCount)
        return nullptr;
    CArray<const void *> objects;
    CArray<HGrMaterial> materials;
    for (u32 i = 0; i < geom->m_geoCount; ++i) {
        // Submodels without a diagnostic geoset keep their ordinary look instead of being dropped,
        // so part i is still submodel i.
        if (i < own.m_count && own[i]) {
            ArrayAdd(objects, (const void *)own[i]);
            ArrayAdd(materials, material);
        } else {
            ArrayAdd(objects, (const void *)geom->m_geosets[i]);
            ArrayAdd(materials, model->m_iOpaqueMtls->m_mtls[geom->m_submodels[i].material]);
        }
    }
    AddInstanceParts(model, &objects, &materials);
    return GrModelCreate(objects.m_count, objects.m_data, materials.m_data, nullptr, nullptr);
}

// The submodel's group values and bone palette, as the renderer takes them.
void GroupArrays(const ModelSubmodel &s, CArray<u32> *values, CArray<u32> *palette) {
    ArraySetCount(*values, s.groupCount);
    ArraySetCount(*palette, s.groupDataCount);
    for (u32 g = 0; g < s.groupCount; ++g)
        (*values)[g] = ModelSubmodelGroupValue(s, g);
    for (u32 d = 0; d < s.groupDataCount; ++d)
        (*palette)[d] = ModelSubmodelGroupData(s, d);
}

// The caller's `absent` value stands in when the format lacks the component, whose offset would
// then mean nothing.
MathVec3 VectorAt(const u8 *vertex, u32 fvf, u32 component, const MathVec3 &absent) {
    if (!(fvf & component))
        return absent;
    MathVec3 v;
    memcpy(&v, vertex + GrFvfGetOffset(fvf, component), 12);
    return v;
}

// The normal lines of one submodel: per vertex and per vector (normal, then
// tangent, then bitangent when the format has them) a line of two copies of
// the vertex, the second moved 4 units along the vector.
HGrGeoset BuildNormalLines(const ModelSubmodel &s) {
    const u32 fvf = s.grFvf;
    // The normal pass counts even for a format without normals, matching the loop below, which
    // skips only missing tangents and bitangents.
    const u32 passes = 1 + ((fvf & GR_FVF_TANGENT) ? 1 : 0) + ((fvf & GR_FVF_BITANGENT) ? 1 : 0);
    // Each vertex takes two entries in a pass. With normals alone 32768 vertices still fit; with
    // all three vectors the limit is 10922, which makes 65532 entries.
    const u64 vertexCount = 2ull * passes * s.vertexCount;
    // Two vertices a line: a submodel too big for one index list gets none.
    if (!s.vertexCount || vertexCount > 0x10000)
        return nullptr;
    const u32 size = s.vertexSize;
    CArray<u8> vertices;
    CArray<u16> indices;
    ArraySetCountExact(vertices, (u32)vertexCount * size);
    const u32 components[3] = {GR_FVF_NORMAL, GR_FVF_TANGENT, GR_FVF_BITANGENT};
    u32 a = 0;
    for (u32 pass = 0; pass < 3; ++pass) {
        if (pass && !(fvf & components[pass]))
            continue;
        for (u32 v = 0; v < s.vertexCount; ++v) {
            const u8 *source = s.vertices + (size_t)v * size;
            u8 *line = vertices.m_data + (size_t)a * size;
            // Both ends are full copies of the vertex, so they keep its group data and the line
            // can move with the same bones. Only the position of the second copy is changed.
            memcpy(line, source, size);
            memcpy(line + size, source, size);
            // Without normals the line points along -z, which is up.
            const MathVec3 d = VectorAt(source, fvf, components[pass], {0, 0, -1});
            MathVec3 p;
            memcpy(&p, line + size, 12);
            p = Along(p, d, 4.0f);
            memcpy(line + size, &p, 12);
            // The line is stored as a triangle whose last corner is repeated, as the index lists
            // here hold triangles.
            ArrayAdd(indices, (u16)a);
            ArrayAdd(indices, (u16)(a + 1));
            ArrayAdd(indices, (u16)(a + 1));
            a += 2;
        }
    }
    CArray<u32> values, palette;
    GroupArrays(s, &values, &palette);
    return GrGeosetCreateGrouped(a, fvf, vertices.m_data, indices.m_count, indices.m_data, s.groupCount,
                                 values.m_data, s.groupDataCount, palette.m_data, 0);
}

// The group colours of one submodel: its vertices coloured by the value of
// their group (1 white, 2 red, 3 green, 4 and 0 blue, repeating every 4).
HGrGeoset BuildGroupColors(const ModelSubmodel &s) {
    // The member order has to match the position, group and diffuse format passed below, since the
    // array is handed over as raw bytes.
    struct Vertex {
        MathVec3 position;
        u32 group;
        u32 color;
    };
    static_assert(sizeof(Vertex) == 20, "position, group and colour");
    if (!s.vertexCount)
        return nullptr;
    CArray<Vertex> vertices;
    ArraySetCountExact(vertices, s.vertexCount);
    const u32 groupOffset = GrFvfGetOffset(s.grFvf, GR_FVF_GROUP);
    for (u32 v = 0; v < s.vertexCount; ++v) {
        const u8 *source = s.vertices + (size_t)v * s.vertexSize;
        Vertex &out = vertices[v];
        memcpy(&out.position, source, 12);
        // A vertex without group data counts as group 0.
        out.group = 0;
        if (s.grFvf & GR_FVF_GROUP)
            memcpy(&out.group, source + groupOffset, 4);
        // A group index beyond the submodel's groups takes value 0 instead of reading past the
        // list.
        const u32 value = out.group < s.groupCount ? ModelSubmodelGroupValue(s, out.group) : 0;
        out.color = ModelGroupValueColor(value);
    }
    CArray<u32> values, palette;
    GroupArrays(s, &values, &palette);
    // There is one output vertex for each source vertex in the same order, so the submodel's own
    // full-detail index list is used unchanged.
    return GrGeosetCreateGrouped(s.vertexCount, GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_DIFFUSE, vertices.m_data,
                                 s.indexCount[0], s.indices[0], s.groupCount, values.m_data, s.groupDataCount,
                                 palette.m_data, 0);
}

// Can be called with no effect model present. The posed flag describes the released model and has
// to go with it, or it would apply to the next one, which may not be posed.
void ReleaseEffectModel(CModel *model) {
    if (model->m_effectModel)
        HandleRelease(model->m_effectModel);
    model->m_effectModel = nullptr;
    model->m_flags &= ~MODEL_FLAG_EFFECT_MODEL_POSED;
}

} // namespace

u32 ModelPartCountColor(u32 parts) {
    // Three ramps of five steps each, from white through green and yellow to red. Counts above 15
    // are treated as 15.
    const u32 n = parts < MODE2_MAX_PARTS ? parts : MODE2_MAX_PARTS;
    if (n <= 5) {
        // Red and blue fade together: 0 parts give white, 3 parts give 255 - 153 = 102 and so
        // 0xFF66FF66, and 5 parts give pure green.
        const u32 v = ByteOf(255.0f - 51.0f * (float)n);
        return 0xFF000000 | v << 16 | 0xFF00 | v;
    }
    if (n <= 10) {
        // Red comes back: 7 parts give 102 and so 0xFF66FF00, and 10 parts give yellow.
        const u32 v = ByteOf(51.0f * (float)(n - 5));
        return 0xFF000000 | v << 16 | 0xFF00;
    }
    // Green fades: 12 parts give 153 and so 0xFFFF9900, and 15 parts give pure red.
    const u32 v = ByteOf(255.0f - 51.0f * (float)(n - 10));
    return 0xFFFF0000 | v << 8;
}

u32 ModelApplyMaterialMode(CModel *model, u32 mode) {
    u32 key;
    switch (mode) {
    case 0:
        key = ModelEffectKey(model);
        break;
    case 1:
        key = MODEL_MTL_KEY_MIPS;
        break;
    case 2:
        key = MODEL_MTL_KEY_FLAT;
        break;
    default:
        // An unknown mode returns before anything is changed.
        return 0;
    }
    // A model that is not built yet skips this step but still gets its mode recorded below.
    if (model->m_flags & MODEL_FLAG_BUILT)
        ModelMtlsBuild(model->m_geom, key, model->m_blitTextures, ModelTexTransformBase(model),
                       &model->m_iOpaqueMtls, &model->m_flags);
    // The whole model is shown in one colour that stands for its number of parts; no part is
    // judged by itself.
    if (mode == 2 && model->m_grModel) {
        const CModelGeom *g = model->m_geom;
        const u32 color = ModelPartCountColor(Parts(g));
        for (u32 i = 0; i < g->m_geoCount; ++i)
            GrModelSetSubmodelColor(model->m_grModel, i, color);
        // Renderer parts are numbered submodels, clouds, cloths, so the cloths start after both.
        // Cloud parts are not coloured here.
        const u32 firstCloth = g->m_geoCount + g->m_cloudCount;
        for (u32 j = 0; j < model->m_iCloths.m_count; ++j)
            GrModelSetSubmodelColor(model->m_grModel, firstCloth + j, color);
        model->m_flags |= MODEL_FLAG_KEEP_COLORS;
    }
    model->m_materialMode = mode;
    // Done last, once the material set has been rebuilt and the new mode stored.
    IModelBindMaterials(model);
    return 1;
}

// Failures end in a reference to the shared white texture, so the caller gets something to draw
// and to release. The failures after loading also have to free the image block, which still
// belongs to this function until the texture takes it.
HGrTexture ModelMipTexCreate(const char16_t *modelFile, const char16_t *path) {
    if (!path || !path[0])
        return White();
    char16_t resolved[MODEL_FILE_NAME_CHARS];
    if (!ModelResolveName(modelFile, path, resolved, MODEL_FILE_NAME_CHARS))
        return White();
    void **bits = nullptr;
    u32 format = 0, levels = 0;
    ImgDims dims = {0, 0};
    char16_t printable[MODEL_FILE_NAME_CHARS];
    if (!GrImageLoadFromFile(resolved, &bits, nullptr, &format, &dims, &levels) || !bits) {
        ModelPrintableName(resolved, printable, MODEL_FILE_NAME_CHARS);
        LogMsg(2, "MdlTex: can't load texture '%S'", printable);
        return White();
    }
    if (!PowerOfTwo(dims.x) || !PowerOfTwo(dims.y)) {
        ModelPrintableName(resolved, printable, MODEL_FILE_NAME_CHARS);
        LogMsg(2, "MdlTex: Invalid texture dimensions for '%S'", printable);
        GrImageFree(bits);
        return White();
    }
    // RecolourLevel can only rewrite the colour words of these block formats, so other images show
    // as white.
    if (format != GR_FORMAT_DXT1 && format != GR_FORMAT_DXT3 && format != GR_FORMAT_DXT5) {
        GrImageFree(bits);
        return White();
    }
    // Levels from 1 while both sides last; a file with fewer levels than the
    // full chain keeps only those it has.
    u32 w = dims.x / 2, h = dims.y / 2, level = 1;
    // Level 0 keeps its own colours. A 256 by 64 image ends with level 7, once the height has
    // reached 0, so levels 0 to 6 are used if the file has them. Level 1 of that image is 128 by
    // 32 pixels, or 4096 >> 4 = 256 blocks of 4 by 4.
    while (w && h && level < levels) {
        RecolourLevel(bits[level], format, (w * h) >> 4, level);
        w /= 2;
        h /= 2;
        ++level;
    }
    // The texture takes the image block over.
    HGrTexture texture = GrTextureCreate(bits, format, dims, level, GR_TEXTURE_TRANSFER_OWNERSHIP);
    return texture ? texture : White();
}

void ModelMtlFillMipSet(CModelGeom *geom, CModelMtls *set) {
    const u32 paths = geom->m_textureNames.names.m_count;
    // The textures are made once for each geometry, kept in the order of its texture names, and
    // held until IModelDiagReleaseCaches.
    if (!geom->m_mipTexs.m_count && paths) {
        ArraySetCountExact(geom->m_mipTexs, paths);
        for (u32 i = 0; i < paths; ++i)
            geom->m_mipTexs[i] = ModelMipTexCreate(geom->m_fileName, geom->m_textureNames.names[i]);
    }
    // The layers of all materials lie one after another in the texture arrays. With layer counts
    // 2, 1 and 3, the third material starts at layer 3.
    u32 layer = 0;
    for (u32 i = 0; i < geom->m_mtlCount; ++i) {
        const ModelMaterial &record = geom->m_mtls[i];
        if (!(record.textureCount < MDLEXP_MAX_MTL_SHADERS))
            AssertFail("mtlData->shaderCount < MDLEXP_MAX_MTL_SHADERS", __FILE__, __LINE__);
        HGrTexture textures[MDLEXP_MAX_MTL_SHADERS];
        u32 ops[MDLEXP_MAX_MTL_SHADERS], flags[MDLEXP_MAX_MTL_SHADERS];
        i32 sources[MDLEXP_MAX_MTL_SHADERS], transforms[MDLEXP_MAX_MTL_SHADERS];
        u32 count = record.textureCount;
        for (u32 k = 0; k < count; ++k) {
            const u32 t = layer + k;
            // Only the low seven bits are used as the name index. An index without a name gets a
            // plain shared colour, so that the material can still be made.
            const u32 index = geom->m_texArrays[MODEL_TEX_FILE][t] & 0x7F;
            textures[k] = index < paths ? geom->m_mipTexs[index] : ModelMtlSharedTexture(0xFF300000);
            ops[k] = geom->m_texArrays[MODEL_TEX_OPERATION][t];
            flags[k] = geom->m_texArrays[MODEL_TEX_FLAGS][t] | MIP_LAYER_FLAG;
            sources[k] = (i32)geom->m_texArrays[MODEL_TEX_ARRAY][t];
            transforms[k] = (i32)geom->m_texArrays[MODEL_TEX_TRANSFORM][t];
        }
        // ModelMtlCreate is given at least one layer; a material without textures gets a single
        // white one.
        if (!count) {
            count = 1;
            textures[0] = ModelMtlSharedTexture(0xFFFFFFFF);
            ops[0] = 0;
            flags[0] = MIP_LAYER_FLAG;
            sources[0] = transforms[0] = 0;
        }
        HGrMaterial material =
            ModelMtlCreate(count, textures, ops, flags, sources, transforms, record.flags, record.blend);
        if (!material)
            AssertFail("mtl", __FILE__, __LINE__);
        set->m_mtls[i] = material;
        if (!set->m_mtls[i])
            AssertFail("newMtls->mtls[i]", __FILE__, __LINE__);
        // Advances by the record's own count, not by `count`, which was raised to 1 for a material
        // without layers. Using that would shift the layers of all later materials.
        layer += record.textureCount;
    }
    for (u32 j = 0; j < geom->m_binaryMtlCount; ++j) {
        // Binary materials follow the layered ones in the set, so their index starts at
        // m_mtlCount.
        const u32 at = geom->m_mtlCount + j;
        set->m_mtls[at] = ModelMtlBuildBinaryMip(geom, j);
        if (!set->m_mtls[at])
            AssertFail("newMtls->mtls[m_layeredMtls.mtlCount + i]", __FILE__, __LINE__);
        // The material's own animated constants, as in its ordinary set.
        ModelBinaryMaterial binary;
        IModelBinaryMaterial(geom, j, &binary);
        // m_animStart and m_animEnd bound this material's part of the shared list. If the list
        // already has 4 entries and the constants run from 10 up to but not including 13, then 10,
        // 11 and 12 are added and the part is 4 to 7. The end must be taken after the loop.
        set->m_animStart[at] = set->m_constIndices.m_count;
        for (u32 c = binary.firstConst; c < binary.endConst; ++c)
            ArrayAdd(set->m_constIndices, c);
        set->m_animEnd[at] = set->m_constIndices.m_count;
    }
}

HGrMaterial ModelMtlBuildBinaryMip(CModelGeom *geom, u32 index) {
    ModelBinaryMaterial binary;
    IModelBinaryMaterial(geom, index, &binary);
    char16_t printable[MODEL_FILE_NAME_CHARS];
    // The name index comes from the model's data and is checked before it is used. The white
    // material is duplicated, so the caller gets its own reference here just as for a new
    // material.
    if (binary.nameIndex >= geom->m_binaryNames.names.m_count) {
        ModelPrintableName(geom->m_fileName, printable, MODEL_FILE_NAME_CHARS);
        LogMsg(2, "Model %S: binary material %u names no file", printable, index);
        return (HGrMaterial)HandleDuplicate(ModelMtlShared(MODEL_SHARED_MTL_WHITE));
    }
    // Relies on ModelMtlFillMipSet having filled m_mipTexs first; with none there, each layer gets
    // the plain replacement colour.
    const u32 paths = geom->m_mipTexs.m_count;
    HGrTexture layers[MDLEXP_MAX_MTL_SHADERS];
    // Limited to the size of the local array; further layers are ignored. The transforms below are
    // limited to 256 in the same way.
    const u32 layerCount = binary.layerCount < MDLEXP_MAX_MTL_SHADERS ? binary.layerCount : MDLEXP_MAX_MTL_SHADERS;
    for (u32 l = 0; l < layerCount; ++l) {
        u32 pathWord, slotWord;
        IModelBinaryLayer(geom, binary.firstLayer + l, &pathWord, &slotWord);
        const u32 path = pathWord & 0x7F;
        layers[l] = path < paths ? geom->m_mipTexs[path] : ModelMtlSharedTexture(0xFF300000);
    }
    u32 transforms[256];
    const u32 transformCount = binary.transformCount < 256 ? binary.transformCount : 256;
    for (u32 t = 0; t < transformCount; ++t) {
        const u32 at = binary.firstTransform + t;
        // A slot position past the end of the table reads as slot 0.
        transforms[t] = at < geom->m_binaryTransformSlots.m_count ? geom->m_binaryTransformSlots[at] : 0;
    }
    HGrMaterial made = ModelMtlCreateFromFile(geom->m_fileName, geom->m_binaryNames.names[binary.nameIndex],
                                              layerCount, layers, transformCount, transforms, binary.flags);
    if (!made) {
        // A material file that cannot be made shows white, as the rest of
        // the display does for what it cannot show.
        ModelPrintableName(geom->m_fileName, printable, MODEL_FILE_NAME_CHARS);
        LogMsg(2, "Model %S: binary material %u could not be made", printable, index);
        return (HGrMaterial)HandleDuplicate(ModelMtlShared(MODEL_SHARED_MTL_WHITE));
    }
    return made;
}

u32 ModelHullColor(u32 setFlags) {
    u32 color = 0xFF000000;
    // The top byte is the opacity: a set without flags is solid black, the others are partly
    // transparent.
    if (setFlags)
        color = 0x60000000;
    // The order of the tests decides mixed flags. Flags 3 give green, 0x6000FF00, because bit 0
    // comes first. The exact value 12 has to be tested before bit 2, or it would show as yellow.
    // Flags with none of the low four bits stay black.
    if (setFlags & 1)
        color |= 0x00FF00;
    else if (setFlags & 2)
        color |= 0x0000FF;
    else if (setFlags == 12)
        color |= 0xCF6060;
    else if (setFlags & 4)
        color |= 0xFFFF00;
    else if (setFlags & 8)
        color |= 0x00FFFF;
    return color;
}

// Keeps the part of a convex polygon where a * x + b * y + c * z + d is not negative, and replaces
// the polygon in place. The corner order is kept.
void ModelClipPolygon(CArray<MathVec3> &polygon, const MathPlane &plane) {
    const u32 n = polygon.m_count;
    if (!n)
        return;
    CArray<float> side;
    ArraySetCountExact(side, n);
    bool anyCut = false, anyKept = false;
    for (u32 i = 0; i < n; ++i) {
        const MathVec3 &p = polygon[i];
        side[i] = plane.a * p.x + plane.b * p.y + plane.c * p.z + plane.d;
        anyCut = anyCut || side[i] < -1e-8f;
        anyKept = anyKept || side[i] > 1e-8f;
    }
    // Also covers a polygon lying wholly on the plane, which stays unchanged.
    if (!anyCut)
        return;
    // A polygon that at most touches the plane from the outer side has no area left and becomes
    // empty.
    if (!anyKept) {
        ArraySetCount(polygon, 0);
        return;
    }
    // Corners within 1e-8 of the plane count as lying on it.
    auto classOf = [&](u32 i) { return side[i] > 1e-8f ? 1 : side[i] < -1e-8f ? -1 : 0; };
    CArray<MathVec3> out;
    for (u32 i = 0; i < n; ++i) {
        const u32 j = (i + 1) % n;
        const int ci = classOf(i), cj = classOf(j);
        if (ci >= 0)
            ArrayAdd(out, polygon[i]);
        // A new corner is made only where the edge runs from one side clearly to the other. A
        // corner on the plane is kept by the test above, so adding a crossing for it would double
        // it.
        if (ci != 0 && cj != 0 && ci != cj) {
            // Opposite signs keep the divisor away from 0. Distances of 3 and -1 give t = 0.75,
            // three quarters of the way to the next corner.
            const float t = side[i] / (side[i] - side[j]);
            const MathVec3 &a = polygon[i], &b = polygon[j];
            ArrayAdd(out, MathVec3{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)});
        }
    }
    ArrayAssign(polygon, out.m_data, out.m_count);
}

HGrGeoset ModelBuildHullGeoset(u32 planeCount, const MathPlane *planes) {
    struct Vertex {
        MathVec3 position, normal;
        float u, v;
    };
    CArray<Vertex> vertices;
    CArray<u16> indices;
    // Each face starts as a square of 200000 units a side on its plane and is cut down by all
    // other planes of the hull. A hull that is open on some side thus keeps faces that run far
    // out.
    const float big = 100000.0f;
    for (u32 k = 0; k < planeCount; ++k) {
        const MathVec3 n = {planes[k].a, planes[k].b, planes[k].c};
        const float length = sqrtf(DiagDot(n, n));
        // The steps below take the normal as a unit vector; the range also turns away zero normals
        // and NaN.
        if (!(length > 0.5f && length < 2.0f))
            continue; // no plane: nothing to draw
        // The helper axis must not be parallel to the normal, or the cross product would have no
        // length to divide by. Normals close to the z axis use x instead.
        const MathVec3 axis = fabsf(-n.z) > 0.95f ? MathVec3{1, 0, 0} : MathVec3{0, 0, -1};
        const MathVec3 u = DiagUnit(DiagCross(axis, n)), v = DiagUnit(DiagCross(n, u));
        // For a unit normal this point lies on the plane: normal (0, 0, 1) with d = -10 gives (0,
        // 0, 10), and 10 - 10 = 0.
        const MathVec3 p0 = Along({0, 0, 0}, n, -planes[k].d);
        CArray<MathVec3> polygon;
        ArrayAdd(polygon, Along(Along(p0, v, -big), u, big));
        ArrayAdd(polygon, Along(Along(p0, v, big), u, big));
        ArrayAdd(polygon, Along(Along(p0, v, big), u, -big));
        ArrayAdd(polygon, Along(Along(p0, v, -big), u, -big));
        for (u32 j = 0; j < planeCount && polygon.m_count; ++j)
            if (j != k)
                ModelClipPolygon(polygon, {-planes[j].a, -planes[j].b, -planes[j].c, -planes[j].d});
        // A face that would pass the limit for 16-bit indices is skipped, but a later, smaller one
        // may still fit.
        if (polygon.m_count < 3 || vertices.m_count + polygon.m_count > 0xFFFF)
            continue;
        const u32 first = vertices.m_count;
        // Corners are not shared between faces, since each needs the normal of its own face.
        for (const MathVec3 &p : polygon)
            ArrayAdd(vertices, Vertex{p, n, 0, 0});
        // A fan around the first corner, which works because clipping keeps the polygon convex.
        // Five corners give the triangles 0-1-2, 0-2-3 and 0-3-4.
        for (u32 i = 2; i < polygon.m_count; ++i) {
            ArrayAdd(indices, (u16)first);
            ArrayAdd(indices, (u16)(first + i - 1));
            ArrayAdd(indices, (u16)(first + i));
        }
    }
    if (!indices.m_count)
        return nullptr;
    return GrGeosetCreate(vertices.m_count, GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORD0, vertices.m_data,
                          indices.m_count, indices.m_data, 0);
}

HGrModel ModelBuildBoundRing(const float *bounds) {
    if (!bounds)
        AssertFail("bounds", __FILE__, __LINE__);
    // The bounds count upwards while world z grows downwards, hence the changed signs. Top 200 and
    // bottom 50 give a ring from -200 to -50. A bottom below 0 is raised to 0, and a top of -30
    // gives a ring from 0 to 30.
    const float r = bounds[0], top = bounds[1], bottom = bounds[2];
    float h0, h1;
    if (top < 0) {
        h0 = 0;
        h1 = -top;
    } else {
        h0 = -top;
        h1 = -(bottom > 0 ? bottom : 0);
    }
    HGrMaterial material = GrBuildColorMaterial(0x80808080);
    HGrModel ring = GrBuildRingModel({0, 0}, r, h0, h1, 30, material);
    if (ring) {
        // The ring takes its world transform while the identity is on the stack; the pop then
        // gives the caller's transform back.
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrModelSetWorldTransform(ring, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
    }
    HandleRelease(material);
    return ring;
}

// The model must have no effect model yet. Returns 0 only for an unknown type: a known type with
// nothing to show still returns 1 and leaves m_effectModel null.
u32 ModelBuildEffectModel(CModel *model, u32 type) {
    if (model->m_effectModel)
        AssertFail("!m_grEffectModel", __FILE__, __LINE__);
    HGrModel built = nullptr;
    switch (type) {
    case MODEL_EFFECT_HULLS:
        built = BuildHullModel(model);
        break;
    case MODEL_EFFECT_COLLISION:
        built = BuildCollisionModel(model, false);
        break;
    case MODEL_EFFECT_COLLISION_HULLS:
        built = BuildCollisionModel(model, true);
        break;
    case MODEL_EFFECT_PATH_SHAPES:
        built = BuildPathShapeModel(model);
        break;
    case MODEL_EFFECT_NORMALS:
        built = ModelBuildNormalModel(model);
        // Set just for the two kinds whose geosets carry the submodels' groups and bone palettes.
        if (built)
            model->m_flags |= MODEL_FLAG_EFFECT_MODEL_POSED;
        break;
    case MODEL_EFFECT_GROUP_COLORS:
        built = ModelBuildGroupColorModel(model);
        if (built)
            model->m_flags |= MODEL_FLAG_EFFECT_MODEL_POSED;
        break;
    case MODEL_EFFECT_BOUNDS_AXIS0:
    case MODEL_EFFECT_BOUNDS_AXIS1:
        // The two axis types must be consecutive values, as their difference is the index into
        // m_axisBounds.
        built = ModelBuildBoundRing(model->m_skel->m_axisBounds[type - MODEL_EFFECT_BOUNDS_AXIS0]);
        if (!built)
            AssertFail("m_grEffectModel", __FILE__, __LINE__);
        break;
    case MODEL_EFFECT_LIGHTS:
        built = BuildLightRing(model);
        break;
    case MODEL_EFFECT_SOUND_KEYS:
        built = BuildSoundKeyModel(model->m_skel);
        break;
    default:
        return 0;
    }
    model->m_effectModel = built;
    if (built) {
        model->m_flags |= MODEL_FLAG_DIRTY;
        GrModelSetTag(built, ExtractArchiveFileId(model->m_skel->m_fileName) | EFFECT_MODEL_TAG);
    }
    return 1;
}

void ModelSetEffectModelType(CModel *model, u32 type) {
    // The old model has to go first, since ModelBuildEffectModel insists on there being none. The
    // type is stored even if nothing can be built for it, so ModelRebuildEffectModel can try again
    // later.
    if (model->m_effectModelType)
        ReleaseEffectModel(model);
    model->m_effectModelType = type;
    ModelBuildEffectModel(model, type);
}

void ModelRebuildEffectModel(CModel *model) {
    if (!model->m_effectModelType)
        return;
    ReleaseEffectModel(model);
    ModelBuildEffectModel(model, model->m_effectModelType);
}

u32 ModelGroupValueColor(u32 value) {
    // Shifts the top byte down by one byte for each step of the value, modulo 32. Value 2 shifts
    // by 8 and gives red, value 0 wraps to a shift of 24 and gives blue. Values 1 and 5 shift by
    // 0, which leaves just the opacity bits, and the next line turns that into white.
    const u32 color = (0xFF000000u >> ((8 * value - 8) & 31)) | 0xFF000000u;
    return color == 0xFF000000u ? 0xFFFFFFFFu : color;
}

void ModelBuildPathWalls(const char16_t *fileName, CModelGeom *geom) {
    if (!fileName)
        AssertFail("fileName", __FILE__, __LINE__);
    if (geom->m_pathWallsMade)
        AssertFail("!pathGeosets", __FILE__, __LINE__);
    // Set before reading, so a file without collision data is tried only once.
    geom->m_pathWallsMade = 1;
    CArray<ModelShapeRecord> shapes;
    ReadShapes(fileName, &shapes);
    PositionMesh walls[2];
    static const u16 s_order[6] = {0, 1, 2, 0, 2, 3};
    WalkShapes(
        fileName, shapes,
        [&](const ModelShapeRecord &p0, const ModelShapeRecord &p1) {
            // World z grows downwards: z - up lies above the shape.
            const bool portal = p0.portal != 0;
            // A wall without a portal reaches 100 units above and below its shape; a portal wall
            // stands on it and is 25 units high.
            const float up = portal ? 25.0f : 100.0f, down = portal ? 0.0f : 100.0f;
            const MathVec3 &a = p0.position, &b = p1.position;
            // The corners go round the wall, from the top of `a` down, across to `b` and up again,
            // which the order 0-1-2, 0-2-3 expects. `portal` also picks the mesh, 0 or 1.
            walls[portal].AddQuad({a.x, a.y, a.z - up}, {a.x, a.y, a.z + down}, {b.x, b.y, b.z + down},
                                  {b.x, b.y, b.z - up}, s_order);
        },
        [](const ModelShapeRecord &) {});
    geom->m_pathWalls[0] = walls[0].Create();
    geom->m_pathWalls[1] = walls[1].Create();
}

void ModelBuildPathShapes(const char16_t *fileName, CModelGeom *geom) {
    if (!fileName)
        AssertFail("fileName", __FILE__, __LINE__);
    if (geom->m_pathShapesMade)
        AssertFail("!pathFlatGeosets", __FILE__, __LINE__);
    geom->m_pathShapesMade = 1;
    CArray<ModelShapeRecord> shapes;
    ReadShapes(fileName, &shapes);
    PositionMesh strips[2], squares;
    static const u16 s_squareOrder[6] = {0, 1, 2, 0, 2, 3};
    // Strip corners come in pairs across the segment, not round the outline as the squares do, so
    // the second triangle is 2-1-3.
    static const u16 s_stripOrder[6] = {0, 1, 2, 2, 1, 3};
    WalkShapes(
        fileName, shapes,
        [&](const ModelShapeRecord &p0, const ModelShapeRecord &p1) {
            const bool portal = p0.portal != 0;
            const MathVec3 &a = p0.position, &b = p1.position;
            // Across the segment in the ground plane; a segment without
            // length across the ground has no width.
            const float dx = b.x - a.x, dy = b.y - a.y, length = sqrtf(dx * dx + dy * dy);
            // (wx, wy) is the segment's ground direction turned by 90 degrees and scaled to half
            // the strip's width. For a portal segment with dx = 4 and dy = 3 the length is 5 and
            // the scale 1, so the offset is (-3, 4) and the strip is 10 units wide. Other strips
            // are 20 wide.
            const float scale = length > 0 ? (portal ? 5.0f : 10.0f) / length : 0.0f;
            const float wx = -dy * scale, wy = dx * scale;
            strips[portal].AddQuad({a.x - wx, a.y - wy, a.z}, {a.x + wx, a.y + wy, a.z}, {b.x - wx, b.y - wy, b.z},
                                   {b.x + wx, b.y + wy, b.z}, s_stripOrder);
        },
        [&](const ModelShapeRecord &p) {
            const MathVec3 &c = p.position;
            // Squares are 40 units a side and lie flat at the height of their point.
            squares.AddQuad({c.x - 20, c.y - 20, c.z}, {c.x + 20, c.y - 20, c.z}, {c.x + 20, c.y + 20, c.z},
                            {c.x - 20, c.y + 20, c.z}, s_squareOrder);
        });
    geom->m_pathShapes[0] = strips[0].Create();
    geom->m_pathShapes[1] = strips[1].Create();
    geom->m_pathShapes[2] = squares.Create();
}

HGrModel ModelBuildNormalModel(CModel *model) {
    CModelGeom *geom = model->m_geom;
    // The lines are kept with the geometry and made once; only the assembled model is made anew on
    // each call.
    if (!geom->m_normalLinesMade) {
        geom->m_normalLinesMade = 1;
        ArraySetCountExact(geom->m_normalLines, geom->m_geoCount);
        for (u32 i = 0; i < geom->m_geoCount; ++i) {
            const ModelSubmodel &s = geom->m_submodels[i];
            // A submodel without positions keeps a null entry, so the list stays indexed by
            // submodel and AssembleSubmodelModel uses the ordinary geoset there.
            geom->m_normalLines[i] = (s.grFvf & GR_FVF_POSITION) ? BuildNormalLines(s) : nullptr;
        }
    }
    return AssembleSubmodelModel(model, geom->m_normalLines, ModelMtlShared(MODEL_SHARED_MTL_WHITE_NO_LIGHT));
}

HGrModel ModelBuildGroupColorModel(CModel *model) {
    CModelGeom *geom = model->m_geom;
    // The same one-time cache as for the normal lines, with null again for submodels that have no
    // positions.
    if (!geom->m_groupColorsMade) {
        geom->m_groupColorsMade = 1;
        ArraySetCountExact(geom->m_groupColors, geom->m_geoCount);
        for (u32 i = 0; i < geom->m_geoCount; ++i) {
            const ModelSubmodel &s = geom->m_submodels[i];
            geom->m_groupColors[i] = (s.grFvf & GR_FVF_POSITION) ? BuildGroupColors(s) : nullptr;
        }
    }
    return AssembleSubmodelModel(model, geom->m_groupColors, ModelMtlShared(MODEL_SHARED_MTL_FALLBACK));
}

// Brings the geometry's diagnostic caches back to their unbuilt state. References and state flags
// have to be reset together: a flag left set would keep the builders from filling the emptied
// caches again.
void IModelDiagReleaseCaches(CModelGeom *geom) {
    for (HGrTexture texture : geom->m_mipTexs)
        if (texture)
            HandleRelease(texture);
    ArrayClear(geom->m_mipTexs);
    for (HGrGeoset geoset : geom->m_hullGeosets)
        if (geoset)
            HandleRelease(geoset);
    ArrayClear(geom->m_hullGeosets);
    ArrayClear(geom->m_hullColors);
    // Zero means not read, so the next hull display opens the file again.
    geom->m_hullCount = 0;
    // Takes the entry by reference and sets it to null, as the path arrays have a fixed size and
    // keep their entries.
    auto release = [](HGrGeoset &geoset) {
        if (geoset)
            HandleRelease(geoset);
        geoset = nullptr;
    };
    for (HGrGeoset &geoset : geom->m_pathWalls)
        release(geoset);
    for (HGrGeoset &geoset : geom->m_pathShapes)
        release(geoset);
    for (HGrGeoset &geoset : geom->m_normalLines)
        release(geoset);
    for (HGrGeoset &geoset : geom->m_groupColors)
        release(geoset);
    ArrayClear(geom->m_normalLines);
    ArrayClear(geom->m_groupColors);
    geom->m_pathWallsMade = geom->m_pathShapesMade = 0;
    geom->m_normalLinesMade = geom->m_groupColorsMade = 0;
}
