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

// Buffers and the limits passed with them share this one size in characters, so a buffer of
// another size must not be mixed in here.
constexpr u32 PATH_CHARS = 260;

// The printable name of a model file for log lines.
struct Printable {
    // The text lives inside the object. The log calls use a temporary, which lasts until the end
    // of the full expression, so .text is valid for that call but must not be kept afterwards.
    char16_t text[PATH_CHARS];
    explicit Printable(const char16_t *name) { ModelPrintableName(name ? name : u"", text, PATH_CHARS); }
};

// Leaving something out is not an error: the caller skips that one object or material, and the
// rest of the combination goes on.
void LogLeftOut(const CModelGeom *part, const char *what) {
    LogMsg(2, "Model: combination leaves out %s of '%S'", what, Printable(part->m_fileName).text);
}

// The path's index in the list, added at the end when absent.
u32 PathIndex(MdlCombinePathList &list, const char16_t *path) {
    // The hash rejects most entries before the string compare; the compare still decides, since
    // two different paths can share a hash. It ignores case, so 'A.tex' and 'a.tex' get one index.
    const u32 hash = StrHashI(path);
    for (u32 i = 0; i < list.paths.m_count; ++i)
        if (list.hashes[i] == hash && !StrCmpI(list.paths[i]->m_data, path))
            return i;
    // The copy includes the terminator, which BuildNames relies on when it lays the paths end to
    // end. The paths and hashes arrays must grow together, because one index reads both.
    CArray<char16_t> *copy = new CArray<char16_t>;
    ArrayAddRange(*copy, path, StrLen(path) + 1);
    ArrayAdd(list.paths, copy);
    ArrayAdd(list.hashes, hash);
    // BuildNames sizes its character block at bytes / 2, so this sum must cover each path's
    // terminator as well as its characters.
    list.bytes += StrBytes(path);
    // Entries are appended and not moved or removed, so an index handed out earlier stays valid
    // while later parts are gathered.
    return list.paths.m_count - 1;
}

// A part's name joined to the part's folder when it is relative.
void JoinPath(const char16_t *folder, const char16_t *path, char16_t *joined) {
    // An empty folder means there is nothing to join: the path is then copied as it stands, even
    // when it is relative.
    if (folder[0] && PathIsRelative(path))
        PathCombine(joined, folder, path, PATH_CHARS);
    else
        StrCopy(joined, path, PATH_CHARS);
}

// A part's texture path in the merged list; layers that draw from one blit
// slot all share the path of the first such layer.
u32 TexPathIndex(MdlCombineTable &table, const char16_t *folder, const char16_t *path, u32 slotWord) {
    // The low five bits of the address word are the layer's slot; values below
    // MDL_COMBINE_BLIT_SLOTS are blit slots. A negative blitPath entry means that no layer has
    // claimed the slot yet.
    const u32 s = slotWord & 0x1F;
    if (s < MDL_COMBINE_BLIT_SLOTS && table.blitPath[s] >= 0)
        return (u32)table.blitPath[s];
    char16_t joined[PATH_CHARS];
    JoinPath(folder, path, joined);
    const u32 index = PathIndex(table.texPaths, joined);
    // The first layer on a blit slot fixes its path for the whole combination. Later layers on
    // that slot return above, before their own path is looked at.
    if (s < MDL_COMBINE_BLIT_SLOTS)
        table.blitPath[s] = (i32)index;
    return index;
}

