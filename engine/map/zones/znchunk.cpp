// The Zones chunk: the load of the bloated form and the conversion from the
// stripped form (see zones.h). Every value the ground cover would otherwise
// stop on is checked here and fails the load with a log line: a scale
// variance outside 0..0.5, a pattern above 4, two definitions with one id,
// an id past 65535, layer model counts that do not add up, a dependency
// list that runs out, a model-list name index beyond the names taken, a
// zone naming a definition that does not exist, a coverage bitmap beyond
// the coverage bytes, and values that are not numbers.
#include <cmath>
#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/map/mapstage.h"
#include "engine/map/services/mschunk.h"
#include "engine/map/zones/zones.h"

using namespace IZones;

namespace {

// Turns a stripped Zones chunk into the bloated form, and loads the bloated form into a new
// ZonesData. ZonesLoad runs the CLoader steps in file order because later steps need what earlier
// ones left: definitions collect the model names that the model list indexes, zones name
// definitions, and the coverage size is checked against the zones. A false from one step ends the
// chain and the half-built record is destroyed. ZonesBloat passes one CReader through the Bloat
// functions in turn, each picking up where the last stopped, and cuts its output back if one
// fails.
constexpr u32 TAG_DEFS = 1, TAG_MODELS = 2, TAG_ZONES = 3, TAG_COVERAGE = 4, TAG_END = 255;
constexpr u32 MAX_DEF_ID = 0xFFFF;
constexpr u32 MAX_PATTERN = 4;

// The result is false in every case, so a check can end in "return Refuse(...)" or "condition ||
// Refuse(...)" and both log and fail.
bool Refuse(const char *reason) {
    LogMsg(2, "Zones data refused: %s", reason);
    return false;
}

// A cursor over bytes it does not own, so the buffer must outlive it. Bytes and Skip compare the
// count with Left before moving, so a read that fails leaves the cursor where it was.
class CReader {
public:
    CReader(const void *data, u32 length) : m_cursor((const u8 *)data), m_end((const u8 *)data + length) {}
    u64 Left() const { return (u64)(m_end - m_cursor); }
    bool Bytes(void *out, u64 count) {
        if (Left() < count)
            return false;
        // memcpy must not be given null pointers even for zero bytes, and an empty array may have
        // no storage.
        if (count)
            memcpy(out, m_cursor, (size_t)count);
        m_cursor += count;
        return true;
    }
    bool Skip(u64 count) {
        if (Left() < count)
            return false;
        m_cursor += count;
        return true;
    }
    template <class T>
    bool Get(T *out) {
        return Bytes(out, sizeof(T));
    }
    bool Tag(u32 tag, u32 *size) { return MsChunkReadTag(MAP_STAGE_BLOAT, &m_cursor, m_end, tag, size); }
    const u8 *Cursor() const { return m_cursor; }

private:
    const u8 *m_cursor;
    const u8 *m_end;
};

// Scratch for one definition record, refilled for the next. The arrays up to modelCounts hold one
// entry a layer; probabilities and modelFlags hold one entry a model, the layers' models one after
// another.
struct DefArrays {
    CArray<u32> fadeKinds{8};
    CArray<float> spacings{8}, exclusion{8}, densities{8}, scales{8};
    CArray<u8> patterns{8};
    CArray<u32> modelCounts{8};
    CArray<float> probabilities{8};
    CArray<u32> modelFlags{8};
};

// Reads a definition record's arrays after its id and counts.
bool ReadDefArrays(CReader *in, u32 a, u32 b, DefArrays *d) {
    // A layer takes 25 bytes (six 4-byte values and the pattern byte) and a model 8. With a = 2
    // and b = 3 that is 50 + 24 = 74 bytes. Testing this in 64 bits before sizing the arrays keeps
    // a damaged count from asking for a huge allocation.
    if ((u64)a * 25 + (u64)b * 8 > in->Left())
        return false;
    ArraySetCount(d->fadeKinds, a);
    ArraySetCount(d->spacings, a);
    ArraySetCount(d->exclusion, a);
    ArraySetCount(d->densities, a);
    ArraySetCount(d->scales, a);
    ArraySetCount(d->patterns, a);
    ArraySetCount(d->modelCounts, a);
    ArraySetCount(d->probabilities, b);
    ArraySetCount(d->modelFlags, b);
    return in->Bytes(d->fadeKinds.m_data, 4ull * a) && in->Bytes(d->spacings.m_data, 4ull * a) &&
           in->Bytes(d->exclusion.m_data, 4ull * a) && in->Bytes(d->densities.m_data, 4ull * a) &&
           in->Bytes(d->scales.m_data, 4ull * a) && in->Bytes(d->patterns.m_data, a) &&
           in->Bytes(d->modelCounts.m_data, 4ull * a) && in->Bytes(d->probabilities.m_data, 4ull * b) &&
           in->Bytes(d->modelFlags.m_data, 4ull * b);
}

// ZonesDefCreate sums modelCounts itself to learn how many models to copy, so the sum has to equal
// b, the number of entries really read. The 64-bit total cannot wrap round to a false match.
bool CheckDefArrays(const DefArrays &d, u32 a, u32 b) {
    u64 total = 0;
    for (u32 j = 0; j < a; ++j) {
        total += d.modelCounts[j];
        // Written as a negated range so that a NaN, which fails both comparisons, is refused too.
        if (!(d.scales[j] >= 0.0f && d.scales[j] <= 0.5f))
            return Refuse("a scale variance outside 0..0.5");
        if (d.patterns[j] > MAX_PATTERN)
            return Refuse("a pattern above 4");
        if (!std::isfinite(d.spacings[j]) || !std::isfinite(d.exclusion[j]) || !std::isfinite(d.densities[j]))
            return Refuse("a layer value that is not a number");
    }
    if (total != b)
        return Refuse("layer model counts that do not add up to the definition's");
    for (u32 i = 0; i < b; ++i) {
        if (!std::isfinite(d.probabilities[i]))
            return Refuse("a model probability that is not a number");
    }
    return true;
}

class CLoader {
public:
    CLoader(ZonesData *zones, const void *data, u32 length, const char16_t *deps)
        : m_zones(zones), m_in(data, length), m_deps(deps) {}

