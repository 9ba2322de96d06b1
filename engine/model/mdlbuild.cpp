// Model instances: creation (from a model file, or from a skeleton whose
// geometry is set later), building into a renderer model, destruction, and
// the life of the shared records they use (the unused list and its purge).
//
// The materials come from the instance's material sets (mdlmtls.cpp); the
// effect parts (clouds, cloths, lightnings, streaks) are made in
// mdlbuildfx.cpp.
#include <cmath>
#include <cstring>

#include "base/rtl/clock.h"
#include "base/rtl/initorder.h"
#include "base/rtl/list.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grprogram.h"
#include "engine/gr/grtex.h"
#include "engine/gr/grtrans.h"
#include "engine/model/mdlcombine.h"
#include "engine/model/mdlformat.h"
#include "engine/model/mdlint.h"
#include "base/rtl/calltrace.h"

namespace {

// How long a record no instance uses waits before the purge may take it.
constexpr u32 UNUSED_GRACE_MS = 125;

// Records no instance uses, longest unused at the head. IModelDataReleaseInstance appends at the
// tail and stamps the expiry with the same grace each time, so the list is also in expiry order
// and a purge can stop at the first record still waiting.
CListDecl<CModelData, &CModelData::m_unusedLink> s_unused VX_INIT_PRIORITY(VX_INIT_ENGINE);
// Goes up in the CModel constructor and down near the end of the destructor; reaching zero sets
// off the full purge there.
u32 s_liveModels = 0;
// Set by the client: the last model's going leaves the unused records to
// the purge.
u32 s_keepUnused = 0;

} // namespace

// Makes the three detail levels of every submodel, once per geometry record: instances sharing the
// record find m_geosets filled and return at once. Whoever wants them made again must empty the
// record first, as ModelSetGeometry does through ModelDataReset.
void IModelMakeGeosets(CModelGeom *geom) {
    if (geom->m_geosets.m_count)
        return;
    const u32 n = geom->m_geoCount;
    // Laid out level by level: submodel i has its levels at i, n + i and 2n + i. With n = 2,
    // submodel 1 is found at 1, 3 and 5.
    ArraySetCountExact(geom->m_geosets, 3 * n);
    CArray<u32> values, data;
    // The two scratch arrays are sized again for each submodel, so their contents only hold until
    // the geoset is created.
    for (u32 i = 0; i < n; ++i) {
        const ModelSubmodel &s = geom->m_submodels[i];
        ArraySetCount(values, s.groupCount);
        ArraySetCount(data, s.groupDataCount);
        for (u32 g = 0; g < s.groupCount; ++g)
            values[g] = ModelSubmodelGroupValue(s, g);
        for (u32 d = 0; d < s.groupDataCount; ++d)
            data[d] = ModelSubmodelGroupData(s, d);
        HGrGeoset level0 = GrGeosetCreateGrouped(s.vertexCount, s.grFvf, s.vertices, s.indexCount[0], s.indices[0],
                                                 s.groupCount, values.m_data, s.groupDataCount, data.m_data, 0);
        ASSERT(level0);
        // Equal index counts are taken to mean that the coarser level is the same mesh, so it
        // shares the geoset through a duplicated handle. Each of the three entries still owns a
        // handle of its own and can be released without regard to the others.
        HGrGeoset level1 = s.indexCount[1] == s.indexCount[0]
                               ? (HGrGeoset)HandleDuplicate(level0)
                               : GrGeosetCopy(level0, s.indexCount[1], s.indices[1], 0);
        // Compared with level 1 but copied from level 0. With counts 300, 120, 120, level 1 is a
        // copy and level 2 a second handle to that copy.
        HGrGeoset level2 = s.indexCount[2] == s.indexCount[1]
                               ? (HGrGeoset)HandleDuplicate(level1)
                               : GrGeosetCopy(level0, s.indexCount[2], s.indices[2], 0);
        geom->m_geosets[i] = level0;
        geom->m_geosets[n + i] = level1;
        geom->m_geosets[2 * n + i] = level2;
    }
}

