// Stand-in of the map's ambient sounds until they are built: the record
// plays nothing; the listening point of each update and the players' active
// states are recorded, and the calls noted in the call trace
// (base/rtl/calltrace.h).
#pragma once

#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"

struct MapSound;

// One frame of mixing for the listening point (x and y are used).
void MapSoundUpdate(MapSound *sound, const MathVec3 &point);
// Switches the single-sound layer and the mix layer on or off.
void MapSoundSetActive(MapSound *sound, u32 singleActive, u32 mixActive);

// --- Tests only ----------------------------------------------------------------
struct MapSoundStandinCalls {
    u32 updates;
    MathVec3 lastPoint;
    u32 singleActive; // 1 until switched
    u32 mixActive;
};
MapSoundStandinCalls &MapSoundStandinGetCalls();
void MapSoundStandinReset();
