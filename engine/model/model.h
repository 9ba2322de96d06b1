// Models: placed, animatable instances of model files, reached only through
// HModel handles. An instance shares the skeleton and geometry records of
// its file (engine/model/mdlload.h), is built into one renderer model at
// creation and is advanced, placed and appended to the caller's render list
// by ModelUpdate every frame, under the camera of the model view stack.
//
// A model whose file gave no usable data is still created: it is not built
// (ModelIsBuilt 0), shows a placeholder ring and answers no action point,
// link or opacity request.
//
// Times inside the model system are integer ticks of 1/100000 s; seconds
// become ticks by multiplying by 100000.0 and truncating toward zero.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtex.h"
#include "engine/model/modelswitch.h"

HANDLE_DECLARE(HModel);

constexpr u32 MODEL_KEY = HandleMakeKey("mdl ");
constexpr u32 MODEL_NUM_TEX_BLITIDS = 6;
// The blit texture a skinned model (a monster's) is drawn with.
constexpr u32 MODEL_TEX_BLITID_SKIN = 0;
constexpr u32 MODEL_TICKS_PER_SECOND = 100000;

// Creation and instance flags.
enum : u32 {
    MODEL_CREATE_GEOMETRY_CHANGED = 0x1,
    MODEL_CREATE_NO_IMPOSTOR = 0x2,
    MODEL_CREATE_NO_SOUNDS = 0x4,
    MODEL_CREATE_FULL_DETAIL = 0x10,
    MODEL_CREATE_TEXTURES_READY = 0x20,
    MODEL_FLAG_INHERIT_OPACITY = 0x2000,
    MODEL_FLAG_FOLLOW_SEQUENCE = 0x4000,
    MODEL_FLAG_FOLLOW_POINT = 0x8000,
    MODEL_FLAG_ORIENTED = 0x20000,
    MODEL_FLAG_LINKED_BUILT = 0x80000,
    MODEL_FLAG_EMISSION_STOPPED = 0x100000,
    MODEL_FLAG_ANIMATE_DISABLED_POINT = 0x200000,
    MODEL_FLAG_HAS_SOUNDS = 0x400000,
    MODEL_FLAG_LINKED = 0x800000,
    MODEL_FLAG_BUILT = 0x1000000,
    MODEL_FLAG_POSED = 0x2000000,
    MODEL_FLAG_DIRTY = 0x4000000,
    MODEL_FLAG_IMPOSTOR = 0x8000000,
    MODEL_FLAG_EFFECTS_ALIVE = 0x10000000,
    MODEL_FLAG_COLOR_DIRTY = 0x20000000,
    MODEL_FLAG_COLOR_TRACKS = 0x40000000,
    MODEL_FLAG_BINARY_MATERIALS = 0x80000000,
};

// ModelLink flags.
enum : u32 {
    MODEL_LINK_BUILT = 0x1,
    MODEL_LINK_NO_OPACITY = 0x2,
    MODEL_LINK_ANIMATE_DISABLED = 0x4,
    MODEL_LINK_FOLLOW_POINT = 0x8,
    MODEL_LINK_NO_SEQUENCE = 0x10,
};

// ModelUpdate render flags.
enum : u32 {
    MODEL_RENDER_IMPOSTOR = 0x1,
    MODEL_RENDER_KEEP_DETAIL = 0x2,
    MODEL_RENDER_HIDE_CLOUDS = 0x4,
    MODEL_RENDER_NOTHING = 0x8,
    MODEL_RENDER_HIDE_GEOMETRY = 0x10,
};

// --- Creation (the instance is built at once) -------------------------------------
// A model of the named file (an archive file name or a disk path) at
// `position`; `blitTextures` (optional) gives MODEL_NUM_TEX_BLITIDS textures,
// each duplicated when non-null.
HModel ModelCreateEx(const char16_t *fileName, const MathVec3 *position, u32 flags, const HGrTexture *blitTextures);
HModel ModelCreate(const char16_t *fileName, const MathVec3 *position);
// A model of a skeleton file alone (never an impostor): unbuilt, showing its
// placeholder, until ModelSetGeometry gives it geometry.
HModel ModelCreateFromSkeleton(const char16_t *skelFileName, const MathVec3 *position, u32 flags,
                               const HGrTexture *blitTextures);
// Replaces the geometry of a model made from a skeleton (or of one whose
// skeleton has no sequences) by the combination of the part files and
// builds it again; children linked at action points that still exist stay.
// `words` (optional) receives one word per part from the combination.
void ModelSetGeometry(HModel model, u32 partCount, const char16_t *const *partFileNames, u32 *words);
// The same with archive file ids.
void ModelSetGeometryFiles(HModel model, u32 partCount, const u32 *fileIds, u32 *words);
// 1 when the model can take part geometry: it was made from a skeleton
// file that is composited or has no sequences. Which file a model comes
// from is often the server's choice, so callers ask before they set parts.
u32 ModelCanTakeGeometry(HModel model);

