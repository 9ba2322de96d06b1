#include "base/compress/cmpdict.h"

#include <emmintrin.h>

#include <cstring>

#include "base/compress/cmphuff.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/array.h"

namespace {

// ---------------------------------------------------------------------------
// Format constants

constexpr u32 MIN_LENGTH = 3;             // shortest window match the encoder writes
constexpr u32 CMP_DELTA_MIN_LENGTH = 6;   // shortest delta match the encoder writes
constexpr u32 CMP_MAX_EXTRA_LENGTH = 255; // a match is at most this much longer than its minimum
constexpr u32 CMP_MAX_MATCH = MIN_LENGTH + CMP_MAX_EXTRA_LENGTH;
constexpr u32 CMP_MAX_DELTA_MATCH = CMP_DELTA_MIN_LENGTH + CMP_MAX_EXTRA_LENGTH;

constexpr u32 CMP_LITERALS = 256;
constexpr u32 CMP_LENGTH_CODES = 29;
constexpr u32 CMP_LITLEN_SYMBOLS = CMP_LITERALS + CMP_LENGTH_CODES;             // 285
constexpr u32 CMP_LITLEN_SYMBOLS_DELTA = CMP_LITLEN_SYMBOLS + CMP_LENGTH_CODES; // 314
constexpr u32 CMP_DISTANCE_CODES = 30;
constexpr u32 CMP_DISTANCE_TABLE = 32; // symbols of the window-distance table the encoder builds
constexpr u32 CMP_DELTA_DISTANCE_CODES = 124;

constexpr u32 CMP_BLOCK_UNIT = 4096; // a block holds a multiple of this many symbols
constexpr u32 CMP_BLOCK_MAX = 65536;
constexpr u32 CMP_BLOCK_SPLIT = 5120; // match-count growth that ends a block early

constexpr u32 CMP_WINDOW_SIZE = 32768;
constexpr u32 CMP_WINDOW_MASK = CMP_WINDOW_SIZE - 1;
constexpr u32 CMP_WINDOW_EMPTY = (u32) - (i32)(CMP_WINDOW_SIZE + 1); // beyond any distance
constexpr u32 CMP_DELTA_HASH_SIZE = 262144;
constexpr u32 CMP_DELTA_HASH_MASK = CMP_DELTA_HASH_SIZE - 1;
constexpr u32 CMP_DELTA_EMPTY = 0xFFFFFFFF;
constexpr u32 CMP_MAX_OFFSET = 0x7FFFFFFF; // largest delta offset magnitude the codes reach

// ---------------------------------------------------------------------------
// Length and distance codes

constexpr u8 s_baseLength[CMP_LENGTH_CODES] = {0,  1,  2,  3,   4,   5,   6,   7,   8,  10,
                                               12, 14, 16, 20,  24,  28,  32,  40,  48, 56,
                                               64, 80, 96, 112, 128, 160, 192, 224, 255};
constexpr u8 s_extraBitsLength[CMP_LENGTH_CODES] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                    2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};

constexpr bool CmpLengthCodesTile() {
    for (u32 code = 0; code + 1 < CMP_LENGTH_CODES; ++code)
        if (s_baseLength[code] + (1u << s_extraBitsLength[code]) !=
            s_baseLength[code + 1] + (code == 27 ? 1u : 0u))
            return false;
    return true;
}
// Each code's range ends where the next begins (code 27 also reaches 255).
static_assert(CmpLengthCodesTile());

struct CmpLengthCodes {
    u8 code[CMP_MAX_EXTRA_LENGTH + 1];
};

constexpr CmpLengthCodes CmpBuildLengthCodes() {
    CmpLengthCodes t{};
    for (u32 code = 0; code + 1 < CMP_LENGTH_CODES; ++code)
        for (u32 length = s_baseLength[code]; length < s_baseLength[code + 1]; ++length)
            t.code[length] = (u8)code;
    // 255 has a code of its own; code 27 with extra value 31 is never written.
    t.code[CMP_MAX_EXTRA_LENGTH] = CMP_LENGTH_CODES - 1;
    return t;
}

constexpr CmpLengthCodes s_lengthCodes = CmpBuildLengthCodes();
constexpr const u8 (&s_codeLength)[CMP_MAX_EXTRA_LENGTH + 1] = s_lengthCodes.code;

// Distance classes 0..61: below 4 the class is the value; from 4 on, class k
// starts at (2 + (k & 1)) << (k / 2 - 1) and has k / 2 - 1 extra bits.
constexpr u32 CMP_DISTANCE_CLASSES = 62;

struct CmpDistanceClasses {
    u32 base[CMP_DISTANCE_CLASSES];
    u8 extraBits[CMP_DISTANCE_CLASSES];
    u8 extraBitsWindow[CMP_DISTANCE_CODES];
    u8 extraBitsDelta[CMP_DELTA_DISTANCE_CODES];
    u8 code[32]; // class of the values 0..31
};

constexpr CmpDistanceClasses CmpBuildDistanceClasses() {
    CmpDistanceClasses t{};
    for (u32 k = 0; k < CMP_DISTANCE_CLASSES; ++k) {
        if (k < 4) {
            t.base[k] = k;
            t.extraBits[k] = 0;
        } else {
            t.base[k] = (2 + (k & 1)) << (k / 2 - 1);
            t.extraBits[k] = (u8)(k / 2 - 1);
        }
    }
    for (u32 k = 0; k < CMP_DISTANCE_CODES; ++k)
        t.extraBitsWindow[k] = t.extraBits[k];
    for (u32 d = 0; d < CMP_DELTA_DISTANCE_CODES; ++d)
        t.extraBitsDelta[d] = t.extraBits[d >> 1];
    for (u32 k = 0; k < 10; ++k)
        for (u32 v = t.base[k]; v < t.base[k] + (1u << t.extraBits[k]); ++v)
            t.code[v] = (u8)k;
    return t;
}

constexpr CmpDistanceClasses s_distance = CmpBuildDistanceClasses();
constexpr const u32 (&s_baseDistance)[CMP_DISTANCE_CLASSES] = s_distance.base;
constexpr const u8 (&s_codeDistance)[32] = s_distance.code;
constexpr const u8 (&s_extraBitsDistanceDelta)[CMP_DELTA_DISTANCE_CODES] =
    s_distance.extraBitsDelta;
// The window alphabet is the first 30 classes.
constexpr const u8 (&s_extraBitsDistance)[CMP_DISTANCE_CODES] = s_distance.extraBitsWindow;

static_assert(s_distance.base[29] == 24576 && s_distance.extraBits[29] == 13);
static_assert(s_distance.base[61] + (1u << s_distance.extraBits[61]) - 1 == 0x7FFFFFFF);
static_assert(s_distance.code[31] == 9 && s_distance.code[8] == 6);
static_assert(s_lengthCodes.code[254] == 27 && s_lengthCodes.code[16] == 12);

inline u32 CmpDistanceClass(u32 value) {
    if (value < 32)
        return s_codeDistance[value];
    u32 high = 31 - (u32)__builtin_clz(value);
    return 2 * high + ((value >> (high - 1)) & 1);
}

// Delta-distance code of an offset: its magnitude's class doubled, plus 1
// for an offset of 0 or below.
inline u32 CmpDeltaDistanceCode(i64 offset) {
    u32 magnitude = (u32)(offset < 0 ? -offset : offset);
    return 2 * CmpDistanceClass(magnitude) + (offset <= 0 ? 1 : 0);
}

// ---------------------------------------------------------------------------
// Decoding

// Reads the length fields of length code `code` (0..28).
inline u32 CmpReadLength(CCmpBitReader *reader, u32 code, u32 minMatch) {
    return s_baseLength[code] + reader->Read(s_extraBitsLength[code]) + minMatch;
}

// Copies a match forward: a match may overlap the bytes it produces
// (distance 1 repeats the last byte). `room` is the output left from `dest`,
// at least `length`; with 8 bytes to spare past the match, a distance of 8 or
// more copies in 8-byte pieces, each of them already written.
inline void CmpCopyMatch(u8 *dest, u32 distance, u32 length, u32 room) {
    const u8 *source = dest - distance;
    if (distance >= 8 && room - length >= 8) {
        for (u8 *end = dest + length; dest < end; dest += 8, source += 8)
            memcpy(dest, source, 8);
        return;
    }
    if (distance == 1) {
        memset(dest, *source, length);
        return;
    }
    for (u32 i = 0; i < length; ++i)
        dest[i] = source[i];
}

// Decodes a window match after its length code; false when it reaches
// before the start of the output or past its end.
inline bool CmpDecodeWindowMatch(CCmpBitReader *reader, const CCmpHuffTable &distanceTable,
                                 u8 *output, u32 outputBytes, u32 *position, u32 length) {
    u32 code = distanceTable.Decode(reader);
    if (code >= CMP_DISTANCE_CODES)
        return false;
    u32 value = s_baseDistance[code] + reader->Read(s_extraBitsDistance[code]);
    u32 at = *position;
    if (length > outputBytes - at || value >= at)
        return false;
    CmpCopyMatch(output + at, value + 1, length, outputBytes - at);
    *position = at + length;
    return true;
}

// Fast-loop records (see cmphuff.h): the kinds of the literal/length and
// distance alphabets. A length's value is the length less the minimum match
// (CmpFastLitLen adds a stream's minimum matches); a window distance's is the
// distance (value + 1).
constexpr u32 CMP_FAST_LITERAL = 0x00;
constexpr u32 CMP_FAST_WINDOW = 0x40;
constexpr u32 CMP_FAST_DELTA = 0x80;

// Delta distances whose values fit a record: those of up to 13 extra bits.
// Their value is the offset's magnitude; the kind tells its sign.
constexpr u32 CMP_FAST_DELTA_CODES = 60;
constexpr u32 CMP_FAST_AHEAD = 0x40;  // offset above 0
constexpr u32 CMP_FAST_BEHIND = 0x80; // offset of 0 or below

