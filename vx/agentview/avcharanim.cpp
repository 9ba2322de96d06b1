// The character animations and the character view's operations that
// choose and start them (see avcharanim.h).
#include "vx/agentview/avcharanim.h"

#include <cmath>
#include <limits>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/random.h"
#include "engine/frame/frame.h"
#include "vx/agentview/agentview.h"
#include "vx/agentview/avanimset.h"
#include "vx/agentview/avcharview.h"
#include "vx/agentview/avmanager.h"
#include "vx/agentview/avutil.h"

namespace {

// Fills the second key of the rows that name only one sequence. It is also the id PlayAnimation
// starts with before the lookup.
constexpr u32 NONE = SEQ_KEY_NONE;
// Serves two purposes: as a requested duration it means "play at the sequence's own speed", and as
// a result of SequenceEventTime it means that the sequence has no such event.
constexpr float FOREVER = std::numeric_limits<float>::infinity();

// clang-format off
constexpr CharAnimation ANIMATIONS[CHAR_ANIMATIONS] = {
    {0x33e48df5, NONE, 0x0, false, 0, 0, false, 0},          // 0 idle of status 0x4000
    {0x33e48d3c, NONE, 0x0, false, 0, 0, false, 0},          // 1 idle of status 0x2000
    {0x33e46f23, NONE, 0x0, false, 0, 0, false, 0},          // 2 idle
    {0x3712868a, NONE, 0x1, false, 0, 0, true, 0},           // 3 alert idle
    {0x372f7bdc, NONE, 0x10, false, 0, 0, false, 4},         // 4..7 fidgets of 0..3
    {0x370d234d, 0x33e3fea7, 0x10, false, 0, 0, false, 4},
    {0x33e46e31, NONE, 0x10, false, 0, 0, false, 4},
    {0x37128598, NONE, 0x11, false, 0, 0, true, 4},
    {0x31b7057b, NONE, 0x18, false, 0, 0, false, 4},         // 8, 9 entering and leaving 0x4000
    {0x372f7cce, NONE, 0x18, false, 0, 0, false, 4},
    {0x300025fb, NONE, 0x18, false, 0, 0, false, 4},         // 10, 11 entering and leaving 0x2000
    {0x370d243f, NONE, 0x18, false, 0, 0, false, 4},
    {CHAR_KEY_EMOTE, NONE, 0x20, false, 0x2, 0, false, 4},   // 12 one-shot emote
    {CHAR_KEY_EMOTE, NONE, 0x20, false, 0x2, 0, false, 0},   // 13 looping emote
    {0x3001ce8e, NONE, 0x30, false, 0, 0, false, 4},         // 14 entering 0x1000
    {0x30022d0d, NONE, 0x30, false, 0, 0, false, 4},         // 15 appearance change
    {0x33bbd495, NONE, 0x30, false, 0, 0, false, 4},         // 16 kneeling, leaving 0x1000
    {0x365be353, NONE, 0x40, false, 0x8, 0, false, 0},       // 17..32 movement
    {0x337428c9, NONE, 0x40, false, 0x8, 0, false, 0},
    {0x3712c1c2, NONE, 0x40, false, 0x8, 0, false, 0},
    {0x372c6088, NONE, 0x40, false, 0x8, 0, false, 0},
    {0x365bd0e4, NONE, 0x40, false, 0x8, 0, false, 0},
    {0x37136d6f, NONE, 0x40, false, 0x8, 0, false, 0},
    {0x372d0c35, NONE, 0x40, false, 0x8, 0, false, 0},
    {0x365bea51, NONE, 0x40, false, 0x8, 0, false, 0},
    {0x304ed229, NONE, 0x40, false, 0x8, 0, false, 0},
    {0x304fef53, NONE, 0x40, false, 0x8, 0, false, 0},
    {0x371386dc, NONE, 0x40, false, 0x8, 0, false, 0},
    {0x372d25a2, NONE, 0x40, false, 0x8, 0, false, 0},
    {0x35a3bf31, 0x00000000, 0x40, false, 0x8, 0, false, 0},
    {0x365bf223, 0x37316ac3, 0x40, false, 0x8, 0, false, 0},
    {0x36ff1a97, NONE, 0x40, false, 0x8, 0, false, 0},
    {0x304fef10, NONE, 0x40, false, 0x8, 0, false, 0},
    {0x35b1c59c, NONE, 0x50, false, 0, 0, false, 4},         // 33 gesture
    {0x33d7112b, 0x300f0b66, 0x50, false, 0x400, 0, false, 4}, // 34 resurrection
    {0x3712868a, NONE, 0x110, false, 0, 0x20, false, 0},     // 35 attack preparation
    {0x30321b82, NONE, 0x110, false, 0x1, 0, false, 0},      // 36..40 casting
    {0x3158bd67, NONE, 0x110, false, 0x1, 0, false, 0},
    {0x36557af2, NONE, 0x110, false, 0x1, 0, false, 0},
    {0x3719e6e0, NONE, 0x110, false, 0x1, 0, false, 0},
    {0x305ea15b, NONE, 0x110, false, 0, 0, false, 0},
    {0x337c96c1, NONE, 0x120, false, 0, 0x20, false, 4},     // 41..44 attacks
    {0x3001dcfe, NONE, 0x120, false, 0, 0x20, false, 4},
    {0x3011e7b1, NONE, 0x120, false, 0, 0x20, false, 4},
    {0x34d2901f, NONE, 0x120, true, 0, 0x20, false, 4},
    {CHAR_KEY_SKILL, NONE, 0x120, false, 0, 0, false, 4},    // 45 a skill's own animation
    {0x34249693, NONE, 0x120, false, 0x1, 0, false, 4},      // 46..52 skill activations
    {0x35621277, NONE, 0x120, false, 0x1, 0, false, 4},
    {0x30398267, NONE, 0x120, false, 0x1, 0, false, 4},
    {0x3160244c, NONE, 0x120, false, 0x1, 0, false, 4},
    {0x305009be, NONE, 0x120, false, 0x1, 0, false, 4},
    {0x3176aba3, NONE, 0x120, false, 0x1, 0, false, 4},
    {0x37306e37, 0x30500ff1, 0x120, false, 0x1, 0, false, 4},
    {0x338019b5, NONE, 0x180, false, 0, 0, false, 4},        // 53, 54 hit reactions
    {0x36738a6d, NONE, 0x180, false, 0, 0, false, 4},
    {0x338019b5, 0x36d2d133, 0x200, false, 0x410, 0, false, 4}, // 55 knock-down start
    {0x3001eff5, NONE, 0x201, false, 0x410, 0, false, 4},    // 56 falling
    {0x33e47bf0, NONE, 0x200, false, 0x410, 0, false, 0},    // 57 lying
    {0x33d7112b, 0x300f0b66, 0x201, false, 0x410, 0, false, 4}, // 58 getting up
    {CHAR_KEY_SCRIPTED, NONE, 0x300, false, 0, 0, false, 4}, // 59, 60 scripted
    {CHAR_KEY_SCRIPTED, NONE, 0x300, false, 0, 0, false, 0},
    {0x30213bc4, NONE, 0x500, false, 0, 0, false, 7},        // 61 dead
    {0x30213bc4, NONE, 0x500, false, 0x400, 0, false, 4},    // 62 dying
};

// Rows: status 0x8, running player, fast not alert, fast alert, slower.
constexpr u8 MOVEMENT[5][8] = {
    {29, 29, 29, 20, 18, 19, 29, 29}, {30, 30, 26, 20, 18, 19, 25, 30}, {24, 28, 26, 20, 18, 19, 25, 27},
    {21, 23, 26, 20, 18, 19, 25, 22}, {17, 17, 17, 20, 18, 19, 17, 17},
};
// clang-format on

constexpr u32 POSE_SEQUENCES[6] = {0, 0xb0c99972, 0xd5aa4667, 0x592f606e, 0x3597dd74, 0x34eebc0b};

// Cosines of the sector borders. Eight directions of 45 degrees each, centred on the facing, have
// their borders at 22.5 and 67.5 degrees and at the mirrored angles behind.
constexpr float COS_22_5 = 0.92388f;
constexpr float COS_67_5 = 0.382683f;
// Speeds are compared squared: 99225 is 315 * 315 and 22500 is 150 * 150. Both limits are
// inclusive where they are tested.
constexpr float RUN_SPEED_SQ = 99225.0f;
constexpr float FAST_SPEED_SQ = 22500.0f;

constexpr u32 STATUS_SLOWED = 0x8;
constexpr u32 STATUS_IDLE_2000 = 0x2000;
constexpr u32 STATUS_IDLE_4000 = 0x4000;
// Class flag that lets a character outside combat take an alert idle in one draw out of four.
constexpr u32 CLASS_FLAG_RESTLESS = 0x8000;

// Plays once unless flag 0x4 says otherwise (see PLAYS_ONCE in the flags).
constexpr u32 SEQ_FLAG_ONCE = 0x4;
constexpr u32 SEQ_FLAG_NOT_DRAWN = 0x2;

} // namespace

