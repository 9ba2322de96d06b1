// The terrain codecs: the MSB-first bit store, the canonical Huffman tables
// and decoder, the height stream (against streams the map writer encodes from
// coefficients, and hand-built ones for the cases a writer never makes), and
// the shadow run-length code.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/map/terrain/trnbitstore.h"
#include "engine/map/terrain/trncodecheight.h"
#include "engine/map/terrain/trncodecshadow.h"
#include "engine/map/terrain/trnhuffman.h"
#include "tools/mapwrite/mapwrite.h"

using namespace ITerrain;

namespace {

using Bytes = std::vector<u8>;

// Bits written MSB first from a string of '0' and '1' (blanks ignored).
Bytes FromBits(const std::string &bits) {
    // The counter n takes in only the bits, not the blanks, and a new zero byte begins at each
    // multiple of 8. A last partial byte is therefore padded with zeros: "101" gives 0xA0.
    Bytes out;
    u32 n = 0;
    for (char c : bits) {
        if (c != '0' && c != '1')
            continue;
        if (!(n & 7))
            out.push_back(0);
        if (c == '1')
            out.back() |= (u8)(0x80 >> (n & 7));
        ++n;
    }
    return out;
}

// `value` as `width` bits.
std::string Field(u32 width, u32 value) {
    // The highest bit comes first, as the reader expects: Field(4, 5) is "0101". Bits of the value
    // above the width are lost, so the caller has to pick a width that holds it.
    std::string s;
    for (u32 i = width; i-- > 0;)
        s += ((value >> i) & 1) ? '1' : '0';
    return s;
}

TEST(TerrainBitStore, ReaderTakesBigEndianFieldsAndZerosPastTheEnd) {
    const u8 bytes[] = {0x12, 0x34, 0x56, 0x78, 0x9A};
    BitReader reader;
    reader.Init(bytes, bytes + 5);
    // Valid bits are those loaded so far, not all that are left in the stream: four of the five
    // bytes are in.
    EXPECT_EQ(reader.GetValidBits(), 32u);
    EXPECT_EQ(reader.Read(16), 0x1234u) << "a 16-bit field at a byte boundary is big-endian";
    EXPECT_EQ(reader.Read(4), 0x5u);
    EXPECT_EQ(reader.GetBytesUsed(), 3u) << "a partly read byte counts whole";
    reader.Align();
    EXPECT_EQ(reader.GetBytesUsed(), 3u);
    // Peek does not consume, so the 12-bit read that follows begins with the same 0x78.
    EXPECT_EQ(reader.Peek(8), 0x78u);
    EXPECT_EQ(reader.Read(12), 0x789u);
    EXPECT_EQ(reader.GetValidBits(), 4u) << "4 of the 40 bits are left";
    EXPECT_EQ(reader.Read(8), 0xA0u) << "zeros past the end";
    EXPECT_EQ(reader.GetValidBits(), 0u);
    EXPECT_EQ(reader.GetValidBits(), 0u);
    EXPECT_EQ(reader.GetBytesUsed(), 5u);
    reader.Align(); // nothing once the stream has run out
    EXPECT_EQ(reader.Read(31), 0u);

    // Fewer than four bytes load one at a time.
    const u8 two[] = {0xF0, 0x0F};
    reader.Init(two, two + 2);
    EXPECT_EQ(reader.GetValidBits(), 16u);
    EXPECT_EQ(reader.Read(12), 0xF00u);
    EXPECT_EQ(reader.Read(8), 0xF0u);
    reader.Init(two, two);
    EXPECT_EQ(reader.GetValidBits(), 0u);
    EXPECT_EQ(reader.GetBytesUsed(), 0u);
}

TEST(TerrainBitStore, WriterFillsItsRangeAndDropsTheRest) {
    u8 out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    BitWriter writer;
    writer.Init(out, out + 3);
    writer.Write(4, 0xA);
    writer.Write(16, 0x1234);
    // 20 bits have gone in before this, so only 4 of these 31 fit the 24-bit range: they complete
    // 0x4F, and the other 27 are dropped.
    writer.Write(31, 0x7FFFFFFF);
    writer.Flush();
    EXPECT_EQ(out[0], 0xA1);
    EXPECT_EQ(out[1], 0x23);
    EXPECT_EQ(out[2], 0x4F);
    EXPECT_EQ(out[3], 0xEE) << "past the range";
}

// A table's bits: the count width w, the counts of lengths 1..18, the 10-bit
// symbols.
std::string TableBits(u32 width, const std::vector<u32> &counts, const std::vector<u32> &symbols) {
    // The count fields are one bit wider than the stored width: width 1 gives 2-bit counts, which
    // hold at most 3. Nothing here checks the counts against the symbols, which lets the tests
    // write broken tables.
    std::string s = Field(8, width);
    // All 18 lengths are written, since the table has no field saying how many follow; lengths
    // missing from the list go in as 0.
    for (u32 length = 1; length <= 18; ++length)
        s += Field(width + 1, length <= counts.size() ? counts[length - 1] : 0);
    for (u32 symbol : symbols)
        s += Field(10, symbol);
    return s;
}

// A refused table leaves symbols empty and bitsUsed 0, so ok has to be checked first.
struct Decoded {
    bool ok;
    std::vector<u32> symbols;
    u32 bitsUsed; // by the symbols
};

// Reads the table, then decodes `count` symbols from `codes`.
Decoded DecodeAll(const std::string &table, const std::string &codes, u32 count) {
    const Bytes tableBytes = FromBits(table + std::string(32, '0'));
    BitReader reader;
    reader.Init(tableBytes.data(), tableBytes.data() + tableBytes.size());
    HuffTable huff;
    TerrainHuffTableInit(&huff, TERRAIN_HEIGHT_SYMBOLS, TERRAIN_HEIGHT_MAX_LENGTH);
    Decoded d = {TerrainHuffTableRead(&huff, &reader, TERRAIN_HEIGHT_COUNT_WIDTH_BITS), {}, 0};
    if (!d.ok)
        return d;
    HuffDecoder decoder;
    TerrainHuffDecoderBuild(&decoder, &huff);
    // The codes get a reader of their own that starts at bit 0, and 64 spare zero bits, so that
    // the last code is not decoded at the very end of the stream.
    const Bytes codeBytes = FromBits(codes + std::string(64, '0'));
    BitReader codeReader;
    codeReader.Init(codeBytes.data(), codeBytes.data() + codeBytes.size());
    for (u32 i = 0; i < count; ++i)
        d.symbols.push_back(TerrainHuffDecode(&decoder, &codeReader));
    // The valid bits show only what is loaded, so the rest is counted by skipping one bit at a
    // time until none remain. For the code "0" there are 65 bits, stored as 72; 71 are left, so 1
    // was used.
    u32 left = 0;
    for (; codeReader.GetValidBits(); ++left)
        codeReader.Skip(1);
    d.bitsUsed = (u32)codeBytes.size() * 8 - left;
    return d;
}

TEST(TerrainHuffman, CanonicalCodesDecodeThroughBothLookups) {
    // Lengths 1 to 8 one code each and two of 9 bits: 0, 10, 110, ...,
    // 11111110, 111111110, 111111111.
    const std::string table = TableBits(1, {1, 1, 1, 1, 1, 1, 1, 1, 2}, {10, 11, 12, 13, 14, 15, 16, 17, 18, 19});
    std::string codes;
    // A code of length n up to 8 is n - 1 ones and a 0. These eight leave 1/256 of the code space,
    // which the two 9-bit codes fill exactly.
    for (u32 length = 1; length <= 8; ++length)
        codes += std::string(length - 1, '1') + "0";
    codes += "111111110" "111111111";
    const Decoded d = DecodeAll(table, codes, 10);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.symbols, (std::vector<u32>{10, 11, 12, 13, 14, 15, 16, 17, 18, 19}));
    EXPECT_EQ(d.bitsUsed, (u32)codes.size()) << "the 8-bit code through the short arrays, 9 bits the long walk";
}

