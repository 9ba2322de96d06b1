// The platform mixer beside libsamplerate's linear converter. Both turn 64
// looping voices (mono and stereo, at 11025 to 48000 Hz, each with its own
// gain) into one second of 44100 Hz stereo 16-bit output, 10 ms at a time:
// ours with AudioMix, the reference by converting each voice's 16-bit
// samples to floats, resampling them with SRC_LINEAR and summing them with
// the gains into 16-bit output. BM_AudioMixVsLibsamplerate keeps each one's
// fastest pass and reports our voices mixed per second and
// "vs_libsamplerate", the reference's time over ours (above 1: ours is
// faster).
#include <benchmark/benchmark.h>

#include <samplerate.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/audio/audio.h"

namespace {

// Builds a fixed set of voices and hands the same samples, rates and gains to two mixers: the
// platform's, through clips and voices created and started before timing, and a
// libsamplerate-based one held in Reference. Each benchmark iteration times one full pass of
// MIX_BLOCKS blocks through the first and then through the second. Both carry their voices'
// positions from block to block and from pass to pass, so the set-up is done once. The counters at
// the end come from the fastest pass of each.
constexpr uint32_t MIX_VOICES = 64;
constexpr uint32_t MIX_BLOCKS = 100; // one second
const uint32_t s_rates[] = {11025, 22050, 32000, 44100, 48000, 24000, 16000, 37800};

struct MixVoice {
    uint32_t channels;
    uint32_t rate;
    float gain;
    std::vector<int16_t> samples; // one second, looped
};

std::vector<MixVoice> MakeVoices() {
    std::vector<MixVoice> voices(MIX_VOICES);
    for (uint32_t v = 0; v < MIX_VOICES; ++v) {
        MixVoice &voice = voices[v];
        voice.channels = 1 + v % 2;
        // With eight rates and alternating channel counts, a given rate is always mono or always
        // stereo: 11025 comes up at v = 0, 8, 16 and so on, all even, hence mono. Each rate gets 8
        // of the 64 voices.
        voice.rate = s_rates[v % (sizeof s_rates / sizeof s_rates[0])];
        // Gains run from 1/16 down to 1/112 and add up to about 1.52 over the 64 voices. With
        // peaks of 20000 the sum can reach at most about 30420, so this set stays within 16 bits
        // even if all peaks coincide.
        voice.gain = 1.0f / (float)(1 + v % 7) / 16.0f;
        voice.samples.resize(voice.rate * voice.channels);
        for (uint32_t i = 0; i < voice.samples.size(); ++i)
            voice.samples[i] = (int16_t)(20000.0 * std::sin(0.01 * (double)(v + 1) * i));
    }
    return voices;
}

template <typename Fn> std::chrono::steady_clock::duration Time(Fn fn) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::steady_clock::now() - start;
}

// The reference: one converter per voice, fed from where its voice is.
struct Reference {
    // Keeps a reference to the voices, not a copy, so the vector must outlive this object. States
    // and positions are filled in voice order and share its index.
    explicit Reference(const std::vector<MixVoice> &voices) : m_voices(voices) {
        for (const MixVoice &voice : voices) {
            int error = 0;
            m_states.push_back(src_new(SRC_LINEAR, (int)voice.channels, &error));
            m_positions.push_back(0);
        }
        m_in.resize(2 * 2048);
        m_out.resize(2 * AUDIO_BLOCK_FRAMES);
        m_mix.resize(2 * AUDIO_BLOCK_FRAMES);
    }
    ~Reference() {
        for (SRC_STATE *state : m_states)
            src_delete(state);
    }