// The reference points into the constant table, so it stays valid. A number outside the table
// asserts, so callers that pass m_animation first rule out a view that has no animation yet.
const CharAnimation &CharAnimGetRow(u32 anim) {
    if (anim >= CHAR_ANIMATIONS)
        AssertFail("animation < CHAR_ANIMATIONS", __FILE__, __LINE__);
    return ANIMATIONS[anim];
}

// These three keys are placeholders in the table: the real sequence comes from whoever starts the
// animation. A row with such a key cannot be restarted through its key, which is why
// OnAnimationEnd repeats rows 13 and 60 from the stored id and index.
bool CharAnimIsCallerKey(u32 key) {
    return key == CHAR_KEY_SCRIPTED || key == CHAR_KEY_EMOTE || key == CHAR_KEY_SKILL;
}

// The row is the speed class picked by ChooseMovementAnimation, the direction the result of
// CharAnimDirection. Columns 3 to 5, the backward ones, hold 20, 18 and 19 in every row, so speed
// changes only the forward and sideways animations.
u32 CharAnimMovement(u32 row, u32 direction) {
    ASSERT(row < 5 && direction < 8);
    return MOVEMENT[row][direction];
}

// Both vectors must have length 1, because the dot product is used directly as the cosine of the
// angle between them. The sign of the cross product tells the two sides apart. Example: facing (1,
// 0) and moving (0.707, 0.707) gives c = 0.707 and s true, so 7; moving (0, 1) gives c = 0, so 6;
// moving (-0.707, 0.707) gives 5. The mirrored moves give 1, 2 and 3.
u32 CharAnimDirection(float fx, float fy, float nx, float ny) {
    const float c = fx * nx + fy * ny;
    const bool s = fx * ny - fy * nx >= 0;
    if (c > COS_22_5)
        return 0;
    if (c < -COS_22_5)
        return 4;
    if (c > COS_67_5)
        return s ? 7 : 1;
    if (c > -COS_67_5)
        return s ? 6 : 2;
    return s ? 5 : 3;
}

