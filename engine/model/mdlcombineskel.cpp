// The model combination's skeleton rewrite: the action points of the
// result (the skeleton's own and one per particle emitter, in bone order),
// the kept bones with their pop counts and flags, the renumbered deformer
// lists and the texture animations the result still uses.
#include "engine/model/mdlcombineint.h"

#include "base/rtl/log.h"
#include "engine/model/mdlformat.h"

// Quicksort by ascending key, with an explicit stack instead of recursion. The middle item becomes
// the pivot, and items with equal keys may change their order. Keys 3, 1, 2: the middle 1 goes
// first, then the remaining 3, 2 is sorted, giving 1, 2, 3.
void MdlCombineSort(MdlCombineSortItem *items, u32 count) {
    if (count < 2)
        return;
    struct Range {
        u32 lo, hi;
    };
    CArray<Range> stack;
    Range r = {0, count};
    for (;;) {
        const u32 lo = r.lo, hi = r.hi;
        const MdlCombineSortItem t0 = items[lo + (hi - lo) / 2];
        items[lo + (hi - lo) / 2] = items[lo];
        items[lo] = t0;
        const u32 pivot = items[lo].key;
        u32 i = lo, j = hi;
        for (;;) {
            ++i;
            while (i != hi && items[i].key <= pivot)
                ++i;
            --j;
            while (j != lo && items[j].key >= pivot)
                --j;
            // Once the scans cross, the items strictly between j and i equal the pivot, so neither
            // part needs them.
            if (j < i)
                break;
            const MdlCombineSortItem t = items[i];
            items[i] = items[j];
            items[j] = t;
        }
        const MdlCombineSortItem t = items[lo];
        items[lo] = items[j];
        items[j] = t;
        const Range left = {lo, j}, right = {i, hi};
        const u32 leftCount = left.hi - left.lo, rightCount = right.hi - right.lo;
        bool next = false;
        // The larger part waits on the stack and the smaller one goes next, which keeps the stack
        // depth logarithmic even with bad pivots.
        if (rightCount <= leftCount) {
            if (leftCount >= 2)
                ArrayAdd(stack, left);
            if (rightCount >= 2) {
                r = right;
                next = true;
            }
        } else {
            if (rightCount >= 2)
                ArrayAdd(stack, right);
            if (leftCount >= 2) {
                r = left;
                next = true;
            }
        }
        if (!next) {
            if (!stack.m_count)
                return;
            r = stack[stack.m_count - 1];
            ArrayTruncate(stack, stack.m_count - 1);
        }
    }
}

// Own points enter the records first and emitters after them, so an own record's index is also its
// index in ownDefs. Bones that carry a point are marked here, so this has to run before
// MdlCombineRemapBones reads the marks. With an own point on bone 4 and one emitter on bone 1, the
// emitter gets point 0 and the own point gets 1.
void MdlCombineBuildActionPoints(MdlCombineTable &table, CModelSkel *skel, MdlCombineBone *remap, bool emittersOnly,
                                 CArray<u32> *emitterPoints, CArray<u32> *ownPoints,
                                 CArray<ModelActionPointDef> *ownDefs) {
    struct Record {
        ModelActionPointDef def;
        i32 emitter;
    };
    CArray<Record> records;
    if (!emittersOnly)
        for (const ModelActionPointDef &def : skel->m_actionPoints)
            ArrayAdd(records, Record{def, -1});
    // Copied before skel->m_actionPoints is resized and overwritten below.
    ArrayCopyExact(*ownDefs, skel->m_actionPoints);
    i32 emitter = 0;
    for (const MdlComboSet *combo : table.combos)
        for (u32 e = 0; e < combo->emitters.m_count / MDL_EMITTER_BYTES; ++e, ++emitter) {
            const u8 *p = combo->emitters.m_data + (size_t)e * MDL_EMITTER_BYTES;
            Record r = {};
            r.def.id = 0;
            memcpy(r.def.offset, p + MDL_EMITTER_OFS_OFFSET, 12);
            r.def.bone = MdlCombineLoad(p + MDL_EMITTER_OFS_BONE);
            r.def.visibility = 0;
            r.emitter = emitter;
            ArrayAdd(records, r);
        }
    for (const Record &r : records) {
        MdlCombineBone &bone = remap[r.def.bone];
        // A bone kept just for its point gets 2, which gives it no transform slot; a mark set
        // earlier stands.
        if (!bone.used)
            bone.used = 2;
        ++bone.actionPtCount;
    }
    CArray<MdlCombineSortItem> order;
    for (u32 i = 0; i < records.m_count; ++i)
        ArrayAdd(order, MdlCombineSortItem{records[i].def.bone, i});
    MdlCombineSort(order.m_data, order.m_count);

    ArraySetCountExact(skel->m_actionPoints, records.m_count);
    ArraySetCountExact(*emitterPoints, (u32)emitter);
    ArraySetCountExact(*ownPoints, ownDefs->m_count);
    // With emittersOnly there are no own records, so these entries stay at ~0u.
    for (u32 &point : *ownPoints)
        point = ~0u;
    u32 own = 0;
    for (u32 k = 0; k < order.m_count; ++k) {
        const Record &r = records[order[k].item];
        skel->m_actionPoints[k] = r.def;
        if (r.emitter >= 0)
            (*emitterPoints)[(u32)r.emitter] = k;
        else
            (*ownPoints)[order[k].item] = k, ++own;
    }
    ASSERT(emittersOnly || own == ownDefs->m_count);
}

