// The client's record of one character agent: what the other modules read
// about the character (class, transformation, equipment, the server's
// status flags), the creation and removal of its view as the agent comes
// and goes, and, for the character the local player controls, the walking
// along map paths, the turning and the automatic facing that turn the
// player's input into move orders and facing requests.
//
// The agent layer owns the records: the class factory of agent definition 1
// makes one for every character agent, the agent notifications drive it and
// the destroy notification deletes it. Two one-shot timers of the
// controlled character share the record's agent timer: the facing timer
// (250 ms, automatic facing once the character stands) and the move-vector
// timer (100 ms, facing the direction of a click walk).
#pragma once

#include "base/rtl/list.h"
#include "base/rtl/types.h"
#include "engine/agent/agent.h"
#include "vx/char/charagentpools.h"

// The points of a path the record keeps beyond the one being walked to.
constexpr u32 CHAR_PATH_POINTS = 8;
// Visible equipment slots.
constexpr u32 CHAR_EQUIP_SLOTS = 9;
// The weapon item type while slot 0 is empty.
constexpr u32 CHAR_WEAPON_TYPE_NONE = 46;
// Server status flags: the character is dead (CHAR_STATUS_DEAD, with the
// agent's pools); the other bit that blocks walking.
constexpr u32 CHAR_STATUS_BLOCKED = 0x100;
// Facing timer and move-vector timer periods, ms.
constexpr u32 CHAR_FACING_DELAY_MS = 250;
constexpr u32 CHAR_MOVE_VECTOR_DELAY_MS = 100;
// How long after the last movement the move-vector timer keeps running, ms.
constexpr u32 CHAR_MOVE_VECTOR_SPAN_MS = 2000;
// A full turn rate: 2 pi / 3 radians a second.
constexpr float CHAR_TURN_RATE = 2.0943952f;

// Facing codes of the walking input (forward sign, sideways sign).
enum : u32 {
    FACING_CODE_AHEAD = 1,
    FACING_CODE_AHEAD_NEG = 2,
    FACING_CODE_AHEAD_POS = 3,
    FACING_CODE_BACK = 4,
    FACING_CODE_BACK_NEG = 5,
    FACING_CODE_BACK_POS = 6,
    FACING_CODE_SIDE_NEG = 7,
    FACING_CODE_SIDE_POS = 8,
};

class CCharBase : public CAgentTimer {
public:
    // Record flags.
    enum : u32 {
        FLAG_HELD = 0x1,        // no walking, turning or automatic facing
        FLAG_CONTROLLED = 0x2,  // the local player's character
        FLAG_AUTO_FACE = 0x4,   // automatic facing is on
        FLAG_CLASS_10 = 0x8,    // monster class flag 0x10
        FLAG_CLASS_20 = 0x10,   // monster class flag 0x20
        FLAG_NO_TURNING = 0x20, // monster class flag 0x1000
        FLAG_DISPLAYED = 0x40,  // a team's display, on a game map
    };
    // Timer bits.
    enum : u32 {
        TIMER_FACING = 0x1,
        TIMER_MOVE_VECTOR = 0x2,
    };

    CCharBase(u32 agentId, u32 classValue);
    ~CCharBase() override;
    void OnTimer() override;

    bool IsPlayer() const { return (m_class & 0xF0000000) == 0x30000000; }
    bool IsControlled() const { return (m_flags & FLAG_CONTROLLED) != 0; }

    // Walking of the controlled character: 1 when a move order was given or
    // walking is blocked, 0 when no path exists (the caller then stops).
    u32 MoveInDirection(const AgentPoint &position, const MathVec2 &direction, const MathVec2 &displacement,
                        u32 facingCode);
    u32 MoveToPoint(const AgentPoint &destination);
    void StopMoving();
    // Turning by key, rate in -1..1.
    void Turn(float rate);
    void SetFacingDirection(const MathVec2 &direction);
    void SetAutoFace(u32 on);
    void StopAgent();

    // Updates from the server's character messages.
    void SetEquippedItem(u32 slot, u32 itemId);
    void SetStateFlags(u32 flags);
    void OnAgentValue(u32 type, u32 sourceAgent, u32 value);
    void OnAgentFloat(u32 type, float value);

    // Notification handlers.
    void OnCreate();
    void OnDestroy();
    void OnPlayerFlags(u32 flags);
    void OnTeamChanged();
    void OnMoveDone(u32 cookie);
    void ResetPath();
    void ArmFacingTimer();
    void ArmMoveVectorTimer();
    void NoteMovement();
    void AutoFace();

    u32 m_agent;
    u32 m_class;
    u32 m_currentClass = 0;
    u32 m_compositeMask = 0;
    u32 m_equipped[CHAR_EQUIP_SLOTS] = {};
    u32 m_weaponItemType = CHAR_WEAPON_TYPE_NONE;
    MathVec2 m_desiredFacing = {0, 0};
    MathVec2 m_requestedDirection = {0, 0};
    u32 m_requestedFacingCode = FACING_CODE_AHEAD;
    u32 m_pathFacing = 1;
    u32 m_flags = 0;
    u32 m_moveCookie = 0;
    float m_speedFactor = 1.0f;
    AgentPoint m_path[CHAR_PATH_POINTS];
    AgentPoint m_sourcePosition = {};
    float m_turnInput = 0;
    float m_sentFacing[2] = {0, 0}; // target angle and rate
    u32 m_status = 0;
    u32 m_timerBits = 0;
    u32 m_timerDue[2] = {0, 0}; // facing, move vector
    u32 m_sourceTime = 0;
    u32 m_movementTime = 0;
    float m_value5 = 0;
    CLink m_link;

private:
    void RearmTimer();
    // Drops the leading path points within 1.0 of `from` on its plane; the
    // count left.
    static u32 DropNearPoints(const AgentPoint &from, u32 count, AgentPoint *points);
    void StorePath(u32 count, const AgentPoint *points);
    void SendFacing(float angle, float rate);
};

// The class factory of agent definition 1.
void CharCliCreateCharacter(u32 agent, u32 classValue, u32 serverData, AgentNotifyFunc *notifyFunc,
                            void **classData, float *visibilityRadius, u32 *visibilityDefMask);
// The notification handler of every character record.
void CharCliOnCharacterNotify(const AgentNotification *notification);
