// The environment chunk (see envimport.h).
#include "engine/map/environment/envimport.h"

#include <cmath>
#include <cstring>

#include "base/rtl/str.h"
#include "engine/map/environment/envnames.h"
#include "engine/map/mapstage.h"
#include "engine/map/services/mschunk.h"
#include "engine/services/polygon.h"

namespace {

// Turns an environment chunk into a CEnvironment in one forward pass over its bytes. EnvDataImport
// checks the header, notes where each table's rows lie, then reads the global record, the zones,
// the tags and the optional polygons. The order matters: references index the tables, a zone
// starts as a copy of the global settings, and tags and polygons name zones by their position in
// envArray. EnvImportContext carries the tables and names between the steps. A failure in a step
// travels up as false to EnvDataImport, which then frees everything built so far.
constexpr float FRACTION = 1.0f / 256.0f;
// A byte divides the turn into 256 steps: 64 is a quarter turn, and 255 stops one step short of a
// full one.
constexpr float ANGLE_STEP = 0.024543693f; // 2 pi / 256
constexpr float HALF_PI = 1.5707964f;
constexpr float TWO_PI = 6.2831855f;
constexpr float WIND_SPEED_STEP = 3.90625f; // 1000 / 256

// The order is that of the table tags 0 to 7 and of the indices in a reference; s_tableBlocks and
// both row size arrays are indexed by it, so they must change together.
enum : u32 { T_CLOUD, T_POSTPROC, T_FOG, T_LIGHT, T_AUX, T_SKY, T_WATER, T_WIND };

const u32 s_tableBlocks[ENV_TABLES] = {ENV_BLOCK_CLOUD, ENV_BLOCK_POSTPROC, ENV_BLOCK_FOG, ENV_BLOCK_LIGHT,
                                       ENV_BLOCK_AUX,   ENV_BLOCK_SKY,      ENV_BLOCK_WATER, ENV_BLOCK_WIND};

// The rows are packed, with odd sizes such as 19 and 57 bytes, so their fields can lie at
// unaligned addresses; copying the bytes avoids a misaligned read.
u16 U16(const u8 *p) {
    u16 v;
    memcpy(&v, p, 2);
    return v;
}

u32 U32(const u8 *p) {
    u32 v;
    memcpy(&v, p, 4);
    return v;
}

i32 I32(const u8 *p) {
    i32 v;
    memcpy(&v, p, 4);
    return v;
}

float F32(const u8 *p) {
    float v;
    memcpy(&v, p, 4);
    return v;
}

EnvColor Color(const u8 *p) {
    return {p[0], p[1], p[2]};
}

// A cursor over the chunk's bytes.
struct Reader {
    const u8 *at;
    const u8 *end;