// Walks backwards to keep the ancestors of kept bones, then forwards to number the kept bones and
// work out how many stack entries each one pops to reach its parent. For four used bones with
// parent links 0, 1, 1, 0 the pops are 0, 0, 1, 2, and the depth left for the header word is 1.
// Returns the kept count; slotCount receives the number of bones given a transform.
u32 MdlCombineRemapBones(u32 boneCount, const ModelBoneHeader *bones, MdlCombineBone *remap, u32 *headerWord,
                         u32 *slotCount) {
    // A parent link names an earlier bone; anything else is read as a root.
    auto parentOf = [&](u32 i) {
        // The low byte holds the parent's index plus one, with 0 for a root: bone 3 may name 1 to
        // 3, that is bones 0 to 2.
        const u32 p = bones[i].flags & 0xFF;
        return p <= i ? p : 0;
    };
    // Children come before parents in this direction, so a mark climbs a whole chain in one pass.
    for (u32 i = boneCount; i-- > 0;) {
        if (!remap[i].used) {
            remap[i].transform = -1;
            continue;
        }
        const u32 p = parentOf(i);
        if (p && !remap[p - 1].used)
            remap[p - 1].used = 2;
    }
    CArray<u32> stack;
    u32 slot = 0, kept = 0;
    for (u32 i = 0; i < boneCount; ++i) {
        MdlCombineBone &b = remap[i];
        u32 flags = 0;
        switch (b.used) {
        case 0:
            b.newIndex = -1;
            b.transform = -1;
            continue;
        case 1:
            b.transform = (i32)slot++;
            break;
        default:
            flags = MDL_COMBINE_NO_TRANSFORM;
            b.transform = -1;
            break;
        }
        b.newIndex = (i32)kept++;
        const u32 p = parentOf(i);
        // A parent that is not on the stack, a root's 0 included, pops everything.
        u32 pop = stack.m_count;
        for (u32 s = stack.m_count; s-- > 0;)
            if (stack[s] == p) {
                pop = stack.m_count - 1 - s;
                break;
            }
        ArrayTruncate(stack, stack.m_count - pop);
        if (pop > MDL_COMBINE_POP_MASK)
            pop = MDL_COMBINE_POP_MASK;
        u32 points = b.actionPtCount;
        if (points >= MDL_COMBINE_MAX_POINTS) {
            LogMsg(2, "Model: bone %u carries too many action points", i);
            points = MDL_COMBINE_MAX_POINTS - 1;
        }
        ArrayAdd(stack, i + 1);
        memcpy(b.pivot, bones[i].pivot, 12);
        b.flags = (bones[i].flags & MDL_COMBINE_BILLBOARD_BITS) | flags | pop | (points << MDL_COMBINE_POINTS_SHIFT);
    }
    const u32 depth = stack.m_count > MDL_COMBINE_POP_MASK ? MDL_COMBINE_POP_MASK : stack.m_count;
    *headerWord = (*headerWord & ~MDL_COMBINE_POP_MASK) | depth;
    *slotCount = slot;
    return kept;
}

