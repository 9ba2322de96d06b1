// The collision outlines of all props, built once when the props chunk is
// bloated: each prop's own outline points, and its model file's collision
// shapes placed by the prop's position, heading and scale, thinned and
// rounded to whole units. Path finding reads them back from the chunk.
#include <cmath>
#include <cstring>
#include <new>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/map/props/props.h"
#include "engine/map/services/mspathpack.h"
#include "engine/model/mdlcollision.h"
#include "engine/model/mdlload.h"

using IProps::CollisionPoint;

namespace {

constexpr u32 BUILD_GROWTH = 65536;
// Shape points nearer than this to the line through their neighbours are
// dropped.
constexpr float SIMPLIFY_DISTANCE = 2.0f;

// The 16-byte collision shape record of a model file (model space).
struct Shape {
    // The polygon, portal and partner numbers are local to one model and 0 means none; AddOutline
    // shifts the others by running bases. Flag bit 0x2 closes a run, so the next point is never
    // merged into the one that carries it.
    u8 polygon, flags, portal, partner;
    float x, y, z;
};
// LookupModel casts ModelFileRecord data straight to this type, so the four bytes and three floats
// must fill exactly 16 bytes.
static_assert(sizeof(Shape) == 16, "shape record layout");

// One entry per model name, owning its copy of the name. The shapes are held as a start and a
// count within m_shapes and not as a pointer, because that array can move when it grows.
struct CacheEntry {
    char16_t *fileName;
    u32 firstShape;
    u32 shapeCount;
    float radius;
    CHashLink link;
};

// Gathers the results of all props. For each prop LookupModel comes first, then the prop's own
// points and the model's outline are added. Points without a polygon number and points with one
// stay in separate lists, so the caller can write all chains ahead of all polygons.
class CCollisionBuilder {
public:
    CCollisionBuilder() : m_cache(&CacheEntry::link) {}
    ~CCollisionBuilder() {
        // As Head is read again each time, the entry's destructor has to unlink it before the
        // memory is freed.
        while (CacheEntry *entry = m_cache.Head()) {
            MEM_FREE(entry->fileName);
            entry->~CacheEntry();
            MEM_FREE(entry);
        }
    }

    const CacheEntry *LookupModel(const char16_t *name);
    void AddOutline(u32 propIndex, u32 count, const Shape *shapes, const MathVec3 &position, float fx, float fy,
                    float scale);
    void AddOwnPoints(u32 k, const u8 *points);

    // The highest polygon and portal numbers given out so far; the next outline is numbered from
    // there.
    u32 m_polygonBase = 0;
    u32 m_portalBase = 0;
    // Indexed by the shifted polygon number, giving the index of the prop that the polygon came
    // from.
    CArray<u16> m_owners{BUILD_GROWTH};
    CArray<CollisionPoint> m_polygonPoints{BUILD_GROWTH};
    CArray<CollisionPoint> m_chainPoints{BUILD_GROWTH};
    CArray<Shape> m_shapes{BUILD_GROWTH};

private:
    void Simplify(const Shape *first, const Shape *end);

