// Projectiles: arrows, thrown weapons and spell missiles. A model flies from
// a start point to an end point in a given time along a parabola raised
// over the terrain between them, turned along its flight, optionally
// trailing a streak, and sounds its impact where it lands. Pure
// presentation: the outcome is the server's. Client event thread only.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/list.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/gr/grmodel.h"
#include "engine/model/model.h"

// A projectile in flight. The path at time t (0 <= t <= duration) is
//   x = start.x + velocityX t, y = start.y + velocityY t,
//   z = start.z + t (gravity t + climb),
// z growing downwards: a positive gravity pulls the projectile down, a
// negative climb lifts it at launch. Records are reused.
struct AvProjectile {
    HModel model;
    MathVec3 start;
    MathVec3 end;
    float duration; // seconds
    float velocityX, velocityY;
    float climb;
    u32 flags;
    float elapsed; // seconds since launch
    float gravity;
    u32 streakClass; // attached at the first update (then 0); 0 none
    CLink listLink;  // in the active or the free list
};

// AvProjCreate flags.
enum : u32 {
    // The model faces backwards along its path.
    AV_PROJ_BACKWARDS = 0x1,
};

// Horizontal reach of a projectile, in world units.
constexpr float AV_PROJ_MIN_DISTANCE = 12.0f;
constexpr float AV_PROJ_MAX_DISTANCE = 5000.0f;
// The pull of the arc (units per second squared) and its bounds.
constexpr float AV_PROJ_GRAVITY = 720.0f;
constexpr float AV_PROJ_MAX_GRAVITY = 7200.0f;
constexpr float AV_PROJ_MAX_CLIMB = 5000.0f;
// The model's flight sequence.
constexpr u32 AV_PROJ_SEQUENCE = 0xF60D3909;

// A projectile of the model file (an archive file name) flying from start to
// end in the seconds; null, without a message, when the duration is 0, the
// model is not preloaded yet, a point is invalid, the horizontal distance is
// outside 12..5000 units or no arc over the terrain fits.
AvProjectile *AvProjCreate(const char16_t *modelFile, const MathVec3 &start, const MathVec3 &end,
                           float durationSeconds, u32 flags);
// The streak class (below CONST_STREAK_CLASSES, 0 none) the projectile
// trails from its first update on.
void AvProjSetStreak(AvProjectile *projectile, u32 streakClass);
// Advances every projectile by the frame and appends the models of those
// still flying; a landed one sounds its impact and goes.
void AvProjUpdateAll(float seconds, CArray<HGrModel> *drawList);
// Releases every projectile (the agent views stop).
void AvProjShutdown();
