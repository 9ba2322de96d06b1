// The terrain codecs' bit store (see trnbitstore.h).
#include "engine/map/terrain/trnbitstore.h"

#include "base/os/win32/exe/errdump/ederror.h"

namespace ITerrain {

void BitReader::Init(const u8 *start, const u8 *end) {
    ASSERT(start <= end);
    m_start = start;
    m_end = end;
    m_next = start;
    m_window = 0;
    m_lookAhead = 0;
    m_lookAheadBits = 0;
    // A whole window of stream bits, as far as the bytes give them.
    m_validBits = 32;
    // Advance takes away the bits it could not fill, so a stream of two bytes starts with 16 valid
    // bits.
    Advance(32);
}

bool BitReader::LoadLookAhead() {
    // Four bytes are joined at once while that many remain; the tail goes byte by byte, so nothing
    // is read past m_end.
    if (m_end - m_next >= 4) {
        m_lookAhead = (u32)m_next[0] << 24 | (u32)m_next[1] << 16 | (u32)m_next[2] << 8 | m_next[3];
        m_lookAheadBits = 32;
        m_next += 4;
        return true;
    }
    if (m_next < m_end) {
        m_lookAhead = (u32)*m_next++ << 24;
        m_lookAheadBits = 8;
        return true;
    }
    return false;
}

void BitReader::Advance(u32 bitCount) {
    // A shift by 32 is undefined in C++, hence the separate case.
    m_window = bitCount < 32 ? m_window << bitCount : 0;
    u32 need = bitCount;
    u32 filled = 0;
    while (need) {
        if (!m_lookAheadBits && !LoadLookAhead())
            break;
        const u32 take = need < m_lookAheadBits ? need : m_lookAheadBits;
        // New bits go directly below those already filled: for 8 bits with 3 left in the
        // look-ahead, the 3 land in bits 7 to 5 and the next 5 in bits 4 to 0.
        m_window |= (m_lookAhead >> (32 - take)) << (need - take);
        m_lookAhead = take == 32 ? 0 : m_lookAhead << take;
        m_lookAheadBits -= take;
        need -= take;
        filled += take;
    }
    // The bits that found no stream data behind them are zeros.
    const u32 empty = bitCount - filled;
    m_validBits = m_validBits > empty ? m_validBits - empty : 0;
}

u32 BitReader::Peek(u32 bitCount) const {
    // Zero is excluded because it would shift by 32.
    ASSERT(bitCount && bitCount < 32);
    return m_window >> (32 - bitCount);
}

void BitReader::Skip(u32 bitCount) {
    if (!(bitCount < 8 * sizeof(u32)))
        AssertFail("bitCount < 8 * sizeof(dword)", __FILE__, __LINE__);
    if (bitCount)
        Advance(bitCount);
}

u32 BitReader::Read(u32 bitCount) {
    if (!bitCount)
        AssertFail("bitCount", __FILE__, __LINE__);
    const u32 value = Peek(bitCount);
    Skip(bitCount);
    return value;
}

void BitReader::Align() {
    // Bytes not yet loaded are whole, so the loaded remainder modulo 8 is the distance to the
    // boundary: 3 bits into a two-byte stream, 13 are left and 5 are skipped.
    if (m_validBits)
        Skip((m_validBits + m_lookAheadBits) % 8);
}

u32 BitReader::GetBytesUsed() const {
    // Loaded minus unread bits, rounded up: 3 bits into two bytes gives (16 - 13 + 7) / 8 = 1. The
    // 64-bit type keeps the product from overflowing.
    const u64 loaded = (u64)(m_next - m_start) * 8;
    return (u32)((loaded - m_lookAheadBits - m_validBits + 7) / 8);
}

void BitWriter::Init(u8 *start, u8 *end) {
    ASSERT(start <= end);
    m_start = start;
    m_size = (u32)(end - start);
    m_offset = 0;
    m_accumulator = 0;
    m_accumulatorBits = 0;
}

void BitWriter::Store(u32 byteCount) {
    for (u32 i = 0; i < byteCount; ++i, ++m_offset) {
        // The offset keeps counting past the range while the bytes are dropped.
        if (m_offset < m_size)
            m_start[m_offset] = (u8)(m_accumulator >> (24 - 8 * i));
    }
}

void BitWriter::Write(u32 bitCount, u32 value) {
    if (!(bitCount < 8 * sizeof(u32)))
        AssertFail("bitCount < 8 * sizeof(dword)", __FILE__, __LINE__);
    // Stray high bits would be ORed into the fields already in the accumulator.
    if (value & ~((1u << bitCount) - 1))
        AssertFail("!(value & ~((1 << bitCount) - 1))", __FILE__, __LINE__);
    if (!bitCount)
        return;
    // With 30 bits held, a 5-bit value has room for 2: its top 2 bits complete the word, and the
    // low 3 start the next.
    const u32 room = 32 - m_accumulatorBits;
    if (bitCount < room) {
        m_accumulator |= value << (room - bitCount);
        m_accumulatorBits += bitCount;
        return;
    }
    // The accumulator fills up: store it, and keep what is left over.
    const u32 rest = bitCount - room;
    m_accumulator |= value >> rest;
    Store(4);
    // With nothing left over the shift would be 32, so that case is set to zero directly.
    m_accumulator = rest ? value << (32 - rest) : 0;
    m_accumulatorBits = rest;
}

void BitWriter::Flush() {
    // A partly filled last byte is padded with zero bits: 9 held bits store 2 bytes. A later Write
    // starts on a byte boundary.
    Store((m_accumulatorBits + 7) / 8);
    m_accumulator = 0;
    m_accumulatorBits = 0;
}

} // namespace ITerrain
