// Stand-in of the ground-cover zones until the ground cover is built: a map
// has no zones and draws no ground cover; what the map asks of them (their
// switch, updates, detail factor, the terrain they read) is recorded for
// tests to read back, and the per-frame calls are noted in the call trace
// (base/rtl/calltrace.h). The placements of ground cover that the
// line-of-sight build asks for are the ones a test gives; every request is
// counted.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/gr/grmodel.h"
#include "engine/map/mapparams.h"

struct IZones;
struct TerrainData;

IZones *ZonesCreate(const MapParams &params);
void ZonesDestroy(IZones *zones);
// The terrain whose grids the ground cover reads, attached once it is made.
void ZonesSetTerrain(IZones *zones, TerrainData *terrain);
void ZonesSetEnabled(IZones *zones, u32 on);
// The detail factor of all ground cover (1 normal, 2 high detail).
void ZonesSetDetailFactor(float factor);
void ZonesUpdate(IZones *zones, const MathVec3 &eye, const MathVec3 &target);
// Appends the ground cover's models for pass 0 (main view) or 1 (reflection).
void ZonesQueueModels(IZones *zones, u32 pass, float dt, float wind, u32 frame, CArray<HGrModel> *models);

// One placed ground-cover model.
struct ZonesPlacement {
    const char16_t *fileName;
    MathVec3 position;
    MathVec3 up;
    float scale;
};

// Appends the ground-cover placements of the zones (`solid` and `visible`
// select which ground cover counts).
void ZonesGetPlacements(const void *zones, u32 solid, u32 visible, CArray<ZonesPlacement> *placements);

// --- Tests only ----------------------------------------------------------------
// Placements the next requests return (the names are borrowed).
void ZonesStandinAddPlacement(const ZonesPlacement &placement);
u32 ZonesStandinGetRequests();
void ZonesStandinReset();
struct ZonesStandinState {
    u32 enabled;
    u32 updates;
    const TerrainData *terrain;
    // The last queue's pass, wind and frame.
    u32 lastPass;
    float lastWind;
    u32 lastFrame;
    // The process-wide detail factor.
    float detailFactor;
};
// The state of a map's zones (null: only the process-wide values).
ZonesStandinState ZonesStandinGet(const IZones *zones);