    CHash<CacheEntry> m_cache;
    CArray<Shape> m_tmpPointArray{BUILD_GROWTH};
    CArray<ModelFileRecord> m_cylinders{64};
};

// Names are matched without regard to case. A model that could not be opened is cached as well, so
// later props with the same name do not try the file again.
const CacheEntry *CCollisionBuilder::LookupModel(const char16_t *name) {
    if (const CacheEntry *entry = m_cache.HashFindStringI(name, &CacheEntry::fileName))
        return entry;
    const u32 fileId = ExtractArchiveFileId(name);
    if (fileId && !FileExists(nullptr, fileId, 0))
        LogMsg(2, "Prop FileExists: %08x", fileId);
    auto *entry = new (MEM_ALLOC(sizeof(CacheEntry), 2)) CacheEntry();
    entry->fileName = StrDup(name);
    // Taken before any shapes are appended, so it is the start of this model's range.
    entry->firstShape = m_shapes.Count();
    m_cache.HashAdd(entry, StrHashI(name));
    // A model without collision data (or a missing model file) adds no
    // outline and gives radius 0.
    u32 error = 0;
    HFile file = ModelOpenCollisionData(name, &error);
    if (file) {
        CArray<ModelFileRecord> shapes;
        ArrayClear(m_cylinders);
        ModelReadFileLists(file, nullptr, nullptr, &shapes, &m_cylinders);
        FileClose(file);
        ArrayAddRange(m_shapes, (const Shape *)shapes.m_data, shapes.Count());
        entry->shapeCount = shapes.Count();
        // The first cylinder whose words[0] is 0 decides the radius; if there is none, the last
        // one read does. With words[0] of 2, 0, 1 the second is used. The radius is stored as
        // float bits in words[1], hence the memcpy.
        for (const ModelFileRecord &cylinder : m_cylinders) {
            memcpy(&entry->radius, &cylinder.words[1], 4);
            if (cylinder.words[0] == 0)
                break;
        }
        // A NaN or infinite radius from the file would otherwise be multiplied into the record of
        // each prop that uses the model.
        if (!std::isfinite(entry->radius))
            entry->radius = 0;
    }
    return entry;
}

// Keeps point a, moves b past the points that can go, and starts again at the first that must
// stay. The distance is taken from the last kept point, which may lie several dropped points back.
// The result goes to m_tmpPointArray, which must be empty on entry and which AddOutline clears
// after use.
void CCollisionBuilder::Simplify(const Shape *first, const Shape *end) {
    if (m_tmpPointArray.Count())
        AssertFail("!m_tmpPointArray.Count()", __FILE__, __LINE__);
    const Shape *a = first;
    while (a < end) {
        ArrayAdd(m_tmpPointArray, *a);
        const Shape *b = a + 1;
        // A point with either low flag bit set starts no thinning, so the point after it is kept
        // too.
        if (!(a->flags & 0x3)) {
            // The last point is never dropped, since it has no c after it. A change of flags,
            // polygon or portal also ends the run, so the borders between parts survive.
            while (b + 1 < end && !(b->flags & 0x2) && b->flags == a->flags && b->polygon == a->polygon &&
                   b->portal == a->portal) {
                const Shape *c = b + 1;
                const float abx = b->x - a->x, aby = b->y - a->y, abz = b->z - a->z;
                const float acx = c->x - a->x, acy = c->y - a->y, acz = c->z - a->z;
                const float cx = aby * acz - abz * acy, cy = abz * acx - abx * acz, cz = abx * acy - aby * acx;
                const float acLengthSq = acx * acx + acy * acy + acz * acz;
                float distance;
                if (acLengthSq > 0) {
                    float recip = acLengthSq;
                    MathFastRecipSqrt(&recip);
                    // The length of AB x AC divided by the length of AC is B's distance from the
                    // line. For A (0,0), B (5,1), C (10,0) that is 10 / 10 = 1, so B is dropped.
                    distance = sqrtf(cx * cx + cy * cy + cz * cz) * recip;
                } else {
                    // A and C coincide: B's distance from A.
                    distance = sqrtf(abx * abx + aby * aby + abz * abz);
                }
                // Written as a negated test so that a NaN distance also stops the run and keeps
                // the point.
                if (!(distance < SIMPLIFY_DISTANCE))
                    break;
                ++b;
            }
        }
        a = b;
    }
}

void CCollisionBuilder::AddOutline(u32 propIndex, u32 count, const Shape *shapes, const MathVec3 &position, float fx,
                                   float fy, float scale) {
    Simplify(shapes, shapes + count);
    u32 maxPolygon = 0, maxPortal = 0;
    bool havePrevious = false;
    CollisionPoint previous = {};
    u8 previousPolygon = 0, previousFlags = 0;
    for (const Shape &p : m_tmpPointArray) {
        CollisionPoint point = {};
        // Turns the model so that its +y axis points along (fx, fy): with (0,1) the outline is not
        // turned, and with (1,0) the point (0,1) goes to (1,0). Only x and y are rounded; z keeps
        // its fraction.
        point.x = roundf(position.x + scale * (fy * p.x + fx * p.y));
        point.y = roundf(position.y + scale * (fy * p.y - fx * p.x));
        point.z = position.z + scale * p.z;
        // Rounding can put neighbours on the same spot, and the repeat is dropped. It is kept if
        // it belongs to another polygon or if the previous point closed its run, because there it
        // begins a new part.
        if (havePrevious && point.x == previous.x && point.y == previous.y && point.z == previous.z &&
            p.polygon == previousPolygon && !(previousFlags & 0x2))
            continue;
        // With a base of 10, polygon 3 becomes 13, while 0 stays 0 and still means no polygon.
        point.polygon = p.polygon ? p.polygon + m_polygonBase : 0;
        point.flags = p.flags;
        if (p.portal) {
            point.portal = (u16)(p.portal + m_portalBase);
            // The partner is shifted by the polygon base and not the portal base, since it is a
            // polygon number.
            point.partner = (u16)(p.partner ? p.partner + m_polygonBase : 0);
            point.flags |= PROPS_COLLISION_PORTAL;
        }
        ArrayAdd(p.polygon ? m_polygonPoints : m_chainPoints, point);
        maxPolygon = p.polygon > maxPolygon ? p.polygon : maxPolygon;
        maxPortal = p.portal > maxPortal ? p.portal : maxPortal;
        previous = point;
        previousPolygon = p.polygon;
        previousFlags = p.flags;
        havePrevious = true;
    }
    ArrayClear(m_tmpPointArray);
    // The bases move only after the whole outline is done, so all its points are shifted by the
    // same amount.
    m_portalBase += maxPortal;
    if (maxPolygon) {
        // Slot 0 is filled once for the number that means no polygon, so real polygon numbers can
        // index the array directly.
        if (!m_owners.Count())
            ArrayAdd(m_owners, (u16)0);
        const u32 first = m_owners.Count();
        // With a base of 4 and a highest polygon of 3, want is 8: slots 5 to 7 are added and given
        // this prop, and the base becomes 7.
        const u32 want = m_polygonBase + maxPolygon + 1;
        if (want > first) {
            u16 *added = ArrayAddCount(m_owners, want - first);
            for (u32 i = 0; i < want - first; ++i)
                added[i] = 0;
        }
        for (u32 i = m_polygonBase + 1; i < want; ++i)
            m_owners[i] = (u16)propIndex;
        m_polygonBase += maxPolygon;
    }
}

// These points are already in world coordinates, so they are neither turned nor rounded, and their
// height is 0. Each takes 8 bytes at an address that may be unaligned, hence the memcpy.
void CCollisionBuilder::AddOwnPoints(u32 k, const u8 *points) {
    for (u32 i = 0; i < k; ++i) {
        float xy[2];
        memcpy(xy, points + 8 * i, 8);
        ArrayAdd(m_chainPoints, CollisionPoint{xy[0], xy[1], 0, 0, 0, 0, 0});
    }
    // Marks where this prop's chain stops, as the next prop's points follow in the same list.
    if (k)
        m_chainPoints[m_chainPoints.Count() - 1].flags |= PROPS_COLLISION_CHAIN_END;
}


} // namespace

