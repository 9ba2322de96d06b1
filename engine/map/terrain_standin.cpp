// Stand-in of the terrain, ground cover and shore (see terrain_standin.h).
#include "engine/map/terrain_standin.h"

#include <cmath>
#include <cstring>
#include <new>

#include "base/rtl/handle.h"
#include "engine/gr/grfvf.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/calltrace.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grtrans.h"

// NewRecord zeroes every field, and TerrainCreate then sets only the rect, autoUpdate and
// lodFactor. The ground itself comes from the rect and s_height alone. The budget, lighting,
// display mode and counters are only recorded, for TerrainStandinGet to hand back.
struct ITerrain {
    MathRect rect;
    u32 budget;
    u32 autoUpdate;
    float lodFactor;
    u32 updates;
    u32 lastRunTasks;
    u8 diffuseColor[3];
    float diffuseScale;
    MathVec3 sunDirection;
    u32 lastQueueMode;
    // Keeps the heights that held at that first queue, since nothing rebuilds it afterwards.
    // TerrainDestroy releases it.
    HGrModel model; // made on the first queue
    u32 lastDebugFlag;
    u32 debugToggles;
    u32 displayMode;
    // The terrain's own reference, or null.
    HGrTexture overlay;
};

// The last* fields hold the arguments of the latest ZonesQueueModels call, and updates counts only
// the ZonesUpdate calls made while enabled.
struct IZones {
    u32 enabled;
    u32 updates;
    u32 lastPass;
    float lastWind;
    u32 lastFrame;
};

struct IShore {
    float waterLevel;
};