    u32 Left() const { return (u32)(end - at); }
    bool Tag(u32 tag) { return MsChunkReadTag(MAP_STAGE_STRIP, &at, end, tag) != 0; }
    bool Count(u32 *count) {
        if (Left() < 2)
            return false;
        *count = U16(at);
        at += 2;
        return true;
    }
    // Compares before it advances, so the cursor does not pass the end. The result points into the
    // chunk itself, which must therefore stay in memory during the import.
    bool Take(u32 bytes, const u8 **out) {
        if (Left() < bytes)
            return false;
        *out = at;
        at += bytes;
        return true;
    }
};

// The name at a name index: none for ENV_NO_NAME; false beyond the list.
bool Name(const EnvImportContext &c, u16 index, const char16_t **out) {
    if (index == ENV_NO_NAME) {
        *out = nullptr;
        return true;
    }
    if (index >= c.names.Count())
        return false;
    *out = c.names[index];
    return true;
}

// The row at index `index` of table `t`; null when out of the table.
const u8 *Row(const EnvImportContext &c, u32 t, u16 index) {
    static const u32 s_rowBytes[ENV_TABLES] = {ENV_ROW_CLOUD, ENV_ROW_POSTPROC, ENV_ROW_FOG,   ENV_ROW_LIGHT,
                                               ENV_ROW_AUX,   0,                ENV_ROW_WATER, ENV_ROW_WIND};
    if (index >= c.counts[t])
        return nullptr;
    // The sky's row size depends on the chunk's version, so it comes from the context; the 0 in
    // the sky's place of the array is not used.
    const u32 bytes = t == T_SKY ? c.skyRowBytes : s_rowBytes[t];
    return c.rows[t] + (size_t)index * bytes;
}

bool ReadCloud(const EnvImportContext &c, const u8 *p, EnvSettings *s) {
    // A byte fraction ends at 255 / 256, about 0.996, so it does not quite reach 1.
    s->cloudOpacity = p[0] * FRACTION;
    s->cloudBand = p[1] * FRACTION;
    s->cloudAltitude = (float)U32(p + 2);
    // Spreads the byte over 1 to just under 16: 0 gives 1, 128 gives 8.5.
    s->cloudTiling = 1.0f + (float)p[6] * 15.0f / 256.0f;
    s->cloudSpeed = p[7] * FRACTION;
    return Name(c, U16(p + 8), &s->cloudTexture);
}

void ReadPostProc(const u8 *p, EnvSettings *s) {
    s->bloom = p[0] * FRACTION;
    s->tintSaturation = p[1] * FRACTION;
    s->tintStrength = p[2] * FRACTION;
    s->tintColor = Color(p + 3);
}

void ReadFog(const u8 *p, EnvSettings *s) {
    s->fogColor = Color(p);
    s->fogStart = (float)U32(p + 3);
    s->fogEnd = (float)U32(p + 7);
    // The haze distances are signed, unlike the fog's, so they may be negative.
    s->hazeNear = (float)I32(p + 11);
    s->hazeFar = (float)I32(p + 15);
}

void ReadLight(const u8 *p, EnvSettings *s) {
    s->secondColor = Color(p);
    s->secondIntensity = p[3] * FRACTION;
    s->lightColor = Color(p + 4);
    s->lightIntensity = p[7] * FRACTION;
}

bool ReadSky(const EnvImportContext &c, const u8 *p, EnvSettings *s) {
    s->skyLayerScale = p[0] * FRACTION;
    for (u32 j = 0; j < ENV_SKY_TEXTURES; ++j)
        if (!Name(c, U16(p + 1 + 2 * j), &s->skyTexture[j]))
            return false;
    if (!Name(c, U16(p + 7), &s->sunTexture))
        return false;
    s->skyHazeHeight = p[9] * FRACTION;
    // Maps the 16 bits to -1 up to just under 1: 0 gives -1, 32768 gives 0.
    s->skyRotation1 = (float)U16(p + 10) / 32768.0f - 1.0f;
    s->skyRotation2 = (float)U16(p + 12) / 32768.0f - 1.0f;
    s->sunSize = p[14] * FRACTION;
    // A short row has no byte 15; reading it there would take the first byte of the next row, or
    // run past the table after the last one.
    s->skyHazeOffset = c.skyRowBytes == ENV_ROW_SKY16 ? p[15] * FRACTION : 0.0f;
    return true;
}

bool ReadWater(const EnvImportContext &c, const u8 *p, EnvSettings *s) {
    if (p[0] > 3)
        return false;
    s->waterType = p[0];
    // Only the low three flag bits are kept, and bytes 2 to 4 of the row are not read.
    s->waterFlags = p[1] & 7u;
    s->waterLevel = F32(p + 5);
    for (u32 i = 0; i < ENV_WATER_PARAMS; ++i)
        s->waterParams[i] = F32(p + 9 + 4 * i);
    s->waterColor0 = U32(p + 45);
    s->waterColor1 = U32(p + 49);
    return Name(c, U16(p + 53), &s->waterTexture0) && Name(c, U16(p + 55), &s->waterTexture1);
}

void ReadWind(const u8 *p, EnvSettings *s) {
    s->windAzimuth = p[0] * ANGLE_STEP;
    float elevation = p[1] * ANGLE_STEP;
    // Steps above a quarter turn wrap to negative angles: 64 stays at a quarter turn, 192 becomes
    // minus a quarter turn, and 255 becomes one step below zero.
    if (elevation > HALF_PI)
        elevation -= TWO_PI;
    s->windElevation = elevation;
    s->windGust = p[2] * FRACTION;
    s->windSpeed = p[3] * WIND_SPEED_STEP;
}

// Splits a multi-string into its strings.
void SplitNames(const char16_t *names, CArray<const char16_t *> *out) {
    if (!names)
        return;
    // An empty string ends the list. The entries point into `names` and are not copies, so their
    // position in the array is the index the rows use.
    for (const char16_t *at = names; *at; at += StrLen(at) + 1)
        ArrayAdd(*out, at);
}

bool ReadTables(Reader *r, EnvImportContext *c) {
    for (u32 t = 0; t < ENV_TABLES; ++t) {
        static const u32 s_rowBytes[ENV_TABLES] = {ENV_ROW_CLOUD, ENV_ROW_POSTPROC, ENV_ROW_FOG,   ENV_ROW_LIGHT,
                                                   ENV_ROW_AUX,   0,                ENV_ROW_WATER, ENV_ROW_WIND};
        const u32 rowBytes = t == T_SKY ? c->skyRowBytes : s_rowBytes[t];
        u32 count;
        // A u16 count times the largest row, 57 bytes, stays below 4 million, so the product
        // cannot wrap before Take compares it with the bytes left.
        if (!r->Tag(ENV_TAG_CLOUDS + t) || !r->Count(&count) || !r->Take(count * rowBytes, &c->rows[t]))
            return false;
        c->counts[t] = count;
    }
    return true;
}

bool ReadGlobal(Reader *r, EnvImportContext *c) {
    const u8 *p;
    if (!r->Tag(ENV_TAG_GLOBAL) || !r->Take(ENV_GLOBAL_BYTES, &p))
        return false;
    EnvRecord *global = &c->environment->m_global;
    EnvReleaseNames(global);
    *(EnvSettings *)global = {};
    // The sun angle is the single byte after the 16-byte reference. No table row carries it, so
    // EnvImportBlocks leaves it alone and the zones get it through their copy of the global
    // settings.
    global->sunAngle = p[ENV_REFERENCE_BYTES] * ANGLE_STEP;
    if (!EnvImportBlocks(*c, p, global))
        return false;
    EnvAcquireNames(global);
    // The global environment counts as defining every block, so this replaces the flags that
    // EnvImportBlocks derived from the indices that are not 0.
    global->flags = ENV_BLOCK_ALL;
    c->envGlobal = global;
    return true;
}

bool ReadZones(Reader *r, EnvImportContext *c) {
    u32 count;
    if (!r->Tag(ENV_TAG_ZONES) || !r->Count(&count))
        return false;
    CEnvironment *env = c->environment;
    for (u32 i = 0; i < count; ++i) {
        const u8 *p;
        if (!r->Take(ENV_ZONE_BYTES, &p))
            return false;
        auto *zone = new EnvRecord;
        (EnvSettings &)*zone = *c->envGlobal;
        zone->x = (float)I32(p + 16);
        zone->y = (float)I32(p + 20);
        const float inner = (float)U32(p + 24), outer = (float)U32(p + 28);
        // The row holds plain radii and the record their squares: 300 becomes 90000.
        zone->innerRadiusSq = inner * inner;
        zone->outerRadiusSq = outer * outer;
        // The zone joins the zones only with its names interned, so that a
        // refused row leaves nothing to release.
        if (!EnvImportBlocks(*c, p, zone)) {
            delete zone;
            return false;
        }
        EnvAcquireNames(zone);
        ArrayAdd(env->envArray, zone);
    }
    return true;
}

bool ReadTags(Reader *r, EnvImportContext *c) {
    u32 count;
    const u8 *p;
    if (!r->Tag(ENV_TAG_TAGS) || !r->Count(&count) || !r->Take(count * ENV_TAG_BYTES, &p))
        return false;
    CEnvironment *env = c->environment;
    for (u32 i = 0; i < count; ++i, p += ENV_TAG_BYTES) {
        const u16 zoneIndex = U16(p + 2);
        EnvRecord *named;
        // Tested before the range check, which would otherwise refuse 0xFFFF as an index beyond
        // the zones.
        if (zoneIndex == ENV_GLOBAL_ZONE)
            named = c->envGlobal;
        else if (zoneIndex < env->envArray.Count())
            named = env->envArray[zoneIndex];
        else
            return false;
        // The chunk's 0xFFFF becomes -1, the value of ENV_RECORD_GLOBAL.
        auto *tag = new EnvTag{U16(p), zoneIndex == ENV_GLOBAL_ZONE ? -1 : (i32)zoneIndex, p[4] & ENV_TAG_INACTIVE, {}};
        env->m_tags.HashAdd(tag, HashDword(tag->key));
        // When several tags name one record, the record points to the last of them, while each one
        // is still added to the hash.
        named->tag = tag;
    }
    return true;
}

bool ReadPolygons(Reader *r, EnvImportContext *c) {
    u32 count;
    if (!r->Count(&count))
        return false;
    CEnvironment *env = c->environment;
    for (u32 i = 0; i < count; ++i) {
        const u8 *p;
        if (!r->Take(3, &p))
            return false;
        const u32 k = p[0];
        const u16 zoneIndex = U16(p + 1);
        // An outline needs three corners to enclose anything, and a centre
        // and a radius that are numbers.
        if (zoneIndex >= env->envArray.Count() || k < 3 || !r->Take(k * 8, &p))
            return false;
        EnvRecord *zone = env->envArray[zoneIndex];
        for (u32 v = 0; v < k; ++v) {
            const MathVec2 point = {F32(p + 8 * v), F32(p + 8 * v + 4)};
            if (!std::isfinite(point.x) || !std::isfinite(point.y))
                return false;
            ArrayAdd(zone->polygon, point);
        }
        MathVec2 centre;
        // The outline's centre and radius replace the circle from the zone's row; the inner radius
        // stays as the row gave it.
        PolygonGetCentre(zone->polygon, &centre, &zone->outerRadiusSq);
        // Finite corners can still give a result that is not: 1e20 squared is beyond the range of
        // a float.
        if (!std::isfinite(centre.x) || !std::isfinite(centre.y) || !std::isfinite(zone->outerRadiusSq))
            return false;
        zone->x = centre.x;
        zone->y = centre.y;
    }
    return true;
}

} // namespace

