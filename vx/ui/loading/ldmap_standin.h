// Stand-in of the map and agent-view services the loading screen's snapshot
// uses, until models and maps are built: a test says whether a map is
// loaded and where its default camera is; rendering the map clears the
// picture to a sky over a ground, so that the snapshot shows something of
// the scene; the calls are recorded.
#pragma once

#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"

u32 MapIsCreated();
void MapGetDefaultCamera(MathVec3 *eye, MathVec3 *target);
void MapRender(const MathVec3 &eye, const MathVec3 &target, const MathVec3 &up, u32 flags);
// The counted hiding of every agent view.
void AvHideViews();
void AvShowViews();

// --- Tests only ----------------------------------------------------------------
void MapStandinSetCreated(u32 created);
struct MapStandinCalls {
    u32 renders;
    i32 hiddenDepth;   // AvHideViews minus AvShowViews
    u32 hiddenAtRender; // the depth while the map was rendered
    MathVec3 eye;
    MathVec3 target;
};
MapStandinCalls MapStandinGetCalls();
void MapStandinReset();
