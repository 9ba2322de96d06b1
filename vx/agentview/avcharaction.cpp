// The character views' action queue (see avcharaction.h): the creators,
// the play of each code, the timing of attacks and casts, the waits on
// triggers, the catch-up of a queue that falls behind, the global sequence
// with its callbacks, and the triggers that release waiting actions.
#include "vx/agentview/avcharaction.h"

#include <bit>
#include <cstring>
#include <limits>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/file.h"
#include "engine/frame/framedispatch.h"
#include "engine/map/map.h"
#include "vx/agentview/agentview.h"
#include "vx/agentview/avanimset.h"
#include "vx/agentview/avcharanim.h"
#include "vx/agentview/avcharmodule.h"
#include "vx/agentview/avcharview.h"
#include "vx/agentview/avghost.h"
#include "vx/agentview/avmanager.h"
#include "vx/agentview/avproj.h"
#include "vx/agentview/avselect.h"
#include "vx/agentview/avsound.h"
#include "vx/agentview/avstreak.h"
#include "vx/agentview/avutil.h"
#include "vx/char/chardata.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/const/const.h"
#include "vx/item/itemcli.h"
#include "vx/mission/missioncli.h"

using IAgentView::ActionChar;
using IAgentView::CTrigger;

namespace {

// Marks "no time": a missing sequence event, no cast duration set, or no duration imposed on an
// animation. Infinity suits this because adding a delay or multiplying by a positive factor leaves
// it infinite, so PlayTimedAttack can shift and scale its event times first and test them
// afterwards.
constexpr float UNTIMED = std::numeric_limits<float>::infinity();

// The payload words of an action record.
constexpr u32 WORD_AGENT = 0;
// The creation time is kept as the bit pattern of a float in a u32 word; CharActionCreated turns
// it back. Callback records do not fill this word.
constexpr u32 WORD_CREATED = 1;
// Parameter n lives in word 2 + n. A callback record has no parameters and stores its function
// pointer from this word on, which takes two words on a 64-bit build.
constexpr u32 WORD_P0 = 2;
static_assert(WORD_P0 + CHAR_ACTION_PARAMS <= sizeof(ActionChar::m_payload) / sizeof(u32));

// What a code waits for: bit 0x1 the impact (0x4 too: the impact lead),
// bit 0x2 the second strike.
constexpr u32 WAIT_IMPACT = 0x1, WAIT_SECOND = 0x2, WAIT_LEAD = 0x4;
// clang-format off
constexpr u32 WAITS[CHAR_ACTION_CODES] = {
    WAIT_IMPACT | WAIT_LEAD, WAIT_SECOND, 0, 0, 0, 0, 0, 0, 0, 0, 0, WAIT_IMPACT, 0, 0, 0, 0, 0, // 0..16
    WAIT_IMPACT | WAIT_LEAD, WAIT_SECOND, 0, 0, 0, WAIT_IMPACT, 0, 0, 0, 0, 0,                   // 17..27
};
// clang-format on

// Module state.
CList<ActionChar> *s_sequence;
// The code and agent of the waiting action queued last, as QueueAction recorded them;
// CharActionFindLast searches by this pair. An agent of 0 means there is none to find.
u32 s_lastCode;
u32 s_lastAgent;
// A one-shot flag for the whole module: the next QueueAttack or QueueSkillAttack, of whichever
// character, copies it into its action and clears it.
bool s_nextOffHand;
// Set when a cast-duration action is played, not when it is queued. The next PlayCast uses it up,
// and the three interrupt codes reset it.
float s_nextCastDuration = UNTIMED;

// Made on first use and threaded through m_link1. An action has three separate links, so it can be
// in its view's queue or sideline list (m_link0), in this sequence (m_link1) and in a trigger's
// list (m_link2) at the same time.
CList<ActionChar> &Sequence() {
    if (!s_sequence)
        s_sequence = new CList<ActionChar>(&ActionChar::m_link1);
    return *s_sequence;
}

// Actions are stamped with the triggers' clock, so an action's age and a trigger's time are on one
// scale and can be subtracted from each other.
float Clock() {
    return (float)AvTriggerGetClock();
}

// Gives the trigger type a code waits on, or 0 if it does not wait. By the table, code 0 waits on
// the impact lead, code 1 on the second strike and code 11 on the impact itself, while code 2
// gives 0. A code beyond the table also gives 0 instead of reading past its end.
u32 WaitType(u32 code) {
    const u32 wait = code < CHAR_ACTION_CODES ? WAITS[code] : 0;
    if (wait & WAIT_IMPACT)
        return (wait & WAIT_LEAD) ? CHAR_TRIGGER_IMPACT_LEAD : CHAR_TRIGGER_IMPACT;
    if (wait & WAIT_SECOND)
        return CHAR_TRIGGER_SECOND_STRIKE;
    return 0;
}

// The pointer is copied bytewise, the mirror of QueueGlobalCallback, because the payload is an
// array of u32 words and need not be aligned for a pointer.
CharActionCallback CallbackOf(const ActionChar *action) {
    CharActionCallback function;
    std::memcpy(&function, &action->m_payload[WORD_P0], sizeof(function));
    return function;
}

// Calls and frees the callbacks at the head of the global sequence, up to
// the first ordinary action.
void RunGlobalCallbacks() {
    CList<ActionChar> &sequence = Sequence();
    while (ActionChar *head = sequence.Head()) {
        if (head->m_code != CHAR_ACTION_CALLBACK)
            return;
        const CharActionCallback function = CallbackOf(head);
        // The record is freed before the function runs. The callback may itself queue or complete
        // actions and so come back into this loop, and must not find its own record still at the
        // head.
        AvActionFree(head);
        function();
    }
}

// Level-effect model files of the gestures.
constexpr u32 LEVEL_FILES[5] = {143808, 143811, 151825, 157995, 345363};
// Rank n uses entry n - 1. PlayAction caps the rank at 12 and starts no model for rank 0.
constexpr u32 RANK_FILES[12] = {344776, 344787, 344798, 344801, 344804, 344807,
                                344810, 344813, 344816, 344819, 344822, 344825};
// Level 1 takes the first file, level 2 and above the second; PlayProfessionGesture starts none
// for level 0.
constexpr u32 PROFESSION_FILES[2] = {352171, 352174};

// The profession gesture's sequence by profession: slot 6 = 1, other.
constexpr u32 PROFESSION_GESTURES[11][2] = {
    {0x3730e023, 0x3730e023}, {0x3730e013, 0x3730e023}, {0x3730e013, 0x3730e013}, {0x4ef90442, 0x51a96ba6},
    {0x352ab742, 0x3730e013}, {0x4fa342d5, 0x352ab742}, {0x51a96bb6, 0x3730e013}, {0x3730e015, 0x352ab742},
    {0x3730e015, 0x3730e015}, {0xd18c4b39, 0xd18c4b3a}, {0xd559e6f2, 0xd559e6f2},
};

// Emotes.
constexpr u32 EMOTE_FLAG_PROP = 0x1;
// Asks for a dancer beside the character. It counts only with KEY_DANCE and professions 7 and 8.
constexpr u32 EMOTE_FLAG_DANCER = 0x2;
// Asks for the instrument link. It counts only with KEY_DANCE and professions 9 and 10.
constexpr u32 EMOTE_FLAG_INSTRUMENT = 0x4;
// Continues what is running: a dancer already present stays, and a looping emote whose sequence is
// already playing is not started again.
constexpr u32 EMOTE_FLAG_KEEP = 0x8;
constexpr u32 EMOTE_FLAG_LOOP = 0x10;
constexpr u32 KEY_DANCE = 0x43394f1d;
// Replaces KEY_DANCE in PlayEmote when neither the dancer nor the instrument case applies.
constexpr u32 KEY_EMOTE_OTHER = 0x31939cbb;
// Emote props by the class's profession 0..10.
constexpr u32 PROP_FILES[11] = {144780, 144781, 144782, 144780, 144779, 144776, 175338, 175337, 175343, 275022, 275021};

// Animations of the actions.
constexpr u32 ANIM_GESTURE = 33;
constexpr u32 ANIM_ATTACK_PREPARE = 35;
// These four must stay consecutive: PlayAction recognises a running attack by the range from
// ANIM_ATTACK to ANIM_ATTACK_STANCE.
constexpr u32 ANIM_ATTACK = 41, ANIM_ATTACK_OFF_HAND = 42, ANIM_ATTACK_STRONG = 43, ANIM_ATTACK_STANCE = 44;
constexpr u32 ANIM_SKILL = 45;

// Sequence events.
constexpr u32 EVENT_IMPACT = 1, EVENT_RELEASE = 19, EVENT_SECOND = 21;

// Item types of the main hand.
constexpr u8 ITEM_BOW = 5, ITEM_SPEAR = 28, ITEM_THROWN = 36, ITEM_TYPE_27 = 27, ITEM_TYPE_35 = 35, ITEM_TYPE_15 = 15;
// Effects and skill types.
constexpr u32 EFFECT_ATTACK_SKILL = 620;
constexpr u32 EFFECT_SHORT_TYPE_27 = 1587, EFFECT_LONG_TYPE_27 = 1588;
constexpr u32 EFFECT_THROWN_ITEM = 143;
constexpr u32 SKILL_TYPE_ATTACK = 14, SKILL_TYPE_22 = 22, SKILL_TYPE_27 = 27;
constexpr u32 SKILL_FLAG_CAST_STANCE = 0x100;
constexpr u32 CLASS_FLAG_HENCHMAN = 0x10, CLASS_FLAG_HERO = 0x20;
// Action points of a projectile's start.
constexpr u32 POINT_PROJECTILE = 0xaff10225, POINT_RIGHT_HAND = 0x5f19ea9b;

// The model file of an effect: its alternate file when the account shows
// alternate content and it has one.
u32 EffectFile(u32 effect) {
    // An effect id outside the table yields file 0, which LaunchProjectile takes as "no model to
    // fly".
    if (effect >= CONST_EFFECTS)
        return 0;
    const ConstEffect *row = ConstEffectGetData(effect);
    return MissionCliUseAltContent() && row->altFileId ? row->altFileId : row->fileId;
}

// Returns null for agent 0, for an agent without a view and for a view of another kind. The kind
// is compared before the cast, since only a character view may be treated as a CCharView.
CCharView *CharViewOf(u32 agent) {
    CAgentView *view = agent ? ManagerFindAgent(agent) : nullptr;
    return view && view->m_kindMask == AV_KIND_CHAR ? (CCharView *)view : nullptr;
}

// An animation number outside the table ranks as priority 0, so any row with a higher priority may
// replace it.
u32 AnimPriority(u32 anim) {
    return anim < CHAR_ANIMATIONS ? CharAnimGetRow(anim).priority : 0;
}

} // namespace

