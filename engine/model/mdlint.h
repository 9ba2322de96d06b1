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
#include "engine/gr/grstreak.h"
#include "engine/model/mdllater_standin.h"
#include "engine/model/mdlload.h"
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
    CArray<HGrMaterial> m_opaqueMtls; // one per material record (stand-in sets)
    HGrTexture m_blitTextures[MODEL_NUM_TEX_BLITIDS] = {};
    u32 m_effectModelType = 0;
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
// Workers of the effect, material mode and material parameter calls.
void ModelEffectIdsAdd(CModel *model, u32 id);
void ModelEffectIdsRemove(CModel *model, u32 id);
// 1 for modes 0..2 (stored), 0 and no change for any other.
u32 ModelApplyMaterialMode(CModel *model, u32 mode);
void ModelSetMaterialParamSlot(CModel *model, u32 param, const float *value);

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

