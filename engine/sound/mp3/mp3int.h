// The MP3 decoder's own pieces: the process-wide tables built by Mp3Startup,
// the bit cursor over the main data, and the steps of a frame's decoding.
#pragma once

#include "engine/sound/mp3/mp3.h"

// A Huffman tree node: the next node for bit 0 and bit 1 (0: none, as the
// root is never a child), and the value of a leaf (-1 in inner nodes).
struct Mp3HuffNode {
    i16 next[2];
    i16 x;
    i16 y;
};

// Lookup by the next 8 bits: a code of at most 8 bits gives its value
// (x | y << 4, or the quadruple's four bits) and length. A longer code's
// entry has `subBits`, the depth of the tree below its first 8 bits, and the
// start of its second-level table, indexed by those next bits, whose entries
// give the value and the whole code's length.
struct Mp3HuffEntry {
    u16 value;
    u8 length;
    u8 subBits;
    u16 sub;
    u16 node; // the tree node after the first 8 bits
};

struct Mp3HuffDecoder {
    Mp3HuffEntry lookup[256];
    Mp3HuffEntry *second; // the second-level tables
    Mp3HuffNode *tree;    // null for table 0
    u32 nodes;
    u32 linbits;
};

constexpr u32 MP3_POW43_COUNT = 8208;     // |values| 0 .. 15 + 8191 and a margin
constexpr i32 MP3_GAIN_MIN = -512;         // quarter steps of the gain table
constexpr i32 MP3_GAIN_MAX = 64;

struct Mp3Tables {
    Mp3HuffDecoder huff[32];
    Mp3HuffDecoder quad[2];
    float *pow43; // n^(4/3)
    // 2^(q / 4) for q = MP3_GAIN_MIN .. MP3_GAIN_MAX.
    float gain[MP3_GAIN_MAX - MP3_GAIN_MIN + 1];
    // Windows of the 36-point transform by block type (type 2's is unused).
    alignas(16) float window36[4][36];
    alignas(16) float window12[12];
    // Cosines of the 18- and 6-point DCT-IV under the two inverse MDCTs,
    // [input][output].
    alignas(16) float dct18[18][18];
    alignas(16) float dct6[6][6];
    // Factors 1 / (2 cos) of the 32-point DCT-II's stages.
    float dctScale[31];
    // The synthesis window scaled to 16-bit output, D[i] x 32767.
    alignas(16) float synthWindow[512];
    float aliasCs[8];
    float aliasCa[8];
    // Intensity stereo factors (left, right): MPEG-1 by position 0..6; MPEG-2
    // by the scale's parity and position 0..31.
    float intensity1[7][2];
    float intensity2[2][32][2];
};

extern Mp3Tables s_mp3Tables;

// Builds the Huffman decoders and the arithmetic tables (Mp3Startup's work).
void Mp3BuildTables();
void Mp3FreeTableMemory();

// Finds the next valid frame from `start` (-1: from the read position) and
// reads its header and side information. 1 when found, 0 otherwise.
i32 Mp3FindFrame(Mp3State *mp, i32 start);
// Reads the side information from mp->side into mp->granule and mp->scfsi.
void Mp3ReadSideInfo(Mp3State *mp);
// Runs the reservoir step and decodes the frame found last into mp->pcm;
// returns the PCM bytes made (0 when the frame yields none).
u32 Mp3DecodeFrame(Mp3State *mp);

// One granule's spectral lines after scale factors, Huffman decoding,
// requantisation, stereo processing and alias reduction, read from the
// reservoir at mp->resBitPos, which then moves to the granule's end.
void Mp3DecodeLines(Mp3State *mp, u32 gr, float xr[2][MP3_GRANULE_LINES]);
// The hybrid filter bank and the polyphase synthesis of one granule's lines
// (which it changes) into `pcm`, interleaved by mp->channels.
void Mp3SynthesizeGranule(Mp3State *mp, u32 gr, float xr[2][MP3_GRANULE_LINES], i16 *pcm);

// Bit cursor over the main data, most significant bit first, reading zeros
// past its end. The cache holds `count` bits from its top bit down.
struct Mp3Bits {
    const u8 *next;
    const u8 *end;
    u64 cache;
    i32 count;
    u32 pos; // bit position of the cache's top bit
};

inline void Mp3BitsRefill(Mp3Bits *b) {
    if (b->end - b->next >= 8) {
        // Bits loaded past `count` are the following bytes' own, so loading
        // them again later changes nothing.
        const u8 *p = b->next;
        const u64 word = ((u64)p[0] << 56) | ((u64)p[1] << 48) | ((u64)p[2] << 40) | ((u64)p[3] << 32) |
                         ((u64)p[4] << 24) | ((u64)p[5] << 16) | ((u64)p[6] << 8) | (u64)p[7];
        b->cache |= word >> b->count;
        const i32 taken = (63 - b->count) >> 3;
        b->next += taken;
        b->count += taken * 8;
        return;
    }
    while (b->count <= 56) {
        const u64 byte = b->next < b->end ? *b->next++ : 0;
        b->cache |= byte << (56 - b->count);
        b->count += 8;
    }
}

inline void Mp3BitsInit(Mp3Bits *b, const u8 *data, u32 bytes, u32 bitPos) {
    const u32 byte = bitPos >> 3;
    b->next = data + (byte < bytes ? byte : bytes);
    b->end = data + bytes;
    b->cache = 0;
    b->count = 0;
    // Past the end the cursor still counts positions, reading zeros.
    b->pos = bitPos & ~7u;
    Mp3BitsRefill(b);
    const u32 skip = bitPos & 7;
    b->cache <<= skip;
    b->count -= (i32)skip;
    b->pos += skip;
}

// The next `n` bits (1..32) without consuming them; needs count >= n.
inline u32 Mp3BitsPeek(const Mp3Bits *b, u32 n) {
    return (u32)(b->cache >> (64 - n));
}

inline void Mp3BitsSkip(Mp3Bits *b, u32 n) {
    b->cache <<= n;
    b->count -= (i32)n;
    b->pos += n;
}

// Reads `n` bits (0..32), refilling as needed.
inline u32 Mp3BitsGet(Mp3Bits *b, u32 n) {
    if (!n)
        return 0;
    if (b->count < (i32)n)
        Mp3BitsRefill(b);
    const u32 value = Mp3BitsPeek(b, n);
    Mp3BitsSkip(b, n);
    return value;
}
