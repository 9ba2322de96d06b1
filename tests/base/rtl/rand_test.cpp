#include "base/rtl/rand.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// The first values of the C runtime's sequence from its unseeded state 1.
constexpr u32 FROM_ONE[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};

TEST(RandTest, SequenceFromStateOneAndAfterSeeding) {
    RandSeed(1);
    for (u32 expected : FROM_ONE)
        EXPECT_EQ(Rand(), expected);
    // Seeding replays; the values stay within 0..RAND_LIMIT over a long run.
    RandSeed(1);
    EXPECT_EQ(Rand(), FROM_ONE[0]);
    RandSeed(0xFFFFFFFFu);
    u32 highest = 0;
    for (int i = 0; i < 100000; ++i) {
        const u32 v = Rand();
        highest = v > highest ? v : highest;
    }
    EXPECT_EQ(highest, RAND_LIMIT);
}

TEST(RandTest, EachThreadHasItsOwnState) {
    RandSeed(12345);
    Rand();
    u32 first = 0;
    std::thread([&first] { first = Rand(); }).join();
    EXPECT_EQ(first, FROM_ONE[0]) << "a new thread starts from state 1";
}

} // namespace
