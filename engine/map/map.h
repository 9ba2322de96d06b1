// The map API: the one current map of the calling thread's property context
// (slot PROP_SLOT_MAP), its life cycle, the per-frame update and draw calls,
// and the queries every other subsystem asks of the map. Each function
// fetches the current map from the context and forwards to the module that
// owns the chunk kind; unless a line says otherwise a function needs a
// current map (callers test MapIsCreated first).
//
// Thread: the thread of the event context that owns the map. MapBloatFile and
// MapBloatTerrainTexture are the exceptions: the download calls them on its
// own thread, and they touch only the bytes they are given and the archive,
// under the conversion lock (engine/model/mdlconvlock.h).
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtex.h"
#include "engine/map/environment/env.h"
#include "engine/map/mapdata.h"
#include "engine/map/props/props.h"
#include "engine/map/services/msprogress.h"

// Element sizes: a terrain chunk, a terrain vertex step.
constexpr u32 MAP_ELEMENTS = 2;
// The default map's size, and the name that asks for it.
constexpr float MAP_DEFAULT_DIMS = 6144.0f;
constexpr char16_t MAP_NULL_FILE_NAME[] = u"(null)";

// Preferences (process-wide).
enum : u32 {
    MAP_PREF_VIS_DEBUG = 0,
    MAP_PREF_REFLECTIONS = 1,     // 0..3
    MAP_PREF_TERRAIN_QUALITY = 2, // 0..4
    MAP_PREF_HIGH_DETAIL = 3,     // 0 or 1
    MAP_PREFS = 4,
};
constexpr u32 MAP_PREF_REFLECTIONS_TERM = 4;
constexpr u32 MAP_PREF_TEX_QUALITY_TERM = 5;

// --- Life cycle -------------------------------------------------------------------------

// Loads the map file (an archive name or a disk path; "(null)" asks for the
// default map), converting the delivered stream once more when the loadable
// one is missing or damaged, and falls back to the default 6144 x 6144 map
// when nothing loads. The new map becomes current once complete; the previous
// one then goes. 1 when a map was made current. `flag` is handed to the
// chunk handlers.
u32 MapCreate(const char16_t *fileName, u32 flag, MsProgressProc callback, u32 user);
// The map of a map file, or null (logged): a non-empty `cache` is loaded
// from; otherwise the file is, and its bytes are copied to `cache` when
// given.
MapData *MapLoadFile(const char16_t *fileName, u32 type, u32 flag, CArray<u8> *cache, MsProgress *progress);
// Converts the delivered bytes of map file `fileId` to the loadable stage and
// writes them as its stream 1; 1 on success. `output` receives the
// converted container.
u32 MapWriteBloated(u32 fileId, u32 type, u32 bytes, const void *data, CArray<u8> *output, MsProgress *progress);
// MapWriteBloated of a client map, for the download; `output` is optional.
u32 MapBloatFile(u32 fileId, u32 bytes, const void *data, CArray<u8> *output, MsProgressProc callback, u32 user);
// Builds the bloated form of a delivered terrain texture file into
// `output`; 0 when the data is not a 256 x 256 DXT3 image.
u32 MapBloatTerrainTexture(u32 bytes, const void *data, CArray<u8> *output);
// Destroys the current map, if any (needs none).
void MapDestroy();
// 1 when the context holds a map (needs none).
u32 MapIsCreated();
// The current map, or null (needs none).
MapData *MapGetCurrent();
void MapSuspendUpdates();
// Needs no map.
void MapResumeUpdates();

// --- Frame ------------------------------------------------------------------------------

// The per-frame update for one camera; `direction` receives the unit view
// direction.
void MapUpdate(float seconds, const MathVec3 &eye, const MathVec3 &target, const MathVec3 &up, MathVec3 *direction);
// The water reflection pass for the stored camera.
void MapRenderPrepare(float seconds, u32 extraCount, const HGrModel *extraModels);
// Appends the map's models for the stored camera to `models` (and
// `second`); `clear` (optional) receives whether the caller should clear to
// `clearColor`.
void MapRenderDraw(float seconds, CArray<HGrModel> *models, CArray<HGrModel> *second, u32 *clear, u32 *clearColor);
// Draws the whole map once from another camera into `renderTarget` (null:
// the back buffer through the post-processing), then restores the frame's
// camera.
void MapRender(const MathVec3 &eye, const MathVec3 &target, const MathVec3 &up, HGrTexture renderTarget);

