// The character views' effects (see avchareffect.h).
#include "vx/agentview/avchareffect.h"

#include <bit>
#include <cmath>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/file.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/random.h"
#include "engine/frame/frame.h"
#include "engine/gr/grmodel.h"
#include "engine/map/map.h"
#include "engine/text/text.h"
#include "vx/agentview/avanimset.h"
#include "vx/agentview/avcharaction.h"
#include "vx/agentview/avcharanim.h"
#include "vx/agentview/avcharmodule.h"
#include "vx/agentview/avcharview.h"
#include "vx/agentview/avghost.h"
#include "vx/agentview/avmanager.h"
#include "vx/agentview/avmusic.h"
#include "vx/agentview/avselect.h"
#include "vx/agentview/avsound.h"
#include "vx/agentview/avutil.h"
#include "vx/const/const.h"
#include "vx/mission/missioncli.h"

using IAgentView::ActionChar;
using IAgentView::CCharStat;
using IAgentView::EffectChar;

namespace {

// Auras are scaled by the character's radius over this.
constexpr float FX_AURA_RADIUS = 14.0f;
constexpr float FX_HIT_FLASH_SECONDS = 0.15f;
// Model effects of the character's model.
constexpr u32 FX_MODEL_EFFECT_STATUS = 3;
constexpr u32 FX_MODEL_EFFECT_HIT_FLASH = 8;
// Status bits the view shows.
constexpr u32 FX_STATUS_EFFECT_3 = 0x4;
constexpr u32 FX_STATUS_STATUS_EFFECT = 0x200;
constexpr u32 FX_STATUS_KNEEL = 0x1000;
constexpr u32 FX_STATUS_IDLE_2000 = 0x2000;
constexpr u32 FX_STATUS_IDLE_4000 = 0x4000;
constexpr u32 FX_STATUS_STATUS_WEAPON = 0x8000;
// Bits 16 to 30; bit 31 is left out.
constexpr u32 FX_STATUS_WEAPON_LOOKS = 0x7fff0000;
// Animations of the status changes.
constexpr u32 FX_ANIM_ENTER_4000 = 8, FX_ANIM_LEAVE_4000 = 9, FX_ANIM_ENTER_2000 = 10, FX_ANIM_LEAVE_2000 = 11;
constexpr u32 FX_ANIM_ENTER_KNEEL = 14;
constexpr u32 FX_ANIM_RESURRECT = 34;
constexpr u32 FX_ANIM_HIT = 53, FX_ANIM_HIT_4000 = 54;
// Knock-downs wait for nothing of a lower priority than falling.
constexpr u32 FX_PRIORITY_KNOCK_DOWN = 0x201;
// Mission rows whose players carry the mission mark.
constexpr u32 FX_MISSION_ROW_MARKED_A = 3, FX_MISSION_ROW_MARKED_B = 19;
// Hurt sounds by the damage: model sound events.
constexpr u32 FX_SOUND_HURT_SMALL = 2, FX_SOUND_HURT = 3, FX_SOUND_HURT_BIG = 4;
// The focus agent's ranged weapons hear their hits later (milliseconds).
constexpr float FX_HIT_SOUND_DELAY = 2000.0f;
// Equipment slots a blow strikes, by chance.
constexpr u32 FX_STRUCK_SLOTS[8] = {2, 2, 2, 3, 3, 4, 5, 6};
// Pending effect models: options and ghost flags.
constexpr u32 FX_MODEL_AT_POINT = 0x8;
constexpr u32 FX_MODEL_SCALED_FOLLOWING = 0x6;
constexpr u32 FX_GHOST_FOCUS = 4;
// The ground point of a ground model is the altitude within this radius.
constexpr float FX_GROUND_RADIUS = 5.0f;
// Texts and colours of the floating texts.
constexpr u32 FX_TEXT_VALUE = 1149;
constexpr u32 FX_TEXT_COLOUR_VALUE = 1150;
constexpr u32 FX_COLOUR_VALUE = 0xff00ff00;
constexpr u32 FX_TEXT_COLOURS[5] = {0xff0000ff, 0xffff0000, 0xfffadc46, 0xff7d6e96, 0xffffffff};
constexpr u32 FX_RESULT_TEXTS[6] = {471, 473, 475, 476, 478, 480};
constexpr u32 FX_COLOUR_RESULT = 0xffffff00;
constexpr u32 FX_COLOUR_GAIN = 0xff00ffff;
constexpr u32 FX_COLOUR_FOE_HURT = 0xffffff00;
constexpr u32 FX_COLOUR_HURT = 0xffff8080;
constexpr float FX_CAMERA_STRENGTH = 16.0f;
constexpr float FX_CAMERA_SECONDS = 0.25f;

// An effect's m_q holds u32 words, so floats travel through it as bit patterns and come back
// unrounded. FxBits is the way in and this is the way out.
float FxFloat(u32 bits) {
    return std::bit_cast<float>(bits);
}

u32 FxBits(float value) {
    return std::bit_cast<u32>(value);
}

// The limit caps what is seen: current 0.9 with limit 0.7 shows 0.7.
float FxShown(const CCharStat &stat) {
    return MathMin(stat.current, stat.limit);
}

// The current fraction becomes the shown one plus x, kept within 0..1;
// the change applied.
float FxAddToPool(CCharStat *pool, float x) {
    // Starting from the shown fraction drops whatever lay above the limit: with current 0.9 and
    // limit 0.7, adding -0.2 leaves 0.5, not 0.7. The returned change can be smaller than x, for
    // instance -0.1 when 0.3 is taken from a shown 0.1.
    float change;
    pool->current = StatClampAdd(FxShown(*pool), x, &change);
    return change;
}

// m_link1 is the link in an action's effect list, m_link0 the one in the view's queue. A bound
// effect waits for an action to play it; an unbound one can play as soon as it reaches the head of
// the queue.
bool FxIsBound(const EffectChar *effect) {
    return effect->m_link1.IsLinked();
}

// Covers what makes the character fall, so a knock-down counts although it takes no life.
// CHAR_EFFECT_STATUS does not count, even with the dead bit set.
bool FxIsLethal(const EffectChar *effect) {
    return effect->m_code == CHAR_EFFECT_KNOCK_DOWN ||
           (effect->m_code == CHAR_EFFECT_CHANGE_STATUS && (effect->m_q[0] & CHAR_STATUS_DEAD));
}

// Both links go before the memory does. The loops that take Head() again and again rely on this to
// move on.
void FxDiscard(EffectChar *effect) {
    effect->m_link0.Unlink();
    effect->m_link1.Unlink();
    AvEffectFree(effect);
}

// The view an effect plays on: its agent's, the mannequin's for agent 0.
CCharView *FxViewOf(u32 agent) {
    return agent ? ManagerFindCharAgent(agent) : static_cast<CCharView *>(AvGetMannequin());
}

bool FxIsFocus(const CCharView *view) {
    return view && (view->m_viewFlags & CHAR_VIEW_FOCUS);
}

// An effect model of the file (0 none) at the view, or at the point with
// FX_MODEL_AT_POINT; it waits for its file when that is not in yet.
void FxStartModel(CCharView *view, u32 fileId, u32 target, u32 options, u32 ghostFlags,
                  const MathVec3 &point = {0, 0, 0}, float life = 0, u32 tint = 0) {
    if (!fileId)
        return;
    char16_t name[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(fileId, name);
    IAgentView::PendingGhost *pending = PendingGhostAlloc(view, name, 0, life, options);
    pending->target = target;
    pending->ghostFlags = ghostFlags;
    pending->tint = tint;
    pending->point = point;
    // Comes last, so that the target, flags, tint and point are filled in by the time the model
    // starts.
    PendingGhostStart(pending);
}

u32 FxStruckSlot() {
    // The mask gives 0 to 7, one value per table entry, so slot 2 has three chances in eight, slot
    // 3 two, and slots 4, 5 and 6 one each.
    return FX_STRUCK_SLOTS[RandomGet() & 7];
}

// The model file of an effect id: the alternate one in the alternate
// display mode when there is one.
u32 FxEffectFile(u32 effectId) {
    // The id has to be below CONST_EFFECTS, which EffectModel and EffectGroundModel check before
    // they queue one.
    const ConstEffect *row = ConstEffectGetData(effectId);
    return MissionCliUseAltContent() && row->altFileId ? row->altFileId : row->fileId;
}

// --- Refusing what the server sent -------------------------------------------------

bool FxStatKnown(const char *op, u32 agent, u32 stat) {
    if (stat < AV_CHAR_STATS)
        return true;
    AvLogPrintf(2, "%s (agent %u): stat %u unknown", op, agent, stat);
    return false;
}

// Every comparison with a NaN is false, so it would slip through a test such as amount > 0 and
// then spoil a pool's fraction. The creators therefore ask this before they touch m_data or queue
// anything.
bool FxFinite(const char *op, u32 agent, float value) {
    if (std::isfinite(value))
        return true;
    AvLogPrintf(2, "%s (agent %u): value %g not finite", op, agent, (double)value);
    return false;
}

bool FxSkillKnown(const char *op, u32 agent, u32 skill) {
    if (skill < CONST_SKILLS)
        return true;
    AvLogPrintf(2, "%s (agent %u): skill %u unknown", op, agent, skill);
    return false;
}

bool FxEffectKnown(const char *op, u32 agent, u32 effectId) {
    if (effectId < CONST_EFFECTS)
        return true;
    AvLogPrintf(2, "%s (agent %u): effect %u unknown", op, agent, effectId);
    return false;
}

} // namespace

// --- The queue ----------------------------------------------------------------------

EffectChar *CCharView::QueueEffect(u32 code) {
    // The effect goes to the tail of this view's queue, which keeps the order of arrival, and also
    // onto the last action's list when there is an action. That action may belong to another
    // agent: PlayDamage takes the attacker from it. The creators fill m_q after this returns, so
    // nothing may be played in here.
    EffectChar *effect = AvEffectAlloc();
    effect->m_code = code;
    effect->m_agentId = m_agentId;
    effect->m_action = nullptr;
    m_effectQueue.ListAddTail(effect);
    if (ActionChar *action = CharActionFindLast()) {
        effect->m_action = action;
        action->m_effects.ListAddTail(effect);
    }
    return effect;
}

// Plays one effect by its code and then frees it, so the caller must not touch it afterwards. The
// effect must still be in the view's queue. Its action is passed on only while the effect is
// bound, because PlayDamage and PlayAttackResult look up the attacker through it.
void CCharView::ApplyEffect(EffectChar *effect) {
    if (!effect->m_link0.IsLinked())
        AssertFail("effect->queueLink.IsLinked()", __FILE__, __LINE__);
    ActionChar *action = FxIsBound(effect) ? effect->m_action : nullptr;
    const u32 *q = effect->m_q;
    switch (effect->m_code) {
    case CHAR_EFFECT_AURA:
        if (q[1])
            AddLink(CHAR_LINK_AURA, q[0], ConstAuraGetData(q[0])->fileId, GetRadius() / FX_AURA_RADIUS,
                    CHAR_LINK_ONCE | CHAR_LINK_UNLOADED);
        else
            RemoveLink(CHAR_LINK_AURA, q[0]);
        break;
    case CHAR_EFFECT_CAMERA: {
        AvCharCameraMsg msg = {FX_CAMERA_STRENGTH, FX_CAMERA_SECONDS, m_agentId};
        FrameBroadcast(UI_MSG_AGENT_CAMERA_EFFECT, &msg, nullptr);
        break;
    }
    case CHAR_EFFECT_DAMAGE:
        PlayDamage(effect, action);
        break;
    case CHAR_EFFECT_MARKER: {
        m_marker = (u8)q[0];
        AvCharMarkerMsg msg = {m_agentId, m_marker};
        FrameBroadcast(UI_MSG_AGENT_MARKER, &msg, nullptr);
        break;
    }
    case CHAR_EFFECT_VALUE_TEXT:
        PostFloatText(2, TextEncodeIdParams(FX_TEXT_VALUE, TEXT_PARAM_NUM1, q[0], 0), FX_COLOUR_VALUE, 8, 0);
        break;
    case CHAR_EFFECT_COLOUR_TEXT:
        // Colour numbers from 4 on share the last table entry, so 7 reads entry 4 and the index
        // stays inside the table.
        PostFloatText(2, TextEncodeIdParams(FX_TEXT_COLOUR_VALUE, TEXT_PARAM_NUM1, q[1], 0),
                      FX_TEXT_COLOURS[q[0] < 4 ? q[0] : 4], 8, 0);
        break;
    case CHAR_EFFECT_LEVEL: {
        m_dataVisible.level = (u8)q[0];
        FxStartModel(this, CHAR_FILE_LEVEL_UP, 0, 0, FxIsFocus(this) ? 5 : 1);
        AvCharLevelMsg msg = {m_agentId, m_dataVisible.level};
        FrameBroadcast(UI_MSG_AGENT_LEVEL, &msg, nullptr);
        break;
    }
    case CHAR_EFFECT_ATTACK_RESULT:
        PlayAttackResult(effect, action);
        break;
    case CHAR_EFFECT_ALLEGIANCE: {
        // Stored first, so that the selection refresh and the name colour below come after the
        // change. Both parts of the health bar take the same colour.
        m_allegiance = (u8)q[0];
        AvSelectRefreshAgent(m_agentId);
        const u32 colour = GetNameColour(0);
        GrModelSetSubmodelColor(m_healthBar.bar, 0, colour);
        GrModelSetSubmodelColor(m_healthBar.pointer, 0, colour);
        break;
    }
    case CHAR_EFFECT_MODEL:
        FxStartModel(this, FxEffectFile(q[1]), q[0], 0, FxIsFocus(this) ? FX_GHOST_FOCUS : 0);
        break;
    case CHAR_EFFECT_GROUND_MODEL: {
        const float x = FxFloat(q[2]), y = FxFloat(q[3]);
        // The altitude is looked up when the effect plays, not when it was queued. Plane, seconds
        // and tint come out of q[4] as EffectGroundModel packed them.
        const MapPoint ground = {x, y, q[4] & 0xffff, 0};
        FxStartModel(this, FxEffectFile(q[0]), 0, FX_MODEL_AT_POINT, 0, {x, y, MapGetAltitude(ground, FX_GROUND_RADIUS)},
                     (float)((q[4] >> 16) & 0xff), q[4] >> 24);
        break;
    }
    case CHAR_EFFECT_STAT:
        PlayStatChange(effect);
        break;
    case CHAR_EFFECT_STAT_LIMIT:
        m_dataVisible.stats[q[0]].limit = FxFloat(q[1]);
        m_dataVisible.stats[q[0]].limitRate = FxFloat(q[2]);
        break;
    case CHAR_EFFECT_NUMBER:
        PostModelNumber((i32)q[1], m_agentId, 1);
        break;
    case CHAR_EFFECT_STAT_MAX: {
        CCharStat &pool = m_dataVisible.stats[q[0]];
        // The visible pool repeats what EffectStatMax did to m_data. A dead character's pool takes
        // the bare maximum, while a living one goes through StatPoolSetMax. In an outpost the pool
        // ends up full in both cases.
        if (m_dataVisible.status & CHAR_STATUS_DEAD)
            pool.max = q[1];
        else
            StatPoolSetMax(&pool, q[1]);
        if (AvMapGetKind() == AV_MAP_OUTPOST)
            pool.current = 1.0f;
        break;
    }
    case CHAR_EFFECT_STAT_RATE:
        m_dataVisible.stats[q[0]].currentRate = FxFloat(q[1]);
        break;
    case CHAR_EFFECT_ENERGY:
        // This is the amount asked for, not the change m_data took; the visible pool clamps it on
        // its own.
        FxAddToPool(&m_dataVisible.stats[AV_CHAR_STAT_ENERGY], FxFloat(q[1]));
        break;
    // Both codes play alike. They differ in what their creators do beforehand, and in that
    // FxIsLethal looks at the second one alone.
    case CHAR_EFFECT_STATUS:
    case CHAR_EFFECT_CHANGE_STATUS:
        OnStatusChanged(q[0]);
        break;
    case CHAR_EFFECT_KNOCK_DOWN:
        PlayKnockDown(FxFloat(q[0]));
        break;
    default:
        AssertFail("No valid case for switch variable 'effect->code'", __FILE__, __LINE__);
    }
    // Reached from each case, so the effect is freed exactly once, after its last use.
    FxDiscard(effect);
}

// Plays from the head up to the first bound effect, and returns true when such an effect still
// holds the queue, false when the queue is empty. With two unbound effects, a bound one and
// another unbound one, the first two play and the last waits, so nothing overtakes the bound
// effect.
bool CCharView::ApplyUnboundEffects() {
    while (EffectChar *effect = m_effectQueue.Head()) {
        if (FxIsBound(effect))
            return true;
        ApplyEffect(effect);
    }
    return false;
}

// Plays the effects bound to the action, each on the view of its own agent. To keep that view's
// order, its queue is played from the head up to and including the effect, even where earlier
// entries are bound to other actions. Each pass frees at least the head of the action's list, so
// the loop ends.
void CCharView::ApplyActionEffects(ActionChar *action) {
    while (EffectChar *effect = action->m_effects.Head()) {
        CCharView *view = FxViewOf(effect->m_agentId);
        if (!view) {
            // With no view left to play on, the effect is dropped, which also takes it off the
            // action's list.
            FxDiscard(effect);
            continue;
        }
        // A damage effect with a knock-down or death before this one gets
        // no hit animation: the character falls instead.
        EffectChar *damage = nullptr;
        bool lethal = false;
        // The scan stops short of the effect itself. It does not matter whether the damage or the
        // fall comes first, and of several damages the last one found is marked.
        for (EffectChar *e = view->m_effectQueue.Head(); e && e != effect; e = view->m_effectQueue.Next(e)) {
            if (e->m_code == CHAR_EFFECT_DAMAGE)
                damage = e;
            else if (FxIsLethal(e))
                lethal = true;
        }
        if (damage && lethal)
            damage->m_q[4] |= CHAR_DAMAGE_NO_ANIMATION;
        for (;;) {
            EffectChar *head = view->m_effectQueue.Head();
            ASSERT(head);
            // Compared before the call, because ApplyEffect frees the head.
            const bool last = head == effect;
            view->ApplyEffect(head);
            if (last)
                break;
        }
        // Unbound effects that were waiting behind this one can play now, up to the next bound
        // effect.
        view->ApplyUnboundEffects();
    }
}

// Shows the blow ahead of its damage effect. It takes the last damage among the trigger's actions,
// runs the hit reaction with this view as the attacker, and leaves the effect queued so that the
// health change still plays later. Returns the agent that was struck, or 0 when nothing was shown.
u32 CCharView::ImpactLeadHitReaction(IAgentView::CTrigger *trigger) {
    if (!trigger->m_actions.Head() || !(m_flags & AV_FLAG_ANIMATED))
        return 0;
    EffectChar *damage = nullptr;
    bool lethal = false;
    for (ActionChar *a = trigger->m_actions.Head(); a; a = trigger->m_actions.Next(a)) {
        for (EffectChar *e = a->m_effects.Head(); e; e = a->m_effects.Next(e)) {
            if (e->m_code == CHAR_EFFECT_DAMAGE)
                damage = e;
            else if (FxIsLethal(e))
                lethal = true;
        }
    }
    if (!damage)
        return 0;
    // The sound and spark still come; HitReaction leaves out just the animation, since the
    // character is about to fall.
    if (lethal)
        damage->m_q[4] |= CHAR_DAMAGE_NO_ANIMATION;
    HitReaction(damage->m_agentId, damage->m_q[4], 0);
    // Tells PlayDamage that the reaction has been shown, so the same blow is not heard and seen
    // twice.
    damage->m_q[4] |= CHAR_DAMAGE_REACTED;
    return damage->m_agentId;
}

// --- The creators ---------------------------------------------------------------------

void CCharView::EffectAura(u32 aura, u32 on) {
    // ApplyEffect reads the aura's row straight from this id, so an id out of range must not reach
    // the queue.
    if (aura >= CONST_AURAS) {
        AvLogPrintf(2, "EffectAura (agent %u): aura %u unknown", m_agentId, aura);
        return;
    }
    EffectChar *effect = QueueEffect(CHAR_EFFECT_AURA);
    effect->m_q[0] = aura;
    effect->m_q[1] = on;
}

void CCharView::EffectCamera() {
    QueueEffect(CHAR_EFFECT_CAMERA);
}

void CCharView::EffectDamage(u32 source, float amount, u32 skill, u32 flags) {
    if (!FxFinite("EffectDamage", m_agentId, amount) || !FxSkillKnown("EffectDamage", m_agentId, skill))
        return;
    // Damage takes health away; a positive amount without the flag that
    // leaves the health alone is no damage the view can show.
    if (amount > 0 && !(flags & CHAR_DAMAGE_NO_HEALTH)) {
        AvLogPrintf(2, "EffectDamage (agent %u): amount %g above 0", m_agentId, (double)amount);
        return;
    }
    // The health in m_data drops at once, while the visible health waits until the effect plays.
    // Both numbers are kept: with 0.1 health left and an amount of -0.3, the change is -0.1; the
    // floating number is made from -0.3 and the visible pool moves by -0.1. Without m_data the
    // change stays 0.
    float change = 0;
    if (!(flags & CHAR_DAMAGE_NO_HEALTH) && m_data)
        change = FxAddToPool(&m_data->stats[AV_CHAR_STAT_HEALTH], amount);
    EffectChar *effect = QueueEffect(CHAR_EFFECT_DAMAGE);
    effect->m_q[0] = source;
    effect->m_q[1] = FxBits(amount);
    effect->m_q[2] = FxBits(change);
    effect->m_q[3] = skill;
    effect->m_q[4] = flags;
}

void CCharView::EffectMarker(u32 marker) {
    // A marker still waiting is replaced, so the queue holds at most one. The loop must stop after
    // the discard, because the next step would read the freed effect.
    for (EffectChar *e = m_effectQueue.Head(); e; e = m_effectQueue.Next(e)) {
        if (e->m_code == CHAR_EFFECT_MARKER) {
            FxDiscard(e);
            break;
        }
    }
    // Clearing does not wait for the queue: with the pending marker gone, the view drops its own
    // and tells the listeners right away.
    if (!marker) {
        m_marker = 0;
        AvCharMarkerMsg msg = {m_agentId, 0};
        FrameBroadcast(UI_MSG_AGENT_MARKER, &msg, nullptr);
        return;
    }
    QueueEffect(CHAR_EFFECT_MARKER)->m_q[0] = marker;
}

void CCharView::EffectValueText(u32 value) {
    QueueEffect(CHAR_EFFECT_VALUE_TEXT)->m_q[0] = value;
}

void CCharView::EffectColourText(u32 colour, u32 value) {
    EffectChar *effect = QueueEffect(CHAR_EFFECT_COLOUR_TEXT);
    effect->m_q[0] = colour;
    effect->m_q[1] = value;
}

void CCharView::EffectLevel(u32 level) {
    // m_data takes the new level now; the visible level, the model and the message follow when the
    // effect plays.
    if (m_data)
        m_data->level = (u8)level;
    QueueEffect(CHAR_EFFECT_LEVEL)->m_q[0] = level;
}

void CCharView::EffectAttackResult(u32 attacker, u32 result) {
    EffectChar *effect = QueueEffect(CHAR_EFFECT_ATTACK_RESULT);
    effect->m_q[0] = attacker;
    effect->m_q[1] = result;
}

void CCharView::EffectAllegiance(u32 allegiance) {
    QueueEffect(CHAR_EFFECT_ALLEGIANCE)->m_q[0] = allegiance;
}

void CCharView::EffectModel(u32 target, u32 effectId) {
    if (!FxEffectKnown("EffectModel", m_agentId, effectId))
        return;
    EffectChar *effect = QueueEffect(CHAR_EFFECT_MODEL);
    effect->m_q[0] = target;
    effect->m_q[1] = effectId;
}

void CCharView::EffectGroundModel(float x, float y, u32 plane, u32 effectId, u32 value, float seconds, u32 tint) {
    if (!FxEffectKnown("EffectGroundModel", m_agentId, effectId) || !FxFinite("EffectGroundModel", m_agentId, x) ||
        !FxFinite("EffectGroundModel", m_agentId, y))
        return;
    // Whole seconds, at most 255; 0 plays the sequence's own length.
    const u32 whole = seconds >= 255.0f ? 255u : seconds >= 1.0f ? (u32)seconds : 0u;
    EffectChar *effect = QueueEffect(CHAR_EFFECT_GROUND_MODEL);
    effect->m_q[0] = effectId;
    effect->m_q[1] = value;
    effect->m_q[2] = FxBits(x);
    effect->m_q[3] = FxBits(y);
    // Three values share one word: the plane in the low 16 bits, the seconds in the next 8 and the
    // tint in the top 8. Plane 2, 10 seconds and tint 5 give 0x050a0002. The masks keep one value
    // from spilling into its neighbour.
    effect->m_q[4] = (plane & 0xffff) | whole << 16 | (tint & 0xff) << 24;
    // Without an action to wait for, the model plays at once, ahead of whatever the view still has
    // queued. The effect is freed by this call.
    if (!FxIsBound(effect))
        ApplyEffect(effect);
}

void CCharView::EffectStat(u32 source, u32 stat, float amount, u32 skill, u32 flags) {
    if (!FxStatKnown("EffectStat", m_agentId, stat) || !FxFinite("EffectStat", m_agentId, amount) ||
        !FxSkillKnown("EffectStat", m_agentId, skill))
        return;
    // As with damage, the pool in m_data moves now and the change it really took is queued for the
    // visible pool.
    const float change = m_data ? FxAddToPool(&m_data->stats[stat], amount) : 0.0f;
    EffectChar *effect = QueueEffect(CHAR_EFFECT_STAT);
    effect->m_q[0] = source;
    effect->m_q[1] = stat;
    effect->m_q[2] = FxBits(amount);
    effect->m_q[3] = FxBits(change);
    effect->m_q[4] = skill;
    effect->m_q[5] = flags;
}

void CCharView::EffectStatLimit(u32 stat, float limit, float rate) {
    if (!FxStatKnown("EffectStatLimit", m_agentId, stat) || !FxFinite("EffectStatLimit", m_agentId, limit) ||
        !FxFinite("EffectStatLimit", m_agentId, rate))
        return;
    // The limit and its rate replace the old ones in m_data now; the visible pool gets the same
    // values when the effect plays.
    if (m_data) {
        m_data->stats[stat].limit = limit;
        m_data->stats[stat].limitRate = rate;
    }
    EffectChar *effect = QueueEffect(CHAR_EFFECT_STAT_LIMIT);
    effect->m_q[0] = stat;
    effect->m_q[1] = FxBits(limit);
    effect->m_q[2] = FxBits(rate);
}

void CCharView::EffectNumber(u32 word, i32 number) {
    EffectChar *effect = QueueEffect(CHAR_EFFECT_NUMBER);
    effect->m_q[0] = word;
    effect->m_q[1] = (u32)number;
}

void CCharView::EffectStatMax(u32 stat, u32 max) {
    if (!FxStatKnown("EffectStatMax", m_agentId, stat))
        return;
    if (m_data) {
        CCharStat &pool = m_data->stats[stat];
        if (m_data->status & CHAR_STATUS_DEAD)
            pool.max = max;
        else
            StatPoolSetMax(&pool, max);
        if (AvMapGetKind() == AV_MAP_OUTPOST)
            pool.current = 1.0f;
    }
    // A visible maximum of 0 is filled in without waiting, because ShowHealthChange multiplies by
    // it and would turn blows played before this effect into 0 points.
    if (!m_dataVisible.stats[stat].max)
        m_dataVisible.stats[stat].max = max;
    EffectChar *effect = QueueEffect(CHAR_EFFECT_STAT_MAX);
    effect->m_q[0] = stat;
    effect->m_q[1] = max;
}

void CCharView::EffectStatRate(u32 stat, float rate) {
    if (!FxStatKnown("EffectStatRate", m_agentId, stat) || !FxFinite("EffectStatRate", m_agentId, rate))
        return;
    if (m_data)
        m_data->stats[stat].currentRate = rate;
    EffectChar *effect = QueueEffect(CHAR_EFFECT_STAT_RATE);
    effect->m_q[0] = stat;
    effect->m_q[1] = FxBits(rate);
}

void CCharView::EffectEnergy(u32 stat, float amount) {
    if (stat != AV_CHAR_STAT_ENERGY) {
        AvLogPrintf(2, "EffectEnergy (agent %u): stat %u is not the energy", m_agentId, stat);
        return;
    }
    if (!FxFinite("EffectEnergy", m_agentId, amount))
        return;
    if (m_data)
        FxAddToPool(&m_data->stats[AV_CHAR_STAT_ENERGY], amount);
    EffectChar *effect = QueueEffect(CHAR_EFFECT_ENERGY);
    effect->m_q[0] = stat;
    effect->m_q[1] = FxBits(amount);
}

void CCharView::EffectStatus(u32 status) {
    // Besides m_data's side, the view takes on the dead state and the tilt immediately, not when
    // the effect plays. From then on HitReaction plays no hit animation on this character and
    // ShowHealthChange leaves its visible health alone.
    AvCharDataSetStatus(m_agentId, status, false);
    const bool dead = (status & CHAR_STATUS_DEAD) != 0;
    m_viewFlags = dead ? m_viewFlags | CHAR_VIEW_DEAD : m_viewFlags & ~CHAR_VIEW_DEAD;
    SetTilt(dead);
    QueueEffect(CHAR_EFFECT_STATUS)->m_q[0] = status;
}

void CCharView::EffectChangeStatus(u32 status) {
    // Unlike EffectStatus, the view's own dead flag and tilt are left as they are here; a death
    // shows once the effect plays and reaches OnDeath.
    AvCharDataChangeStatus(m_agentId, status, false);
    QueueEffect(CHAR_EFFECT_CHANGE_STATUS)->m_q[0] = status;
}

void CCharView::EffectKnockDown(float seconds) {
    if (!FxFinite("EffectKnockDown", m_agentId, seconds))
        return;
    // Zero is let through. PlayKnockDown counts on the time not being negative when it scales its
    // two animations.
    if (seconds < 0) {
        AvLogPrintf(2, "EffectKnockDown (agent %u): %g seconds", m_agentId, (double)seconds);
        return;
    }
    QueueEffect(CHAR_EFFECT_KNOCK_DOWN)->m_q[0] = FxBits(seconds);
}

// --- Playing ------------------------------------------------------------------------

void CCharView::StartHitFlash() {
    // The flag keeps flashes from piling up: a second blow within the 0.15 seconds neither
    // restarts nor lengthens the running one. It is set even without a model, and EndHitFlash
    // clears it.
    if (!ManagerViewsShown() || (m_viewFlags & CHAR_VIEW_HIT_FLASH))
        return;
    if (m_model)
        ModelAddEffect(m_model, FX_MODEL_EFFECT_HIT_FLASH);
    m_viewFlags |= CHAR_VIEW_HIT_FLASH;
    AddTrigger(FX_HIT_FLASH_SECONDS, CHAR_TRIGGER_HIT_FLASH_END, 0, nullptr);
}

void CCharView::EndHitFlash() {
    m_viewFlags &= ~CHAR_VIEW_HIT_FLASH;
    if (m_model)
        ModelRemoveEffect(m_model, FX_MODEL_EFFECT_HIT_FLASH);
}

// Shows a blow on the struck character: number and health, flash, alert and perhaps a cry. The
// part that needs the attacker follows, and is reached only when the effect came with an action
// whose agent still has a view.
void CCharView::PlayDamage(EffectChar *effect, ActionChar *action) {
    const u32 source = effect->m_q[0];
    const float amount = FxFloat(effect->m_q[1]);
    const u32 flags = effect->m_q[4];
    if (!(flags & CHAR_DAMAGE_NO_HEALTH))
        ShowHealthChange(source, amount, FxFloat(effect->m_q[2]), effect->m_q[3], flags & CHAR_DAMAGE_CRITICAL);
    StartHitFlash();
    SetAlert();
    // The harder the blow, the likelier a cry: half the health always.
    if (amount != 0 && RandomGetFloat() < -2 * amount) {
        const u32 event = amount <= -0.5f ? FX_SOUND_HURT_BIG : amount <= -0.25f ? FX_SOUND_HURT : FX_SOUND_HURT_SMALL;
        AvSoundPlayModelSound(m_model, event, m_position, FxIsFocus(this));
    }
    if (!action)
        return;
    CCharView *attacker = ManagerFindCharAgent(CharActionAgent(action));
    if (!attacker)
        return;
    attacker->SetAlert();
    // The exclusive or is set when exactly one of the two is a party ally, so a blow between two
    // allies or between two outsiders does not count for the combat music.
    if ((m_viewFlags ^ attacker->m_viewFlags) & CHAR_VIEW_PARTY_ALLY)
        AvMusicCombatAction();
    // A copy, so the flags added for the reaction do not get into the effect. A landing projectile
    // passes its item type as the kind, from which HitReaction picks the sound instead of the
    // attacker's weapon sound.
    u32 hitFlags = flags;
    u32 kind = 0;
    if (action->m_code == CHAR_ACTION_SKILL_WAIT_END) {
        hitFlags |= CHAR_DAMAGE_NO_HIT_SOUND;
    } else if (action->m_code == CHAR_ACTION_LANDING) {
        hitFlags |= CHAR_DAMAGE_PROJECTILE;
        kind = CharActionParam(action, 1);
    }
    // Skipped when ImpactLeadHitReaction has already shown this blow.
    if (!(flags & CHAR_DAMAGE_REACTED))
        attacker->HitReaction(m_agentId, hitFlags, kind);
}

// Runs on the attacker's view, with the struck agent as target. It plays the hit sound, puts a
// spark on the victim and then tries to blend in a hit animation; each of the later tests gives up
// on the animation alone.
void CCharView::HitReaction(u32 target, u32 flags, u32 kind) {
    CCharView *victim = ManagerFindCharAgent(target);
    if (!victim)
        return;
    const bool focus = FxIsFocus(this);
    const bool ranged = m_weaponStyle == 4 || m_weaponStyle == 7 || m_weaponStyle == 8;
    const bool critical = (flags & CHAR_DAMAGE_CRITICAL) != 0;
    // Read from m_data, where the damage was taken off on arrival. The visible health can still be
    // above 0 at this point.
    const bool lethal = victim->m_data && FxShown(victim->m_data->stats[AV_CHAR_STAT_HEALTH]) <= 0;
    const u32 sound = (flags & CHAR_DAMAGE_PROJECTILE) ? AvSoundKindOfItemType(kind) : m_weaponSound;
    if (!(flags & CHAR_DAMAGE_NO_HIT_SOUND))
        AvSoundPlayHit(m_model, sound, victim->GetSlotMaterial(FxStruckSlot()), victim->m_position,
                       focus && ranged ? FX_HIT_SOUND_DELAY : 0.0f, critical, lethal, focus || FxIsFocus(victim));
    victim->AddHitSpark(m_agentId, critical ? 2 : 0);
    // A character already down or dead must not twitch as if it were standing.
    if ((flags & CHAR_DAMAGE_NO_ANIMATION) || (victim->m_animFlags & CHAR_ANIM_KNOCKED_DOWN) ||
        (victim->m_viewFlags & CHAR_VIEW_DEAD))
        return;
    IAgentView::CAnimSet *set = victim->GetAnimSet();
    u32 id;
    i32 index;
    const u32 anim = (victim->m_dataVisible.status & FX_STATUS_IDLE_4000) ? FX_ANIM_HIT_4000 : FX_ANIM_HIT;
    // Not every set has the hit animation for this weapon style, and a found entry may still lack
    // a sequence; either way the blow goes without one.
    if (!set || !victim->m_model || !AnimSetLookup(set, victim->m_weaponStyle, anim, &id, &index) ||
        index == SEQ_INDEX_UNDEFINED)
        return;
    if (critical)
        ModelBlendSequence(victim->m_model, (u32)index, 0.0f, 0.4f, 0.1f, 0.3f, 0.8f);
    else
        ModelBlendSequence(victim->m_model, (u32)index, 0.0f, 0.25f, 0.05f, 0.2f, 0.5f);
}

void CCharView::AddHitSpark(u32 other, u32 kind) {
    // The kind indexes CHAR_FILE_SPARKS: 0 for a plain hit, 1 from PlayAttackResult, 2 for a
    // critical hit.
    if (kind >= 3)
        return;
    // Used when the other agent has no view or stands on the very same spot, where dividing by the
    // length would fail.
    MathVec2 d = {1, 0};
    CAgentView *view = ManagerFindAgent(other);
    if (view) {
        const float dx = view->m_position.x - m_position.x, dy = view->m_position.y - m_position.y;
        const float length = std::sqrt(dx * dx + dy * dy);
        if (length > 0)
            d = {dx / length, dy / length};
    }
    const float half = GetRadius() / 2;
    // The spark sits half a radius from the centre, towards the other agent. If that agent is 3
    // and 4 units away along x and y, the length is 5 and the direction 0.6, 0.8; with radius 14
    // the spark is moved by 4.2 and 5.6.
    const MathVec3 point = {m_position.x + d.x * half, m_position.y + d.y * half, m_position.z - 0.45f * GetHeight()};
    const bool focus = FxIsFocus(this) || (other && other == ManagerGetFocusAgent());
    FxStartModel(this, CHAR_FILE_SPARKS[kind], 0, FX_MODEL_AT_POINT, focus ? FX_GHOST_FOCUS : 0, point);
}

void CCharView::ShowHealthChange(u32 source, float amount, float change, u32 skill, u32 flags) {
    const bool observer = FxIsFocus(this) && MissionCliIsObserver();
    CCharView *sourceView = source ? ManagerFindCharAgent(source) : nullptr;
    // Numbers appear when this character or the source is a controlled one, or when an observer
    // has this character in focus. The visible pool at the end moves whether or not a number is
    // shown.
    const bool shown = (m_viewFlags & CHAR_VIEW_CONTROLLED) || observer ||
                       (sourceView && (sourceView->m_viewFlags & CHAR_VIEW_CONTROLLED));
    if (shown) {
        // The amount is a fraction of the maximum, turned into whole points: -0.125 of 480 gives
        // -60. It uses the full amount, so a blow beyond the health left still shows its whole
        // strength.
        const i32 points = (i32)std::lround(amount * (float)m_dataVisible.stats[AV_CHAR_STAT_HEALTH].max);
        u32 colour = FX_COLOUR_HURT;
        // A gain comes before the other colours. To an observer, allegiance 3 is no foe, so its
        // losses keep the ordinary hurt colour.
        if (flags & CHAR_HEALTH_GAIN)
            colour = FX_COLOUR_GAIN;
        else if (m_allegiance == 3 && !observer)
            colour = FX_COLOUR_FOE_HURT;
        // Losses are sent as positive points. Blows on a foe are left out, except for an observer.
        if ((observer || colour == FX_COLOUR_HURT) && points <= 0 && !(flags & CHAR_HEALTH_GAIN)) {
            AvCharDamagedMsg msg = {-points, skill};
            FrameBroadcast(UI_MSG_CHAR_DAMAGED, &msg, nullptr);
        }
        // A fully transparent character gets no number over it. If it was hurt and is not a foe, a
        // separate message goes out instead, though not for an observer.
        if (m_opacity) {
            if (skill)
                PostSkillNumber(skill, points, source, 0);
            else
                PostModelNumber(points, source, 0);
        } else if (!observer && colour == FX_COLOUR_HURT) {
            AvCharDamagedUnseenMsg msg = {FX_COLOUR_HURT, 1};
            FrameBroadcast(UI_MSG_CHAR_DAMAGED_UNSEEN, &msg, nullptr);
        }
    }
    // Once the view is dead its visible health stays at 0, so a late change cannot lift the bar
    // again.
    if (!(m_viewFlags & CHAR_VIEW_DEAD))
        FxAddToPool(&m_dataVisible.stats[AV_CHAR_STAT_HEALTH], change);
}

void CCharView::PlayStatChange(EffectChar *effect) {
    const u32 source = effect->m_q[0], stat = effect->m_q[1];
    const float amount = FxFloat(effect->m_q[2]), change = FxFloat(effect->m_q[3]);
    const bool silent = (effect->m_q[5] & CHAR_STAT_SILENT) != 0;
    if (stat == AV_CHAR_STAT_ENERGY) {
        if (!silent)
            FxAddToPool(&m_dataVisible.stats[AV_CHAR_STAT_ENERGY], change);
        FxStartModel(this, CHAR_FILE_GAIN, 0, FX_MODEL_SCALED_FOLLOWING, FxIsFocus(this) ? FX_GHOST_FOCUS : 0);
        return;
    }
    // Only health gets this far, since energy has returned above. A change of 0 shows nothing at
    // all.
    if (amount == 0)
        return;
    u32 file, kind;
    if (amount > 0) {
        file = CHAR_FILE_GAIN;
        kind = CHAR_HEALTH_GAIN;
    } else {
        file = CHAR_FILE_HARM;
        kind = 0;
        SetAlert();
        StartHitFlash();
    }
    // A silent change leaves out both the number and the visible health, but the model still
    // plays, and a loss still alerts and flashes.
    if (!silent)
        ShowHealthChange(source, amount, change, effect->m_q[4], kind);
    // The source may have no view; FxIsFocus takes null and answers false.
    const bool focus = FxIsFocus(this) || (source && FxIsFocus(ManagerFindCharAgent(source)));
    FxStartModel(this, file, 0, FX_MODEL_SCALED_FOLLOWING, focus ? FX_GHOST_FOCUS : 0);
}

void CCharView::PlayAttackResult(EffectChar *effect, ActionChar *action) {
    const u32 attacker = effect->m_q[0], result = effect->m_q[1];
    SetAlert();
    if (action) {
        // The clash needs the attacker's weapon sound, so it is heard only when the effect came
        // with an action whose agent has a view. Of the results, 0 alone adds a spark.
        if (CCharView *view = ManagerFindCharAgent(CharActionAgent(action))) {
            view->SetAlert();
            const u32 material = GetSlotMaterial(FxStruckSlot());
            AvSoundPlayClash(view->m_weaponSound, material, result, m_position, FxIsFocus(this) || FxIsFocus(view));
            if (result == 0)
                AddHitSpark(attacker, 1);
        }
    }
    // The word is shown for the focus agent's own attacks. Results from 5 on share the last text,
    // so 9 reads entry 5.
    if (attacker && attacker == ManagerGetFocusAgent())
        PostModelText(TextEncodeId(FX_RESULT_TEXTS[result < 5 ? result : 5]), FX_COLOUR_RESULT, 9, 2);
}

void CCharView::PlayKnockDown(float seconds) {
    // An animation of higher priority goes on and the knock-down is dropped. The range test comes
    // first because m_animation can lie outside the table, where there is no row to read.
    if (m_animation < CHAR_ANIMATIONS && CharAnimGetRow(m_animation).priority > FX_PRIORITY_KNOCK_DOWN)
        return;
    IAgentView::CAnimSet *set = GetAnimSet();
    u32 fallId = 0, upId = 0;
    i32 fallIndex = SEQ_INDEX_UNDEFINED, upIndex = SEQ_INDEX_UNDEFINED;
    const bool fall = set && AnimSetLookup(set, m_weaponStyle, CHAR_ANIM_FALL, &fallId, &fallIndex);
    const bool up = set && AnimSetLookup(set, m_weaponStyle, CHAR_ANIM_GET_UP, &upId, &upIndex);
    // Without a fall, a get-up or a model the two cannot be fitted together, so the character just
    // gets up, over the whole time when that sequence was found.
    if (!fall || !up || !m_model) {
        if (up)
            StartAnimation(CHAR_ANIM_GET_UP, upId, upIndex, seconds);
        else
            PlayAnimation(CHAR_ANIM_GET_UP);
        return;
    }
    float f = SequenceDuration(m_model, fallIndex), g = SequenceDuration(m_model, upIndex);
    // Falling and getting up must fit into the time given. With 1.5 and 2.5 seconds but only 2
    // available, s is 0.5 and they become 0.75 and 1.25. As seconds is not negative, f + g is
    // above 0 whenever the division runs.
    if (f + g > seconds) {
        const float s = seconds / (f + g);
        f *= s;
        g *= s;
    }
    // A character already falling or lying does not fall again. Its old get-up is cancelled
    // instead, so the new time counts from now.
    if (m_animation != CHAR_ANIM_FALL && m_animation != CHAR_ANIM_LIE)
        StartAnimation(CHAR_ANIM_FALL, fallId, fallIndex, f);
    else
        CancelFirstTrigger(CHAR_TRIGGER_GET_UP);
    // Getting up ends exactly when the time is over: with 5 seconds and a get-up of 2.5, it starts
    // after 2.5. The trigger carries the length, and is added after the cancel so that it is not
    // the one removed.
    AddTrigger(seconds - g, CHAR_TRIGGER_GET_UP, FxBits(g), nullptr);
}

// --- Status, death and resurrection ---------------------------------------------------

void CCharView::OnStatusChanged(u32 status) {
    // Taken before anything changes, since OnDeath, OnResurrect and the weapon branches write
    // parts of the visible status on the way. The branches below test this copy, so each sees the
    // difference as it was on entry.
    const u32 diff = status ^ m_dataVisible.status;
    const u32 changed = diff & AV_CHAR_STATUS_NOTIFY_MASK;
    if ((diff & FX_STATUS_EFFECT_3) && m_model) {
        if (status & FX_STATUS_EFFECT_3)
            ModelAddEffect(m_model, FX_MODEL_EFFECT_STATUS);
        else
            ModelRemoveEffect(m_model, FX_MODEL_EFFECT_STATUS);
    }
    // OnDeath asserts that the visible dead bit is still clear, so this has to run before the
    // whole status is stored below.
    if (diff & CHAR_STATUS_DEAD) {
        if (status & CHAR_STATUS_DEAD)
            OnDeath();
        else
            OnResurrect();
    }
    if (diff & FX_STATUS_KNEEL) {
        if (status & FX_STATUS_KNEEL)
            PlayAnimation(FX_ANIM_ENTER_KNEEL);
        else
            SetKneelPose(false);
    }
    if (diff & FX_STATUS_IDLE_2000)
        PlayAnimation((status & FX_STATUS_IDLE_2000) ? FX_ANIM_ENTER_2000 : FX_ANIM_LEAVE_2000);
    if (diff & FX_STATUS_IDLE_4000)
        PlayAnimation((status & FX_STATUS_IDLE_4000) ? FX_ANIM_ENTER_4000 : FX_ANIM_LEAVE_4000);
    if (diff & FX_STATUS_WEAPON_LOOKS) {
        // Only these bits are copied ahead of the final store, so that the held items and the
        // status weapon are refreshed with the new looks in place.
        m_dataVisible.status = (m_dataVisible.status & ~FX_STATUS_WEAPON_LOOKS) | (status & FX_STATUS_WEAPON_LOOKS);
        RefreshHeldItems();
        RefreshStatusWeapon();
    }
    if (diff & FX_STATUS_STATUS_WEAPON) {
        m_dataVisible.status = (m_dataVisible.status & ~FX_STATUS_STATUS_WEAPON) | (status & FX_STATUS_STATUS_WEAPON);
        RefreshStatusWeapon();
    }
    if (diff & FX_STATUS_STATUS_EFFECT) {
        if (status & FX_STATUS_STATUS_EFFECT)
            AddLink(CHAR_LINK_STATUS, 0, CHAR_FILE_STATUS_EFFECT, 1.0f, CHAR_LINK_ONCE | CHAR_LINK_UNLOADED);
        else
            RemoveLink(CHAR_LINK_STATUS, 0);
    }
    // Stored after the handlers and before the message, so a listener that looks at the view finds
    // the new status. The message is left out when no bit of the notify mask changed.
    m_dataVisible.status = status;
    if (changed) {
        AvCharStatusMsg msg = {m_agentId, status & AV_CHAR_STATUS_NOTIFY_MASK, changed};
        FrameBroadcast(UI_MSG_CHAR_STATUS_CHANGED, &msg, nullptr);
    }
}

void CCharView::OnDeath() {
    if (m_dataVisible.status & CHAR_STATUS_DEAD)
        AssertFail("(status & CHAR_STATUS_DEAD) != m_dataVisible.TestStatus(CHAR_STATUS_DEAD)", __FILE__, __LINE__);
    m_dataVisible.status |= CHAR_STATUS_DEAD;
    // The rates are cleared along with the fractions, so that the visible pools of a dead
    // character do not creep back up. Limits and maximums stay.
    for (CCharStat &pool : m_dataVisible.stats) {
        pool.current = 0;
        pool.currentRate = 0;
    }
    if (m_allegiance != 1)
        AvSelectOnViewRemoved(m_agentId, false);
    RemoveLinksExcept(false, CHAR_LINK_AURA);
    // Ends a running flash early, so the model does not keep the flash effect into its death.
    if (m_viewFlags & CHAR_VIEW_HIT_FLASH)
        EndHitFlash();
    // Characters that are not players lose what they hold; OnResurrect has them take their
    // equipped items again.
    if (!IsPlayer()) {
        RemoveHeldItem(0);
        RemoveHeldItem(1);
    }
    RevealOwnedItems();
    // The dying animation waits until the queued actions have played.
    m_animFlags &= ~CHAR_ANIM_QUEUE_BLOCKED;
    // Marks the death as still to be shown; OnResurrect clears the mark together with the dead
    // flag, so a quick resurrection leaves no death waiting.
    m_viewFlags |= CHAR_VIEW_DEATH_PENDING;
    if (AvGhost *wake = AvGhostFindWaterEffect(m_agentId))
        AvGhostDestroy(wake);
    RefreshHeldItems();
}

void CCharView::OnResurrect() {
    // This is only logged; the resurrection goes on whatever the health is.
    if (GetShownHealth() != 0)
        AvLogAgent(2, GetDisplayName(), "Health non-zero on resurrect");
    if (!IsPlayer())
        TakeEquippedItems();
    const u32 row = AvMapGetRowType();
    if (IsPlayer() && (row == FX_MISSION_ROW_MARKED_A || row == FX_MISSION_ROW_MARKED_B))
        AddLink(CHAR_LINK_MISSION_MARK, 0, CHAR_FILE_MISSION_MARK, 1.0f, CHAR_LINK_ONCE | CHAR_LINK_UNLOADED);
    // The dead bit, both view flags and the tilt are undone before the colour and the name tag are
    // worked out again, so these are refreshed for a living character.
    m_dataVisible.status &= ~CHAR_STATUS_DEAD;
    m_viewFlags &= ~(CHAR_VIEW_DEAD | CHAR_VIEW_DEATH_PENDING);
    SetTilt(false);
    ManagerRefreshMasks(this);
    const u32 colour = GetNameColour(0);
    GrModelSetSubmodelColor(m_healthBar.bar, 0, colour);
    GrModelSetSubmodelColor(m_healthBar.pointer, 0, colour);
    if (m_shadow)
        AvShadowFadeOut(m_shadow, 0);
    PlayAnimation(FX_ANIM_RESURRECT);
    if (FxIsFocus(this))
        FrameBroadcast(UI_MSG_FOCUS_CHAR_RESURRECTED, nullptr, nullptr);
    RefreshNameTag(m_flags, m_flags, true);
    AvSelectRefreshAgent(m_agentId);
    RefreshHeldItems();
}
