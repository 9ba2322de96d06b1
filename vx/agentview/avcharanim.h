// The character animations: the fixed table of what a character view can
// show (idles, fidgets, movement, attacks, casts, emotes, hit reactions,
// knock-downs, death), each with the sequence keys the animation set turns
// into model sequences for a weapon style, its priority against movement
// and scripted sequences, and the m_animFlags bits it holds while it plays.
// The operations that choose and start animations are CCharView's
// (avcharview.h); they live in avcharanim.cpp.
#pragma once

#include "base/rtl/types.h"

// Animations 0..62; 63 (CHAR_ANIM_NONE) is none.
constexpr u32 CHAR_ANIMATIONS = 63;

// Sequence keys the caller supplies: a script's or cinematic's sequence,
// an emote, a skill's own animation.
constexpr u32 CHAR_KEY_SCRIPTED = 0xFFFFFFFE; // -2
constexpr u32 CHAR_KEY_EMOTE = 0xFFFFFFFD;    // -3
constexpr u32 CHAR_KEY_SKILL = 0xFFFFFFFC;    // -4

struct CharAnimation {
    u32 keyA;
    u32 keyB; // SEQ_KEY_NONE for none
    u32 priority;
    bool styleOnly;   // the first attempt tries the character's own style only
    u32 holdBits;     // m_animFlags bits held while it plays
    u32 enterBits;    // bits set on entering that stay
    bool keepStance;  // keeps bit 0x20 (attack stance)
    u32 sequenceFlags; // 0x4: the sequence plays once
};

// m_animFlags bits.
enum : u32 {
    CHAR_ANIM_CASTING = 0x1,
    CHAR_ANIM_EMOTE = 0x2,
    CHAR_ANIM_PLAYS_ONCE = 0x4,
    CHAR_ANIM_MOVING = 0x8,
    CHAR_ANIM_KNOCKED_DOWN = 0x10,
    CHAR_ANIM_STANCE = 0x20,
    CHAR_ANIM_PENDING_END = 0x40,
    CHAR_ANIM_PENDING_FOOTSTEP = 0x80,
    CHAR_ANIM_PENDING_ATTACK = 0x100,
    CHAR_ANIM_PENDING_CAST = 0x200,
    CHAR_ANIM_QUEUE_BLOCKED = 0x400,
};

// Animation numbers the view names.
enum : u32 {
    CHAR_ANIM_IDLE_4000 = 0,
    CHAR_ANIM_IDLE_2000 = 1,
    CHAR_ANIM_IDLE = 2,
    CHAR_ANIM_ALERT_IDLE = 3,
    CHAR_ANIM_FIDGET = 6,
    CHAR_ANIM_ALERT_FIDGET = 7,
    CHAR_ANIM_EMOTE_ONCE = 12,
    CHAR_ANIM_EMOTE_LOOP = 13,
    CHAR_ANIM_KNEEL = 16,
    CHAR_ANIM_TURN_POSITIVE = 31,
    CHAR_ANIM_TURN_NEGATIVE = 32,
    CHAR_ANIM_FALL = 56,
    CHAR_ANIM_LIE = 57,
    CHAR_ANIM_GET_UP = 58,
    CHAR_ANIM_SCRIPTED_ONCE = 59,
    CHAR_ANIM_SCRIPTED_LOOP = 60,
    CHAR_ANIM_DEAD = 61,
    CHAR_ANIM_DYING = 62,
};

// Wider than this the animation speed is refused (played at 1.0).
constexpr float CHAR_ANIM_SCALE_LIMIT = 50.0f;
// The combat stance lasts this long after its last renewal.
constexpr float CHAR_ALERT_SECONDS = 4.0f;

const CharAnimation &CharAnimGetRow(u32 anim);
// A key the caller supplies rather than the animation set.
bool CharAnimIsCallerKey(u32 key);
// The movement table: the animation of a gait row (0..4) and direction
// (0..7).
u32 CharAnimMovement(u32 row, u32 direction);
// The direction 0..7 of a unit velocity against the facing (strict
// boundaries at cos 22.5 and 67.5 degrees).
u32 CharAnimDirection(float fx, float fy, float nx, float ny);
// The model sequence id of the kneeling pose 1..5 (0 for another).
u32 CharAnimPoseSequence(u32 pose);
