// The fast decoding loop against the checked one: random valid streams that
// use every length code and extra value, short overlapping distances, long
// codes and several blocks, ending at every distance from the end of the
// output, then truncated and corrupted copies of them.
#include "base/compress/cmpdict.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "base/compress/cmpapi.h"
#include "cmpstream.h"

namespace {

const u32 s_lengthBase[29] = {0,  1,  2,  3,  4,  5,  6,  7,   8,   10,  12,  14,  16,  20, 24,
                              28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 255};
const u32 s_lengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                               2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};

// Distance classes: below 4 the value; from 4 on, class k starts at
// (2 + (k & 1)) << (k / 2 - 1) with k / 2 - 1 extra bits.
u32 ClassOf(u32 value) {
    if (value < 4)
        return value;
    u32 high = 31 - (u32)__builtin_clz(value);
    return 2 * high + ((value >> (high - 1)) & 1);
}
u32 ClassBase(u32 k) { return k < 4 ? k : (2 + (k & 1)) << (k / 2 - 1); }
u32 ClassExtra(u32 k) { return k < 4 ? 0 : k / 2 - 1; }

// Code lengths of a table where every symbol is used: about even (short
// codes), or some symbols rare enough to get codes far longer than one
// lookup resolves.
std::vector<u8> RandomLengths(std::mt19937 &rng, u32 symbols) {
    bool skewed = rng() % 2;
    std::vector<u32> freq(symbols);
    for (u32 &f : freq)
        f = 1 + (skewed ? rng() % (1u << (rng() % 20)) : rng() % 4);
    std::vector<u8> scratch(1 << 16);
    CCmpBitWriter writer(scratch.data(), (u32)scratch.size(), 0);
    std::vector<CCmpHuffCode> codes(symbols);
    CmpHuffWriteTable(&writer, freq.data(), symbols, codes.data());
    std::vector<u8> lengths;
    for (const CCmpHuffCode &code : codes)
        lengths.push_back((u8)code.bitCount);
    return lengths;
}

struct Generated {
    std::vector<u8> stream, output, old;
};

// A valid stream of exactly `outputBytes` bytes; in delta mode against old
// data of its own.
Generated RandomStream(std::mt19937 &rng, u32 outputBytes, bool delta) {
    Generated g;
    if (delta) {
        g.old.resize(outputBytes / 2 + 1 + rng() % (outputBytes + 1));
        for (u8 &b : g.old)
            b = (u8)rng();
    }
    const u32 fields[] = {0, 2, 15, (u32)(rng() % 16)};
    u32 minMatch = fields[rng() % 4] + 1;
    u32 deltaMinMatch = fields[rng() % 4] + 1;
    u32 litLenSymbols = delta ? 314 : 285;
    // A delta match near the last one moves the cursor to its end.
    i64 cursor = 0, lastDelta = 0, nearDelta = deltaMinMatch + 255;

    StreamBuilder stream(delta ? CMP_METHOD_DELTA : CMP_METHOD_PLAIN, 1 << 22);
    stream.Bits(minMatch - 1, 4);
    if (delta)
        stream.Bits(deltaMinMatch - 1, 4);
    std::vector<u8> &out = g.output;
    while (out.size() < outputBytes) {
        std::vector<CCmpHuffCode> lit = stream.Table(RandomLengths(rng, litLenSymbols));
        std::vector<CCmpHuffCode> dist = stream.Table(RandomLengths(rng, 30));
        std::vector<CCmpHuffCode> far;
        if (delta)
            far = stream.Table(RandomLengths(rng, 124));
        u32 units = 1 + rng() % 2;
        stream.Bits(units - 1, 4);
        // Matches more often in some blocks than in others.
        u32 matchShare = 1 + rng() % 4;
        for (u32 count = units * 4096; count && out.size() < outputBytes; --count) {
            u32 left = outputBytes - (u32)out.size();
            u32 code = rng() % 29;
            u32 extra = rng() % (1u << s_lengthExtra[code]);
            u32 kind = rng() % 5 < matchShare ? 1 + rng() % (delta ? 2 : 1) : 0;
            if (kind == 1) {
                u32 length = s_lengthBase[code] + extra + minMatch;
                if (out.empty() || length > left) {
                    kind = 0;
                } else {
                    u32 reach = std::min<u32>((u32)out.size(), 32768);
                    u32 value = rng() % 2 ? rng() % std::min<u32>(reach, 8) : rng() % reach;
                    u32 k = ClassOf(value);
                    stream.Code(lit[256 + code]);
                    stream.Bits(extra, s_lengthExtra[code]);
                    stream.Code(dist[k]);
                    stream.Bits(value - ClassBase(k), ClassExtra(k));
                    for (u32 i = 0; i < length; ++i)
                        out.push_back(out[out.size() - 1 - value]);
                    cursor += length;
                    continue;
                }
            }
            if (kind == 2) {
                u32 length = s_lengthBase[code] + extra + deltaMinMatch;
                if (length > left || length > g.old.size()) {
                    kind = 0;
                } else {
                    i64 last = (i64)g.old.size() - length;
                    i64 start = rng() % 2 && cursor <= last ? cursor : rng() % (last + 1);
                    i64 offset = start - cursor;
                    u32 magnitude = (u32)(offset < 0 ? -offset : offset);
                    u32 k = ClassOf(magnitude);
                    stream.Code(lit[285 + code]);
                    stream.Bits(extra, s_lengthExtra[code]);
                    stream.Code(far[2 * k + (offset <= 0 ? 1 : 0)]);
                    stream.Bits(magnitude - ClassBase(k), ClassExtra(k));
                    out.insert(out.end(), g.old.begin() + start, g.old.begin() + start + length);
                    i64 jump = start - lastDelta;
                    cursor = jump <= nearDelta && jump >= -nearDelta ? start + length
                                                                     : cursor + length;
                    lastDelta = start;
                    continue;
                }
            }
            u32 literal = rng() % 256;
            stream.Code(lit[literal]);
            out.push_back((u8)literal);
            cursor += 1;
        }
    }
    g.stream = stream.Finish();
    return g;
}

