/*
 * Checks CBignum arithmetic mainly by running the same operation in GMP and comparing the results
 * as hexadecimal text. Numbers generates operands from a fixed seed, Load turns word vectors into
 * a CBignum, and Mpz carries a CBignum over to GMP, so a failing round can be repeated exactly.
 * Expected values are computed before the in-place calls, because those overwrite the operands.
 * Fixed examples cover byte layout, comparison, bit ranges and edge cases, while the last tests
 * cover random generation, borrowed storage and the preconditions that end the process.
 */
#include "base/services/bignum.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// GMP values with owned storage, for comparisons.
struct Mpz {
    mpz_t v;
    Mpz() { mpz_init(v); }
    // The order argument -1 means least significant word first, which matches CBignum's word
    // order. Zero has no words, so &a[0] is not taken for it and v keeps the 0 that mpz_init gave
    // it.
    explicit Mpz(const CBignum &a) {
        mpz_init(v);
        if (a.Count())
            mpz_import(v, a.Count(), -1, sizeof(CBignum::Val), 0, 0, &a[0]);
    }
    ~Mpz() { mpz_clear(v); }
    // A member-wise copy would share GMP's limb pointer, and both destructors would then clear it.
    Mpz(const Mpz &) = delete;
    Mpz &operator=(const Mpz &) = delete;
    // With a null buffer GMP allocates the text itself, by default with malloc, hence the free
    // once the characters are copied. The text has no leading zeros and zero gives "0", so equal
    // values give equal strings.
    std::string Hex() const {
        char *text = mpz_get_str(nullptr, 16, v);
        std::string result(text);
        free(text);
        return result;
    }
};

// Leading zero words vanish in the conversion, so this compares values only. Tests that care about
// trimming check Count() as well.
std::string Hex(const CBignum &a) {
    return Mpz(a).Hex();
}

// Words go least significant first: {0, 1} is 2^32. An empty vector gives zero, and its data() may
// be null, which SetBytes accepts when the byte count is 0.
void Load(CBignum *out, const std::vector<u32> &words) {
    out->SetBytes((u32)(words.size() * 4), words.data());
}

// Random numbers of exactly `count` words, with word patterns that stress
// the division's estimate and carries: all ones, all zeros, lone top bits.
class Numbers {
public:
    explicit Numbers(u32 seed) : m_rng(seed) {}

    // One style is drawn per number, not per word, so that long runs of the same pattern occur. A
    // count of 0 yields zero.
    void Make(CBignum *out, u32 count) {
        std::vector<u32> words(count);
        u32 style = m_rng() % 4;
        for (u32 &w : words) {
            switch (style) {
            case 0: w = m_rng(); break;
            case 1: w = m_rng() % 3 ? 0xFFFFFFFF : m_rng(); break;
            case 2: w = m_rng() % 3 ? 0 : m_rng(); break;
            default: w = m_rng() % 2 ? 0x80000000 : m_rng(); break;
            }
        }
        // A zero top word would make the number shorter than count; or-ing in 1 guarantees it is
        // nonzero. Callers rely on this for nonzero denominators and for indexing the top word.
        if (count && !words.back())
            words.back() = m_rng() | 1;
        if (count && m_rng() % 4 == 0)
            words.back() = 0xFFFFFFFF;
        Load(out, words);
    }
    // Returns 0 to limit - 1, so limit must not be 0.
    u32 Next(u32 limit) { return m_rng() % limit; }

private:
    std::mt19937 m_rng;
};

TEST(Bignum, BytesAndWords) {
    // Five bytes need two words: the first byte is the lowest, giving 0x04030201, and the
    // remaining 5 is padded with zero bytes. GetData therefore reports 8 bytes, not 5.
    const u8 five[] = {1, 2, 3, 4, 5};
    CBignum a(5, five);
    ASSERT_EQ(a.Count(), 2u);
    EXPECT_EQ(a[0], 0x04030201u);
    EXPECT_EQ(a[1], 5u);
    u32 bytes = 0;
    const u8 *data = (const u8 *)a.GetData(&bytes);
    EXPECT_EQ(bytes, 8u);
    EXPECT_EQ(std::vector<u8>(data, data + 5), std::vector<u8>(five, five + 5));
    EXPECT_EQ(data[5], 0);

    const u8 zeros[4] = {};
    CBignum zero(4, zeros);
    EXPECT_EQ(zero.Count(), 0u);
    a.SetBytes(0, nullptr);
    EXPECT_EQ(a.Count(), 0u);

    // Trim drops leading zero words of what it keeps.
    CBignum b(0x1234);
    // SetCount keeps the added words even though they are zero, so the number is left untrimmed
    // until Trim is called.
    b.SetCount(3);
    EXPECT_EQ(b.Count(), 3u);
    EXPECT_EQ(b[2], 0u);
    b.Trim(3);
    EXPECT_EQ(b.Count(), 1u);
    b.SetWord(0);
    EXPECT_EQ(b.Count(), 0u);
}

