// The environment of a map (see env.h).
#include "engine/map/environment/env.h"

#include <cmath>
#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/log.h"
#include "engine/gr/grdev.h"
#include "engine/map/environment/envimport.h"
#include "engine/map/environment/envnames.h"
#include "engine/map/mapwater.h"
#include "engine/services/postproc/postproc.h"
#include "engine/model/model.h"
#include "engine/services/polygon.h"

namespace {

// Blends the global settings with those of the zones around the camera into one current set, and
// passes the result on to fog, haze, post-processing, wind, clouds, light, sky and water. EnvInit
// files the zones in a spatial grid and sends the first values; EnvUpdate then gathers, weighs and
// resolves them each frame. Many sends happen only when the new blend differs from m_current, so
// m_current is replaced last. Records hold counted references on their names, which each copy or
// overwrite must keep balanced. A fireworks display edits the global record itself and puts a
// saved copy back when it ends.
float s_fogScale = 1.0f;
// Shared by all environments and not reset by EnvInit, so the gusts carry on from one map to the
// next.
float s_gustTime = 0;

// The zones found near the camera, reused by every update.
CArray<EnvRecord *> &FoundZones() {
    // One list serves every environment, so two updates must not overlap. EnvUpdate empties it
    // before filling it.
    static CArray<EnvRecord *> s_found;
    return s_found;
}

// --- Blending -------------------------------------------------------------------------------
// Each blended block is gathered into a row of floats, summed with weights
// and stored back.

enum Block : u32 { BLOCK_POSTPROC, BLOCK_FOG, BLOCK_LIGHT, BLOCK_SKY, BLOCK_WATER, BLOCK_WIND, BLOCKS };

// Indexed by Block, so the order must follow the enum.
const u32 s_blockBits[BLOCKS] = {ENV_BLOCK_POSTPROC, ENV_BLOCK_FOG, ENV_BLOCK_LIGHT,
                                 ENV_BLOCK_SKY,      ENV_BLOCK_WATER, ENV_BLOCK_WIND};
// Water is the widest block: its parameters plus two colour words of four bytes each. Gather
// writes without a bounds check, so a block that grows past this needs a larger limit.
constexpr u32 MAX_VALUES = ENV_WATER_PARAMS + 8;

// Running weighted sum of one block. It must start zeroed, and sum is meaningful only after
// division by weight, which Resolve does.
struct Accumulator {
    float weight;
    float sum[MAX_VALUES];
};

void PutColor(float **out, const EnvColor &c) {
    *(*out)++ = c.b;
    *(*out)++ = c.g;
    *(*out)++ = c.r;
}

// Splits the word into bytes, lowest first, so that each channel is averaged by itself and none
// carries into its neighbour: 0x80402010 gives 16, 32, 64, 128.
void PutWord(float **out, u32 word) {
    for (u32 i = 0; i < 4; ++i)
        *(*out)++ = (float)((word >> (8 * i)) & 0xFF);
}

EnvColor TakeColor(const float **in) {
    const MathVec3 bgr = {(*in)[0], (*in)[1], (*in)[2]};
    *in += 3;
    return EnvColorToBytes(bgr);
}

u32 TakeWord(const float **in) {
    const MathVec4 bgra = {(*in)[0], (*in)[1], (*in)[2], (*in)[3]};
    *in += 4;
    return EnvColorToBytes(bgra);
}

// The block's values of `s`; answers their count.
u32 Gather(u32 block, const EnvSettings &s, float *values) {
    float *out = values;
    // The order of values within each case is a contract with Store, which reads them back by
    // position alone.
    switch (block) {
    case BLOCK_POSTPROC:
        *out++ = s.bloom;
        *out++ = s.tintSaturation;
        *out++ = s.tintStrength;
        PutColor(&out, s.tintColor);
        break;
    case BLOCK_FOG:
        PutColor(&out, s.fogColor);
        *out++ = s.fogStart;
        *out++ = s.fogEnd;
        *out++ = s.hazeNear;
        *out++ = s.hazeFar;
        break;
    case BLOCK_LIGHT:
        PutColor(&out, s.secondColor);
        *out++ = s.secondIntensity;
        PutColor(&out, s.lightColor);
        *out++ = s.lightIntensity;
        break;
    case BLOCK_SKY:
        *out++ = s.skyLayerScale;
        *out++ = s.skyHazeOffset;
        *out++ = s.skyHazeHeight;
        *out++ = s.skyRotation1;
        *out++ = s.skyRotation2;
        *out++ = s.sunSize;
        break;
    case BLOCK_WATER:
        for (float p : s.waterParams)
            *out++ = p;
        PutWord(&out, s.waterColor0);
        PutWord(&out, s.waterColor1);
        break;
    case BLOCK_WIND:
        *out++ = s.windAzimuth;
        *out++ = s.windElevation;
        *out++ = s.windGust;
        *out++ = s.windSpeed;
        break;
    default:
        ASSERT_NO_VALID_CASE(block);
    }
    return (u32)(out - values);
}

// Mirrors Gather case by case. A field added, removed or moved in one must change in the other, or
// every later value of the block lands in the wrong field. Fields outside the block are left
// alone.
void Store(u32 block, const float *values, EnvSettings *s) {
    const float *in = values;
    switch (block) {
    case BLOCK_POSTPROC:
        s->bloom = *in++;
        s->tintSaturation = *in++;
        s->tintStrength = *in++;
        s->tintColor = TakeColor(&in);
        break;
    case BLOCK_FOG:
        s->fogColor = TakeColor(&in);
        s->fogStart = *in++;
        s->fogEnd = *in++;
        s->hazeNear = *in++;
        s->hazeFar = *in++;
        break;
    case BLOCK_LIGHT:
        s->secondColor = TakeColor(&in);
        s->secondIntensity = *in++;
        s->lightColor = TakeColor(&in);
        s->lightIntensity = *in++;
        break;
    case BLOCK_SKY:
        s->skyLayerScale = *in++;
        s->skyHazeOffset = *in++;
        s->skyHazeHeight = *in++;
        s->skyRotation1 = *in++;
        s->skyRotation2 = *in++;
        s->sunSize = *in++;
        break;
    case BLOCK_WATER:
        for (float &p : s->waterParams)
            p = *in++;
        s->waterColor0 = TakeWord(&in);
        s->waterColor1 = TakeWord(&in);
        break;
    case BLOCK_WIND:
        s->windAzimuth = *in++;
        s->windElevation = *in++;
        s->windGust = *in++;
        s->windSpeed = *in++;
        break;
    default:
        ASSERT_NO_VALID_CASE(block);
    }
}

void Accumulate(Accumulator *a, u32 block, const EnvSettings &s, float w) {
    float values[MAX_VALUES];
    const u32 n = Gather(block, s, values);
    a->weight += w;
    for (u32 i = 0; i < n; ++i)
        a->sum[i] += w * values[i];
}

// Tops the weight up to 1 with the global block, then stores the average.
void Resolve(Accumulator *a, u32 block, const EnvSettings &global, EnvSettings *out) {
    // A zone at weight 0.25 with fogEnd 1000 over a global 2000 gives 0.25 * 1000 + 0.75 * 2000 =
    // 1750. Overlapping zones can sum past 1, say to 1.5; the global block then adds nothing and
    // the sum is divided by 1.5. The weight is at least 1 by the division, so it cannot divide by
    // zero.
    if (a->weight < 1.0f)
        Accumulate(a, block, global, 1.0f - a->weight);
    float values[MAX_VALUES];
    // Called only for the count; the loop below overwrites the values.
    const u32 n = Gather(block, global, values);
    const float scale = 1.0f / a->weight;
    for (u32 i = 0; i < n; ++i)
        values[i] = a->sum[i] * scale;
    Store(block, values, out);
}

// EnvColor carries three channels, so the top byte is filled in here as 255.
u32 FogWord(const EnvColor &c) {
    return EnvColorWord(c) | 0xFF000000u;
}

void SendFog(const EnvSettings &s, float scale) {
    const u32 color = FogWord(s.fogColor);
    // The scale stretches only the far end; the fog starts at the same distance whatever the
    // scale.
    GrDeviceSetFog(nullptr, &color, s.fogStart, s.fogEnd * scale);
}

// Unit vector of (x, y); a vector of no length gives the x axis.
void Horizontal(float x, float y, float *outX, float *outY) {
    float lengthSq = x * x + y * y;
    // Written as a negated test so that a NaN length takes this way out too.
    if (!(lengthSq > 0)) {
        *outX = 1.0f;
        *outY = 0;
        return;
    }
    // Replaces the squared length in place with its reciprocal root, so from here on lengthSq is
    // the factor that scales the vector to unit length.
    MathFastRecipSqrt(&lengthSq);
    *outX = x * lengthSq;
    *outY = y * lengthSq;
}

void UpdateWind(CEnvironment *env, float dt, const EnvSettings &n) {
    // Still the previous update's settings, since EnvUpdate replaces them only at its end.
    const EnvSettings &cur = env->m_current;
    // The first update after EnvInit sends the wind even when it equals the
    // global one, so that the models never keep another map's wind.
    const bool changed = memcmp(&n.windAzimuth, &cur.windAzimuth, 4 * sizeof(float)) != 0 || env->m_windStale;
    // A steady wind is sent once and then left alone. With any gust the direction moves with time,
    // so it has to be sent on every update.
    if (!(n.windGust > 0) && !changed)
        return;
    env->m_windStale = 0;
    s_gustTime += dt;
    // Two sines of different frequency make the gust direction wander. The phase offset keeps a
    // above zero at time 0, where b is 0, so the gust starts along +y and not as a vector of no
    // length.
    const float a = std::sin(3.223f * s_gustTime + 0.1243123f), b = std::sin(2.223f * s_gustTime);
    MathVec3 gust = {0, 0, 0};
    float gustLengthSq = a * a + b * b;
    if (gustLengthSq > 0) {
        MathFastRecipSqrt(&gustLengthSq);
        gust = {b * gustLengthSq, a * gustLengthSq, 0};
    }
    const float az = n.windAzimuth, el = n.windElevation;
    // Angles in radians to a unit vector: azimuth 0 and elevation 0 give (1, 0, 0), the direction
    // EnvInit starts with.
    const MathVec3 d = {std::cos(az) * std::cos(el), std::sin(az) * std::cos(el), std::sin(el)};
    // The direction without the gust is what gets stored, so clouds and water follow the steady
    // wind and only the models feel the gusts.
    env->m_windDir = d;
    // windGust moves the direction from the steady wind at 0 to the pure gust at 1. Wind (1, 0,
    // 0), gust (0, 1, 0) and 0.5 give (0.5, 0.5, 0), which is scaled back to unit length below so
    // that windSpeed alone sets the strength.
    MathVec3 m = {d.x + (gust.x - d.x) * n.windGust, d.y + (gust.y - d.y) * n.windGust,
                  d.z + (gust.z - d.z) * n.windGust};
    // A gust exactly against the wind cancels it: the wind keeps its own
    // direction then.
    float lengthSq = MathVec3LengthSq(m);
    if (lengthSq > 0) {
        MathFastRecipSqrt(&lengthSq);
        m = {m.x * lengthSq, m.y * lengthSq, m.z * lengthSq};
    } else {
        m = d;
    }
    ModelSetWind({m.x * n.windSpeed, m.y * n.windSpeed, m.z * n.windSpeed});
}

void UpdateWater(CEnvironment *env, MapWater *water, float dt, const MathVec3 &camera, const EnvSettings &n) {
    if (!water)
        return;
    MapWaterSettings settings = {};
    // Reads the direction UpdateWind has just stored, so the wind must be updated first. A
    // vertical wind has no horizontal part and falls back to the x axis.
    Horizontal(env->m_windDir.x, env->m_windDir.y, &settings.windX, &settings.windY);
    // Compared by pointer, not by text, against the previous update's name. The texture is
    // therefore set again only when the water's owner or its name changes.
    if (n.waterTexture0 != env->m_current.waterTexture0)
        MapWaterSetPatternTexture(water, n.waterTexture0 ? n.waterTexture0 : u"");
    if (n.waterTexture1 != env->m_current.waterTexture1)
        MapWaterSetPerturbationTexture(water, n.waterTexture1 ? n.waterTexture1 : u"");
    settings.waterLevel = n.waterLevel;
    settings.farDistance = ENV_FAR_DIST;
    memcpy(settings.params, n.waterParams, sizeof(settings.params));
    memcpy(settings.color0, &n.waterColor0, 4);
    memcpy(settings.color1, &n.waterColor1, 4);
    // The lit colour must stay below 255.5 per channel or EnvColorToBytes asserts: 200 at
    // intensity 1.2 gives 240 and passes, at 1.3 it gives 260 and fails.
    const EnvColor light = EnvColorToBytes(MathVec3{n.lightColor.b * n.lightIntensity, n.lightColor.g * n.lightIntensity,
                                                    n.lightColor.r * n.lightIntensity});
    const u8 lightBytes[3] = {light.b, light.g, light.r};
    MapWaterUpdate(water, dt, camera, *EnvLightGetDirection(&env->light), lightBytes, settings, &env->m_waterReflect);
}

// Makes `n` the current settings, the current settings holding a reference
// on each of their names as every record does.
void SetCurrent(CEnvironment *env, const EnvSettings &n) {
    EnvSettings next = n;
    // The new names are acquired before the old ones are released. Both sets often share names,
    // and releasing first could drop the last reference to one that is still wanted.
    EnvAcquireNames(&next);
    EnvReleaseNames(&env->m_current);
    env->m_current = next;
}

EnvRecord *ZoneAt(CEnvironment *env, i32 index) {
    // Null stands for every index that is no zone, negative ones included; EnvFade turns it into
    // the global record.
    if (index < 0 || (u32)index >= env->envArray.Count())
        return nullptr;
    return env->envArray[(u32)index];
}

// Puts the saved real global settings back after a fireworks display.
void RestoreGlobal(CEnvironment *env) {
    // Drops the references of the edited settings. The saved ones then move over together with the
    // references they already hold, so nothing is acquired here.
    EnvReleaseNames(&env->m_global);
    (EnvSettings &)env->m_global = env->m_savedGlobal;
    // Cleared because m_global now owns those references; a second release through the saved copy
    // would unbalance the counts.
    env->m_savedGlobal = {};
}

} // namespace