// Decodes with the given loops into an exactly sized buffer.
bool DecodeWith(CmpDecodeLoops loops, const std::vector<u8> &stream, u32 outputBytes,
                const std::vector<u8> &old, std::vector<u8> *output) {
    output->assign(outputBytes, 0xAA);
    CCmpBitReader reader(stream.data(), (u32)stream.size());
    if (reader.Method() == CMP_METHOD_PLAIN)
        return CmpDictDecode(output->data(), outputBytes, &reader, loops);
    return CmpDictDecodeDelta(output->data(), outputBytes, &reader, old.data(), (u32)old.size(),
                              loops);
}

// The loops agree on the stream: the same verdict and, when it decodes, the
// same bytes, from the fast loop with and without byte shuffles and from the
// checked loop. Returns the verdict.
bool ExpectLoopsAgree(const std::vector<u8> &stream, u32 outputBytes, const std::vector<u8> &old,
                      const char *what, std::vector<u8> *output = nullptr) {
    std::vector<u8> fast, unshuffled, checked;
    bool fastOk = DecodeWith(CMP_DECODE_FAST_AND_CHECKED, stream, outputBytes, old, &fast);
    bool unshuffledOk =
        DecodeWith(CMP_DECODE_FAST_WITHOUT_SHUFFLES, stream, outputBytes, old, &unshuffled);
    bool checkedOk = DecodeWith(CMP_DECODE_CHECKED_ONLY, stream, outputBytes, old, &checked);
    EXPECT_EQ(fastOk, checkedOk) << what << " " << outputBytes;
    EXPECT_EQ(unshuffledOk, checkedOk) << what << " without shuffles " << outputBytes;
    if (fastOk && checkedOk) {
        EXPECT_TRUE(fast == checked) << what << " " << outputBytes;
    }
    if (unshuffledOk && checkedOk) {
        EXPECT_TRUE(unshuffled == checked) << what << " without shuffles " << outputBytes;
    }
    if (output)
        *output = fast;
    return fastOk;
}

TEST(CmpDecodeLoops, RandomStreamsDecodeAlike) {
    std::mt19937 rng(41);
    std::vector<u32> sizes = {1, 17, 255, 271, 287, 288, 289, 290, 303, 304, 305, 320, 600, 4096};
    for (int i = 0; i < 12; ++i)
        sizes.push_back(1000 + rng() % 120000);
    for (bool delta : {false, true})
        for (u32 size : sizes) {
            Generated g = RandomStream(rng, size, delta);
            std::vector<u8> output;
            EXPECT_TRUE(ExpectLoopsAgree(g.stream, size, g.old, "valid", &output));
            EXPECT_TRUE(output == g.output) << size;
        }
}

