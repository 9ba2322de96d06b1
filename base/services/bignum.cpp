// Unsigned multi-precision arithmetic on 32-bit words. The public operations
// check and normalise; the work is done by word-level routines on plain word
// ranges whose temporaries come from one scratch area per call, so the inner
// loops allocate nothing.
#include "base/services/bignum.h"

#include <cstring>

#include "base/crypt/cptapi.h"
#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/mathutil.h"

namespace {

typedef CBignum::Val Val;

constexpr u32 BIGNUM_WORD_BITS = 8 * sizeof(Val);

// Randomize: the word given to a seed without words, and the mask mixed into
// the seed words on their first pass.
constexpr Val BIGNUM_EMPTY_SEED = 0x2545F491;
constexpr Val BIGNUM_SEED_MASK = 0x5DEECE66;

// Scratch words for one operation: on the stack up to BIGNUM_STACK_WORDS
// (enough for a 2048-bit exponentiation), beyond that one heap block, so
// that no input size can overrun the stack.
constexpr u32 BIGNUM_STACK_WORDS = 1536;

class CScratch {
public:
    explicit CScratch(u64 words) {
        if (words <= BIGNUM_STACK_WORDS) {
            m_words = m_local;
        } else {
            ASSERT(words < MAX_ALLOC / sizeof(Val));
            m_heap = (Val *)MEM_ALLOC((u32)(words * sizeof(Val)), 0);
            m_words = m_heap;
        }
    }
    ~CScratch() {
        if (m_heap)
            MEM_FREE(m_heap);
    }
    CScratch(const CScratch &) = delete;
    CScratch &operator=(const CScratch &) = delete;

