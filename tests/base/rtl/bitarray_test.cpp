/*
 * Checks CBitArray, a growable bit set stored in 32-bit words, by running one operation and
 * comparing the stored words with an expected list. Words copies the storage as it is, so a
 * comparison covers the word count as well as the bits, while SetBitsOf goes through the search
 * functions and yields bit numbers. Many of the expected counts rest on trimming: zero words at
 * the end are dropped, but zero words below a non-zero one stay.
 */
#include "base/rtl/bitarray.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<u32> Words(const CBitArray &bits) {
    return std::vector<u32>(bits.begin(), bits.end());
}

// FindNextSet takes a word index and a mask for that word, so 0 and ~0u start at bit 0.
// FindNextSetAfter goes on past n, and -1 ends the walk.
std::vector<int> SetBitsOf(const CBitArray &bits) {
    std::vector<int> found;
    for (int n = bits.FindNextSet(0, ~0u); n >= 0; n = bits.FindNextSetAfter((u32)n))
        found.push_back(n);
    return found;
}

TEST(BitArray, BitSetGrowsAndBitTestDoesNot) {
    CBitArray bits;
    EXPECT_FALSE(bits.BitTest(1000));
    EXPECT_EQ(bits.Count(), 0u);

    bits.BitSet(40);
    // Bit 40 is bit 8 of word 1 (40 = 32 + 8), so word 0 is added as zero.
    EXPECT_EQ(Words(bits), (std::vector<u32>{0, 1u << 8}));
    EXPECT_TRUE(bits.BitTest(40));
    EXPECT_FALSE(bits.BitTest(39));
    EXPECT_FALSE(bits.BitTest(64));
    EXPECT_EQ(bits.Bytes(), 8u);
    EXPECT_EQ(bits.m_chunk, 64u);
}

TEST(BitArray, SetBits) {
    // Each case writes the low count bits of value at bit start. In the first, 15 at bit 30 puts
    // two ones in bits 30 and 31 of word 0 and the other two in bits 0 and 1 of word 1.
    struct Case {
        std::vector<u32> before;
        u32 start, count, value;
        std::vector<u32> after;
    } cases[] = {
        {{}, 30, 4, 15, {0xC0000000u, 0x3}},                 // spans two words
        {{0xFFFFFFFF, 0xFFFFFFFF}, 30, 4, 0, {0x3FFFFFFF, 0xFFFFFFFC}}, // clears the target bits
        {{0xF0}, 4, 4, 0x5, {0x50}},                        // only the target bits change
        {{}, 32, 32, 0xDEADBEEF, {0, 0xDEADBEEF}},          // a whole word
        {{1}, 40, 8, 0, {1}},                               // zero bits at the end are trimmed
        {{0, 0, 7}, 0, 4, 0, {0, 0, 7}},                    // last word not written: no trim
    };
    for (const Case &c : cases) {
        CBitArray bits;
        for (u32 w : c.before)
            ArrayAdd(bits, w);
        bits.SetBits(c.start, c.count, c.value);
        EXPECT_EQ(Words(bits), c.after) << c.start << " " << c.count;
    }
}

TEST(BitArray, SetBytes) {
    CBitArray bits;
    const u8 zeros[4] = {};
    bits.SetBytes(zeros, 4);
    EXPECT_EQ(bits.Count(), 0u);

    const u8 five[5] = {0x01, 0x02, 0x03, 0x04, 0x05};
    bits.SetBytes(five, 5);
    EXPECT_EQ(Words(bits), (std::vector<u32>{0x04030201, 0x05}));

    // A shorter array of bytes replaces everything: words above are dropped
    // and the partly covered word keeps no stale bytes.
    bits.BitSet(200);
    // Six bytes cover just the low half of word 1, so stale ones in its high half would give
    // 0xFFFF0009 instead of 9.
    bits.m_data[1] = 0xFFFFFFFF;
    const u8 six[6] = {1, 0, 0, 0, 9, 0};
    bits.SetBytes(six, 6);
    EXPECT_EQ(Words(bits), (std::vector<u32>{1, 9}));

    // No bytes empty the array, one with storage or without.
    bits.SetBytes(six, 0);
    EXPECT_EQ(bits.Count(), 0u);
    CBitArray none;
    none.SetBytes(nullptr, 0);
    EXPECT_EQ(none.Count(), 0u);
}

