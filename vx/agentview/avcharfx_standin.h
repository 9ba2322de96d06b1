// Stand-in of what the character view hands to later parts of the agent
// views until they are built: footstep sounds and footprints, the shadow's
// fade, held-item links, pending effect models, projectiles and streaks,
// and the agent sounds. Every call is noted in the call trace
// (base/rtl/calltrace.h) as "<name> <agent> <values>" and does nothing
// else.
#pragma once

#include "base/rtl/types.h"

// A foot (0 or 1) touches the ground: sound, rustle and footprint.
void AvCharFxFootstep(u32 agent, u32 foot);
// The character's shadow fades out over the seconds.
void AvCharFxShadowFadeOut(u32 agent, float seconds);