struct CmpFastSymbols {
    u32 litLen[CMP_LITLEN_SYMBOLS_DELTA]; // the plain alphabet is the first CMP_LITLEN_SYMBOLS
    u32 distance[CMP_DISTANCE_CODES];
    u32 deltaDistance[CMP_FAST_DELTA_CODES];
};

constexpr CmpFastSymbols CmpBuildFastSymbols() {
    CmpFastSymbols t{};
    for (u32 literal = 0; literal < CMP_LITERALS; ++literal)
        t.litLen[literal] = literal << 8 | CMP_FAST_LITERAL;
    for (u32 code = 0; code < CMP_LENGTH_CODES; ++code) {
        u32 length = (u32)s_baseLength[code] << 8 | s_extraBitsLength[code];
        t.litLen[CMP_LITERALS + code] = length | CMP_FAST_WINDOW;
        t.litLen[CMP_LITLEN_SYMBOLS + code] = length | CMP_FAST_DELTA;
    }
    for (u32 code = 0; code < CMP_DISTANCE_CODES; ++code)
        t.distance[code] = (s_baseDistance[code] + 1) << 8 | CMP_FAST_WINDOW | s_extraBitsDistance[code];
    for (u32 code = 0; code < CMP_FAST_DELTA_CODES; ++code)
        t.deltaDistance[code] = s_baseDistance[code >> 1] << 8 |
                                ((code & 1) ? CMP_FAST_BEHIND : CMP_FAST_AHEAD) |
                                s_extraBitsDistanceDelta[code];
    return t;
}

constexpr CmpFastSymbols s_fastSymbols = CmpBuildFastSymbols();

// The literal/length templates of a stream, with its minimum matches added
// to the lengths.
void CmpFastLitLen(u32 *symbols, u32 count, u32 windowMinMatch, u32 deltaMinMatch) {
    for (u32 symbol = 0; symbol < count; ++symbol) {
        u32 pattern = s_fastSymbols.litLen[symbol];
        u32 kind = pattern & CMP_HUFF_FAST_KIND;
        if (kind == CMP_FAST_WINDOW)
            pattern += windowMinMatch << 8;
        else if (kind == CMP_FAST_DELTA)
            pattern += deltaMinMatch << 8;
        symbols[symbol] = pattern;
    }
}

// The value of a fast-loop record whose bits were taken off `rack` (the rack
// before they were taken).
inline u32 CmpFastValue(u32 entry, u64 rack) {
    u32 bits = entry & CMP_HUFF_FAST_BITS;
    return (u32)((i32)entry >> 8) + (u32)(rack >> 1 >> (63 - bits));
}

// Room the fast loop keeps for each symbol: input for its refills (a symbol
// by the checked path takes up to 80 bits, then one more refill), output for
// the longest match (minimum match 16) with its copy's last piece of 16 bytes,
// which also covers the 32 bytes a short match's copy writes.
constexpr u32 CMP_FAST_SYMBOL_INPUT = 16;
constexpr u32 CMP_FAST_SYMBOL_OUTPUT = 16 * ((16 + CMP_MAX_EXTRA_LENGTH + 15) / 16);

// Matches nearer than 16 bytes repeat a pattern of `distance` bytes. Where
// the processor shuffles bytes (SSSE3), one shuffle of the 16 bytes from the
// match's source makes 16 bytes of the pattern; they repeat every `period`
// bytes (the largest multiple of the distance up to 16) and are stored
// there, without loads from the bytes just written. This takes the near
// matches of every distance through the same instructions, without the
// tests between distances that images (whose near matches lie one to a few
// pixels back) made the processor mispredict.
struct CmpNearPatterns {
    alignas(16) u8 shuffle[16][16]; // by distance, the source byte of each output byte
    u8 period[16];
};

constexpr CmpNearPatterns CmpBuildNearPatterns() {
    CmpNearPatterns t{};
    for (u32 distance = 1; distance < 16; ++distance) {
        for (u32 i = 0; i < 16; ++i)
            t.shuffle[distance][i] = (u8)(i % distance);
        t.period[distance] = (u8)(16 - 16 % distance);
    }
    return t;
}

constexpr CmpNearPatterns s_nearPatterns = CmpBuildNearPatterns();
static_assert(s_nearPatterns.period[3] == 15 && s_nearPatterns.period[9] == 9 &&
              s_nearPatterns.period[4] == 16 && s_nearPatterns.shuffle[5][12] == 2);

// Whether this processor has the byte shuffle (PSHUFB).
bool CmpDetectShuffle() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3");
}

const bool s_cmpHasShuffle = CmpDetectShuffle();

// 16 bytes of the pattern of the `distance` (1 to 15) bytes before `dest`.
// The shuffle is written as an instruction of its own so that the loops
// need no build per processor; callers take it only where the processor
// has it.
inline __m128i CmpNearPattern(const u8 *dest, u32 distance) {
    __m128i bytes = _mm_loadu_si128((const __m128i *)(dest - distance));
    const __m128i order = _mm_load_si128((const __m128i *)s_nearPatterns.shuffle[distance]);
    __asm__("pshufb %1, %0" : "+x"(bytes) : "x"(order));
    return bytes;
}

// Copies a match of the fast loop, which may write up to 47 bytes past its
// end (CMP_FAST_SYMBOL_OUTPUT leaves room for them): the first 48 bytes go
// without a test, as most matches are shorter, and whether a match of text
// needs one more piece of 16 bytes is too irregular for the test to be
// predicted. Matches nearer than 16 bytes go by byte shuffles when
// `shuffle` is set (the processor has them).
constexpr u32 CMP_FAST_COPY_FIRST = 48;
static_assert(CMP_FAST_COPY_FIRST +
                      16 * ((16 + CMP_MAX_EXTRA_LENGTH - CMP_FAST_COPY_FIRST + 15) / 16) <=
                  CMP_FAST_SYMBOL_OUTPUT,
              "the longest match's copy stays within a symbol's room");
inline void CmpCopyMatchFast(u8 *dest, u32 distance, u32 length, bool shuffle) {
    const u8 *source = dest - distance;
    u8 *end = dest + length;
    if (distance >= 16) {
        memcpy(dest, source, 16);
        memcpy(dest + 16, source + 16, 16);
        memcpy(dest + 32, source + 32, 16);
        dest += CMP_FAST_COPY_FIRST;
        source += CMP_FAST_COPY_FIRST;
        while (dest < end) {
            memcpy(dest, source, 16);
            dest += 16;
            source += 16;
        }
    } else if (shuffle) {
        // The first 16 + period bytes (at least 25) without a test.
        const __m128i pattern = CmpNearPattern(dest, distance);
        const u32 period = s_nearPatterns.period[distance];
        _mm_storeu_si128((__m128i *)dest, pattern);
        _mm_storeu_si128((__m128i *)(dest + period), pattern);
        for (dest += 2 * period; dest < end; dest += period)
            _mm_storeu_si128((__m128i *)dest, pattern);
    } else if (distance >= 8) {
        // Two pieces of 8 bytes without a test: such matches are short.
        memcpy(dest, source, 8);
        memcpy(dest + 8, source + 8, 8);
        for (dest += 16, source += 16; dest < end; dest += 8, source += 8)
            memcpy(dest, source, 8);
    } else if ((distance & (distance - 1)) == 0) {
        // A pattern of 1, 2 or 4 bytes repeats evenly in 8.
        u64 repeated;
        if (distance == 1) {
            repeated = *source * 0x0101010101010101ull;
        } else if (distance == 2) {
            u16 pair;
            memcpy(&pair, source, 2);
            repeated = pair * 0x0001000100010001ull;
        } else {
            u32 quad;
            memcpy(&quad, source, 4);
            repeated = quad * 0x0000000100000001ull;
        }
        do {
            memcpy(dest, &repeated, 8);
            memcpy(dest + 8, &repeated, 8);
            dest += 16;
        } while (dest < end);
    } else {
        // Each 8-byte piece repeats the pattern of the last `distance` bytes:
        // a multiple of the distance back, at least 8 bytes away.
        constexpr u8 steps[8] = {0, 8, 8, 9, 8, 10, 12, 14};
        u32 step = steps[distance];
        for (u32 i = 0; i < step && dest < end; ++i, ++dest)
            *dest = dest[-(i32)distance];
        while (dest < end) {
            memcpy(dest, dest - step, 8);
            dest += 8;
        }
    }
}

// One symbol of a plain block by the checked path.
inline bool CmpDecodePlainSymbol(CCmpBitReader *reader, const CCmpHuffTable &litLen,
                                 const CCmpHuffTable &distance, u32 minMatch, u8 *output,
                                 u32 outputBytes, u32 *position) {
    u32 symbol = litLen.Decode(reader);
    if (symbol < CMP_LITERALS) {
        output[(*position)++] = (u8)symbol;
        return true;
    }
    u32 code = symbol - CMP_LITERALS;
    if (code >= CMP_LENGTH_CODES)
        return false;
    u32 length = CmpReadLength(reader, code, minMatch);
    return CmpDecodeWindowMatch(reader, distance, output, outputBytes, position, length);
}

// The checked path for one symbol of the fast loop, out of line.
__attribute__((noinline)) bool CmpDecodePlainSymbolOutOfLine(
    CCmpBitReader *reader, const CCmpHuffTable &litLen, const CCmpHuffTable &distance,
    u32 minMatch, u8 *output, u32 outputBytes, u32 *position) {
    return CmpDecodePlainSymbol(reader, litLen, distance, minMatch, output, outputBytes, position);
}
__attribute__((noinline)) bool CmpDecodeWindowMatchOutOfLine(CCmpBitReader *reader,
                                                             const CCmpHuffTable &distanceTable,
                                                             u8 *output, u32 outputBytes,
                                                             u32 *position, u32 length) {
    return CmpDecodeWindowMatch(reader, distanceTable, output, outputBytes, position, length);
}