TEST(CmpDecodeLoops, TruncatedAndCorruptStreamsFailAlike) {
    std::mt19937 rng(42);
    int failures = 0;
    for (int i = 0; i < 24; ++i) {
        bool delta = i % 2;
        u32 size = 300 + rng() % 40000;
        Generated g = RandomStream(rng, size, delta);
        for (int j = 0; j < 12; ++j) {
            std::vector<u8> stream = g.stream;
            switch (j % 4) {
            case 0: // cut anywhere, also within the last words
                stream.resize(j < 4 ? stream.size() - 4 * (1 + rng() % 8)
                                    : rng() % stream.size());
                break;
            case 1: // flip a bit
                stream[rng() % stream.size()] ^= (u8)(1 << (rng() % 8));
                break;
            case 2: // overwrite a run of bytes
                for (size_t at = rng() % stream.size(), n = 1 + rng() % 16;
                     n && at < stream.size(); --n, ++at)
                    stream[at] = (u8)rng();
                break;
            default: // flip a bit in the tables at the front
                stream[rng() % std::min<size_t>(stream.size(), 64)] ^= (u8)(1 << (rng() % 8));
                break;
            }
            failures += !ExpectLoopsAgree(stream, size, g.old, "damaged");
        }
        // The whole stream for a shorter output; delta streams against old
        // data that is too short.
        failures += !ExpectLoopsAgree(g.stream, size - 1 - rng() % 300, g.old, "shorter output");
        if (delta) {
            std::vector<u8> shortOld(g.old.begin(), g.old.begin() + g.old.size() / 2);
            failures += !ExpectLoopsAgree(g.stream, size, shortOld, "short old data");
        }
    }
    EXPECT_GT(failures, 0);
}

TEST(CmpDecodeLoops, DistancesAtTheStartOfTheOutput) {
    // `before` literals, then matches of 3 bytes at distance value
    // before - 1 (the first byte), before (one byte before the output) and
    // far before it, then literals up to 3000 bytes: the fast loop decodes
    // the match and must reject all but the first.
    for (u32 before : {1, 2, 7, 8, 9, 15, 16, 17, 100, 2000}) {
        for (u32 value : {before - 1, before, before + 1, before + 5000}) {
            StreamBuilder stream(CMP_METHOD_PLAIN);
            stream.Bits(2, 4);
            // Short codes, which the fast loop resolves by itself.
            std::vector<CCmpHuffCode> lit =
                stream.Table(285, {{'a', 3}, {'b', 3}, {'c', 3}, {'d', 3}, {'x', 3}, {256, 3}});
            std::vector<CCmpHuffCode> dist = stream.Table(std::vector<u8>(30, 5));
            stream.Bits(15, 4);
            for (u32 i = 0; i < before; ++i)
                stream.Code(lit['a' + i % 4]);
            u32 k = ClassOf(value);
            stream.Code(lit[256]);
            stream.Code(dist[k]);
            stream.Bits(value - ClassBase(k), ClassExtra(k));
            for (u32 i = before + 3; i < 3000; ++i)
                stream.Code(lit['x']);
            std::vector<u8> output;
            EXPECT_EQ(ExpectLoopsAgree(stream.Finish(), 3000, {}, "start", &output), value < before)
                << before << " " << value;
            if (value < before) {
                EXPECT_EQ(output[before], 'a' + (before - 1 - value) % 4);
            }
        }
    }
}

