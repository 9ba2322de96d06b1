// The path map build of the Path chunk's conversion: gathers the ground's
// terrain outline, the collision polygons and the pathable props' planes,
// builds each path map and writes them.
#include <cmath>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/crc.h"
#include "base/rtl/log.h"
#include "engine/map/collision/collapi.h"
#include "engine/map/path/pathbuild.h"
#include "engine/map/path/pathchunk.h"
#include "engine/map/path/pathflood.h"
#include "engine/map/props/props.h"
#include "engine/map/services/mschunk.h"
#include "engine/map/terrain/terrain.h"

using namespace IPath;
using namespace IPath::IBuild;

namespace {

// Used for the chunk's tag calls and, through PathBuildMaps, for writing each map.
constexpr u32 BUILD_STAGE = 2;

// The collision export's records in the build's form: map 0, portal edges
// opening to the right or left, numbered portals.
void AddCollisionPoints(const CollisionData *collision, CArray<PathCollisionPoint> *points,
                        CArray<MathVec2> *portalPoints) {
    CArray<CollisionSegment> exported(64);
    CollisionExportSegments(collision, &exported, portalPoints);
    for (const CollisionSegment &s : exported) {
        PathCollisionPoint p = {};
        p.x = s.x;
        p.y = s.y;
        p.map = 0;
        // Only these four flags are kept; any other bit in the export is dropped.
        p.flags = s.flags & (PATH_POINT_LAST | PATH_POINT_PORTAL | PATH_POINT_OPEN_RIGHT | PATH_POINT_OPEN_LEFT);
        // Keeps the low 16 bits, so 65535 turns into -1.
        p.portalId = (i16)(u16)s.portal;
        p.pairMap = 0;
        ArrayAdd(*points, p);
    }
}

// The props' prebuilt records: their polygon number is the path map index,
// their portal and partner the portal id and pair map.
void AddPropPoints(const Props *props, CArray<PathCollisionPoint> *points, CArray<MathVec2> *portalPoints) {
    CArray<IProps::CollisionPoint> records(64);
    CArray<IProps::Point2> pairs(16);
    PropsGetCollisionPoints(props, &records, &pairs);
    for (const IProps::CollisionPoint &r : records) {
        PathCollisionPoint p = {};
        p.x = r.x;
        p.y = r.y;
        p.map = (i32)r.polygon;
        // Unlike the collision records, these flags pass through unmasked, so a seed mark survives
        // to PathBuildGather.
        p.flags = r.flags;
        p.portalId = (i16)r.portal;
        p.pairMap = (i16)r.partner;
        ArrayAdd(*points, p);
    }
    for (const IProps::Point2 &q : pairs)
        ArrayAdd(*portalPoints, MathVec2{q.x, q.y});
}

} // namespace