// Rounds to the nearest byte: 127.4 gives 127 and 127.5 gives 128. The limit is 255.5 because
// adding a half to it makes 256, which no longer fits a byte. The negated tests also stop NaN.
// Channels must not be negative, as only the upper end is checked.
EnvColor EnvColorToBytes(const MathVec3 &bgr) {
    if (!(bgr.x < 255.5f))
        AssertFail("color.b < 255.5", __FILE__, __LINE__);
    if (!(bgr.y < 255.5f))
        AssertFail("color.g < 255.5", __FILE__, __LINE__);
    if (!(bgr.z < 255.5f))
        AssertFail("color.r < 255.5", __FILE__, __LINE__);
    return {(u8)(bgr.x + 0.5f), (u8)(bgr.y + 0.5f), (u8)(bgr.z + 0.5f)};
}

u32 EnvColorToBytes(const MathVec4 &bgra) {
    const EnvColor c = EnvColorToBytes(MathVec3{bgra.x, bgra.y, bgra.z});
    if (!(bgra.w < 255.5f))
        AssertFail("color.a < 255.5", __FILE__, __LINE__);
    return EnvColorWord(c) | (u32)(u8)(bgra.w + 0.5f) << 24;
}

// Makes the parts but not a usable environment: the global settings still have to be filled in and
// EnvInit called, as EnvCreate and EnvLoad do.
CEnvironment *EnvAlloc() {
    auto *env = new CEnvironment;
    EnvCloudsInit(&env->clouds);
    EnvSkyInit(&env->sky);
    EnvLightClear(&env->light);
    // The table finds each tag's link through this offset, so it is set before a tag can be added.
    env->m_tags.HashSetOffset(&EnvTag::link);
    return env;
}

