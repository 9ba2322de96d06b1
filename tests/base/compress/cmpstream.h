// Test helper: writes compressed streams field by field, with code tables
// whose codes come from an independent reference of the canonical rule.
#pragma once

#include <vector>

#include "base/compress/cmphuff.h"
#include "base/compress/cmpio.h"

// Canonical codes as deflate assigns them (RFC 1951 3.2.2), each complemented
// within its length: the format's convention, computed the other way round.
inline std::vector<CCmpHuffCode> ReferenceCodes(const std::vector<u8> &lengths) {
    u32 count[32] = {};
    for (u8 length : lengths)
        if (length)
            ++count[length];
    u32 next[32] = {};
    u32 code = 0;
    for (u32 bits = 1; bits < 32; ++bits) {
        code = (code + count[bits - 1]) << 1;
        next[bits] = code;
    }
    std::vector<CCmpHuffCode> codes(lengths.size(), CCmpHuffCode{0, 0});
    for (size_t symbol = 0; symbol < lengths.size(); ++symbol) {
        u32 bits = lengths[symbol];
        if (bits)
            codes[symbol] = {bits, ~next[bits]++ & ((1u << bits) - 1)};
    }
    return codes;
}

class StreamBuilder {
  public:
    explicit StreamBuilder(u32 method, size_t capacity = 1 << 16)
        : m_buffer(capacity), m_writer(m_buffer.data(), (u32)m_buffer.size(), method) {}

    void Bits(u32 value, u32 count) { m_writer.Write(value, count); }
    void Code(const CCmpHuffCode &code) { m_writer.Write(code.value, code.bitCount); }

    // One entry of the fixed code-length code.
    void Entry(u32 bitCount, u32 repeat) { Code(CmpHuffLengthCode(bitCount | (repeat - 1) << 5)); }

    // A table giving symbol i the length lengths[i] (0: no code), in runs of
    // up to 8 from the top; returns the codes for writing symbols.
    std::vector<CCmpHuffCode> Table(const std::vector<u8> &lengths) {
        Bits((u32)lengths.size(), 16);
        for (size_t left = lengths.size(); left;) {
            u32 run = 1;
            while (run < 8 && run < left && lengths[left - 1 - run] == lengths[left - 1])
                ++run;
            Entry(lengths[left - 1], run);
            left -= run;
        }
        return ReferenceCodes(lengths);
    }

    // A table of n symbols where only the listed ones have codes.
    std::vector<CCmpHuffCode> Table(u32 n, std::initializer_list<std::pair<u32, u8>> coded) {
        std::vector<u8> lengths(n, 0);
        for (auto [symbol, bits] : coded)
            lengths[symbol] = bits;
        return Table(lengths);
    }

    std::vector<u8> Finish() {
        u32 bytes = m_writer.Finish();
        return std::vector<u8>(m_buffer.begin(), m_buffer.begin() + bytes);
    }

  private:
    std::vector<u8> m_buffer;
    CCmpBitWriter m_writer;
};