namespace {

// Geometry without submodels still counts when it has a cloud, cloth, lightning or streak. The
// skeleton needs at least one sequence too; failing either, IModelBuild makes the placeholder.
bool IsValid(const CModel *model) {
    const CModelGeom *g = model->m_geom;
    const bool parts = g->m_geoCount || g->m_cloudCount || Count(g->m_cloths) || g->m_lightningCount ||
                       g->m_streakCount;
    return parts && model->m_skel->m_sequences.m_count;
}

// Gives an unbuildable model a renderer model all the same: ModelSetGeometry releases m_grModel
// and sets its layer without testing for null.
void BuildPlaceholder(CModel *model) {
    HGrMaterial material = GrBuildColorMaterial(0xFFFFFFFF);
    model->m_grModel = GrBuildRingModel({0, 0}, 36.0f, -72.0f, 0.0f, 4, material);
    HandleRelease(material);
}

// Rounds to nearest and clamps to 0..255: 0.5 gives 127.5 + 0.5 = 128, 1.2 gives 255, and a
// negative value gives 0. The clamp comes before the cast because converting an out-of-range float
// to an integer is undefined.
u32 ColorByte(float c) {
    const float v = c * 255.0f + 0.5f;
    return v <= 0 ? 0 : v >= 255 ? 255 : (u32)v;
}

// Makes one renderer light per packed record: type in byte 0, colour from byte 1, then intensity,
// near range and far range as floats at bytes 4, 8 and 12. The floats are copied out with memcpy
// because the bytes promise no alignment.
void BuildLights(CModel *model) {
    const CModelGeom *g = model->m_geom;
    ArraySetCountExact(model->m_lights, g->m_lightCount);
    for (u32 i = 0; i < g->m_lightCount; ++i) {
        const u8 *record = g->m_lights.m_data + MDL_LIGHT_BYTES * i;
        float intensity, nearRange, farRange;
        memcpy(&intensity, record + 4, 4);
        memcpy(&nearRange, record + 8, 4);
        memcpy(&farRange, record + 12, 4);
        const u32 type = record[0] == 1 ? GR_LIGHT_DIRECTIONAL : GR_LIGHT_OMNI;
        HGrLight light = GrLightCreate(type, record + 1, intensity);
        // A directional light has no range, whatever the file gives it.
        if (light && farRange != 0 && type != GR_LIGHT_DIRECTIONAL)
            GrLightSetRange(light, nearRange, farRange);
        // Stored even when null, so that light i stays the light of record i; whoever releases the
        // lights skips the nulls.
        model->m_lights[i] = light;
    }
}

// Unlinks every child of every action point. A point owns its children array and each entry owns a
// handle to its model, so both are given up here.
void ReleaseChildren(CModel *model) {
    for (CModel::ActionPoint &point : model->m_actionPoints) {
        if (!point.children)
            continue;
        for (const CModel::Child &child : *point.children) {
            // Emitters are detached and flags cleared while the child is certainly alive; the
            // release below may drop its last handle and destroy it.
            IModelAttachEmitters(model, child.model, false);
            child.model->m_flags &= ~(MODEL_FLAG_LINKED | MODEL_FLAG_INHERIT_OPACITY | MODEL_FLAG_FOLLOW_SEQUENCE |
                                      MODEL_FLAG_FOLLOW_POINT | MODEL_FLAG_LINKED_BUILT);
            --model->m_linkedChildCount;
            HandleRelease(child.handle);
        }
        delete point.children;
        point.children = nullptr;
    }
    ArrayClear(model->m_actionPoints);
}

// Texture transform slots, decided by the first build of a geometry record:
// the skeleton's texture animations take slots 0..n-1, then the reserved
// identity and projection slots; a texture's animation hash becomes the
// index of its animation.
void BindTextureSlots(const CModel *model) {
    // Works in place on the geometry record, and partly on the skeleton, using the skeleton of
    // whichever instance is built first.
    CModelGeom *g = model->m_geom;
    if (g->m_texSlotsBound)
        return;
    // The guard is more than a saving: the loop below replaces hashes by indices, and a second run
    // would look those indices up as if they were hashes.
    g->m_texSlotsBound = 1;
    CModelSkel *skel = model->m_skel;
    const u32 anims = skel->m_texAnimHeaders.m_count / MDL_TEX_ANIM_HEADER_BYTES;
    // With 3 animations and both reservations, the animations have slots 0 to 2, identity gets 3
    // and projection 4. With the projection alone, it gets 3.
    u32 next = anims;
    g->m_texIdentitySlot = g->m_texProjectionSlot = MODEL_NO_TEX_SLOT;
    if (g->m_geometryFlags & MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM)
        g->m_texIdentitySlot = next++;
    if (g->m_geometryFlags & MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM)
        g->m_texProjectionSlot = next++;
    // Three parallel arrays with one entry per texture; the loop stops at the shortest of them.
    CArray<u32> &hashes = g->m_texArrays[MODEL_TEX_TRANSFORM];
    const CArray<u32> &arrays = g->m_texArrays[MODEL_TEX_ARRAY];
    CArray<u32> &flags = g->m_texArrays[MODEL_TEX_FLAGS];
    for (u32 t = 0; t < hashes.m_count && t < arrays.m_count && t < flags.m_count; ++t) {
        // The top bit of the array word marks a texture with a generated transform, whose hash
        // word is not a name hash.
        if ((i32)arrays[t] < 0) {
            if (flags[t] & MODEL_TEX_FLAG_GENERATED_SLOT) {
                // Names a texture animation by index, which then maps its
                // coordinates with the centred flip; one beyond them names
                // none.
                if (hashes[t] >= anims) {
                    hashes[t] = 0;
                    continue;
                }
                // This changes the skeleton's own header, so every texture using that animation,
                // and every instance sharing the skeleton, gets the centred flip.
                u8 *animFlags = skel->m_texAnimHeaders.m_data + MDL_TEX_ANIM_HEADER_BYTES * hashes[t] +
                                MDL_TEX_ANIM_OFS_FLAGS;
                u32 value;
                memcpy(&value, animFlags, 4);
                value |= MDL_TEX_ANIM_CENTRED_FLIP;
                memcpy(animFlags, &value, 4);
                continue;
            }
            // A generated transform has no animation of its own.
            hashes[t] = anims + (g->m_texIdentitySlot != MODEL_NO_TEX_SLOT ? 1 : 0);
            // The value just stored is the first number after the identity slot, which is the
            // projection slot where one is reserved: with 3 animations and both slots, 3 + 1 = 4.
            flags[t] |= MODEL_TEX_FLAG_GENERATED_SLOT;
            continue;
        }
        if (!hashes[t])
            continue;
        u32 found = 0;
        for (u32 a = 0; a < anims; ++a) {
            u32 hash;
            memcpy(&hash, skel->m_texAnimHeaders.m_data + MDL_TEX_ANIM_HEADER_BYTES * a + MDL_TEX_ANIM_OFS_HASH, 4);
            if (hash == hashes[t]) {
                found = a;
                break;
            }
        }
        hashes[t] = found;
    }
    // Binary texture transforms: an animation by hash, else the reserved
    // projection slot (flag bit 0) or identity slot.
    ArraySetCountExact(g->m_binaryTransformSlots, g->m_binaryTransformCount);
    // A zero hash picks a reserved slot: with 3 animations and both slots reserved, flags 1 gives
    // slot 4 and flags 0 gives slot 3. If the wanted slot was not reserved, it is slot 0.
    for (u32 t = 0; t < g->m_binaryTransformCount; ++t) {
        u32 flags, hash, slot = 0;
        IModelBinaryTransform(g, t, &flags, &hash);
        if (!hash) {
            const u32 reserved = (flags & 1) ? g->m_texProjectionSlot : g->m_texIdentitySlot;
            slot = reserved != MODEL_NO_TEX_SLOT ? reserved : 0;
        }
        for (u32 a = 0; hash && a < anims; ++a) {
            u32 animHash;
            memcpy(&animHash, skel->m_texAnimHeaders.m_data + MDL_TEX_ANIM_HEADER_BYTES * a + MDL_TEX_ANIM_OFS_HASH, 4);
            if (animHash == hash) {
                slot = a;
                break;
            }
        }
        g->m_binaryTransformSlots[t] = slot;
    }
    // Binary constants: the renderer constant of the name, and the track of
    // the hash in the table of the constant's kind.
    ArraySetCountExact(g->m_binaryConstKeys, g->m_binaryConstCount);
    ArraySetCountExact(g->m_binaryConstTracks, g->m_binaryConstCount);
    for (u32 k = 0; k < g->m_binaryConstCount; ++k) {
        u32 flags, hash;
        const char *name;
        IModelBinaryConstant(g, k, &flags, &hash, &name);
        g->m_binaryConstKeys[k] = GrMaterialConstantGet(name);
        // The order of this table is part of the file format: bits 1 and 2 of the flags index it.
        // Flags 4 give (4 >> 1) & 3 = 2, the colour tracks. The mask keeps the index inside the
        // four entries.
        const ModelRecords *tracks[4] = {&skel->m_vectorTracks, &skel->m_scalarTracks, &skel->m_colorTracks,
                                         &skel->m_byteTracks};
        const ModelRecords &table = *tracks[(flags >> 1) & 3];
        // Stored 1-based, so that 0 can say "no track": a match at index 0 is kept as 1. A zero
        // hash skips the search.
        u32 found = 0;
        for (u32 i = 0; hash && i < Count(table); ++i) {
            u32 trackHash;
            memcpy(&trackHash, ModelRecordAt(table, i), 4);
            if (trackHash == hash) {
                found = i + 1;
                break;
            }
        }
        g->m_binaryConstTracks[k] = found;
    }
}

// Loads the slots chosen by BindTextureSlots into a new renderer model. The slots belong to the
// shared record but the transforms to each m_grModel, so this runs on every full build. Push and
// pop leave the caller's texture matrix as it was.
void SetReservedTextureTransforms(const CModel *model) {
    const CModelGeom *g = model->m_geom;
    if (g->m_texIdentitySlot == MODEL_NO_TEX_SLOT && g->m_texProjectionSlot == MODEL_NO_TEX_SLOT)
        return;
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    if (g->m_texIdentitySlot != MODEL_NO_TEX_SLOT) {
        GrTransformIdentity(GR_TRANSFORM_TEXTURE);
        GrModelSetTextureTransform(model->m_grModel, g->m_texIdentitySlot);
    }
    if (g->m_texProjectionSlot != MODEL_NO_TEX_SLOT) {
        // Needed even though the branch above also loads the identity: that branch is skipped when
        // only the projection slot is reserved, and the push gives no known starting matrix.
        GrTransformIdentity(GR_TRANSFORM_TEXTURE);
        GrTransformTranslate(GR_TRANSFORM_TEXTURE, {0.5f, 0.5f, 0.0f});
        GrTransformScale(GR_TRANSFORM_TEXTURE, {0.5f, -0.5f, 1.0f});
        GrModelSetTextureTransform(model->m_grModel, g->m_texProjectionSlot);
    }
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
}

// Marks an old action point whose record a new one took over.
constexpr u32 MODEL_POINT_TAKEN = 0xFFFFFFFF;

// How deep models attached by lasting model events may nest: a file whose
// event names itself (or a cycle of files) stops there.
constexpr u32 MAX_EVENT_MODEL_DEPTH = 4;
// Counts the event model creations now in progress, across all models: IModelAttachEventModel
// raises it around ModelCreate, whose build can come back for the child's own lasting event. Below
// an ordinary model four nested levels are made, and the fifth is logged and left out.
u32 s_eventModelDepth = 0;

// A skeleton whose model events end with one at time 0x7FFFFFFF gets that
// event's model linked at once, for good.
void AttachLastingEventModels(CModel *model) {
    // Looks at the last event only. Times and events are parallel arrays, so the index is checked
    // against both before the event is read.
    const CModelSkel *skel = model->m_skel;
    const u32 n = skel->m_modelEventTimes.m_count;
    if (!n || skel->m_modelEventTimes[n - 1] != MODEL_EVENT_LASTING || n > skel->m_modelEvents.m_count)
        return;
    IModelAttachEventModel(model, skel->m_modelEvents[n - 1], 0);
}

// A geometry's materials, standard and binary, name their colour tracks by
// hash: the first build binds each to its track (1-based, 0 none).
u32 FindColorTrack(const CModelSkel *skel, u32 nameHash) {
    // Each track record starts with its name hash. A hash of 0 means no name and ends the loop
    // before it starts; otherwise the first match wins, so a match at index 2 returns 3.
    for (u32 i = 0; nameHash && i < Count(skel->m_colorTracks); ++i) {
        u32 hash;
        memcpy(&hash, ModelRecordAt(skel->m_colorTracks, i), 4);
        if (hash == nameHash)
            return i + 1;
    }
    return 0;
}

// Writes the results into the shared geometry record, so it belongs to the first build only;
// IModelBuild sees to that.
void BindColorTracks(const CModel *model) {
    CModelGeom *g = model->m_geom;
    const CModelSkel *skel = model->m_skel;
    for (ModelMaterial &m : g->m_mtls)
        m.resolved = FindColorTrack(skel, m.nameHash);
    // A binary material's entry is {flags, name index, track hash, layer,
    // constant and transform counts}.
    ArraySetCountExact(g->m_binaryColorTracks, g->m_binaryMtlCount);
    for (u32 j = 0; j < g->m_binaryMtlCount; ++j) {
        u32 hash;
        // Entries are 9 bytes long with the hash at byte 2, so that of entry 1 sits at bytes 11 to
        // 14, unaligned; hence the memcpy.
        memcpy(&hash, g->m_binaryMtls.m_data + 9 * j + 2, 4);
        g->m_binaryColorTracks[j] = FindColorTrack(skel, hash);
    }
}

// Whether the model has properties to step although nothing of it moves.
bool StepsAlways(const CModel *model) {
    const CModelGeom *g = model->m_geom;
    const CModelSkel *skel = model->m_skel;
    return g->m_lightCount || Count(g->m_lightAnims) || Count(g->m_cloths) || g->m_streakEmitterCount ||
           g->m_binaryMtlCount || skel->m_texAnimHeaders.m_count || Count(skel->m_colorTracks) ||
           (skel->m_fileFlags & MODEL_SKEL_CLASS_ALWAYS_STEPS) || (g->m_fileFlags & 0x2);
}

} // namespace

