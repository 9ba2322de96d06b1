// The hybrid filter bank (inverse MDCTs with windows and overlap, frequency
// inversion) and the polyphase synthesis (32-point matrixing and window) of
// one granule, with 16-bit output rounded to nearest and saturated.
#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "engine/sound/mp3/mp3int.h"
#include "engine/sound/mp3/mp3tables.h"

namespace {

// DCT-II of N points, X[n] = sum x[k] cos(pi n (2k + 1) / 2N), by halving:
// sums give the even outputs, scaled differences the odd ones.
template <u32 N>
inline void Mp3Dct2(const float *in, float *out, const float *scale) {
    float a[N / 2];
    float b[N / 2];
    for (u32 k = 0; k < N / 2; ++k) {
        a[k] = in[k] + in[N - 1 - k];
        b[k] = (in[k] - in[N - 1 - k]) * scale[k];
    }
    float ea[N / 2];
    float eb[N / 2];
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
inline void Mp3Dct2<1>(const float *in, float *out, const float *) {
    out[0] = in[0];
}

// 36-point inverse MDCT of subband `in` (18 lines) with window `window`,
// overlapped: out[t] for t < 18, the second half kept in `overlap`.
void Mp3Imdct36(const float *in, const float *window, float *overlap, float *out) {
    const Mp3Tables &t = s_mp3Tables;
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

// Rounds to nearest (ties to even, the processor's default) and saturates.
inline i16 Mp3ToPcm(float v) {
    if (v > 32767.0f)
        v = 32767.0f;
    if (v < -32768.0f)
        v = -32768.0f;
    // Adding 1.5 x 2^23 leaves the rounded integer in the low mantissa bits.
    const float shifted = v + 12582912.0f;
    i32 bits;
    memcpy(&bits, &shifted, sizeof(bits));
    return (i16)(bits - 0x4B400000);
}

// One time slot of the polyphase synthesis: matrixes the 32 subband samples
// into the channel's newest slot and windows the last 16 slots into 32 PCM
// samples, written `stride` apart.
void Mp3SynthSlot(float (*ring)[64], u32 newest, const float *subbands, i16 *pcm, u32 stride) {
    const Mp3Tables &t = s_mp3Tables;
    float x[32];
    Mp3Dct2<32>(subbands, x, t.dctScale);
    // V[i] = sum S[k] cos((16 + i)(2k + 1) pi / 64) from the DCT-II outputs.
    float *v = ring[newest];
    for (u32 j = 0; j < 16; ++j) {
        v[j] = x[16 + j];
        v[32 + j] = -x[16 - j];
    }
    v[16] = 0.0f;
    for (u32 j = 17; j < 32; ++j)
        v[j] = -x[48 - j];
    v[48] = -x[0];
    for (u32 j = 49; j < 64; ++j)
        v[j] = -x[j - 48];

    alignas(16) float acc[32] = {};
    for (u32 m = 0; m < 8; ++m) {
        const float *even = ring[(newest - 2 * m) & 15];
        const float *odd = ring[(newest - 2 * m - 1) & 15] + 32;
        const float *d = t.synthWindow + 64 * m;
        for (u32 j = 0; j < 32; ++j)
            acc[j] += d[j] * even[j] + d[32 + j] * odd[j];
    }
    for (u32 j = 0; j < 32; ++j)
        pcm[j * stride] = Mp3ToPcm(acc[j]);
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
        alignas(16) float hybrid[18][32]; // [time slot][subband]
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
                hybrid[i][sb] = out[i];
        }

        for (u32 slot = 0; slot < 18; ++slot) {
            const u32 newest = (mp->synthSlot + slot + 1) & 15;
            Mp3SynthSlot(mp->synth[ch], newest, hybrid[slot], pcm + slot * 32 * channels + ch, channels);
        }
    }
    mp->synthSlot = (mp->synthSlot + 18) & 15;
}
