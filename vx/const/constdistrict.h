// District rules of the territories: which language a district of a
// territory keeps, and which territories a home region may enter.
#pragma once

#include "base/rtl/types.h"

// The international territory.
constexpr i32 TERRITORY_INTERNATIONAL = -2;
// Territories 0 to 6 are real; 7 and above mean "none".
constexpr i32 TERRITORIES = 7;

// The district language: the language itself in territory 2 for languages
// 0, 2, 3, 4, 5, 9 and 10, else 0.
u32 DistrictLanguageGet(i32 territory, u32 language);
// Whether a player of home territory `home` may enter districts of
// `territory`: never from a home of 7 or more; the international territory
// unless home is 5 or 6; otherwise within one group (0 to 4 together, 5 and
// 6 each alone).
bool DistrictRegionIsAllowed(i32 home, i32 territory);
// The district languages of a territory in increasing order: territory 2
// has 0, 2, 3, 4, 5, 9 and 10; every other territory the one language 0.
const u32 *TerritoryLanguages(i32 territory, u32 *count);
