// Ground cover: the grass, flowers, bushes, rocks and trees the client
// scatters over the terrain at run time. A map stores no single plants: its
// Zones chunk (map chunk kind 3) stores zone polygons, each naming a zone
// definition whose layers say which models grow there, how densely, at which
// spacing and in which pattern. Around the camera the plants are generated
// cell by cell, always the same for the same cell, and kept in five nested
// grids of growing cell size (levels 0 to 4: cells of 96, 192, 384, 768 and
// 1536 units) that move with the camera. Plants of levels 1 to 4 are models
// of their own, faded with distance and made see-through while they hide
// the point the camera looks at; level-0 plants are drawn in clusters, one
// renderer model per 4 x 4 block of level-0 cells, textured from one atlas.
//
// World z grows downward: an upright plant's up vector is (0, 0, -1).
// Everything runs on the thread that runs the map.
//
// The Zones chunk, bloated (as loaded): u32 magic 0x59220320, u32 version
// 10; sub-chunk 1 the definitions (u32 count, records); sub-chunk 2 the
// model list (u8 n; n name indices; n 4-bit texture size codes); sub-chunk 3
// the zones, whose size covers its u32 count only, the zone records
// following; sub-chunk 4 the coverage bytes; sub-chunk 255 the end. A
// sub-chunk is {u8 tag, u32 size, body}. The stripped form (as delivered)
// has a u8 version, names in the definitions, zone records with a 16-bit
// water code and no coverage; the conversion computes the coverage. The
// model file names are the chunk's dependency list, taken in order by the
// definitions.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/random.h"
#include "base/rtl/types.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtex.h"
#include "engine/model/model.h"
#include "engine/services/partition.h"

struct TerrainData;

constexpr u32 ZONE_LEVEL_COUNT = 5;
constexpr u32 SLOTS_PER_CHUNK = 5;
constexpr u32 ZONES_MAGIC = 0x59220320;
constexpr u32 ZONES_VERSION = 10;
constexpr u32 ZONES_MAX_VERTICES = 100;
constexpr float ZONES_LEVEL0_CELL = 96.0f;
constexpr float ZONES_COVERAGE_CELL = 192.0f;
constexpr float ZONES_TWO_PI = 6.2831855f;

// Model flags of a layer's models.
enum : u32 {
    ZONE_MODEL_ANY_HEIGHT = 0x1,
    ZONE_MODEL_NO_OBSTACLE = 0x2,
    ZONE_MODEL_ALIGN_NORMAL = 0x4,
    ZONE_MODEL_STEEP = 0x8,
    ZONE_MODEL_GENTLE = 0x10,
    ZONE_MODEL_ALIGN_PARTIAL = 0x20,
    ZONE_MODEL_FLOAT = 0x40,
    ZONE_MODEL_IN_WATER = 0x80,
    ZONE_MODEL_DEEP_WATER = 0x100,
    ZONE_MODEL_ANY_TILE = 0x200,
    ZONE_MODEL_MARKED_TILE = 0x400,
    ZONE_MODEL_SHRINK_ONLY = 0x800,
};

// Cluster flags.
enum : u8 {
    CLUSTER_FLAG_WINDY = 0x1,
    CLUSTER_FLAG_MULTITEXTURED = 0x2,
};

