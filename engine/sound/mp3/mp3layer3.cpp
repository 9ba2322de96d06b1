// A granule's spectral lines: scale factors, Huffman decoding of the big
// values and quadruples, requantisation, mid/side and intensity stereo, and
// alias reduction (ISO/IEC 11172-3 and 13818-3).
#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/mem.h"
#include "engine/sound/mp3/mp3int.h"
#include "engine/sound/mp3/mp3tables.h"

namespace {

constexpr float MP3_SQRT_HALF = 0.70710677f;
// Long scale-factor bands below line 36 in a mixed block.
constexpr u32 MP3_MIXED_LONG_BANDS_1 = 8;
constexpr u32 MP3_MIXED_LONG_BANDS_2 = 6;
// The intensity position that means "no intensity for this band".
constexpr u32 MP3_INTENSITY_ILLEGAL = 7;

bool Mp3IsShort(const Mp3GranuleInfo &gi) {
    return gi.windowSwitching && gi.blockType == 2;
}

// MPEG-1 scale factors; a long block's band group whose scfsi bit is set
// takes granule 0's values in granule 1.
void Mp3ReadScaleFactors1(Mp3State *mp, Mp3Bits *bits, u32 gr, u32 ch) {
    const Mp3GranuleInfo &gi = mp->granule[gr][ch];
    Mp3ScaleFactors &sf = mp->scale[gr][ch];
    const u32 slen1 = MP3_SLEN[0][gi.scalefacCompress];
    const u32 slen2 = MP3_SLEN[1][gi.scalefacCompress];
    if (Mp3IsShort(gi)) {
        MemZero(&sf, sizeof(sf));
        u32 band = 0;
        if (gi.mixedBlock) {
            for (; band < MP3_MIXED_LONG_BANDS_1; ++band)
                sf.l[band] = (u8)Mp3BitsGet(bits, slen1);
            band = 3;
        }
        for (; band < 12; ++band)
            for (u32 w = 0; w < 3; ++w)
                sf.s[band][w] = (u8)Mp3BitsGet(bits, band < 6 ? slen1 : slen2);
        return;
    }
    static const u8 s_groups[5] = {0, 6, 11, 16, 21};
    for (u32 g = 0; g < 4; ++g) {
        const bool shared = gr == 1 && ((mp->scfsi[ch] >> (3 - g)) & 1);
        for (u32 band = s_groups[g]; band < s_groups[g + 1]; ++band)
            sf.l[band] = shared ? mp->scale[0][ch].l[band] : (u8)Mp3BitsGet(bits, g < 2 ? slen1 : slen2);
    }
    sf.l[21] = 0;
    MemZero(sf.s, sizeof(sf.s));
}

// MPEG-2 and 2.5 scale factors: the widths and counts follow from
// scalefac_compress, halved in range for the right channel of intensity
// stereo; the highest range sets the pre-emphasis.
void Mp3ReadScaleFactors2(Mp3State *mp, Mp3Bits *bits, u32 ch) {
    Mp3GranuleInfo &gi = mp->granule[0][ch];
    Mp3ScaleFactors &sf = mp->scale[0][ch];
    const u32 sfc = gi.scalefacCompress;
    u32 slen[4];
    u32 table;
    const bool intensityRight =
        ch == 1 && mp->header.mode == MP3_MODE_JOINT && (mp->header.modeExtension & MP3_EXT_INTENSITY);
    gi.preflag = 0;
    if (!intensityRight) {
        if (sfc < 400) {
            slen[0] = (sfc >> 4) / 5;
            slen[1] = (sfc >> 4) % 5;
            slen[2] = (sfc & 15) >> 2;
            slen[3] = sfc & 3;
            table = 0;
        } else if (sfc < 500) {
            const u32 s = sfc - 400;
            slen[0] = (s >> 2) / 5;
            slen[1] = (s >> 2) % 5;
            slen[2] = s & 3;
            slen[3] = 0;
            table = 1;
        } else {
            const u32 s = sfc - 500;
            slen[0] = s / 3;
            slen[1] = s % 3;
            slen[2] = 0;
            slen[3] = 0;
            table = 2;
            gi.preflag = 1;
        }
    } else {
        const u32 isc = sfc >> 1;
        if (isc < 180) {
            slen[0] = isc / 36;
            slen[1] = (isc % 36) / 6;
            slen[2] = (isc % 36) % 6;
            slen[3] = 0;
            table = 3;
        } else if (isc < 244) {
            const u32 s = isc - 180;
            slen[0] = (s % 64) >> 4;
            slen[1] = (s % 16) >> 2;
            slen[2] = s % 4;
            slen[3] = 0;
            table = 4;
        } else {
            const u32 s = isc - 244;
            slen[0] = s / 3;
            slen[1] = s % 3;
            slen[2] = 0;
            slen[3] = 0;
            table = 5;
        }
    }
    const u32 kind = Mp3IsShort(gi) ? (gi.mixedBlock ? 2 : 1) : 0;
    u8 values[40];
    u32 count = 0;
    for (u32 g = 0; g < 4; ++g)
        for (u32 i = 0; i < MP3_LSF_NR_OF_SFB[table][kind][g]; ++i)
            values[count++] = (u8)Mp3BitsGet(bits, slen[g]);
    MemZero(&sf, sizeof(sf));
    if (kind == 0) {
        for (u32 band = 0; band < count && band < 21; ++band)
            sf.l[band] = values[band];
    } else if (kind == 1) {
        for (u32 i = 0; i < count && i < 36; ++i)
            sf.s[i / 3][i % 3] = values[i];
    } else {
        for (u32 band = 0; band < MP3_MIXED_LONG_BANDS_2; ++band)
            sf.l[band] = values[band];
        for (u32 i = MP3_MIXED_LONG_BANDS_2; i < count && i < MP3_MIXED_LONG_BANDS_2 + 27; ++i) {
            const u32 k = i - MP3_MIXED_LONG_BANDS_2;
            sf.s[3 + k / 3][k % 3] = values[i];
        }
    }
}

// Decodes one value's linbits and sign from the cache.
inline float Mp3HuffValue(Mp3Bits *bits, u32 value, u32 linbits, const float *pow43) {
    if (value == 15 && linbits) {
        value += Mp3BitsPeek(bits, linbits);
        Mp3BitsSkip(bits, linbits);
    }
    if (!value)
        return 0.0f;
    const u32 sign = Mp3BitsPeek(bits, 1);
    Mp3BitsSkip(bits, 1);
    return sign ? -pow43[value] : pow43[value];
}

// Huffman-decodes the big values and the quadruples of a granule into
// unscaled lines (sign times |v|^(4/3)); returns the count of decoded lines
// and sets *nonzeroEnd past the last non-zero one.
u32 Mp3DecodeHuffman(Mp3Bits *bits, const Mp3GranuleInfo &gi, const u16 *longBands, const u16 *shortBands, u32 end, float *xr,
                     u32 *nonzeroEnd) {
    const Mp3Tables &t = s_mp3Tables;
    u32 bigEnd = gi.bigValues * 2;
    if (bigEnd > MP3_GRANULE_LINES)
        bigEnd = MP3_GRANULE_LINES;
    u32 bounds[3];
    if (!gi.windowSwitching) {
        const u32 r1 = gi.region0Count + 1;
        const u32 r2 = gi.region0Count + gi.region1Count + 2;
        bounds[0] = longBands[r1 < 22 ? r1 : 22];
        bounds[1] = longBands[r2 < 22 ? r2 : 22];
    } else {
        // Region 1 starts at short band 3 (line 36; 72 at 8000 Hz) in a short
        // block, at long band 8 otherwise; region 2 is empty.
        bounds[0] = gi.blockType == 2 && !gi.mixedBlock ? 3 * shortBands[3] : longBands[8];
        bounds[1] = MP3_GRANULE_LINES;
    }
    bounds[2] = bigEnd;
    for (u32 r = 0; r < 2; ++r)
        if (bounds[r] > bigEnd)
            bounds[r] = bigEnd;
    if (bounds[1] < bounds[0])
        bounds[1] = bounds[0];

    u32 i = 0;
    u32 last = 0;
    for (u32 r = 0; r < 3; ++r) {
        const u32 stop = bounds[r];
        const Mp3HuffDecoder &dec = t.huff[gi.tableSelect[r]];
        if (!dec.tree) {
            for (; i < stop; ++i)
                xr[i] = 0.0f;
            continue;
        }
        const u32 linbits = dec.linbits;
        for (; i < stop; i += 2) {
            // One pair takes at most 19 + 2 x (13 + 1) bits.
            Mp3BitsRefill(bits);
            const Mp3HuffEntry &entry = dec.lookup[Mp3BitsPeek(bits, 8)];
            u32 value;
            if (entry.length <= 8) {
                Mp3BitsSkip(bits, entry.length);
                value = entry.value;
            } else {
                const u32 index = Mp3BitsPeek(bits, 8 + entry.subBits) & ((1u << entry.subBits) - 1);
                const Mp3HuffEntry &second = dec.second[entry.sub + index];
                Mp3BitsSkip(bits, second.length);
                value = second.value;
            }
            const float x = Mp3HuffValue(bits, value & 15, linbits, t.pow43);
            const float y = Mp3HuffValue(bits, value >> 4, linbits, t.pow43);
            xr[i] = x;
            xr[i + 1] = y;
            if (y != 0.0f)
                last = i + 2;
            else if (x != 0.0f)
                last = i + 1;
        }
    }

    // Quadruples while the granule has bits left; one that starts before the
    // end stays whole.
    const Mp3HuffDecoder &quad = t.quad[gi.count1Table];
    while (i < MP3_GRANULE_LINES && bits->pos < end) {
        if (bits->count < 16)
            Mp3BitsRefill(bits);
        const Mp3HuffEntry &entry = quad.lookup[Mp3BitsPeek(bits, 8)];
        Mp3BitsSkip(bits, entry.length);
        for (u32 k = 0; k < 4; ++k) {
            float v = 0.0f;
            if ((entry.value >> (3 - k)) & 1) {
                v = Mp3BitsPeek(bits, 1) ? -1.0f : 1.0f;
                Mp3BitsSkip(bits, 1);
                last = i + k + 1;
            }
            // Values of a quadruple that runs past the granule are dropped.
            if (i + k < MP3_GRANULE_LINES)
                xr[i + k] = v;
        }
        i += 4;
    }
    if (i > MP3_GRANULE_LINES)
        i = MP3_GRANULE_LINES;
    if (last > i)
        last = i;
    for (u32 k = i; k < MP3_GRANULE_LINES; ++k)
        xr[k] = 0.0f;
    *nonzeroEnd = last;
    return i;
}

// Scales the lines of one band by 2^(q / 4).
inline void Mp3ScaleLines(float *xr, u32 start, u32 stop, i32 q) {
    if (q < MP3_GAIN_MIN)
        q = MP3_GAIN_MIN;
    if (q > MP3_GAIN_MAX)
        q = MP3_GAIN_MAX;
    const float f = s_mp3Tables.gain[q - MP3_GAIN_MIN];
    for (u32 i = start; i < stop; ++i)
        xr[i] *= f;
}

// Requantisation: the global gain, the scale factors with pre-emphasis for
// long bands, the subblock gain for short bands; lines in decoded order.
void Mp3Requantize(const Mp3GranuleInfo &gi, const Mp3ScaleFactors &sf, const u16 *longBands,
                   const u16 *shortBands, float *xr, u32 decoded) {
    const i32 global = (i32)gi.globalGain - 210;
    const i32 step = 2 * (1 + (i32)gi.scalefacScale);
    const bool isShort = Mp3IsShort(gi);
    const u32 longEnd = isShort ? (gi.mixedBlock ? 36 : 0) : MP3_GRANULE_LINES;
    for (u32 band = 0; band < 22 && longBands[band] < longEnd && longBands[band] < decoded; ++band) {
        const u32 stop = longBands[band + 1] < decoded ? longBands[band + 1] : decoded;
        const i32 factor = (i32)sf.l[band] + (i32)(gi.preflag * MP3_PRETAB[band]);
        Mp3ScaleLines(xr, longBands[band], stop, global - step * factor);
    }
    if (!isShort)
        return;
    for (u32 band = gi.mixedBlock ? 3 : 0; band < 13; ++band) {
        const u32 width = shortBands[band + 1] - shortBands[band];
        for (u32 w = 0; w < 3; ++w) {
            const u32 start = 3 * shortBands[band] + w * width;
            if (start >= decoded)
                return;
            const u32 stop = start + width < decoded ? start + width : decoded;
            Mp3ScaleLines(xr, start, stop, global - 8 * (i32)gi.subblockGain[w] - step * (i32)sf.s[band][w]);
        }
    }
}

void Mp3MidSide(float xr[2][MP3_GRANULE_LINES], u32 start, u32 stop) {
    for (u32 i = start; i < stop; ++i) {
        const float m = xr[0][i];
        const float s = xr[1][i];
        xr[0][i] = (m + s) * MP3_SQRT_HALF;
        xr[1][i] = (m - s) * MP3_SQRT_HALF;
    }
}

// Joint stereo of one band of lines [start, stop): intensity with a legal
// position at or above the bound, otherwise mid/side when it is on.
struct Mp3StereoBand {
    float (*xr)[MP3_GRANULE_LINES];
    bool midSide;
    u32 limit; // lines beyond are zero in both channels
    const float (*factors)[2];
    u32 positions; // legal positions are below this, except the illegal one
};

void Mp3StereoApply(const Mp3StereoBand &b, u32 start, u32 stop, bool intensity, u32 position) {
    if (stop > b.limit)
        stop = b.limit;
    if (start >= stop)
        return;
    if (intensity && position != MP3_INTENSITY_ILLEGAL && position < b.positions) {
        const float left = b.factors[position][0];
        const float right = b.factors[position][1];
        for (u32 i = start; i < stop; ++i) {
            const float x = b.xr[0][i];
            b.xr[0][i] = x * left;
            b.xr[1][i] = x * right;
        }
    } else if (b.midSide) {
        Mp3MidSide(b.xr, start, stop);
    }
}

// True when any right-channel line of [start, stop) is non-zero.
bool Mp3AnyNonzero(const float *xr, u32 start, u32 stop) {
    for (u32 i = start; i < stop; ++i)
        if (xr[i] != 0.0f)
            return true;
    return false;
}

void Mp3JointStereo(Mp3State *mp, float xr[2][MP3_GRANULE_LINES], u32 gr, u32 limit, u32 rightNonzeroEnd) {
    const u32 ext = mp->header.modeExtension;
    Mp3StereoBand b;
    b.xr = xr;
    b.midSide = (ext & MP3_EXT_MID_SIDE) != 0;
    b.limit = limit;
    if (!(ext & MP3_EXT_INTENSITY)) {
        if (b.midSide)
            Mp3MidSide(xr, 0, limit);
        return;
    }
    const Mp3Tables &t = s_mp3Tables;
    const Mp3GranuleInfo &gi = mp->granule[gr][1];
    const Mp3ScaleFactors &sf = mp->scale[gr][1];
    if (mp->header.version1) {
        b.factors = t.intensity1;
        b.positions = 7;
    } else {
        b.factors = t.intensity2[gi.scalefacCompress & 1];
        b.positions = 32;
    }
    const u16 *longBands = Mp3GetLongBands(mp->rateTable);
    const u16 *shortBands = Mp3GetShortBands(mp->rateTable);

    if (!Mp3IsShort(gi)) {
        // Intensity starts at the band above the right channel's last
        // non-zero line; band 21 has no position of its own.
        u32 bound = 0;
        while (bound < 22 && longBands[bound] < rightNonzeroEnd)
            ++bound;
        for (u32 band = 0; band < 22; ++band)
            Mp3StereoApply(b, longBands[band], longBands[band + 1], band >= bound,
                           band < 21 ? sf.l[band] : MP3_INTENSITY_ILLEGAL);
        return;
    }

    // Short bands: the bound is found per window.
    const u32 firstShort = gi.mixedBlock ? 3 : 0;
    u32 shortBound[3];
    bool anyShort = false;
    for (u32 w = 0; w < 3; ++w) {
        shortBound[w] = firstShort;
        for (u32 band = 13; band-- > firstShort;) {
            const u32 width = shortBands[band + 1] - shortBands[band];
            const u32 start = 3 * shortBands[band] + w * width;
            if (Mp3AnyNonzero(xr[1], start, start + width)) {
                shortBound[w] = band + 1;
                anyShort = true;
                break;
            }
        }
    }
    if (gi.mixedBlock) {
        const u32 longCount = mp->header.version1 ? MP3_MIXED_LONG_BANDS_1 : MP3_MIXED_LONG_BANDS_2;
        u32 longBound = longCount;
        if (!anyShort) {
            longBound = 0;
            for (u32 band = longCount; band-- > 0;) {
                if (Mp3AnyNonzero(xr[1], longBands[band], longBands[band + 1])) {
                    longBound = band + 1;
                    break;
                }
            }
        }
        for (u32 band = 0; band < longCount; ++band)
            Mp3StereoApply(b, longBands[band], longBands[band + 1], band >= longBound, sf.l[band]);
    }
    for (u32 band = firstShort; band < 13; ++band) {
        const u32 width = shortBands[band + 1] - shortBands[band];
        for (u32 w = 0; w < 3; ++w) {
            const u32 start = 3 * shortBands[band] + w * width;
            Mp3StereoApply(b, start, start + width, band >= shortBound[w],
                           band < 12 ? sf.s[band][w] : MP3_INTENSITY_ILLEGAL);
        }
    }
}

// The standard's eight butterflies across each subband boundary below
// `extent` (lines beyond it are zero).
void Mp3AliasReduce(float *xr, u32 extent) {
    const Mp3Tables &t = s_mp3Tables;
    for (u32 sb = 1; sb < 32 && 18 * sb < extent + 8; ++sb) {
        float *hi = xr + 18 * sb;
        for (u32 i = 0; i < 8; ++i) {
            const float bu = hi[-1 - (i32)i];
            const float bd = hi[i];
            hi[-1 - (i32)i] = bu * t.aliasCs[i] - bd * t.aliasCa[i];
            hi[i] = bd * t.aliasCs[i] + bu * t.aliasCa[i];
        }
    }
}

} // namespace

