// Stand-in of the ground-cover zones (see zones_standin.h).
#include "engine/map/zones_standin.h"

#include <new>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/calltrace.h"

// Keeps a small record of what the map last asked of its zones and hands it back through
// ZonesStandinGet. Each IZones holds its own switch, terrain pointer, update count and last queue
// values, while the placements, request count and detail factor are shared by the whole process
// and outlive an instance. ZonesQueueModels asserts on a null pointer, whereas the setters,
// ZonesUpdate and ZonesStandinGet accept one.
struct IZones {
    u32 enabled;
    u32 updates;
    const TerrainData *terrain;
    u32 lastPass;
    float lastWind;
    u32 lastFrame;
};

namespace {

CArray<ZonesPlacement> s_placements;
u32 s_requests = 0;
float s_detailFactor = 1.0f;

} // namespace

IZones *ZonesCreate(const MapParams &params) {
    (void)params;
    // The empty parentheses zero the block, so the counters, terrain and last queue values start
    // at 0 and only the switch needs setting.
    IZones *zones = new (MEM_ALLOC(sizeof(IZones), 2)) IZones();
    zones->enabled = 1;
    return zones;
}

void ZonesDestroy(IZones *zones) {
    MEM_FREE(zones);
}

void ZonesSetTerrain(IZones *zones, TerrainData *terrain) {
    if (zones)
        zones->terrain = terrain;
}

void ZonesSetEnabled(IZones *zones, u32 on) {
    if (zones)
        zones->enabled = on;
}

void ZonesSetDetailFactor(float factor) {
    s_detailFactor = factor;
}

void ZonesUpdate(IZones *zones, const MathVec3 &eye, const MathVec3 &target) {
    (void)eye, (void)target;
    CallTraceNote("ZonesUpdate");
    if (zones && zones->enabled)
        ++zones->updates;
}

void ZonesQueueModels(IZones *zones, u32 pass, float dt, float wind, u32 frame, CArray<HGrModel> *models) {
    (void)dt;
    if (!zones)
        AssertFail("zones", __FILE__, __LINE__);
    if (!models)
        AssertFail("models", __FILE__, __LINE__);
    CallTraceNote(pass ? "ZonesQueueModels(reflection)" : "ZonesQueueModels");
    zones->lastPass = pass;
    zones->lastWind = wind;
    zones->lastFrame = frame;
}

void ZonesGetPlacements(const void *zones, u32 solid, u32 visible, CArray<ZonesPlacement> *placements) {
    (void)zones, (void)solid, (void)visible;
    ++s_requests;
    // Adds behind whatever the caller's array already holds; the two selectors do not filter
    // anything here.
    ArrayAddRange(*placements, s_placements.m_data, s_placements.Count());
}

void ZonesStandinAddPlacement(const ZonesPlacement &placement) {
    ArrayAdd(s_placements, placement);
}

u32 ZonesStandinGetRequests() {
    return s_requests;
}

// The detail factor is not part of the reset and keeps its last value.
void ZonesStandinReset() {
    ArrayClear(s_placements);
    s_requests = 0;
}

ZonesStandinState ZonesStandinGet(const IZones *zones) {
    ZonesStandinState state = {};
    if (zones) {
        state.enabled = zones->enabled;
        state.updates = zones->updates;
        state.terrain = zones->terrain;
        state.lastPass = zones->lastPass;
        state.lastWind = zones->lastWind;
        state.lastFrame = zones->lastFrame;
    }
    state.detailFactor = s_detailFactor;
    return state;
}