void EnvFree(CEnvironment *env) {
    if (!env)
        return;
    // The head is fetched anew each round because the tag just handled is gone. Unlinking comes
    // before the delete, as the link lies inside the tag.
    while (EnvTag *tag = env->m_tags.Head()) {
        tag->link.Unlink();
        delete tag;
    }
    // The grid's entries lie inside the zone records, so the grid goes before the records are
    // deleted.
    env->m_zones.Destroy();
    EnvReleaseNames(&env->m_global);
    for (EnvRecord *zone : env->envArray) {
        EnvReleaseNames(zone);
        delete zone;
    }
    ArrayClear(env->envArray);
    env->m_tags.HashDestroy();
    PartitionClear(&env->m_zones);
    EnvReleaseNames(&env->m_current);
    EnvSkyDestroy(&env->sky);
    // Released after the sky is destroyed, because the sky refers to these names by pointer.
    for (const char16_t *name : env->m_fireworksSkies)
        EnvNameRelease(name);
    ArrayClear(env->m_fireworksSkies);
    EnvLightDestroy(&env->light);
    EnvCloudsDestroy(&env->clouds);
    delete env;
}

CEnvironment *EnvCreate(const MathRect &rect) {
    CEnvironment *env = EnvAlloc();
    (EnvSettings &)env->m_global = g_envDefaultSettings;
    // The plain copy of the defaults brought the name pointers without references; EnvFree will
    // release one for each.
    EnvAcquireNames(&env->m_global);
    // Without terrain no cloud alpha textures are built, and without water no water textures are
    // set.
    EnvInit(env, rect, nullptr, nullptr);
    return env;
}

