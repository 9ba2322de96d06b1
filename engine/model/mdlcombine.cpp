// The model combination's driver: gathering the parts' objects into
// combination records by material, the merged texture path list and the
// material tables of the result.
#include "engine/model/mdlcombineint.h"

#include "base/rtl/calltrace.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/path.h"
#include "base/rtl/str.h"
#include "engine/gr/grfvf.h"
#include "engine/model/mdlformat.h"

namespace {

constexpr u32 PATH_CHARS = 260;

// The printable name of a model file for log lines.
struct Printable {
    char16_t text[PATH_CHARS];
    explicit Printable(const char16_t *name) { ModelPrintableName(name ? name : u"", text, PATH_CHARS); }
};

void LogLeftOut(const CModelGeom *part, const char *what) {
    LogMsg(2, "Model: combination leaves out %s of '%S'", what, Printable(part->m_fileName).text);
}

// The path's index in the list, added at the end when absent.
u32 PathIndex(MdlCombinePathList &list, const char16_t *path) {
    const u32 hash = StrHashI(path);
    for (u32 i = 0; i < list.paths.m_count; ++i)
        if (list.hashes[i] == hash && !StrCmpI(list.paths[i]->m_data, path))
            return i;
    CArray<char16_t> *copy = new CArray<char16_t>;
    ArrayAddRange(*copy, path, StrLen(path) + 1);
    ArrayAdd(list.paths, copy);
    ArrayAdd(list.hashes, hash);
    list.bytes += StrBytes(path);
    return list.paths.m_count - 1;
}

// A part's texture path in the merged list; layers that draw from one blit
// slot all share the path of the first such layer.
u32 TexPathIndex(MdlCombineTable &table, const char16_t *folder, const char16_t *path, u32 slotWord) {
    const u32 s = slotWord & 0x1F;
    if (s < MDL_COMBINE_BLIT_SLOTS && table.blitPath[s] >= 0)
        return (u32)table.blitPath[s];
    char16_t joined[PATH_CHARS];
    if (folder[0] && PathIsRelative(path))
        PathCombine(joined, folder, path, PATH_CHARS);
    else
        StrCopy(joined, path, PATH_CHARS);
    const u32 index = PathIndex(table.texPaths, joined);
    if (s < MDL_COMBINE_BLIT_SLOTS)
        table.blitPath[s] = (i32)index;
    return index;
}

bool ComboEqual(const MdlComboSet &a, const MdlComboSet &b) {
    if (a.mtlType != b.mtlType || a.visGroup != b.visGroup)
        return false;
    const ModelMaterial &x = a.mtl, &y = b.mtl;
    if (x.flags != y.flags || x.flags2 != y.flags2 || x.blend != y.blend || x.nameHash != y.nameHash ||
        x.textureCount != y.textureCount || x.pixelShader != y.pixelShader)
        return false;
    for (u32 i = 0; i < a.layerCount; ++i) {
        const MdlComboLayer &l = a.layers[i], &m = b.layers[i];
        if (a.texPathIndex[i] != b.texPathIndex[i] || l.pathWord != m.pathWord ||
            (l.address & 0x1F) != (m.address & 0x1F) || l.flags != m.flags || l.array != m.array ||
            l.transformHash != m.transformHash || l.operation != m.operation)
            return false;
    }
    return true;
}

// The combination record of a part's material in a visibility group, new
// or existing; null when the material is left out.
MdlComboSet *FindComboSet(MdlCombineTable &table, const CModelGeom *part, u32 mtlIndex, u32 geometryFlags,
                          u32 visGroup, const HGrTexture *blitTextures) {
    char16_t folder[PATH_CHARS] = {};
    if (!ExtractArchiveFileId(part->m_fileName))
        PathGetDirectory(folder, part->m_fileName, PATH_CHARS);
    if (mtlIndex >= part->m_mtlCount) {
        // Materials from material files are not merged; their objects go.
        LogLeftOut(part, "a material-file material");
        return nullptr;
    }
    const ModelMaterial &m = part->m_mtls[mtlIndex];
    if (m.textureCount >= MDL_COMBINE_MAX_LAYERS || m.firstTexture + m.textureCount > part->m_texCount) {
        LogLeftOut(part, "a material with too many layers");
        return nullptr;
    }
    auto layerWord = [&](u32 array, u32 i) { return part->m_texArrays[array][m.firstTexture + i]; };
    for (u32 i = 0; i < m.textureCount; ++i) {
        const u32 s = layerWord(MODEL_TEX_ADDRESS, i) & 0x1F;
        if ((geometryFlags & MODEL_GEOMETRY_FLAG_CHANGED) && s < MDL_COMBINE_BLIT_SLOTS &&
            !(blitTextures && blitTextures[s]))
            return nullptr;
        if ((layerWord(MODEL_TEX_FILE, i) & 0x7F) >= part->m_textureNames.names.m_count) {
            LogLeftOut(part, "a material without its texture name");
            return nullptr;
        }
    }
    MdlComboSet *combo = new MdlComboSet;
    combo->mtlType = 0;
    combo->mtl = m;
    combo->layerCount = m.textureCount;
    combo->visGroup = visGroup;
    u32 hash = m.flags;
    for (u32 i = 0; i < m.textureCount; ++i) {
        MdlComboLayer &l = combo->layers[i];
        l = {layerWord(MODEL_TEX_ADDRESS, i), layerWord(MODEL_TEX_FLAGS, i), layerWord(MODEL_TEX_ARRAY, i),
             layerWord(MODEL_TEX_TRANSFORM, i), layerWord(MODEL_TEX_OPERATION, i), layerWord(MODEL_TEX_FILE, i)};
        combo->texPathIndex[i] =
            TexPathIndex(table, folder, part->m_textureNames.names[l.pathWord & 0x7F], l.address);
        hash = MdlCombineRotl3(hash ^ l.operation ^ l.flags);
    }
    combo->hash = hash;
    for (MdlComboSet *other : table.combos)
        if (other->hash == hash && ComboEqual(*other, *combo)) {
            delete combo;
            return other;
        }
    // Blit slots count once the material is part of the result.
    for (u32 i = 0; i < combo->layerCount; ++i) {
        const u32 s = combo->layers[i].address & 0x1F;
        if (s < MDL_COMBINE_BLIT_SLOTS && !table.blitUsed[s]) {
            table.blitUsed[s] = 1;
            ++table.blitCount;
        }
    }
    ArrayAdd(table.combos, combo);
    ++table.layeredMtlCount;
    table.shaderCount += combo->layerCount;
    return combo;
}

// Whether every bone a submodel's groups name is a bone of the skeleton
// and its group values use its group data exactly, four bones at most each.
bool SubmodelGroupsSound(const ModelSubmodel &s, u32 boneCount) {
    u32 used = 0;
    for (u32 g = 0; g < s.groupCount; ++g) {
        const u32 n = ModelSubmodelGroupValue(s, g);
        if (!n || n > MDL_COMBINE_MAX_GROUP_BONES)
            return false;
        used += n;
    }
    if (used != s.groupDataCount)
        return false;
    for (u32 d = 0; d < s.groupDataCount; ++d)
        if (ModelSubmodelGroupData(s, d) >= boneCount)
            return false;
    // Border records in ascending vertex order inside the submodel.
    for (u32 k = 0; k < s.lockedCount; ++k) {
        const u32 v = MdlCombineLoad(s.locked + 12 * k);
        if (v >= s.vertexCount || (k && v <= MdlCombineLoad(s.locked + 12 * (k - 1))))
            return false;
    }
    return true;
}

bool ClothBonesSound(const u8 *cloth, u32 boneCount) {
    const u32 a = MdlCombineLoad(cloth + MDL_CLOTH_OFS_GROUPS), b = MdlCombineLoad(cloth + MDL_CLOTH_OFS_TRANSFORMS);
    u64 sum = 0;
    for (u32 i = 0; i < a; ++i) {
        const u32 n = MdlCombineLoad(cloth + MDL_CLOTH_HEADER_BYTES + 4 * i);
        if (!n || n > MDL_COMBINE_MAX_GROUP_BONES)
            return false;
        sum += n;
    }
    if (sum != b)
        return false;
    for (u32 i = 0; i < b; ++i)
        if (MdlCombineLoad(cloth + MDL_CLOTH_HEADER_BYTES + 4 * a + 4 * i) >= boneCount)
            return false;
    const u8 *anchors = cloth + MdlCombineClothAnchorsAt(cloth);
    const u32 r = MdlCombineLoad(cloth + MDL_CLOTH_OFS_ANCHORS);
    for (u32 i = 0; i < r; ++i)
        if (MdlCombineLoad(anchors + MDL_CLOTH_ANCHOR_BYTES * i) >= boneCount)
            return false;
    return true;
}

void GatherPart(MdlCombineTable &table, CModelGeom *part, const CModelSkel *skel, const HGrTexture *blitTextures,
                CModelGeom *target) {
    const u32 boneCount = skel->m_bones.m_count;
    // Visibility numbers of the part's submodels, clouds and cloths.
    CArray<u8> subVis, cloudVis, clothVis;
    ArraySetCountExact(subVis, part->m_geoCount);
    ArraySetCountExact(cloudVis, part->m_cloudCount);
    ArraySetCountExact(clothVis, Count(part->m_cloths));
    MemZero(subVis.m_data, subVis.m_count);
    MemZero(cloudVis.m_data, cloudVis.m_count);
    MemZero(clothVis.m_data, clothVis.m_count);
    for (u32 g = 0; g < Count(part->m_visGroups) && g < 255; ++g) {
        const u8 *list = ModelRecordAt(part->m_visGroups, g);
        const u32 n = MdlCombineLoad(list);
        for (u32 k = 0; k < n; ++k) {
            const u32 kind = MdlCombineLoad(list + 4 + 8 * k), index = MdlCombineLoad(list + 8 + 8 * k);
            if (kind == 0 && index < subVis.m_count)
                subVis[index] = (u8)(g + 1);
            else if (kind == 2 && index < cloudVis.m_count)
                cloudVis[index] = (u8)(g + 1);
            else if (kind == 4 && index < clothVis.m_count)
                clothVis[index] = (u8)(g + 1);
            else if (kind == 1)
                LogMsg(2, "unsupported visobject");
        }
    }
    target->m_fileFlags |= part->m_fileFlags;
    target->m_geometryFlags |= part->m_geometryFlags;
    if (part->m_lightCount)
        LogLeftOut(part, "its lights");
    if (part->m_lightningCount || part->m_streakCount)
        LogLeftOut(part, "its lightnings and streaks");

    // Clouds: each with its emitters and the next obstacles.
    const u8 *clouds = part->m_sClouds.m_data;
    const u8 *emitters = clouds + (size_t)part->m_cloudCount * MDL_CLOUD_BYTES;
    const u8 *planes = emitters + (size_t)part->m_emitterCount * MDL_EMITTER_BYTES;
    const u8 *drags = planes + (size_t)part->m_obstacleCount * 16;
    const u8 *kinds = drags + (size_t)part->m_obstacleCount * 4;
    u32 emitter = 0, obstacle = 0;
    for (u32 c = 0; c < part->m_cloudCount; ++c) {
        const u8 *cloud = clouds + (size_t)c * MDL_CLOUD_BYTES;
        const u32 ownEmitters = MdlCombineLoad(cloud + MDL_CLOUD_OFS_EMITTERS);
        u32 ownObstacles = MdlCombineLoad(cloud + MDL_CLOUD_OFS_OBSTACLES);
        if (ownObstacles > part->m_obstacleCount - obstacle)
            ownObstacles = part->m_obstacleCount - obstacle;
        const u32 firstEmitter = emitter, firstObstacle = obstacle;
        emitter += ownEmitters;
        obstacle += ownObstacles;
        const i32 bone = (i32)MdlCombineLoad(cloud + MDL_CLOUD_OFS_BONE);
        bool sound = bone < (i32)boneCount;
        for (u32 e = firstEmitter; e < emitter; ++e)
            sound = sound && MdlCombineLoad(emitters + (size_t)e * MDL_EMITTER_BYTES) < boneCount;
        if (!sound) {
            LogLeftOut(part, "a cloud on a bone the skeleton lacks");
            continue;
        }
        MdlComboSet *combo = FindComboSet(table, part, MdlCombineLoad(cloud + MDL_CLOUD_OFS_MATERIAL),
                                          target->m_geometryFlags, cloudVis[c], blitTextures);
        if (!combo)
            continue;
        ArrayAddRange(combo->clouds, cloud, MDL_CLOUD_BYTES);
        ArrayAddRange(combo->emitters, emitters + (size_t)firstEmitter * MDL_EMITTER_BYTES,
                      (emitter - firstEmitter) * MDL_EMITTER_BYTES);
        for (u32 o = firstObstacle; o < obstacle; ++o) {
            ArrayAddRange(combo->obPlanes, planes + 16 * o, 16);
            ArrayAdd(combo->obDrags, MdlCombineLoad(drags + 4 * o));
            ArrayAdd(combo->obTypes, MdlCombineLoad(kinds + 4 * o));
        }
    }

    for (u32 i = 0; i < Count(part->m_cloths); ++i) {
        const u8 *cloth = ModelRecordAt(part->m_cloths, i);
        if (!ClothBonesSound(cloth, boneCount)) {
            LogLeftOut(part, "a cloth on bones the skeleton lacks");
            continue;
        }
        MdlComboSet *combo = FindComboSet(table, part, MdlCombineLoad(cloth + MDL_CLOTH_OFS_MATERIAL),
                                          target->m_geometryFlags, clothVis[i], blitTextures);
        if (!combo)
            continue;
        const u32 end = i + 1 < Count(part->m_cloths) ? part->m_cloths.offsets[i + 1] : part->m_cloths.data.m_count;
        ArrayAdd(combo->cloths, cloth);
        ArrayAdd(combo->clothBytes, end - part->m_cloths.offsets[i]);
    }

    for (u32 i = 0; i < part->m_geoCount; ++i) {
        const ModelSubmodel &s = part->m_submodels[i];
        const u32 fvf = s.grFvf;
        if (!(fvf & GR_FVF_POSITION) || !(fvf & GR_FVF_GROUP) || !(fvf & GR_FVF_NORMAL) || (fvf & GR_FVF_DIFFUSE) ||
            !SubmodelGroupsSound(s, boneCount)) {
            LogLeftOut(part, "a submodel it cannot skin");
            continue;
        }
        MdlComboSet *combo = FindComboSet(table, part, s.material, target->m_geometryFlags, subVis[i], blitTextures);
        if (!combo)
            continue;
        if (combo->submodels.m_count && combo->grFvf != fvf) {
            LogLeftOut(part, "a submodel in another vertex format");
            continue;
        }
        // Indices are 16 bits: a merged submodel stays within them.
        if (combo->vertexCount + s.vertexCount > 0x10000) {
            LogLeftOut(part, "a submodel beyond the merged vertex limit");
            continue;
        }
        combo->grFvf = fvf;
        combo->vertexSize = s.vertexSize;
        ArrayAdd(combo->submodels, &s);
        combo->vertexCount += s.vertexCount;
        for (u32 d = 0; d < 3; ++d)
            combo->indexCounts[d] += s.indexCount[d];
    }
}

// One block of names: the characters, then a pointer to each.
void BuildNames(const MdlCombinePathList &list, ModelNames &out) {
    ArrayClear(out.text);
    ArrayClear(out.names);
    ArraySetCountExact(out.text, list.bytes / 2);
    u32 at = 0;
    for (const CArray<char16_t> *path : list.paths) {
        MemCopy(out.text.m_data + at, path->m_data, path->m_count * 2);
        at += path->m_count;
    }
    at = 0;
    for (const CArray<char16_t> *path : list.paths) {
        ArrayAdd(out.names, (const char16_t *)(out.text.m_data + at));
        at += path->m_count;
    }
}

void BuildLayeredMtls(MdlCombineTable &table, CModelGeom *target) {
    ArraySetCountExact(target->m_mtls, table.layeredMtlCount);
    for (u32 t = 0; t < MODEL_TEX_ARRAYS; ++t)
        ArraySetCountExact(target->m_texArrays[t], table.shaderCount);
    u32 mtl = 0, layer = 0;
    for (const MdlComboSet *combo : table.combos) {
        if (combo->mtlType)
            continue;
        ModelMaterial &m = target->m_mtls[mtl++];
        m = combo->mtl;
        m.resolved = 0;
        m.firstTexture = layer;
        for (u32 i = 0; i < combo->layerCount; ++i, ++layer) {
            const MdlComboLayer &l = combo->layers[i];
            target->m_texArrays[MODEL_TEX_ADDRESS][layer] = l.address & 0x1F;
            target->m_texArrays[MODEL_TEX_FLAGS][layer] = l.flags;
            target->m_texArrays[MODEL_TEX_ARRAY][layer] = l.array;
            target->m_texArrays[MODEL_TEX_TRANSFORM][layer] = l.transformHash;
            target->m_texArrays[MODEL_TEX_RESERVED][layer] = 0;
            target->m_texArrays[MODEL_TEX_OPERATION][layer] = l.operation;
            target->m_texArrays[MODEL_TEX_FILE][layer] = (l.pathWord & ~0x7Fu) | combo->texPathIndex[i];
        }
    }
    ASSERT(mtl == table.layeredMtlCount && layer == table.shaderCount);
    target->m_mtlCount = table.layeredMtlCount;
    target->m_texCount = table.shaderCount;
    target->m_texVariant = table.blitCount;
}

} // namespace

