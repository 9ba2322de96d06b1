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

// Carry-less multiplication folding: four 128-bit lanes each advance 64
// bytes per step by multiplying with x^(512+-32) mod P; the lanes then fold
// into one, one 16-byte block at a time, and a Barrett reduction gives the
// remainder. The constants are the bit-reflected x^k mod P of that scheme.
constexpr u32 CRC_FOLD_MIN_BYTES = 64;
alignas(16) constexpr u64 CRC_FOLD_512[2] = {0x0154442BD4, 0x01C6E41596};
alignas(16) constexpr u64 CRC_FOLD_128[2] = {0x01751997D0, 0x00CCAA009E};
alignas(16) constexpr u64 CRC_FOLD_64[2] = {0x0163CD6124, 0};
alignas(16) constexpr u64 CRC_BARRETT[2] = {0x01DB710641, 0x01F7011641};

// Advances `value` by 128 bits and adds the next block.
__attribute__((target("pclmul,sse2"))) inline __m128i CrcFold128(__m128i value, __m128i next,
                                                               __m128i k) {
    __m128i lo = _mm_clmulepi64_si128(value, k, 0x00);
    __m128i hi = _mm_clmulepi64_si128(value, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(hi, lo), next);
}

// `bytes` is at least CRC_FOLD_MIN_BYTES and a multiple of 16; `crc` and the
// result are the inverted running value.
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
    for (; bytes >= 16; bytes -= 16, p += 16)
        x1 = CrcFold128(x1, _mm_loadu_si128((const __m128i *)p), k);

    // 128 bits to 64, then the Barrett reduction to 32.
    const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
    x2 = _mm_clmulepi64_si128(x1, k, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
    k = _mm_load_si128((const __m128i *)CRC_FOLD_64);
    x2 = _mm_srli_si128(x1, 4);
    x1 = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), k, 0x00);
    x1 = _mm_xor_si128(x1, x2);
    k = _mm_load_si128((const __m128i *)CRC_BARRETT);
    x2 = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), k, 0x10);
    x2 = _mm_clmulepi64_si128(_mm_and_si128(x2, low32), k, 0x00);
    x1 = _mm_xor_si128(x1, x2);
    return (u32)_mm_cvtsi128_si32(_mm_srli_si128(x1, 4));
}

u32 CrcSlice(u32 crc, const u8 *p, u32 bytes) {
    for (; bytes >= 8; bytes -= 8, p += 8) {
        u32 lo = CrcLoad32(p) ^ crc;
        u32 hi = CrcLoad32(p + 4);
        crc = s_crc.table[7][lo & 0xFF] ^ s_crc.table[6][(lo >> 8) & 0xFF] ^
              s_crc.table[5][(lo >> 16) & 0xFF] ^ s_crc.table[4][lo >> 24] ^
              s_crc.table[3][hi & 0xFF] ^ s_crc.table[2][(hi >> 8) & 0xFF] ^
              s_crc.table[1][(hi >> 16) & 0xFF] ^ s_crc.table[0][hi >> 24];
    }
    for (; bytes; --bytes, ++p)
        crc = (crc >> 8) ^ s_crc.table[0][(crc ^ *p) & 0xFF];
    return crc;
}

bool CrcDetectFolding() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
}

const bool s_crcFolding = CrcDetectFolding();

} // namespace

bool CrcHasFolding() { return s_crcFolding; }

u32 CrcComputeSliced(u32 previous, const void *data, u32 bytes) {
    ASSERT(data || !bytes);
    return ~CrcSlice(~previous, (const u8 *)data, bytes);
}

u32 CrcComputeFolded(u32 previous, const void *data, u32 bytes) {
    ASSERT(data || !bytes);
    ASSERT(s_crcFolding);
    const u8 *p = (const u8 *)data;
    u32 crc = ~previous;
    if (bytes >= CRC_FOLD_MIN_BYTES) {
        u32 folded = bytes & ~15u;
        crc = CrcFold(crc, p, folded);
        p += folded;
        bytes -= folded;
    }
    return ~CrcSlice(crc, p, bytes);
}

u32 CrcCompute(u32 previous, const void *data, u32 bytes) {
    if (s_crcFolding)
        return CrcComputeFolded(previous, data, bytes);
    return CrcComputeSliced(previous, data, bytes);
}
