#include "base/rtl/crc.h"

#include <immintrin.h>

#include "base/os/win32/exe/errdump/ederror.h"

namespace {

constexpr u32 CRC_POLYNOMIAL = 0xEDB88320; // reflected IEEE 802.3 polynomial

// Table 0 is the usual byte table; table k advances a byte that lies k
// further bytes ahead of the end, so eight bytes fold in one step.
struct CrcTables {
    u32 table[8][256];
};

constexpr CrcTables CrcBuildTables() {
    CrcTables t{};
    for (u32 i = 0; i < 256; ++i) {
        u32 crc = i;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ CRC_POLYNOMIAL : crc >> 1;
        t.table[0][i] = crc;
    }
    for (int k = 1; k < 8; ++k)
        for (u32 i = 0; i < 256; ++i)
            t.table[k][i] = (t.table[k - 1][i] >> 8) ^ t.table[0][t.table[k - 1][i] & 0xFF];
    return t;
}

constexpr CrcTables s_crc = CrcBuildTables();

static_assert(s_crc.table[0][1] == 0x77073096 && s_crc.table[0][255] == 0x2D02EF8D);

inline u32 CrcLoad32(const u8 *p) {
    return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24;
}

// Carry-less multiplication folding: lanes of 128 bits each advance by a
// fixed distance D per step by multiplying their halves with x^(D+32) and
// x^(D-32) mod P and adding the data D bits further on; the lanes then fold
// into one, one 16-byte block at a time, and the last 16 bytes, which have
// the same remainder as all the data, go through the slicing tables (the
// 512-bit form ends in fewer steps, see CrcEnd512). The constants are the
// bit-reflected x^k mod P of that scheme, shifted left by one, as
// {x^(D+32), x^(D-32)} per fold distance D.
constexpr u32 CRC_FOLD_MIN_BYTES = 64;
constexpr u32 CRC_FOLD_256_MIN_BYTES = 256;  // four 256-bit lanes
constexpr u32 CRC_FOLD_512_MIN_BYTES = 1024; // eight 512-bit lanes, below that four
// Fold distances of 512-bit lanes: 512, 1024, ..., 3584 bits.
constexpr u64 CRC_FOLD_BY_512_TIMES[7][2] = {
    {0x0154442BD4, 0x01C6E41596}, {0x01E88EF372, 0x014A7FE880}, {0x01821D8BC0, 0x012E958AC4},
    {0x011542778A, 0x01322D1430}, {0x000E9BD5CC, 0x0115B87256}, {0x01F79525B0, 0x00D31343EA},
    {0x00AD0D2BB2, 0x00CD669A40},
};
alignas(16) constexpr u64 CRC_FOLD_BY_4096[2] = {0x001072DB28, 0x01D741F35C};
alignas(16) constexpr u64 CRC_FOLD_BY_2048[2] = {0x011542778A, 0x01322D1430};
alignas(16) constexpr u64 CRC_FOLD_BY_1024[2] = {0x01E88EF372, 0x014A7FE880};
alignas(16) constexpr u64 CRC_FOLD_512[2] = {0x0154442BD4, 0x01C6E41596};
alignas(16) constexpr u64 CRC_FOLD_BY_256[2] = {0x00F1DA05AA, 0x015A546366};
alignas(16) constexpr u64 CRC_FOLD_128[2] = {0x01751997D0, 0x00CCAA009E};

// `r` with its bits in the opposite order: the reflected form the tables
// and the folding work in.
constexpr u32 CrcReflect(u32 r) {
    u32 reflected = 0;
    for (int b = 0; b < 32; ++b)
        reflected |= ((r >> b) & 1) << (31 - b);
    return reflected;
}

// P without its x^32, highest power in the top bit: the form in which the
// key generators below step a remainder on by x (written out in their loops,
// which run long enough at compile time that a call per step would exceed
// the compiler's budget).
constexpr u32 CRC_POLYNOMIAL_NORMAL = 0x04C11DB7;
static_assert(CrcReflect(CRC_POLYNOMIAL_NORMAL) == CRC_POLYNOMIAL);

// x^n mod P, bit-reflected and shifted left by one: the form the fold keys
// take.
constexpr u64 CrcFoldKey(u32 n) {
    u32 r = 1;
    for (u32 i = 0; i < n; ++i)
        r = (r << 1) ^ ((r & 0x80000000u) ? CRC_POLYNOMIAL_NORMAL : 0);
    return (u64)CrcReflect(r) << 1;
}

static_assert(CrcFoldKey(128 + 32) == CRC_FOLD_128[0] && CrcFoldKey(128 - 32) == CRC_FOLD_128[1]);
static_assert(CrcFoldKey(4096 + 32) == CRC_FOLD_BY_4096[0]);

// Keys that take each 128-bit part of a 512-bit value straight to a sum
// that one step of the tables finishes: the halves of a part whose first
// byte lies `distance` bytes before the end of the data are multiplied by
// x^(8 distance - 32) and x^(8 distance - 96). Parts past `parts` get no key.
struct CrcEndKeys {
    alignas(64) u64 key[8];
};

constexpr CrcEndKeys CrcBuildEndKeys(u32 distance, u32 parts) {
    CrcEndKeys k{};
    for (u32 j = 0; j < parts; ++j) {
        u32 bits = 8 * (distance - 16 * j);
        k.key[2 * j] = CrcFoldKey(bits - 32);
        k.key[2 * j + 1] = CrcFoldKey(bits - 96);
    }
    return k;
}

// Those 16, 32 or 48 bytes, in the low parts of a 512-bit value.
constexpr CrcEndKeys CRC_END_REST[4] = {CrcEndKeys{}, CrcBuildEndKeys(16, 1),
                                        CrcBuildEndKeys(32, 2), CrcBuildEndKeys(48, 3)};

// Eight 512-bit lanes 64 bytes apart, with 0, 16, 32 or 48 bytes of data
// after the last: every lane straight to the sum. The last lane's keys also
// serve whichever lane ends a computation.
struct CrcEndLanes {
    CrcEndKeys lane[8];
};

constexpr CrcEndLanes CrcBuildEndLanes(u32 rest) {
    CrcEndLanes l{};
    for (u32 i = 0; i < 8; ++i)
        l.lane[i] = CrcBuildEndKeys(64 * (8 - i) + rest, 4);
    return l;
}

constexpr CrcEndLanes CRC_END_LANES[4] = {CrcBuildEndLanes(0), CrcBuildEndLanes(16),
                                          CrcBuildEndLanes(32), CrcBuildEndLanes(48)};

// The long loop runs once before it tests.
static_assert(CRC_FOLD_512_MIN_BYTES >= 1024);

// Eight bytes (little-endian in `word`) through the tables.
inline u32 CrcSliceWord(u32 crc, u64 word) {
    u32 lo = (u32)word ^ crc;
    u32 hi = (u32)(word >> 32);
    return s_crc.table[7][lo & 0xFF] ^ s_crc.table[6][(lo >> 8) & 0xFF] ^
           s_crc.table[5][(lo >> 16) & 0xFF] ^ s_crc.table[4][lo >> 24] ^
           s_crc.table[3][hi & 0xFF] ^ s_crc.table[2][(hi >> 8) & 0xFF] ^
           s_crc.table[1][(hi >> 16) & 0xFF] ^ s_crc.table[0][hi >> 24];
}

// Advances `value` by the distance of `k` and adds `next`.
__attribute__((target("pclmul,sse2"))) inline __m128i CrcFold128(__m128i value, __m128i next,
                                                                 __m128i k) {
    __m128i lo = _mm_clmulepi64_si128(value, k, 0x00);
    __m128i hi = _mm_clmulepi64_si128(value, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(hi, lo), next);
}

// Folds the 16-byte blocks left in `bytes` (a multiple of 16) into `x1`,
// then reduces it to the inverted running value.
__attribute__((target("pclmul,sse2"))) inline u32 CrcFinish128(__m128i x1, const u8 *p, u32 bytes) {
    __m128i k = _mm_load_si128((const __m128i *)CRC_FOLD_128);
    for (; bytes >= 16; bytes -= 16, p += 16)
        x1 = CrcFold128(x1, _mm_loadu_si128((const __m128i *)p), k);

    // The last 128 bits through the tables: the carry-less multiplier is
    // what limits the folding, and the tables leave it free for the next data.
    u64 first = (u64)_mm_cvtsi128_si64(x1);
    u64 second = (u64)_mm_cvtsi128_si64(_mm_unpackhi_epi64(x1, x1));
    return CrcSliceWord(CrcSliceWord(0, first), second);
}

// 128-bit lanes. `bytes` is at least CRC_FOLD_MIN_BYTES and a multiple of
// 16; `crc` and the result are the inverted running value.
__attribute__((target("pclmul,sse2"))) u32 CrcFold(u32 crc, const u8 *p, u32 bytes) {
    __m128i x1 = _mm_loadu_si128((const __m128i *)(p + 0x00));
    __m128i x2 = _mm_loadu_si128((const __m128i *)(p + 0x10));
    __m128i x3 = _mm_loadu_si128((const __m128i *)(p + 0x20));
    __m128i x4 = _mm_loadu_si128((const __m128i *)(p + 0x30));
    x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128((int)crc));
    p += 64;
    bytes -= 64;

