// Model data records and model file loading: a model file's loadable form
// read into a shared skeleton record and a shared geometry record, found by
// kind and file name in the model data hash so that every instance of a file
// shares them.
//
// Loading never asserts on file contents: every count, size, index and
// cross-reference is checked once here, and a check that fails logs
// "Model: load failed on '<name>' (<section code>)" and leaves the record
// empty (a skeleton without sequences is not valid, a geometry without
// submodels draws nothing). Names inside a model from the data archive are
// archive file names only; a loose model's names are relative paths inside
// its own folder.
#pragma once

#include <cstring>

#include "base/rtl/array.h"
#include "base/rtl/file.h"
#include "base/rtl/hash.h"
#include "base/rtl/list.h"
#include "base/rtl/types.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grtex.h"
#include "engine/model/mdlmtls.h"

// Record kinds.
enum : u32 {
    MODEL_DATA_SKEL = 0,
    MODEL_DATA_GEOM = 1,
};

// Skeleton flags.
enum : u32 {
    MODEL_SKELETON_FLAG_IMPOSTORS = 0x1,
    MODEL_SKELETON_FLAG_ANIMATED = 0x2,
    MODEL_SKELETON_FLAG_COMPOSITED = 0x4,
};

// Geometry flags.
enum : u32 {
    MODEL_GEOMETRY_FLAG_WORLD_SPACE = 0x1,
    MODEL_GEOMETRY_FLAG_EFFECTS = 0x2,
    MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM = 0x4,
    MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM = 0x8,
    MODEL_GEOMETRY_FLAG_CHANGED = 0x10,
    MODEL_GEOMETRY_FLAG_FILE_1000 = 0x20,
    MODEL_GEOMETRY_FLAG_LOOSE_FILE = 0x40,
};

// Load section codes (the number in the load-failure line).
enum : u32 {
    MODEL_LOAD_OK = 0,
    MODEL_LOAD_LINEAGE_MISSING = 2,
    MODEL_LOAD_HEADER = 3,
    MODEL_LOAD_END = 4, // bytes left after the last section; a lineage that failed
    MODEL_LOAD_VERSION = 6,
    MODEL_LOAD_SEQUENCES = 8,
    MODEL_LOAD_ACTION_POINTS = 9,
    MODEL_LOAD_MATERIALS = 11,
    MODEL_LOAD_ANIMATIONS = 12,
    MODEL_LOAD_TEX_ANIMS = 13,
    MODEL_LOAD_SUBMODELS = 14, // and the collision geosets
    MODEL_LOAD_CLOUDS = 15,    // and the skeleton's scale animations
    MODEL_LOAD_CLOTHS = 16,
    MODEL_LOAD_VIS_TRACKS = 17,
    MODEL_LOAD_COLOR_TRACKS = 18,
    MODEL_LOAD_CYLINDERS = 19,
    MODEL_LOAD_LIGHTS = 20, // and the light animations
    MODEL_LOAD_EVENTS = 23,
    MODEL_LOAD_SOUND_KEYS = 25,
    MODEL_LOAD_LIGHTNINGS = 27,
    MODEL_LOAD_VIS_GROUPS = 28,
    MODEL_LOAD_STREAKS = 29,
    MODEL_LOAD_SCALAR_TRACKS = 30,
    MODEL_LOAD_BYTE_TRACKS = 31,
    MODEL_LOAD_VECTOR_TRACKS = 32,
    MODEL_LOAD_DEFORMERS = 33,
    MODEL_LOAD_MODEL_EVENTS = 34,
};

// A list of names: the characters of all of them and a pointer to each.
struct ModelNames {
    CArray<char16_t> text;
    CArray<const char16_t *> names;
};

// Records of varying size copied in one block, with the offset of each.
struct ModelRecords {
    CArray<u8> data;
    CArray<u32> offsets;
};
inline u32 Count(const ModelRecords &records) {
    return records.offsets.m_count;
}
inline const u8 *ModelRecordAt(const ModelRecords &records, u32 index) {
    return records.data.m_data + records.offsets[index];
}

