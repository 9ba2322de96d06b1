// The model combination's vertices: the shared bone groups of every
// combination record, the copy records of the part vertices, the welding of
// border vertices by seam key, the merged vertex buffer, index lists and
// the submodels of the result.
#include "engine/model/mdlcombineint.h"

#include "base/rtl/log.h"
#include "engine/gr/grfvf.h"
#include "engine/model/mdlformat.h"
#include "engine/model/mdlfvf.h"

namespace {

// The bits are independent: a group that loses its last vertex copy survives while a cloth uses
// it. A group with neither bit gets no index and stays out of the result's tables.
constexpr u32 GROUP_WRITTEN = 0x1;
constexpr u32 GROUP_CLOTH = 0x2;
// Must stay a power of two, since the slot is found by masking with this value less one.
constexpr u32 SEAM_SLOTS = 1024;
// Where a vertex keeps its group index and its normal (position first).
constexpr u32 VERTEX_GROUP_AT = 12;
constexpr u32 VERTEX_NORMAL_AT = 16;

// Asks for a world transform, not just for keeping the bone; a 2 set earlier is raised to 1 as
// well.
void MarkUsed(MdlCombineBone *remap, u32 bone) {
    remap[bone].used = 1;
}

// The index of the border point of a key, made from `vertex` when new.
u32 FindSeam(MdlCombineTable &table, u32 a, u32 b, const u8 *vertex) {
    if (!table.seamSlots.m_count) {
        ArraySetCountExact(table.seamSlots, SEAM_SLOTS);
        for (i32 &slot : table.seamSlots)
            slot = -1;
    }
    // The sum ignores the order of the two keys, so (3, 5) and (5, 3) share slot 8; the comparison
    // of both keys in the chain tells them apart.
    const u32 slot = (a + b) & (SEAM_SLOTS - 1);
    for (i32 i = table.seamSlots[slot]; i >= 0; i = table.seamNext[(u32)i])
        if (table.seams[(u32)i]->keyA == a && table.seams[(u32)i]->keyB == b)
            return (u32)i;
    MdlCombineSeam *seam = new MdlCombineSeam;
    seam->keyA = a;
    seam->keyB = b;
    // The first copy met decides the position and normal. MdlCombineWriteVertices puts them into
    // every written copy of the point, so that the border closes without a gap.
    memcpy(seam->position, vertex, 12);
    memcpy(seam->normal, vertex + VERTEX_NORMAL_AT, 12);
    // The new point goes to the front of its chain. seamNext grows together with seams, one entry
    // each, so that one index serves both.
    ArrayAdd(table.seamNext, table.seamSlots[slot]);
    table.seamSlots[slot] = (i32)table.seams.m_count;
    return ArrayAdd(table.seams, seam);
}

bool TexCoordsEqual(const MdlComboSet &combo, const u8 *a, const u8 *b) {
    // Without these format bits there are no texture coordinates to compare, so two copies of a
    // border point can share one vertex.
    if (!(combo.grFvf & GR_FVF_TEXCOORDS(8)))
        return true;
    return MdlFvfTexCoordsEqual(combo.grFvf, combo.vertexSize, a, b) != 0;
}

const u8 *VertexOf(const MdlComboSet &combo, u32 submodel, u32 vertex) {
    return combo.submodels[submodel]->vertices + (size_t)vertex * combo.vertexSize;
}

void RemoveCopy(MdlCombineGroup *group, u32 copy) {
    for (u32 i = 0; i < group->copies.m_count; ++i)
        if (group->copies[i] == copy) {
            // Removal keeps the order because the copies are written to the vertex buffer in list
            // order.
            ArrayRemoveOrdered(group->copies, i);
            return;
        }
}

} // namespace

// The set owns its groups, which is why it cannot be copied.
MdlCombineGroupSet::~MdlCombineGroupSet() {
    for (MdlCombineGroup *group : groups)
        delete group;
}