// Pose 0 and poses past the table both give 0, which SetKneelPose takes as "no pose sequence".
u32 CharAnimPoseSequence(u32 pose) {
    return pose < 6 ? POSE_SEQUENCES[pose] : 0;
}

// --- The view's animation operations -----------------------------------------------

IAgentView::CAnimSet *CCharView::GetAnimSet() const {
    // While a transformation's set is present it hides the character's own set for every lookup.
    return m_animSetTransform ? m_animSetTransform : m_animSet;
}

// Looks the row up in the current set for the weapon style and starts it at its own speed. Without
// a set, or with a set that has no sequences, the index stays undefined, yet the animation is
// still entered: its number, flag bits and end trigger work as usual, only the model gets nothing
// to play.
void CCharView::PlayAnimation(u32 anim) {
    u32 id = SEQ_KEY_NONE;
    i32 index = SEQ_INDEX_UNDEFINED;
    if (IAgentView::CAnimSet *set = GetAnimSet()) {
        AnimSetLookup(set, m_weaponStyle, anim, &id, &index);
        // A model without any sequence has no first one to fall back on.
        if (!AnimSetHasSequences(set))
            index = SEQ_INDEX_UNDEFINED;
    }
    StartAnimation(anim, id, index, FOREVER);
}

// Swaps the flag bits from the old animation to the new one. Leaving an animation takes back only
// its hold bits; its enter bits stay set until something else clears them. The stance bits go too,
// unless the new row keeps the stance.
void CCharView::EnterAnimation(u32 anim) {
    const CharAnimation &row = CharAnimGetRow(anim);
    const u32 set = row.holdBits | row.enterBits;
    u32 clear = row.keepStance ? 0u : (u32)CHAR_ANIM_STANCE;
    // m_animation must still be the old animation here, so it is overwritten last. The new bits
    // are set after the clearing, so a bit that both animations hold survives the change.
    if (m_animation != CHAR_ANIM_NONE)
        clear |= CharAnimGetRow(m_animation).holdBits;
    m_animFlags = (m_animFlags & ~clear) | set;
    m_animation = anim;
}