struct ModelSeqMarker {
    u32 id;
    float value; // seconds
};

// A sequence of the skeleton, sorted by id as an unsigned number.
struct ModelSequence {
    u32 id;
    u32 lineage; // 0 the skeleton's own, n entry n - 1 of its lineage
    i32 start;
    i32 end;
    float speed;
    u32 loopStart;
    u32 markerCount;
    const ModelSeqMarker *markers;
};

struct ModelBoneHeader {
    float pivot[3];
    u32 flags;
};

struct ModelActionPointDef {
    u32 id;
    float offset[3];
    u32 bone;
    u32 visibility; // 1-based visibility track, 0 none
};

struct ModelModelEvent {
    u32 kind;
    u32 nameIndex;
};

// The standard material record.
struct ModelMaterial {
    u32 flags;
    u32 flags2;
    u32 textureCount;
    u32 blend;
    u32 nameHash;
    u32 resolved; // 0 until the first build
    u32 pixelShader;
    u32 firstTexture; // index of its first texture in the texture arrays
};

// The texture arrays of the standard materials, one entry per texture.
enum : u32 {
    MODEL_TEX_ADDRESS = 0,
    MODEL_TEX_FLAGS = 1,
    MODEL_TEX_ARRAY = 2,
    MODEL_TEX_TRANSFORM = 3,
    MODEL_TEX_RESERVED = 4,
    MODEL_TEX_OPERATION = 5,
    MODEL_TEX_FILE = 6,
    MODEL_TEX_ARRAYS = 7,
};
// Texture flag: the texture's transform is the generated slot (or, with a
// texture array below zero already set, names a texture animation by index).
constexpr u32 MODEL_TEX_FLAG_GENERATED_SLOT = 0x800;
constexpr u32 MODEL_NO_TEX_SLOT = 0xFFFFFFFF;
// The time of a model event applied when the model is built.
constexpr u32 MODEL_EVENT_LASTING = 0x7FFFFFFF;

// A submodel: its header and where its lists lie inside the geometry's
// submodel records.
// Submodel flags.
constexpr u32 MODEL_SUBMODEL_DETAILED_ONLY = 0x1; // drawn at the two higher levels of detail only

struct ModelSubmodel {
    u32 material;
    u32 flags;
    u32 indexCount[3]; // full, first and second level of detail
    const u16 *indices[3];
    u32 vertexCount;
    u32 modelFvf;
    u32 grFvf;
    u32 vertexSize;
    const u8 *vertices;
    u32 groupCount;
    const u8 *groupValues; // u32 each, not aligned
    u32 groupDataCount;
    const u8 *groupData; // u32 each, not aligned
    u32 lockedCount;
    const u8 *locked;
};

// The submodel's group values and group data entries (bone numbers).
inline u32 ModelSubmodelGroupValue(const ModelSubmodel &s, u32 index) {
    u32 value;
    memcpy(&value, s.groupValues + 4 * index, 4);
    return value;
}
inline u32 ModelSubmodelGroupData(const ModelSubmodel &s, u32 index) {
    u32 value;
    memcpy(&value, s.groupData + 4 * index, 4);
    return value;
}

class CModelData {
public:
    CModelData(u32 kind, const char16_t *fileName);
    virtual ~CModelData();
    CModelData(const CModelData &) = delete;
    CModelData &operator=(const CModelData &) = delete;

    // A record and its file name's characters in one block.
    static void *operator new(size_t bytes, const char16_t *fileName);
    static void operator delete(void *block);
    static void operator delete(void *block, const char16_t *fileName);

    u32 m_kind;
    const char16_t *m_fileName;
    u32 m_instanceCount = 0;
    u32 m_expiry = 0;
    CLink m_unusedLink;
    CHashLink m_hashLink;
};

