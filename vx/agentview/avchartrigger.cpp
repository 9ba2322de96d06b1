// The character view's triggers: its list of timed events, the bits of
// m_animFlags that tell which kinds are pending, the flush, and what each
// kind does when it comes due.
#include <bit>
#include <cstdint>
#include <limits>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/random.h"
#include "vx/agentview/agentview.h"
#include "vx/agentview/avanimset.h"
#include "vx/agentview/avcharanim.h"
#include "vx/agentview/avcharview.h"
#include "vx/agentview/avfootprint.h"
#include "vx/agentview/avutil.h"

using IAgentView::CTrigger;

namespace {

// A pendingBits of 0 marks a kind that no bit of m_animFlags tracks; clearing such a kind's bits
// then changes nothing.
struct TriggerType {
    u32 pendingBits;
    bool flushFires; // else a flush drops it
};

constexpr u32 TRIGGER_TYPES = 22;
// The index is the trigger's type, so the order of the rows matters. Kinds 3, 4, 5 and 10 have a
// pending bit; kinds 9 and 10 are dropped by a flush instead of fired.
constexpr TriggerType TYPES[TRIGGER_TYPES] = {
    {0, true},
    {0, true},                          // 1 alert end
    {0, true},                          // 2 release
    {CHAR_ANIM_PENDING_END, true},      // 3 sequence end
    {CHAR_ANIM_PENDING_ATTACK, true},   // 4 attack start
    {CHAR_ANIM_PENDING_CAST, true},     // 5 cast start
    {0, true},                          // 6 impact
    {0, true},                          // 7 second strike
    {0, true},                          // 8 impact lead
    {0, false},                         // 9 idle fidget
    {CHAR_ANIM_PENDING_FOOTSTEP, false}, // 10 footstep
    {0, true}, {0, true}, {0, true}, {0, true}, {0, true}, {0, true}, {0, true}, {0, true}, {0, true}, {0, true},
    {0, true},
};

// The type has to be in range before the call. OnTrigger tests that itself and ignores a type
// beyond the table; the other callers rely on the assertion.
const TriggerType &TypeOf(u32 type) {
    ASSERT(type < TRIGGER_TYPES);
    return TYPES[type];
}

// Idle fidgets come this often (seconds: base + spread * r).
constexpr float IDLE_PLAYER_BASE = 5, IDLE_PLAYER_SPREAD = 15;
// With r = 0.5 an emoter waits 60 + 340 * 0.5 = 230 seconds, a player 5 + 15 * 0.5 = 12.5 and the
// rest 5 + 10 * 0.5 = 10.
constexpr float IDLE_EMOTER_BASE = 60, IDLE_EMOTER_SPREAD = 340;
constexpr float IDLE_OTHER_BASE = 5, IDLE_OTHER_SPREAD = 10;
// The feet's action points, where their prints are left.
constexpr u32 FOOT_POINT_1 = 0x5f19f6f2, FOOT_POINT_0 = 0x0932a411;

} // namespace

// Appends at the tail, which FlushTriggers depends on to tell old triggers from those added while
// it runs. The kind's pending bits go up here and come down in the cancel functions, the flush and
// OnTrigger.
CTrigger *CCharView::AddTrigger(float delay, u32 type, u32 value, void *object) {
    m_animFlags |= TypeOf(type).pendingBits;
    CTrigger *trigger = AvTriggerCreate(type, delay, value, object, m_agentId);
    m_triggerList.ListAddTail(trigger);
    return trigger;
}

// Also finds a trigger that has fired but is still listed; FindPendingTrigger skips those.
CTrigger *CCharView::FindTrigger(u32 type) {
    for (CTrigger *t = m_triggerList.Head(); t; t = m_triggerList.Next(t)) {
        if (t->m_type == type)
            return t;
    }
    return nullptr;
}

CTrigger *CCharView::FindPendingTrigger(u32 type) {
    for (CTrigger *t = m_triggerList.Head(); t; t = m_triggerList.Next(t)) {
        if (t->m_type == type && !t->m_fired)
            return t;
    }
    return nullptr;
}

