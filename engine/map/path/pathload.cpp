// Loading the bloated Path chunk (see pathchunk.h) into path data. Every
// index and reference the queries follow is checked here, so a damaged chunk
// fails its load with a log line instead of misleading a query: neighbours,
// portals and node references within their arrays, portal runs within the
// trapezoid list, a portal paired at most once, the trapezoids' own shape,
// the prop list no longer than the planes and the obstacle cells within the
// circles. A cycle in a point-location structure is left to the walks' step
// limit.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/log.h"
#include "engine/map/mapstage.h"
#include "engine/map/path/pathchunk.h"
#include "engine/map/path/pathdata.h"
#include "engine/map/services/mschunk.h"

namespace IPath {

namespace {

// Planes fit in 16 bits.
constexpr u32 MAX_PLANES = 0x10000;
// The least a plane takes in the chunk: ten sub-chunk headers and its counts.
constexpr u32 MIN_PLANE_BYTES = 10 * 5 + PATH_COUNTS_BYTES;

// Logs why the chunk is refused; false for the caller to return.
bool Refuse(const char *format, ...) {
    // vsnprintf cuts a longer message at 255 characters and still terminates it, so the log call
    // gets a complete string.
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    LogMsg(2, "Path data refused: %s", text);
    return false;
}

// A portal of the chunk waiting for its partner, under plane << 16 | portalId.
struct PortalEntry {
    u32 key;
    Portal *portal;
    CHashLink link;
};

// Rounds up to the next multiple of 8, so 20 becomes 24 and 24 stays 24. Plane() sizes its arrays
// with it, so that each one starts at a multiple of 8 within the shared block.
u64 Align8(u64 bytes) {
    return (bytes + 7) & ~(u64)7;
}

// Reads the chunk strictly front to back through m_cursor. Each step returns false at the first
// thing it cannot accept and leaves the path data half filled, so the caller has to drop that
// data. The trapezoid and node counters and the portal table run on across planes, while
// m_vertices belongs to the plane being read.
class CPathLoader {
public:
    // The bytes are not copied, so they have to outlive the loader.
    CPathLoader(CStaticData *data, const u8 *bytes, u32 length) : m_data(data), m_cursor(bytes), m_end(bytes + length) {}
    ~CPathLoader();

    bool Header();
    bool Skip() { return MsChunkSkipBlock(MAP_STAGE_BLOAT, &m_cursor, m_end); }
    bool Planes();
    bool Props();
    bool Obstacles();
    bool Checksum();
    bool End() { return Tag(PATH_TAG_END); }

private:
    // The size stored with the tag is read and dropped; the lengths of the records come from the
    // plane's counts instead.
    bool Tag(u32 tag) {
        u32 size = 0;
        return MsChunkReadTag(MAP_STAGE_BLOAT, &m_cursor, m_end, tag, &size);
    }
    u64 Left() const { return (u64)(m_end - m_cursor); }
    // Copies all of the bytes or none; on a shortage the cursor stays where it was. A count of
    // zero succeeds before memcpy, so an empty array may pass a null pointer.
    bool Bytes(void *out, u32 count) {
        if (!count)
            return true;
        if (Left() < count)
            return false;
        memcpy(out, m_cursor, count);
        m_cursor += count;
        return true;
    }
    // Takes the value's bytes as they stand, so T must be a plain type whose memory layout matches
    // the chunk.
    template <class T>
    bool Read(T *value) {
        return Bytes(value, sizeof(T));
    }
    bool Plane(u32 index);
    bool Trapezoids(PathMap &plane);
    bool Nodes(PathMap &plane, u32 rootKind);
    bool Resolve(const PathMap &plane, u32 ref, QueryNode **node);
    bool Portals(u32 index, PathMap &plane);