    __m128i k = _mm_load_si128((const __m128i *)CRC_FOLD_512);
    for (; bytes >= 64; bytes -= 64, p += 64) {
        __m128i y1 = _mm_clmulepi64_si128(x1, k, 0x00);
        __m128i y2 = _mm_clmulepi64_si128(x2, k, 0x00);
        __m128i y3 = _mm_clmulepi64_si128(x3, k, 0x00);
        __m128i y4 = _mm_clmulepi64_si128(x4, k, 0x00);
        x1 = _mm_clmulepi64_si128(x1, k, 0x11);
        x2 = _mm_clmulepi64_si128(x2, k, 0x11);
        x3 = _mm_clmulepi64_si128(x3, k, 0x11);
        x4 = _mm_clmulepi64_si128(x4, k, 0x11);
        x1 = _mm_xor_si128(_mm_xor_si128(x1, y1), _mm_loadu_si128((const __m128i *)(p + 0x00)));
        x2 = _mm_xor_si128(_mm_xor_si128(x2, y2), _mm_loadu_si128((const __m128i *)(p + 0x10)));
        x3 = _mm_xor_si128(_mm_xor_si128(x3, y3), _mm_loadu_si128((const __m128i *)(p + 0x20)));
        x4 = _mm_xor_si128(_mm_xor_si128(x4, y4), _mm_loadu_si128((const __m128i *)(p + 0x30)));
    }

