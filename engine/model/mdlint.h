// Inside the model system: the instance record behind HModel and the
// operations its parts share.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/mathutil.h"
#include "engine/gr/grlight.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmatrix.h"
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
    CArray<ActionPoint> m_actionPoints;
    CArray<HGrMaterial> m_opaqueMtls; // one per material record (stand-in sets)
    HGrTexture m_blitTextures[MODEL_NUM_TEX_BLITIDS] = {};
    u32 m_effectModelType = 0;
    u32 m_visibilityMask = 0xFFFFFFFF;
    u32 m_opacity = 255;
    u32 m_fadeAlpha = 255;
    u32 m_flags = 0;
    u32 m_updateFlags = 0;
    float m_submodelColor[4] = {0.4f, 0.4f, 0.5f, 1.0f};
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

// Building an instance into its renderer model (or its placeholder).
void IModelBuild(CModel *model);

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

// Impostor records (built later): 0, no impostor.
u32 IMdlImpostorCreate(CModelGeom *geom, CModelSkel *skel, const MathVec3 &position, const MathVec3 &forward,
                       const MathVec3 &up, u32 angles, u32 flags);
