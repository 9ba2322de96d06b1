// Code tables of the compressed data format: per-block canonical prefix codes
// of up to 31 bits, stored as code lengths in a fixed code-length code.
//
// Canonical codes are handed out from the lengths alone, shortest lengths
// first and, within a length, in increasing symbol order; the first code of
// each length is the highest value of that length, so codes run downwards
// (each one the bitwise complement of the usual deflate-style code).
#pragma once

#include "base/compress/cmpio.h"
#include "base/rtl/array.h"
#include "base/rtl/types.h"

constexpr u32 CMP_HUFF_MAX_BITS = 31;          // longest code
constexpr u32 CMP_HUFF_MAX_SYMBOLS = 314;      // largest alphabet the encoder builds codes for
constexpr u32 CMP_HUFF_NO_SYMBOL = 0xFFFFFFFF; // a code that no range record covers

// A symbol's code for writing: the low `bitCount` bits of `value`.
struct CCmpHuffCode {
    u32 bitCount;
    u32 value;
};

// Decoding structure of one table: codes of up to HASH_BITS bits resolve with
// one lookup of the next HASH_BITS stream bits; longer codes are found by
// length through the range records and then indexed in the long-symbol list.
class CCmpHuffTable {
  public:
    static constexpr u32 HASH_BITS = 10;
    static constexpr u32 HASH_SIZE = 1 << HASH_BITS;
    static constexpr i16 LONG_CODE = -1; // entry bit count of a code longer than HASH_BITS

    struct Entry {
        i16 bitCount; // 0..HASH_BITS, or LONG_CODE
        u16 symbol;
    };
    struct Range {
        u32 firstCode; // smallest code of the length, shifted to the top
        u32 lastIndex; // long-symbol list position of that code's symbol
        u32 bitCount;
    };

    // Two literals (symbols below 256) whose codes together take at most
    // HASH_BITS bits, by the same lookup: first | second << 8 | bits << 16,
    // or 0 where the slot does not start with two such codes. Filled by
    // CmpHuffBuildPairs.
    static constexpr u32 PAIR_NONE = 0;

    Entry m_entries[HASH_SIZE];
    u32 m_pairs[HASH_SIZE];
    Range m_ranges[CMP_HUFF_MAX_BITS - HASH_BITS];
    u32 m_rangeCount = 0;
    CArray<u16> m_longSymbols; // by length, then by symbol

    // Decodes one symbol and takes its bits off the stream; a bit pattern
    // that lies below every long code gives CMP_HUFF_NO_SYMBOL.
    u32 Decode(CCmpBitReader *reader) const {
        u32 window = reader->Peek();
        const Entry entry = m_entries[window >> (32 - HASH_BITS)];
        if (entry.bitCount != LONG_CODE) {
            reader->Skip((u32)entry.bitCount);
            return entry.symbol;
        }
        for (u32 i = 0; i < m_rangeCount; ++i) {
            const Range &range = m_ranges[i];
            if (window < range.firstCode)
                continue;
            u32 step = (window - range.firstCode) >> (32 - range.bitCount);
            if (step > range.lastIndex)
                return CMP_HUFF_NO_SYMBOL;
            reader->Skip(range.bitCount);
            return m_longSymbols.m_data[range.lastIndex - step];
        }
        return CMP_HUFF_NO_SYMBOL;
    }
};

// Reads one code table from the stream into `table`. Returns false when the
// table is invalid (a repeat beyond the symbols left, or more short codes than
// the lengths allow); the table is then empty.
bool CmpHuffReadTable(CCmpBitReader *reader, CCmpHuffTable *table);

// Fills the table's pairs of literals from its entries.
void CmpHuffBuildPairs(CCmpHuffTable *table);

// The code of a value (bit count | (repeat - 1) << 5) of the fixed
// code-length code.
CCmpHuffCode CmpHuffLengthCode(u32 value);

// Builds the codes of an alphabet of `symbols` symbols (at most
// CMP_HUFF_MAX_SYMBOLS) from their frequencies, writes the table and fills
// codes[0 .. symbols-1]. Symbols that do not occur get no code; a lone
// used symbol gets a code of 0 bits.
void CmpHuffWriteTable(CCmpBitWriter *writer, const u32 *freq, u32 symbols, CCmpHuffCode *codes);
