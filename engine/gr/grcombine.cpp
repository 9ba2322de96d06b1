// The model combiner.
#include "engine/gr/grcombine.h"

#include <cstring>

#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/gr/grdynaset.h"
#include "engine/gr/grmodel.h"

namespace {

// Keys of the direct mapping, one per world transform; process-wide scratch.
CArray<u32> s_scratchKeys;

// Keys rank the groups a transform could map to: n * KEY_SINGLE - g is lower for fewer placers
// and, among equals, for a higher group. A group placed alone gives at most KEY_SINGLE (n 1, g 5:
// 0xFFFFFB), two placers give more (n 2, g 5: 0x1FFFFFB). This holds while group numbers stay
// below 0x1000000.
constexpr u32 KEY_SINGLE = 0x1000000u;

// One submodel's groups as its geoset or dynaset lists them. placements carries no offsets: a
// reader walks it in step with counts, moving on by counts[g] after each group.
struct GroupData {
    u32 groupCount;
    u32 transformCount;
    const u32 *counts;     // per group: 1..4
    const u32 *placements; // counts[g] transform indices per group, groups in order
};

void GetGroupData(const GrSubmodel &submodel, GroupData *out) {
    if (submodel.geoset) {
        out->groupCount = IGrGeosetGetGroupCount(submodel.geoset);
        out->transformCount = IGrGeosetGetTransformCount(submodel.geoset);
        IGrGeosetGetGroupArrays(submodel.geoset, &out->counts, &out->placements);
    } else {
        ASSERT(submodel.dynaset);
        out->groupCount = submodel.dynaset->m_groupCount;
        out->transformCount = submodel.dynaset->m_transformRange;
        submodel.dynaset->GetGroupTransforms(&out->counts, &out->placements);
    }
}

void FillU32(CArrayExact<u32> &arr, u32 count, u32 value) {
    ArraySetCountExact(arr, count);
    for (u32 i = 0; i < count; ++i)
        arr.m_data[i] = value;
}

// Whether a lower world transform maps to the same slot as t.
bool LowerSharesSlot(const CArrayExact<u32> &worldToCombined, u32 t) {
    for (u32 j = 0; j < t; ++j)
        if (worldToCombined.m_data[j] == worldToCombined.m_data[t])
            return true;
    return false;
}

void LogInvalid(const GrCombiner &c, u32 position, u32 tag) {
    const u32 count = c.m_instructions.Count();
    LogMsg(2, "GrCombiner: Invalid combine instruction at %u of %u for model 0x%x", position, count, tag);
    char line[256];
    u32 first = 0, last = count;
    if (count < 8) {
        StrCopy(line, "GrCombiner: All instructions: ", sizeof(line));
    } else {
        StrCopy(line, "GrCombiner: Instructions: ", sizeof(line));
        first = position;
        last = position + 8 < count ? position + 8 : count;
    }
    for (u32 i = first; i < last; ++i) {
        char word[16];
        StrPrintf(word, sizeof(word), "%08x ", c.m_instructions.m_data[i]);
        StrCat(line, word, sizeof(line));
    }
    LogMsg(2, "%s", line);
}

// Runs the program; false (with the word position) on a slot out of range.
bool Execute(GrCombiner *c, u32 *badPosition) {
    // The program has four sections, for 4, 3, 2 and 1 sources, each closed by GR_COMBINE_END. An
    // instruction is a destination slot followed by its source slots, which are blended with equal
    // weights.
    static const float s_weights[5] = {0.0f, 1.0f, 0.5f, 0.33333334f, 0.25f};
    const u32 *words = c->m_instructions.m_data;
    const u32 count = c->m_instructions.Count();
    const u32 slots = c->m_transforms.Count();
    GrMatrix *m = c->m_transforms.m_data;
    u32 at = 0;
    for (u32 sources = 4; sources >= 1; --sources) {
        for (;;) {
            if (at >= count) {
                *badPosition = at;
                return false;
            }
            if (words[at] == GR_COMBINE_END) {
                ++at;
                break;
            }
            if (at + sources >= count) {
                *badPosition = at;
                return false;
            }
            // Slots are checked before the instruction writes, but earlier instructions have
            // already changed theirs when this returns false.
            for (u32 i = 0; i <= sources; ++i) {
                if (words[at + i] >= slots) {
                    *badPosition = at;
                    return false;
                }
            }
            GrMatrix &dst = m[words[at]];
            if (sources == 1) {
                dst = m[words[at + 1]];
            } else {
                // The sum is built aside because the destination may also be one of the sources: a
                // blended group can share its slot with a world transform it reads.
                GrMatrix sum;
                sum = m[words[at + 1]];
                for (u32 i = 2; i <= sources; ++i) {
                    const GrMatrix &src = m[words[at + i]];
                    for (u32 r = 0; r < 3; ++r)
                        for (u32 k = 0; k < 4; ++k)
                            sum.m[r][k] += src.m[r][k];
                    // One rotating or scaling source is enough for the blend to need the full
                    // transform in IGrCombinerEvaluate, so the flags are joined.
                    sum.flags |= src.flags;
                }
                for (u32 r = 0; r < 3; ++r)
                    for (u32 k = 0; k < 4; ++k)
                        sum.m[r][k] *= s_weights[sources];
                dst = sum;
            }
            at += 1 + sources;
        }
    }
    return true;
}

bool Moves(const GrMatrix &m) {
    return (m.flags & (GR_MATRIX_ROTATION | GR_MATRIX_SCALE)) != 0;
}

} // namespace