TEST(CmpDecodeLoops, MatchRecordsReadDistancesByTheStreamsBits) {
    // The distance table covers the patterns from '1' (a 1-bit code) and
    // '011111111' (a 9-bit one); those below read as distance code 0 taking
    // no bits. After the 3-bit length code, the first 7 bits of the 9-bit
    // code also lie below it in the length code's first-level slot: the
    // distance is the 9-bit code's, not the uncovered one's.
    for (u32 extra : {0u, 1u}) {
        StreamBuilder stream(CMP_METHOD_PLAIN);
        stream.Bits(2, 4);
        std::vector<CCmpHuffCode> lit =
            stream.Table(285, {{'a', 3}, {'b', 3}, {'c', 3}, {'x', 3}, {256, 3}});
        std::vector<CCmpHuffCode> dist = stream.Table(30, {{3, 1}, {5, 9}});
        ASSERT_EQ(dist[5].bitCount, 9u);
        ASSERT_EQ(dist[5].value, 0xFFu);
        stream.Bits(15, 4);
        for (u32 i = 0; i < 20; ++i)
            stream.Code(lit['a' + i % 3]);
        stream.Code(lit[256]); // 3 bytes at distance value 6 + extra (class 5)
        stream.Code(dist[5]);
        stream.Bits(extra, 1);
        for (u32 i = 23; i < 3000; ++i)
            stream.Code(lit['x']);
        std::vector<u8> output;
        ASSERT_TRUE(ExpectLoopsAgree(stream.Finish(), 3000, {}, "settled", &output));
        for (u32 i = 0; i < 3; ++i)
            EXPECT_EQ(output[20 + i], output[20 + i - (7 + extra)]) << extra << " " << i;
    }
}

TEST(CmpDecodeLoops, NearMatchesOfEveryDistanceAndLength) {
    // Matches at every distance under 16, which the fast loop copies by a
    // repeated pattern, of lengths around the pattern's pieces (16 bytes,
    // repeated every largest multiple of the distance up to 16) and of the
    // longest length, each after 16 different literals and before one more.
    const u32 lengths[] = {3, 4, 9, 15, 16, 17, 24, 25, 26, 31, 32, 33, 41, 47, 48, 49, 100, 258};
    for (u32 distance = 1; distance < 16; ++distance) {
        StreamBuilder stream(CMP_METHOD_PLAIN, 1 << 18);
        stream.Bits(2, 4); // minimum match 3
        std::vector<u8> litLengths(285, 0);
        for (u32 symbol = 'a'; symbol <= 'q'; ++symbol)
            litLengths[symbol] = 6;
        for (u32 code = 0; code < 29; ++code)
            litLengths[256 + code] = 6;
        std::vector<CCmpHuffCode> lit = stream.Table(litLengths);
        std::vector<CCmpHuffCode> dist = stream.Table(std::vector<u8>(30, 5));
        stream.Bits(0, 4);
        std::vector<u8> expected;
        for (u32 length : lengths) {
            for (u32 i = 0; i < 16; ++i) {
                stream.Code(lit['a' + (i + length) % 16]);
                expected.push_back((u8)('a' + (i + length) % 16));
            }
            u32 extraLength = length - 3;
            u32 code = 28;
            while (s_lengthBase[code] > extraLength)
                --code;
            stream.Code(lit[256 + code]);
            stream.Bits(extraLength - s_lengthBase[code], s_lengthExtra[code]);
            const u32 value = distance - 1, k = ClassOf(value);
            stream.Code(dist[k]);
            stream.Bits(value - ClassBase(k), ClassExtra(k));
            for (u32 i = 0; i < length; ++i)
                expected.push_back(expected[expected.size() - distance]);
            stream.Code(lit['q']);
            expected.push_back('q');
        }
        // Literals up to a whole block, which leave the fast loop its room.
        while (expected.size() < 4096) {
            stream.Code(lit['q']);
            expected.push_back('q');
        }
        std::vector<u8> output;
        ASSERT_TRUE(ExpectLoopsAgree(stream.Finish(), (u32)expected.size(), {}, "near", &output))
            << distance;
        EXPECT_TRUE(output == expected) << distance;
    }
}