    // Carves the next `count` words.
    Val *Take(u32 count) {
        Val *words = m_words + m_used;
        m_used += count;
        return words;
    }

private:
    Val *m_words = nullptr;
    Val *m_heap = nullptr;
    u32 m_used = 0;
    Val m_local[BIGNUM_STACK_WORDS];
};

void CheckNormal(const CBignum &a) {
    u32 compCount = a.Count();
    if (!(!compCount || a[compCount - 1]))
        AssertFail("!compCount || a[compCount - 1]", __FILE__, __LINE__);
}

void CheckDenominator(const CBignum &b) {
    if (!(b.Count() && b[b.Count() - 1]))
        AssertFail("b.Count() && b[b.Count() - 1]", __FILE__, __LINE__);
}

const Val *WordsOf(const CBignum &a) {
    return a.Count() ? &a[0] : nullptr;
}

u32 TrimmedCount(const Val *a, u32 count) {
    while (count && !a[count - 1])
        --count;
    return count;
}

// Compares normalised word ranges.
int CompareWords(const Val *a, u32 aCount, const Val *b, u32 bCount) {
    if (aCount != bCount)
        return aCount > bCount ? 1 : -1;
    for (u32 index = aCount; index--;) {
        if (a[index] != b[index])
            return a[index] > b[index] ? 1 : -1;
    }
    return 0;
}

// out[0 .. aCount + bCount - 1] = a x b; out overlaps neither input.
void MultiplyWords(Val *out, const Val *a, u32 aCount, const Val *b, u32 bCount) {
    memset(out, 0, (size_t)(aCount + bCount) * sizeof(Val));
    for (u32 i = 0; i < aCount; ++i) {
        u64 ai = a[i];
        u64 carry = 0;
        Val *row = out + i;
        for (u32 j = 0; j < bCount; ++j) {
            u64 t = ai * b[j] + row[j] + carry;
            row[j] = (Val)t;
            carry = t >> 32;
        }
        row[bCount] = (Val)carry;
    }
}

// out[0 .. 2 count - 1] = a x a; each cross product is computed once and
// counted twice. out does not overlap a.
void SquareWords(Val *out, const Val *a, u32 count) {
    memset(out, 0, (size_t)2 * count * sizeof(Val));
    for (u32 i = 0; i + 1 < count; ++i) {
        u64 ai = a[i];
        u64 carry = 0;
        Val *row = out + i;
        for (u32 j = i + 1; j < count; ++j) {
            u64 t = ai * a[j] + row[j] + carry;
            row[j] = (Val)t;
            carry = t >> 32;
        }
        row[count] = (Val)carry;
    }
    // Double the cross products and add the squares.
    Val shifted = 0;
    u64 carry = 0;
    for (u32 i = 0; i < count; ++i) {
        u64 square = (u64)a[i] * a[i];
        Val lo = out[2 * i], hi = out[2 * i + 1];
        Val lo2 = (lo << 1) | shifted;
        Val hi2 = (hi << 1) | (lo >> 31);
        shifted = hi >> 31;
        u64 t = (u64)lo2 + (Val)square + carry;
        out[2 * i] = (Val)t;
        t = (u64)hi2 + (square >> 32) + (t >> 32);
        out[2 * i + 1] = (Val)t;
        carry = t >> 32;
    }
    // The square fits in 2 count words, so nothing is left over.
    ASSERT(!shifted && !carry);
}

// out[0 .. count] = a << shift (shift 0 .. 31); out may be a.
void ShiftLeftWords(Val *out, const Val *a, u32 count, u32 shift) {
    if (!shift) {
        memmove(out, a, (size_t)count * sizeof(Val));
        out[count] = 0;
        return;
    }
    Val top = 0;
    for (u32 index = count; index--;) {
        Val word = a[index];
        out[index + 1] = top | (word >> (BIGNUM_WORD_BITS - shift));
        top = word << shift;
    }
    out[0] = top;
}

// out[0 .. count - 1] = a >> shift (shift 0 .. 31); out may be a.
void ShiftRightWords(Val *out, const Val *a, u32 count, u32 shift) {
    if (!shift) {
        memmove(out, a, (size_t)count * sizeof(Val));
        return;
    }
    for (u32 index = 0; index < count; ++index) {
        Val high = index + 1 < count ? a[index + 1] : 0;
        out[index] = (a[index] >> shift) | (high << (BIGNUM_WORD_BITS - shift));
    }
}

// Long division of numer[0 .. numerCount - 1] (with numer[numerCount] == 0
// as working room) by the normalised denom[0 .. denomCount - 1], whose top
// word has bit 31 set; numerCount >= denomCount. Leaves the remainder in
// numer[0 .. denomCount - 1] and zeros above it; stores numerCount -
// denomCount + 1 quotient words when `quotient` is given.
void DivideWords(Val *numer, u32 numerCount, const Val *denom, u32 denomCount, Val *quotient) {
    ASSERT(numerCount >= denomCount);
    ASSERT(!numer[numerCount]);
    // Dividing by the top word + 1 (up to 33 bits) never overestimates.
    u64 t = (u64)denom[denomCount - 1] + 1;
    for (u32 quotientIndex = numerCount - denomCount + 1; quotientIndex--;) {
        Val *window = numer + quotientIndex; // denomCount + 1 words
        u64 high = window[denomCount];
        ASSERT(high < t);
        u64 q = ((high << 32) | window[denomCount - 1]) / t;

        if (q) {
            u64 carry = 0;
            u64 borrow = 0;
            for (u32 j = 0; j < denomCount; ++j) {
                u64 product = q * denom[j] + carry;
                carry = product >> 32;
                u64 diff = (u64)window[j] - (Val)product - borrow;
                window[j] = (Val)diff;
                borrow = diff >> 63;
            }
            u64 diff = (u64)window[denomCount] - carry - borrow;
            window[denomCount] = (Val)diff;
            borrow = diff >> 63;
            ASSERT(!borrow);
        }

        // The estimate falls short by a few at most.
        for (;;) {
            if (!window[denomCount] && CompareWords(window, denomCount, denom, denomCount) < 0)
                break;
            ++q;
            u64 borrow = 0;
            for (u32 j = 0; j < denomCount; ++j) {
                u64 diff = (u64)window[j] - denom[j] - borrow;
                window[j] = (Val)diff;
                borrow = diff >> 63;
            }
            window[denomCount] -= (Val)borrow;
        }
        if (!((quotientIndex + denomCount == numerCount) || !numer[quotientIndex + denomCount]))
            AssertFail("(quotientIndex + denomCount == numerCount) || !(*numer)[quotientIndex + denomCount]",
                       __FILE__, __LINE__);
        if (quotient)
            quotient[quotientIndex] = (Val)q;
    }
}

// out[0 .. modCount - 1] = value mod m for a value of any size, where
// modNorm = m << shift is normalised: (value << shift) mod modNorm, shifted
// back. `work` holds max(valueCount, modCount) + 2 words.
void ReduceWords(Val *out, const Val *value, u32 valueCount, const Val *modNorm, u32 modCount, u32 shift,
                 Val *work) {
    ShiftLeftWords(work, value, valueCount, shift);
    u32 workCount = valueCount + 1;
    work[workCount] = 0;
    if (workCount < modCount) {
        memset(work + workCount, 0, (size_t)(modCount - workCount) * sizeof(Val));
        workCount = modCount;
        work[workCount] = 0;
    }
    DivideWords(work, workCount, modNorm, modCount, nullptr);
    ShiftRightWords(out, work, modCount, shift);
}

// ---------------------------------------------------------------------------
// Montgomery arithmetic on 64-bit limbs, for exponentiation modulo odd
// numbers: every product is reduced by multiplying instead of dividing.

typedef unsigned __int128 u128;

// Limbs of a Montgomery exponentiation held on the stack: enough for a
// 2048-bit modulus with its 32-entry window table; larger ones use the heap.
constexpr u32 MONT_STACK_LIMBS = 1280;

class CLimbScratch {
public:
    explicit CLimbScratch(u64 limbs) {
        if (limbs <= MONT_STACK_LIMBS) {
            m_limbs = m_local;
        } else {
            ASSERT(limbs < MAX_ALLOC / sizeof(u64));
            m_heap = (u64 *)MEM_ALLOC((u32)(limbs * sizeof(u64)), 0);
            m_limbs = m_heap;
        }
    }
    ~CLimbScratch() {
        if (m_heap)
            MEM_FREE(m_heap);
    }
    CLimbScratch(const CLimbScratch &) = delete;
    CLimbScratch &operator=(const CLimbScratch &) = delete;