MdlComboSet::~MdlComboSet() {
    for (CArray<u32> *list : clothGroups)
        delete list;
    for (CArray<u32> *list : submodelGroups)
        delete list;
    for (CArray<u32> *list : remaps)
        delete list;
}

MdlCombinePathList::~MdlCombinePathList() {
    for (CArray<char16_t> *path : paths)
        delete path;
}

MdlCombineTable::~MdlCombineTable() {
    for (MdlComboSet *combo : combos)
        delete combo;
    for (MdlCombineSeam *seam : seams)
        delete seam;
    for (MdlCombineSeamCmd *command : commands)
        delete command;
}

u32 MdlCombineClothAnchorsAt(const u8 *p) {
    const u32 a = MdlCombineLoad(p), b = MdlCombineLoad(p + 4);
    const u32 flags = p[MDL_CLOTH_OFS_FLAGS];
    const u32 sets = p[MDL_CLOTH_OFS_TEX_SETS];
    u16 v16;
    memcpy(&v16, p + MDL_CLOTH_OFS_VERTICES, 2);
    const u32 v = v16, i = MdlCombineLoad(p + MDL_CLOTH_OFS_INDICES), k = MdlCombineLoad(p + MDL_CLOTH_OFS_LOCKED);
    const u32 perVertex = (flags & MDL_CLOTH_SOFT_LOCKS) ? v : k;
    return MDL_CLOTH_HEADER_BYTES + 4 * (a + b + perVertex) + v * (12 + 8 * sets) + 2 * i;
}