// --- Queries ----------------------------------------------------------------------------

void MapGetRect(MathRect *rect);
u32 MapGetId();
void MapSetId(u32 id);
// The size of an element below MAP_ELEMENTS; (0, 0) for another.
void MapGetElementSize(MathVec2 *size, u32 element);
void MapSetTerrainBudget(u32 budget);
void MapSetTerrainAutoUpdate(u32 on);
// The ground altitude at the point (z grows downwards); 1 when found. A point
// outside the map is logged and answered at the nearest point inside.
u32 MapQueryAltitude(const MapPoint &point, float radius, float *altitude, MathVec3 *normal);
// MapQueryAltitude's altitude, 0 when none was found.
float MapGetAltitude(const MapPoint &point, float radius);
float MapQueryTerrainAltitude(const MathVec2 &point, float radius);
void MapQueryGroundNormal(const MapPoint &point, float radius, MathVec3 *normal);
// The points of a straight move from `start`; a zero move gives the start.
void MapFindPath(const MapPoint &start, const MathVec2 &move, u32 flags, u32 maxCount, u32 *count,
                 MapPoint *points);
// The points of a path to `goal`; a goal at the start gives the goal.
void MapFindPathEx(const MapPoint &start, const MapPoint &goal, float limit, u32 maxCount, u32 *count,
                   MapPoint *points);
// The length of the path between two points, at most limit + 1.0 (which
// means: not within the limit).
float MapFindPathLength(const MapPoint &a, const MapPoint &b, float limit, u32 straight);
u32 MapIsPointWalkable(const MapPoint &point);
u32 MapIsPointOnPathMap(const MapPoint &point);
// PathQueryObstacle over the current map's path data and rect.
float MapQueryObstacle(const MathVec2 &start, const MathVec2 &v, float r, const MathRect &limitRect,
                       MathVec2 *obstacleCenter, float *obstacleRadius);
// Opens or closes the walkable surface `layer` of the prop with `propId`;
// nothing happens for an unknown prop or a layer without a surface.
void MapPathSetPropEnabled(u32 propId, u32 layer, u32 enable);
u32 MapPathIsEmpty();
void MapPathDebugDraw(u32 flag);
// Shows the path tiles' walkability on the terrain, or hides it when shown.
void MapDebugDrawPathTiles();

// The terrain's own queries on the current map (engine/map/terrain/).
// Whether the current map has terrain (the queries below need it).
u32 MapHasTerrain();
// Every vertex of the terrain: {0, 0, columns, rows}.
void MapGetWorldRect(MathRect *rect);
// The terrain's vertex rect of a world rect (TerrainGetVertexRect); 1 when
// it is not empty.
u32 MapGetVertexRect(const MathRect &worldRect, u32 alignment, TerrainRect *vertexRect, TerrainCoord *origin,
                     TerrainDims *size);
// Iterators over the terrain's heights (f32) and tile ids (u8) of a vertex
// rect within the terrain's vertices, at the rect's first cell.
void MapGetTerrainRect(MapGridIterator *it, const MapVertexRect &rect);
void MapGetTerrainTileRect(MapGridIterator *it, const MapVertexRect &rect);
// The terrain's tile values, *count of them.
const u32 *MapGetTerrainTileDims(u32 *count);
// A new reference to the light texture of the terrain chunk holding the
// vertex (x from the map's left edge, y from its top edge), or null.
HGrTexture MapGetTerrainLightTexture(const TerrainCoord &vertexCoord);
// The terrain's colour list: entry t is the 5-6-5 colour of tile t; *count
// entries.
const u16 *MapGetTerrainShadowData(u32 *count);
// The current map's visibility heights; null when it has none.
const struct MapVisData *MapGetVisData();
// The profile of the drawn ground under a 2-D line (TerrainQueryLine).
u32 MapQueryTerrainLine(const MathVec3 &from, const MathVec3 &to, CArray<MathVec3> *lineVertices);
// The first ground hit along origin + direction for *range (at most 40000.0;
// TerrainIntersectSegment).
u32 MapIntersectTerrain(const MathVec3 &origin, const MathVec3 &direction, float *range);
void MapDebugTerrain(u32 flag);

