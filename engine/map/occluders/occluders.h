// Occluders: planar quads placed by the map's author (walls, cliffs, large
// buildings) that hide whatever lies behind them. The map file carries them
// in the Occluders chunk (kind 21); a set holds them with a spatial tree,
// and each time the map is drawn it hands the renderer the corners of every
// occluder whose centre lies within OCCLUDERS_RANGE of the eye
// (GrTransformSetOccluders). Occluders are not drawn.
//
// Chunk (bloated map file; its sub-chunk tags are bare, as stripped):
//   u32 signature 0x46554342 ("BCUF"), u32 version 1, u8 tag 0,
//   u16 count, count x {u8 pointCount, u32 id, pointCount x {f32 x, y, z}},
//   u8 tag 255.
// The renderer takes four points per occluder: a record of any other point
// count, or with a coordinate (or mean) that is not a finite number, is
// skipped (logged); the rest of the chunk still loads.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/gr/grmodel.h"

constexpr u32 OCCLUDERS_SIGNATURE = 0x46554342; // "BCUF"
constexpr u32 OCCLUDERS_VERSION = 1;
constexpr u8 OCCLUDERS_TAG_LIST = 0;
constexpr u8 OCCLUDERS_TAG_END = 255;
constexpr u32 OCCLUDER_POINTS = 4;
constexpr float OCCLUDERS_RANGE = 20000.0f;

struct Occluder {
    u32 id;
    CArray<MathVec3> points{21};
    MathVec3 centre; // the mean of the points
    HGrModel debugModel; // never made; released if present
};

struct OccluderNode;
struct OccluderSet;

// An empty set.
OccluderSet *OccludersCreate();
// A set filled from the chunk's bytes, or null when the chunk is malformed
// (short header, wrong signature or version, a missing tag, count or record
// bytes).
OccluderSet *OccludersLoad(u32 bytes, const u8 *data);
// Frees the occluders, the tree and the set; null is allowed.
void OccludersDestroy(OccluderSet *set);
// Appends to `points` the four corners of each occluder whose centre lies
// within OCCLUDERS_RANGE of `eye`, in the order the tree finds them; *count
// is the number of occluders appended.
void OccludersCollect(OccluderSet *set, const float eye[3], CArray<MathVec3> *points, u32 *count);
// Appends the occluders' debug models while the set asks for them (no
// operation does).
void OccludersQueueDebugModels(OccluderSet *set, CArray<HGrModel> *list);
// Says that drawing the occluders is not available in this build.
void OccludersDebugReport();

// --- Looking inside (tests) ----------------------------------------------------
u32 OccludersGetCount(const OccluderSet *set);
const Occluder *OccludersGet(const OccluderSet *set, u32 index);
// The tree's root pivots and radii after a collection: pivot i is null when
// empty; child i the node below it.
struct OccluderNodeView {
    const Occluder *pivot[2];
    float radius[2];
    const OccluderNode *child[2];
};
void OccludersViewNode(const OccluderSet *set, const OccluderNode *node, OccluderNodeView *view);
const OccluderNode *OccludersGetRoot(const OccluderSet *set);