bool PathBuildGather(PathBuildContext *c) {
    TerrainDims dims = {};
    CArray<float> heights(1024);
    TerrainGetPathHeights(c->terrain, &dims, &heights);
    CArray<PathCollisionPoint> records(256);
    CArray<MathVec2> portalPoints(16);
    // The collision records carry map 0 and go in ahead of the props', because PathBuildMaps reads
    // the segments as runs of rising map numbers.
    AddCollisionPoints(c->collision, &records, &portalPoints);
    if (c->props)
        AddPropPoints(c->props, &records, &portalPoints);
    if (portalPoints.Count() % 2) {
        LogMsg(2, "Path build: an odd number of portal points (%u)", portalPoints.Count());
        return false;
    }
    // Start points are checked before the flood reads them.
    for (u32 i = 0; i < c->startCount; ++i) {
        const PathPoint2 &p = c->startPoints[i];
        // Written as a negated range test so that a NaN coordinate, which fails the comparisons,
        // is rejected as well. The limits themselves are excluded.
        if (!(p.x < PATH_START_POINT_LIMIT && p.x > -PATH_START_POINT_LIMIT && p.y < PATH_START_POINT_LIMIT &&
              p.y > -PATH_START_POINT_LIMIT)) {
            LogMsg(2, "Path build: start point (%g, %g) lies outside the map's range", p.x, p.y);
            return false;
        }
    }
    const MathVec2 origin = {c->mapRect.x0, c->mapRect.y1};
    PathFloodTerrain(c->mapCode >> 24, dims, heights.m_data, origin, c->mapCode & 1, c->startCount, c->startPoints,
                     portalPoints.Count(), portalPoints.m_data, &c->segments);
    if (!c->segments.Count()) {
        LogMsg(2, "Path build: the terrain flood found no walkable ground");
        return false;
    }
    for (u32 i = 0; i < c->startCount; ++i) {
        const PathPoint2 &p = c->startPoints[i];
        // On a multiple of 4 units.
        SeedPoint seed;
        // The integer division truncates toward zero: 10.6 rounds to 11 and becomes 8, and -10.6
        // becomes -8.
        seed.x = (double)(MathRoundToInt(p.x) / 4 * 4);
        seed.y = (double)(MathRoundToInt(p.y) / 4 * 4);
        seed.map = 0;
        ArrayAdd(c->seeds, seed);
    }
    u32 firstPortal = 0;
    for (u32 i = 0; i < records.Count(); ++i) {
        const PathCollisionPoint &r = records[i];
        // Portal numbers restart with each map. If three portals were stored before this map's
        // first record, its second portal is number 4 - 3 = 1.
        if (!i || r.map != records[i - 1].map)
            firstPortal = c->portals.Count();
        if (r.flags & PATH_POINT_SEED) {
            ArrayAdd(c->seeds, SeedPoint{r.x, r.y, (i16)r.map});
            continue;
        }
        // The last point of a polyline starts no segment, so it is not joined to the first point
        // of the next one.
        if (r.flags & PATH_POINT_LAST)
            continue;
        // Also keeps the read of records[i + 1] inside the array.
        if (i + 1 == records.Count()) {
            LogMsg(2, "Path build: the last polyline of map %d has no end", r.map);
            return false;
        }
        const PathCollisionPoint &n = records[i + 1];
        // The same order as in the builder: higher y first, then larger x on equal y.
        const bool nextUpper = n.y > r.y || (n.y == r.y && n.x >= r.x);
        const PathCollisionPoint &upper = nextUpper ? n : r;
        Segment s = PathBuildSegment(r.x, r.y, n.x, n.y, (i16)r.map);
        // A segment without length is logged and left out rather than failing the build. A prop
        // left with no segments gets no map, which PathBuildMaps then reports as a gap or a
        // shortfall.
        if (!s.vector.x && !s.vector.y) {
            LogMsg(0, "Degenerate pathing segment at (%g, %g)", (double)upper.x, (double)upper.y);
            continue;
        }
        if (r.flags & PATH_POINT_PORTAL) {
            s.portal = (i16)(c->portals.Count() - firstPortal);
            PortalSource source;
            source.map = (i16)r.map;
            source.pairMap = r.pairMap;
            source.portalId = r.portalId;
            source.sides = 0;
            // Right and left are relative to the direction from r to n, while the stored sides are
            // not. Going up and open to the right gives 2, as does going down and open to the
            // left. The two flags add different values, so both together give 3.
            if (r.flags & PATH_POINT_OPEN_RIGHT)
                source.sides += nextUpper ? 2 : 1;
            if (r.flags & PATH_POINT_OPEN_LEFT)
                source.sides += nextUpper ? 1 : 2;
            ArrayAdd(c->portals, source);
        }
        ArrayAdd(c->segments, s);
    }
    if (c->props) {
        u32 count = 0;
        const u16 *list = PropsGetCollisionCount(c->props, &count);
        ArrayAssign(c->pathableProps, list, count);
    }
    return true;
}

bool PathBuildMap(u32 stage, u32 mapIndex, u32 segmentCount, const Segment *segments, u32 portalCount,
                  const PortalSource *portals, u32 seedCount, const SeedPoint *seeds, MsProgress *progress,
                  CArray<PortalSpan> *spans, CArray<u8> *buffer) {
    CBuilder builder(mapIndex);
    if (!builder.Build(segmentCount, segments, portalCount, portals, seedCount, seeds, progress, spans))
        return false;
    builder.Write(stage, buffer);
    // Asked after Write, so the result also covers a failure raised while writing.
    return !builder.Failed();
}

