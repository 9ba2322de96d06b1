/*
 * Checks a hash set of nonzero 32-bit ids with open addressing, through single adds, batches,
 * reserving and clearing. The expected slot counts are powers of two and keep the table less than
 * two-thirds full, which ensures that a probe for an absent id meets a free slot. A randomized
 * test compares the set with std::set after each batch, and the last test covers the preconditions
 * of Add and Reserve.
 */
#include "base/services/idcache.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

namespace {

TEST(IdCacheTest, AddAndContains) {
    CIdCache cache;
    EXPECT_FALSE(cache.Contains(5));
    EXPECT_TRUE(cache.IsEmpty());
    EXPECT_TRUE(cache.Add(5));
    EXPECT_FALSE(cache.Add(5));
    EXPECT_TRUE(cache.Contains(5));
    EXPECT_FALSE(cache.Contains(6));
    // Add refuses 0, but looking it up is allowed and finds nothing.
    EXPECT_FALSE(cache.Contains(0));
    EXPECT_EQ(cache.Count(), 1u);
}

TEST(IdCacheTest, AddRangeRebuildsAndCountsNewIds) {
    CIdCache cache;
    const u32 ids[] = {7, 15, 23};
    EXPECT_EQ(cache.AddRange(3, ids), 3u);
    // Four slots would be too few for three ids, as 3 * 3 is not below 4 * 2, so the table gets
    // eight.
    EXPECT_EQ(cache.SlotCount(), 8u);
    // 7, 15 and 23 share their home slot and probe past each other.
    for (u32 id : ids)
        EXPECT_TRUE(cache.Contains(id));
    EXPECT_FALSE(cache.Contains(31));

    // One more fits below two-thirds of 8 slots: no rebuild.
    const u32 more[] = {23, 31};
    // 23 is already present, so only 31 counts as new.
    EXPECT_EQ(cache.AddRange(2, more), 1u);
    EXPECT_EQ(cache.SlotCount(), 8u);
    EXPECT_EQ(cache.Count(), 4u);

    // Six ids would reach two-thirds: rebuilt for 4 + 2 gathered ids.
    const u32 grow[] = {7, 40};
    // The size is chosen before duplicates are dropped: 4 + 2 = 6 ids, and 6 * 3 = 18 is not below
    // 8 * 2 = 16. The five distinct ids would have fitted.
    EXPECT_EQ(cache.AddRange(2, grow), 1u);
    EXPECT_EQ(cache.SlotCount(), 16u);
    EXPECT_EQ(cache.Count(), 5u);
    for (u32 id : {7u, 15u, 23u, 31u, 40u})
        EXPECT_TRUE(cache.Contains(id)) << id;
}

TEST(IdCacheTest, ReserveAndClear) {
    CIdCache cache;
    cache.Reserve(512);
    // 512 slots fail the load rule for 512 ids, and 1024 pass it: 1536 < 2048.
    EXPECT_EQ(cache.SlotCount(), 1024u);
    // Multiples of 1024 agree in their low ten bits, which makes for long probes if the slot comes
    // from those bits.
    for (u32 id = 1; id <= 512; ++id)
        EXPECT_TRUE(cache.Add(id * 1024));
    EXPECT_EQ(cache.SlotCount(), 1024u);
    cache.Clear();
    EXPECT_TRUE(cache.IsEmpty());
    // Clear drops the ids but keeps the slots.
    EXPECT_EQ(cache.SlotCount(), 1024u);
    EXPECT_FALSE(cache.Contains(1024));
    EXPECT_TRUE(cache.Add(1024));
}

// Against a reference set over random ids with clustered low bits.
TEST(IdCacheTest, MatchesReferenceSet) {
    // The fixed seed repeats the same ids on each run, so a failure can be reproduced.
    std::mt19937 random(1234);
    CIdCache cache;
    std::set<u32> reference;
    for (int round = 0; round < 200; ++round) {
        std::vector<u32> batch;
        int n = 1 + (int)(random() % 20);
        for (int i = 0; i < n; ++i)
            batch.push_back(1 + (random() % 4096) * 64);
        u32 expected = 0;
        // An id counts once if it is new to the reference and has not come up earlier in this
        // batch. insert().second is false for a repeat.
        std::set<u32> seen;
        for (u32 id : batch)
            expected += !reference.count(id) && seen.insert(id).second;
        // Batches and single adds take turns on the same cache, so each has to cope with the table
        // the other left.
        if (round & 1) {
            EXPECT_EQ(cache.AddRange((u32)batch.size(), batch.data()), expected);
        } else {
            u32 added = 0;
            for (u32 id : batch)
                added += cache.Add(id);
            EXPECT_EQ(added, expected);
        }
        reference.insert(batch.begin(), batch.end());
        ASSERT_EQ(cache.Count(), reference.size());
        EXPECT_LT(cache.Count() * 3, cache.SlotCount() * 2);
    }
    // Stored ids are 1 more than a multiple of 64. Steps of 63 land on such a number only once in
    // 64 probes, so mostly absent ids are looked up.
    for (u32 id = 1; id < 4096 * 64; id += 63)
        EXPECT_EQ(cache.Contains(id), reference.count(id) == 1) << id;
}

TEST(IdCacheDeathTest, Preconditions) {
    EXPECT_EXIT(
        {
            CIdCache cache;
            cache.Add(0);
        },
        testing::ExitedWithCode(1), "Assertion failed: id,");
    // Reserve is accepted only while the cache holds no ids.
    EXPECT_EXIT(
        {
            CIdCache cache;
            cache.Add(1);
            cache.Reserve(10);
        },
        testing::ExitedWithCode(1), "Assertion failed: !m_count,");
}

} // namespace
