// Stand-in of the hero pool until it is built: the client's own hero
// requests change nothing but are noted in the call trace
// (base/rtl/calltrace.h) as "HeroDisable <hero>" and
// "CharHeroSetAppearance <hero> <value>".
#pragma once

#include "base/rtl/types.h"

// The hero counts as disabled until the server enables it again.
void HeroDisable(u32 hero);
// The hero's custom appearance word; 0 clears it.
void CharHeroSetAppearance(u32 hero, u32 value);