    CStaticData *m_data;
    const u8 *m_cursor;
    const u8 *m_end;
    u32 m_trapezoids = 0; // over all planes
    u32 m_sequence = 0;   // the last node sequence number given
    // Only the nodes refer to these vertices, by index. They copy the coordinates, so the array
    // can be emptied after each plane.
    CArray<PathPoint2> m_vertices{256};
    CPool m_entryPool;
    CArray<PortalEntry *> m_entries{64};
    CHashDecl<PortalEntry, &PortalEntry::link> m_portalTable;
};

// The entries were built by placement new in pool memory, so their destructors are called by hand
// here, while the pool, the array and the table still exist.
CPathLoader::~CPathLoader() {
    for (PortalEntry *entry : m_entries)
        entry->~PortalEntry();
}

bool CPathLoader::Header() {
    u32 header[3];
    if (!Bytes(header, sizeof(header)))
        return false;
    if (header[0] != PATH_DATA_SIGNATURE || header[1] != PATH_DATA_VERSION)
        return Refuse("signature %#x, version %u", header[0], header[1]);
    if (header[2] == PATH_SEQUENCE_FAST_SAVE)
        return Refuse("sequence %#x", header[2]);
    return true;
}

bool CPathLoader::Planes() {
    u32 planes = 0;
    if (!Tag(PATH_TAG_MAPS) || !Read(&planes))
        return false;
    if (planes > MAX_PLANES || (u64)planes * MIN_PLANE_BYTES > Left())
        return Refuse("%u planes", planes);
    // The array gets its final size before any plane is read, because portal entries keep pointers
    // into the planes' data and the later steps index the planes directly.
    ArraySetCountExact(m_data->map, planes);
    // If a plane fails to load, the ones after it stay all zero, with a null block and counts of
    // 0.
    if (planes)
        memset((void *)m_data->map.m_data, 0, planes * sizeof(PathMap));
    for (u32 i = 0; i < planes; ++i)
        if (!Plane(i))
            return false;
    // The far side of every portal must be a plane of the chunk.
    for (const PathMap &plane : m_data->map)
        for (u32 p = 0; p < plane.portalCount; ++p)
            if (plane.portals[p].pairMap >= planes)
                return Refuse("portal %u leads to plane %u of %u", p, plane.portals[p].pairMap, planes);
    // Trapezoid indices run from 0 to this total less one over the whole map.
    m_data->trapezoidTotal = m_trapezoids;
    return true;
}

bool CPathLoader::Plane(u32 index) {
    PathMap &plane = m_data->map[index];
    u32 counts[8];
    if (!Tag(PATH_TAG_COUNTS) || !Bytes(counts, sizeof(counts)))
        return false;
    const u32 points = counts[0], vertices = counts[1], trapezoids = counts[2], xNodes = counts[3];
    const u32 yNodes = counts[4], sinkNodes = counts[5], portals = counts[6], list = counts[7];
    // Every count must be backed by its stored records, so that nothing is
    // allocated for data the chunk does not hold.
    const u64 stored = (u64)points * PATH_POINT_BYTES + (u64)vertices * PATH_VERTEX_BYTES +
                       (u64)trapezoids * PATH_TRAPEZOID_BYTES + (u64)xNodes * PATH_X_NODE_BYTES +
                       (u64)yNodes * PATH_Y_NODE_BYTES + (u64)sinkNodes * PATH_SINK_NODE_BYTES +
                       (u64)list * PATH_LIST_BYTES + (u64)portals * PATH_PORTAL_BYTES;
    // Left() never exceeds the 32-bit chunk length, so past this check every count times its
    // record size also fits in 32 bits, which the reads below rely on.
    if (stored > Left())
        return Refuse("plane %u counts for %llu bytes", index, (unsigned long long)stored);
    // Trapezoids name portals by 16-bit index, with PORTAL_NONE for no portal. At this limit the
    // highest index is PORTAL_NONE - 1, so no real portal can be mistaken for none.
    if (portals > PORTAL_NONE)
        return Refuse("plane %u has %u portals", index, portals);
    // These are the byte sizes of the seven arrays, not their offsets. Slots 1 to 7 follow the
    // order in which the arrays lie in the block, and slot 0 only pads, so at[] below uses the
    // same numbering.
    const u64 offsets[8] = {
        0,
        Align8((u64)points * sizeof(PathPoint2)),
        Align8((u64)trapezoids * sizeof(Trapezoid)),
        Align8((u64)xNodes * sizeof(XNode)),
        Align8((u64)yNodes * sizeof(YNode)),
        Align8((u64)sinkNodes * sizeof(SinkNode)),
        Align8((u64)list * sizeof(Trapezoid *)),
        Align8((u64)portals * sizeof(Portal)),
    };
    // A running sum turns the sizes into offsets. With sizes 24 and 56 in slots 1 and 2, at[1] is
    // 0, at[2] is 24 and at[3] is 80. at[0] is never set or read.
    u64 total = 0;
    u64 at[8];
    for (u32 i = 1; i < 8; ++i) {
        at[i] = total;
        total += offsets[i];
    }
    // The records grow in memory, as indices become pointers, so the total needs its own limit
    // besides the chunk length. It also makes the cast to u32 below lossless.
    if (total >= 0x7FFFFFFF)
        return Refuse("plane %u needs %llu bytes", index, (unsigned long long)total);
    // One block holds all seven arrays. The total is 0 only when all seven counts are 0; then the
    // block and every array pointer are null, and no loop touches them.
    u8 *block = total ? (u8 *)MEM_ALLOC((u32)total, 2) : nullptr;
    // Stored before anything else can fail, so that the block is reachable from m_data when the
    // load is given up.
    plane.block = block;
    // Props() overwrites both fields for the planes it lists; a plane beyond its count keeps these
    // zeros.
    plane.propIndex = 0;
    plane.propLayer = 0;
    plane.pointCount = points;
    plane.points = (PathPoint2 *)(block + at[1]);
    plane.trapezoidCount = trapezoids;
    plane.trapezoids = (Trapezoid *)(block + at[2]);
    plane.xNodeCount = xNodes;
    plane.xNodes = (XNode *)(block + at[3]);
    plane.yNodeCount = yNodes;
    plane.yNodes = (YNode *)(block + at[4]);
    plane.sinkNodeCount = sinkNodes;
    plane.sinkNodes = (SinkNode *)(block + at[5]);
    plane.listCount = list;
    plane.list = (Trapezoid **)(block + at[6]);
    plane.portalCount = portals;
    plane.portals = (Portal *)(block + at[7]);

    // Tag 11's size field counts 16 bytes a point; its data holds 8.
    if (!Tag(PATH_TAG_POINTS) || !Bytes(plane.points, points * PATH_POINT_BYTES))
        return false;
    // The vertices have to be in place before Nodes(), which checks its indices against their
    // count.
    ArraySetCountExact(m_vertices, vertices);
    if (!Tag(PATH_TAG_VERTICES) || !Bytes(m_vertices.m_data, vertices * PATH_VERTEX_BYTES))
        return false;
    if (!Trapezoids(plane))
        return false;
    u8 rootKind = 0;
    if (!Tag(PATH_TAG_ROOT) || !Read(&rootKind))
        return false;
    if (rootKind > SINK_NODE)
        return Refuse("plane %u root kind %u", index, rootKind);
    if (!Nodes(plane, rootKind))
        return false;
    if (!Tag(PATH_TAG_TRAPEZOID_LISTS))
        return false;
    // The indices become pointers here, before Portals(), whose portals take runs of this list.
    for (u32 i = 0; i < list; ++i) {
        u32 t = 0;
        if (!Read(&t))
            return false;
        if (t >= trapezoids)
            return Refuse("plane %u list entry %u names trapezoid %u of %u", index, i, t, trapezoids);
        plane.list[i] = &plane.trapezoids[t];
    }
    if (!Portals(index, plane))
        return false;
    ArraySetCountExact(m_vertices, 0);
    return true;
}

bool CPathLoader::Trapezoids(PathMap &plane) {
    if (!Tag(PATH_TAG_TRAPEZOIDS))
        return false;
    // A neighbour may come later in the array than the trapezoid that names it. That works because
    // only its address is taken, and the array already has its full size.
    for (u32 i = 0; i < plane.trapezoidCount; ++i) {
        u8 record[PATH_TRAPEZOID_BYTES];
        if (!Bytes(record, sizeof(record)))
            return false;
        u32 links[4];
        u16 portals[2];
        float f[6];
        // The record holds four 32-bit neighbours at byte 0, two 16-bit portals at 16 and six
        // floats from 20. memcpy is used because the byte buffer has no alignment to rely on.
        memcpy(links, record, sizeof(links));
        memcpy(portals, record + 16, sizeof(portals));
        memcpy(f, record + 20, sizeof(f));
        Trapezoid &t = plane.trapezoids[i];
        // The index goes on from plane to plane: if plane 0 has 5 trapezoids, plane 1 starts at 5.
        // The messages below use i, the position within the plane.
        t.index = m_trapezoids++;
        for (u32 k = 0; k < 4; ++k) {
            Trapezoid *link = nullptr;
            if (links[k] != TRAPEZOID_INDEX_NONE) {
                if (links[k] >= plane.trapezoidCount)
                    return Refuse("trapezoid %u neighbour %u of %u", i, links[k], plane.trapezoidCount);
                link = &plane.trapezoids[links[k]];
            }
            (k < 2 ? t.above[k] : t.below[k - 2]) = link;
        }
        // The portals themselves are read later, but their count is already known, so the index
        // can be checked now.
        for (u16 p : portals)
            if (p != PORTAL_NONE && p >= plane.portalCount)
                return Refuse("trapezoid %u portal %u of %u", i, p, plane.portalCount);
        t.portalLeft = portals[0];
        t.portalRight = portals[1];
        t.topY = f[0];
        t.bottomY = f[1];
        t.topLeftX = f[2];
        t.topRightX = f[3];
        t.bottomLeftX = f[4];
        t.bottomRightX = f[5];
        // Infinities are refused along with NaN.
        for (float v : f)
            if (!std::isfinite(v))
                return Refuse("trapezoid %u has a coordinate that is not a number", i);
        // Equality passes, so a trapezoid may have a top or bottom edge of zero length, which
        // makes it a triangle.
        if (!(t.topY >= t.bottomY && t.topRightX >= t.topLeftX && t.bottomRightX >= t.bottomLeftX))
            return Refuse("trapezoid %u is turned inside out", i);
    }
    return true;
}

// Turns a node reference into a pointer. The three kinds share one number range, tested from the
// top down: sink nodes, then Y, then X. FIRST_Y_NODE_INDEX + 3 gives yNodes[3] if the plane has at
// least four Y nodes and is refused otherwise. NODE_INDEX_NONE succeeds with a null pointer, which
// the walks skip. The node may not have been read yet, as only its address is needed.
bool CPathLoader::Resolve(const PathMap &plane, u32 ref, QueryNode **node) {
    *node = nullptr;
    if (ref == NODE_INDEX_NONE)
        return true;
    if (ref >= FIRST_SINK_NODE_INDEX) {
        if (ref - FIRST_SINK_NODE_INDEX < plane.sinkNodeCount) {
            *node = &plane.sinkNodes[ref - FIRST_SINK_NODE_INDEX];
            return true;
        }
    } else if (ref >= FIRST_Y_NODE_INDEX) {
        if (ref - FIRST_Y_NODE_INDEX < plane.yNodeCount) {
            *node = &plane.yNodes[ref - FIRST_Y_NODE_INDEX];
            return true;
        }
    } else if (ref - FIRST_X_NODE_INDEX < plane.xNodeCount) {
        *node = &plane.xNodes[ref - FIRST_X_NODE_INDEX];
        return true;
    }
    return Refuse("node reference %#x out of range", ref);
}

bool CPathLoader::Nodes(PathMap &plane, u32 rootKind) {
    const u32 vertexCount = m_vertices.Count();
    if (!Tag(PATH_TAG_X_NODES))
        return false;
    for (u32 i = 0; i < plane.xNodeCount; ++i) {
        u32 record[4];
        if (!Bytes(record, sizeof(record)))
            return false;
        if (record[0] >= vertexCount || record[1] >= vertexCount)
            return Refuse("X node %u vertices %u, %u of %u", i, record[0], record[1], vertexCount);
        XNode &n = plane.xNodes[i];
        n.type = X_NODE;
        // Sequence numbers start at 1 and are shared by all kinds and planes, so each node has its
        // own. The buffered walk remembers visited nodes by this number, and a duplicate would
        // make it skip a node.
        n.sequence = ++m_sequence;
        const PathPoint2 &a = m_vertices[record[0]], &b = m_vertices[record[1]];
        n.x = a.x;
        n.y = a.y;
        // Kept as a start point and a direction, the form the walks' cross product takes. child[0]
        // is followed for positions to the right of the direction, child[1] for those to the left,
        // and both for a position on the line.
        n.dx = b.x - a.x;
        n.dy = b.y - a.y;
        if (!Resolve(plane, record[2], &n.child[0]) || !Resolve(plane, record[3], &n.child[1]))
            return false;
    }
    if (!Tag(PATH_TAG_Y_NODES))
        return false;
    for (u32 i = 0; i < plane.yNodeCount; ++i) {
        u32 record[3];
        if (!Bytes(record, sizeof(record)))
            return false;
        if (record[0] >= vertexCount)
            return Refuse("Y node %u vertex %u of %u", i, record[0], vertexCount);
        YNode &n = plane.yNodes[i];
        n.type = Y_NODE;
        n.sequence = ++m_sequence;
        n.x = m_vertices[record[0]].x;
        n.y = m_vertices[record[0]].y;
        // child[0] leads above the vertex and child[1] below it.
        if (!Resolve(plane, record[1], &n.child[0]) || !Resolve(plane, record[2], &n.child[1]))
            return false;
    }
    if (!Tag(PATH_TAG_SINK_NODES))
        return false;
    for (u32 i = 0; i < plane.sinkNodeCount; ++i) {
        u32 t = 0;
        if (!Read(&t))
            return false;
        // A sink node has no "none" value: the walks use its trapezoid without a null check.
        if (t >= plane.trapezoidCount)
            return Refuse("sink node %u names trapezoid %u of %u", i, t, plane.trapezoidCount);
        SinkNode &n = plane.sinkNodes[i];
        n.type = SINK_NODE;
        n.sequence = ++m_sequence;
        n.trapezoid = &plane.trapezoids[t];
    }
    // The root is the first node of its kind; a plane without one has no
    // walkable area.
    if (rootKind == X_NODE)
        plane.root = plane.xNodeCount ? &plane.xNodes[0] : nullptr;
    else if (rootKind == Y_NODE)
        plane.root = plane.yNodeCount ? &plane.yNodes[0] : nullptr;
    else
        plane.root = plane.sinkNodeCount ? &plane.sinkNodes[0] : nullptr;
    return true;
}

// Pairs each portal with its far side while reading. Portal id 7 of plane 2 leading to plane 5
// looks for key 0x50007 and files itself under 0x20007. When plane 5's portal 7 leading to plane 2
// is read, it looks for 0x20007, finds the first one, and both get linked.
bool CPathLoader::Portals(u32 index, PathMap &plane) {
    if (!Tag(PATH_TAG_PORTALS))
        return false;
    for (u32 i = 0; i < plane.portalCount; ++i) {
        u8 record[PATH_PORTAL_BYTES];
        if (!Bytes(record, sizeof(record)))
            return false;
        u16 fields[4];
        memcpy(fields, record, sizeof(fields));
        const u32 count = fields[0], first = fields[1], pairMap = fields[2], portalId = fields[3];
        if (count >= PORTAL_MAX_TRAPEZOIDS)
            return Refuse("portal %u touches %u trapezoids", i, count);
        // Both values come from 16 bits, so their sum cannot overflow.
        if (first + count > plane.listCount)
            return Refuse("portal %u runs to list entry %u of %u", i, first + count, plane.listCount);
        Portal &portal = plane.portals[i];
        // The plane limit of 0x10000 keeps the index within 16 bits, here and in the upper half of
        // the key.
        portal.map = (u16)index;
        portal.pairMap = (u16)pairMap;
        portal.sides = record[8];
        // Has to be cleared before the lookup. A portal whose partner never turns up keeps the
        // null, and the load still succeeds.
        portal.pair = nullptr;
        portal.trapezoidCount = count;
        // Points into the plane's list without copying, so the run lives as long as the plane's
        // block.
        portal.trapezoids = plane.list + first;
        const u32 pairKey = pairMap << 16 | portalId;
        if (PortalEntry *found = m_portalTable.HashFindDword(pairKey, &PortalEntry::key)) {
            if (found->portal->pair)
                return Refuse("portal %u of plane %u pairs with a portal already paired", i, index);
            found->portal->pair = &portal;
            portal.pair = found->portal;
        }
        // Filed only after the lookup, so a portal leading to its own plane cannot pair with
        // itself.
        auto *entry = new (m_entryPool.PoolAlloc(sizeof(PortalEntry), "IPath::PortalEntry")) PortalEntry();
        entry->key = index << 16 | portalId;
        entry->portal = &portal;
        ArrayAdd(m_entries, entry);
        m_portalTable.HashAdd(entry, HashDword(entry->key));
    }
    return true;
}

// Gives the planes their prop and layer and files them in propHash. The count includes plane 0,
// which belongs to no prop, so count - 1 nodes are made.
bool CPathLoader::Props() {
    u16 count = 0;
    if (!Tag(PATH_TAG_PROPS) || !Read(&count))
        return false;
    const u32 planes = m_data->map.Count();
    if (count > planes)
        return Refuse("%u prop entries for %u planes", count, planes);
    // No 16-bit prop value equals 0xFFFFFFFF, so the comparison below always starts plane 1 at
    // layer 0.
    if (planes) {
        m_data->map[0].propIndex = 0xFFFFFFFF;
        m_data->map[0].propLayer = 0xFFFFFFFF;
    }
    // Plane 0's entry is read only to move the cursor past it.
    u16 first = 0;
    if (count && !Read(&first))
        return false;
    // This is raw memory, and propNodeCount rises as nodes are built in it. When a read fails
    // halfway, the count covers just the nodes that exist.
    if (count > 1) {
        m_data->propNodes = (PropNode *)MEM_ALLOC((count - 1) * sizeof(PropNode), 2);
        m_data->propNodeCount = 0;
    }
    for (u32 i = 1; i < count; ++i) {
        u16 prop = 0;
        if (!Read(&prop))
            return false;
        PathMap &plane = m_data->map[i];
        const PathMap &previous = m_data->map[i - 1];
        plane.propIndex = prop;
        // Consecutive planes with the same prop are its layers: props 4, 4, 4, 9 on planes 1 to 4
        // give layers 0, 1, 2, 0.
        plane.propLayer = prop != previous.propIndex ? 0 : previous.propLayer + 1;
        PropNode *node = new (&m_data->propNodes[m_data->propNodeCount++]) PropNode();
        // Prop 4 at layer 2 has the key 0x40002, which leads back to the plane index.
        node->key = plane.propIndex << 16 | plane.propLayer;
        node->map = i;
        m_data->propHash.HashAdd(node, HashDword(node->key));
    }
    return true;
}

bool CPathLoader::Obstacles() {
    u16 dims[3];
    if (!Tag(PATH_TAG_OBSTACLES) || !Bytes(dims, sizeof(dims)))
        return false;
    const u32 columns = dims[0], rows = dims[1], circles = dims[2];
    // Two 16-bit factors stay below 2^32, so the casts to u32 below lose nothing, but the byte
    // total in the next check needs 64 bits.
    const u64 cells = (u64)columns * rows;
    if (cells * PATH_CELL_BYTES + (u64)circles * PATH_CIRCLE_BYTES > Left())
        return false;
    ObstacleGrid &grid = m_data->obstacles;
    // The circles get their final size first, because the cells store pointers into this array and
    // a later resize could leave them dangling.
    ArraySetCountExact(grid.circles, circles);
    ArraySetCountExact(grid.cells, (u32)cells);
    grid.columns = columns;
    grid.rows = rows;
    for (u32 i = 0; i < (u32)cells; ++i) {
        u8 count = 0;
        u16 first = 0;
        if (!Read(&count) || !Read(&first))
            return false;
        // An empty cell may start right at the end of the circles; its pointer then lies one past
        // the last and has nothing to read.
        if ((u32)first + count > circles)
            return Refuse("obstacle cell %u runs to circle %u of %u", i, (u32)first + count, circles);
        grid.cells[i] = {count, grid.circles.m_data + first};
    }
    for (u32 i = 0; i < circles; ++i) {
        float f[3];
        if (!Bytes(f, sizeof(f)))
            return false;
        grid.circles[i] = {f[0], f[1], f[2]};
    }
    return true;
}

bool CPathLoader::Checksum() {
    u32 checksum = 0;
    u8 mark = 0;
    if (!Tag(PATH_TAG_CHECKSUM) || !Read(&checksum) || !Read(&mark))
        return false;
    // Any nonzero mark sets the flag; it does not fail the load.
    m_data->outOfSync = mark != 0;
    return true;
}

} // namespace

} // namespace IPath

