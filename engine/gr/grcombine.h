// The model combiner: turns a model's world transforms (set by index) into
// one transform per group of its geometries, averaging the transforms of
// groups that several of them place, and keeps the bounds of every group and
// every submodel up to date.
//
// The builder runs when a model is created or its geometry changes: it lays
// out the combined transform slots (slots 0 .. range - 1 belong to the groups
// of all submodels in order; further slots hold world transforms that place
// no group directly) and compiles the combine program. The evaluator runs
// lazily before anything reads transforms or bounds.
//
// Program: four sections, for groups placed by 4, 3, 2 and 1 transforms in
// that order, each ended by GR_COMBINE_END. An instruction is the destination
// slot followed by n source slots (n the section's transform count). A group
// placed by one transform that maps straight to its own slot needs none.
#pragma once

#include "base/rtl/array.h"
#include "engine/gr/grbound.h"
#include "engine/gr/grmatrix.h"

struct GrSubmodel;
class CIGrDynasetBase;

constexpr u32 GR_COMBINE_END = 0xFFFFFFFFu;
constexpr u32 GR_COMBINE_UNUSED = 0xFFFFFFFFu;

struct GrCombinerDynasetBound {
    CIGrDynasetBase *dynaset;
    u32 bound; // its first group's entry of m_combinedBound
};

struct GrCombiner {
    CArray<GrCombinerDynasetBound> m_dynasetToBound{4};
    CArrayExact<GrBound> m_combinedBound;
    u32 m_combinedDirty = 0;
    CArrayExact<u32> m_offsets; // submodel count + 1: first group of each submodel, then the range
    CArrayExact<GrMatrix> m_transforms;
    CArrayExact<GrSphere> m_combinedTransformedBound;
    CArrayExact<u32> m_instructions;
    CArrayExact<u32> m_worldToCombined;
};

void IGrCombinerBuild(GrCombiner *combiner, u32 submodelCount, GrSubmodel *submodels);
// Runs the program when dirty, refreshes dynaset bounds and recomputes every
// group sphere and submodel world bound. An instruction naming a slot out of
// range is logged (with the model's tag) and the combiner rebuilt instead.
void IGrCombinerEvaluate(GrCombiner *combiner, u32 submodelCount, GrSubmodel *submodels, u32 tag);
// Whether reads of transforms (or, with bounds, of bounds) need an evaluation.
inline bool IGrCombinerNeedsEvaluate(const GrCombiner &combiner, bool bounds) {
    return combiner.m_combinedDirty || (bounds && combiner.m_dynasetToBound.Count());
}
void IGrCombinerGetSubmodelTransforms(const GrCombiner *combiner, u32 submodel, u32 *count, u32 *first);
// Copies the world transforms out before a rebuild (scratch gets one matrix
// per m_worldToCombined entry) and back afterwards.
void IGrCombinerSaveWorld(const GrCombiner *combiner, CArray<GrMatrix> *scratch);
void IGrCombinerRestoreWorld(GrCombiner *combiner, u32 count, const GrMatrix *scratch);
void IGrCombinerCopy(GrCombiner *dest, const GrCombiner &source);
void IGrCombinerFree(GrCombiner *combiner);
