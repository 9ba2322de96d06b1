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
#include "engine/sound/soundplay.h"
#include "vx/agentview/avanimset.h"
#include "vx/agentview/avcharaction.h"
#include "vx/agentview/avchardata.h"
#include "vx/agentview/avcharmodel.h"
#include "vx/agentview/avshadow.h"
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

struct ConstSkill;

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
    // The attack interval (seconds) and its speed factor, both finite and
    // nonzero.
    void SetAttackSpeed(float interval, float modifier);
    void SetFocus(bool on);
    // The party-ally bit again, after the party changed; an alert view's
    // count in the party's combat follows it.
    void RefreshPartyState();
    // A voice line at the character, ignored while the last still plays;
    // sound flag 0x10000 lets it drive the mouth.
    void PlayVoice(const char16_t *fileName, u32 soundFlags);
    // The mouth follows the level of a sound the caller started, until it
    // ends or StopLipSync.
    void StartLipSync(HSound sound);
    void StopLipSync();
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

    // --- Effects (avchareffect.cpp, codes in avchareffect.h) ---
    // The creators, one per effect code: each records at once what the
    // cached data is to hold, then queues the effect that shows it, bound
    // to the last action when there is one. Values the view cannot take
    // are logged and change nothing.
    void EffectAura(u32 aura, u32 on);                                    // 0
    void EffectCamera();                                                  // 1
    // amount: a fraction of the maximum, at most 0 unless flags has 0x2.
    void EffectDamage(u32 source, float amount, u32 skill, u32 flags);    // 2
    // Marker 0 clears the marker at once.
    void EffectMarker(u32 marker);                                        // 3
    void EffectValueText(u32 value);                                      // 4
    void EffectColourText(u32 colour, u32 value);                         // 5
    void EffectLevel(u32 level);                                          // 6
    void EffectAttackResult(u32 attacker, u32 result);                    // 7
    void EffectAllegiance(u32 allegiance);                                // 8
    void EffectModel(u32 target, u32 effectId);                           // 9
    // On the mannequin: an effect model on the ground, played at once when
    // no action holds it.
    void EffectGroundModel(float x, float y, u32 plane, u32 effectId, u32 value, float seconds, u32 tint); // 10
    void EffectStat(u32 source, u32 stat, float amount, u32 skill, u32 flags); // 11
    void EffectStatLimit(u32 stat, float limit, float rate);             // 12
    void EffectNumber(u32 word, i32 number);                              // 13
    void EffectStatMax(u32 stat, u32 max);                                // 14
    void EffectStatRate(u32 stat, float rate);                            // 15
    void EffectEnergy(u32 stat, float amount);                            // 16
    // The status; 17 also lays a dead character down at once.
    void EffectStatus(u32 status);                                        // 17
    void EffectChangeStatus(u32 status);                                  // 18
    void EffectKnockDown(float seconds);                                  // 19
    // A record of the code for this agent at the tail of the queue, bound
    // to the last action when there is one.
    IAgentView::EffectChar *QueueEffect(u32 code);
    // Plays the effect and frees it.
    void ApplyEffect(IAgentView::EffectChar *effect);
    // The effect pass: plays effects from the head while they are not
    // bound; true when it stopped at a bound one.
    bool ApplyUnboundEffects();
    // The number and the shown change of a health change (flags 0x2: a
    // gain).
    void ShowHealthChange(u32 source, float amount, float change, u32 skill, u32 flags);
    // A spark between this character and another: 0 hit, 1 clash, 2
    // critical.
    void AddHitSpark(u32 other, u32 kind);
    void OnStatusChanged(u32 status);
    // An effect model at this character (avcharmodule.h): file id 0 does
    // nothing; linked to the model's own attach point when it has one,
    // else a ghost at the character, with the target agent (0 none).
    void StartEffectModel(u32 fileId, u32 target);
    void StartEffectModelFile(const char16_t *fileName, u32 target);
    // The items registered as this character's are revealed with their drop
    // effect and their registrations dropped.
    void RevealOwnedItems();
    // The dance ghost of the file at the character, registered; false when
    // the file is not preloaded.
    bool AddDancer(u32 fileId);
    void OnDeath();
    void OnResurrect();
    // The hit flash (model effect 8) for 0.15 s.
    void StartHitFlash();
    void EndHitFlash();
    // The foot's (0 or 1) print on the ground, at the foot's action point
    // once the model is drawn.
    void LeaveFootprint(u32 foot);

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

    // --- Model, held items and linked models (avcharmodel.cpp) ---
    // (Re)creates the composite, model and animation set of the character's
    // own appearance; every linked model goes at once.
    void BuildModel();
    // Rebuilds the model for a new appearance, keeping the equipment.
    void RefreshModel();
    // Takes on and drops the appearance of another character class.
    void SetTransformation(u32 charClass);
    void ClearTransformation();
    // A separate copy of the current appearance for the interface; the
    // caller owns both new handles.
    void CreatePortraitModel(HModel *model, HComposite *composite);
    // The struck-material bits of an equipment slot (hit, clash and rustle
    // sounds).
    u32 GetSlotMaterial(u32 slot);
    // Records both held items (0: an empty hand) and derives the weapon
    // style and sound kind from them.
    void SetHands(u32 mainItem, u32 offItem);
    // Hand 0 main, 1 off-hand, any other an equipment slot of the composite.
    void SetHeldItem(u32 hand, u32 item);
    void RemoveHeldItem(u32 hand);
    // The item into the slot of the composite and, for slots 0 and 1, of the
    // transformation's composite.
    void SetSlotItemBoth(u32 slot, u32 item);
    // The weapon looks of the status's weapon spell, or the plain items.
    void RefreshHeldItems();
    // The main hand's look of status bit 0x8000.
    void RefreshStatusWeapon();
    // Links a model file (two models for the paired kinds) to the character
    // (CHAR_LINK_ONCE, CHAR_LINK_UNLOADED flags).
    void AddLink(u32 kind, u32 key, u32 fileId, float scale, u32 flags);
    // Removes the live links of the kind and key, letting their running
    // effects end first.
    void RemoveLink(u32 kind, u32 key);
    // Removes every link whose kind is not keepKind (CHAR_LINK_KINDS keeps
    // none); atOnce false lets running effects end first.
    void RemoveLinksExcept(bool atOnce, u32 keepKind);
    // The attach point of the character's model a link's model hangs on.
    u32 AttachPointForLink(u32 kind, HModel model, u32 index);
    // The marker model over an NPC.
    void SetNpcMarker(u32 marker);
    void ClearNpcMarker();
    // The guild emblem or team colour of players and the team tint of
    // others, from the cached data.
    void ApplyEmblemAndTint();
    void SetGuild(u32 guildId);
    void SetGuildAlways(u32 guildId);
    void SetTeamColour(u32 colourId);
    void SetEmblemVisible(bool visible);
    // A permanent colour glow.
    void SetGlow(u32 glowId);
    // Every link of the kind, whatever its key, goes (at once, or letting
    // running effects end first).
    void RemoveLinksOfKind(u32 kind, bool atOnce);
    // A non-player takes the main and off-hand items the character client
    // holds for it again.
    void TakeEquippedItems();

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

    // --- Actions (avcharaction.cpp) ---
    // The creators, one per action code: each queues its action with the
    // payload and keeps the module's last-action, off-hand and cast state.
    void QueueImpactWait();           // 0
    void QueueSecondStrikeWait();     // 1
    void QueueAttackInterrupt();      // 2
    void QueueAttack(u32 target, bool strong); // 3
    void QueueEmote(u32 key, u32 flags, u32 variant); // 5
    void QueueProfessionGesture(u32 value, u32 level); // 6
    void QueueLevelGesture(u32 key, u32 level); // 7
    void QueueRankGesture(u32 key, u32 level);  // 8
    void QueueEquip(u32 hand, u32 item);        // 9
    void QueueProjectile(const MathVec2 &point, u32 plane, float flightTime, u32 effectId, u32 landingKey); // 11
    void QueueLanding(u32 landingKey, u32 value); // 12
    void QueuePickup(u32 value);                  // 13
    void QueueCompositeRefresh();                 // 15
    void QueueSkillImpactWait();                  // 17
    void QueueSkillSecondStrikeWait();            // 18
    void QueueSkillInterrupt();                   // 19
    void QueueSkillAttack(u32 target, u32 skill); // 21
    void QueueSkillEndWait();                     // 22
    void QueueCastInterrupt();                    // 23
    void QueueCastDuration(float seconds);        // 24
    void QueueCast(u32 target, u32 skill);        // 25
    void QueueUnequip(u32 hand);                  // 27
    // Takes a record with the code, this agent and the trigger clock, at the
    // tail of the queue and of the global sequence.
    IAgentView::ActionChar *QueueAction(u32 code);
    // Plays queued actions until the queue is empty or blocked.
    void ProcessActions();
    // The per-frame step of the queue: the death waiting for the queue, the
    // blocked queue's time limit and the catch-up of old actions.
    void DriveActions();
    // Unbinds the action's effects, takes it out of every list, frees it and
    // runs the global callbacks that came to the head of the sequence.
    void CompleteAction(IAgentView::ActionChar *action);
    // Every queued and sidelined action completes (the dying animation
    // ended).
    void CompleteAllActions();
    void SidelineAction(IAgentView::ActionChar *action, bool leaveSequence);
    // The action waits on the first pending trigger of the type (made now
    // when there is none) and the queue is blocked.
    void WaitForTrigger(u32 type, IAgentView::ActionChar *action);
    // Plays an attack-like animation so that its impact falls at half the
    // interval (0.4 for the off-hand) and schedules its triggers; a
    // non-positive interval plays the sequence at its own speed.
    void PlayTimedAttack(u32 anim, u32 seqId, i32 seqIndex, bool offHand, float interval, u32 streak, u32 kind,
                         float *duration, float *impact, u32 *hitRecord);
    void AddAttackStreak(u32 streak, float seconds);
    // On the mannequin: the landing actions of the key play their effects
    // and complete (projectiles of gadgets).
    void CompleteLandingActions(u32 key);
    // The steps of FlushQueues after the effects: the queue, the triggers
    // and the sidelined actions are played out.
    void FlushActions();
    // The view goes: its actions are dropped without playing.
    void DiscardActions();
    // The triggers that time actions; false for the other types.
    bool OnActionTrigger(IAgentView::CTrigger *trigger);

    // --- Effects bound to actions (avchareffect.cpp) ---
    // Applies the effects bound to the action in their views, each with the
    // effects queued before it.
    void ApplyActionEffects(IAgentView::ActionChar *action);
    // The impact lead of an attack: the hit reaction of the last damage
    // bound to the trigger's actions plays now, without the animation when
    // a knock-down or death comes with it; returns the victim (0 none).
    u32 ImpactLeadHitReaction(IAgentView::CTrigger *trigger);
    // On the attacker's view: sound, spark and hit animation of the target.
    void HitReaction(u32 target, u32 flags, u32 kind);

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
    // Null while no shadow is shown.
    HShadow m_shadow = nullptr;
    IAgentView::CAnimSet *m_animSetTransform = nullptr;
    HComposite m_transformComposite = nullptr;
    CList<IAgentView::LinkObject> m_linkList{&IAgentView::LinkObject::m_link};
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
    HSound m_lipSyncSound = nullptr;
    u32 m_playerId;
    float m_seqDuration = 0;
    u32 m_seqId = 0;
    i32 m_seqIndex = -1;
    HSound m_voiceSound = nullptr;
    CList<IAgentView::CTrigger> m_triggerList{&IAgentView::CTrigger::m_ownerLink};
    u8 m_marker = 0;
    u8 m_allegiance;
    u8 m_weaponSound = 0;
    u8 m_attackStreak = 0;
    u16 m_activeSkill = 0;
    u8 m_weaponStyle = 0;
    u8 m_mainHandType = CHAR_ITEM_TYPE_NONE;
    u8 m_offHandType = CHAR_ITEM_TYPE_NONE;
    u32 m_mainHandItem = 0;
    u32 m_offHandItem = 0;