u32 EnvImportBlocks(const EnvImportContext &context, const u8 *reference, EnvRecord *record) {
    u16 index[ENV_TABLES];
    const u8 *rows[ENV_TABLES];
    // All eight rows are found before one is read. Index 0 is looked up like the others, so an
    // empty table refuses every reference.
    for (u32 t = 0; t < ENV_TABLES; ++t) {
        index[t] = U16(reference + 2 * t);
        rows[t] = Row(context, t, index[t]);
        if (!rows[t])
            return 0;
    }
    // Works on a copy, so that a bad name or water type found halfway leaves the record as it was.
    // Fields that no row fills keep their old values.
    EnvSettings s = *record;
    const char16_t *aux;
    if (!ReadCloud(context, rows[T_CLOUD], &s) || !Name(context, U16(rows[T_AUX]), &aux) ||
        !ReadSky(context, rows[T_SKY], &s) || !ReadWater(context, rows[T_WATER], &s))
        return 0;
    ReadPostProc(rows[T_POSTPROC], &s);
    ReadFog(rows[T_FOG], &s);
    ReadLight(rows[T_LIGHT], &s);
    ReadWind(rows[T_WIND], &s);
    s.auxName = aux;
    s.flags = 0;
    // Index 0 still supplies its row's values but sets no flag: with fog index 3 and the rest 0,
    // the flags are ENV_BLOCK_FOG alone.
    for (u32 t = 0; t < ENV_TABLES; ++t)
        if (index[t])
            s.flags |= s_tableBlocks[t];
    (EnvSettings &)*record = s;
    record->tag = nullptr;
    return 1;
}