// --- Instance state and identity --------------------------------------------------
u32 ModelIsBuilt(HModel model);
u32 ModelHasPose(HModel model);
void ModelGetFileName(HModel model, u32 chars, char16_t *fileName);
u32 ModelGetGeometryFlags(HModel model);
u32 ModelGetSkeletonFlags(HModel model);
u32 ModelGetAttachPointId(HModel model);
float ModelGetSkeletonScale(HModel model);
void ModelGetAxisBounds(HModel model, u32 axis, float *reference, float *maximum, float *minimum);
// The bound of the model's own geometry in its last pose, as GrBoundOfModels
// gives it, whether or not its textures have arrived to draw it; false before
// the model is built.
bool ModelGetPoseBound(HModel model, const MathVec2 &point, float *radius, float zRange[2]);
void ModelSetRenderLayer(HModel model, u32 layer);
// Appends the file name of every file reference of the skeleton with `key`
// (pointers into the skeleton's name list).
void ModelGetFileIds(HModel model, u32 key, CArray<const char16_t *> *files);
// The instance's blit texture of a slot and the geometry's texture of it
// (each a duplicated handle, or null); slots 0..5.
void ModelGetTexture(HModel model, u32 blitId, HGrTexture *blit, HGrTexture *geometry);
// Replaces a blit texture (a duplicate is kept; null empties the slot).
void ModelSetTexture(HModel model, u32 blitId, HGrTexture texture);
// Copies the instance's blit texture of the slot whole into the geometry's
// texture of that slot (nothing when either is missing).
void ModelBlitTexture(HModel model, u32 blitId);
// Effect ids 1..255, up to four per model, kept largest first; ignored
// until built.
void ModelAddEffect(HModel model, u32 effectId);
void ModelRemoveEffect(HModel model, u32 effectId);
// The diagnostic effect model drawn beside the model (0 none).
void ModelSetEffectModel(HModel model, u32 type);
// Material display mode 0..2; other modes change nothing.
void ModelSetMaterialMode(HModel model, u32 mode);
// Material parameter 0..3 (four floats): 1 and 2 the lightning source and
// target, 3 the submodel colour.
void ModelSetMaterialParam(HModel model, u32 param, const float *value);
// Opacity 0..255, passed on to children that inherit it; ignored until built.
void ModelSetOpacity(HModel model, u32 opacity);
// 0 means the skeleton's default; +infinity never draws the impostor.
void ModelSetImpostorDistance(HModel model, float distance);

// --- Action points and links ------------------------------------------------------
void ModelFindActionPoints(HModel model, u32 id, CArray<MathVec3> *positions, CArray<MathVec3> *seconds);
void ModelEnumActionPointIds(HModel model, CArray<u32> *ids);
// Kind 2 only: the one action point of the radius id; 0 otherwise.
u32 ModelGetActionPoint(HModel model, u32 kind, MathVec3 *position, float *radius);
void ModelLink(HModel parent, u32 actionPointId, HModel child, u32 linkFlags);
void ModelUnlink(HModel parent, u32 actionPointId, HModel child);

// --- Sequences --------------------------------------------------------------------
// Play flags: start at the end, no cross-fade, keep a sequence already playing
// (mdlint.h names the bits); the others are kept for the sequence's users.
struct ModelSeqMarker;
struct ModelSequenceInfo {
    u32 id;
    float duration; // seconds
    float speed;
};
struct ModelSeqFallback {
    u32 id;
    u32 fallback; // 0xFFFFFFFF none
};
// Plays a sequence record (by its index among the skeleton's sequences) as
// the base, cross-fading from the one before over 0.2 s.
void ModelPlaySequence(HModel model, u32 sequenceIndex, u32 flags);
// The first record of the id; else of its fallback; else record 0.
void ModelPlaySequenceById(HModel model, u32 sequenceId, u32 flags);
// Blends a second sequence over the base for `blendTime` seconds with its
// ramps, weighing at most `blendRatio` (0, 1]; ignored while one runs.
void ModelBlendSequence(HModel model, u32 sequenceIndex, float startTime, float blendTime, float rampInTime,
                        float rampOutTime, float blendRatio);
// The records sharing an id: their count and the first's index (0 and where
// it would be when none has it).
void ModelFindSequences(HModel model, u32 sequenceId, u32 *seqCount, u32 *seqStartIndex);
void ModelGetSequenceInfo(HModel model, u32 sequenceIndex, ModelSequenceInfo *data);
// The markers of a record (null and 0 for an index beyond them).
const ModelSeqMarker *ModelGetSequence(HModel model, u32 sequenceIndex, u32 *count);
// Appends every record's id in record order.
void ModelEnumSequenceIds(HModel model, CArray<u32> *sequenceArray);
// The program's fallback ids, once.
void ModelSetSequenceFallbacks(u32 pairCount, const ModelSeqFallback *pairs);
// Extra layers: the bones of the id's deformer list follow the id's first
// record with the weight (0..1).
void ModelStartSequenceLayer(HModel model, u32 sequenceId, float weight, u32 flags);
void ModelSetSequenceLayerPosition(HModel model, u32 sequenceId, float position);
void ModelStopSequenceLayer(HModel model, u32 sequenceId);