void CCharView::StartAnimation(u32 anim, u32 seqId, i32 seqIndex, float duration) {
    EnterAnimation(anim);
    StartSequence(seqId, seqIndex, duration);
}

// Only records what is to be played and marks the view; the model and the triggers are not touched
// until ApplySequenceChange. Calls made before that overwrite each other, and the last one counts.
void CCharView::StartSequence(u32 seqId, i32 seqIndex, float duration) {
    m_viewFlags |= CHAR_VIEW_SEQ_CHANGED;
    // The same sequence runs on without a jump when CHAR_ANIM_PLAYS_ONCE is set, which
    // ApplySequenceChange does for rows without sequence flag 0x4. In all other cases the model
    // has to start it again.
    if (seqIndex != m_seqIndex || !(m_animFlags & CHAR_ANIM_PLAYS_ONCE))
        m_viewFlags |= CHAR_VIEW_SEQ_RESTART;
    float scale = 1.0f;
    // With nothing to play, a length of one second is assumed, so that the end trigger still fires
    // and the view moves on to its next animation.
    if (seqIndex == SEQ_INDEX_UNDEFINED || !m_model) {
        m_seqDuration = 1.0f;
    } else {
        m_seqDuration = SequenceDuration(m_model, seqIndex);
        // Scale is the playing speed that fits the sequence into the wanted time: a 3 second
        // sequence asked to last 2 seconds gets 1.5, and ApplySequenceChange gets the 2 seconds
        // back as 3 / 1.5.
        if (duration != FOREVER)
            scale = m_seqDuration / duration;
    }
    // Written as a negated comparison so that NaN (a zero length over a zero duration) is caught
    // along with infinity and values above the limit. All of them fall back to normal speed.
    if (!(scale <= CHAR_ANIM_SCALE_LIMIT)) {
        AvLogAgent(2, GetDisplayName(), "Animation scale limit exceeded");
        scale = 1.0f;
    }
    m_animScale = scale;
    m_seqIndex = seqIndex;
    m_seqId = seqId;
}

// Carries out what StartSequence recorded. A restart goes to the model; a change, which every
// StartSequence marks, renews the flag and the triggers even when the model's sequence simply runs
// on.
void CCharView::ApplySequenceChange() {
    const u32 flags = m_animation < CHAR_ANIMATIONS ? CharAnimGetRow(m_animation).sequenceFlags : 0;
    if ((m_viewFlags & CHAR_VIEW_SEQ_RESTART) && m_seqIndex != SEQ_INDEX_UNDEFINED && m_model)
        ModelPlaySequence(m_model, (u32)m_seqIndex,
                          flags | ((m_flags & AV_FLAG_ANIMATED) ? 0 : SEQ_FLAG_NOT_DRAWN));
    if (m_viewFlags & CHAR_VIEW_SEQ_CHANGED) {
        m_animFlags = (flags & SEQ_FLAG_ONCE) ? m_animFlags & ~CHAR_ANIM_PLAYS_ONCE : m_animFlags | CHAR_ANIM_PLAYS_ONCE;
        // The pending triggers were timed for the previous sequence. Left in place, they would end
        // the new animation too early or sound steps that do not belong to it.
        CancelTriggers(CHAR_TRIGGER_ANIM_END);
        CancelTriggers(CHAR_TRIGGER_FOOTSTEP);
        // Footsteps are timed for few characters only: party allies on a map of kind AV_MAP_GAME,
        // the controlled character on other maps.
        const bool footsteps = AvMapGetKind() == AV_MAP_GAME ? (m_viewFlags & CHAR_VIEW_PARTY_ALLY) != 0
                                                              : (m_viewFlags & CHAR_VIEW_CONTROLLED) != 0;
        if (footsteps && m_model && m_seqIndex != SEQ_INDEX_UNDEFINED) {
            // A sequence of length 0 with a requested duration has scale 0; it is treated as 1 to
            // avoid the division by zero.
            const float scale = m_animScale == 0 ? 1.0f : m_animScale;
            const u32 events[2] = {2, 6};
            for (u32 foot = 0; foot < 2; ++foot) {
                // Event times are in the sequence's own time, hence the division by the scale: an
                // event at 0.6 seconds at scale 2 is due after 0.3 seconds. The trigger's value is
                // the foot, 0 or 1, not the event number.
                const float t = SequenceEventTime(m_model, m_seqIndex, events[foot]);
                if (t != FOREVER)
                    AddTrigger(t / scale, CHAR_TRIGGER_FOOTSTEP, foot, nullptr);
            }
        }
        // The trigger carries the number of the animation it was set for, since m_animation may be
        // another one by the time it fires.
        AddTrigger(m_seqDuration / (m_animScale == 0 ? 1.0f : m_animScale), CHAR_TRIGGER_ANIM_END, m_animation,
                   nullptr);
    }
    // Clearing both marks makes a further call do nothing until StartSequence runs again.
    m_viewFlags &= ~(CHAR_VIEW_SEQ_RESTART | CHAR_VIEW_SEQ_CHANGED);
}