    u64 *Take(u32 count) {
        u64 *limbs = m_limbs + m_used;
        m_used += count;
        return limbs;
    }

private:
    u64 *m_limbs = nullptr;
    u64 *m_heap = nullptr;
    u32 m_used = 0;
    u64 m_local[MONT_STACK_LIMBS];
};

// limbs[0 .. limbCount - 1] from words[0 .. wordCount - 1], zero-extended.
void WordsToLimbs(u64 *limbs, u32 limbCount, const Val *words, u32 wordCount) {
    for (u32 i = 0; i < limbCount; ++i) {
        u64 low = 2 * i < wordCount ? words[2 * i] : 0;
        u64 high = 2 * i + 1 < wordCount ? words[2 * i + 1] : 0;
        limbs[i] = low | (high << 32);
    }
}

void LimbsToWords(Val *words, u32 wordCount, const u64 *limbs) {
    for (u32 i = 0; i < wordCount; ++i)
        words[i] = (Val)(limbs[i / 2] >> (32 * (i % 2)));
}

// -m[0]^-1 mod 2^64 for odd m[0], by Newton's iteration (each step doubles
// the correct low bits; m0 itself is right to 3 bits).
u64 MontInverse(u64 m0) {
    u64 inverse = m0;
    for (u32 i = 0; i < 5; ++i)
        inverse *= 2 - m0 * inverse;
    return 0 - inverse;
}

// a x b + c + d as low word (returned) and high word (in *high); the sum
// never overflows 128 bits.
inline u64 MulAdd(u64 a, u64 b, u64 c, u64 d, u64 *high) {
    u128 product = (u128)a * b;
    u64 low = (u64)product, top = (u64)(product >> 64);
    low += c;
    top += low < c;
    low += d;
    top += low < d;
    *high = top;
    return low;
}

// out = t[0 .. n - 1] + (top ? 2^(64 n) : 0), less m if that is not below
// m; the value is below 2m.
inline void MontFinish(u64 *out, const u64 *t, u64 top, const u64 *m, u32 n) {
    bool subtract = top != 0;
    if (!subtract) {
        subtract = true;
        for (u32 j = n; j--;) {
            if (t[j] != m[j]) {
                subtract = t[j] > m[j];
                break;
            }
        }
    }
    if (subtract) {
        u64 borrow = 0;
        for (u32 j = 0; j < n; ++j) {
            u128 diff = (u128)t[j] - m[j] - borrow;
            out[j] = (u64)diff;
            borrow = (u64)(diff >> 64) & 1;
        }
    } else {
        memcpy(out, t, (size_t)n * sizeof(u64));
    }
}

// out = a x b / 2^(64 n) mod m for a, b < m, with mInv = -m^-1 mod 2^64:
// one word of b at a time, each followed by one word of reduction. `t`
// holds 2n + 2 limbs; out may be a or b. N is n when the size is fixed at
// compile time (so the loops unroll), else 0.
template <u32 N>
void MontMultiply(u64 *out, const u64 *a, const u64 *b, const u64 *m, u64 mInv, u32 size, u64 *t) {
    const u32 n = N ? N : size;
    memset(t, 0, (size_t)(n + 2) * sizeof(u64));
    for (u32 i = 0; i < n; ++i) {
        u64 carry = 0;
        u64 bi = b[i];
#pragma GCC unroll 4
        for (u32 j = 0; j < n; ++j)
            t[j] = MulAdd(a[j], bi, t[j], carry, &carry);
        u128 top = (u128)t[n] + carry;
        t[n] = (u64)top;
        t[n + 1] = (u64)(top >> 64);

        u64 q = t[0] * mInv;
        u128 sum = (u128)q * m[0] + t[0];
        carry = (u64)(sum >> 64);
#pragma GCC unroll 4
        for (u32 j = 1; j < n; ++j)
            t[j - 1] = MulAdd(q, m[j], t[j], carry, &carry);
        top = (u128)t[n] + carry;
        t[n - 1] = (u64)top;
        t[n] = t[n + 1] + (u64)(top >> 64);
    }
    MontFinish(out, t, t[n], m, n);
}

// out = a x a / 2^(64 n) mod m: the square with each cross product once,
// then n words of reduction. Same terms as MontMultiply.
template <u32 N>
void MontSquare(u64 *out, const u64 *a, const u64 *m, u64 mInv, u32 size, u64 *t) {
    const u32 n = N ? N : size;
    memset(t, 0, (size_t)(2 * n) * sizeof(u64));
    for (u32 i = 0; i + 1 < n; ++i) {
        u64 carry = 0;
        u64 ai = a[i];
#pragma GCC unroll 4
        for (u32 j = i + 1; j < n; ++j)
            t[i + j] = MulAdd(ai, a[j], t[i + j], carry, &carry);
        t[i + n] = carry;
    }
    // Cross products twice, plus the squares.
    u64 high = 0;
    for (u32 j = 0; j < 2 * n; ++j) {
        u64 word = t[j];
        t[j] = (word << 1) | high;
        high = word >> 63;
    }
    u64 carry = 0;
    for (u32 i = 0; i < n; ++i) {
        u128 square = (u128)a[i] * a[i];
        u128 sum = (u128)t[2 * i] + (u64)square + carry;
        t[2 * i] = (u64)sum;
        sum = (u128)t[2 * i + 1] + (u64)(square >> 64) + (u64)(sum >> 64);
        t[2 * i + 1] = (u64)sum;
        carry = (u64)(sum >> 64);
    }

    u64 extra = 0; // the carry into word i + n
    for (u32 i = 0; i < n; ++i) {
        u64 q = t[i] * mInv;
        carry = 0;
#pragma GCC unroll 4
        for (u32 j = 0; j < n; ++j)
            t[i + j] = MulAdd(q, m[j], t[i + j], carry, &carry);
        u128 sum = (u128)t[i + n] + carry + extra;
        t[i + n] = (u64)sum;
        extra = (u64)(sum >> 64);
    }
    MontFinish(out, t + n, extra, m, n);
}

// The multiply and square for one limb count.
struct MontOps {
    void (*multiply)(u64 *out, const u64 *a, const u64 *b, const u64 *m, u64 mInv, u32 size, u64 *t);
    void (*square)(u64 *out, const u64 *a, const u64 *m, u64 mInv, u32 size, u64 *t);
};

MontOps MontOpsFor(u32 n) {
    switch (n) {
    case 4: return {MontMultiply<4>, MontSquare<4>};
    case 8: return {MontMultiply<8>, MontSquare<8>};
    case 16: return {MontMultiply<16>, MontSquare<16>};
    case 32: return {MontMultiply<32>, MontSquare<32>};
    default: return {MontMultiply<0>, MontSquare<0>};
    }
}

// Bits first .. first + count - 1 (count <= 8) of words[0 .. wordCount - 1].
u32 WindowBits(const Val *words, u32 wordCount, u32 first, u32 count) {
    u32 index = first / BIGNUM_WORD_BITS, bit = first % BIGNUM_WORD_BITS;
    u64 value = index < wordCount ? words[index] : 0;
    if (index + 1 < wordCount)
        value |= (u64)words[index + 1] << 32;
    return (u32)(value >> bit) & ((1u << count) - 1);
}

// out[0 .. modCount - 1] = base ^ exponent mod m for odd m, base already
// reduced below m. Fixed windows of `windowBits` exponent bits, from the top.
void MontModExpWords(Val *out, const Val *base, const Val *exponent, u32 expCount, const Val *modulus,
                     u32 modCount, const Val *modNorm, u32 shift) {
    u32 n = (modCount + 1) / 2;
    u32 expBits = 0;
    u32 expTop = TrimmedCount(exponent, expCount);
    if (expTop)
        expBits = (expTop - 1) * BIGNUM_WORD_BITS + MathHighBitPos(exponent[expTop - 1]) + 1;
    u32 windowBits = expBits > 768 ? 5 : expBits > 160 ? 4 : expBits > 24 ? 3 : 1;
    u32 tableSize = 1u << windowBits;

    CLimbScratch limbs((u64)n * (tableSize + 6) + 2);
    u64 *m = limbs.Take(n);
    u64 *rr = limbs.Take(n);
    u64 *result = limbs.Take(n);
    u64 *one = limbs.Take(n);
    u64 *t = limbs.Take(2 * n + 2);
    u64 *table = limbs.Take(n * tableSize);
    WordsToLimbs(m, n, modulus, modCount);
    u64 mInv = MontInverse(m[0]);
    MontOps ops = MontOpsFor(n);

    // R^2 mod m for R = 2^(64 n), the factor that brings values into
    // Montgomery form.
    {
        u32 valueCount = 4 * n + 1;
        CScratch scratch((u64)valueCount + (valueCount > modCount ? valueCount : modCount) + 2 + modCount);
        Val *value = scratch.Take(valueCount);
        Val *work = scratch.Take((valueCount > modCount ? valueCount : modCount) + 2);
        Val *reduced = scratch.Take(modCount);
        memset(value, 0, (size_t)valueCount * sizeof(Val));
        value[4 * n] = 1;
        ReduceWords(reduced, value, valueCount, modNorm, modCount, shift, work);
        WordsToLimbs(rr, n, reduced, modCount);
    }

    // table[i] = base^i in Montgomery form.
    memset(one, 0, (size_t)n * sizeof(u64));
    one[0] = 1;
    ops.multiply(table, rr, one, m, mInv, n, t);
    WordsToLimbs(result, n, base, modCount);
    ops.multiply(table + n, result, rr, m, mInv, n, t);
    for (u32 i = 2; i < tableSize; ++i)
        ops.multiply(table + n * i, table + n * (i - 1), table + n, m, mInv, n, t);

    memcpy(result, table, (size_t)n * sizeof(u64));
    u32 bit = expBits;
    if (bit) {
        u32 first = bit % windowBits ? bit % windowBits : windowBits;
        bit -= first;
        memcpy(result, table + n * WindowBits(exponent, expTop, bit, first), (size_t)n * sizeof(u64));
    }
    while (bit) {
        bit -= windowBits;
        for (u32 i = 0; i < windowBits; ++i)
            ops.square(result, result, m, mInv, n, t);
        u32 window = WindowBits(exponent, expTop, bit, windowBits);
        if (window)
            ops.multiply(result, result, table + n * window, m, mInv, n, t);
    }

    // Out of Montgomery form.
    ops.multiply(result, result, one, m, mInv, n, t);
    LimbsToWords(out, modCount, result);
}

} // namespace