    bool Header() {
        u32 magic = 0, version = 0;
        if (!m_in.Get(&magic) || !m_in.Get(&version))
            return Refuse("no header");
        return (magic == ZONES_MAGIC && version == ZONES_VERSION) || Refuse("another magic or version");
    }

    // Creates each definition as soon as its record is checked, taking one name from the
    // dependency list for each of its models. A failure halfway leaves the earlier definitions in
    // the table for ZonesLoad to destroy.
    bool Definitions() {
        u32 size = 0, count = 0;
        if (!m_in.Tag(TAG_DEFS, &size) || !m_in.Get(&count))
            return Refuse("no definitions");
        DefArrays d;
        CArray<const char16_t *> names(16);
        for (u32 k = 0; k < count; ++k) {
            u32 id = 0, a = 0, b = 0;
            if (!m_in.Get(&id) || !m_in.Get(&a) || !m_in.Get(&b) || !ReadDefArrays(&m_in, a, b, &d))
                return Refuse("a definition is cut short");
            if (!CheckDefArrays(d, a, b))
                return false;
            // The table is indexed by id and grows to reach it, so this limit also bounds its
            // size.
            if (id > MAX_DEF_ID)
                return Refuse("a definition id past 65535");
            const DefTable &table = m_zones->defs;
            // Id 0 skips the test because ZonesDefCreate then picks a free id itself. A later
            // record that names the picked id is refused here, before the assert in
            // ZonesDefCreate.
            if (id && id < table.m_defArray.Count() && table.m_defArray[id])
                return Refuse("two definitions with one id");
            ArrayTruncate(names, 0);
            for (u32 i = 0; i < b; ++i) {
                // The names lie end to end, each with its terminator, and an empty name ends the
                // list. Stepping past that end would read beyond the list.
                if (!*m_deps)
                    return Refuse("the dependency list runs out of model names");
                ArrayAdd(names, m_deps);
                ArrayAdd(m_taken, m_deps);
                m_deps += StrLen(m_deps) + 1;
            }
            ZonesDefCreate(&m_zones->defs, id, nullptr, a, d.fadeKinds.m_data, d.spacings.m_data, d.exclusion.m_data,
                           d.densities.m_data, d.scales.m_data, d.patterns.m_data, d.modelCounts.m_data,
                           d.probabilities.m_data, names.m_data, d.modelFlags.m_data);
        }
        return true;
    }