// Decides whether two records can be drawn as one material. FindComboSet calls it after the hashes
// match, and both records must already have their visibility group and merged texture indices set,
// since these are compared here.
bool ComboEqual(const MdlComboSet &a, const MdlComboSet &b) {
    if (a.mtlType != b.mtlType || a.visGroup != b.visGroup || a.layerCount != b.layerCount)
        return false;
    if (a.mtlType == MDL_COMBINE_BINARY_MTL) {
        // The part's own name index decides, as its record words do; the
        // merged file must agree too, or two files that share a hash value
        // would draw with one.
        const ModelBinaryMaterial &x = a.binary, &y = b.binary;
        // The raw records are compared byte for byte, so values that are never unpacked into
        // ModelBinaryMaterial also have to match.
        const u8 *rx = IModelBinaryRecord(a.part, a.binaryIndex), *ry = IModelBinaryRecord(b.part, b.binaryIndex);
        if (x.nameIndex != y.nameIndex || a.binaryPath != b.binaryPath ||
            memcmp(rx, ry, MDL_BINARY_MATERIAL_ENTRY_BYTES) ||
            x.endConst - x.firstConst != y.endConst - y.firstConst || x.transformCount != y.transformCount)
            return false;
        // Just the slot bits of the address are compared, as the writers below use no others. The
        // path word is compared whole, including the index into the part's own names.
        for (u32 i = 0; i < a.layerCount; ++i) {
            const MdlComboLayer &l = a.layers[i], &m = b.layers[i];
            if (a.texPathIndex[i] != b.texPathIndex[i] || l.pathWord != m.pathWord ||
                (l.address & 0x1F) != (m.address & 0x1F) || l.flags != m.flags)
                return false;
        }
        // Each side counts from its own firstConst, because the same material usually sits at
        // different positions in two parts. Only the number of constants, their order and their
        // contents matter. The count was found equal above, so one bound serves both.
        for (u32 c = 0; c < x.endConst - x.firstConst; ++c) {
            u32 fx, hx, fy, hy;
            const char *nx, *ny;
            IModelBinaryConstant(a.part, x.firstConst + c, &fx, &hx, &nx);
            IModelBinaryConstant(b.part, y.firstConst + c, &fy, &hy, &ny);
            if (fx != fy || hx != hy || strcmp(nx, ny))
                return false;
        }
        for (u32 t = 0; t < x.transformCount; ++t) {
            u32 fx, hx, fy, hy;
            IModelBinaryTransform(a.part, x.firstTransform + t, &fx, &hx);
            IModelBinaryTransform(b.part, y.firstTransform + t, &fy, &hy);
            if (fx != fy || hx != hy)
                return false;
        }
        return true;
    }
    // firstTexture and resolved are deliberately outside this comparison: the first depends on
    // where the part stores its layers, and BuildLayeredMtls rewrites both.
    const ModelMaterial &x = a.mtl, &y = b.mtl;
    if (x.flags != y.flags || x.flags2 != y.flags2 || x.blend != y.blend || x.nameHash != y.nameHash ||
        x.textureCount != y.textureCount || x.pixelShader != y.pixelShader)
        return false;
    // Two layers that reach the same merged file through different indices of their own parts, say
    // 2 and 5, differ in their path words and so stay separate materials.
    for (u32 i = 0; i < a.layerCount; ++i) {
        const MdlComboLayer &l = a.layers[i], &m = b.layers[i];
        if (a.texPathIndex[i] != b.texPathIndex[i] || l.pathWord != m.pathWord ||
            (l.address & 0x1F) != (m.address & 0x1F) || l.flags != m.flags || l.array != m.array ||
            l.transformHash != m.transformHash || l.operation != m.operation)
            return false;
    }
    return true;
}

// Whether a material's layers can be merged: false, with a log line, for a
// layer whose texture the part does not name; false, silently, under a
// geometry change for a layer on a blit slot the instance has no texture for.
bool LayersUsable(const CModelGeom *part, const MdlComboLayer *layers, u32 count, u32 geometryFlags,
                  const HGrTexture *blitTextures) {
    for (u32 i = 0; i < count; ++i) {
        const u32 s = layers[i].address & 0x1F;
        // A slot at or above MDL_COMBINE_BLIT_SLOTS is not a blit slot and passes this test. A
        // null blitTextures array counts as having no texture for any slot.
        if ((geometryFlags & MODEL_GEOMETRY_FLAG_CHANGED) && s < MDL_COMBINE_BLIT_SLOTS &&
            !(blitTextures && blitTextures[s]))
            return false;
        // The low seven bits index the part's texture names: a path word of 0x85 gives index 5 and
        // needs at least six names. FindComboSet reads the name with the same mask and no further
        // check, so this test has to come first.
        if ((layers[i].pathWord & 0x7F) >= part->m_textureNames.names.m_count) {
            LogLeftOut(part, "a material without its texture name");
            return false;
        }
    }
    return true;
}

// A new combination record of a part's standard material, or null when it
// is left out.
MdlComboSet *NewLayeredCombo(const CModelGeom *part, u32 mtlIndex, u32 geometryFlags,
                             const HGrTexture *blitTextures) {
    const ModelMaterial &m = part->m_mtls[mtlIndex];
    // The layers are copied into a fixed stack array, and their range must lie inside the part's
    // texture arrays; both are settled before the first read.
    if (m.textureCount >= MDL_COMBINE_MAX_LAYERS || m.firstTexture + m.textureCount > part->m_texCount) {
        LogLeftOut(part, "a material with too many layers");
        return nullptr;
    }
    MdlComboLayer layers[MDL_COMBINE_MAX_LAYERS];
    for (u32 i = 0; i < m.textureCount; ++i) {
        // Layer data is stored as one array per property, so layer i of this material sits at
        // firstTexture + i in each of them.
        auto word = [&](u32 array) { return part->m_texArrays[array][m.firstTexture + i]; };
        // The initialiser is positional: address, flags, array, transform hash, operation, path
        // word. Reordering the fields of MdlComboLayer would mix these up.
        layers[i] = {word(MODEL_TEX_ADDRESS),   word(MODEL_TEX_FLAGS),     word(MODEL_TEX_ARRAY),
                     word(MODEL_TEX_TRANSFORM), word(MODEL_TEX_OPERATION), word(MODEL_TEX_FILE)};
    }
    if (!LayersUsable(part, layers, m.textureCount, geometryFlags, blitTextures))
        return nullptr;
    // Allocated only after the checks have passed, so the early returns have nothing to free. The
    // visibility group, texture indices and hash are still unset; FindComboSet fills them in.
    MdlComboSet *combo = new MdlComboSet;
    combo->mtlType = 0;
    combo->mtl = m;
    combo->layerCount = m.textureCount;
    for (u32 i = 0; i < m.textureCount; ++i)
        combo->layers[i] = layers[i];
    return combo;
}