using namespace IPath;

// Returns null when any step fails. An empty chunk passes the assertion but fails at the header,
// as there are no bytes to read.
PathState *PathBloatData(const MathRect &mapRect, u32 bloatDataLength, const void *bloatData, MsProgress *progress) {
    if (!(bloatData || !bloatDataLength))
        AssertFail("bloatData || !bloatDataLength", __FILE__, __LINE__);
    ASSERT(progress);
    CStaticData *data = new CStaticData(mapRect);
    bool loaded;
    {
        // The loader's portal entries point into data, so the inner scope ends the loader before
        // data can be deleted.
        CPathLoader loader(data, (const u8 *)bloatData, bloatDataLength);
        // The weights are shares of the progress and add up to 1, nearly all of it for the planes.
        struct Step {
            float weight;
            bool (CPathLoader::*read)();
        };
        // The order is that of the chunk, and Props() also needs the planes to exist already.
        const Step steps[] = {
            {0.0f, &CPathLoader::Header},    {0.0f, &CPathLoader::Skip}, {0.9f, &CPathLoader::Planes},
            {0.1f, &CPathLoader::Props},     {0.0f, &CPathLoader::Obstacles},
            {0.0f, &CPathLoader::Checksum}, {0.0f, &CPathLoader::End},
        };
        loaded = true;
        for (const Step &step : steps) {
            progress->PushTask(step.weight);
            loaded = (loader.*step.read)();
            // Popped before the result is looked at, so that a failed step leaves the progress
            // tasks balanced.
            progress->PopTask();
            if (!loaded)
                break;
        }
    }
    if (!loaded) {
        delete data;
        return nullptr;
    }
    return PathStateCreate(data);
}
