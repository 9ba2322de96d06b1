// Canonical Huffman tables and decoding (see trnhuffman.h).
#include "engine/map/terrain/trnhuffman.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/mathutil.h"

using namespace ITerrain;

// Turns code-length counts and a symbol list from the stream into a canonical prefix code, and
// decodes symbols with it. A table is emptied by the init call, filled by the read, then expanded
// into nodes and look-up arrays before the first symbol is decoded. The decoder keeps a pointer to
// its table and takes the longer codes' symbols from it, so the table must stay alive and
// unchanged while decoding.
void TerrainHuffTableInit(HuffTable *table, u32 symbolCount, u32 maxLength) {
    ASSERT(table);
    ASSERT(symbolCount);
    ASSERT(maxLength && maxLength <= TERRAIN_HUFF_LENGTH_LIMIT);
    table->symbolCount = symbolCount;
    table->total = 0;
    table->maxLength = maxLength;
    memset(table->counts, 0, sizeof(table->counts));
    ArraySetCount(table->symbols, 0);
}

bool TerrainHuffTableRead(HuffTable *table, BitReader *reader, u32 countWidthBits) {
    ASSERT(table && reader);
    const u32 width = reader->Read(countWidthBits);
    // Count fields of more than 31 bits are outside the format.
    if (width > 30)
        return false;
    u64 total = 0;
    // Room for codes, in units of the longest length: a prefix code uses at
    // most all of it.
    u64 room = 0;
    // Starts at 1, so counts[0] keeps the 0 that the init call gave it.
    for (u32 length = 1; length <= table->maxLength; ++length) {
        const u32 count = reader->Read(width + 1);
        table->counts[length] = count;
        total += count;
        // With a longest length of 18, a 1-bit code takes 131072 of the 262144 units, so two of
        // them fill the room. The sum is 64 bits wide because a count can have 31 bits.
        room += (u64)count << (table->maxLength - length);
    }
    if (!reader->GetValidBits())
        return false;
    // A code fuller than its lengths allow would fill the look-up arrays past
    // their ends; more symbols than the alphabet has cannot be a code of it.
    if (total > table->symbolCount || room > (u64)1 << table->maxLength)
        return false;
    table->total = (u32)total;
    const u32 symbolBits = 1 + MathHighBitPos(table->symbolCount - 1);
    ArraySetCount(table->symbols, table->total);
    for (u32 i = 0; i < table->total; ++i)
        table->symbols[i] = reader->Read(symbolBits);
    return true;
}

void TerrainHuffDecoderBuild(HuffDecoder *decoder, const HuffTable *table) {
    ASSERT(decoder && table);
    decoder->table = table;
    ArraySetCount(decoder->nodes, table->total);
    // Counts of 1, 1 and 2 for lengths 1 to 3 give the codes 0, 10, 110 and 111: the next free
    // code is doubled at each new length.
    u32 code = 0;
    u32 index = 0;
    for (u32 length = 1; length <= table->maxLength; ++length) {
        for (u32 i = 0; i < table->counts[length]; ++i, ++index) {
            decoder->nodes[index] = {table->symbols[index], code, length};
            ++code;
        }
        code *= 2;
    }
    memset(decoder->shortSymbols, 0, sizeof(decoder->shortSymbols));
    memset(decoder->shortLengths, 0, sizeof(decoder->shortLengths));
    // Nodes are ordered by length, so the first one over 8 bits ends the short codes. The 3-bit
    // code 6 has a span of 32 and fills entries 192 to 223.
    for (const HuffNode &node : decoder->nodes) {
        if (node.length > 8)
            break;
        const u32 span = 1u << (8 - node.length);
        for (u32 i = node.code * span; i < (node.code + 1) * span; ++i) {
            decoder->shortSymbols[i] = node.symbol;
            decoder->shortLengths[i] = node.length;
        }
    }
    index = 0;
    for (u32 length = 1; length <= table->maxLength; ++length) {
        const u32 count = table->counts[length];
        if (!count) {
            decoder->firstIndex[length] = 0;
            decoder->firstCode[length] = 0;
            decoder->lastCode[length] = 0xFFFFFFFF;
            continue;
        }
        decoder->firstIndex[length] = index;
        decoder->firstCode[length] = decoder->nodes[index].code;
        index += count;
        decoder->lastCode[length] = decoder->nodes[index - 1].code;
    }
}

u32 TerrainHuffDecode(const HuffDecoder *decoder, BitReader *reader) {
    const u32 top = reader->Peek(8);
    if (const u32 length = decoder->shortLengths[top]) {
        reader->Skip(length);
        return decoder->shortSymbols[top];
    }
    reader->Skip(8);
    u32 value = top;
    for (u32 length = 9; length <= decoder->table->maxLength; ++length) {
        value = value * 2 + reader->Read(1);
        // Testing against the last code alone is enough: a value below this length's first code
        // would start with a shorter code and have matched already.
        const u32 last = decoder->lastCode[length];
        if (last != 0xFFFFFFFF && value <= last)
            return decoder->table->symbols[decoder->firstIndex[length] + value - decoder->firstCode[length]];
    }
    return 0;
}
