// Our decoder against the reference decoder on the committed lame streams:
// same format, the same length of whole frames, and every sample within
// 2 LSB with an RMS difference of at most 1/sqrt(12) LSB per channel (the
// full-accuracy criterion in 16-bit units). Prints the table of differences.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "tests/engine/sound/mp3/mp3_test_support.h"
#include "tools/mp3write/mp3write.h"

namespace {

using namespace mp3test;

constexpr double MP3_MAX_RMS = 0.29;
constexpr int MP3_MAX_DIFF = 2;

struct Fixture {
    const char *name;
    u32 rate;
    u32 channels;
};

// All nine rates; mono, stereo, joint and forced mid/side; with CRC; tones
// (long blocks) and transients (short blocks); bit rates from 16 to 320 kbit/s
// and VBR, so that the reservoir is used.
const Fixture s_fixtures[] = {
    {"s44_joint_128.mp3", 44100, 2},    {"s44_joint_trans.mp3", 44100, 2}, {"s44_mono_320_trans.mp3", 44100, 1},
    {"s44_ms_160.mp3", 44100, 2},       {"s44_full_sine.mp3", 44100, 1},   {"s44_joint_vbr.mp3", 44100, 2},
    {"s48_stereo_192.mp3", 48000, 2},   {"s48_joint_32.mp3", 48000, 2},    {"s32_mono_crc_64.mp3", 32000, 1},
    {"s22_joint_64.mp3", 22050, 2},     {"s24_stereo_crc_96.mp3", 24000, 2}, {"s16_mono_32.mp3", 16000, 1},
    {"s16_ms_48.mp3", 16000, 2},        {"s11_joint_32.mp3", 11025, 2},    {"s12_mono_24.mp3", 12000, 1},
    {"s8_mono_16.mp3", 8000, 1},        {"s8_stereo_24.mp3", 8000, 2},
};

void PrintHeading() {
    printf("%-26s %6s %3s %7s %6s %6s %8s %6s %6s %8s\n", "stream", "rate", "ch", "frames", "peak L", "max L",
           "rms L", "peak R", "max R", "rms R");
}

// Decodes `bytes` with both decoders and checks format, length and samples;
// prints the stream's row of the table. *peak receives our largest magnitude.
void CompareWithReference(const char *name, const Bytes &bytes, u32 rate, u32 channels, int *peak) {
    SCOPED_TRACE(name);
    ASSERT_FALSE(bytes.empty());
    const Decoded ours = DecodeOurs(bytes);
    const Reference ref = DecodeReference(bytes);
    ASSERT_TRUE(ref.ok);
    ASSERT_EQ(ours.opened, 1);
    EXPECT_EQ(ours.format.nSamplesPerSec, rate);
    EXPECT_EQ(ours.format.nChannels, channels);
    EXPECT_EQ(ref.rate, (long)rate);
    EXPECT_EQ(ref.channels, (int)channels);

    // Whole frames: 1152 samples per channel for MPEG-1, 576 otherwise.
    const u32 perFrame = (rate >= 32000 ? 1152 : 576) * channels;
    EXPECT_EQ(ours.pcm.size(), (size_t)ours.frames * perFrame);
    EXPECT_EQ(ours.pcm.size(), ref.samples.size());

    Difference d[2];
    for (u32 ch = 0; ch < channels; ++ch) {
        d[ch] = CompareChannel(ours.pcm, ref.samples, channels, ch);
        EXPECT_LE(d[ch].maxDiff, MP3_MAX_DIFF) << "channel " << ch << ", worst at sample " << d[ch].worstAt;
        EXPECT_LE(d[ch].rms, MP3_MAX_RMS) << "channel " << ch;
    }
    *peak = std::max(d[0].peak, d[1].peak);
    printf("%-26s %6u %3u %7u %6d %6d %8.4f", name, rate, channels, ours.frames, d[0].peak, d[0].maxDiff,
           d[0].rms);
    if (channels == 2)
        printf(" %6d %6d %8.4f", d[1].peak, d[1].maxDiff, d[1].rms);
    printf("\n");
}

TEST(Mp3Reference, EveryLameStreamMatchesTheReferenceDecoder) {
    PrintHeading();
    for (const Fixture &f : s_fixtures) {
        int peak = 0;
        CompareWithReference(f.name, ReadFixture(f.name), f.rate, f.channels, &peak);
    }
}

// The frame writer's streams of what lame does not write: intensity stereo
// by the MPEG-1 and MPEG-2 rules (long and short blocks), mixed blocks,
// the linbits tables with 15 and their largest values, quadruple table B,
// saturation, silence and a CRC.
TEST(Mp3Reference, EveryWriterStreamMatchesTheReferenceDecoder) {
    const Fixture streams[] = {
        {"intensity_mpeg1", 44100, 2}, {"intensity_mpeg2", 22050, 2}, {"mixed_mpeg1", 44100, 1},
        {"mixed_mpeg2", 22050, 1},     {"linbits", 44100, 1},         {"count1_table_b", 44100, 1},
        {"saturate", 44100, 1},        {"tone", 44100, 1},            {"silence", 44100, 1},
        {"stereo_crc", 44100, 2},
    };
    PrintHeading();
    for (const Fixture &f : streams) {
        int peak = 0;
        CompareWithReference(f.name, mp3write::SampleStream(f.name), f.rate, f.channels, &peak);
        // Each is loud enough for the comparison to mean something.
        if (std::string(f.name) == "silence")
            EXPECT_EQ(peak, 0);
        else
            EXPECT_GT(peak, 4000) << f.name;
    }
}

// Level in dB of the channel's RMS and the frequency of its largest spectral
// peak below 4 kHz (a plain DFT over the middle of the stream, where lame's
// start-up and the synthesis delay are past).
struct Properties {
    double rmsDb;
    double peakHz;
};

Properties Measure(const std::vector<i16> &pcm, u32 channels, u32 channel, u32 rate) {
    const size_t frames = pcm.size() / channels;
    const size_t start = frames / 4;
    const size_t count = frames / 2;
    double sum = 0.0;
    for (size_t i = 0; i < count; ++i) {
        const double v = pcm[(start + i) * channels + channel];
        sum += v * v;
    }
    Properties p;
    p.rmsDb = 10.0 * std::log10(sum / (double)count + 1e-9);
    double best = -1.0;
    p.peakHz = 0.0;
    for (u32 hz = 50; hz < rate / 2 && hz < 4000; hz += 10) {
        std::complex<double> acc = 0.0;
        for (size_t i = 0; i < count; ++i) {
            const double phase = -2.0 * M_PI * hz * (double)i / rate;
            acc += (double)pcm[(start + i) * channels + channel] * std::complex<double>(std::cos(phase), std::sin(phase));
        }
        if (std::abs(acc) > best) {
            best = std::abs(acc);
            p.peakHz = hz;
        }
    }
    return p;
}

// A full-scale sine comes out at full scale: its level is that of the source
// tone (amplitude 32767) within 0.5 dB and its peaks come within 0.5 dB of
// the 16-bit limit (lame keeps a little headroom).
// The window's scale and the matrixing together set this level.
TEST(Mp3Reference, FullScaleSineReachesFullScale) {
    const Decoded ours = DecodeOurs(ReadFixture("s44_full_sine.mp3"));
    ASSERT_EQ(ours.opened, 1);
    const Properties p = Measure(ours.pcm, 1, 0, 44100);
    const double expected = 20.0 * std::log10(32767.0 / std::sqrt(2.0));
    EXPECT_NEAR(p.rmsDb, expected, 0.5);
    EXPECT_NEAR(p.peakHz, 1000.0, 10.0);
    int peak = 0;
    for (i16 v : ours.pcm)
        peak = std::max(peak, std::abs((int)v));
    printf("full-scale sine: level %.2f dB (source %.2f dB), peak %d\n", p.rmsDb, expected, peak);
    EXPECT_GE(peak, 31000);
}

} // namespace
