// Stand-in of the game view's mapping tables and camera placement.
#include "vx/ui/game/gmapi_standin.h"

#include <cmath>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/calltrace.h"
#include "base/rtl/str.h"
#include "engine/map/map.h"
#include "vx/const/const.h"
#include "vx/ui/game/skill/gmskill_standin.h"

namespace {

// Description styles: a skill whose row has no skill class reads in the
// plain style, the others in the classed one.
constexpr u32 SKILL_STYLE_PLAIN = 12;
constexpr u32 SKILL_STYLE_CLASSED = 15;

constexpr float CAMERA_TARGET_HEIGHT = 80.0f;
constexpr float CAMERA_DISTANCE = 400.0f;
constexpr float CAMERA_PITCH = 0.224f; // radians above the horizon

// {client value, stored value}
const u32 s_partySort[][2] = {{0, 0}, {1, 2}, {2, 1}};
const u32 s_rarity[][2] = {{0, 5}, {1, 0}, {2, 1}};
const u32 s_sortMethod[][2] = {{3, 0}, {0, 1}, {1, 2}, {2, 7}};
const u32 s_viewMode[][2] = {{0, 0}, {1, 1}};

} // namespace

void GmApiGetTypeIcons(u32 kind, const u32 **table, u32 *pairs) {
    switch (kind) {
    case 0:
        *table = &s_partySort[0][0];
        *pairs = arrsize(s_partySort);
        break;
    case 16:
        *table = &s_rarity[0][0];
        *pairs = arrsize(s_rarity);
        break;
    case 17:
        *table = &s_sortMethod[0][0];
        *pairs = arrsize(s_sortMethod);
        break;
    case 18:
        *table = &s_viewMode[0][0];
        *pairs = arrsize(s_viewMode);
        break;
    default:
        *table = nullptr;
        *pairs = 0;
        break;
    }
}

void GmApiCamPlaceAtMapPoint(const MathVec2 &point, float heading, MathVec3 *eye, MathVec3 *target) {
    ASSERT(eye && target);
    CallTraceNote("GmApiCamPlaceAtMapPoint");
    // The map's z grows downwards: "above" is a smaller z.
    *target = {point.x, point.y, MapQueryTerrainAltitude(point, 0) - CAMERA_TARGET_HEIGHT};
    const float flat = std::cos(CAMERA_PITCH);
    *eye = {target->x - CAMERA_DISTANCE * flat * std::cos(heading),
            target->y - CAMERA_DISTANCE * flat * std::sin(heading),
            target->z - CAMERA_DISTANCE * std::sin(CAMERA_PITCH)};
}

const char16_t *GmApiGetSkillDescription(u32 skill, u32 parameter) {
    const u32 style = ConstSkillGetData(skill)->skillClass == SKILL_CLASS_NONE ? SKILL_STYLE_PLAIN : SKILL_STYLE_CLASSED;
    return GmSkillGetDescription(skill, 0, style, parameter);
}

float GmApiGetTextScale(const char16_t *text) {
    ASSERT(text);
    return 1.0f + 0.075f * (float)StrLen(text);
}