// --- Payload and module state --------------------------------------------------------

u32 CharActionAgent(const ActionChar *action) {
    return action->m_payload[WORD_AGENT];
}

float CharActionCreated(const ActionChar *action) {
    return std::bit_cast<float>(action->m_payload[WORD_CREATED]);
}

u32 CharActionParam(const ActionChar *action, u32 index) {
    ASSERT(index < CHAR_ACTION_PARAMS);
    return action->m_payload[WORD_P0 + index];
}

float CharActionParamFloat(const ActionChar *action, u32 index) {
    return std::bit_cast<float>(CharActionParam(action, index));
}

void CharActionSetParam(ActionChar *action, u32 index, u32 value) {
    ASSERT(index < CHAR_ACTION_PARAMS);
    action->m_payload[WORD_P0 + index] = value;
}

void CharActionSetParamFloat(ActionChar *action, u32 index, float value) {
    CharActionSetParam(action, index, std::bit_cast<u32>(value));
}

void CharActionSetNextOffHand() {
    s_nextOffHand = true;
}

// Searches from the tail, so the newest action with the code wins. Only the queue is searched:
// once the action has been sidelined to wait on its trigger this returns null. The view keeps
// ownership, and the pointer is good only until the action completes.
ActionChar *CharActionFindLast() {
    CCharView *view = CharViewOf(s_lastAgent);
    if (!view)
        return nullptr;
    for (ActionChar *a = view->m_actionQueue.Tail(); a; a = view->m_actionQueue.Prev(a)) {
        if (a->m_code == s_lastCode)
            return a;
    }
    return nullptr;
}

u32 CharActionGetLastCode() {
    return s_lastCode;
}

u32 CharActionGetLastAgent() {
    return s_lastAgent;
}

float CharActionGetNextCastDuration() {
    return s_nextCastDuration;
}

bool ActionSequenceCongested() {
    const ActionChar *oldest = Sequence().Head();
    if (!oldest)
        return false;
    // A callback's record carries no time: the oldest ordinary action
    // counts.
    while (oldest && oldest->m_code == CHAR_ACTION_CALLBACK)
        oldest = Sequence().Next(oldest);
    // Both conditions must hold: the clock itself has passed the start threshold, and the oldest
    // ordinary action is older than the age limit. A sequence of callbacks alone leaves no oldest
    // action and counts as not congested.
    const float clock = Clock();
    return oldest && clock > CHAR_ACTION_CONGESTION_START &&
           clock - CharActionCreated(oldest) > CHAR_ACTION_CONGESTION_AGE;
}

// Runs the function once every action queued before it has left the sequence. With A, B and then
// the callback in the sequence, completing B first runs nothing because A is still the head;
// completing A then runs it. With an empty sequence it is called before this returns, so callers
// must be ready for that.
void QueueGlobalCallback(CharActionCallback function) {
    ASSERT(function);
    if (!Sequence().Head()) {
        function();
        return;
    }
    ActionChar *action = AvActionAlloc();
    // The record is built here and not by QueueAction because it belongs to no view: it has no
    // agent and no creation time, and is linked into the global sequence only.
    action->m_code = CHAR_ACTION_CALLBACK;
    std::memcpy(&action->m_payload[WORD_P0], &function, sizeof(function));
    Sequence().ListAddTail(action);
}

void CharActionShutdown() {
    if (s_sequence) {
        // The views are gone: what is left are callbacks nobody will wait
        // for.
        while (ActionChar *action = s_sequence->Head()) {
            // A callback record is held by the sequence alone, so it is freed here, without being
            // called. An ordinary action belongs to a view's list and is only taken out of the
            // sequence.
            if (action->m_code == CHAR_ACTION_CALLBACK)
                AvActionFree(action);
            else
                action->m_link1.Unlink();
        }
        delete s_sequence;
        s_sequence = nullptr;
    }
    // The module state goes back to its initial values, so that a later start does not inherit an
    // off-hand flag or a cast duration.
    s_lastCode = 0;
    s_lastAgent = 0;
    s_nextOffHand = false;
    s_nextCastDuration = UNTIMED;
}

u32 CharActionSequenceCount() {
    u32 n = 0;
    for (ActionChar *a = Sequence().Head(); a; a = Sequence().Next(a))
        ++n;
    return n;
}

// --- Creators ------------------------------------------------------------------------

ActionChar *CCharView::QueueAction(u32 code) {
    // Callback records are refused because they must not enter a view's queue, where PlayAction
    // has no case for them.
    ASSERT(code < CHAR_ACTION_CODES && code != CHAR_ACTION_CALLBACK);
    ActionChar *action = AvActionAlloc();
    action->m_code = code;
    action->m_payload[WORD_AGENT] = m_agentId;
    action->m_payload[WORD_CREATED] = std::bit_cast<u32>(Clock());
    // Each action joins two lists: the view's queue decides when it plays, the global sequence
    // decides when callbacks queued after it may run. Nothing is played here, so the creators can
    // fill in the parameters after this returns.
    m_actionQueue.ListAddTail(action);
    Sequence().ListAddTail(action);
    // A waiting action becomes the one CharActionFindLast looks for. The interrupts and the cast
    // duration leave that record alone, and other codes clear it. So after an impact wait and an
    // interrupt the wait is still found, but after a further equip it is not, even if the equip
    // was another character's.
    switch (code) {
    case CHAR_ACTION_WAIT_IMPACT:
    case CHAR_ACTION_WAIT_SECOND:
    case CHAR_ACTION_PROJECTILE:
    case CHAR_ACTION_LANDING:
    case CHAR_ACTION_SKILL_WAIT_IMPACT:
    case CHAR_ACTION_SKILL_WAIT_SECOND:
    case CHAR_ACTION_SKILL_WAIT_END:
        s_lastCode = code;
        s_lastAgent = m_agentId;
        break;
    case CHAR_ACTION_ATTACK_INTERRUPT:
    case CHAR_ACTION_SKILL_INTERRUPT:
    case CHAR_ACTION_CAST_INTERRUPT:
    case CHAR_ACTION_CAST_DURATION:
        break;
    default:
        s_lastAgent = 0;
        break;
    }
    return action;
}

void CCharView::QueueImpactWait() {
    QueueAction(CHAR_ACTION_WAIT_IMPACT);
}

void CCharView::QueueSecondStrikeWait() {
    QueueAction(CHAR_ACTION_WAIT_SECOND);
}

void CCharView::QueueAttackInterrupt() {
    QueueAction(CHAR_ACTION_ATTACK_INTERRUPT);
}

// Parameters: 0 the target, 1 the hit record that PlayAttack writes, 2 the strong flag, 3 the
// off-hand flag.
void CCharView::QueueAttack(u32 target, bool strong) {
    ActionChar *action = QueueAction(CHAR_ACTION_ATTACK);
    CharActionSetParam(action, 0, target);
    CharActionSetParam(action, 2, strong ? 1 : 0);
    CharActionSetParam(action, 3, s_nextOffHand ? 1 : 0);
    s_nextOffHand = false;
}