void Mp3DecodeLines(Mp3State *mp, u32 gr, float xr[2][MP3_GRANULE_LINES]) {
    ASSERT(gr < mp->granules);
    const u16 *longBands = Mp3GetLongBands(mp->rateTable);
    const u16 *shortBands = Mp3GetShortBands(mp->rateTable);
    u32 nonzeroEnd[2] = {0, 0};
    for (u32 ch = 0; ch < mp->channels; ++ch) {
        const Mp3GranuleInfo &gi = mp->granule[gr][ch];
        const u32 start = (u32)mp->resBitPos;
        const u32 end = start + gi.part23Length;
        Mp3Bits bits;
        Mp3BitsInit(&bits, mp->reservoir, mp->resWrite, start);
        if (mp->header.version1)
            Mp3ReadScaleFactors1(mp, &bits, gr, ch);
        else
            Mp3ReadScaleFactors2(mp, &bits, ch);
        const u32 decoded = Mp3DecodeHuffman(&bits, gi, longBands, shortBands, end, xr[ch], &nonzeroEnd[ch]);
        Mp3Requantize(mp->granule[gr][ch], mp->scale[gr][ch], longBands, shortBands, xr[ch], decoded);
        mp->decodedLines[ch] = decoded;
        mp->resBitPos = (i32)end;
    }

    u32 extent = mp->decodedLines[0];
    if (mp->channels == 2) {
        if (mp->decodedLines[1] > extent)
            extent = mp->decodedLines[1];
        if (mp->header.mode == MP3_MODE_JOINT)
            Mp3JointStereo(mp, xr, gr, extent, nonzeroEnd[1]);
    }
    for (u32 ch = 0; ch < mp->channels; ++ch)
        if (!Mp3IsShort(mp->granule[gr][ch]))
            Mp3AliasReduce(xr[ch], extent);
}
