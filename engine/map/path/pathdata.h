// The in-memory records of the path planner: planes of trapezoids with their
// point-location nodes and portals, the immutable data of a loaded map, the
// path state the map holds with the scratch of the queries, and the
// internal operations the planner's files share.
#pragma once

#include <cstring>

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/hash.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/pool.h"
#include "base/rtl/priq.h"
#include "base/rtl/types.h"
#include "base/services/idcache.h"
#include "engine/gr/grmodel.h"
#include "engine/map/path/path.h"

namespace IPath {

// Trapezoid edges, clockwise: 0 top (top left to top right), 1 right (top
// right to bottom right), 2 bottom (bottom right to bottom left), 3 left
// (bottom left to top left).
enum : u32 {
    EDGE_TOP = 0,
    EDGE_RIGHT = 1,
    EDGE_BOTTOM = 2,
    EDGE_LEFT = 3,
    EDGES = 4,
    EDGE_NONE = 4,
};

constexpr u16 PORTAL_NONE = 0xFFFF;
// A portal touches fewer trapezoids than this.
constexpr u32 PORTAL_MAX_TRAPEZOIDS = 1024;
// Portal side bits; SIDE_CLOSED marks a face the search does not cross.
enum : u8 {
    SIDE_LEFT = 1,
    SIDE_RIGHT = 2,
    SIDE_CLOSED = 4,
};
// Node flag bit 0: the plane is closed.
constexpr u32 NODE_FLAG_DISABLED = 0x1;

// Query node kinds and the stored references to them.
enum : u32 {
    X_NODE = 0,
    Y_NODE = 1,
    SINK_NODE = 2,
};
constexpr u32 FIRST_X_NODE_INDEX = 0;
constexpr u32 FIRST_Y_NODE_INDEX = 0x40000000;
constexpr u32 FIRST_SINK_NODE_INDEX = 0x80000000;
constexpr u32 NODE_INDEX_NONE = 0xFFFFFFFF;
constexpr u32 TRAPEZOID_INDEX_NONE = 0xFFFFFFFF;

namespace IBuild {

// A walkable trapezoid with horizontal top and bottom edges (top y >= bottom
// y, each right x >= its left x); it may degenerate to a triangle.
struct Trapezoid {
    u32 index; // over all planes, in load order
    Trapezoid *above[2]; // sharing the top edge; a null first entry: nothing above
    Trapezoid *below[2];
    u16 portalLeft, portalRight; // portals of this plane on the side edges, PORTAL_NONE none
    float topLeftX, topRightX, topY;
    float bottomLeftX, bottomRightX, bottomY;
};

} // namespace IBuild

using IBuild::Trapezoid;

// A node of the point-location structure. The sequence number is unique
// over all planes, counted from 1 in load order.
struct QueryNode {
    u32 type;
    u32 sequence;
};
// Splits by the line of a directed segment: child 0 for points on its right
// (negative cross product), child 1 for those on its left.
struct XNode : QueryNode {
    float x, y;   // the segment's first vertex
    float dx, dy; // second vertex minus first
    QueryNode *child[2];
};
// Splits by a vertex: child 0 above it (larger y; on equal y, larger x),
// child 1 below.
struct YNode : QueryNode {
    float x, y;
    QueryNode *child[2];
};
struct SinkNode : QueryNode {
    Trapezoid *trapezoid;
};

// One side of a connection between planes.
struct Portal {
    u16 map;     // the plane it belongs to
    u16 pairMap; // the plane of the opposite side
    u8 sides;    // SIDE_* bits
    Portal *pair; // the opposite side, null when the chunk has none
    u32 trapezoidCount;
    Trapezoid **trapezoids; // the trapezoids of this plane that touch it
};

// One plane. Its arrays live in one block.
struct PathMap {
    u32 propIndex; // 0xFFFFFFFF for the ground
    u32 propLayer;
    void *block;
    u32 pointCount;
    PathPoint2 *points; // seed and isolated points, kept and read by no query
    u32 trapezoidCount;
    Trapezoid *trapezoids;
    u32 sinkNodeCount;
    SinkNode *sinkNodes;
    u32 xNodeCount;
    XNode *xNodes;
    u32 yNodeCount;
    YNode *yNodes;
    u32 listCount;
    Trapezoid **list; // each portal owns a run of it
    u32 portalCount;
    Portal *portals;
    QueryNode *root; // null for an empty plane
};

struct ObstacleCircle {
    float x, y, radius;
};
struct ObstacleCell {
    u32 count;
    const ObstacleCircle *first;
};
// Round obstacles in cells of 1024 units over the map rect: row 0 along the
// north edge, column 0 along the west edge; a circle near several cells is
// listed in each.
struct ObstacleGrid {
    u32 columns, rows;
    CArray<ObstacleCell> cells;
    CArray<ObstacleCircle> circles;
};
constexpr float OBSTACLE_CELL = 1024.0f;

// A plane of a prop layer, keyed by prop index << 16 | layer.
struct PropNode {
    u32 key;
    u32 map;
    CHashLink link;
};

// The immutable data of a loaded map.
class CStaticData : public CRefObject {
public:
    explicit CStaticData(const MathRect &rect);
    ~CStaticData() override;

