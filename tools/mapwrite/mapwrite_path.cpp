// The path writer (see mapwrite.h): stripped and bloated Path chunks, with
// point-location structures built by the slab method.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "base/rtl/crc.h"
#include "engine/map/path/pathchunk.h"
#include "tools/mapwrite/mapwrite.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The top two bits of a reference say which node array it points into, the rest is the index: Y
// node 5 is 0x40000005, sink 5 is 0x80000005. As X_REF is 0, a plain 0 means X node 0, so an empty
// branch has to be MAPW_PATH_NONE.
constexpr uint32_t X_REF = 0, Y_REF = 0x40000000, SINK_REF = 0x80000000;

template <class T>
void Put(Bytes &out, T value) {
    // The type of the argument alone fixes how many bytes go out, so the casts at the calls are
    // part of the format.
    const size_t at = out.size();
    out.resize(at + sizeof(T));
    memcpy(out.data() + at, &value, sizeof(T));
}

// A sized sub-chunk header; returns where its size field lies.
size_t Tag(Bytes &out, uint8_t tag, uint32_t size = 0) {
    out.push_back(tag);
    const size_t at = out.size();
    // With the default size of 0 the field is a placeholder until EndTag fills it. The result is
    // an offset, not a pointer, since the vector may move as it grows.
    Put(out, size);
    return at;
}

// Patches a size field to the bytes written after it.
void EndTag(Bytes &out, size_t at) {
    // The size leaves out its own four bytes: a field at offset 1 in a buffer of 15 bytes gets 10.
    const uint32_t size = (uint32_t)(out.size() - at - 4);
    memcpy(out.data() + at, &size, 4);
}

// Covers what follows the size field up to the end of the buffer, so it must run before the next
// sub-chunk is begun. Tag and size stay out of the sum.
uint32_t Crc(const Bytes &out, size_t sizeAt) {
    return CrcCompute(0, out.data() + sizeAt + 4, (u32)(out.size() - sizeAt - 4));
}

// The slab structure of one plane, built in preorder so that the root is
// the first Y node.
class SlabBuilder {
public:
    // Keeps only a reference, so the plane must outlive the builder.
    explicit SlabBuilder(const MapwPathPlane &plane) : m_plane(plane) {}