TEST(Bignum, CompareOrdersByWordsThenFromTheTop) {
    struct Case {
        std::vector<u32> a, b;
        int expected;
    } cases[] = {
        {{}, {}, 0},
        {{}, {1}, -1},
        {{5}, {5}, 0},
        {{0, 1}, {0xFFFFFFFF}, 1},
        {{7, 2}, {6, 2}, 1},
        {{7, 2}, {7, 3}, -1},
    };
    // Swapping the operands must flip the sign. {0, 1} against {0xFFFFFFFF} shows that word count
    // decides first, and {7, 2} against {6, 2} that a lower word decides once the top ones are
    // equal.
    for (const Case &c : cases) {
        CBignum a, b;
        Load(&a, c.a);
        Load(&b, c.b);
        EXPECT_EQ(a.Compare(b), c.expected);
        EXPECT_EQ(b.Compare(a), -c.expected);
    }
}

TEST(Bignum, SetBitRange) {
    struct Case {
        u32 first, count;
    } cases[] = {{0, 0}, {0, 1}, {5, 3}, {31, 1}, {31, 2}, {0, 32}, {0, 64}, {30, 40}, {64, 1}, {100, 200}};
    // The ranges probe word boundaries: {31, 2} sets the last bit of word 0 and the first of word
    // 1, {30, 40} covers bits 30 to 69 across three words, and {0, 0} must leave zero.
    for (const Case &c : cases) {
        CBignum a;
        a.SetBitRange(c.first, c.count);
        Mpz expected;
        for (u32 bit = c.first; bit < c.first + c.count; ++bit)
            mpz_setbit(expected.v, bit);
        EXPECT_EQ(Hex(a), expected.Hex()) << c.first << " " << c.count;
    }
}

TEST(Bignum, ShiftsAgreeWithGmp) {
    CBignum one(1), out;
    out.ShiftLeft(one, 31);
    ASSERT_EQ(out.Count(), 1u);
    EXPECT_EQ(out[0], 0x80000000u);

    Numbers numbers(1);
    for (u32 count : {0u, 1u, 2u, 7u}) {
        CBignum a;
        numbers.Make(&a, count);
        Mpz ref(a);
        // Shifts stay within 0 to 31 because a shift must be smaller than a word. Zero matters as
        // an edge: the bits carried between words would then need a shift by 32, which C++ leaves
        // undefined for a 32-bit value.
        for (u32 shift : {0u, 1u, 13u, 31u}) {
            Mpz left, right;
            mpz_mul_2exp(left.v, ref.v, shift);
            mpz_fdiv_q_2exp(right.v, ref.v, shift);
            out.ShiftLeft(a, shift);
            EXPECT_EQ(Hex(out), left.Hex());
            out.ShiftRight(a, shift);
            EXPECT_EQ(Hex(out), right.Hex());
            // In place.
            CBignum same;
            same.Copy(a);
            same.ShiftLeft(same, shift);
            EXPECT_EQ(Hex(same), left.Hex());
            same.Copy(a);
            same.ShiftRight(same, shift);
            EXPECT_EQ(Hex(same), right.Hex());
        }
    }
}

TEST(Bignum, MultiplyAndSquareAgreeWithGmp) {
    Numbers numbers(2);
    for (int round = 0; round < 300; ++round) {
        CBignum a, b, product, square;
        numbers.Make(&a, numbers.Next(40));
        numbers.Make(&b, numbers.Next(40));
        Mpz expected, expectedSquare;
        // The temporary Mpz objects live until the end of the full expression, so their limbs stay
        // valid during the GMP call.
        mpz_mul(expected.v, Mpz(a).v, Mpz(b).v);
        mpz_mul(expectedSquare.v, Mpz(a).v, Mpz(a).v);
        product.Multiply(a, b);
        ASSERT_EQ(Hex(product), expected.Hex()) << round;
        square.Square(a);
        ASSERT_EQ(Hex(square), expectedSquare.Hex()) << round;

        // The result may be either operand.
        b.Multiply(a, b);
        ASSERT_EQ(Hex(b), expected.Hex()) << round;
        a.Square(a);
        ASSERT_EQ(Hex(a), expectedSquare.Hex()) << round;
    }
}