// Sorts the bones, hashes them and searches the set linearly. Bones 7, 2 and 2, 7 both become 2, 7
// with hash 184 (2 rotated gives 16, 16 xor 7 is 23, rotated 184) and so find the same group.
u32 MdlCombineFindGroup(MdlCombineGroupSet &set, u32 boneCount, const u32 *bones) {
    ASSERT(boneCount >= 1 && boneCount <= MDL_COMBINE_MAX_GROUP_BONES);
    u32 sorted[MDL_COMBINE_MAX_GROUP_BONES];
    for (u32 i = 0; i < boneCount; ++i) {
        u32 j = i;
        for (; j && sorted[j - 1] > bones[i]; --j)
            sorted[j] = sorted[j - 1];
        sorted[j] = bones[i];
    }
    u32 hash = 0;
    for (u32 i = 0; i < boneCount; ++i)
        hash = MdlCombineRotl3(hash ^ sorted[i]);
    for (u32 g = 0; g < set.groups.m_count; ++g) {
        const MdlCombineGroup *group = set.groups[g];
        // The hash only rejects quickly; the count and the bones themselves decide, so colliding
        // hashes cannot join different sets.
        if (group->hash == hash && group->boneCount == boneCount && !memcmp(group->bones, sorted, 4 * boneCount))
            return g;
    }
    MdlCombineGroup *group = new MdlCombineGroup;
    group->hash = hash;
    group->boneCount = boneCount;
    memcpy(group->bones, sorted, 4 * boneCount);
    ArrayAdd(set.groups, group);
    set.boneTotal += boneCount;
    return set.groups.m_count - 1;
}

// Translates the bone groups of the parts into shared groups of each record. Cloth and cloud bones
// are marked as used here; submodel bones are not, because MdlCombineGatherVertices marks them
// according to the vertices that really need them.
void MdlCombineBuildGroups(MdlCombineTable &table, MdlCombineBone *remap) {
    for (MdlComboSet *combo : table.combos) {
        for (const u8 *cloth : combo->cloths) {
            CArray<u32> *groups = new CArray<u32>;
            ArrayAdd(combo->clothGroups, groups);
            const u32 a = MdlCombineLoad(cloth + MDL_CLOTH_OFS_GROUPS);
            const u8 *counts = cloth + MDL_CLOTH_HEADER_BYTES;
            const u8 *bones = counts + 4 * a;
            for (u32 i = 0; i < a; ++i) {
                const u32 n = MdlCombineLoad(counts + 4 * i);
                // Room for four bones, so each count must be 1 to 4, the range MdlCombineFindGroup
                // asserts.
                u32 set[MDL_COMBINE_MAX_GROUP_BONES];
                for (u32 k = 0; k < n; ++k) {
                    set[k] = MdlCombineLoad(bones + 4 * k);
                    MarkUsed(remap, set[k]);
                }
                bones += 4 * n;
                const u32 g = MdlCombineFindGroup(combo->groups, n, set);
                combo->groups.groups[g]->flags |= GROUP_CLOTH;
                ArrayAdd(*groups, g);
            }
            const u8 *anchors = cloth + MdlCombineClothAnchorsAt(cloth);
            for (u32 r = 0; r < MdlCombineLoad(cloth + MDL_CLOTH_OFS_ANCHORS); ++r) {
                const u32 bone = MdlCombineLoad(anchors + MDL_CLOTH_ANCHOR_BYTES * r);
                MarkUsed(remap, bone);
                // An anchor needs a group of its single bone. The cloth flag keeps that group in
                // the result even if no vertex is written with it.
                combo->groups.groups[MdlCombineFindGroup(combo->groups, 1, &bone)]->flags |= GROUP_CLOTH;
            }
        }
        for (const ModelSubmodel *s : combo->submodels) {
            CArray<u32> *groups = new CArray<u32>;
            ArrayAdd(combo->submodelGroups, groups);
            u32 data = 0;
            for (u32 i = 0; i < s->groupCount; ++i) {
                const u32 n = ModelSubmodelGroupValue(*s, i);
                u32 set[MDL_COMBINE_MAX_GROUP_BONES];
                for (u32 k = 0; k < n; ++k)
                    set[k] = ModelSubmodelGroupData(*s, data++);
                // Entry i of this table is the shared group that stands for the submodel's own
                // group i. Two own groups with equal bones lead to the same shared one.
                ArrayAdd(*groups, MdlCombineFindGroup(combo->groups, n, set));
            }
        }
        for (u32 c = 0; c < combo->clouds.m_count / MDL_CLOUD_BYTES; ++c) {
            const i32 bone = (i32)MdlCombineLoad(combo->clouds.m_data + (size_t)c * MDL_CLOUD_BYTES + MDL_CLOUD_OFS_BONE);
            if (bone > 0)
                MarkUsed(remap, (u32)bone);
        }
    }
}