    MathRect rect;
    CArray<PathMap> map{4}; // one per plane
    ObstacleGrid obstacles;
    PropNode *propNodes = nullptr; // one block of propNodeCount
    u32 propNodeCount = 0;
    CHashDecl<PropNode, &PropNode::link> propHash;
    CArray<PathPoint2> startPoints{16};
    u32 trapezoidTotal = 0;
    u32 outOfSync = 0;
};

// The open set's link: the highest priority (the smallest estimate, as the
// priority is the negated estimate) comes first.
struct PathNodeLink {
    u32 m_user;
    void *m_queue;
    u32 m_index;
    float m_priority;

    bool IsLinked() const { return m_queue != nullptr; }
    static bool Before(const PathNodeLink &a, const PathNodeLink &b) { return a.m_priority > b.m_priority; }
};

// A search node: a trapezoid entered at a point.
struct PathNode {
    u32 closed;
    float cost; // path length from the start
    PathNodeLink link;
    PathPoint location;
    PathNode *parent; // after a search, the next node towards the goal
};

// Where the path being pulled crosses into another plane: the upper end of
// the portal segment, the vector to its lower end, the plane entered and
// the trapezoid entered.
struct PlaneCrossing {
    float x, y;
    float dx, dy;
    u32 map;
    const Trapezoid *trapezoid;
};

// The path data the map holds.
struct PathState {
    CStaticData *staticData;
    CArray<u32> nodeFlags{8}; // per plane
    CArray<PathNode *> nodeOfTrapezoid{256}; // per trapezoid, null between searches
    CIdCache nodeCache; // node sequence numbers seen by a buffered walk
    CPriQ<PathNode, PathNodeLink> openSet{&PathNode::link};
    CPool nodePool;
    CArray<PathNode *> nodeList{64};
    CArray<PlaneCrossing> crossings{10};
    CArray<const QueryNode *> nodeStack{64};
    HGrModel debugModel; // the debug view's model, null while the view is off
};

// --- Shared between the planner's files --------------------------------------------

// A new path state over `data`, which it owns from then on.
PathState *PathStateCreate(CStaticData *data);
// The trapezoid holding the position on its plane, or null.
const Trapezoid *FindTrapezoid(PathState *path, const PathPoint &position);
// The trapezoid nearest the position within 50 units, or null.
const Trapezoid *FindBufferTrapezoid(PathState *path, const PathPoint &position);
// FindTrapezoid, else FindBufferTrapezoid with the position moved onto the
// trapezoid's boundary; `located` gets the position, the input plane and the
// trapezoid (null when none).
const Trapezoid *PathLocatePoint(PathState *path, const PathPoint &position, PathPoint *located);
// Whether p lies inside t (side edges included, top and bottom excluded).
bool PathPointInTrapezoid(const MathVec2 &p, const Trapezoid &t);
// Squared distance from p to t, 0 inside.
float PathTrapezoidDistSq(const MathVec2 &p, const Trapezoid &t);
// The body of PathTraceDirection.
void PathDirTrace(PathState *path, const PathPoint &start, const MathVec2 &direction, float distance, u32 mode,
                  u32 maxCount, u32 *pathCount, PathPoint *pathArray);
// The body of PathFindPath.
void PathSearch(PathState *path, const PathPoint &start, const PathPoint &goal, float maxLength, u32 maxCount,
                u32 *pathCount, PathPoint *pathArray);
// The best-first search alone, from the start to the goal, both with their
// trapezoids filled in (as PathLocatePoint gives them): true when the goal's
// trapezoid was reached. The search's nodes stay in the
// path state until PathSearchRelease.
bool PathSearchCorridor(PathState *path, const PathPoint &start, const PathPoint &goal, float maxLength);
void PathSearchRelease(PathState *path);
// True while the calling thread's event context plays back an event record:
// the planner's diagnostics are not logged then.
bool PathIsPlayback();
// The bits of a float, as the diagnostics print positions.
inline u32 PathFloatBits(float f) {
    u32 bits;
    memcpy(&bits, &f, sizeof(bits));
    return bits;
}
// The current map's id for diagnostics, 0 without a map.
u32 PathGetMapId();
// Lets the trace's guard message be logged again (it is logged once per
// process); for tests.
void PathDirResetGuardLog();

} // namespace IPath