    // Turns the trapezoids into a search tree: the distinct top and bottom heights cut the plane
    // into slabs, Y nodes search for the slab and X nodes then search within it. One trapezoid
    // with a width and a height gives two Y nodes, two X nodes, one sink and four vertices.
    MapwPathNodes Build() {
        const auto &ts = m_plane.trapezoids;
        // Sink i names trapezoid i, so Sub can use a trapezoid's index as its sink's index.
        // Trapezoids without height get a sink too, to keep the two in step.
        for (uint32_t i = 0; i < ts.size(); ++i)
            m_nodes.sinkNodes.push_back(i);
        std::vector<float> ys;
        for (const MapwPathTrapezoid &t : ts) {
            // A trapezoid without height bounds no slab. Spans 0 to 10 and 5 to 20 give the
            // heights 0, 5, 10 and 20, hence three slabs.
            if (t.topY > t.bottomY) {
                ys.push_back(t.topY);
                ys.push_back(t.bottomY);
            }
            m_xMin = std::min({m_xMin, t.topLeftX, t.bottomLeftX});
        }
        std::sort(ys.begin(), ys.end());
        ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
        m_ys = ys;
        // No trapezoid has any height, so there is nothing to divide: no X or Y nodes are made and
        // the root is of the sink kind.
        if (ys.size() < 2) {
            m_nodes.rootKind = 2;
            return m_nodes;
        }
        m_nodes.rootKind = 1;
        // The top line must be the first node made, as the root is Y node 0. The top leads down to
        // the bottom line and the bottom up to the slabs; their other sides keep MAPW_PATH_NONE,
        // being outside the plane.
        const uint32_t top = NewY(ys.back());
        const uint32_t bottom = NewY(ys.front());
        m_nodes.yNodes[top][2] = Y_REF + bottom;
        m_nodes.yNodes[bottom][1] = Region(0, (uint32_t)ys.size() - 1);
        return m_nodes;
    }

private:
    // Returns the index of a point, adding it on first use. Points match only on equal floats,
    // which is enough because edges and lines reuse the trapezoids' own coordinates.
    uint32_t Vertex(float x, float y) {
        const auto key = std::make_pair(x, y);
        const auto found = m_vertexIndex.find(key);
        if (found != m_vertexIndex.end())
            return found->second;
        const uint32_t index = (uint32_t)m_nodes.vertices.size();
        m_nodes.vertices.push_back(key);
        m_vertexIndex[key] = index;
        return index;
    }
    // A Y node is a vertex, then the reference above it, then the one below. The vertex takes its
    // x from m_xMin, so Build must have seen all the trapezoids before the first call.
    uint32_t NewY(float y) {
        m_nodes.yNodes.push_back({Vertex(m_xMin, y), MAPW_PATH_NONE, MAPW_PATH_NONE});
        return (uint32_t)m_nodes.yNodes.size() - 1;
    }
    // An X node is the two ends of an edge, lower end first as Sub calls it, then the reference to
    // its right and the one to its left.
    uint32_t NewX(float ax, float ay, float bx, float by) {
        m_nodes.xNodes.push_back({Vertex(ax, ay), Vertex(bx, by), MAPW_PATH_NONE, MAPW_PATH_NONE});
        return (uint32_t)m_nodes.xNodes.size() - 1;
    }
    // The lines between ys[a] and ys[b], as a reference.
    uint32_t Region(uint32_t a, uint32_t b) {
        if (b == a + 1)
            return Slab(a);
        const uint32_t mid = (a + b) / 2;
        const uint32_t y = NewY(m_ys[mid]);
        m_nodes.yNodes[y][1] = Region(mid, b);
        m_nodes.yNodes[y][2] = Region(a, mid);
        return Y_REF + y;
    }
    uint32_t Slab(uint32_t i) {
        // No trapezoid begins or ends inside a slab, so each one either spans it fully or stays
        // out. The order is taken at half height because edges may meet in a point on lo or hi,
        // where their left ends would tie.
        const float lo = m_ys[i], hi = m_ys[i + 1], mid = (lo + hi) / 2;
        std::vector<uint32_t> crossing;
        for (uint32_t k = 0; k < m_plane.trapezoids.size(); ++k) {
            const MapwPathTrapezoid &t = m_plane.trapezoids[k];
            if (t.topY > t.bottomY && t.bottomY <= lo && t.topY >= hi)
                crossing.push_back(k);
        }
        std::stable_sort(crossing.begin(), crossing.end(), [&](uint32_t a, uint32_t b) {
            return LeftAt(m_plane.trapezoids[a], mid) < LeftAt(m_plane.trapezoids[b], mid);
        });
        return Sub(crossing, 0, (uint32_t)crossing.size());
    }
    // The x of the left edge at height y. An edge from x 0 at y 0 to x 4 at y 8 gives 1 at y 2. It
    // divides by the height, so Slab passes only trapezoids that have one.
    static float LeftAt(const MapwPathTrapezoid &t, float y) {
        const float f = (y - t.bottomY) / (t.topY - t.bottomY);
        return t.bottomLeftX + (t.topLeftX - t.bottomLeftX) * f;
    }
    // A balanced search over order[lo..hi), sorted left to right. Of three trapezoids the middle
    // one is tested first, with the first to the left of its left edge and the third to the right
    // of its right edge. An empty range is a gap and gives MAPW_PATH_NONE.
    uint32_t Sub(const std::vector<uint32_t> &order, uint32_t lo, uint32_t hi) {
        if (lo == hi)
            return MAPW_PATH_NONE;
        const uint32_t m = (lo + hi) / 2;
        const MapwPathTrapezoid &t = m_plane.trapezoids[order[m]];
        // The edges run over the trapezoid's full height, not cut to the slab. One that spans
        // several slabs gets a pair of X nodes in each, but they share their vertices.
        const uint32_t left = NewX(t.bottomLeftX, t.bottomY, t.topLeftX, t.topY);
        const uint32_t right = NewX(t.bottomRightX, t.bottomY, t.topRightX, t.topY);
        m_nodes.xNodes[left][2] = X_REF + right;
        // Right of the left edge and left of the right edge is inside the trapezoid, so the search
        // ends at its sink.
        m_nodes.xNodes[right][3] = SINK_REF + order[m];
        m_nodes.xNodes[right][2] = Sub(order, m + 1, hi);
        m_nodes.xNodes[left][3] = Sub(order, lo, m);
        return X_REF + left;
    }

