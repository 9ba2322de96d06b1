/*
 * Checks the CRC-32 routines against fixed answers and against a slow bitwise loop that serves as
 * the independent reference. Data comes from seeded generators, so a failing case repeats on the
 * next run. The later tests rely on one property: a returned CRC can be passed back as the
 * previous value to continue over more bytes.
 */
#include "base/rtl/crc.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// Bit-at-a-time CRC-32, the definition the table-driven loops must match.
u32 ReferenceCrc(u32 previous, const u8 *data, size_t bytes) {
    // Inverting here and again on return lets calls chain: the second call's inversion undoes the
    // first's, and zero bytes give back previous unchanged.
    u32 crc = ~previous;
    for (size_t i = 0; i < bytes; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

std::vector<u8> RandomBytes(size_t count, u32 seed) {
    std::mt19937 rng(seed);
    std::vector<u8> bytes(count);
    for (u8 &b : bytes)
        b = (u8)rng();
    return bytes;
}

TEST(Crc, CheckValue) {
    EXPECT_EQ(CrcCompute(0, "123456789", 9), 0xCBF43926u);
    EXPECT_EQ(CrcCompute(0, "", 0), 0u);
}

TEST(Crc, ZeroBytesReturnThePreviousValue) {
    EXPECT_EQ(CrcCompute(0x12345678, nullptr, 0), 0x12345678u);
    EXPECT_EQ(CrcCompute(0xCBF43926, "x", 0), 0xCBF43926u);
}

TEST(Crc, MatchesTheBitwiseDefinitionAtEveryLengthAndAlignment) {
    // With 80 bytes, start 0 covers lengths 0 to 80 and start 7 covers 0 to 73, so no read passes
    // the end.
    std::vector<u8> data = RandomBytes(80, 1);
    for (size_t start = 0; start < 8; ++start)
        for (size_t bytes = 0; start + bytes <= data.size(); ++bytes)
            ASSERT_EQ(CrcCompute(0x5A5A5A5A, data.data() + start, (u32)bytes),
                      ReferenceCrc(0x5A5A5A5A, data.data() + start, bytes))
                << "start " << start << " bytes " << bytes;
}

TEST(Crc, PiecesContinueTheComputation) {
    std::vector<u8> data = RandomBytes(4099, 2);
    u32 whole = CrcCompute(0, data.data(), (u32)data.size());
    EXPECT_EQ(whole, ReferenceCrc(0, data.data(), data.size()));
    // Splits 0 and 4099 leave one piece empty, which must pass the running value through
    // untouched.
    for (u32 split : {0u, 1u, 7u, 8u, 13u, 2048u, 4098u, 4099u}) {
        u32 first = CrcCompute(0, data.data(), split);
        EXPECT_EQ(CrcCompute(first, data.data() + split, (u32)data.size() - split), whole) << split;
    }
}

// Every folding form this processor runs against table slicing, the
// fall-back, on random data: lengths around each form's thresholds and block
// sizes, every alignment within a cache line and random running values.
TEST(Crc, EveryFoldingFormMatchesSlicing) {
    // Without the 128-bit form the whole test is skipped, wider forms included.
    if (!CrcHasForm(CRC_FORM_FOLD_128))
        GTEST_SKIP() << "no carry-less multiplication on this processor";
    EXPECT_EQ(CrcComputeWith(CrcBestForm(), 0, "123456789", 9), 0xCBF43926u);
    std::mt19937 rng(3);
    // Must hold the longest length plus the largest start: 69999 + 52 in the table below, and at
    // most 69983 + 63 in the random rounds.
    std::vector<u8> data = RandomBytes(70064, 4);
    for (u32 form = CRC_FORM_FOLD_128; form < CRC_FORM_COUNT; ++form) {
        if (!CrcHasForm((CrcForm)form))
            continue;
        SCOPED_TRACE(testing::Message() << "form " << form);
        for (u32 bytes :
             {0u,    15u,   16u,   63u,   64u,   65u,   79u,   80u,   127u,   128u,  129u,
              191u,  192u,  255u,  256u,  257u,  271u,  383u,  384u,  511u,   512u,  527u,
              767u,  1000u, 1023u, 1024u, 1039u, 1040u, 1056u, 1087u, 1535u,  1536u, 2048u,
              4096u, 4111u, 4144u, 16383u, 16384u, 16400u, 16912u, 16975u, 17407u, 17408u,
              17423u, 17424u, 17487u, 17919u, 17920u, 21631u, 21632u, 21695u, 65536u, 69999u}) {
            // Long lengths try only starts 0, 13, 26, 39 and 52, which bounds the running time.
            for (u32 start = 0; start < 64; start += (bytes > 5000 ? 13 : 1)) {
                u32 previous = start ? (u32)rng() : 0;
                u32 sliced = CrcComputeSliced(previous, data.data() + start, bytes);
                ASSERT_EQ(CrcComputeWith((CrcForm)form, previous, data.data() + start, bytes),
                          sliced)
                    << "bytes " << bytes << " start " << start;
            }
        }
        // These rounds compare with the bitwise loop instead of slicing, so a mistake shared by
        // folding and slicing would still show.
        for (int round = 0; round < 330; ++round) {
            // Mostly short lengths, where the forms change most often; every
            // eleventh long enough for the blocks of the widest form.
            u32 bytes = round % 11 ? rng() % 5000 : 16384 + rng() % 53600;
            u32 start = rng() % 64;
            u32 previous = (u32)rng();
            ASSERT_EQ(CrcComputeWith((CrcForm)form, previous, data.data() + start, bytes),
                      ReferenceCrc(previous, data.data() + start, bytes))
                << "bytes " << bytes << " start " << start;
        }
    }
}

// The pipes are escaped because the expected message is a regular expression.
TEST(CrcDeathTest, NullDataWithBytes) {
    EXPECT_EXIT(CrcCompute(0, nullptr, 1), testing::ExitedWithCode(1), "data \\|\\| !bytes");
}

} // namespace