    k = _mm_load_si128((const __m128i *)CRC_FOLD_128);
    x1 = CrcFold128(x1, x2, k);
    x1 = CrcFold128(x1, x3, k);
    x1 = CrcFold128(x1, x4, k);
    return CrcFinish128(x1, p, bytes);
}

#define CRC_TARGET_256 __attribute__((target("avx2,vpclmulqdq,pclmul")))

CRC_TARGET_256 inline __m256i CrcKeys256(const u64 *keys) {
    return _mm256_broadcastsi128_si256(_mm_load_si128((const __m128i *)keys));
}

CRC_TARGET_256 inline __m256i CrcFold256(__m256i value, __m256i next, __m256i k) {
    __m256i lo = _mm256_clmulepi64_epi128(value, k, 0x00);
    __m256i hi = _mm256_clmulepi64_epi128(value, k, 0x11);
    return _mm256_xor_si256(_mm256_xor_si256(hi, lo), next);
}

// 256-bit lanes, four of them 128 bytes apart. `bytes` is at least
// CRC_FOLD_256_MIN_BYTES and a multiple of 16.
CRC_TARGET_256 u32 CrcFoldWide256(u32 crc, const u8 *p, u32 bytes) {
    __m256i x[4];
    for (int i = 0; i < 4; ++i)
        x[i] = _mm256_loadu_si256((const __m256i *)(p + 32 * i));
    x[0] = _mm256_xor_si256(x[0], _mm256_zextsi128_si256(_mm_cvtsi32_si128((int)crc)));
    p += 128;
    bytes -= 128;

    __m256i k = CrcKeys256(CRC_FOLD_BY_1024);
    for (; bytes >= 128; bytes -= 128, p += 128)
        for (int i = 0; i < 4; ++i)
            x[i] = CrcFold256(x[i], _mm256_loadu_si256((const __m256i *)(p + 32 * i)), k);

    k = CrcKeys256(CRC_FOLD_BY_256);
    __m256i y = CrcFold256(x[0], x[1], k);
    y = CrcFold256(y, x[2], k);
    y = CrcFold256(y, x[3], k);
    for (; bytes >= 32; bytes -= 32, p += 32)
        y = CrcFold256(y, _mm256_loadu_si256((const __m256i *)p), k);

    __m128i k128 = _mm_load_si128((const __m128i *)CRC_FOLD_128);
    __m128i x1 = CrcFold128(_mm256_castsi256_si128(y), _mm256_extracti128_si256(y, 1), k128);
    return CrcFinish128(x1, p, bytes);
}

#define CRC_TARGET_512 __attribute__((target("avx512f,avx512vl,avx2,vpclmulqdq,pclmul")))

CRC_TARGET_512 inline __m512i CrcKeys512(const u64 *keys) {
    return _mm512_setr_epi64((long long)keys[0], (long long)keys[1], (long long)keys[0],
                             (long long)keys[1], (long long)keys[0], (long long)keys[1],
                             (long long)keys[0], (long long)keys[1]);
}

// One part's keys per 128 bits.
CRC_TARGET_512 inline __m512i CrcLoadEndKeys(const CrcEndKeys &keys) {
    return _mm512_load_si512((const void *)keys.key);
}

CRC_TARGET_512 inline __m512i CrcFold512(__m512i value, __m512i next, __m512i k) {
    __m512i lo = _mm512_clmulepi64_epi128(value, k, 0x00);
    __m512i hi = _mm512_clmulepi64_epi128(value, k, 0x11);
    return _mm512_ternarylogic_epi64(hi, lo, next, 0x96); // hi ^ lo ^ next
}

// Bytes one at a time through the first table.
inline u32 CrcSliceBytes(u32 crc, const u8 *p, u32 bytes) {
    for (; bytes; --bytes, ++p)
        crc = (crc >> 8) ^ s_crc.table[0][(crc ^ *p) & 0xFF];
    return crc;
}

