// The model combination's effect parts: the clouds with their emitters
// (in the order of the action points that carry them) and obstacles, the
// cloths with their bones turned into world transform slots, and the
// visibility object lists the skeleton's visibility tracks switch.
#include "engine/model/mdlcombineint.h"

#include "engine/model/mdlformat.h"

namespace {

// A bone's world transform slot for a record that names a bone.
u32 SlotOf(const MdlCombineBone *remap, u32 bone) {
    // The slot is -1 for a bone without a world transform, so this has meaning only after the
    // bones are remapped, and for bones that were marked as used.
    return (u32)remap[bone].transform;
}

} // namespace

// Works in two passes: the first copies clouds, emitters and obstacles record by record into one
// block, the second reorders the emitters by action point. The part records stay untouched, as
// only the copies are patched.
void MdlCombineBuildClouds(MdlCombineTable &table, const MdlCombineBone *remap, const CArray<u32> &emitterPoints,
                           CModelGeom *target) {
    u32 clouds = 0, emitters = 0, obstacles = 0;
    for (const MdlComboSet *combo : table.combos) {
        clouds += combo->clouds.m_count / MDL_CLOUD_BYTES;
        emitters += combo->emitters.m_count / MDL_EMITTER_BYTES;
        obstacles += combo->obDrags.m_count;
    }
    // The counts are cleared before the early return, so a result without effects reports zero of
    // each.
    target->m_cloudCount = target->m_emitterCount = target->m_obstacleCount = 0;
    if (!clouds && !emitters && !obstacles)
        return;
    // An obstacle takes 24 bytes, split over three arrays: 16 for its plane, 4 for its drag, 4 for
    // its type. With 88-byte clouds and 80-byte emitters, 2 clouds, 3 emitters and 1 obstacle need
    // 440 bytes; emitters start at 176, the plane at 416, the drag at 432 and the type at 436.
    ArraySetCountExact(target->m_sClouds, clouds * MDL_CLOUD_BYTES + emitters * MDL_EMITTER_BYTES + obstacles * 24);
    u8 *cloudAt = target->m_sClouds.m_data;
    u8 *emitterAt = cloudAt + (size_t)clouds * MDL_CLOUD_BYTES;
    u8 *planeAt = emitterAt + (size_t)emitters * MDL_EMITTER_BYTES;
    u8 *dragAt = planeAt + (size_t)obstacles * 16;
    u8 *kindAt = dragAt + (size_t)obstacles * 4;
    u32 emitter = 0, obstacle = 0;
    CArray<u32> cloudEmitters; // each result cloud's emitter count
    for (const MdlComboSet *combo : table.combos) {
        for (u32 c = 0; c < combo->clouds.m_count / MDL_CLOUD_BYTES; ++c, cloudAt += MDL_CLOUD_BYTES) {
            memcpy(cloudAt, combo->clouds.m_data + (size_t)c * MDL_CLOUD_BYTES, MDL_CLOUD_BYTES);
            const i32 bone = (i32)MdlCombineLoad(cloudAt + MDL_CLOUD_OFS_BONE);
            // Bone 0 and negative values are left as they are. MdlCombineBuildGroups marks cloud
            // bones with the same test, so a bone translated here has been marked there.
            if (bone > 0)
                MdlCombineStore(cloudAt + MDL_CLOUD_OFS_BONE, SlotOf(remap, (u32)bone));
            MdlCombineStore(cloudAt + MDL_CLOUD_OFS_MATERIAL, (u32)combo->combined);
            ArrayAdd(cloudEmitters, MdlCombineLoad(cloudAt + MDL_CLOUD_OFS_EMITTERS));
        }
        for (u32 e = 0; e < combo->emitters.m_count / MDL_EMITTER_BYTES; ++e, ++emitter) {
            u8 *p = emitterAt + (size_t)emitter * MDL_EMITTER_BYTES;
            memcpy(p, combo->emitters.m_data + (size_t)e * MDL_EMITTER_BYTES, MDL_EMITTER_BYTES);
            // The emitter number runs on across all records, so emitterPoints must have been
            // collected in this same record order.
            MdlCombineStore(p + MDL_EMITTER_OFS_ACTION_POINT, emitterPoints[emitter]);
        }
        for (u32 o = 0; o < combo->obDrags.m_count; ++o, ++obstacle) {
            memcpy(planeAt + 16 * obstacle, combo->obPlanes.m_data + 16 * o, 16);
            MdlCombineStore(dragAt + 4 * obstacle, combo->obDrags[o]);
            MdlCombineStore(kindAt + 4 * obstacle, combo->obTypes[o]);
        }
    }
    ASSERT(emitter == emitterPoints.m_count);

    // The emitters in the order of their action points, each still naming
    // its own cloud and its place among that cloud's emitters.
    struct Record {
        u8 cloud;
        u8 bytes[MDL_EMITTER_BYTES];
    };
    CArray<Record> records;
    CArray<MdlCombineSortItem> order;
    u32 at = 0;
    // Emitters lie cloud by cloud, so the counts alone tell the owner: counts 2 and 1 give
    // emitters 0 and 1 to cloud 0 and emitter 2 to cloud 1. The bound on the total stops the walk
    // when the counts claim more emitters than were copied.
    for (u32 c = 0; c < cloudEmitters.m_count; ++c)
        for (u32 k = 0; k < cloudEmitters[c] && at < emitters; ++k, ++at) {
            Record r;
            r.cloud = (u8)c;
            memcpy(r.bytes, emitterAt + (size_t)at * MDL_EMITTER_BYTES, MDL_EMITTER_BYTES);
            ArrayAdd(order, MdlCombineSortItem{MdlCombineLoad(r.bytes + MDL_EMITTER_OFS_ACTION_POINT) & 0xFF,
                                               records.m_count});
            ArrayAdd(records, r);
        }
    ASSERT(records.m_count == emitters);
    MdlCombineSort(order.m_data, order.m_count);
    ArraySetCountExact(target->m_emitterCloud, emitters);
    ArraySetCountExact(target->m_emitterIndexInCloud, emitters);
    CArray<u32> seen;
    ArraySetCountExact(seen, cloudEmitters.m_count);
    for (u32 &n : seen)
        n = 0;
    // The records array holds full copies, so the emitter area can be overwritten in place. Places
    // within a cloud are counted in sorted order: owners 1, 0, 1 receive the places 0, 0, 1.
    for (u32 k = 0; k < order.m_count; ++k) {
        const Record &r = records[order[k].item];
        memcpy(emitterAt + (size_t)k * MDL_EMITTER_BYTES, r.bytes, MDL_EMITTER_BYTES);
        target->m_emitterCloud[k] = r.cloud;
        target->m_emitterIndexInCloud[k] = (u8)seen[r.cloud]++;
    }
    target->m_cloudCount = clouds;
    target->m_emitterCount = emitters;
    target->m_obstacleCount = obstacles;
}