// Skeleton class flags (the file flags word, m_fileFlags) that decide how a
// model linked to an action point is stepped by its parent.
enum : u32 {
    MODEL_SKEL_CLASS_ALWAYS_STEPS = 0x2,
    MODEL_SKEL_CLASS_ANIMATED_LINKED = 0x4, // stepped even while its action point is disabled
    MODEL_SKEL_CLASS_EFFECTS = 0xF2,         // appends nothing while its parent's clouds are hidden
    MODEL_SKEL_CLASS_PARENT_POSITION = 0x40, // placed at its parent's position, unturned
    MODEL_SKEL_CLASS_PARENT_MATRIX = 0x80,   // placed with its parent's own world matrix
};

class CModelSkel : public CModelData {
public:
    explicit CModelSkel(const char16_t *fileName) : CModelData(MODEL_DATA_SKEL, fileName) {}
    ~CModelSkel() override;

    u32 m_skeletonFlags = 0;
    u32 m_headerWords[2] = {};
    u32 m_fileFlags = 0;
    float m_axisBounds[3][3] = {}; // per axis: reference, maximum, minimum
    CArray<ModelSequence> m_sequences;
    CArray<ModelSeqMarker> m_markers;
    u32 m_soundKeyCount = 0;
    u32 m_fileRefCount = 0;
    CArray<u8> m_soundBlock; // sequence indices, 18-byte keys, 12-byte file references
    ModelNames m_fileNames;
    CArray<u32> m_modelEventTimes;
    CArray<ModelModelEvent> m_modelEvents;
    ModelNames m_attachmentNames;
    ModelRecords m_deformerLists;
    u32 m_animWord = 0;
    CArray<ModelBoneHeader> m_bones;
    ModelRecords m_boneTracks;
    ModelRecords m_visTracks;
    u32 m_texAnimWord = 0;
    CArray<u8> m_texAnimHeaders; // 20 bytes each
    ModelRecords m_texAnimKeys;
    ModelRecords m_scaleAnims;
    ModelRecords m_colorTracks;
    ModelRecords m_scalarTracks;
    ModelRecords m_vectorTracks;
    ModelRecords m_byteTracks;
    CArray<ModelActionPointDef> m_actionPoints;
    u32 m_attachPointId = 0;
    float m_scale = 0;
    float m_impostorDistance = 0;
    ModelNames m_lineageNames;
    CArray<CModelSkel *> m_lineage;
    CModelSkel *m_parent = nullptr;
};

class CModelGeom : public CModelData {
public:
    explicit CModelGeom(const char16_t *fileName) : CModelData(MODEL_DATA_GEOM, fileName) {}
    ~CModelGeom() override;