// Literal/length records of the plain fast loop for matches whose distance
// code lies in the same first-level bits: a length record there also holds
// the length in bits 32-47, and bits 0-31 then decode the distance as one
// record of all the match's bits. Other records are as in the table.

// How many of the `left` symbols surely fit in the input and output room
// left, the batch's first refill included.
inline u32 CmpFastBatch(u32 left, const CCmpBitCursor &bits, const u8 *inputEnd, u64 outputRoom) {
    u64 batch = left;
    const u64 inputRoom = bits.Room(inputEnd);
    const u64 byInput = inputRoom > 4 ? (inputRoom - 4) / CMP_FAST_SYMBOL_INPUT : 0;
    const u64 byOutput = outputRoom / CMP_FAST_SYMBOL_OUTPUT;
    if (batch > byInput)
        batch = byInput;
    if (batch > byOutput)
        batch = byOutput;
    return (u32)batch;
}

// The distance parts of match records (see CmpBuildMatchRecords) for the
// length codes of `used` bits, code and extra bits together: by the `rest`
// = HASH_BITS - used bits of the distance code that such a slot holds, the
// distance table's record at their slot, or CMP_HUFF_FAST_SLOW where those
// bits do not settle the distance code.
void CmpDistanceParts(u32 *parts, const CCmpHuffTable &next, u32 used) {
    constexpr u32 HASH_BITS = CCmpHuffTable::HASH_BITS;
    const u32 rest = HASH_BITS - used;
    const u32 lowMask = (1u << used) - 1;
    for (u32 bitsKnown = 0; bitsKnown < 1u << rest; ++bitsKnown) {
        // The slot's low `used` bits are not the stream's: the distance code
        // must be settled by the `rest` bits known. A code of up to `rest`
        // bits is; an uncovered pattern (0 bits) only when the last slot
        // those bits reach is uncovered too, as uncovered patterns lie below
        // every code.
        u32 distanceSlot = bitsKnown << used;
        i32 distanceCode = next.m_entries[distanceSlot].bitCount;
        u32 distanceEntry = next.m_fast[distanceSlot];
        if (distanceCode < 0 || (u32)distanceCode > rest ||
            (distanceCode == 0 && next.m_entries[distanceSlot | lowMask].bitCount != 0))
            distanceEntry = CMP_HUFF_FAST_SLOW;
        parts[bitsKnown] = distanceEntry;
    }
}

// The match records of a run of slots from `first` to `end` of length record
// `entry`, in groups of 2^rest slots (rest = HASH_BITS - used, at least 2)
// that each hold one value of the length's extra bits: CmpBuildMatchRecords's
// records, four slots at a time through all groups. Each group's length bits
// are one more than the last's, so its length is one more and its distance
// values 1 << (distance bits + 8) less. A run shorter than a group (a code of
// 0 bits) still fills its whole group. Returns the slot after the last group.
u32 CmpMatchRecordGroups(u64 *records, u32 first, u32 end, const u32 *part, u64 entry,
                         u32 used) {
    const u32 rest = CCmpHuffTable::HASH_BITS - used;
    const u32 firstBits = first >> rest;
    const u32 groups = (end - first + (1u << rest) - 1) >> rest;
    const __m128i bitsMask = _mm_set1_epi32((i32)CMP_HUFF_FAST_BITS);
    const __m128i kindMask = _mm_set1_epi32((i32)CMP_HUFF_FAST_KIND);
    const __m128i valueMask = _mm_set1_epi32((i32)0xFFFFFF00u);
    const __m128i kindUsed = _mm_set1_epi32((i32)(((u32)entry & CMP_HUFF_FAST_KIND) | used));
    const __m128i entryLow = _mm_set1_epi32((i32)(u32)entry);
    const __m128i firstLength = _mm_set1_epi32((i32)((u32)((i32)entry >> 8) + firstBits));
    const __m128i firstBitsV = _mm_set1_epi32((i32)firstBits);
    const __m128i exponent = _mm_set1_epi32(127 + 8);
    for (u32 bitsKnown = 0; bitsKnown < 1u << rest; bitsKnown += 4) {
        const __m128i distanceEntry = _mm_loadu_si128((const __m128i *)(part + bitsKnown));
        const __m128i distanceBits = _mm_and_si128(distanceEntry, bitsMask);
        const __m128i distanceKind = _mm_and_si128(distanceEntry, kindMask);
        const __m128i slow = _mm_cmpeq_epi32(distanceKind, kindMask);
        // 1 << (distance bits + 8), at most 1 << 31, through a float's
        // exponent: the conversion of 2^31 gives 0x80000000, the same bits.
        const __m128i step = _mm_cvttps_epi32(
            _mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(distanceBits, exponent), 23)));
        // The first group's values: (distance value << 8) | kind | bits,
        // less its length bits times the step.
        const __m128i evenProducts = _mm_mul_epu32(step, firstBitsV);
        const __m128i oddProducts = _mm_mul_epu32(_mm_srli_epi64(step, 32), firstBitsV);
        const __m128i firstTimesStep =
            _mm_unpacklo_epi32(_mm_shuffle_epi32(evenProducts, _MM_SHUFFLE(0, 0, 2, 0)),
                               _mm_shuffle_epi32(oddProducts, _MM_SHUFFLE(0, 0, 2, 0)));
        __m128i low = _mm_sub_epi32(_mm_or_si128(_mm_and_si128(distanceEntry, valueMask),
                                                 _mm_add_epi32(distanceBits, kindUsed)),
                                    firstTimesStep);
        __m128i high = _mm_andnot_si128(slow, firstLength);
        const __m128i slowLow = _mm_and_si128(slow, entryLow);
        const __m128i lengthStep = _mm_andnot_si128(slow, _mm_set1_epi32(1));
        const __m128i valueStep = _mm_andnot_si128(slow, step);
        low = _mm_or_si128(_mm_andnot_si128(slow, low), slowLow);
        u64 *out = records + first + bitsKnown;
        for (u32 group = 0; group < groups; ++group, out += 1u << rest) {
            _mm_storeu_si128((__m128i *)out, _mm_unpacklo_epi32(low, high));
            _mm_storeu_si128((__m128i *)(out + 2), _mm_unpackhi_epi32(low, high));
            low = _mm_sub_epi32(low, valueStep);
            high = _mm_add_epi32(high, lengthStep);
        }
    }
    return first + (groups << rest);
}

// Records for the plain blocks (delta blocks decode without them). Out of
// line and not cloned: inlined into its one caller, it left gcc's plain
// loop 6 to 8 % slower.
#if defined(__clang__)
#define CMP_NOT_CLONED __attribute__((noinline))
#else
#define CMP_NOT_CLONED __attribute__((noipa))
#endif
CMP_NOT_CLONED void CmpBuildMatchRecords(u64 *records, const CCmpHuffTable &litLen,
                                         const CCmpHuffTable &distance) {
    constexpr u32 HASH_BITS = CCmpHuffTable::HASH_BITS;
    // Distance parts by `used`: the HASH_SIZE >> used of them at
    // parts[HASH_SIZE >> used], built when first needed. `used` is 0 for a
    // table whose only symbol is a length without extra bits, whose parts
    // fill the upper half.
    u32 parts[2 * CCmpHuffTable::HASH_SIZE];
    u32 built = 0; // bit `used` set once built
    // A code of n bits (1 to HASH_BITS) fills an aligned run of slots that
    // share its record; literals' and slow runs are copied whole, matches'
    // runs get a record per slot.
    for (u32 slot = 0; slot < CCmpHuffTable::HASH_SIZE;) {
        i32 codeBits = litLen.m_entries[slot].bitCount;
        u32 run = codeBits > 0 ? 1u << (HASH_BITS - (u32)codeBits) : 1;
        u32 entry = litLen.m_fast[slot];
        u32 kind = entry & CMP_HUFF_FAST_KIND;
        u32 used = entry & CMP_HUFF_FAST_BITS; // length code and extra bits
        u32 end = slot + run;
        if (kind != CMP_FAST_WINDOW || used > HASH_BITS) {
            for (; slot < end; ++slot)
                records[slot] = entry;
            continue;
        }
        const u32 rest = HASH_BITS - used;
        u32 *part = parts + (CCmpHuffTable::HASH_SIZE >> used);
        if (!(built >> used & 1)) {
            CmpDistanceParts(part, distance, used);
            built |= 1u << used;
        }
        // The run holds whole groups of 2^rest slots, one per value of the
        // length's extra bits (with the code's bits above them).
        if (rest >= 2) {
            slot = CmpMatchRecordGroups(records, slot, end, part, entry, used);
            continue;
        }
        for (; slot < end; slot += 1u << rest) {
            u32 lengthBits = slot >> rest;
            u32 length = (u32)((i32)entry >> 8) + lengthBits;
            // Without branches: the distance parts of a table change often.
            for (u32 bitsKnown = 0; bitsKnown < 1u << rest; ++bitsKnown) {
                u32 distanceEntry = part[bitsKnown];
                u32 distanceKind = distanceEntry & CMP_HUFF_FAST_KIND;
                u32 distanceBits = distanceEntry & CMP_HUFF_FAST_BITS;
                u32 value = (distanceEntry >> 8) - (lengthBits << distanceBits);
                u64 record = (u64)length << 32 | value << 8 | kind | (used + distanceBits);
                records[slot + bitsKnown] = distanceKind == CMP_HUFF_FAST_SLOW ? entry : record;
            }
        }
    }
}

// Whether the fast loop is worth its match records for a block: the input
// it leaves the checked loop (see CmpFastBatch) is a small part of what is
// left, as at the last few symbols of a stream, the records cost more than
// the fast loop saves.
constexpr u32 CMP_FAST_MIN_INPUT = 96;

inline bool CmpFastLoopPays(const CCmpBitReader &reader) {
    return reader.End() - reader.Cursor().cur >= (i64)CMP_FAST_MIN_INPUT;
}

