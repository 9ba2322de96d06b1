// Stand-ins of the game view and the game UI's services (see gmview_standin.h).
#include "vx/ui/game/gmview_standin.h"

#include <cstdio>

#include "base/rtl/calltrace.h"
#include "vx/ui/account/act_standin.h"

namespace {
u32 s_cacheRefs;
}

int GmViewProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return ActStandinPanelProc(hdr, msg, out, "GmView");
}

void GmApiPreloadSkillIcons(u32 count, const u32 *skillIds) {
    char line[48];
    std::snprintf(line, sizeof(line), "GmApiPreloadSkillIcons %u", count);
    CallTraceNote(line);
}

namespace Controls::SkillImage {
void CacheAddRef() {
    ++s_cacheRefs;
}
void CacheRelease() {
    if (s_cacheRefs)
        --s_cacheRefs;
}
void CacheTrim() {
    CallTraceNote("SkillImageCacheTrim");
}
} // namespace Controls::SkillImage

u32 GmStandinGetSkillCacheRefs() {
    return s_cacheRefs;
}
