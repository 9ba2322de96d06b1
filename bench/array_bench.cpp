// Dynamic-array growth against std::vector.
#include "base/rtl/array.h"

#include <benchmark/benchmark.h>

#include <vector>

// Times filling a fresh container from empty, one append at a time, so that the cost of repeated
// growth is part of each iteration. Both benchmarks run the same loop at the same sizes and count
// one item per append, which makes their item rates directly comparable.
static void BM_ArrayAdd(benchmark::State &state) {
    const u32 n = (u32)state.range(0);
    for (auto _ : state) {
        CArray<u32> arr;
        for (u32 i = 0; i < n; ++i)
            ArrayAdd(arr, i);
        benchmark::DoNotOptimize(arr.m_data);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ArrayAdd)->Arg(1000)->Arg(100000);

static void BM_VectorPushBack(benchmark::State &state) {
    const u32 n = (u32)state.range(0);
    for (auto _ : state) {
        std::vector<u32> vec;
        for (u32 i = 0; i < n; ++i)
            vec.push_back(i);
        benchmark::DoNotOptimize(vec.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_VectorPushBack)->Arg(1000)->Arg(100000);