// ---------------------------------------------------------------------------
// Shared records

void IModelAttachEventModel(CModel *model, const ModelModelEvent &event, u32 linkFlags) {
    // Creates the model an event names and links it to the attach point that the child's own
    // skeleton asks for. Events of another kind, or with a name index beyond the skeleton's file
    // names, are passed over without a message.
    const CModelSkel *skel = model->m_skel;
    if (event.kind != 0 || event.nameIndex >= skel->m_fileNames.names.m_count)
        return;
    if (s_eventModelDepth >= MAX_EVENT_MODEL_DEPTH) {
        char16_t printable[MODEL_FILE_NAME_CHARS];
        ModelPrintableName(skel->m_fileName, printable, MODEL_FILE_NAME_CHARS);
        LogMsg(2, "Model %S: event models nested too deep", printable);
        return;
    }
    char16_t path[MODEL_FILE_NAME_CHARS];
    if (!ModelResolveName(skel->m_fileName, skel->m_fileNames.names[event.nameIndex], path, MODEL_FILE_NAME_CHARS))
        return;
    // Raised only around the creation, because that is where the recursion happens: ModelCreate
    // builds the child completely, including its own lasting event model.
    ++s_eventModelDepth;
    const MathVec3 origin = {0, 0, 0};
    HModel created = ModelCreate(path, &origin);
    --s_eventModelDepth;
    CModel *child = IModelFind(created);
    // Attach point id 0 means the child names no point, and it is then not linked.
    if (const u32 point = child->m_skel->m_attachPointId)
        IModelLink(model, point, child, linkFlags);
    // Gives up the creator's handle. A linked child lives on through the handle kept in its action
    // point, which ReleaseChildren releases later.
    HandleRelease(created);
}

