#include "base/compress/cmphuff.h"

#include <emmintrin.h>

#include <cstring>

#include "base/os/win32/exe/exeheap.h"

namespace {

// Huffman trees are built without a depth limit; lengths beyond
// CMP_HUFF_MAX_BITS are then folded back.
constexpr u32 MAX_POSSIBLE_BITS = 48;

// Alphabets of real streams stay within this; larger tables (corrupt or
// odd streams) take their scratch space from the heap.
constexpr u32 CMP_HUFF_STACK_SYMBOLS = 320;

// The fixed code-length code: the byte value of each rank. Ranks take codes
// by the canonical rule, so the most common entries (one 8-bit symbol, one
// 9-bit symbol, ...) have the shortest codes.
constexpr u8 s_lengthCodeSymbols[256] = {
    0x08, 0x09, 0x0A, 0x00, 0x07, 0x0B, 0x0C, 0x06, 0x29, 0x2A, 0xE0, 0x04, 0x05, 0x20, 0x28, 0x2B,
    0x2C, 0x40, 0x4A, 0x03, 0x0D, 0x25, 0x26, 0x27, 0x48, 0x49, 0x24, 0x47, 0x4B, 0x4C, 0x69, 0x6A,
    0x23, 0x46, 0x60, 0x63, 0x67, 0x68, 0x88, 0x89, 0xA0, 0xE8, 0x01, 0x02, 0x2D, 0x43, 0x44, 0x45,
    0x65, 0x66, 0x80, 0x87, 0x8A, 0xA8, 0xA9, 0xC0, 0xC9, 0xE9, 0x0E, 0x4D, 0x64, 0x6B, 0x6C, 0x84,
    0x85, 0x8B, 0xA4, 0xA5, 0xAA, 0xC8, 0xE5, 0x83, 0x86, 0xA6, 0xA7, 0xC7, 0xCA, 0xE7, 0x22, 0x2E,
    0x8C, 0xC4, 0xE4, 0xE6, 0x4E, 0x6D, 0xC6, 0xEC, 0x0F, 0x10, 0x11, 0x8D, 0xAB, 0xAC, 0xCC, 0xEA,
    0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x21, 0x2F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    0x41, 0x42, 0x4F, 0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C,
    0x5D, 0x5E, 0x5F, 0x61, 0x62, 0x6E, 0x6F, 0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78,
    0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F, 0x81, 0x82, 0x8E, 0x8F, 0x90, 0x91, 0x92, 0x93, 0x94,
    0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F, 0xA1, 0xA2, 0xA3, 0xAD, 0xAE,
    0xAF, 0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE,
    0xBF, 0xC1, 0xC2, 0xC3, 0xC5, 0xCB, 0xCD, 0xCE, 0xCF, 0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6,
    0xD7, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xE1, 0xE2, 0xE3, 0xEB, 0xED, 0xEE, 0xEF,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF,
};

// First rank of each code length 3..16 of the fixed code (and an end mark).
constexpr u32 s_lengthCodeFirstRank[] = {0, 3, 7, 11, 19, 26, 32, 42, 58, 71, 78, 84, 88, 96, 256};
constexpr u32 CMP_LENGTH_CODE_MIN_BITS = 3;
constexpr u32 CMP_LENGTH_CODE_MAX_BITS = 16;

constexpr u32 CMP_LENGTH_CODE_QUICK_BITS = 8;

struct CmpLengthCodeTables {
    CCmpHuffCode valueCode[256];                // by byte value
    u32 smallest[CMP_LENGTH_CODE_MAX_BITS + 1]; // smallest code of each length, shifted to the top
    u32 lastRank[CMP_LENGTH_CODE_MAX_BITS + 1];
    // By the next 8 stream bits: bit count << 8 | rank of a code of up to 8
    // bits, or 0 where they begin a longer code.
    u16 quick[1 << CMP_LENGTH_CODE_QUICK_BITS];
    bool isPermutation;
};

constexpr CmpLengthCodeTables CmpBuildLengthCode() {
    CmpLengthCodeTables t{};
    bool seen[256] = {};
    t.isPermutation = true;
    for (u32 rank = 0; rank < 256; ++rank) {
        if (seen[s_lengthCodeSymbols[rank]])
            t.isPermutation = false;
        seen[s_lengthCodeSymbols[rank]] = true;
    }
    i64 next = 0;
    for (u32 bits = 0; bits <= CMP_LENGTH_CODE_MAX_BITS; ++bits) {
        if (bits >= CMP_LENGTH_CODE_MIN_BITS) {
            u32 first = s_lengthCodeFirstRank[bits - CMP_LENGTH_CODE_MIN_BITS];
            u32 end = s_lengthCodeFirstRank[bits - CMP_LENGTH_CODE_MIN_BITS + 1];
            for (u32 rank = first; rank < end; ++rank) {
                if (bits <= CMP_LENGTH_CODE_QUICK_BITS) {
                    u32 shift = CMP_LENGTH_CODE_QUICK_BITS - bits;
                    for (u32 slot = (u32)next << shift; slot < (u32)(next + 1) << shift; ++slot)
                        t.quick[slot] = (u16)(bits << 8 | rank);
                }
                t.valueCode[s_lengthCodeSymbols[rank]] = {bits, (u32)next--};
            }
            t.lastRank[bits] = end - 1;
            t.smallest[bits] = (u32)(next + 1) << (32 - bits);
        }
        next = 2 * next + 1;
    }
    return t;
}

constexpr CmpLengthCodeTables s_lengthCode = CmpBuildLengthCode();

static_assert(s_lengthCode.isPermutation, "every byte value has one rank");
// The code is complete: the last rank takes the all-zero 16-bit code.
static_assert(s_lengthCode.valueCode[0xFF].bitCount == 16 &&
              s_lengthCode.valueCode[0xFF].value == 0);
static_assert(s_lengthCode.valueCode[0x08].bitCount == 3 &&
              s_lengthCode.valueCode[0x08].value == 7);

// Decodes one value of the fixed code-length code.
u32 CmpHuffReadLengthValue(CCmpBitReader *reader) {
    u32 window = reader->Peek();
    u32 quick = s_lengthCode.quick[window >> (32 - CMP_LENGTH_CODE_QUICK_BITS)];
    if (quick) {
        reader->Skip(quick >> 8);
        return s_lengthCodeSymbols[quick & 0xFF];
    }
    u32 bits = CMP_LENGTH_CODE_QUICK_BITS + 1;
    while (window < s_lengthCode.smallest[bits])
        ++bits; // ends at 16 at the latest, whose smallest code is 0
    u32 rank =
        s_lengthCode.lastRank[bits] - ((window - s_lengthCode.smallest[bits]) >> (32 - bits));
    reader->Skip(bits);
    return s_lengthCodeSymbols[rank];
}

// The fast-loop record of a symbol whose code is the low `bits` bits of `code`.
u32 CmpHuffFastEntry(const u32 *fastSymbols, u32 fastSymbolCount, u32 symbol, u32 code, u32 bits) {
    if (!fastSymbols || symbol >= fastSymbolCount)
        return CMP_HUFF_FAST_SLOW;
    u32 pattern = fastSymbols[symbol];
    u32 extraBits = pattern & CMP_HUFF_FAST_BITS;
    u32 kind = pattern & CMP_HUFF_FAST_KIND;
    u32 value = pattern >> 8;
    if (kind)
        value -= code << extraBits;
    return value << 8 | kind | (bits + extraBits);
}

// Sets `count` slots from `first` to one entry and one fast-loop record. A
// code's run of slots is a power of two long and starts at a multiple of
// it: runs of four and more go 16 bytes at a time.
inline void CmpHuffFillSlots(CCmpHuffTable *table, u32 first, u32 count,
                             CCmpHuffTable::Entry entry, u32 fast) {
    if (count < 4) {
        for (u32 slot = first; slot < first + count; ++slot) {
            table->m_entries[slot] = entry;
            table->m_fast[slot] = fast;
        }
        return;
    }
    u32 packed;
    static_assert(sizeof(entry) == sizeof(packed));
    memcpy(&packed, &entry, sizeof(packed));
    const __m128i entries = _mm_set1_epi32((int)packed);
    const __m128i records = _mm_set1_epi32((int)fast);
    for (u32 slot = first; slot < first + count; slot += 4) {
        _mm_storeu_si128((__m128i *)(table->m_entries + slot), entries);
        _mm_storeu_si128((__m128i *)(table->m_fast + slot), records);
    }
}

// An empty table: every bit pattern reads as symbol 0 taking no bits.
void CmpHuffClear(CCmpHuffTable *table, const u32 *fastSymbols, u32 fastSymbolCount) {
    CmpHuffFillSlots(table, 0, CCmpHuffTable::HASH_SIZE, {0, 0},
                     CmpHuffFastEntry(fastSymbols, fastSymbolCount, 0, 0, 0));
    table->m_rangeCount = 0;
    table->m_longSymbols.m_count = 0;
}

// Room after the symbols of each length that occurs in the ordered list: a
// run of up to 8 symbols is placed with one store of 8, whose surplus the
// length's next run overwrites or the room takes.
constexpr u32 CMP_HUFF_ORDER_SLACK = 7;
constexpr u32 CMP_HUFF_ORDER_EXTRA = CMP_HUFF_ORDER_SLACK * (CMP_HUFF_MAX_BITS + 1);

// Per-symbol scratch space of a table being read: on the stack for the
// alphabets of real streams, on the heap for larger symbol counts. A table
// has at most as many runs of lengths as symbols; the ordered list has each
// length's room besides.
class CCmpHuffScratch {
  public:
    explicit CCmpHuffScratch(u32 symbols) {
        if (symbols <= CMP_HUFF_STACK_SYMBOLS) {
            m_runs = m_stackRuns;
            m_order = m_stackOrder;
        } else {
            u32 orderBytes = (symbols + CMP_HUFF_ORDER_EXTRA) * (u32)sizeof(u16);
            m_heap = MEM_ALLOC(orderBytes + symbols * (u32)sizeof(u8), 0);
            m_order = (u16 *)m_heap;
            m_runs = (u8 *)m_heap + orderBytes;
        }
    }
    ~CCmpHuffScratch() {
        if (m_heap)
            MEM_FREE(m_heap);
    }
    CCmpHuffScratch(const CCmpHuffScratch &) = delete;
    CCmpHuffScratch &operator=(const CCmpHuffScratch &) = delete;

