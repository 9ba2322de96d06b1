// Stand-in of the start menu's offer until the start-menu bar is built: no
// item is offered, so the game view opens nothing for one; tests say which
// items are offered.
#pragma once

#include "base/rtl/types.h"

bool GmStartMenuItemIsAvailable(u32 item);

// --- Tests only ----------------------------------------------------------------
// Bit n set: item n is offered.
void GmStartMenuTestSetAvailable(u32 mask);