TEST(CmpDecodeLoops, EncoderOutputDecodesAlike) {
    // Data shaped like game files, through the encoder, at sizes around the
    // room the fast loop leaves at the end of the output.
    std::mt19937 rng(43);
    for (u32 size : {200, 288, 289, 290, 310, 4097, 65536, 300001}) {
        std::vector<u8> data(size), old(size);
        for (u32 i = 0; i < size; ++i) {
            data[i] = (u8)(i % 4 == 3 ? 255 : (i / 4 % 256 + i / 1024) / 2 + rng() % 4);
            old[i] = i % 97 ? data[i] : (u8)rng();
        }
        for (const std::vector<u8> *against : {(const std::vector<u8> *)nullptr, (const std::vector<u8> *)&old}) {
            std::vector<u8> compressed(size);
            u32 bytes = 0;
            CmpCompress(compressed.data(), &bytes, data.data(), size,
                        against ? against->data() : nullptr, against ? size : 0, 0);
            ASSERT_LT(bytes, size);
            compressed.resize(bytes);
            std::vector<u8> output;
            EXPECT_TRUE(ExpectLoopsAgree(compressed, size, against ? *against : std::vector<u8>{},
                                         "encoded", &output));
            EXPECT_TRUE(output == data) << size;
        }
    }
}

TEST(CmpDecodeLoops, LongestMatchesEndTheOutput) {
    // Matches of the longest length (minimum match 16 plus 255) at distance
    // 16 up to the last byte of an exactly sized output: the fast loop's
    // copies write past a match's end, which must stay inside the output.
    // The zeros after the stream give the fast loop its input room.
    for (u32 prefix : {16u, 17u, 23u, 31u})
        for (u32 matches : {1u, 2u, 5u}) {
            StreamBuilder stream(CMP_METHOD_PLAIN);
            stream.Bits(15, 4);
            std::vector<CCmpHuffCode> lit =
                stream.Table(285, {{'a', 2}, {'b', 2}, {'c', 2}, {256 + 28, 2}});
            std::vector<CCmpHuffCode> dist = stream.Table(std::vector<u8>(30, 5));
            stream.Bits(15, 4);
            for (u32 i = 0; i < prefix; ++i)
                stream.Code(lit['a' + i % 3]);
            const u32 k = ClassOf(15);
            for (u32 i = 0; i < matches; ++i) {
                stream.Code(lit[256 + 28]);
                stream.Code(dist[k]);
                stream.Bits(15 - ClassBase(k), ClassExtra(k));
            }
            std::vector<u8> compressed = stream.Finish();
            compressed.resize(compressed.size() + 400, 0);
            const u32 size = prefix + 271 * matches;
            std::vector<u8> output;
            ASSERT_TRUE(ExpectLoopsAgree(compressed, size, {}, "longest", &output))
                << prefix << " " << matches;
            for (u32 i = prefix; i < size; ++i)
                ASSERT_EQ(output[i], output[i - 16]) << prefix << " " << matches << " " << i;
        }
}

} // namespace