// Unfired triggers of the kind go, except those with actions attached, which stay listed and keep
// the pending bits raised.
void CCharView::CancelTriggers(u32 type) {
    bool kept = false;
    for (CTrigger *t = m_triggerList.Head(); t;) {
        // The successor is read first because cancelling takes the trigger off the list.
        CTrigger *next = m_triggerList.Next(t);
        if (t->m_type == type && !t->m_fired) {
            if (t->m_actions.Head())
                kept = true;
            else
                AvTriggerCancel(t);
        }
        t = next;
    }
    if (!kept)
        m_animFlags &= ~TypeOf(type).pendingBits;
}

// Removes at most one trigger, the first unfired one without actions. The bits fall only if no
// unfired trigger of the kind is left, and one with actions counts as left.
void CCharView::CancelFirstTrigger(u32 type) {
    for (CTrigger *t = m_triggerList.Head(); t; t = m_triggerList.Next(t)) {
        if (t->m_type == type && !t->m_fired && !t->m_actions.Head()) {
            AvTriggerCancel(t);
            break;
        }
    }
    if (!FindPendingTrigger(type))
        m_animFlags &= ~TypeOf(type).pendingBits;
}

void CCharView::FlushTriggers() {
    // The tail at the start marks the end of the flush, so triggers that a fired one appends
    // behind it stay for their own time.
    CTrigger *last = m_triggerList.Tail();
    if (!last)
        return;
    for (u32 loop = 0;; ++loop) {
        // Each round should take the head off the list; the limit turns a list that does not drain
        // into a failure instead of a hang.
        if (loop >= CHAR_FLUSH_ROUNDS)
            AssertFail("loop < 100", __FILE__, __LINE__);
        CTrigger *t = m_triggerList.Head();
        if (!t)
            return;
        // Both the end test and the type are taken before the trigger fires or is cancelled, since
        // it may not be there afterwards.
        const bool end = t == last;
        const u32 type = t->m_type;
        if (TypeOf(type).flushFires) {
            AvTriggerFire(t);
        } else {
            AvTriggerCancel(t);
            if (!FindPendingTrigger(type))
                m_animFlags &= ~TypeOf(type).pendingBits;
        }
        if (end)
            return;
    }
}

// The old idle trigger is cancelled before the cinematic test, so a cinematic leaves no fresh one
// behind. The timer then starts again with the next call, for example from Update when a player
// stops moving.
void CCharView::ArmIdleTrigger() {
    CancelFirstTrigger(CHAR_TRIGGER_IDLE);
    // The views' cinematic mode stands for a running cinematic: nobody
    // fidgets through it.
    if (AvIsCinematic())
        return;
    const float r = RandomGetFloat();
    float delay;
    if (IsPlayer())
        delay = IDLE_PLAYER_BASE + IDLE_PLAYER_SPREAD * r;
    else if (ClassFlags() & CHAR_CLASS_FLAG_IDLE_EMOTES)
        delay = IDLE_EMOTER_BASE + IDLE_EMOTER_SPREAD * r;
    else
        delay = IDLE_OTHER_BASE + IDLE_OTHER_SPREAD * r;
    AddTrigger(delay, CHAR_TRIGGER_IDLE, 0, nullptr);
}

