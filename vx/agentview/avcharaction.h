// The character views' action queue: what the server reports a character
// doing (attacks, skill activations and casts, interruptions, emotes,
// gestures, equipment changes, pick-ups, projectiles) is queued on its view
// as an IAgentView::ActionChar and played in order, so that an attack's
// animation, its impact, the numbers and health changes bound to it (the
// character effects) and the next action follow one another the way they
// happened. Waiting actions hang on the view's triggers until the moment
// of the animation they wait for. Every queued action of every view is also
// kept in one global sequence, in creation order, which holds back global
// callbacks until the actions queued before them have been played.
//
// The queue operations are CCharView's (avcharview.h); they live in
// avcharaction.cpp with the module state below. Everything runs on the
// client's event thread.
#pragma once

#include "base/rtl/types.h"
#include "vx/agentview/avtrigger.h"

// Action codes. The codes not listed are never created; a callback never
// enters a view's queue.
enum : u32 {
    CHAR_ACTION_WAIT_IMPACT = 0,        // wait for the impact lead
    CHAR_ACTION_WAIT_SECOND = 1,        // wait for the second strike
    CHAR_ACTION_ATTACK_INTERRUPT = 2,   // an attack is broken off
    CHAR_ACTION_ATTACK = 3,             // p0 target, p1 hit record, p2 strong, p3 off-hand
    CHAR_ACTION_EMOTE = 5,              // p0 sequence key, p1 emote flags, p2 variant
    CHAR_ACTION_PROFESSION_GESTURE = 6, // p0 value (unused), p1 effect level
    CHAR_ACTION_LEVEL_GESTURE = 7,      // p0 sequence key, p1 level
    CHAR_ACTION_RANK_GESTURE = 8,       // p0 sequence key, p1 level
    CHAR_ACTION_EQUIP = 9,              // p0 hand, p1 item id
    CHAR_ACTION_PROJECTILE = 11,        // p0 landing key, p1 flight time, p2 effect id, p3..p5 x, y, plane
    CHAR_ACTION_LANDING = 12,           // p0 landing key, p1 value
    CHAR_ACTION_PICKUP = 13,            // p0 value (unused)
    CHAR_ACTION_COMPOSITE = 15,         // the composite re-reads the agent's ids
    CHAR_ACTION_CALLBACK = 16,          // p0, p1 the function (global sequence only)
    CHAR_ACTION_SKILL_WAIT_IMPACT = 17, // wait for the impact lead, then the skill ends
    CHAR_ACTION_SKILL_WAIT_SECOND = 18, // wait for the second strike
    CHAR_ACTION_SKILL_INTERRUPT = 19,   // a skill activation is broken off
    CHAR_ACTION_SKILL_ATTACK = 21,      // p0 target, p1 hit record, p2 skill id, p3 off-hand
    CHAR_ACTION_SKILL_WAIT_END = 22,    // wait for the impact, then the skill ends
    CHAR_ACTION_CAST_INTERRUPT = 23,    // a skill cast is broken off
    CHAR_ACTION_CAST_DURATION = 24,     // p0 the next cast's duration (float seconds)
    CHAR_ACTION_CAST = 25,              // p0 target (0 or the caster: on oneself), p1 skill id
    CHAR_ACTION_UNEQUIP = 27,           // p0 hand
    CHAR_ACTION_CODES = 28,
};

// UI messages of skills; payload CharSkillMsg (the finished and interrupted
// messages carry only its first two words).
constexpr u32 UI_MSG_SKILL_FINISHED = 0x10000024;
constexpr u32 UI_MSG_SKILL_INTERRUPTED = 0x10000026;
constexpr u32 UI_MSG_SKILL_ACTIVATED = 0x10000027;
struct CharSkillMsg {
    u32 agent;
    u32 skill;
    float impact;   // seconds from the start to the impact
    float duration; // seconds of the animation
};

// Model files of the actions' effect models.
constexpr u32 CHAR_FILE_INTERRUPTION = 22223;
constexpr u32 CHAR_FILE_RELEASE = 8502;

// The action queue falls behind: a blocked queue waits at most this long,
// older actions are caught up by firing their triggers early, and the views
// are flushed when the oldest action of the global sequence is this old.
constexpr float CHAR_ACTION_BLOCK_LIMIT = 6.0f;
constexpr float CHAR_ACTION_CATCH_UP_AGE = 2.0f;
constexpr float CHAR_ACTION_CATCH_UP_STEP = 0.05f;
constexpr float CHAR_ACTION_CONGESTION_AGE = 5.0f;
constexpr float CHAR_ACTION_CONGESTION_START = 30.0f;
// A play loop of more rounds than this is a fault of the view's own code.
constexpr u32 CHAR_ACTION_PLAY_ROUNDS = 500;

// A global callback (AvQueueGlobalCallback): takes no agent.
typedef void (*CharActionCallback)();

// --- The action record's payload -----------------------------------------------------
// IAgentView::ActionChar::m_payload holds the agent id of the view that
// queued it, its creation time on the trigger clock and six payload words
// p0..p5.
constexpr u32 CHAR_ACTION_PARAMS = 6;
u32 CharActionAgent(const IAgentView::ActionChar *action);
float CharActionCreated(const IAgentView::ActionChar *action);
u32 CharActionParam(const IAgentView::ActionChar *action, u32 index);
float CharActionParamFloat(const IAgentView::ActionChar *action, u32 index);
void CharActionSetParam(IAgentView::ActionChar *action, u32 index, u32 value);
void CharActionSetParamFloat(IAgentView::ActionChar *action, u32 index, float value);

// --- Module state ---------------------------------------------------------------------
// The next attack (code 3) or skill activation (code 21) is of the off-hand;
// the flag is used once.
void CharActionSetNextOffHand();
// The action the next effect binds to: the newest action of the last
// action code in the queue of the last action's agent (codes 0, 1, 11, 12,
// 17, 18 and 22 become the last action); null when there is none. Bound
// effects hang in the action's m_effects through their second link: an
// effect is bound exactly while that link is in a list. Completing an
// action takes every effect out of its list (unbinding it) before the
// record is freed; the effects then play in their view's next effect pass.
IAgentView::ActionChar *CharActionFindLast();
u32 CharActionGetLastCode();
u32 CharActionGetLastAgent();
// The next cast's duration (+infinity when not set).
float CharActionGetNextCastDuration();
// The global sequence's oldest action was created more than 5 seconds
// ago and the trigger clock is past 30 seconds.
bool ActionSequenceCongested();
// Runs the function now when the global sequence is empty, else once
// every action queued before it has completed or been sidelined.
void QueueGlobalCallback(CharActionCallback function);
// The agent views stop: pending callbacks are dropped and the module state
// is reset.
void CharActionShutdown();

// --- Tests only -------------------------------------------------------------------------
// The number of records in the global sequence (actions and callbacks).
u32 CharActionSequenceCount();
