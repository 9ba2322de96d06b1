// Projectiles (see avproj.h).
//
// The plan makes the path meet the end height at the landing time and, for
// flights longer than a quarter second, raises the arc over every terrain
// sample it would pass below.
#include "vx/agentview/avproj.h"

#include <cmath>

#include "engine/map/map.h"
#include "engine/model/mdlpreload.h"
#include "engine/model/model.h"
#include "vx/agentview/avsound.h"
#include "vx/agentview/avstreak.h"
#include "vx/agentview/avutil.h"
#include "vx/const/const.h"

namespace {

// Flights this short ignore the terrain between their ends.
constexpr float TERRAIN_FLIGHT_SECONDS = 0.25f;
// An impact this long after the landing time is not heard.
constexpr float IMPACT_SOUND_SECONDS = 1.0f;
// Play flags of the flight sequence.
constexpr u32 FLIGHT_PLAY_FLAGS = 6;
// The model flag of projectiles.
constexpr u32 PROJ_MODEL_FLAGS = 2;
// The facing of a projectile whose flight gives no direction.
constexpr float DIAGONAL = 0.57735f;

CList<AvProjectile> s_projActive{&AvProjectile::listLink};
CList<AvProjectile> s_projFree{&AvProjectile::listLink};
// Terrain samples under a planned path, reused.
CArray<MathVec3> s_projSamples;

// Fits the arc: the coefficients of the vertical path and the horizontal
// velocity, or false when no arc within the bounds reaches the end.
bool ProjPlanPath(AvProjectile *proj) {
    if (!(proj->end.x != proj->start.x || proj->end.y != proj->start.y || proj->end.z != proj->start.z))
        AssertFail("proj->end != proj->start", __FILE__, __LINE__);
    ArraySetCount(s_projSamples, 0);
    if (!MapQueryTerrainLine(proj->start, proj->end, &s_projSamples))
        return false;
    // Each sample as (horizontal distance from the start, 0, height
    // relative to the start).
    const u32 count = s_projSamples.Count();
    for (u32 i = 0; i < count; ++i) {
        MathVec3 &s = s_projSamples[i];
        const float dx = s.x - proj->start.x, dy = s.y - proj->start.y;
        s = {std::sqrt(dx * dx + dy * dy), 0, s.z - proj->start.z};
    }
    // The end lies on whichever is higher: the target or the ground under it.
    MathVec3 &last = s_projSamples[count - 1];
    last.z = MathMin(last.z, proj->end.z - proj->start.z);
    const float zEnd = last.z;
    const float t = proj->duration;
    const float speed = last.x / t;
    if (speed == 0)
        return false;
    proj->gravity = AV_PROJ_GRAVITY;
    proj->climb = zEnd / t - t * proj->gravity;
    if (t > TERRAIN_FLIGHT_SECONDS) {
        for (u32 i = 1; i + 1 < count; ++i) {
            const float e = s_projSamples[i].x, g = s_projSamples[i].z;
            const float at = e / speed;
            if (at * (proj->gravity * at + proj->climb) <= g)
                continue;
            // Below the ground there: the arc through this sample.
            const float l = (e - speed * t) * (e * t);
            if (l != 0) {
                proj->gravity = MathMin(speed * (t * speed * g - e * zEnd) / l, AV_PROJ_MAX_GRAVITY);
                proj->climb = zEnd / t - t * proj->gravity;
            }
        }
    }
    const float heading = std::atan2(proj->end.y - proj->start.y, proj->end.x - proj->start.x);
    proj->velocityX = std::cos(heading) * speed;
    proj->velocityY = std::sin(heading) * speed;
    return (proj->velocityX != 0 || proj->velocityY != 0) && std::fabs(proj->gravity) <= AV_PROJ_MAX_GRAVITY &&
           std::fabs(proj->climb) <= AV_PROJ_MAX_CLIMB;
}

MathVec3 ProjPathPoint(const AvProjectile *proj, float t) {
    return {proj->start.x + proj->velocityX * t, proj->start.y + proj->velocityY * t,
            proj->start.z + t * (proj->gravity * t + proj->climb)};
}

bool ProjFinite(float value) {
    return (float)std::fabs(value) < (float)HUGE_VAL;
}

void ProjLogForward(const MathVec3 &forward) {
    AvLogPrintf(2, "Projectile forward: (%g,%g,%g)", (double)forward.x, (double)forward.y, (double)forward.z);
}

// The model at its point of the path, facing along its flight with the
// world's up made perpendicular to that.
void ProjPlace(AvProjectile *proj) {
    const float t = proj->elapsed;
    const MathVec3 position = ProjPathPoint(proj, t);
    const MathVec3 velocity = {proj->velocityX, proj->velocityY, proj->climb + 2 * proj->gravity * t};
    MathVec3 forward;
    MathNormalize(&forward, velocity);
    if (proj->flags & AV_PROJ_BACKWARDS)
        forward = {-forward.x, -forward.y, -forward.z};
    if (!ProjFinite(forward.x))
        AssertFail("(float)fabs(forward.x) < (float)HUGE_VAL", __FILE__, __LINE__);
    if (!ProjFinite(forward.y))
        AssertFail("(float)fabs(forward.y) < (float)HUGE_VAL", __FILE__, __LINE__);
    if (!ProjFinite(forward.z))
        AssertFail("(float)fabs(forward.z) < (float)HUGE_VAL", __FILE__, __LINE__);
    const bool noForward = !forward.x && !forward.y && !forward.z;
    if (noForward) {
        ProjLogForward(forward);
        forward = {DIAGONAL, DIAGONAL, DIAGONAL};
    }
    MathVec3 up = {forward.z * forward.x, forward.z * forward.y, forward.z * forward.z - 1};
    MathNormalize(&up, up);
    const MathVec3 cross = {up.y * forward.z - up.z * forward.y, up.z * forward.x - up.x * forward.z,
                            up.x * forward.y - up.y * forward.x};
    MathVec3 norm;
    MathNormalize(&norm, cross);
    if (!ProjFinite(norm.y))
        AssertFail("(float)fabs(norm.y) < (float)HUGE_VAL", __FILE__, __LINE__);
    if (!ProjFinite(norm.z))
        AssertFail("(float)fabs(norm.z) < (float)HUGE_VAL", __FILE__, __LINE__);
    if (!ProjFinite(up.y))
        AssertFail("(float)fabs(up.y) < (float)HUGE_VAL", __FILE__, __LINE__);
    if (!ProjFinite(up.z))
        AssertFail("(float)fabs(up.z) < (float)HUGE_VAL", __FILE__, __LINE__);
    if (noForward && !norm.x && !norm.y && !norm.z)
        ProjLogForward(forward);
    ModelSetPosition(proj->model, position, forward, up);
}

void ProjRelease(AvProjectile *proj) {
    s_projFree.ListAddTail(proj);
    proj->model = (HModel)HandleReleaseSafe(proj->model);
}

} // namespace

