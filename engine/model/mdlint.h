// Inside the model system: the instance record behind HModel and the
// operations its parts share.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/mathutil.h"
#include "engine/gr/grcloth.h"
#include "engine/gr/grcloud.h"
#include "engine/gr/grlight.h"
#include "engine/gr/grlightning.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmatrix.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtex.h"
#include "engine/gr/grstreak.h"
#include "engine/model/mdldiag.h"
#include "engine/model/mdlimpostor.h"
#include "engine/model/mdlpreload.h"
#include "engine/model/mdleffects.h"
#include "engine/model/mdlload.h"
#include "engine/model/mdlmtls.h"
#include "engine/model/model.h"
#include "engine/sound/soundplay.h"

// Update flags.
enum : u32 {
    MODEL_UPDATE_DETAIL_MASK = 0x7,
    MODEL_UPDATE_CLOTHS_REDUCED = 0x8,
    MODEL_UPDATE_FADE_PENDING = 0x10,
    MODEL_UPDATE_TEXTURES_READY = 0x20,
    MODEL_UPDATE_CLOUDS_HIDDEN = 0x40,
    MODEL_UPDATE_GEOMETRY_HIDDEN = 0x80,
};

// Play flags of a sequence state (the other bits are kept for their users).
constexpr u32 SEQ_FLAG_END = 0x1;        // start at the end tick
constexpr u32 SEQ_FLAG_NO_BLEND = 0x2;   // no cross-fade; no smoothing at the loop seam
constexpr u32 SEQ_FLAG_PLAY_ONCE = 0x4;  // rest on the end tick; no smoothing at the loop seam
constexpr u32 SEQ_FLAG_FROZEN = 0x8;     // the time does not advance
constexpr u32 SEQ_FLAG_KEEP = 0x10;      // a sequence already playing is not restarted

// Model flags of the animation.
constexpr u32 MODEL_FLAG_EFFECT_MODEL_POSED = 0x400; // the effect model takes the bone transforms too
constexpr u32 MODEL_FLAG_KEEP_COLORS = 0x1000;       // submodel colours are left as they are
constexpr u32 MODEL_FLAG_BLENDING = 0x10000;         // a blend of ModelBlendSequence is running
constexpr u32 MODEL_FLAG_ALWAYS_STEP = 0x40000;      // stepped even when nothing is dirty

// A sequence playing on a model: its flags, its time on the sequence's
// skeleton timeline and the sequence (an index into the skeleton's
// sequences, so that a skeleton read again leaves nothing dangling).
struct ModelSeqState {
    u32 flags;
    i32 time;
    u32 sequence;
};

// A layer: a sequence that drives one bone with a weight.
struct ModelSeqLayer {
    ModelSeqState state;
    u32 bone; // from 0
    float weight;
};

class CModel : public CRefObject {
public:
    // A sound of the model and its offset in model space.
    struct Sound {
        HSound sound;
        MathVec3 offset;
    };
    struct SoundValue {
        u32 id;
        u32 value;
    };
    // A linked child and the handle by which the parent keeps it alive.
    struct Child {
        CModel *model;
        HModel handle;
    };
    struct ActionPoint {
        MathVec3 position;
        MathVec3 second;
        u32 enabled;
        u32 reserved;
        CArray<Child> *children;
    };

    // A particle cloud of the instance, one per geometry cloud.
    struct Cloud {
        u32 enabled;
        HGrCloud cloud;
    };

    CModel(CModelSkel *skel, CModelGeom *geom, u32 flags, const MathVec3 &position);
    ~CModel() override;