TEST(Bignum, DivModExamples) {
    struct Case {
        u32 numerator, denominator, quotient, remainder;
    } cases[] = {{10, 3, 3, 1}, {3, 10, 0, 3}, {12345, 12345, 1, 0}, {0, 7, 0, 0}, {0xFFFFFFFF, 1, 0xFFFFFFFF, 0}};
    for (const Case &c : cases) {
        CBignum n(c.numerator), d(c.denominator), q, r;
        // The remainder pointer comes before the quotient pointer.
        CBignum::DivMod(n, d, &r, &q);
        EXPECT_EQ(Hex(q), Hex(CBignum(c.quotient))) << c.numerator << "/" << c.denominator;
        EXPECT_EQ(Hex(r), Hex(CBignum(c.remainder))) << c.numerator << "/" << c.denominator;
    }
}

TEST(Bignum, DivModAgreesWithGmp) {
    Numbers numbers(3);
    for (int round = 0; round < 2000; ++round) {
        CBignum n, d, q, r;
        u32 denomCount = 1 + numbers.Next(12);
        numbers.Make(&d, denomCount);
        // The numerator has 0 to denomCount + 11 words, so it can be shorter than the denominator,
        // where the quotient is 0 and the remainder is the numerator.
        numbers.Make(&n, numbers.Next(denomCount + 12));
        if (round % 7 == 0) {
            // Just below and at a multiple of the denominator.
            CBignum k, product;
            numbers.Make(&k, 1 + numbers.Next(5));
            product.Multiply(d, k);
            Mpz value(product);
            // Even rounds keep the exact multiple, odd ones go one below. With d = 5 and k = 3, 15
            // gives quotient 3 and remainder 0, while 14 gives 2 and 4. Both factors are nonzero,
            // so the subtraction cannot go negative.
            if (round % 2)
                mpz_sub_ui(value.v, value.v, 1);
            // Rounds the bit length up to whole words plus a spare. mpz_export reports how many it
            // wrote, 0 for the value zero, and the resize drops the rest.
            std::vector<u32> words((mpz_sizeinbase(value.v, 2) + 31) / 32 + 1);
            size_t count = 0;
            mpz_export(words.data(), &count, -1, 4, 0, 0, value.v);
            words.resize(count);
            Load(&n, words);
        }
        Mpz expectedQ, expectedR;
        mpz_fdiv_qr(expectedQ.v, expectedR.v, Mpz(n).v, Mpz(d).v);
        CBignum::DivMod(n, d, &r, &q);
        ASSERT_EQ(Hex(q), expectedQ.Hex()) << round;
        ASSERT_EQ(Hex(r), expectedR.Hex()) << round;

        // One output alone, and outputs that are the inputs.
        CBignum only;
        CBignum::DivMod(n, d, nullptr, &only);
        ASSERT_EQ(Hex(only), expectedQ.Hex());
        CBignum::DivMod(n, d, &only, nullptr);
        ASSERT_EQ(Hex(only), expectedR.Hex());
        // Must come last, since n becomes the remainder and d the quotient.
        CBignum::DivMod(n, d, &n, &d);
        ASSERT_EQ(Hex(n), expectedR.Hex());
        ASSERT_EQ(Hex(d), expectedQ.Hex());
    }
}

TEST(Bignum, ModAgreesWithGmpForNormalisedDenominators) {
    Numbers numbers(4);
    for (int round = 0; round < 500; ++round) {
        CBignum n, d, r;
        numbers.Make(&d, 1 + numbers.Next(10));
        // Mod requires the top bit of the denominator's top word to be set, unlike DivMod, which
        // takes any nonzero denominator.
        d[d.Count() - 1] |= 0x80000000;
        numbers.Make(&n, numbers.Next(25));
        Mpz expected;
        mpz_mod(expected.v, Mpz(n).v, Mpz(d).v);
        r.Mod(n, d);
        ASSERT_EQ(Hex(r), expected.Hex()) << round;
        n.Mod(n, d);
        ASSERT_EQ(Hex(n), expected.Hex()) << round;
    }
}

