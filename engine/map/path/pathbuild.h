// The path map build: the records and steps that turn a map's terrain,
// collision outlines and pathable props into planes of trapezoids when the
// map's Path chunk is converted. Everything here runs once per conversion on
// the converting thread.
//
// The build's bytes feed a checksum that is compared with the one stored
// with the map, so every order, tolerance and rounding below is part of the
// format: f64 while building, f32 when written, the tolerance 0.01, exact
// comparisons where a step says so, and the fixed shuffle seed.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/hash.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/pool.h"
#include "base/rtl/types.h"
#include "engine/map/path/path.h"
#include "engine/map/services/msprogress.h"

namespace IPath {
namespace IBuild {

// Two build coordinates are equal within this.
constexpr double BUILD_TOLERANCE = 0.01;

struct BuildVec {
    double x, y;
};

// One straight piece of boundary of a path map: the upper end first (larger
// y; on equal y, larger x).
struct Segment {
    double x0, y0;
    double x1, y1;
    BuildVec vector; // lower end minus upper end, never zero
    i16 map;
    i16 portal; // index among the portals of its map, -1 for a wall
};

// Where a new segment must be cut: the parameter along it and whether a new
// vertex is needed there.
struct SplitEntry {
    double t;
    u32 newVertex;
};

// --- Segment BSP --------------------------------------------------------------------

struct BspNode {
    double x0, y0, x1, y1;
    BuildVec vector;
    BspNode *front; // where (x - x0) vector.y - (y - y0) vector.x < 0
    BspNode *back;
};

struct RangeEntry {
    double lo, hi;
    RangeEntry *next;
};

// The segments inserted so far into one path map; finds where a new one meets
// them. Earlier segments are never cut.
struct SegmentBsp {
    u32 mapIndex;
    BspNode *root;
    RangeEntry *ranges; // covered parameter ranges of the current segment, sorted, disjoint
    CPool rangePool;
    CPool nodePool;
    CArray<BspNode *> stack{64};
    CArray<BspNode **> slots{64}; // empty child slots the new segment goes into
    CArray<SplitEntry> splits{16};
};

// --- Trapezoidal decomposition -----------------------------------------------------

struct QueryNodeContainer;

// A trapezoid of the decomposition: horizontal top and bottom lines through
// its top and bottom points, bounded left and right by segments (null:
// unbounded on that side).
struct BuildTrapezoid {
    u32 index; // creation number; the file index while writing
    BuildTrapezoid *above[2]; // above[0] the left one of two, above[1] null with one
    BuildTrapezoid *below[2];
    u16 portalLeft, portalRight;
    const Segment *left, *right;
    double topLeftX, topRightX;
    BuildVec top;
    double bottomLeftX, bottomRightX;
    BuildVec bottom;
    QueryNodeContainer *sink;
    BuildTrapezoid *prev, *next; // the builder's list of live trapezoids, in creation order
};

enum : u8 {
    NODE_REACHED = 0x1,
    NODE_DEAD = 0x2,
    NODE_VISITED = 0x4,
    NODE_NUMBERED = 0x8,
    NODE_COLLECTED = 0x10,
    NODE_DECIDED = 0x20, // the dead-node marking has looked at it
};

// A node of the point-location graph: an X node tests a point against a
// segment (child 0 on its right-hand side walking down, child 1 on its
// left), a Y node against a vertex (child 0 above, child 1 below), a sink
// names a trapezoid.
struct QueryNodeContainer {
    u8 type;
    u8 flags;
    u32 id;
    Segment segment;           // X node
    BuildVec vertex;           // Y node
    QueryNodeContainer *child[2];
    BuildTrapezoid *trapezoid; // sink
};

// A vertex of the decomposition, kept by its coordinates quantised to 0.01.
struct CVertex {
    double x, y;
    u32 index;
    CHashLink link;
};

struct TrapezoidTag {
    BuildTrapezoid *trapezoid;
    TrapezoidTag *next;
};

// One portal edge as found in the input.
struct PortalSource {
    i16 map;
    i16 pairMap;
    i16 portalId;
    u8 sides; // SIDE_LEFT toward the smaller-x side, SIDE_RIGHT toward the larger
};

// A seed point: a region of its path map that holds one is kept.
struct SeedPoint {
    double x, y;
    i16 map;
};

struct PortalList {
    u32 count;
    u32 first;
    TrapezoidTag *head, *tail;
};

struct Portal {
    i16 pairMap;
    i16 portalId;
    u8 sides;
    PortalList trapezoidList[2]; // [0] trapezoids left of the portal, [1] right of it
};

// A portal's extent on the side that owns trapezoids, for its partner map.
struct PortalSpan {
    u32 key; // map << 16 | portalId
    BuildVec top, bottom;
};

// The decomposition of one path map, from its segments to the written
// sub-chunks.
// Replaces `from` with `to` in a pair of neighbour links.
inline void LinkReplace(BuildTrapezoid **links, const BuildTrapezoid *from, BuildTrapezoid *to) {
    for (u32 i = 0; i < 2; ++i) {
        if (links[i] == from)
            links[i] = to;
    }
}

// Two equal links collapse to one; a lone link moves to the first entry.
inline void LinkCollapse(BuildTrapezoid **links) {
    if (links[0] == links[1])
        links[1] = nullptr;
    if (!links[0]) {
        links[0] = links[1];
        links[1] = nullptr;
    }
}

class CBuilder {
public:
    explicit CBuilder(u32 mapIndex);
    ~CBuilder();
    CBuilder(const CBuilder &) = delete;
    CBuilder &operator=(const CBuilder &) = delete;

