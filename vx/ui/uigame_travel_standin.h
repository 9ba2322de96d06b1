// Stand-in of the game frame's travel messages until screen switching is
// built: the UI messages the district picker sends and listens to.
#pragma once

#include "base/rtl/types.h"

enum : u32 {
    UI_MSG_TRAVEL_DECLINED = 0x10000171,    // a travel was declined or cancelled
    UI_MSG_TRAVEL_TO_DISTRICT = 0x1000017A, // {map id, territory, language, district}
};