// Decodes symbols of a plain block while `count` lasts and the input and
// output have room for them, without bounds checks on either; symbols that
// the tables' records leave to Decode go by the checked path; near matches
// are copied by byte shuffles when `shuffle` is set. False on corrupt data.
bool CmpDecodePlainFast(CCmpBitReader *reader, const CCmpHuffTable &litLen,
                        const CCmpHuffTable &distance, const u64 *litFast, u32 minMatch,
                        u8 *output, u32 outputBytes, u32 *position, u32 *count, bool shuffle) {
    constexpr u32 TABLE_SHIFT = 64 - CCmpHuffTable::HASH_BITS;
    const u32 *distFast = distance.m_fast;
    const u8 *inputEnd = reader->End();
    u8 *out = output + *position;
    u8 *outputEnd = output + outputBytes;
    u32 left = *count;
    CCmpBitCursor bits = reader->Cursor();
    for (;;) {
        u32 batch = CmpFastBatch(left, bits, inputEnd, (u64)(outputEnd - out));
        if (!batch)
            break;
        left -= batch;
        bits.RefillFast();
        u64 entry = litFast[bits.rack >> TABLE_SHIFT];
        do {
            if ((entry & CMP_HUFF_FAST_KIND) == CMP_FAST_LITERAL) {
                // Up to three literals a refill, each next record looked up
                // before the refill (see CCmpBitCursor::RefillFast).
                bits.Consume((u32)entry);
                *out++ = (u8)(entry >> 8);
                entry = litFast[bits.rack >> TABLE_SHIFT];
                if ((entry & CMP_HUFF_FAST_KIND) == CMP_FAST_LITERAL && batch > 1) {
                    --batch;
                    bits.Consume((u32)entry);
                    *out++ = (u8)(entry >> 8);
                    entry = litFast[bits.rack >> TABLE_SHIFT];
                    if ((entry & CMP_HUFF_FAST_KIND) == CMP_FAST_LITERAL && batch > 1) {
                        --batch;
                        bits.Consume((u32)entry);
                        *out++ = (u8)(entry >> 8);
                        entry = litFast[bits.rack >> TABLE_SHIFT];
                    }
                }
                bits.RefillFast();
                continue;
            }
            if ((entry & CMP_HUFF_FAST_KIND) != CMP_FAST_WINDOW) {
                // Rare literals have codes longer than a lookup: decoded here
                // from the rack's top 32 bits, all of them the stream's
                // after the refill.
                u32 codeBits;
                u32 symbol = litLen.DecodeWindow((u32)(bits.rack >> 32), &codeBits);
                if (symbol < CMP_LITERALS) {
                    bits.Consume(codeBits);
                    *out++ = (u8)symbol;
                    entry = litFast[bits.rack >> TABLE_SHIFT];
                    bits.RefillFast();
                    continue;
                }
                reader->SetCursor(bits);
                u32 at = (u32)(out - output);
                if (!CmpDecodePlainSymbolOutOfLine(reader, litLen, distance, minMatch, output,
                                                   outputBytes, &at))
                    return false;
                bits = reader->Cursor();
                out = output + at;
                bits.RefillFast();
                entry = litFast[bits.rack >> TABLE_SHIFT];
                continue;
            }
            u64 saved = bits.rack;
            bits.Consume((u32)entry);
            u32 length = (u32)(entry >> 32);
            u32 matchDistance;
            if (length) {
                matchDistance = CmpFastValue((u32)entry, saved);
            } else {
                length = CmpFastValue((u32)entry, saved);
                u32 distanceEntry = distFast[bits.rack >> TABLE_SHIFT];
                bits.RefillFast();
                if ((distanceEntry & CMP_HUFF_FAST_KIND) == CMP_HUFF_FAST_SLOW) {
                    reader->SetCursor(bits);
                    u32 at = (u32)(out - output);
                    if (!CmpDecodeWindowMatchOutOfLine(reader, distance, output, outputBytes, &at,
                                                       length))
                        return false;
                    bits = reader->Cursor();
                    out = output + at;
                    bits.RefillFast();
                    entry = litFast[bits.rack >> TABLE_SHIFT];
                    continue;
                }
                saved = bits.rack;
                bits.Consume(distanceEntry);
                matchDistance = CmpFastValue(distanceEntry, saved);
            }
            if (matchDistance > (u64)(out - output))
                return false;
            // The next symbol's record is on its way while the match is copied.
            entry = litFast[bits.rack >> TABLE_SHIFT];
            bits.RefillFast();
            CmpCopyMatchFast(out, matchDistance, length, shuffle);
            out += length;
        } while (--batch);
    }
    reader->SetCursor(bits);
    *position = (u32)(out - output);
    *count = left;
    return true;
}

// The old-data cursor of a delta stream and what moves it.
struct CCmpDeltaState {
    const u8 *old;
    u32 oldBytes;
    u32 windowMinMatch;
    u32 deltaMinMatch;
    i64 nearDelta; // a delta match this near the last one moves the cursor to its end
    i64 cursor;
    i64 lastDelta;
};

// The old-data start of a delta match of `length` bytes at `offset` from the
// cursor, which moves on; -1 when the match reaches outside the old data or
// past the end of the output.
inline i64 CmpTakeDelta(CCmpDeltaState *state, u32 outputBytes, u32 position, u32 length,
                        i64 offset) {
    i64 start = state->cursor + offset;
    if (length > outputBytes - position || start < 0 || start + length > (i64)state->oldBytes)
        return -1;
    i64 jump = start - state->lastDelta;
    if (jump <= state->nearDelta && jump >= -state->nearDelta)
        state->cursor = start + length;
    else
        state->cursor += length;
    state->lastDelta = start;
    return start;
}

// A delta match after its length, by the checked path.
inline bool CmpDecodeDeltaMatch(CCmpBitReader *reader, const CCmpHuffTable &deltaDistance,
                                CCmpDeltaState *state, u8 *output, u32 outputBytes,
                                u32 *position, u32 length) {
    u32 code = deltaDistance.Decode(reader);
    if (code >= CMP_DELTA_DISTANCE_CODES)
        return false;
    i64 magnitude = s_baseDistance[code >> 1] + reader->Read(s_extraBitsDistanceDelta[code]);
    i64 start = CmpTakeDelta(state, outputBytes, *position, length,
                             (code & 1) ? -magnitude : magnitude);
    if (start < 0)
        return false;
    memcpy(output + *position, state->old + start, length);
    *position += length;
    return true;
}

// One symbol of a delta block by the checked path.
inline bool CmpDecodeDeltaSymbol(CCmpBitReader *reader, const CCmpHuffTable &litLen,
                                 const CCmpHuffTable &distance,
                                 const CCmpHuffTable &deltaDistance, CCmpDeltaState *state,
                                 u8 *output, u32 outputBytes, u32 *position) {
    u32 symbol = litLen.Decode(reader);
    if (symbol < CMP_LITERALS) {
        output[(*position)++] = (u8)symbol;
        state->cursor += 1;
        return true;
    }
    if (symbol < CMP_LITLEN_SYMBOLS) {
        u32 length = CmpReadLength(reader, symbol - CMP_LITERALS, state->windowMinMatch);
        if (!CmpDecodeWindowMatch(reader, distance, output, outputBytes, position, length))
            return false;
        state->cursor += length;
        return true;
    }
    if (symbol >= CMP_LITLEN_SYMBOLS_DELTA)
        return false;
    u32 length = CmpReadLength(reader, symbol - CMP_LITLEN_SYMBOLS, state->deltaMinMatch);
    return CmpDecodeDeltaMatch(reader, deltaDistance, state, output, outputBytes, position,
                               length);
}

__attribute__((noinline)) bool CmpDecodeDeltaSymbolOutOfLine(
    CCmpBitReader *reader, const CCmpHuffTable &litLen, const CCmpHuffTable &distance,
    const CCmpHuffTable &deltaDistance, CCmpDeltaState *state, u8 *output, u32 outputBytes,
    u32 *position) {
    return CmpDecodeDeltaSymbol(reader, litLen, distance, deltaDistance, state, output,
                                outputBytes, position);
}
__attribute__((noinline)) bool CmpDecodeDeltaMatchOutOfLine(CCmpBitReader *reader,
                                                            const CCmpHuffTable &deltaDistance,
                                                            CCmpDeltaState *state, u8 *output,
                                                            u32 outputBytes, u32 *position,
                                                            u32 length) {
    return CmpDecodeDeltaMatch(reader, deltaDistance, state, output, outputBytes, position,
                               length);
}

// Runs of codes of `bits` bits (0 to CMP_RUN_MAX_BITS) that repeat one:
// count[bits][same], the whole codes in the leading `same` stream bits (0
// to 63), for codes of 0 bits, which take no bits, the most a byte holds;
// and ones[bits] with fill[bits], which repeat a code over 64 bits: the
// code times ones[bits] holds 64 / bits copies of it, which shifted up by
// fill[bits] = 64 % bits leave room for the first bits of one more.
constexpr u32 CMP_RUN_MAX_BITS = 32;

struct CmpWholeCodes {
    u8 count[CMP_RUN_MAX_BITS + 1][64];
    u64 ones[CMP_RUN_MAX_BITS + 1];
    u8 fill[CMP_RUN_MAX_BITS + 1];
};

constexpr CmpWholeCodes CmpBuildWholeCodes() {
    CmpWholeCodes t{};
    for (u32 bits = 0; bits <= CMP_RUN_MAX_BITS; ++bits) {
        for (u32 same = 0; same < 64; ++same)
            t.count[bits][same] = (u8)(bits ? same / bits : 255);
        for (u32 at = 0; bits && at + bits <= 64; at += bits)
            t.ones[bits] |= 1ull << at;
        t.fill[bits] = (u8)(bits ? 64 % bits : 0);
    }
    return t;
}

constexpr CmpWholeCodes s_wholeCodes = CmpBuildWholeCodes();

