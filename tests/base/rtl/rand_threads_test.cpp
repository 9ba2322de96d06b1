#include "base/rtl/rand.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(RandThreadsTest, EveryThreadHasItsOwnState) {
    RandSeed(12345);
    u32 first[2] = {};
    std::thread a([&first] { first[0] = Rand(); });
    std::thread b([&first] { first[1] = Rand(); });
    a.join();
    b.join();
    // Each new thread starts from state 1; this thread's state is untouched.
    EXPECT_EQ(first[0], 41u);
    EXPECT_EQ(first[1], 41u);
    EXPECT_EQ(RandGetState(), 12345u);
}

} // namespace
