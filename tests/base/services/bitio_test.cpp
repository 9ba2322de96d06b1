// Bit streams: packing order, running out of input, and argument checks.
#include "base/services/bitio.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<u8>;

// One bit field: how many bits to write and the number they hold. The value has to fit in that
// width, since Write asserts on stray high bits.
struct Field {
    u32 bits;
    u32 value;
};

// Runs the fields through a writer and copies the result into a vector, which EXPECT_EQ can
// compare and print. With flush false, a last byte that is not full is missing from the result.
Bytes Pack(const std::vector<Field> &fields, bool flush = true) {
    CArray<u8> out;
    CBitWriter writer;
    writer.Attach(&out);
    for (const Field &f : fields)
        writer.Write(f.bits, f.value);
    if (flush)
        writer.Flush();
    return Bytes(out.begin(), out.end());
}

TEST(BitWriter, PacksLeastSignificantBitFirst) {
    // In the first row 5 fills bits 0 to 2 and 0x1F moves up by three, so 0x05 | 0xF8 = 0xFD. In
    // the fourth row the 32-bit field starts at bit 4 and so touches five bytes.
    struct Case {
        std::vector<Field> fields;
        Bytes bytes;
    } cases[] = {
        {{{3, 5}, {5, 0x1F}}, {0xFD}},
        {{{1, 1}}, {0x01}},
        {{{32, 0x12345678}}, {0x78, 0x56, 0x34, 0x12}},
        {{{4, 0xA}, {32, 0xFFFFFFFF}, {4, 0}}, {0xFA, 0xFF, 0xFF, 0xFF, 0x0F}},
        {{{0, 0}, {7, 0x7F}, {2, 3}}, {0xFF, 0x01}}, // a field across a byte boundary
        {{{12, 0xABC}}, {0xBC, 0x0A}},
        {{}, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Pack(c.fields), c.bytes) << c.fields.size();
}

TEST(BitWriter, KeepsPartialByteUntilFlush) {
    // Twelve bits fill one byte, 0xBC. The remaining four bits, 0xA, stay in the writer.
    EXPECT_EQ(Pack({{12, 0xABC}}, false), (Bytes{0xBC}));
    CArray<u8> out;
    CBitWriter writer;
    writer.Attach(&out);
    writer.Write(5, 3);
    writer.Flush();
    writer.Flush(); // nothing pending: no byte
    EXPECT_EQ(out.Count(), 1u);
    // Appends after what the array already holds.
    writer.Write(8, 0x42);
    // Flush padded the five bits to a whole byte, so the next field starts on a new byte: 0x42
    // arrives unshifted, and without a further Flush because it fills its byte.
    EXPECT_EQ(Bytes(out.begin(), out.end()), (Bytes{0x03, 0x42}));
}

TEST(BitReader, UnpacksFields) {
    CBitReader reader;
    const u8 one[] = {0xA5};
    reader.AttachBytes(one, 1);
    // The low half of 0xA5 comes out first, mirroring the writer's order.
    EXPECT_EQ(reader.Read(4), 5u);
    EXPECT_FALSE(reader.IsAtEnd());
    EXPECT_EQ(reader.Read(4), 10u);
    EXPECT_TRUE(reader.IsAtEnd());
    EXPECT_FALSE(reader.HasError());

    const u8 data[] = {0x78, 0x56, 0x34, 0x12, 0xFD};
    reader.AttachBytes(data, sizeof(data));
    EXPECT_EQ(reader.Read(0), 0u);
    EXPECT_EQ(reader.Read(32), 0x12345678u);
    EXPECT_EQ(reader.BytesRead(), 4u);
    EXPECT_EQ(reader.Read(3), 5u);
    // BytesRead counts a byte as soon as one of its bits is used: 35 bits read make 5 bytes,
    // although five bits of 0xFD are still to come.
    EXPECT_EQ(reader.BytesRead(), 5u);
    EXPECT_EQ(reader.Read(5), 0x1Fu);
    EXPECT_TRUE(reader.IsAtEnd());
    EXPECT_FALSE(reader.HasError());

    // A 32-bit field that starts inside a byte spans five bytes.
    const u8 shifted[] = {0x80, 0xFF, 0xFF, 0xFF, 0x7F};
    reader.AttachBytes(shifted, sizeof(shifted));
    // Skipping seven bits leaves the top bit of 0x80 as bit 0 of the next field. That bit, 24 bits
    // from the middle bytes and seven from 0x7F make up the 32 ones.
    EXPECT_EQ(reader.Read(7), 0u);
    EXPECT_EQ(reader.Read(32), 0xFFFFFFFFu);
    EXPECT_EQ(reader.Read(1), 0u);
    EXPECT_TRUE(reader.IsAtEnd());
}

TEST(BitReader, MissingBitsReadAsZerosAndSetTheError) {
    CArray<u8> source;
    ArrayAdd(source, (u8)0xFF);
    CBitReader reader;
    reader.Attach(source);
    // The eight bits that exist keep their place at the low end and the missing upper ones are
    // zero, hence 0x00FF and not 0xFF00.
    EXPECT_EQ(reader.Read(16), 0x00FFu);
    EXPECT_TRUE(reader.HasError());
    EXPECT_TRUE(reader.IsAtEnd());

    // Reading nothing at the end is no error; reading more is.
    reader.Attach(source);
    EXPECT_EQ(reader.Read(8), 0xFFu);
    EXPECT_EQ(reader.Read(0), 0u);
    EXPECT_FALSE(reader.HasError());
    EXPECT_EQ(reader.Read(1), 0u);
    EXPECT_TRUE(reader.HasError());

    // Attaching again clears the flag; an empty source fails at once.
    reader.AttachBytes(nullptr, 0);
    EXPECT_FALSE(reader.HasError());
    EXPECT_TRUE(reader.IsAtEnd());
    EXPECT_EQ(reader.Read(32), 0u);
    EXPECT_TRUE(reader.HasError());
}

TEST(BitStream, WriterOutputReadsBack) {
    // Every field width, with values that use the top bit of their width.
    std::vector<Field> fields;
    // Takes the top bits of a 64-bit pattern and forces the highest one on: for width 4, 0x9 | 0x8
    // = 0x9. Width 0 is handled apart because shifting by 64 or by -1 is undefined.
    for (u32 bits = 0; bits <= 32; ++bits)
        fields.push_back({bits, bits ? (u32)(0x9E3779B97F4A7C15ull >> (64 - bits)) | (1u << (bits - 1)) : 0});
    Bytes packed = Pack(fields);
    // The widths 0 to 32 add up to 528 bits, exactly 66 bytes.
    EXPECT_EQ(packed.size(), (33u * 32 / 2 + 7) / 8);
    CBitReader reader;
    reader.AttachBytes(packed.data(), (u32)packed.size());
    for (const Field &f : fields)
        EXPECT_EQ(reader.Read(f.bits), f.value) << f.bits;
    EXPECT_FALSE(reader.HasError());
}

TEST(BitStreamDeathTest, RejectsBadArguments) {
    CArray<u8> out;
    CBitWriter writer;
    writer.Attach(&out);
    // EXPECT_EXIT runs the call in a child process, so the failed assertion does not end the test
    // run. 8 needs four bits and so does not fit in three.
    EXPECT_EXIT(writer.Write(3, 8), testing::ExitedWithCode(1), "!\\(value & ~MathBitMaskCreate\\(bitCount\\)\\)");
    EXPECT_EXIT(writer.Write(33, 0), testing::ExitedWithCode(1), "count <= 8 \\* sizeof\\(unsigned\\)");
    CBitWriter unattached;
    EXPECT_EXIT(unattached.Write(1, 1), testing::ExitedWithCode(1), "m_targetArray");
    // Flush asserts on the missing target even though no bits are pending.
    EXPECT_EXIT(unattached.Flush(), testing::ExitedWithCode(1), "m_targetArray");
    CBitReader reader;
    reader.AttachBytes(nullptr, 0);
    // A width above 32 is a caller's mistake and ends the process, unlike running out of input,
    // which only sets the error flag.
    EXPECT_EXIT(reader.Read(33), testing::ExitedWithCode(1), "bitCount <= 32");
}

} // namespace
