// CrcCompute against zlib's crc32 at 64 B, 4 KB and 1 MB.
#include <benchmark/benchmark.h>

#include <zlib.h>

#include <vector>

#include "base/rtl/crc.h"

namespace {

std::vector<u8> Data(size_t bytes) {
    std::vector<u8> data(bytes);
    u32 x = 0x12345678;
    for (u8 &b : data) {
        x = x * 1664525 + 1013904223;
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

void BM_ZlibCrc32(benchmark::State &state) {
    std::vector<u8> data = Data((size_t)state.range(0));
    uLong crc = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(crc = crc32(crc, data.data(), (uInt)data.size()));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_CrcCompute)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_ZlibCrc32)->Arg(64)->Arg(4096)->Arg(1 << 20);

} // namespace