CEnvironment *EnvLoad(const MathRect &rect, u32 bytes, const void *data, const char16_t *names,
                      const TerrainData *terrain, MapWater *water) {
    CEnvironment *env = EnvDataImport(bytes, data, names);
    // A failed import gives null, which is passed on to the caller.
    if (env)
        EnvInit(env, rect, terrain, water);
    return env;
}

void EnvInit(CEnvironment *env, const MathRect &rect, const TerrainData *terrain, MapWater *water) {
    env->m_windDir = {1, 0, 0};
    env->m_windStale = 1;
    SetCurrent(env, env->m_global);
    // Matches the scale sent below, so the first update does not send the fog again unless
    // something changed.
    env->m_lastFogScale = s_fogScale;
    env->m_waterReflect = 0;

    EnvLightInit(&env->light, rect, env->m_global);

    // The clouds have no other link to the records, so this is set before their masks are built.
    env->clouds.m_env = env;
    env->sky.m_env = env;
    env->sky.m_farDist = ENV_FAR_DIST;
    if (terrain)
        EnvCloudsBuildMasks(&env->clouds, terrain);

    // Tells the grid where its entry lies inside a record; needed before any zone is filed.
    env->m_zones.m_entryOffset = (u32)MemberOffset(&EnvRecord::partition);
    env->m_zones.m_queryStamp = 0;
    env->m_zones.Create(rect, ENV_ZONE_TILES);
    for (u32 i = 0; i < env->envArray.Count(); ++i) {
        EnvRecord *zone = env->envArray[i];
        // Records keep squared radii while the grid takes a plain one: 1000000 becomes 1000. A
        // zone with a polygon is filed by its circle too, so it is found only where the circle's
        // tiles reach.
        env->m_zones.UpdateCircle(zone, {zone->x, zone->y}, std::sqrt(zone->outerRadiusSq));
        // The clouds and the sky select records by this number, so it must equal the position in
        // envArray.
        zone->index = (i32)i;
    }

    // UpdateWater sets a texture only when its name changes, so the initial ones have to be set
    // here.
    if (water && env->m_global.waterTexture0)
        MapWaterSetPatternTexture(water, env->m_global.waterTexture0);
    if (water && env->m_global.waterTexture1)
        MapWaterSetPerturbationTexture(water, env->m_global.waterTexture1);

    SendFog(env->m_global, env->m_lastFogScale);
    // The device takes these with the opposite sign: a hazeNear of 300 is sent as -300. EnvUpdate
    // does the same.
    GrDeviceSetHaze(nullptr, -env->m_global.hazeNear, -env->m_global.hazeFar);
}