// Input the fast loop of delta blocks keeps before its end for each symbol
// (see CmpFastBatch), also enough for a step of a run's two refills.
constexpr u32 CMP_FAST_TAIL_ROOM = 8 + 4 + CMP_FAST_SYMBOL_INPUT;

// Unchanged stretches of the data come as runs of the same delta match,
// each starting where the last ended in the old data (offset 0): when one
// such match of `length` bytes, whose code and fields are the top
// `codeBits` bits of `matched`, has just been taken, the same bits that
// repeat it next in the stream are counted at once from the rack and all
// taken together as one copy, as far as the old data (`oldBytes`), the
// output before `outputEnd`, the input room and `*left` (of which one
// symbol stays for the caller's own count) reach. `*cursor` and
// `*lastDelta` are the delta state's.
inline void CmpTakeContinuingRun(CCmpBitCursor *bits, u64 matched, u32 codeBits, u32 length,
                                 i64 *cursor, i64 *lastDelta, i64 oldBytes, const u8 *inputEnd,
                                 const u8 *outputEnd, u32 *left, u32 *pending, u8 **out) {
    const u8 *wholeCodes = s_wholeCodes.count[codeBits];
    u64 repeated = 0;
    if (codeBits) {
        const u64 code = matched >> (64 - codeBits);
        const u32 fill = s_wholeCodes.fill[codeBits];
        repeated = (code * s_wholeCodes.ones[codeBits]) << fill | code >> (codeBits - fill);
    }
    u32 most = *left - 1;
    while (inputEnd - bits->cur >= (i64)CMP_FAST_TAIL_ROOM) {
        // The leading bits equal to the repeated codes: all 64 of the rack
        // are the stream's after a refill. Up to 63 of them are taken, those
        // the rack counts first, then after a refill the rest (under 32).
        const u32 same = (u32)__builtin_clzll((bits->rack ^ repeated) | 1);
        u32 take = wholeCodes[same];
        bool ended = same < 63;
        if (take >= most) {
            take = most;
            ended = true;
        }
        if (*cursor + (i64)take * length > oldBytes) {
            take = (u32)((oldBytes - *cursor) / length);
            ended = true;
        }
        const u64 outputRoom = (u64)(outputEnd - *out);
        if ((u64)take * length > outputRoom) {
            take = (u32)(outputRoom / length);
            ended = true;
        }
        if (!take)
            return;
        const u32 takeBits = take * codeBits;
        const u32 counted = bits->rackBits & 63;
        const u32 first = takeBits < counted ? takeBits : counted;
        bits->Consume(first);
        bits->RefillFast();
        bits->Consume(takeBits - first);
        bits->RefillFast();
        most -= take;
        *left -= take;
        u32 bytes = take * length;
        *lastDelta = *cursor + bytes - length;
        *cursor += bytes;
        *pending += bytes;
        *out += bytes;
        if (ended)
            return;
    }
}

// The fast loop of delta blocks, as CmpDecodePlainFast but with the tables'
// own records: a match's distance or offset is a second lookup. Delta
// matches that continue each other in the old data are copied together,
// before anything else is written or read. The loop reads no input from
// `inputEnd` on (at most the reader's end).
bool CmpDecodeDeltaFast(CCmpBitReader *reader, const u8 *inputEnd, const CCmpHuffTable &litLen,
                        const CCmpHuffTable &distance, const CCmpHuffTable &deltaDistance,
                        CCmpDeltaState *state, u8 *output, u32 outputBytes, u32 *position,
                        u32 *count) {
    // The state's moving parts in locals, so that they live in registers
    // across the stores of output bytes; the checked paths get the state
    // brought up to date around them.
    i64 cursor = state->cursor;
    i64 lastDelta = state->lastDelta;
    const u8 *old = state->old;
    const i64 oldBytes = state->oldBytes;
    const i64 nearDelta = state->nearDelta;
    constexpr u32 TABLE_SHIFT = 64 - CCmpHuffTable::HASH_BITS;
    const u32 *litFast = litLen.m_fast;
    const u32 *distFast = distance.m_fast;
    const u32 *deltaFast = deltaDistance.m_fast;
    u8 *out = output + *position;
    u8 *outputEnd = output + outputBytes;
    u32 left = *count;
    CCmpBitCursor bits = reader->Cursor();
    // The old bytes not yet copied: the `pending` bytes before `out` come
    // from those at `pendingSource`, but for the literals among them, which
    // `patches` of them replace afterwards. So the edits of an unchanged
    // stretch of data (a literal between two delta matches that continue
    // each other) leave its copy whole.
    constexpr u32 PATCHES = 64;
    const u8 *pendingSource = nullptr;
    u32 pending = 0;
    u32 patches = 0;
    u8 *patchAt[PATCHES];
    u8 patchValue[PATCHES];
    // Each symbol, a run's first included, needs CMP_FAST_TAIL_ROOM bytes of
    // input and CMP_FAST_SYMBOL_OUTPUT bytes of output (see CmpFastBatch);
    // they are checked before each one, as runs take many symbols for
    // little input. The output room also holds any delta match.
    static_assert(CMP_FAST_SYMBOL_OUTPUT >= CMP_MAX_DELTA_MATCH + 10);
    auto roomForSymbol = [&] {
        return inputEnd - bits.cur >= (i64)CMP_FAST_TAIL_ROOM &&
               outputEnd - out >= (i64)CMP_FAST_SYMBOL_OUTPUT;
    };
    // The checked paths: one symbol, a window match after its length or a
    // delta match after its length, with the state brought up to date.
    auto slowPath = [&](auto decode) {
        u32 at = (u32)(out - output);
        reader->SetCursor(bits);
        state->cursor = cursor;
        state->lastDelta = lastDelta;
        if (!decode(&at))
            return false;
        cursor = state->cursor;
        lastDelta = state->lastDelta;
        bits = reader->Cursor();
        out = output + at;
        bits.RefillFast();
        return true;
    };
    // Copies the pending bytes at the start of a symbol: up to 64 of them,
    // as stretches between edits of the data often are, in two pieces of 32
    // bytes when the old data has room for them (the output has).
    static_assert(CMP_FAST_SYMBOL_OUTPUT >= 64);
    const u8 *oldEnd = old + oldBytes;
    auto flush = [&] {
        u8 *dest = out - pending;
        if (pending <= 64 && oldEnd - pendingSource >= 64) {
            memcpy(dest, pendingSource, 32);
            if (pending > 32)
                memcpy(dest + 32, pendingSource + 32, 32);
        } else {
            CmpCopyBytes(dest, pendingSource, pending);
        }
        pending = 0;
        for (u32 i = 0; i < patches; ++i)
            *patchAt[i] = patchValue[i];
        patches = 0;
    };
    if (left && roomForSymbol()) {
        bits.RefillFast();
        u32 entry = litFast[bits.rack >> TABLE_SHIFT];
        do {
            u32 kind = entry & CMP_HUFF_FAST_KIND;
            if (kind == CMP_FAST_LITERAL) {
                bits.Consume(entry);
                // Inside the pending copy while the old data reaches.
                if (pending && (patches == PATCHES || pendingSource + pending == oldEnd))
                    flush();
                if (pending) {
                    patchAt[patches] = out;
                    patchValue[patches++] = (u8)(entry >> 8);
                    ++pending;
                }
                *out++ = (u8)(entry >> 8);
                cursor += 1;
                // The next record looked up before the refill (see
                // CCmpBitCursor::RefillFast), here and after each match.
                entry = litFast[bits.rack >> TABLE_SHIFT];
                bits.RefillFast();
                continue;
            }
            if (pending && kind != CMP_FAST_DELTA)
                flush();
            if (kind == CMP_HUFF_FAST_SLOW) {
                if (!slowPath([&](u32 *at) {
                        return CmpDecodeDeltaSymbolOutOfLine(reader, litLen, distance,
                                                             deltaDistance, state, output,
                                                             outputBytes, at);
                    }))
                    return false;
                entry = litFast[bits.rack >> TABLE_SHIFT];
                continue;
            }
            // A match: its length, then its distance or offset by a second
            // lookup, with a refill between them.
            const u64 matched = bits.rack;
            bits.Consume(entry);
            const u32 length = CmpFastValue(entry, matched);
            if (kind == CMP_FAST_WINDOW) {
                u32 distanceEntry = distFast[bits.rack >> TABLE_SHIFT];
                bits.RefillFast();
                if ((distanceEntry & CMP_HUFF_FAST_KIND) == CMP_HUFF_FAST_SLOW) {
                    if (!slowPath([&](u32 *at) {
                            return CmpDecodeWindowMatchOutOfLine(reader, distance, output,
                                                                 outputBytes, at, length);
                        }))
                        return false;
                    cursor += length;
                    entry = litFast[bits.rack >> TABLE_SHIFT];
                    continue;
                }
                u64 saved = bits.rack;
                bits.Consume(distanceEntry);
                u32 matchDistance = CmpFastValue(distanceEntry, saved);
                if (matchDistance > (u64)(out - output))
                    return false;
                cursor += length;
                entry = litFast[bits.rack >> TABLE_SHIFT];
                bits.RefillFast();
                // Without byte shuffles: delta streams have few near window
                // matches, and this loop measured no faster with them.
                CmpCopyMatchFast(out, matchDistance, length, false);
                out += length;
                continue;
            }
            // A delta match.
            u32 deltaEntry = deltaFast[bits.rack >> TABLE_SHIFT];
            bits.RefillFast();
            i64 magnitude;
            bool behind;
            u32 codeBits = CMP_RUN_MAX_BITS + 1; // no run: the offset's fields vary
            if ((deltaEntry & CMP_HUFF_FAST_KIND) != CMP_HUFF_FAST_SLOW) {
                behind = (deltaEntry & CMP_HUFF_FAST_KIND) == CMP_FAST_BEHIND;
                u64 saved = bits.rack;
                bits.Consume(deltaEntry);
                magnitude = CmpFastValue(deltaEntry, saved);
                codeBits = (entry & CMP_HUFF_FAST_BITS) + (deltaEntry & CMP_HUFF_FAST_BITS);
            } else {
                // Far offsets (extra bits beyond a record's), whose code one
                // lookup finds: the code, a refill, the extra bits.
                const CCmpHuffTable::Entry far = deltaDistance.m_entries[bits.rack >> TABLE_SHIFT];
                if (far.bitCount == CCmpHuffTable::LONG_CODE ||
                    far.symbol >= CMP_DELTA_DISTANCE_CODES) {
                    if (pending)
                        flush();
                    if (!slowPath([&](u32 *at) {
                            return CmpDecodeDeltaMatchOutOfLine(reader, deltaDistance, state,
                                                                output, outputBytes, at, length);
                        }))
                        return false;
                    entry = litFast[bits.rack >> TABLE_SHIFT];
                    continue;
                }
                bits.Consume((u32)far.bitCount);
                bits.RefillFast();
                u32 extra = s_extraBitsDistanceDelta[far.symbol];
                magnitude = s_baseDistance[far.symbol >> 1] + (u32)(bits.rack >> 1 >> (63 - extra));
                bits.Consume(extra);
                behind = far.symbol & 1;
            }
            // As CmpTakeDelta; the symbol's output room holds the match.
            const i64 start = cursor + (behind ? -magnitude : magnitude);
            if (start < 0 || start + length > oldBytes)
                return false;
            const i64 jump = start - lastDelta;
            cursor = (jump <= nearDelta && jump >= -nearDelta ? start : cursor) + length;
            lastDelta = start;
            const u8 *source = old + start;
            if (pending && pendingSource + pending != source)
                flush();
            if (!pending)
                pendingSource = source;
            pending += length;
            out += length;
            bits.RefillFast();
            // A run when the next code starts as this one did.
            if (magnitude == 0 && codeBits <= CMP_RUN_MAX_BITS &&
                !((bits.rack ^ matched) >> (63 - codeBits) >> 1))
                CmpTakeContinuingRun(&bits, matched, codeBits, length, &cursor, &lastDelta,
                                     oldBytes, inputEnd, outputEnd, &left, &pending, &out);
            entry = litFast[bits.rack >> TABLE_SHIFT];
        } while (--left && roomForSymbol());
    }
    if (pending) {
        CmpCopyBytes(out - pending, pendingSource, pending);
        for (u32 i = 0; i < patches; ++i)
            *patchAt[i] = patchValue[i];
    }
    state->cursor = cursor;
    state->lastDelta = lastDelta;
    reader->SetCursor(bits);
    *position = (u32)(out - output);
    *count = left;
    return true;
}

