// Stand-in of the agent views' hidden mode and preferences.
#include "vx/agentview/agentview_standin.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/calltrace.h"

namespace {

// Hides not yet balanced: two AvHideViews and one AvShowViews leave 1.
u32 s_hidden;
// AvStandinReset restores the same 2; change both together.
u32 s_prefs[AV_PREFS] = {2};
u32 s_viewAgent;
u32 s_professions[2];

} // namespace

void AvHideViews() {
    CallTraceNote("AvHideViews");
    ++s_hidden;
}

void AvShowViews() {
    CallTraceNote("AvShowViews");
    // At 0 the unsigned count would wrap to 0xFFFFFFFF.
    ASSERT(s_hidden);
    --s_hidden;
}

u32 AvPrefsGet(u32 pref) {
    ASSERT(pref < AV_PREFS);
    return s_prefs[pref];
}

void AvPrefsSet(u32 pref, u32 value) {
    ASSERT(pref < AV_PREFS);
    s_prefs[pref] = value;
}

u32 AvValidate(u32 agent) {
    // Agent 0 is tested apart because s_viewAgent is 0 when no view is set, and the comparison
    // alone would then accept it.
    return agent && agent == s_viewAgent;
}

void AvGetProfessions(u32 agent, u32 *primary, u32 *secondary) {
    ASSERT(primary && secondary);
    // An agent without the view still gets both outputs written, as 0.
    const bool known = AvValidate(agent);
    *primary = known ? s_professions[0] : 0;
    *secondary = known ? s_professions[1] : 0;
}

void AvStandinSetView(u32 agent, u32 primary, u32 secondary) {
    s_viewAgent = agent;
    s_professions[0] = primary;
    s_professions[1] = secondary;
}

u32 AvStandinGetHiddenCount() {
    return s_hidden;
}

void AvStandinReset() {
    s_hidden = 0;
    AvStandinSetView(0, 0, 0);
    s_prefs[AV_PREF_SHADOWS] = 2;
}
