// Bit input and output of the compressed data format: the stream is a run of
// 32-bit little-endian words whose bits are taken from bit 31 down to bit 0;
// every field is stored most significant bit first.
#pragma once

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/types.h"

inline u32 CmpLoadWord(const u8 *p) {
    return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24;
}

inline void CmpStoreWord(u8 *p, u32 word) {
    p[0] = (u8)word;
    p[1] = (u8)(word >> 8);
    p[2] = (u8)(word >> 16);
    p[3] = (u8)(word >> 24);
}

// Copies `bytes` bytes between buffers that do not overlap, a large copy in
// pieces of 64 KB: on the machines measured, one memcpy of 1 MB took about a
// quarter longer than the same bytes in pieces of that size.
inline void CmpCopyBytes(u8 *dest, const u8 *source, size_t bytes) {
    constexpr size_t PIECE = 65536;
    for (; bytes > PIECE; bytes -= PIECE, dest += PIECE, source += PIECE)
        memcpy(dest, source, PIECE);
    memcpy(dest, source, bytes);
}

// Two stream words as one 64-bit value, the first word's bits on top.
inline u64 CmpLoadTwoWords(const u8 *p) {
    u64 pair;
    memcpy(&pair, p, 8); // little-endian: the first word is the low half
    return pair << 32 | pair >> 32;
}

// A reading position of CCmpBitReader: the next word and the rack (see
// there), whose bit count is the low 6 bits of `rackBits` (Consume may leave
// other bits above them). Its operations skip the end checks of the reader:
// the caller makes sure of the room.
struct CCmpBitCursor {
    const u8 *cur;
    u64 rack;
    u32 rackBits;

    // Bytes left from `cur` to the stream's `end` for RefillFast, which reads
    // 8 bytes and moves on by up to 4.
    u64 Room(const u8 *end) const { return end - cur >= 8 ? (u64)(end - cur) - 8 : 0; }

    // Tops the rack up to at least 32 bits with one 8-byte load: a word is
    // taken when fewer than 32 bits are left. All 64 bits of the rack are
    // then the stream's next bits, and stay so, shifted up, as bits are
    // consumed: up to 54 bits after a refill its top 10 bits are the next
    // ones, so a decoder may look its next code up before refilling again.
    // The count stays right for up to 32 bits consumed between refills.
    void RefillFast() {
        rack |= CmpLoadTwoWords(cur) >> (rackBits & 63);
        cur += (~rackBits & 32) >> 3;
        rackBits |= 32;
    }

    // Drops the bit count in the low 6 bits of `bits` (at most the rack's).
    void Consume(u32 bits) {
        rack <<= bits & 63;
        rackBits -= bits;
    }
};

// Reads fields from a compressed stream. Only whole words are read; bits past
// the last one read as zeros. m_rack holds the next m_rackBits bits from bit
// 63 down, always at least 32 of them between calls; the bits below them are
// zeros or the stream's next bits.
class CCmpBitReader {
  public:
    // Loads the first words and takes the 4-bit method off the top.
    CCmpBitReader(const void *data, u32 bytes);

    u32 Method() const { return m_method; }

    // The next 32 bits of the stream, first bit in bit 31.
    u32 Peek() const { return (u32)(m_rack >> 32); }

    // Takes `bitCount` (0 to 31) bits off the stream.
    u32 Read(u32 bitCount) {
        ASSERT(bitCount < 32);
        u32 value = (u32)(m_rack >> 32 >> (32 - bitCount));
        Skip(bitCount);
        return value;
    }

    // Drops `bitCount` (0 to 31) bits already examined through Peek.
    void Skip(u32 bitCount) {
        m_rack <<= bitCount;
        m_rackBits -= bitCount;
        if (m_rackBits < 32)
            Refill();
    }

    // The reading position as plain values, for decoding loops that keep it
    // in registers; SetCursor hands it back.
    CCmpBitCursor Cursor() const { return {m_cur, m_rack, m_rackBits}; }
    void SetCursor(const CCmpBitCursor &cursor) {
        m_cur = cursor.cur;
        m_rack = cursor.rack;
        m_rackBits = cursor.rackBits & 63;
    }
    const u8 *End() const { return m_end; }

  private:
    void Refill() {
        u32 next = 0;
        if (m_cur < m_end) {
            next = CmpLoadWord(m_cur);
            m_cur += 4;
        }
        m_rack |= (u64)next << (32 - m_rackBits);
        m_rackBits += 32;
    }

    const u8 *m_cur;
    const u8 *m_end;
    u64 m_rack;
    u32 m_rackBits;
    u32 m_method;
};

// Writes a compressed stream into a buffer of fixed size. Once the buffer is
// full, further words are dropped while the writer keeps running, so the
// caller sees from the stored size that the stream did not fit.
class CCmpBitWriter {
  public:
    // Starts a stream for `method` (stored in the top 4 bits) in a buffer of
    // `capacity` bytes, of which only whole words are used.
    CCmpBitWriter(void *output, u32 capacity, u32 method);

    // Appends the low `bitCount` (0 to 31) bits of `value`, which must have
    // no higher bits set.
    void Write(u32 value, u32 bitCount) {
        ASSERT(bitCount < 8 * sizeof(value));
        if ((u64)value >> bitCount)
            AssertFail("!(value & ~((1 << bitCount) - 1))", __FILE__, __LINE__);
        if (!bitCount)
            return;
        if (bitCount < m_freeBits) {
            m_freeBits -= bitCount;
            m_pending |= value << m_freeBits;
            return;
        }
        u32 rest = bitCount - m_freeBits; // 0..30 bits for the next word
        StoreWord(m_pending | (value >> rest));
        m_pending = rest ? value << (32 - rest) : 0;
        m_freeBits = 32 - rest;
    }

    // True once every word of the buffer is used: whatever the stream still
    // holds cannot end at least a word short of the buffer's size.
    bool Full() const { return m_cur == m_end; }

    // Stores a partly filled last word when there is room; returns the bytes
    // stored (a multiple of 4).
    u32 Finish();

  private:
    void StoreWord(u32 word) {
        if (m_cur < m_end) {
            CmpStoreWord(m_cur, word);
            m_cur += 4;
        }
    }

    u8 *m_start;
    u8 *m_cur;
    u8 *m_end;
    u32 m_freeBits; // 1..32 bits of m_pending still free
    u32 m_pending;
};
