// Stand-in of the agent views until they are built: the hidden-interface
// mode is a count and the view preferences are kept. Calls are noted in the
// call trace (base/rtl/calltrace.h).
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

// --- Tests only ----------------------------------------------------------------
u32 AvStandinGetHiddenCount();
// Shown views, shadows 2.
void AvStandinReset();