// Relies on newIndex, pivot and flags from MdlCombineRemapBones. Kept bones are copied in their
// old order, which is the order newIndex counts in. Track offsets are compacted alike, while the
// track data stays where it is.
void MdlCombineBuildBones(const MdlCombineBone *remap, u32 boneCount, CModelSkel *skel) {
    CArray<ModelBoneHeader> bones;
    CArray<u32> tracks;
    for (u32 i = 0; i < boneCount; ++i) {
        if (remap[i].newIndex < 0)
            continue;
        ModelBoneHeader h;
        memcpy(h.pivot, remap[i].pivot, 12);
        h.flags = remap[i].flags;
        ArrayAdd(bones, h);
        if (i < skel->m_boneTracks.offsets.m_count)
            ArrayAdd(tracks, skel->m_boneTracks.offsets[i]);
    }
    ArrayCopyExact(skel->m_bones, bones);
    ArrayCopyExact(skel->m_boneTracks.offsets, tracks);
}

// List entries are bone indices plus one. If bone 4 becomes bone 2, entry 5 becomes 3; an entry
// that names a dropped bone or lies past boneCount becomes 0. Entries are rewritten in place, so
// the lists keep their size.
void MdlCombineRemapDeformers(const MdlCombineBone *remap, u32 boneCount, CModelSkel *skel) {
    ModelRecords &lists = skel->m_deformerLists;
    for (u32 l = 0; l < Count(lists); ++l) {
        u8 *list = lists.data.m_data + lists.offsets[l];
        const u32 n = MdlCombineLoad(list + 12);
        for (u32 k = 0; k < n; ++k) {
            const u32 d = MdlCombineLoad(list + 16 + 4 * k);
            const u32 renumbered = d && d <= boneCount && remap[d - 1].newIndex >= 0 ? (u32)remap[d - 1].newIndex + 1 : 0;
            MdlCombineStore(list + 16 + 4 * k, renumbered);
        }
    }
}

// Keeps an animation when its hash appears among the target's texture transforms or binary
// transforms; a hash of 0 matches nothing. Headers and key offsets are filtered together so that
// they still pair by index, and the key data is not moved.
void MdlCombineFilterTexAnims(const CModelGeom *target, CModelSkel *skel) {
    const u32 anims = skel->m_texAnimHeaders.m_count / MDL_TEX_ANIM_HEADER_BYTES;
    CArray<u8> headers;
    CArray<u32> keyOffsets;
    for (u32 a = 0; a < anims; ++a) {
        const u8 *h = skel->m_texAnimHeaders.m_data + (size_t)a * MDL_TEX_ANIM_HEADER_BYTES;
        const u32 hash = MdlCombineLoad(h + MDL_TEX_ANIM_OFS_HASH);
        bool used = false;
        for (u32 t = 0; hash && t < target->m_texCount && !used; ++t)
            used = target->m_texArrays[MODEL_TEX_TRANSFORM][t] == hash;
        for (u32 t = 0; hash && t < target->m_binaryTransformCount && !used; ++t) {
            u32 flags, named;
            IModelBinaryTransform(target, t, &flags, &named);
            used = named == hash;
        }
        // One animation per hash: the first that names it.
        for (u32 k = 0; used && k < headers.m_count; k += MDL_TEX_ANIM_HEADER_BYTES)
            used = MdlCombineLoad(headers.m_data + k + MDL_TEX_ANIM_OFS_HASH) != hash;
        if (!used)
            continue;
        ArrayAddRange(headers, h, MDL_TEX_ANIM_HEADER_BYTES);
        if (a < skel->m_texAnimKeys.offsets.m_count)
            ArrayAdd(keyOffsets, skel->m_texAnimKeys.offsets[a]);
    }
    ArrayCopyExact(skel->m_texAnimHeaders, headers);
    ArrayCopyExact(skel->m_texAnimKeys.offsets, keyOffsets);
}
