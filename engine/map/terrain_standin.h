// Stand-in of the map's terrain, ground cover and shore until they are built:
// the terrain is a height field over the map rect given by a test function
// (flat at 0 by default), drawn as one coarse grid model of plain shaded
// ground; asked for the ground under an area it gives two triangles per
// vertex step the area's bounds touch; the ground cover has no placements and
// draws nothing, and the shore draws nothing. What the map asks of them
// (budgets, updates, lighting, preferences, detail factors) is recorded for
// tests to read back, and the per-frame calls are noted in the call trace
// (base/rtl/calltrace.h) in the order they come.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtex.h"
#include "engine/map/mapparams.h"

struct ITerrain;
struct IZones;
struct IShore;

constexpr float TERRAIN_CHUNK_DIMS = 3072.0f;
constexpr float TERRAIN_VERTEX_DIMS = 96.0f;
constexpr u32 TERRAIN_PREFS = 4;

ITerrain *TerrainCreate(const MapParams &params);
void TerrainDestroy(ITerrain *terrain);
// The world size of a terrain chunk (element 0) or vertex step (element 1).
MathVec2 TerrainGetElementSize(u32 element);
// The height under the circle (x, y, radius); 1 when the point is on the
// terrain. `normal` (optional) is the surface normal there.
u32 TerrainQueryAltitude(const ITerrain *terrain, const MathVec3 &circle, float *altitude, MathVec3 *normal);
// The terrain's vertex extent: {0, 0, columns, rows}, one vertex more than
// vertex steps across the map rect in each direction.
void TerrainGetWorldRect(const ITerrain *terrain, MathRect *out);
// The height (world z, smaller is higher) of vertex column x, row y; rows
// count down from the rect's y1. Both lie within TerrainGetWorldRect.
float TerrainGetVertexHeight(const ITerrain *terrain, u32 x, u32 y);
void TerrainQueryNormal(const ITerrain *terrain, const MathVec3 &circle, MathVec3 *normal);
// The ground's triangles under the circle (x, y, radius), in world space, as
// a geoset in *geoset, remade only when their checksum changes: 1 (and
// *changed 1) when the geoset changed, null with checksum 0 when there is no
// ground; 0 when it stayed.
u32 TerrainQueryGeometry(const ITerrain *terrain, const MathVec3 &circle, HGrGeoset *geoset, u32 *checksum,
                         u32 *changed);
// The same under the quadrangle of four corners.
u32 TerrainQueryGeometryRect(const ITerrain *terrain, const MathVec2 corners[4], HGrGeoset *geoset, u32 *checksum,
                             u32 *changed);
void TerrainSetBudget(ITerrain *terrain, u32 budget);
void TerrainSetAutoUpdate(ITerrain *terrain, u32 on);
void TerrainSetLodFactor(ITerrain *terrain, float factor);
// The detail factor of every terrain (1 normal, 2 high detail).
void TerrainSetDetailFactor(float factor);
void TerrainUpdate(ITerrain *terrain, const MathVec3 &eye, const MathVec3 &target, u32 runTasks);
// The sun for the terrain's shading: colours as three bytes each.
void TerrainSetLighting(ITerrain *terrain, const u8 diffuseColor[3], float diffuseScale, const u8 ambientColor[3],
                        float ambientScale, const MathVec3 &sunDirection);
