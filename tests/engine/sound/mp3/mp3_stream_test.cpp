// The decoder interface: the wave format, frame sizes, the frame search and
// its limits, frames that yield nothing, and a caller's buffer that is too
// small.
#include <gtest/gtest.h>

#include "engine/sound/mp3/mp3int.h"
#include "tests/engine/sound/mp3/mp3_test_support.h"
#include "tools/mp3write/mp3write.h"

namespace {

using namespace mp3test;

Bytes Garbage(u32 count) {
    Bytes out(count);
    for (u32 i = 0; i < count; ++i)
        out[i] = (u8)(i * 37 & 0x7F); // never a sync byte
    return out;
}

Bytes Join(const Bytes &a, const Bytes &b) {
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

TEST(Mp3Stream, StereoStreamReportsItsFormatAndWholeFrames) {
    const Bytes bytes = ReadFixture("s44_joint_128.mp3");
    Mp3Startup();
    static Mp3State s_mp;
    WAVEFORMATEX wfx{};
    ASSERT_EQ(Mp3Open(&s_mp, bytes.data(), (u32)bytes.size(), &wfx), 1);
    EXPECT_EQ(wfx.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(wfx.nChannels, 2);
    EXPECT_EQ(wfx.nSamplesPerSec, 44100u);
    EXPECT_EQ(wfx.nAvgBytesPerSec, 176400u);
    EXPECT_EQ(wfx.nBlockAlign, 4);
    EXPECT_EQ(wfx.wBitsPerSample, 16);
    EXPECT_EQ(wfx.cbSize, 0);

    u8 buffer[3 * MP3_FRAME_PCM_MAX];
    u8 *dst = buffer;
    u32 left = sizeof(buffer);
    for (u32 frame = 0; frame < 3; ++frame) {
        ASSERT_EQ(Mp3Decode(&s_mp, &dst, &left), 1);
        EXPECT_EQ(dst, buffer + 4608 * (frame + 1));
        EXPECT_EQ(left, sizeof(buffer) - 4608 * (frame + 1));
    }

    // A caller with 4000 bytes left gets -2 and keeps its pointer and count.
    u8 small[4000];
    dst = small;
    left = sizeof(small);
    EXPECT_EQ(Mp3Decode(&s_mp, &dst, &left), MP3_DECODE_BUFFER_SMALL);
    EXPECT_EQ(dst, small);
    EXPECT_EQ(left, 4000u);
}

TEST(Mp3Stream, FrameBytesFollowTheRate) {
    const struct {
        u32 rate, channels, bytes;
    } cases[] = {{44100, 2, 4608}, {22050, 1, 1152}, {32000, 1, 2304}, {24000, 2, 2304}, {8000, 1, 1152}};
    for (const auto &c : cases)
        EXPECT_EQ(Mp3GetFrameBytes(c.rate, c.channels, 2), c.bytes) << c.rate << " Hz, " << c.channels;
}

// Streams the search accepts or refuses, and the PCM frames each yields.
TEST(Mp3Stream, SearchAndFramesWithoutPcm) {
    const Bytes tone = mp3write::SampleStream("tone"); // eight mono frames
    const Bytes freeFormat = mp3write::SampleStream("free_format");
    const struct {
        const char *what;
        Bytes bytes;
        i32 opened;
        u32 frames;
    } cases[] = {
        {"4000 bytes of garbage first", Join(Garbage(4000), tone), 1, 8},
        {"4097 bytes of garbage first", Join(Garbage(4097), tone), 0, 0},
        {"Layer II headers only", mp3write::SampleStream("layer2"), 0, 0},
        // The 48000 Hz frame between 44100 Hz ones is passed over.
        {"a rate change", mp3write::SampleStream("rate_change"), 1, 8},
        // The first frame's main data lies before the stream: it yields
        // nothing, and the five after it decode.
        {"main data before the stream", mp3write::SampleStream("reservoir_before_start"), 1, 5},
        // Free format brings no main data: its frames yield nothing, and one
        // in the middle of a stream does not end it.
        {"free format", freeFormat, 1, 0},
        {"a free-format frame between others",
         Join(Join(tone, Bytes(freeFormat.begin(), freeFormat.begin() + 400)), tone), 1, 16},
        {"nothing", Bytes(), 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Decoded d = DecodeOurs(c.bytes);
        EXPECT_EQ(d.opened, c.opened);
        EXPECT_EQ(d.frames, c.frames);
        EXPECT_EQ(d.pcm.size(), (size_t)c.frames * 1152);
        if (c.opened) {
            EXPECT_EQ(d.lastResult, 0);
        }
    }
}

// The frame whose main data lies before the stream yields no PCM itself.
TEST(Mp3Stream, FrameReachingBeforeTheStreamYieldsNothing) {
    const Bytes bytes = mp3write::SampleStream("reservoir_before_start");
    Mp3Startup();
    static Mp3State s_mp;
    ASSERT_EQ(Mp3Open(&s_mp, bytes.data(), (u32)bytes.size(), nullptr), 1);
    ASSERT_EQ(Mp3FindFrame(&s_mp, 0), 1);
    EXPECT_EQ(s_mp.mainDataBegin, 100u);
    EXPECT_EQ(Mp3DecodeFrame(&s_mp), 0u);
    ASSERT_EQ(Mp3FindFrame(&s_mp, -1), 1);
    EXPECT_EQ(Mp3DecodeFrame(&s_mp), 2304u);
}

} // namespace