// The `rest` 16-byte blocks at `p` (0 to 3), multiplied into the sum's form.
CRC_TARGET_512 __attribute__((always_inline)) inline __m512i CrcEndRest512(const u8 *p, u32 rest) {
    if (!rest)
        return _mm512_setzero_si512();
    __m512i tail = _mm512_maskz_loadu_epi64((__mmask8)((1u << (2 * rest)) - 1), p);
    __m512i k = CrcLoadEndKeys(CRC_END_REST[rest]);
    return _mm512_xor_si512(_mm512_clmulepi64_epi128(tail, k, 0x00),
                            _mm512_clmulepi64_epi128(tail, k, 0x11));
}

// The running value from the sum's four parts: their first eight bytes take
// one step of the tables and their next four are added as they are.
CRC_TARGET_512 __attribute__((always_inline)) inline u32 CrcEndSum512(__m512i z) {
    __m256i half = _mm256_xor_si256(_mm512_maskz_extracti64x4_epi64(0xF, z, 0),
                                    _mm512_maskz_extracti64x4_epi64(0xF, z, 1));
    __m128i sum = _mm_xor_si128(_mm256_castsi256_si128(half), _mm256_extracti128_si256(half, 1));
    u64 first = (u64)_mm_cvtsi128_si64(sum);
    u32 second = (u32)_mm_cvtsi128_si64(_mm_unpackhi_epi64(sum, sum));
    return CrcSliceWord(0, first) ^ second;
}

// The last 512-bit lane `y` and the `rest` 16-byte blocks at `p` after it
// (0 to 3), to the running value. The lane's four parts and those blocks go
// straight to one sum. This spends the multiplications that folding the
// parts into one would, and halves the table work after them.
CRC_TARGET_512 __attribute__((always_inline)) inline u32 CrcEnd512(__m512i y, const u8 *p,
                                                                  u32 rest) {
    __m512i keys = CrcLoadEndKeys(CRC_END_LANES[rest].lane[7]);
    return CrcEndSum512(CrcFold512(y, CrcEndRest512(p, rest), keys));
}

// Four 512-bit lanes 64 bytes apart, which fold by 2048 bits a step, then
// the last 64-byte and 16-byte blocks. `bytes` is at least
// CRC_FOLD_256_MIN_BYTES and a multiple of 16.
CRC_TARGET_512 u32 CrcFoldWide512(u32 crc, const u8 *p, u32 bytes) {
    __m512i x[4];
    for (int i = 0; i < 4; ++i)
        x[i] = _mm512_loadu_si512((const void *)(p + 64 * i));
    x[0] = _mm512_xor_si512(x[0], _mm512_maskz_set1_epi32(1, (int)crc));
    p += 256;
    bytes -= 256;

    __m512i k = CrcKeys512(CRC_FOLD_BY_2048);
    for (; bytes >= 256; bytes -= 256, p += 256)
        for (int i = 0; i < 4; ++i)
            x[i] = CrcFold512(x[i], _mm512_loadu_si512((const void *)(p + 64 * i)), k);

    // Every lane advances by its distance from the last at once, and all add up.
    __m512i y = x[3];
    for (int i = 0; i < 3; ++i)
        y = CrcFold512(x[i], y, CrcKeys512(CRC_FOLD_BY_512_TIMES[2 - i]));
    k = CrcKeys512(CRC_FOLD_512);
    for (; bytes >= 64; bytes -= 64, p += 64)
        y = CrcFold512(y, _mm512_loadu_si512((const void *)p), k);
    return CrcEnd512(y, p, bytes / 16);
}