// Input the fast loop of delta blocks runs over from a copy (see
// CmpDecodeDeltaTail), and the zeros after it there: room for the symbols
// that start in the copied bytes.
constexpr u32 CMP_TAIL_INPUT = 64;
constexpr u32 CMP_TAIL_PADDING = 64;
static_assert(CMP_TAIL_INPUT > CMP_FAST_TAIL_ROOM && CMP_TAIL_PADDING >= CMP_FAST_TAIL_ROOM);

// The fast loop over the last bytes of the input (fewer than
// CMP_TAIL_INPUT), from a copy followed by zeros: the reader reads zeros
// past the input's end too, so the symbols decode alike; its own room
// checks would leave these bytes to the checked loop. The reader then goes
// on from where the copy's cursor stopped, at most at the input's end.
bool CmpDecodeDeltaTail(CCmpBitReader *reader, const CCmpHuffTable &litLen,
                        const CCmpHuffTable &distance, const CCmpHuffTable &deltaDistance,
                        CCmpDeltaState *state, u8 *output, u32 outputBytes, u32 *position,
                        u32 *count) {
    const CCmpBitCursor from = reader->Cursor();
    const size_t bytes = (size_t)(reader->End() - from.cur); // whole words
    ASSERT(bytes < CMP_TAIL_INPUT);
    u8 tail[CMP_TAIL_INPUT + CMP_TAIL_PADDING];
    if (bytes)
        memcpy(tail, from.cur, bytes);
    memset(tail + bytes, 0, sizeof(tail) - bytes);
    CCmpBitReader copy(tail, sizeof(tail));
    copy.SetCursor({tail, from.rack, from.rackBits});
    if (!CmpDecodeDeltaFast(&copy, copy.End(), litLen, distance, deltaDistance, state, output,
                            outputBytes, position, count))
        return false;
    const CCmpBitCursor to = copy.Cursor();
    size_t used = (size_t)(to.cur - tail);
    reader->SetCursor({from.cur + (used < bytes ? used : bytes), to.rack, to.rackBits});
    return true;
}

// ---------------------------------------------------------------------------
// Encoding

// Fixed pseudo-random values summed over a run of bytes to hash it; a
// difference of two running sums hashes the bytes between them.
constexpr u32 CmpHashMix(u32 x) {
    x ^= x >> 16;
    x *= 0x7FEB352D;
    x ^= x >> 15;
    x *= 0x846CA68B;
    x ^= x >> 16;
    return x;
}

struct CmpByteHash {
    u32 value[256];
};

constexpr CmpByteHash CmpBuildByteHash() {
    CmpByteHash t{};
    const u32 first[4] = {0x2EB3C21D, 0xA6F1D482, 0xBE24628F, 0x35699E30};
    for (u32 i = 0; i < 256; ++i)
        t.value[i] = i < 4 ? first[i] : CmpHashMix(i * 0x9E3779B9 + 0x6A09E667);
    return t;
}

constexpr CmpByteHash s_byteHashTable = CmpBuildByteHash();
constexpr const u32 (&s_byteHash)[256] = s_byteHashTable.value;

class CCmpDictEncoder {
  public:
    CCmpDictEncoder(CCmpBitWriter *writer, const u8 *source, u32 sourceBytes, u32 minMatchField);
    ~CCmpDictEncoder();
    CCmpDictEncoder(const CCmpDictEncoder &) = delete;
    CCmpDictEncoder &operator=(const CCmpDictEncoder &) = delete;

    // Sets up matching into old data (delta mode); call before Encode.
    void IndexOldData(const u8 *old, u32 oldBytes);
    void Encode();

  private:
    u32 CmpFindMatch(u32 offset, u32 *distance);
    u32 FindDeltaMatch(u32 offset, u32 *oldPosition);
    void CmpInsertPositions(u32 first, u32 count);

    void EmitLiteral(u32 position);
    void EmitMatch(u32 length, u32 distance);
    void EmitDelta(u32 position, u32 length, u32 oldPosition);
    void SymbolAdded();
    void WriteBlock();
    void WriteLength(const CCmpHuffCode *codes, u32 firstCode, u32 length);
    void WriteDistance(const CCmpHuffCode *codes, u32 value);
    void WriteDeltaDistance(const CCmpHuffCode *codes, i32 offset);

    CCmpBitWriter *m_writer;
    const u8 *m_source;
    u32 m_size;
    bool m_full = false; // the output is full: the result will be stored raw

    // Window matcher.
    u32 *m_heads;
    u32 *m_links;
    u32 m_sums[8]; // running byte-hash sums of positions m_offset .. m_offset + 7
    u32 m_offset = 0;

    // Old-data matcher (delta mode).
    const u8 *m_old = nullptr;
    u32 m_oldBytes = 0;
    u32 *m_oldHeads = nullptr;
    u32 *m_oldLinks = nullptr;
    i64 m_cursor = 0;         // the decoder's old-data cursor
    i64 m_lastDelta = 0;      // old position of the last delta match
    i64 m_lastDeltaShift = 0; // its old position less its input position
    u32 m_emitted = 0;        // input bytes covered by the symbols so far

    // The block being gathered.
    CArray<u16> m_symbols; // literal, 256 + (length - 3), or 512 + (length - 6)
    CArray<u16> m_distances;
    CArray<i32> m_offsets;
    u32 m_litLenFreq[CMP_LITLEN_SYMBOLS_DELTA];
    u32 m_distWindowFreq[CMP_DISTANCE_TABLE];
    u32 m_distDeltaFreq[CMP_DELTA_DISTANCE_CODES];
    u32 m_matches = 0;
    u32 m_estimate = 0;
};

CCmpDictEncoder::CCmpDictEncoder(CCmpBitWriter *writer, const u8 *source, u32 sourceBytes,
                                 u32 minMatchField)
    : m_writer(writer), m_source(source), m_size(sourceBytes) {
    m_writer->Write(minMatchField, 4);

    m_heads = (u32 *)MEM_ALLOC(CMP_WINDOW_SIZE * sizeof(u32), 0);
    m_links = (u32 *)MEM_ALLOC(CMP_WINDOW_SIZE * sizeof(u32), 0);
    for (u32 i = 0; i < CMP_WINDOW_SIZE; ++i)
        m_heads[i] = CMP_WINDOW_EMPTY;
    m_sums[0] = 0;
    for (u32 k = 0; k + 1 < 8 && k < m_size; ++k)
        m_sums[k + 1] = m_sums[k] + s_byteHash[m_source[k]];

    ArrayReserve(m_symbols, 16384);
    ArrayReserve(m_distances, 6144);
    memset(m_litLenFreq, 0, sizeof(m_litLenFreq));
    memset(m_distWindowFreq, 0, sizeof(m_distWindowFreq));
    memset(m_distDeltaFreq, 0, sizeof(m_distDeltaFreq));
}

CCmpDictEncoder::~CCmpDictEncoder() {
    MEM_FREE(m_heads);
    MEM_FREE(m_links);
    if (m_oldHeads)
        MEM_FREE(m_oldHeads);
    if (m_oldLinks)
        MEM_FREE(m_oldLinks);
}

