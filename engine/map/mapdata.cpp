// The map file container (see mapdata.h).
#include "engine/map/mapdata.h"

#include <cstring>
#include <new>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/log.h"
#include "base/services/riff.h"
#include "engine/gr/grmatfile.h"
#include "engine/map/collision/collapi.h"
#include "engine/map/cubemap/cubemap.h"
#include "engine/map/environment/envchunk.h"
#include "engine/map/locations/locations.h"
#include "engine/map/mapoverlay.h"
#include "engine/map/mappath.h"
#include "engine/map/occluders/occluders.h"
#include "engine/map/mapvis.h"
#include "engine/map/mapvisdata.h"
#include "engine/map/props/prchunk.h"
#include "engine/map/sight/stchunk.h"
#include "engine/map/sound/mapsound.h"
#include "engine/map/mapwater.h"

namespace {

// Creates, loads, converts and destroys maps kept as a container of chunks, one kind for each part
// of the map. s_chunkInfo holds the callbacks of a kind and s_mapTypes the ordered kinds of a map
// type; the public functions walk that order. The order carries data: parameters come early
// because later kinds read their rectangle, and terrain, props, ground cover and collision come
// before the paths. Loading fills a MapData, while converting hands earlier results on in a
// MapConvertState. The first refused chunk ends the walk and what was built is released.
const char16_t *const s_stageText[] = {u"Raw", u"Stripped", u"Bloated"};
const char16_t *const s_typeText[] = {u"Data", u"Dependencies"};

// These two index s_typeText and tell MapLogChunkError which half of a kind failed: its own chunk
// or its dependency list.
constexpr u32 PART_DATA = 0;
constexpr u32 PART_DEPENDENCIES = 1;
// Growth step given to the byte arrays of a conversion through m_chunk; 0x20000 is 131072
// elements, here bytes.
constexpr u32 CHUNK_GROWTH = 0x20000;
constexpr u32 NAMES_GROWTH = 4096;

// --- Header (kind 0) -----------------------------------------------------------------------

u32 HeaderLoad(u32 stage, const char16_t *fileName, u32 mapType, u32 flag, u32 bytes, const void *data,
               const char16_t *names, MsProgress *progress, MapData *map) {
    (void)stage, (void)fileName, (void)mapType, (void)flag, (void)names, (void)progress, (void)map;
    // Only the first 8 bytes are read, so a longer header passes while a shorter or absent one
    // fails the map.
    if (bytes < 8 || !data)
        return 0;
    u32 header[2];
    memcpy(header, data, 8);
    // A wrong signature fails without a message of its own and shows up only as the "corrupt" line
    // of MapDataLoad. A wrong version logs both numbers first.
    if (header[0] != MAP_HEADER_SIGNATURE)
        return 0;
    if (header[1] != MAP_HEADER_VERSION) {
        LogMsg(2, "Map incorrect header version (found %u, expected %u)", header[1], MAP_HEADER_VERSION);
        return 0;
    }
    return 1;
}

// --- Map parameters (kind 12) ---------------------------------------------------------------

void ParamsCreate(const MathVec2 &dims, u32 mapType, u32 stage, MsProgress *progress, MapData *map) {
    (void)mapType, (void)stage, (void)progress;
    // The parameters live inside MapData, so this kind needs no destroy callback. The create
    // callbacks that follow take their rectangle from here and not from `dims`.
    MapParamsCreate(&map->params, dims);
}

// Fills the parameters that later loaders read from the map, which is why kind 12 stands right
// behind the header in each type's list.
u32 ParamsLoad(u32 stage, const char16_t *fileName, u32 mapType, u32 flag, u32 bytes, const void *data,
               const char16_t *names, MsProgress *progress, MapData *map) {
    (void)mapType, (void)flag, (void)names, (void)progress;
    if (stage != MAP_STAGE_BLOAT)
        ASSERT_NO_VALID_CASE(stage);
    return MapParamsRead(&map->params, fileName, bytes, data);
}

// The chunk is copied; it is read into the conversion state under a fixed
// name, for the kinds converted after it.
u32 ParamsConvert(u32 stage, u32 mapType, u32 bytes, const void *data, const char16_t *names,
                  MapConvertState *state, MsProgress *progress, CArray<u8> *dest) {
    (void)mapType, (void)names, (void)progress, (void)dest;
    // Success with `dest` untouched tells MapDataConvert to copy the source bytes. The other
    // converters here answer the same way for stages that are not the bloated one.
    if (stage != MAP_STAGE_BLOAT)
        return 1;
    // Nothing is added to `dest`, so the chunk is copied even though it was parsed. A parse
    // failure still fails the conversion.
    return MapParamsRead(&state->params, u"FILT", bytes, data);
}

// --- Mission (kind 7) and visibility heights (kind 20) ----------------------------------------

void MissionCreate(const MathVec2 &dims, u32 mapType, u32 stage, MsProgress *progress, MapData *map) {
    (void)dims, (void)mapType, (void)stage, (void)progress;
    // The mission is also held by value in MapData, hence the empty destroy slot in s_chunkInfo.
    MapMissionInit(&map->mission);
}

u32 MissionLoad(u32 stage, const char16_t *fileName, u32 mapType, u32 flag, u32 bytes, const void *data,
                const char16_t *names, MsProgress *progress, MapData *map) {
    (void)fileName, (void)mapType, (void)flag, (void)names, (void)progress;
    if (stage != MAP_STAGE_BLOAT)
        ASSERT_NO_VALID_CASE(stage);
    return MapMissionRead(&map->mission, bytes, data);
}

// A map without visibility heights has no record.
void VisDataCreate(const MathVec2 &, u32, u32, MsProgress *, MapData *) {}

// A refused chunk does not fail the map: it then has no visibility heights.
u32 VisDataLoad(u32 stage, const char16_t *fileName, u32 mapType, u32 flag, u32 bytes, const void *data,
                const char16_t *names, MsProgress *progress, MapData *map) {
    (void)fileName, (void)mapType, (void)flag, (void)names, (void)progress;
    if (stage != MAP_STAGE_BLOAT)
        ASSERT_NO_VALID_CASE(stage);
    // Needs the parameters already loaded; kind 12 comes before kind 20 in the lists that hold
    // both.
    map->visData = MapVisDataLoad(map->params, bytes, data);
    // The offset is passed on without naming a map, so it is set outside this MapData, and it is
    // left as it was when the chunk is refused.
    if (map->visData)
        MapVisSetOccluderOffset(map->visData->heightOffset);
    return 1;
}

// After a refused chunk visData is null, and it is passed on as such.
void VisDataDestroy(u32 stage, MapData *map) {
    (void)stage;
    MapVisDataDestroy(map->visData);
    map->visData = nullptr;
}

// --- Light (kind 15) ----------------------------------------------------------------------

void LightCreate(const MathVec2 &, u32, u32, MsProgress *, MapData *map) {
    // The fresh record stands in for the chunk when a container has no light.
    map->light = MapLightCreate();
}

// A refused chunk leaves no light record behind.
u32 LightLoad(u32 stage, const char16_t *fileName, u32 mapType, u32 flag, u32 bytes, const void *data,
              const char16_t *names, MsProgress *progress, MapData *map) {
    (void)fileName, (void)mapType, (void)flag, (void)names, (void)progress;
    if (stage != MAP_STAGE_BLOAT)
        ASSERT_NO_VALID_CASE(stage);
    // MapLightRead fills an existing record, so one is made first. MapDataLoad runs either create
    // or load for a kind, so no earlier record is expected here.
    map->light = MapLightCreate();
    if (MapLightRead(map->light, bytes, data))
        return 1;
    // DestroyKinds skips the entry that failed, so the half-read record has to be released here.
    MapLightDestroy(map->light);
    map->light = nullptr;
    return 0;
}

void LightDestroy(u32, MapData *map) {
    MapLightDestroy(map->light);
    map->light = nullptr;
}

// --- Terrain (kind 2) ------------------------------------------------------------------------

// A client map's terrain; other types have none.
void TerrainChunkCreate(const MathVec2 &, u32 mapType, u32, MsProgress *, MapData *map) {
    // The pointer is about to be overwritten, so a terrain already present would be lost.
    if (map->terrain)
        AssertFail("!map->terrain", __FILE__, __LINE__);
    // The callback cannot report failure: a map of another type is still created, with its terrain
    // pointer left null.
    if (mapType != MAP_TYPE_CLIENT) {
        LogMsg(2, "Client cannot create server maps");
        return;
    }
    map->terrain = TerrainCreate(map->params.rect, map->params.flags);
    // Ground cover (kind 3) is set up before terrain (kind 2) in the lists, so it had no terrain
    // until now and is linked here.
    ZonesSetTerrain(map->zones, map->terrain);
}

// A chunk the terrain refuses, or a dependency list without data, fails the
// map.
u32 TerrainChunkLoad(u32 stage, const char16_t *fileName, u32 mapType, u32 flag, u32 bytes, const void *data,
                     const char16_t *names, MsProgress *progress, MapData *map) {
    (void)fileName, (void)flag;
    if (stage != MAP_STAGE_BLOAT)
        ASSERT_NO_VALID_CASE(stage);
    if (mapType == MAP_TYPE_SERVER)
        AssertFail("Clients cannot create server maps", __FILE__, __LINE__);
    // Without data there is nothing to load even if a dependency list was found. MapDataLoad calls
    // create instead only when both are absent.
    if (mapType != MAP_TYPE_CLIENT || !bytes || !data)
        return 0;
    // The dependency names arrive as null when the list is empty; TerrainLoad gets an empty string
    // instead.
    TerrainData *terrain = TerrainLoad(map->params.rect, map->params.flags, bytes, data, names ? names : u"",
                                       progress);
    if (!terrain)
        return 0;
    map->terrain = terrain;
    // Repeats the link made in TerrainChunkCreate, since only one of the two callbacks runs for a
    // map.
    ZonesSetTerrain(map->zones, terrain);
    return 1;
}

// The terrain is optional here, as TerrainChunkCreate leaves it null for types other than the
// client's.
void TerrainChunkDestroy(u32, MapData *map) {
    if (map->terrain)
        TerrainDestroy(map->terrain);
    map->terrain = nullptr;
}

// The bloated chunk, then the terrain loaded from it for the kinds converted
// after it.
u32 TerrainChunkConvert(u32 stage, u32 mapType, u32 bytes, const void *data, const char16_t *names,
                        MapConvertState *state, MsProgress *progress, CArray<u8> *dest) {
    if (stage != MAP_STAGE_BLOAT)
        return 1;
    if (mapType != MAP_TYPE_CLIENT && mapType != MAP_TYPE_EDIT_BLOAT) {
        LogMsg(2, "Clients cannot bloat server maps");
        return 0;
    }
    // Remembers where this chunk's output begins, so that a failure can cut back to it and the
    // loader below can find its first byte.
    const u32 start = dest->Count();
    TerrainBloatContext context = {};
    // The rectangle comes from the parameters that ParamsConvert read earlier in the same
    // conversion.
    context.mapRect = state->params.rect;
    // Bloating and reloading each take half of this kind's progress. Each PopTask comes before its
    // result is checked, so an early return leaves the task stack balanced.
    progress->PushTask(0.5f);
    const bool bloated = TerrainBloat(&context, bytes, data, progress, dest);
    progress->PopTask();
    if (!bloated) {
        ArrayTruncate(*dest, start);
        return 0;
    }
    progress->PushTask(0.5f);
    // The state owns one terrain at a time; an earlier one is released before its pointer is
    // replaced.
    if (state->terrain)
        TerrainDestroy(state->terrain);
    // Loads from the bytes just written and not from the source. With start 100 and a count of
    // 350, the loader gets 250 bytes from offset 100.
    state->terrain = TerrainLoad(state->params.rect, state->params.flags, dest->Count() - start, dest->m_data + start,
                                 names ? names : u"", progress);
    progress->PopTask();
    if (!state->terrain) {
        // Output that cannot be loaded back is dropped and the conversion fails, so a bad terrain
        // is found now and not when the map is opened.
        ArrayTruncate(*dest, start);
        return 0;
    }
    // ZonesChunkConvert ran before this and linked its zones to a terrain that was still null;
    // this puts the real one in place.
    ZonesSetTerrain(state->zones, state->terrain);
    return 1;
}

// --- Ground cover and shore (kinds 3, 16) ----------------------------------------------
// A map without the chunk has ground cover without zones and a shore
// without chains; a damaged chunk fails the map.

void ZonesChunkCreate(const MathVec2 &, u32, u32, MsProgress *, MapData *map) {
    map->zones = ZonesCreate(map->params.rect, map->params.flags);
    // In the listed order the terrain is still null at this point; the terrain callbacks make the
    // link again once it exists.
    ZonesSetTerrain(map->zones, map->terrain);
}
u32 ZonesChunkLoad(u32 stage, const char16_t *, u32, u32, u32 bytes, const void *data, const char16_t *names,
                   MsProgress *, MapData *map) {
    if (stage != MAP_STAGE_BLOAT)
        ASSERT_NO_VALID_CASE(stage);
    // A kind with a dependency list but no data arrives with null data, so a length of 0 goes with
    // it.
    map->zones = ZonesLoad(map->params.rect, map->params.flags, data ? bytes : 0, data, names ? names : u"");
    if (!map->zones)
        return 0;
    // Keeps the link right whichever of the two kinds is loaded first.
    ZonesSetTerrain(map->zones, map->terrain);
    return 1;
}
void ZonesChunkDestroy(u32, MapData *map) {
    if (map->zones)
        ZonesDestroy(map->zones);
    map->zones = nullptr;
}
// The bloated chunk, then the ground cover loaded from it for the path and
// line-of-sight builds that follow.
u32 ZonesChunkConvert(u32 stage, u32 mapType, u32 bytes, const void *data, const char16_t *names,
                      MapConvertState *state, MsProgress *, CArray<u8> *dest) {
    if (stage != MAP_STAGE_BLOAT)
        return 1;
    if (mapType != MAP_TYPE_CLIENT && mapType != MAP_TYPE_EDIT_BLOAT)
        return 0;
    // As for terrain, output goes behind this mark and is cut back to it on failure.
    const u32 start = dest->Count();
    if (!ZonesBloat(state->params.rect, state->params.flags, data ? bytes : 0, data, dest)) {
        ArrayTruncate(*dest, start);
        return 0;
    }
    if (state->zones)
        ZonesDestroy(state->zones);
    // Reads back the bloated bytes, so the path build works on the same ground cover that a loaded
    // map will have.
    state->zones = ZonesLoad(state->params.rect, state->params.flags, dest->Count() - start, dest->m_data + start,
                             names ? names : u"");
    if (!state->zones) {
        ArrayTruncate(*dest, start);
        return 0;
    }
    // Passes null while the terrain is unconverted, as in the listed order; TerrainChunkConvert
    // then makes the link.
    ZonesSetTerrain(state->zones, state->terrain);
    return 1;
}

void ShoreChunkCreate(const MathVec2 &, u32, u32, MsProgress *, MapData *map) {
    map->shore = ShoreCreate(map->params.rect);
}
// A damaged Shore chunk fails the map.
u32 ShoreChunkLoad(u32 stage, const char16_t *, u32, u32, u32 bytes, const void *data, const char16_t *names,
                   MsProgress *, MapData *map) {
    if (stage != MAP_STAGE_BLOAT)
        ASSERT_NO_VALID_CASE(stage);
    // The result is stored even when it is null, so a failed load leaves no shore on the map.
    map->shore = ShoreLoad(map->params.rect, data ? bytes : 0, data, names ? names : u"");
    return map->shore != nullptr;
}
void ShoreChunkDestroy(u32, MapData *map) {
    ShoreDestroy(map->shore);
    map->shore = nullptr;
}

// --- Path data (kind 8) ---------------------------------------------------------------------

// A map without the chunk has path data without planes, flooded from the
// origin.
void PathChunkCreate(const MathVec2 &, u32, u32, MsProgress *, MapData *map) {
    const PathPoint2 origin = {0, 0};
    // The flood has one start point, (0, 0).
    map->path = PathCreate(map->params.rect, 1, &origin);
}

// Damaged path data fails the map.
u32 PathChunkLoad(u32 stage, const char16_t *, u32, u32, u32 bytes, const void *data, const char16_t *,
                  MsProgress *progress, MapData *map) {
    if (stage != MAP_STAGE_BLOAT)
        ASSERT_NO_VALID_CASE(stage);
    // Builds the usable path data from the chunk at load time and reports into the task of this
    // kind.
    map->path = PathBloatData(map->params.rect, data ? bytes : 0, data, progress);
    return map->path != nullptr;
}

void PathChunkDestroy(u32, MapData *map) {
    if (map->path)
        PathDestroy(map->path);
    map->path = nullptr;
}

// The planes are built from the terrain, props, ground cover and collision
// converted before them.
u32 PathChunkConvert(u32 stage, u32 mapType, u32 bytes, const void *data, const char16_t *names,
                     MapConvertState *state, MsProgress *progress, CArray<u8> *dest) {
    (void)names;
    if (stage != MAP_STAGE_BLOAT)
        return 1;
    if (mapType == MAP_TYPE_SERVER) {
        AssertFail("Only servers can bloat server maps", __FILE__, __LINE__);
        return 0;
    }
    // Both come from earlier converters, which run only for kinds found in the source. A container
    // with path data but no terrain or props chunk therefore fails here.
    if (!state->terrain || !state->props)
        return 0;
    // Zones and collision are passed on even when null, unlike terrain and props: a map may lack
    // those chunks. The output goes straight to `dest`.
    return PathStripData(MapParamsGetLevel(state->params), state->params.rect, state->params.flags,
                         data ? bytes : 0, data, state->terrain, state->props, state->zones, state->collision,
                         progress, dest);
}

// The adapter of the outside path-mesh library (kind 22): a map without the
// chunk gets one without a mesh.
void PathEngineChunkCreate(const MathVec2 &, u32, u32, MsProgress *, MapData *map) {
    if (map->pathEngine)
        AssertFail("!map->pathEngine", __FILE__, __LINE__);
    map->pathEngine = PeCreate();
}
// A mesh the library refuses fails the map.
u32 PathEngineChunkLoad(u32, const char16_t *, u32, u32, u32 bytes, const void *data, const char16_t *,
                        MsProgress *, MapData *map) {
    // The new mesh is loaded before the old one is released, so a refusal leaves the map's adapter
    // as it was.
    CPeObject *pe = PeLoad(data, bytes);
    if (!pe)
        return 0;
    PeDestroy(map->pathEngine);
    map->pathEngine = pe;
    return 1;
}
void PathEngineChunkDestroy(u32, MapData *map) {
    PeDestroy(map->pathEngine);
    map->pathEngine = nullptr;
}

// --- Water (kind 6) -----------------------------------------------------------------------------

void WaterChunkCreate(const MathVec2 &, u32, u32, MsProgress *, MapData *map) {
    map->water = MapWaterCreate();
}

// A dependency list of fewer than 32 noise layers fails the map.
u32 WaterChunkLoad(u32 stage, const char16_t *fileName, u32 mapType, u32 flag, u32 bytes, const void *data,
                   const char16_t *names, MsProgress *progress, MapData *map) {
    (void)stage, (void)fileName, (void)mapType, (void)flag, (void)progress;
    // Loads first and swaps afterwards: on failure the record the map already has stays in place
    // and stays owned by the map.
    MapWater *water = MapWaterLoad(bytes, data, names);
    if (!water)
        return 0;
    MapWaterDestroy((MapWater *)map->water);
    map->water = water;
    return 1;
}

void WaterChunkDestroy(u32 stage, MapData *map) {
    (void)stage;
    MapWaterDestroy((MapWater *)map->water);
    map->water = nullptr;
}

// --- Occluders (kind 21) ------------------------------------------------------------------------

void OccludersChunkCreate(const MathVec2 &, u32, u32, MsProgress *, MapData *map) {
    map->occluders = OccludersCreate();
}

// A malformed chunk fails the map.
u32 OccludersChunkLoad(u32 stage, const char16_t *fileName, u32 mapType, u32 flag, u32 bytes, const void *data,
                       const char16_t *names, MsProgress *progress, MapData *map) {
    (void)fileName, (void)mapType, (void)flag, (void)names, (void)progress;
    if (stage != MAP_STAGE_BLOAT)
        ASSERT_NO_VALID_CASE(stage);
    // Reached when the container has only a dependency list for this kind; the map's occluders
    // stay as they were and the load goes on.
    if (!data)
        return 1;
    // The same load-then-swap order as for water, so the old set goes only once the new one
    // exists.
    OccluderSet *set = OccludersLoad(bytes, (const u8 *)data);
    if (!set)
        return 0;
    OccludersDestroy((OccluderSet *)map->occluders);
    map->occluders = set;
    return 1;
}

void OccludersChunkDestroy(u32 stage, MapData *map) {
    (void)stage;
    OccludersDestroy((OccluderSet *)map->occluders);
    map->occluders = nullptr;
}

// --- Collision (kind 14) and locations (kind 10) -------------------------------------------------

void CollisionChunkCreate(const MathVec2 &, u32, u32, MsProgress *, MapData *map) {
    map->collision = CollisionCreate();
}

// Only the conversion reads the polygons: a loaded map keeps an empty record.
u32 CollisionChunkLoad(u32 stage, const char16_t *fileName, u32 mapType, u32 flag, u32 bytes, const void *data,
                       const char16_t *names, MsProgress *progress, MapData *map) {
    (void)stage, (void)fileName, (void)mapType, (void)flag, (void)names, (void)progress;
    // The old record can go first, because this load has no failure path that would need to keep
    // it.
    CollisionDestroy((CollisionData *)map->collision);
    // The last argument is 0 here and 1 in CollisionChunkConvert, where the path build needs the
    // polygons. The result is not checked, so the chunk cannot fail the map.
    map->collision = CollisionRead(bytes, data, 0);
    return 1;
}

void CollisionChunkDestroy(u32, MapData *map) {
    CollisionDestroy((CollisionData *)map->collision);
    map->collision = nullptr;
}

// The chunk is copied unchanged and read into the conversion state for the
// path build; a refused chunk only leaves the path build without polygons.
u32 CollisionChunkConvert(u32 stage, u32 mapType, u32 bytes, const void *data, const char16_t *names,
                          MapConvertState *state, MsProgress *progress, CArray<u8> *dest) {
    (void)names, (void)progress;
    if (stage != MAP_STAGE_BLOAT)
        return 1;
    if (mapType != MAP_TYPE_CLIENT && mapType != MAP_TYPE_EDIT_BLOAT) {
        LogMsg(2, "Cannot bloat server collision data");
        return 0;
    }
    const u32 start = dest->Count();
    // The bytes are added here and not left to MapDataConvert because the read below works on the
    // copy. As `dest` is then no longer empty, they are not copied twice.
    if (bytes)
        ArrayAddRange(*dest, (const u8 *)data, bytes);
    CollisionDestroy((CollisionData *)state->collision);
    // The state owns this record until MapDataConvert releases it at its end.
    state->collision = CollisionRead(dest->Count() - start, dest->m_data + start, 1);
    return 1;
}

void LocationsChunkCreate(const MathVec2 &, u32, u32, MsProgress *, MapData *map) {
    map->locations = LocationsCreate();
}

u32 LocationsChunkLoad(u32 stage, const char16_t *fileName, u32 mapType, u32 flag, u32 bytes, const void *data,
                       const char16_t *names, MsProgress *progress, MapData *map) {
    (void)stage, (void)fileName, (void)mapType, (void)flag, (void)names, (void)progress;
    // Malformed data returns before the swap, so the map keeps the locations it had.
    LocationsData *locations = LocationsLoad(bytes, data);
    if (!locations)
        return 0;
    if (map->locations)
        LocationsDestroy((LocationsData *)map->locations);
    map->locations = locations;
    return 1;
}

void LocationsChunkDestroy(u32, MapData *map) {
    if (map->locations)
        LocationsDestroy((LocationsData *)map->locations);
    map->locations = nullptr;
}

u32 LocationsChunkConvert(u32 stage, u32 mapType, u32 bytes, const void *data, const char16_t *names,
                          MapConvertState *state, MsProgress *progress, CArray<u8> *dest) {
    (void)names, (void)state, (void)progress;
    if (stage != MAP_STAGE_BLOAT)
        return 1;
    if (mapType == MAP_TYPE_SERVER) {
        LogMsg(2, "Only servers can bloat server maps");
        return 0;
    }
    // A failed conversion may have added part of its output, so `dest` is cut back to this size
    // before 0 is returned.
    const u32 start = dest->Count();
    if (LocationsBloat(bytes, data, dest))
        return 1;
    ArrayTruncate(*dest, start);
    return 0;
}

// --- Cube map samples (kind 19) and sound sources (kind 18) -------------------------------------

void CubeMapChunkCreate(const MathVec2 &, u32, u32, MsProgress *, MapData *map) {
    map->cubeMap = CubeMapCreate();
}

// A malformed chunk fails the map.
u32 CubeMapChunkLoad(u32 stage, const char16_t *fileName, u32 mapType, u32 flag, u32 bytes, const void *data,
                     const char16_t *names, MsProgress *progress, MapData *map) {
    (void)fileName, (void)mapType, (void)flag, (void)progress;
    if (stage != MAP_STAGE_BLOAT)
        ASSERT_NO_VALID_CASE(stage);
    // Unlike the terrain loader, this one gets `names` as it is, null when there is no dependency
    // list.
    CCubeMap *cubeMap = CubeMapLoad(bytes, data, names);
    if (!cubeMap)
        return 0;
    CubeMapDestroy((CCubeMap *)map->cubeMap);
    map->cubeMap = cubeMap;
    return 1;
}

void CubeMapChunkDestroy(u32, MapData *map) {
    CubeMapDestroy((CCubeMap *)map->cubeMap);
    map->cubeMap = nullptr;
}

void SoundChunkCreate(const MathVec2 &, u32, u32, MsProgress *, MapData *map) {
    map->sound = MapSoundCreate();
}

// A malformed chunk fails the map.
u32 SoundChunkLoad(u32 stage, const char16_t *fileName, u32 mapType, u32 flag, u32 bytes, const void *data,
                   const char16_t *names, MsProgress *progress, MapData *map) {
    (void)fileName, (void)mapType, (void)flag, (void)progress;
    if (stage != MAP_STAGE_BLOAT)
        ASSERT_NO_VALID_CASE(stage);
    // The order of data and size is the reverse of the other loaders'. The old sources are
    // released only once the new ones exist.
    MapSound *sound = MapSoundLoad(data, bytes, names);
    if (!sound)
        return 0;
    MapSoundDestroy((MapSound *)map->sound);
    map->sound = sound;
    return 1;
}

void SoundChunkDestroy(u32, MapData *map) {
    MapSoundDestroy((MapSound *)map->sound);
    map->sound = nullptr;
}

// Indexed by chunk kind, so a row's position is its number: row 2 is the terrain and row 12 the
// parameters. The columns are create, destroy, load, convert and name. A null create makes the
// chunk mandatory, a null convert means it is copied, and a null destroy leaves nothing to
// release. Adding or moving a row renumbers the kinds behind it.
const MapChunkInfo s_chunkInfo[MAP_CHUNK_KINDS] = {
    {nullptr, nullptr, HeaderLoad, nullptr, u"Header"},
    {nullptr, nullptr, nullptr, nullptr, u"Editor (old)"},
    {TerrainChunkCreate, TerrainChunkDestroy, TerrainChunkLoad, TerrainChunkConvert, u"Terrain"},
    {ZonesChunkCreate, ZonesChunkDestroy, ZonesChunkLoad, ZonesChunkConvert, u"Zones"},
    {PropsChunkCreate, PropsChunkDestroy, PropsChunkLoad, PropsChunkConvert, u"Props"},
    {nullptr, nullptr, nullptr, nullptr, u"Obsolete (1)"},
    {WaterChunkCreate, WaterChunkDestroy, WaterChunkLoad, nullptr, u"Water"},
    {MissionCreate, nullptr, MissionLoad, nullptr, u"Mission"},
    {PathChunkCreate, PathChunkDestroy, PathChunkLoad, PathChunkConvert, u"Path"},
    {EnvChunkCreate, EnvChunkDestroy, EnvChunkLoad, nullptr, u"Environment"},
    {LocationsChunkCreate, LocationsChunkDestroy, LocationsChunkLoad, LocationsChunkConvert, u"Locations"},
    {nullptr, nullptr, nullptr, nullptr, u"Obsolete (2)"},
    {ParamsCreate, nullptr, ParamsLoad, ParamsConvert, u"Map Parameters"},
    {nullptr, nullptr, nullptr, nullptr, u"Editor"},
    {CollisionChunkCreate, CollisionChunkDestroy, CollisionChunkLoad, CollisionChunkConvert, u"Collision"},
    {LightCreate, LightDestroy, LightLoad, nullptr, u"Light"},
    {ShoreChunkCreate, ShoreChunkDestroy, ShoreChunkLoad, nullptr, u"Shore"},
    {SightChunkCreate, SightChunkDestroy, SightChunkLoad, SightChunkConvert, u"Sight"},
    {SoundChunkCreate, SoundChunkDestroy, SoundChunkLoad, nullptr, u"Sound"},
    {CubeMapChunkCreate, CubeMapChunkDestroy, CubeMapChunkLoad, nullptr, u"CubeMap"},
    {VisDataCreate, VisDataDestroy, VisDataLoad, nullptr, u"VisData"},
    {OccludersChunkCreate, OccludersChunkDestroy, OccludersChunkLoad, nullptr, u"Occluders"},
    {PathEngineChunkCreate, PathEngineChunkDestroy, PathEngineChunkLoad, nullptr, u"PathEngine"},
};

// One step of a map type's walk. The place in the list matters as much as the kind, since later
// callbacks use what earlier ones left behind.
struct MapTypeEntry {
    u32 kind;
    u32 flags; // bit 0: the conversion does not read the kind's dependency list
};

// The stage is the one MapDataLoad looks for and MapDataCreateEmpty passes on; MapDataConvert
// takes its target stage from the caller. The container type is used only for the output of a
// conversion.
struct MapTypeInfo {
    u32 count;
    const MapTypeEntry *entries;
    u32 stage;
    u32 riffType;
};

// The order is a dependency order: 12 before everything that reads the rectangle, and 4, 3, 14 and
// 2 before the path data (8) built from them.
const MapTypeEntry s_clientEntries[] = {{0, 0},  {12, 0}, {4, 0},  {3, 0},  {14, 0}, {19, 0}, {2, 0},
                                        {7, 0},  {6, 0},  {8, 0},  {9, 0},  {10, 0}, {15, 0}, {16, 0},
                                        {17, 0}, {18, 0}, {20, 0}, {21, 0}, {22, 0}};
// The client's kinds in the same order, with kind 1 behind the parameters and kind 13 at the end.
// Those two have no callbacks, so a conversion copies them and fails when one is missing.
const MapTypeEntry s_editEntries[] = {{0, 0},  {12, 0}, {1, 0},  {4, 0},  {3, 0},  {14, 0}, {19, 0},
                                      {2, 0},  {7, 0},  {6, 0},  {8, 0},  {9, 0},  {10, 0}, {15, 0},
                                      {16, 0}, {17, 0}, {18, 0}, {20, 0}, {21, 0}, {22, 0}, {13, 0}};
// Props and terrain carry flag 1: their dependency lists are neither read nor written when a map
// of this type is converted.
const MapTypeEntry s_serverEntries[] = {{0, 0}, {12, 0}, {4, 1}, {2, 1}, {7, 0}, {8, 0}, {10, 0}, {17, 0}, {22, 0}};

// Expands to two initializers, the element count and the array, which fill the first two fields of
// MapTypeInfo and keep the count in step with the list.
#define MAP_ENTRIES(a) (u32)(sizeof(a) / sizeof((a)[0])), a
// Indexed by map type. The second and fourth rows share one list and differ only in stage.
const MapTypeInfo s_mapTypes[MAP_TYPES] = {
    {MAP_ENTRIES(s_clientEntries), MAP_STAGE_BLOAT, MAP_RIFF_TYPE_CLIENT},
    {MAP_ENTRIES(s_editEntries), MAP_STAGE_RAW, MAP_RIFF_TYPE_OTHER},
    {MAP_ENTRIES(s_serverEntries), MAP_STAGE_BLOAT, MAP_RIFF_TYPE_OTHER},
    {MAP_ENTRIES(s_editEntries), MAP_STAGE_BLOAT, MAP_RIFF_TYPE_OTHER},
};
#undef MAP_ENTRIES

// Makes the bare record with its overlay list; the kinds are filled in by the caller. The type
// must be set before DestroyKinds can run, as it selects the list to walk.
MapData *NewMap(u32 type) {
    auto *map = new (MEM_ALLOC(sizeof(MapData), 2)) MapData();
    map->type = type;
    map->renderFlags = 0xFFFFFFFF;
    auto *overlays = new (MEM_ALLOC(sizeof(MapOverlayList), 2)) MapOverlayList;
    MapOverlayListInit(overlays);
    map->overlays = overlays;
    return map;
}

// Releases only the record and its overlays, so the kinds must be destroyed first with
// DestroyKinds.
void FreeMap(MapData *map) {
    auto *overlays = (MapOverlayList *)map->overlays;
    MapOverlayListDestroy(overlays);
    // Both objects were built with placement new on MEM_ALLOC memory, so each needs its destructor
    // called by hand before MEM_FREE.
    overlays->~MapOverlayList();
    MEM_FREE(overlays);
    map->~MapData();
    MEM_FREE(map);
}

// Destroys the kinds of the first `entries` entries of the map's list, last
// first.
void DestroyKinds(MapData *map, u32 stage, u32 entries) {
    const MapTypeInfo &info = s_mapTypes[map->type];
    // Counts down without passing below 0 in an unsigned index: with entries = 3 it visits 2, 1,
    // 0, and with 0 it does nothing. Going backwards releases a kind before the ones it was built
    // on.
    for (u32 i = entries; i-- > 0;) {
        const MapChunkInfo &chunk = s_chunkInfo[info.entries[i].kind];
        if (chunk.destroy)
            chunk.destroy(stage, map);
    }
}

// Accepts either container type whatever map type was asked for; the chunks found inside decide
// the rest.
bool RiffTypeValid(u32 bytes, const void *data, const char16_t *fileName) {
    const u32 riffType = RiffGetType(bytes, data);
    if (riffType == MAP_RIFF_TYPE_OTHER || riffType == MAP_RIFF_TYPE_CLIENT)
        return true;
    // The display name is an allocation of its own and belongs to the caller, who must free it
    // after logging.
    char16_t *display = FileGetDisplayName(fileName);
    LogMsg(2, u"Map '%s' is not a valid riff type", display);
    MEM_FREE(display);
    return false;
}

// Reads the dependency list of a kind, when present, into `names` with its
// closing 0; false when the chunk is refused.
bool ReadNames(HRiff riff, u32 kind, u32 stage, CArray<char16_t> *names) {
    // Cleared first because the callers reuse one array for all kinds; names of the previous kind
    // would otherwise leak into this one.
    ArrayClear(*names);
    const u32 id = MapChunkId(kind, MAP_CHUNK_DEPENDENCIES, stage);
    u32 bytes = 0;
    const void *data = RiffChunkLock(riff, id, &bytes);
    if (!data)
        return true;
    // The result is kept until the chunk is unlocked, so a refused list does not leave the lock
    // behind.
    const u32 ok = MapPathRead(bytes, data, names);
    RiffChunkUnlock(riff, id);
    if (!ok)
        return false;
    // An empty list gets no closing 0, so a count of 0 means "no names" for an absent list and an
    // empty one alike. The callers turn that into a null pointer.
    if (names->Count())
        ArrayAdd(*names, u'\0');
    return true;
}

} // namespace