// Returns CHAR_ANIM_NONE for a character that neither moves nor turns; ChooseStance then falls
// back on an idle. Turning counts only while standing still.
u32 CCharView::ChooseMovementAnimation() {
    const float vx = m_velocity.x, vy = m_velocity.y;
    const float sq = vx * vx + vy * vy;
    if (sq == 0) {
        if (m_flags & AV_FLAG_TURN_POSITIVE)
            return CHAR_ANIM_TURN_POSITIVE;
        if (m_flags & AV_FLAG_TURN_NEGATIVE)
            return CHAR_ANIM_TURN_NEGATIVE;
        return CHAR_ANIM_NONE;
    }
    // The speed is not zero here, so the division that makes the velocity a unit vector for
    // CharAnimDirection is defined.
    const float length = std::sqrt(sq);
    const u32 direction = CharAnimDirection(m_facing.x, m_facing.y, vx / length, vy / length);
    u32 row;
    // The slowed status wins over any speed. Otherwise a player at speed 320 (102400 squared) gets
    // row 1, while a non-player at that speed, or anyone at 200 (40000), gets row 3 in combat and
    // row 2 out of it. A speed of 100 (10000) gets row 4.
    if (m_dataVisible.status & STATUS_SLOWED)
        row = 0;
    else if (IsPlayer() && sq >= RUN_SPEED_SQ)
        row = 1;
    else if (sq >= FAST_SPEED_SQ)
        row = (m_viewFlags & CHAR_VIEW_COMBAT) ? 3 : 2;
    else
        row = 4;
    return CharAnimMovement(row, direction);
}

// The tests run from strongest to weakest: death, then status 0x4000, then 0x2000, then alertness.
// The result can differ between calls, because the alert branch draws random numbers.
u32 CCharView::ChooseIdleAnimation() {
    if (m_viewFlags & CHAR_VIEW_DEAD)
        return CHAR_ANIM_DEAD;
    if (m_dataVisible.status & STATUS_IDLE_4000)
        return CHAR_ANIM_IDLE_4000;
    if (m_dataVisible.status & STATUS_IDLE_2000)
        return CHAR_ANIM_IDLE_2000;
    // Combat is tested first, so the one-in-four draw is made only for restless classes out of
    // combat. The second draw then picks the fidget for 0 to 4, five times in eight, and the plain
    // alert idle otherwise.
    if ((m_viewFlags & CHAR_VIEW_COMBAT) || ((ClassFlags() & CLASS_FLAG_RESTLESS) && (RandomGet() & 3) == 3))
        return (RandomGet() & 7) < 5 ? CHAR_ANIM_ALERT_FIDGET : CHAR_ANIM_ALERT_IDLE;
    return CHAR_ANIM_IDLE;
}

u32 CCharView::ChooseStance() {
    // Tested before movement, so that a dead character with a velocity left over does not walk.
    if (m_viewFlags & CHAR_VIEW_DEAD)
        return CHAR_ANIM_DEAD;
    const u32 movement = ChooseMovementAnimation();
    return movement != CHAR_ANIM_NONE ? movement : ChooseIdleAnimation();
}

