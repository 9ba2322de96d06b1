// Line of sight: whether a straight segment between two world points passes
// through a solid part of a prop or of ground cover, and at which fraction
// of the segment it first does. The data is built once when the map is
// bloated and read at run time: a 2-D kd-tree over the ground plane, the
// placements of all blocking models with their world-to-model transforms,
// and the models' convex solids as plane sets. Solids can depend on a
// per-prop state (a door that blocks only while closed), which the game sets
// by prop id.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/hash.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/map/services/msprogress.h"

struct ZonesData;

struct Props;

constexpr u32 SIGHT_CHUNK_MAGIC = 0x53474854; // "THGS"
constexpr u32 SIGHT_CHUNK_VERSION = 2;
constexpr u32 SIGHT_QUERY_DEFAULT = 8;
// The deepest tree the build makes and a load accepts.
constexpr u32 SIGHT_MAX_DEPTH = 48;

// Solid flags.
enum : u32 {
    SIGHT_SOLID_STATE1 = 0x1, // blocks only while its placement's state is 1
    SIGHT_SOLID_STATE2 = 0x2, // blocks only while its placement's state is 2
    SIGHT_SOLID_CLASS4 = 0x4, // blocker classes a query selects with its mask
    SIGHT_SOLID_CLASS8 = 0x8,
};

// A placed blocking model (56 bytes in the chunk).
struct StPlacement {
    u32 model;              // byte offset of its model in the model bytes
    float transform[3][4];  // world to model: x' = row 0 . (x, y, z) + row 0 [3], ...
    u32 propId;             // (u32)-1 for ground cover and props without id
};
static_assert(sizeof(StPlacement) == 56, "placement layout");

// A tree node in the tree bytes; `count` placement indices follow it.
struct StNode {
    u32 children[2]; // byte offsets, 0 when none; child 1 lies at or above the split
    float split;     // x at even depth, y at odd depth
    u32 count;
};
static_assert(sizeof(StNode) == 16, "node layout");

struct SightIdEntry {
    u32 id;
    u32 placementIndex;
    CHashLink link;
};

// The immutable data of one map's line of sight, shared by reference.
class SightData {
public:
    SightData();
    virtual ~SightData();
    SightData(const SightData &) = delete;
    SightData &operator=(const SightData &) = delete;

    void AddRef() { ++m_refCount; }
    void Release();

    u32 m_refCount = 0;
    u32 m_words[4] = {};
    MathRect m_rect = {};
    CArray<u8> m_tree{4096};
    CArray<StPlacement> m_placements{256};
    CArray<u8> m_models{4096};
    SightIdEntry *m_ids = nullptr;
    u32 m_idCount = 0;
    CHashDecl<SightIdEntry, &SightIdEntry::link> m_idHash;
};

// The map's line-of-sight object.
struct Sight {
    SightData *data;
    CArray<u32> stamps; // per placement: the query that last tested it
    CArray<u32> states; // per placement: the prop state the game set
    u32 queryStamp;
};

// A new object with empty data.
Sight *SightCreate(const u32 words[4], const MathRect &mapRect);
// Releases the data and frees the object; null does nothing.
void SightDestroy(Sight *sight);
// A new object from a bloated chunk, or null when the chunk is malformed:
// every node, child offset, placement index and model and solid offset is
// checked here, so queries trust them.
Sight *SightLoad(const u32 words[4], const MathRect &mapRect, u32 bloatDataLength, const void *bloatData);
// Builds the bloated chunk from a stripped one and the map's props and
// ground-cover zones (optional), appending it to `buffer`; 1 or 0 (no props:
// 0).
u32 SightBloat(const MathRect &mapRect, u32 stripDataLength, const void *stripData, const Props *props,
               ZonesData *zones, MsProgress *progress, CArray<u8> *buffer);
// 1 when the segment is blocked before its end by a solid of a class in
// `mask` (0: SIGHT_QUERY_DEFAULT); *fraction receives the first hit's
// fraction of the segment, 1 when none. With `radius` > 0 the segment is a
// thick one.
u32 SightQuery(Sight *sight, const MathVec3 &start, const MathVec3 &end, u32 mask, float *fraction, float radius);
// Sets the state of the placement with that prop id; unknown ids do nothing.
void SightSetPropState(Sight *sight, u32 propId, u32 state);

// Builds the tree, placement and model bytes from the props and zones
// (each optional).
void SightBuild(const Props *props, ZonesData *zones, const MathRect &mapRect, CArray<u8> *treeBytes,
                CArray<u8> *placementBytes, CArray<u8> *modelBytes);

// --- Inside the module and tests ------------------------------------------------------
// A thin segment a -> b (model space) against the solid of `planeCount`
// planes {nx, ny, nz, d}: 1 with *fraction on a hit. A segment starting
// inside the solid is not blocked by it.
u32 SightHitSolid(u32 planeCount, const float *planes, const MathVec3 &a, const MathVec3 &b, float *fraction);
// The same against the solid grown by `radius`; a segment starting inside
// the grown solid is a hit at 0.
u32 SightHitSolidThick(u32 planeCount, const float *planes, const MathVec3 &a, const MathVec3 &b, float radius,
                       float *fraction);