    CModelGeom *m_geom = nullptr;
    CModelSkel *m_skel = nullptr;
    MathVec3 m_position = {0, 0, 0};
    MathVec3 m_forward = {0, 1, 0};
    MathVec3 m_up = {0, 0, -1};
    float m_scale = 1.0f;
    HGrModel m_grModel = nullptr;
    HGrModel m_effectModel = nullptr;
    u32 m_impostorId = 0;
    float m_impostorDistanceSq = 0;
    i32 m_fadeInStart = 0;
    i32 m_linkedChildCount = 0;
    CArray<HGrLight> m_lights;
    CArray<Cloud> m_clouds;
    CArray<u32> m_emitterIds; // the renderer's index of each geometry emitter in its cloud
    CArray<HGrCloth> m_iCloths;
    CArray<HGrLightning> m_lightnings;
    CArray<HGrStreak> m_streaks;
    CArray<u32> m_streakWords; // MODEL_STREAK_WORDS per streak emitter definition
    i32 m_cloudTicks = 0;
    float m_materialParams[4][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0.4f, 0.4f, 0.5f, 1.0f}};
    u8 m_effectIds[4] = {}; // descending, 0 an empty slot
    u32 m_materialMode = 0;
    // The sequence record asked for last and its play flags (playback
    // itself is built later).
    bool m_seqPlayed = false;
    u32 m_seqIndex = 0;
    u32 m_seqFlags = 0;
    CArray<ActionPoint> m_actionPoints;
    // The material set of the instance's effect key and the translucent one
    // (key 1) it draws with while fading; the material index of every
    // renderer submodel, in the order of the build.
    CModelMtls *m_iOpaqueMtls = nullptr;
    CModelMtls *m_iTranslucentMtls = nullptr;
    CArray<u32> m_componentMtls;
    HGrTexture m_blitTextures[MODEL_NUM_TEX_BLITIDS] = {};
    u32 m_effectModelType = 0;
    // Sequences: the base, the one blended from, the timed blend, the layers.
    ModelSeqState m_baseSeq = {0, 0, 0};
    ModelSeqState m_blendSeq = {0, 0, 0};
    i32 m_blendElapsed = 0;
    float m_blendFactor = 0;
    i32 m_blendDuration = 0;
    i32 m_rampIn = 0;
    i32 m_rampOut = 0;
    CArray<ModelSeqLayer> m_seqLayers{12};
    u32 m_visibilityMask = 0xFFFFFFFF;
    u32 m_opacity = 255;
    u32 m_fadeAlpha = 255;
    u32 m_flags = 0;
    u32 m_updateFlags = 0;
    CArray<Sound> m_eventSounds{16};
    CArray<SoundValue> m_soundValues{32}; // sorted by id
    CArray<Sound> m_modelSounds{16};
};

// The instance behind a handle; asserts "iModel" when there is none.
CModel *IModelFind(HModel model);
// A new handle on an instance (the parent's reference on a linked child).
HModel IModelHandle(CModel *model);

// Destroys the unused records whose expiry has passed (all of them with
// `all`).
void IModelPurgeUnused(bool all);

// The keep-unused switch back to off (tests).
void IModelKeepUnusedReset();

// Building an instance into its renderer model (or its placeholder).
void IModelBuild(CModel *model);

// Material parameters: 1 and 2 the lightning source and target positions,
// 3 the submodel colour.
constexpr u32 MODEL_PARAM_SUBMODEL_COLOR = 3;
constexpr u32 MODEL_MATERIAL_PARAMS = 4;

// Words kept per streak emitter definition: its 1-based colour track, then
// the emitter's state.
constexpr u32 MODEL_STREAK_WORDS = 7;
// The emitter shape that draws particles from a parent model's surface.
constexpr u32 MODEL_EMITTER_FROM_PARENT = 2;
// Hands the submodels (geosets and cloths) the materials of the opaque set,
// or of the translucent set while the fade alpha is below 255 and no
// effect keeps the opaque one.
void IModelBindMaterials(CModel *model);

// Workers of the effect, material mode and material parameter calls.
void ModelEffectIdsAdd(CModel *model, u32 id);
void ModelEffectIdsRemove(CModel *model, u32 id);
// 1 for modes 0..2 (stored), 0 and no change for any other.
u32 ModelApplyMaterialMode(CModel *model, u32 mode);
void ModelSetMaterialParamSlot(CModel *model, u32 param, const float *value);

// Makes the geometry's three geosets of every submodel (levels 0, 1 and 2,
// all submodels of a level together) unless they exist.
void IModelMakeGeosets(CModelGeom *geom);

// Makes the clouds with their emitters, the cloths, lightnings and streaks
// of the instance and appends them, with their material indices, to the
// renderer model's components; false (logged) when the renderer refused one.
bool IModelBuildEffectParts(CModel *model, CArray<const void *> *components, CArray<u32> *materials);
void IModelReleaseEffectParts(CModel *model);
// Points the child's parent-surface emitters at the parent's renderer model
// (or at none).
void IModelAttachEmitters(CModel *parent, CModel *child, bool attach);

