// District rules: which district regions a player of a territory may enter
// and which district languages a territory offers.
#pragma once

#include "base/rtl/types.h"

// Territories and regions are 0 to 6; DISTRICT_REGION_INTERNATIONAL is the
// international districts.
constexpr i32 DISTRICT_REGION_INTERNATIONAL = -2;

bool DistrictRegionIsAllowed(u32 territory, i32 region);
// The language itself when the territory offers it, else 0.
u32 DistrictLanguageFilter(u32 territory, u32 language);
// The district languages of a territory.
const u32 *DistrictGetLanguages(u32 territory, u32 *count);