// The reference points into the constant table, so it stays valid and must not be freed.
const MapChunkInfo &MapGetChunkInfo(u32 kind) {
    ASSERT(kind < MAP_CHUNK_KINDS);
    return s_chunkInfo[kind];
}

// `stage` and `part` pick the words in the message: a corrupt dependency list of the terrain at
// stage 2 ends in "corrupt chunk 'Terrain Bloated Dependencies'".
void MapLogChunkError(u32 severity, const char16_t *fileName, const char *what, const char16_t *chunkName,
                      u32 stage, u32 part) {
    const u32 mapStage = stage;
    const u32 chunkType = part;
    // Both values index the text tables below, so they are checked before use.
    ASSERT(mapStage < sizeof(s_stageText) / sizeof(s_stageText[0]));
    ASSERT(chunkType < sizeof(s_typeText) / sizeof(s_typeText[0]));
    char16_t *display = FileGetDisplayName(fileName);
    // `what` is a narrow string in a wide format, hence %S, while the other texts use %s.
    LogMsg((int)severity, u"Map '%s' %S chunk '%s %s %s'", display, what, chunkName, s_stageText[stage],
           s_typeText[part]);
    MEM_FREE(display);
}

// Builds a map from the create callbacks alone, without a container. The caller owns the result
// and releases it with MapDataDestroy.
MapData *MapDataCreateEmpty(u32 type, const MathVec2 &dims, MsProgress *progress) {
    ASSERT(type < MAP_TYPES);
    ASSERT(progress);
    MapData *map = NewMap(type);
    const MapTypeInfo &info = s_mapTypes[type];
    for (u32 i = 0; i < info.count; ++i) {
        const MapTypeEntry *ptr = &info.entries[i];
        ASSERT(ptr->kind < MAP_CHUNK_KINDS);
        // Each kind gets an equal share of the progress; with the client's 19 kinds that is 1/19
        // each, whether or not the kind has a create callback.
        progress->PushTask(1.0f / (float)info.count);
        const MapChunkInfo &chunk = s_chunkInfo[ptr->kind];
        if (chunk.create)
            chunk.create(dims, type, info.stage, progress, map);
        progress->PopTask();
    }
    // Runs after the walk, when the parameters are in place; MapDataDestroy undoes it.
    MapParamsApplyEffectsLevel(map->params);
    return map;
}

