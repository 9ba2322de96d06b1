// Growable set of small integers kept as a dynamic array of 32-bit words.
// Bit n is bit n % 32 (least significant first) of word n / 32; bits past
// the last word read as 0.
#pragma once

#include "base/rtl/array.h"

class CBitArray : public CArray<u32> {
public:
    bool BitTest(u32 n) const {
        u32 word = n / 32;
        return word < m_count && ((m_data[word] >> (n % 32)) & 1);
    }

    // Sets bit n, growing with zero words as needed; never trims.
    void BitSet(u32 n);

    // Writes the low `count` bits (1..32) of `value` at bit `start`.
    void SetBits(u32 start, u32 count, u32 value);

    // Replaces the contents with `bytes` bytes from `data`.
    void SetBytes(const void *data, u32 bytes);

    void OrWith(const CBitArray &other);

    // First set (clear) bit at or after word `word`, with the first word
    // masked by `firstMask`; -1 when there is none. FindNextClear never
    // reports bits past the last word.
    int FindNextSet(u32 word, u32 firstMask) const;
    int FindNextClear(u32 word, u32 firstMask) const;

    // Set bit following bit `prev`; with FindNextSet(0, ~0u) this walks all
    // set bits in order.
    int FindNextSetAfter(u32 prev) const {
        return FindNextSet(prev / 32, (~0u << (prev % 32)) << 1);
    }

    // Lowers the count to `count` words, then drops trailing zero words.
    void Trim(u32 count);

private:
    void GrowZeroed(u32 words);
};

// Clears bit n of `bits`; when that empties the last word, the trailing zero
// words go, so a set never keeps them.
void BitArrayClearBit(CBitArray *bits, u32 n);
