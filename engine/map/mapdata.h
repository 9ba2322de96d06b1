// The map file container: how the chunks of a map file are named, the table
// of the 23 chunk kinds with the handlers that create, load, destroy and
// convert each, the map types that say which kinds a map holds, and the four
// operations on a MapData record: create empty, load, convert to another
// stage, destroy.
//
// A map file is a chunk container (type 3 for client maps, 1 for the other
// types). A chunk id is kind | part << 24 | stage << 28, the part being 0 for
// the kind's data and 1 for its dependency list (mappath.h). A map file id of
// the archive holds the stripped stage as delivered in stream 0 and the
// bloated stage the client writes from it in stream 1.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/gr/grmodel.h"
#include "engine/map/maplight.h"
#include "engine/map/mapmission.h"
#include "engine/map/mapparams.h"
#include "engine/map/mappoint.h"
#include "engine/map/mapstage.h"
#include "engine/map/path/path.h"
#include "engine/map/pathengine/pathengine.h"
#include "engine/map/services/msprogress.h"
#include "engine/map/shore/shore.h"
#include "engine/map/terrain/terrain.h"
#include "engine/map/zones/zones.h"

constexpr u32 TYPE_SHIFT = 24;
constexpr u32 MAP_CHUNK_DEPENDENCIES = 0x01000000;
constexpr u32 MAP_CHUNK_STAGE_SHIFT = 28;
constexpr u32 MAP_CHUNK_KINDS = 23;

// The chunk kinds, rows of the chunk table.
enum : u32 {
    MAP_KIND_HEADER = 0,
    MAP_KIND_EDITOR_OLD = 1,
    MAP_KIND_TERRAIN = 2,
    MAP_KIND_ZONES = 3,
    MAP_KIND_PROPS = 4,
    MAP_KIND_OBSOLETE1 = 5,
    MAP_KIND_WATER = 6,
    MAP_KIND_MISSION = 7,
    MAP_KIND_PATH = 8,
    MAP_KIND_ENVIRONMENT = 9,
    MAP_KIND_LOCATIONS = 10,
    MAP_KIND_OBSOLETE2 = 11,
    MAP_KIND_PARAMS = 12,
    MAP_KIND_EDITOR = 13,
    MAP_KIND_COLLISION = 14,
    MAP_KIND_LIGHT = 15,
    MAP_KIND_SHORE = 16,
    MAP_KIND_SIGHT = 17,
    MAP_KIND_SOUND = 18,
    MAP_KIND_CUBEMAP = 19,
    MAP_KIND_VISDATA = 20,
    MAP_KIND_OCCLUDERS = 21,
    MAP_KIND_PATHENGINE = 22,
};

// Map types.
enum : u32 {
    MAP_TYPE_CLIENT = 0,
    MAP_TYPE_EDIT = 1,
    MAP_TYPE_SERVER = 2,
    MAP_TYPE_EDIT_BLOAT = 3,
    MAP_TYPES = 4,
};

// The container types of map files.
constexpr u32 MAP_RIFF_TYPE_OTHER = 1;
constexpr u32 MAP_RIFF_TYPE_CLIENT = 3;

// The header chunk (kind 0).
constexpr u32 MAP_HEADER_SIGNATURE = 0x39871124;
constexpr u32 MAP_HEADER_VERSION = 3;

inline u32 MapChunkId(u32 kind, u32 part, u32 stage) {
    return kind | part | (stage << MAP_CHUNK_STAGE_SHIFT);
}

// The converter record of a bloated container: the chunk of part
// MAP_CHUNK_CONVERTER under the header kind, {u32 signature, u32 version},
// written by every conversion to the bloated stage after the kinds. Loading
// reads only the kinds' own chunks and passes it by.
constexpr u32 MAP_CHUNK_CONVERTER = 0x02000000;
constexpr u32 MAP_CONVERTER_SIGNATURE = 0x29A35E11;
// The version of the conversion to the bloated stage. Any change to what a
// chunk kind's conversion writes bumps it: the archive keeps converted maps
// in stream 1, and a map converted by another version is converted again
// from its delivered stream on its next load.
constexpr u32 MAP_CONVERTER_VERSION = 4;

