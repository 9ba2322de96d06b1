// Decoding cases below the interface: the code lists, big values that ask
// for more than a granule, mixed blocks without alias reduction, and a
// decode that allocates nothing.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "base/rtl/mem.h"
#include "engine/sound/mp3/mp3int.h"
#include "engine/sound/mp3/mp3tables.h"
#include "platform/win32/crtheap.h"
#include "tests/engine/sound/mp3/mp3_test_support.h"
#include "tools/mp3write/mp3write.h"

namespace {

using namespace mp3test;

// Every code list is a complete prefix code: no code begins another, and
// the lengths fill the code space exactly (a mistyped code breaks one).
TEST(Mp3Decode, CodeListsArePrefixFreeAndComplete) {
    auto check = [](const char *what, u32 count, const u16 *codes, const u8 *lengths) {
        SCOPED_TRACE(what);
        double space = 0.0;
        std::map<std::string, u32> seen;
        for (u32 i = 0; i < count; ++i) {
            ASSERT_GE(lengths[i], 1);
            ASSERT_LE(lengths[i], MP3_HUFF_MAX_LENGTH);
            ASSERT_LT((u32)codes[i], 1u << lengths[i]);
            space += 1.0 / (double)(1u << lengths[i]);
            std::string bits;
            for (u32 b = lengths[i]; b-- > 0;)
                bits += (codes[i] >> b) & 1 ? '1' : '0';
            seen[bits] = i;
        }
        EXPECT_DOUBLE_EQ(space, 1.0);
        // In sorted order a code that begins another comes right before one
        // it begins.
        for (auto it = seen.begin(); std::next(it) != seen.end(); ++it)
            EXPECT_NE(std::next(it)->first.compare(0, it->first.size(), it->first), 0)
                << it->first << " begins " << std::next(it)->first;
    };
    for (u32 table = 1; table < MP3_HUFF_TABLES; ++table) {
        const Mp3HuffList &list = Mp3GetHuffList(table);
        check(("table " + std::to_string(table)).c_str(), list.size * list.size, list.codes, list.lengths);
    }
    check("quadruples A", 16, Mp3GetQuadCodes(0), Mp3GetQuadLengths(0));
    check("quadruples B", 16, Mp3GetQuadCodes(1), Mp3GetQuadLengths(1));
}

// Decodes the lines of granules 0 .. gr of the stream's first frame, whose
// main data must begin in the frame itself.
void DecodeFirstLines(Mp3State *mp, const Bytes &bytes, u32 gr, float xr[2][MP3_GRANULE_LINES]) {
    Mp3Startup();
    ASSERT_EQ(Mp3Open(mp, bytes.data(), (u32)bytes.size(), nullptr), 1);
    ASSERT_EQ(Mp3FindFrame(mp, 0), 1);
    ASSERT_EQ(mp->mainDataBegin, 0u);
    MemCopy(mp->reservoir, bytes.data() + mp->readPos, mp->mainBytes);
    mp->resWrite = mp->mainBytes;
    mp->resBitPos = 0;
    for (u32 g = 0; g <= gr; ++g)
        Mp3DecodeLines(mp, g, xr);
}

// Big values asking for 600 lines give 576: the line at 575 is kept, the
// 24 beyond are dropped, and the next granule starts at its own place.
TEST(Mp3Decode, BigValuesBeyondTheGranuleStopAt576Lines) {
    const Bytes bytes = mp3write::SampleStream("big_values_past_granule");
    static Mp3State s_mp;
    alignas(16) float xr[2][MP3_GRANULE_LINES];
    DecodeFirstLines(&s_mp, bytes, 0, xr);
    EXPECT_EQ(s_mp.decodedLines[0], 576u);
    EXPECT_NE(xr[0][575], 0.0f);
    // The whole stream still matches the reference decoder.
    const Decoded ours = DecodeOurs(bytes);
    const Reference ref = DecodeReference(bytes);
    ASSERT_EQ(ours.pcm.size(), ref.samples.size());
    EXPECT_LE(CompareChannel(ours.pcm, ref.samples, 1, 0).maxDiff, 2);
}

// A mixed block gets no alias reduction: its lone line at 17 stays alone,
// where a long block's butterflies carry it into line 18.
TEST(Mp3Decode, MixedBlocksSkipAliasReduction) {
    for (u32 mixed = 0; mixed < 2; ++mixed) {
        SCOPED_TRACE(mixed ? "mixed block" : "long block");
        std::vector<mp3write::Frame> frames(1);
        mp3write::Channel &c = frames[0].granule[0][0];
        c.globalGain = 180;
        c.values[17] = 5;
        if (mixed) {
            c.windowSwitching = 1;
            c.blockType = 2;
            c.mixedBlock = 1;
        }
        static Mp3State s_mp;
        alignas(16) float xr[2][MP3_GRANULE_LINES];
        DecodeFirstLines(&s_mp, mp3write::WriteStream(frames), 0, xr);
        EXPECT_NE(xr[0][17], 0.0f);
        if (mixed)
            EXPECT_EQ(xr[0][18], 0.0f);
        else
            EXPECT_NE(xr[0][18], 0.0f);
    }
}

// Decoding a stream after it is opened asks the heap for nothing.
TEST(Mp3Decode, DecodingAllocatesNothing) {
    for (const char *name : {"s44_joint_vbr.mp3", "s22_joint_64.mp3", "s8_stereo_24.mp3"}) {
        SCOPED_TRACE(name);
        const Bytes bytes = ReadFixture(name);
        Mp3Startup();
        static Mp3State s_mp;
        ASSERT_EQ(Mp3Open(&s_mp, bytes.data(), (u32)bytes.size(), nullptr), 1);
        static u8 s_pcm[200 * MP3_FRAME_PCM_MAX];
        u8 *dst = s_pcm;
        u32 left = sizeof(s_pcm);
        const size_t before = CrtGetThreadRequests();
        u32 frames = 0;
        while (Mp3Decode(&s_mp, &dst, &left) == 1)
            ++frames;
        EXPECT_EQ(CrtGetThreadRequests(), before);
        EXPECT_GT(frames, 10u);
    }
}

} // namespace
