// The character view: the agent view of a character (player characters,
// heroes, henchmen and monsters alike). It owns what the player sees of the
// character: its animated model, the health bar and the pointer over its
// head, its opacity fade, its name and name colour, and the queues of
// actions, effects and triggers that later play on it. The cached
// character data of the agent (avchardata.h) survives the view; the
// view keeps a copy, m_dataVisible, that shows the state as far as the
// played effects have got.
#pragma once

#include "base/rtl/list.h"
#include "engine/gr/grdynaset.h"
#include "vx/agentview/avanimset.h"
#include "vx/agentview/avchardata.h"
#include "vx/agentview/avtrigger.h"
#include "vx/agentview/avview.h"
#include "vx/composite/composite.h"

// m_viewFlags bits.
enum : u32 {
    CHAR_VIEW_COMBAT = 0x1,
    CHAR_VIEW_LINK_EFFECT = 0x2,
    CHAR_VIEW_CONTROLLED = 0x4,
    CHAR_VIEW_DEAD = 0x8,
    CHAR_VIEW_EMOTE_PROP = 0x40,
    CHAR_VIEW_DANCER = 0x80,
    CHAR_VIEW_ALT_COSTUME = 0x200,
    CHAR_VIEW_TINT = 0x400,
    CHAR_VIEW_GLOW = 0x800,
    CHAR_VIEW_EMBLEM_HIDDEN = 0x1000,
    CHAR_VIEW_HIT_FLASH = 0x2000,
    CHAR_VIEW_IN_WATER = 0x4000,
    CHAR_VIEW_DEEP_WATER = 0x8000,
    CHAR_VIEW_DEATH_PENDING = 0x10000,
    CHAR_VIEW_PARTY_ALLY = 0x20000,
    CHAR_VIEW_KNEELING = 0x40000,
    CHAR_VIEW_SEQ_RESTART = 0x100000,
    CHAR_VIEW_SEQ_CHANGED = 0x200000,
    CHAR_VIEW_FOCUS = 0x400000,
};

// The character view's trigger types.
enum : u32 {
    CHAR_TRIGGER_ALERT_END = 1,
    CHAR_TRIGGER_RELEASE = 2,
    CHAR_TRIGGER_ANIM_END = 3,
    CHAR_TRIGGER_ATTACK_START = 4,
    CHAR_TRIGGER_CAST_START = 5,
    CHAR_TRIGGER_IMPACT = 6,
    CHAR_TRIGGER_SECOND_STRIKE = 7,
    CHAR_TRIGGER_IMPACT_LEAD = 8,
    CHAR_TRIGGER_IDLE = 9,
    CHAR_TRIGGER_FOOTSTEP = 10,
    CHAR_TRIGGER_HIT_FLASH_END = 13,
    CHAR_TRIGGER_LANDING = 14,
    CHAR_TRIGGER_PICKUP = 16,
    CHAR_TRIGGER_SWING = 18,
    CHAR_TRIGGER_GET_UP = 19,
    CHAR_TRIGGER_LINK_END = 21,
};
// A flush that needs more rounds than this is a fault of the view's own
// code.
constexpr u32 CHAR_FLUSH_ROUNDS = 100;

// UI message: the focus agent's character has died (no payload).
constexpr u32 UI_MSG_FOCUS_CHAR_DIED = 0x1000008b;

// Class flag: the class's characters show idle emotes.
constexpr u32 CHAR_CLASS_FLAG_IDLE_EMOTES = 0x200;

// The animation index of no animation.
constexpr u32 CHAR_ANIM_NONE = 63;
// No held item.
constexpr u8 CHAR_ITEM_TYPE_NONE = 46;

// The health bar: 27 x 3 units, four quads.
constexpr float CHAR_BAR_LENGTH = 27.0f;
constexpr u32 CHAR_BAR_VERTICES = 16;
// The health bar is drawn between these distances from the eye.
constexpr float CHAR_BAR_NEAR = 100.0f;
constexpr float CHAR_BAR_FAR = 3000.0f;

class CCharView : public CAgentView {
public:
    // Agent id 0 builds the bare view of the interface mannequin: no model,
    // no data, no animation.
    CCharView(u32 agentId, u32 kindMask, u32 charClass, u8 allegiance, u32 playerId);
    ~CCharView() override;

    void SelectStyle(bool highlighted, AvSelectStyle *out) override;
    void GetLabels(AvLabel *name, AvLabel *title) override;
    void Update(float seconds) override;
    void FlushQueues() override;
    bool HitTest(const MathVec3 &origin, const MathVec3 &direction, float *distance) override;
    bool AnimateAndCollect(bool culled, float seconds, CArray<HGrModel> *models) override;
    u32 MatchFlags(u32 mask, float *score) override;
    void OnTrigger(IAgentView::CTrigger *trigger) override;

    void SetAlphaTarget(float alpha, u32 milliseconds);
    void SetFocus(bool on);
    const char16_t *GetDisplayName();
    u32 GetNameColour(u32 variant);
    float GetShownHealth() const;
    // Change the cached record and the shown copy at once, without an
    // effect; the level and professions are broadcast.
    void SetLevel(u8 level);
    // The shown primary (0) or secondary (1) profession; a monster class
    // that has a profession of its own shows it when no primary is known.
    u32 GetShownProfession(u32 which) const;
    void SetProfessions(u8 primary, u8 secondary);
    void SetStatCurrent(u32 stat, float current);
    void SetPose(u8 pose);

