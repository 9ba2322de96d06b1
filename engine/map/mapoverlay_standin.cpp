// Stand-in of the map's overlay list (see mapoverlay_standin.h).
#include "engine/map/mapoverlay_standin.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/calltrace.h"

namespace {

// Both list calls leave the list and the models array untouched: they note their name in the call
// trace and add one to a counter in this shared record, which counts from the last
// MapOverlayStandinReset.
MapOverlayStandinCalls s_calls;

} // namespace

void MapOverlayListCameraMoved(MapOverlayList *list) {
    (void)list;
    CallTraceNote("MapOverlayListCameraMoved");
    ++s_calls.cameraMoves;
}

void MapOverlayListQueueModels(MapOverlayList *list, MapData *map, float dt, CArray<HGrModel> *models) {
    (void)list, (void)dt;
    ASSERT(map);
    ASSERT(models);
    CallTraceNote("MapOverlayListQueueModels");
    ++s_calls.queues;
}

MapOverlayStandinCalls &MapOverlayStandinGetCalls() {
    return s_calls;
}

void MapOverlayStandinReset() {
    s_calls = {};
}