    u32 m_geometryFlags = 0;
    u32 m_headerWords[2] = {};
    u32 m_fileFlags = 0;
    CArray<u8> m_lights; // 28-byte records
    u32 m_lightCount = 0;
    ModelRecords m_lightAnims; // key times in ticks
    u32 m_transformCount = 0;
    u32 m_cloudCount = 0;
    u32 m_emitterCount = 0;
    u32 m_obstacleCount = 0;
    CArray<u8> m_sClouds; // the clouds section: clouds, emitters, obstacles
    CArray<u8> m_emitterCloud;
    CArray<u8> m_emitterIndexInCloud;
    ModelRecords m_cloths;
    u32 m_lightningCount = 0;
    CArray<u8> m_lightnings; // lightnings, then sources, then targets
    u32 m_lightningSources = 0;
    u32 m_lightningTargets = 0;
    u32 m_streakCount = 0;
    u32 m_streakEmitterCount = 0;
    CArray<u8> m_streaks; // streaks, then emitter definitions
    CArray<u8> m_submodelData;
    CArray<ModelSubmodel> m_submodels;
    u32 m_geoCount = 0;
    CArray<HGrGeoset> m_geosets; // three per submodel, made at the first build
    u32 m_collisionCount = 0;
    CArray<HGrGeoset> m_collisionGeosets;
    CArray<u8> m_collisionData;
    ModelRecords m_visGroups;
    ModelNames m_textureNames;
    CArray<HGrTexture> m_baseTexs;
    // The geometry's own texture of each blit slot (the target of
    // ModelBlitTexture); null until the material builder loads it.
    HGrTexture m_blitTargets[6] = {};
    // The optional second texture of each blit slot.
    HGrTexture m_blitSeconds[6] = {};
    // The material sets built for this geometry, in creation order; a
    // released set moves to the end.
    CListDecl<CModelMtls, &CModelMtls::m_geomLink> m_lMtls;
    ModelNames m_binaryNames;
    u32 m_mtlCount = 0;
    u32 m_texCount = 0;
    u32 m_texVariant = 0;
    CArray<ModelMaterial> m_mtls;
    CArray<u32> m_texArrays[MODEL_TEX_ARRAYS];
    u32 m_binaryMtlCount = 0;
    u32 m_binaryConstCount = 0;
    u32 m_binaryTexCount = 0;
    u32 m_binaryTransformCount = 0;
    CArray<u8> m_binaryMtls; // the binary material section as stored
    // Texture transform slots, decided by the first build.
    u32 m_texSlotsBound = 0;
    u32 m_texIdentitySlot = MODEL_NO_TEX_SLOT;
    u32 m_texProjectionSlot = MODEL_NO_TEX_SLOT;
    // The texture transform slot of each binary texture transform, and of
    // each binary constant its renderer constant and 1-based track (0 none),
    // bound by the first build.
    CArray<u32> m_binaryTransformSlots;
    CArray<u32> m_binaryConstKeys;
    CArray<u32> m_binaryConstTracks;
    // The 1-based colour track of each binary material (0 none), bound by
    // the first build like those of the standard materials.
    CArray<u32> m_binaryColorTracks;
    // Caches of the diagnostic display, made by the first instance that
    // needs them: the mip display texture of every texture path, and the
    // hulls of the collision plane sets with their colours (count 0 not
    // read yet, -1 read and empty).
    CArray<HGrTexture> m_mipTexs;
    i32 m_hullCount = 0;
    CArray<HGrGeoset> m_hullGeosets;
    CArray<u32> m_hullColors;
    // The walls of the collision shapes (without portal, with portal) and
    // their flat shapes (strips without portal, portal strips, point
    // squares), each null when empty; the normal lines and the group colour
    // geoset of every submodel (null for a submodel without positions).
    // Each set is made once, when its flag is set.
    u32 m_pathWallsMade = 0;
    HGrGeoset m_pathWalls[2] = {};
    u32 m_pathShapesMade = 0;
    HGrGeoset m_pathShapes[3] = {};
    u32 m_normalLinesMade = 0;
    CArray<HGrGeoset> m_normalLines;
    u32 m_groupColorsMade = 0;
    CArray<HGrGeoset> m_groupColors;
};

// A binary material record as the material builder reads it from the
// geometry's stored section: its file name index, flags (converted), its
// layers, constants and texture transforms (each range clipped to what the
// section holds).
struct ModelBinaryMaterial {
    u32 flags;
    u32 flags2; // the second flags word, as a standard material's
    u32 nameIndex;
    u32 firstLayer;
    u32 layerCount;
    u32 firstConst;
    u32 endConst;
    u32 firstTransform;
    u32 transformCount;
};
void IModelBinaryMaterial(const CModelGeom *geom, u32 index, ModelBinaryMaterial *out);
// A binary layer's path word (bits 0-6 the texture name, bit 7 cube) and
// slot word (bits 0-4 the blit slot, 6 none; bit 5 a second texture).
void IModelBinaryLayer(const CModelGeom *geom, u32 layer, u32 *pathWord, u32 *slotWord);
// A binary constant's flag word (bit 0 follows the sequence, bits 1-2 the
// track kind), its track's name hash and its shader constant's name.
void IModelBinaryConstant(const CModelGeom *geom, u32 constant, u32 *flags, u32 *hash, const char **name);
// A binary texture transform's flag word and animation hash.
void IModelBinaryTransform(const CModelGeom *geom, u32 transform, u32 *flags, u32 *hash);
// The stored form of a binary material record (MDL_BINARY_MATERIAL_ENTRY_BYTES
// bytes: flags, file name index, colour name hash, layer, constant and
// texture transform counts) and of a binary layer's flag word, for the
// model combination, which writes them again.
const u8 *IModelBinaryRecord(const CModelGeom *geom, u32 index);
u32 IModelBinaryLayerFlags(const CModelGeom *geom, u32 layer);
// The stored address code of a layer's slot word (bits 0-4 the blit slot,
// 6 none; bit 5 the slot's second texture): what a texture variant stores.
u32 IModelBinaryAddressCode(u32 slotWord);

