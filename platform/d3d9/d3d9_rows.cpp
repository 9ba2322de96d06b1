// Rows of pixels of the software Direct3D 9 device (see d3d9_rows.h).
#include "platform/d3d9/d3d9_rows.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VX_ROWS_AVX2 1
#include <immintrin.h>
#else
#define VX_ROWS_AVX2 0
#endif

namespace {

#if VX_ROWS_AVX2
bool CpuHasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// The pixels of a row eight at a time (AVX2 code, entered only after the
// processor was asked): one byte shuffle takes each half's four words to
// their twelve colour bytes, and one word permute joins the halves' twelve.
// Returns the pixels written, a multiple of eight.
__attribute__((target("avx2"))) size_t RowToBgrAvx2(const uint32_t *argb, uint8_t *out, size_t count) {
    const __m256i pick = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                          0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(argb + i));
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(words, pick), join);
        uint8_t *p = out + 3 * i;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p), _mm256_castsi256_si128(bytes));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(p + 16), _mm256_extracti128_si256(bytes, 1));
    }
    return i;
}
#endif

} // namespace

void D3d9RowFill32(uint32_t *words, size_t count, uint32_t value) {
    size_t i = 0;
#ifdef __SSE2__
    const __m128i v = _mm_set1_epi32(static_cast<int32_t>(value));
    for (; i + 4 <= count; i += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(words + i), v);
#endif
    for (; i < count; ++i)
        words[i] = value;
}

void D3d9RowFill16(uint16_t *words, size_t count, uint16_t value) {
    size_t i = 0;
#ifdef __SSE2__
    const __m128i v = _mm_set1_epi16(static_cast<int16_t>(value));
    for (; i + 8 <= count; i += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(words + i), v);
#endif
    for (; i < count; ++i)
        words[i] = value;
}

void D3d9RowKeepSet32(uint32_t *words, size_t count, uint32_t keep, uint32_t set) {
    if (keep == 0) {
        D3d9RowFill32(words, count, set);
        return;
    }
    size_t i = 0;
#ifdef __SSE2__
    const __m128i k = _mm_set1_epi32(static_cast<int32_t>(keep)), s = _mm_set1_epi32(static_cast<int32_t>(set));
    for (; i + 4 <= count; i += 4) {
        __m128i *p = reinterpret_cast<__m128i *>(words + i);
        _mm_storeu_si128(p, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(p), k), s));
    }
#endif
    for (; i < count; ++i)
        words[i] = (words[i] & keep) | set;
}

void D3d9RowToBgr(const uint32_t *argb, uint8_t *out, size_t count) {
    size_t i = 0;
#if VX_ROWS_AVX2
    if (CpuHasAvx2())
        i = RowToBgrAvx2(argb, out, count);
#endif
    for (; i < count; ++i) {
        const uint32_t c = argb[i];
        uint8_t *p = out + 3 * i;
        p[0] = static_cast<uint8_t>(c);
        p[1] = static_cast<uint8_t>(c >> 8);
        p[2] = static_cast<uint8_t>(c >> 16);
    }
}