// A new combination record of a part's material-file material, or null
// when it is left out.
MdlComboSet *NewBinaryCombo(MdlCombineTable &table, const CModelGeom *part, const char16_t *folder, u32 index,
                            u32 geometryFlags, const HGrTexture *blitTextures) {
    ModelBinaryMaterial b;
    IModelBinaryMaterial(part, index, &b);
    // Checked before the layer loop, which writes b.layerCount entries into the fixed array.
    if (b.layerCount > MDL_COMBINE_MAX_LAYERS) {
        LogLeftOut(part, "a material with too many layers");
        return nullptr;
    }
    if (b.nameIndex >= part->m_binaryNames.names.m_count) {
        LogLeftOut(part, "a material without its material file");
        return nullptr;
    }
    // Zeroed because this material kind fills just the path word, address and flags; the remaining
    // fields would otherwise hold stack garbage.
    MdlComboLayer layers[MDL_COMBINE_MAX_LAYERS] = {};
    for (u32 i = 0; i < b.layerCount; ++i) {
        IModelBinaryLayer(part, b.firstLayer + i, &layers[i].pathWord, &layers[i].address);
        layers[i].flags = IModelBinaryLayerFlags(part, b.firstLayer + i);
    }
    if (!LayersUsable(part, layers, b.layerCount, geometryFlags, blitTextures))
        return nullptr;
    char16_t joined[PATH_CHARS];
    JoinPath(folder, part->m_binaryNames.names[b.nameIndex], joined);
    // The file name goes into a list of its own, apart from the texture paths, and its index later
    // becomes byte 1 of the stored record. Index 255 is the last that fits.
    const u32 path = PathIndex(table.binaryPaths, joined);
    // The stored record names its file in one byte.
    if (path > 0xFF) {
        LogLeftOut(part, "a material beyond the material file limit");
        return nullptr;
    }
    MdlComboSet *combo = new MdlComboSet;
    combo->mtlType = MDL_COMBINE_BINARY_MTL;
    // The part and index are kept because the raw record, constants and transforms are not copied.
    // ComboEqual and BuildBinaryMtls read them from the part again, so the part must stay loaded
    // and unchanged until the combination is finished.
    combo->part = part;
    combo->binaryIndex = index;
    combo->binary = b;
    combo->binaryPath = path;
    combo->layerCount = b.layerCount;
    for (u32 i = 0; i < b.layerCount; ++i)
        combo->layers[i] = layers[i];
    return combo;
}