// Every user of a shared record pairs this with IModelDataReleaseInstance. Taking the record off
// the unused list comes with the count, so a record in use can't be reached by the purge.
void IModelDataAddInstance(CModelData *data) {
    if (!data)
        AssertFail("node", __FILE__, __LINE__);
    data->m_unusedLink.Unlink();
    ++data->m_instanceCount;
}

// Drops one use. At zero the record normally waits on the unused list for UNUSED_GRACE_MS, so that
// a model created again soon can pick it up without loading; it stays in the hash meanwhile.
void IModelDataReleaseInstance(CModelData *data, bool destroyNow) {
    ASSERT(data && data->m_instanceCount);
    if (--data->m_instanceCount)
        return;
    if (data->m_unusedLink.IsLinked())
        AssertFail("!s_unused.IsLinked(this)", __FILE__, __LINE__);
    // A record outside the hash (the empty geometry of a skeleton-only
    // model) has nothing to wait for.
    if (destroyNow || !data->m_hashLink.IsLinked()) {
        IModelDataDestroy(data);
        return;
    }
    // Must go to the tail: the purge relies on the head being the first to expire.
    s_unused.ListAddTail(data);
    data->m_expiry = TimeGetMs() + UNUSED_GRACE_MS;
}

// Destroys unused records from the head: all of them, or only those whose grace has run out. The
// loop needs IModelDataDestroy to take the record off the list, or Head would return it again.
void IModelPurgeUnused(bool all) {
    while (CModelData *data = s_unused.Head()) {
        // The signed difference keeps the test right when the millisecond clock wraps. A record
        // released at 0xFFFFFFF0 expires at 0x6D; at 0xFFFFFFF8 the difference is -117, so it
        // still waits.
        if (!all && (i32)(TimeGetMs() - data->m_expiry) <= 0)
            break;
        IModelDataDestroy(data);
    }
}

// ---------------------------------------------------------------------------
// Instances

