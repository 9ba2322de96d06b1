// Turning a character toward another agent, as the character does when an
// interaction or a dialog with that agent opens.
#pragma once

#include "base/rtl/types.h"

class CCharBase;

// Turns the character's agent toward the target at the full turn rate when
// the target exists, the character may turn and the two stand apart;
// otherwise nothing.
void CharCliFaceAgent(CCharBase *record, u32 target);
