// Canonical Huffman codes of the terrain's height stream: the table as the
// stream carries it (code-length counts, then the coded symbols ordered by
// length) and the decoder built from it. Codes of up to 8 bits decode with
// one look-up on the next 8 bits of the stream; longer ones are matched one
// bit at a time from length 9 on.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "engine/map/terrain/trnbitstore.h"

// The longest code a table may declare.
constexpr u32 TERRAIN_HUFF_LENGTH_LIMIT = 31;
// The height stream's tables: 1024 symbols, codes of at most 18 bits,
// count fields whose width the table gives in 8 bits.
constexpr u32 TERRAIN_HEIGHT_SYMBOLS = 1024;
constexpr u32 TERRAIN_HEIGHT_MAX_LENGTH = 18;
constexpr u32 TERRAIN_HEIGHT_COUNT_WIDTH_BITS = 8;

namespace ITerrain {

struct HuffTable {
    u32 symbolCount;
    u32 total;     // coded symbols: the sum of the counts
    u32 maxLength; // the longest code
    u32 counts[TERRAIN_HUFF_LENGTH_LIMIT + 1]; // codes of each length; counts[0] is 0
    CArray<u32> symbols{64};                   // by code length, then in code order
};

// One coded symbol.
struct HuffNode {
    u32 symbol;
    u32 code;
    u32 length;
};

struct HuffDecoder {
    const HuffTable *table;
    CArray<HuffNode> nodes{64}; // one per coded symbol, in table order
    u32 firstIndex[TERRAIN_HUFF_LENGTH_LIMIT + 1]; // per length: index in symbols of its first symbol
    u32 firstCode[TERRAIN_HUFF_LENGTH_LIMIT + 1];  // per length: the code of that symbol
    u32 lastCode[TERRAIN_HUFF_LENGTH_LIMIT + 1];   // per length: its last code, 0xFFFFFFFF without codes
    u32 shortSymbols[256]; // by the next 8 bits: the symbol of a code of 1 to 8 bits
    u32 shortLengths[256]; // by the next 8 bits: that code's length, 0 for none
};

} // namespace ITerrain

// An empty table of `symbolCount` symbols and codes of at most `maxLength`
// bits.
void TerrainHuffTableInit(ITerrain::HuffTable *table, u32 symbolCount, u32 maxLength);
// Reads a table from the stream: a count-width field of `countWidthBits`
// bits giving the width w + 1 of the count fields, the count of each length,
// then the coded symbols. False when the counts run past the end of the data
// or do not form a prefix code the decoder can hold: count fields wider than
// 31 bits, more coded symbols than the alphabet has, or more codes than
// their lengths leave room for.
bool TerrainHuffTableRead(ITerrain::HuffTable *table, ITerrain::BitReader *reader, u32 countWidthBits);
// The canonical code of the table (shorter codes first, each length's codes
// consecutive) and its look-up arrays.
void TerrainHuffDecoderBuild(ITerrain::HuffDecoder *decoder, const ITerrain::HuffTable *table);
// The next symbol of the stream; bits that match no code decode as symbol 0
// (having consumed 8 bits and one more for every longer length).
u32 TerrainHuffDecode(const ITerrain::HuffDecoder *decoder, ITerrain::BitReader *reader);