AvProjectile *AvProjCreate(const char16_t *modelFile, const MathVec3 &start, const MathVec3 &end,
                           float durationSeconds, u32 flags) {
    if (durationSeconds == 0 || !ModelPreload(modelFile))
        return nullptr;
    if (!ProjFinite(start.x) || !ProjFinite(end.x))
        return nullptr;
    const float dx = end.x - start.x, dy = end.y - start.y;
    const float h2 = dx * dx + dy * dy;
    if (h2 > AV_PROJ_MAX_DISTANCE * AV_PROJ_MAX_DISTANCE || h2 < AV_PROJ_MIN_DISTANCE * AV_PROJ_MIN_DISTANCE)
        return nullptr;
    AvProjectile *proj = s_projFree.Head();
    if (!proj)
        proj = new AvProjectile();
    s_projFree.ListUnlink(proj);
    proj->model = ModelCreateEx(modelFile, &start, PROJ_MODEL_FLAGS, nullptr);
    proj->start = start;
    proj->end = end;
    proj->duration = durationSeconds;
    proj->flags = flags;
    proj->elapsed = 0;
    proj->streakClass = 0;
    if (!proj->model || !ProjPlanPath(proj)) {
        ProjRelease(proj);
        return nullptr;
    }
    ModelPlaySequenceById(proj->model, AV_PROJ_SEQUENCE, FLIGHT_PLAY_FLAGS);
    s_projActive.ListAddTail(proj);
    return proj;
}

void AvProjSetStreak(AvProjectile *projectile, u32 streakClass) {
    if (!(streakClass < CONST_STREAK_CLASSES))
        AssertFail("streakClass < CONST_STREAK_CLASSES", __FILE__, __LINE__);
    projectile->streakClass = streakClass;
}

void AvProjUpdateAll(float seconds, CArray<HGrModel> *drawList) {
    for (AvProjectile *proj = s_projActive.Head(), *next; proj; proj = next) {
        next = s_projActive.Next(proj);
        const float before = proj->elapsed;
        proj->elapsed += seconds;
        const float t = proj->duration;
        if (t < proj->elapsed) {
            // Landed: heard only when the frame did not skip far past it.
            if (proj->elapsed - t < IMPACT_SOUND_SECONDS)
                AvSoundPlayModelSound(proj->model, AV_SOUND_EVENT_IMPACT, ProjPathPoint(proj, t), false);
            s_projActive.ListUnlink(proj);
            ProjRelease(proj);
            continue;
        }
        ProjPlace(proj);
        ModelUpdate(proj->model, seconds, drawList, 0);
        // The streak starts with the first frame, once: frames of no time
        // leave the elapsed time at 0.
        if (before == 0 && proj->streakClass) {
            AvStreakCreate(proj->streakClass, proj->model, MathMax(0, t - proj->elapsed), AV_STREAK_NO_HANDLE);
            proj->streakClass = 0;
        }
    }
}

void AvProjShutdown() {
    while (AvProjectile *proj = s_projActive.Head()) {
        s_projActive.ListUnlink(proj);
        proj->model = (HModel)HandleReleaseSafe(proj->model);
        delete proj;
    }
    while (AvProjectile *proj = s_projFree.Head()) {
        s_projFree.ListUnlink(proj);
        delete proj;
    }
    ArrayClear(s_projSamples);
}