// The combination record of a part's material in a visibility group, new
// or existing; null when the material is left out.
MdlComboSet *FindComboSet(MdlCombineTable &table, const CModelGeom *part, u32 mtlIndex, u32 geometryFlags,
                          u32 visGroup, const HGrTexture *blitTextures) {
    // For a part that comes from an archive the folder stays empty, so JoinPath leaves its texture
    // and material names unjoined.
    char16_t folder[PATH_CHARS] = {};
    if (!ExtractArchiveFileId(part->m_fileName))
        PathGetDirectory(folder, part->m_fileName, PATH_CHARS);
    MdlComboSet *combo = nullptr;
    // Material indices run through the standard materials first and then the material-file ones.
    // With 5 standard and 3 material-file materials, index 6 is material-file material 1, and
    // index 8 names nothing.
    if (mtlIndex < part->m_mtlCount)
        combo = NewLayeredCombo(part, mtlIndex, geometryFlags, blitTextures);
    else if (mtlIndex - part->m_mtlCount < part->m_binaryMtlCount)
        combo = NewBinaryCombo(table, part, folder, mtlIndex - part->m_mtlCount, geometryFlags, blitTextures);
    else
        LogLeftOut(part, "an object without its material");
    if (!combo)
        return nullptr;
    // The group is not part of the hash but ComboEqual compares it, so the same material in two
    // visibility groups gives two records that can be shown and hidden separately.
    combo->visGroup = visGroup;
    const bool binary = combo->mtlType == MDL_COMBINE_BINARY_MTL;
    // The seed and the layer terms come from values ComboEqual also compares, so equal records get
    // equal hashes. Hashing something ComboEqual ignores would make duplicates go unnoticed.
    u32 hash = binary ? combo->binaryPath : combo->mtl.flags;
    for (u32 i = 0; i < combo->layerCount; ++i) {
        const MdlComboLayer &l = combo->layers[i];
        combo->texPathIndex[i] =
            TexPathIndex(table, folder, part->m_textureNames.names[l.pathWord & 0x7F], l.address);
        // The path words name their texture in seven bits.
        if (combo->texPathIndex[i] > 0x7F) {
            LogLeftOut(part, "a material beyond the texture name limit");
            delete combo;
            return nullptr;
        }
        // The rotation makes the order of the layers count, so the same layers in another order
        // normally hash differently.
        hash = MdlCombineRotl3(hash ^ (binary ? combo->texPathIndex[i] : l.operation ^ l.flags));
    }
    combo->hash = hash;
    // When an equal record exists the new one is thrown away and the caller adds its geometry to
    // the old one. This sharing is what merges objects of different parts.
    for (MdlComboSet *other : table.combos)
        if (other->hash == hash && ComboEqual(*other, *combo)) {
            delete combo;
            return other;
        }
    // Blit slots count once the material is part of the result.
    for (u32 i = 0; i < combo->layerCount; ++i) {
        // blitUsed keeps a slot from being counted twice; the total becomes the result's texture
        // variant in BuildLayeredMtls.
        const u32 s = combo->layers[i].address & 0x1F;
        if (s < MDL_COMBINE_BLIT_SLOTS && !table.blitUsed[s]) {
            table.blitUsed[s] = 1;
            ++table.blitCount;
        }
    }
    // From here the table owns the record and its destructor deletes it. Callers get a pointer
    // they must not free.
    ArrayAdd(table.combos, combo);
    // These totals size the result's tables, so they are raised only for a record that was really
    // added. Counting a reused one would leave unfilled entries at the end.
    if (binary) {
        ++table.binaryMtlCount;
        table.binaryTextureCount += combo->layerCount;
        table.binaryConstCount += combo->binary.endConst - combo->binary.firstConst;
        table.binaryTransformCount += combo->binary.transformCount;
    } else {
        ++table.layeredMtlCount;
        table.shaderCount += combo->layerCount;
    }
    return combo;
}

// Whether every bone a submodel's groups name is a bone of the skeleton
// and its group values use its group data exactly, four bones at most each.
bool SubmodelGroupsSound(const ModelSubmodel &s, u32 boneCount) {
    // The group values say how many entries of the group data each group takes, one after another.
    // Values 2, 3 and 1 need exactly 6 entries; more or fewer and the submodel is refused.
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
        // Border records are 12 bytes and start with their vertex number. The comparison is
        // strict, so a repeated vertex fails just as a descending one does.
        const u32 v = MdlCombineLoad(s.locked + 12 * k);
        if (v >= s.vertexCount || (k && v <= MdlCombineLoad(s.locked + 12 * (k - 1))))
            return false;
    }
    return true;
}

// The cloth counterpart of SubmodelGroupsSound: checks the bone counts per group, the bone list
// they divide up, and the bones of the anchors, so that a cloth naming a bone outside the skeleton
// is left out before it gets a material record.
bool ClothBonesSound(const u8 *cloth, u32 boneCount) {
    const u32 a = MdlCombineLoad(cloth + MDL_CLOTH_OFS_GROUPS), b = MdlCombineLoad(cloth + MDL_CLOTH_OFS_TRANSFORMS);
    // Summed in 64 bits, so a very large group count cannot wrap round to a total that happens to
    // equal b.
    u64 sum = 0;
    for (u32 i = 0; i < a; ++i) {
        const u32 n = MdlCombineLoad(cloth + MDL_CLOTH_HEADER_BYTES + 4 * i);
        if (!n || n > MDL_COMBINE_MAX_GROUP_BONES)
            return false;
        sum += n;
    }
    // The group sizes must divide the bone list exactly. Two groups of 3 and 1 bones need b = 4,
    // and the bone list then starts 8 bytes after the header, behind the two sizes.
    if (sum != b)
        return false;
    for (u32 i = 0; i < b; ++i)
        if (MdlCombineLoad(cloth + MDL_CLOTH_HEADER_BYTES + 4 * a + 4 * i) >= boneCount)
            return false;
    // The anchors follow several arrays of varying length, so their place is computed from the
    // counts in the header. The first word of an anchor is its bone.
    const u8 *anchors = cloth + MdlCombineClothAnchorsAt(cloth);
    const u32 r = MdlCombineLoad(cloth + MDL_CLOTH_OFS_ANCHORS);
    for (u32 i = 0; i < r; ++i)
        if (MdlCombineLoad(anchors + MDL_CLOTH_ANCHOR_BYTES * i) >= boneCount)
            return false;
    return true;
}

