/*
 * Starts and ends compressed streams: the reader loads its rack and takes the method off the top,
 * the writer places the method in its first word, and Finish stores the last partial word.
 */
#include "base/compress/cmpio.h"

CCmpBitReader::CCmpBitReader(const void *data, u32 bytes) {
    ASSERT(data || !bytes);
    m_cur = (const u8 *)data;
    m_end = m_cur + (bytes & ~3u);
    m_rack = 0;
    m_rackBits = 0;
    Refill(); // the first word lands in the top half
    Refill();
    m_method = Read(4);
}

CCmpBitWriter::CCmpBitWriter(void *output, u32 capacity, u32 method) {
    ASSERT(output || !capacity);
    ASSERT(method < 0x10);
    m_start = (u8 *)output;
    m_cur = m_start;
    m_end = m_start + (capacity & ~3u);
    m_pending = method << 28;
    m_freeBits = 28;
}

u32 CCmpBitWriter::Finish() {
    // 32 free bits mean nothing is pending, so a stream ending on a word boundary gains no extra
    // word.
    if (m_freeBits < 32) {
        StoreWord(m_pending);
        m_pending = 0;
        m_freeBits = 32;
    }
    return (u32)(m_cur - m_start);
}
