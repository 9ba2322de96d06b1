// String operations against their std::u16string and snprintf counterparts.
#include "base/rtl/str.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <string>

namespace {

// Times compare, copy, hash and format routines, each kind beside a standard library counterpart
// fed the same text or arguments. Strings and buffers are set up before the timed loop, so the
// figures cover the operation alone. Results pass through DoNotOptimize, without which the
// compiler could drop the work.
const char16_t *const TEXT_A = u"Kestrane/maps/outpost/harbour_of_tollmere_east.map";
// Differs from TEXT_A first at index 42 of 50, e against w, so a comparison has to get through the
// long common prefix before it can decide.
const char16_t *const TEXT_B = u"Kestrane/maps/outpost/harbour_of_tollmere_west.map";

} // namespace

static void BM_StrCmp(benchmark::State &state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(StrCmp(TEXT_A, TEXT_B));
}
BENCHMARK(BM_StrCmp);

static void BM_U16StringCompare(benchmark::State &state) {
    std::u16string a(TEXT_A), b(TEXT_B);
    for (auto _ : state)
        benchmark::DoNotOptimize(a.compare(b));
}
BENCHMARK(BM_U16StringCompare);

static void BM_StrCopy(benchmark::State &state) {
    char16_t dest[128];
    for (auto _ : state) {
        // The size is the array's count of char16_t units, not its 256 bytes.
        StrCopy(dest, TEXT_A, 128);
        benchmark::DoNotOptimize(dest);
    }
}
BENCHMARK(BM_StrCopy);

static void BM_U16StringAssign(benchmark::State &state) {
    std::u16string dest;
    // Room for the 50 units up front, so that no pass of the loop has to allocate.
    dest.reserve(128);
    for (auto _ : state) {
        dest.assign(TEXT_A);
        benchmark::DoNotOptimize(dest.data());
    }
}
BENCHMARK(BM_U16StringAssign);

static void BM_StrHashI(benchmark::State &state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(StrHashI(TEXT_A));
}
BENCHMARK(BM_StrHashI);

static void BM_StdHashU16String(benchmark::State &state) {
    std::u16string text(TEXT_A);
    std::hash<std::u16string> hash;
    for (auto _ : state)
        benchmark::DoNotOptimize(hash(text));
}
BENCHMARK(BM_StdHashU16String);

static void BM_StrPrintf(benchmark::State &state) {
    char dest[128];
    for (auto _ : state) {
        StrPrintf(dest, sizeof(dest), "%s: %08x %d [%-8s]", "agent", 0xBEEFu, -12345, "ok");
        benchmark::DoNotOptimize(dest);
    }
}
BENCHMARK(BM_StrPrintf);

static void BM_Snprintf(benchmark::State &state) {
    char dest[128];
    for (auto _ : state) {
        snprintf(dest, sizeof(dest), "%s: %08x %d [%-8s]", "agent", 0xBEEFu, -12345, "ok");
        benchmark::DoNotOptimize(dest);
    }
}
BENCHMARK(BM_Snprintf);

static void BM_StrPrintfWide(benchmark::State &state) {
    char16_t dest[128];
    for (auto _ : state) {
        // Here %s goes with a char16_t string and %S with a char one, so the last argument stays
        // narrow.
        StrPrintf(dest, 128, u"%s: %08x %d [%-8S]", u"agent", 0xBEEFu, -12345, "ok");
        benchmark::DoNotOptimize(dest);
    }
}
BENCHMARK(BM_StrPrintfWide);
