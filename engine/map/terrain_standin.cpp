// Stand-in of the terrain, ground cover and shore (see terrain_standin.h).
#include "engine/map/terrain_standin.h"

#include <cmath>
#include <cstring>
#include <new>

#include "base/rtl/handle.h"
#include "engine/gr/grfvf.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"

struct ITerrain {
    MathRect rect;
    u32 budget;
    u32 autoUpdate;
    float lodFactor;
    u32 updates;
    u32 lastRunTasks;
};

struct IZones {
    u32 enabled;
    u32 updates;
};

struct IShore {
    u32 unused;
};

namespace {

TerrainStandinHeightProc s_height;
u32 s_prefs[TERRAIN_PREFS] = {0, 1, 2, 0};
u32 s_prefsApplied;

float Height(float x, float y) {
    return s_height ? s_height(x, y) : 0.0f;
}

template <typename T>
T *NewRecord() {
    return new (MEM_ALLOC(sizeof(T), 2)) T();
}

} // namespace

ITerrain *TerrainCreate(const MapParams &params) {
    ITerrain *terrain = NewRecord<ITerrain>();
    terrain->rect = params.rect;
    terrain->autoUpdate = 1;
    terrain->lodFactor = 1.0f;
    return terrain;
}

void TerrainDestroy(ITerrain *terrain) {
    MEM_FREE(terrain);
}

MathVec2 TerrainGetElementSize(u32 element) {
    ASSERT(element < 2);
    const float size = element ? TERRAIN_VERTEX_DIMS : TERRAIN_CHUNK_DIMS;
    return {size, size};
}

u32 TerrainQueryAltitude(const ITerrain *terrain, const MathVec3 &circle, float *altitude, MathVec3 *normal) {
    ASSERT(terrain);
    ASSERT(altitude);
    const MathRect &r = terrain->rect;
    if (!(circle.x >= r.x0 && circle.x <= r.x1 && circle.y >= r.y0 && circle.y <= r.y1)) {
        *altitude = 0;
        if (normal)
            *normal = {0, 0, -1.0f};
        return 0;
    }
    *altitude = Height(circle.x, circle.y);
    if (normal)
        TerrainQueryNormal(terrain, circle, normal);
    return 1;
}

namespace {

u32 Bits(float value) {
    u32 bits;
    memcpy(&bits, &value, 4);
    return bits;
}

// The triangles of the vertex steps within the bounds (clipped to the map).
u32 QueryBounds(const ITerrain *terrain, float x0, float y0, float x1, float y1, HGrGeoset *geoset, u32 *checksum,
                u32 *changed) {
    ASSERT(terrain);
    ASSERT(geoset);
    ASSERT(checksum);
    ASSERT(changed);
    const MathRect &r = terrain->rect;
    const float step = TERRAIN_VERTEX_DIMS;
    CArray<MathVec3> points;
    if (x0 <= r.x1 && x1 >= r.x0 && y0 <= r.y1 && y1 >= r.y0) {
        const float cx0 = std::floor((std::fmax(x0, r.x0) - r.x0) / step) * step + r.x0;
        const float cy0 = std::floor((std::fmax(y0, r.y0) - r.y0) / step) * step + r.y0;
        const float cx1 = std::fmin(x1, r.x1), cy1 = std::fmin(y1, r.y1);
        for (float y = cy0; y < cy1 || y == cy0; y += step) {
            for (float x = cx0; x < cx1 || x == cx0; x += step) {
                const MathVec3 a = {x, y, Height(x, y)}, b = {x + step, y, Height(x + step, y)};
                const MathVec3 c = {x + step, y + step, Height(x + step, y + step)}, d = {x, y + step, Height(x, y + step)};
                const MathVec3 tri[6] = {a, c, b, a, d, c};
                ArrayAddRange(points, tri, 6);
                if (points.Count() > 0xFFF0)
                    break;
            }
            if (points.Count() > 0xFFF0)
                break;
        }
    }
    u32 result = 1;
    if (!points.Count()) {
        *checksum = 0;
        if (*geoset)
            HandleRelease(*geoset);
        *geoset = nullptr;
    } else {
        u32 sum = points.Count();
        for (const MathVec3 &p : points)
            sum = (sum << 4) ^ Bits(p.x) ^ Bits(p.y) ^ Bits(p.z);
        if (sum == *checksum && *geoset) {
            result = 0;
        } else {
            if (*geoset)
                HandleRelease(*geoset);
            CArray<u16> indices;
            ArraySetCount(indices, points.Count());
            for (u32 i = 0; i < points.Count(); ++i)
                indices[i] = (u16)i;
            *geoset = GrGeosetCreate(points.Count(), GR_FVF_POSITION, points.m_data, points.Count(), indices.m_data, 0);
            *checksum = sum;
        }
    }
    *changed = result;
    return result;
}

} // namespace