// Plans the vertex buffer without copying any vertex: ordinary vertices become runs, border
// vertices single copies tied to their border point. The combinations are visited in order, so the
// first copy of a border point is the one from the earliest record.
void MdlCombineGatherVertices(MdlCombineTable &table, MdlCombineBone *remap) {
    for (u32 ci = 0; ci < table.combos.m_count; ++ci) {
        MdlComboSet &combo = *table.combos[ci];
        for (u32 si = 0; si < combo.submodels.m_count; ++si) {
            const ModelSubmodel &s = *combo.submodels[si];
            const CArray<u32> &groupTable = *combo.submodelGroups[si];
            CArray<u32> *vertexRemap = new CArray<u32>;
            // Only sized here; MdlCombineWriteVertices fills in the new vertex numbers.
            ArraySetCountExact(*vertexRemap, s.vertexCount);
            ArrayAdd(combo.remaps, vertexRemap);
            auto groupOf = [&](u32 v) { return MdlCombineLoad(VertexOf(combo, si, v) + VERTEX_GROUP_AT); };
            u32 locked = 0;
            for (u32 j = 0; j < s.vertexCount;) {
                const u32 g = groupTable[groupOf(j)];
                MdlCombineGroup *group = combo.groups.groups[g];
                // A locked record is 12 bytes: the vertex number and the two key words. The
                // records must ascend by vertex, since the cursor moves on only when its vertex is
                // reached.
                const bool seamVertex = locked < s.lockedCount && MdlCombineLoad(s.locked + 12 * locked) == j;
                if (seamVertex) {
                    const u8 *record = s.locked + 12 * locked;
                    const u32 seamIndex = FindSeam(table, MdlCombineLoad(record + 4), MdlCombineLoad(record + 8),
                                                   VertexOf(combo, si, j));
                    MdlCombineSeam *seam = table.seams[seamIndex];
                    const u32 copy = ArrayAdd(table.copies, MdlCombineCopy{1, j, si, (i32)seamIndex, -1});
                    // Every copy adds its group, also one that is merged below, so that
                    // MdlCombineMergeSeamGroups sees the bones of all copies.
                    ArrayAdd(seam->groupCombos, ci);
                    ArrayAdd(seam->groups, g);
                    MdlCombineSeamCmd *found = nullptr;
                    for (u32 command : seam->commands) {
                        MdlCombineSeamCmd *cmd = table.commands[command];
                        const MdlCombineCopy &owner = table.copies[cmd->owner];
                        // Two copies can share one written vertex only within the same record and
                        // with equal texture coordinates. Otherwise the point is written again,
                        // with the same position and normal.
                        if (cmd->combo == ci &&
                            TexCoordsEqual(combo, VertexOf(combo, owner.submodel, owner.first), VertexOf(combo, si, j))) {
                            found = cmd;
                            break;
                        }
                    }
                    if (found) {
                        // A merged copy joins no group's list; its vertex number later comes from
                        // the owner's.
                        ArrayAdd(found->merged, copy);
                    } else {
                        MdlCombineSeamCmd *cmd = new MdlCombineSeamCmd;
                        cmd->owner = copy;
                        cmd->group = g;
                        cmd->combo = ci;
                        table.copies[copy].command = (i32)table.commands.m_count;
                        ArrayAdd(seam->commands, table.commands.m_count);
                        ArrayAdd(table.commands, cmd);
                        ArrayAdd(group->copies, copy);
                        group->flags |= GROUP_WRITTEN;
                    }
                    ++j;
                    ++locked;
                    continue;
                }
                // Only ordinary vertices mark their bones. A bone that nothing but border vertices
                // use stays unmarked here, so it can be dropped from the skeleton.
                for (u32 k = 0; k < group->boneCount; ++k)
                    MarkUsed(remap, group->bones[k]);
                const u32 next = locked < s.lockedCount ? MdlCombineLoad(s.locked + 12 * locked) : s.vertexCount;
                const u32 index = groupOf(j);
                u32 end = j + 1;
                // A run ends at a change of group, at the next border vertex or at the end. With
                // vertices 0 to 2 in one group, 3 in another and 4 on the border, the copies are 0
                // to 2, 3, and 4 alone.
                while (end < s.vertexCount && end != next && groupOf(end) == index)
                    ++end;
                ArrayAdd(group->copies, ArrayAdd(table.copies, MdlCombineCopy{end - j, j, si, -1, -1}));
                group->flags |= GROUP_WRITTEN;
                j = end;
            }
        }
    }
}