// Sorts one part's clouds, cloths and submodels into the table's combination records. An object
// that cannot be used is skipped by itself, and the rest of the part is still gathered. The
// records keep pointers into the part, so it must outlive the table's use.
void GatherPart(MdlCombineTable &table, CModelGeom *part, const CModelSkel *skel, const HGrTexture *blitTextures,
                CModelGeom *target) {
    const u32 boneCount = skel->m_bones.m_count;
    // Visibility numbers of the part's submodels, clouds and cloths.
    CArray<u8> subVis, cloudVis, clothVis;
    ArraySetCountExact(subVis, part->m_geoCount);
    ArraySetCountExact(cloudVis, part->m_cloudCount);
    ArraySetCountExact(clothVis, Count(part->m_cloths));
    // Zero means that the object is in no visibility group; group g is stored as g + 1.
    MemZero(subVis.m_data, subVis.m_count);
    MemZero(cloudVis.m_data, cloudVis.m_count);
    MemZero(clothVis.m_data, clothVis.m_count);
    // The stored number is one byte, so the loop ends after group 254, which becomes 255. An
    // object listed in several groups keeps the last one.
    for (u32 g = 0; g < Count(part->m_visGroups) && g < 255; ++g) {
        const u8 *list = ModelRecordAt(part->m_visGroups, g);
        // A list is a count followed by pairs of kind and index, 8 bytes each. Kind 0 is a
        // submodel, 2 a cloud and 4 a cloth; an index beyond the part's objects is ignored.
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
    // Merged before the objects are gathered, because FindComboSet below is given the target's
    // geometry flags as they stand at this point, this part's included.
    target->m_fileFlags |= part->m_fileFlags;
    target->m_geometryFlags |= part->m_geometryFlags;
    if (part->m_lightCount)
        LogLeftOut(part, "its lights");
    if (part->m_lightningCount || part->m_streakCount)
        LogLeftOut(part, "its lightnings and streaks");

    // Clouds: each with its emitters and the next obstacles.
    const u8 *clouds = part->m_sClouds.m_data;
    // The cloud data is one block: cloud records, emitters, obstacle planes of 16 bytes, then a
    // drag word and a kind word per obstacle. With 2 obstacles the drags start 32 bytes after the
    // planes and the kinds 8 bytes after the drags.
    const u8 *emitters = clouds + (size_t)part->m_cloudCount * MDL_CLOUD_BYTES;
    const u8 *planes = emitters + (size_t)part->m_emitterCount * MDL_EMITTER_BYTES;
    const u8 *drags = planes + (size_t)part->m_obstacleCount * 16;
    const u8 *kinds = drags + (size_t)part->m_obstacleCount * 4;
    // Clouds do not store where their emitters and obstacles begin; they take the next ones in
    // order, so these positions run along with the clouds.
    u32 emitter = 0, obstacle = 0;
    for (u32 c = 0; c < part->m_cloudCount; ++c) {
        const u8 *cloud = clouds + (size_t)c * MDL_CLOUD_BYTES;
        const u32 ownEmitters = MdlCombineLoad(cloud + MDL_CLOUD_OFS_EMITTERS);
        u32 ownObstacles = MdlCombineLoad(cloud + MDL_CLOUD_OFS_OBSTACLES);
        // A cloud that claims more obstacles than remain gets just the remaining ones. With 3 left
        // and 5 claimed it takes 3, and later clouds take none.
        if (ownObstacles > part->m_obstacleCount - obstacle)
            ownObstacles = part->m_obstacleCount - obstacle;
        // The positions move on before any continue below. If a skipped cloud did not consume its
        // share, the following clouds would pick up its emitters and obstacles.
        const u32 firstEmitter = emitter, firstObstacle = obstacle;
        emitter += ownEmitters;
        obstacle += ownObstacles;
        // Read as signed, so a negative bone passes the test. The emitters' bones are compared
        // unsigned and must name a real bone.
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
        // Plane, drag and kind go into three arrays that must stay in step, one entry per obstacle
        // in each. They are split up here because the part stores them in separate runs.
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
        // A cloth record has no length of its own here: it ends where the next one begins, and the
        // last one ends with the data.
        const u32 end = i + 1 < Count(part->m_cloths) ? part->m_cloths.offsets[i + 1] : part->m_cloths.data.m_count;
        // The pointer leads into the part's own data and nothing is copied, which is why the
        // record's destructor does not free it.
        ArrayAdd(combo->cloths, cloth);
        ArrayAdd(combo->clothBytes, end - part->m_cloths.offsets[i]);
    }

    for (u32 i = 0; i < part->m_geoCount; ++i) {
        const ModelSubmodel &s = part->m_submodels[i];
        const u32 fvf = s.grFvf;
        // A submodel needs positions, normals and bone groups, and must not carry a diffuse
        // colour. Its groups and border records are checked last, once the format is known to fit.
        if (!(fvf & GR_FVF_POSITION) || !(fvf & GR_FVF_GROUP) || !(fvf & GR_FVF_NORMAL) || (fvf & GR_FVF_DIFFUSE) ||
            !SubmodelGroupsSound(s, boneCount)) {
            LogLeftOut(part, "a submodel it cannot skin");
            continue;
        }
        MdlComboSet *combo = FindComboSet(table, part, s.material, target->m_geometryFlags, subVis[i], blitTextures);
        if (!combo)
            continue;
        // The first submodel accepted sets the record's vertex format. A later one with the same
        // material but another format is dropped, not given a second record.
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
        // Points into the part's submodel array, which must not be resized or freed while the
        // table is in use.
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
    // The block gets its final size before any pointer into it is taken. Growing the text later
    // could move it and leave the names pointing at freed memory.
    ArraySetCountExact(out.text, list.bytes / 2);
    u32 at = 0;
    for (const CArray<char16_t> *path : list.paths) {
        MemCopy(out.text.m_data + at, path->m_data, path->m_count * 2);
        at += path->m_count;
    }
    // The second pass repeats the same steps to find where each path starts. Paths of 3 and 2
    // characters take 4 and 3 with their terminators, so the block is 7 long and the names start
    // at 0 and 4.
    at = 0;
    for (const CArray<char16_t> *path : list.paths) {
        ArrayAdd(out.names, (const char16_t *)(out.text.m_data + at));
        at += path->m_count;
    }
}

// Writes the standard materials in the table's order, which is also the order in which
// MdlCombineModels numbers them, so the two must keep matching.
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
        // The copied material may carry its part's resolved state, which does not belong to the
        // result, and its firstTexture counted in the part's arrays. Both are replaced.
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
            // The upper bits of the path word stay, and the low seven become the merged index:
            // 0x183 with index 9 gives 0x189. FindComboSet refuses indices above 0x7F, so the
            // index cannot spill into the upper bits.
            target->m_texArrays[MODEL_TEX_FILE][layer] = (l.pathWord & ~0x7Fu) | combo->texPathIndex[i];
        }
    }
    // Holds as long as FindComboSet counts exactly the records it adds to the table.
    ASSERT(mtl == table.layeredMtlCount && layer == table.shaderCount);
    target->m_mtlCount = table.layeredMtlCount;
    target->m_texCount = table.shaderCount;
    // BuildBinaryMtls reads this to decide whether it writes address codes, so this function has
    // to run first.
    target->m_texVariant = table.blitCount;
}