void MdlCombineBuildCloths(MdlCombineTable &table, const MdlCombineBone *remap, CModelGeom *target) {
    ModelRecords &out = target->m_cloths;
    ArrayClear(out.data);
    ArrayClear(out.offsets);
    for (const MdlComboSet *combo : table.combos)
        for (u32 i = 0; i < combo->cloths.m_count; ++i) {
            const u32 at = out.data.m_count;
            // Kept as an offset because a later append may move the data; for the same reason the
            // cloth pointer is taken after the append.
            ArrayAdd(out.offsets, at);
            ArrayAddRange(out.data, combo->cloths[i], combo->clothBytes[i]);
            u8 *cloth = out.data.m_data + at;
            const u32 a = MdlCombineLoad(cloth + MDL_CLOTH_OFS_GROUPS), b = MdlCombineLoad(cloth + MDL_CLOTH_OFS_TRANSFORMS);
            u8 *bones = cloth + MDL_CLOTH_HEADER_BYTES + 4 * a;
            // The bone list follows the group counts and is translated in place, one entry per
            // bone of every group.
            for (u32 k = 0; k < b; ++k)
                MdlCombineStore(bones + 4 * k, SlotOf(remap, MdlCombineLoad(bones + 4 * k)));
            MdlCombineStore(cloth + MDL_CLOTH_OFS_MATERIAL, (u32)combo->combined);
            u8 *anchors = cloth + MdlCombineClothAnchorsAt(cloth);
            for (u32 r = 0; r < MdlCombineLoad(cloth + MDL_CLOTH_OFS_ANCHORS); ++r)
                MdlCombineStore(anchors + MDL_CLOTH_ANCHOR_BYTES * r,
                                SlotOf(remap, MdlCombineLoad(anchors + MDL_CLOTH_ANCHOR_BYTES * r)));
        }
}

// Collects kind and index pairs per track, then flattens them. The kinds used here are 0 for a
// submodel, 2 for a cloud, 3 for an action point and 4 for a cloth.
void MdlCombineBuildVisLists(MdlCombineTable &table, const CModelSkel *skel, bool emittersOnly,
                             const CArray<ModelActionPointDef> &ownDefs, const CArray<u32> &ownPoints,
                             CModelGeom *target) {
    const u32 tracks = Count(skel->m_visTracks);
    CArray<CArray<u32> *> lists; // kind, index pairs per track
    for (u32 t = 0; t < tracks; ++t)
        ArrayAdd(lists, new CArray<u32>);
    // Visibility numbers count from 1. With 0, or a number beyond the tracks, the object goes on
    // no list.
    auto put = [&](u32 visibility, u32 kind, u32 index) {
        if (!visibility || visibility > tracks)
            return;
        ArrayAdd(*lists[visibility - 1], kind);
        ArrayAdd(*lists[visibility - 1], index);
    };
    if (!emittersOnly)
        for (u32 i = 0; i < ownDefs.m_count; ++i)
            if (ownDefs[i].id)
                put(ownDefs[i].visibility, 3, ownPoints[i]);
    // These numbers must match the order in which the submodels, cloths and clouds of the result
    // are built. They advance even when put drops the object, which keeps the later ones aligned.
    u32 submodel = 0, cloth = 0, cloud = 0;
    for (const MdlComboSet *combo : table.combos) {
        const u32 v = combo->visGroup;
        // The second half of the test also counts a record whose vertices are still to be written.
        if (combo->verts.m_count || (combo->vertexCount && combo->submodels.m_count))
            put(v, 0, submodel++);
        for (u32 i = 0; i < combo->cloths.m_count; ++i)
            put(v, 4, cloth++);
        for (u32 i = 0; i < combo->clouds.m_count / MDL_CLOUD_BYTES; ++i)
            put(v, 2, cloud++);
    }
    ModelRecords &out = target->m_visGroups;
    ArrayClear(out.data);
    ArrayClear(out.offsets);
    for (CArray<u32> *list : lists) {
        const u32 at = out.data.m_count;
        ArrayAdd(out.offsets, at);
        // Each list becomes a pair count followed by its pairs: two objects take 20 bytes,
        // beginning with a 2. A track without objects still gets a record holding 0, so list and
        // track numbers agree.
        u8 *p = ArrayAddCount(out.data, 4 + 4 * list->m_count);
        MdlCombineStore(p, list->m_count / 2);
        for (u32 k = 0; k < list->m_count; ++k)
            MdlCombineStore(p + 4 + 4 * k, (*list)[k]);
        delete list;
    }
}
