// Stand-in of the character animation until it is built: a character
// plays one idle sequence, the first of its model's idle key in any style,
// else the model's first sequence, and never changes it.
#pragma once

#include "base/rtl/types.h"
#include "engine/model/model.h"

// The sequence key of standing idle.
constexpr u32 AV_STANDIN_IDLE_KEY = 0x337c96c1;
// The animation index of idle.
constexpr u32 AV_STANDIN_ANIM_IDLE = 0;

// Starts the idle sequence; its index (-1 for a model without sequences).
i32 AvCharAnimStandinStartIdle(HModel model);