void EnvDestroy(CEnvironment *env) {
    if (!env)
        return;
    // A running display ends first. RestoreGlobal releases the edited names and hands the saved
    // ones back to m_global, where EnvFree releases them; otherwise the saved references would be
    // left over.
    if (env->m_fireworks) {
        FireworksDestroy(env->m_fireworks);
        env->m_fireworks = nullptr;
        RestoreGlobal(env);
    }
    EnvFree(env);
    // Fog, haze and post-processing are state outside the environment and would outlive it, so
    // they are reset here.
    const u32 black = 0;
    GrDeviceSetFog(nullptr, &black, 0, 0);
    GrDeviceSetHaze(nullptr, 0, 0);
    PostProcReset();
}

// Answers false outside the zone and then leaves *weight untouched. A circle's weight falls with
// the squared distance, not the distance: with radii 10 and 20, a point 15 away gets (400 - 225) /
// 300, about 0.58.
bool EnvZoneGetWeight(const MathVec2 &point, const EnvRecord &zone, float *weight) {
    if (!zone.polygon.Count()) {
        const float dx = point.x - zone.x, dy = point.y - zone.y;
        const float d = dx * dx + dy * dy;
        if (d > zone.outerRadiusSq)
            return false;
        if (d < zone.innerRadiusSq)
            *weight = 1.0f;
        else if (zone.outerRadiusSq > zone.innerRadiusSq)
            *weight = (zone.outerRadiusSq - d) / (zone.outerRadiusSq - zone.innerRadiusSq);
        else
            *weight = 0; // equal radii: full weight inside, none on the circle itself
        return true;
    }
    if (!PolygonContainsPoint(point, zone.polygon))
        return false;
    // For a polygon the inner radius is the width of the soft border inside the outline. Zero
    // means a hard edge, and returning here avoids dividing by it.
    if (zone.innerRadiusSq == 0) {
        *weight = 1.0f;
        return true;
    }
    // The nearest edge of the closed outline; a single point has none.
    const u32 count = zone.polygon.Count();
    // With no edge to measure this stays infinite and the minimum below gives full weight.
    // Otherwise the weight rises with the squared distance from the edge: a border 100 wide gives
    // 2500 / 10000 = 0.25 at 50 units inside.
    float nearest = INFINITY;
    for (u32 i = 0; count > 1 && i < count; ++i) {
        const float e = MathSegmentDistSq(point, zone.polygon[i], zone.polygon[i + 1 < count ? i + 1 : 0]);
        if (e < nearest)
            nearest = e;
    }
    *weight = MathMin(1.0f, nearest / zone.innerRadiusSq);
    return true;
}

