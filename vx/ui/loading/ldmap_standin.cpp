// Stand-in of the map and agent-view services of the loading screen.
#include "vx/ui/loading/ldmap_standin.h"

#include "engine/gr/grdev.h"

namespace {

// Replaces the map and agent-view calls with a settable loaded flag, a fixed camera and a clear to
// one colour. The calls leave their traces in one shared record, which tests read as a copy and
// should reset between cases.
u32 s_created;
MapStandinCalls s_calls;

} // namespace

u32 MapIsCreated() {
    return s_created;
}

void MapGetDefaultCamera(MathVec3 *eye, MathVec3 *target) {
    *eye = {0, -2000, -600};
    *target = {0, 0, 0};
}

void MapRender(const MathVec3 &eye, const MathVec3 &target, const MathVec3 &up, u32 flags) {
    (void)up;
    (void)flags;
    ++s_calls.renders;
    // Captured during the render because the depth is back to its old value once the snapshot
    // ends.
    s_calls.hiddenAtRender = (u32)s_calls.hiddenDepth;
    s_calls.eye = eye;
    s_calls.target = target;
    const u32 sky = 0xFF5080B0;
    GrDeviceClear(nullptr, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, &sky);
}

void AvHideViews() {
    ++s_calls.hiddenDepth;
}

void AvShowViews() {
    --s_calls.hiddenDepth;
}

void MapStandinSetCreated(u32 created) {
    s_created = created;
}

MapStandinCalls MapStandinGetCalls() {
    return s_calls;
}

void MapStandinReset() {
    s_created = 0;
    s_calls = {};
}