u32 TerrainQueryGeometry(const ITerrain *terrain, const MathVec3 &circle, HGrGeoset *geoset, u32 *checksum,
                         u32 *changed) {
    return QueryBounds(terrain, circle.x - circle.z, circle.y - circle.z, circle.x + circle.z, circle.y + circle.z,
                       geoset, checksum, changed);
}

u32 TerrainQueryGeometryRect(const ITerrain *terrain, const MathVec2 corners[4], HGrGeoset *geoset, u32 *checksum,
                             u32 *changed) {
    float x0 = corners[0].x, y0 = corners[0].y, x1 = x0, y1 = y0;
    for (u32 i = 1; i < 4; ++i) {
        x0 = std::fmin(x0, corners[i].x), x1 = std::fmax(x1, corners[i].x);
        y0 = std::fmin(y0, corners[i].y), y1 = std::fmax(y1, corners[i].y);
    }
    return QueryBounds(terrain, x0, y0, x1, y1, geoset, checksum, changed);
}

void TerrainQueryNormal(const ITerrain *terrain, const MathVec3 &circle, MathVec3 *normal) {
    ASSERT(terrain);
    ASSERT(normal);
    // Central differences over one vertex step; z grows downwards, so the
    // normal of level ground is (0, 0, -1).
    const float step = TERRAIN_VERTEX_DIMS;
    const float dx = (Height(circle.x + step, circle.y) - Height(circle.x - step, circle.y)) / (2 * step);
    const float dy = (Height(circle.x, circle.y + step) - Height(circle.x, circle.y - step)) / (2 * step);
    const float length = std::sqrt(dx * dx + dy * dy + 1.0f);
    *normal = {dx / length, dy / length, -1.0f / length};
}

void TerrainSetBudget(ITerrain *terrain, u32 budget) {
    if (terrain)
        terrain->budget = budget;
}

void TerrainSetAutoUpdate(ITerrain *terrain, u32 on) {
    if (terrain)
        terrain->autoUpdate = on;
}

void TerrainSetLodFactor(ITerrain *terrain, float factor) {
    if (terrain)
        terrain->lodFactor = factor;
}

void TerrainUpdate(ITerrain *terrain, const MathVec3 &eye, const MathVec3 &target, u32 runTasks) {
    (void)eye, (void)target;
    if (!terrain)
        return;
    ++terrain->updates;
    terrain->lastRunTasks = runTasks;
}

void TerrainQueueModels(ITerrain *terrain, u32 mode, CArray<HGrModel> *models) {
    (void)terrain, (void)mode;
    ASSERT(models);
}

u32 TerrainPrefsGet(u32 pref) {
    ASSERT(pref < TERRAIN_PREFS);
    return s_prefs[pref];
}

void TerrainPrefsSet(u32 pref, u32 value) {
    ASSERT(pref < TERRAIN_PREFS);
    s_prefs[pref] = value;
}

void TerrainPrefsApply() {
    ++s_prefsApplied;
}

u32 TerrainBloatTexture(u32 bytes, const void *data, CArray<u8> *output) {
    (void)bytes, (void)data;
    ASSERT(output);
    ArrayClear(*output);
    return 1;
}

IZones *ZonesCreate(const MapParams &params) {
    (void)params;
    IZones *zones = NewRecord<IZones>();
    zones->enabled = 1;
    return zones;
}

void ZonesDestroy(IZones *zones) {
    MEM_FREE(zones);
}

void ZonesSetEnabled(IZones *zones, u32 on) {
    if (zones)
        zones->enabled = on;
}

void ZonesUpdate(IZones *zones, const MathVec3 &eye, const MathVec3 &target) {
    (void)eye, (void)target;
    if (zones && zones->enabled)
        ++zones->updates;
}

IShore *ShoreCreate(const MapParams &params) {
    (void)params;
    return NewRecord<IShore>();
}

void ShoreDestroy(IShore *shore) {
    MEM_FREE(shore);
}

void TerrainStandinSetHeight(TerrainStandinHeightProc height) {
    s_height = height;
}

TerrainStandinState TerrainStandinGet(const ITerrain *terrain, const IZones *zones) {
    TerrainStandinState state = {};
    if (terrain) {
        state.budget = terrain->budget;
        state.autoUpdate = terrain->autoUpdate;
        state.lodFactor = terrain->lodFactor;
        state.updates = terrain->updates;
        state.lastRunTasks = terrain->lastRunTasks;
    }
    if (zones) {
        state.zonesEnabled = zones->enabled;
        state.zonesUpdates = zones->updates;
    }
    state.prefsApplied = s_prefsApplied;
    return state;
}