void CCharView::OnTrigger(CTrigger *trigger) {
    const u32 type = trigger->m_type;
    if (type >= TRIGGER_TYPES)
        return;
    // The kind's bits fall only when no other unfired trigger shares it. This comes before the
    // handlers, so a handler that adds the same kind again raises the bits anew and keeps them.
    bool other = false;
    for (CTrigger *t = m_triggerList.Head(); t && !other; t = m_triggerList.Next(t))
        other = t != trigger && t->m_type == type && !t->m_fired;
    if (!other)
        m_animFlags &= ~TypeOf(type).pendingBits;
    // Actions get the trigger first; if they claim it, the general handling below is skipped.
    if (OnActionTrigger(trigger))
        return;

    switch (type) {
    case CHAR_TRIGGER_ALERT_END:
        ClearAlert(true);
        break;
    case CHAR_TRIGGER_ANIM_END:
        OnAnimationEnd(trigger->m_value);
        break;
    case CHAR_TRIGGER_IDLE:
        OnIdleTrigger();
        break;
    case CHAR_TRIGGER_FOOTSTEP:
        PlayFootstepSound(trigger->m_value);
        LeaveFootprint(trigger->m_value);
        break;
    case CHAR_TRIGGER_HIT_FLASH_END:
        EndHitFlash();
        break;
    case CHAR_TRIGGER_LINK_END:
        // The object pointer carries a plain 32-bit number here, not an address.
        OnLinkEndTrigger(trigger->m_value, (u32)(uintptr_t)trigger->m_object);
        break;
    case CHAR_TRIGGER_GET_UP: {
        u32 id;
        i32 index;
        // Time has passed since the trigger was set, so the state is tested again: the character
        // must still be down and must not be playing something of higher priority. The range test
        // comes first because the row lookup needs a valid animation.
        if ((m_animFlags & CHAR_ANIM_KNOCKED_DOWN) && m_animation < CHAR_ANIMATIONS &&
            CharAnimGetRow(m_animation).priority <= CharAnimGetRow(CHAR_ANIM_GET_UP).priority) {
            // The trigger's value holds the bits of a float, handed on to StartAnimation. Without
            // a set or a matching sequence the character goes to an idle animation rather than
            // staying down.
            if (GetAnimSet() && AnimSetLookup(GetAnimSet(), m_weaponStyle, CHAR_ANIM_GET_UP, &id, &index))
                StartAnimation(CHAR_ANIM_GET_UP, id, index, std::bit_cast<float>(trigger->m_value));
            else
                PlayAnimation(ChooseIdleAnimation());
        }
        break;
    }
    default:
        break;
    }
}

void CCharView::LeaveFootprint(u32 foot) {
    ASSERT(foot < 2);
    MathVec3 point = m_position;
    // The position is put back after a failed lookup, so the print does not depend on what the
    // lookup left in the point.
    if (!(m_modelCount && m_model && AvGetActionPoint(m_model, foot ? FOOT_POINT_1 : FOOT_POINT_0, &point)))
        point = m_position;
    const float scale = m_model ? ModelGetScale(m_model) : m_scale;
    const AgentPoint ground = {{m_position.x, m_position.y}, m_plane, 0};
    // The last argument tells both foot and costume: 0 and 1 with the alternative costume, 2 and 3
    // without it.
    FootprintAdd(ground, point, m_facing, scale, (m_viewFlags & CHAR_VIEW_ALT_COSTUME) ? foot : 2 + foot);
}

// Whatever is playing, the timer is armed again at the end; an animation outside the three idle
// ones is left alone and merely waits for the next round.
void CCharView::OnIdleTrigger() {
    if (!AvIsCinematic()) {
        if (m_animation == CHAR_ANIM_IDLE_2000) {
            PlayAnimation(5);
        } else if (m_animation == CHAR_ANIM_IDLE_4000) {
            PlayAnimation(4);
        } else if (m_animation == CHAR_ANIM_IDLE) {
            const u32 emote = (ClassFlags() & CHAR_CLASS_FLAG_IDLE_EMOTES) && GetAnimSet()
                                  ? AnimSetRandomIdleEmote(GetAnimSet())
                                  : ANIM_SET_NO_EMOTE;
            // The emote comes from the character's own set; a transformed
            // model may lack it, and then the character fidgets instead.
            const i32 index = emote != ANIM_SET_NO_EMOTE && m_model ? FindSequence(m_model, emote, 0)
                                                                     : SEQ_INDEX_UNDEFINED;
            if (index != SEQ_INDEX_UNDEFINED)
                StartAnimation(CHAR_ANIM_EMOTE_ONCE, emote, index, std::numeric_limits<float>::infinity());
            else
                PlayAnimation(CHAR_ANIM_FIDGET);
        }
    }
    ArmIdleTrigger();
}
