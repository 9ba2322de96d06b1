// The hybrid filter bank (inverse MDCTs with windows and overlap, frequency
// inversion) and the polyphase synthesis (32-point matrixing and window) of
// one granule, with 16-bit output rounded to nearest and saturated.
#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "engine/sound/mp3/mp3int.h"
#include "engine/sound/mp3/mp3tables.h"

namespace {

// Four time slots side by side: the synthesis runs on all four at once.
typedef float Mp3Lanes __attribute__((vector_size(16)));

inline Mp3Lanes Mp3LoadLanes(const float *p) {
    Mp3Lanes v;
    memcpy(&v, p, sizeof(v));
    return v;
}

inline void Mp3StoreLanes(float *p, Mp3Lanes v) {
    memcpy(p, &v, sizeof(v));
}

// DCT-II of N points, X[n] = sum x[k] cos(pi n (2k + 1) / 2N), by halving:
// sums give the even outputs, scaled differences the odd ones.
template <u32 N>
inline void Mp3Dct2(const Mp3Lanes *in, Mp3Lanes *out, const float *scale) {
    Mp3Lanes a[N / 2];
    Mp3Lanes b[N / 2];
    for (u32 k = 0; k < N / 2; ++k) {
        a[k] = in[k] + in[N - 1 - k];
        b[k] = (in[k] - in[N - 1 - k]) * scale[k];
    }
    Mp3Lanes ea[N / 2];
    Mp3Lanes eb[N / 2];
    Mp3Dct2<N / 2>(a, ea, scale + N / 2);
    Mp3Dct2<N / 2>(b, eb, scale + N / 2);
    for (u32 n = 0; n < N / 2 - 1; ++n) {
        out[2 * n] = ea[n];
        out[2 * n + 1] = eb[n] + eb[n + 1];
    }
    out[N - 2] = ea[N / 2 - 1];
    out[N - 1] = eb[N / 2 - 1];
}

template <>
inline void Mp3Dct2<1>(const Mp3Lanes *in, Mp3Lanes *out, const float *) {
    out[0] = in[0];
}

// 36-point inverse MDCT of subband `in` (18 lines) with window `window`,
// overlapped: out[t] for t < 18, the second half kept in `overlap`.
void Mp3Imdct36(const float *in, const float *window, float *overlap, float *out) {
    const Mp3Tables &t = s_mp3Tables;
    // A subband without lines only releases its overlap.
    u32 any = 0;
    for (u32 k = 0; k < 18; ++k)
        any |= in[k] != 0.0f;
    if (!any) {
        for (u32 n = 0; n < 18; ++n) {
            out[n] = overlap[n];
            overlap[n] = 0.0f;
        }
        return;
    }
    alignas(16) float y[18] = {};
    for (u32 k = 0; k < 18; ++k) {
        const float x = in[k];
        const float *c = t.dct18[k];
        for (u32 n = 0; n < 18; ++n)
            y[n] += x * c[n];
    }
    // The 36 outputs unfold from the 18 of the DCT-IV.
    for (u32 n = 0; n < 9; ++n) {
        out[n] = y[n + 9] * window[n] + overlap[n];
        out[n + 9] = -y[17 - n] * window[n + 9] + overlap[n + 9];
        overlap[n] = -y[8 - n] * window[n + 18];
        overlap[n + 9] = -y[n] * window[n + 27];
    }
}

// Three 12-point inverse MDCTs of a short-block subband (`in` holds window
// w's six lines at 6w), overlapped into 36 samples as the standard places them.
void Mp3Imdct12(const float *in, float *overlap, float *out) {
    const Mp3Tables &t = s_mp3Tables;
    float z[36] = {};
    for (u32 w = 0; w < 3; ++w) {
        float y[6] = {};
        for (u32 k = 0; k < 6; ++k) {
            const float x = in[6 * w + k];
            for (u32 n = 0; n < 6; ++n)
                y[n] += x * t.dct6[k][n];
        }
        float *dst = z + 6 + 6 * w;
        const float *win = t.window12;
        for (u32 n = 0; n < 3; ++n) {
            dst[n] += y[n + 3] * win[n];
            dst[n + 9] += -y[n] * win[n + 9];
        }
        for (u32 n = 3; n < 9; ++n)
            dst[n] += -y[8 - n] * win[n];
    }
    for (u32 n = 0; n < 18; ++n) {
        out[n] = z[n] + overlap[n];
        overlap[n] = z[n + 18];
    }
}

typedef i32 Mp3LaneInts __attribute__((vector_size(16)));

// Saturates to the 16-bit range and rounds to nearest (ties to even, the
// processor's default): adding 1.5 x 2^23 leaves the rounded integer in the
// low mantissa bits.
inline Mp3LaneInts Mp3ToPcmLanes(Mp3Lanes v) {
    const Mp3Lanes high = {32767.0f, 32767.0f, 32767.0f, 32767.0f};
    const Mp3Lanes low = {-32768.0f, -32768.0f, -32768.0f, -32768.0f};
    v = v > high ? high : v;
    v = v < low ? low : v;
    const Mp3Lanes shifted = v + 12582912.0f;
    Mp3LaneInts bits;
    memcpy(&bits, &shifted, sizeof(bits));
    return bits - 0x4B400000;
}

// The matrixed values of a granule's slots after the 16 kept from the last
// granule, by value and then slot; two slots of room for the last group.
constexpr u32 MP3_SYNTH_HISTORY = 16;
constexpr u32 MP3_SYNTH_SLOTS = MP3_SYNTH_HISTORY + 18 + 2;

// Four time slots of the polyphase synthesis from `first` (0, 4, .. 16): the
// 32-point matrixing of their subband samples (hybrid[subband][slot]) into
// v[value][slot], then the window over each slot's last 16, giving 32 PCM
// samples a slot, written `stride` apart. Slots 18 and 19 are computed and
// dropped.
void Mp3SynthFour(float (*v)[MP3_SYNTH_SLOTS], const float (*hybrid)[20], u32 first, i16 *pcm, u32 stride) {
    const Mp3Tables &t = s_mp3Tables;
    Mp3Lanes s[32];
    for (u32 sb = 0; sb < 32; ++sb)
        s[sb] = Mp3LoadLanes(hybrid[sb] + first);
    Mp3Lanes x[32];
    Mp3Dct2<32>(s, x, t.dctScale);
    // V[i] = sum S[k] cos((16 + i)(2k + 1) pi / 64) from the DCT-II outputs.
    // Only V[0..15] and V[32..48] are kept: V[16] is 0, V[32 - j] = -V[j]
    // and V[64 - j] = V[32 + j] for j = 1..15.
    const u32 p = MP3_SYNTH_HISTORY + first;
    for (u32 j = 0; j < 16; ++j) {
        Mp3StoreLanes(v[j] + p, x[16 + j]);
        Mp3StoreLanes(v[32 + j] + p, -x[16 - j]);
    }
    Mp3StoreLanes(v[48] + p, -x[0]);

    // Output j (window D[64m + j] on the even slots' V[j], D[64m + 32 + j]
    // on the odd slots' V[32 + j]) and output 32 - j read the same values.
    const float *d = t.synthWindow;
    Mp3LaneInts outs[32];
    auto put = [&](u32 j, Mp3Lanes acc) { outs[j] = Mp3ToPcmLanes(acc); };
    Mp3Lanes acc0{};
    Mp3Lanes acc16{};
    for (u32 m = 0; m < 8; ++m) {
        acc0 += d[64 * m] * Mp3LoadLanes(v[0] + p - 2 * m) + d[64 * m + 32] * Mp3LoadLanes(v[32] + p - 2 * m - 1);
        acc16 += d[64 * m + 48] * Mp3LoadLanes(v[48] + p - 2 * m - 1);
    }
    put(0, acc0);
    put(16, acc16);
    for (u32 j = 1; j < 16; ++j) {
        Mp3Lanes low{};
        Mp3Lanes high{};
        for (u32 m = 0; m < 8; ++m) {
            const Mp3Lanes a = Mp3LoadLanes(v[j] + p - 2 * m);
            const Mp3Lanes b = Mp3LoadLanes(v[32 + j] + p - 2 * m - 1);
            low += d[64 * m + j] * a + d[64 * m + 32 + j] * b;
            high += d[64 * m + 64 - j] * b - d[64 * m + 32 - j] * a;
        }
        put(j, low);
        put(32 - j, high);
    }
    const u32 slots = first + 4 <= 18 ? 4 : 18 - first;
    for (u32 l = 0; l < slots; ++l) {
        i16 *dst = pcm + (first + l) * 32 * stride;
        for (u32 j = 0; j < 32; ++j)
            dst[j * stride] = (i16)outs[j][l];
    }
}

bool Mp3IsShortBlock(const Mp3GranuleInfo &gi) {
    return gi.windowSwitching && gi.blockType == 2;
}

} // namespace