    const MapwPathPlane &m_plane;
    MapwPathNodes m_nodes;
    // Ascending and without duplicates; slab i lies between entries i and i + 1.
    std::vector<float> m_ys;
    // Starts at infinity so that the first trapezoid's x replaces it.
    float m_xMin = INFINITY;
    std::map<std::pair<float, float>, uint32_t> m_vertexIndex;
};

// The ground as one open trapezoid over the rect.
MapwPathPlane OpenPlane(const float rect[4]) {
    // The rect is min x, min y, max x, max y. Links and portals keep the defaults of
    // MapwPathTrapezoid.
    MapwPathPlane plane;
    MapwPathTrapezoid t;
    t.topY = rect[3];
    t.bottomY = rect[1];
    t.topLeftX = t.bottomLeftX = rect[0];
    t.topRightX = t.bottomRightX = rect[2];
    plane.trapezoids.push_back(t);
    return plane;
}

void WritePlane(Bytes &out, const MapwPathPlane &plane) {
    // A plane with ownNodes has its nodes written as given, unchecked against its trapezoids;
    // otherwise they are built here.
    const MapwPathNodes nodes = plane.ownNodes ? plane.nodes : MapwPathSlabNodes(plane);
    std::vector<uint32_t> list;
    std::vector<std::pair<uint16_t, uint16_t>> runs; // count, first
    for (const MapwPathPortal &p : plane.portals) {
        // A portal's run starts where the shared list ends before its own entries are added:
        // portals of 2 and 3 trapezoids get (2, 0) and (3, 2).
        runs.push_back({(uint16_t)p.trapezoids.size(), (uint16_t)list.size()});
        list.insert(list.end(), p.trapezoids.begin(), p.trapezoids.end());
    }
    // Extra entries go last so that they shift no portal's run.
    list.insert(list.end(), plane.extraListEntries.begin(), plane.extraListEntries.end());
    Tag(out, PATH_TAG_COUNTS, PATH_COUNTS_BYTES);
    // The order of the counts is fixed by the format. extraTrapezoidCount raises only the count;
    // no record is written for it.
    const uint32_t counts[8] = {(uint32_t)plane.points.size(), (uint32_t)nodes.vertices.size(),
                                (uint32_t)plane.trapezoids.size() + plane.extraTrapezoidCount,
                                (uint32_t)nodes.xNodes.size(), (uint32_t)nodes.yNodes.size(),
                                (uint32_t)nodes.sinkNodes.size(), (uint32_t)plane.portals.size(),
                                (uint32_t)list.size()};
    for (uint32_t c : counts)
        Put(out, c);
    // The size field counts 16 bytes a point, the data 8.
    Tag(out, PATH_TAG_POINTS, PATH_POINT_SIZE_FIELD * (uint32_t)plane.points.size());
    for (const auto &p : plane.points) {
        Put(out, p.first);
        Put(out, p.second);
    }
    Tag(out, PATH_TAG_VERTICES, PATH_VERTEX_BYTES * (uint32_t)nodes.vertices.size());
    for (const auto &v : nodes.vertices) {
        Put(out, v.first);
        Put(out, v.second);
    }
    // The sizes here are worked out beforehand from the PATH_ constants, not patched, so a change
    // to the fields of a record must go with a change of its constant.
    Tag(out, PATH_TAG_TRAPEZOIDS, PATH_TRAPEZOID_BYTES * (uint32_t)plane.trapezoids.size());
    for (const MapwPathTrapezoid &t : plane.trapezoids) {
        for (uint32_t link : {t.above[0], t.above[1], t.below[0], t.below[1]})
            Put(out, link);
        Put(out, t.portalLeft);
        Put(out, t.portalRight);
        for (float f : {t.topY, t.bottomY, t.topLeftX, t.topRightX, t.bottomLeftX, t.bottomRightX})
            Put(out, f);
    }
    Tag(out, PATH_TAG_ROOT, 1);
    Put(out, nodes.rootKind);
    Tag(out, PATH_TAG_X_NODES, PATH_X_NODE_BYTES * (uint32_t)nodes.xNodes.size());
    for (const auto &x : nodes.xNodes)
        for (uint32_t v : x)
            Put(out, v);
    Tag(out, PATH_TAG_Y_NODES, PATH_Y_NODE_BYTES * (uint32_t)nodes.yNodes.size());
    for (const auto &y : nodes.yNodes)
        for (uint32_t v : y)
            Put(out, v);
    Tag(out, PATH_TAG_SINK_NODES, PATH_SINK_NODE_BYTES * (uint32_t)nodes.sinkNodes.size());
    for (uint32_t v : nodes.sinkNodes)
        Put(out, v);
    Tag(out, PATH_TAG_TRAPEZOID_LISTS, PATH_LIST_BYTES * (uint32_t)list.size());
    for (uint32_t v : list)
        Put(out, v);
    Tag(out, PATH_TAG_PORTALS, PATH_PORTAL_BYTES * (uint32_t)plane.portals.size());
    for (size_t i = 0; i < plane.portals.size(); ++i) {
        const MapwPathPortal &p = plane.portals[i];
        Put(out, runs[i].first);
        // extraFirst moves only the stored start of the run; the list itself stays as it is.
        Put(out, (uint16_t)(runs[i].second + p.extraFirst));
        Put(out, p.pairMap);
        Put(out, p.portalId);
        Put(out, p.sides);
    }
}