    u8 *m_runs; // length-code values: bit count | (repeat - 1) << 5
    u16 *m_order;

  private:
    void *m_heap = nullptr;
    u8 m_stackRuns[CMP_HUFF_STACK_SYMBOLS];
    u16 m_stackOrder[CMP_HUFF_STACK_SYMBOLS + CMP_HUFF_ORDER_EXTRA];
};

bool CmpHuffInvalid(CCmpHuffTable *table, const u32 *fastSymbols, u32 fastSymbolCount) {
    CmpHuffClear(table, fastSymbols, fastSymbolCount);
    return false;
}

// Used symbols by descending frequency, equal frequencies by ascending symbol.
u32 CmpHuffSortSymbols(const u32 *freq, u32 symbols, u16 *sorted) {
    u32 used = 0;
    for (u32 symbol = 0; symbol < symbols; ++symbol) {
        if (!freq[symbol])
            continue;
        u32 at = used++;
        while (at && freq[sorted[at - 1]] < freq[symbol]) {
            sorted[at] = sorted[at - 1];
            --at;
        }
        sorted[at] = (u16)symbol;
    }
    return used;
}

// Code lengths for the `used` symbols of `sorted`, limited to
// CMP_HUFF_MAX_BITS; a single symbol gets length 0.
void CmpHuffCodeLengths(const u32 *freq, const u16 *sorted, u32 used, u8 *lengths) {
    if (used < 2) {
        if (used)
            lengths[sorted[0]] = 0;
        return;
    }

    // The tree in one array: leaves are taken from the lightest up, and the
    // items waiting to be combined form the array's tail [waiting, count),
    // lightest first, so the two oldest are always the two lightest.
    constexpr u32 MAX_ITEMS = 2 * CMP_HUFF_MAX_SYMBOLS - 1;
    u32 weight[MAX_ITEMS];
    u32 parent[MAX_ITEMS];
    i32 leafSymbol[MAX_ITEMS];
    u32 total = 2 * used - 1;
    u32 count = 0;
    u32 nextLeaf = 0;
    u32 waiting = 0;
    auto addLeaf = [&]() {
        u32 symbol = sorted[used - 1 - nextLeaf++];
        weight[count] = freq[symbol];
        leafSymbol[count++] = (i32)symbol;
    };
    addLeaf();
    addLeaf();
    while (count < total) {
        bool takeLeaf = nextLeaf < used &&
                        (count - waiting < 2 || (u64)freq[sorted[used - 1 - nextLeaf]] <=
                                                    (u64)weight[waiting] + weight[waiting + 1]);
        if (takeLeaf) {
            addLeaf();
            continue;
        }
        weight[count] = weight[waiting] + weight[waiting + 1];
        leafSymbol[count] = -1;
        parent[waiting] = count;
        parent[waiting + 1] = count;
        waiting += 2;
        ++count;
    }

    u32 groupCount[MAX_POSSIBLE_BITS + 1] = {};
    u32 depth[MAX_ITEMS];
    depth[total - 1] = 0;
    for (u32 item = total - 1; item-- > 0;) {
        depth[item] = depth[parent[item]] + 1;
        if (leafSymbol[item] < 0)
            continue;
        u32 bitCount = depth[item];
        ASSERT(bitCount < MAX_POSSIBLE_BITS);
        ++groupCount[bitCount];
    }

    // Fold codes longer than the limit back: two codes of length i become one
    // of length i - 1, and a code of a shorter length j is split into two of
    // length j + 1; the code stays complete.
    for (u32 i = MAX_POSSIBLE_BITS; i > CMP_HUFF_MAX_BITS; --i) {
        while (groupCount[i] > 0) {
            u32 j = i - 2;
            while (j > 1 && !groupCount[j])
                --j;
            groupCount[i] -= 2;
            groupCount[i - 1] += 1;
            groupCount[j + 1] += 2;
            groupCount[j] -= 1;
        }
    }
    ASSERT(!groupCount[0]);

    u32 next = 0;
    for (u32 bits = 1; bits <= CMP_HUFF_MAX_BITS; ++bits)
        for (u32 n = groupCount[bits]; n; --n)
            lengths[sorted[next++]] = (u8)bits;
}

void CmpHuffWriteLengthCode(CCmpBitWriter *writer, u32 bitCount, u32 count) {
    ASSERT(count <= 7);
    ASSERT(bitCount <= 0x1f);
    CCmpHuffCode code = CmpHuffLengthCode(bitCount | count << 5);
    writer->Write(code.value, code.bitCount);
}

// The table: the symbol count, then runs of up to 8 equal lengths from the
// highest symbol down.
void CmpHuffWriteLengths(CCmpBitWriter *writer, const u8 *lengths, u32 symbols) {
    writer->Write(symbols, 16);
    for (u32 left = symbols; left;) {
        u32 bitCount = lengths[left - 1];
        u32 run = 1;
        while (run < 8 && run < left && lengths[left - 1 - run] == bitCount)
            ++run;
        CmpHuffWriteLengthCode(writer, bitCount, run - 1);
        left -= run;
    }
}

} // namespace