TEST(BitArray, OrWith) {
    CBitArray a;
    CBitArray b;
    a.BitSet(1);
    b.BitSet(3);
    b.BitSet(70);
    a.OrWith(b);
    EXPECT_EQ(SetBitsOf(a), (std::vector<int>{1, 3, 70}));
    EXPECT_EQ(a.Count(), 3u);

    CBitArray zeros;
    // The five zero words are made with the array call, since the bit operations would trim them
    // away.
    ArraySetCount(zeros, 5);
    for (u32 &w : zeros)
        w = 0;
    CBitArray c;
    c.BitSet(2);
    c.OrWith(zeros); // grows, then trims back
    EXPECT_EQ(Words(c), (std::vector<u32>{4}));
}

TEST(BitArray, FindNext) {
    CBitArray empty;
    EXPECT_EQ(empty.FindNextSet(0, ~0u), -1);
    EXPECT_EQ(empty.FindNextClear(0, ~0u), -1);

    CBitArray bits;
    for (u32 n : {0u, 31u, 32u, 95u})
        bits.BitSet(n);
    EXPECT_EQ(SetBitsOf(bits), (std::vector<int>{0, 31, 32, 95}));
    // Starts in word 1 with its bit 0 masked off, so bit 32 is passed over and bit 95 is next.
    EXPECT_EQ(bits.FindNextSet(1, ~0u << 1), 95);
    EXPECT_EQ(bits.FindNextClear(0, ~0u), 1);
    EXPECT_EQ(bits.FindNextClear(0, 1u << 31), 33); // word 0 masked to bit 31, which is set

    CBitArray full;
    full.SetBits(0, 32, 0xFFFFFFFF);
    EXPECT_EQ(full.FindNextClear(0, ~0u), -1); // nothing past the last word
}

TEST(BitArray, TrimDropsTrailingZeroWords) {
    CBitArray bits;
    bits.BitSet(5);
    bits.BitSet(100);
    // Bit 100 lies in word 3. Clearing that word directly leaves a count of 4 with three zero
    // words at the end, which Trim(4) cuts back to the word holding bit 5.
    bits.m_data[3] = 0;
    bits.Trim(4);
    EXPECT_EQ(bits.Count(), 1u);
    // The argument limits how many words may remain, so 0 empties the array although word 0 still
    // has a bit set.
    bits.Trim(0);
    EXPECT_EQ(bits.Count(), 0u);
}

TEST(BitArray, ClearBitDropsTrailingZeroWordsOnly) {
    CBitArray bits;
    bits.BitSet(3);
    bits.BitSet(40);
    bits.BitSet(200);
    BitArrayClearBit(&bits, 40);
    EXPECT_EQ(bits.Count(), 7u) << "a middle word stays";
    BitArrayClearBit(&bits, 200);
    EXPECT_EQ(bits.Count(), 1u) << "the emptied last word and the zero words before it go";
    BitArrayClearBit(&bits, 999);
    EXPECT_EQ(bits.Count(), 1u);
    BitArrayClearBit(&bits, 3);
    EXPECT_EQ(bits.Count(), 0u);
}

TEST(BitArrayDeath, MisuseAsserts) {
    CBitArray bits;
    EXPECT_EXIT(bits.SetBits(0, 3, 8), testing::ExitedWithCode(1),
                "\\(count == 8 \\* sizeof\\(value\\)\\) \\|\\| !\\(value >> count\\)");
    EXPECT_EXIT(bits.SetBits(0, 33, 1), testing::ExitedWithCode(1),
                "count <= 8 \\* sizeof\\(unsigned\\)");
    // Bit 3 gives the array one word, so Trim(2) asks for more words than it has.
    bits.BitSet(3);
    EXPECT_EXIT(bits.Trim(2), testing::ExitedWithCode(1), "count <= this->m_count");
}

} // namespace