// ---------------------------------------------------------------------------
// Construction and storage

CBignum::CBignum(Val value) {
    SetWord(value);
}

CBignum::CBignum(u32 bytes, const void *data) {
    SetBytes(bytes, data);
}

CBignum::~CBignum() {
    if (m_borrowed) {
        m_words.m_data = nullptr;
        m_words.m_alloc = 0;
        m_words.m_count = 0;
    }
}

void CBignum::Borrow(Val *storage, u32 capacity) {
    ASSERT(storage || !capacity);
    if (!m_borrowed)
        ArrayClear(m_words);
    m_borrowed = true;
    m_words.m_data = storage;
    m_words.m_alloc = capacity;
    m_words.m_count = 0;
}

void CBignum::Resize(u32 count) {
    if (m_borrowed) {
        ASSERT(count <= m_words.m_alloc);
        m_words.m_count = count;
    } else {
        ArraySetCount(m_words, count);
    }
}

void CBignum::SetCount(u32 count) {
    u32 oldCount = m_words.m_count;
    Resize(count);
    if (count > oldCount)
        memset(m_words.m_data + oldCount, 0, (size_t)(count - oldCount) * sizeof(Val));
}

void CBignum::Shrink(u32 count) {
    ArrayTruncate(m_words, count);
}

void CBignum::Trim(u32 count) {
    ASSERT(count <= Count());
    m_words.m_count = TrimmedCount(m_words.m_data, count);
}