namespace {

// Shared by all terrains. While it is null, Height answers 0 everywhere and the ground is flat.
TerrainStandinHeightProc s_height;
u32 s_prefs[TERRAIN_PREFS] = {0, 1, 2, 0};
u32 s_prefsApplied;
u32 s_tileType;
float s_terrainDetail = 1.0f;
float s_zonesDetail = 1.0f;
// Steps of a ground search along a segment, before the crossing is refined.
constexpr u32 SEGMENT_STEPS = 256;
// The step that holds the crossing is halved this many times. A float carries 24 significant bits,
// so further halvings would gain next to nothing.
constexpr u32 SEGMENT_REFINES = 24;

float Height(float x, float y) {
    return s_height ? s_height(x, y) : 0.0f;
}

// The ground's look: a checkerboard of two greens in cells of four vertex
// steps, so that the picture shows the ground's lie and extent.
constexpr u32 GROUND_CELL_STEPS = 4;
// Keeps the vertex indices within 16 bits: 64 x 64 cells of 4 corners make 16384 vertices. Beyond
// 128 x 128 cells, which make 65536, the u16 index would wrap.
constexpr u32 GROUND_MAX_CELLS = 64;
constexpr u32 GROUND_COLORS[2] = {0xFF4C7A34, 0xFF6E9A48};

// Handed to GrGeosetCreate as raw memory described by GR_BUILD_FVF, so the order and size of the
// fields must match that format.
struct GroundVertex {
    MathVec3 position;
    MathVec3 normal;
    float u, v;
};

// Samples the heights over the terrain's rect into one vertex array, splits the cells into two
// index lists by colour and makes a model of two geosets. The caller owns the returned reference.
HGrModel BuildGroundModel(const ITerrain *terrain) {
    const MathRect &r = terrain->rect;
    const float cellSize = TERRAIN_VERTEX_DIMS * GROUND_CELL_STEPS;
    // Rounds to the nearest whole number of cells. The steps below are then derived from the
    // count, so the cells stretch to fill the rect exactly: 10.4 cells become 10 slightly larger
    // ones, and 100 cells are capped at 64, each about 1.56 times the normal size.
    u32 columns = (u32)((r.x1 - r.x0) / cellSize + 0.5f);
    u32 rows = (u32)((r.y1 - r.y0) / cellSize + 0.5f);
    // The lower limit of 1 also keeps the divisions for stepX and stepY defined on a tiny rect.
    columns = columns < 1 ? 1 : columns > GROUND_MAX_CELLS ? GROUND_MAX_CELLS : columns;
    rows = rows < 1 ? 1 : rows > GROUND_MAX_CELLS ? GROUND_MAX_CELLS : rows;
    const float stepX = (r.x1 - r.x0) / (float)columns;
    const float stepY = (r.y1 - r.y0) / (float)rows;
    // Each cell has its own four corners so that its colour set can hold it
    // alone.
    CArray<GroundVertex> vertices(256);
    // One list for each colour. Both index into the same vertex array, which is why each geoset
    // below receives all the vertices.
    CArray<u16> indices[2] = {CArray<u16>(256), CArray<u16>(256)};
    for (u32 row = 0; row < rows; ++row) {
        for (u32 column = 0; column < columns; ++column) {
            const u16 first = (u16)vertices.Count();
            for (u32 corner = 0; corner < 4; ++corner) {
                // Bit 0 of the corner number selects the x side and bit 1 the y side, so corner 1
                // is (column + 1, row), corner 2 is (column, row + 1) and corner 3 is opposite
                // corner 0. The winding below depends on this numbering.
                const float x = r.x0 + stepX * (float)(column + (corner & 1));
                const float y = r.y0 + stepY * (float)(row + (corner >> 1));
                GroundVertex vertex = {{x, y, Height(x, y)}, {0, 0, -1.0f}, (float)(corner & 1),
                                       (float)(corner >> 1)};
                TerrainQueryNormal(terrain, {x, y, 0}, &vertex.normal);
                ArrayAdd(vertices, vertex);
            }
            // Wound to face the sky (-z).
            const u16 quad[6] = {first, (u16)(first + 2), (u16)(first + 1), (u16)(first + 1), (u16)(first + 2),
                                 (u16)(first + 3)};
            // The parity of row + column alternates the colours: cells (0, 0) and (1, 1) go to
            // list 0, cells (0, 1) and (1, 0) to list 1.
            ArrayAddRange(indices[(row + column) & 1], quad, 6);
        }
    }
    HGrGeoset geosets[2];
    HGrMaterial materials[2];
    const void *geometries[2];
    for (u32 i = 0; i < 2; ++i) {
        geosets[i] = GrGeosetCreate(vertices.Count(), GR_BUILD_FVF, vertices.m_data, indices[i].Count(),
                                    indices[i].m_data, 0);
        materials[i] = GrBuildColorMaterial(GROUND_COLORS[i]);
        geometries[i] = geosets[i];
    }
    HGrModel model = GrModelCreate(2, geometries, materials, nullptr, nullptr);
    ASSERT(model);
    // The vertices already hold world coordinates, so the model gets its transform while the world
    // matrix is identity. The push and pop preserve whatever matrix the caller had set.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrModelSetWorldTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    // Gives up the references made here, which relies on the model holding its own to the geosets
    // and materials.
    for (u32 i = 0; i < 2; ++i) {
        HandleRelease(geosets[i]);
        HandleRelease(materials[i]);
    }
    return model;
}

// Allocates a record and value-initialises it, so plain fields start at 0 and handles at null. The
// destroy functions free the memory without running a destructor, so a record must not gain a
// member that needs one.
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

// The handles are released before the memory goes, as no destructor does it.
void TerrainDestroy(ITerrain *terrain) {
    if (terrain && terrain->model)
        HandleRelease(terrain->model);
    if (terrain && terrain->overlay)
        HandleRelease(terrain->overlay);
    MEM_FREE(terrain);
}

// Element 0 is a chunk and element 1 a vertex step. Both are square.
MathVec2 TerrainGetElementSize(u32 element) {
    ASSERT(element < 2);
    const float size = element ? TERRAIN_VERTEX_DIMS : TERRAIN_CHUNK_DIMS;
    return {size, size};
}

// Only x and y of the circle are read. Off the map the outputs are still written, with altitude 0
// and the normal of level ground, and the result is 0.
u32 TerrainQueryAltitude(const ITerrain *terrain, const MathVec3 &circle, float *altitude, MathVec3 *normal) {
    ASSERT(terrain);
    ASSERT(altitude);
    const MathRect &r = terrain->rect;
    // The edges belong to the map. Written as a negated "inside" test so that a NaN coordinate
    // also counts as outside.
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

// The result is in vertices, not world units, and starts at 0: a map 10 vertex steps wide gives 10
// + 1 = 11. TerrainGetVertexRect returns the world-unit rect.
void TerrainGetWorldRect(const ITerrain *terrain, MathRect *out) {
    ASSERT(terrain && out);
    const MathRect &r = terrain->rect;
    *out = {0, 0, std::floor((r.x1 - r.x0) / TERRAIN_VERTEX_DIMS) + 1.0f,
            std::floor((r.y1 - r.y0) / TERRAIN_VERTEX_DIMS) + 1.0f};
}

// Row 0 lies on the y1 edge and rows run towards y0, as in TerrainGetCoord. The indices are not
// range-checked, so the height procedure may be asked about points off the map.
float TerrainGetVertexHeight(const ITerrain *terrain, u32 x, u32 y) {
    ASSERT(terrain);
    const MathRect &r = terrain->rect;
    return Height(r.x0 + (float)x * TERRAIN_VERTEX_DIMS, r.y1 - (float)y * TERRAIN_VERTEX_DIMS);
}

namespace {

// The bit pattern of the float, copied with memcpy because reading it through a cast pointer would
// break the aliasing rules.
u32 Bits(float value) {
    u32 bits;
    memcpy(&bits, &value, 4);
    return bits;
}

// The triangles of the vertex steps within the bounds (clipped to the map).
u32 QueryBounds(const ITerrain *terrain, float x0, float y0, float x1, float y1, HGrGeoset *geoset, u32 *checksum,
                u32 *changed) {
    // geoset and checksum are read as well as written. The caller keeps the pair from call to
    // call, starting with a null geoset, and the old geoset is released here when the result
    // replaces it.
    ASSERT(terrain);
    ASSERT(geoset);
    ASSERT(checksum);
    ASSERT(changed);
    const MathRect &r = terrain->rect;
    const float step = TERRAIN_VERTEX_DIMS;
    CArray<MathVec3> points;
    if (x0 <= r.x1 && x1 >= r.x0 && y0 <= r.y1 && y1 >= r.y0) {
        // Snaps the start down to the grid of vertex steps anchored at the rect's corner. Were the
        // step 10 and r.x0 0, a start of 27 would become 20. Bounds that move within the same
        // steps thus give the same triangles and the same checksum.
        const float cx0 = std::floor((std::fmax(x0, r.x0) - r.x0) / step) * step + r.x0;
        const float cy0 = std::floor((std::fmax(y0, r.y0) - r.y0) / step) * step + r.y0;
        const float cx1 = std::fmin(x1, r.x1), cy1 = std::fmin(y1, r.y1);
        // The "== cy0" part, like "== cx0" below, guarantees one pass when the clipped bounds have
        // no extent, so a query for a single point still yields a cell.
        for (float y = cy0; y < cy1 || y == cy0; y += step) {
            for (float x = cx0; x < cx1 || x == cx0; x += step) {
                const MathVec3 a = {x, y, Height(x, y)}, b = {x + step, y, Height(x + step, y)};
                const MathVec3 c = {x + step, y + step, Height(x + step, y + step)}, d = {x, y + step, Height(x, y + step)};
                // Two triangles sharing the diagonal a-c, both wound to face the sky as in the
                // ground model.
                const MathVec3 tri[6] = {a, c, b, a, d, c};
                ArrayAddRange(points, tri, 6);
                // Keeps the indices within 16 bits. Points come in sixes, so the count can reach
                // 65520, pass this test, grow to 65526 and then stop, with 65525 as the highest
                // index. The break leaves only the inner loop, hence the same test after it.
                if (points.Count() > 0xFFF0)
                    break;
            }
            if (points.Count() > 0xFFF0)
                break;
        }
    }
    u32 result = 1;
    // Bounds that miss the map drop any old geoset and report a change, even when there was none
    // to drop.
    if (!points.Count()) {
        *checksum = 0;
        if (*geoset)
            HandleRelease(*geoset);
        *geoset = nullptr;
    } else {
        // Seeded with the count, and shifted before each point so that the order of the points
        // matters too.
        u32 sum = points.Count();
        for (const MathVec3 &p : points)
            sum = (sum << 4) ^ Bits(p.x) ^ Bits(p.y) ^ Bits(p.z);
        // An equal checksum keeps the existing geoset and returns 0. The geoset must be present as
        // well, since a checksum alone gives the caller nothing to use.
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

// The circle's z is its radius. The query covers the square around the circle, not the disc.
u32 TerrainQueryGeometry(const ITerrain *terrain, const MathVec3 &circle, HGrGeoset *geoset, u32 *checksum,
                         u32 *changed) {
    return QueryBounds(terrain, circle.x - circle.z, circle.y - circle.z, circle.x + circle.z, circle.y + circle.z,
                       geoset, checksum, changed);
}

u32 TerrainQueryGeometryRect(const ITerrain *terrain, const MathVec2 corners[4], HGrGeoset *geoset, u32 *checksum,
                             u32 *changed) {
    // Reduces the corners, in whatever order they come, to their axis-aligned box. A rotated rect
    // therefore also gets triangles outside its own edges.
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
    // The samples lie one step to either side, so near the map's edge the height procedure is
    // asked about points outside the rect.
    const float dx = (Height(circle.x + step, circle.y) - Height(circle.x - step, circle.y)) / (2 * step);
    const float dy = (Height(circle.x, circle.y + step) - Height(circle.x, circle.y - step)) / (2 * step);
    // The 1 under the root keeps the length at 1 or more, so the division is always defined. Where
    // z grows by 1 per unit of x, dx is 1, the length about 1.414 and the normal about (0.707, 0,
    // -0.707).
    const float length = std::sqrt(dx * dx + dy * dy + 1.0f);
    *normal = {dx / length, dy / length, -1.0f / length};
}

// Only recorded: no work here is limited by it. A null terrain is ignored, as in the other two
// setters that take one below.
void TerrainSetBudget(ITerrain *terrain, u32 budget) {
    if (terrain)
        terrain->budget = budget;
}

void TerrainSetAutoUpdate(ITerrain *terrain, u32 on) {
    if (terrain)
        terrain->autoUpdate = on;
}

void TerrainSetDetailFactor(float factor) {
    s_terrainDetail = factor;
}

void TerrainSetLodFactor(ITerrain *terrain, float factor) {
    if (terrain)
        terrain->lodFactor = factor;
}

// Runs no tasks; it counts the call and keeps runTasks. With a null terrain it returns before the
// trace note, unlike TerrainSetLighting, which notes the call first.
void TerrainUpdate(ITerrain *terrain, const MathVec3 &eye, const MathVec3 &target, u32 runTasks) {
    (void)eye, (void)target;
    if (!terrain)
        return;
    CallTraceNote("TerrainUpdate");
    ++terrain->updates;
    terrain->lastRunTasks = runTasks;
}

void TerrainSetLighting(ITerrain *terrain, const u8 diffuseColor[3], float diffuseScale, const u8 ambientColor[3],
                        float ambientScale, const MathVec3 &sunDirection) {
    (void)ambientColor, (void)ambientScale;
    CallTraceNote("TerrainSetLighting");
    if (!terrain)
        return;
    memcpy(terrain->diffuseColor, diffuseColor, 3);
    terrain->diffuseScale = diffuseScale;
    terrain->sunDirection = sunDirection;
}

// Both modes append the same model; the mode changes only the trace note and lastQueueMode. No
// reference is added for the list, so the terrain remains the owner.
void TerrainQueueModels(ITerrain *terrain, u32 mode, CArray<HGrModel> *models) {
    ASSERT(models);
    CallTraceNote(mode ? "TerrainQueueModels(reflection)" : "TerrainQueueModels");
    if (!terrain)
        return;
    terrain->lastQueueMode = mode;
    if (!terrain->model)
        terrain->model = BuildGroundModel(terrain);
    ArrayAdd(*models, terrain->model);
}

u32 TerrainPrefsGet(u32 pref) {
    ASSERT(pref < TERRAIN_PREFS);
    return s_prefs[pref];
}

// Stores the value without a range check. The preferences are shared by all terrains, and
// TerrainPrefsApply merely counts its calls.
void TerrainPrefsSet(u32 pref, u32 value) {
    ASSERT(pref < TERRAIN_PREFS);
    s_prefs[pref] = value;
}

void TerrainPrefsApply() {
    ++s_prefsApplied;
}

// Ignores the input and returns 1 with the output emptied.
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

void ZonesSetDetailFactor(float factor) {
    s_zonesDetail = factor;
}

// Off stops only the count in ZonesUpdate; ZonesQueueModels still records its arguments.
void ZonesSetEnabled(IZones *zones, u32 on) {
    if (zones)
        zones->enabled = on;
}

void ZonesUpdate(IZones *zones, const MathVec3 &eye, const MathVec3 &target) {
    (void)eye, (void)target;
    CallTraceNote("ZonesUpdate");
    if (zones && zones->enabled)
        ++zones->updates;
}

// Appends nothing to models; the call leaves only its trace note and its pass, wind and frame.
void ZonesQueueModels(IZones *zones, u32 pass, float dt, float wind, u32 frame, CArray<HGrModel> *models) {
    (void)dt;
    if (!zones)
        AssertFail("zones", __FILE__, __LINE__);
    if (!models)
        AssertFail("models", __FILE__, __LINE__);
    CallTraceNote(pass ? "ZonesQueueModels(reflection)" : "ZonesQueueModels");
    zones->lastPass = pass;
    zones->lastWind = wind;
    zones->lastFrame = frame;
}

IShore *ShoreCreate(const MapParams &params) {
    (void)params;
    return NewRecord<IShore>();
}

void ShoreDestroy(IShore *shore) {
    MEM_FREE(shore);
}

void ShoreSetWaterLevel(IShore *shore, float dt, float waterLevel, const MathVec3 &eye) {
    (void)dt, (void)eye;
    CallTraceNote("ShoreSetWaterLevel");
    if (shore)
        shore->waterLevel = waterLevel;
}

void ShoreUpdate(IShore *shore, const MathVec3 &lightDirection, const u8 lightColor[3], float lightScale,
                 const u8 ambientColor[3], float ambientScale) {
    (void)shore, (void)lightDirection, (void)lightColor, (void)lightScale, (void)ambientColor, (void)ambientScale;
    CallTraceNote("ShoreUpdate");
}

void ShoreQueueModels(IShore *shore, CArray<HGrModel> *models) {
    (void)shore;
    ASSERT(models);
    CallTraceNote("ShoreQueueModels");
}

float ShoreStandinGetWaterLevel(const IShore *shore) {
    ASSERT(shore);
    return shore->waterLevel;
}

// Queries use the new procedure at once, but a terrain that has already been queued keeps drawing
// its old model. Null makes the ground flat at 0.
void TerrainStandinSetHeight(TerrainStandinHeightProc height) {
    s_height = height;
}

// A null terrain or null zones leaves its part of the state at zero, while the shared settings are
// filled in regardless. The overlay handle is copied without a new reference, so the caller must
// not release it.
TerrainStandinState TerrainStandinGet(const ITerrain *terrain, const IZones *zones) {
    TerrainStandinState state = {};
    if (terrain) {
        state.budget = terrain->budget;
        state.autoUpdate = terrain->autoUpdate;
        state.lodFactor = terrain->lodFactor;
        state.updates = terrain->updates;
        state.lastRunTasks = terrain->lastRunTasks;
        memcpy(state.diffuseColor, terrain->diffuseColor, 3);
        state.diffuseScale = terrain->diffuseScale;
        state.sunDirection = terrain->sunDirection;
        state.lastQueueMode = terrain->lastQueueMode;
        state.lastDebugFlag = terrain->lastDebugFlag;
        state.debugToggles = terrain->debugToggles;
        state.displayMode = terrain->displayMode;
        state.overlay = terrain->overlay;
    }
    if (zones) {
        state.zonesEnabled = zones->enabled;
        state.zonesUpdates = zones->updates;
        state.lastZonesPass = zones->lastPass;
        state.lastZonesWind = zones->lastWind;
        state.lastZonesFrame = zones->lastFrame;
    }
    state.prefsApplied = s_prefsApplied;
    state.detailFactor = s_terrainDetail;
    state.zonesDetailFactor = s_zonesDetail;
    return state;
}

void TerrainStandinSetTileType(u32 type) {
    s_tileType = type;
}

void TerrainGetVertexRect(const ITerrain *terrain, MathRect *out) {
    ASSERT(terrain && out);
    CallTraceNote("TerrainGetVertexRect");
    *out = terrain->rect;
}

// Counts whole chunks only: the cast drops a partial one, so 3.7 chunks give 3.
void TerrainGetTileDims(const ITerrain *terrain, u32 *columns, u32 *rows) {
    ASSERT(terrain && columns && rows);
    CallTraceNote("TerrainGetTileDims");
    const MathRect &r = terrain->rect;
    *columns = (u32)((r.x1 - r.x0) / TERRAIN_CHUNK_DIMS);
    *rows = (u32)((r.y1 - r.y0) / TERRAIN_CHUNK_DIMS);
}

HGrTexture TerrainGetLightTexture(const ITerrain *terrain) {
    ASSERT(terrain);
    CallTraceNote("TerrainGetLightTexture");
    return nullptr;
}

const u8 *TerrainGetShadowData(const ITerrain *terrain, u32 *width, u32 *height) {
    ASSERT(terrain && width && height);
    CallTraceNote("TerrainGetShadowData");
    *width = 0;
    *height = 0;
    return nullptr;
}

// The inverse of the intersection test: 1 when the line is clear, 0 when it meets the ground.
u32 TerrainQueryLine(const ITerrain *terrain, const MathVec3 &from, const MathVec3 &to) {
    CallTraceNote("TerrainQueryLine");
    float t = 1.0f;
    return !TerrainIntersectSegmentSimple(terrain, from, to, &t);
}

// On entry *t is the search limit, in multiples of direction, which need not be of unit length. On
// a hit it becomes the hit's position; on a miss it is left unchanged.
u32 TerrainIntersectSegment(const ITerrain *terrain, const MathVec3 &origin, const MathVec3 &direction, float *t) {
    ASSERT(terrain && t);
    const MathRect &r = terrain->rect;
    // Below the ground is where z exceeds the height (z grows downwards).
    auto below = [&](float s) {
        // A point off the map never counts as below, so a segment can hit only within the rect.
        const float x = origin.x + direction.x * s, y = origin.y + direction.y * s;
        if (!(x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1))
            return false;
        return origin.z + direction.z * s >= Height(x, y);
    };
    const float end = *t;
    // Rejects a zero, negative or NaN limit.
    if (!(end > 0))
        return 0;
    float previous = 0;
    // An origin on or under the ground is a hit at 0, which also ensures that the march below
    // starts above it.
    if (below(0)) {
        *t = 0;
        return 1;
    }
    for (u32 i = 1; i <= SEGMENT_STEPS; ++i) {
        // Computed from i rather than by adding steps, so rounding does not build up and the last
        // sample falls on the end itself.
        const float s = end * (float)i / (float)SEGMENT_STEPS;
        if (!below(s)) {
            previous = s;
            continue;
        }
        // lo stays at a sample that is not below and hi at one that is. With a limit of 1 and the
        // ground met at 0.3, sample 77 (0.3008) is the first below and lo starts at sample 76
        // (0.2969). Returning hi gives a point that did test as below.
        float lo = previous, hi = s;
        for (u32 k = 0; k < SEGMENT_REFINES; ++k) {
            const float mid = 0.5f * (lo + hi);
            (below(mid) ? hi : lo) = mid;
        }
        *t = hi;
        return 1;
    }
    return 0;
}

// The incoming *t is ignored. As the direction is to - from, the result is the fraction of the way
// between the points, and stays 1 on a miss.
u32 TerrainIntersectSegmentSimple(const ITerrain *terrain, const MathVec3 &from, const MathVec3 &to, float *t) {
    ASSERT(t);
    *t = 1.0f;
    return TerrainIntersectSegment(terrain, from, {to.x - from.x, to.y - from.y, to.z - from.z}, t);
}

void TerrainDebugToggle(ITerrain *terrain, u32 flag) {
    ASSERT(terrain);
    CallTraceNote("TerrainDebugToggle");
    terrain->lastDebugFlag = flag;
    ++terrain->debugToggles;
}

// Rows count from the y1 edge. With a step of 10 and y1 at 100, y = 75 gives row 2. A point
// exactly on the x1 edge gets the last vertex's column. Off the map the outputs are left
// untouched.
u32 TerrainGetCoord(const ITerrain *terrain, float x, float y, u32 *column, u32 *row) {
    ASSERT(terrain && column && row);
    const MathRect &r = terrain->rect;
    if (!(x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1))
        return 0;
    *column = (u32)((x - r.x0) / TERRAIN_VERTEX_DIMS);
    *row = (u32)((r.y1 - y) / TERRAIN_VERTEX_DIMS);
    return 1;
}

// One type for the whole map, set by TerrainStandinSetTileType; the coordinates are neither used
// nor checked.
u32 TerrainGetTileType(const ITerrain *terrain, u32 column, u32 row) {
    ASSERT(terrain);
    (void)column, (void)row;
    return s_tileType;
}

void TerrainSetDisplayMode(ITerrain *terrain, u32 mode) {
    ASSERT(terrain);
    terrain->displayMode = mode;
}

void TerrainSetOverlayTexture(ITerrain *terrain, HGrTexture texture) {
    ASSERT(terrain);
    if (terrain->overlay)
        HandleRelease(terrain->overlay);
    // The terrain takes its own reference, so the caller still has to release the one passed in.
    // Null clears the overlay.
    terrain->overlay = texture ? (HGrTexture)HandleDuplicate(texture) : nullptr;
}