namespace IZones {

struct Layer {
    u32 level;
    u32 fadeKind;
    float fadeStart;
    float spacing;
    float exclusionRadius;
    float density;
    float scale; // scale variance 0 .. 0.5
    u32 pattern;
    u32 modelCount;
    float *probabilities; // cumulative
    u32 *modelFlags;
    const char16_t **modelNames;
    void **modelEntries; // Model (level 0) or ModelInfo (levels 1 to 4), filled on first use
    float *impostorDistances;
};

struct Def {
    char16_t *name; // null for definitions of the bloated chunk
    u32 id;
    u32 refCount;
    u32 layerCount;
    Layer *layers;
};

// An entry of the model list: a model drawn through the clusters.
struct Model {
    char16_t *name;
    u32 clusterIndex; // 1, 2, 3, ... in list order
    u32 width, height;
};

// What a model file says of its shape.
struct ModelInfo {
    char16_t *name;
    float radius;
    float height;
    float impostorDistance;
    u32 exempt; // never see-through
};

struct DefTable {
    CArray<Def *> m_defArray{64}; // by id; entry 0 stays null
    CArray<u32> freeIds{64};
    u32 changeCount;
};

struct Placement {
    HModel model;      // levels 1 to 4; null when none was made
    u32 clusterModel;  // level 0: the cluster model index; in a free run's first element, the next free run
    u8 mipLevel;
    u8 modelIndex;
    MathVec3 position;
    MathVec3 forward;
    MathVec3 up;
    float seeThroughTimer;
    float opacity;
    float scale;
    Layer *layer;
    u32 frameStamp;
};

// What ZonesGetPlacements hands out for one plant.
struct PlacementInfo {
    const char16_t *fileName;
    MathVec3 position;
    MathVec3 forward;
    MathVec3 up;
    float radius;
    float scale;
};

struct Level {
    i32 active[4];   // populated cells x0, y0, x1, y1 (absolute level cells)
    i32 mapCells[4]; // the map rect in level cells
    CArray<u32> cells{64};
    u32 width, height;
    i32 anchor[2];
    i32 ring[2];
};

struct Cluster {
    float centre[2];
    float meanZ;
    float lightOffset[2];
    HGrModel model;
    u8 opacity;
    u8 flags;
};

struct ClusterModel {
    HGrGeoset geoset;
    float row0[3];
    float row1[3];
    u32 flags;
};

struct PlacementMap {
    MathRect mapRect;
    u32 mapFlags;
    Level levels[ZONE_LEVEL_COUNT];
    MathVec3 camera;
    MathVec3 focus;
    MathVec3 viewDirection;
    float viewDistance;
    CArray<Placement> runs[SLOTS_PER_CHUNK]{CArray<Placement>(8192), CArray<Placement>(8192),
                                            CArray<Placement>(8192), CArray<Placement>(8192),
                                            CArray<Placement>(8192)};
    i32 freeRuns[SLOTS_PER_CHUNK];
    u32 m_propsInvalid;
    u32 seeThroughOff;
    u32 detailFactor;
    float windPhase;
    u32 shaderState;
    CArray<ClusterModel> clusterModels{8};
    CArrayExact<Cluster> clusters;
    u32 windConstant;
    HGrTexture atlas;
    CArray<Placement *> visible[2]{CArray<Placement *>(64), CArray<Placement *>(64)};
    CArray<Cluster *> visibleClusters[2]{CArray<Cluster *>(64), CArray<Cluster *>(64)};
};

struct BspNode {
    float x, y, dx, dy;
    i32 front, back;
};

struct Zone {
    u32 coverageOffset;
    i32 coverageRect[4];
    i32 bspRoot;
    Def *def;
    IPartition::Entry entry;
    u32 seed;
    float water;
    u32 vertexCount;
    u32 firstVertex;
};

struct LayerEntry {
    Zone *zone;
    Layer *layer;
    u32 coverage;
};

struct InsertEntry {
    i32 node;
    float x, y, dx, dy;
};

struct ZoneSet {
    CArray<u8> coverage{16384};
    CArray<BspNode> nodes{16384};
    void *environment;
    CPartition partition;
    // The cells whose placements the sink received, one bit per level cell
    // of the map.
    CArray<u32> emitted[ZONE_LEVEL_COUNT]{CArray<u32>(64), CArray<u32>(64), CArray<u32>(64), CArray<u32>(64),
                                          CArray<u32>(64)};
    CArray<PlacementInfo> *sink;
    u32 skipZeroRadius;
    CArray<i32> bspStack{64};
    CArray<LayerEntry> m_reusableLayerArray{21};
    CArray<InsertEntry> insertStack{12};
    CArray<Zone *> m_reusableZoneArray{64};
    TerrainData *terrain;
    CArray<MathVec2> vertices{16384};
    CArray<Zone *> zones{64};
    MathRect mapRect;
    RandomLcg random;
};

} // namespace IZones