void CBignum::SetBytes(u32 bytes, const void *data) {
    ASSERT(data || !bytes);
    const u8 *source = (const u8 *)data;
    u32 count = bytes / 4 + (bytes % 4 ? 1 : 0);
    Resize(count);
    for (u32 index = 0; index < count; ++index) {
        Val word = 0;
        for (u32 k = 0; k < 4 && 4 * index + k < bytes; ++k)
            word |= (Val)source[4 * index + k] << (8 * k);
        m_words.m_data[index] = word;
    }
    Trim(count);
}

const void *CBignum::GetData(u32 *bytes) const {
    ASSERT(bytes);
    *bytes = m_words.m_count * (u32)sizeof(Val);
    return m_words.m_data;
}

void CBignum::SetWord(Val value) {
    Resize(value ? 1 : 0);
    if (value)
        m_words.m_data[0] = value;
}

void CBignum::Copy(const CBignum &other) {
    if (&other == this)
        return;
    Resize(other.Count());
    if (other.Count())
        memcpy(m_words.m_data, other.m_words.m_data, (size_t)other.Count() * sizeof(Val));
}

void CBignum::SetBitRange(u32 first, u32 count) {
    if (!count) {
        Resize(0);
        return;
    }
    u64 end = (u64)first + count; // one past the last set bit
    ASSERT(end <= 0xFFFFFFFFull);
    u32 words = (u32)((end + BIGNUM_WORD_BITS - 1) / BIGNUM_WORD_BITS);
    Resize(0);
    SetCount(words);
    for (u32 index = first / BIGNUM_WORD_BITS; index < words; ++index) {
        u64 lo = (u64)index * BIGNUM_WORD_BITS;
        u32 from = first > lo ? (u32)(first - lo) : 0;
        u32 to = end < lo + BIGNUM_WORD_BITS ? (u32)(end - lo) : BIGNUM_WORD_BITS;
        m_words.m_data[index] = MathBitMaskCreate(to) & ~MathBitMaskCreate(from);
    }
}

