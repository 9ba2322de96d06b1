// Stand-in of the agent views until they are built: the hidden-interface
// mode is a count, the view preferences are kept, and the one view there is
// (a test's) shows two professions. Calls are noted in the call trace
// (base/rtl/calltrace.h).
#pragma once

#include "base/rtl/types.h"

// Preference 0: shadows, 0..4.
constexpr u32 AV_PREF_SHADOWS = 0;
constexpr u32 AV_PREFS = 1;

// The counted hidden mode: the first AvHideViews hides the views' interface
// marks, the AvShowViews that balances it shows them again.
void AvHideViews();
void AvShowViews();
u32 AvPrefsGet(u32 pref);
void AvPrefsSet(u32 pref, u32 value);
// Whether the agent has a view.
u32 AvValidate(u32 agent);
// The professions the agent's view shows, 0 for none.
void AvGetProfessions(u32 agent, u32 *primary, u32 *secondary);

// --- Tests only ----------------------------------------------------------------
u32 AvStandinGetHiddenCount();
// The agent that has a view (0: none) and its two professions.
void AvStandinSetView(u32 agent, u32 primary, u32 secondary);
// Shown views, shadows 2.
void AvStandinReset();
