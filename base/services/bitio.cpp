// Bit reader and writer.
#include "base/services/bitio.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/mathutil.h"

// Both classes keep a 64-bit rack whose lowest bit is the oldest one. The reader tops it up a byte
// at a time above the bits it still holds and shifts each field out at the bottom; the writer puts
// each field above the pending bits and moves whole bytes to the target array. Attach comes before
// any other call, and Flush ends a stream, since up to 7 bits would otherwise stay in the rack.
void CBitReader::Attach(const CArrayExact<u8> &bytes) {
    AttachBytes(bytes.m_data, bytes.m_count);
}

void CBitReader::AttachBytes(const void *data, u32 bytes) {
    m_error = 0;
    m_rackBitCount = 0;
    m_rackData = 0;
    m_begin = m_current = (const u8 *)data;
    m_end = m_begin + bytes;
}

u32 CBitReader::Read(u32 bitCount) {
    ASSERT(bitCount <= 32);
    if (!m_rackBitCount && m_current == m_end) {
        // A field of no bits needs no input, so it is no error at the end.
        if (bitCount)
            m_error = 1;
        return 0;
    }
    // With 3 bits left, a 12-bit field takes two bytes (3, 11, 19), and 7 bits stay for the next
    // read.
    while (m_rackBitCount < bitCount) {
        if (m_current == m_end) {
            // The missing bits read as the zeros above the rack's data.
            m_error = 1;
            // Keeps the subtraction below from wrapping; the rack ends up empty.
            m_rackBitCount = bitCount;
            break;
        }
        ASSERT(m_rackBitCount + 8 <= 8 * sizeof(m_rackData));
        m_rackData |= (u64)*m_current++ << m_rackBitCount;
        m_rackBitCount += 8;
    }
    u32 result = (u32)m_rackData & MathBitMaskCreate(bitCount);
    m_rackData >>= bitCount;
    m_rackBitCount -= bitCount;
    return result;
}

void CBitWriter::Attach(CArray<u8> *target) {
    m_targetArray = target;
    m_rackBitCount = 0;
    m_rackData = 0;
}

void CBitWriter::Write(u32 bitCount, u32 value) {
    // MathBitMaskCreate asserts "count <= 8 * sizeof(unsigned)" first.
    ASSERT(!(value & ~MathBitMaskCreate(bitCount)));
    ASSERT(m_targetArray);
    // At most 7 pending bits and 32 new ones meet here, 39 in all.
    ASSERT(m_rackBitCount + bitCount <= 8 * sizeof(m_rackData));
    m_rackData |= (u64)value << m_rackBitCount;
    m_rackBitCount += bitCount;
    while (m_rackBitCount >= 8) {
        ArrayAdd(*m_targetArray, (u8)m_rackData);
        m_rackData >>= 8;
        m_rackBitCount -= 8;
    }
}

void CBitWriter::Flush() {
    ASSERT(m_targetArray);
    ASSERT(m_rackBitCount < 8);
    if (m_rackBitCount) {
        ArrayAdd(*m_targetArray, (u8)m_rackData);
        m_rackData = 0;
        m_rackBitCount = 0;
    }
}
