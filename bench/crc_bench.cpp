// CrcCompute against zlib's crc32, libdeflate's libdeflate_crc32 and ISA-L's
// crc32_gzip_refl at 64 B, 4 KB and 1 MB, and at 64 KB, where the data stays
// in the second-level cache (1 MB does not). BM_CrcVsPeers times ours and each
// peer on the same data in turn and prints "vs_isal", "vs_libdeflate" and
// "vs_zlib", the peer's fastest run over ours (above 1: ours is faster).
#include <benchmark/benchmark.h>

#include <isa-l/crc.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "base/rtl/crc.h"

namespace {

// Measures CRC-32 throughput on a repeatable pseudo-random buffer, first one implementation at a
// time and then side by side. The single runs make one call per iteration and feed each checksum
// into the next call, so every call depends on the one before. BM_CrcVsPeers instead runs four
// batches per iteration through TimeBatch, keeps the shortest time of each, and compares the four
// chained checksums at the end. Each run builds its buffer with Data before its timed loop.
std::vector<u8> Data(size_t bytes) {
    std::vector<u8> data(bytes);
    u32 x = 0x12345678;
    for (u8 &b : data) {
        x = x * 1664525 + 1013904223;
        // Takes the top byte because the low bits of such a generator, which wraps at 2^32, repeat
        // after short periods: the lowest bit merely alternates. The fixed seed makes the first
        // byte 0x75 on every run.
        b = (u8)(x >> 24);
    }
    return data;
}

void BM_CrcCompute(benchmark::State &state) {
    std::vector<u8> data = Data((size_t)state.range(0));
    u32 crc = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(crc = CrcCompute(crc, data.data(), (u32)data.size()));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_CrcComputeSliced(benchmark::State &state) {
    std::vector<u8> data = Data((size_t)state.range(0));
    u32 crc = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(crc = CrcComputeSliced(crc, data.data(), (u32)data.size()));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_ZlibCrc32(benchmark::State &state) {
    std::vector<u8> data = Data((size_t)state.range(0));
    uLong crc = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(crc = crc32(crc, data.data(), (uInt)data.size()));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_LibdeflateCrc32(benchmark::State &state) {
    std::vector<u8> data = Data((size_t)state.range(0));
    u32 crc = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(crc = libdeflate_crc32(crc, data.data(), data.size()));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_IsalCrc32(benchmark::State &state) {
    std::vector<u8> data = Data((size_t)state.range(0));
    u32 crc = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(crc = crc32_gzip_refl(crc, data.data(), data.size()));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// Batches of calls so that the clock's own cost stays small at 64 bytes.
template <typename Fn> std::chrono::steady_clock::duration TimeBatch(Fn fn, int calls) {
    auto start = std::chrono::steady_clock::now();
    // fn is a copy, but the lambdas passed in capture by reference, so the caller's checksum still
    // advances.
    for (int i = 0; i < calls; ++i)
        fn();
    return std::chrono::steady_clock::now() - start;
}

void BM_CrcVsPeers(benchmark::State &state) {
    std::vector<u8> data = Data((size_t)state.range(0));
    const u8 *p = data.data();
    u32 bytes = (u32)data.size();
    // Aims at 64 KB per batch: 1024 calls at 64 B, 16 at 4 KB, one at 64 KB. At 1 MB the division
    // gives 0, which std::max raises to 1.
    int calls = std::max(1, (int)((1 << 16) / bytes));
    using Duration = std::chrono::steady_clock::duration;
    // Starting at the maximum lets the first batch replace it; later batches can only lower the
    // time.
    Duration ours = Duration::max(), isal = Duration::max(), deflate = Duration::max(),
             zlib = Duration::max();
    u32 crc = 0, isalCrc = 0, deflateCrc = 0, zlibCrc = 0;
    for (auto _ : state) {
        ours = std::min(
            ours,
            TimeBatch([&] { benchmark::DoNotOptimize(crc = CrcCompute(crc, p, bytes)); }, calls));
        isal = std::min(
            isal,
            TimeBatch(
                [&] { benchmark::DoNotOptimize(isalCrc = crc32_gzip_refl(isalCrc, p, bytes)); },
                calls));
        deflate = std::min(deflate, TimeBatch(
                                        [&] {
                                            benchmark::DoNotOptimize(deflateCrc = libdeflate_crc32(
                                                                         deflateCrc, p, bytes));
                                        },
                                        calls));
        zlib = std::min(
            zlib,
            TimeBatch([&] { benchmark::DoNotOptimize(zlibCrc = (u32)crc32(zlibCrc, p, bytes)); },
                      calls));
    }
    // All four chains start at 0 and cover the buffer iterations * calls times, so they must end
    // equal; a disagreement marks the run as an error.
    if (crc != isalCrc || crc != deflateCrc || crc != zlibCrc)
        state.SkipWithError("the checksums differ");
    // The 4 counts the four implementations, so bytes per second is their combined rate: at 64 B
    // an iteration processes 1024 * 4 * 64 = 262144 bytes.
    state.SetBytesProcessed(state.iterations() * calls * 4 * state.range(0));
    state.counters["vs_isal"] = (double)isal.count() / (double)ours.count();
    state.counters["vs_libdeflate"] = (double)deflate.count() / (double)ours.count();
    state.counters["vs_zlib"] = (double)zlib.count() / (double)ours.count();
}

BENCHMARK(BM_CrcCompute)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_CrcComputeSliced)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_ZlibCrc32)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_LibdeflateCrc32)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_IsalCrc32)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_CrcVsPeers)->Arg(64)->Arg(4096)->Arg(1 << 16)->Arg(1 << 20);

} // namespace