private:
    // Takes the animation set once the model is built: true when it did.
    // Whether the character belongs to the local party (or, outside game
    // maps, is a player or henchman).
    bool IsPartyAlly() const;
    bool TakeAnimSet();
    // Starts the standing stance again for a changed weapon style.
    void RestartStance();
    // Unlinks and releases a link's models and frees its record.
    void DestroyLink(IAgentView::LinkObject *link);
    // Marks the link ending, removed when its effects have run out; false
    // when they have already.
    bool EndLinkLater(IAgentView::LinkObject *link);
    float LinkEffectsTimeLeft(IAgentView::LinkObject *link);
    // The kind-21 trigger: the ending links of the kind and key go.
    void OnLinkEndTrigger(u32 kind, u32 key);
    bool OnMissionMarkerRow() const;
    void EnterAnimation(u32 anim);
    void OnIdleTrigger();
    void PlayDamage(IAgentView::EffectChar *effect, IAgentView::ActionChar *action);
    void PlayStatChange(IAgentView::EffectChar *effect);
    void PlayAttackResult(IAgentView::EffectChar *effect, IAgentView::ActionChar *action);
    void PlayKnockDown(float seconds);
    // Actions (avcharaction.cpp).
    void PlayAction(IAgentView::ActionChar *action);
    void PlayAttack(IAgentView::ActionChar *action);
    void PlaySkillAttack(IAgentView::ActionChar *action);
    void PlayCast(IAgentView::ActionChar *action);
    void PlayEmote(IAgentView::ActionChar *action);
    void PlayProfessionGesture(IAgentView::ActionChar *action);

    bool EnterGesture(u32 key);
    void StartSkillEffects(const ConstSkill &skill);
    bool LookupSkillAnimation(const ConstSkill &skill, u32 *seqId, i32 *seqIndex);
    void CancelAttackTriggers();
    void BroadcastSkillInterrupted();
    void ReleaseActions(IAgentView::CTrigger *trigger);
    // The weapon's swing: the own model's with empty hands, else the held
    // weapon's.
    void PlaySwingSound();
    // A foot touches the ground: the step's sound by the ground and the
    // boots, and the armour's rustle.
    void PlayFootstepSound(u32 foot);
    void OnImpact(IAgentView::CTrigger *trigger);
    void StartDelayedSequence(IAgentView::CTrigger *trigger);
    void LaunchProjectile(IAgentView::ActionChar *action);
    bool IsTransformed() const;
    u32 ClassProfession() const;
    u32 ClassSlot6() const;
    // The focus character entered the water: its splash and its wake.
    void StartWaterEffects();
    void BuildBar(float fraction, u32 highlighted);
    void DrawBar(const MathVec3 &point, CArray<HGrModel> *models);
    u32 ClassFlags() const;
    bool IsPlayer() const { return m_playerId != 0; }
};
