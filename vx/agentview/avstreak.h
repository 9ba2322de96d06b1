// Streaks: ribbons of fading quads drawn behind a moving model, a weapon's
// swing or a projectile's trail. The model carries two emitter points; each
// frame the ribbon gains segments between where they were and where they
// are, smoothed along a curve, while older segments fade. A streak is
// reference counted: the active list holds one handle and the creator may
// hold another. Everything runs on the client's event thread.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/types.h"
#include "engine/gr/grmodel.h"
#include "engine/model/model.h"

HANDLE_DECLARE(HStreak);
constexpr u32 AV_STREAK_KEY = HandleMakeKey("avsk");

// The action-point id of the two emitter points a streaking model carries.
constexpr u32 AV_STREAK_POINT = 0x5D820664;

// AvStreakCreate flags.
enum : u32 {
    // The streak lives on its own: no handle is returned.
    AV_STREAK_NO_HANDLE = 0x1,
};

// The longest a streak emits: durations from attack intervals are held
// just below a minute.
constexpr float AV_STREAK_MAX_SECONDS = 59.0f;

// A streak of the class (below CONST_STREAK_CLASSES) on the model for the
// seconds: null when the model is null, the duration is not positive or the
// model lacks its two emitter points (or the first lies at infinity), and
// null with AV_STREAK_NO_HANDLE. A returned handle is the caller's to
// release (HandleRelease); the streak itself stays until it has faded.
HStreak AvStreakCreate(u32 streakClass, HModel sourceModel, float durationSeconds, u32 flags);
// Advances every streak by the frame and appends the renderer models of
// those still drawn; whether any was appended.
u32 AvStreakUpdateAll(float seconds, CArray<HGrModel> *drawList);
// Drops the list's hold on every streak (the agent views stop).
void AvStreakShutdown();
