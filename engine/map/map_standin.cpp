// Stand-in of the map's display preferences and scene.
#include "engine/map/map_standin.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/calltrace.h"
#include "engine/gr/grdev.h"

namespace {

// Keeps the preferences, the created flag and the render record in file-level variables, so there
// is one state for the whole program. The setters and MapRender write it and the getters hand it
// back; MapStandinGetCalls returns a copy. MapStandinReset restores the preferences from this
// table, which must stay equal to the starting values of s_prefs.
const u32 DEFAULTS[MAP_PREFS] = {0, 1, 2, 0};
u32 s_prefs[MAP_PREFS] = {0, 1, 2, 0};
u32 s_applied;
u32 s_created;
MapStandinCalls s_calls;

} // namespace

u32 MapGetPref(u32 pref) {
    // Slot 0 exists but is refused, so valid indexes are 1 to 3.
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

u32 MapIsCreated() {
    return s_created;
}

void MapGetDefaultCamera(MathVec3 *eye, MathVec3 *target) {
    *eye = {0, -2000, -600};
    *target = {0, 0, 0};
}

void MapRender(const MathVec3 &eye, const MathVec3 &target, const MathVec3 &up, u32 flags) {
    (void)up;
    (void)flags;
    CallTraceNote("MapRender");
    ++s_calls.renders;
    s_calls.eye = eye;
    s_calls.target = target;
    const u32 sky = 0xFF5080B0;
    GrDeviceClear(nullptr, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, &sky);
}

void MapStandinSetCreated(u32 created) {
    s_created = created;
}

MapStandinCalls MapStandinGetCalls() {
    return s_calls;
}

u32 MapStandinGetApplyCount() {
    return s_applied;
}

void MapStandinReset() {
    for (u32 i = 0; i < MAP_PREFS; ++i)
        s_prefs[i] = DEFAULTS[i];
    s_applied = 0;
    s_created = 0;
    s_calls = {};
}
