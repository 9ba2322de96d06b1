// The environment's lights: the sun, one directional light in the
// renderer's global light zone driven by the blended light block, and two
// extra light zones for models drawn in a light set of their own: zone 1
// holds a white fill light that follows the camera, zone 2 a copy of the
// sun. Callers pick the zone in force with EnvLightSelectZone.
#pragma once

#include "base/rtl/mathutil.h"
#include "engine/gr/grlight.h"
#include "engine/map/environment/envrecord.h"

// The fill light's share of the sun's intensity, and its tilt from the
// reversed view direction about the view's horizontal axis.
constexpr float ENV_FILL_INTENSITY = 0.35f;
constexpr float ENV_FILL_TILT = 1.0471976f; // pi / 3

struct CEnvLight {
    HGrLight m_fillLight;    // white, directional, in m_fillZone
    HGrLightZone m_fillZone; // light zone 1
    HGrLight m_sunLight;     // directional, in the global zone
    MathVec3 m_sunDir;       // (cos a, 0, sin a), a the sun angle
    HGrLight m_sunCopy;      // the sun's colours and direction, in m_sunZone
    HGrLightZone m_sunZone;  // light zone 2
};

// All handles null.
void EnvLightClear(CEnvLight *light);
// Creates the sun, the fill light and both zones from the light block of
// `block`, and puts the global zone's grid over the map rect.
void EnvLightInit(CEnvLight *light, const MathRect &rect, const EnvSettings &block);
// Sends what changed between the old and new light blocks; the fill light
// turns with the view every call.
void EnvLightUpdate(CEnvLight *light, const MathVec3 &view, const EnvSettings &old, const EnvSettings &now);
const MathVec3 *EnvLightGetDirection(const CEnvLight *light);
// 0 the global zone, 1 the fill zone, 2 the sun's copy.
void EnvLightSelectZone(CEnvLight *light, u32 zone);
// Releases every light and zone made.
void EnvLightDestroy(CEnvLight *light);
