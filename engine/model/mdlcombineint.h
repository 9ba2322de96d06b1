// Inside the model combination: the combination records, the combine
// table and the steps the driver (mdlcombine.cpp) runs in order; the
// vertices, groups and seams are in mdlcombinegeo.cpp, the skeleton rewrite
// in mdlcombineskel.cpp, clouds, cloths and visibility lists in
// mdlcombinefx.cpp.
#pragma once

#include <cstring>

#include "engine/model/mdlcombine.h"

// One layer of a layered material, as the texture arrays hold it.
struct MdlComboLayer {
    u32 address; // bits 0..4 the blit slot (6 none), bit 5 the slot's second texture
    u32 flags;
    u32 array;
    u32 transformHash;
    u32 operation;
    u32 pathWord; // bits 0..6 the texture name
};

// A run of consecutive source vertices of one submodel that share a group,
// or a single border vertex.
struct MdlCombineCopy {
    u32 count;
    u32 first;    // first source vertex
    u32 submodel; // within its combination record
    i32 seam;     // its border point, -1 none
    i32 command;  // the write command it owns, -1 none
};

// Writes one copy of a border point and the further copies merged into it.
struct MdlCombineSeamCmd {
    u32 owner; // copy record
    CArray<u32> merged;
    u32 group;
    u32 combo;
};

// A border point shared by parts: its key, the position and normal of the
// first copy met, and the groups and write commands of its copies.
struct MdlCombineSeam {
    u32 keyA, keyB;
    float position[3];
    float normal[3];
    CArray<u32> groupCombos, groups; // pairs: combination record, group
    CArray<u32> commands;
};

// Every distinct material of all parts in one visibility group.
struct MdlComboSet {
    u32 hash = 0;
    u32 mtlType = 0;
    ModelMaterial mtl = {};
    u32 layerCount = 0;
    MdlComboLayer layers[MDL_COMBINE_MAX_LAYERS] = {};
    u32 texPathIndex[MDL_COMBINE_MAX_LAYERS] = {};
    // A binary material (mtlType MDL_COMBINE_BINARY_MTL): the part that
    // holds it, its record there and its file in the merged file list.
    const CModelGeom *part = nullptr;
    u32 binaryIndex = 0;
    ModelBinaryMaterial binary = {};
    u32 binaryPath = 0;
    i32 combined = -1;
    u32 visGroup = 0;
    u32 grFvf = 0, vertexSize = 0, vertexCount = 0;
    u32 indexCounts[3] = {};
    CArray<const ModelSubmodel *> submodels;
    CArray<const u8 *> cloths;
    CArray<u32> clothBytes;
    CArray<u8> clouds;   // 88-byte records
    CArray<u8> emitters; // 80-byte records, cloud by cloud
    CArray<u8> obPlanes; // 16 bytes each
    CArray<u32> obDrags, obTypes;
    MdlCombineGroupSet groups;
    CArray<CArray<u32> *> clothGroups, submodelGroups, remaps;
    CArray<u8> verts;
    CArray<u16> tris[3];
    MdlComboSet() = default;
    ~MdlComboSet();
    MdlComboSet(const MdlComboSet &) = delete;
    MdlComboSet &operator=(const MdlComboSet &) = delete;
};

// A list of paths without duplicates (letter case ignored), in order of
// first use.
struct MdlCombinePathList {
    CArray<CArray<char16_t> *> paths;
    CArray<u32> hashes;
    u32 bytes = 0;
    MdlCombinePathList() = default;
    ~MdlCombinePathList();
    MdlCombinePathList(const MdlCombinePathList &) = delete;
    MdlCombinePathList &operator=(const MdlCombinePathList &) = delete;
};

struct MdlCombineTable {
    CArray<MdlComboSet *> combos;
    MdlCombinePathList texPaths;
    u32 blitUsed[MDL_COMBINE_BLIT_SLOTS] = {};
    u32 blitCount = 0;
    i32 blitPath[MDL_COMBINE_BLIT_SLOTS] = {-1, -1, -1, -1, -1, -1};
    u32 layeredMtlCount = 0, shaderCount = 0;
    MdlCombinePathList binaryPaths;
    u32 binaryMtlCount = 0, binaryTextureCount = 0, binaryConstCount = 0, binaryTransformCount = 0;
    CArray<MdlCombineCopy> copies;
    CArray<MdlCombineSeam *> seams;
    CArray<i32> seamSlots; // chained hash of the seams by key
    CArray<i32> seamNext;
    CArray<MdlCombineSeamCmd *> commands;
    const char16_t *skelName = nullptr;
    MdlCombineTable() = default;
    ~MdlCombineTable();
    MdlCombineTable(const MdlCombineTable &) = delete;
    MdlCombineTable &operator=(const MdlCombineTable &) = delete;
};

inline u32 MdlCombineRotl3(u32 h) {
    return (h << 3) | (h >> 29);
}
inline u32 MdlCombineLoad(const u8 *p) {
    u32 v;
    memcpy(&v, p, 4);
    return v;
}
inline void MdlCombineStore(u8 *p, u32 v) {
    memcpy(p, &v, 4);
}

// The byte offset of a cloth record's 36-byte anchor records.
u32 MdlCombineClothAnchorsAt(const u8 *cloth);

// --- Steps (mdlcombinegeo.cpp) -------------------------------------------------------
void MdlCombineBuildGroups(MdlCombineTable &table, MdlCombineBone *remap);
void MdlCombineGatherVertices(MdlCombineTable &table, MdlCombineBone *remap);
void MdlCombineMergeSeamGroups(MdlCombineTable &table, MdlCombineBone *remap);
// Numbers the written groups of every record; false when a record has more
// than 256.
bool MdlCombineNumberGroups(MdlCombineTable &table);
void MdlCombineWriteVertices(MdlCombineTable &table);
void MdlCombineBuildTriangles(MdlCombineTable &table);
void MdlCombineBuildSubmodels(MdlCombineTable &table, const MdlCombineBone *remap, CModelGeom *target);

// --- Steps (mdlcombineskel.cpp) ------------------------------------------------------
// The action points of the result: the skeleton's own (unless `emittersOnly`)
// and one per emitter, in bone order. `emitterPoints` receives the action
// point of each emitter, `ownPoints` the new position of each of the
// skeleton's own definitions.
void MdlCombineBuildActionPoints(MdlCombineTable &table, CModelSkel *skel, MdlCombineBone *remap, bool emittersOnly,
                                 CArray<u32> *emitterPoints, CArray<u32> *ownPoints,
                                 CArray<ModelActionPointDef> *ownDefs);
// The kept bones' table of one skeleton (bones and tracks).
void MdlCombineBuildBones(const MdlCombineBone *remap, u32 boneCount, CModelSkel *skel);
void MdlCombineRemapDeformers(const MdlCombineBone *remap, u32 boneCount, CModelSkel *skel);
void MdlCombineFilterTexAnims(const CModelGeom *target, CModelSkel *skel);

// --- Steps (mdlcombinefx.cpp) --------------------------------------------------------
void MdlCombineBuildClouds(MdlCombineTable &table, const MdlCombineBone *remap, const CArray<u32> &emitterPoints,
                           CModelGeom *target);
void MdlCombineBuildCloths(MdlCombineTable &table, const MdlCombineBone *remap, CModelGeom *target);
void MdlCombineBuildVisLists(MdlCombineTable &table, const CModelSkel *skel, bool emittersOnly,
                             const CArray<ModelActionPointDef> &ownDefs, const CArray<u32> &ownPoints,
                             CModelGeom *target);
