/*
 * Checks the bit writer and reader against each other and against fixed byte patterns, along with
 * the bulk byte copy. A stream starts with a 4-bit method given to the writer's constructor,
 * followed by fields of 0 to 31 bits; the reader must ask for the same widths in the same order,
 * and Finish comes before any reading. Both sides work in whole 32-bit words, so the tests
 * concentrate on partial words and buffer ends.
 */
#include "base/compress/cmpio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

namespace {

TEST(CmpBitIo, FieldsRoundTripAcrossWordsAndReadZerosPastTheEnd) {
    std::mt19937 rng(7);
    std::vector<std::pair<u32, u32>> fields; // value, bit count
    for (int i = 0; i < 2000; ++i) {
        u32 bits = rng() % 32;
        // A width of 3 shifts by 29 and leaves 0 to 7. Width 0 is handled apart because shifting a
        // 32-bit value by 32 is undefined.
        u32 value = bits ? (u32)rng() >> (32 - bits) : 0;
        fields.push_back({value, bits});
    }
    std::vector<u8> buffer(16384);
    CCmpBitWriter writer(buffer.data(), (u32)buffer.size(), 0xA);
    for (auto [value, bits] : fields)
        writer.Write(value, bits);
    u32 bytes = writer.Finish();
    ASSERT_FALSE(writer.Full());
    EXPECT_EQ(bytes % 4, 0u);

    // Trailing bytes that do not make a whole word are never read.
    buffer[bytes] = 0xFF;
    // The three extra bytes include the 0xFF but make no whole word, so the reads past the last
    // field must still give zeros.
    CCmpBitReader reader(buffer.data(), bytes + 3);
    EXPECT_EQ(reader.Method(), 0xAu);
    for (size_t i = 0; i < fields.size(); ++i) {
        auto [value, bits] = fields[i];
        if (bits) {
            ASSERT_EQ(reader.Peek() >> (32 - bits), value) << i;
        }
        ASSERT_EQ(reader.Read(bits), value) << i;
    }
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(reader.Read(31), 0u);
    EXPECT_EQ(reader.Peek(), 0u);
}

TEST(CmpBitIo, WordsAreLittleEndianAndBitsRunFromTheTop) {
    std::vector<u8> buffer(8);
    CCmpBitWriter writer(buffer.data(), 8, 0x1);
    writer.Write(0x2345678, 28); // fills the first word after the method
    // The first word is 0x12345678 with the method on top, stored low byte first. The 9 lands in
    // the top bits of the second word, 0x90000000, so its last byte is 0x90.
    writer.Write(0x9, 4);
    EXPECT_EQ(writer.Finish(), 8u);
    EXPECT_EQ(buffer, (std::vector<u8>{0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0x90}));

    CCmpBitReader reader(buffer.data(), 8);
    EXPECT_EQ(reader.Method(), 1u);
    EXPECT_EQ(reader.Peek(), 0x23456789u);
    EXPECT_EQ(reader.Read(28), 0x2345678u);
    EXPECT_EQ(reader.Read(4), 0x9u);
}

TEST(CmpBitIo, ShortStreamsReadAsZeros) {
    const u8 bytes[3] = {0xFF, 0xFF, 0xFF};
    CCmpBitReader reader(bytes, 3);
    EXPECT_EQ(reader.Method(), 0u);
    EXPECT_EQ(reader.Peek(), 0u);
    CCmpBitReader empty(nullptr, 0);
    EXPECT_EQ(empty.Read(31), 0u);
}

TEST(CmpBitIo, WriterStopsStoringAtTheEndOfItsBuffer) {
    std::vector<u8> buffer(10); // two whole words
    CCmpBitWriter writer(buffer.data(), 10, 0);
    writer.Write(0x7FFFFFF, 28);
    EXPECT_FALSE(writer.Full());
    // These 155 bits meet only 32 free ones, since the method and the 28-bit field filled the
    // first word.
    for (int i = 0; i < 5; ++i)
        writer.Write(0x7FFFFFFF, 31);
    EXPECT_TRUE(writer.Full());
    EXPECT_EQ(writer.Finish(), 8u);
    EXPECT_EQ(buffer[8], 0);
    EXPECT_EQ(buffer[9], 0);
}

TEST(CmpBitIo, CopiesWholeBytesAcrossPieces) {
    // Sizes around the pieces a large copy goes in, each into a buffer with
    // a guard byte after it.
    std::mt19937 rng(9);
    std::vector<u8> source(3 * 65536 + 7);
    for (u8 &b : source)
        b = (u8)rng();
    for (size_t bytes : {0ul, 1ul, 65535ul, 65536ul, 65537ul, 3 * 65536ul + 7}) {
        // For 0 bytes the buffer is the guard alone, which must survive as well.
        std::vector<u8> dest(bytes + 1, 0xEE);
        CmpCopyBytes(dest.data(), source.data(), bytes);
        EXPECT_TRUE(std::equal(dest.begin(), dest.begin() + (ptrdiff_t)bytes, source.begin()))
            << bytes;
        EXPECT_EQ(dest[bytes], 0xEE) << bytes;
    }
}

TEST(CmpBitIoDeathTest, FieldWidthsAndValuesAreChecked) {
    std::vector<u8> buffer(8);
    CCmpBitWriter writer(buffer.data(), 8, 0);
    // The value 4 is 0b100 and needs three bits. EXPECT_EXIT runs the statement in a child
    // process, so the writer here stays usable for the next check.
    EXPECT_EXIT(writer.Write(4, 2), testing::ExitedWithCode(1),
                "!\\(value & ~\\(\\(1 << bitCount\\) - 1\\)\\)");
    EXPECT_EXIT(writer.Write(0, 32), testing::ExitedWithCode(1),
                "bitCount < 8 \\* sizeof\\(value\\)");
    CCmpBitReader reader(buffer.data(), 8);
    EXPECT_EXIT(reader.Read(32), testing::ExitedWithCode(1),
                "bitCount < 32");
}

} // namespace