    // Inserts the segments, prunes to the seed points' regions and works out
    // the portals; true when no failure was recorded.
    bool Build(u32 segmentCount, const Segment *segments, u32 portalCount, const PortalSource *portals,
               u32 seedCount, const SeedPoint *seeds, MsProgress *progress, CArray<PortalSpan> *spans);
    void InsertAll(u32 count, const Segment *segments, MsProgress *progress);
    void Insert(const Segment &segment);
    // The trapezoid holding the point; null once pruning removed the graph.
    BuildTrapezoid *Locate(double x, double y) const;
    // Drops zero-height slivers, then every region no seed point reaches.
    void Prune();
    u32 RemoveSlivers();
    void Portals(CArray<PortalSpan> *spans);
    // Writes the ten per-map sub-chunks of `stage`.
    void Write(u32 stage, CArray<u8> *out);

    bool Failed() const { return m_failed; }
    BuildTrapezoid *FirstTrapezoid() const { return m_trapezoidHead; }
    u32 TrapezoidCount() const { return m_trapezoidCount; }
    QueryNodeContainer *Root() const { return m_root; }

private:
    BuildTrapezoid *NewTrapezoid();
    void FreeTrapezoid(BuildTrapezoid *t);
    QueryNodeContainer *NewNode(u8 type);
    void FreeNode(QueryNodeContainer *node);
    QueryNodeContainer *NewSink(BuildTrapezoid *t);
    CVertex *FindVertex(double x, double y) const;
    CVertex *AddVertex(double x, double y);
    void InsertSubsegment(const Segment *s);
    // Splits t at v; the upper piece in *upper, the lower one in *lower.
    void SplitAtVertex(BuildTrapezoid *t, const BuildVec &v, BuildTrapezoid **upper, BuildTrapezoid **lower);
    void Absorb(BuildTrapezoid *lower, BuildTrapezoid *upper);
    void SetTrapezoidLines(BuildTrapezoid *t);
    bool MarkDead(QueryNodeContainer *node);
    void WalkNodes(CArray<QueryNodeContainer *> *order);
    const Segment *WithoutPortal(const Segment *s);

    u32 m_mapIndex;
    bool m_failed = false;
    CArray<SeedPoint> m_seeds{8};
    CArray<Portal> m_portals{8};
    QueryNodeContainer *m_root = nullptr;
    CPool m_nodePool;
    u32 m_nodeCount = 0;
    u32 m_nodeIds = 0;
    CPool m_trapezoidPool;
    BuildTrapezoid *m_trapezoidHead = nullptr, *m_trapezoidTail = nullptr;
    u32 m_trapezoidCount = 0;
    u32 m_trapezoidIds = 0;
    CPool m_tagPool;
    CPool m_vertexPool;
    CPool m_segmentPool;
    CHashDecl<CVertex, &CVertex::link> m_vertexTable;
    u32 m_vertexCount = 0;
    CArray<Segment> m_subsegments{16};
    u32 m_subsegmentTerm = 0;
    CArray<SplitEntry> m_splitList{16};
    CArray<QueryNodeContainer *> m_stack{64};
    CArray<QueryNodeContainer *> m_nodeList{64};
    CArray<QueryNodeContainer *> m_deleteQueue{64};
    CArray<BuildTrapezoid *> m_portalTrapezoids{16};
    SegmentBsp *m_bsp = nullptr;
    // Counts the writers fill into the header: points, vertices, trapezoids,
    // X, Y and sink nodes, portals, list entries.
    u32 m_counts[8] = {};
};

} // namespace IBuild
} // namespace IPath

