// The agent protocol on the game-server channel: the server drives both
// agent worlds through eighteen messages, and the client tells it with two
// bare messages when its shown world runs far ahead of the server's clock.
//
// Every server message changes the sync world; those that do not move the
// agent change the asynchronous world too, and movements reach it through
// the track. A message that breaks what the client holds (an agent it does
// not know, a create of one it knows, a point outside the world, a value
// outside its range, a float that is not finite) is logged at severity 2
// and changes nothing; the connection stays.
#pragma once

#include "base/rtl/types.h"

struct MsgConn;

// Ids the client sends (no fields).
enum : u32 {
    AGENT_MSG_CLI_LEAD_HIGH = 12, // the lead over the last time step reached AGENT_LEAD_REPORT_MS
    AGENT_MSG_CLI_LEAD_LOW = 13,  // the lead fell back below it
};

// Ids the server sends, with their wire fields.
enum : u32 {
    AGENT_MSG_SRV_TIME_STEP = 31,     // u32 elapsed ms
    AGENT_MSG_SRV_CLOCK_RESET = 32,   // u32 time
    AGENT_MSG_SRV_CREATE = 33,        // 23 fields (AgentMsgCreate)
    AGENT_MSG_SRV_DESTROY = 34,       // u32 agent
    AGENT_MSG_SRV_VALUE = 35,         // u32 agent (0: every agent goes), u32 value
    AGENT_MSG_SRV_POSITION_CHECK = 36, // u32 agent, u32 position hash
    AGENT_MSG_SRV_CLASS_VALUE = 37,   // u32 agent, u32 value
    AGENT_MSG_SRV_FACING = 38,        // u32 agent, f32 x y, u8 facing mode
    AGENT_MSG_SRV_FLAGS = 39,         // u32 agent, u8 flags
    AGENT_MSG_SRV_MAX_SPEED = 40,     // u32 agent, f32 base speed
    AGENT_MSG_SRV_STOP_MOVE = 41,     // u32 agent
    AGENT_MSG_SRV_MOVE_TO_POINT = 42, // u32 agent, f32 x y, u16 target plane, u16 current plane
    AGENT_MSG_SRV_MOVE_TO_AGENT = 43, // as 42, then u32 target agent
    AGENT_MSG_SRV_MOVE_SPEED = 44,    // u32 agent, f32 move speed, u8 facing mode
    AGENT_MSG_SRV_TELEPORT = 45,      // u32 agent, f32 x y, u16 plane
    AGENT_MSG_SRV_STOP_ROTATE = 46,   // u32 agent
    AGENT_MSG_SRV_ROTATE = 47,        // u32 agent, f32 target angle, f32 rate (rad/s)
    AGENT_MSG_SRV_TEAM_TOKEN = 48,    // u32 agent, u32 team token
};

constexpr u32 AGENT_MSG_SEND_COUNT = 2;
constexpr u32 AGENT_MSG_RECV_COUNT = 18;

// The decoded create message: the id, then one 4-byte slot per field (two
// for a point or vector), floats as their bit patterns.
struct AgentMsgCreate {
    u32 id;
    u32 agent;
    u32 classValue;
    u32 agentDef;
    u32 flags;
    float x, y;
    u32 plane;
    float facingX, facingY;
    u32 facingMode;
    float baseSpeed;
    float moveSpeed;
    float boundingRadius;
    u32 teamToken;
    float teamRadius;
    u32 stopTime;
    u32 rotationEndTime;
    u32 stateTime;
    u32 detourCount;
    float moveX, moveY;
    float targetX, targetY;
    u32 targetPlane;
    u32 targetAgent;
    float segmentX, segmentY;
    u32 segmentPlane;
};
static_assert(sizeof(AgentMsgCreate) == 116, "the decoded create message is 116 bytes");

// Registers the agents' rows of the game-server channel (null owner key):
// the send rows of 12 and 13 and the receive rows of 31 to 48. Part of the
// channel's start-up registration; no connection may hold the channel.
void AgentMsgRegister();

// The connection the lead reports go out on (the game connection once it is
// keyed; null when there is none, and then nothing is sent).
void AgentSetCommandSink(MsgConn *sink);
MsgConn *AgentGetCommandSink();