TEST(TerrainHuffman, OneCodeTableAndUnmatchedBits) {
    // One code of length 1 for 512: a 0 bit is 512; at a 1 bit nothing
    // matches, 18 bits go and the symbol is 0.
    const std::string table = TableBits(0, {1}, {512});
    const Decoded zero = DecodeAll(table, "0", 1);
    ASSERT_TRUE(zero.ok);
    EXPECT_EQ(zero.symbols[0], 512u);
    EXPECT_EQ(zero.bitsUsed, 1u);
    const Decoded one = DecodeAll(table, "1" + std::string(17, '0'), 1);
    EXPECT_EQ(one.symbols[0], 0u);
    EXPECT_EQ(one.bitsUsed, 18u);
}

// Counts that would write past the look-up arrays or walk billions of codes
// are refused before anything is built, as are counts cut short and count
// fields wider than 31 bits.
TEST(TerrainHuffman, TablesThatAreNoCodeAreRefused) {
    struct Case {
        const char *what;
        std::string bits;
        bool ok;
    };
    // Lengths make a code only while the sum of count / 2^length is at most 1: two of length 1
    // fill it exactly, three give 3/2, and two with one of length 2 give 5/4. 1025 codes of length
    // 11 would fit among 2048, so there it is the number of symbols that is too high.
    const Case cases[] = {
        {"a complete code", TableBits(1, {2}, {1, 2}) + std::string(32, '0'), true},
        {"three codes of one bit", TableBits(1, {3}, {1, 2, 3}), false},
        {"two codes of one bit and one of two", TableBits(1, {2, 1}, {1, 2, 3}), false},
        {"more symbols than the alphabet", TableBits(10, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1025}, {}), false},
        {"a count field of 32 bits", Field(8, 31), false},
        {"counts cut short", Field(8, 7) + Field(8, 1), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Unlike in DecodeAll, no zero bits are added here, so a table that is cut short really
        // ends where its string does.
        const Bytes bytes = FromBits(c.bits);
        BitReader reader;
        reader.Init(bytes.data(), bytes.data() + bytes.size());
        HuffTable table;
        TerrainHuffTableInit(&table, TERRAIN_HEIGHT_SYMBOLS, TERRAIN_HEIGHT_MAX_LENGTH);
        EXPECT_EQ(TerrainHuffTableRead(&table, &reader, TERRAIN_HEIGHT_COUNT_WIDTH_BITS), c.ok);
    }
}