    void Block(int16_t *out) {
        std::fill(m_mix.begin(), m_mix.end(), 0.0f);
        for (uint32_t v = 0; v < m_voices.size(); ++v) {
            const MixVoice &voice = m_voices[v];
            const uint32_t frames = (uint32_t)voice.samples.size() / voice.channels;
            const double ratio = (double)AUDIO_RATE / voice.rate;
            // Input frames that cover one output block, plus two spare. At 11025 Hz the ratio is
            // 4, so a 441-frame block needs ceil(110.25) + 2 = 113 frames.
            const uint32_t need = (uint32_t)std::ceil(AUDIO_BLOCK_FRAMES / ratio) + 2;
            uint32_t at = m_positions[v];
            for (uint32_t i = 0; i < need; ++i) {
                for (uint32_t c = 0; c < voice.channels; ++c)
                    m_in[i * voice.channels + c] = voice.samples[at * voice.channels + c] * (1.0f / 32768.0f);
                // Wraps to the first frame at the end of the samples, so a block may straddle the
                // loop point.
                at = at + 1 < frames ? at + 1 : 0;
            }
            // Zeroing leaves end_of_input at 0, which tells the converter that more input follows
            // and that it must keep its state for the next block.
            SRC_DATA data = {};
            data.data_in = m_in.data();
            data.data_out = m_out.data();
            data.input_frames = need;
            data.output_frames = AUDIO_BLOCK_FRAMES;
            data.src_ratio = ratio;
            src_process(m_states[v], &data);
            // Advances by what the converter consumed, not by what it was offered; the unused
            // frames are offered again in the next block.
            m_positions[v] = (m_positions[v] + (uint32_t)data.input_frames_used) % frames;
            const float gain = voice.gain * 32768.0f;
            for (long i = 0; i < data.output_frames_gen; ++i) {
                const float left = data.data_out[i * voice.channels];
                // For mono, channels - 1 is 0, so left and right read the same sample.
                const float right = data.data_out[i * voice.channels + voice.channels - 1];
                m_mix[2 * i] += left * gain;
                m_mix[2 * i + 1] += right * gain;
            }
        }
        for (uint32_t i = 0; i < 2 * AUDIO_BLOCK_FRAMES; ++i) {
            const float v = std::nearbyint(m_mix[i]);
            // Clamps before the cast, because converting an out-of-range float to int16_t is
            // undefined.
            out[i] = (int16_t)(v > 32767.0f ? 32767.0f : v < -32768.0f ? -32768.0f : v);
        }
    }

    const std::vector<MixVoice> &m_voices;
    std::vector<SRC_STATE *> m_states;
    std::vector<uint32_t> m_positions;
    std::vector<float> m_in, m_out, m_mix;
};

void BM_AudioMixVsLibsamplerate(benchmark::State &state) {
    const std::vector<MixVoice> voices = MakeVoices();
    std::vector<AudioClip *> clips;
    std::vector<AudioVoice *> ours;
    for (const MixVoice &voice : voices) {
        // The size is in bytes, two per 16-bit sample, counting all channels.
        AudioClip *clip = AudioClipCreate(voice.channels, (uint32_t)voice.samples.size() * 2);
        memcpy(AudioClipData(clip), voice.samples.data(), voice.samples.size() * 2);
        AudioVoice *v = AudioVoiceCreate(clip, voice.rate);
        AudioVoiceSetGain(v, voice.gain);
        AudioVoicePlay(v, true);
        clips.push_back(clip);
        ours.push_back(v);
    }
    Reference reference(voices);
    int16_t out[2 * AUDIO_BLOCK_FRAMES];
    using Duration = std::chrono::steady_clock::duration;
    // Starting at the maximum lets the first pass replace both values.
    Duration best = Duration::max(), bestReference = Duration::max();
    for (auto _ : state) {
        best = std::min(best, Time([&] {
                            for (uint32_t b = 0; b < MIX_BLOCKS; ++b) {
                                AudioMix(out, AUDIO_BLOCK_FRAMES);
                                benchmark::DoNotOptimize(out[0]);
                            }
                        }));
        bestReference = std::min(bestReference, Time([&] {
                                     for (uint32_t b = 0; b < MIX_BLOCKS; ++b) {
                                         reference.Block(out);
                                         benchmark::DoNotOptimize(out[0]);
                                     }
                                 }));
    }
    // One unit is one voice mixed for one block: a best pass of 10 ms gives 6400 / 0.01 = 640000
    // per second.
    state.counters["voice_blocks_per_s"] =
        (double)MIX_VOICES * MIX_BLOCKS / std::chrono::duration<double>(best).count();
    state.counters["vs_libsamplerate"] = (double)bestReference.count() / (double)best.count();
    // Voices are destroyed before the clips they were created from are released.
    for (AudioVoice *v : ours)
        AudioVoiceDestroy(v);
    for (AudioClip *clip : clips)
        AudioClipRelease(clip);
}
BENCHMARK(BM_AudioMixVsLibsamplerate)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
