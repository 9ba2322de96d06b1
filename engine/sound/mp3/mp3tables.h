// The fixed tables of MPEG audio Layer III (ISO/IEC 11172-3 and 13818-3):
// Huffman code lists, scale-factor band boundaries, bit rates, sampling
// frequencies, scale-factor widths, the synthesis window and the alias
// coefficients. The decoder builds its working tables from them, and the
// frame writer in tools/ encodes with the same lists, so that a typing error
// here shows up against an outside decoder rather than cancelling out.
#pragma once

#include "base/rtl/types.h"

// A Huffman code list of one big-value table: codes and lengths of the pairs
// (x, y) for x, y in 0..size-1, x-major; code bits right-aligned.
struct Mp3HuffList {
    u32 size; // values per coordinate: 2, 3, 4, 6, 8 or 16; 0 for table 0
    const u16 *codes;
    const u8 *lengths;
};

constexpr u32 MP3_HUFF_TABLES = 32;
constexpr u32 MP3_HUFF_MAX_LENGTH = 19;

// The list of big-value table `table` (0..31); tables 4 and 14, which the
// standard leaves out, take those of 5 and 15, tables 16..23 share 16's and
// 24..31 share 24's. Table 0 has size 0.
const Mp3HuffList &Mp3GetHuffList(u32 table);
// Extra bits of a 15 in table `table` (0..31).
u32 Mp3GetLinbits(u32 table);
// The quadruple tables A (0) and B (1): codes and lengths by v << 3 | w << 2 | x << 1 | y.
const u16 *Mp3GetQuadCodes(u32 table);
const u8 *Mp3GetQuadLengths(u32 table);

// Sampling-frequency table index: 0..2 MPEG-1 (44100, 48000, 32000),
// 3..5 MPEG-2 (22050, 24000, 16000), 6..8 MPEG 2.5 (11025, 12000, 8000).
u32 Mp3GetRateTable(u32 version1, u32 mpeg25, u32 freqIndex);
u32 Mp3GetSampleRate(u32 rateTable);
// Bit rate in kbit/s of bit-rate index 0..14 (0: free format).
u32 Mp3GetBitRateKbps(u32 version1, u32 bitRateIndex);

// Scale-factor band boundaries in lines: long bands 0..22 and short bands
// 0..13 (per window), by rate table.
const u16 *Mp3GetLongBands(u32 rateTable);
const u16 *Mp3GetShortBands(u32 rateTable);

// Pre-emphasis of the long bands 0..21.
extern const u8 MP3_PRETAB[22];
// MPEG-1 slen1 and slen2 by scalefac_compress.
extern const u8 MP3_SLEN[2][16];
// MPEG-2 scale-factor counts per band group: [table][long, short, mixed][group].
extern const u8 MP3_LSF_NR_OF_SFB[6][3][4];

// The standard's synthesis window D[i] for i = 0..256 in units of 2^-16, with
// the sign of block 0 (i < 64); the rest follows from D[512 - i] and the sign
// change of every odd block of 64.
extern const i32 MP3_SYNTH_WINDOW_BASE[257];
// D[i] (i = 0..511) as the standard prints it.
double Mp3SynthWindow(u32 i);

// Alias-reduction coefficients c[i] of the standard.
extern const double MP3_ALIAS_C[8];