TEST(Bignum, ModExpAgreesWithGmp) {
    Numbers numbers(5);
    for (u32 modCount : {1u, 2u, 3u, 16u, 32u, 64u}) {
        int rounds = modCount >= 32 ? 4 : 40;
        for (int round = 0; round < rounds; ++round) {
            CBignum base, exponent, modulus, result;
            numbers.Make(&modulus, modCount);
            // The base can be longer than the modulus and so not yet reduced; the exponent can be
            // zero, for which the answer is 1 modulo the modulus.
            numbers.Make(&base, numbers.Next(2 * modCount + 2));
            numbers.Make(&exponent, numbers.Next(modCount + 1));
            Mpz expected;
            mpz_powm(expected.v, Mpz(base).v, Mpz(exponent).v, Mpz(modulus).v);
            result.ModExp(base, exponent, modulus);
            ASSERT_EQ(Hex(result), expected.Hex()) << modCount << " " << round;
            EXPECT_LT(result.Compare(modulus), 0);

            // The result may be the base or the exponent.
            exponent.ModExp(base, exponent, modulus);
            ASSERT_EQ(Hex(exponent), expected.Hex()) << modCount << " " << round;
        }
    }
}

// Odd moduli of key-exchange sizes with exponents across every window size,
// up to longer than the modulus; bases up to twice its length.
TEST(Bignum, ModExpOddModuliAgreeWithGmp) {
    Numbers numbers(11);
    for (u32 modCount : {1u, 3u, 16u, 32u, 64u}) {
        for (u32 expCount : {1u, 5u, 6u, 24u, 25u, 70u}) {
            CBignum base, exponent, modulus, result;
            numbers.Make(&modulus, modCount);
            std::vector<u32> words(modCount);
            // Copies the words out so that the lowest can be made odd. Make guarantees exactly
            // modCount words, so the copy stays within the number.
            memcpy(words.data(), &modulus[0], modCount * sizeof(u32));
            words[0] |= 1;
            Load(&modulus, words);
            numbers.Make(&base, numbers.Next(2 * modCount + 1));
            numbers.Make(&exponent, expCount);
            Mpz expected;
            mpz_powm(expected.v, Mpz(base).v, Mpz(exponent).v, Mpz(modulus).v);
            result.ModExp(base, exponent, modulus);
            ASSERT_EQ(Hex(result), expected.Hex()) << modCount << " " << expCount;
            // The result may be the modulus itself.
            modulus.ModExp(base, exponent, modulus);
            ASSERT_EQ(Hex(modulus), expected.Hex()) << modCount << " " << expCount;
        }
    }
}

TEST(Bignum, ModExpEdgeCases) {
    CBignum base(12345), zero, one(1), result;
    CBignum modulus;
    modulus.SetBitRange(0, 521); // 2^521 - 1
    result.ModExp(base, zero, modulus);
    EXPECT_EQ(Hex(result), "1");
    result.ModExp(zero, CBignum(5), modulus);
    EXPECT_EQ(Hex(result), "0");
    // Everything is 0 modulo 1, even x^0.
    result.ModExp(base, zero, one);
    EXPECT_EQ(Hex(result), "0");
    result.ModExp(base, CBignum(3), one);
    EXPECT_EQ(Hex(result), "0");
    // A power of two as modulus: the normalising shift is as large as it gets.
    CBignum power;
    // 2^64 is the words {0, 0, 1}; the top word 1 needs a shift by 31 to bring its bit to the top.
    // 3^100 has 159 bits, so the result really has to be reduced.
    power.SetBitRange(64, 1);
    result.ModExp(CBignum(3), CBignum(100), power);
    Mpz expected, three, mod;
    mpz_set_ui(three.v, 3);
    mpz_setbit(mod.v, 64);
    mpz_powm_ui(expected.v, three.v, 100, mod.v);
    EXPECT_EQ(Hex(result), expected.Hex());
}

TEST(Bignum, RandomizeIsReproducibleFromItsSeed) {
    const u32 seedWords[] = {0x12345678, 0x9ABCDEF0, 0x0F1E2D3C};
    CBignum seed1(12, seedWords), seed2(12, seedWords);
    CBignum a, b;
    a.Randomize(512, &seed1);
    b.Randomize(512, &seed2);
    EXPECT_EQ(Hex(a), Hex(b));
    EXPECT_LE(a.Count(), 16u);
    EXPECT_GT(a.Count(), 12u);
    // Drawing must change the seed, hence the comparison with a fresh copy of the same bytes. Both
    // seeds must also advance identically, or later draws would diverge.
    EXPECT_NE(Hex(seed1), Hex(CBignum(12, seedWords)));
    EXPECT_EQ(Hex(seed1), Hex(seed2));

    // The advanced seed gives a different number next time.
    CBignum c;
    c.Randomize(512, &seed1);
    EXPECT_NE(Hex(c), Hex(a));

    // Bit counts are honoured; a seed without words gets one.
    CBignum empty, bit;
    for (int round = 0; round < 20; ++round) {
        bit.Randomize(1, &empty);
        EXPECT_TRUE(bit.Count() == 0 || (bit.Count() == 1 && bit[0] == 1u));
        c.Randomize(45, &empty);
        // 45 is not a multiple of 32, so this checks that the surplus bits of the second word are
        // cleared.
        EXPECT_LT(mpz_sizeinbase(Mpz(c).v, 2), 46u);
    }
    EXPECT_GT(empty.Count(), 0u);
    c.Randomize(0, &empty);
    EXPECT_EQ(c.Count(), 0u);
}

