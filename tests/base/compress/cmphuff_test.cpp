/*
 * Exercises Huffman coding from both ends: the fixed codes for length values, reading a table from
 * a bit stream, and building one from symbol frequencies. The reading tests pack a table with
 * StreamBuilder, then coded symbols, then a marker. The table has to be read before the symbols,
 * and the marker comes out right only if exactly the written bits were consumed. The writing tests
 * compare the generated codes with ReferenceCodes and with a plain Huffman cost, then decode them
 * again.
 */
#include "base/compress/cmphuff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <queue>
#include <random>
#include <vector>

#include "cmpstream.h"

namespace {

TEST(CmpHuff, FixedLengthCodeFacts) {
    struct Case {
        u32 value, bitCount, code;
    } cases[] = {
        {0x08, 3, 0b111},   // rank 0: one 8-bit symbol
        {0x09, 3, 0b110},   // rank 1
        {0x0A, 3, 0b101},   // rank 2
        {0x00, 4, 0b1001},  // rank 3: one symbol without a code
        {0xE0, 5, 0b01000}, // rank 10: eight symbols without a code
        {0xFF, 16, 0},      // rank 255
    };
    for (const Case &c : cases) {
        CCmpHuffCode code = CmpHuffLengthCode(c.value);
        EXPECT_EQ(code.bitCount, c.bitCount) << std::hex << c.value;
        EXPECT_EQ(code.value, c.code) << std::hex << c.value;
    }

    // All 256 codes together are prefix-free and complete: left-aligned,
    // their ranges tile the 32-bit space.
    std::vector<std::pair<u64, u64>> ranges;
    for (u32 value = 0; value < 256; ++value) {
        CCmpHuffCode code = CmpHuffLengthCode(value);
        // A code owns every 32-bit word that begins with it: 0b1001 with 4 bits covers 0x90000000
        // up to 0xA0000000, where 0b101 with 3 bits starts. The sums are 64-bit because the range
        // of 0b111 ends at 1 << 32.
        u64 start = (u64)code.value << (32 - code.bitCount);
        ranges.push_back({start, start + (1ull << (32 - code.bitCount))});
    }
    std::sort(ranges.begin(), ranges.end());
    u64 at = 0;
    for (auto [start, end] : ranges) {
        // A start above the previous end would be a gap that no code covers; a start below it
        // would mean that one code is a prefix of another.
        EXPECT_EQ(start, at);
        at = end;
    }
    EXPECT_EQ(at, 1ull << 32);
}

TEST(CmpHuff, CanonicalCodesRunDownwards) {
    // A 1, B 2, C 2: A = 1, B = 01, C = 00.
    std::vector<CCmpHuffCode> codes = ReferenceCodes({1, 2, 2});
    EXPECT_EQ(codes[0].value, 1u);
    // Widening A's 1 to two bits gives 10, and counting down from there gives 01 for B and 00 for
    // C.
    EXPECT_EQ(codes[1].value, 1u);
    EXPECT_EQ(codes[1].bitCount, 2u);
    EXPECT_EQ(codes[2].value, 0u);
}

// Writes a table and then the symbols of `sequence`; reads the table back
// and decodes the sequence.
std::vector<u32> DecodeThrough(const std::vector<u8> &lengths, const std::vector<u32> &sequence,
                               bool *valid = nullptr) {
    StreamBuilder stream(0);
    std::vector<CCmpHuffCode> codes = stream.Table(lengths);
    for (u32 symbol : sequence)
        stream.Code(codes[symbol]);
    stream.Bits(0x5A, 8); // a marker behind the symbols
    std::vector<u8> bytes = stream.Finish();

    CCmpBitReader reader(bytes.data(), (u32)bytes.size());
    CCmpHuffTable table;
    bool ok = CmpHuffReadTable(&reader, &table);
    if (valid)
        *valid = ok;
    std::vector<u32> decoded;
    // Nothing in the stream marks the end of the symbols, so the count comes from the sequence.
    // The tests of invalid tables pass an empty sequence, so no lookup is made there.
    for (size_t i = 0; i < sequence.size(); ++i)
        decoded.push_back(table.Decode(&reader));
    if (ok) {
        EXPECT_EQ(reader.Read(8), 0x5Au);
    }
    return decoded;
}

TEST(CmpHuff, ReadTableDecodesShortAndLongCodes) {
    // Lengths 1 .. 31 plus a second 31: complete, with a code of every length.
    std::vector<u8> lengths;
    for (u8 bits = 1; bits <= 31; ++bits)
        lengths.push_back(bits);
    lengths.push_back(31);
    // Symbols 0 and 1 now have 31 bits and symbol 31 has 1 bit.
    std::reverse(lengths.begin(), lengths.end()); // long codes on the low symbols
    std::vector<u32> sequence;
    for (u32 symbol = 0; symbol < lengths.size(); ++symbol)
        sequence.push_back(symbol);
    std::mt19937 rng(3);
    for (int i = 0; i < 200; ++i)
        sequence.push_back(rng() % lengths.size());
    EXPECT_EQ(DecodeThrough(lengths, sequence), sequence);

    // Many 9- and 10-bit codes sharing first-level entries, in a table whose
    // symbol count (400, the top 100 without codes) is beyond the usual alphabets.
    std::vector<u8> wide(400, 0);
    for (u32 s = 0; s < 300; ++s)
        wide[s] = s < 8 ? 4 : s < 200 ? 9 : 10;
    // 8 x 1/16 + 192 x 1/512 + 100 x 1/1024 = 1 - 28/1024: incomplete but valid.
    std::vector<u32> all;
    for (u32 s = 0; s < 300; ++s)
        all.push_back(299 - s);
    EXPECT_EQ(DecodeThrough(wide, all), all);
}

// Lengths that are all zero make a valid table whose lookups give one symbol without reading a
// bit. Decoding twice and then finding the marker intact shows that the reader has not moved.
TEST(CmpHuff, TablesWithoutLengths) {
    struct Case {
        std::vector<u8> lengths;
        u32 symbol;
    } cases[] = {
        {std::vector<u8>(300, 0), 299}, // the highest symbol is the only one
        {{0}, 0},                       // one symbol, bit count 0
        {{}, 0},                        // no symbols: lookups give symbol 0
    };
    for (const Case &c : cases) {
        StreamBuilder stream(0);
        stream.Table(c.lengths);
        stream.Bits(0x5A, 8);
        std::vector<u8> bytes = stream.Finish();
        CCmpBitReader reader(bytes.data(), (u32)bytes.size());
        CCmpHuffTable table;
        ASSERT_TRUE(CmpHuffReadTable(&reader, &table));
        EXPECT_EQ(table.Decode(&reader), c.symbol);
        EXPECT_EQ(table.Decode(&reader), c.symbol);
        EXPECT_EQ(reader.Read(8), 0x5Au) << "a 0-bit code consumes nothing";
    }
}

TEST(CmpHuff, InvalidTablesAreRejected) {
    // Three 1-bit codes: the third would need a negative code.
    bool valid = true;
    DecodeThrough({1, 1, 1}, {}, &valid);
    EXPECT_FALSE(valid);
    // Four 2-bit codes take 11, 10, 01 and 00, which leaves nothing for the 3-bit code.
    DecodeThrough({2, 2, 2, 2, 3}, {}, &valid);
    EXPECT_FALSE(valid);

    // A repeat beyond the symbols still to cover.
    StreamBuilder stream(0);
    // The 16-bit field announces 3 symbols, fewer than the entry behind it covers.
    stream.Bits(3, 16);
    stream.Entry(5, 4);
    std::vector<u8> bytes = stream.Finish();
    CCmpBitReader reader(bytes.data(), (u32)bytes.size());
    CCmpHuffTable table;
    EXPECT_FALSE(CmpHuffReadTable(&reader, &table));
    // A failed read has to leave no ranges and no bit count in the entry sampled here, rather than
    // traces of a half-built table.
    EXPECT_EQ(table.m_rangeCount, 0u);
    EXPECT_EQ(table.m_entries[0xFF].bitCount, 0);
}

// Optimal cost of a prefix code for the frequencies (plain Huffman).
u64 HuffmanCost(const std::vector<u32> &freq) {
    std::priority_queue<u64, std::vector<u64>, std::greater<u64>> queue;
    for (u32 f : freq)
        if (f)
            queue.push(f);
    u64 cost = 0;
    // Each merge adds one bit to every symbol below it, so the sum of the merged weights is the
    // total coded size. For 7, 1 and 3 the merges are 4 and 11, giving 15, the same as 7 x 1 + 3 x
    // 2 + 1 x 2. A single frequency is not merged and costs 0.
    while (queue.size() > 1) {
        u64 a = queue.top();
        queue.pop();
        u64 b = queue.top();
        queue.pop();
        cost += a + b;
        queue.push(a + b);
    }
    return cost;
}

TEST(CmpHuff, WriteTableBuildsCompleteLimitedCodes) {
    std::mt19937 rng(11);
    std::vector<std::vector<u32>> cases;
    cases.push_back({5, 5});
    cases.push_back({0, 0, 7, 0, 1, 0, 0, 3, 0});
    for (int i = 0; i < 20; ++i) {
        std::vector<u32> freq(1 + rng() % CMP_HUFF_MAX_SYMBOLS);
        for (u32 &f : freq)
            f = rng() % 3 ? 0 : 1 + (rng() % 1000) * (rng() % 1000);
        // About two thirds of the frequencies are zero, and a short list could be all zeros. One
        // must be used, or the search for the highest used symbol below would run off the front.
        freq[rng() % freq.size()] += 1;
        cases.push_back(freq);
    }
    std::vector<u32> fibonacci(40);
    fibonacci[0] = fibonacci[1] = 1;
    for (size_t i = 2; i < fibonacci.size(); ++i)
        fibonacci[i] = fibonacci[i - 1] + fibonacci[i - 2];
    cases.push_back(fibonacci); // an unlimited tree would be 39 deep

    for (const std::vector<u32> &freq : cases) {
        u32 symbols = (u32)freq.size();
        std::vector<u8> buffer(8192);
        CCmpBitWriter writer(buffer.data(), (u32)buffer.size(), 0);
        std::vector<CCmpHuffCode> codes(symbols);
        CmpHuffWriteTable(&writer, freq.data(), symbols, codes.data());
        std::vector<u32> sequence;
        for (u32 s = 0; s < symbols; ++s)
            if (freq[s]) {
                sequence.push_back(s);
                writer.Write(codes[s].value, codes[s].bitCount);
            }
        u32 bytes = writer.Finish();

        u32 highest = symbols;
        while (!freq[highest - 1])
            --highest;
        std::vector<u8> lengths(highest);
        // The terms are powers of two no smaller than 1/2^31, which a double adds exactly, so
        // comparing the sum with 1.0 is sound.
        double kraft = 0;
        u64 cost = 0;
        u32 maxBits = 0;
        for (u32 s = 0; s < highest; ++s) {
            lengths[s] = freq[s] ? (u8)codes[s].bitCount : 0;
            if (freq[s]) {
                kraft += 1.0 / (double)(1ull << codes[s].bitCount);
                cost += (u64)freq[s] * codes[s].bitCount;
                maxBits = std::max(maxBits, codes[s].bitCount);
            }
            for (u32 t = 0; t < highest; ++t) {
                if (freq[s] && freq[t] && freq[s] > freq[t]) {
                    ASSERT_LE(codes[s].bitCount, codes[t].bitCount);
                }
            }
        }
        EXPECT_LE(maxBits, 31u);
        EXPECT_EQ(kraft, 1.0);
        // A table carries only lengths, so the written codes must be the ones that follow from the
        // lengths alone, or a reader would rebuild different ones.
        std::vector<CCmpHuffCode> reference = ReferenceCodes(lengths);
        for (u32 s = 0; s < highest; ++s) {
            if (freq[s]) {
                ASSERT_EQ(codes[s].value, reference[s].value) << s;
            }
        }
        // At 31 bits the limit may have cost some compression, so the optimum is demanded only of
        // codes that stay below it.
        if (maxBits < 31) {
            EXPECT_EQ(cost, HuffmanCost(freq));
        }
        // The Fibonacci frequencies are recognised by their address, so they have to stay the last
        // case pushed.
        if (&freq == &cases.back()) {
            EXPECT_EQ(maxBits, 31u);
        }

        CCmpBitReader reader(buffer.data(), bytes);
        // Peeking leaves the count in place for CmpHuffReadTable, which has to start at it.
        EXPECT_EQ(reader.Peek() >> 16, highest) << "the count written drops unused top symbols";
        CCmpHuffTable table;
        ASSERT_TRUE(CmpHuffReadTable(&reader, &table));
        for (u32 s : sequence)
            ASSERT_EQ(table.Decode(&reader), s);
    }
}

TEST(CmpHuff, WriteTableWithOneSymbol) {
    u32 freq[285] = {};
    freq[65] = 9;
    std::vector<u8> buffer(256);
    CCmpBitWriter writer(buffer.data(), (u32)buffer.size(), 0);
    CCmpHuffCode codes[285];
    CmpHuffWriteTable(&writer, freq, 285, codes);
    EXPECT_EQ(codes[65].bitCount, 0u);
    writer.Write(0x3, 2);
    u32 bytes = writer.Finish();

    CCmpBitReader reader(buffer.data(), bytes);
    // Symbol 65 is the highest one used, so symbols 0 to 65 are counted: 66 instead of 285.
    EXPECT_EQ(reader.Peek() >> 16, 66u);
    CCmpHuffTable table;
    ASSERT_TRUE(CmpHuffReadTable(&reader, &table));
    EXPECT_EQ(table.Decode(&reader), 65u);
    EXPECT_EQ(reader.Read(2), 0x3u);
}

} // namespace
