// UI messages of the party client that the district picker listens to,
// until the party client is built.
#pragma once

#include "base/rtl/types.h"


enum : u32 {
    UI_MSG_PARTY_REQUEST_REFUSED = 0x10000117, // {reason code, reason text}
    UI_MSG_OPEN_PARTY_BATTLE = 0x1000012E,     // {value}
};