// Returns a complete map or null, never a partly loaded one. The caller owns the map and releases
// it with MapDataDestroy.
MapData *MapDataLoad(u32 type, const char16_t *filename, u32 flag, u32 dataBytes, const void *data,
                     MsProgress *progress) {
    ASSERT(type < MAP_TYPES);
    ASSERT(filename);
    ASSERT(dataBytes);
    ASSERT(data);
    ASSERT(progress);
    if (!RiffTypeValid(dataBytes, data, filename))
        return nullptr;
    HRiff riff = RiffOpen(RIFF_CREATE_NO_COPY, dataBytes, data);
    MapData *map = NewMap(type);
    const MapTypeInfo &info = s_mapTypes[type];
    const u32 stage = info.stage;
    // One array serves all kinds and ReadNames refills it, so the pointer given to a loader holds
    // its names only until the next kind.
    CArray<char16_t> names(NAMES_GROWTH);
    for (u32 i = 0; i < info.count; ++i) {
        const u32 kind = info.entries[i].kind;
        ASSERT(kind < MAP_CHUNK_KINDS);
        const MapChunkInfo &chunk = s_chunkInfo[kind];
        ASSERT(chunk.load);
        progress->PushTask(1.0f / (float)info.count);
        const char *what = nullptr;
        u32 part = PART_DATA;
        // A refused dependency list fails the kind before its data is looked at.
        if (!ReadNames(riff, kind, stage, &names)) {
            what = "corrupt";
            part = PART_DEPENDENCIES;
        } else {
            const u32 id = MapChunkId(kind, 0, stage);
            u32 bytes = 0;
            const void *bits = RiffChunkLock(riff, id, &bytes);
            // Default contents are made only when data and names are both absent. With names alone
            // the loader still runs, with null data and 0 bytes, and decides for itself.
            if (!bits && !names.Count()) {
                if (chunk.create) {
                    // The size is recomputed from the loaded rectangle: x0 = -1000 and x1 = 3000
                    // give a width of 4000.
                    const MathVec2 dims = {map->params.rect.x1 - map->params.rect.x0,
                                           map->params.rect.y1 - map->params.rect.y0};
                    chunk.create(dims, type, stage, progress, map);
                } else {
                    // A kind without a create callback, such as the header, has no default, so its
                    // absence fails the map.
                    what = "missing";
                }
            } else if (!chunk.load(stage, filename, type, flag, bytes, bits, names.Count() ? names.m_data : nullptr,
                                   progress, map)) {
                what = "corrupt";
            }
            // Unlocked after success and failure alike, before the error is handled.
            if (bits)
                RiffChunkUnlock(riff, id);
        }
        progress->PopTask();
        if (what) {
            MapLogChunkError(2, filename, what, chunk.name, stage, part);
            // Passing `i` destroys the entries before the failed one and not that one itself, so a
            // loader that returns 0 must leave nothing of its own to release. A failure in the
            // header destroys nothing.
            DestroyKinds(map, stage, i);
            FreeMap(map);
            HandleRelease(riff);
            return nullptr;
        }
    }
    HandleRelease(riff);
    // Not reached by a failed load, which is why the error path above has no matching reset.
    MapParamsApplyEffectsLevel(map->params);
    return map;
}

