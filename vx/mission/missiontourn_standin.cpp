// Stand-in of the mission client's tournament table.
#include "vx/mission/missiontourn_standin.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/calltrace.h"

namespace {

constexpr u32 TOURN_STANDIN_MAX = 8;
// Only the first `s_tournStandinCount` places count; a reset zeroes that number and leaves the old
// contents to be overwritten.
MissionTournRecord s_tournStandin[TOURN_STANDIN_MAX];
u32 s_tournStandinCount;

} // namespace

const MissionTournRecord *MissionCliTournGetEntry(u32 index) {
    // With an index added twice, the earlier entry is found.
    for (u32 i = 0; i < s_tournStandinCount; ++i) {
        if (s_tournStandin[i].index == index)
            return &s_tournStandin[i];
    }
    return nullptr;
}

void MissionCliTournRefreshNotice() {
    CallTraceNote("MissionCliTournRefreshNotice");
}

void MissionCliTournStandinAdd(u32 index, u32 kind) {
    // Tested before the write, since a ninth entry would land past the end of the array.
    if (s_tournStandinCount >= TOURN_STANDIN_MAX)
        AssertFail("No free tournament place", __FILE__, __LINE__);
    s_tournStandin[s_tournStandinCount++] = MissionTournRecord{index, kind};
}

void MissionCliTournStandinReset() {
    s_tournStandinCount = 0;
}
