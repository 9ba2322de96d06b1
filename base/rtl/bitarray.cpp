// Bit-array operations that do more than test one bit.
#include "base/rtl/bitarray.h"

// Raises the word count to `words`, zero-filling the new words.
void CBitArray::GrowZeroed(u32 words) {
    u32 old = m_count;
    // An array that is already long enough is left alone, so callers can ask for the size they
    // need without shortening it.
    if (words <= old)
        return;
    ArraySetCount(*this, words);
    memset(m_data + old, 0, (size_t)(words - old) * sizeof(u32));
}

void CBitArray::BitSet(u32 n) {
    // Bit 37 is bit 5 of word 1, so two words must exist before it can be set.
    GrowZeroed(n / 32 + 1);
    m_data[n / 32] |= 1u << (n % 32);
}

void CBitArray::SetBits(u32 start, u32 count, u32 value) {
    ASSERT(count <= 8 * sizeof(unsigned));
    // Shifting a 32-bit value by 32 is undefined, so a full-width count is accepted before the
    // shift is tried.
    ASSERT((count == 8 * sizeof(value)) || !(value >> count));
    if (!count)
        return;

    // Computed in 64 bits so that a start near the top of the range does not wrap.
    u64 lastBit = (u64)start + count - 1;
    GrowZeroed((u32)(lastBit / 32) + 1);

    u32 word = start / 32;
    u32 shift = start % 32;
    // With start 28 and count 8, the first word takes 4 bits under mask 0xF0000000 and the other 4
    // go to bits 0 to 3 of the next word.
    u32 first = count < 32 - shift ? count : 32 - shift; // bits in the first word
    u32 mask = (first == 32 ? ~0u : (1u << first) - 1) << shift;
    m_data[word] = (m_data[word] & ~mask) | ((value << shift) & mask);

    u32 lastWord = word;
    if (first < count) {
        u32 rest = count - first; // below 32
        lastWord = word + 1;
        m_data[lastWord] = (m_data[lastWord] & ~((1u << rest) - 1)) | (value >> first);
    }
    // Writing zeros can empty the last word, but only a write that reached that word can do so.
    if (lastWord + 1 == m_count)
        Trim(m_count);
}

void CBitArray::SetBytes(const void *data, u32 bytes) {
    u32 words = (u32)(((u64)bytes * 8 + 31) / 32);
    GrowZeroed(words);
    ASSERT(Bytes() >= bytes);
    // A partly covered last word holds nothing but the given bytes.
    if (bytes % 4)
        m_data[words - 1] = 0;
    // No bytes: an empty array may have no storage to copy into.
    if (bytes)
        memcpy(m_data, data, bytes);
    // This also cuts off words left from longer earlier contents.
    Trim(words);
}

void CBitArray::OrWith(const CBitArray &other) {
    GrowZeroed(other.m_count);
    for (u32 i = other.m_count; i-- > 0;)
        m_data[i] |= other.m_data[i];
    Trim(m_count);
}

int CBitArray::FindNextSet(u32 word, u32 firstMask) const {
    u32 mask = firstMask;
    // The caller's mask applies to the starting word only; later words are searched whole.
    for (u32 i = word; i < m_count; ++i, mask = ~0u) {
        if (u32 bits = m_data[i] & mask)
            return (int)(32 * i + (u32)__builtin_ctz(bits));
    }
    return -1;
}

int CBitArray::FindNextClear(u32 word, u32 firstMask) const {
    u32 mask = firstMask;
    for (u32 i = word; i < m_count; ++i, mask = ~0u) {
        if (u32 bits = ~m_data[i] & mask)
            return (int)(32 * i + (u32)__builtin_ctz(bits));
    }
    return -1;
}

void CBitArray::Trim(u32 count) {
    ASSERT(count <= this->m_count);
    while (count && !m_data[count - 1])
        --count;
    m_count = count;
}

void BitArrayClearBit(CBitArray *bits, u32 n) {
    ASSERT(bits);
    const u32 word = n / 32;
    // A bit past the last word already reads as 0.
    if (word >= bits->m_count)
        return;
    bits->m_data[word] &= ~(1u << (n % 32));
    if (word + 1 == bits->m_count)
        bits->Trim(bits->m_count);
}
