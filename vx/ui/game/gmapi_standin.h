// Stand-in of the game view's interface until it is built: the mapping
// tables of the four mapped value preferences (0, 16, 17 and 18), each a
// short table of pairs {client value, stored value} in which some values
// are stored under another number, so that both forms stay distinct.
#pragma once

#include "base/rtl/types.h"

// The mapping table of `kind` (a value preference index): `*table` points at
// `*pairs` pairs of 32-bit words; none (null, 0) for any other kind.
void GmApiGetTypeIcons(u32 kind, const u32 **table, u32 *pairs);