struct ZonesData {
    IZones::DefTable defs;
    CArray<IZones::Model *> modelList{16};
    CArray<IZones::ModelInfo *> modelInfo{16};
    IZones::PlacementMap map;
    IZones::ZoneSet set;
};

// --- The zones of a map (zones.cpp) ------------------------------------------------------

// Ground cover without definitions or zones.
ZonesData *ZonesCreate(const MathRect &mapRect, u32 mapFlags);
// The ground cover of a bloated Zones chunk, or null (logged) when the chunk
// is bad. `deps` is the dependency list: the model file names, each ending
// with 0, the list with an empty name.
ZonesData *ZonesLoad(const MathRect &mapRect, u32 mapFlags, u32 bloatDataLength, const void *bloatData,
                     const char16_t *deps);
// Converts a stripped Zones chunk into the bloated form, appended to
// `buffer`; 0 on bad data.
u32 ZonesBloat(const MathRect &mapRect, u32 mapFlags, u32 stripDataLength, const void *stripData,
               CArray<u8> *buffer);
void ZonesDestroy(ZonesData *zones);
// The terrain the population reads (heights, tiles, normals).
void ZonesSetTerrain(ZonesData *zones, TerrainData *terrain);
void ZonesSetPartition(ZonesData *zones, void *environment);
// Off makes no plant see-through.
void ZonesSetEnabled(ZonesData *zones, u32 enabled);
// The detail factor of ground cover made from now on (0 counts as 1).
void ZonesSetDetailFactor(u32 factor);
u32 ZonesGetDetailFactor();
// Once per frame before drawing: moves the level windows with the camera
// and rebuilds the visible lists.
void ZonesUpdate(ZonesData *zones, const MathVec3 &camera, const MathVec3 &focus);
// Appends the renderer models to draw for pass 0 (the view) or 1 (the water
// reflection).
void ZonesQueueModels(ZonesData *zones, u32 pass, float elapsed, float wind, u32 frameStamp,
                      CArray<HGrModel> *models);
// Appends every plant of levels minMipLevel to 4 over the whole map (the
// obstacles of the path map and the line of sight); the level windows keep
// their plants and models.
void ZonesGetPlacements(ZonesData *zones, u32 minMipLevel, u32 skipZeroRadius,
                        CArray<IZones::PlacementInfo> *placementArray);

// The level extents for a detail factor: the reach of a level, the cells of
// its window on each side of the camera's and its visible radius.
u32 ZonesLevelReach(u32 detailFactor, u32 level);
u32 ZonesLevelCells(u32 detailFactor, u32 level);
float ZonesLevelVisibleRadius(u32 detailFactor, u32 level);

// --- Placement map (znmap.cpp) ----------------------------------------------------------

void ZonesMapInit(IZones::PlacementMap *map, const MathRect &mapRect, u32 mapFlags, bool grids);
void ZonesMapFree(ZonesData *zones);
void ZonesMapMoveLevel(ZonesData *zones, u32 level, const i32 centre[2]);
void ZonesMapPopulateRect(ZonesData *zones, u32 level, const i32 rect[4]);
void ZonesMapClearRect(ZonesData *zones, u32 level, const i32 rect[4]);
u32 ZonesMapAllocRun(IZones::PlacementMap *map, u32 count);
void ZonesMapStoreCell(IZones::PlacementMap *map, u32 level, const i32 cell[2], u32 count,
                       const u32 slotTaken[SLOTS_PER_CHUNK], const IZones::Placement *placements);
// The placements of a populated cell: their count, the first (null when
// none) and the slot mask.
u32 ZonesMapGetCell(IZones::PlacementMap *map, u32 level, const i32 cell[2], IZones::Placement **first,
                    u32 *slotMask);

// --- Definitions and models (zndef.cpp) --------------------------------------------------

IZones::Def *ZonesDefCreate(IZones::DefTable *table, u32 id, const char16_t *name, u32 layerCount,
                            const u32 *fadeKinds, const float *spacings, const float *exclusionRadii,
                            const float *densities, const float *scales, const u8 *patterns,
                            const u32 *modelCounts, const float *probabilities, const char16_t *const *names,
                            const u32 *modelFlags);
