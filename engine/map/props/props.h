// Props: the placed static or lightly animated models of a map (rocks,
// trees, buildings, doors). One Props record per loaded map holds every
// placed prop, the model data its props share, the tables through which the
// game recolours or repaints a prop, and the per-frame view lists; prop
// models are created on the first frame a prop is queued for drawing.
//
// The props chunk (kind 4) comes in two stages: stripped as delivered, and
// bloated, the loadable form the client writes once, which also carries the
// 2-D collision outlines path finding needs. Everything runs on the map's
// client thread; nothing is locked.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/hash.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/pool.h"
#include "base/rtl/types.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtex.h"
#include "engine/map/services/msprogress.h"
#include "engine/model/model.h"
#include "engine/services/partition.h"

constexpr u32 PROPS_CHUNK_MAGIC = 0x39583392;
constexpr u8 PROPS_CHUNK_VERSION = 17;
constexpr u8 PROPS_CHUNK_VERSION_NEW = 18;
constexpr u32 PROPS_STRIP_RECORD_BYTES = 20;
constexpr u32 PROPS_BLOAT_RECORD_BYTES = 48;
constexpr u32 PROPS_VIS_MODE_NORMAL = 6;
constexpr float PROPS_VIEW_DIST = 21504.0f;
constexpr float PROPS_VIEW_DIST_MAX = 36864.0f;
constexpr float PROPS_DEFAULT_RADIUS = 200.0f;

// Prop flags: the flag byte of the chunk record (0x10 is also set at load).
enum : u32 {
    PROP_FLAG_NO_PATH = 0x01,        // no collision outline for path finding; non-solid in view modes 0 and 2
    PROP_FLAG_ALWAYS = 0x02,         // always drawn, never an impostor; kept out of the partition
    PROP_FLAG_ID_NOT_SPECIAL = 0x04, // an id given at load does not set 0x10
    PROP_FLAG_MODEL_0X40 = 0x08,     // the model is created with creation flag 0x40
    PROP_FLAG_SPECIAL = 0x10,        // never drawn as an impostor
    PROP_FLAG_CUBE_MAP = 0x20,       // blit slot 4 is the nearest cube-map texture
    PROP_FLAG_POST_PROC = 0x40,      // blit slot 5 is the post-processing material; also queued to the extra list
    PROP_FLAG_NO_SIGHT = 0x80,       // left out of the line-of-sight data
};

// Model data flags.
enum : u32 {
    PROPS_MODEL_BOUNDS_READ = 0x1,
    PROPS_MODEL_GEOMETRY_0X40 = 0x2,
};

// Collision point flags.
enum : u32 {
    PROPS_COLLISION_CHAIN_END = 0x2,
    PROPS_COLLISION_PORTAL = 0x4,
};

// A texture painter: (texture, user value, 1 when the texture came from
// blit slot 2, 0 when from slot 1).
using PropsPainterProc = void (*)(HGrTexture texture, u32 userValue, u32 slotFlag);

struct Props;

