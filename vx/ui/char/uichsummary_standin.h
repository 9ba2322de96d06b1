// Stand-in of the saved character summary until character screens are
// built: what the game frame needs to choose where a character enters the
// world. A summary of kind 0 is unknown; any other kind carries the map id
// in its first word and the 16-byte key of the game the character was in
// after it.
#pragma once

#include "base/rtl/types.h"

struct UiChSummary {
    // Replaces the saved summary; 1 when it is known.
    static u32 Update(u32 kind, const void *data, u32 flags);
    // Forgets it.
    static void Reset();
    static u32 IsKnown();
    static i32 GetMapId();
    static const u8 *GetGameKey();
};
