// The animated 3-D character of the character screens: on a selector card,
// in the pregame scene and in character creation. A player composite built
// from a packed appearance word, its model, the equipment components, a
// fade, and seven lists of animation sequence ids to choose from.
//
// Reference counted: the creator holds the first reference; the model goes
// with the last. One model at a time may be the current one: its composite
// is the system's current player composite, and destroying that model
// clears the current composite. Client thread only.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/mathutil.h"
#include "engine/gr/grmodel.h"
#include "engine/model/model.h"
#include "vx/composite/composite.h"

// Sequence lists of a character model.
constexpr u32 UI_CH_MODEL_SEQUENCE_LISTS = 7;
// The list a new model starts, and the one an empty list falls back to.
constexpr u32 UI_CH_MODEL_SEQUENCE_STAND = 1;
// Flags of the model.
constexpr u32 UI_CH_MODEL_FLAG_RANDOM_START = 0x1;
// The model effect a highlighted character shows.
constexpr u32 UI_CH_MODEL_EFFECT = 4;
// Fading speed: opacity units per second.
constexpr float UI_CH_MODEL_FADE_RATE = 4.0f;

class UiChModel {
public:
    // A new model with one reference and no composite until SetAppearance.
    static UiChModel *Create();
    void AddRef();
    void Release();

    void SetAppearance(u32 appearance);
    void SetComponent(u32 compositeId, u32 color, u32 third);
    void ClearComponents();
    // Stores the item of an equipment slot (0..8) and redresses that slot.
    void SetItem(u32 itemId, u32 slot);
    // Dresses the character in the chapter's starting equipment of its
    // profession, in `color` when that is one of the dye colours, else in a
    // random one.
    void SetStarterEquipment(u32 chapter, u32 color);
    // Links a model of an archive file to the character at the file's
    // attach point, when it builds.
    void LoadFile(u32 fileId);
    void SetPosition(const MathVec3 &position, const MathVec3 &forward);
    // Replaces sequence list `list`.
    void SetSequenceIds(u32 list, u32 count, const u32 *ids);
    // Plays a random sequence of a random id of the list (the stand list's
    // first id when the list is empty).
    void StartSequence(u32 list, u32 flags);
    // The next update starts the sequence at a random point of its first
    // half, so that characters side by side do not move in step.
    void RandomizeStart();
    // Fades, advances and poses the model; its renderer models (held until
    // the next update) are appended to `models` when given.
    void Update(float seconds, CArray<HGrModel> *models);
    void GetModels(CArray<HGrModel> *models) const;
    // The heights of the character at the smallest and largest body size,
    // and its height now; zeros before the model is built and updated.
    void GetBounds(float heights[2], float *span);
    // The vertical extent of the character's body in its current pose, drawn
    // yet or still waiting for its textures; false before it is built.
    bool GetPoseExtent(float zRange[2]) const;
    float GetScale() const;
    // The action points of an id, when the model is built.
    void FindActionPoints(u32 id, CArray<MathVec3> *positions, CArray<MathVec3> *seconds) const;
    void ApplyEffect();
    // Makes this the current model and its composite the current one.
    void MakeCurrent();

    void SetTargetOpacity(float opacity) { m_targetOpacity = opacity; }
    void SetEffectOn(bool on) { m_effectOn = on; }
    u32 GetAppearance() const { return m_appearance; }
    HComposite GetComposite() const { return m_composite; }
    HModel GetModel() const { return m_model; }
    bool HasLinkedFile() const { return m_linked != nullptr; }
    float GetOpacity() const { return m_opacity; }
    float GetTime() const { return m_time; }
    u32 GetRefCount() const { return m_refCount; }

protected:
    UiChModel();
    virtual ~UiChModel();

private:
    void ReleaseModels();

    u32 m_refCount;
    u32 m_appearance;
    HComposite m_composite;
    u32 m_flags;
    MathVec3 m_forward;
    CArray<HGrModel> m_models{64};
    bool m_effectOn;
    u32 m_items[ITEM_EQUIP_SLOTS];
    HModel m_linked;
    HModel m_model;
    float m_targetOpacity;
    float m_opacity;
    MathVec3 m_position;
    CArray<u32> m_sequence[UI_CH_MODEL_SEQUENCE_LISTS];
    float m_time;
    float m_duration;
    u32 m_sequenceIndex;
};

// --- Inside the interface and tests -------------------------------------------
// Character models alive, and the current one (null: none).
u32 IUiChModelGetLiveCount();
UiChModel *IUiChModelGetCurrent();