// The loaded map: one object per chunk kind, the camera of the frame and the
// map's own frame state. Objects of kinds whose modules are not built yet
// stay null.
struct MapData {
    u32 type;
    MapParams params;
    void *locations;
    MapMission mission;
    IPath::PathState *path;
    CPeObject *pathEngine; // the outside path-mesh library's adapter
    void *props;
    void *sight;
    TerrainData *terrain;
    void *collision;
    u32 id;
    u32 frameCounter; // one more every MapUpdate
    MathVec3 cameraEye;
    MathVec3 cameraTarget;
    MathVec3 cameraUp;
    MathVec3 viewDirection; // of the last camera that had one
    u32 suspended;
    u32 stateFlags; // MAP_STATE_*
    void *cubeMap;
    u32 pathTilesDebug;
    void *environment;
    MapLight *light;
    void *overlays;
    u32 renderFlags; // MAP_RENDER_*
    CArray<HGrModel> renderModels{64};
    void *occluders;
    ShoreData *shore;
    void *sound;
    struct MapVisData *visData; // null when the map has none
    void *water;
    ZonesData *zones;
};

// MapData state flags.
enum : u32 {
    MAP_STATE_CAMERA_STORED = 0x1, // set by every MapUpdate, cleared by MapRender
    MAP_STATE_MODE_APPLIED = 0x2,  // the device mode was applied once for this map
};

// MapData render flags (all set at creation).
enum : u32 {
    MAP_RENDER_OVERLAYS = 0x1,
    MAP_RENDER_WATER_VISIBLE = 0x2, // rewritten by every MapUpdate
};

// What a conversion builds as it goes, so that later kinds (path, line of
// sight) can be built from earlier ones; destroyed when the conversion ends.
struct MapConvertState {
    MapParams params;
    void *props;
    ZonesData *zones;
    TerrainData *terrain;
    void *collision;
};

// Chunk handlers. `stage` is the stage of the map type being loaded or the
// target stage of a conversion.
using MapCreateProc = void (*)(const MathVec2 &dims, u32 mapType, u32 stage, MsProgress *progress, MapData *map);
using MapDestroyProc = void (*)(u32 stage, MapData *map);
// `data` is null when only a dependency list exists; `names` is null when
// there is none. Nonzero on success.
using MapLoadProc = u32 (*)(u32 stage, const char16_t *fileName, u32 mapType, u32 flag, u32 bytes,
                            const void *data, const char16_t *names, MsProgress *progress, MapData *map);
// Nonzero on success; may append the converted chunk to `dest`, or leave it
// empty to have the source copied unchanged.
using MapConvertProc = u32 (*)(u32 stage, u32 mapType, u32 bytes, const void *data, const char16_t *names,
                               MapConvertState *state, MsProgress *progress, CArray<u8> *dest);

struct MapChunkInfo {
    MapCreateProc create;
    MapDestroyProc destroy;
    MapLoadProc load;
    MapConvertProc convert;
    const char16_t *name;
};

// The row of a chunk kind (below MAP_CHUNK_KINDS).
const MapChunkInfo &MapGetChunkInfo(u32 kind);

// A map of `type` with every kind created empty.
MapData *MapDataCreateEmpty(u32 type, const MathVec2 &dims, MsProgress *progress);

// Loads a map of `type` from a container in the type's stage, reading the
// bytes in place; null when a chunk is missing or corrupt (logged).
MapData *MapDataLoad(u32 type, const char16_t *fileName, u32 flag, u32 bytes, const void *data,
                     MsProgress *progress);

// Converts a container to `stage` (from the stage before it) and appends the
// converted container to `buffer`; 1 on success, 0 (logged, nothing appended)
// when a chunk is missing or corrupt.
u32 MapDataConvert(const char16_t *fileName, u32 bytes, const void *data, u32 type, u32 stage,
                   MsProgress *progress, CArray<u8> *buffer);

void MapDataDestroy(MapData *map);

// The converter version a bloated container records, 0 when it records none.
// The bytes must start with a valid container header (RiffGetType).
u32 MapDataGetConverterVersion(u32 bytes, const void *data);

// Logs "Map '<name>' <what> chunk '<kind> <stage> <part>'".
void MapLogChunkError(u32 severity, const char16_t *fileName, const char *what, const char16_t *chunkName,
                      u32 stage, u32 part);
