// The character views' effects: the shown consequences of what happens to
// a character (damage and healing numbers, health and energy changes,
// status changes with death and resurrection, level, auras, markers,
// allegiance, hit sparks and impact sounds). A creator records the new
// value in the cached character data at once, so the interface reads the
// true state, and queues an IAgentView::EffectChar on the view; the effect
// changes the view's shown copy (m_dataVisible) when it plays. An effect
// created right after an action that waits for its moment (an attack's
// impact) is bound to that action and plays when the action is released,
// so the number shows when the blow lands; the others play in the view's
// next effect pass, all of a view's effects in queue order.
//
// The creators and the playing are CCharView's (avcharview.h); they live
// in avchareffect.cpp. Values from the server that the views cannot take
// (a positive damage amount, an unknown stat, effect, aura or skill, a
// float that is not finite) are logged and change nothing.
#pragma once

#include "base/rtl/types.h"

// Effect codes.
enum : u32 {
    CHAR_EFFECT_AURA = 0,          // q0 aura id, q1 on
    CHAR_EFFECT_CAMERA = 1,        // the camera shakes
    CHAR_EFFECT_DAMAGE = 2,        // q0 source, q1 amount, q2 applied change, q3 skill, q4 flags
    CHAR_EFFECT_MARKER = 3,        // q0 marker (not 0)
    CHAR_EFFECT_VALUE_TEXT = 4,    // q0 value
    CHAR_EFFECT_COLOUR_TEXT = 5,   // q0 colour index, q1 value
    CHAR_EFFECT_LEVEL = 6,         // q0 level
    CHAR_EFFECT_ATTACK_RESULT = 7, // q0 attacker, q1 result
    CHAR_EFFECT_ALLEGIANCE = 8,    // q0 allegiance
    CHAR_EFFECT_MODEL = 9,         // q0 target agent, q1 effect id
    CHAR_EFFECT_GROUND_MODEL = 10, // q0 effect id, q1 value, q2 x, q3 y, q4 plane | seconds << 16 | tint << 24
    CHAR_EFFECT_STAT = 11,         // q0 source, q1 stat, q2 amount, q3 applied change, q4 skill, q5 flags
    CHAR_EFFECT_STAT_LIMIT = 12,   // q0 stat, q1 limit fraction, q2 limit rate
    CHAR_EFFECT_NUMBER = 13,       // q0 (unused), q1 number
    CHAR_EFFECT_STAT_MAX = 14,     // q0 stat, q1 maximum
    CHAR_EFFECT_STAT_RATE = 15,    // q0 stat, q1 rate
    CHAR_EFFECT_ENERGY = 16,       // q0 stat (energy), q1 amount
    CHAR_EFFECT_STATUS = 17,       // q0 status
    CHAR_EFFECT_CHANGE_STATUS = 18, // q0 status
    CHAR_EFFECT_KNOCK_DOWN = 19,   // q0 seconds
    CHAR_EFFECT_CODES = 20,
};

// Damage flags (q4 of a damage effect).
enum : u32 {
    CHAR_DAMAGE_CRITICAL = 0x1,
    CHAR_DAMAGE_NO_HEALTH = 0x2,       // the health is not touched; the number shows as a gain
    CHAR_DAMAGE_NO_ANIMATION = 0x10000, // no hit-reaction animation (a knock-down or death comes with it)
    CHAR_DAMAGE_REACTED = 0x20000,     // the hit reaction already played at the impact lead
    CHAR_DAMAGE_NO_HIT_SOUND = 0x40000,
    CHAR_DAMAGE_PROJECTILE = 0x80000, // the hit sound is the projectile's item type's
};
// Stat change flags (q5): the number and the shown change are left out.
constexpr u32 CHAR_STAT_SILENT = 0x1;
// Health-change kinds of ShowHealthChange's flags.
constexpr u32 CHAR_HEALTH_GAIN = 0x2;

// UI messages of the effects.
constexpr u32 UI_MSG_AGENT_MARKER = 0x1000000a;            // AvCharMarkerMsg
constexpr u32 UI_MSG_CHAR_DAMAGED = 0x1000000b;            // AvCharDamagedMsg
constexpr u32 UI_MSG_CHAR_DAMAGED_UNSEEN = 0x1000001f;     // AvCharDamagedUnseenMsg
constexpr u32 UI_MSG_AGENT_CAMERA_EFFECT = 0x10000072;     // AvCharCameraMsg
constexpr u32 UI_MSG_FOCUS_CHAR_RESURRECTED = 0x1000008c; // no payload

struct AvCharMarkerMsg {
    u32 agentId;
    u32 marker;
};
struct AvCharDamagedMsg {
    i32 points; // the damage, positive
    u32 skill;
};
struct AvCharDamagedUnseenMsg {
    u32 colour;
    u32 count;
};
struct AvCharCameraMsg {
    float strength;
    float seconds;
    u32 agentId;
};

// Model files of the effects.
constexpr u32 CHAR_FILE_LEVEL_UP = 9190;
constexpr u32 CHAR_FILE_GAIN = 9185; // energy and healing
constexpr u32 CHAR_FILE_HARM = 9182;
constexpr u32 CHAR_FILE_STATUS_EFFECT = 195371;
constexpr u32 CHAR_FILE_MISSION_MARK = 14930;
constexpr u32 CHAR_FILE_SPARKS[3] = {9172, 284021, 80843}; // hit, clash, critical