// The eight lanes of the long loops, the last ending at `p`, and the bytes
// from `p` to `end` and then `bytes & 15` more, to the running value.
CRC_TARGET_512 __attribute__((always_inline)) inline u32
CrcEndLanes512(__m512i x0, __m512i x1, __m512i x2, __m512i x3, __m512i x4, __m512i x5, __m512i x6,
               __m512i x7, const u8 *p, const u8 *end, u32 bytes) {
    // With less than 64 bytes left, every lane goes straight to the sum, and
    // the products add up in a tree: fewer steps wait on one another after
    // the loop than when the lanes are first joined into one.
    if (end - p < 64) {
        u32 rest = (u32)(end - p) / 16;
        const CrcEndKeys *lane = CRC_END_LANES[rest].lane;
        const __m512i zero = _mm512_setzero_si512();
        __m512i a = CrcFold512(x0, CrcEndRest512(p, rest), CrcLoadEndKeys(lane[0]));
        __m512i b = CrcFold512(x2, zero, CrcLoadEndKeys(lane[2]));
        __m512i c = CrcFold512(x4, zero, CrcLoadEndKeys(lane[4]));
        __m512i d = CrcFold512(x6, zero, CrcLoadEndKeys(lane[6]));
        b = CrcFold512(x1, b, CrcLoadEndKeys(lane[1]));
        c = CrcFold512(x3, c, CrcLoadEndKeys(lane[3]));
        d = CrcFold512(x5, d, CrcLoadEndKeys(lane[5]));
        __m512i z = _mm512_ternarylogic_epi64(a, b, c, 0x96); // a ^ b ^ c
        z = CrcFold512(x7, _mm512_xor_si512(z, d), CrcLoadEndKeys(lane[7]));
        return CrcSliceBytes(CrcEndSum512(z), end, bytes & 15);
    }

    // Every lane advances by its distance from the last at once, and all add up.
    __m512i y = x7;
    y = CrcFold512(x0, y, CrcKeys512(CRC_FOLD_BY_512_TIMES[6]));
    y = CrcFold512(x1, y, CrcKeys512(CRC_FOLD_BY_512_TIMES[5]));
    y = CrcFold512(x2, y, CrcKeys512(CRC_FOLD_BY_512_TIMES[4]));
    y = CrcFold512(x3, y, CrcKeys512(CRC_FOLD_BY_512_TIMES[3]));
    y = CrcFold512(x4, y, CrcKeys512(CRC_FOLD_BY_512_TIMES[2]));
    y = CrcFold512(x5, y, CrcKeys512(CRC_FOLD_BY_512_TIMES[1]));
    y = CrcFold512(x6, y, CrcKeys512(CRC_FOLD_BY_512_TIMES[0]));
    __m512i k = CrcKeys512(CRC_FOLD_512);
    for (; end - p >= 64; p += 64)
        y = CrcFold512(y, _mm512_loadu_si512((const void *)p), k);
    u32 crc = CrcEnd512(y, p, (u32)(end - p) / 16);
    return CrcSliceBytes(crc, end, bytes & 15);
}

// The eight lanes' first 512 bytes at `p`, the running value `crc` added
// to the first.
CRC_TARGET_512 __attribute__((always_inline)) inline void
CrcStartLanes512(__m512i &x0, __m512i &x1, __m512i &x2, __m512i &x3, __m512i &x4, __m512i &x5,
                 __m512i &x6, __m512i &x7, const u8 *p, u32 crc) {
    x0 = _mm512_xor_si512(_mm512_loadu_si512((const void *)p),
                          _mm512_maskz_set1_epi32(1, (int)crc));
    x1 = _mm512_loadu_si512((const void *)(p + 64));
    x2 = _mm512_loadu_si512((const void *)(p + 128));
    x3 = _mm512_loadu_si512((const void *)(p + 192));
    x4 = _mm512_loadu_si512((const void *)(p + 256));
    x5 = _mm512_loadu_si512((const void *)(p + 320));
    x6 = _mm512_loadu_si512((const void *)(p + 384));
    x7 = _mm512_loadu_si512((const void *)(p + 448));
}

// One stride of the eight lanes over the 512 bytes at `p`, lanes 0 and 1
// adding `add0` and `add1` to their data (zero but where the large data's
// blocks add their pieces' values).
CRC_TARGET_512 __attribute__((always_inline)) inline void
CrcStride512(__m512i &x0, __m512i &x1, __m512i &x2, __m512i &x3, __m512i &x4, __m512i &x5,
             __m512i &x6, __m512i &x7, const u8 *p, __m512i k, __m512i add0, __m512i add1) {
    x0 = CrcFold512(x0, _mm512_xor_si512(_mm512_loadu_si512((const void *)p), add0), k);
    x1 = CrcFold512(x1, _mm512_xor_si512(_mm512_loadu_si512((const void *)(p + 64)), add1), k);
    x2 = CrcFold512(x2, _mm512_loadu_si512((const void *)(p + 128)), k);
    x3 = CrcFold512(x3, _mm512_loadu_si512((const void *)(p + 192)), k);
    x4 = CrcFold512(x4, _mm512_loadu_si512((const void *)(p + 256)), k);
    x5 = CrcFold512(x5, _mm512_loadu_si512((const void *)(p + 320)), k);
    x6 = CrcFold512(x6, _mm512_loadu_si512((const void *)(p + 384)), k);
    x7 = CrcFold512(x7, _mm512_loadu_si512((const void *)(p + 448)), k);
}

// Eight 512-bit lanes 64 bytes apart, which fold by 4096 bits a step; the
// whole computation of `bytes` bytes, at least CRC_FOLD_512_MIN_BYTES, from
// and to the inverted running value.
//
// At 4 KB every instruction around the loop counts (the multiplier waits
// while they are fetched), so this path is kept lean: one call from
// CrcCompute, lanes in named variables (gcc moves an array of them through
// the stack), a loop that always runs once, and the last bytes in the same
// function.
CRC_TARGET_512 u32 CrcFoldLong512(u32 crc, const u8 *p, u32 bytes) {
    const u8 *end = p + (bytes & ~15u);
    __m512i x0, x1, x2, x3, x4, x5, x6, x7;
    CrcStartLanes512(x0, x1, x2, x3, x4, x5, x6, x7, p, crc);
    p += 512;

    __m512i k = CrcKeys512(CRC_FOLD_BY_4096);
    const __m512i zero = _mm512_setzero_si512();
    do {
        CrcStride512(x0, x1, x2, x3, x4, x5, x6, x7, p, k, zero, zero);
        p += 512;
    } while (end - p >= 512);

    return CrcEndLanes512(x0, x1, x2, x3, x4, x5, x6, x7, p, end, bytes);
}