void CCmpDictEncoder::IndexOldData(const u8 *old, u32 oldBytes) {
    m_old = old;
    m_oldBytes = oldBytes;
    m_oldHeads = (u32 *)MEM_ALLOC(CMP_DELTA_HASH_SIZE * sizeof(u32), 0);
    memset(m_oldHeads, 0xFF, CMP_DELTA_HASH_SIZE * sizeof(u32));
    // Positions whose six bytes lie inside the old data, the last one
    // excepted (no input position could use it); newest first in each chain.
    if (oldBytes < CMP_DELTA_MIN_LENGTH + 1)
        return;
    m_oldLinks = (u32 *)MEM_ALLOC(ArrayBytes(oldBytes, sizeof(u32)), 0);
    u32 hash = 0;
    for (u32 k = 0; k < CMP_DELTA_MIN_LENGTH; ++k)
        hash += s_byteHash[old[k]];
    for (u32 x = 0; x + CMP_DELTA_MIN_LENGTH < oldBytes; ++x) {
        u32 slot = hash & CMP_DELTA_HASH_MASK;
        m_oldLinks[x] = m_oldHeads[slot];
        m_oldHeads[slot] = x;
        hash += s_byteHash[old[x + CMP_DELTA_MIN_LENGTH]] - s_byteHash[old[x]];
    }
}

// Longest window match at `offset`, at least MIN_LENGTH long, or 0; among
// equal lengths the nearest wins. `*distance` gets the distance value
// (distance - 1).
u32 CCmpDictEncoder::CmpFindMatch(u32 offset, u32 *distance) {
    if ((u64)offset + MIN_LENGTH > m_size)
        return 0;
    ASSERT(offset == m_offset);
    u32 hash = (m_sums[(offset + 3) & 7] - m_sums[offset & 7]) & CMP_WINDOW_MASK;
    const u8 *here = m_source + offset;
    u32 left = m_size - offset;
    u32 maxLength = left < CMP_MAX_MATCH ? left : CMP_MAX_MATCH;
    u32 best = MIN_LENGTH - 1;
    u32 candidate = m_heads[hash];
    for (u32 tries = 1;; ++tries, candidate = m_links[candidate & CMP_WINDOW_MASK]) {
        if (offset - candidate > CMP_WINDOW_SIZE || best >= left || tries == 256)
            break;
        if (!(tries & 63) && best > 9)
            break; // a good match is held: give up on long chains early
        if ((u64)candidate + best >= m_size)
            continue;
        const u8 *there = m_source + candidate;
        if (there[best] != here[best] || there[0] != here[0] || there[1] != here[1] ||
            there[2] != here[2])
            continue;
        u32 length = MIN_LENGTH;
        while (length < maxLength && there[length] == here[length])
            ++length;
        if (length > best) {
            best = length;
            *distance = offset - candidate - 1;
            if (length == CMP_MAX_MATCH)
                break;
        }
    }
    return best >= MIN_LENGTH ? best : 0;
}

// Longest match of the input at `offset` in the old data, at least
// CMP_DELTA_MIN_LENGTH long, or 0; among equal lengths the continuation at
// the cursor wins, then the newest old position.
u32 CCmpDictEncoder::FindDeltaMatch(u32 offset, u32 *oldPosition) {
    u32 best = CMP_DELTA_MIN_LENGTH - 1;
    if (!m_oldHeads || best >= m_size - offset)
        return 0;
    // The input's six bytes at `offset` lie inside the ring of sums.
    u32 hash =
        (m_sums[(offset + CMP_DELTA_MIN_LENGTH) & 7] - m_sums[offset & 7]) & CMP_DELTA_HASH_MASK;
    const u8 *here = m_source + offset;
    u32 left = m_size - offset;
    // The old data where the decoder's cursor will stand first: an unchanged
    // stretch continues there, however common its bytes are elsewhere. Then
    // where the last delta match's old bytes go on: after a far jump the
    // cursor stays behind, and a stretch moved from far away (text copied
    // from elsewhere) would otherwise come as short matches wherever the
    // hash chains find them; one far offset there brings the cursor along.
    const i64 expected[2] = {m_cursor + (offset - m_emitted),
                             (i64)offset + m_lastDeltaShift};
    for (u32 e = 0; e < 2; ++e) {
        if (expected[e] < 0 || expected[e] + CMP_DELTA_MIN_LENGTH > (i64)m_oldBytes ||
            (e && expected[1] == expected[0]))
            continue;
        const u8 *there = m_old + expected[e];
        u32 maxLength = m_oldBytes - (u32)expected[e];
        if (maxLength > left)
            maxLength = left;
        if (maxLength > CMP_MAX_DELTA_MATCH)
            maxLength = CMP_MAX_DELTA_MATCH;
        u32 length = 0;
        while (length < maxLength && there[length] == here[length])
            ++length;
        if (length > best) {
            best = length;
            *oldPosition = (u32)expected[e];
        }
    }
    u32 candidate = m_oldHeads[hash];
    for (u32 tries = 1; candidate != CMP_DELTA_EMPTY; ++tries, candidate = m_oldLinks[candidate]) {
        if (best >= left || tries == 256)
            break;
        if (!(tries & 63) && best > 12)
            break;
        // Anywhere in the old data, also past the input's size: a smaller
        // new version may come from any part of the old one.
        if ((u64)candidate + best >= m_oldBytes)
            continue;
        const u8 *there = m_old + candidate;
        if (there[best] != here[best] || memcmp(there, here, CMP_DELTA_MIN_LENGTH) != 0)
            continue;
        u32 maxLength = m_oldBytes - candidate;
        if (maxLength > left)
            maxLength = left;
        if (maxLength > CMP_MAX_DELTA_MATCH)
            maxLength = CMP_MAX_DELTA_MATCH;
        u32 length = CMP_DELTA_MIN_LENGTH;
        while (length < maxLength && there[length] == here[length])
            ++length;
        if (length > best) {
            best = length;
            *oldPosition = candidate;
            if (length == CMP_MAX_DELTA_MATCH)
                break;
        }
    }
    return best >= CMP_DELTA_MIN_LENGTH ? best : 0;
}

// Links positions first .. first + count - 1 into the window chains (only
// those with three bytes after them that a later position could use) and
// moves the ring of sums along.
void CCmpDictEncoder::CmpInsertPositions(u32 first, u32 count) {
    u64 end = (u64)first + count;
    u64 last = m_size >= MIN_LENGTH ? m_size - MIN_LENGTH : 0;
    if (end > last)
        end = last;
    for (u32 x = first; x < end; ++x) {
        u32 hash = (m_sums[(x + 3) & 7] - m_sums[x & 7]) & CMP_WINDOW_MASK;
        m_links[x & CMP_WINDOW_MASK] = m_heads[hash];
        m_heads[hash] = x;
        ++m_offset;
        if ((u64)x + 7 < m_size)
            m_sums[x & 7] = m_sums[(x + 7) & 7] + s_byteHash[m_source[x + 7]];
    }
}

void CCmpDictEncoder::EmitLiteral(u32 position) {
    u8 byte = m_source[position];
    ArrayAdd(m_symbols, (u16)byte);
    ++m_litLenFreq[byte];
    m_cursor += 1;
    m_emitted += 1;
    SymbolAdded();
}

void CCmpDictEncoder::EmitMatch(u32 length, u32 distance) {
    ArrayAdd(m_symbols, (u16)(CMP_LITERALS + length - MIN_LENGTH));
    ArrayAdd(m_distances, (u16)distance);
    ++m_litLenFreq[CMP_LITERALS + s_codeLength[length - MIN_LENGTH]];
    ++m_distWindowFreq[CmpDistanceClass(distance)];
    m_cursor += length;
    m_emitted += length;
    ++m_matches;
    SymbolAdded();
}

void CCmpDictEncoder::EmitDelta(u32 position, u32 length, u32 oldPosition) {
    i64 offset = (i64)oldPosition - m_cursor;
    if (offset > (i64)CMP_MAX_OFFSET || offset < -(i64)CMP_MAX_OFFSET) {
        // Too far for the codes (only inputs beyond 1 GB get here): the
        // bytes go out as literals, which keeps the cursor in step.
        for (u32 i = 0; i < length; ++i)
            EmitLiteral(position + i);
        return;
    }
    ArrayAdd(m_symbols, (u16)(2 * CMP_LITERALS + length - CMP_DELTA_MIN_LENGTH));
    ArrayAdd(m_offsets, (i32)offset);
    ++m_litLenFreq[CMP_LITLEN_SYMBOLS + s_codeLength[length - CMP_DELTA_MIN_LENGTH]];
    ++m_distDeltaFreq[CmpDeltaDistanceCode(offset)];
    i64 jump = (i64)oldPosition - m_lastDelta;
    if (jump <= (i64)CMP_MAX_DELTA_MATCH && jump >= -(i64)CMP_MAX_DELTA_MATCH)
        m_cursor = (i64)oldPosition + length;
    else
        m_cursor += length;
    m_lastDelta = oldPosition;
    m_lastDeltaShift = (i64)oldPosition - position;
    m_emitted += length;
    ++m_matches;
    SymbolAdded();
}

// Ends a block at a multiple of CMP_BLOCK_UNIT symbols: at the largest block
// size, or when the share of matches has grown fast enough that fresh
// tables are likely to pay off.
void CCmpDictEncoder::SymbolAdded() {
    u32 count = m_symbols.m_count;
    if (count % CMP_BLOCK_UNIT)
        return;
    if (count == CMP_BLOCK_MAX || (u32)(2 * m_matches - m_estimate) >= CMP_BLOCK_SPLIT)
        WriteBlock();
    else
        m_estimate = m_matches;
}

void CCmpDictEncoder::WriteLength(const CCmpHuffCode *codes, u32 firstCode, u32 length) {
    ASSERT(length < arrsize(s_codeLength));
    u32 code = s_codeLength[length];
    ASSERT(code < arrsize(s_extraBitsLength));
    const CCmpHuffCode &symbol = codes[firstCode + code];
    m_writer->Write(symbol.value, symbol.bitCount);
    m_writer->Write(length - s_baseLength[code], s_extraBitsLength[code]);
}