namespace IProps {

struct IdEntry {
    u32 id;
    u32 propIndex;
    CHashLink link;
};

// What the props of one model file share; filled from the first model of
// that file that is created.
struct ModelData {
    virtual ~ModelData();
    char16_t *fileName = nullptr;
    float radius = 0;
    float extentMax = 0;
    float extentMin = 0;
    u32 flags = 0;
    CHashLink link;
};

struct Prop {
    u16 colorIndex;
    u16 painterIndex;
    IPartition::Entry entry;
    u32 index;
    MathVec3 position;
    MathVec3 forward;
    MathVec3 up;
    float scale;
    ModelData *modelData;
    HModel model;
    u32 lastFrame;
    u32 renderStamp;
    u32 grIndex, grCount;
    u32 sequenceId, sequenceFlags;
    u32 flags;
    float opacity;
    float fadeDelay;
    u32 pointCount, firstPoint;
    IdEntry *idEntry;
    char16_t *textureName;
};

struct ColorEntry {
    u32 key;
    float values[5];
};

struct PainterEntry {
    u32 userValue;
    PropsPainterProc painter;
};

// A point of the collision outlines (24 bytes, as stored in the chunk).
struct CollisionPoint {
    float x, y, z;
    u32 polygon; // from 1 over the whole map; 0 when in no polygon
    u32 flags;   // the shape's flag byte; PROPS_COLLISION_*
    u16 portal;  // from 1 over the whole map; 0 when not a portal
    u16 partner; // polygon on the portal's other side, 0 when none
};
static_assert(sizeof(CollisionPoint) == 24, "collision point layout");

struct Point2 {
    float x, y;
};

// One placed prop as the line-of-sight build sees it.
struct Placement {
    const char16_t *fileName; // owned by the model data
    MathVec3 position;
    MathVec3 forward;
    MathVec3 up;
    float scale;
    u32 propId; // (u32)-1 when the prop has none
    u32 flags;
    u32 propIndex;
};

} // namespace IProps

struct Props {
    IProps::IdEntry *idTable = nullptr;
    u32 idCount = 0;
    CHashDecl<IProps::IdEntry, &IProps::IdEntry::link> idHash;
    CHashDecl<IProps::ModelData, &IProps::ModelData::link> modelDataHash;
    CArray<IProps::ColorEntry> colorTable{10};
    CArray<IProps::PainterEntry> painterTable{32};
    float viewLength = 0;
    MathVec3 cameraPosition{};
    MathVec3 viewVector{};
    MathVec3 viewDirection{};
    CArray<IProps::Point2> pointStore{32};
    float viewDist = 0;
    u32 fadeDisabled = 0;
    u32 visMode = PROPS_VIS_MODE_NORMAL;
    CArray<IProps::Prop *> alwaysList{64};
    CPartition partition;
    CArray<IProps::Prop *> propArray{64};
    CPool propPool;
    CArray<HGrModel> grModels{64};
    CArray<IProps::Prop *> listSecond{64};
    u32 frameStamp = 1;
    CArray<IProps::Prop *> listMain{64};
    CArray<IProps::CollisionPoint> collisionPoints{10};
    CArray<u16> pathOwners{128};
    CArray<IProps::Point2> portalPoints{32};
    HGrTexture postMaterial = nullptr;

    // Fades a prop that hides the camera's target and brings it back once
    // it no longer does.
    static void UpdateOpacity(Props *props, float dt, IProps::Prop *prop);
};

// --- Records and API ----------------------------------------------------------------
// A new empty props record over the map rect.
Props *PropsCreate(const MathRect &mapRect);
// Constructs every field of zero-filled storage; the partition covers the map
// rect in tiles of 16 vertex steps.
void PropsInit(Props *props, const MathRect &mapRect);
// Releases every prop, model and table, and frees the record.
void PropsDestroy(Props *props);
// The view-distance factor of props records created afterwards; 0 means 1.
void PropsSetDetailFactor(float factor);
u32 PropsGetCount(const Props *props);
// The model file name once the prop's model exists, else null.
const char16_t *PropsGetName(const Props *props, u32 propIndex);
// A duplicate handle of the prop's model (the caller releases it), or null.
HModel PropsGetModel(const Props *props, u32 index);
// The prop index of a prop id, or -1.
i32 PropsFindById(const Props *props, u32 propId);
void PropsBlitTexture(Props *props, u32 propIndex, u32 blitId);
// Stores the sequence in the prop and plays it when the model exists.
void PropsPlaySequence(Props *props, u32 propIndex, u32 sequenceId, u32 flags);
// Recolours the prop's texture with the five values GrTextureAdjustColors
// takes; equal values share one table entry.
void PropsSetColorAdjust(Props *props, u32 propIndex, const float values[5]);
// Gives the prop a texture painter; a user value seen before keeps the
// painter it was first given, a null user value removes it.
void PropsSetPainter(Props *props, u32 propIndex, u32 userValue, PropsPainterProc painter);
// Steps the debug view mode 0..6 and applies it to every prop model.
void PropsCycleVisMode(Props *props);
// Appends one placement per prop, in prop order.
void PropsGetPlacements(const Props *props, CArray<IProps::Placement> *placements);