void IGrCombinerBuild(GrCombiner *c, u32 submodelCount, GrSubmodel *submodels) {
    // Transform count and group offsets.
    u32 transformCount = 0;
    // Running totals of the group counts: submodels with 2, 1 and 3 groups give 0, 2, 3, 6.
    // Submodel s owns the slots from m_offsets[s] up to but not including m_offsets[s + 1].
    ArraySetCountExact(c->m_offsets, submodelCount + 1);
    c->m_offsets[0] = 0;
    for (u32 s = 0; s < submodelCount; ++s) {
        GroupData data;
        GetGroupData(submodels[s], &data);
        transformCount = data.transformCount > transformCount ? data.transformCount : transformCount;
        c->m_offsets[s + 1] = c->m_offsets[s] + data.groupCount;
    }
    const u32 range = c->m_offsets[submodelCount];
    if (!range)
        AssertFail("combinedTransformRange", __FILE__, __LINE__);

    ArraySetCount(s_scratchKeys, transformCount);
    for (u32 t = 0; t < transformCount; ++t)
        s_scratchKeys[t] = GR_COMBINE_UNUSED;
    FillU32(c->m_worldToCombined, transformCount, GR_COMBINE_UNUSED);

    // Direct mapping: a transform maps to a group it places alone (the
    // highest-numbered one), else to a group with the fewest placers.
    u32 totalTransformCount = 0;
    for (u32 s = 0; s < submodelCount; ++s) {
        GroupData data;
        GetGroupData(submodels[s], &data);
        const u32 *place = data.placements;
        for (u32 local = 0; local < data.groupCount; ++local) {
            const u32 g = c->m_offsets[s] + local;
            const u32 n = data.counts[local];
            const u32 key = n * KEY_SINGLE - g;
            for (u32 i = 0; i < n; ++i) {
                const u32 t = place[i];
                ASSERT(t < transformCount);
                // As an example, let transforms 0 and 1 place group 0 and transform 1 alone place
                // group 1. Transform 1 first takes group 0 with key 0x2000000, then group 1 with
                // 0xFFFFFF; transform 0 stays with group 0.
                if (key < s_scratchKeys[t]) {
                    s_scratchKeys[t] = key;
                    c->m_worldToCombined[t] = g;
                }
            }
            place += n;
            totalTransformCount += n;
        }
    }

    // Extra slots for transforms that are not the direct placement of a group.
    u32 next = range;
    u32 directPlacements = 0;
    // Afterwards each world transform has a slot of its own. One placed alone keeps its group's
    // slot; of several mapped to a blended group the lowest keeps it, and the others, like
    // transforms no group uses, get slots past the groups.
    for (u32 t = transformCount; t-- > 0;) {
        if (s_scratchKeys[t] <= KEY_SINGLE)
            ++directPlacements;
        else if (c->m_worldToCombined[t] == GR_COMBINE_UNUSED || LowerSharesSlot(c->m_worldToCombined, t))
            c->m_worldToCombined[t] = next++;
    }
    // Group slots come first, then the extra ones. All are cleared, so the world transforms must
    // be set again after a build.
    ArraySetCountExact(c->m_transforms, next);
    memset((void *)c->m_transforms.m_data, 0, (size_t)next * sizeof(GrMatrix));
    if (!(range >= directPlacements))
        AssertFail("combinedTransformRange >= directPlacements", __FILE__, __LINE__);
    if (!(totalTransformCount >= range))
        AssertFail("totalTransformCount >= combinedTransformRange", __FILE__, __LINE__);

    // The program.
    const u32 instructionCount = range + totalTransformCount - 2 * directPlacements + 4;
    // A group takes one word plus one per placer, but a direct placement needs no instruction and
    // saves 2; four words are end marks. The example above has 2 + 3 - 2 * 1 + 4 = 7 words: two
    // end marks, then 0, 0, 1, then two end marks.
    ArraySetCountExact(c->m_instructions, instructionCount);
    u32 instruction = 0;
    // The order matters beyond the format. A transform kept in a blended group's slot is
    // overwritten when that group is computed, so other groups reading it must run first. The
    // direct mapping chose the group with the fewest placers and then the highest number, which is
    // the last of its readers when sections run from 4 down to 1 and groups upwards.
    for (u32 sources = 4; sources >= 1; --sources) {
        for (u32 s = 0; s < submodelCount; ++s) {
            GroupData data;
            GetGroupData(submodels[s], &data);
            const u32 *place = data.placements;
            for (u32 local = 0; local < data.groupCount; ++local) {
                const u32 g = c->m_offsets[s] + local;
                const u32 n = data.counts[local];
                if (!n)
                    AssertFail("transformCount", __FILE__, __LINE__);
                if (n > 4)
                    AssertFail("transformCount <= 4", __FILE__, __LINE__);
                // A single placement whose transform sits in this very slot is already in place;
                // one mapped elsewhere needs a copy.
                if (n == sources && !(n == 1 && c->m_worldToCombined[place[0]] == g)) {
                    ASSERT(instruction + 1 + n <= instructionCount);
                    c->m_instructions[instruction++] = g;
                    for (u32 i = 0; i < n; ++i)
                        c->m_instructions[instruction++] = c->m_worldToCombined[place[i]];
                }
                place += n;
            }
        }
        ASSERT(instruction < instructionCount);
        c->m_instructions[instruction++] = GR_COMBINE_END;
    }
    if (instruction != instructionCount)
        AssertFail("instruction == instructionCount", __FILE__, __LINE__);

    // Bounds.
    ArraySetCountExact(c->m_combinedBound, range);
    ArraySetCountExact(c->m_combinedTransformedBound, range);
    memset((void *)c->m_combinedTransformedBound.m_data, 0, (size_t)range * sizeof(GrSphere));
    // Emptied first so that a rebuild does not list a dynaset twice.
    ArrayTruncate(c->m_dynasetToBound, 0);
    for (u32 s = 0; s < submodelCount; ++s) {
        const GrSubmodel &submodel = submodels[s];
        const u32 first = c->m_offsets[s];
        GrBound *bounds = c->m_combinedBound.m_data + first;
        if (submodel.geoset) {
            IGrGeosetComputeGroupBounds(submodel.geoset, bounds);
            const GrBound &b = bounds[0];
            c->m_combinedTransformedBound[first] = {b.m_center.x, b.m_center.y, b.m_center.z, b.m_sphereRadius};
        } else {
            submodel.dynaset->GetGroupBounds(bounds);
            // A dynaset's bound can change without a rebuild, so its first group is remembered for
            // IGrCombinerEvaluate to refresh; a geoset's bounds are computed once per build.
            ArrayAdd(c->m_dynasetToBound, GrCombinerDynasetBound{submodel.dynaset, first});
        }
    }
    c->m_combinedDirty = 1;
}

