// The frame writer's sample streams: what encoders seldom write, and streams
// broken on purpose. Each stays clear of the few places where decoders may
// choose differently (the highest scale-factor band of intensity stereo and
// the lines around the first subband boundary of a mixed block), so that any
// standard decoder gives the same sound for the sound ones.
#include "tools/mp3write/mp3write.h"

#include "engine/sound/mp3/mp3tables.h"

namespace mp3write {

namespace {

// Bit-rate indexes used here.
constexpr u32 KBPS_128_MPEG1 = 9;
constexpr u32 KBPS_320_MPEG1 = 14;
constexpr u32 KBPS_64_MPEG2 = 8;

Frame Mono44(u32 bitRateIndex = KBPS_128_MPEG1) {
    Frame f;
    f.bitRateIndex = bitRateIndex;
    return f;
}

// A deterministic spread of tones that changes from granule to granule.
void Tones(Channel *c, u32 seed, u32 lowest, u32 highest, i32 amplitude) {
    u32 x = seed * 2654435761u + 12345;
    for (u32 k = 0; k < 6; ++k) {
        x = x * 1664525u + 1013904223u;
        const u32 line = lowest + (x >> 8) % (highest - lowest);
        c->values[line] = (x & 0x10000) ? amplitude : -amplitude;
    }
}

// Intensity positions cycling over the legal ones and the illegal 7.
u8 Position(u32 band, u32 frame) {
    return (u8)((band * 3 + frame) % 8);
}

std::vector<Frame> Intensity1() {
    std::vector<Frame> frames;
    for (u32 n = 0; n < 6; ++n) {
        Frame f = Mono44();
        f.mode = 1;
        f.modeExtension = n & 1 ? 3 : 1; // intensity, alone and with mid/side
        for (u32 gr = 0; gr < 2; ++gr) {
            Channel &left = f.granule[gr][0];
            Channel &right = f.granule[gr][1];
            left.globalGain = right.globalGain = 176;
            right.scalefacCompress = 13; // three bits for every band
            const bool shortBlocks = n == 3;
            if (shortBlocks) {
                left.windowSwitching = right.windowSwitching = 1;
                left.blockType = right.blockType = 2;
                // Lines by band and window; the right channel only in band 1.
                const u16 *bands = Mp3GetShortBands(0);
                for (u32 band = 1; band < 10; ++band) {
                    const u32 width = bands[band + 1] - bands[band];
                    for (u32 w = 0; w < 3; ++w)
                        left.values[3 * bands[band] + w * width + (band + w) % width] = (i32)(3 + band % 5);
                }
                for (u32 w = 0; w < 3; ++w)
                    right.values[3 * bands[1] + w * 4 + 1] = 2;
                for (u32 band = 0; band < 12; ++band)
                    for (u32 w = 0; w < 3; ++w)
                        right.scaleShort[band][w] = Position(band + w, n);
            } else {
                Tones(&left, n * 2 + gr, 0, 330, 9);
                right.values[5] = -4;
                right.values[6] = 3;
                for (u32 band = 0; band < 21; ++band)
                    right.scaleLong[band] = Position(band, n + gr);
            }
        }
        frames.push_back(f);
    }
    return frames;
}

std::vector<Frame> Intensity2() {
    std::vector<Frame> frames;
    for (u32 n = 0; n < 6; ++n) {
        Frame f;
        f.version1 = 0;
        f.freqIndex = 0; // 22050 Hz
        f.bitRateIndex = KBPS_64_MPEG2;
        f.mode = 1;
        f.modeExtension = n & 1 ? 3 : 1;
        Channel &left = f.granule[0][0];
        Channel &right = f.granule[0][1];
        left.globalGain = right.globalGain = 176;
        // Right: intensity widths 3, 3, 3 (scalefac_compress 129 << 1), the
        // parity choosing the position base.
        right.scalefacCompress = 258 + (n & 2 ? 1 : 0);
        Tones(&left, n + 40, 0, 460, 8);
        right.values[4] = 5;
        right.values[7] = -2;
        for (u32 band = 0; band < 21; ++band)
            right.scaleLong[band] = Position(band, n);
        frames.push_back(f);
    }
    return frames;
}

// Block types long, start, mixed, mixed, stop, long.
void MixedSequence(Channel *c, u32 index, bool version1) {
    static const u32 s_types[6] = {0, 1, 2, 2, 3, 0};
    const u32 type = s_types[index % 6];
    c->windowSwitching = type != 0;
    c->blockType = type;
    c->mixedBlock = type == 2;
    if (type != 2)
        return;
    // Long part: lines clear of the first subband boundary's butterflies.
    c->values[2] = 7;
    c->values[5] = -3;
    c->values[28] = 4;
    c->values[33] = -6;
    // Short part from short band 3 (line 36), by band and window.
    for (u32 line = 36; line < 400; line += 7)
        c->values[line] = (i32)((line / 7) % 9) - 4;
    c->subblockGain[0] = 0;
    c->subblockGain[1] = 1;
    c->subblockGain[2] = 2;
    c->scalefacCompress = version1 ? 7 : 102; // widths (1, 3) / (1, 1, 1, 2)
    for (u32 band = 0; band < 8; ++band)
        c->scaleLong[band] = (u8)(band & 1);
    for (u32 band = 3; band < 12; ++band)
        for (u32 w = 0; w < 3; ++w)
            c->scaleShort[band][w] = (u8)((band + w) % 2);
}

std::vector<Frame> Mixed1() {
    std::vector<Frame> frames;
    for (u32 n = 0; n < 4; ++n) {
        Frame f = Mono44();
        for (u32 gr = 0; gr < 2; ++gr) {
            Channel &c = f.granule[gr][0];
            c.globalGain = 180;
            Tones(&c, n * 2 + gr + 80, 40, 300, 6);
            MixedSequence(&c, n * 2 + gr, true);
        }
        frames.push_back(f);
    }
    return frames;
}

std::vector<Frame> Mixed2() {
    std::vector<Frame> frames;
    for (u32 n = 0; n < 8; ++n) {
        Frame f;
        f.version1 = 0;
        f.freqIndex = 0;
        f.bitRateIndex = KBPS_64_MPEG2;
        Channel &c = f.granule[0][0];
        c.globalGain = 180;
        Tones(&c, n + 120, 40, 300, 6);
        MixedSequence(&c, n, false);
        // The long part of an MPEG-2 mixed block has six bands.
        for (u32 band = 6; band < 8; ++band)
            c.scaleLong[band] = 0;
        frames.push_back(f);
    }
    return frames;
}

// Tables 16..31: a 15 with no extra bits, and each table's largest value.
std::vector<Frame> Linbits() {
    std::vector<Frame> frames;
    for (u32 n = 0; n < 4; ++n) {
        Frame f = Mono44(KBPS_320_MPEG1);
        for (u32 gr = 0; gr < 2; ++gr) {
            const u32 k = n * 2 + gr; // 0..7
            Channel &c = f.granule[gr][0];
            c.globalGain = 140;
            c.region0Count = 7; // region 1 from line 36
            c.region1Count = 7; // region 2 from line 162
            c.tableSelect[0] = (i32)(16 + k);
            c.tableSelect[1] = (i32)(24 + k);
            c.tableSelect[2] = 13;
            static const u32 s_linbits16[8] = {1, 2, 3, 4, 6, 8, 10, 13};
            static const u32 s_linbits24[8] = {4, 5, 6, 7, 8, 9, 11, 13};
            c.values[3] = 15;
            c.values[8] = -(i32)(15 + (1u << s_linbits16[k]) - 1);
            c.values[20] = 16;
            c.values[40] = -15;
            c.values[61] = (i32)(15 + (1u << s_linbits24[k]) - 1);
            c.values[90] = 30;
            c.values[170] = 11;
            c.values[171] = -2;
        }
        frames.push_back(f);
    }
    return frames;
}

std::vector<Frame> Count1B() {
    std::vector<Frame> frames;
    for (u32 n = 0; n < 4; ++n) {
        Frame f = Mono44();
        for (u32 gr = 0; gr < 2; ++gr) {
            Channel &c = f.granule[gr][0];
            c.globalGain = 179;
            c.count1Table = 1;
            c.values[4] = 6;
            c.values[11] = -3;
            for (u32 line = 20; line < 300; ++line)
                if ((line * 7 + n + gr) % 5 < 2)
                    c.values[line] = (line + gr) & 1 ? 1 : -1;
        }
        frames.push_back(f);
    }
    return frames;
}

// Lines loud enough that the synthesis saturates.
std::vector<Frame> Saturate() {
    std::vector<Frame> frames;
    for (u32 n = 0; n < 4; ++n) {
        Frame f = Mono44();
        for (u32 gr = 0; gr < 2; ++gr) {
            Channel &c = f.granule[gr][0];
            c.globalGain = 200;
            c.values[3] = 40;
            c.values[12] = -25;
        }
        frames.push_back(f);
    }
    return frames;
}

std::vector<Frame> ToneFrames(u32 count, u32 seed) {
    std::vector<Frame> frames;
    for (u32 n = 0; n < count; ++n) {
        Frame f = Mono44();
        for (u32 gr = 0; gr < 2; ++gr) {
            Channel &c = f.granule[gr][0];
            c.globalGain = 180;
            c.values[10] = 12;
            Tones(&c, seed + n * 2 + gr, 20, 200, 3);
        }
        frames.push_back(f);
    }
    return frames;
}

Bytes Concatenate(const std::vector<Bytes> &parts) {
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

} // namespace

std::vector<Sample> SampleStreams() {
    std::vector<Sample> samples;
    samples.push_back({"intensity_mpeg1", WriteStream(Intensity1())});
    samples.push_back({"intensity_mpeg2", WriteStream(Intensity2())});
    samples.push_back({"mixed_mpeg1", WriteStream(Mixed1())});
    samples.push_back({"mixed_mpeg2", WriteStream(Mixed2())});
    samples.push_back({"linbits", WriteStream(Linbits())});
    samples.push_back({"count1_table_b", WriteStream(Count1B())});
    samples.push_back({"saturate", WriteStream(Saturate())});
    samples.push_back({"tone", WriteStream(ToneFrames(8, 1))});

    // All granules silent: no big values, no quadruples.
    samples.push_back({"silence", WriteStream(std::vector<Frame>(3, Mono44()))});

    // The first frame's main data begins 100 bytes before the stream.
    std::vector<Frame> before = ToneFrames(6, 7);
    before[0].mainDataBegin = 100;
    samples.push_back({"reservoir_before_start", WriteStream(before)});

    // A 48000 Hz frame between 44100 Hz ones.
    Frame other = Mono44();
    other.freqIndex = 1;
    samples.push_back({"rate_change", Concatenate({WriteStream(ToneFrames(4, 3)), WriteStream({other}),
                                                   WriteStream(ToneFrames(4, 5))})});

    // Big values asking for 600 lines in the first granule.
    std::vector<Frame> big = ToneFrames(2, 9);
    big[0].granule[0][0].bigValues = 300;
    big[0].granule[0][0].values[575] = 9;
    big[0].bitRateIndex = KBPS_320_MPEG1;
    samples.push_back({"big_values_past_granule", WriteStream(big)});

    // Layer II headers.
    std::vector<Frame> layer2 = ToneFrames(3, 11);
    for (Frame &f : layer2)
        f.layer = 2;
    samples.push_back({"layer2", WriteStream(layer2)});

    // Free format: bit-rate index 0, 400-byte frames.
    std::vector<Frame> free = ToneFrames(4, 13);
    for (Frame &f : free) {
        f.bitRateIndex = 0;
        f.freeBytes = 400;
    }
    samples.push_back({"free_format", WriteStream(free)});

    // CRC-protected stereo.
    std::vector<Frame> crc = ToneFrames(4, 15);
    for (Frame &f : crc) {
        f.crc = 1;
        f.mode = 0;
        for (u32 gr = 0; gr < 2; ++gr)
            f.granule[gr][1] = f.granule[gr][0];
    }
    samples.push_back({"stereo_crc", WriteStream(crc)});
    return samples;
}

Bytes SampleStream(const std::string &name) {
    for (Sample &s : SampleStreams())
        if (s.name == name)
            return s.bytes;
    return {};
}

Bytes ToneStream(u32 frames, u32 seed, bool stereo, u32 bitRateIndex) {
    std::vector<Frame> tone = ToneFrames(frames, seed);
    for (Frame &f : tone) {
        f.bitRateIndex = bitRateIndex;
        if (stereo) {
            f.mode = 0;
            for (u32 gr = 0; gr < 2; ++gr)
                f.granule[gr][1] = f.granule[gr][0];
        }
    }
    return WriteStream(tone);
}

Bytes AmpWrap(const Bytes &mp3, i32 lead, i32 trail) {
    Bytes out = {'A', 'M', 'P'};
    for (i32 value : {lead, trail})
        for (u32 i = 0; i < 4; ++i)
            out.push_back((u8)((u32)value >> (8 * i)));
    out.insert(out.end(), mp3.begin(), mp3.end());
    return out;
}

} // namespace mp3write