// The bloated chunk, with the CRCs of tags 8 and 13.
Bytes Bloated(const MapwPath &path, const float rect[4], uint32_t *checksum) {
    Bytes out;
    Put(out, PATH_DATA_SIGNATURE);
    Put(out, PATH_DATA_VERSION);
    Put(out, path.sequence);
    Tag(out, PATH_TAG_START_POINTS, 2 + PATH_POINT_BYTES * (uint32_t)path.starts.size());
    Put(out, (uint16_t)path.starts.size());
    for (const auto &p : path.starts) {
        Put(out, p.first);
        Put(out, p.second);
    }
    // The planes vary in length, so this size is patched once they are written.
    const size_t maps = Tag(out, PATH_TAG_MAPS);
    const std::vector<MapwPathPlane> planes = path.planes.empty() ? std::vector<MapwPathPlane>{OpenPlane(rect)}
                                                                  : path.planes;
    Put(out, (uint32_t)planes.size());
    for (const MapwPathPlane &plane : planes)
        WritePlane(out, plane);
    EndTag(out, maps);
    uint32_t crc = Crc(out, maps);
    // Without props the list still holds one entry, 0, so its count is 1 and its size 4.
    const std::vector<uint16_t> props = path.props.empty() ? std::vector<uint16_t>{0} : path.props;
    Tag(out, PATH_TAG_PROPS, 2 + 2 * (uint32_t)props.size());
    Put(out, (uint16_t)props.size());
    for (uint16_t p : props)
        Put(out, p);
    // The default grid steps in only if both cells and columns are unset; a grid with columns but
    // no cells is written as it stands.
    const MapwPathGrid grid = path.grid.cells.empty() && !path.grid.columns ? MapwPathGridOf(rect, {}) : path.grid;
    const size_t obstacles = Tag(out, PATH_TAG_OBSTACLES);
    Put(out, grid.columns);
    Put(out, grid.rows);
    Put(out, (uint16_t)grid.circles.size());
    for (const auto &cell : grid.cells) {
        Put(out, cell.first);
        Put(out, cell.second);
    }
    for (const MapwPathCircle &c : grid.circles) {
        Put(out, c.x);
        Put(out, c.y);
        Put(out, c.radius);
    }
    EndTag(out, obstacles);
    // The checksum joins the maps and the obstacles by exclusive or; start points and props do not
    // affect it.
    crc ^= Crc(out, obstacles);
    *checksum = crc;
    // A checksum set by the caller is stored in place of the computed one, and the byte after it
    // is then 1 if the two differ. The caller of this function gets the computed one either way.
    const uint32_t stored = path.checksumSet ? path.checksum : crc;
    Tag(out, PATH_TAG_CHECKSUM, PATH_CHECKSUM_BYTES);
    Put(out, stored);
    Put(out, (uint8_t)(stored != crc));
    Tag(out, PATH_TAG_END, 0);
    return out;
}

} // namespace