void IGrCombinerEvaluate(GrCombiner *c, u32 submodelCount, GrSubmodel *submodels, u32 tag) {
    if (!(c->m_combinedDirty || c->m_dynasetToBound.Count()))
        AssertFail("m_combinedDirty || m_dynasetToBound.Count()", __FILE__, __LINE__);
    if (c->m_combinedDirty) {
        // The program runs once per change, since a second run would read slots already
        // overwritten by blends.
        c->m_combinedDirty = 0;
        u32 bad = 0;
        if (!Execute(c, &bad)) {
            LogInvalid(*c, bad, tag);
            // The rebuild replaces the program but clears the slots and leaves the combiner dirty.
            // World bounds are not updated in this call, and the transforms must be set anew
            // before the next one.
            IGrCombinerBuild(c, submodelCount, submodels);
            return;
        }
    }
    for (const GrCombinerDynasetBound &entry : c->m_dynasetToBound) {
        ASSERT(entry.bound < c->m_combinedBound.Count());
        c->m_combinedBound[entry.bound] = entry.dynaset->m_bound;
    }

    const u32 range = c->m_combinedTransformedBound.Count();
    if (!range)
        AssertFail("m_combinedTransformedBound.Count()", __FILE__, __LINE__);
    if (range != c->m_combinedBound.Count())
        AssertFail("m_combinedTransformedBound.Count() == m_combinedBound.Count()", __FILE__, __LINE__);
    for (u32 g = range; g-- > 0;) {
        const GrBound &b = c->m_combinedBound.m_data[g];
        const GrMatrix &m = c->m_transforms.m_data[g];
        GrSphere &out = c->m_combinedTransformedBound.m_data[g];
        if (!Moves(m)) {
            out = {b.m_center.x + m.m[0][3], b.m_center.y + m.m[1][3], b.m_center.z + m.m[2][3], b.m_sphereRadius};
        } else {
            const MathVec3 &p = b.m_center;
            out.x = m.m[0][0] * p.x + m.m[0][1] * p.y + m.m[0][2] * p.z + m.m[0][3];
            out.y = m.m[1][0] * p.x + m.m[1][1] * p.y + m.m[1][2] * p.z + m.m[1][3];
            out.z = m.m[2][0] * p.x + m.m[2][1] * p.y + m.m[2][2] * p.z + m.m[2][3];
            // Taking the largest scale keeps the sphere enclosing its contents when the axes are
            // scaled differently.
            out.radius = b.m_sphereRadius * GrMatrixGetMaxScale(m);
        }
    }

    for (u32 s = 0; s < submodelCount; ++s) {
        const u32 first = c->m_offsets[s];
        const u32 count = c->m_offsets[s + 1] - first;
        GrBound &world = submodels[s].worldBound;
        const GrMatrix &m = c->m_transforms.m_data[first];
        // A single group that is only moved keeps its whole bound, shifted; otherwise the bound is
        // made anew from the groups' spheres. submodelCount must be that of the build, as it
        // decides how far m_offsets is read.
        if (count == 1 && !Moves(m)) {
            world = c->m_combinedBound[first];
            world.m_center.x += m.m[0][3];
            world.m_center.y += m.m[1][3];
            world.m_center.z += m.m[2][3];
        } else {
            GrBoundFromSpheres(&world, count, c->m_combinedTransformedBound.m_data + first);
        }
    }
}

