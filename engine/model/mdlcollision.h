// Readers of a model file's collision container (stream 11 of an archive
// model, or a loose model file itself), for map props and ground cover.
// They read outside bytes: a chunk that does not fit is skipped, a plane
// set that does not fit ends the reading, and nothing asserts on content.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/file.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"

// A 16-byte record of the collision shapes or the bounding cylinders.
struct ModelFileRecord {
    u32 words[4];
};

// Collision set flags of the plane kinds 0..4.
enum : u32 {
    MODEL_COLLISION_SET_KIND0 = 12,
    MODEL_COLLISION_SET_KIND1 = 13,
    MODEL_COLLISION_SET_KIND2 = 14,
    MODEL_COLLISION_SET_KIND3 = 4,
    MODEL_COLLISION_SET_KIND4 = 8,
};

// From a type-2 container: zeroes the requested words, then fills *skeletonFlags
// and *geometryFlags from the class flags chunk {1, geometry, skeleton},
// appends the collision shapes to `shapes` and the bounding cylinders to
// `cylinders` (each optional).
void ModelReadFileLists(HFile file, u32 *skeletonFlags, u32 *geometryFlags, CArray<ModelFileRecord> *shapes,
                        CArray<ModelFileRecord> *cylinders);

// From a type-2 container's collision planes: per plane set appends its set
// flags, its plane count and its planes. Reading stops at the first set
// that does not fit or whose kind is beyond 4. Returns 0.
u32 ModelReadCollisionPlanes(HFile file, CArray<u32> *flags, CArray<u32> *planeCounts, CArray<MathPlane> *planes);
