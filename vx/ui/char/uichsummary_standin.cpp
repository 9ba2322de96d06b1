// Stand-in of the saved character summary (see uichsummary_standin.h).
#include "vx/ui/char/uichsummary_standin.h"

#include <cstring>

namespace {
u32 s_known;
i32 s_mapId;
u8 s_gameKey[16];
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