void MdlCombineModels(CModelGeom *target, u32 partCount, CModelGeom *const *parts, CModelSkel *skel,
                      const HGrTexture *blitTextures, u32 *words) {
    CallTraceNote("MdlCombineModels");
    target->m_headerWords[0] = skel->m_headerWords[0];
    target->m_headerWords[1] = skel->m_headerWords[1];
    MdlCombineTable table;
    table.skelName = skel->m_fileName;
    for (u32 i = 0; i < partCount; ++i) {
        CModelGeom *part = parts[i];
        if (part->m_headerWords[0] != skel->m_headerWords[0] || part->m_headerWords[1] != skel->m_headerWords[1]) {
            words[i] = 0;
            continue;
        }
        words[i] = part->m_fileFlags;
        GatherPart(table, part, skel, blitTextures, target);
    }

    const u32 boneCount = skel->m_bones.m_count;
    CArray<MdlCombineBone> remap;
    ArraySetCountExact(remap, boneCount);
    for (MdlCombineBone &bone : remap)
        bone = MdlCombineBone();
    MdlCombineBuildGroups(table, remap.m_data);
    MdlCombineGatherVertices(table, remap.m_data);
    MdlCombineMergeSeamGroups(table, remap.m_data);
    if (!MdlCombineNumberGroups(table))
        LogMsg(2, "Too many groups for '%S'", Printable(skel->m_fileName).text);

    // The skeleton copy: action points, kept bones, deformers.
    const bool emittersOnly = (target->m_geometryFlags & MODEL_GEOMETRY_FLAG_CHANGED) != 0;
    CArray<u32> emitterPoints, ownPoints;
    CArray<ModelActionPointDef> ownDefs;
    MdlCombineBuildActionPoints(table, skel, remap.m_data, emittersOnly, &emitterPoints, &ownPoints, &ownDefs);
    u32 slots = 0;
    MdlCombineRemapBones(boneCount, skel->m_bones.m_data, remap.m_data, &skel->m_animWord, &slots);
    MdlCombineBuildBones(remap.m_data, boneCount, skel);
    MdlCombineRemapDeformers(remap.m_data, boneCount, skel);
    // Lineage skeletons are shared records of their own files: their bone
    // tables follow the combination only when the instance owns them.
    for (CModelSkel *lineage : skel->m_lineage)
        if (lineage && !lineage->m_hashLink.IsLinked() && lineage->m_bones.m_count == boneCount) {
            MdlCombineBuildBones(remap.m_data, boneCount, lineage);
            MdlCombineRemapDeformers(remap.m_data, boneCount, lineage);
        }

    MdlCombineBuildVisLists(table, skel, emittersOnly, ownDefs, ownPoints, target);
    BuildNames(table.texPaths, target->m_textureNames);
    u32 combined = 0;
    for (MdlComboSet *combo : table.combos)
        combo->combined = (i32)combined++;
    BuildLayeredMtls(table, target);
    MdlCombineFilterTexAnims(target, skel);

    MdlCombineWriteVertices(table);
    MdlCombineBuildTriangles(table);
    MdlCombineBuildSubmodels(table, remap.m_data, target);
    MdlCombineBuildClouds(table, remap.m_data, emitterPoints, target);
    MdlCombineBuildCloths(table, remap.m_data, target);
    target->m_transformCount = (target->m_geometryFlags & MODEL_GEOMETRY_FLAG_WORLD_SPACE) ? slots : 0;
    if (target->m_cloudCount || Count(target->m_cloths))
        target->m_geometryFlags |= MODEL_GEOMETRY_FLAG_EFFECTS;
}