namespace {

// A delta stream of runs of the same delta match at offset 0, each run after
// a literal or a match one byte ahead, with codes of `litBits` and `farBits`
// bits (0: a block of 4096 symbols whose tables hold the match's codes alone,
// so every symbol is that match), then 300 literals; the bytes it decodes to
// against `old`, and in *oldEnd the end of the old bytes it reads.
struct RunCase {
    u32 litBits, farBits, lengthCode, extra;
};

Generated RunStream(const RunCase &c, const std::vector<u32> &runs, const std::vector<u8> &old,
                    u32 *oldEnd) {
    Generated g;
    g.old = old;
    const u32 deltaMinMatch = 6;
    const u32 length = s_lengthBase[c.lengthCode] + c.extra + deltaMinMatch;
    StreamBuilder stream(CMP_METHOD_DELTA, 1 << 20);
    stream.Bits(2, 4);
    stream.Bits(deltaMinMatch - 1, 4);
    const u32 match = 285 + c.lengthCode;
    std::vector<CCmpHuffCode> lit, far;
    if (c.litBits) {
        // A complete code: the match, 'x' and other literals.
        std::vector<u8> lengths(314, 0);
        lengths[match] = lengths['x'] = (u8)c.litBits;
        for (u32 symbol = 'a', n = 2; n < (1u << c.litBits); ++symbol, ++n)
            lengths[symbol] = (u8)c.litBits;
        lit = stream.Table(lengths);
    } else {
        lit = stream.Table(std::vector<u8>(match + 1, 0));
    }
    stream.Table(30, {{0, 1}, {1, 1}});
    if (c.farBits) {
        std::vector<u8> lengths(124, 0);
        for (u32 symbol = 1; symbol <= (1u << c.farBits); ++symbol)
            lengths[symbol] = (u8)c.farBits;
        far = stream.Table(lengths);
    } else {
        far = stream.Table(std::vector<u8>(2, 0));
    }
    stream.Bits(c.litBits ? 15 : 0, 4); // 65536 symbols, or 4096
    i64 cursor = 0, lastDelta = 0, furthest = 0;
    const i64 nearDelta = deltaMinMatch + 255;
    auto take = [&](i64 offset) {
        stream.Code(lit[match]);
        stream.Bits(c.extra, s_lengthExtra[c.lengthCode]);
        stream.Code(far[offset ? 2 : 1]); // offset 1 (class 1 ahead) or 0
        i64 start = cursor + offset;
        g.output.insert(g.output.end(), old.begin() + start, old.begin() + start + length);
        furthest = std::max(furthest, start + length);
        i64 jump = start - lastDelta;
        cursor = jump <= nearDelta && jump >= -nearDelta ? start + length : cursor + length;
        lastDelta = start;
    };
    if (!c.litBits) {
        // A block of 4096 matches taking no bits.
        for (u32 n = 0; n < 4096; ++n)
            take(0);
    }
    for (size_t i = 0; c.litBits && i < runs.size(); ++i) {
        if (i % 2) {
            stream.Code(lit['x']);
            g.output.push_back('x');
            cursor += 1;
        } else if (c.farBits && i) {
            take(1);
        }
        for (u32 n = 0; n < runs[i]; ++n)
            take(0);
    }
    // Literals after the runs, so that the stream leaves the fast loop room
    // to take the runs; after the block of empty codes, in a block of their own.
    if (!c.litBits) {
        lit = stream.Table(314, {{'x', 1}, {'y', 1}});
        stream.Table(30, {{0, 1}, {1, 1}});
        stream.Table(124, {{1, 1}, {2, 1}});
        stream.Bits(0, 4);
    }
    for (u32 n = 0; n < 300; ++n)
        stream.Code(lit['x']);
    g.output.insert(g.output.end(), 300, 'x');
    g.stream = stream.Finish();
    *oldEnd = (u32)furthest;
    return g;
}

TEST(CmpDecodeLoops, RunsOfContinuingDeltaMatches) {
    // The fast loop takes a run of the same match at offset 0 at once: runs
    // of every size around the codes one refill holds, with short codes,
    // codes that just fit one lookup or not and codes with their extra bits
    // of up to 18 bits, and a whole block of empty codes;
    // the old data ending with the last match or one byte before; the output
    // ending within the last run.
    const RunCase cases[] = {
        {1, 1, 28, 0},  {2, 3, 28, 0}, {2, 1, 8, 1},  {3, 3, 20, 9},  {3, 3, 24, 17},
        {0, 0, 28, 0},  {0, 0, 5, 0},  {7, 6, 24, 17}, {6, 5, 27, 30},
    };
    const std::vector<u32> runs = {1, 2, 15, 16, 17, 31, 32, 33, 40, 3, 300, 1, 64};
    std::mt19937 rng(44);
    std::vector<u8> old(4096 * 261 + 1000);
    for (u8 &b : old)
        b = (u8)rng();
    for (const RunCase &c : cases) {
        u32 end = 0;
        Generated g = RunStream(c, runs, old, &end);
        const u32 size = (u32)g.output.size();
        const std::vector<u8> exact(old.begin(), old.begin() + end);
        const std::vector<u8> shortOld(old.begin(), old.begin() + end - 1);
        std::vector<u8> output;
        ASSERT_TRUE(ExpectLoopsAgree(g.stream, size, exact, "runs", &output)) << c.lengthCode;
        EXPECT_TRUE(output == g.output) << c.litBits << " " << c.lengthCode;
        EXPECT_FALSE(ExpectLoopsAgree(g.stream, size, shortOld, "runs past the old data"))
            << c.litBits << " " << c.lengthCode;
        EXPECT_FALSE(ExpectLoopsAgree(g.stream, size - 301, exact, "runs past the output"))
            << c.litBits << " " << c.lengthCode;
    }
}

} // namespace