void CCharView::QueueEmote(u32 key, u32 flags, u32 variant) {
    ActionChar *action = QueueAction(CHAR_ACTION_EMOTE);
    CharActionSetParam(action, 0, key);
    CharActionSetParam(action, 1, flags);
    CharActionSetParam(action, 2, variant);
}

void CCharView::QueueProfessionGesture(u32 value, u32 level) {
    ActionChar *action = QueueAction(CHAR_ACTION_PROFESSION_GESTURE);
    CharActionSetParam(action, 0, value);
    CharActionSetParam(action, 1, level);
}

void CCharView::QueueLevelGesture(u32 key, u32 level) {
    ActionChar *action = QueueAction(CHAR_ACTION_LEVEL_GESTURE);
    CharActionSetParam(action, 0, key);
    CharActionSetParam(action, 1, level);
}

void CCharView::QueueRankGesture(u32 key, u32 level) {
    ActionChar *action = QueueAction(CHAR_ACTION_RANK_GESTURE);
    CharActionSetParam(action, 0, key);
    CharActionSetParam(action, 1, level);
}

void CCharView::QueueEquip(u32 hand, u32 item) {
    ActionChar *action = QueueAction(CHAR_ACTION_EQUIP);
    CharActionSetParam(action, 0, hand);
    CharActionSetParam(action, 1, item);
}

// The landing key ties the shot to its landing: LaunchProjectile adds a landing trigger with this
// key, timed by the flight, and the action from QueueLanding with the same key waits on that
// trigger. The point's coordinates and the flight time are stored as float bits.
void CCharView::QueueProjectile(const MathVec2 &point, u32 plane, float flightTime, u32 effectId, u32 landingKey) {
    ActionChar *action = QueueAction(CHAR_ACTION_PROJECTILE);
    CharActionSetParam(action, 0, landingKey);
    CharActionSetParamFloat(action, 1, flightTime);
    CharActionSetParam(action, 2, effectId);
    CharActionSetParamFloat(action, 3, point.x);
    CharActionSetParamFloat(action, 4, point.y);
    CharActionSetParam(action, 5, plane);
}

void CCharView::QueueLanding(u32 landingKey, u32 value) {
    ActionChar *action = QueueAction(CHAR_ACTION_LANDING);
    CharActionSetParam(action, 0, landingKey);
    CharActionSetParam(action, 1, value);
}

void CCharView::QueuePickup(u32 value) {
    CharActionSetParam(QueueAction(CHAR_ACTION_PICKUP), 0, value);
}

void CCharView::QueueCompositeRefresh() {
    QueueAction(CHAR_ACTION_COMPOSITE);
}

void CCharView::QueueSkillImpactWait() {
    QueueAction(CHAR_ACTION_SKILL_WAIT_IMPACT);
}

void CCharView::QueueSkillSecondStrikeWait() {
    QueueAction(CHAR_ACTION_SKILL_WAIT_SECOND);
}

void CCharView::QueueSkillInterrupt() {
    QueueAction(CHAR_ACTION_SKILL_INTERRUPT);
}

// Laid out like QueueAttack, except that parameter 2 holds the skill id in place of the strong
// flag. QueueCast keeps its skill in parameter 1.
void CCharView::QueueSkillAttack(u32 target, u32 skill) {
    ActionChar *action = QueueAction(CHAR_ACTION_SKILL_ATTACK);
    CharActionSetParam(action, 0, target);
    CharActionSetParam(action, 2, skill);
    CharActionSetParam(action, 3, s_nextOffHand ? 1 : 0);
    s_nextOffHand = false;
}

void CCharView::QueueSkillEndWait() {
    QueueAction(CHAR_ACTION_SKILL_WAIT_END);
}

void CCharView::QueueCastInterrupt() {
    QueueAction(CHAR_ACTION_CAST_INTERRUPT);
}

// Must be queued before the cast it is meant for: playing it sets the module's next cast duration,
// which the next PlayCast takes.
void CCharView::QueueCastDuration(float seconds) {
    CharActionSetParamFloat(QueueAction(CHAR_ACTION_CAST_DURATION), 0, seconds);
}

void CCharView::QueueCast(u32 target, u32 skill) {
    ActionChar *action = QueueAction(CHAR_ACTION_CAST);
    CharActionSetParam(action, 0, target);
    CharActionSetParam(action, 1, skill);
}

void CCharView::QueueUnequip(u32 hand) {
    CharActionSetParam(QueueAction(CHAR_ACTION_UNEQUIP), 0, hand);
}

// --- Queue operations ----------------------------------------------------------------

void CCharView::CompleteAction(ActionChar *action) {
    // Effects still attached are only unlinked, not applied. A caller that wants them to happen
    // must call ApplyActionEffects first, as ReleaseActions and OnImpact do.
    while (IAgentView::EffectChar *effect = action->m_effects.Head())
        effect->m_link1.Unlink();
    AvActionFree(action);
    // Freeing the action takes it out of the global sequence, which may leave a callback at the
    // head, so the callbacks are tried after each completion.
    RunGlobalCallbacks();
}

// Empties the queue and the sideline list without playing anything. Attached effects are dropped,
// and callbacks may run between two completions, while later actions of this view still exist.
void CCharView::CompleteAllActions() {
    while (ActionChar *action = m_actionQueue.Head())
        CompleteAction(action);
    while (ActionChar *action = m_actionSidelineQueue.Head())
        CompleteAction(action);
}

void CCharView::DiscardActions() {
    // Unlike CompleteAllActions this frees the records directly and leaves the callbacks to a
    // single run at the end, when both lists are empty.
    while (ActionChar *action = m_actionQueue.Head())
        AvActionFree(action);
    while (ActionChar *action = m_actionSidelineQueue.Head())
        AvActionFree(action);
    // Callbacks that waited for them need not wait any longer.
    RunGlobalCallbacks();
}

// Moves an action from the queue to the list of those waiting on a trigger; it must still be in
// the queue. With leaveSequence it also stops holding back global callbacks. Landings leave the
// sequence this way, whereas impact and second-strike waits stay in it until they complete.
void CCharView::SidelineAction(ActionChar *action, bool leaveSequence) {
    if (!action->m_link0.IsLinked())
        AssertFail("action->queueLink.IsLinked()", __FILE__, __LINE__);
    action->m_link0.Unlink();
    m_actionSidelineQueue.ListAddTail(action);
    if (leaveSequence) {
        if (!action->m_link1.IsLinked())
            AssertFail("action->sequenceLink.IsLinked()", __FILE__, __LINE__);
        action->m_link1.Unlink();
        RunGlobalCallbacks();
    }
}

// Binds the action to a trigger of the type and blocks the queue behind it. A pending trigger is
// shared, so several waits for one strike are released together. If none is pending, one with no
// delay is added; otherwise the action would have nothing to release it.
void CCharView::WaitForTrigger(u32 type, ActionChar *action) {
    CTrigger *trigger = FindPendingTrigger(type);
    if (!trigger)
        trigger = AddTrigger(0, type, 0, nullptr);
    action->m_link2.Unlink();
    trigger->m_actions.ListAddTail(action);
    SetAlert();
    SidelineAction(action, false);
    m_animFlags |= CHAR_ANIM_QUEUE_BLOCKED;
}

void CCharView::ProcessActions() {
    // Each play must take the head out of the queue, by completing or by sidelining it, or the
    // round limit asserts. For a queue of impact wait, second-strike wait and equip, the first
    // play blocks the queue, the second wait goes straight to its own trigger, and the equip stays
    // queued until a trigger opens the queue.
    for (u32 loop = 0; m_actionQueue.Head(); ++loop) {
        if (loop >= CHAR_ACTION_PLAY_ROUNDS)
            AssertFail("loop < 500", __FILE__, __LINE__);
        PlayAction(m_actionQueue.Head());
        if (!(m_animFlags & CHAR_ANIM_QUEUE_BLOCKED))
            continue;
        // Blocked: the waiting actions at the head go to their triggers;
        // anything else waits for the queue to open.
        while (ActionChar *head = m_actionQueue.Head()) {
            const u32 type = WaitType(head->m_code);
            if (!type)
                return;
            WaitForTrigger(type, head);
        }
        return;
    }
}

