// The flag words of the hair and skin colour choices of a race's and
// profession's run (ConstColorHairGetChoices, ConstColorSkinGetChoices):
// bit 0 marks a choice that a random default appearance may pick.
#pragma once

#include "base/rtl/types.h"

// `index` below the run's count.
u32 ConstColorHairGetChoiceFlags(u32 race, u32 profession, u32 index);
u32 ConstColorSkinGetChoiceFlags(u32 race, u32 profession, u32 index);