// Gives all written copies of a border point one common bone set, so that they move together. It
// must follow the gathering of every record, because it depends on which bones are marked by then.
void MdlCombineMergeSeamGroups(MdlCombineTable &table, MdlCombineBone *remap) {
    for (MdlCombineSeam *seam : table.seams) {
        u32 bones[MDL_COMBINE_MAX_GROUP_BONES];
        u32 count = 0;
        for (u32 k = 0; k < seam->groups.m_count; ++k) {
            const MdlCombineGroup *group = table.combos[seam->groupCombos[k]]->groups.groups[seam->groups[k]];
            for (u32 b = 0; b < group->boneCount; ++b) {
                const u32 bone = group->bones[b];
                // A border point does not keep a bone alive by itself; it uses those of its bones
                // that something else needs.
                if (!remap[bone].used)
                    continue;
                bool known = false;
                for (u32 u = 0; u < count; ++u)
                    known = known || bones[u] == bone;
                if (known)
                    continue;
                // The first four bones met are kept and further ones are logged and left out, as a
                // group holds no more.
                if (count == MDL_COMBINE_MAX_GROUP_BONES) {
                    LogMsg(2, "too many seam groups for combine");
                    continue;
                }
                bones[count++] = bone;
            }
        }
        // None of the point's bones is used elsewhere, so all of them are marked and the copies
        // keep their own groups. Border points handled later then see these bones as used.
        if (!count) {
            for (u32 k = 0; k < seam->groups.m_count; ++k) {
                const MdlCombineGroup *group = table.combos[seam->groupCombos[k]]->groups.groups[seam->groups[k]];
                for (u32 b = 0; b < group->boneCount; ++b)
                    MarkUsed(remap, group->bones[b]);
            }
            continue;
        }
        for (u32 command : seam->commands) {
            MdlCombineSeamCmd *cmd = table.commands[command];
            MdlCombineGroupSet &set = table.combos[cmd->combo]->groups;
            // This may append a group to the set, but the indices stored before stay valid, since
            // groups are never removed from it.
            const u32 g = MdlCombineFindGroup(set, count, bones);
            if (g != cmd->group) {
                MdlCombineGroup *old = set.groups[cmd->group];
                // Only the owner moves, to the end of the new group's list; the copies merged into
                // it follow through the command. An emptied group loses its written flag but keeps
                // a cloth flag.
                RemoveCopy(old, cmd->owner);
                if (!old->copies.m_count)
                    old->flags &= ~GROUP_WRITTEN;
                ArrayAdd(set.groups[g]->copies, cmd->owner);
            }
            set.groups[g]->flags |= GROUP_WRITTEN;
            cmd->group = g;
        }
    }
}