void CCharView::DriveActions() {
    if (m_viewFlags & CHAR_VIEW_DEATH_PENDING) {
        // The block is lifted before the flush because FlushActions skips its first pass over the
        // queue while the view is blocked.
        m_animFlags &= ~CHAR_ANIM_QUEUE_BLOCKED;
        m_viewFlags &= ~CHAR_VIEW_DEATH_PENDING;
        ClearAlert(false);
        m_viewFlags |= CHAR_VIEW_DEAD;
        ManagerRefreshMasks(this);
        FlushActions();
        SetTilt(true);
        PlayAnimation(CHAR_ANIM_DYING);
        RefreshNameTag(m_flags, m_flags, true);
        AvSelectRefreshAgent(m_agentId);
        return;
    }
    ActionChar *oldest = m_actionQueue.Head();
    if (!oldest)
        return;
    const float clock = Clock();
    // A blocked queue normally just waits for its trigger. The limit is measured on the oldest
    // action still queued, not on the one being waited for; past it the block is logged and
    // lifted, so a trigger that never comes cannot stop the character for good.
    if (m_animFlags & CHAR_ANIM_QUEUE_BLOCKED) {
        if (clock - CharActionCreated(oldest) <= CHAR_ACTION_BLOCK_LIMIT)
            return;
        AvLogAgent(2, GetDisplayName(), "ActionChar queue congestion");
        m_animFlags &= ~CHAR_ANIM_QUEUE_BLOCKED;
    }
    // The usual case: the head is recent enough, so the queue plays normally and the triggers keep
    // their own times.
    if (clock - CharActionCreated(oldest) < CHAR_ACTION_CATCH_UP_AGE) {
        ProcessActions();
        return;
    }
    // Far behind: the triggers the queue waits for fire now, round by
    // round, until the oldest action is recent.
    for (u32 loop = 0;; ++loop) {
        if (loop >= CHAR_ACTION_PLAY_ROUNDS)
            AssertFail("loop < 500", __FILE__, __LINE__);
        oldest = m_actionQueue.Head();
        if (!oldest || clock - CharActionCreated(oldest) < CHAR_ACTION_CATCH_UP_STEP)
            return;
        // The triggers present when the round began fire; a handler may
        // cancel some and add others, so the round is bounded by their
        // number rather than by the last one.
        u32 present = 0;
        for (CTrigger *t = m_triggerList.Head(); t; t = m_triggerList.Next(t))
            ++present;
        // With three triggers present and a handler that adds a fourth, this round fires three.
        // The head is tested as well because a handler may have cancelled some of those counted.
        for (; present && m_triggerList.Head(); --present)
            AvTriggerFire(m_triggerList.Head());
        ProcessActions();
    }
}

void CCharView::FlushActions() {
    if (!(m_animFlags & CHAR_ANIM_QUEUE_BLOCKED))
        ProcessActions();
    // Playing an action can add triggers, and a trigger can open the queue for more actions, so
    // the two are worked off in turn until both lists are empty. The round limit catches a pair
    // that keeps feeding each other.
    for (u32 loop = 0; m_triggerList.Head() || m_actionQueue.Head(); ++loop) {
        if (loop >= CHAR_FLUSH_ROUNDS)
            AssertFail("loop < 100", __FILE__, __LINE__);
        FlushTriggers();
        ProcessActions();
    }
    FlushTriggers();
    // Whatever is still sidelined after the rounds is completed without its effects.
    while (ActionChar *action = m_actionSidelineQueue.Head())
        CompleteAction(action);
    while (CTrigger *trigger = m_triggerList.Head())
        AvTriggerCancel(trigger);
    // What callers may rely on after a flush: no queued action, no sidelined action and no trigger
    // is left.
    if (m_actionQueue.Head())
        AssertFail("!m_actionQueue.Head()", __FILE__, __LINE__);
    if (m_actionSidelineQueue.Head())
        AssertFail("!m_actionSidelineQueue.Head()", __FILE__, __LINE__);
    if (m_triggerList.Head())
        AssertFail("!m_triggerList.Head()", __FILE__, __LINE__);
}

void CCharView::CompleteLandingActions(u32 key) {
    // The mannequin is not updated, so its landings stay queued; a flush
    // may have sidelined them.
    for (CList<ActionChar> *list : {&m_actionQueue, &m_actionSidelineQueue}) {
        for (ActionChar *a = list->Head(); a;) {
            // The successor is read first, because completing the action frees its record.
            ActionChar *next = list->Next(a);
            if (a->m_code == CHAR_ACTION_LANDING && CharActionParam(a, 0) == key) {
                ApplyActionEffects(a);
                CompleteAction(a);
            }
            a = next;
        }
    }
}

// --- Playing the codes ---------------------------------------------------------------

void CCharView::PlayAction(ActionChar *action) {
    // A case that breaks is finished and its action is completed below the switch. A case that
    // returns has sidelined the action, which then completes when its trigger fires; completing it
    // here as well would free a record the trigger's list still holds.
    switch (action->m_code) {
    case CHAR_ACTION_WAIT_IMPACT:
    case CHAR_ACTION_WAIT_SECOND:
    case CHAR_ACTION_PROJECTILE:
    case CHAR_ACTION_SKILL_WAIT_IMPACT:
    case CHAR_ACTION_SKILL_WAIT_SECOND:
    case CHAR_ACTION_SKILL_WAIT_END:
        WaitForTrigger(WaitType(action->m_code), action);
        return;
    case CHAR_ACTION_ATTACK_INTERRUPT:
        RemoveLinksOfKind(CHAR_LINK_PROJECTILE, true);
        s_nextCastDuration = UNTIMED;
        CancelAttackTriggers();
        // Only an attack or its preparation is cut short. Any other animation, such as an emote
        // started since, goes on playing.
        if (m_animation == ANIM_ATTACK_PREPARE || (m_animation >= ANIM_ATTACK && m_animation <= ANIM_ATTACK_STANCE))
            PlayAnimation(ChooseStance());
        break;
    case CHAR_ACTION_ATTACK:
        PlayAttack(action);
        break;
    case CHAR_ACTION_EMOTE:
        PlayEmote(action);
        break;
    case CHAR_ACTION_PROFESSION_GESTURE:
        PlayProfessionGesture(action);
        break;
    case CHAR_ACTION_LEVEL_GESTURE:
    case CHAR_ACTION_RANK_GESTURE: {
        const u32 key = CharActionParam(action, 0);
        const u32 level = CharActionParam(action, 1);
        EnterGesture(key);
        u32 file = 0;
        if (action->m_code == CHAR_ACTION_LEVEL_GESTURE) {
            // Division truncates towards zero, so levels up to 5 give index 0 or less and take the
            // first file. Levels 6 to 8 take the second, 9 to 11 the third and 12 to 14 the
            // fourth. From 15 on the index is above 3 and the last file is used.
            const i32 index = ((i32)level - 3) / 3;
            file = LEVEL_FILES[index < 1 ? 0 : index > 3 ? 4 : index];
        } else if (level) {
            file = RANK_FILES[(level > 12 ? 12 : level) - 1];
        }
        if (file)
            StartEffectModel(file, 0);
        break;
    }
    case CHAR_ACTION_EQUIP:
        SetHeldItem(CharActionParam(action, 0), CharActionParam(action, 1));
        break;
    case CHAR_ACTION_LANDING: {
        // A landing leaves the global sequence at once: callbacks do not wait for a projectile in
        // flight, and the queue is not blocked either.
        SidelineAction(action, true);
        const u32 key = CharActionParam(action, 0);
        CTrigger *trigger = nullptr;
        for (CTrigger *t = m_triggerList.Head(); t && !trigger; t = m_triggerList.Next(t)) {
            if (t->m_type == CHAR_TRIGGER_LANDING && !t->m_fired && t->m_value == key)
                trigger = t;
        }
        // No pending landing has this key, for example because its trigger has already fired. A
        // trigger without delay then releases the action.
        if (!trigger)
            trigger = AddTrigger(0, CHAR_TRIGGER_LANDING, key, nullptr);
        trigger->m_actions.ListAddTail(action);
        return;
    }
    case CHAR_ACTION_PICKUP: {
        // The gesture plays only over an animation of lower priority; the pickup itself goes ahead
        // either way.
        if (AnimPriority(m_animation) < CharAnimGetRow(ANIM_GESTURE).priority)
            PlayAnimation(ANIM_GESTURE);
        // The time comes from whichever sequence is current, the gesture or the animation that
        // kept its place. Without an impact event the pickup is due at once.
        float t = m_model ? SequenceEventTime(m_model, m_seqIndex, EVENT_IMPACT) : UNTIMED;
        if (t == UNTIMED)
            t = 0;
        // The event time is in the sequence's own time and is divided by the playing speed: an
        // event at 0.6 s at scale 2 is due after 0.3 s. A scale of 0 is taken as 1 to avoid
        // dividing by zero.
        AddTrigger(t / (m_animScale == 0 ? 1.0f : m_animScale), CHAR_TRIGGER_PICKUP, 0, nullptr);
        break;
    }
    case CHAR_ACTION_COMPOSITE:
        CompositeSetAgentGeometry(m_composite, m_agentId);
        break;
    case CHAR_ACTION_SKILL_INTERRUPT:
        RemoveLinksOfKind(CHAR_LINK_PROJECTILE, true);
        s_nextCastDuration = UNTIMED;
        CancelAttackTriggers();
        if (m_animation == ANIM_SKILL)
            PlayAnimation(ChooseStance());
        StartEffectModel(CHAR_FILE_INTERRUPTION, 0);
        // Sent while m_activeSkill still holds the interrupted skill, since the message carries
        // it; the field is cleared below the switch.
        BroadcastSkillInterrupted();
        break;
    case CHAR_ACTION_SKILL_ATTACK:
        PlaySkillAttack(action);
        break;
    case CHAR_ACTION_CAST_INTERRUPT:
        s_nextCastDuration = UNTIMED;
        if (m_animFlags & CHAR_ANIM_PENDING_CAST)
            CancelTriggers(CHAR_TRIGGER_CAST_START);
        CancelTriggers(CHAR_TRIGGER_IMPACT);
        // Only a view that is casting goes back to its stance. The interruption model, the sound
        // and the message follow in both cases.
        if (m_animFlags & CHAR_ANIM_CASTING)
            PlayAnimation(ChooseStance());
        StartEffectModel(CHAR_FILE_INTERRUPTION, 0);
        AvSoundPlayEffect(SOUND_EFFECT_INTERRUPTION, m_position, (m_viewFlags & CHAR_VIEW_FOCUS) != 0);
        BroadcastSkillInterrupted();
        break;
    case CHAR_ACTION_CAST_DURATION:
        s_nextCastDuration = CharActionParamFloat(action, 0);
        break;
    case CHAR_ACTION_CAST:
        PlayCast(action);
        break;
    case CHAR_ACTION_UNEQUIP:
        RemoveHeldItem(CharActionParam(action, 0));
        break;
    default:
        AssertFail("No valid case for switch variable 'action->code'", __FILE__, __LINE__);
    }
    // The code is copied because CompleteAction frees the record, and the test after it still
    // needs the code.
    const u32 code = action->m_code;
    CompleteAction(action);
    if (code == CHAR_ACTION_ATTACK_INTERRUPT || code == CHAR_ACTION_SKILL_INTERRUPT ||
        code == CHAR_ACTION_CAST_INTERRUPT) {
        m_activeSkill = 0;
        m_attackStreak = 0;
    }
}

