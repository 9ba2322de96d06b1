// Stand-in of the character data cache (see avchardata_standin.h).
#include "vx/agentview/avchardata_standin.h"

#include "base/rtl/array.h"
#include "base/rtl/mathutil.h"

using IAgentView::CCharData;

namespace {

constexpr u32 CHAR_DATA_ID_LIMIT = 65536;

CArray<CCharData *> s_records;

} // namespace

void AvCharDataSetUnknown(CCharData *data) {
    *data = {};
    data->level = 255;
    for (IAgentView::CCharStat &stat : data->stats)
        stat = {1.0f, 1.0f, 0, 0};
}

CCharData *AvCharDataGet(u32 agentId) {
    if (agentId >= CHAR_DATA_ID_LIMIT)
        return nullptr;
    // The array grows just far enough for the asked id, and the new slots are nulled because null
    // marks a missing record to the code below. With 10 slots, id 12 makes 13 and clears 10 to 12.
    if (agentId >= s_records.Count()) {
        const u32 old = s_records.Count();
        ArraySetCount(s_records, agentId + 1);
        for (u32 i = old; i <= agentId; ++i)
            s_records[i] = nullptr;
    }
    if (!s_records[agentId]) {
        s_records[agentId] = new CCharData;
        AvCharDataSetUnknown(s_records[agentId]);
    }
    return s_records[agentId];
}

void AvCharDataAdvanceStat(IAgentView::CCharStat *stat, float seconds) {
    // A pool at rate 0 keeps its fraction as it is, without the clamp.
    if (stat->rate == 0)
        return;
    // From 0.95 at rate 0.1, one second gives 1.05, which is held at 1.
    stat->current = MathMin(MathMax(stat->current + stat->rate * seconds, 0.0f), 1.0f);
}

void AvCharDataUpdateAll(float seconds) {
    for (CCharData *data : s_records) {
        if (!data)
            continue;
        for (IAgentView::CCharStat &stat : data->stats)
            AvCharDataAdvanceStat(&stat, seconds);
    }
}

void AvCharDataShutdown() {
    // Slots without a record are null, and deleting null does nothing.
    for (CCharData *data : s_records)
        delete data;
    ArrayClear(s_records);
}
