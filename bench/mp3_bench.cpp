// The MP3 decoder beside libmpg123 on the same streams, 16-bit output both.
// BM_Mp3DecodeVsMpg123 decodes each stream whole with ours, with libmpg123's
// portable decoder ("generic") and with the decoder libmpg123 picks for this
// processor, in turn, keeping each one's fastest pass. It reports our frames
// per second and "vs_generic" and "vs_fastest", their time over ours (above
// 1: ours is faster); the label names the fastest decoder.
//
// The streams are the decoder tests' lame streams: 44100 Hz joint stereo at
// 128 kbit/s (tones), joint stereo with transients (short blocks), VBR,
// 48000 Hz stereo at 192 kbit/s, and 22050 Hz joint stereo at 64 kbit/s.
#include <benchmark/benchmark.h>

#include <mpg123.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/sound/mp3/mp3.h"

namespace {

const char *const s_streams[] = {"s44_joint_128.mp3", "s44_joint_trans.mp3", "s44_joint_vbr.mp3",
                                 "s48_stereo_192.mp3", "s22_joint_64.mp3"};

std::vector<u8> ReadStream(const char *name) {
    std::vector<u8> out;
    const std::string path = std::string(VX_MP3_DATA_DIR) + "/" + name;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return out;
    u8 buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0)
        out.insert(out.end(), buffer, buffer + n);
    fclose(f);
    return out;
}

// Decodes the stream whole with ours; returns the frames decoded.
u32 DecodeOurs(Mp3State *mp, const std::vector<u8> &bytes, u8 *pcm) {
    Mp3Open(mp, bytes.data(), (u32)bytes.size(), nullptr);
    u32 frames = 0;
    for (;;) {
        u8 *dst = pcm;
        u32 left = MP3_FRAME_PCM_MAX;
        if (Mp3Decode(mp, &dst, &left) != 1)
            return frames;
        benchmark::DoNotOptimize(pcm[0]);
        ++frames;
    }
}

mpg123_handle *NewReference(const char *decoder) {
    int err = 0;
    mpg123_handle *mh = mpg123_new(decoder, &err);
    mpg123_param(mh, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    mpg123_format_none(mh);
    const long *rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i)
        mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    return mh;
}

// Decodes the stream whole with libmpg123 from memory; returns the frames.
u32 DecodeReference(mpg123_handle *mh, const std::vector<u8> &bytes) {
    mpg123_open_feed(mh);
    mpg123_feed(mh, bytes.data(), bytes.size());
    u32 frames = 0;
    for (;;) {
        off_t number = 0;
        unsigned char *audio = nullptr;
        size_t done = 0;
        const int result = mpg123_decode_frame(mh, &number, &audio, &done);
        if (result == MPG123_OK && done) {
            benchmark::DoNotOptimize(audio[0]);
            ++frames;
        } else if (result != MPG123_NEW_FORMAT && result != MPG123_OK) {
            break;
        }
    }
    mpg123_close(mh);
    return frames;
}

template <typename Fn> std::chrono::steady_clock::duration Time(Fn fn) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::steady_clock::now() - start;
}

void BM_Mp3DecodeVsMpg123(benchmark::State &state) {
    const std::vector<u8> bytes = ReadStream(s_streams[state.range(0)]);
    if (bytes.empty()) {
        state.SkipWithError("the stream is missing");
        return;
    }
    Mp3Startup();
    static Mp3State s_mp;
    static u8 s_pcm[MP3_FRAME_PCM_MAX];
    mpg123_handle *generic = NewReference("generic");
    mpg123_handle *fastest = NewReference(nullptr);
    using Duration = std::chrono::steady_clock::duration;
    Duration ours = Duration::max(), portable = Duration::max(), best = Duration::max();
    u32 oursFrames = 0, genericFrames = 0, fastestFrames = 0;
    for (auto _ : state) {
        ours = std::min(ours, Time([&] { oursFrames = DecodeOurs(&s_mp, bytes, s_pcm); }));
        portable = std::min(portable, Time([&] { genericFrames = DecodeReference(generic, bytes); }));
        best = std::min(best, Time([&] { fastestFrames = DecodeReference(fastest, bytes); }));
    }
    // libmpg123 keeps the last frame until it sees the next header.
    if (!oursFrames || genericFrames + 1 < oursFrames || fastestFrames + 1 < oursFrames)
        state.SkipWithError("the decoders decoded different streams");
    state.SetLabel(std::string(s_streams[state.range(0)]) + ", fastest: " + mpg123_current_decoder(fastest));
    state.counters["frames_per_s"] = (double)oursFrames / std::chrono::duration<double>(ours).count();
    state.counters["vs_generic"] = (double)portable.count() / (double)ours.count();
    state.counters["vs_fastest"] = (double)best.count() / (double)ours.count();
    mpg123_delete(generic);
    mpg123_delete(fastest);
}

BENCHMARK(BM_Mp3DecodeVsMpg123)->DenseRange(0, 4)->MinTime(0.5);

} // namespace
