// Stand-in of the character client's agent updates until they are built:
// the removal of a character's state is logged once and dropped.
#pragma once

#include "base/rtl/types.h"

// Removes every trace of a character agent from the character client's
// lists.
void CharCliOnAgentRemoved(u32 agent);