    // The body is a count byte, n name indices of four bytes and n size codes of four bits. For n
    // = 3 that is 1 + 12 + 2 = 15 bytes. With n = 0 the list is left as it is.
    bool ModelList() {
        u32 size = 0;
        u8 n = 0;
        if (!m_in.Tag(TAG_MODELS, &size))
            return Refuse("no model list");
        const u8 *body = m_in.Cursor();
        if (!m_in.Get(&n))
            return Refuse("the model list is cut short");
        if (n) {
            u32 indices[255];
            u8 codes[128];
            if (!m_in.Bytes(indices, 4u * n) || !m_in.Bytes(codes, (n + 1u) / 2))
                return Refuse("the model list is cut short");
            const char16_t *names[255];
            u32 sizes[255][2];
            for (u32 i = 0; i < n; ++i) {
                if (indices[i] >= m_taken.Count())
                    return Refuse("a model list name index beyond the names");
                names[i] = m_taken[indices[i]];
                // Two codes share a byte, the even entry in the low half: entry 3 is the high half
                // of byte 1.
                const u32 code = (codes[i / 2] >> (4 * (i % 2))) & 0xF;
                // Odd codes give a width twice the height: code 0 is 8 x 8, code 1 is 16 x 8, code
                // 2 is 16 x 16, and the largest, 15, is 2048 x 1024.
                sizes[i][0] = 8u << ((code + 1) / 2);
                sizes[i][1] = 8u << (code / 2);
            }
            ZonesModelListSet(m_zones, n, names, sizes);
        }
        // The body's size rules where the next sub-chunk begins.
        const u64 used = (u64)(m_in.Cursor() - body);
        return used <= size ? m_in.Skip(size - used) : Refuse("the model list overruns its sub-chunk");
    }

    // The record count drives the walk and the tag's size is not used, so a zone that is left out
    // must still have its whole record consumed or the next one would be read from the wrong
    // place.
    bool Zones() {
        u32 size = 0, count = 0;
        if (!m_in.Tag(TAG_ZONES, &size) || !m_in.Get(&count))
            return Refuse("no zones");
        CArray<MathVec2> vertices(64);
        for (u32 k = 0; k < count; ++k) {
            u32 defId = 0, n = 0, offset = 0;
            u8 seed = 0;
            float water = 0;
            i32 rect[4];
            if (!m_in.Get(&defId) || !m_in.Get(&seed) || !m_in.Get(&water) || !m_in.Get(&n))
                return Refuse("a zone is cut short");
            if (n > ZONES_MAX_VERTICES) {
                LogMsg(2, "Zone vertex count exceeded 100");
                // Steps over the vertices and the 20 bytes behind them, the coverage offset (4)
                // and rect (16).
                if (!m_in.Skip(8ull * n + 20))
                    return Refuse("a zone is cut short");
                continue;
            }
            ArraySetCount(vertices, n);
            if (!m_in.Bytes(vertices.m_data, 8ull * n) || !m_in.Get(&offset) || !m_in.Bytes(rect, 16))
                return Refuse("a zone is cut short");
            if (n < 3) {
                LogMsg(2, "Zones: a zone of fewer than three vertices is left out");
                continue;
            }
            for (const MathVec2 &v : vertices) {
                if (!std::isfinite(v.x) || !std::isfinite(v.y))
                    return Refuse("a zone vertex that is not a number");
            }
            if (!std::isfinite(water))
                return Refuse("a water level that is not a number");
            // The width must be a multiple of 4 because Coverage divides the area by 4 to get
            // bytes. The subtraction is done in 64 bits since the corners may lie further apart
            // than an i32 can hold.
            if (!(rect[0] <= rect[2] && rect[1] <= rect[3]) || (((i64)rect[2] - rect[0]) & 3))
                return Refuse("a coverage rect out of shape");
            if (!ZonesZoneAdd(m_zones, defId, n, vertices.m_data, seed, std::round(water), offset, rect))
                return Refuse("a zone names a definition that does not exist");
        }
        ZonesZonesTrim(&m_zones->set);
        return true;
    }

    // The offsets and rects come with the zones but can only be checked now that the number of
    // coverage bytes is known.
    bool Coverage() {
        u32 size = 0;
        if (!m_in.Tag(TAG_COVERAGE, &size))
            return Refuse("no coverage");
        CArray<u8> &coverage = m_zones->set.coverage;
        ArraySetCount(coverage, size);
        m_in.Bytes(coverage.m_data, size);
        for (const Zone *zone : m_zones->set.zones) {
            const i32 *r = zone->coverageRect;
            // A rect 8 wide and 3 high takes 8 * 3 / 4 = 6 bytes. Zones has ensured that neither
            // side is negative, and the product of two 32-bit extents fits in 64 bits.
            const u64 bytes = (u64)((i64)r[2] - r[0]) * (u64)((i64)r[3] - r[1]) / 4;
            if ((u64)zone->coverageOffset + bytes > size)
                return Refuse("a zone's coverage lies beyond the coverage bytes");
        }
        return true;
    }