// Numbers run without gaps over the flagged groups, in list order; the others keep -1. Exactly 256
// groups still fit, as indices 0 to 255. All records are numbered even after one has failed.
bool MdlCombineNumberGroups(MdlCombineTable &table) {
    bool fits = true;
    for (MdlComboSet *combo : table.combos) {
        i32 index = 0;
        for (MdlCombineGroup *group : combo->groups.groups)
            if (group->flags)
                group->index = index++;
        fits = fits && index <= 256;
    }
    return fits;
}

void MdlCombineWriteVertices(MdlCombineTable &table) {
    for (MdlComboSet *combo : table.combos) {
        // Sized for all source vertices and cut at the end, because merged border copies take no
        // room: 100 source vertices with 4 merged copies leave 96.
        ArraySetCountExact(combo->verts, combo->vertexCount * combo->vertexSize);
        u32 out = 0;
        for (const MdlCombineGroup *group : combo->groups.groups)
            for (u32 copyIndex : group->copies) {
                const MdlCombineCopy &copy = table.copies[copyIndex];
                u8 *dst = combo->verts.m_data + (size_t)out * combo->vertexSize;
                memcpy(dst, VertexOf(*combo, copy.submodel, copy.first), (size_t)copy.count * combo->vertexSize);
                for (u32 k = 0; k < copy.count; ++k) {
                    // The vertex still holds its part's group index and must receive the number
                    // from MdlCombineNumberGroups. The remap then leads from the source vertex to
                    // its new place.
                    MdlCombineStore(dst + (size_t)k * combo->vertexSize + VERTEX_GROUP_AT, (u32)group->index);
                    (*combo->remaps[copy.submodel])[copy.first + k] = out + k;
                }
                // A border copy always has a count of 1, so patching the vertex at dst covers it
                // completely.
                if (copy.seam >= 0) {
                    const MdlCombineSeam *seam = table.seams[(u32)copy.seam];
                    memcpy(dst, seam->position, 12);
                    memcpy(dst + VERTEX_NORMAL_AT, seam->normal, 12);
                }
                // Merged copies have no vertex of their own, so their source vertices are mapped
                // to the owner's, and triangles from several submodels meet in it.
                if (copy.command >= 0)
                    for (u32 merged : table.commands[(u32)copy.command]->merged) {
                        const MdlCombineCopy &other = table.copies[merged];
                        (*combo->remaps[other.submodel])[other.first] = out;
                    }
                out += copy.count;
            }
        ASSERT(out <= combo->vertexCount);
        ArrayTruncate(combo->verts, out * combo->vertexSize);
    }
    // Border points and commands are freed here while the copy records remain, so no later step
    // may follow a copy's seam or command index.
    for (MdlCombineSeam *seam : table.seams)
        delete seam;
    ArrayClear(table.seams);
    for (MdlCombineSeamCmd *command : table.commands)
        delete command;
    ArrayClear(table.commands);
}

// Joins the index lists of a record's submodels, in submodel order, translating each index through
// the remap. The vertices must therefore have been written before.
void MdlCombineBuildTriangles(MdlCombineTable &table) {
    for (MdlComboSet *combo : table.combos)
        for (u32 d = 0; d < 3; ++d) {
            if (!combo->indexCounts[d])
                continue;
            ArraySetCountExact(combo->tris[d], combo->indexCounts[d]);
            u32 at = 0;
            for (u32 si = 0; si < combo->submodels.m_count; ++si) {
                const ModelSubmodel &s = *combo->submodels[si];
                const CArray<u32> &vertexRemap = *combo->remaps[si];
                for (u32 i = 0; i < s.indexCount[d]; ++i) {
                    u16 index;
                    memcpy(&index, s.indices[d] + i, 2);
                    // Stored in 16 bits, so a record's vertex numbers must stay below 65536.
                    combo->tris[d][at++] = (u16)vertexRemap[index];
                }
            }
            ASSERT(at == combo->indexCounts[d]);
        }
}

