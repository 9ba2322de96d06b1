// Stand-in of the map's overlay list until overlays are built: the list
// draws nothing; the map's calls are noted in the call trace
// (base/rtl/calltrace.h) and counted.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "engine/gr/grmodel.h"

struct MapData;
struct MapOverlayList;

// The camera moved since the last frame (the overlays re-fit the ground).
void MapOverlayListCameraMoved(MapOverlayList *list);
// Appends the overlays' models for this frame.
void MapOverlayListQueueModels(MapOverlayList *list, MapData *map, float dt, CArray<HGrModel> *models);

// --- Tests only ----------------------------------------------------------------
struct MapOverlayStandinCalls {
    u32 cameraMoves;
    u32 queues;
};
MapOverlayStandinCalls &MapOverlayStandinGetCalls();
void MapOverlayStandinReset();
