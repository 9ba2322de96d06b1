// Bit streams: fields of 0 to 32 bits packed into bytes, least significant
// bit first, so the first field written occupies the lowest bits of the first
// byte. Template codes and preference blobs store this packed form, so the
// bit order is part of those formats.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"

// Reads fields from a byte range it does not own. Running out of input is
// not fatal: the missing bits read as zeros and the error flag records it,
// for the caller to test after decoding.
class CBitReader {
public:
    void Attach(const CArrayExact<u8> &bytes);
    void AttachBytes(const void *data, u32 bytes);

    // The next `bitCount` (0..32) bits of the stream.
    u32 Read(u32 bitCount);

    // Whether every bit of the input has been read.
    bool IsAtEnd() const { return !m_rackBitCount && m_current == m_end; }
    // Bytes taken from the input so far (including bits still in the rack).
    u32 BytesRead() const { return (u32)(m_current - m_begin); }
    // Whether a read needed bits beyond the end.
    bool HasError() const { return m_error != 0; }

    u32 m_error = 0;
    u32 m_rackBitCount = 0;
    u64 m_rackData = 0; // lowest bit is the next bit of the stream
    const u8 *m_current = nullptr;
    const u8 *m_begin = nullptr;
    const u8 *m_end = nullptr;
};

// Appends fields to a byte array it does not own.
class CBitWriter {
public:
    void Attach(CArray<u8> *target);

    // Appends the low `bitCount` (0..32) bits of `value`, which must hold no
    // higher bits.
    void Write(u32 bitCount, u32 value);

    // Appends the pending bits, if any, as one byte whose upper bits are zero.
    void Flush();

    u32 m_rackBitCount = 0; // 0..7 between calls
    u64 m_rackData = 0;     // bits not yet appended
    CArray<u8> *m_targetArray = nullptr;
};