// --- Height stream -------------------------------------------------------------------

MapwTerrain OneChunk() {
    MapwTerrain t;
    t.chunksX = t.chunksY = 1;
    // 64 blocks of 16 coefficients, each block covering 4 x 4 heights, make the 32 x 32 heights of
    // a chunk. All start at 0, so a test sets just the ones it is about.
    t.coefficients.assign(64 * 16, 0);
    return t;
}

// Heights are returned whatever the outcome, so callers have to look at *ok, which must not be
// null. The optional used receives the number of bytes the cursor moved over.
std::vector<float> Decode(const MapwTerrain &t, const Bytes &stream, bool *ok, u32 *used = nullptr) {
    const u8 *cursor = stream.data();
    CArray<u8> out;
    *ok = TerrainHeightDecode({32 * t.chunksX, 32 * t.chunksY}, &cursor, stream.data() + stream.size(), &out);
    if (used)
        *used = (u32)(cursor - stream.data());
    std::vector<float> heights(out.Count() / 4);
    if (out.Count())
        memcpy(heights.data(), out.m_data, out.Count());
    return heights;
}

// Chunk-major heights of the writer's row-major ones.
std::vector<float> ChunkMajor(const MapwTerrain &t, const std::vector<float> &rows) {
    // Each chunk takes 1024 consecutive heights. In a terrain 3 chunks wide, (33, 1) is row-major
    // 1 * 96 + 33 = 129 and goes to 1024 + 32 + 1 = 1057.
    std::vector<float> out(rows.size());
    const u32 w = 32 * t.chunksX;
    for (u32 y = 0; y < 32 * t.chunksY; ++y)
        for (u32 x = 0; x < w; ++x)
            out[((y / 32) * t.chunksX + x / 32) * 1024 + (y % 32) * 32 + x % 32] = rows[y * w + x];
    return out;
}

