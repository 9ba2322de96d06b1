// The bit store shared by the terrain codecs: an MSB-first bit reader over a
// byte range and its mirror, a bit writer into a byte range of fixed size.
// The first bit of a stream is the most significant bit of its first byte,
// and a field of several bits is read most significant bit first, so a
// 16-bit field read at a byte boundary is the big-endian u16 of the next two
// bytes. Past the end of its bytes the reader delivers zero bits and counts
// how many of the bits before it still come from the stream.
#pragma once

#include "base/rtl/types.h"

namespace ITerrain {

class BitReader {
public:
    // Reads the bytes from `start` up to (not including) `end`.
    void Init(const u8 *start, const u8 *end);

    // The next `bitCount` bits (1 to 31) without consuming them.
    u32 Peek(u32 bitCount) const;
    // Consumes `bitCount` bits (below 32).
    void Skip(u32 bitCount);
    // Peek then Skip; `bitCount` must not be 0.
    u32 Read(u32 bitCount);
    // Skips to the next byte boundary of the stream (nothing once the
    // stream has run out).
    void Align();

    // Bits at the top of the window that still come from the stream: 32
    // while the data lasts, falling to 0 past its end.
    u32 GetValidBits() const { return m_validBits; }
    // Bytes of the stream consumed so far, a partly read byte counting whole.
    u32 GetBytesUsed() const;

private:
    // Shifts `bitCount` bits out of the window and refills its low bits.
    void Advance(u32 bitCount);
    bool LoadLookAhead();

    const u8 *m_start = nullptr;
    const u8 *m_end = nullptr;
    const u8 *m_next = nullptr; // the next byte to load
    u32 m_window = 0;           // the next bits of the stream, first bit at the top
    u32 m_lookAhead = 0;        // loaded bits not yet in the window, first at the top
    u32 m_validBits = 0;
    u32 m_lookAheadBits = 0;
};

class BitWriter {
public:
    // Writes into the bytes from `start` up to (not including) `end`;
    // bytes beyond are dropped.
    void Init(u8 *start, u8 *end);
    // Appends the low `bitCount` bits (below 32) of `value`, which has no
    // other bits set.
    void Write(u32 bitCount, u32 value);
    // Stores the bytes still held in the accumulator.
    void Flush();

private:
    void Store(u32 byteCount);

    u8 *m_start = nullptr;
    u32 m_size = 0;   // bytes of the range
    u32 m_offset = 0; // the next byte to store, also past the range
    u32 m_accumulator = 0; // first bit at the top
    u32 m_accumulatorBits = 0;
};

} // namespace ITerrain