    bool End() {
        u32 size = 0;
        return m_in.Tag(TAG_END, &size) || Refuse("no end tag");
    }

private:
    ZonesData *m_zones;
    CReader m_in;
    const char16_t *m_deps;
    // Every name taken so far, in order and with repeats, because the model list's indices count
    // them that way. These are pointers into the dependency list, not copies.
    CArray<const char16_t *> m_taken{16};
};

// Appends bytes to the output.
template <class T>
void Put(CArray<u8> *out, const T &value) {
    ArrayAddRange(*out, (const u8 *)&value, sizeof(T));
}

// Carries a sub-chunk over unchanged, whatever its tag; the tags are checked when the result is
// loaded. Nothing is written until the whole body is known to be there.
bool BloatCopy(CReader *in, CArray<u8> *out) {
    u8 tag = 0;
    u32 size = 0;
    if (!in->Get(&tag) || !in->Get(&size) || in->Left() < size)
        return false;
    Put(out, tag);
    Put(out, size);
    ArrayAddRange(*out, in->Cursor(), size);
    return in->Skip(size);
}

// Rewrites each record without the name that follows its id in the stripped form. The arrays are
// copied as raw bytes, and their values are first checked by CheckDefArrays at load.
bool BloatDefinitions(CReader *in, CArray<u8> *out) {
    u8 tag = 0;
    u32 unused = 0, count = 0;
    if (!in->Get(&tag) || tag != TAG_DEFS || !in->Get(&unused) || !in->Get(&count))
        return false;
    u32 sizeAt = 0;
    MsChunkWriteTag(MAP_STAGE_BLOAT, TAG_DEFS, 0, &sizeAt, out);
    Put(out, count);
    for (u32 k = 0; k < count; ++k) {
        u32 id = 0, a = 0, b = 0;
        if (!in->Get(&id))
            return false;
        // Starts at a nonzero value so that the loop reads at least the name's terminator.
        char16_t c = 1;
        while (c) {
            if (!in->Get(&c))
                return false;
        }
        if (!in->Get(&a) || !in->Get(&b))
            return false;
        const u64 bytes = 25ull * a + 8ull * b;
        // At least one byte must remain after the record, as further sub-chunks follow the
        // definitions.
        if (in->Left() <= bytes)
            return false;
        Put(out, id);
        Put(out, a);
        Put(out, b);
        ArrayAddRange(*out, in->Cursor(), (u32)bytes);
        in->Skip(bytes);
    }
    MsChunkEndTag(MAP_STAGE_BLOAT, sizeAt, out);
    return true;
}

// Adds the zones to a temporary record first, then writes them from there, so the coverage offset,
// rect and bytes in the output are those the record holds rather than anything in the input.
bool BloatZones(ZonesData *temp, CReader *in, CArray<u8> *out) {
    u8 tag = 0;
    u32 unused = 0, count = 0;
    if (!in->Get(&tag) || tag != TAG_ZONES || !in->Get(&unused) || !in->Get(&count))
        return false;
    CArray<u32> ids(64);
    CArray<MathVec2> vertices(64);
    for (u32 k = 0; k < count; ++k) {
        u32 defId = 0, n = 0;
        u8 seed = 0;
        u16 code = 0;
        if (!in->Get(&defId) || !in->Get(&seed) || !in->Get(&code) || !in->Get(&n) || in->Left() < 8ull * n)
            return false;
        ArraySetCount(vertices, n);
        in->Bytes(vertices.m_data, 8ull * n);
        // Zones the load would leave out are left out here.
        if (n > ZONES_MAX_VERTICES || n < 3) {
            LogMsg(2, n > ZONES_MAX_VERTICES ? "Zone vertex count exceeded 100"
                                             : "Zones: a zone of fewer than three vertices is left out");
            continue;
        }
        bool finite = true;
        for (const MathVec2 &v : vertices)
            finite = finite && std::isfinite(v.x) && std::isfinite(v.y);
        if (!finite)
            return Refuse("a zone vertex that is not a number");
        // Spreads the 16-bit code over 50000 units from -25000: code 0 gives -25000, code 32768
        // gives 0 and code 65535 about 24999.24.
        const float water = (float)((double)code * 0.762939453125 - 25000.0);
        const i32 none[4] = {};
        // BloatDefinitions only writes bytes and adds no definitions to temp, so the zone is added
        // under 0 and its real id is kept in ids.
        ZonesZoneAdd(temp, 0, n, vertices.m_data, seed, water, 0xFFFFFFFF, none);
        ArrayAdd(ids, defId);
    }
    ZonesZonesTrim(&temp->set);
    u32 sizeAt = 0;
    MsChunkWriteTag(MAP_STAGE_BLOAT, TAG_ZONES, 0, &sizeAt, out);
    Put(out, temp->set.zones.Count());
    MsChunkEndTag(MAP_STAGE_BLOAT, sizeAt, out);
    for (u32 k = 0; k < temp->set.zones.Count(); ++k) {
        const Zone *zone = temp->set.zones[k];
        // ids runs parallel to the zone list: both grow by one for a zone that is kept and by none
        // for one left out.
        Put(out, ids[k]);
        Put(out, (u8)zone->seed);
        Put(out, zone->water);
        Put(out, zone->vertexCount);
        ArrayAddRange(*out, (const u8 *)(temp->set.vertices.m_data + zone->firstVertex), 8 * zone->vertexCount);
        Put(out, zone->coverageOffset);
        ArrayAddRange(*out, (const u8 *)zone->coverageRect, 16);
    }
    // The size is already known here, so the tag is written complete and needs no MsChunkEndTag.
    MsChunkWriteTag(MAP_STAGE_BLOAT, TAG_COVERAGE, temp->set.coverage.Count(), nullptr, out);
    ArrayAddRange(*out, temp->set.coverage.m_data, temp->set.coverage.Count());
    return true;
}

} // namespace