TEST(TerrainHeightCodec, BlocksDecodeToTheTransformsHeights) {
    struct Case {
        const char *what;
        std::vector<std::pair<u32, i32>> coefficients; // block 0
        std::vector<float> block;                      // its 16 heights, row by row
    };
    const Case cases[] = {
        {"a flat block", {{0, 37}}, std::vector<float>(16, 37.0f)},
        {"c[4] = 1: rows -1, -1, +1, +1", {{4, 1}}, {-1, -1, -1, -1, -1, -1, -1, -1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"c[1] = 1 across the columns", {{1, 1}}, {-1, -1, 1, 1, -1, -1, 1, 1, -1, -1, 1, 1, -1, -1, 1, 1}},
        {"escaped coefficients", {{0, -32768}, {5, 511}, {6, -600}}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MapwTerrain t = OneChunk();
        for (const auto &[k, v] : c.coefficients)
            t.coefficients[k] = v;
        t.coefficients[16 * 63] = 1000; // c[0] of the last block: widthA covers the range
        bool ok = false;
        u32 used = 0;
        const Bytes stream = MapwTerrainHeightStream(t);
        const std::vector<float> heights = Decode(t, stream, &ok, &used);
        ASSERT_TRUE(ok);
        EXPECT_EQ(used, stream.size()) << "the cursor moves past the whole stream";
        EXPECT_EQ(heights, ChunkMajor(t, MapwTerrainHeights(t)));
        // Rows of the block lie 32 heights apart in the chunk: i = 5 is row 1, column 1, so height
        // 33. A case with no block skips this loop and rests on the comparison with the writer's
        // heights.
        for (u32 i = 0; i < c.block.size(); ++i)
            EXPECT_EQ(heights[(i / 4) * 32 + i % 4], c.block[i]) << i;
    }
}

// Noise uses many symbols, so codes run longer than 8 bits; widthA 16 with
// baseA -32768 covers the whole range of c[0].
TEST(TerrainHeightCodec, NoiseAndFullRangesOverSeveralChunks) {
    MapwTerrain t;
    t.chunksX = 3;
    t.chunksY = 2;
    std::mt19937 random(17);
    t.coefficients.resize(6 * 64 * 16);
    // Every sixteenth value is the c[0] of a block and spans -32768 to 32767; the other 15 stay
    // within -350 to 349.
    for (size_t i = 0; i < t.coefficients.size(); ++i)
        t.coefficients[i] = i % 16 ? (i32)(random() % 700) - 350 : (i32)(random() % 65536) - 32768;
    // The random draws need not reach the ends of the range, so blocks 5 and 6 are set to the
    // extremes by hand.
    t.coefficients[16 * 5] = -32768;
    t.coefficients[16 * 6] = 32767;
    bool ok = false;
    const Bytes stream = MapwTerrainHeightStream(t);
    EXPECT_EQ(Decode(t, stream, &ok), ChunkMajor(t, MapwTerrainHeights(t)));
    EXPECT_TRUE(ok);
}

TEST(TerrainHeightCodec, StreamsCutShortFail) {
    MapwTerrain t = OneChunk();
    t.coefficients[16 * 3 + 2] = 5;
    const Bytes stream = MapwTerrainHeightStream(t);
    // A block fails when the stream has run out before it: cut in the header,
    // in the table, among the blocks.
    for (size_t keep : {(size_t)0, (size_t)4, (size_t)7, stream.size() / 2}) {
        bool ok = true;
        Bytes cut(stream.begin(), stream.begin() + (long)keep);
        Decode(t, cut, &ok);
        EXPECT_FALSE(ok) << keep;
    }
}

// --- Shadow code -----------------------------------------------------------------------

Bytes Row(const std::string &runs) {
    // "c17 s1" = 17 clear bits then 1 set bit, left to right, in a 272-bit row.
    Bytes row(TERRAIN_SHADOW_PITCH, 0);
    // Counts bits over the whole row, across all runs. Clear runs only move it on, because the row
    // starts out zeroed.
    u32 at = 0;
    size_t i = 0;
    while (i < runs.size()) {
        const char kind = runs[i++];
        u32 n = 0;
        while (i < runs.size() && isdigit((unsigned char)runs[i]))
            n = n * 10 + (u32)(runs[i++] - '0');
        while (i < runs.size() && runs[i] == ' ')
            ++i;
        for (u32 k = 0; k < n; ++k, ++at)
            if (kind == 's')
                row[at / 8] |= (u8)(0x80 >> (at % 8));
    }
    EXPECT_EQ(at, TERRAIN_SHADOW_BITS);
    return row;
}

// Each row starts with a run of clear bits. A byte below 255 ends the run after that many bits and
// flips the bit value; 255 stands for 254 bits with the run going on. So 272 set bits are 0 (no
// clear bits), 255, 18, as 254 + 18 = 272.
TEST(TerrainShadowCodec, RowsCodeAsRunsOfAlternatingBits) {
    struct Case {
        const char *what;
        std::string row;
        Bytes code;
    };
    const Case cases[] = {
        {"all clear", "c272", {255, 18}},
        {"all set", "s272", {0, 255, 18}},
        {"the last bit set", "c271 s1", {255, 17, 1}},
        {"a run of 254", "c254 s18", {254, 18}},
        {"a run of 255", "c255 s17", {255, 1, 17}},
        {"a run of 508", "s508", {}},
    };
    for (const Case &c : cases) {
        // 508 bits do not fit a 272-bit row, so that case carries no code and is checked on a
        // wider row after the loop.
        if (c.code.empty())
            continue;
        SCOPED_TRACE(c.what);
        const Bytes row = Row(c.row);
        u8 out[16];
        u32 written = 0;
        ASSERT_TRUE(TerrainShadowEncode(row.data(), TERRAIN_SHADOW_BITS, TERRAIN_SHADOW_PITCH, 1, sizeof(out), out,
                                        &written));
        EXPECT_EQ(Bytes(out, out + written), c.code);
        EXPECT_EQ(MapwShadowCode(row, TERRAIN_SHADOW_BITS, TERRAIN_SHADOW_PITCH, 1), c.code) << "the writer agrees";
        // The 0xEE fill makes the comparison fail if decoding leaves the clear bits unwritten.
        Bytes back(TERRAIN_SHADOW_PITCH, 0xEE);
        ASSERT_TRUE(TerrainShadowDecode(written, out, back.data(), TERRAIN_SHADOW_BITS, TERRAIN_SHADOW_PITCH, 1));
        EXPECT_EQ(back, row);
    }
    // 508 bits of a 600-bit row: 255, 254.
    Bytes wide(75, 0xFF);
    u8 out[8];
    u32 written = 0;
    // The width is 508 bits but the pitch 75 bytes, so the last 92 set bits of the row must not be
    // coded.
    ASSERT_TRUE(TerrainShadowEncode(wide.data(), 508, 75, 1, sizeof(out), out, &written));
    EXPECT_EQ(Bytes(out, out + written), (Bytes{0, 255, 254}));
}

TEST(TerrainShadowCodec, DecodeFailsUnlessEveryRowComesOutWhole) {
    struct Case {
        const char *what;
        Bytes code;
        bool ok;
    };
    // The row's total decides: 0, 0 flips the value twice and adds nothing, 255, 17 gives 271
    // bits, 255, 19 gives 273, and a lone 255 promises more after its 254.
    const Case cases[] = {
        {"two empty runs, then 272 clear bits", {0, 0, 255, 18}, true},
        {"a row one bit short", {255, 17}, false},
        {"a row that overshoots", {255, 19}, false},
        {"input that ends inside a run", {255}, false},
        {"no input", {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes row(TERRAIN_SHADOW_PITCH + 2, 0xEE);
        EXPECT_EQ(TerrainShadowDecode((u32)c.code.size(), c.code.data(), row.data(), TERRAIN_SHADOW_BITS,
                                      TERRAIN_SHADOW_PITCH, 1),
                  c.ok);
        EXPECT_EQ(row[TERRAIN_SHADOW_PITCH], 0xEE) << "nothing lands past the row";
        if (c.ok) {
            EXPECT_EQ(Bytes(row.begin(), row.begin() + TERRAIN_SHADOW_PITCH), Bytes(TERRAIN_SHADOW_PITCH, 0));
        }
    }
    // An all-clear map codes as 544 bytes.
    const Bytes clear(TERRAIN_SHADOW_BYTES, 0);
    static u8 out[1024];
    u32 written = 0;
    ASSERT_TRUE(TerrainShadowEncode(clear.data(), TERRAIN_SHADOW_BITS, TERRAIN_SHADOW_PITCH, TERRAIN_SHADOW_BITS,
                                    sizeof(out), out, &written));
    // Runs do not join across rows: each of the 272 rows is coded on its own as 255, 18, which
    // makes 272 * 2 = 544.
    EXPECT_EQ(written, 544u);
    // Past the capacity bytes are dropped and the encode says so.
    EXPECT_FALSE(TerrainShadowEncode(clear.data(), TERRAIN_SHADOW_BITS, TERRAIN_SHADOW_PITCH, TERRAIN_SHADOW_BITS,
                                     100, out, &written));
    EXPECT_EQ(written, 100u);
}

// Random maps of stripes, specks and blocks survive the round trip, through
// the client's encoder and through the writer's.
TEST(TerrainShadowCodec, RandomMapsRoundTrip) {
    std::mt19937 random(5);
    static u8 code[TERRAIN_SHADOW_BYTES * 2];
    for (u32 trial = 0; trial < 40; ++trial) {
        Bytes map(TERRAIN_SHADOW_BYTES, 0);
        const u32 density = random() % 100;
        for (u32 y = 0; y < TERRAIN_SHADOW_BITS; ++y) {
            // The run starts over with each row, since the code treats rows separately.
            u32 run = 0, value = 0;
            for (u32 x = 0; x < TERRAIN_SHADOW_BITS; ++x) {
                if (!run) {
                    // Every fourth trial draws runs of up to 600 bits, longer than a row, so that
                    // rows of a single value and runs beyond 254 come up. The others draw at most
                    // 40, though neighbours of equal value join into longer runs.
                    run = 1 + random() % (trial % 4 ? 40 : 600);
                    // The density is the percentage of runs that are set, from 0 to 99; at 0 the
                    // whole map stays clear.
                    value = random() % 100 < density;
                }
                --run;
                if (value)
                    map[y * TERRAIN_SHADOW_PITCH + x / 8] |= (u8)(0x80 >> (x % 8));
            }
        }
        u32 written = 0;
        ASSERT_TRUE(TerrainShadowEncode(map.data(), TERRAIN_SHADOW_BITS, TERRAIN_SHADOW_PITCH, TERRAIN_SHADOW_BITS,
                                        sizeof(code), code, &written));
        EXPECT_EQ(Bytes(code, code + written), MapwShadowCode(map)) << trial;
        Bytes back(TERRAIN_SHADOW_BYTES, 0x55);
        ASSERT_TRUE(TerrainShadowDecode(written, code, back.data(), TERRAIN_SHADOW_BITS, TERRAIN_SHADOW_PITCH,
                                        TERRAIN_SHADOW_BITS));
        EXPECT_EQ(back, map) << trial;
    }
}

} // namespace
