// The runtime's rand(): its published sequence and its per-thread state.
#include "platform/d3d9/d3d9_rand.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// The first values of this generator from seed 1, as the runtime documents them.
const int SEED1[] = {41, 18467, 6334, 26500, 19169};

TEST(D3d9Rand, FollowsThePublishedSequenceFromSeedOne) {
    // A fresh thread starts as if seeded with 1.
    std::thread([] {
        for (int expected : SEED1)
            EXPECT_EQ(D3d9Rand(), expected);
    }).join();
    D3d9Srand(1);
    for (int expected : SEED1)
        EXPECT_EQ(D3d9Rand(), expected);
}

TEST(D3d9Rand, ReseedingRestartsAndValuesStayInRange) {
    D3d9Srand(12345);
    int first[8];
    for (int &value : first) {
        value = D3d9Rand();
        EXPECT_GE(value, 0);
        EXPECT_LE(value, D3D9_RAND_MAX);
    }
    D3d9Srand(12345);
    for (int value : first)
        EXPECT_EQ(D3d9Rand(), value);
}

TEST(D3d9Rand, EachThreadHasItsOwnState) {
    D3d9Srand(1);
    D3d9Rand();
    D3d9Rand();
    int other = 0;
    std::thread([&] { other = D3d9Rand(); }).join();
    EXPECT_EQ(other, SEED1[0]);
    EXPECT_EQ(D3d9Rand(), SEED1[2]); // the other thread did not advance ours
}

} // namespace