// Divides the rect into cells of 1024 units, rounding up: 3072 units give 3 columns, 3100 give 4.
// Cells missing from the argument are empty, surplus ones are ignored.
MapwPathGrid MapwPathGridOf(const float rect[4], const std::vector<std::vector<MapwPathCircle>> &cells) {
    MapwPathGrid grid;
    grid.columns = (uint16_t)std::ceil((rect[2] - rect[0]) / 1024.0f);
    grid.rows = (uint16_t)std::ceil((rect[3] - rect[1]) / 1024.0f);
    const size_t count = (size_t)grid.columns * grid.rows;
    for (size_t i = 0; i < count; ++i) {
        const std::vector<MapwPathCircle> none;
        const std::vector<MapwPathCircle> &circles = i < cells.size() ? cells[i] : none;
        // The start must be read before the cell's circles are added. A cell's count has one byte,
        // so the caller must keep to 255 circles a cell.
        grid.cells.push_back({(uint8_t)circles.size(), (uint16_t)grid.circles.size()});
        grid.circles.insert(grid.circles.end(), circles.begin(), circles.end());
    }
    return grid;
}

// Works from the trapezoids alone; ownNodes and nodes of the plane play no part.
MapwPathNodes MapwPathSlabNodes(const MapwPathPlane &plane) {
    return SlabBuilder(plane).Build();
}

std::vector<uint8_t> MapwPathBloated(const MapwPath &path, const float rect[4]) {
    uint32_t checksum = 0;
    return Bloated(path, rect, &checksum);
}

// Builds the whole bloated chunk and keeps only the computed checksum, so path.checksum has no
// influence on the result.
uint32_t MapwPathChecksum(const MapwPath &path, const float rect[4]) {
    uint32_t checksum = 0;
    Bloated(path, rect, &checksum);
    return checksum;
}

// The stripped form has no size fields and a version of one byte. Planes, props and obstacles are
// left out, yet planes and obstacles still count through the checksum.
std::vector<uint8_t> MapwPathChunk(const MapwPath &path, const float rect[4]) {
    Bytes out;
    // Sized once: the header, eight bytes a start point, the checksum and the end.
    out.reserve(19 + 8 * path.starts.size());
    Put(out, PATH_DATA_SIGNATURE);
    Put(out, (uint8_t)PATH_DATA_VERSION);
    Put(out, path.sequence);
    out.push_back(PATH_TAG_START_POINTS);
    Put(out, (uint16_t)path.starts.size());
    for (const auto &p : path.starts) {
        Put(out, p.first);
        Put(out, p.second);
    }
    out.push_back(PATH_TAG_CHECKSUM);
    Put(out, path.checksumSet ? path.checksum : MapwPathChecksum(path, rect));
    // This byte is 0 even with a checksum set by the caller, unlike in the bloated chunk, which
    // compares the two.
    out.push_back(0);
    out.push_back(PATH_TAG_END);
    return out;
}
