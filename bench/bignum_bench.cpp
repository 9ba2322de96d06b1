// CBignum::ModExp against GMP's mpz_powm and OpenSSL's BN_mod_exp at 512,
// 1024 and 2048 bits (base, exponent and odd modulus all of that size).
// BM_ModExpVsGmp times ours and mpz_powm in turn and prints "ratio", GMP's
// time over ours: above 1 is faster.
#include <benchmark/benchmark.h>

#include <gmp.h>
#include <openssl/bn.h>

#include <chrono>
#include <vector>

#include "base/services/bignum.h"

namespace {

// Little-endian bytes of a full-size number; odd when `odd`.
std::vector<u8> Number(u32 bits, u32 seed, bool odd) {
    // The bytes depend only on the size and the seed, so each library gets identical operands on
    // each run.
    std::vector<u8> bytes(bits / 8);
    u32 x = seed;
    for (u8 &b : bytes) {
        x = x * 1664525 + 1013904223;
        // Takes the top byte, since the low bits of a generator that works modulo 2^32 repeat
        // after short periods.
        b = (u8)(x >> 24);
    }
    // The last byte is the most significant one. Setting its top bit makes the number exactly
    // `bits` long: for 512 bits, byte 63 is at least 0x80.
    bytes.back() |= 0x80;
    if (odd)
        bytes[0] |= 1;
    return bytes;
}

void BM_ModExp(benchmark::State &state) {
    u32 bits = (u32)state.range(0);
    // Seeds 1, 2 and 3 stand for base, exponent and modulus in all four benchmarks; keep them in
    // step or the timings stop being comparable. Base and modulus both have their top bit set, so
    // the base may exceed the modulus but is less than twice as large.
    std::vector<u8> b = Number(bits, 1, false), e = Number(bits, 2, false), m = Number(bits, 3, true);
    CBignum base((u32)b.size(), b.data()), exponent((u32)e.size(), e.data()), modulus((u32)m.size(), m.data());
    // Declared outside the loop, so the same object receives each iteration's result.
    CBignum result;
    for (auto _ : state) {
        result.ModExp(base, exponent, modulus);
        benchmark::DoNotOptimize(&result[0]);
    }
}

void BM_GmpPowm(benchmark::State &state) {
    u32 bits = (u32)state.range(0);
    std::vector<u8> b = Number(bits, 1, false), e = Number(bits, 2, false), m = Number(bits, 3, true);
    mpz_t base, exponent, modulus, result;
    mpz_inits(base, exponent, modulus, result, nullptr);
    // The -1 means least significant word first, with words of one byte, matching the order Number
    // produces. The import happens before the loop and is not timed.
    mpz_import(base, b.size(), -1, 1, 0, 0, b.data());
    mpz_import(exponent, e.size(), -1, 1, 0, 0, e.data());
    mpz_import(modulus, m.size(), -1, 1, 0, 0, m.data());
    for (auto _ : state) {
        mpz_powm(result, base, exponent, modulus);
        benchmark::DoNotOptimize(result);
    }
    mpz_clears(base, exponent, modulus, result, nullptr);
}

void BM_OpenSslModExp(benchmark::State &state) {
    u32 bits = (u32)state.range(0);
    std::vector<u8> b = Number(bits, 1, false), e = Number(bits, 2, false), m = Number(bits, 3, true);
    // Passing null makes OpenSSL allocate the number, so this function owns it and frees it below.
    BIGNUM *base = BN_lebin2bn(b.data(), (int)b.size(), nullptr);
    BIGNUM *exponent = BN_lebin2bn(e.data(), (int)e.size(), nullptr);
    BIGNUM *modulus = BN_lebin2bn(m.data(), (int)m.size(), nullptr);
    BIGNUM *result = BN_new();
    // Holds OpenSSL's temporaries, so they can be reused from one iteration to the next.
    BN_CTX *context = BN_CTX_new();
    for (auto _ : state) {
        BN_mod_exp(result, base, exponent, modulus, context);
        benchmark::DoNotOptimize(result);
    }
    BN_CTX_free(context);
    BN_free(result);
    BN_free(modulus);
    BN_free(exponent);
    BN_free(base);
}

void BM_ModExpVsGmp(benchmark::State &state) {
    u32 bits = (u32)state.range(0);
    std::vector<u8> b = Number(bits, 1, false), e = Number(bits, 2, false), m = Number(bits, 3, true);
    CBignum base((u32)b.size(), b.data()), exponent((u32)e.size(), e.data()), modulus((u32)m.size(), m.data());
    CBignum result;
    mpz_t gmpBase, gmpExponent, gmpModulus, gmpResult;
    mpz_inits(gmpBase, gmpExponent, gmpModulus, gmpResult, nullptr);
    mpz_import(gmpBase, b.size(), -1, 1, 0, 0, b.data());
    mpz_import(gmpExponent, e.size(), -1, 1, 0, 0, e.data());
    mpz_import(gmpModulus, m.size(), -1, 1, 0, 0, m.data());
    std::chrono::steady_clock::duration ours{}, theirs{};
    // Runs one exponentiation of each per iteration, so a slow change in machine speed affects
    // both sums about equally. The time the framework reports for this benchmark covers the two
    // together.
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        result.ModExp(base, exponent, modulus);
        benchmark::DoNotOptimize(&result[0]);
        auto middle = std::chrono::steady_clock::now();
        mpz_powm(gmpResult, gmpBase, gmpExponent, gmpModulus);
        benchmark::DoNotOptimize(gmpResult);
        auto end = std::chrono::steady_clock::now();
        ours += middle - start;
        theirs += end - middle;
    }
    mpz_clears(gmpBase, gmpExponent, gmpModulus, gmpResult, nullptr);
    // Compares total times, not the fastest runs: 300 us for GMP against 200 us for ours gives
    // 1.5. The test avoids dividing by zero when no clock ticks were counted.
    state.counters["ratio"] = ours.count() ? (double)theirs.count() / (double)ours.count() : 0.0;
}

BENCHMARK(BM_ModExp)->Arg(512)->Arg(1024)->Arg(2048)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GmpPowm)->Arg(512)->Arg(1024)->Arg(2048)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenSslModExp)->Arg(512)->Arg(1024)->Arg(2048)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ModExpVsGmp)->Arg(512)->Arg(1024)->Arg(2048)->Unit(benchmark::kMicrosecond);

} // namespace