void EnvUpdate(CEnvironment *env, MapWater *water, float dt, const MathVec3 &camera, const MathVec3 &view) {
    ASSERT(env);
    if (env->m_fireworks)
        FireworksUpdate(env->m_fireworks, dt, camera, view);

    const EnvRecord &global = env->m_global;
    const EnvRecord *cloudOwner = &global, *skyOwner = &global, *waterOwner = &global;
    // Starting below zero lets a zone found at weight 0 still take ownership from the global
    // record. On equal weights the zone found first keeps it.
    float bestCloud = -1.0f, bestSky = -1.0f, bestWater = -1.0f;
    float total = 0;
    ArrayClear(env->clouds.m_select);
    ArrayClear(env->sky.m_selectArray);
    Accumulator acc[BLOCKS] = {};

    CArray<EnvRecord *> &found = FoundZones();
    ArrayClear(found);
    if (env->m_zones.IsCreated()) {
        // A 16 unit square at the camera only picks the grid tiles. Zones from those tiles may
        // still miss the camera, which EnvZoneGetWeight decides below.
        env->m_zones.QueryRect(env->m_zones.GetTileRange({camera.x, camera.y, camera.x + 16, camera.y + 16}));
        env->m_zones.CollectObjects(&found);
    }
    const MathVec2 point = {camera.x, camera.y};
    for (EnvRecord *zone : found) {
        float w = 0;
        if (!EnvZoneGetWeight(point, *zone, &w))
            continue;
        // An inactive zone is left out altogether: it adds nothing to the total, so its share goes
        // to the other zones or the global record.
        if (zone->tag && (zone->tag->flags & ENV_TAG_INACTIVE))
            continue;
        // Texture names cannot be averaged, so the heaviest zone that has the block supplies them
        // whole. Sky and water are chosen the same way, each by itself.
        if (w > bestCloud && (zone->flags & ENV_BLOCK_CLOUD)) {
            bestCloud = w;
            cloudOwner = zone;
        }
        if (w > bestSky && (zone->flags & ENV_BLOCK_SKY)) {
            bestSky = w;
            skyOwner = zone;
        }
        if (w > bestWater && (zone->flags & ENV_BLOCK_WATER)) {
            bestWater = w;
            waterOwner = zone;
        }
        // A zone without clouds gives its weight to the global record instead of dropping it, so
        // the selected weights still add up to total.
        EnvCloudsAddWeight(&env->clouds, (zone->flags & ENV_BLOCK_CLOUD) ? zone->index : -1, w);
        EnvSkyAddWeight(&env->sky, (zone->flags & ENV_BLOCK_SKY) ? zone->index : -1, w);
        total += w;
        // The same rule for the blended blocks: each accumulator receives every zone's weight,
        // with global values where the zone lacks the block.
        for (u32 b = 0; b < BLOCKS; ++b)
            Accumulate(&acc[b], b, (zone->flags & s_blockBits[b]) ? *zone : global, w);
    }

    // Fields that are neither blended nor taken from an owner below keep their global value.
    EnvSettings n = global;
    // One zone at 0.3 leaves 0.7 to the global record. From 1 upwards the weights are normalized
    // by the total instead.
    if (total < 1.0f) {
        EnvCloudsAddWeight(&env->clouds, -1, 1.0f - total);
        EnvSkyAddWeight(&env->sky, -1, 1.0f - total);
    } else {
        EnvCloudsNormalize(&env->clouds, total);
        EnvSkyNormalize(&env->sky, total);
    }
    for (u32 b = 0; b < BLOCKS; ++b)
        Resolve(&acc[b], b, global, &n);

    n.cloudOpacity = cloudOwner->cloudOpacity;
    n.cloudBand = cloudOwner->cloudBand;
    n.cloudAltitude = cloudOwner->cloudAltitude;
    n.cloudTiling = cloudOwner->cloudTiling;
    n.cloudSpeed = cloudOwner->cloudSpeed;
    n.cloudTexture = cloudOwner->cloudTexture;
    n.sunTexture = skyOwner->sunTexture;
    n.waterType = waterOwner->waterType;
    n.waterFlags = waterOwner->waterFlags;
    n.waterLevel = waterOwner->waterLevel;
    // A water zone that names no texture uses the global one.
    n.waterTexture0 = waterOwner->waterTexture0 ? waterOwner->waterTexture0 : global.waterTexture0;
    n.waterTexture1 = waterOwner->waterTexture1 ? waterOwner->waterTexture1 : global.waterTexture1;

    const u8 tint[3] = {n.tintColor.b, n.tintColor.g, n.tintColor.r};
    PostProcSetFade(n.bloom, 0);
    PostProcSetBaseTint(n.tintStrength, tint, n.tintSaturation);
    PostProcUpdate(dt);

    const EnvSettings &cur = env->m_current;
    // The scale is compared as well, so a call to EnvSetFogScale reaches the device on the next
    // update even if the fog itself is unchanged.
    if (s_fogScale != env->m_lastFogScale || !(n.fogColor == cur.fogColor) || n.fogStart != cur.fogStart ||
        n.fogEnd != cur.fogEnd)
        SendFog(n, s_fogScale);
    if (n.hazeNear != cur.hazeNear || n.hazeFar != cur.hazeFar)
        GrDeviceSetHaze(nullptr, -n.hazeNear, -n.hazeFar);

    // The wind comes first because the clouds and the water read the m_windDir it stores.
    UpdateWind(env, dt, n);
    EnvCloudsUpdate(&env->clouds, dt, env->m_windDir);
    EnvLightUpdate(&env->light, view, env->m_current, n);
    // Remembered before EnvSkyUpdate can make the sky, so that the waiting fireworks skies are
    // loaded on the update that makes it and not on every one.
    const u32 skyMade = env->sky.m_created;
    EnvSkyUpdate(&env->sky, dt, env, n);
    if (!skyMade)
        for (const char16_t *name : env->m_fireworksSkies)
            EnvSkyLoadTexture(&env->sky, name);
    UpdateWater(env, water, dt, camera, n);

    // Comes after everything that compares n with the previous settings; any earlier and those
    // changes would go unnoticed.
    SetCurrent(env, n);
    env->m_lastFogScale = s_fogScale;
}

