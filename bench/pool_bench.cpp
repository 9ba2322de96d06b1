// CPool against malloc/free for small fixed-size elements.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "base/rtl/pool.h"

namespace {

// Times allocating a whole batch of 48-byte blocks and then freeing it, once through a CPool and
// once through malloc, with the same loops on both sides so that their item rates can be compared.
constexpr u32 ELEMENT_SIZE = 48;

void BM_PoolAllocFree(benchmark::State &state) {
    const u32 count = (u32)state.range(0);
    std::vector<void *> elements(count);
    CPool pool;
    for (auto _ : state) {
        for (u32 i = 0; i < count; ++i)
            elements[i] = pool.PoolAlloc(ELEMENT_SIZE, "Bench");
        // Freeing starts only once the whole batch is live, 10000 blocks with the registered
        // argument, and runs in allocation order.
        for (u32 i = 0; i < count; ++i)
            pool.PoolFree(elements[i]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_MallocFree(benchmark::State &state) {
    const u32 count = (u32)state.range(0);
    std::vector<void *> elements(count);
    for (auto _ : state) {
        for (u32 i = 0; i < count; ++i)
            elements[i] = malloc(ELEMENT_SIZE);
        for (u32 i = 0; i < count; ++i)
            free(elements[i]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

BENCHMARK(BM_PoolAllocFree)->Arg(10000);
BENCHMARK(BM_MallocFree)->Arg(10000);

} // namespace