// Appends the terrain's models for the main view (mode 0) or the water
// reflection (mode 1).
void TerrainQueueModels(ITerrain *terrain, u32 mode, CArray<HGrModel> *models);
// Process-wide preferences (index below TERRAIN_PREFS) and their hand-over to
// the loaded terrain.
u32 TerrainPrefsGet(u32 pref);
void TerrainPrefsSet(u32 pref, u32 value);
void TerrainPrefsApply();
// The vertex extent in world units: the map rect.
void TerrainGetVertexRect(const ITerrain *terrain, MathRect *out);
// The number of terrain chunks across and down the map.
void TerrainGetTileDims(const ITerrain *terrain, u32 *columns, u32 *rows);
// The baked light texture (the stand-in has none: null).
HGrTexture TerrainGetLightTexture(const ITerrain *terrain);
// The shadow bytes, one a vertex step, and their size (the stand-in has
// none: null, 0 x 0).
const u8 *TerrainGetShadowData(const ITerrain *terrain, u32 *width, u32 *height);
// 1 when the segment from `from` to `to` stays above the ground.
u32 TerrainQueryLine(const ITerrain *terrain, const MathVec3 &from, const MathVec3 &to);
// The first ground hit along origin + direction x t for t in 0..*t; 1 and
// *t lowered to it on a hit.
u32 TerrainIntersectSegment(const ITerrain *terrain, const MathVec3 &origin, const MathVec3 &direction, float *t);
// The first ground hit between `from` and `to` as a fraction of the segment.
u32 TerrainIntersectSegmentSimple(const ITerrain *terrain, const MathVec3 &from, const MathVec3 &to, float *t);
// Switches the terrain's debug view `flag`.
void TerrainDebugToggle(ITerrain *terrain, u32 flag);
// The vertex column and row of (x, y); 0 when the point is off the terrain.
u32 TerrainGetCoord(const ITerrain *terrain, float x, float y, u32 *column, u32 *row);
// The tile type word of a vertex (its bits 0x3C give the surface kind).
u32 TerrainGetTileType(const ITerrain *terrain, u32 column, u32 row);
// 0 draws the terrain's own textures, 1 the overlay texture.
void TerrainSetDisplayMode(ITerrain *terrain, u32 mode);
// The overlay texture of display mode 1; the terrain keeps its own reference.
void TerrainSetOverlayTexture(ITerrain *terrain, HGrTexture texture);

// Converts a delivered terrain texture; the stand-in keeps it as it came
// (`output` empty) and succeeds.
u32 TerrainBloatTexture(u32 bytes, const void *data, CArray<u8> *output);

IZones *ZonesCreate(const MapParams &params);
void ZonesDestroy(IZones *zones);
void ZonesSetEnabled(IZones *zones, u32 on);
// The detail factor of all ground cover (1 normal, 2 high detail).
void ZonesSetDetailFactor(float factor);
void ZonesUpdate(IZones *zones, const MathVec3 &eye, const MathVec3 &target);
// Appends the ground cover's models for pass 0 (main view) or 1 (reflection).
void ZonesQueueModels(IZones *zones, u32 pass, float dt, float wind, u32 frame, CArray<HGrModel> *models);

IShore *ShoreCreate(const MapParams &params);
void ShoreDestroy(IShore *shore);
void ShoreSetWaterLevel(IShore *shore, float dt, float waterLevel, const MathVec3 &eye);
void ShoreUpdate(IShore *shore, const MathVec3 &lightDirection, const u8 lightColor[3], float lightScale,
                 const u8 ambientColor[3], float ambientScale);
void ShoreQueueModels(IShore *shore, CArray<HGrModel> *models);

// --- Tests only ----------------------------------------------------------------
// The height function of every terrain (null: flat at 0).
using TerrainStandinHeightProc = float (*)(float x, float y);
void TerrainStandinSetHeight(TerrainStandinHeightProc height);
// The tile type word of every vertex (0 at the start).
void TerrainStandinSetTileType(u32 type);
struct TerrainStandinState {
    u32 budget;
    u32 autoUpdate;
    float lodFactor;
    u32 updates;
    u32 lastRunTasks;
    u32 prefsApplied;
    u32 zonesEnabled;
    u32 zonesUpdates;
    // The last lighting and the last queue modes.
    u8 diffuseColor[3];
    float diffuseScale;
    MathVec3 sunDirection;
    u32 lastQueueMode;
    u32 lastZonesPass;
    float lastZonesWind;
    u32 lastZonesFrame;
    // The debug view, display mode and overlay texture as last set.
    u32 lastDebugFlag;
    u32 debugToggles;
    u32 displayMode;
    HGrTexture overlay;
    // The process-wide detail factors of the terrain and the ground cover.
    float detailFactor;
    float zonesDetailFactor;
};
// The state of a terrain (and the map's zones) as the map left it.
TerrainStandinState TerrainStandinGet(const ITerrain *terrain, const IZones *zones);
// The last water level the shore was given.
float ShoreStandinGetWaterLevel(const IShore *shore);