// The result's material-file materials, in the stored form the material
// builder reads (IModelBinaryMaterial and its kin): the records, the layers'
// flag words, path bytes and (with a texture variant) address codes, the
// constants' flag words, hashes and names, and the texture transforms' flag
// words and hashes. Runs after the standard table, which sets the variant.
void BuildBinaryMtls(const MdlCombineTable &table, CModelGeom *target) {
    // The stored form is a plain run of bytes without offsets. A reader finds each section from
    // the counts before it, so the order of the loops below is part of the format.
    CArray<u8> &out = target->m_binaryMtls;
    ArrayClear(out);
    // Values are appended byte by byte, low byte first: 0x1234 is written as 34 12. Sections can
    // therefore start at odd positions without any alignment.
    auto u16At = [&](u32 v) {
        const u8 b[2] = {(u8)v, (u8)(v >> 8)};
        ArrayAddRange(out, b, 2);
    };
    auto u32At = [&](u32 v) {
        u8 b[4];
        MdlCombineStore(b, v);
        ArrayAddRange(out, b, 4);
    };
    for (const MdlComboSet *combo : table.combos) {
        if (combo->mtlType != MDL_COMBINE_BINARY_MTL)
            continue;
        const ModelBinaryMaterial &b = combo->binary;
        u8 record[MDL_BINARY_MATERIAL_ENTRY_BYTES];
        // Starts from the part's own record so that bytes not rewritten here carry over. Those
        // replaced are the file index and the counts of layers, constants and transforms.
        memcpy(record, IModelBinaryRecord(combo->part, combo->binaryIndex), sizeof record);
        record[1] = (u8)combo->binaryPath;
        record[6] = (u8)b.layerCount;
        record[7] = (u8)(b.endConst - b.firstConst);
        record[8] = (u8)b.transformCount;
        ArrayAddRange(out, record, sizeof record);
    }
    for (const MdlComboSet *combo : table.combos)
        if (combo->mtlType == MDL_COMBINE_BINARY_MTL)
            for (u32 i = 0; i < combo->layerCount; ++i)
                u16At(combo->layers[i].flags);
    for (const MdlComboSet *combo : table.combos)
        if (combo->mtlType == MDL_COMBINE_BINARY_MTL)
            for (u32 i = 0; i < combo->layerCount; ++i) {
                // Here the path word shrinks to one byte: bit 7 survives and the merged index
                // fills the rest. 0x83 with index 5 becomes 0x85.
                const u8 path = (u8)((combo->layers[i].pathWord & ~0x7Fu) | combo->texPathIndex[i]);
                ArrayAdd(out, path);
            }
    // Without a blit slot in use the variant is 0 and the section is missing altogether, not
    // filled with zeros.
    if (target->m_texVariant)
        for (const MdlComboSet *combo : table.combos)
            if (combo->mtlType == MDL_COMBINE_BINARY_MTL)
                for (u32 i = 0; i < combo->layerCount; ++i)
                    ArrayAdd(out, (u8)IModelBinaryAddressCode(combo->layers[i].address & 0x1F));
    // Constants and transforms: flag words, then hashes (then names).
    for (u32 pass = 0; pass < 3; ++pass)
        for (const MdlComboSet *combo : table.combos) {
            if (combo->mtlType != MDL_COMBINE_BINARY_MTL)
                continue;
            for (u32 c = combo->binary.firstConst; c < combo->binary.endConst; ++c) {
                u32 flags, hash;
                const char *name;
                IModelBinaryConstant(combo->part, c, &flags, &hash, &name);
                // Pass 0 writes the flag words, pass 1 the hashes and pass 2 the names with their
                // terminators. Each pass goes through all material-file records, so values of one
                // sort lie together across materials.
                if (pass == 2)
                    ArrayAddRange(out, (const u8 *)name, (u32)strlen(name) + 1);
                else
                    u32At(pass ? hash : flags);
            }
        }
    for (u32 pass = 0; pass < 2; ++pass)
        for (const MdlComboSet *combo : table.combos) {
            if (combo->mtlType != MDL_COMBINE_BINARY_MTL)
                continue;
            // The index is relative to the material's first transform in its own part; the result
            // stores the transforms in the order of its records.
            for (u32 t = 0; t < combo->binary.transformCount; ++t) {
                u32 flags, hash;
                IModelBinaryTransform(combo->part, combo->binary.firstTransform + t, &flags, &hash);
                u32At(pass ? hash : flags);
            }
        }
    // Must agree with the sections written above, since the counts are needed to find where each
    // section starts.
    target->m_binaryMtlCount = table.binaryMtlCount;
    target->m_binaryTexCount = table.binaryTextureCount;
    target->m_binaryConstCount = table.binaryConstCount;
    target->m_binaryTransformCount = table.binaryTransformCount;
}

} // namespace