// Finds or loads the records of a model file: the geometry into *geom and the
// skeleton into *skel (each optional). A record is read once, when it is
// made; a record whose load failed is returned empty. `file` (optional)
// receives the opened loadable stream, which the caller closes.
void ModelLoadFile(const char16_t *fileName, CModelGeom **geom, CModelSkel **skel, HFile *file);

// The collision-data stream of a model file (stream 11 of an archive file, a
// loose file itself), or null with *error set and a log line.
HFile ModelOpenCollisionData(const char16_t *fileName, u32 *error);

// Whether a geometry record of that name is loaded.
bool ModelIsGeometryLoaded(const char16_t *fileName);

// The loadable stream of a model file. With open flag 2 a missing stream
// returns null at once, without a conversion or a message.
HFile ModelOpenLoadable(const char16_t *fileName, u32 flags, u32 *error);

// Releases everything a record holds and zeroes its data.
void ModelDataReset(CModelData *data);

// Characters of the buffers that hold a model's file path or printable name.
constexpr u32 MODEL_FILE_NAME_CHARS = 260;

// The name a model's list entry designates, into `out`: for a model from
// the data archive only an archive file name; for a loose model a relative
// path without "..", taken from the model's folder. False when the entry
// names nothing the model may open.
bool ModelResolveName(const char16_t *modelFile, const char16_t *name, char16_t *out, u32 chars);

// The printable name of a model file: "%#08x" of an archive file id, else
// the path.
void ModelPrintableName(const char16_t *fileName, char16_t *out, u32 chars);

// --- Inside the model system ----------------------------------------------------
// Destroys one record (taking it out of the hash) or every record.
void IModelDataDestroy(CModelData *data);
// Shared records: one more or one fewer instance. A record whose count
// falls to 0 waits on the unused list (or, with `destroyNow`, goes at once).
void IModelDataAddInstance(CModelData *data);
void IModelDataReleaseInstance(CModelData *data, bool destroyNow);
void IModelDataDestroyAll();
// A private copy of a loaded skeleton for a model whose geometry is set
// later: outside the hash, read again from the same file, holding one
// instance of `parent` as its m_parent.
CModelSkel *IModelSkelCopy(CModelSkel *parent);
// Back to the data of its parent's file (what a combination rewrote goes).
void IModelSkelRestore(CModelSkel *copy);
// Gives a private skeleton copy a private copy of each loaded lineage
// skeleton it holds (each read again from its file, holding one instance of
// the loaded one), so that a combination may rewrite their bones while every
// other model keeps the loaded ones. The copies go with the skeleton's next
// reset.
void IModelSkelOwnLineage(CModelSkel *copy);
// An empty geometry record with the empty name, outside the hash.
CModelGeom *IModelGeomCreateEmpty();
// Replaces a private geometry record's data by the geometry of a file.
void IModelGeomReadFile(CModelGeom *target, const char16_t *fileName);
// Number of records in the hash.
u32 IModelDataCount();
// Parses a chunk into a new record; the section code, 0 on success. For the
// fuzz targets and tests, which give chunks without a file.
u32 IModelParseGeometry(CModelGeom *geom, const void *data, u32 bytes);
u32 IModelParseSkeleton(CModelSkel *skel, const void *data, u32 bytes);