CCmpHuffCode CmpHuffLengthCode(u32 value) {
    ASSERT(value < 256);
    return s_lengthCode.valueCode[value];
}

bool CmpHuffReadTable(CCmpBitReader *reader, CCmpHuffTable *table, const u32 *fastSymbols,
                      u32 fastSymbolCount) {
    table->m_rangeCount = 0;
    table->m_longSymbols.m_count = 0;
    u32 symbols = reader->Read(16);
    if (!symbols) {
        CmpHuffClear(table, fastSymbols, fastSymbolCount);
        return true;
    }

    // The runs of equal lengths as read, from the highest symbol down. The
    // bits live in a local copy, so that the stores of runs leave them in
    // registers.
    CCmpHuffScratch scratch(symbols);
    u8 *runs = scratch.m_runs;
    u32 runCount = 0;
    u32 counts[CMP_HUFF_MAX_BITS + 1] = {};
    CCmpBitReader bits = *reader;
    for (u32 left = symbols; left;) {
        u32 value = CmpHuffReadLengthValue(&bits);
        u32 repeat = (value >> 5) + 1;
        if (repeat > left) {
            *reader = bits;
            return CmpHuffInvalid(table, fastSymbols, fastSymbolCount);
        }
        counts[value & 31] += repeat;
        left -= repeat;
        runs[runCount++] = (u8)value;
    }
    *reader = bits;

    // No lengths at all: the highest symbol is the only one, with a 0-bit
    // code (for one symbol that is symbol 0 with its bit count 0).
    if (counts[0] == symbols) {
        CmpHuffFillSlots(table, 0, CCmpHuffTable::HASH_SIZE, {0, (u16)(symbols - 1)},
                         CmpHuffFastEntry(fastSymbols, fastSymbolCount, symbols - 1, 0, 0));
        return true;
    }

    // Order the symbols by length, each length by symbol, each length's
    // list followed by its room (uncoded symbols, of length 0, too). Only
    // lengths that occur take room, so that few cache lines are touched.
    u32 start[CMP_HUFF_MAX_BITS + 1];
    u32 listStart[CMP_HUFF_MAX_BITS + 1];
    u32 position = 0;
    for (u32 bits = 0; bits <= CMP_HUFF_MAX_BITS; ++bits) {
        start[bits] = listStart[bits] = position;
        position += counts[bits] ? counts[bits] + CMP_HUFF_ORDER_SLACK : 0;
    }
    // A run's symbols follow each other within their length: the runs from
    // the lowest symbol up place them a run at a time, 8 at once without a
    // test of the run's length (which varies too much to be predicted).
    u16 *order = scratch.m_order;
    const __m128i steps = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
    for (u32 run = runCount, symbol = 0; run-- > 0;) {
        u32 bitCount = runs[run] & 31;
        u32 repeat = (runs[run] >> 5) + 1;
        _mm_storeu_si128((__m128i *)(order + start[bitCount]),
                         _mm_add_epi16(_mm_set1_epi16((i16)symbol), steps));
        start[bitCount] += repeat;
        symbol += repeat;
    }

    constexpr u32 HASH_BITS = CCmpHuffTable::HASH_BITS;
    u32 longCount = 0;
    for (u32 bits = HASH_BITS + 1; bits <= CMP_HUFF_MAX_BITS; ++bits)
        longCount += counts[bits];
    ArraySetCount(table->m_longSymbols, longCount);
    table->m_longSymbols.m_count = 0;

    // Codes run downwards from the top slot; the slots below the last one
    // stay uncovered.
    u32 lowest = CCmpHuffTable::HASH_SIZE;
    i64 next = 0;
    u32 index = 0;
    for (u32 bits = 1; bits <= CMP_HUFF_MAX_BITS; ++bits) {
        next = 2 * next + 1;
        u32 count = counts[bits];
        if (!count)
            continue;
        if (next - (i64)(count - 1) < 0)
            return CmpHuffInvalid(table, fastSymbols, fastSymbolCount); // more codes of this length than are left
        index = listStart[bits];
        for (u32 n = 0; n < count; ++n, --next) {
            u32 symbol = order[index++];
            u32 code = (u32)next;
            if (bits <= HASH_BITS) {
                u32 shift = HASH_BITS - bits;
                u32 first = code << shift;
                CmpHuffFillSlots(table, first, 1u << shift, {(i16)bits, (u16)symbol},
                                 CmpHuffFastEntry(fastSymbols, fastSymbolCount, symbol, code, bits));
                lowest = first;
            } else {
                u32 slot = code >> (bits - HASH_BITS);
                table->m_entries[slot] = {CCmpHuffTable::LONG_CODE, 0};
                table->m_fast[slot] = CMP_HUFF_FAST_SLOW;
                table->m_longSymbols.m_data[table->m_longSymbols.m_count++] = (u16)symbol;
                lowest = slot;
            }
        }
        if (bits > HASH_BITS)
            table->m_ranges[table->m_rangeCount++] = {(u32)(next + 1) << (32 - bits),
                                                      table->m_longSymbols.m_count - 1, bits};
    }

    // A bit pattern that no code covers reads as symbol 0 taking no bits,
    // unless its first 8 bits begin a code longer than 8 bits: then it is no
    // symbol at all. Uncovered slots of such 8-bit groups go through the
    // range records, which find nothing for them. Only the group of the
    // lowest covered slot can be partly covered.
    u32 none = CmpHuffFastEntry(fastSymbols, fastSymbolCount, 0, 0, 0);
    for (u32 slot = 0; slot < (lowest & ~3u); slot += 4)
        CmpHuffFillSlots(table, slot, 4, {0, 0}, none);
    CmpHuffFillSlots(table, lowest & ~3u, lowest & 3, {0, 0}, none);
    constexpr u32 GROUP = 1 << (HASH_BITS - 8);
    u32 group = lowest & ~(GROUP - 1);
    if (group == lowest)
        return true;
    bool longGroup = false;
    for (u32 slot = lowest; slot < group + GROUP; ++slot) {
        i16 bitCount = table->m_entries[slot].bitCount;
        longGroup |= bitCount > 8 || bitCount == CCmpHuffTable::LONG_CODE;
    }
    if (longGroup)
        for (u32 slot = group; slot < lowest; ++slot) {
            table->m_entries[slot] = {CCmpHuffTable::LONG_CODE, 0};
            table->m_fast[slot] = CMP_HUFF_FAST_SLOW;
        }
    return true;
}