// --- Frame ----------------------------------------------------------------------
// Advances the model system by one frame: the model clock, and every ten
// seconds of model clock the purge of model data no longer in use.
void ModelSystemUpdate(float seconds);
// Advances the model by `seconds`, chooses its level of detail, places it
// and appends its renderer models to `renderList` (may be null: advanced,
// nothing placed or appended). The renderer models stay the model's.
void ModelUpdate(HModel model, float seconds, CArray<HGrModel> *renderList, u32 renderFlags);

// --- Placement -----------------------------------------------------------------
void ModelSetPosition(HModel model, const MathVec3 &position, const MathVec3 &forward, const MathVec3 &up);
void ModelSetPositionForward(HModel model, const MathVec3 &position, const MathVec3 &forward);
void ModelSetPositionOnly(HModel model, const MathVec3 &position);
void ModelSetScale(HModel model, float scale);
float ModelGetScale(HModel model);
// The three rows of the world matrix of that placement, each rotation
// element multiplied by the scale.
void ModelGetTransformVectors(const MathVec3 &position, const MathVec3 &forward, const MathVec3 &up, float scale,
                              MathVec4 rows[3]);
void ModelToggleDebugFlag();
// The longest remaining lifetime (seconds) of the particle effects of the
// model and of every model linked to it; with `stop`, each of them stops
// emitting (and hides its geometry).
float ModelGetEffectsTimeLeft(HModel model, u32 stop);
// Stores a sound script value of the model and passes it to every sound of
// the model (nothing when the id already has that value).
void ModelSetSoundValue(HModel model, u32 id, u32 value);
void ModelSetWind(const MathVec3 &wind);

// --- Views (the camera of the models being updated) -----------------------------------
// Replaces the top view with one from `eye` along `direction`.
void ModelPushView(float eyeX, float eyeY, float eyeZ, float dirX, float dirY, float dirZ);
void ModelDuplicateView();
void ModelPopView();
constexpr u32 MODEL_VIEW_ABUSE = 9;

// --- Inside the model system and tests ------------------------------------------------
i32 IModelGetClock();
// The geometry level of detail (1, 2 or 4) of a model's last update.
u32 IModelGetDetail(HModel model);
u32 IModelGetFadeAlpha(HModel model);
u32 IModelGetFlags(HModel model);
HGrModel IModelGetGrModel(HModel model);
u32 IModelGetLiveCount();
// The instance's effect ids (four, largest first, 0 empty), material mode
// and effect model type.
void IModelGetEffectIds(HModel model, u8 ids[4]);
u32 IModelGetMaterialMode(HModel model);
// The sequence index and play flags of the last ModelPlaySequence; false
// when none was played.
bool IModelGetPlayedSequence(HModel model, u32 *seqIndex, u32 *flags);
// Tests: the observer hears, in order, every call that changes what a model
// plays or shows: "ModelPlaySequence <index> <id> <flags>",
// "ModelBlendSequence <index> <id> <start> <blend> <ramp in> <ramp out>
// <ratio>", "ModelAddEffect <id>", "ModelRemoveEffect <id>",
// "ModelStartSequenceLayer <id> <flags>", "ModelStopSequenceLayer <id>"
// (ids in hex, times in seconds). Null stops it.
using IModelCallObserver = void (*)(HModel model, const char *call);
void IModelObserveCalls(IModelCallObserver observer);
// Back to the start: clock, purge counter, views, switches; every record
// destroyed. The sequence fallbacks the program set before main stay.
void IModelResetForTests();


// --- Collision layers (the geometry's collision geosets, numbered from 1) -------------
// Height of the layer under `point`: a cast from 12000 units above along +z
// with `radius`; 1 with *height on a hit, 0 otherwise (a layer beyond the
// count too).
u32 ModelQueryCollisionHeight(HModel model, const MathVec3 &point, u32 layer, float radius, float *height);
// The first layer, in order, that the cylinder from `start` towards `end`
// meets within *distance: 1 with *distance lowered and *layer set; 0 with
// *layer 0.
u32 ModelQueryCollisionDist(HModel model, const MathVec3 &start, const MathVec3 &end, float radius, float *distance,
                            u32 *layer);
// The world-space triangles of the layer under `point` as a geoset in
// *geoset, remade only when their checksum changes: 1 when the geoset
// changed (null and checksum 0 when nothing is met), 0 when it stayed.
u32 ModelQueryCollisionGeoset(HModel model, const MathVec3 &point, u32 layer, float radius, HGrGeoset *geoset,
                              u32 *checksum, u32 *geosetChanged);
