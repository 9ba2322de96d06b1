// Stand-in of the ground-cover zones (see zones_standin.h).
#include "engine/map/zones_standin.h"

namespace {

CArray<ZonesPlacement> s_placements;
u32 s_requests = 0;

} // namespace

void ZonesGetPlacements(const void *zones, u32 solid, u32 visible, CArray<ZonesPlacement> *placements) {
    (void)zones, (void)solid, (void)visible;
    ++s_requests;
    ArrayAddRange(*placements, s_placements.m_data, s_placements.Count());
}

void ZonesStandinAddPlacement(const ZonesPlacement &placement) {
    ArrayAdd(s_placements, placement);
}

u32 ZonesStandinGetRequests() {
    return s_requests;
}

void ZonesStandinReset() {
    ArrayClear(s_placements);
    s_requests = 0;
}
