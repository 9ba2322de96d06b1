// Map flags: up to eight marker models that the compass plants on the
// ground at the player's request. Each is a ghost (avghost.h) standing at a
// ground point until it is moved or cleared; the ghosts go with all ghosts
// when the agent views stop. Client event thread only.
#pragma once

#include "base/rtl/types.h"

struct AvGhost;

constexpr u32 AV_FLAGS = 8;

// Frees the flag table (the agent views stop, after the ghosts).
void AvFlagShutdown();

// Tests: the flag's ghost, or null; the table's length.
AvGhost *AvFlagGetGhost(u32 flag);
u32 AvFlagTableCount();
