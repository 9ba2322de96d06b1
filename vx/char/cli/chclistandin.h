// The one road of the character messages whose entry points are still
// stand-ins: the first message of each id is logged, every one is counted
// and dropped.
#pragma once

#include "base/rtl/types.h"

// Character message ids are below this.
constexpr u32 CHAR_MSG_ID_LIMIT = 256;

// Drops message `id` (below CHAR_MSG_ID_LIMIT), logging its first drop.
void CharCliStandinDrop(u32 id);

// --- Tests only ----------------------------------------------------------------
// Messages of `id` dropped since the process started.
u32 CharCliStandinDropCount(u32 id);