CModel::CModel(CModelSkel *skel, CModelGeom *geom, u32 flags, const MathVec3 &position)
    : m_position(position), m_flags(flags | MODEL_FLAG_ORIENTED | MODEL_FLAG_DIRTY) {
    if (m_geom)
        AssertFail("!m_geom", __FILE__, __LINE__);
    ++s_liveModels;
    m_geom = geom;
    m_skel = skel;
    // The uses are counted before anything else is done with the records, and the destructor gives
    // both back.
    IModelDataAddInstance(geom);
    IModelDataAddInstance(skel);
    const u32 points = skel->m_actionPoints.m_count;
    ArraySetCountExact(m_actionPoints, points);
    for (ActionPoint &point : m_actionPoints) {
        point.position = {INFINITY, INFINITY, INFINITY};
        point.second = {0, 0, 0};
        point.enabled = 1;
        point.reserved = 0;
        point.children = nullptr;
    }
    // The first sequence plays from its start.
    if (skel->m_sequences.m_count)
        m_baseSeq = {0, skel->m_sequences[0].start, 0};
    m_impostorDistanceSq = INFINITY;
    if (!(flags & MODEL_CREATE_NO_IMPOSTOR) && (skel->m_skeletonFlags & MODEL_SKELETON_FLAG_IMPOSTORS)) {
        m_impostorId = IMdlImpostorCreate(geom, skel, m_position, m_forward, m_up, 8, flags & 0x40);
        m_flags |= MODEL_FLAG_IMPOSTOR;
        // Squared for comparison with squared distances: 30 becomes 900. Without an impostor the
        // value stays infinite.
        m_impostorDistanceSq = skel->m_impostorDistance * skel->m_impostorDistance;
    }
}

// Gives back what the instance holds before the two shared records, which go last because the
// material, child and effect part releases are handed the whole model and may still read them.
CModel::~CModel() {
    ModelMtlsReleaseInstance(this);
    for (HGrLight light : m_lights)
        if (light)
            HandleRelease(light);
    ArrayClear(m_lights);
    for (HGrTexture &texture : m_blitTextures)
        if (texture)
            HandleRelease(texture);
    for (const Sound &sound : m_eventSounds)
        HandleRelease(sound.sound);
    for (const Sound &sound : m_modelSounds)
        HandleRelease(sound.sound);
    ArrayClear(m_eventSounds);
    ArrayClear(m_modelSounds);
    // Releasing a child may destroy it here. This model is still counted as live, so the child's
    // destructor can't bring the count to zero and purge in the middle of this one.
    ReleaseChildren(this);
    IModelReleaseEffectParts(this);
    if (m_grModel)
        HandleRelease(m_grModel);
    if (m_effectModel)
        HandleRelease(m_effectModel);
    if (m_impostorId)
        IMdlImpostorDestroy(m_impostorId);
    IModelDataReleaseInstance(m_geom, false);
    IModelDataReleaseInstance(m_skel, false);
    ASSERT(s_liveModels);
    // The records just released may be sitting on the unused list with their grace still running.
    // With no model left they are destroyed at once, unless the client asked to keep them.
    if (!--s_liveModels && !s_keepUnused)
        IModelPurgeUnused(true);
}