// ---------------------------------------------------------------------------
// Arithmetic

int CBignum::Compare(const CBignum &a) const {
    u32 thisCount = Count();
    if (!(!thisCount || (*this)[thisCount - 1]))
        AssertFail("!thisCount || (*this)[thisCount - 1]", __FILE__, __LINE__);
    CheckNormal(a);
    return CompareWords(m_words.m_data, thisCount, a.m_words.m_data, a.Count());
}

void CBignum::Multiply(const CBignum &a, const CBignum &b) {
    CheckNormal(a);
    CheckNormal(b);
    u32 aCount = a.Count(), bCount = b.Count();
    if (!aCount || !bCount) {
        Resize(0);
        return;
    }
    u32 count = aCount + bCount;
    if (this != &a && this != &b) {
        Resize(count);
        MultiplyWords(m_words.m_data, a.m_words.m_data, aCount, b.m_words.m_data, bCount);
    } else {
        CScratch scratch(count);
        Val *product = scratch.Take(count);
        MultiplyWords(product, a.m_words.m_data, aCount, b.m_words.m_data, bCount);
        Resize(count);
        memcpy(m_words.m_data, product, (size_t)count * sizeof(Val));
    }
    Trim(count);
}

void CBignum::Square(const CBignum &a) {
    CheckNormal(a);
    u32 aCount = a.Count();
    if (!aCount) {
        Resize(0);
        return;
    }
    u32 count = 2 * aCount;
    if (this != &a) {
        Resize(count);
        SquareWords(m_words.m_data, a.m_words.m_data, aCount);
    } else {
        CScratch scratch(count);
        Val *product = scratch.Take(count);
        SquareWords(product, a.m_words.m_data, aCount);
        Resize(count);
        memcpy(m_words.m_data, product, (size_t)count * sizeof(Val));
    }
    Trim(count);
}

void CBignum::ShiftLeft(const CBignum &a, u32 b) {
    ASSERT(b < 8 * sizeof(Val));
    u32 count = a.Count();
    if (!count) {
        Resize(0);
        return;
    }
    if (this != &a)
        Resize(0);
    Resize(count + 1);
    ShiftLeftWords(m_words.m_data, a.m_words.m_data, count, b);
    Trim(count + 1);
}

void CBignum::ShiftRight(const CBignum &a, u32 b) {
    ASSERT(b < 8 * sizeof(Val));
    u32 count = a.Count();
    if (this != &a)
        Resize(count);
    if (count)
        ShiftRightWords(m_words.m_data, a.m_words.m_data, count, b);
    Trim(count);
}