// Large data in blocks of 4224 bytes: the first 128 bytes of a block (eight
// 16-byte pieces) go through the GFNI bit-matrix unit while the multiplier
// folds the other 4096 as eight lanes. The multiplier is what limits the
// folding, and the matrix unit runs beside it, so each block costs about
// what its 4096 folded bytes alone would.
//
// A piece's CRC contribution equals that of the register value its bytes
// would leave behind, starting from zero, after it and a fixed run of zero
// bytes (CRC_SIDE_ZEROS), added into the data where that run ends. For the
// pieces of a block that is 16 bytes apart in the block's last stride of
// lanes, so each value lands in the first four bytes of one 16-byte part of
// lane 0 or 1 there, long after the matrix work started.
constexpr u32 CRC_SIDE_BYTES = 128;
constexpr u32 CRC_BLOCK_BYTES = CRC_SIDE_BYTES + 4096;
constexpr u32 CRC_SIDE_ZEROS = CRC_SIDE_BYTES + 3584 - 16;
// From 16 KB, at least three blocks; shorter data keeps the plain loop.
constexpr u32 CRC_FOLD_BLOCKS_MIN_BYTES = 16384;
// The block loop runs once before it tests.
static_assert(CRC_FOLD_BLOCKS_MIN_BYTES >= 512 + CRC_BLOCK_BYTES);
// Lanes step over the pieces into a block: 640 bytes.
alignas(16) constexpr u64 CRC_FOLD_BY_5120[2] = {CrcFoldKey(5120 + 32), CrcFoldKey(5120 - 32)};

// The 32-by-128 bit matrix that takes a piece to its value, as 8x8 blocks
// in the operand form of GF2P8AFFINEQB: block[2 o + b / 8][b % 8] takes
// byte b of the piece to its part of byte o of the value.
struct CrcSideMatrices {
    alignas(64) u64 block[8][8];
};

constexpr CrcSideMatrices CrcBuildSideMatrices() {
    // bit[t]: the value of a piece whose only set bit lies t bits before
    // its end (bit j of byte b: t = 8 (15 - b) + 7 - j), which is
    // x^(t + 8 zeros + 32) mod P, bit-reflected.
    u32 bit[128] = {};
    u32 r = 1;
    for (u32 n = 0; n < 8 * CRC_SIDE_ZEROS + 32 + 128; ++n) {
        if (n >= 8 * CRC_SIDE_ZEROS + 32)
            bit[n - (8 * CRC_SIDE_ZEROS + 32)] = CrcReflect(r);
        r = (r << 1) ^ ((r & 0x80000000u) ? CRC_POLYNOMIAL_NORMAL : 0);
    }
    CrcSideMatrices m{};
    for (u32 o = 0; o < 4; ++o)
        for (u32 b = 0; b < 16; ++b)
            for (u32 i = 0; i < 8; ++i) {
                // Row 7 - i of the operand gives bit i of the product.
                u64 row = 0;
                for (u32 j = 0; j < 8; ++j)
                    row |= (u64)((bit[8 * (15 - b) + 7 - j] >> (8 * o + i)) & 1) << j;
                m.block[2 * o + b / 8][b % 8] |= row << (8 * (7 - i));
            }
    return m;
}

constexpr CrcSideMatrices CRC_SIDE_MATRICES = CrcBuildSideMatrices();

// Byte permutations of the side path: `gather` puts byte b (and b + 8) of
// piece n at byte 8 b + n, so one 64-bit group holds the same byte of all
// eight pieces; `spread` takes byte o of piece n's value from group o of
// the sums (byte 16 o + n) to byte 16 n + o of lane 0 (n < 4) or lane 1.
struct CrcSideShuffles {
    alignas(64) u8 gather[2][64];
    alignas(64) u8 spread[2][64];
};

constexpr CrcSideShuffles CrcBuildSideShuffles() {
    CrcSideShuffles s{};
    for (u32 b = 0; b < 8; ++b)
        for (u32 n = 0; n < 8; ++n) {
            s.gather[0][8 * b + n] = (u8)(16 * n + b);
            s.gather[1][8 * b + n] = (u8)(16 * n + b + 8);
        }
    for (u32 n = 0; n < 4; ++n)
        for (u32 o = 0; o < 4; ++o) {
            s.spread[0][16 * n + o] = (u8)(16 * o + n);
            s.spread[1][16 * n + o] = (u8)(16 * o + n + 4);
        }
    return s;
}

