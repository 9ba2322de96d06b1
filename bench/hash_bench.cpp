// CHash against std::unordered_map: inserting and finding 32-bit keys.
#include <benchmark/benchmark.h>

#include <unordered_map>
#include <vector>

#include "base/rtl/hash.h"

namespace {

// The link sits inside the element, so the table chains the caller's nodes. They must stay at
// their address while linked, hence the vectors sized up front.
struct Node {
    u32 m_id;
    CHashLink m_link;
};

// Multiplying by an odd number maps 32-bit values one to one, so the keys are all distinct: 0,
// 2654435761, 1013904226 and so on. No insert meets a duplicate.
std::vector<u32> Keys(u32 count) {
    std::vector<u32> keys(count);
    for (u32 i = 0; i < count; ++i)
        keys[i] = i * 2654435761u;
    return keys;
}

void BM_CHashInsert(benchmark::State &state) {
    const u32 count = (u32)state.range(0);
    std::vector<u32> keys = Keys(count);
    std::vector<Node> nodes(count);
    for (auto _ : state) {
        // A new table per iteration takes the same nodes again, so its set-up and destruction are
        // timed too.
        CHashDecl<Node, &Node::m_link> table;
        for (u32 i = 0; i < count; ++i) {
            nodes[i].m_id = keys[i];
            table.HashAdd(&nodes[i], HashDword(keys[i]));
        }
        benchmark::DoNotOptimize(table.Head());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_UnorderedMapInsert(benchmark::State &state) {
    const u32 count = (u32)state.range(0);
    std::vector<u32> keys = Keys(count);
    for (auto _ : state) {
        // Starts empty with no reserve, so the time includes node allocations, rehashing as it
        // grows and the final freeing.
        std::unordered_map<u32, u32> map;
        for (u32 i = 0; i < count; ++i)
            map.emplace(keys[i], i);
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_CHashFind(benchmark::State &state) {
    const u32 count = (u32)state.range(0);
    std::vector<u32> keys = Keys(count);
    std::vector<Node> nodes(count);
    // Declared after nodes and so destroyed before them, while the links it refers to still exist.
    CHashDecl<Node, &Node::m_link> table;
    for (u32 i = 0; i < count; ++i) {
        nodes[i].m_id = keys[i];
        table.HashAdd(&nodes[i], HashDword(keys[i]));
    }
    for (auto _ : state) {
        // Every key is present, so only successful searches are measured. The search takes the
        // plain key and the field to compare, where HashAdd was given the hash.
        for (u32 i = 0; i < count; ++i)
            benchmark::DoNotOptimize(table.HashFindDword(keys[i], &Node::m_id));
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_UnorderedMapFind(benchmark::State &state) {
    const u32 count = (u32)state.range(0);
    std::vector<u32> keys = Keys(count);
    std::unordered_map<u32, u32> map;
    for (u32 i = 0; i < count; ++i)
        map.emplace(keys[i], i);
    // Filled before timing starts, and again every search succeeds.
    for (auto _ : state) {
        for (u32 i = 0; i < count; ++i)
            benchmark::DoNotOptimize(map.find(keys[i]));
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// 1000 keys fit the 1024 slots; 20000 shows the chains beyond the maximum.
BENCHMARK(BM_CHashInsert)->Arg(1000)->Arg(20000);
BENCHMARK(BM_UnorderedMapInsert)->Arg(1000)->Arg(20000);
BENCHMARK(BM_CHashFind)->Arg(1000)->Arg(20000);
BENCHMARK(BM_UnorderedMapFind)->Arg(1000)->Arg(20000);

} // namespace