// Picks what follows the animation that has run out. Looping ones have to be started again here,
// as each start sets just one end trigger. Numbers without a case leave the view as it is.
void CCharView::OnAnimationEnd(u32 anim) {
    switch (anim) {
    case 0:
    case 1:
    case 2:
        PlayAnimation(anim);
        break;
    case 3:
        // Combat may have ended since the alert idle began, so the flag decides again at each end.
        if (m_viewFlags & CHAR_VIEW_COMBAT)
            PlayAnimation((RandomGet() & 7) < 5 ? CHAR_ANIM_ALERT_FIDGET : CHAR_ANIM_ALERT_IDLE);
        else
            PlayAnimation(ChooseIdleAnimation());
        break;
    case 4:
    case 5:
    case 6:
    case 7:
        // Each fidget lies four rows after its idle: 6 returns to 2, and 7 to the alert idle 3.
        PlayAnimation(anim - 4);
        break;
    case 8: case 9: case 10: case 11: case 14: case 15: case 16: case 33: case 34: case 55:
        PlayAnimation(ChooseStance());
        break;
    case 12:
    case 58:
    case 59:
        PlayAnimation(ChooseIdleAnimation());
        break;
    case 13:
    case 60:
        // The row has a placeholder key, so the sequence cannot be looked up again; the stored id
        // and index repeat the one the caller chose.
        StartAnimation(anim, m_seqId, m_seqIndex, FOREVER);
        break;
    case 17: case 18: case 19: case 20: case 24: case 25: case 26: case 27: case 28: case 29: case 30:
        // Renews the end and footstep triggers for the next round of the walk without entering the
        // animation anew, so its flag bits stay untouched.
        StartSequence(m_seqId, m_seqIndex, FOREVER);
        break;
    case 35: case 36: case 37: case 38: case 39: case 40:
        PlayAnimation(m_animation);
        break;
    case 41: case 42: case 43: case 44: case 45: case 46: case 47: case 48: case 49: case 50: case 51: case 52:
        // Must come before ChooseStance, which reads the combat flag: a character standing still
        // after an attack then gets an alert idle instead of the relaxed one.
        SetAlert();
        PlayAnimation(ChooseStance());
        break;
    case CHAR_ANIM_FALL:
        // While falling (0x201) is still the animation, lying (0x200) waits
        // for getting up.
        if (m_animation < CHAR_ANIMATIONS && CharAnimGetRow(m_animation).priority <= CharAnimGetRow(CHAR_ANIM_LIE).priority) {
            u32 id;
            i32 index;
            // Unlike PlayAnimation, this leaves the current animation alone when there is no set
            // or the lookup fails.
            if (GetAnimSet() && AnimSetLookup(GetAnimSet(), m_weaponStyle, CHAR_ANIM_LIE, &id, &index))
                StartAnimation(CHAR_ANIM_LIE, id, index, FOREVER);
        }
        break;
    case CHAR_ANIM_LIE:
        PlayAnimation(CHAR_ANIM_LIE);
        break;
    case CHAR_ANIM_DYING:
        // No animation follows the dying one here. The actions still queued are completed at this
        // point, so that none stays waiting on a character that has finished dying.
        CompleteAllActions();
        if (m_agentId == ManagerGetFocusAgent())
            FrameBroadcast(UI_MSG_FOCUS_CHAR_DIED, nullptr, nullptr);
        if (m_shadow)
            AvShadowFadeOut(m_shadow, 5.0f);
        break;
    default:
        break;
    }
}

// Starts the alert or prolongs it. Either way exactly one end trigger is set afresh, so the time
// counts from the latest call. The manager is told only when the alert begins, to match the single
// ManagerAlertRemove in ClearAlert. Only a relaxed idle or fidget is replaced at once; other
// animations play on.
void CCharView::SetAlert() {
    if (m_viewFlags & CHAR_VIEW_COMBAT) {
        CancelTriggers(CHAR_TRIGGER_ALERT_END);
    } else {
        m_viewFlags |= CHAR_VIEW_COMBAT;
        if (m_viewFlags & CHAR_VIEW_PARTY_ALLY)
            ManagerAlertAdd();
        if (m_animation == CHAR_ANIM_IDLE || m_animation == CHAR_ANIM_FIDGET)
            PlayAnimation(CHAR_ANIM_ALERT_IDLE);
    }
    AddTrigger(CHAR_ALERT_SECONDS, CHAR_TRIGGER_ALERT_END, 0, nullptr);
}