// Draws from the settings of the last EnvUpdate, which should therefore run first in the frame.
// Clouds are appended before the sky, and fireworks last.
void EnvRenderPrepare(CEnvironment *env, const MathVec3 &camera, CArray<HGrModel> *list) {
    ASSERT(env && list);
    EnvCloudsRenderPrepare(&env->clouds, camera, list);
    EnvSkyRenderPrepare(&env->sky, env->m_current.skyLayerScale, env->m_current.skyHazeOffset,
                        env->m_current.skyHazeHeight, list);
    if (env->m_fireworks)
        FireworksRenderPrepare(env->m_fireworks, list);
}

// Copies the blocks of the record tagged tagB over the one tagged tagA, at once and for good. An
// unknown tagA means the global record; an unknown tagB is logged and changes nothing.
void EnvFade(CEnvironment *env, u32 tagA, u32 tagB) {
    ASSERT(env);
    const EnvTag *a = env->m_tags.HashFindDword(tagA, &EnvTag::key);
    const EnvTag *b = env->m_tags.HashFindDword(tagB, &EnvTag::key);
    if (!b) {
        LogMsg(2, "EnvFade() could not find tagged environment %u", tagB);
        return;
    }
    if (a != b) {
        EnvRecord *dest = a ? ZoneAt(env, a->index) : nullptr;
        if (!dest)
            dest = &env->m_global;
        // A tag of the global environment names it as a source too.
        EnvRecord *source = ZoneAt(env, b->index);
        if (!source)
            source = &env->m_global;
        // Acquired before the release, since both records may share names or even both be the
        // global record.
        EnvAcquireNames(source);
        EnvReleaseNames(dest);
        EnvCopyBlocks(dest, *source);
    }
    // Needed even though no index changed: the clouds and the sky track which records are
    // selected, not what those records contain.
    EnvCloudsInvalidate(&env->clouds);
    EnvSkyInvalidate(&env->sky);
}

void EnvStartFireworks(CEnvironment *env, const char16_t *texture0, const char16_t *texture1,
                       const char16_t *texture2, const char16_t *texture3, const char16_t *skyTexture,
                       const char16_t *soundName, u32 palette) {
    ASSERT(env);
    // One display at a time: a second start is ignored until the first is stopped.
    if (env->m_fireworks)
        return;
    const char16_t *const textures[FIREWORKS_GROUPS] = {texture0, texture1, texture2, texture3};
    env->m_fireworks = FireworksCreate(textures, soundName, palette);
    env->m_savedGlobal = env->m_global;
    // The saved copy needs references of its own, because the names in m_global are released below
    // while it still points to them.
    EnvAcquireNames(&env->m_savedGlobal);

    // Only the global record is edited, so a zone that has a block and covers the camera at full
    // weight still shows its own values.
    EnvRecord &g = env->m_global;
    g.secondIntensity = 0.2f;
    g.lightIntensity = 0.896094f;
    g.sunSize = 0;
    g.secondColor = {0x76, 0x74, 0x69};
    g.skyHazeHeight = 1.0f;
    g.lightColor = {0xFF, 0x7F, 0x76};
    g.fogColor = {0, 0, 0};
    g.bloom = 0.6f;
    // Slot 0 is kept; the others are emptied for the display.
    for (u32 i = 1; i < ENV_SKY_TEXTURES; ++i) {
        EnvNameRelease(g.skyTexture[i]);
        g.skyTexture[i] = nullptr;
    }
    EnvSkyInvalidate(&env->sky);
    // The sky keeps the name by pointer: it gets an interned copy that lives
    // as long as the environment, not the caller's string.
    const char16_t *sky = EnvNameAcquire(skyTexture);
    // Stopping the display does not remove the name; EnvFree releases the whole list.
    if (sky)
        ArrayAdd(env->m_fireworksSkies, sky);
    // The sky reads textures once it is made, on its first update; a display
    // started before that has its night sky read then.
    if (env->sky.m_created)
        EnvSkyLoadTexture(&env->sky, sky);
}

void EnvStopFireworks(CEnvironment *env) {
    ASSERT(env);
    if (env->m_fireworks) {
        FireworksDestroy(env->m_fireworks);
        env->m_fireworks = nullptr;
        RestoreGlobal(env);
    }
    // The global sky textures may have just changed back, so the sky has to select again.
    EnvSkyInvalidate(&env->sky);
}

