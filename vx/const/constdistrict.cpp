// District rules of the territories (see constdistrict.h).
#include "vx/const/constdistrict.h"

#include "base/os/win32/exe/errdump/ederror.h"

namespace {

// Answers from fixed rules, without any state, which language a district keeps and which
// territories a home may enter. The switch in DistrictLanguageGet and the MULTI_LANGUAGES table
// spell out the same set, so a change to one must be made in the other.
constexpr i32 TERRITORY_MULTI_LANGUAGE = 2;

constexpr u32 MULTI_LANGUAGES[] = {0, 2, 3, 4, 5, 9, 10};
constexpr u32 SINGLE_LANGUAGE[] = {0};

// Home 1 and territory 3 both become 0 and match, while 5 and 6 match only themselves.
i32 Group(i32 territory) {
    return territory <= 4 ? 0 : territory;
}

} // namespace

u32 DistrictLanguageGet(i32 territory, u32 language) {
    if (territory != TERRITORY_MULTI_LANGUAGE)
        return 0;
    switch (language) {
    case 0:
    case 2:
    case 3:
    case 4:
    case 5:
    case 9:
    case 10:
        return language;
    default:
        return 0;
    }
}

bool DistrictRegionIsAllowed(i32 home, i32 territory) {
    if (home >= TERRITORIES)
        return false;
    if (territory == TERRITORY_INTERNATIONAL)
        return home != 5 && home != 6;
    // The international value is negative, so it has to be handled before this range check.
    if (territory < 0 || territory >= TERRITORIES || home < 0)
        return false;
    return Group(home) == Group(territory);
}

const u32 *TerritoryLanguages(i32 territory, u32 *count) {
    ASSERT(count);
    if (territory == TERRITORY_MULTI_LANGUAGE) {
        *count = sizeof(MULTI_LANGUAGES) / sizeof(MULTI_LANGUAGES[0]);
        return MULTI_LANGUAGES;
    }
    *count = 1;
    return SINGLE_LANGUAGE;
}
