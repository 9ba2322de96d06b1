// The environment's lights (see envlight.h).
#include "engine/map/environment/envlight.h"

#include <cmath>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/handle.h"

namespace {

// Keeps three directional lights in step with the environment's settings: the sun, a white fill
// light in a zone of its own, and a copy of the sun in an isolated zone. EnvLightInit creates
// them, and EnvLightUpdate, which needs them to exist, sends colours and sun angle only where the
// settings changed but turns the fill light with the camera. The sun and its copy get the same
// values, so a change to one belongs to both. EnvLightDestroy releases the lights and the zones.
constexpr u32 LIGHT_GRID_TILES = 32;
const u8 s_white[3] = {0xFF, 0xFF, 0xFF};

// The sun moves in the plane of x and z: angle 0 gives (1, 0, 0), a quarter turn (0, 0, 1). The
// result has unit length.
MathVec3 SunDirection(float angle) {
    return {std::cos(angle), 0.0f, std::sin(angle)};
}

void Bytes(const EnvColor &c, u8 out[3]) {
    out[0] = c.b;
    out[1] = c.g;
    out[2] = c.r;
}

void Release(void **handle) {
    if (*handle) {
        HandleRelease(*handle);
        *handle = nullptr;
    }
}

} // namespace

// Overwrites the handles without releasing them, so the object must hold none at this point.
void EnvLightClear(CEnvLight *light) {
    *light = {};
}

void EnvLightInit(CEnvLight *light, const MathRect &rect, const EnvSettings &block) {
    u8 color[3], second[3];
    Bytes(block.lightColor, color);
    Bytes(block.secondColor, second);
    light->m_sunDir = SunDirection(block.sunAngle);

    light->m_sunLight = GrLightCreate(GR_LIGHT_DIRECTIONAL, color, block.lightIntensity);
    GrLightSetDirection(light->m_sunLight, light->m_sunDir, false);
    GrLightSetSecondColor(light->m_sunLight, second, block.secondIntensity);

    light->m_fillZone = GrLightZoneCreate(0);
    // No direction is set here; it depends on the camera and comes with EnvLightUpdate.
    light->m_fillLight = GrLightCreateInZone(light->m_fillZone, GR_LIGHT_DIRECTIONAL, s_white,
                                             block.lightIntensity * ENV_FILL_INTENSITY);

    light->m_sunZone = GrLightZoneCreate(GR_LIGHT_ZONE_ISOLATED);
    light->m_sunCopy = GrLightCreateInZone(light->m_sunZone, GR_LIGHT_DIRECTIONAL, color, block.lightIntensity);
    GrLightSetDirection(light->m_sunCopy, light->m_sunDir, false);
    GrLightSetSecondColor(light->m_sunCopy, second, block.secondIntensity);

    GrLightZoneSetGrid(nullptr, rect, LIGHT_GRID_TILES);
}

void EnvLightUpdate(CEnvLight *light, const MathVec3 &view, const EnvSettings &old, const EnvSettings &now) {
    light->m_sunDir = SunDirection(now.sunAngle);
    if (!(now.lightColor == old.lightColor) || now.lightIntensity != old.lightIntensity) {
        u8 color[3];
        Bytes(now.lightColor, color);
        GrLightSetColor(light->m_sunLight, color, now.lightIntensity);
        GrLightSetColor(light->m_sunCopy, color, now.lightIntensity);
        // The fill light stays white and follows only the intensity, scaled by ENV_FILL_INTENSITY.
        GrLightSetColor(light->m_fillLight, s_white, now.lightIntensity * ENV_FILL_INTENSITY);
    }
    if (!(now.secondColor == old.secondColor) || now.secondIntensity != old.secondIntensity) {
        u8 second[3];
        Bytes(now.secondColor, second);
        GrLightSetSecondColor(light->m_sunLight, second, now.secondIntensity);
        GrLightSetSecondColor(light->m_sunCopy, second, now.secondIntensity);
    }
    if (now.sunAngle != old.sunAngle) {
        GrLightSetDirection(light->m_sunLight, light->m_sunDir, false);
        GrLightSetDirection(light->m_sunCopy, light->m_sunDir, false);
    }
    // The fill light comes from behind the camera, tilted by a third of a
    // half turn about the view's horizontal axis. A vertical view has no
    // horizontal axis: the world's x axis serves, so that the light keeps a
    // defined direction.
    MathVec3 axis = {view.y, -view.x, 0.0f};
    const float lengthSq = axis.x * axis.x + axis.y * axis.y;
    // The limit applies to the squared length, so it means a horizontal part of one millionth;
    // below it the division would magnify rounding errors or divide by zero. A view of (0, 1, 0)
    // gives the axis (1, 0, 0).
    if (lengthSq > 1e-12f) {
        const float scale = 1.0f / std::sqrt(lengthSq);
        axis = {axis.x * scale, axis.y * scale, 0.0f};
    } else {
        axis = {1.0f, 0.0f, 0.0f};
    }
    const MathVec3 back = {-view.x, -view.y, -view.z};
    MathVec3 fill;
    MathVec3RotateAxis(&fill, back, axis, ENV_FILL_TILT);
    // A zero view rotates to a zero vector, which is no direction, so the light then keeps its
    // previous one.
    if (MathVec3LengthSq(fill) > 0)
        GrLightSetDirection(light->m_fillLight, fill, false);
}

const MathVec3 *EnvLightGetDirection(const CEnvLight *light) {
    // Points into the light object, so the value changes with the next EnvLightUpdate.
    return &light->m_sunDir;
}

void EnvLightSelectZone(CEnvLight *light, u32 zone) {
    switch (zone) {
    case 0:
        GrLightZoneGetGlobal();
        break;
    case 1:
        GrLightZoneSelect(light->m_fillZone);
        break;
    case 2:
        GrLightZoneSelect(light->m_sunZone);
        break;
    default:
        ASSERT_NO_VALID_CASE(zone);
    }
}

void EnvLightDestroy(CEnvLight *light) {
    // Release skips null and clears each handle, so a second call finds nothing to release.
    Release((void **)&light->m_sunLight);
    Release((void **)&light->m_fillZone);
    Release((void **)&light->m_fillLight);
    Release((void **)&light->m_sunZone);
    Release((void **)&light->m_sunCopy);
}
