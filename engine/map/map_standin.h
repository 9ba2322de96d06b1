// Stand-in of the map's display preferences and scene until the map and
// scene are built: the values are kept and applying them is counted; a test
// says whether a map is loaded and where its default camera is; rendering
// the map clears the picture to a sky, so that a snapshot shows something of
// the scene. Calls are noted in the call trace (base/rtl/calltrace.h).
#pragma once

#include "base/rtl/mathutil.h"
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

u32 MapIsCreated();
void MapGetDefaultCamera(MathVec3 *eye, MathVec3 *target);
// Draws the loaded map seen from `eye` towards `target`.
void MapRender(const MathVec3 &eye, const MathVec3 &target, const MathVec3 &up, u32 flags);

// --- Tests only ----------------------------------------------------------------
u32 MapStandinGetApplyCount();
void MapStandinSetCreated(u32 created);
struct MapStandinCalls {
    u32 renders;
    MathVec3 eye;
    MathVec3 target;
};
MapStandinCalls MapStandinGetCalls();
// The defaults again (reflections 1, terrain quality 2, no high detail), no
// map loaded, no renders.
void MapStandinReset();