void ZonesDefAddRef(IZones::Def *def);
void ZonesDefRelease(IZones::Def *def);
void ZonesDefPurge(IZones::DefTable *table);
void ZonesDefTableFree(IZones::DefTable *table);
// The names of the models of level-0 layers, each once (case-insensitive).
void ZonesDefCollectClusterNames(const IZones::DefTable *table, u32 referencedOnly,
                                 CArray<const char16_t *> *names);
// The level of a layer of that spacing, and its fade start.
u32 ZonesLayerLevel(float spacing);
float ZonesLayerFadeStart(u32 detailFactor, u32 level, u32 fadeKind);
void ZonesModelListSet(ZonesData *zones, u32 count, const char16_t *const *names, const u32 (*sizes)[2]);
IZones::Model *ZonesModelListFind(const ZonesData *zones, const char16_t *name);
void ZonesModelListGetSizes(const ZonesData *zones, u32 count, const char16_t *const *names, u32 (*sizes)[2]);
void ZonesModelListFree(ZonesData *zones);
IZones::ModelInfo *ZonesModelInfoGet(ZonesData *zones, const char16_t *name);
// The impostor distance of a model of that size (the larger of its height
// and its diameter).
float ZonesImpostorDistance(float size);

// --- Zone polygons (znzone.cpp) ----------------------------------------------------------

// Makes a zone; coverageOffset 0xFFFFFFFF computes its coverage. False
// (nothing added) when defId names no definition.
bool ZonesZoneAdd(ZonesData *zones, u32 defId, u32 vertexCount, const MathVec2 *vertices, u32 seed, float water,
                  u32 coverageOffset, const i32 coverageRect[4]);
void ZonesZoneFile(IZones::ZoneSet *set, IZones::Zone *zone);
void ZonesZonesFind(IZones::ZoneSet *set, u32 level, const i32 cell[2]);
// 0 outside, 1 partly inside, 3 wholly inside.
u32 ZonesZoneClassify(const IZones::ZoneSet *set, const IZones::Zone *zone, u32 level, const i32 cell[2]);
u32 ZonesZoneContainsCircle(IZones::ZoneSet *set, const IZones::Zone *zone, const MathVec2 &point, float radius);
u32 ZonesZoneContainsPoint(const IZones::ZoneSet *set, const IZones::Zone *zone, const MathVec2 &point);
// The coverage value of a 192-unit cell (0 outside the zone's rect).
u32 ZonesZoneCoverageAt(const IZones::ZoneSet *set, const IZones::Zone *zone, i32 x, i32 y);
void ZonesZonesTrim(IZones::ZoneSet *set);
void ZonesZonesClear(ZonesData *zones);

// --- Population (znpopulate.cpp) ---------------------------------------------------------

void ZonesPopulateCell(ZonesData *zones, u32 level, const i32 cell[2]);
void ZonesSetPlacementSink(ZonesData *zones, CArray<IZones::PlacementInfo> *array, u32 skipZeroRadius);
// The value noise of the population patterns at level cell (ix, iy) scaled
// by f.
float ZonesNoise(i32 ix, i32 iy, float f);

// --- Drawing (zndraw.cpp) ----------------------------------------------------------------

void ZonesFadeInit(const IZones::PlacementMap *map, IZones::Placement *placement);
void ZonesFadeUpdate(ZonesData *zones, IZones::Placement *placement, float elapsed, u32 modelCount,
                     const HGrModel *models);
void ZonesClusterSetup(ZonesData *zones);
void ZonesClusterBuild(ZonesData *zones, const i32 block[2], IZones::Cluster *cluster);
void ZonesClusterFade(const IZones::PlacementMap *map, IZones::Cluster *cluster);
void ZonesClusterSetTextureTransform(IZones::Cluster *cluster);
void ZonesWindAdvance(IZones::PlacementMap *map, float elapsed, float wind);
void ZonesClusterRelease(IZones::PlacementMap *map);
// The atlas places of t textures of the sizes given: *atlasSize the atlas,
// places[i] texture i's corner; false (all at 0, 0 in 2048 x 2048) when
// they do not fit.
bool ZonesAtlasPack(u32 count, const u32 (*sizes)[2], u32 atlasSize[2], u32 (*places)[2]);