// Does nothing when the character is not alert, so repeated calls do not remove it from the
// manager twice. A call from the timeout skips the cancelling, since the trigger it would cancel
// is the one that fired.
void CCharView::ClearAlert(bool fromTimeout) {
    if (!(m_viewFlags & CHAR_VIEW_COMBAT))
        return;
    m_viewFlags &= ~CHAR_VIEW_COMBAT;
    if (!fromTimeout)
        CancelTriggers(CHAR_TRIGGER_ALERT_END);
    if (m_viewFlags & CHAR_VIEW_PARTY_ALLY)
        ManagerAlertRemove();
    if (m_animation == CHAR_ANIM_ALERT_IDLE || m_animation == CHAR_ANIM_ALERT_FIDGET)
        PlayAnimation(CHAR_ANIM_IDLE);
}

// Returns false and changes nothing when an animation of higher priority is on, such as dead or
// dying, when there is no model, or when the model lacks the sequence. Equal priority is let
// through, so one scripted sequence can replace another.
bool CCharView::PlayScriptedSequence(u32 seqId, bool loop, u32 variant) {
    if (m_animation < CHAR_ANIMATIONS &&
        CharAnimGetRow(m_animation).priority > CharAnimGetRow(CHAR_ANIM_SCRIPTED_ONCE).priority)
        return false;
    if (!m_model)
        return false;
    const i32 index = FindSequence(m_model, seqId, variant);
    if (index == SEQ_INDEX_UNDEFINED)
        return false;
    // The two rows differ in how they end: OnAnimationEnd repeats the looping one until
    // StopScriptedSequence is called, and lets the other go over to an idle.
    EnterAnimation(loop ? CHAR_ANIM_SCRIPTED_LOOP : CHAR_ANIM_SCRIPTED_ONCE);
    StartSequence(seqId, index, FOREVER);
    return true;
}

// Only the looping row needs stopping. If something else has taken over in the meantime, it is
// left undisturbed.
void CCharView::StopScriptedSequence() {
    if (m_animation != CHAR_ANIM_SCRIPTED_LOOP)
        return;
    PlayAnimation((m_viewFlags & CHAR_VIEW_DEAD) ? CHAR_ANIM_DEAD : ChooseStance());
}

// Layers go straight to the model: m_animation, the flags and the triggers stay as they are, so
// OnAnimationEnd is not called for a layer.
void CCharView::StartSequenceLayer(u32 seqId, bool loop) {
    if (m_model)
        ModelStartSequenceLayer(m_model, seqId, 1.0f, loop ? 4 : 12);
}

void CCharView::StopSequenceLayer(u32 seqId) {
    if (m_model)
        ModelStopSequenceLayer(m_model, seqId);
}

void CCharView::SetSequenceLayerPosition(u32 seqId, float position) {
    if (m_model)
        ModelSetSequenceLayerPosition(m_model, seqId, position);
}

void CCharView::SetKneelPose(bool on) {
    if (!on) {
        // Standing up ends the pose whoever set it, so a kneeling
        // character always gets up again.
        m_viewFlags &= ~CHAR_VIEW_KNEELING;
        PlayAnimation(CHAR_ANIM_KNEEL);
        return;
    }
    m_viewFlags |= CHAR_VIEW_KNEELING;
    // The pose of the visible data can name a sequence of its own, which is then played in place
    // of the kneeling row's. Pose 0, a missing model or a model without that sequence all end in
    // the plain kneeling animation below.
    const u32 poseId = CharAnimPoseSequence(m_dataVisible.pose);
    if (poseId && m_model) {
        const i32 index = FindSequence(m_model, poseId, 0);
        if (index != SEQ_INDEX_UNDEFINED) {
            // Counting as the kneeling animation, the pose gets that number on its end trigger and
            // is followed by whatever OnAnimationEnd chooses for kneeling.
            m_animation = CHAR_ANIM_KNEEL;
            StartSequence(poseId, index, FOREVER);
            return;
        }
    }
    PlayAnimation(CHAR_ANIM_KNEEL);
}