// Frees the lists the record owns. The cloth and submodel pointers lead into the parts and are
// left alone.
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

// Frees records, seams and seam commands, which the table owns. The path lists clean up after
// themselves.
MdlCombineTable::~MdlCombineTable() {
    for (MdlComboSet *combo : combos)
        delete combo;
    for (MdlCombineSeam *seam : seams)
        delete seam;
    for (MdlCombineSeamCmd *command : commands)
        delete command;
}

// Gives the byte offset of the anchors from the start of a cloth record: the header, three arrays
// of 4-byte entries, the vertex data and the 16-bit indices.
u32 MdlCombineClothAnchorsAt(const u8 *p) {
    const u32 a = MdlCombineLoad(p), b = MdlCombineLoad(p + 4);
    const u32 flags = p[MDL_CLOTH_OFS_FLAGS];
    const u32 sets = p[MDL_CLOTH_OFS_TEX_SETS];
    u16 v16;
    // Copied with memcpy because the vertex count is just 16 bits wide and the record need not be
    // aligned.
    memcpy(&v16, p + MDL_CLOTH_OFS_VERTICES, 2);
    const u32 v = v16, i = MdlCombineLoad(p + MDL_CLOTH_OFS_INDICES), k = MdlCombineLoad(p + MDL_CLOTH_OFS_LOCKED);
    // With soft locks there is one lock entry per vertex, otherwise one per locked vertex. For a =
    // 2, b = 4, v = 10, one texture set, i = 12 and k = 3 the anchors lie 36 + 200 + 24 = 260
    // bytes past the header; with soft locks 64 + 200 + 24 = 288.
    const u32 perVertex = (flags & MDL_CLOTH_SOFT_LOCKS) ? v : k;
    return MDL_CLOTH_HEADER_BYTES + 4 * (a + b + perVertex) + v * (12 + 8 * sets) + 2 * i;
}

