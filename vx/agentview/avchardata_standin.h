// Stand-in of the character data cache until it is built: one record per
// agent, kept whether or not the agent has a view, with the two stat pools
// (health and energy) as fractions that change linearly in time. Records
// start in the unknown state.
#pragma once

#include "base/rtl/types.h"
#include "vx/char/charagentpools.h"

namespace IAgentView {

// One stat pool: the shown fraction, the fraction the server allows, its
// rate per second and its maximum.
struct CCharStat {
    float current;
    float limit;
    float rate;
    u32 maximum;
};

enum : u32 {
    CHAR_STAT_ENERGY = 0,
    CHAR_STAT_HEALTH = 1,
    CHAR_STATS = 2,
};

struct CCharData {
    u32 guildId;
    u32 profession[2];
    u8 level; // 255 unknown
    u8 pose;  // the kneeling pose 1..5, 0 none
    u32 teamColour;
    CCharStat stats[CHAR_STATS];
    u32 status;
};

} // namespace IAgentView

// The record of the agent, created in the unknown state when missing (null
// for an agent id from 65536 on).
IAgentView::CCharData *AvCharDataGet(u32 agentId);
// The unknown state: guild 0, professions 0, level 255, team colour 0, both
// stats full with rate 0 and maximum 0, status 0.
void AvCharDataSetUnknown(IAgentView::CCharData *data);
// Moves a pool's fraction by its rate, within 0..1.
void AvCharDataAdvanceStat(IAgentView::CCharStat *stat, float seconds);
// Every record's pools advance by the frame time.
void AvCharDataUpdateAll(float seconds);
// Frees every record (the agent views stop).
void AvCharDataShutdown();