void EnvSelectLightZone(CEnvironment *env, u32 zone) {
    EnvLightSelectZone(&env->light, zone);
}

namespace {

void LightWords(const EnvSettings &s, EnvLightWords *out) {
    out->secondColor = EnvColorWord(s.secondColor);
    out->secondIntensity = s.secondIntensity;
    out->lightColor = EnvColorWord(s.lightColor);
    out->lightIntensity = s.lightIntensity;
    out->sunAngle = s.sunAngle;
}

} // namespace

void EnvGetCurrentLight(const CEnvironment *env, EnvLightWords *out) {
    // The blend of the last update, while EnvGetBaseLight answers the global record, which a
    // running display has edited.
    LightWords(env->m_current, out);
}

void EnvGetBaseLight(const CEnvironment *env, EnvLightWords *out) {
    LightWords(env->m_global, out);
}

void EnvGetLightDirection(const CEnvironment *env, MathVec3 *out) {
    *out = *EnvLightGetDirection(&env->light);
}

const EnvSettings *EnvGetRecordSettings(const CEnvironment *env, i32 index) {
    ASSERT(env);
    // Tested before the range check, so the constant need not be a valid index. The pointer
    // returned belongs to the environment and shows later changes to the record.
    if (index == ENV_RECORD_GLOBAL)
        return &env->m_global;
    if (index < 0 || (u32)index >= env->envArray.Count())
        return nullptr;
    return env->envArray[(u32)index];
}

const EnvSettings *EnvGetCurrentSettings(const CEnvironment *env) {
    ASSERT(env);
    return &env->m_current;
}

u32 EnvGetZoneCount(const CEnvironment *env) {
    ASSERT(env);
    return env->envArray.Count();
}

u32 EnvSettingsGetFlags(const EnvSettings &settings) {
    return settings.flags;
}

// The texture names are copied as bare pointers without a reference, so *out must not be used
// after the record has let go of them. EnvSettingsGetClouds does the same.
void EnvSettingsGetSky(const EnvSettings &settings, EnvSkyValues *out) {
    ASSERT(out);
    out->skyLayerScale = settings.skyLayerScale;
    out->skyHazeOffset = settings.skyHazeOffset;
    out->skyHazeHeight = settings.skyHazeHeight;
    for (u32 i = 0; i < ENV_SKY_TEXTURES; ++i)
        out->skyTexture[i] = settings.skyTexture[i];
    out->skyRotation1 = settings.skyRotation1;
    out->skyRotation2 = settings.skyRotation2;
    out->sunSize = settings.sunSize;
    out->sunTexture = settings.sunTexture;
    out->sunAngle = settings.sunAngle;
}

void EnvSettingsGetClouds(const EnvSettings &settings, EnvCloudValues *out) {
    ASSERT(out);
    out->cloudOpacity = settings.cloudOpacity;
    out->cloudBand = settings.cloudBand;
    out->cloudAltitude = settings.cloudAltitude;
    out->cloudTiling = settings.cloudTiling;
    out->cloudSpeed = settings.cloudSpeed;
    out->cloudTexture = settings.cloudTexture;
}

void EnvGetFogColor(const CEnvironment *env, EnvColor *out) {
    *out = env->m_current.fogColor;
}

float EnvGetVisibleDistance(const CEnvironment *env) {
    // Uses the scale of the last update, not one set since. Above 1 half a fogEnd is added: for a
    // fogEnd of 1000, scale 0.5 gives 500, 1 gives 1000 and 2 gives 2500.
    const float s = env->m_lastFogScale, e = env->m_current.fogEnd;
    return s > 1.0f ? e * (s + 0.5f) : e * s;
}

float EnvGetWaterLevel(const CEnvironment *env) {
    return env->m_current.waterLevel;
}

u32 EnvGetWaterType(const CEnvironment *env) {
    return env->m_current.waterType;
}

u32 EnvGetWaterFlags(const CEnvironment *env) {
    return env->m_current.waterFlags;
}

u32 EnvGetWaterReflect(const CEnvironment *env) {
    // Filled in by MapWaterUpdate through a pointer; 0 from EnvInit until then.
    return env->m_waterReflect;
}

float EnvGetWindStrength(const CEnvironment *env) {
    // A speed of 400 gives 0.5. The result is not capped, so 1600 gives 2.
    return env->m_current.windSpeed / 800.0f;
}

void EnvSetFogScale(float scale) {
    // Only stores the value, raised to the minimum if lower; the device sees it on the next
    // EnvUpdate.
    s_fogScale = MathMax(scale, ENV_MIN_FOG_SCALE);
}

float EnvGetFogScale() {
    return s_fogScale;
}
