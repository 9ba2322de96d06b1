// The account unlock types: their features' names, the uses left summed over
// a type's features, and the way back from a feature to its type.
#include "vx/ui/uiaccountunlock.h"

#include <gtest/gtest.h>

#include "tests/vx/account/cli/account_fixture.h"

namespace {

class UiAccountUnlockFeatureTest : public account_test::AccountFixture {
protected:
    // The server's feature message.
    void Feature(u32 feature, u32 total, u32 used) { Receive(Msg(16).U16(feature).U16(total).U16(used)); }
};

TEST_F(UiAccountUnlockFeatureTest, TypesNameTheirFeaturesAndSumTheirUses) {
    Feature(5, 4, 1);   // type 0: 3 left
    Feature(4, 1, 1);   // type 2: none left
    Feature(2, 5, 3);   // type 3: 2 of feature 2 ...
    Feature(44, 1, 0);  // ... and 1 of feature 44
    Feature(45, 2, 0);  // type 4: feature 45 only
    Feature(1, 9, 0);   // no type's feature
    Feature(36, 1, 4);  // used more than given: none left
    struct Row {
        u32 type, name, uses;
    };
    const Row rows[] = {{0, 2076, 3}, {1, 78987, 0}, {2, 2077, 0}, {3, 2074, 3}, {4, 2075, 2}};
    for (const Row &row : rows) {
        EXPECT_EQ(UiAccountUnlockGetName(row.type), row.name) << row.type;
        EXPECT_EQ(UiAccountFeatureIsUnlocked(row.type), row.uses) << row.type;
    }
    // The features go with the game connection.
    AccountCliDisconnect();
    EXPECT_EQ(UiAccountFeatureIsUnlocked(3), 0u);
}

TEST(UiAccountUnlockTest, FeaturesMapBackToTheirTypes) {
    struct Row {
        u32 feature, type;
    };
    // Feature 1 has a name but no unlock type.
    const Row rows[] = {{2, 3}, {44, 3}, {3, 4}, {45, 4}, {4, 2}, {5, 0}, {36, 1},
                        {1, 5}, {0, 5}, {6, 5}, {131, 5}, {0xFFFFFFFF, 5}};
    for (const Row &row : rows)
        EXPECT_EQ(UiAccountUnlockTypeFromFeature(row.feature), row.type) << row.feature;
}

TEST(UiAccountUnlockDeathTest, ATypeOutsideTheFiveIsAProgrammingError) {
    EXPECT_DEATH(UiAccountUnlockGetName(5), "No valid case for switch variable ''");
    EXPECT_DEATH(UiAccountFeatureIsUnlocked(UI_ACCOUNT_UNLOCK_NONE), "No valid case for switch variable ''");
}

} // namespace