constexpr CrcSideShuffles CRC_SIDE_SHUFFLES = CrcBuildSideShuffles();

#define CRC_TARGET_GFNI                                                                            \
    __attribute__((target("avx512f,avx512vl,avx512bw,avx512vbmi,gfni,avx2,vpclmulqdq,pclmul")))

// The eight pieces at `p` to their values, placed for lane 0 (`lane0`) and
// lane 1 (`lane1`) of the block's last stride, zero elsewhere.
CRC_TARGET_GFNI __attribute__((always_inline)) inline void CrcSide512(const u8 *p, __m512i &lane0,
                                                                     __m512i &lane1) {
    const CrcSideShuffles &sh = CRC_SIDE_SHUFFLES;
    const CrcSideMatrices &m = CRC_SIDE_MATRICES;
    __m512i lo = _mm512_loadu_si512((const void *)p);
    __m512i hi = _mm512_loadu_si512((const void *)(p + 64));
    __m512i t0 = _mm512_permutex2var_epi8(lo, _mm512_load_si512((const void *)sh.gather[0]), hi);
    __m512i t1 = _mm512_permutex2var_epi8(lo, _mm512_load_si512((const void *)sh.gather[1]), hi);
    // s_o: byte o of every value, in eight 64-bit groups still to be added.
    __m512i s0 = _mm512_xor_si512(
        _mm512_gf2p8affine_epi64_epi8(t0, _mm512_load_si512((const void *)m.block[0]), 0),
        _mm512_gf2p8affine_epi64_epi8(t1, _mm512_load_si512((const void *)m.block[1]), 0));
    __m512i s1 = _mm512_xor_si512(
        _mm512_gf2p8affine_epi64_epi8(t0, _mm512_load_si512((const void *)m.block[2]), 0),
        _mm512_gf2p8affine_epi64_epi8(t1, _mm512_load_si512((const void *)m.block[3]), 0));
    __m512i s2 = _mm512_xor_si512(
        _mm512_gf2p8affine_epi64_epi8(t0, _mm512_load_si512((const void *)m.block[4]), 0),
        _mm512_gf2p8affine_epi64_epi8(t1, _mm512_load_si512((const void *)m.block[5]), 0));
    __m512i s3 = _mm512_xor_si512(
        _mm512_gf2p8affine_epi64_epi8(t0, _mm512_load_si512((const void *)m.block[6]), 0),
        _mm512_gf2p8affine_epi64_epi8(t1, _mm512_load_si512((const void *)m.block[7]), 0));
    // The groups add up in three rounds, ending with the sum for byte o in
    // 128-bit part o. (The masked forms of the shuffles keep gcc from
    // warning about the undefined value the plain forms merge into.)
    const __mmask8 all8 = 0xFF;
    __m512i a = _mm512_xor_si512(_mm512_maskz_shuffle_i64x2(all8, s0, s1, 0x44),
                                 _mm512_maskz_shuffle_i64x2(all8, s0, s1, 0xEE));
    __m512i b = _mm512_xor_si512(_mm512_maskz_shuffle_i64x2(all8, s2, s3, 0x44),
                                 _mm512_maskz_shuffle_i64x2(all8, s2, s3, 0xEE));
    __m512i c = _mm512_xor_si512(_mm512_maskz_shuffle_i64x2(all8, a, b, 0x88),
                                 _mm512_maskz_shuffle_i64x2(all8, a, b, 0xDD));
    __m512i d = _mm512_xor_si512(c, _mm512_maskz_shuffle_epi32(0xFFFF, c, (_MM_PERM_ENUM)0x4E));
    const __mmask64 firstFour = 0x000F000F000F000Full;
    lane0 = _mm512_maskz_permutexvar_epi8(firstFour,
                                          _mm512_load_si512((const void *)sh.spread[0]), d);
    lane1 = _mm512_maskz_permutexvar_epi8(firstFour,
                                          _mm512_load_si512((const void *)sh.spread[1]), d);
}

// CrcFoldLong512 with the blocks above for all but the last strides;
// `bytes` is at least CRC_FOLD_BLOCKS_MIN_BYTES. The strides of a block run
// in a loop: unrolled, the block ran slower.
CRC_TARGET_GFNI u32 CrcFoldBlocks512(u32 crc, const u8 *p, u32 bytes) {
    const u8 *end = p + (bytes & ~15u);
    __m512i x0, x1, x2, x3, x4, x5, x6, x7;
    CrcStartLanes512(x0, x1, x2, x3, x4, x5, x6, x7, p, crc);
    p += 512;

    const __m512i k = CrcKeys512(CRC_FOLD_BY_4096);
    const __m512i kBlock = CrcKeys512(CRC_FOLD_BY_5120);
    const __m512i zero = _mm512_setzero_si512();
    do {
        __m512i add0, add1;
        CrcSide512(p, add0, add1);
        const u8 *q = p + CRC_SIDE_BYTES;
        CrcStride512(x0, x1, x2, x3, x4, x5, x6, x7, q, kBlock, zero, zero);
#pragma GCC unroll 1
        for (q += 512; q < p + CRC_BLOCK_BYTES - 512; q += 512)
            CrcStride512(x0, x1, x2, x3, x4, x5, x6, x7, q, k, zero, zero);
        CrcStride512(x0, x1, x2, x3, x4, x5, x6, x7, q, k, add0, add1);
        p += CRC_BLOCK_BYTES;
    } while (end - p >= CRC_BLOCK_BYTES);
    for (; end - p >= 512; p += 512)
        CrcStride512(x0, x1, x2, x3, x4, x5, x6, x7, p, k, zero, zero);

    return CrcEndLanes512(x0, x1, x2, x3, x4, x5, x6, x7, p, end, bytes);
}