void CmpHuffWriteTable(CCmpBitWriter *writer, const u32 *freq, u32 symbols, CCmpHuffCode *codes) {
    ASSERT(symbols <= CMP_HUFF_MAX_SYMBOLS);
    u32 count = symbols;
    while (count && !freq[count - 1])
        --count;

    u16 sorted[CMP_HUFF_MAX_SYMBOLS] = {}; // filled up to `used`; zeroed so the compiler sees it set
    u32 used = CmpHuffSortSymbols(freq, count, sorted);
    u8 lengths[CMP_HUFF_MAX_SYMBOLS] = {};
    CmpHuffCodeLengths(freq, sorted, used, lengths);
    CmpHuffWriteLengths(writer, lengths, count);

    for (u32 symbol = 0; symbol < symbols; ++symbol)
        codes[symbol] = {0, 0};
    i64 next = 0;
    for (u32 bits = 0; bits <= CMP_HUFF_MAX_BITS; ++bits) {
        for (u32 symbol = 0; symbol < count; ++symbol) {
            if (!freq[symbol] || lengths[symbol] != bits)
                continue;
            CCmpHuffCode &code = codes[symbol];
            code = {bits, (u32)next--};
            ASSERT(code.bitCount < 8 * sizeof(code.value));
        }
        next = 2 * next + 1;
    }
}