// Sets up the record as ZonesCreate does; grids and partition only for use.
ZonesData *ZonesMake(const MathRect &mapRect, u32 mapFlags, bool forUse);

// Returns a record the caller owns, or null when a step refuses the data; an empty input already
// fails in Header. Zones are filed and the levels filled only after every check has passed.
ZonesData *ZonesLoad(const MathRect &mapRect, u32 mapFlags, u32 bloatDataLength, const void *bloatData,
                     const char16_t *deps) {
    if (bloatDataLength && !bloatData)
        AssertFail("!bloatDataLength || bloatData", __FILE__, __LINE__);
    ZonesData *zones = ZonesMake(mapRect, mapFlags, true);
    CLoader loader(zones, bloatData, bloatDataLength, deps ? deps : u"");
    if (!(loader.Header() && loader.Definitions() && loader.ModelList() && loader.Zones() && loader.Coverage() &&
          loader.End())) {
        ZonesDestroy(zones);
        return nullptr;
    }
    for (Zone *zone : zones->set.zones)
        ZonesZoneFile(&zones->set, zone);
    ZonesClusterSetup(zones);
    // The level is signed so that the countdown can pass 0 and stop.
    for (i32 level = ZONE_LEVEL_COUNT - 1; level >= 0; --level) {
        ZonesMapClearRect(zones, (u32)level, zones->map.levels[level].active);
        ZonesMapPopulateRect(zones, (u32)level, zones->map.levels[level].active);
    }
    zones->map.m_propsInvalid = 1;
    return zones;
}

// Appends to the buffer and returns 1, or returns 0 with the buffer's count as it was on entry.
// The temporary record is destroyed either way.
u32 ZonesBloat(const MathRect &mapRect, u32 mapFlags, u32 stripDataLength, const void *stripData,
               CArray<u8> *buffer) {
    if (stripDataLength && !stripData)
        AssertFail("!stripDataLength || stripData", __FILE__, __LINE__);
    if (!buffer)
        AssertFail("buffer", __FILE__, __LINE__);
    ZonesData *temp = ZonesMake(mapRect, mapFlags, false);
    CReader in(stripData, stripDataLength);
    const u32 start = buffer->Count();
    u32 magic = 0;
    u8 version = 0;
    bool ok = in.Get(&magic) && in.Get(&version) && magic == ZONES_MAGIC && version == ZONES_VERSION;
    if (ok) {
        Put(buffer, magic);
        // Put writes as many bytes as the constant's type has, and Header reads the version back
        // as four, although the stripped form stores it in one.
        Put(buffer, ZONES_VERSION);
    }
    ok = ok && BloatDefinitions(&in, buffer) && BloatCopy(&in, buffer) && BloatZones(temp, &in, buffer) &&
         BloatCopy(&in, buffer);
    ZonesDestroy(temp);
    if (!ok) {
        LogMsg(2, "Zones: the stripped chunk cannot be converted");
        ArrayTruncate(*buffer, start);
        return 0;
    }
    return 1;
}