void CBignum::DivMod(const CBignum &numerator, const CBignum &denominator, CBignum *remainder,
                     CBignum *quotient) {
    CBignum *instance = quotient;
    if (remainder && !(instance != remainder))
        AssertFail("instance != remainder", __FILE__, __LINE__);
    CheckNormal(numerator);
    CheckDenominator(denominator);
    const CBignum &b = denominator;
    u32 numerCount = numerator.Count();
    u32 denomCount = b.Count();

    if (CompareWords(WordsOf(numerator), numerCount, &b[0], denomCount) < 0) {
        if (remainder)
            remainder->Copy(numerator);
        if (quotient)
            quotient->Resize(0);
        return;
    }

    // Normalise so that the denominator's top bit is set.
    u32 shift = BIGNUM_WORD_BITS - 1 - MathHighBitPos(b[denomCount - 1]);
    u32 workCount = numerCount + (shift ? 1 : 0);
    u32 quotientCount = workCount - denomCount + 1;
    CScratch scratch((u64)workCount + 2 + denomCount + 1 + quotientCount);
    Val *numer = scratch.Take(numerCount + 2);
    const Val *denom = &b[0];
    if (shift) {
        Val *shifted = scratch.Take(denomCount + 1);
        ShiftLeftWords(shifted, &b[0], denomCount, shift);
        denom = shifted;
    }
    ShiftLeftWords(numer, &numerator[0], numerCount, shift);
    numer[workCount] = 0;
    Val *quot = quotient ? scratch.Take(quotientCount) : nullptr;

    DivideWords(numer, workCount, denom, denomCount, quot);

    // The inputs are not read after this point, so the outputs may be them.
    if (quotient) {
        quotient->Resize(quotientCount);
        memcpy(quotient->m_words.m_data, quot, (size_t)quotientCount * sizeof(Val));
        quotient->Trim(quotientCount);
    }
    if (remainder) {
        remainder->Resize(denomCount);
        ShiftRightWords(remainder->m_words.m_data, numer, denomCount, shift);
        remainder->Trim(denomCount);
    }
}

void CBignum::Mod(const CBignum &numerator, const CBignum &denominator) {
    const CBignum &b = denominator;
    CheckNormal(numerator);
    CheckDenominator(b);
    if (!(MathHighBitPos(b[b.Count() - 1]) == 8 * sizeof(Val) - 1))
        AssertFail("MathHighBitPos(b[b.Count() - 1]) == 8 * sizeof(Val) - 1", __FILE__, __LINE__);
    u32 numerCount = numerator.Count();
    u32 denomCount = b.Count();
    if (CompareWords(WordsOf(numerator), numerCount, &b[0], denomCount) < 0) {
        Copy(numerator);
        return;
    }
    CScratch scratch((u64)numerCount + 1);
    Val *numer = scratch.Take(numerCount + 1);
    memcpy(numer, &numerator[0], (size_t)numerCount * sizeof(Val));
    numer[numerCount] = 0;
    DivideWords(numer, numerCount, &b[0], denomCount, nullptr);
    Resize(denomCount);
    memcpy(m_words.m_data, numer, (size_t)denomCount * sizeof(Val));
    Trim(denomCount);
}