// Converts a container to `mapStage` by running each kind's converter or copying its chunk.
// Returns 1 and appends the new container to `buffer`, or returns 0 without serializing anything
// into it.
u32 MapDataConvert(const char16_t *filename, u32 dataBytes, const void *data, u32 mapType, u32 mapStage,
                   MsProgress *progress, CArray<u8> *buffer) {
    ASSERT(filename);
    ASSERT(dataBytes);
    ASSERT(data);
    ASSERT(mapType < MAP_TYPES);
    ASSERT(mapStage < MAP_STAGES);
    // The plain edit type has only a raw form; its bloated form is a map type of its own.
    ASSERT(mapType != MAP_TYPE_EDIT || mapStage == MAP_STAGE_RAW);
    ASSERT(buffer);
    ASSERT(progress);
    buffer->m_chunk = CHUNK_GROWTH;
    if (!RiffTypeValid(dataBytes, data, filename))
        return 0;
    // Chunks are read one stage below the target: target 2 reads stage 1 and target 1 reads stage
    // 0. Target 0 also reads stage 0, which rewrites the raw chunks.
    const u32 sourceStage = mapStage ? mapStage - 1 : 0;
    const MapTypeInfo &info = s_mapTypes[mapType];
    HRiff source = RiffOpen(RIFF_CREATE_NO_COPY, dataBytes, data);
    HRiff dest = RiffCreate(info.riffType);
    MapConvertState state;
    // The converters and the release at the end test these pointers, so they must be null before
    // the first kind runs.
    memset(&state, 0, sizeof(state));
    CArray<char16_t> names(NAMES_GROWTH);
    bool converted = true;
    for (u32 i = 0; i < info.count && converted; ++i) {
        const u32 kind = info.entries[i].kind;
        ASSERT(kind < MAP_CHUNK_KINDS);
        const MapChunkInfo &chunk = s_chunkInfo[kind];
        progress->PushTask(1.0f / (float)info.count);
        const char *what = nullptr;
        u32 part = PART_DATA;
        // Needed for entries with flag 1, where ReadNames, which would clear the array, is not
        // called.
        ArrayClear(names);
        if (!(info.entries[i].flags & 1) && !ReadNames(source, kind, sourceStage, &names)) {
            what = "corrupt";
            part = PART_DEPENDENCIES;
        } else {
            const u32 sourceId = MapChunkId(kind, 0, sourceStage);
            u32 bytes = 0;
            const void *bits = RiffChunkLock(source, sourceId, &bytes);
            if (!bits && !names.Count()) {
                // An absent kind that has a default is left out of the output without an error;
                // MapDataLoad then creates the default when it finds no chunk.
                if (!chunk.create)
                    what = "missing";
            } else {
                const u32 destId = MapChunkId(kind, 0, mapStage);
                CArray<u8> *out = RiffChunkLockWrite(dest, destId);
                out->m_chunk = CHUNK_GROWTH;
                // The converter sees the target stage, not the stage of its input. A kind without
                // one counts as converted with no output, which leads to the copy below.
                const u32 ok = chunk.convert ? chunk.convert(mapStage, mapType, bytes, bits,
                                                             names.Count() ? names.m_data : nullptr, &state,
                                                             progress, out)
                                             : 1;
                // Success with an empty output means "copy the source". A converter can therefore
                // not turn a non-empty chunk into an empty one.
                if (ok && !out->Count() && bytes)
                    ArrayAddRange(*out, (const u8 *)bits, bytes);
                RiffChunkUnlockWrite(dest, destId);
                if (bits)
                    RiffChunkUnlock(source, sourceId);
                // Whatever was written for a refused kind stays in `dest`, which is released
                // without being serialized.
                if (!ok) {
                    what = "corrupt";
                } else if (names.Count()) {
                    // The list is written anew from the parsed names under the target stage. No
                    // length is passed, so MapPathWrite relies on the closing 0 that ReadNames
                    // added.
                    const u32 namesId = MapChunkId(kind, MAP_CHUNK_DEPENDENCIES, mapStage);
                    CArray<u8> *list = RiffChunkLockWrite(dest, namesId);
                    MapPathWrite(names.m_data, list);
                    RiffChunkUnlockWrite(dest, namesId);
                }
            }
        }
        progress->PopTask();
        if (what) {
            // Names the source stage, as that is the chunk that was read and refused.
            MapLogChunkError(2, filename, what, chunk.name, sourceStage, part);
            converted = false;
        }
    }
    // The props, collision polygons and terrain kept for the path and
    // line-of-sight builds.
    PropsConvertStateRelease(&state);
    if (state.zones)
        ZonesDestroy(state.zones);
    CollisionDestroy((CollisionData *)state.collision);
    if (state.terrain)
        TerrainDestroy(state.terrain);
    // Only the bloated stage gets this record, a signature and a version under the header kind.
    // MapDataGetConverterVersion reads it back.
    if (converted && mapStage == MAP_STAGE_BLOAT) {
        const u32 id = MapChunkId(MAP_KIND_HEADER, MAP_CHUNK_CONVERTER, MAP_STAGE_BLOAT);
        CArray<u8> *record = RiffChunkLockWrite(dest, id);
        const u32 words[2] = {MAP_CONVERTER_SIGNATURE, MAP_CONVERTER_VERSION};
        ArrayAddRange(*record, (const u8 *)words, sizeof(words));
        RiffChunkUnlockWrite(dest, id);
    }
    // Comes last, after the converter record, so that the record is part of the serialized bytes.
    if (converted)
        RiffSerialize(dest, buffer);
    HandleRelease(dest);
    HandleRelease(source);
    return converted;
}