// Turns the instance's records into a renderer model. It needs m_grModel to be null: a new
// instance has none, and ModelSetGeometry releases the old one first. Either way out leaves
// m_grModel set, to the real model or to the placeholder. The placeholder exits skip lights,
// sounds and lasting event models, which are only made at the end of a full build.
void IModelBuild(CModel *model) {
    if (model->m_grModel)
        AssertFail("!m_grModel", __FILE__, __LINE__);
    CModelGeom *geom = model->m_geom;
    if (!IsValid(model)) {
        model->m_flags &= ~MODEL_FLAG_BUILT;
        BuildPlaceholder(model);
        return;
    }
    model->m_flags |= MODEL_FLAG_BUILT;
    if (model->m_skel->m_colorTracks.offsets.m_count)
        model->m_flags |= MODEL_FLAG_COLOR_TRACKS;
    if (geom->m_binaryMtlCount)
        model->m_flags |= MODEL_FLAG_BINARY_MATERIALS;

    // Must come before BindTextureSlots, which sets the flag tested here; the other way round the
    // colour tracks would never be bound.
    if (!geom->m_texSlotsBound)
        BindColorTracks(model);
    BindTextureSlots(model);
    if (StepsAlways(model))
        model->m_flags |= MODEL_FLAG_ALWAYS_STEP;
    IModelMakeGeosets(geom);
    // Standard and binary materials share one index range, so a component's material index may
    // reach the sum of both counts.
    const u32 materials = geom->m_mtlCount + geom->m_binaryMtlCount;
    CArray<const void *> components;
    CArray<u32> componentMtlIndices;
    // Only the first m_geoCount entries, the level 0 geosets, become components.
    for (u32 i = 0; i < geom->m_geoCount; ++i) {
        ArrayAdd(components, (const void *)geom->m_geosets[i]);
        ArrayAdd(componentMtlIndices, geom->m_submodels[i].material);
    }
    // Appends the effect parts to both arrays. They must grow in step, one material index per
    // component, which the count check further down verifies.
    if (!IModelBuildEffectParts(model, &components, &componentMtlIndices)) {
        // The renderer refused a part the loader let through: unbuilt.
        IModelReleaseEffectParts(model);
        model->m_flags &= ~(MODEL_FLAG_BUILT | MODEL_FLAG_COLOR_TRACKS | MODEL_FLAG_BINARY_MATERIALS);
        BuildPlaceholder(model);
        return;
    }
    // Fills m_iOpaqueMtls, which the next line reads, so it can't move below the component loop.
    ModelMtlsBuildInstance(model);
    const CArray<HGrMaterial> &mtls = model->m_iOpaqueMtls->m_mtls;

    CArray<HGrMaterial> componentMtls;
    CArray<u32> colors;
    const float *color4 = model->m_materialParams[MODEL_PARAM_SUBMODEL_COLOR];
    // Packed as alpha, red, green, blue from the top byte down, with the current fade as alpha. A
    // fade of 255 with colour (0.5, 0, 0) gives 0xFF800000. Every component starts with the same
    // colour.
    const u32 color = model->m_fadeAlpha << 24 | ColorByte(color4[0]) << 16 | ColorByte(color4[1]) << 8 |
                      ColorByte(color4[2]);
    for (u32 mtlIndex : componentMtlIndices) {
        if (!(mtlIndex < materials))
            AssertFail("mtlIndex < mtlCount", __FILE__, __LINE__);
        if (!mtls[mtlIndex])
            AssertFail("mtls[mtlIndex]", __FILE__, __LINE__);
        ArrayAdd(componentMtls, mtls[mtlIndex]);
        ArrayAdd(colors, color);
    }
    if (componentMtls.m_count != components.m_count)
        AssertFail("grCompMtls.Count() == components.Count()", __FILE__, __LINE__);
    model->m_grModel =
        GrModelCreate(components.m_count, components.m_data, componentMtls.m_data, nullptr, colors.m_data);
    ASSERT(model->m_grModel);
    // Keeps which material each component uses, as indices rather than handles; ModelSetGeometry
    // clears the list with the old geometry.
    ArrayAssign(model->m_componentMtls, componentMtlIndices.m_data, componentMtlIndices.m_count);
    if (model->m_fadeAlpha != 255)
        IModelBindMaterials(model);
    model->m_updateFlags |= 1;
    if (model->m_flags & MODEL_CREATE_TEXTURES_READY)
        model->m_updateFlags |= MODEL_UPDATE_TEXTURES_READY;
    // The tag is the skeleton's file id with a marker in the top four bits: F when the geometry
    // came from a named file, else E. File id 0x1234 gives 0xF0001234 or 0xE0001234.
    u32 tag = ExtractArchiveFileId(model->m_skel->m_fileName);
    tag |= geom->m_fileName[0] ? 0xF0000000 : 0xE0000000;
    GrModelSetTag(model->m_grModel, tag);
    SetReservedTextureTransforms(model);
    // World-space geometry gets the identity at two transform indices, m_transformCount and 0; the
    // push and pop keep the caller's world matrix.
    if (geom->m_geometryFlags & MODEL_GEOMETRY_FLAG_WORLD_SPACE) {
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrModelSetWorldTransform(model->m_grModel, geom->m_transformCount);
        GrModelSetWorldTransform(model->m_grModel, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
    }
    BuildLights(model);
    IModelStartSounds(model);
    if (model->m_effectModelType)
        ModelRebuildEffectModel(model);
    for (CModel::ActionPoint &point : model->m_actionPoints)
        if (point.children)
            for (const CModel::Child &child : *point.children)
                IModelAttachEmitters(model, child.model, true);
    // Comes last, when this model is complete, because it may create and build other models in a
    // nested IModelBuild.
    AttachLastingEventModels(model);
}

// Loads or shares the records of the file, makes an instance and builds it. A null position means
// the origin, and blitTextures may be null or hold null entries.
HModel ModelCreateEx(const char16_t *fileName, const MathVec3 *position, u32 flags, const HGrTexture *blitTextures) {
    if (!fileName)
        AssertFail("fileName", __FILE__, __LINE__);
    CModelGeom *geom = nullptr;
    CModelSkel *skel = nullptr;
    HFile file = nullptr;
    ModelLoadFile(fileName, &geom, &skel, &file);
    const MathVec3 origin = {0, 0, 0};
    CModel *model = new CModel(skel, geom, flags, position ? *position : origin);
    // Set before the build, where the materials are made. The instance takes duplicates and the
    // destructor releases them, so the caller keeps its own handles.
    for (u32 i = 0; blitTextures && i < MODEL_NUM_TEX_BLITIDS; ++i)
        if (blitTextures[i])
            model->m_blitTextures[i] = (HGrTexture)HandleDuplicate(blitTextures[i]);
    IModelBuild(model);
    // Closed only after the build, so the file stays open for as long as the build may run.
    if (file)
        FileClose(file);
    return IModelHandle(model);
}

HModel ModelCreate(const char16_t *fileName, const MathVec3 *position) {
    return ModelCreateEx(fileName, position, 0, nullptr);
}

// While set, the last model's end leaves unused records on the list, where only IModelPurgeUnused
// takes them. Clearing it purges nothing by itself.
void ModelSetKeepUnused(u32 keep) {
    CallTraceNote("ModelSetKeepUnused");
    s_keepUnused = keep;
}

u32 IModelGetKeepUnused() {
    return s_keepUnused;
}

void IModelKeepUnusedReset() {
    s_keepUnused = 0;
}

u32 IModelGetLiveCount() {
    return s_liveModels;
}

// Makes a model with a skeleton and no geometry yet. Having no parts, it fails IsValid and is
// built as the placeholder until ModelSetGeometry supplies some.
HModel ModelCreateFromSkeleton(const char16_t *skelFileName, const MathVec3 *position, u32 flags,
                               const HGrTexture *blitTextures) {
    if (!skelFileName)
        AssertFail("skelFileName", __FILE__, __LINE__);
    // Makes the constructor skip the impostor, which would be created from geometry that isn't
    // there yet.
    flags |= MODEL_CREATE_NO_IMPOSTOR;
    CModelSkel *loaded = nullptr;
    ModelLoadFile(skelFileName, nullptr, &loaded, nullptr);
    // The instance works on its own copy because ModelSetGeometry restores and changes the
    // skeleton in place, which must not reach other users of the loaded one.
    CModelSkel *copy = IModelSkelCopy(loaded);
    CModelGeom *geom = IModelGeomCreateEmpty();
    const MathVec3 origin = {0, 0, 0};
    CModel *model = new CModel(copy, geom, flags, position ? *position : origin);
    for (u32 i = 0; blitTextures && i < MODEL_NUM_TEX_BLITIDS; ++i)
        if (blitTextures[i])
            model->m_blitTextures[i] = (HGrTexture)HandleDuplicate(blitTextures[i]);
    IModelBuild(model);
    return IModelHandle(model);
}

namespace {

// The geometry half of IsValid, for a part file that has no skeleton beside it.
bool HasParts(const CModelGeom *g) {
    return g->m_geoCount || g->m_cloudCount || Count(g->m_cloths) || g->m_lightningCount || g->m_streakCount;
}

} // namespace

// Asks the same conditions that ModelSetGeometry asserts, so a caller can test a model before
// handing it over.
u32 ModelCanTakeGeometry(HModel model) {
    const CModelSkel *skel = IModelFind(model)->m_skel;
    return skel->m_parent && ((skel->m_skeletonFlags & MODEL_SKELETON_FLAG_COMPOSITED) || !skel->m_sequences.m_count);
}

// Replaces the geometry of a skeleton-made model: takes down what the old geometry made, saves
// points and layers, restores the skeleton, combines the parts, rebuilds, then puts points and
// layers back. The saving must precede the restore, since ids and numbering are read from the old
// skeleton.
void ModelSetGeometry(HModel model, u32 partCount, const char16_t *const *partFileNames, u32 *words) {
    if (!partCount)
        AssertFail("geomCount", __FILE__, __LINE__);
    if (!partFileNames)
        AssertFail("geomFileNames", __FILE__, __LINE__);
    CModel *object = IModelFind(model);
    CModelSkel *skel = object->m_skel;
    if (!((skel->m_skeletonFlags & MODEL_SKELETON_FLAG_COMPOSITED) || !skel->m_sequences.m_count))
        AssertFail("(m_skel->m_skeletonFlags & MODEL_SKELETON_FLAG_COMPOSITED) || !m_skel->IsValid()", __FILE__,
                   __LINE__);
    if (!skel->m_parent)
        AssertFail("m_parent", __FILE__, __LINE__);

    // What the old geometry made goes; the links stay with their action points.
    ModelMtlsReleaseInstance(object);
    ArrayClear(object->m_componentMtls);
    for (HGrLight light : object->m_lights)
        if (light)
            HandleRelease(light);
    ArrayClear(object->m_lights);
    // The build starts the skeleton's model-wide sounds again.
    for (const CModel::Sound &sound : object->m_modelSounds)
        HandleRelease(sound.sound);
    ArrayClear(object->m_modelSounds);
    for (CModel::ActionPoint &point : object->m_actionPoints)
        if (point.children)
            for (const CModel::Child &child : *point.children)
                IModelAttachEmitters(object, child.model, false);
    IModelReleaseEffectParts(object);
    HandleRelease(object->m_grModel);
    // IModelBuild asserts that this is null.
    object->m_grModel = nullptr;
    if (object->m_effectModel) {
        HandleRelease(object->m_effectModel);
        object->m_effectModel = nullptr;
    }
    // Ids live in the skeleton, the records in the instance, at matching indices. Both are copied
    // now, while the two still agree.
    CArray<u32> oldIds;
    for (u32 i = 0; i < object->m_actionPoints.m_count; ++i)
        ArrayAdd(oldIds, skel->m_actionPoints[i].id);
    // Copying a record copies its children pointer, so from the clear below until the points are
    // matched again, these copies are the only owners of the links.
    CArray<CModel::ActionPoint> oldPoints;
    ArraySetCountExact(oldPoints, object->m_actionPoints.m_count);
    for (u32 i = 0; i < oldPoints.m_count; ++i)
        oldPoints[i] = object->m_actionPoints[i];
    ArrayClear(object->m_actionPoints);

    // The running layers are taken over, one entry per sequence (a layer has
    // an entry per deformer), by id: the skeleton read again numbers its
    // sequences anew. They start again once the new geometry is built.
    struct Layer {
        u32 id;
        float weight;
        u32 flags;
    };
    CArray<Layer> layers;
    for (const ModelSeqLayer &layer : object->m_seqLayers) {
        if (layer.state.sequence >= skel->m_sequences.m_count)
            continue;
        const u32 id = skel->m_sequences[layer.state.sequence].id;
        bool seen = false;
        for (const Layer &taken : layers)
            seen = seen || taken.id == id;
        // Entries with the same sequence id collapse into the first one: a sequence with entries
        // for three deformers is started once, with the weight and flags of its first entry.
        if (!seen)
            ArrayAdd(layers, Layer{id, layer.weight, layer.state.flags});
    }
    ArrayClear(object->m_seqLayers);
    IModelSkelRestore(skel);
    // A sequence the skeleton read again no longer has plays from its first.
    for (ModelSeqState *state : {&object->m_baseSeq, &object->m_blendSeq})
        if (!IModelSeqValid(object, *state))
            *state = {0, skel->m_sequences.m_count ? skel->m_sequences[0].start : 0, 0};
    // The record has to be emptied before the build: IModelMakeGeosets and BindTextureSlots both
    // do nothing on a record already filled or bound.
    ModelDataReset(object->m_geom);
    object->m_updateFlags &= ~(0x2u | 0x4u | 0x10000000u | 0x20000000u | 0x40000000u);
    object->m_updateFlags |= 1;
    if (object->m_updateFlags & MODEL_UPDATE_FADE_PENDING)
        object->m_flags &= ~MODEL_CREATE_TEXTURES_READY;
    if (object->m_flags & MODEL_CREATE_GEOMETRY_CHANGED)
        object->m_geom->m_geometryFlags |= MODEL_GEOMETRY_FLAG_CHANGED;

    CArray<CModelGeom *> parts;
    // One bad piece spoils the whole: a skeleton or lineage entry without sequences, or a part
    // file without parts. Combining is then skipped, and the emptied record is built as the
    // placeholder.
    bool usable = skel->m_sequences.m_count != 0;
    for (const CModelSkel *lineage : skel->m_lineage)
        usable = usable && lineage && lineage->m_sequences.m_count;
    for (u32 i = 0; i < partCount; ++i) {
        CModelGeom *part = nullptr;
        ModelLoadFile(partFileNames[i], &part, nullptr, nullptr);
        // Holds the part while the others load and are combined; the matching release follows the
        // combination.
        IModelDataAddInstance(part);
        ArrayAdd(parts, part);
        usable = usable && HasParts(part);
    }
    CArray<u32> scratch;
    // A caller not interested in the words may pass null, but the combiner still gets room for one
    // per part. When combining is skipped, a caller's array is left as it was.
    if (!words) {
        ArraySetCountExact(scratch, partCount);
        words = scratch.m_data;
    }
    if (usable)
        MdlCombineModels(object->m_geom, partCount, parts.m_data, skel, object->m_blitTextures, words);
    for (CModelGeom *part : parts)
        IModelDataReleaseInstance(part, false);

    IModelBuild(object);
    // The build made new renderer models, so the layer has to be set on them again.
    GrModelSetLayer(object->m_grModel, 1);
    if (object->m_effectModel)
        GrModelSetLayer(object->m_effectModel, 1);

    // Action points of the (possibly changed) skeleton: one whose id existed
    // before takes over the old record with its children.
    ArraySetCountExact(object->m_actionPoints, skel->m_actionPoints.m_count);
    // New points start out unset. Each then looks for an old record with its id and takes it over,
    // children included.
    for (u32 i = 0; i < object->m_actionPoints.m_count; ++i) {
        CModel::ActionPoint &point = object->m_actionPoints[i];
        point = {{INFINITY, INFINITY, INFINITY}, {0, 0, 0}, 1, 0, nullptr};
        // An old record is taken only once, which pairs repeated ids in order: with ids 7, 7
        // before and after, the first new point takes old record 0, and the second finds that
        // marked and takes old record 1.
        for (u32 j = 0; j < oldIds.m_count; ++j)
            if (oldIds[j] == skel->m_actionPoints[i].id && oldPoints[j].enabled != MODEL_POINT_TAKEN) {
                point = oldPoints[j];
                point.enabled = 1;
                oldPoints[j].enabled = MODEL_POINT_TAKEN;
                // Ownership of the children has moved to the new point; left in place, the loop
                // below would free them a second time.
                oldPoints[j].children = nullptr;
                break;
            }
    }
    // What still has children here belongs to an id the new skeleton lacks, so those links end.
    // Their emitters were already detached before the rebuild.
    for (CModel::ActionPoint &old : oldPoints) {
        if (!old.children)
            continue;
        for (const CModel::Child &child : *old.children) {
            child.model->m_flags &= ~(MODEL_FLAG_LINKED | MODEL_FLAG_INHERIT_OPACITY | MODEL_FLAG_FOLLOW_SEQUENCE |
                                      MODEL_FLAG_FOLLOW_POINT | MODEL_FLAG_LINKED_BUILT);
            --object->m_linkedChildCount;
            HandleRelease(child.handle);
        }
        delete old.children;
    }
    // The build couldn't do this itself: the action point list was empty while it ran.
    for (CModel::ActionPoint &point : object->m_actionPoints)
        if (point.children)
            for (const CModel::Child &child : *point.children)
                IModelAttachEmitters(object, child.model, true);
    // Started by id, because the restored skeleton may number the same sequence differently, and
    // only now that the new geometry is built.
    for (const Layer &layer : layers)
        ModelStartSequenceLayer(model, layer.id, layer.weight, layer.flags);
    object->m_visibilityMask = 0xFFFFFFFF;
    object->m_flags |= MODEL_FLAG_DIRTY;
    if (object->m_fadeAlpha != 255)
        object->m_flags |= MODEL_FLAG_COLOR_DIRTY;
}

// Same as ModelSetGeometry, but with archive file ids instead of names.
void ModelSetGeometryFiles(HModel model, u32 partCount, const u32 *fileIds, u32 *words) {
    if (!fileIds)
        AssertFail("geomFileNames", __FILE__, __LINE__);
    CArray<char16_t> text;
    // Sized in full before any pointer into it is taken: growing it in the loop could move the
    // text and leave earlier names dangling. Name i starts at i * ARCHIVE_FILE_NAME_CHARS.
    ArraySetCountExact(text, partCount * ARCHIVE_FILE_NAME_CHARS);
    CArray<const char16_t *> names;
    for (u32 i = 0; i < partCount; ++i) {
        FormatArchiveFileId(fileIds[i], text.m_data + i * ARCHIVE_FILE_NAME_CHARS);
        ArrayAdd(names, (const char16_t *)(text.m_data + i * ARCHIVE_FILE_NAME_CHARS));
    }
    ModelSetGeometry(model, partCount, names.m_data, words);
}
