// Stand-in of the mission client's tournament table until it is built: it
// holds no tournament unless a test puts one in, and the schedule the party
// client asks to be recomputed is noted in the call trace
// (base/rtl/calltrace.h) as "MissionCliTournRefreshNotice".
#pragma once

#include "base/rtl/types.h"

// The part of a tournament record the party's battle filter reads.
struct MissionTournRecord {
    u32 index;
    u32 kind; // 1 or 0
};

// The tournament of an index, or null.
const MissionTournRecord *MissionCliTournGetEntry(u32 index);
// Recomputes the nearest tournament event of the player's side.
void MissionCliTournRefreshNotice();

// --- Tests only ----------------------------------------------------------------
// Holds a tournament of this index and kind until the reset (at most 8).
void MissionCliTournStandinAdd(u32 index, u32 kind);
void MissionCliTournStandinReset();