    // --- Animations (avcharanim.cpp) ---
    // The transformation's set when transformed, else the own model's.
    IAgentView::CAnimSet *GetAnimSet() const;
    // The animation's sequence for the weapon style, at its own speed.
    void PlayAnimation(u32 anim);
    // The one place m_animation changes; duration +infinity plays the
    // sequence at its own speed, else fits it to the duration.
    void StartAnimation(u32 anim, u32 seqId, i32 seqIndex, float duration);
    void StartSequence(u32 seqId, i32 seqIndex, float duration);
    // Hands a pending sequence change to the model (once a frame).
    void ApplySequenceChange();
    // The movement animation, or CHAR_ANIM_NONE standing still.
    u32 ChooseMovementAnimation();
    u32 ChooseIdleAnimation();
    u32 ChooseStance();
    void OnAnimationEnd(u32 anim);
    // Enters or prolongs the combat stance (4 s).
    void SetAlert();
    void ClearAlert(bool fromTimeout);
    // Cinematic sequences: refused (false) above the scripted priority or
    // when the model lacks the id.
    bool PlayScriptedSequence(u32 seqId, bool loop, u32 variant);
    void StopScriptedSequence();
    void StartSequenceLayer(u32 seqId, bool loop);
    void StopSequenceLayer(u32 seqId);
    void SetSequenceLayerPosition(u32 seqId, float position);
    void SetKneelPose(bool on);

    // --- Triggers (avchartrigger.cpp) ---
    IAgentView::CTrigger *AddTrigger(float delay, u32 type, u32 value, void *object);
    IAgentView::CTrigger *FindTrigger(u32 type);
    // The first not being delivered.
    IAgentView::CTrigger *FindPendingTrigger(u32 type);
    // Cancels the pending triggers of the type that carry no actions.
    void CancelTriggers(u32 type);
    void CancelFirstTrigger(u32 type);
    // Fires or drops every trigger in the list by its type's flush rule.
    void FlushTriggers();
    // The next idle fidget, at a random delay.
    void ArmIdleTrigger();

    // One quad of the bar: its span [a, a + w) of the bar, its texture start
    // and its texture row.
    struct BarQuad {
        float a, w, column;
        u32 row;
    };
    // The four quads of a shown fraction.
    static void BarQuads(float fraction, BarQuad out[4]);

    CList<IAgentView::ActionChar> m_actionQueue{&IAgentView::ActionChar::m_link0};
    CList<IAgentView::ActionChar> m_actionSidelineQueue{&IAgentView::ActionChar::m_link0};
    u32 m_animation = CHAR_ANIM_NONE;
    float m_animScale = 1.0f;
    float m_attackInterval = 0;
    float m_attackModifier = 1.0f;
    u32 m_charClass;
    u32 m_transformClass = 0;
    IAgentView::CAnimSet *m_animSet = nullptr;
    HComposite m_composite = nullptr;
    IAgentView::CAnimSet *m_animSetTransform = nullptr;
    IAgentView::CCharData *m_data = nullptr;
    IAgentView::CCharData m_dataVisible;
    CList<IAgentView::EffectChar> m_effectQueue{&IAgentView::EffectChar::m_link0};
    float m_alpha = 1.0f;
    float m_alphaRate = 0;
    float m_alphaTarget = 1.0f;
    u32 m_animFlags = 0;
    u32 m_viewFlags = 0;
    struct {
        HGrDynaset dynaset = nullptr;
        HGrModel bar = nullptr;
        HGrModel pointer = nullptr;
        float shown = 1.0f;
        u32 highlighted = 0;
    } m_healthBar;
    u32 m_playerId;
    float m_seqDuration = 0;
    u32 m_seqId = 0;
    i32 m_seqIndex = -1;
    CList<IAgentView::CTrigger> m_triggerList{&IAgentView::CTrigger::m_ownerLink};
    u8 m_marker = 0;
    u8 m_allegiance;
    u8 m_weaponSound = 0;
    u8 m_attackStreak = 0;
    u16 m_activeSkill = 0;
    u8 m_weaponStyle = 0;
    u8 m_mainHandType = CHAR_ITEM_TYPE_NONE;
    u8 m_offHandType = CHAR_ITEM_TYPE_NONE;
    u16 m_mainHandItem = 0;
    u16 m_offHandItem = 0;

private:
    // Takes the animation set once the model is built: true when it did.
    // The composite of the character's own appearance (a player's body, a
    // monster's class) with its model and scale.
    void BuildModel(const u32 *record);
    bool TakeAnimSet();
    void EnterAnimation(u32 anim);
    void OnIdleTrigger();
    // Every queued action completes at once (the character died).
    void CompleteAllActions();
    void BuildBar(float fraction, u32 highlighted);
    void DrawBar(const MathVec3 &point, CArray<HGrModel> *models);
    u32 ClassFlags() const;
    bool IsPlayer() const { return m_playerId != 0; }
};