// An empty BSP for one path map.
IPath::IBuild::SegmentBsp *PathBspCreate(u32 mapIndex);
// Frees the BSP with every node and range.
void PathBspDestroy(IPath::IBuild::SegmentBsp *bsp);
// Appends to the empty `splitList` the sorted cuts of `segment` against the
// segments stored before it, writes the segment trimmed to its first and
// last cut to `trimmed`, and stores it. An empty list on return means the
// segment lies entirely on earlier ones; the tree is then unchanged.
void PathBspSplit(IPath::IBuild::SegmentBsp *bsp, const IPath::IBuild::Segment &segment,
                  IPath::IBuild::Segment *trimmed, CArray<IPath::IBuild::SplitEntry> *splitList);

// --- Path map build -------------------------------------------------------------------

struct TerrainData;
struct CollisionData;
struct Props;

// One vertex of a polyline of collision or prop geometry as the build reads
// it (24 bytes, the layout the props store their records in).
struct PathCollisionPoint {
    float x, y;
    u32 reserved;
    i32 map; // path map index of the polyline
    u32 flags; // PATH_POINT_*
    i16 portalId;
    i16 pairMap;
};
static_assert(sizeof(PathCollisionPoint) == 24, "collision point layout");

enum : u32 {
    PATH_POINT_SEED = 0x1,        // an isolated seed point, no segment
    PATH_POINT_LAST = 0x2,        // last vertex of its polyline
    PATH_POINT_PORTAL = 0x4,      // the edge to the next vertex is a portal
    PATH_POINT_OPEN_RIGHT = 0x8,  // the portal opens on the polyline's right-hand side
    PATH_POINT_OPEN_LEFT = 0x10,  // ... on its left-hand side
};

// The inputs of the build and what it gathers from them.
struct PathBuildContext {
    MathRect mapRect;
    u32 mapCode; // top eight bits: the slope class; bit 0: the ground rule
    u32 startCount;
    const PathPoint2 *startPoints;
    const TerrainData *terrain;
    const CollisionData *collision; // may be null
    const Props *props;             // may be null
    MsProgress *progress;
    u32 crc; // of what the conversion wrote; the build exclusive-ors its own in
    CArray<IPath::IBuild::Segment> segments{256};
    CArray<IPath::IBuild::PortalSource> portals{16};
    CArray<IPath::IBuild::SeedPoint> seeds{16};
    CArray<u16> pathableProps{8};
};

// Builds the path maps and writes them as sub-chunk 8 of the bloated chunk;
// true on success (a failure is logged; what was written stays).
bool PathBuildMapChunk(PathBuildContext *context, CArray<u8> *buffer);
// Gathers the segments, portal sources and seed points of every path map;
// false (logged) when the input cannot give a valid build.
bool PathBuildGather(PathBuildContext *context);
// Builds and writes every path map.
bool PathBuildMaps(u32 stage, u32 pathablePropCount, const CArray<IPath::IBuild::Segment> &segments,
                   const CArray<IPath::IBuild::PortalSource> &portals, const CArray<IPath::IBuild::SeedPoint> &seeds,
                   MsProgress *progress, CArray<u8> *buffer);
// Builds one path map and writes it; true when no failure was recorded.
bool PathBuildMap(u32 stage, u32 mapIndex, u32 segmentCount, const IPath::IBuild::Segment *segments, u32 portalCount,
                  const IPath::IBuild::PortalSource *portals, u32 seedCount, const IPath::IBuild::SeedPoint *seeds,
                  MsProgress *progress, CArray<IPath::IBuild::PortalSpan> *spans, CArray<u8> *buffer);
