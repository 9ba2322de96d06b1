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

// Records of the fast decoding loops, one per first-level slot: a symbol
// together with the fields that follow its code, so that one lookup and one
// shift decode it.
//   bits 0-5   the bits it takes: its code's and its extra bits'
//   bits 6-7   its kind; CMP_HUFF_FAST_SLOW marks slots that need Decode
//   bits 8-31  its value. For kind 0 the symbol's value itself; for other
//              kinds the code and its extra bits, read as one number of
//              (bits 0-5) bits and added to this signed value, give it.
// Tables get them from per-symbol templates of the same layout, whose bits
// 0-5 hold the count of extra bits.
constexpr u32 CMP_HUFF_FAST_BITS = 0x3F;
constexpr u32 CMP_HUFF_FAST_KIND = 0xC0;
constexpr u32 CMP_HUFF_FAST_SLOW = 0xC0;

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

    Entry m_entries[HASH_SIZE];
    u32 m_fast[HASH_SIZE]; // all CMP_HUFF_FAST_SLOW when read without templates
    Range m_ranges[CMP_HUFF_MAX_BITS - HASH_BITS];
    u32 m_rangeCount = 0;
    CArray<u16> m_longSymbols; // by length, then by symbol

    // Decodes one symbol and takes its bits off the stream; a bit pattern
    // that lies below every long code gives CMP_HUFF_NO_SYMBOL.
    u32 Decode(CCmpBitReader *reader) const {
        u32 bitCount;
        u32 symbol = DecodeWindow(reader->Peek(), &bitCount);
        if (symbol != CMP_HUFF_NO_SYMBOL)
            reader->Skip(bitCount);
        return symbol;
    }

    // Decode on the next 32 stream bits (first bit in bit 31) without taking
    // them: the symbol, its code's length in *bitCount.
    u32 DecodeWindow(u32 window, u32 *bitCount) const {
        const Entry entry = m_entries[window >> (32 - HASH_BITS)];
        if (entry.bitCount != LONG_CODE) {
            *bitCount = (u32)entry.bitCount;
            return entry.symbol;
        }
        for (u32 i = 0; i < m_rangeCount; ++i) {
            const Range &range = m_ranges[i];
            if (window < range.firstCode)
                continue;
            u32 step = (window - range.firstCode) >> (32 - range.bitCount);
            if (step > range.lastIndex)
                return CMP_HUFF_NO_SYMBOL;
            *bitCount = range.bitCount;
            return m_longSymbols.m_data[range.lastIndex - step];
        }
        return CMP_HUFF_NO_SYMBOL;
    }
};

// Reads one code table from the stream into `table`. Returns false when the
// table is invalid (a repeat beyond the symbols left, or more short codes than
// the lengths allow); the table is then empty. `fastSymbols` holds the
// templates of symbols 0 .. fastSymbolCount-1 for m_fast; slots of other
// symbols are CMP_HUFF_FAST_SLOW.
bool CmpHuffReadTable(CCmpBitReader *reader, CCmpHuffTable *table, const u32 *fastSymbols = nullptr,
                      u32 fastSymbolCount = 0);

// The code of a value (bit count | (repeat - 1) << 5) of the fixed
// code-length code.
CCmpHuffCode CmpHuffLengthCode(u32 value);

// Builds the codes of an alphabet of `symbols` symbols (at most
// CMP_HUFF_MAX_SYMBOLS) from their frequencies, writes the table and fills
// codes[0 .. symbols-1]. Symbols that do not occur get no code; a lone
// used symbol gets a code of 0 bits.
void CmpHuffWriteTable(CCmpBitWriter *writer, const u32 *freq, u32 symbols, CCmpHuffCode *codes);