// Combines the parts into target and rewrites skel in place, so skel must be a copy that no other
// model uses. words needs partCount entries and receives each part's file flags, or 0 for a part
// that was not used.
void MdlCombineModels(CModelGeom *target, u32 partCount, CModelGeom *const *parts, CModelSkel *skel,
                      const HGrTexture *blitTextures, u32 *words) {
    CallTraceNote("MdlCombineModels");
    target->m_headerWords[0] = skel->m_headerWords[0];
    target->m_headerWords[1] = skel->m_headerWords[1];
    MdlCombineTable table;
    table.skelName = skel->m_fileName;
    for (u32 i = 0; i < partCount; ++i) {
        CModelGeom *part = parts[i];
        // A part belongs to the skeleton only when both header words match. One that does not is
        // passed over without a log line; its zero in words is the sign.
        if (part->m_headerWords[0] != skel->m_headerWords[0] || part->m_headerWords[1] != skel->m_headerWords[1]) {
            words[i] = 0;
            continue;
        }
        words[i] = part->m_fileFlags;
        GatherPart(table, part, skel, blitTextures, target);
    }

    const u32 boneCount = skel->m_bones.m_count;
    // One entry per bone of the skeleton, reset to defaults and then shared by the steps below.
    // They pass their results on through it, so their order matters.
    CArray<MdlCombineBone> remap;
    ArraySetCountExact(remap, boneCount);
    for (MdlCombineBone &bone : remap)
        bone = MdlCombineBone();
    MdlCombineBuildGroups(table, remap.m_data);
    MdlCombineGatherVertices(table, remap.m_data);
    MdlCombineMergeSeamGroups(table, remap.m_data);
    // Too many groups is logged but does not stop the combination.
    if (!MdlCombineNumberGroups(table))
        LogMsg(2, "Too many groups for '%S'", Printable(skel->m_fileName).text);

    // The skeleton copy: action points, kept bones, deformers.
    const bool emittersOnly = (target->m_geometryFlags & MODEL_GEOMETRY_FLAG_CHANGED) != 0;
    CArray<u32> emitterPoints, ownPoints;
    CArray<ModelActionPointDef> ownDefs;
    MdlCombineBuildActionPoints(table, skel, remap.m_data, emittersOnly, &emitterPoints, &ownPoints, &ownDefs);
    u32 slots = 0;
    // Yields the slot count used at the end for the transform count. It runs before the bones and
    // deformers are rebuilt, which both take the remap.
    MdlCombineRemapBones(boneCount, skel->m_bones.m_data, remap.m_data, &skel->m_animWord, &slots);
    MdlCombineBuildBones(remap.m_data, boneCount, skel);
    MdlCombineRemapDeformers(remap.m_data, boneCount, skel);
    // The lineage skeletons' sequences pose the same kept bones: the copy
    // takes private copies of the loaded ones (other models keep those) and
    // rewrites them with the same remap, each keeping its own tracks.
    if (skel->m_parent)
        IModelSkelOwnLineage(skel);
    for (CModelSkel *lineage : skel->m_lineage) {
        // Empty entries are skipped, and so is a skeleton still linked in a hash list: rewriting
        // that one would change it for others that find it there.
        if (!lineage || lineage->m_hashLink.IsLinked())
            continue;
        // The remap is indexed by this skeleton's bone numbers, so it means nothing for a lineage
        // skeleton with another number of bones.
        if (lineage->m_bones.m_count != boneCount) {
            LogMsg(2, "Model: combination leaves lineage '%S' of '%S' as it is: it has %u bones, not %u",
                   Printable(lineage->m_fileName).text, Printable(skel->m_fileName).text,
                   lineage->m_bones.m_count, boneCount);
            continue;
        }
        MdlCombineBuildBones(remap.m_data, boneCount, lineage);
        MdlCombineRemapDeformers(remap.m_data, boneCount, lineage);
    }

    MdlCombineBuildVisLists(table, skel, emittersOnly, ownDefs, ownPoints, target);
    BuildNames(table.texPaths, target->m_textureNames);
    BuildNames(table.binaryPaths, target->m_binaryNames);
    // Standard materials come first in the result, the material-file ones
    // after them, each kind in creation order.
    u32 combined = 0;
    // Two passes give the numbers. Records created as standard, material-file, standard become 0,
    // 2 and 1, which matches the order in which the two builders below write their tables.
    for (u32 binary = 0; binary < 2; ++binary)
        for (MdlComboSet *combo : table.combos)
            if ((combo->mtlType == MDL_COMBINE_BINARY_MTL) == (binary != 0))
                combo->combined = (i32)combined++;
    // The standard table goes first because it sets the texture variant that the material-file
    // table depends on.
    BuildLayeredMtls(table, target);
    BuildBinaryMtls(table, target);
    MdlCombineFilterTexAnims(target, skel);

    MdlCombineWriteVertices(table);
    MdlCombineBuildTriangles(table);
    MdlCombineBuildSubmodels(table, remap.m_data, target);
    MdlCombineBuildClouds(table, remap.m_data, emitterPoints, target);
    MdlCombineBuildCloths(table, remap.m_data, target);
    // The slot count matters only for world-space geometry; otherwise the result reports no
    // transforms.
    target->m_transformCount = (target->m_geometryFlags & MODEL_GEOMETRY_FLAG_WORLD_SPACE) ? slots : 0;
    // Tested on the finished result, so clouds or cloths that were left out while gathering do not
    // set the flag.
    if (target->m_cloudCount || Count(target->m_cloths))
        target->m_geometryFlags |= MODEL_GEOMETRY_FLAG_EFFECTS;
}