// The shared model data of a file name, made on first use.
IProps::ModelData *PropsGetModelData(Props *props, const char16_t *name);
// Makes the prop of bloated record `index` (48 bytes at `record`), files it
// and returns it; it is not yet in propArray.
IProps::Prop *PropCreate(Props *props, u32 index, const u8 *record, const char16_t *name);
// Creates the prop's model on its first use.
void PropCreateModel(Props *props, IProps::Prop *prop);
// Forward and up vectors of the three angle bytes of a stripped record.
void PropsAnglesToVectors(u8 a, u8 b, u8 c, MathVec3 *forward, MathVec3 *up);
// The scale of a stripped scale code: code x 255 / 32768 + 1/128.
float PropsScaleFromCode(u8 code);

// --- Chunk ----------------------------------------------------------------------------
// A props record from a bloated chunk, or null when the chunk is malformed.
// `names` is the chunk's dependency list (a multi-string, may be null). With
// `withPathData` the collision tags are kept for the path builder.
Props *PropsLoad(const MathRect &mapRect, u32 dataBytes, const void *data, const char16_t *names,
                 u32 withPathData);
// Bloats a stripped chunk, appending the bloated chunk to `buffer`; 1 or 0.
u32 PropsBloat(u32 dataBytes, const void *data, const char16_t *names, CArray<u8> *buffer, MsProgress *progress);

// --- Collision build for path finding ----------------------------------------------
// Builds the collision outlines of `propCount` bloated records (`bytes` long,
// writable: each record's radius is written), appending the collision points,
// the owner of each polygon id and the portal pairs {x, y, z}; 1 or 0.
u32 PropsBuildCollision(u32 propCount, u32 bytes, u8 *records, const char16_t *names, MsProgress *progress,
                        CArray<IProps::CollisionPoint> *points, CArray<u16> *owners, CArray<MathVec3> *portalPairs);
void PropsGetCollisionPoints(const Props *props, CArray<IProps::CollisionPoint> *collisionPoints,
                             CArray<IProps::Point2> *portalPoints);
const u16 *PropsGetCollisionCount(const Props *props, u32 *count);

// --- Per frame --------------------------------------------------------------------------
// Chooses the props of the main view and of the reflection from the camera.
void PropsUpdate(Props *props, const MathVec3 &camera, const MathVec3 &target, float farDistance);
// Animates the main (second 0) or reflection list and appends its renderer
// models; props with PROP_FLAG_POST_PROC also go to `extra` (optional).
// Returns the number of props processed.
u32 PropsQueueModels(Props *props, u32 second, float dt, u32 frame, CArray<HGrModel> *models,
                     CArray<HGrModel> *extra);
void PropsSetFadeEnabled(Props *props, u32 enabled);
u32 PropsQueryAltitude(const Props *props, u32 propIndex, u32 layer, const MathVec3 &point, float radius,
                       float *altitude);
u32 PropsIntersectBounds(const Props *props, u32 propIndex, const MathVec3 &start, const MathVec3 &direction,
                         float *dist);
u32 PropsIntersectModels(const Props *props, u32 propIndex, const MathVec3 &start, const MathVec3 &direction,
                         float *dist);
u32 PropsIntersectCollision(const Props *props, const MathVec3 &start, const MathVec3 &end, float *dist,
                            u32 *propIndex, u32 *propLayer);

// The renderer-step factors of seven neighbouring props, so that identical
// props do not animate in step.
extern const float PROPS_RATE_TABLE[7];
