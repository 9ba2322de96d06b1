// Unsigned multi-precision integers for the key exchange of the message
// connections and the portal credential encryption.
//
// A CBignum holds its value as 32-bit words, least significant first, in
// normal form: no leading zero word, so zero has no words. Operations assert
// normal form on their inputs and trim their results. The byte form is
// little-endian, the first byte least significant.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"

class CBignum {
public:
    typedef u32 Val;

    CBignum() = default;
    explicit CBignum(Val value);
    CBignum(u32 bytes, const void *data);
    ~CBignum();
    CBignum(const CBignum &) = delete;
    CBignum &operator=(const CBignum &) = delete;

    u32 Count() const { return m_words.m_count; }
    Val &operator[](u32 index) { return m_words[index]; }
    const Val &operator[](u32 index) const { return m_words[index]; }

    // Uses `capacity` words at `storage` (typically on the caller's stack) as
    // the number's storage, which it never grows or frees. The value is zero.
    void Borrow(Val *storage, u32 capacity);

    // Storage and plain assignments.
    void SetBytes(u32 bytes, const void *data);
    // The words as little-endian bytes: word count x 4 (zero bytes inside the
    // top word are not trimmed).
    const void *GetData(u32 *bytes) const;
    void SetWord(Val value);
    void Copy(const CBignum &other);
    // The value whose bits first .. first + count - 1 are set.
    void SetBitRange(u32 first, u32 count);
    // Word count `count`; new words are zero. The result may be unnormalised
    // until the caller trims it.
    void SetCount(u32 count);
    void Shrink(u32 count);
    // Keeps `count` words and drops leading zero words.
    void Trim(u32 count);

    // 1, 0 or -1 as this is larger than, equal to or smaller than `a`.
    int Compare(const CBignum &a) const;

    // this = a x b; this may be a or b.
    void Multiply(const CBignum &a, const CBignum &b);
    // this = a x a; this may be a.
    void Square(const CBignum &a);
    // this = a << b and this = a >> b, for b in 0 .. 31; this may be a.
    void ShiftLeft(const CBignum &a, u32 b);
    void ShiftRight(const CBignum &a, u32 b);

    // quotient = floor(numerator / denominator), remainder = numerator mod
    // denominator. Either output may be null; they must be different objects
    // and may be the inputs themselves.
    static void DivMod(const CBignum &numerator, const CBignum &denominator, CBignum *remainder,
                       CBignum *quotient);
    // this = numerator mod denominator, for a denominator whose top word has
    // bit 31 set.
    void Mod(const CBignum &numerator, const CBignum &denominator);
    // this = base ^ exponent mod modulus; this may be any of the operands.
    void ModExp(const CBignum &base, const CBignum &exponent, const CBignum &modulus);

    // this = a number of at most `bits` bits generated from the words of
    // `seed`, which are advanced. Reproducible from the seed, hence NOT fit
    // for secrets: use RandomizeSecure for those.
    void Randomize(u32 bits, CBignum *seed);
    // this = a number of at most `bits` bits from the operating system's
    // secure generator. False (and this zero) when the generator failed.
    [[nodiscard]] bool RandomizeSecure(u32 bits);

private:
    void Resize(u32 count);

    CArray<Val> m_words{64};
    bool m_borrowed = false;
};