void Mp3SynthesizeGranule(Mp3State *mp, u32 gr, float xr[2][MP3_GRANULE_LINES], i16 *pcm) {
    const Mp3Tables &t = s_mp3Tables;
    const u32 channels = mp->channels;

    // Subbands above the last decoded line only release their overlap. Alias
    // reduction carries the top eight lines of the last decoded subband into
    // the eight lowest of the next, so that subband counts as decoded too.
    u32 limit = 0;
    for (u32 ch = 0; ch < channels; ++ch) {
        const Mp3GranuleInfo &gi = mp->granule[gr][ch];
        u32 used = (mp->decodedLines[ch] + 7) / 18 + 1;
        if (used > 32)
            used = 32;
        if (Mp3IsShortBlock(gi))
            used = 32;
        if (used > limit)
            limit = used;
    }

    const u16 *shortBands = Mp3GetShortBands(mp->rateTable);
    for (u32 ch = 0; ch < channels; ++ch) {
        const Mp3GranuleInfo &gi = mp->granule[gr][ch];
        float *lines = xr[ch];
        alignas(16) float hybrid[32][20]; // [subband][time slot], two slots spare
        float out[18];

        // Short lines move from band-and-window order into window order, six
        // lines per subband and window.
        alignas(16) float reordered[MP3_GRANULE_LINES];
        const bool isShort = Mp3IsShortBlock(gi);
        if (isShort) {
            const u32 first = gi.mixedBlock ? 3 : 0;
            for (u32 band = first; band < 13; ++band) {
                const u32 start = shortBands[band];
                const u32 width = shortBands[band + 1] - start;
                const float *src = lines + 3 * start;
                for (u32 w = 0; w < 3; ++w)
                    for (u32 i = 0; i < width; ++i) {
                        const u32 f = start + i;
                        reordered[18 * (f / 6) + 6 * w + f % 6] = src[w * width + i];
                    }
            }
        }

        for (u32 sb = 0; sb < 32; ++sb) {
            float *overlap = mp->overlap[ch][sb];
            if (sb >= limit) {
                for (u32 i = 0; i < 18; ++i) {
                    out[i] = overlap[i];
                    overlap[i] = 0.0f;
                }
            } else if (isShort && !(gi.mixedBlock && sb < 2)) {
                Mp3Imdct12(reordered + 18 * sb, overlap, out);
            } else {
                const u32 type = isShort ? 0 : gi.blockType;
                Mp3Imdct36(lines + 18 * sb, t.window36[type], overlap, out);
            }
            if (sb & 1)
                for (u32 i = 1; i < 18; i += 2)
                    out[i] = -out[i];
            for (u32 i = 0; i < 18; ++i)
                hybrid[sb][i] = out[i];
            hybrid[sb][18] = hybrid[sb][19] = 0.0f;
        }

        // The kept slots, the granule's 18, and the 16 newest kept again
        // (values 0..15 and 32..48).
        alignas(16) float v[64][MP3_SYNTH_SLOTS];
        for (u32 j = 0; j < 49; j = j == 15 ? 32 : j + 1)
            memcpy(v[j], mp->synth[ch][j], sizeof(mp->synth[ch][j]));
        for (u32 first = 0; first < 18; first += 4)
            Mp3SynthFour(v, hybrid, first, pcm + ch, channels);
        for (u32 j = 0; j < 49; j = j == 15 ? 32 : j + 1)
            memcpy(mp->synth[ch][j], v[j] + 18, sizeof(mp->synth[ch][j]));
    }
}