TEST(Bignum, RandomizeSecure) {
    CBignum a, b;
    ASSERT_TRUE(a.RandomizeSecure(512));
    ASSERT_TRUE(b.RandomizeSecure(512));
    EXPECT_LE(a.Count(), 16u);
    EXPECT_GT(a.Count(), 8u); // below 2^256 once in 2^256 draws
    EXPECT_NE(Hex(a), Hex(b));
    ASSERT_TRUE(a.RandomizeSecure(33));
    EXPECT_LE(mpz_sizeinbase(Mpz(a).v, 2), 33u);
}

TEST(Bignum, BorrowedStorageIsUsedAndNeverFreed) {
    // Declared outside the inner scope so that it outlives the CBignum. Being an automatic array,
    // it must not be freed by the destructor, and its contents are read afterwards.
    CBignum::Val storage[8];
    {
        CBignum borrowed;
        borrowed.Borrow(storage, 8);
        borrowed.SetBitRange(0, 64);
        // (2^64 - 1)^2 = 2^128 - 2^65 + 1 fills four words, within the eight lent, so the result
        // must still sit in the same array. Its lowest word is the 1 checked after the scope ends.
        borrowed.Square(borrowed);
        EXPECT_EQ(&borrowed[0], storage);
        EXPECT_EQ(Hex(borrowed), "fffffffffffffffe0000000000000001");
    }
    EXPECT_EQ(storage[0], 1u);
}

// EXPECT_EXIT runs its statement in a child process and matches the pattern against stderr, so the
// objects here are unchanged from one check to the next. The patterns quote the text of the failed
// conditions, so rewording a condition in CBignum means updating them here.
TEST(BignumDeathTest, Preconditions) {
    CBignum zero, seven(7), out;
    EXPECT_EXIT(CBignum::DivMod(seven, zero, &out, nullptr), testing::ExitedWithCode(1),
                "b.Count\\(\\) && b\\[b.Count\\(\\) - 1\\]");
    EXPECT_EXIT(CBignum::DivMod(seven, seven, &out, &out), testing::ExitedWithCode(1), "instance != remainder");
    EXPECT_EXIT(out.ShiftLeft(seven, 32), testing::ExitedWithCode(1), "b < 8 \\* sizeof\\(Val\\)");
    // The top set bit of 7 is bit 2, not bit 31, so it is not a normalised denominator.
    EXPECT_EXIT(out.Mod(seven, seven), testing::ExitedWithCode(1),
                "MathHighBitPos\\(b\\[b.Count\\(\\) - 1\\]\\) == 8 \\* sizeof\\(Val\\) - 1");
    EXPECT_EXIT(out.ModExp(seven, seven, zero), testing::ExitedWithCode(1), "b.Count\\(\\) && b\\[b.Count");
    // out is still empty, so shrinking to 1 word would be growth.
    EXPECT_EXIT(out.Shrink(1), testing::ExitedWithCode(1), "count <= this->m_count");
    EXPECT_EXIT(out.Randomize(32, &out), testing::ExitedWithCode(1), "seed != this");
    EXPECT_EXIT(out.SetBytes(4, nullptr), testing::ExitedWithCode(1), "data \\|\\| !bytes");
    CBignum unnormal(7);
    // Leaves a zero top word, which Compare rejects on either side because it orders by word count
    // first.
    unnormal.SetCount(2);
    EXPECT_EXIT(unnormal.Compare(seven), testing::ExitedWithCode(1), "!thisCount \\|\\| \\(\\*this\\)");
    EXPECT_EXIT(seven.Compare(unnormal), testing::ExitedWithCode(1), "!compCount \\|\\| a\\[compCount - 1\\]");
}

} // namespace
