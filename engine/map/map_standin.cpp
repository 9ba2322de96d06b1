// Stand-in of the map's display preferences.
#include "engine/map/map_standin.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/calltrace.h"

namespace {

const u32 DEFAULTS[MAP_PREFS] = {0, 1, 2, 0};
u32 s_prefs[MAP_PREFS] = {0, 1, 2, 0};
u32 s_applied;

} // namespace

u32 MapGetPref(u32 pref) {
    ASSERT(pref && pref < MAP_PREFS);
    return s_prefs[pref];
}

void MapSetPref(u32 pref, u32 value) {
    ASSERT(pref && pref < MAP_PREFS);
    s_prefs[pref] = value;
}

void MapApplyPrefs() {
    CallTraceNote("MapApplyPrefs");
    ++s_applied;
}

u32 MapStandinGetApplyCount() {
    return s_applied;
}

void MapStandinReset() {
    for (u32 i = 0; i < MAP_PREFS; ++i)
        s_prefs[i] = DEFAULTS[i];
    s_applied = 0;
}
