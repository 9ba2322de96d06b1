// Lights and light zones.
//
// Directional lights (sun, moon, sky) and omni lights (torches, effects) live
// in light zones. A model refers to a zone; when it is drawn, the lights of
// its zone that reach its world bound take device light slots, and a light
// that takes a slot sends its data once (DDI_CMD_SET_LIGHT). A zone may keep
// its attenuated omni lights in a spatial grid so that a draw meets only the
// lights near its bound. The global zone holds the lights made without a zone
// and joins every other zone's lights unless that zone is isolated.
//
// The device has GR_LIGHT_SLOTS slots, kept in recency order; a light keeps
// its slot until it changes or the device releases its render queue.
//
// Colours are three bytes in the memory order of a 32-bit ARGB colour (blue,
// green, red) and an intensity; each stored component is byte x intensity / 255.
//
// Interactive thread only.
#pragma once

#include <cmath>

#include "base/rtl/handle.h"
#include "base/rtl/list.h"
#include "base/rtl/mathutil.h"
#include "engine/gr/grbound.h"
#include "engine/gr/grint.h"
#include "engine/services/partition.h"

HANDLE_DECLARE(HGrLight);
HANDLE_DECLARE(HGrLightZone);

enum : u32 {
    GR_LIGHT_DIRECTIONAL = 0,
    GR_LIGHT_OMNI = 1,
    GR_LIGHTTYPES = 2,
};

// Zone flags.
enum : u32 {
    GR_LIGHT_ZONE_ISOLATED = 0x1, // the global zone's lights do not join this zone's
};

constexpr u32 GR_LIGHT_SLOTS = 32;
// A near distance of +infinity: the light is not attenuated and reaches
// every bound.
constexpr float UNATTENUATING_NEAR_DIST = INFINITY;

class CIGrLightZone;

class CIGrLight : public CRefObject {
public:
    ~CIGrLight() override;

    bool IsOmni() const { return m_type == GR_LIGHT_OMNI; }
    float GetFarDist() const { return m_far; }

    CIGrLightZone *m_zone = nullptr; // holds a reference unless the zone owns the light
    u32 m_type = GR_LIGHT_DIRECTIONAL;
    MathVec3 m_color{};  // blue, green, red
    MathVec3 m_color2{}; // blue, green, red
    MathVec3 m_vector{}; // omni: position; directional: unit direction
    float m_near = UNATTENUATING_NEAR_DIST;
    float m_far = UNATTENUATING_NEAR_DIST;
    u32 m_enabled = 1;
    u32 m_slot = 0;
    u32 m_ownedByZone = 0; // a copy made by IGrLightZoneClone: its zone owns it
    CLink m_zoneLink;
    IPartition::Entry m_partition;
};

class CIGrLightZone : public CRefObject {
public:
    CIGrLightZone();
    ~CIGrLightZone() override;

    CList<CIGrLight> m_lights; // not in the grid: see grlight.cpp
    u32 m_flags = 0;
    u32 m_gridCellSize = 0;  // terrain tiles per cell side
    CPartition *m_grid = nullptr;
    MathRect m_gridRect{};
    CArray<CIGrLight *> m_owned; // copies made by cloning, one reference each
};

// Creation (interactive context only).
HGrLight GrLightCreateInZone(HGrLightZone zone, u32 type, const u8 *color, float intensity);
// In the global zone, which the first call creates.
HGrLight GrLightCreate(u32 type, const u8 *color, float intensity);

void GrLightEnable(HGrLight light);
void GrLightDisable(HGrLight light);
void GrLightSetColor(HGrLight light, const u8 *color, float intensity);
void GrLightSetSecondColor(HGrLight light, const u8 *color, float intensity);
// Omni lights only.
void GrLightSetRange(HGrLight light, float lightNear, float lightFar);
// Omni lights only; with throughWorld the position goes through the world
// transform's top first.
void GrLightSetPosition(HGrLight light, const MathVec3 &position, bool throughWorld);
// Directional lights only; the direction is normalised.
void GrLightSetDirection(HGrLight light, const MathVec3 &direction, bool throughWorld);

HGrLightZone GrLightZoneCreate(u32 flags);
// A null zone names the global zone, which must exist. cellSize is the side
// of a grid cell in terrain tiles (a power of two from 2 to 32).
void GrLightZoneSetGrid(HGrLightZone zone, const MathRect &rect, u32 cellSize);
void GrLightZoneSetCurrent(HGrLightZone zone);
void GrLightZoneResetCurrent();
// Makes the zone current for the models that name none; null selects the
// global zone.
void GrLightZoneSelect(HGrLightZone zone);
// Makes the global zone current and names it: the global zone has no
// handle, so the answer is null, which every zone call takes as the global
// zone.
HGrLightZone GrLightZoneGetGlobal();

// Internal: objects behind the handles (a missing one asserts).
CIGrLight *IGrLightFromHandle(HGrLight light);
CIGrLightZone *IGrLightZoneFromHandle(HGrLightZone zone);
// The zone of models that have none, and the global zone; either may be null.
CIGrLightZone *IGrLightZoneGetCurrent();
CIGrLightZone *IGrLightZoneGetGlobal();
// A new zone (one reference for the caller) with copies of all the lights.
CIGrLightZone *IGrLightZoneClone(CIGrLightZone *zone);

// The lights of a draw: clears *mask, then gives slots to the lights of the
// private zone, of the model's zone (or the current zone) and, unless that is
// the global zone or isolated, of the global zone, which reach the world
// bound. Sets each slot's bit in *mask and *usedSlots. False when the lights
// need more than GR_LIGHT_SLOTS slots together with *usedSlots.
bool IGrLightCollect(u32 deviceId, CIGrLightZone *zone, CIGrLightZone *privateZone, const GrBound &worldBound,
                     bool includeOmni, u32 *mask, u32 *usedSlots);
// The ambient colour of batch headers.
u32 IGrLightGetAmbient();
// Forgets every slot assignment (the device released its render queue).
void IGrLightReleaseSlots();
// Adds the frame's largest light count to its performance counter.
void IGrLightEndFrame();
// The frame's largest light count so far.
u32 IGrLightGetFrameMaxCount();
// Which light holds a slot (null when free), for tests and diagnostics.
CIGrLight *IGrLightGetSlotLight(u32 slot);
