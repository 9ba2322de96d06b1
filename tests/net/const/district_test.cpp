// District regions and languages by territory.
#include <gtest/gtest.h>

#include <vector>

#include "net/const/district.h"

namespace {

// Checks which regions a territory admits, which languages it lists and what the language filter
// makes of a request. DistrictGetLanguages returns a pointer and sets a count, and the test copies
// that span into a vector to compare order as well as content.
TEST(DistrictTest, RegionsByTerritory) {
    const i32 regions[] = {0, 1, 2, 3, 4, 5, 6, DISTRICT_REGION_INTERNATIONAL, 7, -1, -3};
    // Per territory, the allowed regions in the order above.
    const bool allowed[9][11] = {
        {1, 1, 1, 1, 1, 0, 0, 1, 0, 0, 0}, {1, 1, 1, 1, 1, 0, 0, 1, 0, 0, 0}, {1, 1, 1, 1, 1, 0, 0, 1, 0, 0, 0},
        {1, 1, 1, 1, 1, 0, 0, 1, 0, 0, 0}, {1, 1, 1, 1, 1, 0, 0, 1, 0, 0, 0}, {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    // Territories 7 and 8 admit none of these regions, and 5 and 6 admit just the region of their
    // own number.
    for (u32 territory = 0; territory < 9; ++territory) {
        for (u32 r = 0; r < 11; ++r)
            EXPECT_EQ(DistrictRegionIsAllowed(territory, regions[r]), allowed[territory][r])
                << territory << " " << regions[r];
    }
}

TEST(DistrictTest, LanguagesByTerritory) {
    u32 count = 0;
    const u32 *languages = DistrictGetLanguages(2, &count);
    EXPECT_EQ(std::vector<u32>(languages, languages + count), (std::vector<u32>{0, 2, 3, 4, 5, 9, 10}));
    for (u32 territory : {0u, 1u, 3u, 6u, 7u, 100u}) {
        languages = DistrictGetLanguages(territory, &count);
        EXPECT_EQ(std::vector<u32>(languages, languages + count), std::vector<u32>{0}) << territory;
    }
    // A listed language comes back unchanged, as 10 does in territory 2; an unlisted one, such as
    // 1 there, becomes 0.
    struct Case {
        u32 territory, language, expected;
    } cases[] = {{2, 0, 0}, {2, 1, 0}, {2, 3, 3}, {2, 10, 10}, {2, 6, 0}, {2, 17, 0}, {0, 3, 0}, {4, 8, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(DistrictLanguageFilter(c.territory, c.language), c.expected) << c.territory << " " << c.language;
}

} // namespace
