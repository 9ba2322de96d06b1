// The one road of the character messages whose entry points are still
// stand-ins: the first message of each id is logged, every one is counted
// and dropped.
#pragma once

#include "base/rtl/types.h"

// Character message ids are below this.
constexpr u32 CHAR_MSG_ID_LIMIT = 256;

// Drops message `id` (below CHAR_MSG_ID_LIMIT), logging its first drop.
void CharCliStandinDrop(u32 id);
// Drops it likewise, keeping the arguments its forwarder reshaped, as
// 32-bit words, for the tests (at most CHAR_STANDIN_KEPT_WORDS).
constexpr u32 CHAR_STANDIN_KEPT_WORDS = 1024;
void CharCliStandinDropKeep(u32 id, u32 count, const u32 *words);

// --- Tests only ----------------------------------------------------------------
// Messages of `id` dropped since the process started.
u32 CharCliStandinDropCount(u32 id);
// The words the last CharCliStandinDropKeep kept and its message id.
u32 CharCliStandinGetKept(u32 *id, const u32 **words);