// Covers the six trigger types PlayTimedAttack can add. A type left out would still fire after the
// interrupt, as a swing sound or a strike of an attack that has ended.
void CCharView::CancelAttackTriggers() {
    if (m_animFlags & CHAR_ANIM_PENDING_ATTACK)
        CancelTriggers(CHAR_TRIGGER_ATTACK_START);
    CancelTriggers(CHAR_TRIGGER_RELEASE);
    CancelTriggers(CHAR_TRIGGER_SWING);
    CancelTriggers(CHAR_TRIGGER_IMPACT_LEAD);
    CancelTriggers(CHAR_TRIGGER_IMPACT);
    CancelTriggers(CHAR_TRIGGER_SECOND_STRIKE);
}

void CCharView::BroadcastSkillInterrupted() {
    CharSkillMsg msg = {m_agentId, m_activeSkill, 0, 0};
    FrameBroadcast(UI_MSG_SKILL_INTERRUPTED, &msg, nullptr);
}

bool CCharView::IsTransformed() const {
    return m_transformClass != 0;
}

// Returns false and leaves the current animation alone when there is no model or the model lacks
// the sequence. The gesture codes ignore the result, so their effect model starts even then.
bool CCharView::EnterGesture(u32 key) {
    const i32 index = m_model ? FindSequence(m_model, key, 0) : SEQ_INDEX_UNDEFINED;
    if (index == SEQ_INDEX_UNDEFINED)
        return false;
    StartAnimation(CHAR_ANIM_EMOTE_ONCE, key, index, UNTIMED);
    return true;
}

// The profession of the character's class data, not the shown one; PlayEmote tests both before it
// adds a dancer or an instrument.
u32 CCharView::ClassProfession() const {
    return CharDataAppearanceUnpack(CHAR_APPEARANCE_SLOT_PROFESSION, CharCliGetClassData(m_charClass)[0]);
}

u32 CCharView::ClassSlot6() const {
    return CharDataAppearanceUnpack(CHAR_APPEARANCE_SLOT_SEX, CharCliGetClassData(m_charClass)[0]);
}

void CCharView::PlayProfessionGesture(ActionChar *action) {
    const u32 profession = ClassProfession();
    // Professions beyond the table's 11 rows fall back to row 0.
    const u32 row = profession <= 10 ? profession : 0;
    const u32 key = PROFESSION_GESTURES[row][ClassSlot6() == 1 ? 0 : 1];
    EnterGesture(key);
    const u32 level = CharActionParam(action, 1);
    if (level)
        StartEffectModel(PROFESSION_FILES[level > 2 ? 1 : level - 1], 0);
}

