// Stand-in of the saved character summary (see uichsummary_standin.h).
#include "vx/ui/char/uichsummary_standin.h"

#include <cstring>

namespace {
u32 s_known;
i32 s_mapId;
u8 s_gameKey[16];
u32 s_compositeCount;
UiChSummaryComposite s_composites[UI_CH_SUMMARY_COMPOSITES];
} // namespace

u32 UiChSummary::Update(u32 kind, const void *data, u32 flags) {
    Reset();
    if (!kind || !data)
        return 0;
    memcpy(&s_mapId, data, sizeof(s_mapId));
    memcpy(s_gameKey, (const u8 *)data + sizeof(s_mapId), sizeof(s_gameKey));
    s_known = 1;
    return 1;
}

void UiChSummary::Reset() {
    s_known = 0;
    s_mapId = 0;
    memset(s_gameKey, 0, sizeof(s_gameKey));
}

u32 UiChSummary::IsKnown() {
    return s_known;
}

i32 UiChSummary::GetMapId() {
    return s_mapId;
}

const u8 *UiChSummary::GetGameKey() {
    return s_gameKey;
}

u32 UiChSummary::GetAppearance(u32 index) {
    return 0;
}

u32 UiChSummary::GetComposite(u32 n, u32 *id, u32 *colorA, u32 *colorB) {
    if (n >= s_compositeCount)
        return 0;
    *id = s_composites[n].id;
    *colorA = s_composites[n].colorA;
    *colorB = s_composites[n].colorB;
    return 1;
}

u32 UiChSummary::GetStatsVisibility() {
    return 0;
}

u32 UiChSummary::GetChapter() {
    return 0;
}

u32 UiChSummary::GetProfessionChapter() {
    return 0;
}

void UiChSummaryStandinSetComposites(u32 count, const UiChSummaryComposite *composites) {
    s_compositeCount = count < UI_CH_SUMMARY_COMPOSITES ? count : UI_CH_SUMMARY_COMPOSITES;
    if (s_compositeCount)
        memcpy(s_composites, composites, s_compositeCount * sizeof(UiChSummaryComposite));
}