// Link and unlink by pointer; opacity and fade alpha by pointer.
void IModelLink(CModel *parent, u32 actionPointId, CModel *child, u32 linkFlags);
void IModelUnlink(CModel *parent, u32 actionPointId, CModel *child);
void IModelSetOpacity(CModel *model, u32 opacity);
void IModelSetFadeAlpha(CModel *model, u32 alpha);

// The world matrix of a placement (rows with the translation in column 3).
void IModelWorldMatrix(const MathVec3 &position, const MathVec3 &forward, const MathVec3 &up, float scale,
                       bool oriented, GrMatrix *matrix);

// The eye of the top view; its billboard matrices and the stack's depth;
// back to one entry.
const MathVec3 &IModelViewEye();
void IModelViewGet(float spherical[3][4], float cylindrical[3][4], u32 *depth);
void IModelViewReset();

// Starts the model-wide sounds of the skeleton (creation flag 0x4: none).
void IModelStartSounds(CModel *model);
// Moves the model's sounds to its placement, dropping those that ended.
void IModelRefreshSounds(CModel *model);


// --- Sequences, pose and animated properties ----------------------------------------
// The skeleton whose tracks a sequence of the model uses (its own or one of
// its lineage).
CModelSkel *IModelSeqSkel(const CModel *model, const ModelSequence &sequence);
// Whether the model's skeleton has the sequence of a state.
inline bool IModelSeqValid(const CModel *model, const ModelSeqState &state) {
    return state.sequence < model->m_skel->m_sequences.m_count;
}
// The interval index and fraction of time t among n >= 2 increasing key
// times (i32 each, read unaligned).
float ModelKeyFind(const void *keyTimes, u32 keyCount, i32 t, u32 *key);
// The last key at or before t (0 before the first).
u32 ModelKeyIndex(const void *keyTimes, u32 keyCount, i32 t);
// Normalised linear interpolation of two quaternions along the shorter arc.
MathVec4 ModelQuatNlerp(const MathVec4 &q0, const MathVec4 &q1, float f);
// The first record with the id (or where it would be) and how many share it.
u32 ModelFindSequenceRange(const CModelSkel *skel, u32 id, u32 *count);
// Plays a sequence record of the model's skeleton.
void ModelPlaySequenceRecord(CModel *model, u32 sequence, u32 flags);
// Passes the base sequence on to the children that follow it.
void ModelPropagateSequence(CModel *model, u32 sequenceId);
// Plays by id: the first record of the id, of its fallback, or record 0.
void IModelPlaySequenceId(CModel *model, u32 sequenceId, u32 flags);
// Attaches the model a model event names (kind 0) with the link flags.
void IModelAttachEventModel(CModel *model, const ModelModelEvent &event, u32 linkFlags);
// The timed-blend weight at `elapsed` of a blend of `duration` with its ramps.
float IModelTransitionWeight(i32 elapsed, i32 duration, i32 rampIn, i32 rampOut);
// Bone levels the pose opens at most on the world transform stack.
constexpr u32 MODEL_MAX_BONE_DEPTH = 20;
// Advances the model's sequences; the blend weight of the step.
float IMdlSequencesAdvance(CModel *model, i32 ticks);
// Poses the bones, action points and texture transforms with that weight.
void IMdlPose(CModel *model, float weight);
// The animated properties, in the order the animation step runs them.
void IMdlAnimSubmodelColors(CModel *model);
// The shader constants of the binary materials, from their tracks.
void IMdlAnimMaterialConstants(CModel *model);
void IMdlAnimVisibility(CModel *model);
// Whether any particle or emitter is alive.
u32 IMdlAnimClouds(CModel *model, i32 ticks);
void IMdlAnimCloths(CModel *model, i32 ticks, u32 renderFlags);
void IMdlAnimLightningsAndStreaks(CModel *model, i32 ticks);
void IMdlAnimLights(CModel *model);
// The wind given to clouds and cloths.
const MathVec3 &IModelGetWind();
// The fallback table back to none (a test that set its own).
void IModelSeqFallbacksReset();

// Hands a call to the tests' observer (IModelObserveCalls), formatted as
// printf does; costs one atomic load while none listens.
void IModelNoteCall(HModel model, const char *format, ...) __attribute__((format(printf, 2, 3)));
