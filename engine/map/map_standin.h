// Stand-in of the map's display preferences until the map and scene are
// built: the values are kept and applying them is counted. Calls are noted
// in the call trace (base/rtl/calltrace.h).
#pragma once

#include "base/rtl/types.h"

// Preference indexes: 1 reflections (0..3), 2 terrain texture quality
// (1..3), 3 the high-detail mode (a flag).
constexpr u32 MAP_PREF_REFLECTIONS = 1;
constexpr u32 MAP_PREF_TERRAIN_QUALITY = 2;
constexpr u32 MAP_PREF_HIGH_DETAIL = 3;
constexpr u32 MAP_PREFS = 4;

u32 MapGetPref(u32 pref);
void MapSetPref(u32 pref, u32 value);
// Passes the current preferences to the loaded map.
void MapApplyPrefs();

// --- Tests only ----------------------------------------------------------------
u32 MapStandinGetApplyCount();
// The defaults again (reflections 1, terrain quality 2, no high detail).
void MapStandinReset();