// Measures first and fills afterwards: the submodels point into the block, so it must have its
// final size before any pointer is taken.
void MdlCombineBuildSubmodels(MdlCombineTable &table, const MdlCombineBone *remap, CModelGeom *target) {
    // The submodels' vertices, index lists and group tables in one block,
    // from which the instance build makes the geosets.
    struct Layout {
        u32 vertices, indices[3], groupValues, groupData, groupCount, groupDataCount;
    };
    CArray<Layout> layouts;
    u32 bytes = 0;
    for (const MdlComboSet *combo : table.combos) {
        // Both passes skip the same records, which keeps the layouts and submodels in step.
        if (!combo->verts.m_count)
            continue;
        Layout l = {};
        l.vertices = bytes;
        bytes += combo->verts.m_count;
        for (u32 d = 0; d < 3; ++d) {
            l.indices[d] = bytes;
            // Indices take 2 bytes each, so an odd total can leave the group tables off a 4-byte
            // boundary; that is why they are written with MdlCombineStore.
            bytes += 2 * combo->indexCounts[d];
        }
        for (const MdlCombineGroup *group : combo->groups.groups)
            if (group->flags) {
                ++l.groupCount;
                l.groupDataCount += group->boneCount;
            }
        l.groupValues = bytes;
        bytes += 4 * l.groupCount;
        l.groupData = bytes;
        bytes += 4 * l.groupDataCount;
        ArrayAdd(layouts, l);
    }
    ArraySetCountExact(target->m_submodelData, bytes);
    ArraySetCountExact(target->m_submodels, layouts.m_count);
    u8 *base = target->m_submodelData.m_data;
    u32 k = 0;
    for (const MdlComboSet *combo : table.combos) {
        if (!combo->verts.m_count)
            continue;
        const Layout &l = layouts[k];
        ModelSubmodel &s = target->m_submodels[k++];
        // Clearing also leaves the locked count at 0: the borders are already welded, and the
        // result carries no locked vertices.
        memset(&s, 0, sizeof(s));
        s.material = (u32)combo->combined;
        s.vertexCount = combo->verts.m_count / combo->vertexSize;
        s.grFvf = combo->grFvf;
        s.vertexSize = combo->vertexSize;
        memcpy(base + l.vertices, combo->verts.m_data, combo->verts.m_count);
        s.vertices = base + l.vertices;
        for (u32 d = 0; d < 3; ++d) {
            s.indexCount[d] = combo->indexCounts[d];
            if (combo->indexCounts[d])
                memcpy(base + l.indices[d], combo->tris[d].m_data, 2 * combo->indexCounts[d]);
            s.indices[d] = (const u16 *)(base + l.indices[d]);
        }
        u32 value = 0, data = 0;
        // The same order and the same test as in MdlCombineNumberGroups, so the index stored in a
        // vertex picks the matching entry here.
        for (const MdlCombineGroup *group : combo->groups.groups) {
            if (!group->flags)
                continue;
            MdlCombineStore(base + l.groupValues + 4 * value++, group->boneCount);
            for (u32 b = 0; b < group->boneCount; ++b) {
                // The tables name world transform slots instead of bones. The bones of every
                // flagged group must have been marked and remapped by now, or the slot would still
                // be -1.
                const i32 slot = remap[group->bones[b]].transform;
                ASSERT(slot >= 0);
                MdlCombineStore(base + l.groupData + 4 * data++, (u32)slot);
            }
        }
        s.groupCount = l.groupCount;
        s.groupValues = base + l.groupValues;
        s.groupDataCount = l.groupDataCount;
        s.groupData = base + l.groupData;
        s.locked = base + l.groupData;
    }
    target->m_geoCount = layouts.m_count;
}