bool PathBuildMaps(u32 stage, u32 pathablePropCount, const CArray<Segment> &segments,
                   const CArray<PortalSource> &portals, const CArray<SeedPoint> &seeds, MsProgress *progress,
                   CArray<u8> *buffer) {
    // The place is kept as an offset, since the buffer may be reallocated while the maps are
    // appended. The zero is overwritten with the real count once the loop ends, on failure too.
    const u32 countAt = buffer->Count();
    const u32 zero = 0;
    ArrayAddRange(*buffer, (const u8 *)&zero, 4);
    CArray<PortalSpan> spans(8);
    u32 built = 0, segmentAt = 0, portalAt = 0, seedAt = 0;
    bool ok = true;
    // Segments, portals and seeds must each be ordered by map number, since the three cursors only
    // move forward. With no segments at all, map 0 is still built once before the loop ends.
    for (u32 mapIndex = 0;; ++mapIndex) {
        const u32 segmentEnd = [&] {
            u32 e = segmentAt;
            while (e < segments.Count() && segments[e].map == (i16)mapIndex)
                ++e;
            return e;
        }();
        // Entries numbered below the current map are stepped over, so they cannot block the ones
        // that belong to it.
        while (portalAt < portals.Count() && portals[portalAt].map < (i16)mapIndex)
            ++portalAt;
        u32 portalEnd = portalAt;
        while (portalEnd < portals.Count() && portals[portalEnd].map == (i16)mapIndex)
            ++portalEnd;
        while (seedAt < seeds.Count() && seeds[seedAt].map < (i16)mapIndex)
            ++seedAt;
        u32 seedEnd = seedAt;
        while (seedEnd < seeds.Count() && seeds[seedEnd].map == (i16)mapIndex)
            ++seedEnd;
        // Map 0 gets the whole progress range, and the maps after it add nothing to the bar.
        progress->PushTask(mapIndex ? 0.0f : 1.0f);
        const bool mapOk = PathBuildMap(stage, mapIndex, segmentEnd - segmentAt, segments.m_data + segmentAt,
                                        portalEnd - portalAt, portals.m_data + portalAt, seedEnd - seedAt,
                                        seeds.m_data + seedAt, progress, &spans, buffer);
        progress->PopTask();
        if (!mapOk) {
            LogMsg(2, "Failed to build path map for map index %d", mapIndex);
            ok = false;
            break;
        }
        ++built;
        segmentAt = segmentEnd;
        portalAt = portalEnd;
        seedAt = seedEnd;
        if (segmentAt == segments.Count())
            break;
        // Map numbers may not skip: segments of maps 0, 1 and 3 stop here after map 1. Going on
        // would give map 3's segments the wrong index.
        if (segments[segmentAt].map != (i16)(mapIndex + 1)) {
            LogMsg(2, "Path build: after path map %u the segments go on with map %d", mapIndex,
                   segments[segmentAt].map);
            ok = false;
            break;
        }
    }
    memcpy(buffer->m_data + countAt, &built, 4);
    if (ok && built < pathablePropCount) {
        LogMsg(2,
               "This map has %u pathable props but only %u pathing maps were built. This can happen when there are "
               "props that have nothing but degenerate pathing segments. Check for props that have been placed in "
               "ways that would invalidate their pathing.  For example a horizontal walkable plane that has been "
               "rotated making it vertical would cause this error.Check DarUdad.log for the locations of the "
               "degenerate pathing data.",
               pathablePropCount, built);
        ok = false;
    }
    return ok;
}

// Gathers first, then writes one tagged chunk. A failure while building returns with the opened
// tag and perhaps some maps left in the buffer, so the caller should not use its contents after a
// false result.
bool PathBuildMapChunk(PathBuildContext *c, CArray<u8> *buffer) {
    ASSERT(c && buffer && c->progress);
    c->progress->PushTask(0.2f);
    const bool gathered = PathBuildGather(c);
    c->progress->PopTask();
    if (!gathered)
        return false;
    u32 sizeAt = 0;
    MsChunkWriteTag(BUILD_STAGE, PATH_TAG_MAPS, 0, &sizeAt, buffer);
    const u32 bodyAt = sizeAt + 4;
    c->progress->PushTask(0.8f);
    const bool built = PathBuildMaps(BUILD_STAGE, c->pathableProps.Count(), c->segments, c->portals, c->seeds,
                                     c->progress, buffer);
    c->progress->PopTask();
    if (!built)
        return false;
    // The checksum covers the bytes after the tag's four-byte size field and is taken before the
    // tag is closed. It is folded by XOR into the value already in the context.
    c->crc ^= CrcCompute(0, buffer->m_data + bodyAt, buffer->Count() - bodyAt);
    MsChunkEndTag(BUILD_STAGE, sizeAt, buffer);
    return true;
}
