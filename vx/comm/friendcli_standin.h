// Stand-in of the friend list's ignore entries until the friend client is
// built: nobody is ignored unless a test names them.
#pragma once

#include "base/rtl/types.h"

// Whether the friend list holds the name as an ignored entry (exact
// comparison of the names as received).
u32 FriendIsIgnored(const char16_t *name);

// --- Tests only ----------------------------------------------------------------
void FriendStandinIgnore(const char16_t *name);
// Nobody ignored.
void FriendStandinReset();
