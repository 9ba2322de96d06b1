// Stand-in of the guild client until it is built: what the screens ask of
// it is noted in the call trace (base/rtl/calltrace.h).
#pragma once

#include "base/rtl/types.h"

void GuildCliReset();
