// District region and language rules.
#include "net/const/district.h"

#include "base/os/win32/exe/errdump/ederror.h"

namespace {

constexpr u32 DISTRICT_TERRITORIES = 7;
constexpr i32 DISTRICT_REGIONS = 7;
// The territory whose districts speak several languages, and those languages
// (English, French, German, Italian, Spanish, Polish, Russian).
constexpr u32 MULTILINGUAL_TERRITORY = 2;
constexpr u32 s_multilingual[] = {0, 2, 3, 4, 5, 9, 10};
constexpr u32 s_englishOnly[] = {0};
// Regions 0 to 4 form one group; 5 and 6 are groups of their own.
constexpr u32 s_regionGroup[DISTRICT_REGIONS] = {0, 0, 0, 0, 0, 5, 6};

} // namespace

bool DistrictRegionIsAllowed(u32 territory, i32 region) {
    if (territory >= DISTRICT_TERRITORIES)
        return false;
    if (region == DISTRICT_REGION_INTERNATIONAL)
        return territory != 5 && territory != 6;
    if (region < 0 || region >= DISTRICT_REGIONS)
        return false;
    return s_regionGroup[territory] == s_regionGroup[region];
}

u32 DistrictLanguageFilter(u32 territory, u32 language) {
    if (territory != MULTILINGUAL_TERRITORY)
        return 0;
    for (u32 offered : s_multilingual) {
        if (offered == language)
            return language;
    }
    return 0;
}

const u32 *DistrictGetLanguages(u32 territory, u32 *count) {
    ASSERT(count);
    if (territory == MULTILINGUAL_TERRITORY) {
        *count = arrsize(s_multilingual);
        return s_multilingual;
    }
    *count = arrsize(s_englishOnly);
    return s_englishOnly;
}