// Returns 0 for a record that is cut short or names no file. The three output arrays are filled
// only after all records have passed, but radii are written into the records along the way, so the
// buffer must be writable.
u32 PropsBuildCollision(u32 propCount, u32 bytes, u8 *records, const char16_t *names, MsProgress *progress,
                        CArray<CollisionPoint> *points, CArray<u16> *owners, CArray<MathVec3> *portalPairs) {
    if (propCount && !names)
        return 0;
    CArray<u32> nameIndex;
    PathPackIndex(names, &nameIndex);
    CCollisionBuilder builder;
    u64 at = 0;
    float done = 0;
    for (u32 i = 0; i < propCount; ++i) {
        // The fixed part must be present before byte 47, the number of outline points, can be
        // read. With 3 points the record takes 48 + 24 = 72 bytes. The sums are 64-bit, so they
        // cannot wrap past the limit.
        if (at + PROPS_BLOAT_RECORD_BYTES > bytes)
            return 0;
        u8 *record = records + at;
        const u32 k = record[47];
        if (at + PROPS_BLOAT_RECORD_BYTES + 8ull * k > bytes)
            return 0;
        u16 name;
        memcpy(&name, record, 2);
        if (name >= nameIndex.Count())
            return 0;
        const CacheEntry *model = builder.LookupModel(names + nameIndex[name]);
        // Added before the flag test below, so a prop with PROP_FLAG_NO_PATH loses only its
        // model's outline and keeps its own points.
        builder.AddOwnPoints(k, record + PROPS_BLOAT_RECORD_BYTES);
        MathVec3 position, forward;
        float scale;
        memcpy(&position, record + 2, 12);
        memcpy(&forward, record + 26, 12);
        memcpy(&scale, record + 38, 4);
        const float radius = scale * model->radius;
        // Replaces the zero that BloatProps left in this field.
        memcpy(record + 42, &radius, 4);
        // The address is worked out afresh for each prop, because a lookup may have grown m_shapes
        // and moved its data.
        if (model->shapeCount && !(record[46] & PROP_FLAG_NO_PATH))
            builder.AddOutline(i, model->shapeCount, builder.m_shapes.m_data + model->firstShape, position, forward.x,
                               forward.y, scale);
        if (progress) {
            done += 1.0f / (float)propCount;
            progress->SetTaskFraction(done);
        }
        at += PROPS_BLOAT_RECORD_BYTES + 8ull * k;
    }
    // Chains come before polygons in the combined list. Only the chain list is searched for portal
    // edges below, and each edge adds two entries to portalPairs.
    ArrayAddRange(*points, builder.m_chainPoints.m_data, builder.m_chainPoints.Count());
    ArrayAddRange(*points, builder.m_polygonPoints.m_data, builder.m_polygonPoints.Count());
    ArrayAddRange(*owners, builder.m_owners.m_data, builder.m_owners.Count());
    const CArray<CollisionPoint> &chain = builder.m_chainPoints;
    // A portal edge runs from its flagged point to the next chain point; a
    // flagged last point has no partner and makes no portal.
    for (u32 i = 0; i + 1 < chain.Count(); ++i) {
        if (!(chain[i].flags & PROPS_COLLISION_PORTAL))
            continue;
        ArrayAdd(*portalPairs, MathVec3{chain[i].x, chain[i].y, chain[i].z});
        ArrayAdd(*portalPairs, MathVec3{chain[i + 1].x, chain[i + 1].y, chain[i + 1].z});
    }
    return 1;
}