// Returns 0 when the record is absent, shorter than 8 bytes or has another signature, so 0 cannot
// be told apart from a stored version 0.
u32 MapDataGetConverterVersion(u32 bytes, const void *data) {
    ASSERT(RiffGetType(bytes, data));
    HRiff riff = RiffOpen(RIFF_CREATE_NO_COPY, bytes, data);
    const u32 id = MapChunkId(MAP_KIND_HEADER, MAP_CHUNK_CONVERTER, MAP_STAGE_BLOAT);
    u32 size = 0;
    const void *record = RiffChunkLock(riff, id, &size);
    u32 version = 0;
    if (record) {
        u32 words[2];
        // The size is checked before the copy, so a short record is never read past its end.
        if (size >= sizeof(words)) {
            memcpy(words, record, sizeof(words));
            if (words[0] == MAP_CONVERTER_SIGNATURE)
                version = words[1];
        }
        RiffChunkUnlock(riff, id);
    }
    HandleRelease(riff);
    return version;
}

// Counterpart of MapDataCreateEmpty and MapDataLoad, for complete maps only; a failed load has
// already released its own.
void MapDataDestroy(MapData *map) {
    ASSERT(map);
    ASSERT(map->type < MAP_TYPES);
    // Walks the full list, since each entry of a complete map was either created or loaded. The
    // kinds go before FreeMap because their pointers are held in the record it frees.
    DestroyKinds(map, s_mapTypes[map->type].stage, s_mapTypes[map->type].count);
    FreeMap(map);
    // Undoes MapParamsApplyEffectsLevel. It takes no map, so the level it resets is not tied to
    // the one destroyed.
    MapParamsResetEffectsLevel();
}
