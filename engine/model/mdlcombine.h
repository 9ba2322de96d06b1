// Model combination: a composited figure is dressed from several part
// geometries, all made for the skeleton it carries; MdlCombineModels merges
// them into one geometry record and trims the instance's skeleton copy to
// the bones the result needs.
//
// The parts merge by material: every distinct material of all parts, in
// each visibility group, becomes one combination record (MdlComboSet), one
// material of the result and at most one submodel holding the vertices of
// every part submodel drawn with it; the clouds and cloths of the material
// hang on the same record. Standard materials come first in the result,
// those from material files after them. Border vertices that the parts share (their
// locked-vertex records carry a common seam key) are welded, the vertex
// groups of the merged submodels become one shared set of bone groups, and
// the skeleton keeps only the bones the result needs, its parent links
// turned into the pop counts the pose unwinds with; its lineage skeletons,
// whose sequences it plays, become private copies rewritten alike.
//
// Part data comes from files: whatever a part holds that the combination
// cannot use (lights, lightnings, streaks, a vertex format without group
// index or normal, bones beyond the skeleton, broken counts) is left out
// with a log line, never asserted on.
#pragma once

#include "base/rtl/array.h"
#include "engine/gr/grtex.h"
#include "engine/model/mdlload.h"

constexpr u32 MDL_COMBINE_BINARY_MTL = 1;
// Layers a combined material may have (the path index arrays' size).
constexpr u32 MDL_COMBINE_MAX_LAYERS = 16;
// Bones that skin one vertex group.
constexpr u32 MDL_COMBINE_MAX_GROUP_BONES = 4;
constexpr u32 MDL_COMBINE_BLIT_SLOTS = 6;
// Bone flag words after the rewrite.
constexpr u32 MDL_COMBINE_POP_MASK = 0xFF;
constexpr u32 MDL_COMBINE_POINTS_SHIFT = 8;
constexpr u32 MDL_COMBINE_MAX_POINTS = 31;
constexpr u32 MDL_COMBINE_NO_TRANSFORM = 0x10000000;
constexpr u32 MDL_COMBINE_BILLBOARD_BITS = 0xC0000000;

// A set of one to four bones that skins vertices; the bones ascending.
struct MdlCombineGroup {
    u32 hash = 0;
    u32 flags = 0; // bit 0: vertices are written with it; bit 1: a cloth uses it
    i32 index = -1;
    u32 boneCount = 0;
    u32 bones[MDL_COMBINE_MAX_GROUP_BONES] = {};
    CArray<u32> copies; // copy records written with it, in order
};

// The groups of one combination record, in creation order.
struct MdlCombineGroupSet {
    CArray<MdlCombineGroup *> groups;
    u32 boneTotal = 0;
    MdlCombineGroupSet() = default;
    ~MdlCombineGroupSet();
    MdlCombineGroupSet(const MdlCombineGroupSet &) = delete;
    MdlCombineGroupSet &operator=(const MdlCombineGroupSet &) = delete;
};

// The group of that bone set in the set, made when absent; its index.
u32 MdlCombineFindGroup(MdlCombineGroupSet &set, u32 boneCount, const u32 *bones);

// One bone's fate in the combination.
struct MdlCombineBone {
    float pivot[3] = {};
    u32 flags = 0;      // the new flag word
    u32 used = 0;       // 0 dropped; 1 kept with a world transform; 2 kept without
    i32 newIndex = -1;  // position in the trimmed skeleton
    i32 transform = -1; // world transform slot
    u32 actionPtCount = 0;
};

// The new flag words and positions of the marked bones (the parent links in
// bits 0..7 of `bones`' flags become pop counts); marks every ancestor of a
// marked bone. The low byte of *headerWord becomes the final pop count.
// Returns the kept bone count; *slotCount the world transform slots.
u32 MdlCombineRemapBones(u32 boneCount, const ModelBoneHeader *bones, MdlCombineBone *remap, u32 *headerWord,
                         u32 *slotCount);

// A record the combination sorts: its key and what it stands for.
struct MdlCombineSortItem {
    u32 key;
    u32 item;
};
// Sorts by key (unsigned) with the combination's own quicksort, whose order
// among equal keys the action points and emitters keep.
void MdlCombineSort(MdlCombineSortItem *items, u32 count);

// Fills `target` (a reset geometry record) from the parts for the skeleton
// copy and rewrites the copy; words[i] receives part i's file flags word,
// or 0 for a part made for another skeleton. The parts are left untouched.
void MdlCombineModels(CModelGeom *target, u32 partCount, CModelGeom *const *parts, CModelSkel *skel,
                      const HGrTexture *blitTextures, u32 *words);