u32 CrcSlice(u32 crc, const u8 *p, u32 bytes) {
    for (; bytes >= 8; bytes -= 8, p += 8)
        crc = CrcSliceWord(crc, (u64)CrcLoad32(p) | (u64)CrcLoad32(p + 4) << 32);
    return CrcSliceBytes(crc, p, bytes);
}

// The widest folding this processor runs.
CrcForm CrcDetectForm() {
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("pclmul") || !__builtin_cpu_supports("sse2"))
        return CRC_FORM_SLICED;
    if (!__builtin_cpu_supports("vpclmulqdq") || !__builtin_cpu_supports("avx2"))
        return CRC_FORM_FOLD_128;
    if (!__builtin_cpu_supports("avx512f") || !__builtin_cpu_supports("avx512vl"))
        return CRC_FORM_FOLD_256;
    if (!__builtin_cpu_supports("gfni") || !__builtin_cpu_supports("avx512bw") ||
        !__builtin_cpu_supports("avx512vbmi"))
        return CRC_FORM_FOLD_512;
    return CRC_FORM_FOLD_512_GFNI;
}

const CrcForm s_crcBestForm = CrcDetectForm();

// CrcComputeWith without its checks, for CrcCompute, whose form is the
// processor's own: a check there would cost short data a test and a branch.
__attribute__((always_inline)) inline u32 CrcComputeForm(CrcForm form, u32 previous, const u8 *p,
                                                         u32 bytes) {
    if (form == CRC_FORM_FOLD_512_GFNI && bytes >= CRC_FOLD_BLOCKS_MIN_BYTES)
        return ~CrcFoldBlocks512(~previous, p, bytes);
    if (form >= CRC_FORM_FOLD_512 && bytes >= CRC_FOLD_512_MIN_BYTES)
        return ~CrcFoldLong512(~previous, p, bytes);
    u32 crc = ~previous;
    if (form != CRC_FORM_SLICED && bytes >= CRC_FOLD_MIN_BYTES) {
        u32 folded = bytes & ~15u;
        if (form >= CRC_FORM_FOLD_512 && folded >= CRC_FOLD_256_MIN_BYTES)
            crc = CrcFoldWide512(crc, p, folded);
        else if (form >= CRC_FORM_FOLD_256 && folded >= CRC_FOLD_256_MIN_BYTES)
            crc = CrcFoldWide256(crc, p, folded);
        else
            crc = CrcFold(crc, p, folded);
        p += folded;
        bytes -= folded;
    }
    return ~CrcSlice(crc, p, bytes);
}

} // namespace

bool CrcHasForm(CrcForm form) {
    ASSERT(form < CRC_FORM_COUNT);
    return form <= s_crcBestForm;
}

CrcForm CrcBestForm() { return s_crcBestForm; }

u32 CrcComputeSliced(u32 previous, const void *data, u32 bytes) {
    ASSERT(data || !bytes);
    return ~CrcSlice(~previous, (const u8 *)data, bytes);
}

u32 CrcComputeWith(CrcForm form, u32 previous, const void *data, u32 bytes) {
    ASSERT(data || !bytes);
    ASSERT(CrcHasForm(form));
    return CrcComputeForm(form, previous, (const u8 *)data, bytes);
}

u32 CrcCompute(u32 previous, const void *data, u32 bytes) {
    ASSERT(data || !bytes);
    // Below 1 KB both 512-bit forms run the same code, so the tests on the
    // way there are those of one known form.
    CrcForm form = s_crcBestForm;
    if (form >= CRC_FORM_FOLD_512) {
        if (bytes >= CRC_FOLD_512_MIN_BYTES) {
            if (form == CRC_FORM_FOLD_512_GFNI && bytes >= CRC_FOLD_BLOCKS_MIN_BYTES)
                return ~CrcFoldBlocks512(~previous, (const u8 *)data, bytes);
            return ~CrcFoldLong512(~previous, (const u8 *)data, bytes);
        }
        return CrcComputeForm(CRC_FORM_FOLD_512, previous, (const u8 *)data, bytes);
    }
    return CrcComputeForm(form, previous, (const u8 *)data, bytes);
}