bool CCharView::AddDancer(u32 fileId) {
    char16_t name[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(fileId, name);
    AvGhost *ghost =
        AvGhostCreateFromFile(name, KEY_DANCE, std::numeric_limits<float>::infinity(), m_position, 0);
    // The dancer is made only from a preloaded file; without it the emote
    // plays alone.
    if (!ghost)
        return false;
    // The dancer is turned the way the character faces at this moment. The result tells PlayEmote
    // whether to set the dancer flag; without the flag the next dance emote tries again.
    AvGhostSetDirection(ghost, m_facing.x, m_facing.y);
    AvAddDancer(m_agentId, ghost);
    return true;
}

void CCharView::PlayEmote(ActionChar *action) {
    // A stronger animation, by its row's priority, wins and the emote is dropped for good:
    // PlayAction completes the action all the same.
    if (AnimPriority(m_animation) > CharAnimGetRow(CHAR_ANIM_EMOTE_ONCE).priority)
        return;
    u32 key = CharActionParam(action, 0);
    const u32 flags = CharActionParam(action, 1);
    const bool loop = (flags & EMOTE_FLAG_LOOP) != 0;
    const u32 anim = loop ? CHAR_ANIM_EMOTE_LOOP : CHAR_ANIM_EMOTE_ONCE;
    // The loop is already running and the caller wants it kept, so starting it again would only
    // make it jump back.
    if (loop && (flags & EMOTE_FLAG_KEEP) && key == m_seqId)
        return;
    // Without the keep flag any new emote ends the old dance, so the dancer is removed before the
    // code below decides on another one.
    if (!(flags & EMOTE_FLAG_KEEP) && (m_viewFlags & CHAR_VIEW_DANCER)) {
        RemoveDancer(m_agentId);
        m_viewFlags &= ~CHAR_VIEW_DANCER;
    }
    const bool transformed = IsTransformed();
    const u32 profession = GetShownProfession(0);
    const bool propShown = (m_viewFlags & CHAR_VIEW_EMOTE_PROP) != 0;
    if (key == KEY_DANCE) {
        bool dancer = false;
        // Shown and class profession must both be 7 or 8, and the character must not be
        // transformed.
        if ((flags & EMOTE_FLAG_DANCER) && (profession == 7 || profession == 8) && !transformed) {
            const u32 classProfession = ClassProfession();
            if (classProfession == 7 || classProfession == 8) {
                // Set even if AddDancer fails below: the character then still dances with
                // KEY_DANCE, just without a partner.
                dancer = true;
                if (!(m_viewFlags & CHAR_VIEW_DANCER)) {
                    const bool alt = ClassSlot6() != 0;
                    const u32 file = classProfession == 7 ? (alt ? 193192 : 193187) : (alt ? 193194 : 193193);
                    if (AddDancer(file))
                        m_viewFlags |= CHAR_VIEW_DANCER;
                }
            }
        }
        if (!dancer) {
            if ((flags & EMOTE_FLAG_INSTRUMENT) && (profession == 9 || profession == 10)) {
                // The link is added once; the view flag keeps a repeated emote from adding a
                // second. Transformed characters get none but keep the dance key.
                if (!transformed && !propShown) {
                    const u32 classProfession = ClassProfession();
                    if (classProfession == 9 || classProfession == 10) {
                        AddLink(CHAR_LINK_AURA, 0, classProfession == 9 ? 272500 : 272495, 1.0f,
                                CHAR_LINK_ONCE | CHAR_LINK_UNLOADED);
                        m_viewFlags |= CHAR_VIEW_EMOTE_PROP;
                    }
                }
            } else {
                key = KEY_EMOTE_OTHER;
            }
        }
    }
    if ((flags & EMOTE_FLAG_PROP) && key != KEY_DANCE && !transformed && !(m_viewFlags & CHAR_VIEW_EMOTE_PROP)) {
        const u32 classProfession = ClassProfession();
        AddLink(CHAR_LINK_PROP, 0, PROP_FILES[classProfession <= 10 ? classProfession : 0], 1.0f,
                CHAR_LINK_ONCE | CHAR_LINK_UNLOADED);
        m_viewFlags |= CHAR_VIEW_EMOTE_PROP;
    }
    // The key may have been replaced above, so the sequence is looked up only now. If the model
    // has none, the character takes up its stance and does not stay in the previous animation.
    const i32 index = m_model ? FindSequence(m_model, key, CharActionParam(action, 2)) : SEQ_INDEX_UNDEFINED;
    if (index == SEQ_INDEX_UNDEFINED) {
        PlayAnimation(ChooseStance());
        return;
    }
    StartAnimation(anim, key, index, UNTIMED);
    if (loop && !(flags & EMOTE_FLAG_KEEP))
        m_viewFlags |= CHAR_VIEW_SEQ_RESTART;
}

void CCharView::PlayAttack(ActionChar *action) {
    const bool offHand = CharActionParam(action, 3) != 0;
    // The first match decides: off hand before strong, strong before stance, otherwise the plain
    // attack.
    u32 anim = ANIM_ATTACK;
    if (offHand)
        anim = ANIM_ATTACK_OFF_HAND;
    else if (CharActionParam(action, 2))
        anim = ANIM_ATTACK_STRONG;
    else if (m_animFlags & CHAR_ANIM_STANCE)
        anim = ANIM_ATTACK_STANCE;
    u32 seqId = SEQ_KEY_NONE;
    i32 seqIndex = SEQ_INDEX_UNDEFINED;
    if (IAgentView::CAnimSet *set = GetAnimSet())
        AnimSetLookup(set, m_weaponStyle, anim, &seqId, &seqIndex);
    // Until the server has told the attack speed the interval is 0: the
    // attack then plays at its sequence's own speed.
    float interval = m_attackModifier * m_attackInterval;
    // The longer interval cancels the smaller strike fraction in PlayTimedAttack: with an interval
    // of 2.0 the off hand strikes at 2.0 * 1.25 * 0.4 = 1.0, the same moment as the main hand at
    // 2.0 * 0.5.
    if (offHand)
        interval *= 1.25f;
    u32 streak = 1, kind = 2;
    if (((m_dataVisible.status >> 24) & 0x7f) != 2) {
        switch (m_mainHandType) {
        case ITEM_THROWN:
            streak = 10;
            kind = 10;
            // Written before the parameter is read into hitRecord below, because PlayTimedAttack
            // overwrites the record only for a bow or a spear.
            CharActionSetParam(action, 1, kind);
            break;
        case ITEM_TYPE_27:
            streak = 10;
            break;
        case ITEM_TYPE_35:
            streak = 9;
            break;
        case ITEM_TYPE_15:
            streak = 11;
            break;
        default:
            break;
        }
    }
    u32 hitRecord = CharActionParam(action, 1);
    PlayTimedAttack(anim, seqId, seqIndex, offHand, interval, streak, kind, nullptr, nullptr, &hitRecord);
    CharActionSetParam(action, 1, hitRecord);
    // Kept on the view so that LaunchProjectile can give the projectile its streak when the impact
    // comes.
    m_attackStreak = (u8)hitRecord;
    if (CCharView *target = CharViewOf(CharActionParam(action, 0)))
        target->SetAlert();
}

void CCharView::PlayTimedAttack(u32 anim, u32 seqId, i32 seqIndex, bool offHand, float interval, u32 streak, u32 kind,
                                float *duration, float *impact, u32 *hitRecord) {
    float first = m_model ? SequenceEventTime(m_model, seqIndex, EVENT_IMPACT) : UNTIMED;
    // A sequence without an impact event counts as striking almost at once. The value is not 0
    // because it is a divisor in the speed-up below.
    if (first == UNTIMED)
        first = 0.001f;
    float release = UNTIMED;
    if (m_mainHandType == ITEM_BOW || m_mainHandType == ITEM_SPEAR) {
        if (hitRecord)
            *hitRecord = kind;
        if (m_mainHandType == ITEM_BOW && m_model)
            release = SequenceEventTime(m_model, seqIndex, EVENT_RELEASE);
    }
    const float k = offHand ? 0.4f : 0.5f;
    // Without a known interval the sequence's own impact is the wanted one.
    if (!(interval > 0))
        interval = first / k;
    // With an interval of 2.0 the main hand strikes at 1.0; the swing sound is then due at 0.9,
    // the impact lead at 0.95 and the impact at 1.0.
    const float hit = interval * k;
    const float lead = hit - 0.1f;
    float second = m_model ? SequenceEventTime(m_model, seqIndex, EVENT_SECOND) : UNTIMED;
    const float length = m_model && seqIndex != SEQ_INDEX_UNDEFINED ? SequenceDuration(m_model, seqIndex) : 1.0f;
    float total;
    // Differences up to 0.05 s are not worth a preparation and are absorbed by the scaling below.
    // With the strike wanted at 1.0 and the sequence's own at 0.4, the attack starts 0.6 s late,
    // and a sequence of 1.2 s gives a total of 1.8.
    if (first + 0.05f < hit) {
        // The sequence would strike too early: the preparation plays first
        // and the attack starts d seconds later at its own speed.
        const float d = hit - first;
        // The events belong to the sequence and move with its delayed start; a missing event is
        // infinite and stays so.
        release += d;
        second += d;
        u32 prepId = SEQ_KEY_NONE;
        i32 prepIndex = SEQ_INDEX_UNDEFINED;
        if (IAgentView::CAnimSet *set = GetAnimSet())
            AnimSetLookup(set, m_weaponStyle, ANIM_ATTACK_PREPARE, &prepId, &prepIndex);
        StartAnimation(ANIM_ATTACK_PREPARE, prepId, prepIndex, UNTIMED);
        // Layout for StartDelayedSequence: bits 0 to 15 the sequence index, 16 to 22 the streak,
        // 23 the transformed flag, 24 to 31 the animation. Animation 41 with streak 1 and index 3,
        // not transformed, packs to 0x29010003. Both sides must change together.
        const u32 packed =
            (((IsTransformed() ? 0x80u : 0u) | anim << 8 | (streak & 0x7f)) << 16) | ((u32)seqIndex & 0xffff);
        AddTrigger(d, CHAR_TRIGGER_ATTACK_START, seqId, (void *)(uintptr_t)packed);
        total = d + length;
    } else {
        // Sped up so that the impact falls on the wanted time.
        const float s = hit / first;
        // With the sequence's impact at 0.8 and the wanted one at 0.6 the factor is 0.75: a
        // sequence of 1.2 s plays in 0.9 s, and its other events shrink by the same factor.
        total = length * s;
        StartAnimation(anim, seqId, seqIndex, total);
        release *= s;
        second *= s;
        // The trail starts here because the sequence starts now. In the delayed case
        // StartDelayedSequence adds it, from the streak packed into the trigger.
        if (streak && m_baseOpacity)
            AddAttackStreak(streak, hit);
    }
    // An off-hand sequence without a second strike of its own strikes again
    // 0.3 of the interval after the first: a time of the attack, not of the
    // sequence, so neither the delay nor the speed-up moves it.
    if (second == UNTIMED && offHand)
        second = hit + interval * 0.3f;
    // The order in time matters: the lead must fire before the impact, since its handler hands the
    // waiting actions on to the impact trigger.
    AddTrigger(lead, CHAR_TRIGGER_SWING, 0, nullptr);
    AddTrigger(lead + 0.05f, CHAR_TRIGGER_IMPACT_LEAD, 0, nullptr);
    AddTrigger(hit, CHAR_TRIGGER_IMPACT, 0, nullptr);
    if (release != UNTIMED)
        AddTrigger(release, CHAR_TRIGGER_RELEASE, 0, nullptr);
    if (second != UNTIMED) {
        // The second swing sounds slightly ahead of its strike; the time is held at 0 or above for
        // a strike that comes very early.
        AddTrigger(second - 0.05f > 0 ? second - 0.05f : 0, CHAR_TRIGGER_SWING, 0, nullptr);
        AddTrigger(second, CHAR_TRIGGER_SECOND_STRIKE, 0, nullptr);
    }
    if (duration)
        *duration = total;
    if (impact)
        *impact = hit;
}

void CCharView::AddAttackStreak(u32 streak, float seconds) {
    // Written as a negation so that a time that is not a number is refused along with zero and
    // negative ones.
    if (!(seconds > 0 && (m_flags & AV_FLAG_ANIMATED)))
        return;
    // The swing trails the model that holds the weapon: the figure itself
    // with an empty hand, else the item the composite shows in slot 0.
    if (m_mainHandType == CHAR_ITEM_TYPE_NONE) {
        AvStreakCreate(streak, m_model, seconds, AV_STREAK_NO_HANDLE);
    } else if (m_composite) {
        const HModel weapon = CompositeGetSlotModel(m_composite, 0);
        AvStreakCreate(streak, weapon, seconds, AV_STREAK_NO_HANDLE);
        // CompositeGetSlotModel hands out a reference of its own, which is given back here once
        // the streak has been requested.
        HandleReleaseSafe(weapon);
    }
}

void CCharView::StartSkillEffects(const ConstSkill &skill) {
    // Limited to players, heroes and henchmen. The activation time picks the effect: below 1.5 s
    // the short one, from 1.5 s the long one. As this type and the attack type exclude each other,
    // one skill starts at most two models here.
    if (skill.type == SKILL_TYPE_27 && (IsPlayer() || (ClassFlags() & (CLASS_FLAG_HERO | CLASS_FLAG_HENCHMAN))))
        StartEffectModel(EffectFile(skill.activation < 1.5f ? EFFECT_SHORT_TYPE_27 : EFFECT_LONG_TYPE_27), 0);
    if (skill.effect[0] >= 1 && skill.effect[0] < CONST_EFFECTS)
        StartEffectModel(EffectFile(skill.effect[0]), 0);
    if (skill.type == SKILL_TYPE_ATTACK)
        StartEffectModel(EffectFile(EFFECT_ATTACK_SKILL), 0);
}

bool CCharView::LookupSkillAnimation(const ConstSkill &skill, u32 *seqId, i32 *seqIndex) {
    IAgentView::CAnimSet *set = GetAnimSet();
    if (!set || !m_model)
        return false;
    // The keys are tried in the skill's order and the first one the set knows is taken; zero
    // entries are empty. The lookup yields only an index, so the id is read back from the model.
    for (u32 key : skill.animation) {
        if (key && AnimSetLookupSkill(set, m_weaponStyle, key, seqIndex)) {
            ModelSequenceInfo info;
            ModelGetSequenceInfo(m_model, (u32)*seqIndex, &info);
            *seqId = info.id;
            return true;
        }
    }
    return false;
}

void CCharView::PlaySkillAttack(ActionChar *action) {
    const u32 skillId = CharActionParam(action, 2);
    // An unknown skill is logged and nothing starts; PlayAction still completes the action, so the
    // queue moves on.
    if (skillId >= CONST_SKILLS) {
        AvLogAgent(2, GetDisplayName(), "Skill %u out of range", skillId);
        return;
    }
    const ConstSkill &skill = *ConstSkillGetData(skillId);
    const bool offHand = CharActionParam(action, 3) != 0;
    m_activeSkill = (u16)skillId;
    PreloadSkillEffects(skillId);
    StartSkillEffects(skill);
    CharSkillMsg msg = {m_agentId, skillId, skill.activation, skill.activation};
    // Only attack skills get an attack animation and strike triggers here. For other types the
    // effects start and the message goes out with the skill's plain activation time.
    if (skill.type == SKILL_TYPE_ATTACK) {
        u32 seqId = SEQ_KEY_NONE;
        i32 seqIndex = SEQ_INDEX_UNDEFINED;
        if (!LookupSkillAnimation(skill, &seqId, &seqIndex)) {
            if (IAgentView::CAnimSet *set = GetAnimSet())
                AnimSetLookup(set, m_weaponStyle, offHand ? ANIM_ATTACK_OFF_HAND : ANIM_ATTACK, &seqId, &seqIndex);
        }
        // A skill with an activation time of its own uses it in place of the weapon's interval;
        // the attack modifier scales either one.
        float interval = (skill.activation != 0 ? skill.activation : m_attackInterval) * m_attackModifier;
        if (offHand)
            interval *= 1.25f;
        u32 hitRecord = CharActionParam(action, 1);
        // A skill without a streak gets no trail and counts as kind 2. The duration and impact
        // worked out here replace the activation times in the message, which is why it is sent
        // last.
        PlayTimedAttack(ANIM_SKILL, seqId, seqIndex, offHand, interval, skill.streak, skill.streak ? skill.streak : 2,
                        &msg.duration, &msg.impact, &hitRecord);
        CharActionSetParam(action, 1, hitRecord);
        m_attackStreak = (u8)hitRecord;
        if (CCharView *target = CharViewOf(CharActionParam(action, 0)))
            target->SetAlert();
    }
    FrameBroadcast(UI_MSG_SKILL_ACTIVATED, &msg, nullptr);
}

void CCharView::PlayCast(ActionChar *action) {
    const u32 skillId = CharActionParam(action, 1);
    if (skillId >= CONST_SKILLS) {
        AvLogAgent(2, GetDisplayName(), "Skill %u out of range", skillId);
        return;
    }
    const ConstSkill &skill = *ConstSkillGetData(skillId);
    m_activeSkill = (u16)skillId;
    PreloadSkillEffects(skillId);
    float t = skill.activation;
    // A duration announced for this cast replaces the skill's own and is used up, so the following
    // cast goes back to its skill's time.
    if (s_nextCastDuration != UNTIMED) {
        t = s_nextCastDuration;
        s_nextCastDuration = UNTIMED;
    }
    StartSkillEffects(skill);
    // Casts shorter than 0.1 s get no animation, but the impact trigger and the message below
    // still follow.
    if (!(t < 0.1f)) {
        const u32 target = CharActionParam(action, 0);
        const bool self = target == 0 || target == m_agentId;
        u32 anim, prepare;
        if (skill.flags & SKILL_FLAG_CAST_STANCE) {
            anim = skill.type == SKILL_TYPE_22 ? 46 : 47;
            prepare = skill.type == SKILL_TYPE_22 ? 38 : 39;
        } else {
            // A cast of up to 0.667 s uses 52 for any target. Up to 1.5 s it is 50 on oneself and
            // 51 on another, above that 48 and 49: a cast of 2.0 s on another character plays 49.
            anim = self ? (t <= 0.667f ? 52 : t <= 1.5f ? 50 : 48) : (t <= 0.667f ? 52 : t <= 1.5f ? 51 : 49);
            prepare = self ? 36 : 37;
        }
        u32 seqId = SEQ_KEY_NONE;
        i32 seqIndex = SEQ_INDEX_UNDEFINED;
        if (LookupSkillAnimation(skill, &seqId, &seqIndex))
            anim = ANIM_SKILL;
        else if (IAgentView::CAnimSet *set = GetAnimSet())
            AnimSetLookup(set, m_weaponStyle, anim, &seqId, &seqIndex);
        float i = m_model ? SequenceEventTime(m_model, seqIndex, EVENT_IMPACT) : UNTIMED;
        if (i == UNTIMED)
            i = 0;
        // The sequence is started late so that its impact event meets the end of the cast. With a
        // cast of 2.0 s and the event at 0.5 s the preparation plays for 1.5 s and the sequence
        // then starts at its own speed.
        if (t - i > 0.1f) {
            PlayAnimation(prepare);
            // Another layout than the attack's: bits 0 to 15 the sequence index, 16 to 23 the
            // animation, 24 the transformed flag, and no streak. Animation 48 with index 5 packs
            // to 0x00300005, or 0x01300005 when transformed.
            const u32 packed = (((IsTransformed() ? 0x100u : 0u) | anim) << 16) | ((u32)seqIndex & 0xffff);
            AddTrigger(t - i, CHAR_TRIGGER_CAST_START, seqId, (void *)(uintptr_t)packed);
        } else {
            const float length =
                m_model && seqIndex != SEQ_INDEX_UNDEFINED ? SequenceDuration(m_model, seqIndex) : 1.0f;
            // Too little time for a delayed start, so the sequence is scaled: a cast of 0.5 s with
            // the event at 0.6 s in a sequence of 1.2 s plays in 1.0 s and strikes at 0.5 s.
            // Without an event it keeps its own speed.
            StartAnimation(anim, seqId, seqIndex, i > 0 ? t * length / i : UNTIMED);
        }
    }
    AddTrigger(t, CHAR_TRIGGER_IMPACT, 0, nullptr);
    CharSkillMsg msg = {m_agentId, skillId, t, t};
    FrameBroadcast(UI_MSG_SKILL_ACTIVATED, &msg, nullptr);
}

// --- The triggers of actions ---------------------------------------------------------

bool CCharView::OnActionTrigger(CTrigger *trigger) {
    // True means the trigger was one of the kinds handled here; false leaves it to the caller.
    switch (trigger->m_type) {
    case CHAR_TRIGGER_RELEASE:
        AddLink(CHAR_LINK_PROJECTILE, 0, CHAR_FILE_RELEASE, 1.0f, CHAR_LINK_ONCE);
        return true;
    case CHAR_TRIGGER_ATTACK_START:
    case CHAR_TRIGGER_CAST_START:
        StartDelayedSequence(trigger);
        return true;
    case CHAR_TRIGGER_IMPACT:
        OnImpact(trigger);
        return true;
    case CHAR_TRIGGER_SECOND_STRIKE: {
        // The value is the victim the impact lead left on this trigger, or 0 if the first strike
        // found none.
        if (trigger->m_value)
            HitReaction(trigger->m_value, 0x10000, 0);
        m_animFlags &= ~CHAR_ANIM_QUEUE_BLOCKED;
        // Noted before ReleaseActions empties the list. The skill and streak are cleared only if
        // an action was waiting for this strike.
        const bool any = trigger->m_actions.Head() != nullptr;
        ReleaseActions(trigger);
        if (any) {
            m_activeSkill = 0;
            m_attackStreak = 0;
        }
        return true;
    }
    case CHAR_TRIGGER_IMPACT_LEAD: {
        if (trigger->m_actions.Head() && (m_flags & AV_FLAG_ANIMATED)) {
            if (const u32 victim = ImpactLeadHitReaction(trigger)) {
                if (CTrigger *second = FindPendingTrigger(CHAR_TRIGGER_SECOND_STRIKE)) {
                    // The second strike is to hit the same victim, which is known only now, so it
                    // is stored in the trigger that is still pending.
                    second->m_value = victim;
                    second->m_object = nullptr;
                }
            }
        }
        if (!trigger->m_actions.Head())
            return true;
        CTrigger *impact = FindPendingTrigger(CHAR_TRIGGER_IMPACT);
        if (!impact)
            impact = AddTrigger(0, CHAR_TRIGGER_IMPACT, 0, nullptr);
        while (ActionChar *action = trigger->m_actions.Head()) {
            // The actions are only moved from one trigger to the other. They stay sidelined and in
            // the global sequence, and their effects wait for the impact itself.
            action->m_link2.Unlink();
            impact->m_actions.ListAddTail(action);
        }
        return true;
    }
    case CHAR_TRIGGER_LANDING:
        ReleaseActions(trigger);
        return true;
    case CHAR_TRIGGER_PICKUP:
        AvItemPickupsDone(m_agentId);
        return true;
    case CHAR_TRIGGER_SWING:
        if (m_flags & AV_FLAG_ANIMATED)
            PlaySwingSound();
        return true;
    default:
        return false;
    }
}

void CCharView::PlaySwingSound() {
    const bool own = (m_viewFlags & CHAR_VIEW_FOCUS) != 0;
    if (m_mainHandType == CHAR_ITEM_TYPE_NONE) {
        AvSoundPlayModelSound(m_model, AV_SOUND_EVENT_SWING, m_position, own);
        return;
    }
    // The held weapon's own swing.
    HModel weapon = m_composite ? CompositeGetSlotModel(m_composite, 0) : nullptr;
    if (!weapon)
        return;
    AvSoundPlayModelSound(weapon, AV_SOUND_EVENT_SWING, m_position, own);
    HandleRelease(weapon);
}

void CCharView::ReleaseActions(CTrigger *trigger) {
    while (ActionChar *action = trigger->m_actions.Head()) {
        // The effects come first because CompleteAction detaches and frees. The loop ends because
        // completing an action takes it out of the trigger's list.
        ApplyActionEffects(action);
        CompleteAction(action);
    }
}

void CCharView::OnImpact(CTrigger *trigger) {
    m_animFlags &= ~CHAR_ANIM_QUEUE_BLOCKED;
    // Read before the loop empties the list; it decides below whether this impact ended an attack
    // or a cast that something waited for.
    const bool any = trigger->m_actions.Head() != nullptr;
    while (ActionChar *action = trigger->m_actions.Head()) {
        switch (action->m_code) {
        case CHAR_ACTION_WAIT_IMPACT:
            RemoveLinksOfKind(CHAR_LINK_PROJECTILE, true);
            break;
        case CHAR_ACTION_PROJECTILE:
            LaunchProjectile(action);
            break;
        case CHAR_ACTION_SKILL_WAIT_IMPACT:
        case CHAR_ACTION_SKILL_WAIT_END: {
            // The skill id is read from the view, so it must not be cleared before the loop has
            // gone through all waiting actions.
            CharSkillMsg msg = {m_agentId, m_activeSkill, 0, 0};
            FrameBroadcast(UI_MSG_SKILL_FINISHED, &msg, nullptr);
            break;
        }
        case CHAR_ACTION_WAIT_SECOND:
        case CHAR_ACTION_SKILL_WAIT_SECOND:
            AssertFail("a second-strike wait bound to an impact", __FILE__, __LINE__);
        default:
            break;
        }
        ApplyActionEffects(action);
        CompleteAction(action);
    }
    // While a second strike is still to come the skill and the streak remain set; that trigger's
    // handler clears them.
    if (any && !FindTrigger(CHAR_TRIGGER_SECOND_STRIKE)) {
        m_activeSkill = 0;
        m_attackStreak = 0;
    }
}

void CCharView::StartDelayedSequence(CTrigger *trigger) {
    const u32 packed = (u32)(uintptr_t)trigger->m_object;
    const bool attack = trigger->m_type == CHAR_TRIGGER_ATTACK_START;
    // Unpacks the two layouts written by PlayTimedAttack and PlayCast. For an attack, 0x29010003
    // gives animation 41, streak 1 and index 3.
    const u32 anim = attack ? packed >> 24 : (packed >> 16) & 0xff;
    const bool transformed = attack ? (packed & 0x800000) != 0 : (packed & 0x1000000) != 0;
    const u32 streak = attack ? (packed >> 16) & 0x7f : 0;
    u32 seqId = trigger->m_value;
    // The cast to i16 restores the sign, so a negative index such as -1, packed as 0xffff, comes
    // back unchanged.
    i32 seqIndex = (i16)(packed & 0xffff);
    if (seqId == 0)
        seqIndex = SEQ_INDEX_UNDEFINED;
    // The packed index belongs to the model at the time of queuing. After a transformation it
    // would name some other sequence, so the animation is looked up anew.
    if (transformed != IsTransformed()) {
        // The model changed meanwhile: the animation's sequence of the
        // model shown now.
        seqId = SEQ_KEY_NONE;
        seqIndex = SEQ_INDEX_UNDEFINED;
        if (IAgentView::CAnimSet *set = GetAnimSet())
            AnimSetLookup(set, m_weaponStyle, anim, &seqId, &seqIndex);
    }
    StartAnimation(anim, seqId, seqIndex, UNTIMED);
    if (streak) {
        if (CTrigger *impact = FindPendingTrigger(CHAR_TRIGGER_IMPACT)) {
            // The trail lasts from now to the impact, as in the attack that starts without delay.
            // If the impact is already due there is none.
            const float left = impact->Time() - Clock();
            if (left > 0 && m_opacity)
                AddAttackStreak(streak, left);
        }
    }
}

void CCharView::LaunchProjectile(ActionChar *action) {
    IAgentView::CAnimSet *set = GetAnimSet();
    MathVec3 start;
    GetActionPoint(set && AnimSetHasAttachPoint(set, POINT_PROJECTILE) ? POINT_PROJECTILE : POINT_RIGHT_HAND, &start);
    MathVec3 ground;
    AvMapGroundPoint(&ground, {start.x, start.y}, m_plane);
    // A smaller z is higher up. A start point below the ground is lifted to one unit above it:
    // ground at 100 and start at 110 give 99.
    if (start.z > ground.z)
        start.z = ground.z - 1.0f;
    // The projectile shown on the character goes as the flying one takes over.
    RemoveLinksOfKind(CHAR_LINK_PROJECTILE, true);
    const u32 effect = CharActionParam(action, 2);
    u32 file = 0;
    // A thrown weapon flies as its own item's model. If the item has no data the file stays 0 and
    // no projectile is made.
    if (m_mainHandType == ITEM_THROWN && effect == EFFECT_THROWN_ITEM && m_mainHandItem) {
        if (const ItemData *item = ItemCliGetData(m_mainHandItem))
            file = item->fileId;
    } else {
        file = EffectFile(effect);
    }
    const float flight = CharActionParamFloat(action, 1);
    MathVec3 end;
    AvMapGroundPoint(&end, {CharActionParamFloat(action, 3), CharActionParamFloat(action, 4)},
                     CharActionParam(action, 5));
    // The flight ends 24 units above the ground at the target point, as a smaller z is higher.
    end.z -= 24.0f;
    if (file) {
        char16_t name[ARCHIVE_FILE_NAME_CHARS];
        FormatArchiveFileId(file, name);
        AvProjectile *projectile = AvProjCreate(name, start, end, flight, 0);
        if (projectile && m_attackStreak)
            AvProjSetStreak(projectile, m_attackStreak);
    }
    if (m_weaponStyle == 4 && flight > 0.25f)
        AvSoundPlayWhoosh(flight, start, end, (m_viewFlags & CHAR_VIEW_FOCUS) != 0);
    // Added even when no projectile model was made: the landing action with this key waits for the
    // flight time either way, so its effects come at the same moment.
    AddTrigger(flight, CHAR_TRIGGER_LANDING, CharActionParam(action, 0), nullptr);
}