namespace {

// Symbols of a delta stream for the edges of the fast loop's copies of old
// bytes: literals, window matches and delta matches, each with its length.
struct StreamOp {
    enum Kind { LITERAL, WINDOW, DELTA } kind;
    u32 length;   // literal byte, or match length
    i64 distance; // window distance, or delta offset
};

// A delta stream of `ops` with 3-bit codes (window minimum match 3, delta
// minimum 6), then 300 literals; the bytes it decodes to against `old`
// (random bytes), and in *oldEnd the end of the old bytes it reads.
Generated StreamOfOps(const std::vector<StreamOp> &ops, const std::vector<u8> &old, u32 *oldEnd) {
    Generated g;
    StreamBuilder stream(CMP_METHOD_DELTA, 1 << 20);
    stream.Bits(2, 4);
    stream.Bits(5, 4);
    // Literals x, y, z, w; window lengths 3 and 4; delta lengths 6 and 261.
    std::vector<CCmpHuffCode> lit = stream.Table(
        314, {{'x', 3}, {'y', 3}, {'z', 3}, {'w', 3}, {256, 3}, {257, 3}, {285, 3}, {313, 3}});
    std::vector<CCmpHuffCode> dist = stream.Table(std::vector<u8>(30, 5));
    // Offsets 0 and +-1 to +-3.
    std::vector<CCmpHuffCode> far =
        stream.Table(124, {{1, 2}, {2, 2}, {3, 3}, {4, 3}, {5, 3}, {6, 4}, {7, 4}});
    stream.Bits(15, 4);
    i64 cursor = 0, lastDelta = 0, furthest = 0;
    const i64 nearDelta = 6 + 255;
    std::vector<u8> &out = g.output;
    for (const StreamOp &op : ops) {
        if (op.kind == StreamOp::LITERAL) {
            stream.Code(lit[op.length]);
            out.push_back((u8)op.length);
            cursor += 1;
        } else if (op.kind == StreamOp::WINDOW) {
            u32 value = (u32)op.distance - 1;
            u32 k = ClassOf(value);
            stream.Code(lit[256 + op.length - 3]);
            stream.Code(dist[k]);
            stream.Bits(value - ClassBase(k), ClassExtra(k));
            for (u32 i = 0; i < op.length; ++i)
                out.push_back(out[out.size() - op.distance]);
            cursor += op.length;
        } else {
            stream.Code(lit[op.length == 6 ? 285 : 313]);
            u32 magnitude = (u32)(op.distance < 0 ? -op.distance : op.distance);
            stream.Code(far[2 * magnitude + (op.distance <= 0 ? 1 : 0)]);
            i64 start = cursor + op.distance;
            out.insert(out.end(), old.begin() + start, old.begin() + start + op.length);
            furthest = std::max(furthest, start + op.length);
            i64 jump = start - lastDelta;
            cursor = jump <= nearDelta && jump >= -nearDelta ? start + op.length
                                                             : cursor + op.length;
            lastDelta = start;
        }
    }
    for (u32 n = 0; n < 300; ++n)
        stream.Code(lit['w']);
    out.insert(out.end(), 300, 'w');
    g.stream = stream.Finish();
    g.old = old;
    *oldEnd = (u32)furthest;
    return g;
}

std::vector<StreamOp> ContinuingRun(u32 matches) { return std::vector<StreamOp>(matches, {StreamOp::DELTA, 261, 0}); }

std::vector<StreamOp> JoinedOps(std::initializer_list<std::vector<StreamOp>> parts) {
    std::vector<StreamOp> ops;
    for (const std::vector<StreamOp> &part : parts)
        ops.insert(ops.end(), part.begin(), part.end());
    return ops;
}

TEST(CmpDecodeLoops, LiteralsInsideCopiesOfOldBytes) {
    // Literals between delta matches that continue each other are written
    // after the copy of the old bytes around them: matches that read them
    // back, copies that end where the old data does (whose bytes past the
    // literals do not exist), more literals than a copy holds, and offsets
    // that leave the copy.
    const StreamOp x{StreamOp::LITERAL, 'x', 0}, y{StreamOp::LITERAL, 'y', 0}, z{StreamOp::LITERAL, 'z', 0};
    const StreamOp shortMatch{StreamOp::DELTA, 6, 0};
    const std::vector<std::vector<StreamOp>> cases = {
        JoinedOps({ContinuingRun(20), {x}, ContinuingRun(20), {y, z}, ContinuingRun(3)}),
        JoinedOps({ContinuingRun(4), {x}, {{StreamOp::WINDOW, 3, 1}}, ContinuingRun(2)}),
        JoinedOps({ContinuingRun(4), {x, y}, {{StreamOp::WINDOW, 4, 2}}, {shortMatch}}),
        JoinedOps({ContinuingRun(4), {x}, {{StreamOp::WINDOW, 3, 300}}, ContinuingRun(1)}),
        JoinedOps({ContinuingRun(3), std::vector<StreamOp>(70, y), ContinuingRun(2), std::vector<StreamOp>(64, z), ContinuingRun(1)}),
        JoinedOps({{shortMatch}, {x}, {shortMatch}, {y}, {shortMatch, z}}),
        JoinedOps({ContinuingRun(5), {x}, {{StreamOp::DELTA, 261, 3}}, {y}, {{StreamOp::DELTA, 6, -3}}, ContinuingRun(2)}),
        JoinedOps({ContinuingRun(2), {x}, {shortMatch}, {{StreamOp::DELTA, 261, -2}}, {y}}),
    };
    std::mt19937 rng(45);
    std::vector<u8> old(40000);
    for (u8 &b : old)
        b = (u8)rng();
    for (size_t i = 0; i < cases.size(); ++i) {
        u32 end = 0;
        Generated g = StreamOfOps(cases[i], old, &end);
        const u32 size = (u32)g.output.size();
        // The old data as long as the stream reads, so that a copy past its
        // end reads outside it; one byte shorter must fail.
        const std::vector<u8> exact(old.begin(), old.begin() + end);
        std::vector<u8> output;
        ASSERT_TRUE(ExpectLoopsAgree(g.stream, size, exact, "literals", &output)) << i;
        EXPECT_TRUE(output == g.output) << i;
        const std::vector<u8> shortOld(old.begin(), old.begin() + end - 1);
        EXPECT_FALSE(ExpectLoopsAgree(g.stream, size, shortOld, "short old data")) << i;
    }
}

TEST(CmpDecodeLoops, BitsPastTheInputsEndReadAsZeros) {
    // Streams that stop while the output still wants symbols: the bits past
    // their last word read as zeros, which here code a literal or a delta
    // match at offset 0, for longer than the fast loop's copy of the last
    // input bytes reaches. Both loops decode them alike, and the stream's
    // last bytes, cut within a word, are not read.
    std::mt19937 rng(46);
    std::vector<u8> old(200000);
    for (u8 &b : old)
        b = (u8)rng();
    for (bool delta : {false, true}) {
        for (u32 leading : {0u, 5u, 40u, 500u}) {
            StreamBuilder stream(CMP_METHOD_DELTA, 1 << 16);
            stream.Bits(2, 4);
            stream.Bits(5, 4);
            // Codes run downwards: the later symbol of a length takes the
            // all-zero code.
            const u32 zeroSymbol = delta ? 313 : 'y';
            std::vector<CCmpHuffCode> lit = stream.Table(314, {{'x', 1}, {zeroSymbol, 1}});
            ASSERT_EQ(lit[zeroSymbol].value, 0u);
            stream.Table(30, {{0, 1}, {1, 1}});
            std::vector<CCmpHuffCode> far = stream.Table(124, {{0, 1}, {1, 1}});
            ASSERT_EQ(far[1].value, 0u); // offset 0
            stream.Bits(15, 4);
            for (u32 i = 0; i < leading; ++i)
                stream.Code(lit['x']);
            std::vector<u8> expected(leading, 'x');
            const u32 zeroSymbols = 600;
            for (u32 i = 0; i < zeroSymbols; ++i) {
                if (delta)
                    expected.insert(expected.end(), old.begin() + expected.size(),
                                    old.begin() + expected.size() + 261);
                else
                    expected.push_back('y');
            }
            std::vector<u8> bytes = stream.Finish();
            // A partial word of ones: the reader ignores it.
            bytes.insert(bytes.end(), {0xFF, 0xFF, 0xFF});
            std::vector<u8> output;
            ASSERT_TRUE(ExpectLoopsAgree(bytes, (u32)expected.size(), old, "zeros", &output))
                << delta << " " << leading;
            EXPECT_TRUE(output == expected) << delta << " " << leading;
        }
    }
}

} // namespace