CEnvironment *EnvDataImport(u32 bytes, const void *data, const char16_t *names) {
    EnvImportContext context = {};
    SplitNames(names, &context.names);
    context.environment = EnvAlloc();
    // Null data makes an empty range whatever `bytes` says, so the header's Take fails and the
    // chunk is refused.
    Reader r = {(const u8 *)data, (const u8 *)data + (data ? bytes : 0)};
    const u8 *header;
    // The header is read only once Take has succeeded, since && stops at the first failure. A
    // version of 0x10010 passes too, as its low half is 16.
    bool ok = r.Take(8, &header) && U32(header) == ENV_CHUNK_MAGIC &&
              (U32(header + 4) & 0xFFFF) == ENV_CHUNK_VERSION;
    if (ok) {
        // Must be known before ReadTables, which uses it to find where the sky table ends, and Row
        // to find a row in it.
        context.skyRowBytes = (U32(header + 4) >> 16) ? ENV_ROW_SKY16 : ENV_ROW_SKY;
        ok = ReadTables(&r, &context) && ReadGlobal(&r, &context) && ReadZones(&r, &context) &&
             ReadTags(&r, &context);
    }
    if (ok) {
        // The polygons are optional: another byte than their tag is put back.
        const u8 *before = r.at;
        if (r.Tag(ENV_TAG_POLYGONS))
            ok = ReadPolygons(&r, &context);
        else
            r.at = before;
    }
    ok = ok && r.Tag(ENV_TAG_END);
    if (!ok) {
        // Nothing in the import has sent settings to the renderer, so EnvFree is enough and
        // EnvDestroy is not needed.
        EnvFree(context.environment);
        return nullptr;
    }
    return context.environment;
}