void CCmpDictEncoder::WriteDistance(const CCmpHuffCode *codes, u32 value) {
    u32 code = CmpDistanceClass(value);
    ASSERT(code < arrsize(s_extraBitsDistance));
    m_writer->Write(codes[code].value, codes[code].bitCount);
    m_writer->Write(value - s_baseDistance[code], s_extraBitsDistance[code]);
}

void CCmpDictEncoder::WriteDeltaDistance(const CCmpHuffCode *codes, i32 offset) {
    u32 code = CmpDeltaDistanceCode(offset);
    ASSERT(code < arrsize(s_extraBitsDistanceDelta));
    u32 magnitude = (u32)(offset < 0 ? -(i64)offset : offset);
    m_writer->Write(codes[code].value, codes[code].bitCount);
    m_writer->Write(magnitude - s_baseDistance[code >> 1], s_extraBitsDistanceDelta[code]);
}

void CCmpDictEncoder::WriteBlock() {
    u32 count = m_symbols.m_count;
    if (!count)
        return;
    bool delta = m_oldHeads != nullptr;
    CCmpHuffCode litLenCodes[CMP_LITLEN_SYMBOLS_DELTA];
    CCmpHuffCode windowCodes[CMP_DISTANCE_TABLE];
    CCmpHuffCode deltaCodes[CMP_DELTA_DISTANCE_CODES];
    CmpHuffWriteTable(m_writer, m_litLenFreq, delta ? CMP_LITLEN_SYMBOLS_DELTA : CMP_LITLEN_SYMBOLS,
                      litLenCodes);
    CmpHuffWriteTable(m_writer, m_distWindowFreq, CMP_DISTANCE_TABLE, windowCodes);
    if (delta)
        CmpHuffWriteTable(m_writer, m_distDeltaFreq, CMP_DELTA_DISTANCE_CODES, deltaCodes);

    u32 totalCode = (count + CMP_BLOCK_UNIT - 1) / CMP_BLOCK_UNIT - 1;
    ASSERT(totalCode < 0x10);
    m_writer->Write(totalCode, 4);

    const u16 *distance = m_distances.m_data;
    const i32 *offset = m_offsets.m_data;
    for (u32 i = 0; i < count; ++i) {
        u32 symbol = m_symbols.m_data[i];
        if (symbol < CMP_LITERALS) {
            m_writer->Write(litLenCodes[symbol].value, litLenCodes[symbol].bitCount);
        } else if (symbol < 2 * CMP_LITERALS) {
            WriteLength(litLenCodes, CMP_LITERALS, symbol - CMP_LITERALS);
            WriteDistance(windowCodes, *distance++);
        } else {
            WriteLength(litLenCodes, CMP_LITLEN_SYMBOLS, symbol - 2 * CMP_LITERALS);
            WriteDeltaDistance(deltaCodes, *offset++);
        }
    }

    m_symbols.m_count = 0;
    m_distances.m_count = 0;
    m_offsets.m_count = 0;
    memset(m_litLenFreq, 0, sizeof(m_litLenFreq));
    memset(m_distWindowFreq, 0, sizeof(m_distWindowFreq));
    memset(m_distDeltaFreq, 0, sizeof(m_distDeltaFreq));
    m_matches = 0;
    m_estimate = 0;
    m_full = m_writer->Full();
}

// Lazy matching: a match found at one position is held while the next
// position is searched, and gives way (its first byte going out as a
// literal) when the next position has a longer match.
void CCmpDictEncoder::Encode() {
    u32 pendingLength = 0;
    bool pendingDelta = false;
    u32 pendingDistance = 0;
    u32 pendingOld = 0;
    u32 position = 0;
    while (position < m_size && !m_full) {
        u32 distance = 0;
        u32 oldPosition = 0;
        u32 window = CmpFindMatch(position, &distance);
        u32 delta = FindDeltaMatch(position, &oldPosition);

        if (pendingLength && pendingLength >= window && pendingLength >= delta) {
            // The held match starts at position - 1.
            if (pendingDelta)
                EmitDelta(position - 1, pendingLength, pendingOld);
            else
                EmitMatch(pendingLength, pendingDistance);
            CmpInsertPositions(position, pendingLength - 1);
            position += pendingLength - 1;
            pendingLength = 0;
            continue;
        }

        if (pendingLength)
            EmitLiteral(position - 1);
        if (window || delta) {
            pendingDelta = delta > window;
            pendingLength = pendingDelta ? delta : window;
            pendingDistance = distance;
            pendingOld = oldPosition;
        } else {
            pendingLength = 0;
            EmitLiteral(position);
        }
        CmpInsertPositions(position, 1);
        ++position;
    }
    WriteBlock();
}

} // namespace

bool CmpDictDecode(u8 *output, u32 outputBytes, CCmpBitReader *reader, CmpDecodeLoops loops) {
    const bool fast = loops != CMP_DECODE_CHECKED_ONLY;
    const bool shuffle = loops == CMP_DECODE_FAST_AND_CHECKED && s_cmpHasShuffle;
    u32 minMatch = reader->Read(4) + 1;
    u32 litLenFast[CMP_LITLEN_SYMBOLS];
    CmpFastLitLen(litLenFast, CMP_LITLEN_SYMBOLS, minMatch, 0);
    u32 position = 0;
    CCmpHuffTable litLen;
    CCmpHuffTable distance;
    u64 matchRecords[CCmpHuffTable::HASH_SIZE];
    while (position < outputBytes) {
        if (!CmpHuffReadTable(reader, &litLen, litLenFast, CMP_LITLEN_SYMBOLS) ||
            !CmpHuffReadTable(reader, &distance, s_fastSymbols.distance, CMP_DISTANCE_CODES))
            return false;
        u32 count = (reader->Read(4) + 1) * CMP_BLOCK_UNIT;
        if (fast && CmpFastLoopPays(*reader)) {
            CmpBuildMatchRecords(matchRecords, litLen, distance);
            if (!CmpDecodePlainFast(reader, litLen, distance, matchRecords, minMatch, output,
                                    outputBytes, &position, &count, shuffle))
                return false;
        }
        // The rest of the block (the end of the output or of the input) by the
        // checked path; the bits live in a local copy, so that stores of
        // output bytes leave them in registers.
        CCmpBitReader bits = *reader;
        bool valid = true;
        for (; valid && count && position < outputBytes; --count)
            valid = CmpDecodePlainSymbol(&bits, litLen, distance, minMatch, output, outputBytes,
                                         &position);
        *reader = bits;
        if (!valid)
            return false;
    }
    return true;
}

bool CmpDictDecodeDelta(u8 *output, u32 outputBytes, CCmpBitReader *reader, const u8 *old,
                        u32 oldBytes, CmpDecodeLoops loops) {
    CCmpDeltaState state;
    state.old = old;
    state.oldBytes = oldBytes;
    state.windowMinMatch = reader->Read(4) + 1;
    state.deltaMinMatch = reader->Read(4) + 1;
    // A delta match near the last one moves the cursor to its end; one further
    // away leaves the cursor on its track.
    state.nearDelta = state.deltaMinMatch + CMP_MAX_EXTRA_LENGTH;
    state.cursor = 0;
    state.lastDelta = 0;
    u32 litLenFast[CMP_LITLEN_SYMBOLS_DELTA];
    CmpFastLitLen(litLenFast, CMP_LITLEN_SYMBOLS_DELTA, state.windowMinMatch, state.deltaMinMatch);
    u32 position = 0;
    CCmpHuffTable litLen;
    CCmpHuffTable distance;
    CCmpHuffTable deltaDistance;
    while (position < outputBytes) {
        if (!CmpHuffReadTable(reader, &litLen, litLenFast, CMP_LITLEN_SYMBOLS_DELTA) ||
            !CmpHuffReadTable(reader, &distance, s_fastSymbols.distance, CMP_DISTANCE_CODES) ||
            !CmpHuffReadTable(reader, &deltaDistance, s_fastSymbols.deltaDistance,
                              CMP_FAST_DELTA_CODES))
            return false;
        u32 count = (reader->Read(4) + 1) * CMP_BLOCK_UNIT;
        if (loops != CMP_DECODE_CHECKED_ONLY) {
            // The fast loop stops before the last CMP_TAIL_INPUT bytes of
            // the input (where it leaves CMP_FAST_TAIL_ROOM), which the
            // tail's loop takes.
            if (reader->End() - reader->Cursor().cur >= (i64)CMP_TAIL_INPUT &&
                !CmpDecodeDeltaFast(reader, reader->End() - (CMP_TAIL_INPUT - CMP_FAST_TAIL_ROOM),
                                    litLen, distance, deltaDistance, &state, output,
                                    outputBytes, &position, &count))
                return false;
            if (count && reader->End() - reader->Cursor().cur < (i64)CMP_TAIL_INPUT &&
                !CmpDecodeDeltaTail(reader, litLen, distance, deltaDistance, &state, output,
                                    outputBytes, &position, &count))
                return false;
        }
        CCmpBitReader bits = *reader; // in registers while bytes are stored
        bool valid = true;
        for (; valid && count && position < outputBytes; --count)
            valid = CmpDecodeDeltaSymbol(&bits, litLen, distance, deltaDistance, &state, output,
                                         outputBytes, &position);
        *reader = bits;
        if (!valid)
            return false;
    }
    return true;
}

void CmpDictEncode(CCmpBitWriter *writer, const u8 *source, u32 sourceBytes) {
    CCmpDictEncoder encoder(writer, source, sourceBytes, MIN_LENGTH - 1);
    encoder.Encode();
}

void CmpDictEncodeDelta(CCmpBitWriter *writer, const u8 *source, u32 sourceBytes, const u8 *old,
                        u32 oldBytes) {
    // Both minimum-match fields: the window's, then the old data's.
    writer->Write(MIN_LENGTH - 1, 4);
    CCmpDictEncoder encoder(writer, source, sourceBytes, CMP_DELTA_MIN_LENGTH - 1);
    encoder.IndexOldData(old, oldBytes);
    encoder.Encode();
}
