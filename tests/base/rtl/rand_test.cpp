#include "base/rtl/rand.h"

#include <gtest/gtest.h>

namespace {

TEST(RandTest, FollowsTheRuntimeGenerator) {
    // The runtime's generator from its initial state 1.
    RandSeed(1);
    const u32 want[6] = {41, 18467, 6334, 26500, 19169, 15724};
    for (u32 w : want)
        EXPECT_EQ(Rand(), w);
    EXPECT_EQ(RandGetState(), 0x3D6C1037u);

    // Results stay within 0..RAND_LIMIT whatever the state.
    RandSeed(0xFFFFFFFF);
    u32 largest = 0;
    for (int i = 0; i < 1000; ++i) {
        const u32 r = Rand();
        largest = r > largest ? r : largest;
    }
    EXPECT_LE(largest, RAND_LIMIT);
    EXPECT_GT(largest, RAND_LIMIT / 2);
}

} // namespace
