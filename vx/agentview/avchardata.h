// The character data cache: for every agent id the character client has
// told the agent views about, a small record of character data (guild,
// professions, level, team colour, pose, the energy and health pools and the
// status word). The record exists whether or not the agent has a character
// view, so the interface can read the data of characters out of sight and a
// view created later starts from the true state. Readers never create
// records; without one they report the unknown values.
//
// A stat pool holds two fractions of a maximum, each with its own rate per
// second; its shown fraction is the smaller of the two. The pool arithmetic
// is shared with the character views, which advance their shown copy.
//
// Values that come from the server and that the cache cannot take (a stat
// index other than energy and health, an agent id from 65536 on) are logged
// and change nothing.
#pragma once

#include "base/rtl/types.h"
#include "vx/char/charagentpools.h"

constexpr u32 AV_CHAR_STAT_ENERGY = 0;
constexpr u32 AV_CHAR_STAT_HEALTH = 1;
constexpr u32 AV_CHAR_STATS = 2;

constexpr u32 UI_MSG_CHAR_STATUS_CHANGED = 0x10000009;
constexpr u32 UI_MSG_AGENT_LEVEL = 0x10000014;
constexpr u32 UI_MSG_AGENT_PROFESSIONS = 0x1000001d;

// The status bits the interface is told about.
constexpr u32 AV_CHAR_STATUS_NOTIFY_MASK = 0x80008892;

// AvCharDataAddHealth / AvCharDataAddStat flags that leave the pool alone.
constexpr u32 AV_CHAR_ADD_HEALTH_SKIP = 0x2;
constexpr u32 AV_CHAR_ADD_STAT_SKIP = 0x1;

namespace IAgentView {

// One stat pool: `limit` and `current` are fractions of `max` points, each
// moving by its own rate per second.
struct CCharStat {
    float limitRate;
    float currentRate;
    float limit;
    float current;
    u32 max; // 0 unknown
};

struct CCharData {
    u16 guildId; // 0 none
    u8 primary;  // 0 none
    u8 secondary;
    u8 level; // 255 unknown
    u8 teamColour;
    u8 spare;
    u8 pose; // the kneeling pose sequence, 0 none
    CCharStat stats[AV_CHAR_STATS];
    u32 status;
};

} // namespace IAgentView

// Payloads of the broadcasts.
struct AvCharLevelMsg {
    u32 agentId;
    u32 level;
};
struct AvCharProfessionsMsg {
    u32 agentId;
    u32 primary;
    u32 secondary;
};
struct AvCharStatusMsg {
    u32 agentId;
    u32 status;
    u32 changed;
};

// What the interface reads back of a pool.
struct AvCharStatRecord {
    float fraction; // 0..1
    u32 max;
    float rate; // of the fraction, per second
    float limit;
    u32 status;
};

// --- Pool arithmetic ---------------------------------------------------------------------

// a + x at most 1.0 and at least min(a, 0): a pool already below zero does
// not fall further but may rise. *change, when asked, gets value - a.
float StatClampAdd(float a, float x, float *change = nullptr);
// Adds x to the shown fraction and makes that the pool's current fraction.
void StatPoolAdd(IAgentView::CCharStat *pool, float x);
// Moves both fractions by their rates.
void StatPoolUpdate(IAgentView::CCharStat *pool, float seconds);
// A new maximum: the points move by the change of the maximum and the rates
// keep their points per second; 0 resets the pool.
void StatPoolSetMax(IAgentView::CCharStat *pool, u32 newMax);
// The fraction and rate of a pool of oldMax points rescaled to newMax.
void StatRescale(u32 newMax, u32 oldMax, float *fraction, float *rate);
// A new pool: both fractions full, no rates, maximum unknown.
void StatPoolInit(IAgentView::CCharStat *pool);
// A new record: everything unknown, pools new.
void AvCharDataInit(IAgentView::CCharData *data);

// --- The cache ---------------------------------------------------------------------------

// The record, created new when missing; null for an agent id from 65536 on
// (logged).
IAgentView::CCharData *AvCharDataGet(u32 agentId);
// Advances the pools of every record; the view manager calls it every frame.
void AvCharDataUpdateAll(float seconds);
u8 AvCharDataGetLevel(u32 agentId);                  // 255 without a record
u8 AvCharDataGetProfession(u32 agentId, u32 which);  // 0 primary, 1 secondary
void AvCharDataGetStat(u32 agentId, u32 stat, AvCharStatRecord *out);
u32 AvCharDataGetStatus(u32 agentId);
// A record exists and its level is known.
bool AvCharDataIsKnown(u32 agentId);
void AvCharDataSetGuild(u32 agentId, u16 guild);
void AvCharDataSetLevel(u32 agentId, u8 level);
void AvCharDataSetProfessions(u32 agentId, u8 primary, u8 secondary);
void AvCharDataSetTeamColour(u32 agentId, u8 colour);
void AvCharDataSetPose(u32 agentId, u8 pose);
void AvCharDataAddHealth(u32 agentId, u32 source, float amount, u32 flags);
void AvCharDataAddStat(u32 agentId, u32 source, u32 stat, float amount, u32 flags);
void AvCharDataAddEnergy(u32 agentId, u32 stat, float amount);
void AvCharDataSetStatLimit(u32 agentId, u32 stat, float limit, float limitRate);
void AvCharDataSetStatCurrent(u32 agentId, u32 stat, float current);
// The maximum only, without rescaling.
void AvCharDataSetStatMax(u32 agentId, u32 stat, u32 max);
void AvCharDataSetStatRate(u32 agentId, u32 stat, float rate);
// A dead status empties and stops both pools.
void AvCharDataSetStatus(u32 agentId, u32 status, bool notify);
// Like AvCharDataSetStatus, but only a newly dead status empties the pools
// and only a change of the notified bits is broadcast.
void AvCharDataChangeStatus(u32 agentId, u32 status, bool notify);
// Back to the unknown state; the pose and the spare byte stay.
void AvCharDataReset(u32 agentId);
// Frees every record (the character view module stops).
void AvCharDataShutdown();
