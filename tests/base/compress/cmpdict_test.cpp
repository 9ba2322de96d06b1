// Decoding of hand-built streams: the format's facts, field by field.
#include "base/compress/cmpdict.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/compress/cmpapi.h"
#include "cmpstream.h"

namespace {

std::vector<u8> RandomBytes(size_t count, u32 seed) {
    std::mt19937 rng(seed);
    std::vector<u8> bytes(count);
    for (u8 &b : bytes)
        b = (u8)rng();
    return bytes;
}

// Decompresses into an exactly sized buffer (so that any overrun is caught);
// the buffer starts filled with 0xAA.
bool Decode(const std::vector<u8> &stream, u32 outputBytes, std::vector<u8> *output,
            const std::vector<u8> *old = nullptr) {
    output->assign(outputBytes, 0xAA);
    return CmpDecompress(output->data(), outputBytes, stream.data(), (u32)stream.size(),
                         old ? old->data() : nullptr, old ? (u32)old->size() : 0);
}

std::vector<u8> Slice(const std::vector<u8> &data, size_t start, size_t count) {
    return std::vector<u8>(data.begin() + start, data.begin() + start + count);
}

TEST(CmpDictDecode, LiteralsWithCanonicalCodes) {
    // Literal bytes 0, 1, 2 with lengths 1, 2, 2: codes 1, 01, 00.
    StreamBuilder stream(CMP_METHOD_PLAIN);
    stream.Bits(2, 4);
    std::vector<CCmpHuffCode> lit = stream.Table({1, 2, 2});
    stream.Table(std::vector<u8>{});
    stream.Bits(15, 4); // promises 65536 symbols; decoding ends with the output
    std::vector<u8> expected;
    for (int i = 0; i < 48; ++i)
        expected.push_back((u8)(i * 7 % 3));
    // The first three symbols spelled out: 0 = "1", 1 = "01", 2 = "00".
    stream.Bits(0b10100, 5);
    for (size_t i = 3; i < expected.size(); ++i)
        stream.Code(lit[expected[i]]);

    std::vector<u8> output;
    ASSERT_TRUE(Decode(stream.Finish(), (u32)expected.size(), &output));
    EXPECT_EQ(output, expected);
}

TEST(CmpDictDecode, WindowMatches) {
    // "ab", then ten matches of length 10 (length code 7, minimum match 3)
    // at the distance value of the case.
    struct Case {
        std::vector<u8> distanceLengths;
        u32 distanceSymbol;
        std::string expected;
    } cases[] = {
        {{0}, 0, "a" + std::string(101, 'b')}, // 0-bit code for value 0: repeat the last byte
        {{1, 1},
         1,
         [] {
             std::string s;
             for (int i = 0; i < 51; ++i)
                 s += "ab";
             return s;
         }()},
    };
    for (const Case &c : cases) {
        StreamBuilder stream(CMP_METHOD_PLAIN);
        stream.Bits(2, 4);
        std::vector<CCmpHuffCode> lit = stream.Table(264, {{'a', 2}, {'b', 2}, {263, 1}});
        std::vector<CCmpHuffCode> dist = stream.Table(c.distanceLengths);
        stream.Bits(0, 4);
        stream.Code(lit['a']);
        stream.Code(lit['b']);
        for (int i = 0; i < 10; ++i) {
            stream.Code(lit[263]);
            stream.Code(dist[c.distanceSymbol]);
        }
        std::vector<u8> bytes = stream.Finish();

        std::vector<u8> output;
        ASSERT_TRUE(Decode(bytes, 102, &output));
        EXPECT_EQ(std::string(output.begin(), output.end()), c.expected);
        // The last match ends exactly at the end; one byte less and it runs past.
        EXPECT_FALSE(Decode(bytes, 101, &output));
    }
}

TEST(CmpDictDecode, ShortStreamsAndRawData) {
    std::vector<u8> output;
    // Fewer than 4 bytes: all bits read as zeros, which decode to zero bytes.
    ASSERT_TRUE(Decode({0xFF, 0xFF, 0xFF}, 10, &output));
    EXPECT_EQ(output, std::vector<u8>(10, 0));
    // Equal sizes: the bytes are the data, whatever they look like.
    std::vector<u8> raw = {0xF7, 0x00, 0x12, 0xFF, 0x20};
    ASSERT_TRUE(Decode(raw, 5, &output));
    EXPECT_EQ(output, raw);
    ASSERT_TRUE(Decode({}, 0, &output));

    CCmpBitReader reader(nullptr, 0);
    EXPECT_TRUE(CmpDictDecode(nullptr, 0, &reader));
}

TEST(CmpDictDecode, BlocksFollowAfterTheirSymbolCount) {
    StreamBuilder stream(CMP_METHOD_PLAIN);
    stream.Bits(2, 4);
    stream.Table(std::vector<u8>(121, 0)); // 'x' (120) alone: 0-bit code
    stream.Table(std::vector<u8>{});
    stream.Bits(0, 4);                                                      // 4096 symbols, no bits
    std::vector<CCmpHuffCode> lit = stream.Table(std::vector<u8>{0, 1, 1}); // 1 = "1", 2 = "0"
    stream.Table(std::vector<u8>{});
    stream.Bits(0, 4);
    for (int i = 0; i < 100; ++i)
        stream.Code(lit[1 + i % 2]);

    std::vector<u8> output;
    ASSERT_TRUE(Decode(stream.Finish(), 4196, &output));
    EXPECT_EQ(Slice(output, 0, 4096), std::vector<u8>(4096, 'x'));
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(output[4096 + i], 1 + i % 2) << i;
}

// Delta stream whose literal/length table makes every symbol a delta match of
// `lengthCode`, with the given delta-distance table.
StreamBuilder DeltaStream(u32 deltaMinField, u32 lengthCode, const std::vector<u8> &deltaLengths,
                          std::vector<CCmpHuffCode> *deltaCodes) {
    StreamBuilder stream(CMP_METHOD_DELTA);
    stream.Bits(2, 4);
    stream.Bits(deltaMinField, 4);
    stream.Table(std::vector<u8>(285 + lengthCode + 1, 0));
    stream.Table(std::vector<u8>{});
    *deltaCodes = stream.Table(deltaLengths);
    stream.Bits(0, 4);
    return stream;
}

TEST(CmpDictDecode, DeltaMatchesFollowTheCursor) {
    std::vector<u8> old = RandomBytes(800, 5);
    // Length code 28 with delta minimum match 1: 256 bytes. Codes: offset 0
    // (d 1) = "1"; +255 (d 30: class 15, 192 + 63) = "01"; +300 (d 32:
    // class 16, 256 + 44) = "00".
    struct Case {
        u32 code, extraBits, extra;
        size_t first, second;
    } cases[] = {
        {32, 7, 44, 300, 256}, // 300 past the last delta position: the cursor keeps its track
        {30, 6, 63, 255, 511}, // 255 past: the cursor moves to the match's end
        {32, 7, 0, 256, 512},  // 256 = minimum match + 255: still near
        {32, 7, 1, 257, 256},  // one further: far
    };
    for (const Case &c : cases) {
        std::vector<CCmpHuffCode> delta;
        StreamBuilder stream = DeltaStream(
            0, 28,
            [] {
                std::vector<u8> l(33, 0);
                l[1] = 1;
                l[30] = 2;
                l[32] = 2;
                return l;
            }(),
            &delta);
        stream.Code(delta[c.code]);
        stream.Bits(c.extra, c.extraBits);
        stream.Code(delta[1]);

        std::vector<u8> output;
        ASSERT_TRUE(Decode(stream.Finish(), 512, &output, &old));
        EXPECT_EQ(Slice(output, 0, 256), Slice(old, c.first, 256));
        EXPECT_EQ(Slice(output, 256, 256), Slice(old, c.second, 256));
    }
}

TEST(CmpDictDecode, AllZeroTableOf300MakesSymbol299TheOnlyOne) {
    // In delta mode symbol 299 is delta length code 14 (24 + 2 extra bits);
    // with a 0-bit delta distance of +0 each match continues the old data.
    std::vector<u8> old = RandomBytes(106, 6);
    StreamBuilder stream(CMP_METHOD_DELTA);
    stream.Bits(2, 4);
    stream.Bits(0, 4);
    stream.Table(std::vector<u8>(300, 0));
    stream.Table(std::vector<u8>{});
    stream.Table(std::vector<u8>{0});
    stream.Bits(0, 4);
    for (u32 extra : {3, 0, 2, 1}) // lengths 28, 25, 27, 26 with delta minimum match 1
        stream.Bits(extra, 2);

    std::vector<u8> output;
    ASSERT_TRUE(Decode(stream.Finish(), 106, &output, &old));
    EXPECT_EQ(output, old);
}

TEST(CmpDictDecode, AllZeroTableWhoseOnlySymbolIsALengthWithoutExtraBits) {
    // Tables of 258 and 287 make window and delta length code 0 (3, no extra
    // bits) the only symbol: a match that takes no bits of the stream at all.
    // Trailing input lets the fast loop take the block. A window match of
    // distance 1 at the start reaches before it; delta matches of offset +0
    // continue the old data.
    std::vector<u8> old = RandomBytes(400, 7);
    for (auto [symbols, decodes] : {std::pair{258u, false}, std::pair{287u, true}}) {
        StreamBuilder stream(CMP_METHOD_DELTA);
        stream.Bits(2, 4);
        stream.Bits(0, 4);
        stream.Table(std::vector<u8>(symbols, 0));
        stream.Table(std::vector<u8>{0});
        stream.Table(std::vector<u8>{0});
        stream.Bits(0, 4);
        std::vector<u8> bytes = stream.Finish();
        bytes.resize(bytes.size() + 256, 0);
        std::vector<u8> output;
        ASSERT_EQ(Decode(bytes, 300, &output, &old), decodes) << symbols;
        if (decodes) {
            EXPECT_EQ(output, Slice(old, 0, 300));
        }
    }
}

struct CorruptCase {
    const char *name;
    std::vector<u8> stream;
    u32 outputBytes;
    std::vector<u8> old;
};

std::vector<u8> PlainStream(std::vector<u8> litLengths, std::vector<u8> distLengths,
                            const std::vector<std::pair<u32, u32>> &symbols) {
    StreamBuilder stream(CMP_METHOD_PLAIN);
    stream.Bits(2, 4);
    std::vector<CCmpHuffCode> lit = stream.Table(litLengths);
    std::vector<CCmpHuffCode> dist = stream.Table(distLengths);
    stream.Bits(0, 4);
    for (auto [litSymbol, distSymbol] : symbols) {
        stream.Code(lit[litSymbol]);
        if (litSymbol >= 256)
            stream.Code(dist[distSymbol]); // length codes used here have no extra bits
    }
    return stream.Finish();
}

std::vector<u8> Lengths(u32 n, std::initializer_list<std::pair<u32, u8>> coded) {
    std::vector<u8> lengths(n, 0);
    for (auto [symbol, bits] : coded)
        lengths[symbol] = bits;
    return lengths;
}

std::vector<u8> DeltaZeroTables(u32 deltaSymbols) {
    std::vector<CCmpHuffCode> codes;
    return DeltaStream(0, 28, std::vector<u8>(deltaSymbols, 0), &codes).Finish();
}

// 200 literals 'A' whose all-zero bit pattern is a match at distance class
// 29, far beyond the output: losing the tail of the stream is detected.
std::vector<u8> AsWithFarMatchOnZeros() {
    StreamBuilder stream(CMP_METHOD_PLAIN);
    stream.Bits(2, 4);
    std::vector<CCmpHuffCode> lit = stream.Table(Lengths(257, {{'A', 1}, {256, 1}}));
    stream.Table(Lengths(30, {{0, 1}, {29, 1}}));
    stream.Bits(0, 4);
    for (int i = 0; i < 200; ++i)
        stream.Code(lit['A']);
    return stream.Finish();
}

TEST(CmpDictDecode, CorruptStreamsFail) {
    std::vector<u8> full = AsWithFarMatchOnZeros();
    std::vector<u8> output;
    ASSERT_TRUE(Decode(full, 200, &output));
    EXPECT_EQ(output, std::vector<u8>(200, 'A'));

    StreamBuilder badMode(2);
    badMode.Bits(0, 28);
    StreamBuilder badRepeat(CMP_METHOD_PLAIN);
    badRepeat.Bits(2, 4);
    badRepeat.Bits(3, 16);
    badRepeat.Entry(5, 4);
    StreamBuilder uncoveredLongCode(CMP_METHOD_PLAIN);
    uncoveredLongCode.Bits(2, 4);
    uncoveredLongCode.Table(Lengths(99, {{'a', 1}, {'b', 9}})); // 'b' = 011111111
    uncoveredLongCode.Table(std::vector<u8>{});
    uncoveredLongCode.Bits(0, 4);
    uncoveredLongCode.Bits(0x7F, 8); // 01111111 0 lies below every 9-bit code
    uncoveredLongCode.Bits(0, 1);

    std::vector<u8> oldShort = RandomBytes(100, 8);
    std::vector<u8> oldLong = RandomBytes(1000, 9);
    const std::vector<u8> aMatch = Lengths(285, {{'a', 1}, {256, 2}, {284, 2}});

    CorruptCase cases[] = {
        {"method 2", badMode.Finish(), 64, {}},
        {"compressed size above the output size", std::vector<u8>(20, 0), 16, {}},
        {"too many short codes", PlainStream({1, 1, 1}, {}, {}), 64, {}},
        {"repeat beyond the symbols", badRepeat.Finish(), 64, {}},
        {"literal/length symbol outside the alphabet",
         PlainStream(std::vector<u8>(300, 0), {}, {}),
         64,
         {}},
        {"distance symbol outside the alphabet",
         PlainStream(aMatch, std::vector<u8>(31, 0), {{'a', 0}, {256, 30}}),
         64,
         {}},
        {"distance before the start of the output",
         PlainStream(aMatch, {1, 1}, {{'a', 0}, {256, 1}}),
         64,
         {}},
        {"match past the end of the output",
         PlainStream(aMatch, {0}, {{'a', 0}, {284, 0}}),
         64,
         {}},
        {"long code that no range covers", uncoveredLongCode.Finish(), 64, {}},
        {"truncated", std::vector<u8>(full.begin(), full.end() - 8), 200, {}},
        {"delta start before the old data", DeltaZeroTables(4), 512, oldLong},
        {"delta match past the end of the old data", DeltaZeroTables(2), 512, oldShort},
        {"delta stream without old data", DeltaZeroTables(2), 512, {}},
    };
    for (const CorruptCase &c : cases) {
        if (c.outputBytes != 16) { // all but the size case are rejected by decoding
            ASSERT_LE(c.stream.size(), c.outputBytes) << c.name;
        }
        EXPECT_FALSE(Decode(c.stream, c.outputBytes, &output, c.old.empty() ? nullptr : &c.old))
            << c.name;
    }
}

} // namespace