void CBignum::ModExp(const CBignum &base, const CBignum &exponent, const CBignum &modulus) {
    CheckNormal(base);
    CheckNormal(exponent);
    CheckDenominator(modulus);
    u32 modCount = modulus.Count();
    u32 baseCount = base.Count();
    u32 expCount = exponent.Count();

    // Every value below is held in modCount words, zero-extended. The running
    // result lives shifted by `shift`, as r << shift modulo the normalised
    // modulus, so that every reduction divides by a normalised number.
    u32 shift = BIGNUM_WORD_BITS - 1 - MathHighBitPos(modulus[modCount - 1]);
    u32 workWords = (baseCount > 2 * modCount ? baseCount : 2 * modCount) + 2;
    CScratch scratch((u64)modCount * 5 + 2 * modCount + 1 + workWords + expCount);
    Val *modNorm = scratch.Take(modCount + 1);
    Val *table[4] = {nullptr, scratch.Take(modCount), scratch.Take(modCount), scratch.Take(modCount)};
    Val *result = scratch.Take(modCount);
    Val *product = scratch.Take(2 * modCount + 1);
    Val *work = scratch.Take(workWords);
    Val *exp = scratch.Take(expCount);
    ShiftLeftWords(modNorm, &modulus[0], modCount, shift);
    if (expCount)
        memcpy(exp, &exponent[0], (size_t)expCount * sizeof(Val));

    // Odd moduli (every key exchange's): Montgomery multiplication.
    if (modulus[0] & 1) {
        if (baseCount)
            ReduceWords(table[1], &base[0], baseCount, modNorm, modCount, shift, work);
        else
            memset(table[1], 0, (size_t)modCount * sizeof(Val));
        MontModExpWords(result, table[1], exp, expCount, &modulus[0], modCount, modNorm, shift);
        Resize(modCount);
        memcpy(m_words.m_data, result, (size_t)modCount * sizeof(Val));
        Trim(modCount);
        return;
    }

    // Table of base, base^2 and base^3, reduced modulo m.
    if (baseCount)
        ReduceWords(table[1], &base[0], baseCount, modNorm, modCount, shift, work);
    else
        memset(table[1], 0, (size_t)modCount * sizeof(Val));
    SquareWords(product, table[1], modCount);
    ReduceWords(table[2], product, 2 * modCount, modNorm, modCount, shift, work);
    MultiplyWords(product, table[2], modCount, table[1], modCount);
    ReduceWords(table[3], product, 2 * modCount, modNorm, modCount, shift, work);

    // 1 << shift, already reduced unless the modulus is 1.
    memset(result, 0, (size_t)modCount * sizeof(Val));
    if (!(modCount == 1 && modNorm[0] <= (1u << shift)))
        result[0] = 1u << shift;

    bool seen = false;
    for (u32 wordIndex = expCount; wordIndex--;) {
        Val word = exp[wordIndex];
        for (u32 bit = BIGNUM_WORD_BITS; bit;) {
            bit -= 2;
            u32 window = (word >> bit) & 3;
            if (seen) {
                for (u32 pass = 0; pass < 2; ++pass) {
                    SquareWords(product, result, modCount);
                    ShiftRightWords(product, product, 2 * modCount, shift);
                    product[2 * modCount] = 0;
                    DivideWords(product, 2 * modCount, modNorm, modCount, nullptr);
                    memcpy(result, product, (size_t)modCount * sizeof(Val));
                }
            }
            if (window) {
                seen = true;
                MultiplyWords(product, result, modCount, table[window], modCount);
                product[2 * modCount] = 0;
                DivideWords(product, 2 * modCount, modNorm, modCount, nullptr);
                memcpy(result, product, (size_t)modCount * sizeof(Val));
            }
        }
    }

    Resize(modCount);
    ShiftRightWords(m_words.m_data, result, modCount, shift);
    Trim(modCount);
}

// ---------------------------------------------------------------------------
// Random numbers

void CBignum::Randomize(u32 bits, CBignum *seed) {
    ASSERT(seed);
    ASSERT(seed != this);
    if (!seed->Count())
        seed->SetWord(BIGNUM_EMPTY_SEED);
    u32 seedCount = seed->Count();
    Val *seedWords = seed->m_words.m_data;

    u32 count = bits / BIGNUM_WORD_BITS + (bits % BIGNUM_WORD_BITS ? 1 : 0);
    Resize(count);
    u32 s = 0;
    for (u32 j = 0; j < count; ++j) {
        Val c = seedWords[s];
        if (s == j)
            c ^= BIGNUM_SEED_MASK;
        Val word = 0;
        for (u32 half = 0; half < 2; ++half) {
            c = (48271u * c + c / 44488u) & 0x7FFFFFFF;
            word |= (c & 0xFFFF) << (16 * half);
        }
        seedWords[s] = c;
        m_words.m_data[j] = word;
        if (++s == seedCount)
            s = 0;
    }
    if (count && bits % BIGNUM_WORD_BITS)
        m_words.m_data[count - 1] &= MathBitMaskCreate(bits % BIGNUM_WORD_BITS);
    Trim(count);

    // The word to be used next comes first; a zero top word is trimmed so the
    // seed stays in normal form.
    if (s) {
        CScratch scratch(s);
        Val *head = scratch.Take(s);
        memcpy(head, seedWords, (size_t)s * sizeof(Val));
        memmove(seedWords, seedWords + s, (size_t)(seedCount - s) * sizeof(Val));
        memcpy(seedWords + seedCount - s, head, (size_t)s * sizeof(Val));
    }
    seed->Trim(seedCount);
}

bool CBignum::RandomizeSecure(u32 bits) {
    u32 count = bits / BIGNUM_WORD_BITS + (bits % BIGNUM_WORD_BITS ? 1 : 0);
    Resize(count);
    if (!CryptRandomBytes(m_words.m_data, count * (u32)sizeof(Val))) {
        Resize(0);
        return false;
    }
    if (count && bits % BIGNUM_WORD_BITS)
        m_words.m_data[count - 1] &= MathBitMaskCreate(bits % BIGNUM_WORD_BITS);
    Trim(count);
    return true;
}