// The range is valid for m_transforms and for the bounds alike, because the group slots come
// first.
void IGrCombinerGetSubmodelTransforms(const GrCombiner *c, u32 submodel, u32 *count, u32 *first) {
    ASSERT(submodel + 1 < c->m_offsets.Count());
    const u32 offset = c->m_offsets[submodel];
    const u32 n = c->m_offsets[submodel + 1] - offset;
    if (!(offset + n <= c->m_combinedBound.Count()))
        AssertFail("offset + count <= m_combinedBound.Count()", __FILE__, __LINE__);
    *count = n;
    *first = offset;
}

// Must run before the program does if the world transforms themselves are wanted: afterwards a
// slot shared with a blended group holds the blend.
void IGrCombinerSaveWorld(const GrCombiner *c, CArray<GrMatrix> *scratch) {
    const u32 count = c->m_worldToCombined.Count();
    ArraySetCount(*scratch, count);
    for (u32 t = 0; t < count; ++t)
        (*scratch)[t] = c->m_transforms[c->m_worldToCombined[t]];
}

void IGrCombinerRestoreWorld(GrCombiner *c, u32 count, const GrMatrix *scratch) {
    if (count > c->m_worldToCombined.Count())
        count = c->m_worldToCombined.Count();
    for (u32 t = count; t-- > 0;)
        c->m_transforms[c->m_worldToCombined[t]] = scratch[t];
    // Blends and bounds still belong to the former transforms, so the next evaluation has to run
    // the program.
    c->m_combinedDirty = 1;
}

namespace {
template <class T>
void CopyExact(CArrayExact<T> &dst, const CArrayExact<T> &src) {
    ArraySetCountExact(dst, src.Count());
    if (src.Count())
        ArrayCopy(dst.m_data, src.m_data, src.Count());
}
} // namespace

void IGrCombinerCopy(GrCombiner *dest, const GrCombiner &source) {
    // The entries hold dynaset pointers, so the copy takes its bounds from the same dynasets as
    // the source.
    ArrayAssign(dest->m_dynasetToBound, source.m_dynasetToBound.m_data, source.m_dynasetToBound.Count());
    CopyExact(dest->m_combinedBound, source.m_combinedBound);
    dest->m_combinedDirty = source.m_combinedDirty;
    CopyExact(dest->m_offsets, source.m_offsets);
    CopyExact(dest->m_transforms, source.m_transforms);
    CopyExact(dest->m_combinedTransformedBound, source.m_combinedTransformedBound);
    CopyExact(dest->m_instructions, source.m_instructions);
    CopyExact(dest->m_worldToCombined, source.m_worldToCombined);
}

// Leaves no slots, offsets or program behind, so the combiner needs a new build before it is
// evaluated again.
void IGrCombinerFree(GrCombiner *c) {
    ArrayClear(c->m_dynasetToBound);
    ArrayClear(c->m_combinedBound);
    ArrayClear(c->m_offsets);
    ArrayClear(c->m_transforms);
    ArrayClear(c->m_combinedTransformedBound);
    ArrayClear(c->m_instructions);
    ArrayClear(c->m_worldToCombined);
    c->m_combinedDirty = 0;
}
