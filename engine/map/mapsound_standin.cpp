// Stand-in of the map's ambient sounds (see mapsound_standin.h).
#include "engine/map/mapsound_standin.h"

#include "base/rtl/calltrace.h"

namespace {

// The starting values equal those MapSoundStandinReset assigns: no updates, a zero point and both
// layers active. Keep the two lists in step, or a test that skips the reset starts from a
// different state.
MapSoundStandinCalls s_calls = {0, {0, 0, 0}, 1, 1};

} // namespace

void MapSoundUpdate(MapSound *sound, const MathVec3 &point) {
    (void)sound;
    CallTraceNote("MapSoundUpdate");
    ++s_calls.updates;
    s_calls.lastPoint = point;
}

void MapSoundSetActive(MapSound *sound, u32 singleActive, u32 mixActive) {
    (void)sound;
    CallTraceNote("MapSoundSetActive");
    s_calls.singleActive = singleActive;
    s_calls.mixActive = mixActive;
}

MapSoundStandinCalls &MapSoundStandinGetCalls() {
    return s_calls;
}

void MapSoundStandinReset() {
    s_calls = {0, {0, 0, 0}, 1, 1};
}