// The nearest hit of the ray from `origin` along `direction` (25000 units
// at most) on a prop or the ground: 1 with the point in `hit` and its path
// plane (0 for the ground) in `plane`; 0 with both zeroed.
u32 MapIntersectRay(const MathVec3 &origin, const MathVec3 &direction, MathVec3 *hit, u32 *plane);
// The nearest drawn prop along the ray from `origin` along the unit
// `direction`, closer than *distance: 1 with *distance lowered to the hit
// and the prop in `propIndex`; 0 with `propIndex` 0. With several props the
// last one that comes nearer wins.
u32 MapIntersectProps(const MathVec3 &origin, const MathVec3 &direction, float *distance, u32 *propIndex);
// Line of sight from `from` to `to` through the sight blockers of `flags`
// (and, with flags bit 0x10, the ground): 1 when blocked, with the blocking
// fraction in *fraction. `radius` thickens the line.
u32 MapQuerySight(const MathVec3 &from, const MathVec3 &to, u32 flags, float *fraction, float radius);
void MapSightSetPropState(u32 propId, u32 state);
// The surface kind under a point: a prop surface's kind from its model, the
// ground's from its tile type (4 when the tile has none), 0 off the map.
u32 MapQuerySurfaceType(const MapPoint &point);

// Prop commands by prop id; an unknown id does nothing, and a texture slot
// at or past MODEL_NUM_TEX_BLITIDS is refused with a log line.
void MapPropsBlitTexture(u32 propId, u32 blitId);
void MapPropsPlaySequence(u32 propId, u32 sequenceId, u32 flags);
void MapPropsSetModelEntry(u32 propId, const float values[5]);
// Gives the prop a texture painter (PropsSetPainter).
void MapPropsSetEntry2(u32 propId, u32 userValue, PropsPainterProc painter);
void MapPropsCycleVisMode();
// The model file name of a prop whose model exists; null otherwise (also
// for an index past the props).
const char16_t *MapGetPropName(u32 propIndex);

// The environment's commands and light.
void MapFadeEnvironment(u32 tagA, u32 tagB, float duration);
void MapStartFireworks(const char16_t *texture0, const char16_t *texture1, const char16_t *texture2,
                       const char16_t *texture3, const char16_t *skyTexture, const char16_t *soundName, u32 palette);
void MapStopFireworks();
// Type 0: the current light; type 1: the base light.
void MapGetSunParams(u32 type, EnvLightWords *out);
void MapSelectLightZone(u32 zone);
u32 MapGetEnvironmentState();
float MapGetWaterLevel();
// The cube map sample nearest to `point` (no reference added).
HGrTexture MapGetCubeMapTexture(const float point[3]);
// A new reference to a sample texture, or null (also without a map).
HGrTexture MapGetCubeMapSample(u32 which);
// Logs the occluders' debug report.
void MapDebugSound();

// Start points of a type below MAP_MISSION_START_TYPES: the point at
// `index`, null past the count.
const MapMissionStart *MapGetMissionStart(u32 type, u32 index);
u32 MapGetMissionStartCount(u32 type);
void MapGetDefaultCamera(MathVec3 *position, MathVec3 *direction);
// The map's static lights (needs a map).
const MapLight *MapGetLights();

// --- Preferences ------------------------------------------------------------------------

u32 MapGetPref(u32 pref);
void MapSetPref(u32 pref, u32 value);
// Passes the terrain preferences to the current map's terrain, when there
// is one.
void MapApplyPrefs();

// --- Tests ------------------------------------------------------------------------
// The preferences back to their start values (reflections 1, terrain quality
// 2, no high detail, no visibility debug) and the apply count to 0.
void IMapResetPrefs();
// Calls of MapApplyPrefs since the start or the last reset.
u32 IMapGetPrefsApplyCount();
